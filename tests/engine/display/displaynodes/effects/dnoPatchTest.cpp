// dnoPatchTest.cpp
// Ground patches: the cell counts from the density and their limits, the
// grid's order and a grid too large to build, files and clones, the
// resource database streaming in and out, and the editor's grid drawing.
#include "engine/display/displaynodes/effects/dnoPatch.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displayparticle/dpaPatchRender.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "tests/engine/display/displaynodes/effects/dnoEffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace Tarvel;

namespace
{
// The walk is in database order, so with more than one patch this is merely the first listed. With
// none, next() is expected to give null, and the callers assert on that before they use it. The
// cast relies on the iterator being limited to the patch element.
dnoPatch* firstPatch(PSSG::PDatabase* database)
{
    PSSG::PDatabaseListableIterator walk(database, &dnoPatch::s_element);
    return static_cast<dnoPatch*>(walk.next());
}

// Adds the makers the patch tests share. A patch draws through a dpaPatchRender that is its child,
// so a test either adds one by hand with giveRender() or registers a resource database and lets
// the patch clone the render out of it.
class dnoPatchTest : public dnoTest::EffectsFixture
{
protected:
    dnoPatch* addPatch(const char* name, PSSG::PNode* parent = nullptr)
    {
        return add<dnoPatch>(&dnoPatch::s_element, name, parent != nullptr ? parent : sceneRoot());
    }
    // A patch render as its first child, as an arrived resource leaves it.
    dpaPatchRender* giveRender(dnoPatch* patch)
    {
        auto* render = add<dpaPatchRender>(&dpaPatchRender::s_element, "render", patch);
        // The patch must find the added render by itself; a test that went on with a render the
        // patch does not see would check an untouched grid.
        EXPECT_EQ(render, patch->getPatchRender());
        return render;
    }
    // A resource database registered under name: a root with a patch render
    // (and a child under it), a segment set and a material.
    PSSG::PDatabase* resourceDatabase(const char* name)
    {
        // The name must be the file name the patch has in its resources, since that name is what
        // ties the database to the patch when onResourceLoaded() runs.
        PSSG::PDatabase* database = registered(name);
        if (database == nullptr)
            return nullptr;
        auto* root = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PRootNode::s_element, "root"));
        auto* render = static_cast<PSSG::PNode*>(database->createAndAddObject(&dpaPatchRender::s_element, "source"));
        auto* inner = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PNode::s_element, "inner"));
        EXPECT_TRUE(root != nullptr && render != nullptr && inner != nullptr);
        // The order in the tree matters: the render has to hang under the root to be found, and
        // "inner" under the render shows whether a whole subtree is cloned and gets its mask.
        if (root != nullptr && render != nullptr && inner != nullptr)
        {
            (void)root->addChild(render);
            (void)render->addChild(inner);
        }
        return database;
    }
};

