/*
 * Checks how a render instance ties a shader's inputs to the vertex streams of its data sources.
 * The helpers build a shader whose group lists its inputs, a source with streams of chosen types,
 * and a complete indexed mesh from both. Matching fills a map with one slot per input, each naming
 * a source and a stream; settling then turns the map into stream pointers and a hash. The tests
 * build, reload, edit, break and clone such instances and compare maps and result codes. Sources
 * have to be added before a setShader that matches.
 */
#include "scenegraph/shading/PSSGRenderInstance.h"

#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include "scenegraph/render/PSSGRenderLayer.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace MaterialTest;

// One input of a shader: the render type it reads and whether it is in use. An input not in use
// still takes a slot in the map.
struct Input
{
    const PRenderDataType* m_renderType;
    bool m_used;
};

class PSSGRenderInstanceTest : public MaterialFixture
{
protected:
    // A shader instance whose group reads the given inputs.
    PShaderInstance* makeShader(const char* name, std::initializer_list<Input> inputs, PDatabase* database = nullptr)
    {
        const std::string groupName = std::string(name) + "group";
        PShaderGroup* group = makeGroup(database != nullptr ? database : m_database, groupName.c_str(), {});
        uint32_t index = 0;
        for (const Input& input : inputs)
        {
            PShaderStreamDefinition definition;
            // The running index gives each definition its place in the list, and the map's slots
            // follow the same order.
            definition.set(tvTag(input.m_renderType->getName()), uint8_t(PDATATYPE_FLOAT3), input.m_renderType, index++,
                           input.m_used);
            group->getStreamDefinitions().push_back(definition);
        }
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader =
            PShaderInstance::create(group, database != nullptr ? database : m_database, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        return shader;
    }

    // A source of interleaved streams of the given render types.
    PRenderDataSource* makeSource(const char* name, std::initializer_list<const PRenderDataType*> types,
                                  uint32_t elements = 4)
    {
        PRenderDataSource* source = make<PRenderDataSource>(name);
        // The streams are laid out in the order of the list, so a test's stream numbers are
        // positions in the types argument. The code record takes a non-const type pointer, hence
        // the cast.
        std::vector<PDataBlockStreamCode> codes;
        for (const PRenderDataType* renderType : types)
            codes.push_back({PDATATYPE_FLOAT3, const_cast<PRenderDataType*>(renderType)});
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(uint32_t(codes.size()), codes.data(), elements));
        return source;
    }

    // Each pair is source and stream; {-1, -1} marks an input that has none.
    static std::vector<std::pair<int32_t, int32_t>> mapOf(const PRenderStreamInstance& instance)
    {
        std::vector<std::pair<int32_t, int32_t>> map;
        for (uint32_t i = 0; i < instance.getStreamCount(); ++i)
            map.emplace_back(instance.getInput(i).m_source, instance.getInput(i).m_stream);
        return map;
    }

    // A mesh drawn with Vertex, Normal and ST from one indexed source whose
    // streams lie Vertex, ST, Normal, on its own layer and its group's.
    PRenderStreamInstance* makeMesh()
    {
        // The shader asks for Normal before ST and the source stores ST before Normal, so a right
        // match gives {0, 0}, {0, 2}, {0, 1}. With equal orders, a match by mere position would
        // pass unnoticed.
        PShaderInstance* shader = makeShader(
            "shader",
            {{&PRenderDataType::s_vertex, true}, {&PRenderDataType::s_normal, true}, {&PRenderDataType::s_st, true}});
        // The group's layer differs from the instance's own, so that the effective mask can be
        // seen to combine the two.
        shader->getShaderGroup()->setLayerMask(findOrCreateLayer("rinst-group", true)->getMask());
        PRenderDataSource* source =
            makeSource("source", {&PRenderDataType::s_vertex, &PRenderDataType::s_st, &PRenderDataType::s_normal});
        PRenderIndexSource* indices = make<PRenderIndexSource>("indices");
        EXPECT_EQ(PE_RESULT_NO_ERROR, indices->setFormat(type(PDATATYPE_USHORT), 6, PE_PRIMITIVE_TRIANGLES));
        // Two triangles over vertices 0 to 3. The highest index, 3, fits the source's four
        // elements; expectMesh later reads 6 indices and 4 vertices.
        const uint16_t values[] = {0, 1, 2, 2, 1, 3};
        std::memcpy(indices->getData(), values, sizeof(values));
        // The range is taken from the index data, so this has to come after the copy.
        EXPECT_EQ(PE_RESULT_NO_ERROR, indices->computeIndexRange());
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(indices));

