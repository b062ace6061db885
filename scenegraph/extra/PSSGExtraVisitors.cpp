// PSSGExtraVisitors.cpp
#include "scenegraph/extra/PSSGExtraVisitors.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/extra/PSSGExtraCamera.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <iterator>

namespace PSSG
{
namespace Extra
{
namespace
{
// The slab test starts from the whole float range.
constexpr float c_far = 3.402823e38f;
const PVector4 c_white = {1.0f, 1.0f, 1.0f, 1.0f};

// Axis 0 is x and 1 is y; any other value reads z.
float component(const PVector4& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Row-vector product with the upper three rows only. Row 3, the translation, is left out and w is
// 0, because a direction has no position. The length is not normalised, so a scale in m carries
// over.
PVector4 rotateVector(const PVector4& v, const PMatrix4& m)
{
    const PVector4* r = m.m_rows;
    return PVector4{v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
                    v.x * r[0].z + v.y * r[1].z + v.z * r[2].z, 0.0f};
}

PVector4 point(const PVector4& v) { return PVector4{v.x, v.y, v.z, 1.0f}; }

// Gives a reference that outlives the call, since the camera walk passes its address to the
// drawer. A null camera means the identity, so things are then drawn in world space. Neither walk
// calls updateInverseGlobalMatrix on the viewing camera, so its inverse must be current
// beforehand.
const PMatrix4& viewOf(const PCameraNode* camera)
{
    static const PMatrix4 c_identity = PMatrix4::identity();
    return camera != nullptr ? camera->getInverseGlobalMatrix() : c_identity;
}

// The nine-point frustum lines: the eye to the far corners, the far and the
// near rectangles.
const uint16_t c_frustumLines[24] = {0, 5, 0, 6, 0, 7, 0, 8, 5, 8, 8, 7, 7, 6, 6, 5, 1, 4, 4, 3, 3, 2, 2, 1};
// The twelve edges of the eight-point box.
const uint16_t c_boxLines[24] = {0, 4, 0, 2, 0, 1, 7, 3, 7, 5, 7, 6, 4, 6, 4, 5, 2, 6, 2, 3, 1, 5, 1, 3};
} // namespace

// Slab test: each axis gives the interval of t in which o + t * d lies between two faces, and the
// box is hit where the three intervals overlap. For a box -1..1, origin (0, 0, -5) and direction
// (0, 0, 2), x and y are parallel and pass, z gives 2..3, and the distance is 2.
bool rayHitsBox(const PMatrix4& m, const PVector4& minimum, const PVector4& maximum, const PVector4& origin,
                const PVector4& direction, float* distance)
{
    const PVector4 o = m.transformPoint(origin);
    // Left unnormalised on purpose: origin and direction go through the same matrix, so t means
    // the same in both spaces and can be compared between nodes.
    const PVector4 d = rotateVector(direction, m);
    bool inside = true;
    // Strict comparisons: an origin lying on a face does not count as inside.
    for (int axis = 0; axis < 3; ++axis)
        inside =
            inside && component(o, axis) > component(minimum, axis) && component(o, axis) < component(maximum, axis);
    float nearT = -c_far;
    float farT = c_far;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float oa = component(o, axis);
        const float da = component(d, axis);
        const float lo = component(minimum, axis);
        const float hi = component(maximum, axis);
        // A ray parallel to these faces would divide by zero below. It either lies between them,
        // faces included, and puts no limit on t, or it misses the box.
        if (da == 0.0f)
        {
            if (oa < lo || oa > hi)
                return false;
            continue;
        }
        float t1 = (lo - oa) / da;
        float t2 = (hi - oa) / da;
        // A negative direction component meets the high face first, so the two parameters are put
        // in order.
        if (t1 > t2)
            std::swap(t1, t2);
        nearT = std::max(nearT, t1);
        farT = std::min(farT, t2);
        // nearT only grows and farT only shrinks, so an empty overlap, or a box wholly behind the
        // origin, is final and the remaining axes can be skipped.
        if (nearT > farT || farT < 0.0f)
            return false;
    }
    if (distance != nullptr)
        *distance = inside && nearT < 0.0f ? farT : nearT;
    return true;
}

bool rayHitsNode(const PNode* node, const PVector4& origin, const PVector4& direction, float* distance)
{
    if (node == nullptr)
        return false;
    PMatrix4 inverse = PMatrix4::affineInverse(node->getGlobalMatrix());
    // The last row of the inverse is its translation, and the corner element beside it is forced
    // to exactly 1.
    inverse.m_rows[3].w = 1.0f;
    return rayHitsBox(inverse, node->getBoundsMin(), node->getBoundsMax(), origin, direction, distance);
}

void moveChildren(PNode* target, PNode* source)
{
    // The same node on both sides would loop forever: a child taken from the end would come back
    // at the front and the list would not run empty.
    if (target == nullptr || source == nullptr || target == source)
        return;
    // The first child moved goes to the front last, so the order holds. A
    // child the target cannot take (the target's own ancestor, another
    // database) goes back, and the rest stay with it.
    while (PNode* child = source->getLastChild())
    {
        // A refused removal must end the loop, since getLastChild would return the same child
        // again.
        if (!source->removeChild(child))
            break;
        if (target->addChild(child) != PE_RESULT_NO_ERROR)
        {
            (void)source->addChildLast(child);
            break;
        }
    }
}

// ---- Pick -------------------------------------------------------------------------

bool PPickVisitor::visit(PNode* node)
{
    if (node == nullptr || !node->isTypeOf(&PVisibleRenderNode::s_element))
        return true;
    // Must come before the test: rayHitsNode reads the stored global matrix and does not refresh
    // it.
    node->updateGlobalMatrix();
    float distance = 0.0f;
    // The strict comparison keeps the node visited first when two are equally near. m_nearest is
    // carried from node to node, so its starting value matters: left at 0, a hit at distance 2
    // would be dropped.
    if (rayHitsNode(node, m_origin, m_direction, &distance) && distance < m_nearest)
    {
        m_nearest = distance;
        m_picked = static_cast<PVisibleRenderNode*>(node);
    }
    return true;
}

PTraversal::PTraversalContinueType PPickVisitor::preTraversalCallback(PNode* node, PTraversalContext*)
{
    // The walk goes on after a hit, because a node visited later may be nearer.
    return visit(node) ? PE_TRAVERSAL_CONTINUE : PE_TRAVERSAL_STOP;
}

// ---- Collapse -----------------------------------------------------------------------

bool PCollapseVisitor::visit(PNode* node)
{
    if (node == nullptr || m_type == nullptr)
        return true;
    PNode* next = nullptr;
    for (PNode* child = node->getFirstChild(); child != nullptr; child = next)
    {
        // Fetched before the child is deleted. The grandchildren are moved to the front of node's
        // list, so they do not come between the child and this sibling.
        next = child->getNextSibling();
        if (!child->isTypeOf(m_type))
            continue;
        // The child's transform is folded in while its children still hang from it; without this
        // they would jump when the level between disappears.
        for (PNode* grandchild = child->getFirstChild(); grandchild != nullptr;
             grandchild = grandchild->getNextSibling())
            grandchild->setLocalMatrix(PMatrix4::compose(child->getLocalMatrix(), grandchild->getLocalMatrix()));
        moveChildren(node, child);
        delete child;
    }
    return true;
}

PTraversal::PTraversalContinueType PCollapseVisitor::preTraversalCallback(PNode* node, PTraversalContext*)
{
    return visit(node) ? PE_TRAVERSAL_CONTINUE : PE_TRAVERSAL_STOP;
}

// ---- Print --------------------------------------------------------------------------

int32_t PPrintVisitor::formatLine(const PNode* node, char* buffer, size_t size)
{
    const char* type = node->getElement()->getName();
    const PNode* parent = node->getParent();
    // ROOT stands only for a missing parent. A parent without a name prints as empty text, as in
    // "NODE: arm (Parent: )". Null names are replaced because %s must not receive null.
    const char* parentName = parent == nullptr ? "ROOT" : (parent->getName() != nullptr ? parent->getName() : "");
    return CommonCore::tvSnprintf(buffer, size, "%s: %s (Parent: %s)\n", type != nullptr ? type : "",
                                  node->getName() != nullptr ? node->getName() : "", parentName);
}

bool PPrintVisitor::visit(PNode* node)
{
    if (node == nullptr)
        return true;
    char line[512];
    formatLine(node, line, sizeof(line));
    // The line goes through "%s" so that a percent sign in a node's name is not read as a format.
    debugPrint("%s", line);
    return true;
}

PTraversal::PTraversalContinueType PPrintVisitor::preTraversalCallback(PNode* node, PTraversalContext*)
{
    return visit(node) ? PE_TRAVERSAL_CONTINUE : PE_TRAVERSAL_STOP;
}

// ---- Cameras --------------------------------------------------------------------------

bool PCameraVisitor::visit(PNode* node)
{
    if (node == nullptr || m_drawer == nullptr || node == m_viewingCamera || !node->isTypeOf(&PCameraNode::s_element))
        return true;
    auto* camera = static_cast<PCameraNode*>(node);
    // Both matrices are refreshed in this order before either is read below.
    camera->updateGlobalMatrix();
    camera->updateInverseGlobalMatrix();
    const PCameraProjection& projection = camera->getProjection();
    PVector4 colours[9];
    std::fill(std::begin(colours), std::end(colours), c_white);
    if (projection.m_isPerspective)
    {
        PVector4 points[9];
        points[0] = point(camera->getGlobalMatrix().m_rows[3]);
        // The four corners at z = -1 become points 1 to 4 and the four at z = 1 points 5 to 8, the
        // numbering c_frustumLines relies on. Changing the order here means changing that table
        // too.
        const float corners[8][3] = {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
                                     {-1, -1, 1},  {-1, 1, 1},  {1, 1, 1},  {1, -1, 1}};
        for (uint32_t k = 0; k < 8; ++k)
            unprojectPoint(PVector4{corners[k][0], corners[k][1], corners[k][2], 1.0f},
                           camera->getInverseGlobalMatrix(), projection.m_projection, &points[k + 1]);
        // These points are in world space, so the drawer gets the view matrix to apply. The box
        // below is moved into view space first and passes null instead.
        m_drawer->drawLines(1, points, colours, c_frustumLines, 24, &viewOf(m_viewingCamera), 0);
        return true;
    }
    const PMatrix4 toView = multiplyMatrices(camera->getGlobalMatrix(), viewOf(m_viewingCamera));
    PVector4 points[8];
    // The bits of k choose the sides: 4 for x, 2 for y, 1 for z. So k = 5 is right, top, far.
    // c_boxLines joins numbers that differ in one bit, which are the corners sharing an edge.
    for (uint32_t k = 0; k < 8; ++k)
    {
        const float x = (k & 4) != 0 ? projection.m_parameters[PCameraProjection::c_right]
                                     : projection.m_parameters[PCameraProjection::c_left];
        const float y = (k & 2) != 0 ? projection.m_parameters[PCameraProjection::c_bottom] : projection.m_top;
        const float z = (k & 1) != 0 ? projection.m_farPlane : projection.m_nearPlane;
        points[k] = point(toView.transformPoint(x, y, z));
    }
    m_drawer->drawLines(1, points, colours, c_boxLines, 24, nullptr, 0);
    return true;
}

PTraversal::PTraversalContinueType PCameraVisitor::preTraversalCallback(PNode* node, PTraversalContext*)
{
    return visit(node) ? PE_TRAVERSAL_CONTINUE : PE_TRAVERSAL_STOP;
}

// ---- Lights ---------------------------------------------------------------------------

bool PLightVisitor::visit(PNode* node)
{
    if (node == nullptr || m_drawer == nullptr || !node->isTypeOf(&PLightNode::s_element))
        return true;
    auto* light = static_cast<PLightNode*>(node);
    light->updateGlobalMatrix();
    // In view space rows 0 to 2 are the light's axes and row 3 its position. The axes are not
    // normalised, so a scaled light gets longer lines.
    const PMatrix4 m = multiplyMatrices(light->getGlobalMatrix(), viewOf(m_viewingCamera));
    const PVector4& p = m.m_rows[3];
    PVector4 points[6];
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const PVector4& a = m.m_rows[axis];
        const float l = m_halfLength;
        // Each axis fills two neighbouring points, which the drawer pairs into a line when it has
        // no indices. A light at x = 5 with half length 2, unscaled and without a viewing camera,
        // gets its x line from 7 to 3.
        points[2 * axis] = PVector4{p.x + l * a.x, p.y + l * a.y, p.z + l * a.z, 1.0f};
        points[2 * axis + 1] = PVector4{p.x - l * a.x, p.y - l * a.y, p.z - l * a.z, 1.0f};
    }
    const PVector4 colour = {light->m_color[0], light->m_color[1], light->m_color[2], 1.0f};
    PVector4 colours[6];
    std::fill(std::begin(colours), std::end(colours), colour);
    // Without indices the count is that of points: six, for three lines.
    m_drawer->drawLines(1, points, colours, nullptr, 6, nullptr, 0);
    return true;
}

PTraversal::PTraversalContinueType PLightVisitor::preTraversalCallback(PNode* node, PTraversalContext*)
{
    return visit(node) ? PE_TRAVERSAL_CONTINUE : PE_TRAVERSAL_STOP;
}

} // namespace Extra
} // namespace PSSG