TEST_F(dnoPatchTest, TheDensityGivesTheCellsWithinTheirLimits)
{
    dnoPatch* patch = addPatch("patch");
    ASSERT_NE(nullptr, patch);
    // A fresh patch starts at 2 cells; the 50 that the default box and density give appear only
    // once the counts are recomputed.
    EXPECT_EQ(2, patch->getSubdivisionsX());
    EXPECT_NE(0u, patch->getNodeMask() & dnoPatch::c_flagNoDrawable) << "no drawable yet";
    EXPECT_FALSE(amaMainObjects::s_checkNodeVisibilityFlags(patch)) << "neither drawn nor picked";
    // The box is centred on the node, so a side of 5000 runs from -2500 to 2500 and a height of
    // 2000 ends at 1000.
    EXPECT_FLOAT_EQ(-2500.0f, patch->getBoundsMin().x);
    EXPECT_FLOAT_EQ(1000.0f, patch->getBoundsMax().z);

    // The cells of a side are side / 100 times the square root of density / 2, as a cell holds two
    // triangles. At density 8 the root is 2, so 5000 gives 50 * 2 = 100 and 2500 gives 25 * 2 =
    // 50. The side of 5000000 would give 50000 and is held at 32767, and 1e30 must be limited
    // before it becomes an integer. 149 gives 1.49 and so 1 cell.
    struct Case
    {
        float m_extent[3];
        float m_density;
        int32_t m_x;
        int32_t m_y;
    } cases[] = {
        {{5000.0f, 5000.0f, 2000.0f}, 2.0f, 50, 50},
        {{5000.0f, 2500.0f, 2000.0f}, 8.0f, 100, 50},
        {{5000000.0f, 5000.0f, 2000.0f}, 2.0f, 32767, 50},
        {{5000.0f, 1e30f, 2000.0f}, 2.0f, 50, 32767},
        {{130.0f, 149.0f, 10.0f}, 2.0f, 1, 1},
    };
    for (const Case& test : cases)
    {
        patch->setExtentOnly(test.m_extent);
        patch->setDensityOnly(test.m_density);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->recomputeSubdivisions(false));
        // x and y are limited separately: in the third and fourth cases one side stops at 32767
        // while the other keeps its 50.
        EXPECT_EQ(test.m_x, patch->getSubdivisionsX()) << test.m_extent[0];
        EXPECT_EQ(test.m_y, patch->getSubdivisionsY()) << test.m_extent[1];
    }

    // Input that is no positive finite number leaves the grid as it is.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float good[3] = {5000.0f, 5000.0f, 2000.0f};
    // NaN is in the list because it compares false with everything, so a test for "not above zero"
    // alone would let it through; infinity passes such a test too and has to be caught on its own.
    for (float density : {0.0f, -2.0f, nan, inf})
    {
        patch->setExtentOnly(good);
        patch->setDensityOnly(2.0f);
        // Every pass first goes back to a known 50 x 50 grid, so the 50 expected after the bad
        // density can only be the kept value.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->recomputeSubdivisions(false));
        patch->setDensityOnly(density);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->recomputeSubdivisions(false));
        EXPECT_EQ(50, patch->getSubdivisionsX()) << density;
        EXPECT_EQ(50, patch->getSubdivisionsY()) << density;
    }
    // Only the x side is bad here. The 50 it must keep was left by the loop above and has to
    // survive all four passes, since no good box is set in between.
    for (float side : {0.0f, -5000.0f, nan, inf})
    {
        const float box[3] = {side, 5000.0f, 2000.0f};
        patch->setDensityOnly(2.0f);
        patch->setExtentOnly(box);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->recomputeSubdivisions(false));
        EXPECT_EQ(50, patch->getSubdivisionsX()) << side;
    }
}

