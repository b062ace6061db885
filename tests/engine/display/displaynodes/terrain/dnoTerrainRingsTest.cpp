// dnoTerrainRingsTest.cpp
// A terrain's rings, debug and blend grids, shader parameters, camera
// follow, rebuilds and the render side's visit, built from maps in the
// level database and a stand-in "def_terrain.pgz".
#include "apps/sampledata/ombralSampleTerrain.h"
#include "engine/display/displaynodes/terrain/dnoTerrainRing.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/terrain/dreTerrainUndergrowth.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "tests/engine/display/displaynodes/terrain/dnoTerrainTestSupport.h"

#include <cmath>

using namespace Tarvel;

namespace
{
using dnoTest::ParameterSpec;

constexpr uint8_t c_constant = PSSG::PSHADERPARAM_CONSTANT;
constexpr uint8_t c_texture = PSSG::PSHADERPARAM_TEXTURE;

// What the ring techniques declare; the border technique lacks "RingColor"
// and "CameraPos", which it therefore never receives.
const std::initializer_list<ParameterSpec> c_ringParameters = {
    {"RingPos", c_constant, PSSG::PDATATYPE_FLOAT4},
    {"RingSize", c_constant, PSSG::PDATATYPE_FLOAT4},
    {"RingPatchSize", c_constant, PSSG::PDATATYPE_FLOAT},
    {"RingColor", c_constant, PSSG::PDATATYPE_FLOAT4},
    {"RingLevel", c_constant, PSSG::PDATATYPE_FLOAT},
    {"ErrorThreshold", c_constant, PSSG::PDATATYPE_FLOAT},
    {"CameraPos", c_constant, PSSG::PDATATYPE_FLOAT4},
    {"FactorFOV", c_constant, PSSG::PDATATYPE_FLOAT},
    {"TerrainSize", c_constant, PSSG::PDATATYPE_FLOAT4},
    {"HeightMax", c_constant, PSSG::PDATATYPE_FLOAT},
    {"MaterialIdSelected", c_constant, PSSG::PDATATYPE_INT},
    {"HeightMap", c_texture, 39},
    {"DiffuseTextures", c_texture, 39},
    {"Tint[1]", c_constant, PSSG::PDATATYPE_FLOAT4},
};
// SetUp copies these two entries into the border technique's definitions by position, so the count
// it reserves there must grow with this list.
const std::initializer_list<ParameterSpec> c_borderParameters = {
    {"RingPos", c_constant, PSSG::PDATATYPE_FLOAT4},
    {"RingSize", c_constant, PSSG::PDATATYPE_FLOAT4},
};

class dnoTerrainRingsTest : public dnoTest::TerrainFixture
{
protected:
    // The base fixture comes first, then the ring techniques, because the border technique is
    // created inside the database that shaderDatabase registers. A fatal assertion here makes
    // gtest skip the test body, so the tests can rely on all three techniques being present.
    void SetUp() override
    {
        dnoTest::TerrainFixture::SetUp();
        shaderDatabase({"TechMain", "TechDebugWireFrame"}, c_ringParameters);
        PSSG::PDatabase* shaders = PSSG::PLinkResolver::findDatabase(databaseId("def_terrain.pgz"));
        ASSERT_NE(nullptr, shaders);
        PSSG::PShaderGroup* border = PSSG::PShaderGroup::create(shaders, "TechBordersShadows", nullptr);
        ASSERT_NE(nullptr, border);
        // The definitions are indexed up to this count in the loop below, so it has to equal the
        // length of c_borderParameters.
        border->setParameterCount(2);
        uint32_t k = 0;
        for (const ParameterSpec& p : c_borderParameters)
        {
            // Each float4 takes 16 bytes, and the parameters lie side by side: RingPos at 0,
            // RingSize at 16.
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      border->getParameterDefinitions()[k].set(CommonCore::tvTag(p.m_name), p.m_kind, p.m_format,
                                                               uint16_t(16 * k), 16, nullptr));
            ++k;
        }
        // The shadow test fetches pass 0 of this group and changes its mask, so the group needs
        // one pass.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, border->setPassCount(1));
    }
    // The result of the lookup is dropped. An id it does not set stays 0, and SetUp checks the
    // database pointer found for the id instead.
    static uint32_t databaseId(const char* file)
    {
        uint32_t id = 0;
        (void)PSSG::PLinkResolver::getDatabase(&id, file, nullptr, false);
        return id;
    }
    // Gives null both for a missing instance and for an instance that has no shader behind it. The
    // ring settings test uses the second case, after choosing a debug mode whose technique the
    // database lacks.
    static const PSSG::PShaderGroup* groupOf(const PSSG::PShaderInstance* shader)
    {
        return shader != nullptr ? shader->getShaderGroup() : nullptr;
    }
    static const char* groupName(const PSSG::PShaderInstance* shader)
    {
        // An empty text stands for "no group", so a comparison with a technique name fails and
        // prints what was found.
        return groupOf(shader) != nullptr ? groupOf(shader)->getName() : "";
    }
    // Vertices of the source an instance draws.
    static uint32_t vertexCount(const PSSG::PRenderStreamInstance* instance)
    {
        // Follows source 0, stream 0 and its data block. A missing link gives 0, which fails a
        // count check without a null being dereferenced.
        const PSSG::PRenderDataSource* source = instance != nullptr ? instance->getSource(0) : nullptr;
        const PSSG::PRenderStream* stream = source != nullptr ? source->getStream(0) : nullptr;
        return stream != nullptr && stream->getDataBlock() != nullptr ? stream->getDataBlock()->getElementCount() : 0;
    }
    // Walks the node's linked list of instances, so the order in which the terrain added them
    // decides the index: 0 is the grid, 1 the border. An index past the end gives null. The cast
    // is unchecked and holds only for nodes whose instances are stream instances.
    static PSSG::PRenderStreamInstance* streamsOf(const PSSG::PRenderNode* node, uint32_t index)
    {
        PSSG::PRenderInstance* instance = node->getFirstRenderInstance();
        for (uint32_t k = 0; k < index && instance != nullptr; ++k)
            instance = instance->getNextInNode();
        return static_cast<PSSG::PRenderStreamInstance*>(instance);
    }
};

