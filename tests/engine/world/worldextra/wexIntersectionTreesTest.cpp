// wexIntersectionTreesTest.cpp
// The triangle-tree walks over render nodes of a small model: which nodes
// get a tree in each mode (size and density limits, shadow and detail
// copies), trees shared through the data source, rebuilding, detaching, and
// nothing of the work left to be saved.
#include "engine/world/worldextra/wexIntersectionTrees.h"

#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <gtest/gtest.h>

using namespace GeometryTest;
using Tarvel::WorldExtra::wexIntersectionTreeDetachTraversal;
using Tarvel::WorldExtra::wexIntersectionTreeTraversal;

namespace
{
// A band of count triangles along x, listed one by one over shared
// vertices.
SegmentData triangles(uint32_t count)
{
    SegmentData data;
    for (uint32_t v = 0; v < count + 2; ++v)
        data.m_positions.insert(data.m_positions.end(), {float(v / 2), float(v % 2), 0});
    for (uint32_t t = 0; t < count; ++t)
        data.m_indices.insert(data.m_indices.end(), {t, t + 1, t + 2});
    return data;
}

class wexIntersectionTreesTest : public GeometryFixture
{
protected:
    void SetUp() override
    {
        GeometryFixture::SetUp();
        PABTriangleTree::initialiseNodePool();
        m_root = make<PNode>("root");
    }
    void TearDown() override
    {
        PABTriangleTree::terminateNodePool();
        GeometryFixture::TearDown();
    }

    // A render node under parent (the root when null) drawing source, with a
    // box of edge extent on every axis.
    PRenderNode* renderNode(const char* name, PRenderDataSource* source, float extent, PNode* parent = nullptr)
    {
        PRenderNode* node = make<PRenderNode>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, (parent != nullptr ? parent : m_root)->addChild(node));
        node->setBounds(PVector4{0, 0, 0, 0}, PVector4{extent, extent, extent, 0});
        const std::string instanceName = std::string(name) + "Instance";
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(instanceName.c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        return node;
    }
    static PABTriangleTree* treeOf(const PObject* object)
    {
        return static_cast<PABTriangleTree*>(object->getUserData(&PABTriangleTree::s_element));
    }
    void walk(uint32_t mode)
    {
        wexIntersectionTreeTraversal traversal(m_database, mode);
        EXPECT_EQ(1, traversal.run(m_root));
    }
    uint32_t countOf(const PElement* type)
    {
        uint32_t count = 0;
        forEachListed<PObject>(m_database, type, [&](PObject*) { ++count; });
        return count;
    }

    PNode* m_root = nullptr;
};

TEST_F(wexIntersectionTreesTest, EachModeBuildsWithinItsLimits)
{
    // Nodes of a model, each on a source of its own: what modes 0, 1 and 2
    // leave on each.
    struct Case
    {
        const char* m_name;
        uint32_t m_triangles;
        float m_extent;
        bool m_tree[3];
    };
    const Case cases[] = {
        {"wall", 12, 150.0f, {false, true, true}},
        {"smallProp", 12, 149.0f, {false, false, true}},
        {"edgeDense", wexIntersectionTreeTraversal::c_maximumTriangles, 500.0f, {false, true, true}},
        {"dense", 40000, 500.0f, {false, false, true}},
        {"rock_lod1", 12, 500.0f, {false, false, false}},
        {"wall_shd", 12, 500.0f, {false, false, false}},
    };
    std::vector<PRenderNode*> nodes;
    for (const Case& c : cases)
        nodes.push_back(renderNode(c.m_name, makeSegment(triangles(c.m_triangles)), c.m_extent));
    // Children of a detail copy are skipped with it.
    PRenderNode* underLod = renderNode("rockPart", makeSegment(triangles(12)), 500.0f, static_cast<PNode*>(nodes[4]));

    for (uint32_t mode = 0; mode < 3; ++mode)
    {
        walk(mode);
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            EXPECT_EQ(cases[i].m_tree[mode], treeOf(nodes[i]) != nullptr) << cases[i].m_name << " mode " << mode;
            const PRenderDataSource* source = wexIntersectionTreeTraversal::s_findPositionSource(*nodes[i]);
            ASSERT_NE(nullptr, source);
            EXPECT_EQ(treeOf(nodes[i]), treeOf(source)) << "the node carries its source's tree";
        }
        EXPECT_EQ(nullptr, treeOf(underLod));
    }
    EXPECT_EQ(40000u, treeOf(nodes[3])->getTriangleCount());
    EXPECT_EQ(12u, treeOf(nodes[0])->getTriangleCount());

    // Trees are never saved, and no mesh outlives its tree's building.
    forEachListed<PABTriangleTree>(m_database, &PABTriangleTree::s_element,
                                   [](PABTriangleTree* tree) { EXPECT_TRUE(tree->isTransient()); });
    EXPECT_EQ(4u, countOf(&PABTriangleTree::s_element)) << "mode 2 replaced the trees it rebuilt";
    EXPECT_EQ(0u, countOf(&PMesh::s_element));
}