TEST_F(dnoPatchTest, TheGridIsLaidOutRowByRowAndATooLargeOneFailsUnchanged)
{
    dnoPatch* patch = addPatch("patch");
    // The grid builder belongs to the render, so the render must be in place before the density is
    // set, or there is nothing to build into.
    dpaPatchRender* render = giveRender(patch);
    ASSERT_NE(nullptr, render);
    // This single call leads to new counts, a built grid and a modified resource. 50 x 50 cells of
    // two triangles make 5000, and a side of 50 cells needs 51 vertices.
    patch->setDensity(2.0f);
    // The reference is taken once and read after every later rebuild, so the builder has to stay
    // the same object while its contents change.
    const dpaPatchGridBuilder& grid = render->getGridBuilder();
    EXPECT_EQ(5000u, grid.getTriangleCount()) << "the default patch: 50 x 50 cells";
    EXPECT_EQ(51u * 51u, grid.getVertexCount());
    EXPECT_TRUE(patch->getEditableResource().isModified());

    // A 2 x 1 grid over the box: vertex j (nx + 1) + i, two triangles a cell.
    const float extent[3] = {200.0f, 100.0f, 50.0f};
    patch->setExtentOnly(extent);
    patch->setSubdivisions(2, 1);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->rebuildGeometry());
    ASSERT_EQ(6u, grid.getVertexCount());
    ASSERT_EQ(4u, grid.getTriangleCount());
    // x runs fastest: vertices 0 to 2 are the row at y = -50 and 3 to 5 the row at y = 50. With nx
    // = 2, vertex 5 is j = 1, i = 2, as 1 * 3 + 2 = 5.
    const float positions[6][2] = {{-100, -50}, {0, -50}, {100, -50}, {-100, 50}, {0, 50}, {100, 50}};
    for (uint32_t v = 0; v < 6; ++v)
    {
        EXPECT_FLOAT_EQ(positions[v][0], grid.getVertices()[v].m_position[0]) << v;
        EXPECT_FLOAT_EQ(positions[v][1], grid.getVertices()[v].m_position[1]) << v;
        EXPECT_FLOAT_EQ(0.0f, grid.getVertices()[v].m_position[2]);
        EXPECT_EQ(255, grid.getVertices()[v].m_colour[3]);
    }
    // With a as a cell's first vertex, its triangles are (a + 1, a + nx + 1, a) and (a + nx + 2, a
    // + nx + 1, a + 1). For the second cell a = 1 and nx = 2, which gives 2, 4, 1 and 5, 4, 2. The
    // order of the corners sets the winding, so a changed order would turn the faces round even if
    // it covered the same area.
    const uint32_t indices[12] = {1, 3, 0, 4, 3, 1, 2, 4, 1, 5, 4, 2};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], grid.getIndices()[i]) << i;
    EXPECT_FLOAT_EQ(100.0f, render->getBoundsMax().x) << "the render carries the patch's box";

    // With a mesh attached the grid becomes its one segment, replaced by
    // every rebuild.
    auto* set = add<PSSG::PSegmentSet>(&PSSG::PSegmentSet::s_element, "mesh");
    ASSERT_NE(nullptr, set);
    render->attachMesh(set, dnoPatch::c_meshMask);
    // The first pass adds the segment and the second has to replace it. A rebuild that only
    // appended would pass once and then show two segments.
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->rebuildGeometry());
        ASSERT_EQ(1u, set->getSegmentCount());
        auto* source = static_cast<PSSG::PRenderDataSource*>(set->getSegment(0));
        ASSERT_NE(nullptr, source);
        // The count covers the whole database, so it also catches an old source that was taken out
        // of the set but never deleted.
        EXPECT_EQ(1u, m_database->getObjectCount(&PSSG::PRenderDataSource::s_element)) << "the old one goes";
        const auto* written = static_cast<const float*>(PSSG::Extra::getStreamData(source, 0));
        const auto* indexed = static_cast<const uint32_t*>(PSSG::Extra::getIndexData(source));
        ASSERT_TRUE(written != nullptr && indexed != nullptr);
        // Positions are three packed floats, so vertex 5 starts at float 15; it is the last
        // corner, (100, 50).
        EXPECT_FLOAT_EQ(100.0f, written[3 * 5 + 0]);
        EXPECT_FLOAT_EQ(50.0f, written[3 * 5 + 1]);
        // Index 11 is the last of the 12, so the full index list has reached the mesh.
        EXPECT_EQ(2u, indexed[11]);
        ASSERT_NE(nullptr, source->getIndexSource());
    }

    // The largest grid passes what the builder may allocate: the rebuild
    // fails and the grid stays.
    patch->setSubdivisions(dnoPatch::c_maxSubdivisions, dnoPatch::c_maxSubdivisions);
    // The counts set by hand go into the rebuild as they are, not worked out again from the
    // density. At 32767 cells a side there would be 32768 * 32768 vertices, over a thousand
    // million.
    EXPECT_EQ(PSSG::PE_RESULT_OUT_OF_MEMORY, patch->rebuildGeometry());
    // The old 2 x 1 grid is still whole, so the size has to be refused before the present arrays
    // are touched.
    EXPECT_EQ(6u, grid.getVertexCount());
    EXPECT_EQ(4u, grid.getTriangleCount());
    dpaPatchGridBuilder builder;
    EXPECT_FALSE(builder.reserve(uint64_t(1) << 40, 4)) << "counts past 32-bit indices";
    // A refused request leaves the builder usable for a smaller one.
    EXPECT_TRUE(builder.reserve(2, 4));
}