TEST_F(dnoTerrainRingsTest, DefaultTerrainHasThreeRingsAndTheLastCoversIt)
{
    // 2049 samples a side and two map levels. (2 x 2049 - 2) / (16 x 64) = 4, which takes two
    // doublings to reach and so gives three rings.
    dnoTerrain* ground = terrain(2049, 2);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();

    ASSERT_EQ(3u, ground->m_rings.size());
    // The first patch spans 16 steps of 50 units = 800, and each ring doubles it. The last ring's
    // 32 patches of 3200 make 102400 units, which is the terrain's whole width of 2048 x 50.
    const float sizes[3] = {800.0f, 1600.0f, 3200.0f};
    const uint32_t counts[3] = {64, 64, 32};
    for (uint32_t k = 0; k < 3; ++k)
    {
        const dnoTerrainRing& ring = ground->m_rings[k];
        EXPECT_EQ(k, ring.level);
        EXPECT_FLOAT_EQ(sizes[k], ring.patchSize);
        EXPECT_EQ(counts[k], ring.patchCountX);
        EXPECT_EQ(counts[k], ring.patchCountY);
        EXPECT_STREQ("TechMain", groupName(ring.shaderInstance));
        EXPECT_STREQ("TechBordersShadows", groupName(ring.borderShaderInstance));
        // Ring K samples map level min(K, last).
        EXPECT_EQ(ground->m_heightMaps[k < 2 ? k : 1], ring.heightMap);
        EXPECT_EQ(ground->m_normalMaps[k < 2 ? k : 1], ring.normalMap);
    }
    // Two shared meshes and the last ring's own, each border with two blocks.
    EXPECT_EQ(4u, ground->m_segmentSets.size());
    // Rings 0 and 1 have 64 patches a side and share one grid and one border. The last ring, with
    // 32, has its own pair, hence four sets. One block for a grid and two for a border make 2 x (1
    // + 2) = 6.
    EXPECT_EQ(6u, ground->m_dataBlocks.size());
    ASSERT_EQ(3u, ground->m_ringRenderNodes.size());
    for (uint32_t k = 0; k < 3; ++k)
    {
        PSSG::PRenderNode* node = ground->m_ringRenderNodes[k];
        EXPECT_EQ(ground, node->getParent());
        EXPECT_TRUE(node->isTransient());
        // The filter picks bits 7, 8, 9, 10 and 15. Bit 10 must be clear and the other four set;
        // the remaining bits are not compared.
        EXPECT_EQ(0x8380u, node->getNodeMask() & 0x8780u);
        // Fatal, because the lines below use the second instance without a null check.
        ASSERT_EQ(2u, node->getRenderInstanceCount());
        // Grid first, then border.
        PSSG::PRenderStreamInstance* grid = streamsOf(node, 0);
        PSSG::PRenderStreamInstance* border = streamsOf(node, 1);
        EXPECT_EQ(ground->m_rings[k].shaderInstance, grid->getShader());
        EXPECT_EQ(ground->m_rings[k].borderShaderInstance, border->getShader());
        const uint32_t n = counts[k];
        PSSG::PRenderIndexSource* indices = grid->getIndices()->getIndexSource();
        ASSERT_NE(nullptr, indices);
        // Five control points a patch: 64 patches a side need 5 x 4096 = 20480 indices.
        EXPECT_EQ(5 * n * n, indices->getCount());
        EXPECT_EQ(uint32_t(PSSG::PE_PRIMITIVE_PATCH5CTRLPOINT), indices->getPrimitive());
        // A square of n + 2 vertices a side without its four corners, which is n x n + 4 x n. For
        // n = 64 that is 4096 + 256 = 4352.
        EXPECT_EQ((n + 2) * (n + 2) - 4, vertexCount(grid));
        // One vertex for each patch along each of the four sides, drawn as one-point patches: 256
        // for n = 64 and 128 for the last ring.
        EXPECT_EQ(4 * n, vertexCount(border));
        EXPECT_EQ(uint32_t(PSSG::PE_PRIMITIVE_PATCH1CTRLPOINT), border->getIndices()->getIndexSource()->getPrimitive());
    }
    for (PSSG::PSegmentSet* set : ground->m_segmentSets)
        EXPECT_TRUE(set->isTransient());
    // The blend grid: ceil(16 / (16 x 0.5)) = 2 patches a side, its node
    // only in the undergrowth's pass.
    ASSERT_NE(nullptr, ground->m_blendRenderNode);
    // Compares the whole mask, unlike the check on the ring nodes, so one extra bit would fail it.
    EXPECT_EQ(0x100000u, ground->m_blendRenderNode->getNodeMask());
    // The grid formula again with n = 2: 4 x 4 - 4 = 12.
    EXPECT_EQ(12u, vertexCount(streamsOf(ground->m_blendRenderNode, 0)));
    EXPECT_EQ(nullptr, ground->m_debugRenderNode);
}

