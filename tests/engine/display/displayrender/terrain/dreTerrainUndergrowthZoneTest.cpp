// dreTerrainUndergrowthZoneTest.cpp
// The undergrowth generation on a small flat terrain of our own: uniform
// values below 1, grid sizes, fixed seeds, the layer slices shared without
// overlap, the weights from the control map and the blend image, the
// instance matrix, the same instances on every run, and the distance order
// with its re-sort rule.
#include "engine/display/displayrender/terrain/dreTerrainUndergrowthZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using namespace Tarvel;

namespace
{
// 65 x 65 samples 0.5 apart (32 x 32 terrain units), heights 0..10, every
// texel's ids first/second, the blend image 2 x 2.
class FlatSurface : public dreUndergrowthSurface
{
public:
    FlatSurface(uint16_t first, uint16_t second) : m_texels(65 * 65, uint16_t(first | (second << 5)))
    {
        m_control = m_texels.data();
        m_controlWidth = m_controlHeight = 65;
        m_spacing = 0.5f;
        m_minHeight = 2.0f;
        m_maxHeight = 12.0f;
        setBlend({255, 255, 255, 255}, 2);
    }
    void setBlend(std::vector<uint8_t> texels, uint32_t width)
    {
        m_blendTexels = std::move(texels);
        m_blend = m_blendTexels.data();
        m_blendWidth = width;
        m_blendHeight = uint32_t(m_blendTexels.size()) / width;
    }
    float heightAt(float, float) const override { return m_height; }
    PSSG::PVector4 normalAt(float, float) const override { return m_normal; }
    void slopeAt(float, float, float& gx, float& gy) const override
    {
        gx = 0.25f;
        gy = -0.5f;
    }

