// dnoLightTest.cpp
// Placed lights and their baked shadow caches: which triangles the
// collection keeps, the weld, the cache nodes and their index types, baking
// a small scene (casters by pass, one node per alpha-tested instance, models
// kept out of split shadows), deleting exactly the attached copies, loading
// a cache again, the light's file attributes, box and clone; shadow blobs.
#include "engine/display/displaynodes/dnoLight.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvTag.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoLightShadowBlob.h"
#include "engine/display/displaynodes/dnoLightShadowCache.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
using PSSG::PVector4;

// The pass bits of the shadow-map passes, and one that is not.
constexpr uint64_t c_shadowPass = uint64_t(1) << 42;
constexpr uint64_t c_colourPass = uint64_t(1) << 3;

// Geometry for one test case. The case tables fill it by position, so the field order matters:
// positions, indices, index type, ST switch, skin switch. A row that names just the first two gets
// "ushort" indices, an ST stream and no skin weights.
struct Mesh
{
    // Three floats a vertex. The length should be a multiple of three, because makeSource divides
    // it by three for the vertex count but copies the whole array.
    std::vector<float> m_positions; // x, y, z
    std::vector<uint32_t> m_indices;
    // Also decides how makeSource stores the indices: 32 bits each for "uint", 16 bits each for
    // any other type, "uchar" included.
    uint32_t m_indexType = PSSG::PDATATYPE_USHORT;
    // When false, the second stream is a float2 normal in place of ST. It keeps its slot and size,
    // so makeSource fills it the same way and just the meaning differs.
    bool m_withSt = true;
    // Adds a third stream of skin weights. Its contents are left unset, since the case that uses
    // it checks that the mesh is refused.
    bool m_skinned = false;
};

// Shared fixture: a level built from nothing, with a second layer that holds the casters and
// lights. The helpers build scene graph objects straight into the level's database, or into
// another one passed to them, and note the extra databases that TearDown has to unload.
class dnoLightTest : public wgaTest::LevelFixture
{
protected:
    // A fatal failure in here stops the test body from running, but TearDown still runs, so
    // members that were not reached must keep their null defaults.
    void SetUp() override
    {
        LevelFixture::SetUp();
        // The lock is held for the whole test. The level, layer and database pointers below are
        // reached through it and are not used after it is deleted.
        m_lock = new wgaLevelLock(wgaTest::buildEmptyLevel("lvl.kle"));
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        // The layer's ID goes into the cache file name in bindCacheFile, so two lights of this
        // layer with the same file number arrive at the same database.
        m_layer = m_level->getLayer(m_level->createLayer("Second"));
        ASSERT_NE(nullptr, m_layer);
        m_database = m_level->getDatabase();
    }
    void TearDown() override
    {
        // Unloads the shader stubs and the cache databases before the level lock goes. The result
        // is dropped because this is clean-up, not part of what a test checks.
        for (uint32_t id : m_shaderDatabases)
            (void)PSSG::PLinkResolver::unload(id);
        delete m_lock;
        LevelFixture::TearDown();
    }