// Goes through bindResources with a real resource database, where the other tests call
// buildRenderData directly. It has more rings than map levels, so the last ring must reuse the
// coarsest level.
TEST_F(dnoTerrainRingsTest, ABoundTerrainBuildsItsRingsFromItsResourceMaps)
{
    m_terrain = add<dnoTerrain>(&dnoTerrain::s_element, "bound", sceneRoot());
    ASSERT_NE(nullptr, m_terrain);
    dnoTerrain* ground = m_terrain;
    ground->textureSizeX = ground->textureSizeY = 129;
    ground->ringSizeX = ground->ringSizeY = 4;
    // The lists are sized by hand, as no level file gives a map count here. Two entries match the
    // two levels written below, so heightMap_0 and heightMap_1 each have a slot.
    ground->m_heightMaps.resize(2);
    ground->m_controlMaps.resize(2);
    ground->m_normalMaps.resize(2);
    ground->getEditableResource().setVersion(1);
    // The resource database our writer fills, under the name the terrain
    // looks for.
    CommonCore::tvString name;
    const wgaLayer* layer = wgaLayer::s_getLayerFromObject(ground);
    // The name depends on the level database, the layer and the resource version, so the version
    // is set before it is asked for. A terrain outside a layer uses 0.
    ground->getEditableResource().getName(m_database->getName(), layer != nullptr ? uint32_t(layer->getID()) : 0, false,
                                          name);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabase* maps =
        PSSG::PLinkResolver::findDatabase(PSSG::PLinkResolver::createDatabase(name.c_str(), nullptr, &result));
    ASSERT_NE(nullptr, maps) << name.c_str();
    // The database is created in memory and no file load will mark it, so the test does.
    maps->markLoaded();
    Ombral::ombTerrainMaps written;
    written.m_size = 129;
    written.m_levels = 2;
    written.m_control = 0x0021;
    ASSERT_TRUE(Ombral::writeTerrainMaps(*maps, written));

    ASSERT_TRUE(ground->bindResources());
    // (2 x 129 - 2) / (16 x 4) = 4: three rings, the last of ceil(128 / 64)
    // = 2 patches a side sampling the last map level.
    ASSERT_EQ(3u, ground->m_rings.size());
    EXPECT_EQ(maps->link("heightMap_0"), ground->m_rings[0].heightMap);
    EXPECT_EQ(maps->link("controlMap_1"), ground->m_rings[1].controlMap);
    EXPECT_EQ(maps->link("heightMap_1"), ground->m_rings[2].heightMap);
    EXPECT_EQ(2u, ground->m_rings[2].patchCountX);
    EXPECT_FLOAT_EQ(4 * 800.0f, ground->m_rings[2].patchSize);
    // Checks the shader's own value as well as the ring's field, since the two could differ after
    // a rebind.
    EXPECT_EQ(maps->link("heightMap_0"),
              ground->m_rings[0]
                  .shaderInstance
                  ->getValue(ground->m_rings[0].shaderInstance->getParameterIndex(CommonCore::tvTag("HeightMap")))
                  ->getResource());

    dreCameraData view;
    // 3 patches of ring 0 but only 1.5 of ring 1. Ring 0 moves by a whole pair of patches, 2 x 800
    // = 1600, and ring 1 has not yet reached its first pair.
    view.m_position.x = 3.0f * 800.0f;
    ground->updateForCamera(view, 0.0f);
    EXPECT_FLOAT_EQ(1600.0f, ground->m_rings[0].offsetX);
    EXPECT_FLOAT_EQ(0.0f, ground->m_rings[1].offsetX);

    // Counts the ring nodes made in the level database. Three after two equal calls means that the
    // first rebuilt three rings and the second did nothing.
    dnoTest::NodeCounter built("ringRenderNode");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addListener(&built));
    ground->setDisableUndergrowth(true);
    ground->setDisableUndergrowth(true);
    EXPECT_EQ(3u, built.m_count);
    EXPECT_EQ(nullptr, ground->m_blendRenderNode);
    // The database holds a pointer to this local, so it must be taken out before the test ends.
    m_database->removeListener(&built);
    // The rings' shader values still refer to textures in the resource database, so the render
    // data goes before that database is destroyed.
    ground->releaseRenderData(true);
    (void)PSSG::PLinkResolver::destroyDatabase(maps);
}

