// The vertex-cache optimiser and the vertex compactor on small lists whose
// answers can be worked out by hand, and the data source's vertex reorder
// that uses the compactor.
#include "scenegraph/renderdata/PSSGVertexCacheOptimiser.h"

#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cstring>
#include <vector>

namespace
{
using namespace RenderDataTest;

std::vector<uint32_t> optimised(std::initializer_list<uint32_t> list, uint32_t primitiveSize, PResult* result)
{
    PVertexCacheOptimiser optimiser(32, uint32_t(list.size()), primitiveSize);
    uint32_t i = 0;
    for (uint32_t value : list)
        optimiser.setIndex(i++, value);
    *result = optimiser.optimise();
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < optimiser.getIndexCount(); ++k)
        out.push_back(optimiser.getIndex(k));
    return out;
}

TEST(PSSGVertexCacheOptimiserTest, ScoresOfCachePositionsAndValences)
{
    EXPECT_FLOAT_EQ(1.1f, PVertexCacheOptimiser::positionScore(0, 32));
    EXPECT_NEAR(1.0304f, PVertexCacheOptimiser::positionScore(1, 32), 1e-4f);
    EXPECT_NEAR(0.8981f, PVertexCacheOptimiser::positionScore(3, 32), 1e-4f);
    EXPECT_NEAR(0.7595f, PVertexCacheOptimiser::positionScore(4, 32), 1e-4f);
    EXPECT_NEAR(0.000793f, PVertexCacheOptimiser::positionScore(31, 32), 1e-5f);
    EXPECT_EQ(0.0f, PVertexCacheOptimiser::positionScore(32, 32));
    EXPECT_FLOAT_EQ(2.0f, PVertexCacheOptimiser::valenceScore(1));
    EXPECT_FLOAT_EQ(0.25f, PVertexCacheOptimiser::valenceScore(4));
}

TEST(PSSGVertexCacheOptimiserTest, BestScoreFirstThenCacheNeighboursTiesToTheEarlierPrimitive)
{
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // The lone triangle scores highest (three vertices of valence 1); then
    // nothing in the cache has work left, and of the two equal triangles
    // sharing an edge the earlier comes first, the other from the cache.
    EXPECT_EQ((std::vector<uint32_t>{10, 11, 12, 0, 1, 2, 2, 1, 3}),
              optimised({0, 1, 2, 10, 11, 12, 2, 1, 3}, 3, &result));
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    // Lines work alike.
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 0, 1, 1, 2}), optimised({0, 1, 1, 2, 5, 6}, 2, &result));
}

TEST(PSSGVertexCacheOptimiserTest, RepeatedVertexPrimitivesFollowTheOthersAndTrailingIndicesStay)
{
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // Triangle 1 repeats a vertex: it is not scored but kept, after the
    // emitted ones, so the list still holds every triangle once; the
    // trailing index 9 is not part of a triangle and stays.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 1, 5, 3, 3, 4, 9}),
              optimised({0, 1, 2, 3, 3, 4, 2, 1, 5, 9}, 3, &result));
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
}

TEST(PSSGVertexCacheOptimiserTest, RefusedLists)
{
    PVertexCacheOptimiser empty(32, 0, 3);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, empty.optimise());
    EXPECT_EQ(0xFFFFFFFFu, empty.getIndex(0));
    PResult result = PE_RESULT_NO_ERROR;
    // An index far past any real mesh would size the vertex tables.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0xFFFFFFFFu}), optimised({0, 1, 0xFFFFFFFFu}, 3, &result));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, result);
    PVertexCompactor none(0);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, none.compact());
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, none.reorderStream(nullptr));
}

TEST(PSSGVertexCacheOptimiserTest, CompactionRenumbersInOrderOfFirstUseAndSkipsRestarts)
{
    PVertexCompactor compactor(5);
    compactor.setRestartIndex(0xFFFF);
    const uint32_t list[] = {5, 7, 5, 0xFFFF, 2};
    for (uint32_t i = 0; i < 5; ++i)
        compactor.setIndex(i, list[i]);
    ASSERT_EQ(PE_RESULT_NO_ERROR, compactor.compact());
    const uint32_t expected[] = {0, 1, 0, 0xFFFF, 2};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], compactor.getIndex(i)) << i;
    EXPECT_EQ(3u, compactor.getNewVertexCount());
    EXPECT_EQ(5u, compactor.getOldIndex(0));
    EXPECT_EQ(7u, compactor.getOldIndex(1));
    EXPECT_EQ(2u, compactor.getOldIndex(2));
    EXPECT_EQ(0xFFFFFFFFu, compactor.getOldIndex(3));
}

class PSSGVertexOrderTest : public RenderDataFixture
{
protected:
    // A source of eight vertices (position x = 10 + i, texture u = 20 + i, in
    // two blocks) and a "ushort" index source holding indices.
    PRenderDataSource* makeSource(std::initializer_list<uint16_t> indices)
    {
        PRenderDataSource* source = make<PRenderDataSource>("source");
        const PDataBlockStreamCode streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(2, streams, 8));
        float* data = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
        for (uint32_t i = 0; i < 8; ++i)
        {
            float* element = data + 5 * i;
            element[0] = 10.0f + float(i);
            element[1] = element[2] = 0.0f;
            element[3] = 20.0f + float(i);
            element[4] = 0.0f;
        }
        PRenderIndexSource* indexSource = make<PRenderIndexSource>("indices");
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  indexSource->setFormat(type(PDATATYPE_USHORT), uint32_t(indices.size()), PE_PRIMITIVE_TRIANGLES));
        std::memcpy(indexSource->getData(), indices.begin(), indices.size() * sizeof(uint16_t));
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(indexSource));
        return source;
    }
    static std::vector<float> column(const PRenderDataSource* source, uint32_t offset)
    {
        const float* data = static_cast<const float*>(source->getStream(0)->getDataBlock()->getData());
        std::vector<float> values;
        for (uint32_t i = 0; i < 8; ++i)
            values.push_back(data[5 * i + offset]);
        return values;
    }
};

TEST_F(PSSGVertexOrderTest, StreamsFollowTheNewNumbering)
{
    PRenderDataSource* source = makeSource({5, 7, 2, 2, 7, 6});
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->optimiseVertexOrder());
    const uint16_t* indices = static_cast<const uint16_t*>(source->getIndexSource()->getData());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), std::vector<uint16_t>(indices, indices + 6));
    // Both streams of the interleaved block move; elements past the new
    // count stay.
    EXPECT_EQ((std::vector<float>{15, 17, 12, 16, 14, 15, 16, 17}), column(source, 0));
    EXPECT_EQ((std::vector<float>{25, 27, 22, 26, 24, 25, 26, 27}), column(source, 3));
}

TEST_F(PSSGVertexOrderTest, AnIndexPastTheVerticesChangesNothing)
{
    PRenderDataSource* source = makeSource({5, 8, 2});
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->optimiseVertexOrder());
    const uint16_t* indices = static_cast<const uint16_t*>(source->getIndexSource()->getData());
    EXPECT_EQ((std::vector<uint16_t>{5, 8, 2}), std::vector<uint16_t>(indices, indices + 3));
    EXPECT_EQ((std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17}), column(source, 0));

    PRenderDataSource* bare = make<PRenderDataSource>("bare");
    EXPECT_EQ(PE_RESULT_FEATURE_NOT_AVAILABLE, bare->optimiseVertexOrder());
}
} // namespace