    std::vector<uint16_t> m_texels;
    std::vector<uint8_t> m_blendTexels;
    float m_height = 0.5f;
    PSSG::PVector4 m_normal{0, 0, 1, 0};
};

const dreUndergrowthZoneShape c_zone{0.0f, 0.0f, 16.0f, 16.0f};
constexpr uint32_t c_pinnedSeed = 0x17BA6DD0u;

std::vector<PSSG::PMatrix4> generate(const std::vector<dreUndergrowthGeneration>& parameters,
                                     const dreUndergrowthSurface& surface, uint32_t zoneIndex = 7,
                                     bool resourceMode = false, std::vector<size_t>* perParameter = nullptr)
{
    std::vector<const dreUndergrowthGeneration*> list;
    for (const dreUndergrowthGeneration& p : parameters)
        list.push_back(&p);
    std::vector<uint8_t> flags(parameters.size(), 1);
    std::vector<CommonCore::tvVector<PSSG::PMatrix4>> matrices(parameters.size());
    dreUndergrowthPass pass;
    dreUndergrowthGenerateMaterial(pass, zoneIndex, 0, resourceMode, dreUndergrowthMaterialMask(surface, c_zone),
                                   list.data(), flags.data(), uint32_t(list.size()), c_zone, surface, matrices.data());
    std::vector<PSSG::PMatrix4> all;
    for (const auto& one : matrices)
    {
        if (perParameter != nullptr)
            perParameter->push_back(one.size());
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

bool same(const std::vector<PSSG::PMatrix4>& a, const std::vector<PSSG::PMatrix4>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PSSG::PMatrix4)) == 0;
}

TEST(dreTerrainUndergrowthZoneTest, GridsHaveACell)
{
    EXPECT_EQ(8u, dreUndergrowthCells(16.0f, 0.5f));
    EXPECT_EQ(1u, dreUndergrowthCells(16.0f, 0.01f));
    EXPECT_EQ(64u, dreUndergrowthCells(16.0f, 4.0f));
}

// Seeds depend on the triple alone (pinned: a change would regrow every
// zone differently from the last release).
TEST(dreTerrainUndergrowthZoneTest, SeedsAreFixedPerZoneMaterialAndPosition)
{
    EXPECT_EQ(dreUndergrowthSeed(12, 3, 1), dreUndergrowthSeed(12, 3, 1));
    std::set<uint32_t> seeds;
    for (uint32_t zone = 0; zone < 8; ++zone)
        for (uint32_t material = 0; material < 4; ++material)
            for (uint32_t position = 0; position < 4; ++position)
                seeds.insert(dreUndergrowthSeed(zone, material, position));
    EXPECT_EQ(128u, seeds.size());
    EXPECT_EQ(c_pinnedSeed, dreUndergrowthSeed(1, 2, 3));
}

// Two parameters of layer 3 with ratio 0.5 share every cell without
// overlap; a lone parameter with ratio 0.3 fills about 30 % of its cells.
TEST(dreTerrainUndergrowthZoneTest, LayerSlicesShareTheCells)
{
    const FlatSurface surface(0, 0);
    dreUndergrowthGeneration shared;
    shared.m_layerId = 3;
    shared.m_layerRatio = 0.5f;
    shared.m_areaSize = 0.0f;
    std::vector<size_t> counts;
    const std::vector<PSSG::PMatrix4> both = generate({shared, shared}, surface, 7, false, &counts);
    ASSERT_EQ(256u, both.size());
    EXPECT_GT(counts[0], 64u);
    EXPECT_GT(counts[1], 64u);
    std::set<std::pair<float, float>> cells;
    for (const PSSG::PMatrix4& m : both)
        cells.insert({m.m_rows[3].x, m.m_rows[3].y});
    EXPECT_EQ(256u, cells.size()) << "no cell holds two instances";

    dreUndergrowthGeneration lone;
    lone.m_layerRatio = 0.3f;
    const size_t placed = generate({lone}, surface).size();
    EXPECT_GT(placed, 256u * 20 / 100);
    EXPECT_LT(placed, 256u * 40 / 100);

    // A later parameter of the layer with a finer grid reads no cell past
    // the rolled one: those count as outside its slice.
    dreUndergrowthGeneration finer = shared;
    finer.m_density = 2.0f;
    counts.clear();
    (void)generate({shared, finer}, surface, 7, false, &counts);
    EXPECT_LE(counts[1], 256u);
}

// areaSize 0 puts an instance in its cell's centre; equal scale bounds give
// that scale times the weight; the same zone regrows the same instances,
// another zone others.
TEST(dreTerrainUndergrowthZoneTest, PlacementIsTheSameOnEveryRun)
{
    FlatSurface surface(0, 1);
    surface.setBlend({128, 128, 128, 128}, 2);
    dreUndergrowthGeneration p;
    p.m_areaSize = 0.0f;
    p.m_scaleMin = p.m_scaleMax = 2.0f;
    const std::vector<PSSG::PMatrix4> first = generate({p}, surface);
    ASSERT_EQ(256u, first.size());
    const float weight = 128.0f / 255.0f;
    for (const PSSG::PMatrix4& m : first)
    {
        const float cellX = m.m_rows[3].x / 100.0f + 8.0f; // 0..16, a centre at k + 0.5
        EXPECT_FLOAT_EQ(0.5f, cellX - std::floor(cellX));
        const float scale = std::sqrt(m.m_rows[0].x * m.m_rows[0].x + m.m_rows[0].y * m.m_rows[0].y);
        EXPECT_NEAR(2.0f * weight, scale, 1e-5f);
    }
    EXPECT_TRUE(same(first, generate({p}, surface)));
    p.m_areaSize = 1.0f;
    EXPECT_TRUE(same(generate({p}, surface), generate({p}, surface)));
    EXPECT_FALSE(same(generate({p}, surface, 7), generate({p}, surface, 8)));
}

// Weights: both ids without the image; the image's share for the first id,
// the rest for the second; two steps without smoothBlend; no id, none.
TEST(dreTerrainUndergrowthZoneTest, WeightsFollowTheControlMapAndTheBlendImage)
{
    dreUndergrowthGeneration smooth;
    dreUndergrowthGeneration stepped;
    stepped.m_smoothBlend = false;
    struct Case
    {
        uint16_t m_first, m_second;
        std::vector<uint8_t> m_blend;
        float m_px;
        const dreUndergrowthGeneration* m_parameter;
        float m_weight;
    };
    const uint8_t below = uint8_t(std::floor(0.49f * 255.0f)); // 124: 0.486
    const std::vector<Case> cases = {
        {0, 0, {}, 0.5f, &smooth, 1.0f},
        {0, 1, {255, 255, 255, 255}, 0.5f, &smooth, 1.0f},
        {1, 0, {255, 255, 255, 255}, 0.5f, &smooth, 0.0f},
        {0, 1, {0, 255, 0, 255}, 0.25f, &smooth, 0.25f},
        {1, 0, {0, 255, 0, 255}, 0.25f, &smooth, 0.75f},
        {0, 1, {below, below, below, below}, 0.5f, &stepped, 0.0f},
        {0, 1, {128, 128, 128, 128}, 0.5f, &stepped, 1.0f},
        {2, 3, {255, 255, 255, 255}, 0.5f, &smooth, 0.0f},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        FlatSurface surface(c.m_first, c.m_second);
        if (c.m_blend.empty())
            surface.m_blend = nullptr;
        else
            surface.setBlend(c.m_blend, 2);
        EXPECT_FLOAT_EQ(c.m_weight, dreUndergrowthWeight(surface, *c.m_parameter, 0, c.m_px, 0.5f, 0.5f, 0.5f));
    }
}

// In resource mode the parameter's own id is matched: 255 never is.
TEST(dreTerrainUndergrowthZoneTest, ResourceModeMatchesTheParameterMaterialId)
{
    const FlatSurface surface(4, 4);
    dreUndergrowthGeneration p;
    p.m_materialId = 255;
    EXPECT_EQ(0u, generate({p}, surface, 7, true).size());
    p.m_materialId = 4;
    EXPECT_EQ(256u, generate({p}, surface, 7, true).size());
    // Outside resource mode material 0 is not in the zone's mask.
    EXPECT_EQ(0u, generate({p}, surface, 7, false).size());
    EXPECT_EQ(1u << 4, dreUndergrowthMaterialMask(surface, c_zone));
}

// T x scale x standing x turn about Z, the height over the terrain's range.
TEST(dreTerrainUndergrowthZoneTest, TheInstanceMatrixStandsOnTheTerrain)
{
    FlatSurface surface(0, 0);
    dreUndergrowthGeneration p;
    const float quarter = 3.14159265f / 2.0f;
    PSSG::PMatrix4 m = dreUndergrowthInstanceMatrix(surface, p, c_zone, 0.75f, 0.25f, 0.5f, 0.5f, 2.0f, quarter);
    EXPECT_NEAR(0.0f, m.m_rows[0].x, 1e-6f);
    EXPECT_NEAR(2.0f, m.m_rows[0].y, 1e-6f);
    EXPECT_NEAR(-2.0f, m.m_rows[1].x, 1e-6f);
    EXPECT_FLOAT_EQ(2.0f, m.m_rows[2].z);
    EXPECT_FLOAT_EQ(400.0f, m.m_rows[3].x);
    EXPECT_FLOAT_EQ(-400.0f, m.m_rows[3].y);
    // (0.5 + 2 / 10) x 10 x 100
    EXPECT_FLOAT_EQ(700.0f, m.m_rows[3].z);

    p.m_standingBehavior = 2;
    m = dreUndergrowthInstanceMatrix(surface, p, c_zone, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.25f, m.m_rows[0].z);
    EXPECT_FLOAT_EQ(-0.5f, m.m_rows[1].z);

    p.m_standingBehavior = 1;
    surface.m_normal = {1, 0, 0, 0};
    m = dreUndergrowthInstanceMatrix(surface, p, c_zone, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f);
    EXPECT_NEAR(1.0f, m.m_rows[2].x, 1e-6f) << "+Z onto the normal";
    EXPECT_NEAR(0.0f, m.m_rows[2].z, 1e-6f);
    EXPECT_NEAR(1.0f, m.m_rows[1].y, 1e-6f) << "the axis of the turn stays";
}

TEST(dreTerrainUndergrowthZoneTest, InstancesSortFrontToBackAndResortOnATurn)
{
    CommonCore::tvVector<PSSG::PMatrix4> matrices;
    for (float x : {300.0f, -100.0f, 50.0f, 1000.0f})
        matrices.push_back(PSSG::PMatrix4::translation(x, 0.0f, 0.0f));
    dreUndergrowthSortByDistance(matrices, PSSG::PVector4{0, 0, 0, 0});
    std::vector<float> order;
    for (const PSSG::PMatrix4& m : matrices)
        order.push_back(m.m_rows[3].x);
    EXPECT_EQ(std::vector<float>({50.0f, -100.0f, 300.0f, 1000.0f}), order);

    struct Case
    {
        PSSG::PVector4 m_viewer;
        float m_last;
        bool m_resort;
    };
    for (const Case& c : {Case{{-40, 0, 0, 0}, 0.0f, true}, Case{{-40, 0, 0, 0}, 0.9f, false},
                          Case{{-10, 0, 0, 0}, 0.0f, false}, Case{{0, -40, 0, 0}, 0.1f, false}})
    {
        float last = c.m_last;
        EXPECT_EQ(c.m_resort, dreUndergrowthNeedsResort(c.m_viewer, c_zone, last));
        EXPECT_EQ(c.m_resort ? 1.0f : c.m_last, last);
    }
}

} // namespace