// Both switches are needed for this display. Wireframe alone keeps the rings beside the debug
// grid, as TerrainWideParametersGoToEveryInstance shows.
TEST_F(dnoTerrainRingsTest, TessellationDisplayDrawsOnlyTheDebugGrid)
{
    dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    ground->showWireframe = true;
    ground->showTessellationMax = true;
    ground->buildRenderData();
    EXPECT_TRUE(ground->m_rings.empty());
    EXPECT_TRUE(ground->m_ringRenderNodes.empty());
    ASSERT_NE(nullptr, ground->m_debugRenderNode);
    EXPECT_STREQ("TechDebugWireFrame", groupName(ground->m_debugShaderInstance));
    // (65 - 1) / 16 = 4 patches a side.
    EXPECT_EQ(6u * 6u - 4u, vertexCount(streamsOf(ground->m_debugRenderNode, 0)));
}

TEST_F(dnoTerrainRingsTest, NoTessellationBuildsNothingThatWouldDivideByIt)
{
    // The level file refuses such a terrain; a terrain changed in memory
    // still must not divide by zero.
    dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    // Written to the field directly, after the terrain was made. With wireframe on, a debug grid
    // would be wanted too, so its absence below comes from the zero and not from a switch.
    ground->tessellationMax = 0;
    ground->showWireframe = true;
    // One ring is the answer where the formula would divide by zero; the build then still makes
    // none.
    EXPECT_EQ(1u, ground->computeMaxRingCount());
    ground->buildRenderData();
    EXPECT_TRUE(ground->m_rings.empty());
    EXPECT_EQ(nullptr, ground->m_debugRenderNode);
    EXPECT_EQ(nullptr, ground->m_blendRenderNode);
    // A camera update must also cope with a terrain that has neither rings nor grids.
    ground->updateForCamera(dreCameraData{}, 0.0f);
}

