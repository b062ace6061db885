// PSSGExtraVisitors.h
// Small utilities over node trees: the ray test against a node's oriented
// bounding box and the walk that picks the nearest visible render node under
// a ray; walks that collapse nodes of one type into their parents, print
// the hierarchy to the debug trace, and draw camera frustums and light axes
// through a debug-line drawer. Each walk answers "continue" for every node
// (visit gives true) and is started with traverse. Walks change or read the
// tree of one database: the caller holds its lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PCameraNode;
class PElement;
class PVisibleRenderNode;

namespace Extra
{
// Whether the ray from origin along direction, both taken into the box's
// space by m, meets the axis-aligned box minimum..maximum. On a hit
// *distance (may be null) receives the ray parameter of the entry point,
// in units of the direction's length (of the exit point for an origin
// inside the box). An origin strictly inside always hits.
TV_EXPORT bool rayHitsBox(const PMatrix4& m, const PVector4& minimum, const PVector4& maximum, const PVector4& origin,
                          const PVector4& direction, float* distance);
// rayHitsBox against node's bounding box in its own space (m the inverse
// of its global matrix, as last updated).
TV_EXPORT bool rayHitsNode(const PNode* node, const PVector4& origin, const PVector4& direction, float* distance);

// Moves every child of source to the front of target's children, keeping
// their order; each is told its new parent, and the ancestors of both
// hear of the removals and additions.
TV_EXPORT void moveChildren(PNode* target, PNode* source);

// What the camera and light walks draw with: the debug drawing of the
// tools implements it.
class TV_EXPORT PDebugLineDrawer
{
public:
    virtual ~PDebugLineDrawer() = default;
    // Lines between points (one colour, RGBA 0-1, per point): pairs of
    // indices from indices, or pairs of consecutive points without; count
    // is the number of indices (points without), two per line. transform
    // (may be null) is applied to the points first. flag is 1 and reserved
    // 0 from these walks.
    virtual void drawLines(uint32_t flag, const PVector4* points, const PVector4* colours, const uint16_t* indices,
                           uint32_t count, const PMatrix4* transform, uint32_t reserved) = 0;
};

// Picks the nearest visible render node under the ray. The caller sets the
// nearest distance (FLT_MAX for any) and clears the picked node first.
class TV_EXPORT PPickVisitor : public PTraversal
{
public:
    PPickVisitor(const PVector4& origin, const PVector4& direction) : m_origin(origin), m_direction(direction) {}
    // For a visible render node: updates its global matrix and keeps it
    // when its box is hit nearer than so far. True.
    bool visit(PNode* node);
    // Walks node's subtree depth-first.
    void traverse(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context) override;

    PVisibleRenderNode* m_picked = nullptr;
    float m_nearest = 0.0f;
    PVector4 m_origin;
    PVector4 m_direction;
};

// Dissolves the children of one element type into their parent: each one's
// children take its transform into theirs and move to the parent; then it
// is deleted.
class TV_EXPORT PCollapseVisitor : public PTraversal
{
public:
    explicit PCollapseVisitor(const PElement* type) : m_type(type) {}
    bool visit(PNode* node);
    void traverse(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context) override;

    const PElement* m_type;
};

// Writes "<element type>: <name> (Parent: <parent name or ROOT>)" for every
// node to the debug trace.
class TV_EXPORT PPrintVisitor : public PTraversal
{
public:
    bool visit(PNode* node);
    void traverse(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context) override;
    // The line visit writes for node, cut to size; its length.
    static int32_t formatLine(const PNode* node, char* buffer, size_t size);
};

// Draws the frustum (perspective) or box (orthographic) of every camera
// node but the viewing one, in white, seen from the viewing camera.
class TV_EXPORT PCameraVisitor : public PTraversal
{
public:
    PCameraVisitor(PDebugLineDrawer* drawer, PCameraNode* viewingCamera)
        : m_drawer(drawer), m_viewingCamera(viewingCamera)
    {
    }
    bool visit(PNode* node);
    void traverse(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context) override;

    PDebugLineDrawer* m_drawer;
    PCameraNode* m_viewingCamera;
};

// Draws the three axes (half length m_halfLength each way) of every light
// node in the light's colour, in the viewing camera's space.
class TV_EXPORT PLightVisitor : public PTraversal
{
public:
    PLightVisitor(PDebugLineDrawer* drawer, PCameraNode* viewingCamera, float halfLength)
        : m_drawer(drawer), m_viewingCamera(viewingCamera), m_halfLength(halfLength)
    {
    }
    bool visit(PNode* node);
    void traverse(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context) override;

    PDebugLineDrawer* m_drawer;
    PCameraNode* m_viewingCamera;
    float m_halfLength;
};
} // namespace Extra
} // namespace PSSG