        PRenderStreamInstance* instance = make<PRenderStreamInstance>("instance");
        instance->setLayerMask(findOrCreateLayer("rinst-own", true)->getMask());
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setIndices(nullptr, source));
        // Passing true matches the streams at once, which needs the source in place; without one,
        // setShader answers with an error.
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader, true));
        return instance;
    }

    // Objects are looked up by name and not passed in, so the same checks serve the built database
    // and one read back from a file. The layers are found by name too, here without creating them.
    static void expectMesh(PDatabase* database)
    {
        auto* instance = static_cast<PRenderStreamInstance*>(database->link("instance"));
        ASSERT_NE(nullptr, instance);
        ASSERT_EQ(&PRenderStreamInstance::s_element, instance->getElement());
        auto* source = static_cast<PRenderDataSource*>(database->link("source"));
        ASSERT_NE(nullptr, source);
        EXPECT_EQ(database->link("shader"), instance->getShader());
        EXPECT_EQ(source, instance->getIndices());
        ASSERT_EQ(1u, instance->getSourceCount());
        EXPECT_EQ(source, instance->getSource(0));
        EXPECT_EQ(mapOf(*instance), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 2}, {0, 1}}));
        EXPECT_TRUE(instance->areStreamsSettled());
        // Slot 1 is Normal and reads stream 2, slot 2 is ST and reads stream 1: the pointers
        // follow the map, not the slot number.
        EXPECT_EQ(source->getStream(0), instance->getStream(0));
        EXPECT_EQ(source->getStream(2), instance->getStream(1));
        EXPECT_EQ(source->getStream(1), instance->getStream(2));
        const uint64_t own = findOrCreateLayer("rinst-own", false)->getMask();
        const uint64_t group = findOrCreateLayer("rinst-group", false)->getMask();
        EXPECT_EQ(own, instance->getLayerMask());
        EXPECT_EQ(own | group, instance->getEffectiveLayerMask());

        PRenderIndexSource* indexSource = nullptr;
        uint32_t primitive = 0;
        uint32_t count = 0;
        EXPECT_TRUE(instance->getDrawInfo(&indexSource, &primitive, &count));
        EXPECT_EQ(source->getIndexSource(), indexSource);
        EXPECT_EQ(uint32_t(PE_PRIMITIVE_TRIANGLES), primitive);
        EXPECT_EQ(6u, count);
        EXPECT_EQ(4u, instance->getVertexCount());
        EXPECT_TRUE(instance->checkIndices());
    }
};

TEST_F(PSSGRenderInstanceTest, AStreamInstanceRoundTripsInBothFormsByteIdentically)
{
    makeMesh();
    expectMesh(m_database);
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(m_database, binary, binary ? "rinst-binary.pssg" : "rinst-xml.pssg");
        ASSERT_NE(nullptr, copy);
        expectMesh(copy);
    }
}