    // Makes an object of the given element type, in the level's database when none is named. T has
    // to be the class that type describes, since the result comes back as a T pointer.
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name, PSSG::PDatabase* database = nullptr)
    {
        return wgaTest::detail::addObject<T>(database != nullptr ? *database : *m_database, type, name);
    }

    // A group drawn in the passes of mask, declaring "OpacityTexture" when
    // asked to.
    PSSG::PShaderGroup* makeGroup(PSSG::PDatabase* database, const char* name, uint64_t mask, bool opacity)
    {
        // The group is built in order: parameters first, then the pass and its mask, then the
        // masks of the group. Shader instances are made from it afterwards, when its parameter
        // list is settled.
        PSSG::PShaderGroup* group = add<PSSG::PShaderGroup>(&PSSG::PShaderGroup::s_element, name, database);
        if (opacity)
        {
            // The count comes first because the definition at index 0 does not exist before it.
            group->setParameterCount(1);
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[0].set(CommonCore::tvTag("OpacityTexture"),
                                                              PSSG::PSHADERPARAM_TEXTURE, 39, 0, 0, nullptr));
        }
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
        // The mask has to be on the pass before rebuildPassMasks runs, as the rebuild has nothing
        // new to pick up otherwise.
        group->getPass(0)->setPassConfigMask(mask);
        group->rebuildPassMasks();
        return group;
    }
    // Makes an instance of group, in the level's database unless another is given. The instance
    // may live in a different database from its group.
    PSSG::PShaderInstance* makeShader(PSSG::PShaderGroup* group, const char* name, PSSG::PDatabase* database = nullptr)
    {
        return PSSG::PShaderInstance::create(group, database != nullptr ? database : m_database, name, nullptr);
    }
    // Stubs of the two cache shader databases, written by us: "TechMain",
    // the alpha one with its "OpacityTexture".
    void loadCacheShaders()
    {
        // The opaque file is made first, then the alpha one; the flag picks the file name and also
        // whether the group declares its texture parameter.
        for (const bool alpha : {false, true})
        {
            const char* file = alpha ? dnoLightShadowCache::c_alphaShaderFile : dnoLightShadowCache::c_opaqueShaderFile;
            const uint32_t id = PSSG::PLinkResolver::createDatabase(file, "");
            ASSERT_NE(0u, id);
            // Recorded before the later assertions, so a failure further down still leaves the id
            // for TearDown to unload.
            m_shaderDatabases.push_back(id);
            // Scoped to one round of the loop: the lock on the first database is released before
            // the second one is made.
            const PSSG::PDatabaseWriteLock lock(id, false);
            ASSERT_NE(nullptr, makeGroup(lock.getDatabase(), "TechMain", c_shadowPass, alpha));
            // Nothing is read from disk here, so the database is marked as loaded by hand once its
            // group is in place.
            lock.getDatabase()->markLoaded();
        }
    }

    // Turns a Mesh into a render data source with positions in stream 0 and ST, or its float2
    // substitute, in stream 1. Returns null after a recorded failure if the source could not be
    // made.
    PSSG::PRenderDataSource* makeSource(const Mesh& mesh, PSSG::PDatabase* database = nullptr)
    {
        PSSG::PDatabase* target = database != nullptr ? database : m_database;
        // All three descriptors are listed, but the count passed below is 2 unless the mesh is
        // skinned, which leaves the skin weights out.
        const PSSG::Extra::PStreamDescriptor streams[3] = {
            {PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex},
            {PSSG::PDATATYPE_FLOAT2, mesh.m_withSt ? &PSSG::PRenderDataType::s_st : &PSSG::PRenderDataType::s_normal},
            {PSSG::PDATATYPE_FLOAT4, &PSSG::PRenderDataType::s_skinWeights}};
        const uint32_t vertexCount = uint32_t(mesh.m_positions.size() / 3);
        // A test may make several sources in one database, so each takes a unique name from the
        // same stem.
        const PSSG::PDatabaseUniqueNameHelper name(target, "source");
        PSSG::PRenderDataSource* source = PSSG::Extra::createRenderDataSource(
            target, name.getText(), vertexCount, uint32_t(mesh.m_indices.size()), mesh.m_indexType,
            PSSG::PE_PRIMITIVE_TRIANGLES, mesh.m_skinned ? 3u : 2u, streams);
        EXPECT_NE(nullptr, source);
        if (source == nullptr)
            return nullptr;
        std::memcpy(PSSG::Extra::getStreamData(source, 0), mesh.m_positions.data(),
                    mesh.m_positions.size() * sizeof(float));
        auto* st = static_cast<float*>(PSSG::Extra::getStreamData(source, 1));
        // Each vertex gets its own number as u and 0.5 as v. A test can therefore tell from a
        // collected coordinate which vertex it came from: vertex 69999 gives u = 69999, which a
        // float holds exactly.
        for (uint32_t k = 0; k < vertexCount; ++k)
        {
            st[2 * k] = float(k);
            st[2 * k + 1] = 0.5f;
        }
        void* indices = PSSG::Extra::getIndexData(source);
        for (size_t i = 0; i < mesh.m_indices.size(); ++i)
        {
            // The width written must match the type the source was created with. In the 16-bit
            // branch an index above 65535 would wrap, so larger meshes must ask for "uint".
            if (mesh.m_indexType == PSSG::PDATATYPE_UINT)
                static_cast<uint32_t*>(indices)[i] = mesh.m_indices[i];
            else
                static_cast<uint16_t*>(indices)[i] = uint16_t(mesh.m_indices[i]);
        }
        return source;
    }
    // A render node drawing source with shader, its box all of space the
    // tests use.
    PSSG::PRenderStreamInstance* addInstance(PSSG::PVisibleRenderNode* node, PSSG::PRenderDataSource* source,
                                             PSSG::PShaderInstance* shader)
    {
        // Several instances may hang on one node, as the two on the tree do, so their names are
        // made unique too.
        const PSSG::PDatabaseUniqueNameHelper name(node->getDatabase(), "instance");
        auto* instance = static_cast<PSSG::PRenderStreamInstance*>(
            node->createRenderInstance(&PSSG::PRenderStreamInstance::s_element, name.getText()));
        EXPECT_NE(nullptr, instance);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        // The indices come from the same source as the vertices, so they count from that source's
        // first vertex.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setIndices(nullptr, source));
        // A null shader leaves the instance without one. That is enough for the collection tests,
        // which hand the instance to collectTriangles directly and never go through the choice of
        // passes.
        if (shader != nullptr)
            (void)instance->setShader(shader, false);
        return instance;
    }
    // Makes a render node under parent, or under the root of the second layer when parent is null.
    // Both matrices are the identity, so mesh coordinates are world coordinates.
    PSSG::PRenderNode* makeCaster(const char* name, PSSG::PNode* parent = nullptr)
    {
        auto* node = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, name);
        node->setLocalMatrix(PSSG::PMatrix4::identity());
        node->setGlobalMatrix(PSSG::PMatrix4::identity());
        // The box reaches 1000 units each way, far past the test triangles, so a caster is kept or
        // left out for its shader, model or triangles and not for its box.
        node->setBounds(PVector4{-1000, -1000, -1000, 0}, PVector4{1000, 1000, 1000, 0});
        (parent != nullptr ? parent : m_layer->getRoot())->addChild(node);
        return node;
    }
    // A spot light at the origin looking down -z with a 90-degree cone
    // reaching 1000 units.
    dnoLight* makeLight(const char* name)
    {
        // The values are set by hand on a bare node. Tests rely on them later: the drawing test
        // expects a cone of radius 1000, which is the reach times the tangent of half the
        // 90-degree cone.
        auto* light = add<dnoLight>(&dnoLight::s_element, name);
        light->m_type = PSSG::PLightNode::c_spot;
        light->m_shadowType = PSSG::PLightNode::c_shadowPerspective;
        light->m_outerConeAngle = 90.0f;
        light->m_attenuation = 1000.0f;
        light->m_shadowNearPlane = 0.0f;
        light->m_shadowFarPlane = 0.0f;
        light->setLocalMatrix(PSSG::PMatrix4::identity());
        light->setGlobalMatrix(PSSG::PMatrix4::identity());
        m_layer->getRoot()->addChild(light);
        return light;
    }
    // Gives light file number version with its cache database loaded (the
    // editor's making of a new file needs the data folders of a real
    // installation), bound through loadCache.
    uint32_t bindCacheFile(dnoLight* light, uint32_t version)
    {
        // The version goes in first because the file name is asked of the resource on the next
        // lines, and loadCache has to arrive at that same name.
        light->getEditableResource().setVersion(version);
        CommonCore::tvString name;
        light->getEditableResource().getCurrentName(m_database->getName(), uint32_t(m_layer->getID()), name);
        const uint32_t id = PSSG::PLinkResolver::createDatabase(name.c_str(), "");
        // createDatabase gives 0 when it fails; a real id is never 0.
        EXPECT_NE(0u, id);
        {
            // The inner scope releases the write lock before loadCache looks the database up.
            const PSSG::PDatabaseWriteLock lock(id, false);
            lock.getDatabase()->markLoaded();
        }
        // The list holds cache databases as well as shader ones, so TearDown unloads this one too.
        m_shaderDatabases.push_back(id);
        EXPECT_TRUE(light->loadCache());
        EXPECT_EQ(id, light->getEditableResource().getDatabaseId());
        return id;
    }
    // A triangle 100 units in front of the light, facing it.
    static Mesh frontTriangle(float x = 0.0f)
    {
        Mesh mesh;
        // The corners run counter-clockwise as seen from the light, the order the collector treats
        // as facing. At depth 100 a 90-degree cone is 100 units wide on each side, so the offsets
        // used here, up to 30 with 10 more for the triangle, stay well inside.
        mesh.m_positions = {x - 10, -10, -100, x + 10, -10, -100, x - 10, 10, -100};
        mesh.m_indices = {0, 1, 2};
        return mesh;
    }
    static uint32_t countOf(PSSG::PDatabase* database, const PSSG::PElement* type)
    {
        // A null database counts as holding none.
        return database != nullptr ? database->getObjectCount(type) : 0;
    }
    std::vector<PSSG::PNode*> childrenOf(const PSSG::PNode* node)
    {
        // Lists direct children in sibling order, without going deeper. Tests compare the result
        // with an exact list, so order matters as well as content.
        std::vector<PSSG::PNode*> out;
        for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            out.push_back(child);
        return out;
    }

    // Owned by the fixture and deleted in TearDown; the three pointers that follow are borrowed
    // through it.
    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
    wgaLayer* m_layer = nullptr;
    PSSG::PDatabase* m_database = nullptr;
    // Ids of all databases that loadCacheShaders and bindCacheFile make, unloaded at the end of
    // the test.
    std::vector<uint32_t> m_shaderDatabases;
};