TEST_F(dnoTerrainRingsTest, RingSettingsAreBoundedAndRebuildOnce)
{
    dnoTerrain* ground = terrain(2049);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();
    // The counter is attached after the first build and keeps adding up, so the expected totals
    // below are sums over several rebuilds.
    dnoTest::NodeCounter built("ringRenderNode");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addListener(&built));

    // 9 is cut to the three rings that 2049 samples allow. The rebuild makes 3 nodes, and the next
    // one, with two rings, brings the total to 5.
    ground->setRingCount(9);
    EXPECT_EQ(3u, ground->ringCount);
    EXPECT_EQ(3u, built.m_count);
    ground->setRingCount(2);
    EXPECT_EQ(2u, ground->m_rings.size());
    EXPECT_EQ(5u, built.m_count);
    // 100 is cut to 64. A new ring size also puts the ring count back to its maximum, which is why
    // the 2 set above becomes 3 again.
    ground->setRingSizeX(100);
    EXPECT_EQ(64u, ground->ringSizeX);
    EXPECT_EQ(3u, ground->ringCount);
    ground->setRingSizeY(1);
    EXPECT_EQ(1u, ground->ringSizeY);
    EXPECT_EQ(ground->computeMaxRingCount(), ground->ringCount);

    // A switch set to its value builds nothing; a changed one builds once.
    built.m_count = 0;
    ground->setShowWireframe(false);
    ground->setDisableTrees(false);
    EXPECT_EQ(0u, built.m_count);
    ground->setDisableTrees(true);
    EXPECT_EQ(ground->ringCount, built.m_count);
    EXPECT_EQ(nullptr, ground->m_trees);
    ground->setShowDebugMode(DNO_RING_SHOW_DEBUG_RING);
    // Summed since the reset: one rebuild for the trees and one for the debug mode.
    EXPECT_EQ(2 * ground->ringCount, built.m_count);
    // A technique the shader database lacks gives an instance without
    // shader, which parameter writes skip.
    ASSERT_FALSE(ground->m_rings.empty());
    EXPECT_EQ(nullptr, groupOf(ground->m_rings[0].shaderInstance));
    ground->updateForCamera(dreCameraData{}, 0.0f);
    m_database->removeListener(&built);
}