TEST_F(PSSGRenderInstanceTest, InputsMatchStreamsByRenderType)
{
    const PRenderDataType* vertex = &PRenderDataType::s_vertex;
    const PRenderDataType* normal = &PRenderDataType::s_normal;
    const PRenderDataType* st = &PRenderDataType::s_st;
    struct Case
    {
        const char* m_name;
        std::initializer_list<Input> m_inputs;
        std::initializer_list<const PRenderDataType*> m_streams;
        bool m_strict;
        PResult m_result;
        std::vector<std::pair<int32_t, int32_t>> m_map;
    };
    // Types decide, not positions. Inputs may share a stream, an unused one stays at -1 even where
    // a stream of its type exists, and a type without a stream is an error in strict mode and
    // passes otherwise. The map comes out the same in both modes, with the matched inputs filled
    // in.
    const Case cases[] = {
        {"in source order",
         {{vertex, true}, {normal, true}, {st, true}},
         {vertex, st, normal},
         true,
         PE_RESULT_NO_ERROR,
         {{0, 0}, {0, 2}, {0, 1}}},
        {"a second input shares the only stream",
         {{st, true}, {st, true}},
         {st},
         true,
         PE_RESULT_NO_ERROR,
         {{0, 0}, {0, 0}}},
        {"an input not in use is unmapped",
         {{normal, false}, {vertex, true}},
         {vertex, normal},
         true,
         PE_RESULT_NO_ERROR,
         {{-1, -1}, {0, 0}}},
        {"a missing type fails strict matching",
         {{vertex, true}, {normal, true}},
         {vertex},
         true,
         PE_RESULT_INSUFFICIENT_INFORMATION,
         {{0, 0}, {-1, -1}}},
        {"and is left unmapped otherwise",
         {{vertex, true}, {normal, true}},
         {vertex},
         false,
         PE_RESULT_NO_ERROR,
         {{0, 0}, {-1, -1}}},
    };
    int32_t n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const std::string suffix = std::to_string(n++);
        PShaderInstance* shader = makeShader(("s" + suffix).c_str(), c.m_inputs);
        PRenderDataSource* source = makeSource(("d" + suffix).c_str(), c.m_streams);
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(("i" + suffix).c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        // Passing false leaves the matching undone, so the slot count can be set first and the
        // result of matchStreams seen on its own.
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader, false));
        // One slot per definition, used or not.
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setStreamCount(uint32_t(c.m_inputs.size())));
        EXPECT_EQ(c.m_result, instance->matchStreams(c.m_strict));
        EXPECT_EQ(c.m_map, mapOf(*instance));
    }
}

TEST_F(PSSGRenderInstanceTest, MatchingAndSourcesRefuseWhatCannotBeDrawn)
{
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("instance");
    // The instance has neither shader nor sources at this point, and the missing shader is
    // reported first.
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, instance->matchStreams(true)) << "no shader";
    PShaderInstance* shader = makeShader("shader", {{&PRenderDataType::s_vertex, true}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader, false));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, instance->matchStreams(true)) << "no sources";
    // With true, setShader hands back the result of matching, the same one matchStreams gives.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, instance->setShader(shader, true)) << "matching is answered";

    // A packet-split source gives no candidates.
    PRenderDataSource* packets = makeSource("packets", {&PRenderDataType::s_vertex});
    ASSERT_EQ(PE_RESULT_NO_ERROR, packets->setPackets(2, 1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(packets, nullptr));
    // The source does hold a Vertex stream, yet being split into packets it offers nothing to
    // match, with the same answer as no source at all.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, instance->matchStreams(true));

    // Sources must agree: packet counts, and element counts without packets.
    PRenderStreamInstance* other = make<PRenderStreamInstance>("other");
    ASSERT_EQ(PE_RESULT_NO_ERROR, other->addSource(makeSource("four", {&PRenderDataType::s_vertex}, 4), nullptr));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT,
              other->addSource(makeSource("five", {&PRenderDataType::s_normal}, 5), nullptr));
    EXPECT_EQ(1u, other->getSourceCount()) << "a refused source is not kept";
    // One source is held, so index 1 is past the end; setSource cannot be used to append.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, other->setSource(1, nullptr, nullptr));

    // A shader instance without a group cannot be drawn with.
    PShaderInstance* bare = make<PShaderInstance>("bare");
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, other->setShader(bare, false));
    EXPECT_EQ(nullptr, other->getShader());
}