// Collecting with the identity as world and view-projection: clip space is
// the triangle's own coordinates with w = 1 unless a case sets w.
TEST_F(dnoLightTest, CollectionKeepsWhatTheLightCanUse)
{
    // The facing rule shows in the first two rows: corners (0,0), (0.5,0), (0,0.5) turn
    // counter-clockwise and stay, the same corners with the last two swapped are dropped. A
    // triangle goes when all its corners lie beyond one plane, but one that crosses the volume is
    // kept uncut. A bad index costs its own triangle and not the ones after it.
    const struct
    {
        const char* m_what;
        Mesh m_mesh;
        // Triangles expected to survive. With seven indices, 7 / 3 gives two and the last index is
        // ignored.
        uint32_t m_triangles;
    } cases[] = {
        {"inside, facing", {{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, {0, 1, 2}}, 1},
        {"facing away", {{0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0}, {0, 1, 2}}, 0},
        {"straddles the volume: whole", {{0.5f, 0, 0, 3, 0, 0, 0.5f, 3, 0}, {0, 1, 2}}, 1},
        {"all three beyond x = 1", {{2, 0, 0, 3, 0, 0, 2, 1, 0}, {0, 1, 2}}, 0},
        {"all three below z = -1", {{0, 0, -2, 0.5f, 0, -3, 0, 0.5f, -2}, {0, 1, 2}}, 0},
        {"seven indices: two triangles", {{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, {0, 1, 2, 0, 1, 2, 0}}, 2},
        {"an index past the streams", {{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, {0, 1, 3, 0, 1, 2}}, 1},
        {"no ST stream", {{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, {0, 1, 2}, PSSG::PDATATYPE_USHORT, false}, 0},
        {"skinned", {{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, {0, 1, 2}, PSSG::PDATATYPE_USHORT, true, true}, 0},
        {"\"uchar\" indices", {{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, {0, 1, 2}, PSSG::PDATATYPE_UCHAR}, 1},
    };
    for (const auto& c : cases)
    {
        // A new caster for each row, deleted at the end of the round, so no row sees the geometry
        // of the one before.
        PSSG::PRenderNode* node = makeCaster("node");
        PSSG::PRenderStreamInstance* instance = addInstance(node, makeSource(c.m_mesh), nullptr);
        dnoShadowCachePositions positions;
        dnoShadowCacheTexCoords texCoords;
        dnoLightShadowCache::collectTriangles(positions, texCoords, instance, PSSG::PMatrix4::identity(),
                                              PSSG::PMatrix4::identity());
        // Collection does not share corners: each kept triangle adds three positions, whatever its
        // indices repeat. Sharing is left to weldVertices.
        EXPECT_EQ(3 * c.m_triangles, positions.size()) << c.m_what;
        // The two arrays run in parallel, one coordinate for each position, because welding reads
        // both at the same index.
        EXPECT_EQ(positions.size(), texCoords.size()) << c.m_what;
        delete node;
    }

    // A vertex behind the light (negative w) drops the triangle even with
    // the other two inside: the view-projection copies -z into w.
    PSSG::PMatrix4 wFromDepth = PSSG::PMatrix4::identity();
    // Vectors multiply from the left, so row 2 is what z contributes: z to z and -z to w. With row
    // 3 cleared the incoming w adds nothing. A vertex at z = -1 gets w = 1, one at z = 1 gets w =
    // -1.
    wFromDepth.m_rows[2] = PVector4{0, 0, 1, -1};
    wFromDepth.m_rows[3] = PVector4{0, 0, 0, 0};
    PSSG::PRenderNode* node = makeCaster("behind");
    // Two corners at z = -1 lie in front, the third at z = 1 lies behind.
    Mesh behind{{0, 0, -1, 0.5f, 0, -1, 0, 0.5f, 1}, {0, 1, 2}};
    PSSG::PRenderStreamInstance* instance = addInstance(node, makeSource(behind), nullptr);
    dnoShadowCachePositions positions;
    dnoShadowCacheTexCoords texCoords;
    dnoLightShadowCache::collectTriangles(positions, texCoords, instance, PSSG::PMatrix4::identity(), wFromDepth);
    EXPECT_EQ(0u, positions.size());
    // Element 8 is the z of the third vertex. Moving it to -1 puts the whole triangle in front, so
    // the same mesh is now expected to stay.
    behind.m_positions[8] = -1;
    PSSG::PRenderStreamInstance* front = addInstance(node, makeSource(behind), nullptr);
    // The arrays are reused; the check above showed them empty, so the three positions counted
    // next come from this call.
    dnoLightShadowCache::collectTriangles(positions, texCoords, front, PSSG::PMatrix4::identity(), wFromDepth);
    EXPECT_EQ(3u, positions.size());
}

// A "uint" mesh above 65536 vertices keeps its indices whole, and world
// positions and coordinates come out through the world matrix in order.
TEST_F(dnoLightTest, WideIndicesKeepTheirTriangles)
{
    Mesh mesh;
    mesh.m_indexType = PSSG::PDATATYPE_UINT;
    // All 70000 vertices start at the origin and just two are moved, so an index read wrongly
    // lands on the origin and shows up in the checks.
    mesh.m_positions.assign(70000 * 3, 0.0f);
    const uint32_t far = 69999;
    mesh.m_positions[3 * far + 0] = 0.5f;
    mesh.m_positions[3 * (far - 1) + 1] = 0.5f;
    // Cut to 16 bits, 69999 would become 4463 and 69998 would become 4462, both at the origin, and
    // the triangle would collapse to a point.
    mesh.m_indices = {65536 + 1000, far, far - 1}; // 65536 + 1000 is at the origin
    PSSG::PRenderStreamInstance* instance = addInstance(makeCaster("wide"), makeSource(mesh), nullptr);
    dnoShadowCachePositions positions;
    dnoShadowCacheTexCoords texCoords;
    // A shift of 0.25 in x tells world positions from mesh positions: the corner at 0.5 has to
    // come out at 0.75, and the one at the origin at 0.25.
    const PSSG::PMatrix4 world = PSSG::PMatrix4::translation(0.25f, 0, 0);
    dnoLightShadowCache::collectTriangles(positions, texCoords, instance, world, PSSG::PMatrix4::identity());
    ASSERT_EQ(3u, positions.size());
    EXPECT_FLOAT_EQ(0.25f, positions[0].x);
    EXPECT_FLOAT_EQ(0.75f, positions[1].x);
    EXPECT_FLOAT_EQ(0.5f, positions[2].y);
    // Collected positions carry w = 1.
    EXPECT_FLOAT_EQ(1.0f, positions[0].w);
    // makeSource stored the vertex number as u, so this shows that the second corner took its
    // coordinate from vertex 69999.
    EXPECT_FLOAT_EQ(float(far), texCoords[1].m_u);
}

// Positions and coordinates interleaved in one block: each stream is read
// through its own offset and stride.
TEST_F(dnoLightTest, InterleavedStreamsAreReadThroughTheirOwnStride)
{
    // Passed with a stream count of zero, so no stream is made from it. The call is wanted for the
    // index data; the vertex streams are added interleaved below.
    const PSSG::Extra::PStreamDescriptor none{PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex};
    PSSG::PRenderDataSource* source = PSSG::Extra::createRenderDataSource(
        m_database, "interleaved", 3, 3, PSSG::PDATATYPE_USHORT, PSSG::PE_PRIMITIVE_TRIANGLES, 0, &none);
    ASSERT_NE(nullptr, source);
    // ST is placed first on purpose. A vertex takes five floats, 20 bytes, with positions starting
    // at byte 8, so a reader that assumed offset 0 or a 12-byte step would pick up coordinates as
    // positions.
    const PSSG::PDataBlockStreamCode layout[2] = {{PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_st},
                                                  {PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex}};
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, source->createInterleavedStreams(2, layout, 3));
    auto* block = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    // Both streams must share one data block, or the test would not exercise interleaving at all.
    ASSERT_EQ(source->getStream(0)->getDataBlock(), source->getStream(1)->getDataBlock());
    // Per vertex: u, v, x, y, z.
    const float data[15] = {0.1f, 0.2f, 0, 0, 0, 0.3f, 0.4f, 0.5f, 0, 0, 0.5f, 0.6f, 0, 0.5f, 0};
    std::memcpy(block, data, sizeof(data));
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(PSSG::Extra::getIndexData(source), indices, sizeof(indices));
    PSSG::PRenderStreamInstance* instance = addInstance(makeCaster("interleavedNode"), source, nullptr);
    dnoShadowCachePositions positions;
    dnoShadowCacheTexCoords texCoords;
    dnoLightShadowCache::collectTriangles(positions, texCoords, instance, PSSG::PMatrix4::identity(),
                                          PSSG::PMatrix4::identity());
    ASSERT_EQ(3u, positions.size());
    // Exact comparison is fine here: the values pass through identity matrices, and 0.5 and 0 are
    // exact in a float.
    EXPECT_EQ(0.5f, positions[1].x);
    EXPECT_EQ(0.5f, positions[2].y);
    EXPECT_EQ(0.0f, positions[0].z);
    EXPECT_EQ(0.3f, texCoords[1].m_u);
    EXPECT_EQ(0.6f, texCoords[2].m_v);
}

// Covers both modes of weldVertices on one list of seven corners: positions alone for the opaque
// set, positions with coordinates for the alpha-tested one. New vertices are numbered in the order
// they first appear.
TEST_F(dnoLightTest, WeldingMergesOnlyBitwiseEqualVertices)
{
    // Two triangles sharing an edge: four vertices, six indices.
    dnoShadowCachePositions positions;
    dnoShadowCacheTexCoords texCoords;
    // Corners 1 and 3 are equal, and so are 2 and 5. The seventh equals the first as a number, but
    // its x is -0.0, which has a different bit pattern.
    for (const PVector4& p : {PVector4{0, 0, 0, 1}, PVector4{1, 0, 0, 1}, PVector4{0, 1, 0, 1}, PVector4{1, 0, 0, 1},
                              PVector4{1, 1, 0, 1}, PVector4{0, 1, 0, 1}, PVector4{-0.0f, 0, 0, 1}})
    {
        positions.push_back(p);
        texCoords.push_back(dnoShadowCacheTexCoord{});
    }
    // Gives corner 5 a different u from corner 2, though their positions match. The first weld has
    // to overlook this and the second has to respect it.
    texCoords[5].m_u = 0.5f;
    dnoShadowCacheVertices vertices;
    dnoShadowCacheIndices indices;
    // The count of 6 leaves the seventh corner out. Corner 3 finds vertex 1 again, corner 4 is new
    // and becomes vertex 3, corner 5 finds vertex 2: four vertices in all.
    ASSERT_TRUE(dnoLightShadowCache::weldVertices(vertices, indices, positions, texCoords, 6, false));
    EXPECT_EQ(4u, vertices.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 1, 3, 2}), std::vector<uint32_t>(indices.begin(), indices.end()));

    // Alpha-tested, the coordinates take part; -0.0 stays apart from 0.0.
    vertices.clear();
    // Both outputs start empty again, so the numbering of the second weld begins at 0.
    indices.clear();
    // With coordinates compared, corner 5 no longer matches corner 2 and becomes vertex 4, and the
    // -0.0 corner becomes vertex 5. Six vertices remain from seven corners, with corners 1 and 3
    // still the one shared pair.
    ASSERT_TRUE(dnoLightShadowCache::weldVertices(vertices, indices, positions, texCoords, 7, true));
    EXPECT_EQ(6u, vertices.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 1, 3, 4, 5}), std::vector<uint32_t>(indices.begin(), indices.end()));
    EXPECT_EQ(0.5f, vertices[4].m_u);
}

// "ushort" up to 65535 welded vertices, "uint" above; the alpha set carries
// "ST" and the source's opacity texture; without the shader databases the
// node is still made.
TEST_F(dnoLightTest, CacheNodesChooseTheirIndexTypeAndShader)
{
    const uint32_t cacheId = PSSG::PLinkResolver::createDatabase("cache.pgz", "");
    ASSERT_NE(0u, cacheId);
    const PSSG::PDatabaseWriteLock lock(cacheId, false);
    PSSG::PDatabase* cache = lock.getDatabase();
    cache->markLoaded();
    // The two counts on either side of the limit. The limit is on the number of vertices, not on
    // the highest index: 65536 vertices have 65535 as their highest index, which would still fit
    // 16 bits, yet the node gets "uint".
    for (const uint32_t count : {65535u, 65536u})
    {
        dnoShadowCacheVertices vertices;
        dnoShadowCacheIndices indices;
        for (uint32_t k = 0; k < count; ++k)
            vertices.push_back(dnoShadowCacheVertex{float(k), 0, 0, 0, 0});
        // The third index names the last vertex, so reading it back shows whether the largest
        // value survived in the chosen width.
        for (uint32_t i : {0u, 1u, count - 1})
            indices.push_back(i);
        // A null source shader asks for the opaque kind of node.
        PSSG::PVisibleRenderNode* node = dnoLightShadowCache::createCacheNode(cache, vertices, indices, nullptr);
        ASSERT_NE(nullptr, node);
        auto* instance = static_cast<PSSG::PRenderStreamInstance*>(node->getFirstRenderInstance());
        const PSSG::PRenderIndexSource* indexSource = instance->getIndices()->getIndexSource();
        EXPECT_STREQ(count > 65535 ? "uint" : "ushort", indexSource->getFormat()->m_name);
        EXPECT_EQ(count - 1, indexSource->readIndex(2));
        // An opaque node stores positions and no ST, so it has one stream.
        EXPECT_EQ(1u, instance->getSource(0)->getStreamCount());
        // Without its database the shader instance has no group, which a
        // render instance does not take: the node is made all the same.
        EXPECT_EQ(nullptr, instance->getShader());
        // The render data is reached through the node, so it has to be destroyed before the node
        // itself.
        dnoLightShadowCache::destroyCacheRenderData(node);
        delete node;
    }
    EXPECT_EQ(0u, countOf(cache, &PSSG::PRenderDataSource::s_element));
    EXPECT_EQ(0u, countOf(cache, &PSSG::PDataBlock::s_element));
    // destroyCacheRenderData takes the sources and their blocks but leaves the shader instances:
    // one from each round of the loop is still there.
    EXPECT_EQ(2u, countOf(cache, &PSSG::PShaderInstance::s_element));

    // From here on the stub databases exist, so the alpha node made below can find its "TechMain"
    // group.
    loadCacheShaders();
    PSSG::PShaderGroup* group = makeGroup(m_database, "leaves", c_shadowPass, true);
    PSSG::PShaderInstance* leaves = makeShader(group, "leavesShader");
    auto* texture = add<PSSG::PTexture>(&PSSG::PTexture::s_element, "leafTexture");
    // The slot is looked up by tag, not assumed to be 0, and the same lookup is repeated on the
    // cache's own shader further down.
    const int32_t slot = leaves->getParameterIndex(CommonCore::tvTag("OpacityTexture"));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, leaves->setTexture(slot, texture, PSSG::PSHADERPARAM_TEXTURE, leaves, nullptr));
    dnoShadowCacheVertices vertices;
    vertices.push_back(dnoShadowCacheVertex{0, 0, 0, 0.25f, 0.75f});
    dnoShadowCacheIndices indices;
    indices.push_back(0);
    // Passing a source shader selects the alpha kind: ST is stored, the alpha shader file is used,
    // and the opacity texture is taken over from leaves.
    PSSG::PVisibleRenderNode* node = dnoLightShadowCache::createCacheNode(cache, vertices, indices, leaves);
    ASSERT_NE(nullptr, node);
    auto* instance = static_cast<PSSG::PRenderStreamInstance*>(node->getFirstRenderInstance());
    // Stream 1 holds the ST pairs, so st[1] is the v of the first vertex.
    const auto* st = static_cast<const float*>(PSSG::Extra::getStreamData(instance->getSource(0), 1));
    ASSERT_NE(nullptr, st);
    EXPECT_EQ(0.75f, st[1]);
    PSSG::PShaderInstance* shader = instance->getShader();
    ASSERT_NE(nullptr, shader->getShaderGroup());
    EXPECT_EQ(PSSG::PDatabase::linkShaderGroup(dnoLightShadowCache::c_alphaShaderFile, "TechMain"),
              shader->getShaderGroup());
    // The same texture object is referenced, not a copy of it.
    EXPECT_EQ(texture, shader->getValue(shader->getParameterIndex(CommonCore::tvTag("OpacityTexture")))->getResource());
    // Just the first 11 characters, the length of "shadowCache", are compared, so the rest of the
    // name is free to vary.
    EXPECT_EQ(0, std::strncmp("shadowCache", node->getName(), 11));
    // Render data, node, then shader: the shader is deleted separately because destroying the
    // render data does not remove it, and last because the instance still refers to it until then.
    dnoLightShadowCache::destroyCacheRenderData(node);
    delete node;
    delete shader;
}