TEST_F(dnoTerrainRingsTest, RingsFollowTheCameraAndTheLastStaysCentred)
{
    dnoTerrain* ground = terrain(2049);
    ASSERT_NE(nullptr, ground);
    // The terrain is moved away from the world's origin, so the offsets expected below hold only
    // if the camera is taken relative to the terrain.
    ground->setLocalMatrix(PSSG::PMatrix4::translation(1000.0f, -500.0f, 0.0f));
    ground->updateGlobalMatrix();
    ground->buildRenderData();
    ASSERT_EQ(3u, ground->m_rings.size());

    dreCameraData view;
    view.m_fieldOfViewY = 90.0f;
    // 2.1 patches of ring 0 to the right of the terrain's origin, 1.9 below.
    view.m_position.x = 1000.0f + 2.1f * 800.0f;
    view.m_position.y = -500.0f - 1.9f * 800.0f;
    view.m_position.z = 300.0f;
    ground->updateForCamera(view, 0.0f);
    // Offsets are whole pairs of patches, the rest dropped towards zero: 2.1 patches give 2, and
    // -1.9 give 0. A pair of ring 0's patches is as wide as one patch of ring 1, so the finer ring
    // stays on the coarser grid.
    EXPECT_FLOAT_EQ(1600.0f, ground->m_rings[0].offsetX);
    EXPECT_FLOAT_EQ(0.0f, ground->m_rings[0].offsetY);
    EXPECT_FLOAT_EQ(0.0f, ground->m_rings[1].offsetX); // 1.05 of its patches
    EXPECT_FLOAT_EQ(0.0f, ground->m_rings[2].offsetX);

    view.m_position.x = 1000.0f + 20000.0f;
    view.m_position.y = -500.0f - 20000.0f;
    ground->updateForCamera(view, 0.0f);
    // 20000 / 800 = 25 patches, of which 24 count: 19200. Ring 1 has 20000 / 1600 = 12.5, of which
    // 12 count, also 19200. The last ring covers the whole terrain and never needs to move.
    EXPECT_FLOAT_EQ(19200.0f, ground->m_rings[0].offsetX);
    EXPECT_FLOAT_EQ(-19200.0f, ground->m_rings[0].offsetY);
    EXPECT_FLOAT_EQ(19200.0f, ground->m_rings[1].offsetX);
    EXPECT_FLOAT_EQ(0.0f, ground->m_rings[2].offsetX);
    EXPECT_FLOAT_EQ(0.0f, ground->m_rings[2].offsetY);
    // The camera at the ring's centre leaves it.
    view.m_position.x = 1000.0f + 19200.0f;
    ground->updateForCamera(view, 0.0f);
    EXPECT_FLOAT_EQ(19200.0f, ground->m_rings[0].offsetX);

    // Ring 1's parameters carry ring 0's place and size as the previous.
    const dnoTerrainRing& ring = ground->m_rings[1];
    const float* pos = value(ring.shaderInstance, "RingPos");
    ASSERT_NE(nullptr, pos);
    EXPECT_FLOAT_EQ(19200.0f, pos[0]);
    EXPECT_FLOAT_EQ(19200.0f, pos[2]);
    EXPECT_FLOAT_EQ(-19200.0f, pos[3]);
    const float* size = value(ring.shaderInstance, "RingSize");
    // The first component is the ring's own width, 64 x 1600 = 102400, and the third that of ring
    // 0, 64 x 800 = 51200.
    EXPECT_FLOAT_EQ(64 * 1600.0f, size[0]);
    EXPECT_FLOAT_EQ(64 * 800.0f, size[2]);
    EXPECT_FLOAT_EQ(1.0f, value(ring.shaderInstance, "RingColor")[1]); // green
    EXPECT_FLOAT_EQ(0.0f, value(ring.shaderInstance, "RingColor")[0]);
    EXPECT_FLOAT_EQ(1.0f, value(ring.shaderInstance, "RingLevel")[0]);
    EXPECT_FLOAT_EQ(0.005f, value(ring.shaderInstance, "ErrorThreshold")[0]);
    EXPECT_FLOAT_EQ(0.5f, value(ring.shaderInstance, "FactorFOV")[0]); // 0.5 / tan(45)
    EXPECT_FLOAT_EQ(300.0f, value(ring.shaderInstance, "CameraPos")[2]);
    // The helper returns floats, so the integer is read through a cast. A missing parameter gives
    // 0 here, which fails against -1 without dereferencing null.
    EXPECT_EQ(-1, value(ring.shaderInstance, "MaterialIdSelected") != nullptr
                      ? reinterpret_cast<const int32_t*>(value(ring.shaderInstance, "MaterialIdSelected"))[0]
                      : 0);
    // The border receives what its technique declares, nothing more.
    EXPECT_FLOAT_EQ(19200.0f, value(ring.borderShaderInstance, "RingPos")[0]);
    EXPECT_EQ(-1, ring.borderShaderInstance->getParameterIndex(CommonCore::tvTag("RingColor")));

    // An orthographic view: -1 / (first extent - second).
    view.m_perspective = false;
    // -1 / (10 - 14) = 0.25. The field of view is still 90 degrees and would give 0.5, so the
    // result shows that the perspective flag decides.
    view.m_orthographicExtents[0] = 10.0f;
    view.m_orthographicExtents[1] = 14.0f;
    ground->updateForCamera(view, 0.0f);
    EXPECT_FLOAT_EQ(0.25f, value(ring.shaderInstance, "FactorFOV")[0]);
}

TEST_F(dnoTerrainRingsTest, TerrainWideParametersGoToEveryInstance)
{
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    // Makes the debug grid exist beside the blend grid and the ring, so that there are three
    // instances to check.
    ground->showWireframe = true;
    ground->buildRenderData();
    for (PSSG::PShaderInstance* shader :
         {ground->m_debugShaderInstance, ground->m_blendShaderInstance, ground->m_rings[0].shaderInstance})
    {
        const float* size = value(shader, "TerrainSize");
        ASSERT_NE(nullptr, size);
        // 32 steps of 50 units. No camera update has run in this test, so these are the values the
        // build itself leaves.
        EXPECT_FLOAT_EQ(32 * 50.0f, size[0]);
        EXPECT_FLOAT_EQ(50.0f, size[2]);
        EXPECT_FLOAT_EQ(55000.0f, value(shader, "HeightMax")[0]);
        EXPECT_FLOAT_EQ(-1.0f, value(shader, "ErrorThreshold")[0]);
        EXPECT_FLOAT_EQ(1.0f, value(shader, "RingColor")[0]);
        EXPECT_EQ(ground->m_heightMaps[0],
                  shader->getValue(shader->getParameterIndex(CommonCore::tvTag("HeightMap")))->getResource());
        EXPECT_EQ(ground->m_diffuseTextures,
                  shader->getValue(shader->getParameterIndex(CommonCore::tvTag("DiffuseTextures")))->getResource());
    }
}