TEST_F(PSSGRenderInstanceTest, MalformedInstancesAreRefused)
{
    makeMesh();
    // Each case edits one attribute of this text, and the last check loads it unchanged, which
    // ties a refusal to its edit.
    const std::string file = text(save(m_database, false));
    struct Case
    {
        const char* m_name;
        const char* m_from;
        const char* m_to;
    };
    // The mesh has three slots with ids 0 to 2, so id 3 lies past the end, and it has one source,
    // so a count of 2 lacks a record. Counts far beyond what the file holds, 100000 or 1000, are
    // refused as well.
    const Case cases[] = {
        {"no streamCount", "streamCount=\"3\"", ""},
        {"a streamCount beyond any shader", "streamCount=\"3\"", "streamCount=\"100000\""},
        {"no shader", "shader=\"#shader\"", ""},
        {"a stream record beyond the slots", "id=\"2\"", "id=\"3\""},
        {"a stream record without its id", "id=\"2\"", ""},
        {"no sourceCount", "sourceCount=\"1\"", ""},
        {"more sources than records", "sourceCount=\"1\"", "sourceCount=\"2\""},
        {"a source count beyond the file", "sourceCount=\"1\"", "sourceCount=\"1000\""},
        {"an input record without its stream", "streamID=\"2\"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EQ(nullptr, loadText(replaced(file, c.m_from, c.m_to)));
    }
    EXPECT_NE(nullptr, loadText(file)) << "the file itself loads";
}

TEST_F(PSSGRenderInstanceTest, AMapNamingAMissingStreamFailsToSettle)
{
    PShaderInstance* shader = makeShader("shader", {{&PRenderDataType::s_vertex, true}});
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(makeSource("source", {&PRenderDataType::s_vertex}), nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader, true));
    EXPECT_NE(nullptr, instance->getStream(0));
    const uint32_t hash = instance->getStreamHash();

    instance->invalidateStreams();
    EXPECT_EQ(nullptr, instance->getStream(0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setInput(0, 0, 5));
    // setInput accepts the numbers without checking them against the source, which has stream 0
    // alone; the missing stream 5 is found when the map is settled.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, instance->settleStreams());
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setInput(0, 0, 0));
    EXPECT_EQ(PE_RESULT_NO_ERROR, instance->settleStreams());
    EXPECT_EQ(hash, instance->getStreamHash()) << "the same streams hash alike";
}

TEST_F(PSSGRenderInstanceTest, ClonesShareTheShaderAndSourcesAndKeepTheMap)
{
    PRenderStreamInstance* instance = makeMesh();
    PRenderNode* node = make<PRenderNode>("node");
    // Holding the original in a node lets the test show that the clone does not join that node.
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* object = PLinkHandlerLinkResolver::s_singleton.cloneObject(instance, nullptr, &result);
    ASSERT_NE(nullptr, object) << result;
    auto* copy = static_cast<PRenderStreamInstance*>(object);
    EXPECT_EQ(instance->getShader(), copy->getShader());
    EXPECT_EQ(instance->getIndices(), copy->getIndices());
    EXPECT_EQ(instance->getSource(0), copy->getSource(0));
    EXPECT_EQ(mapOf(*instance), mapOf(*copy));
    EXPECT_EQ(instance->getEffectiveLayerMask(), copy->getEffectiveLayerMask());
    EXPECT_EQ(nullptr, copy->getRenderNode()) << "the copy is held by no node";

    // Destroyed on its own, the instance leaves its node's list.
    delete instance;
    // Deleting the instance unlinks it from the node, which would otherwise hold a pointer to
    // freed memory.
    EXPECT_EQ(nullptr, node->getFirstRenderInstance());
    delete copy;
}

class InstanceList : public PRenderInstanceList
{
public:
    // A count of 3 that a successful setup could take over, so the 0 read after the refusal shows
    // that nothing was.
    uint32_t getElementCount() const override { return 3; }
};

TEST_F(PSSGRenderInstanceTest, AMultiInstanceDrawsOnlyInstancedShaders)
{
    PRenderStreamInstance* single = makeMesh();
    PRenderStreamMultiInstance* multi = make<PRenderStreamMultiInstance>("multi");
    const InstanceList list;
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, multi->setup(single, &list)) << "the group draws without instancing";
    EXPECT_EQ(0u, multi->getInstanceCount());
    // Draw ids follow one another: the id for instance 2 is that of instance 0 plus 2, even with
    // no instances set up.
    EXPECT_EQ(multi->getDrawId(0) + 2, multi->getDrawId(2));
    EXPECT_EQ(1u, single->getInstanceCount());
}

} // namespace