// A small scene: an opaque caster, a mesh that draws no shadow pass, one
// under a model kept out of split shadows, and two instances sharing one
// alpha-tested shader instance. The bake gives one opaque and two alpha
// nodes; deleting removes exactly them, whatever else hangs under the light.
TEST_F(dnoLightTest, BakingWeldsCastersAndDeletingRemovesOnlyTheCopies)
{
    loadCacheShaders();
    PSSG::PShaderInstance* opaque = makeShader(makeGroup(m_database, "opaque", c_shadowPass, false), "opaqueShader");
    PSSG::PShaderInstance* colourOnly =
        makeShader(makeGroup(m_database, "colour", c_colourPass, false), "colourShader");
    // Uses bit 5 instead of bit 42. The tree is expected in the bake, so more than one pass bit
    // counts as a shadow-map pass.
    PSSG::PShaderInstance* leaves = makeShader(makeGroup(m_database, "leaves", uint64_t(1) << 5, true), "leavesShader");
    ASSERT_NE(nullptr, leaves);

    addInstance(makeCaster("wall"), makeSource(frontTriangle()), opaque);
    addInstance(makeCaster("glass"), makeSource(frontTriangle(30)), colourOnly);
    // Left with its default split index, which keeps the statue below it out of the bake although
    // its shader draws a shadow pass.
    auto* unsplit = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "unsplit");
    m_layer->getRoot()->addChild(unsplit);
    addInstance(makeCaster("statue", unsplit), makeSource(frontTriangle(-30)), opaque);
    auto* split = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "split");
    split->setSplitShadowFromSource(2, 0);
    // Guards the set-up: with an index of 0 the tree would be left out like the statue, and the
    // counts further down would fail for an unclear reason.
    ASSERT_NE(0, split->getSplitShadowIndex());
    m_layer->getRoot()->addChild(split);
    PSSG::PRenderNode* tree = makeCaster("tree", split);
    // Both instances use one shader, yet each is expected as its own cache node. Grouping by
    // shader would give two nodes in total where the test wants three.
    addInstance(tree, makeSource(frontTriangle(20)), leaves);
    addInstance(tree, makeSource(frontTriangle(-20)), leaves);

    dnoLight* light = makeLight("light");
    // Added before the bake, so it must remain the light's first child with the copies behind it.
    auto* designers = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, "designersNode");
    light->addChild(designers);
    // The cache database has to be loaded before the switch is turned on, so that the bake writes
    // into it and keeps file number 1.
    bindCacheFile(light, 1);

    light->setBuildCache(true);
    EXPECT_TRUE(light->getBuildCache());
    EXPECT_EQ(1u, light->getEditableResource().getVersion());
    EXPECT_EQ(1u, light->getEditableResource().getInvalidateLayer()) << "counted once until the layer saves";
    PSSG::PDatabase* cache = PSSG::PLinkResolver::findDatabase(light->getEditableResource().getDatabaseId());
    ASSERT_NE(nullptr, cache);
    // The cache database holds the baked nodes; the light holds a copy of each as its own child.
    // Both counts are checked because deletion has to clear both.
    EXPECT_EQ(3u, countOf(cache, &PSSG::PVisibleRenderNode::s_element));
    ASSERT_EQ(3u, light->getCacheCopyCount());
    // Opaque: the wall's three vertices (12 bytes each); alpha: three each
    // (20 bytes); two bytes an index.
    EXPECT_EQ(3u * 12 + 6 * 20 + 9 * 2, light->getCacheSize());
    std::vector<PSSG::PNode*> children = childrenOf(light);
    ASSERT_EQ(4u, children.size());
    EXPECT_EQ(designers, children[0]);
    // Starts at 1 to pass over the designer's node.
    for (size_t i = 1; i < children.size(); ++i)
    {
        EXPECT_TRUE(children[i]->isTransient());
        EXPECT_FLOAT_EQ(1.0f, children[i]->getGlobalMatrix().m_rows[0].x);
    }

    // The Part's own order puts the copies last; a designer's node placed
    // between them must survive the deletion, and every copy must go.
    auto* between = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, "betweenNode");
    // Puts a foreign node between the first and second copies. A deletion that trusted position,
    // such as removing the last three children, would take this node and leave a copy behind.
    light->insertChildAfter(children[1], between);
    light->deleteCache();
    // The survivors keep their order as well.
    EXPECT_EQ((std::vector<PSSG::PNode*>{designers, between}), childrenOf(light));
    EXPECT_EQ(0u, light->getCacheSize());
    EXPECT_EQ(0u, countOf(cache, &PSSG::PVisibleRenderNode::s_element));
    // deleteCache clears the shader instances too, unlike destroyCacheRenderData alone.
    EXPECT_EQ(0u, countOf(cache, &PSSG::PShaderInstance::s_element));
    EXPECT_TRUE(light->getBuildCache()) << "the file stays until the switch is cleared";

    // Building twice stacks a second cache, as the editor always did.
    light->buildCache();
    light->buildCache();
    // Two bakes of three nodes each: buildCache adds to what is there and does not delete first.
    EXPECT_EQ(6u, countOf(cache, &PSSG::PVisibleRenderNode::s_element));
    EXPECT_EQ(6u, light->getCacheCopyCount());

    // Clearing the switch drops both stacked bakes and the file number; the designer's two nodes
    // stay.
    light->setBuildCache(false);
    EXPECT_FALSE(light->getBuildCache());
    EXPECT_EQ(0u, light->getEditableResource().getVersion());
    EXPECT_EQ(2u, childrenOf(light).size());
}