TEST_F(dnoPatchTest, FilesKeepTheFieldsAndALoadedPatchWaitsForItsDrawable)
{
    dnoPatch* patch = addPatch("patch");
    // The patch has to be part of the saved files below, so it must not count as transient.
    patch->setIsTransient(false);
    const float extent[3] = {1000.0f, 3000.0f, 400.0f};
    patch->setExtentOnly(extent);
    patch->setDensityOnly(8.0f);
    // The counts agree with the box and density: at density 8 the factor is 2, so 1000 gives 20
    // and 3000 gives 60. The fields are stored separately, and each is checked after loading.
    patch->setSubdivisions(20, 60);
    patch->getEditableResource().setVersion(4);
    // With the mask saved as 0, the no-drawable flag seen after loading can only have been set by
    // the load itself.
    patch->setNodeMask(0);
    // The text and the binary form go through the same checks, so a field handled in just one of
    // them shows up.
    for (bool binary : {false, true})
    {
        const std::string saved = dnoTest::saveBytes(m_database, binary);
        // Starting from an error keeps a load that never writes the result from looking like a
        // success.
        PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PSSG::PDatabase> loaded = dnoTest::loadBytes(saved, &result);
        ASSERT_NE(nullptr, loaded) << result;
        dnoPatch* back = firstPatch(loaded.get());
        ASSERT_NE(nullptr, back);
        EXPECT_FLOAT_EQ(3000.0f, back->getExtent()[1]);
        EXPECT_FLOAT_EQ(8.0f, back->getDensity());
        EXPECT_EQ(20, back->getSubdivisionsX());
        EXPECT_EQ(60, back->getSubdivisionsY());
        EXPECT_EQ(4u, back->getEditableResource().getVersion());
        EXPECT_FLOAT_EQ(1500.0f, back->getBoundsMax().y) << "the node's saved box";
        EXPECT_NE(0u, back->getNodeMask() & dnoPatch::c_flagNoDrawable);
    }
    // Absent values keep the defaults.
    const std::string file =
        dnoTest::xmlFile("<PATCH id=\"p\" >\n<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                         "</TRANSFORM>\n<BOUNDINGBOX >\n-1 -1 -1 1 1 1\n</BOUNDINGBOX>\n</PATCH>\n");
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    std::unique_ptr<PSSG::PDatabase> plain = dnoTest::loadBytes(file, &result);
    ASSERT_NE(nullptr, plain) << result;
    dnoPatch* defaults = firstPatch(plain.get());
    ASSERT_NE(nullptr, defaults);
    EXPECT_FLOAT_EQ(5000.0f, defaults->getExtent()[0]);
    EXPECT_EQ(2, defaults->getSubdivisionsY());
    // The file's box of 1 stands even though the default side of 5000 would give 2500, so box and
    // extent can differ after a load until the extent is set again.
    EXPECT_FLOAT_EQ(1.0f, defaults->getBoundsMax().x) << "setExtent is not called";

    auto* clone = static_cast<dnoPatch*>(patch->clone(m_database, &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_TRUE(clone->isCloned());
    EXPECT_FLOAT_EQ(8.0f, clone->getDensity());
    EXPECT_EQ(60, clone->getSubdivisionsY());
}

TEST_F(dnoPatchTest, TheResourceStreamsInAsAClonedRenderAndOutAgain)
{
    for (bool editor : {false, true})
    {
        wcoPlatform::setApplicationType(editor ? CommonCore::tvApplicationType_Editor
                                               : CommonCore::tvApplicationType_Game);
        dnoPatch* patch = addPatch(editor ? "edited" : "played");
        // The version is part of the file name and must be set before the streaming items are
        // initialized. A different one in each pass keeps the two resource databases apart.
        patch->getEditableResource().setVersion(editor ? 7 : 8);
        // 0x800 and 0x4 are added to see which of the patch's flags reach the cloned render
        // further down.
        patch->setNodeMask(patch->getNodeMask() | 0x800u | 0x4u);
        patch->initializeLevelStreamingItems();
        const char* file = patch->getResources().getFirstFileName();
        ASSERT_NE(nullptr, file);
        EXPECT_STREQ(editor ? "ter-streaming-1-7.pgz" : "ter-streaming-1-8.pgz", file);
        PSSG::PDatabase* resource = resourceDatabase(file);
        ASSERT_NE(nullptr, resource);
        // The flag is cleared by hand so that finding it set afterwards proves that the load did
        // it.
        patch->setInstantiated(false);
        patch->onResourceLoaded();

        dpaPatchRender* render = patch->getPatchRender();
        ASSERT_NE(nullptr, render);
        EXPECT_EQ(m_database, render->getDatabase()) << "cloned into the patch's database";
        EXPECT_TRUE(render->isTransient());
        // link() finds the original in the resource database, so the clone keeps a way back to the
        // render it came from.
        EXPECT_EQ(resource->link("source"), render->getFirstUserData()) << "the source recorded";
        EXPECT_TRUE(patch->isInstantiated());
        EXPECT_FALSE(patch->isCloned());
        EXPECT_EQ(resource->getID(), patch->getEditableResource().getDatabaseId());
        if (editor)
        {
            EXPECT_EQ(0u, patch->getNodeMask() & dnoPatch::c_flagNoDrawable) << "cleared in the editor";
            // The exact value shows that the no-drawable flag does not travel on to the render,
            // which would otherwise hide what has just arrived. The child below is checked too, as
            // the mask has to go down the whole clone.
            EXPECT_EQ(0x804u, render->getNodeMask()) << "the patch's flags through the mask";
            ASSERT_NE(nullptr, render->getFirstChild());
            EXPECT_EQ(0x804u, render->getFirstChild()->getNodeMask());
        }
        else
            EXPECT_NE(0u, patch->getNodeMask() & dnoPatch::c_flagNoDrawable) << "kept in the game";

        // Unloading has to undo every part of the arrival: the clone goes, the flag comes back in
        // the editor as well, and the database id returns to 0, so that the patch no longer refers
        // to a database that may be gone.
        patch->onResourceUnloaded();
        EXPECT_EQ(nullptr, patch->getFirstChild());
        EXPECT_FALSE(patch->isInstantiated());
        EXPECT_NE(0u, patch->getNodeMask() & dnoPatch::c_flagNoDrawable);
        EXPECT_EQ(0u, patch->getEditableResource().getDatabaseId());
    }

    // A resource without a patch render under its root leaves no drawable.
    dnoPatch* bare = addPatch("bare");
    bare->getEditableResource().setVersion(9);
    bare->initializeLevelStreamingItems();
    // registered() is used alone here, without the root and render that resourceDatabase() would
    // add.
    ASSERT_NE(nullptr, registered(bare->getResources().getFirstFileName()));
    bare->onResourceLoaded();
    EXPECT_EQ(nullptr, bare->getFirstChild());
    EXPECT_FALSE(bare->isInstantiated());

    // A renamed level or layer names the resource's file anew.
    bare->getResources().clearEntries();
    bare->getResources().addResourceFile("ter-old-1-9.pgz");
    // The stale name is replaced while version 9 is kept; "streaming" stands where "old" was.
    bare->onResourceNameChanged();
    EXPECT_STREQ("ter-streaming-1-9.pgz", bare->getResources().getFirstFileName());

    // Without a version the item keeps its file.
    dnoPatch* unversioned = addPatch("unversioned");
    unversioned->getResources().addResourceFile("kept.pgz");
    unversioned->initializeLevelStreamingItems();
    EXPECT_STREQ("kept.pgz", unversioned->getResources().getFirstFileName());
}

TEST_F(dnoPatchTest, ANewPatchMakesItsResourceAndACloneCopiesIt)
{
    // New resources are written to the data folder's "temp", which the
    // resolver knows.
    mountSaveFolder("temp");
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // One of the default textures is loaded: the material takes it.
    PSSG::PDatabase* textures = registered("default_grid_02.pgz");
    ASSERT_NE(nullptr, textures);
    PSSG::PObject* texture = textures->createAndAddObject(&PSSG::PTexture::s_element, "grid");
    ASSERT_NE(nullptr, texture);
    dnoPatch* patch = addPatch("patch");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, patch->basicInit());
    const uint32_t id = patch->getEditableResource().getDatabaseId();
    ASSERT_NE(0u, id);
    keep(id);
    EXPECT_EQ(1u, patch->getEditableResource().getVersion());
    ASSERT_NE(nullptr, patch->getResources().getFirstFileName());
    // A newly made resource has version 1 and the added ending ".tmp", unlike the streamed names
    // in the test before.
    EXPECT_STREQ("ter-streaming-1-1.pgz.tmp", patch->getResources().getFirstFileName());
    {
        // The lock lives only in this block, so it is gone before the calls below work on the same
        // database.
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PDatabase* resource = lock.getDatabase();
        ASSERT_NE(nullptr, resource);
        PSSG::PDatabaseListableIterator renders(resource, &dpaPatchRender::s_element);
        auto* render = static_cast<dpaPatchRender*>(renders.next());
        ASSERT_NE(nullptr, render);
        ASSERT_NE(nullptr, render->getParent());
        EXPECT_TRUE(render->getParent()->isTypeOf(&PSSG::PRootNode::s_element));
        ASSERT_NE(nullptr, render->getMaterial());
        EXPECT_STREQ("def_ground.pgz", render->getMaterial()->getEffectFilename());
        EXPECT_FLOAT_EQ(0.01f, render->getMaterial()->getFloat("Tiling2"));
        EXPECT_FLOAT_EQ(1.0f, render->getMaterial()->getFloat("UVAngle2"));
        EXPECT_EQ(texture, render->getMaterial()->getObject("Diffuse2Texture"));
        // A default texture that is not loaded leaves its slot empty and does not make basicInit()
        // fail.
        EXPECT_EQ(nullptr, render->getMaterial()->getObject("DiffuseTexture")) << "its file is not loaded";
        EXPECT_NE(nullptr, render->getMesh());
        EXPECT_EQ(dnoPatch::c_meshMask, render->getMeshMask());
        // The render draws the grid through its transient stream instance.
        ASSERT_EQ(1u, render->getRenderInstanceCount());
        PSSG::PRenderInstance* instance = render->getFirstRenderInstance();
        ASSERT_TRUE(instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element));
        EXPECT_STREQ("patchRenderInstance", instance->getName());
        EXPECT_TRUE(instance->isTransient());
        // The stream instance exists before there is anything to draw; its source is added when
        // the grid is first built.
        EXPECT_EQ(0u, static_cast<PSSG::PRenderStreamInstance*>(instance)->getSourceCount()) << "no grid yet";
        EXPECT_EQ(nullptr, instance->getShader()) << "\"def_ground.pgz\" is not loaded";
    }
    // basicInit() has already worked the counts out from the default box and density, otherwise
    // this would still be 2.
    EXPECT_EQ(50, patch->getSubdivisionsX());

    // Once the resource has arrived, an edit builds the grid into the
    // resource's mesh, which both renders draw.
    patch->onResourceLoaded();
    dpaPatchRender* instantiated = patch->getPatchRender();
    ASSERT_NE(nullptr, instantiated);
    // The density is the one the patch had already, but setting it still builds the grid.
    patch->setDensity(2.0f);
    {
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PDatabaseListableIterator renders(lock.getDatabase(), &dpaPatchRender::s_element);
        auto* origin = static_cast<dpaPatchRender*>(renders.next());
        ASSERT_NE(nullptr, origin);
        PSSG::PRenderDataSource* grid = PSSG::Extra::getFirstSource(origin->getMesh());
        ASSERT_NE(nullptr, grid);
        // The original in the resource and its clone in the patch's database must point at the
        // same source. A rebuild deletes the old source, so a render that was not bound again
        // would keep a link to a deleted object.
        for (dpaPatchRender* render : {origin, instantiated})
        {
            ASSERT_NE(nullptr, render->getFirstRenderInstance());
            auto* streams = static_cast<PSSG::PRenderStreamInstance*>(render->getFirstRenderInstance());
            ASSERT_EQ(1u, streams->getSourceCount());
            EXPECT_EQ(grid, streams->getSource(0));
        }
    }
    dpaPatchRender* bare = add<dpaPatchRender>(&dpaPatchRender::s_element, "bare");
    auto* set = add<PSSG::PSegmentSet>(&PSSG::PSegmentSet::s_element, "set");
    EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, dnoPatch::bindPatchRenderInstance(bare, set)) << "no material";

    wgaLayer* layer = wgaLayer::s_getLayerFromObject(patch);
    ASSERT_NE(nullptr, layer);
    // The layer is required: without one no copy is made, and the call returns null.
    EXPECT_EQ(nullptr, patch->cloneInto(m_database, nullptr, nullptr, "copy")) << "without a layer";
    dnoPatch* copy = patch->cloneInto(m_database, nullptr, layer, "copy");
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(copy->isCloned());
    // The copy takes the next version, 2, which gives it its own file name, so later edits to one
    // patch do not write over the other's resource.
    EXPECT_EQ(2u, copy->getEditableResource().getVersion());
    ASSERT_NE(nullptr, copy->getResources().getFirstFileName());
    EXPECT_STREQ("ter-streaming-1-2.pgz.tmp", copy->getResources().getFirstFileName()) << "a file of its own";
    // The name is looked up through the resolver, so a nonzero id means that the copy's database
    // is really present and not merely named.
    const uint32_t copied = PSSG::PLinkResolver::findDatabaseIdByName("ter-streaming-1-2.pgz.tmp");
    EXPECT_NE(0u, copied) << "saved and loaded";
    keep(copied);
    EXPECT_TRUE(copy->getEditableResource().isModified());
}