TEST_F(wexIntersectionTreesTest, ANodeLoadedLaterSharesTheTreeOfItsSource)
{
    PRenderDataSource* source = makeSegment(triangles(4));
    PRenderNode* first = renderNode("first", source, 200.0f);
    walk(wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
    PABTriangleTree* tree = treeOf(first);
    ASSERT_NE(nullptr, tree);

    // A second node on the same source, even a small one, is handed the tree
    // in any mode; a second build-where-missing walk builds nothing new.
    PRenderNode* second = renderNode("second", source, 1.0f);
    walk(wexIntersectionTreeTraversal::MODE_ATTACH_ONLY);
    EXPECT_EQ(tree, treeOf(second));
    walk(wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
    EXPECT_EQ(tree, treeOf(first));
    EXPECT_EQ(1u, countOf(&PABTriangleTree::s_element));
    uint32_t links = 0;
    for (PObject* data = second->getFirstUserData(); data != nullptr; data = second->getNextUserData(data))
        links += data == tree ? 1u : 0u;
    EXPECT_EQ(1u, links) << "a node already carrying the tree is not given it twice";

    // Detaching takes it off the nodes; the source keeps it for the next
    // attach.
    wexIntersectionTreeDetachTraversal detach;
    EXPECT_EQ(1, detach.run(m_root));
    EXPECT_EQ(nullptr, treeOf(first));
    EXPECT_EQ(nullptr, treeOf(second));
    EXPECT_EQ(tree, treeOf(source));
    walk(wexIntersectionTreeTraversal::MODE_ATTACH_ONLY);
    EXPECT_EQ(tree, treeOf(first));
}

TEST_F(wexIntersectionTreesTest, RebuildingASharedTreeLeavesNoNodeWithTheOldOne)
{
    // Three nodes on one source carry its tree; a rebuild replaces it once
    // and hands the new tree to all three (none keeps the destroyed one).
    PRenderDataSource* source = makeSegment(triangles(4));
    PRenderNode* nodes[3] = {renderNode("first", source, 200.0f), renderNode("second", source, 200.0f),
                             renderNode("third", source, 200.0f)};
    walk(wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
    PABTriangleTree* old = treeOf(source);
    ASSERT_NE(nullptr, old);
    for (PRenderNode* node : nodes)
        ASSERT_EQ(old, treeOf(node));

    walk(wexIntersectionTreeTraversal::MODE_REBUILD);
    PABTriangleTree* rebuilt = treeOf(source);
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(1u, countOf(&PABTriangleTree::s_element));
    for (PRenderNode* node : nodes)
    {
        EXPECT_EQ(rebuilt, treeOf(node)) << node->getName();
        uint32_t links = 0;
        for (PObject* data = node->getFirstUserData(); data != nullptr; data = node->getNextUserData(data))
            ++links;
        EXPECT_EQ(1u, links) << node->getName();
    }

    // When the rebuild fails (the source no longer draws triangles), the
    // destroyed tree is left on no node.
    source->getIndexSource()->setPrimitive(PE_PRIMITIVE_LINES);
    walk(wexIntersectionTreeTraversal::MODE_REBUILD);
    EXPECT_EQ(0u, countOf(&PABTriangleTree::s_element));
    EXPECT_EQ(nullptr, treeOf(source));
    for (PRenderNode* node : nodes)
        EXPECT_EQ(nullptr, node->getFirstUserData()) << node->getName();
}

TEST_F(wexIntersectionTreesTest, ASegmentSetIsMeshedAndCountedWhole)
{
    // Two triangle segments in one set: the node draws the first, its mesh
    // and its count take in the whole set. Segments of other primitives
    // count no triangles.
    PSegmentSet* set = makeSet({triangles(5), triangles(7)});
    auto* source = static_cast<PRenderDataSource*>(set->getSegment(0));
    EXPECT_EQ(set, wexIntersectionTreeTraversal::s_getRenderData(source));
    EXPECT_EQ(12u, wexIntersectionTreeTraversal::s_countTriangles(set));
    SegmentData lines = triangles(3);
    lines.m_primitive = PE_PRIMITIVE_LINES;
    EXPECT_EQ(5u, wexIntersectionTreeTraversal::s_countTriangles(makeSet({lines, triangles(5)})));

    PRenderNode* node = renderNode("setNode", source, 200.0f);
    walk(wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
    ASSERT_NE(nullptr, treeOf(node));
    EXPECT_EQ(12u, treeOf(node)->getTriangleCount());

    // A node without positions to mesh is passed.
    PRenderNode* bare = make<PRenderNode>("bare");
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_root->addChild(bare));
    bare->setBounds(PVector4{0, 0, 0, 0}, PVector4{500, 500, 500, 0});
    walk(wexIntersectionTreeTraversal::MODE_REBUILD);
    EXPECT_EQ(nullptr, treeOf(bare));
    EXPECT_NE(nullptr, treeOf(node));
}
} // namespace