// With nothing to bake, the switch still holds: the light keeps file number 4 and an empty cache,
// so having a file does not depend on having nodes.
TEST_F(dnoLightTest, ALightWithoutCastersStillHasItsFile)
{
    dnoLight* light = makeLight("light");
    bindCacheFile(light, 4);
    light->setBuildCache(true);
    EXPECT_TRUE(light->getBuildCache());
    EXPECT_EQ(4u, light->getEditableResource().getVersion());
    EXPECT_EQ(0u, countOf(PSSG::PLinkResolver::findDatabase(light->getEditableResource().getDatabaseId()),
                          &PSSG::PVisibleRenderNode::s_element));
    EXPECT_EQ(0u, light->getCacheSize());
    EXPECT_EQ(0u, light->getCacheCopyCount());
}

// A light of the same file finds the loaded cache and attaches copies of
// its nodes with their stored sizes; a clone carries no cache.
TEST_F(dnoLightTest, LoadingAttachesTheCachedNodesAndClonesStartWithout)
{
    loadCacheShaders();
    PSSG::PShaderInstance* opaque = makeShader(makeGroup(m_database, "opaque", c_shadowPass, false), "opaqueShader");
    addInstance(makeCaster("wall"), makeSource(frontTriangle()), opaque);
    dnoLight* baked = makeLight("baked");
    bindCacheFile(baked, 2);
    baked->setBuildCache(true);
    ASSERT_EQ(1u, baked->getCacheCopyCount());

    dnoLight* loaded = makeLight("loaded");
    // Same database name, layer and file number as the baked light, so loadCache arrives at the
    // same file. No bindCacheFile is needed because that database is already loaded.
    loaded->getEditableResource().setVersion(2);
    EXPECT_TRUE(loaded->loadCache());
    EXPECT_EQ(baked->getEditableResource().getDatabaseId(), loaded->getEditableResource().getDatabaseId());
    ASSERT_EQ(1u, loaded->getCacheCopyCount());
    EXPECT_TRUE(loaded->getFirstChild()->isTransient());
    // Stored sizes: three float3 vertices and three "ushort" indices.
    EXPECT_EQ(3u * 12 + 3 * 2, loaded->getCacheSize());

    PSSG::PNode* copy = baked->clone(nullptr, nullptr);
    ASSERT_NE(nullptr, copy);
    ASSERT_TRUE(copy->isTypeOf(&dnoLight::s_element));
    auto* clone = static_cast<dnoLight*>(copy);
    // The clone starts with no file number, so it does not claim the cache of the light it was
    // made from.
    EXPECT_EQ(0u, clone->getEditableResource().getVersion());
    EXPECT_FALSE(clone->getBuildCache());
    EXPECT_EQ(0u, clone->getCacheSize());
    EXPECT_EQ(nullptr, clone->getFirstChild());
    EXPECT_EQ(1u, childrenOf(baked).size()) << "the original keeps its copy";

    dnoLight* none = makeLight("none");
    // With no file number there is nothing to load, and that counts as success, not as a failure.
    EXPECT_TRUE(none->loadCache());
    EXPECT_EQ(0u, none->getCacheCopyCount());
}