TEST_F(dnoPatchTest, TheEditorDrawsTheGridTenMetresApart)
{
    dnoPatch* patch = addPatch("patch");
    // The no-drawable flag of a new patch would keep it from being drawn at all, and the first
    // count of 0 would then prove nothing about the grid switch.
    patch->setNodeMask(0);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    // The manager is shared by the whole program, so lines left by other code would spoil the
    // exact counts.
    draw->clearFrame();
    (void)amaMainObjects::s_drawVisual(patch, nullptr);
    EXPECT_EQ(0u, draw->getPrimitiveCount()) << "only when showGrid is set";
    patch->setShowGrid(true);
    (void)amaMainObjects::s_drawVisual(patch, nullptr);
    // At 100 units a metre the side of 5000 is 50 m, which makes 5 gaps and so 6 lines; both ends
    // are included.
    ASSERT_EQ(12u, draw->getPrimitiveCount()) << "6 lines each way across 50 m";
    EXPECT_FLOAT_EQ(-2500.0f, draw->getPrimitive(0)->m_points[0].x);
    EXPECT_FLOAT_EQ(-1500.0f, draw->getPrimitive(1)->m_points[0].x);
    EXPECT_FLOAT_EQ(2500.0f, draw->getPrimitive(5)->m_points[0].x);
    EXPECT_FLOAT_EQ(254.0f, draw->getPrimitive(0)->m_colour[0]);
    draw->clearFrame();
}

} // namespace