// Level 6 must fall on the same colour as level 0, so the components are compared exactly.
TEST_F(dnoTerrainRingsTest, RingColourRepeatsEverySixLevels)
{
    float first[4], seventh[4];
    dnoTerrainGrid::ringColor(0, first);
    dnoTerrainGrid::ringColor(6, seventh);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(first[k], seventh[k]);
}

TEST_F(dnoTerrainRingsTest, RingBordersCastShadowsThroughTheirPasses)
{
    dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();
    PSSG::PRenderNode* node = ground->m_ringRenderNodes[0];
    PSSG::PRenderStreamInstance* border = streamsOf(node, 1);
    EXPECT_FALSE(dreShadowCasterCollector::s_isShadowCaster(border)); // pass 0 only
    PSSG::PShaderGroup* group = ground->m_rings[0].borderShaderInstance->getShaderGroup();
    // Each of these bits is enough on its own beside bit 0. The shift is done in 64 bits, since
    // bit 42 does not fit an int.
    for (uint64_t pass : {uint64_t(1) << 5, uint64_t(1) << 6, uint64_t(1) << 42})
    {
        group->getPass(0)->setPassConfigMask(pass | 1);
        // The group's masks are rebuilt from its passes after each change, before the collector is
        // asked.
        group->rebuildPassMasks();
        EXPECT_TRUE(dreShadowCasterCollector::s_isShadowCaster(border));
    }
    // Replaces the mask, so bit 42 from the last round is gone, and bit 7 alone does not make a
    // caster.
    group->getPass(0)->setPassConfigMask(uint64_t(1) << 7);
    group->rebuildPassMasks();
    EXPECT_FALSE(dreShadowCasterCollector::s_isShadowCaster(border));
    EXPECT_FALSE(dreShadowCasterCollector::s_isShadowCaster(nullptr));
}

TEST_F(dnoTerrainRingsTest, RenderVisitHandsRingNodesToTheLevelsTransformTraversal)
{
    // The visit runs on a worker while the level's traversal may be placing
    // the terrain itself: the ring nodes are left for that traversal.
    dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(ground->getDatabase());
    ASSERT_NE(nullptr, level);
    // Emptied after the build, so that a ring node found in the list below was put there by the
    // visit.
    level->clearDirtyGlobalTransforms();
    ground->visitRenderResources(nullptr, ~0u);
    // Without a ring node the loop below would check nothing and pass.
    ASSERT_FALSE(ground->m_ringRenderNodes.empty());
    for (PSSG::PRenderNode* node : ground->m_ringRenderNodes)
    {
        bool marked = false;
        for (uint32_t i = 0; i < level->getDirtyGlobalTransformCount(); ++i)
            marked = marked || level->getDirtyGlobalTransform(i) == node;
        EXPECT_TRUE(marked);
    }
}

// The ready state is evaluated in updateForCamera, so each change below is followed by an update
// before the state is read. The three updates cover a busy undergrowth, a held reference and
// neither of them.
TEST_F(dnoTerrainRingsTest, ReadyOnceNoRenderTaskHoldsItAndTheUndergrowthIsIdle)
{
    dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();
    ground->waitForRelease();
    ASSERT_NE(nullptr, ground->m_undergrowth);
    // Building and waiting do not make the terrain ready by themselves; no camera update has run
    // yet.
    EXPECT_FALSE(ground->isReady());
    // A busy zone holds the bit back.
    ground->m_undergrowth->m_disabled = true;
    ground->m_undergrowth->m_busyCount = 2;
    ground->updateForCamera(dreCameraData{}, 0.0f);
    EXPECT_FALSE(ground->isReady());
    EXPECT_FALSE(dreRenderManager::s_areTerrainsReady(m_database));
    ground->m_undergrowth->m_busyCount = 0;
    // Stands in for a render task that still holds the terrain, now that the undergrowth is idle.
    ground->addRef();
    ground->updateForCamera(dreCameraData{}, 0.0f);
    EXPECT_FALSE(ground->isReady());
    ground->release();
    ground->updateForCamera(dreCameraData{}, 0.0f);
    EXPECT_TRUE(ground->isReady());
    EXPECT_TRUE(dreRenderManager::s_areTerrainsReady(m_database));
}

} // namespace