// Several smaller checks on one light: saving and reading its file number, the box for each light
// type, the editor's properties, and the link with a light behaviour.
TEST_F(dnoLightTest, FileAttributesBoxesAndProperties)
{
    // A stored file number with all 32 bits set reads as no file.
    dnoLight* light = makeLight("light");
    // 4294967295 is the largest 32-bit value. It is written out as it stands and turns into 0 when
    // read back.
    light->getEditableResource().setVersion(4294967295u);
    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(m_database, &out, true, nullptr, nullptr, -1));
    // The light is read into a second database, so it cannot be mistaken for the one still in the
    // level.
    const uint32_t copyId = PSSG::PLinkResolver::createDatabase("copy.pgz", "");
    {
        const PSSG::PDatabaseWriteLock lock(copyId, false);
        // The input stream works on the buffer owned by out, so out must outlive the load. The
        // cast is needed because getBuffer gives a const pointer.
        PSSG::PMemoryStream in(const_cast<void*>(out.getBuffer()), size_t(out.getSize()), false, PSSG::PSTREAM_INPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::load(lock.getDatabase(), &in, nullptr, false));
        auto* read = static_cast<dnoLight*>(lock.getDatabase()->link("light"));
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(0u, read->getEditableResource().getVersion());
        EXPECT_EQ(20.0f, read->getBoundsMax().x) << "the box follows the load";
    }
    (void)PSSG::PLinkResolver::unload(copyId);
    // Replaces the all-bits value; the "ShadowCacheFileID" property is expected to report this 7
    // further down.
    light->getEditableResource().setVersion(7);

    const struct
    {
        int32_t m_type;
        float m_radius;
        float m_length;
        PVector4 m_max;
        // What updateBoundingBox returns. It is false for a point light without a radius, though
        // the box is still set, to 20 units each way.
        bool m_answer;
    } boxes[] = {
        {PSSG::PLightNode::c_spot, 2, 0, {5, 5, 5, 0}, true},
        {PSSG::PLightNode::c_point, 10, 6, {10, 13, 10, 0}, true},
        {PSSG::PLightNode::c_point, 0, 0, {20, 20, 20, 0}, false},
        {PSSG::PLightNode::c_directional, 10, 0, {20, 20, 20, 0}, true},
    };
    for (const auto& box : boxes)
    {
        light->m_type = box.m_type;
        light->m_radius = box.m_radius;
        light->m_length = box.m_length;
        // For the point light with radius 10 and length 6, half the length is added along y alone:
        // 10 + 6 / 2 = 13, with x and z left at 10.
        EXPECT_EQ(box.m_answer, light->updateBoundingBox());
        EXPECT_EQ(box.m_max.y, light->getBoundsMax().y) << box.m_type;
        EXPECT_EQ(box.m_max.x, light->getBoundsMax().x) << box.m_type;
        // The box is symmetric about the light, so the lower corner is the upper one negated.
        EXPECT_EQ(-box.m_max.z, light->getBoundsMin().z) << box.m_type;
    }

    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&dnoLight::s_element);
    ASSERT_NE(nullptr, definition);
    // Looked up among the properties dnoLight declares itself, so an inherited one of the same
    // name would not do.
    for (const char* name : {"BuildShadowCache", "SizeShadowCacheInKo", "ShadowCacheFileID"})
        EXPECT_NE(nullptr, definition->findOwnProperty(name)) << name;
    uint32_t fileId = 0;
    const auto* accessor =
        static_cast<const PSSG::PPropertyAccessor*>(definition->findOwnProperty("ShadowCacheFileID"));
    // The accessor returns 0 on success and writes the value through its first argument.
    EXPECT_EQ(0, accessor->getUnsigned(&fileId, light, 0));
    EXPECT_EQ(7u, fileId);

    // The behaviour that drives a light keeps its intensity in step.
    dreLightBehavior behavior;
    // Stored before there is a light to drive, so the next check shows that attach hands the value
    // over.
    behavior.storeIntensity(3.0f);
    behavior.attach(light);
    EXPECT_EQ(3.0f, light->m_intensity);
    // The other direction: a change made on the light reaches the behaviour attached to it.
    light->setIntensity(5.0f);
    EXPECT_EQ(5.0f, behavior.getIntensity());
    // The behaviour is a local object, while the light lives until the level goes, so the link has
    // to be cut before the test ends.
    behavior.detach();
    EXPECT_EQ(nullptr, light->getLightBehavior());
}

