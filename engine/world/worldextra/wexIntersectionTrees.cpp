// wexIntersectionTrees.cpp
#include "engine/world/worldextra/wexIntersectionTrees.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>

namespace Tarvel
{
namespace WorldExtra
{
namespace
{
bool isCopyForShadowOrDetail(const PSSG::PNode& node)
{
    const char* name = node.getName();
    return name != nullptr && (std::strstr(name, "_shd") != nullptr || std::strstr(name, "_lod") != nullptr);
}

bool hasPositions(const PSSG::PRenderDataSource& source)
{
    return source.findStreamByRenderType(&PSSG::PRenderDataType::s_vertex, 0) < source.getStreamCount();
}

uint32_t countSegmentTriangles(const PSSG::PObject* segment)
{
    if (segment == nullptr || !segment->isTypeOf(&PSSG::PRenderDataSource::s_element))
        return 0;
    const PSSG::PRenderIndexSource* indices = static_cast<const PSSG::PRenderDataSource*>(segment)->getIndexSource();
    return indices != nullptr && indices->getPrimitive() == PSSG::PE_PRIMITIVE_TRIANGLES ? indices->getCount() / 3 : 0;
}

PSSG::PABTriangleTree* treeOf(const PSSG::PObject& object)
{
    return static_cast<PSSG::PABTriangleTree*>(object.getUserData(&PSSG::PABTriangleTree::s_element));
}

float largestExtent(const PSSG::PNode& node)
{
    const PSSG::PVector4& lo = node.getBoundsMin();
    const PSSG::PVector4& hi = node.getBoundsMax();
    const float x = hi.x - lo.x;
    const float y = hi.y - lo.y;
    const float z = hi.z - lo.z;
    return x > y ? (x > z ? x : z) : (y > z ? y : z);
}

void markMeshTransient(PSSG::PMesh& mesh)
{
    mesh.setIsTransient(true);
    for (uint32_t i = 0; i < mesh.getStreamCount(); ++i)
    {
        PSSG::PRenderStream* stream = mesh.getStream(i);
        if (stream == nullptr)
            continue;
        stream->setIsTransient(true);
        if (stream->getDataBlock() != nullptr)
            stream->getDataBlock()->setIsTransient(true);
    }
}
} // namespace

PSSG::PRenderDataSource* wexIntersectionTreeTraversal::s_findPositionSource(const PSSG::PVisibleRenderNode& node)
{
    for (PSSG::PRenderInstance* instance = node.getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        if (!instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
            continue;
        const auto* streams = static_cast<const PSSG::PRenderStreamInstance*>(instance);
        for (uint32_t i = 0; i < streams->getSourceCount(); ++i)
        {
            PSSG::PRenderDataSource* source = streams->getSource(i);
            if (source != nullptr && hasPositions(*source))
                return source;
        }
    }
    return nullptr;
}

PSSG::PObject* wexIntersectionTreeTraversal::s_getRenderData(PSSG::PRenderDataSource* source)
{
    if (source == nullptr)
        return nullptr;
    PSSG::PObject* owner = source->getOwnerObject();
    return owner != nullptr && owner->isTypeOf(&PSSG::PSegmentSet::s_element) ? owner : source;
}

uint32_t wexIntersectionTreeTraversal::s_countTriangles(const PSSG::PObject* renderData)
{
    if (renderData == nullptr || !renderData->isTypeOf(&PSSG::PSegmentSet::s_element))
        return countSegmentTriangles(renderData);
    const auto* set = static_cast<const PSSG::PSegmentSet*>(renderData);
    uint32_t total = 0;
    for (uint32_t i = 0; i < set->getSegmentCount(); ++i)
        total += countSegmentTriangles(set->getSegment(i));
    return total;
}

PSSG::PABTriangleTree* wexIntersectionTreeTraversal::build(PSSG::PObject* renderData, PSSG::PRenderDataSource* source,
                                                           PSSG::PVisibleRenderNode* node)
{
    PSSG::PMesh* mesh = nullptr;
    {
        PSSG::PDatabaseUniqueNameHelper name(m_database, "mesh");
        if (name.getText() == nullptr)
            return nullptr;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        mesh = renderData->isTypeOf(&PSSG::PSegmentSet::s_element)
                   ? PSSG::PMesh::createFromSegmentSet(static_cast<PSSG::PSegmentSet*>(renderData), m_database, name,
                                                       &PSSG::PRenderDataType::s_vertex, &result, true)
                   : PSSG::PMesh::createFromRenderDataSource(source, m_database, name, &PSSG::PRenderDataType::s_vertex,
                                                             &result, true);
    }
    if (mesh == nullptr)
        return nullptr;
    markMeshTransient(*mesh);
    source->purgeEmptyUserData();
    node->purgeEmptyUserData();

    PSSG::PABTriangleTree* tree = nullptr;
    {
        PSSG::PDatabaseUniqueNameHelper name(m_database, "abTriangleTree");
        PSSG::PObject* made = name.getText() != nullptr
                                  ? m_database->createAndAddObject(&PSSG::PABTriangleTree::s_element, name)
                                  : nullptr;
        tree = static_cast<PSSG::PABTriangleTree*>(made);
    }
    if (tree != nullptr)
    {
        tree->setIsTransient(true);
        // A tree that could not be filled stays empty: it answers no hit,
        // and keeps the node from being tried again on every walk.
        (void)tree->build(mesh);
        if (source->addUserData(tree) != PSSG::PE_RESULT_NO_ERROR)
        {
            delete tree;
            tree = nullptr;
        }
    }
    mesh->destroyStreams();
    delete mesh;
    return tree;
}

void wexIntersectionTreeTraversal::destroyTree(PSSG::PABTriangleTree* tree, PSSG::PRenderDataSource* source,
                                               PSSG::PVisibleRenderNode* node)
{
    // A node that kept the tree would hold a freed object once it goes.
    PSSG::PDatabase* const databases[2] = {node->getDatabase(), source->getDatabase()};
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (databases[i] == nullptr || (i == 1 && databases[1] == databases[0]))
            continue;
        PSSG::forEachListed<PSSG::PVisibleRenderNode>(databases[i], &PSSG::PVisibleRenderNode::s_element,
                                                      [tree](PSSG::PVisibleRenderNode* holder)
                                                      { (void)holder->removeUserData(tree); });
    }
    (void)source->removeUserData(tree);
    (void)node->removeUserData(tree);
    delete tree;
}

bool wexIntersectionTreeTraversal::wasRebuilt(const PSSG::PRenderDataSource* source) const
{
    for (uint32_t i = 0; i < m_rebuiltSources.size(); ++i)
    {
        if (m_rebuiltSources[i] == source)
            return true;
    }
    return false;
}

PSSG::PTraversal::PTraversalContinueType wexIntersectionTreeTraversal::preTraversalCallback(PSSG::PNode* node,
                                                                                            PSSG::PTraversalContext*)
{
    if (node == nullptr || !node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
        return PE_TRAVERSAL_CONTINUE;
    if (isCopyForShadowOrDetail(*node))
        return PE_TRAVERSAL_SKIP_CHILDREN;
    auto* renderNode = static_cast<PSSG::PVisibleRenderNode*>(node);
    PSSG::PRenderDataSource* source = s_findPositionSource(*renderNode);
    PSSG::PObject* renderData = s_getRenderData(source);
    if (renderData == nullptr)
        return PE_TRAVERSAL_CONTINUE;
    PSSG::PABTriangleTree* tree = treeOf(*source);

    if (m_mode == MODE_REBUILD && !wasRebuilt(source))
    {
        m_rebuiltSources.push_back(source);
        if (tree != nullptr)
            destroyTree(tree, source, renderNode);
        tree = build(renderData, source, renderNode);
    }
    else if (m_mode == MODE_BUILD_MISSING && tree == nullptr)
    {
        if (largestExtent(*renderNode) < c_minimumExtent)
            return PE_TRAVERSAL_CONTINUE;
        if (s_countTriangles(renderData) <= c_maximumTriangles)
            tree = build(renderData, source, renderNode);
    }

    if (tree != nullptr && treeOf(*renderNode) == nullptr)
        (void)renderNode->addUserData(tree);
    return PE_TRAVERSAL_CONTINUE;
}

PSSG::PTraversal::PTraversalContinueType
wexIntersectionTreeDetachTraversal::preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*)
{
    if (node == nullptr || !node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
        return PE_TRAVERSAL_CONTINUE;
    if (PSSG::PABTriangleTree* tree = treeOf(*node))
        (void)node->removeUserData(tree);
    return PE_TRAVERSAL_CONTINUE;
}

} // namespace WorldExtra
} // namespace Tarvel
