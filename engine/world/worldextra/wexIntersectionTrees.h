// wexIntersectionTrees.h
// The walks that keep triangle trees (PSSG::PABTriangleTree) on the visible
// render nodes of a model, for ray and picking tests. A tree belongs to the
// render data source of a node's positions: it is user data of that source
// and of every node drawn from it, so that a node loaded later finds it.
// Trees are built from a temporary mesh of the node's positions; both are
// transient and never saved. Shadow and level-of-detail copies ("_shd",
// "_lod" in the name) get none. Run under the database's write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstdint>

namespace PSSG
{
class PABTriangleTree;
class PDatabase;
class PObject;
class PRenderDataSource;
class PVisibleRenderNode;
} // namespace PSSG

namespace Tarvel
{
namespace WorldExtra
{
class TV_EXPORT wexIntersectionTreeTraversal final : public PSSG::PTraversal
{
public:
    enum Mode : uint32_t
    {
        // Hand existing trees to the nodes; build nothing.
        MODE_ATTACH_ONLY = 0,
        // Build where missing, for large enough and not too dense nodes.
        MODE_BUILD_MISSING = 1,
        // Rebuild every tree, whatever the size: once per data source and
        // walk, every node of the source's database left without the old
        // tree.
        MODE_REBUILD = 2,
    };
    // Mode 1 leaves out nodes whose local box is smaller than this on its
    // largest axis (small props) and nodes of more triangles (dense meshes).
    static constexpr float c_minimumExtent = 150.0f;
    static constexpr uint32_t c_maximumTriangles = 35000;

    // Meshes and trees are made in database.
    wexIntersectionTreeTraversal(PSSG::PDatabase* database, uint32_t mode) : m_database(database), m_mode(mode) {}

    // Walks node's subtree: 1 when the walk completed.
    int32_t run(PSSG::PNode* node) { return traverseDepthFirstRecurse(node, nullptr); }

    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    // The first source of a render-stream instance of node that has a stream
    // of positions; null when none.
    static PSSG::PRenderDataSource* s_findPositionSource(const PSSG::PVisibleRenderNode& node);
    // What a mesh is made from: the segment set that owns source, else
    // source itself.
    static PSSG::PObject* s_getRenderData(PSSG::PRenderDataSource* source);
    // The triangles of every triangle-list segment of renderData.
    static uint32_t s_countTriangles(const PSSG::PObject* renderData);

private:
    // A new tree filled from a temporary mesh of renderData; null when the
    // mesh or the tree cannot be made.
    PSSG::PABTriangleTree* build(PSSG::PObject* renderData, PSSG::PRenderDataSource* source,
                                 PSSG::PVisibleRenderNode* node);

    // Takes tree off the source, off every visible render node of the
    // databases of node and source (nodes sharing the source carry it too),
    // and destroys it.
    static void destroyTree(PSSG::PABTriangleTree* tree, PSSG::PRenderDataSource* source,
                            PSSG::PVisibleRenderNode* node);
    bool wasRebuilt(const PSSG::PRenderDataSource* source) const;

    PSSG::PDatabase* m_database;
    uint32_t m_mode;
    // The sources whose trees this walk rebuilt.
    CommonCore::tvVector<const PSSG::PRenderDataSource*> m_rebuiltSources;
};

// Takes the tree off the user data of every visible render node it visits;
// the data sources keep theirs.
class TV_EXPORT wexIntersectionTreeDetachTraversal final : public PSSG::PTraversal
{
public:
    int32_t run(PSSG::PNode* node) { return traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;
};

} // namespace WorldExtra
} // namespace Tarvel