// The light's reflected type sits under the scene graph's light node; its
// cache size is a field the serialisers never write.
TEST_F(dnoLightTest, TheReflectedTypeKeepsTheCacheSizeOutOfFiles)
{
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    // The types are looked up right after this, so the manager must be initialised first.
    manager->initialise();
    dnoLight* light = makeLight("light");
    const CommonCore::tvReflectedClassType* type = manager->getObjectClass(*light);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(0x21E3E6F1u, light->getReflectedTypeId());
    EXPECT_STREQ("dnoLight", type->getName());
    ASSERT_NE(nullptr, type->getBase());
    EXPECT_EQ(0x3831F318u, type->getBase()->getNameHash());
    EXPECT_STREQ("PLightNode", type->getBase()->getName());
    // Reaches past the direct base, to show that the chain goes on up to the node type.
    EXPECT_TRUE(type->derivesFrom(PSSG::PNode::c_reflectedTypeId));
    // A plain light node without a database. Its class must be the very object that dnoLight's
    // type names as its base, not a second description of it.
    PSSG::PLightNode plain(nullptr, "plain");
    EXPECT_EQ(type->getBase(), manager->getObjectClass(plain));

    const CommonCore::tvReflectedField* size = type->findField("cacheSize", false);
    ASSERT_NE(nullptr, size);
    // This flag is what marks the field as one not to be written.
    EXPECT_FALSE(size->isPersistent());
    ASSERT_NE(nullptr, size->getType().m_type);
    EXPECT_EQ(uint32_t(wcoHashUnsignedInt), size->getType().m_type->getNameHash());
    // The field is the light's own cache size: written through it, the
    // editor's size in kilobytes follows (2047 bytes read as 1).
    *static_cast<uint32_t*>(size->addressIn(static_cast<void*>(light))) = 2047;
    EXPECT_EQ(2047u, light->getCacheSize());
    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&dnoLight::s_element);
    ASSERT_NE(nullptr, definition);
    uint32_t kilobytes = 0;
    EXPECT_EQ(0, static_cast<const PSSG::PPropertyAccessor*>(definition->findOwnProperty("SizeShadowCacheInKo"))
                     ->getUnsigned(&kilobytes, light, 0));
    // Whole kilobytes, rounded down: 2047 / 1024 gives 1.
    EXPECT_EQ(1u, kilobytes);
    manager->shutdown();
    wcoReflectionManager::s_destroy();
}

// The editor's drawing as the debug-draw manager records it: the marker's
// colours (green while the light casts one of the frame's shadows), the
// fallback size setting, and the light's shape on request and on selection.
TEST_F(dnoLightTest, TheEditorDrawsTheMarkerAndTheLightsShape)
{
    // Asked before s_create, because afterwards an instance exists either way. The end of the test
    // destroys the manager just when it was this test that made it.
    const bool ownDraw = dtoDebugDrawManager::s_getInstance() == nullptr;
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_create();
    ASSERT_NE(nullptr, draw);
    draw->clearFrame();
    using Kind = dtoDebugDrawPrimitive;
    // Returns the kinds drawn since the last clear and then clears the frame. Primitives fetched
    // earlier must be checked or copied before it is called.
    const auto kinds = [&]
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < draw->getPrimitiveCount(); ++i)
            out.push_back(draw->getPrimitive(i)->m_kind);
        draw->clearFrame();
        return out;
    };
    dnoLight* light = makeLight("light"); // a spot with a perspective shadow, reach 1000, cone 90
    light->m_color[0] = 0.5f;
    light->m_color[1] = 0.25f;
    light->m_color[2] = 1.0f;
    dreRenderManager render;
    // Points the global at a local object, so it has to be reset to null before the test ends.
    dreRenderManager::s_instance = &render;

    // Colours run from 0 to 255, so the light's 0.5 and 0.25 become 127.5 and 63.75. Without the
    // highlight flag the light's own colour is used, outlined when it is disabled, and casting a
    // shadow changes nothing. With the flag, a shadowing light is green whether enabled or not;
    // otherwise it is red when enabled and yellow when disabled.
    const struct
    {
        bool m_enabled;
        bool m_shadowing;
        uint32_t m_flags;
        float m_colour[3];
        int32_t m_mode;
    } markers[] = {
        {true, false, 0, {127.5f, 63.75f, 255}, 0},
        {false, false, 0, {127.5f, 63.75f, 255}, dtoDebugDrawManager::c_modeOutline},
        {true, false, dnoLight::c_drawFlagHighlight, {255, 0, 0}, 0},
        {false, false, dnoLight::c_drawFlagHighlight, {255, 255, 0}, 0},
        {true, true, dnoLight::c_drawFlagHighlight, {0, 255, 0}, 0},
        {false, true, dnoLight::c_drawFlagHighlight, {0, 255, 0}, 0},
        {true, true, 0, {127.5f, 63.75f, 255}, 0},
    };
    for (const auto& marker : markers)
    {
        light->setEnabled(marker.m_enabled);
        // The count passed next decides the case: with 1 the list holds just the null entry, with
        // 2 it includes the light. The null also shows that empty entries are passed over.
        PSSG::PLightNode* shadowing[] = {nullptr, light};
        render.setShadowLights(shadowing, marker.m_shadowing ? 2 : 1);
        light->drawEditor(marker.m_flags);
        ASSERT_EQ(1u, draw->getPrimitiveCount());
        const dtoDebugDrawPrimitive& sphere = *draw->getPrimitive(0);
        EXPECT_EQ(Kind::KIND_SPHERE, sphere.m_kind);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(marker.m_colour[i], sphere.m_colour[i]) << marker.m_flags << " channel " << i;
        // For a sphere this field carries the drawing mode.
        EXPECT_EQ(marker.m_mode, sphere.m_flag);
        draw->clearFrame();
    }
    light->setEnabled(true);
    // Empties the list, whose array was local to the loop, so that the drawing below sees no
    // shadowing light.
    render.setShadowLights(nullptr, 0);
    EXPECT_FALSE(render.isShadowLight(light));

    // A light without a radius of its own takes the manager's size.
    light->drawEditor(0);
    // The manager's size is 20 normally and 2 with small lights switched on; the setting is put
    // back afterwards for the rest of the test.
    EXPECT_EQ(20.0f, draw->getPrimitive(0)->m_size);
    draw->clearFrame();
    draw->setSmallLights(true);
    light->drawEditor(0);
    EXPECT_EQ(2.0f, draw->getPrimitive(0)->m_size);
    draw->setSmallLights(false);
    draw->clearFrame();

    // The shape: the spot's cone half its reach down -z, then its shadow
    // frustum; once more for a light with a shadow type.
    light->drawEditor(dnoLight::c_drawFlagShape);
    // Marker, cone and frustum, in that order.
    ASSERT_EQ(3u, draw->getPrimitiveCount());
    const dtoDebugDrawPrimitive& cone = *draw->getPrimitive(1);
    EXPECT_EQ(Kind::KIND_CONE, cone.m_kind);
    // The radius at full reach, 1000 times the tangent of 45 degrees. A tolerance is allowed
    // because the tangent is computed in floating point.
    EXPECT_NEAR(1000.0f, cone.m_size, 0.1f);
    EXPECT_EQ(500.0f, cone.m_height);
    // The centre lies 500 units down -z and the height of 500 is counted from there to each end,
    // so the cone runs from the light to its full reach of 1000.
    EXPECT_EQ(-500.0f, cone.m_transform.m_rows[3].z);
    EXPECT_EQ(70.0f, cone.m_colour[3]);
    EXPECT_EQ(127.5f, cone.m_colour[0]);
    // Tested as a bit, since the field may carry other flags next to the outline one.
    EXPECT_NE(0, cone.m_flag & dtoDebugDrawManager::c_modeOutline);
    EXPECT_EQ(Kind::KIND_FRUSTUM, draw->getPrimitive(2)->m_kind);
    EXPECT_EQ(120.0f, draw->getPrimitive(2)->m_colour[0]);
    EXPECT_EQ((std::vector<int32_t>{Kind::KIND_SPHERE, Kind::KIND_CONE, Kind::KIND_FRUSTUM}), kinds());
    light->drawEditor(dnoLight::c_drawFlagShape | dnoLight::c_drawFlagShadowShape);
    // One marker, then cone and frustum for the first flag and the same pair again for the second:
    // 1 + 2 + 2 = 5.
    EXPECT_EQ(5u, kinds().size());
    // Stays at no shadow for the selection cases below, which is why the selected spot draws a
    // cone without a frustum. The culling directional light gets its frustum regardless.
    light->m_shadowType = PSSG::PLightNode::c_shadowNone;
    light->drawEditor(dnoLight::c_drawFlagShadowShape);
    EXPECT_EQ((std::vector<int32_t>{Kind::KIND_SPHERE}), kinds()) << "no shadow, no shadow shape";

    // Selected: only the shape, in the light's colour; a point light's
    // reach is a sphere of its attenuation, a directional light's an arrow.
    const struct
    {
        int32_t m_type;
        std::vector<int32_t> m_kinds;
    } shapes[] = {
        {PSSG::PLightNode::c_spot, {Kind::KIND_CONE}},
        {PSSG::PLightNode::c_point, {Kind::KIND_SPHERE}},
        {PSSG::PLightNode::c_directional, {Kind::KIND_ARROW}},
        {PSSG::PLightNode::c_directionalCull, {Kind::KIND_ARROW, Kind::KIND_FRUSTUM}},
    };
    for (const auto& shape : shapes)
    {
        light->m_type = shape.m_type;
        ASSERT_TRUE(dnoLight::s_drawSelected(light, nullptr));
        // Copied by value, because kinds() on the next line clears the frame it came from.
        const dtoDebugDrawPrimitive first = *draw->getPrimitive(0);
        EXPECT_EQ(shape.m_kinds, kinds()) << shape.m_type;
        EXPECT_EQ(127.5f, first.m_colour[0]) << shape.m_type;
        if (shape.m_type == PSSG::PLightNode::c_point)
        {
            EXPECT_EQ(1000.0f, first.m_size);
        }
        if (shape.m_type == PSSG::PLightNode::c_directional)
        {
            // The arrow's second point lies 100 units down -z, the direction the light faces.
            EXPECT_EQ(-100.0f, first.m_points[1].z);
        }
    }
    // A null light is answered with false, and nothing is drawn for it.
    EXPECT_FALSE(dnoLight::s_drawSelected(nullptr, nullptr));

    dreRenderManager::s_instance = nullptr;
    if (ownDraw)
        dtoDebugDrawManager::s_destroy();
}

// Blobs made through the engine service interface: type 5, attenuation as
// asked, transient and never saved; a clone keeps the falloff.
TEST_F(dnoLightTest, BlobsAreTransientAndKeepTheirFalloff)
{
    // Made without a database, to read the defaults the constructor sets before anything else
    // touches them.
    dnoLightShadowBlob fresh(nullptr, "fresh");
    EXPECT_EQ(5, fresh.m_type);
    EXPECT_EQ(200.0f, fresh.m_attenuation);
    EXPECT_FLOAT_EQ(0.8f, fresh.getFalloff());

    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    // Both values differ from the defaults of 200 and 0.8, so the checks show that the arguments
    // arrive.
    PSSG::PObject* object = engine->createShadowBlob(m_database, 150.0f, 0.5f);
    ASSERT_NE(nullptr, object);
    ASSERT_TRUE(object->isTypeOf(&dnoLightShadowBlob::s_element));
    auto* blob = static_cast<dnoLightShadowBlob*>(object);
    EXPECT_EQ(0, std::strncmp("blob", blob->getName(), 4));
    EXPECT_TRUE(blob->isTransient());
    // The new blob hangs under no node; placing it is left to the caller.
    EXPECT_EQ(nullptr, blob->getParent());
    EXPECT_EQ(150.0f, blob->m_attenuation);
    EXPECT_EQ(20.0f, blob->getBoundsMax().x);

    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
    const std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    // Looks for the opening tag of the blob's element in the saved text. The blob is in the
    // database being saved, so its absence shows that it was skipped.
    EXPECT_EQ(std::string::npos, text.find("<LightShadowBlob"));

    PSSG::PNode* copy = blob->clone(nullptr, nullptr);
    ASSERT_NE(nullptr, copy);
    ASSERT_TRUE(copy->isTypeOf(&dnoLightShadowBlob::s_element));
    // 0.5 is the value asked for at creation; a clone built from defaults alone would give 0.8.
    EXPECT_EQ(0.5f, static_cast<dnoLightShadowBlob*>(copy)->getFalloff());

    const amaMainObjectDefinition* definition =
        amaMainObjects::s_getMainObjectDefinition(&dnoLightShadowBlob::s_element);
    ASSERT_NE(nullptr, definition);
    // The lookup must give the blob's own definition, not that of a base class.
    EXPECT_EQ(&dnoLightShadowBlob::s_element, definition->m_element);
}

} // namespace
