// PSSGExtraCamera.cpp
#include "scenegraph/extra/PSSGExtraCamera.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

#include <cmath>

namespace PSSG
{
namespace Extra
{
namespace
{
// A squared length at or below the smallest normal float counts as 0.
constexpr float c_smallestNormal = 1.1754944e-38f;
// A projected w at or below the float epsilon is not divided by.
constexpr float c_epsilon = 1.1920929e-7f;

float dot3(const PVector4& a, const PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The fourth lane is set to 0, which makes the result a pure direction: a translation row cannot
// shift it when it goes through transform4.
PVector4 normalised3(const PVector4& v)
{
    const float length = std::sqrt(dot3(v, v));
    return PVector4{v.x / length, v.y / length, v.z / length, 0.0f};
}

// v (all four lanes) times m.
PVector4 transform4(const PVector4& v, const PMatrix4& m)
{
    const PVector4* r = m.m_rows;
    return PVector4{v.x * r[0].x + v.y * r[1].x + v.z * r[2].x + v.w * r[3].x,
                    v.x * r[0].y + v.y * r[1].y + v.z * r[2].y + v.w * r[3].y,
                    v.x * r[0].z + v.y * r[1].z + v.z * r[2].z + v.w * r[3].z,
                    v.x * r[0].w + v.y * r[1].w + v.z * r[2].w + v.w * r[3].w};
}

PMatrix4 rotation(float angle, const PVector4& axis)
{
    PMatrix4 matrix;
    makeRotationMatrix(&matrix, angle, axis);
    return matrix;
}

// Stores global as node's global matrix and derives its local matrix from
// the parent's global matrix as it stands.
void setGlobal(PNode& node, const PMatrix4& global)
{
    // Since global = local x parent global, the local matrix is global x inverse(parent global).
    // With an unrotated parent at x = 10 and a wanted global x of 13, the local x becomes 3. A
    // root has no parent to undo, so its local matrix equals the global one.
    node.setGlobalMatrix(global);
    const PNode* parent = node.getParent();
    node.setLocalMatrix(parent != nullptr ? multiplyMatrices(global, PMatrix4::affineInverse(parent->getGlobalMatrix()))
                                          : global);
}

// Moves node's global translation by offset (x, y, z).
void moveGlobal(PNode& node, float x, float y, float z)
{
    // Row 3 holds the translation. Only that row of the copy changes, so orientation and scale
    // survive the move.
    PMatrix4 global = node.getGlobalMatrix();
    global.m_rows[3].x += x;
    global.m_rows[3].y += y;
    global.m_rows[3].z += z;
    setGlobal(node, global);
}

// old global x T(-pivot) x R(own x axis, angleB) x R(axis, angleA) x T(pivot).
void orbit(PNode& node, const PVector4& pivot, const PVector4& axis, float angleA, float angleB)
{
    const PMatrix4& old = node.getGlobalMatrix();
    // Bringing the pivot to the origin makes the rotations swing the node's position as well as
    // its axes. With the pivot at (5, 0, 0), a node at (7, 0, 0) becomes (2, 0, 0), a quarter turn
    // about y gives (0, 0, -2), and the last translation puts it at (5, 0, -2).
    PMatrix4 result = multiplyMatrices(old, PMatrix4::translation(-pivot.x, -pivot.y, -pivot.z));
    // The x axis comes from the matrix before the orbit, so this turn must come before the one
    // about the shared axis; swapped, it would use an axis the node no longer has.
    result = multiplyMatrices(result, rotation(angleB, normalised3(old.m_rows[0])));
    result = multiplyMatrices(result, rotation(angleA, axis));
    setGlobal(node, multiplyMatrices(result, PMatrix4::translation(pivot.x, pivot.y, pivot.z)));
}

// The unprojection of a clip-space point through the inverse of view x
// projection, divided by its fourth component.
void unproject(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out)
{
    // Row vectors reach clip space as point x view x projection, so the inverse of that product
    // leads back. The general inverse is needed because a perspective projection does not keep the
    // fourth column (0, 0, 0, 1) that affineInverse relies on.
    const PVector4 p = transform4(point, PMatrix4::inverse(multiplyMatrices(view, projection)));
    *out = PVector4{p.x / p.w, p.y / p.w, p.z / p.w, p.w / p.w};
}
} // namespace

void dollyNode(PNode* node, float distance)
{
    // The axis is used at its stored length, so on a node scaled by 2 along z a distance of 3
    // moves it 6 units.
    const PVector4& z = node->getGlobalMatrix().m_rows[2];
    moveGlobal(*node, -z.x * distance, -z.y * distance, -z.z * distance);
}

void walkNode(PNode* node, float forward, float side)
{
    const PVector4& x = node->getGlobalMatrix().m_rows[0];
    const PVector4& z = node->getGlobalMatrix().m_rows[2];
    // Dividing by the flattened length keeps the walking speed independent of pitch: a z axis of
    // (0, 0.8, 0.6) has length 0.6 here and still gives the full direction (0, 0, 1). An axis
    // pointing straight up or down has length 0 and no ground direction.
    const float zLength = std::sqrt(z.x * z.x + z.z * z.z);
    const float xLength = std::sqrt(x.x * x.x + x.z * x.z);
    const float fx = z.x / zLength;
    const float fz = z.z / zLength;
    const float sx = x.x / xLength;
    const float sz = x.z / xLength;
    // Both amounts are subtracted, so a positive side moves against the x axis, whereas a positive
    // right in panNode moves along it.
    moveGlobal(*node, -(fx * forward + sx * side), 0.0f, -(fz * forward + sz * side));
}

void panNode(PNode* node, float right, float up)
{
    const PVector4& x = node->getGlobalMatrix().m_rows[0];
    const PVector4& y = node->getGlobalMatrix().m_rows[1];
    moveGlobal(*node, x.x * right + y.x * up, x.y * right + y.y * up, x.z * right + y.z * up);
}

PResult translateNode(PNode* node, float dx, float dy, float dz)
{
    // The offset is in global axes even below a rotated parent, because setGlobal converts the
    // result to local space.
    moveGlobal(*node, dx, dy, dz);
    return PE_RESULT_NO_ERROR;
}

void turnNode(PNode* node, float yaw, float pitch)
{
    PMatrix4 global = node->getGlobalMatrix();
    const float* up = node->getDatabase() != nullptr ? node->getDatabase()->getUp() : nullptr;
    // Without a database or an up vector the yaw turns about global y.
    const PVector4 upAxis = up != nullptr ? PVector4{up[0], up[1], up[2], 0.0f} : PVector4{0.0f, 1.0f, 0.0f, 0.0f};
    const PMatrix4 turn = multiplyMatrices(rotation(pitch, normalised3(global.m_rows[0])), rotation(yaw, upAxis));
    // Only the three axis rows are turned. Including row 3 would swing the node around the world
    // origin instead of turning it on the spot.
    for (int32_t row = 0; row < 3; ++row)
        global.m_rows[row] = transform4(global.m_rows[row], turn);
    setGlobal(*node, global);
}

void orbitNodeAroundPoint(PNode* node, const PVector4& pivot, float angleA, float angleB, const PVector4& axis)
{
    orbit(*node, pivot, axis, angleA, angleB);
}

void orbitNode(PNode* node, const PVector4& pivot, const PVector4& axis, float angleA, float angleB)
{
    orbit(*node, pivot, normalised3(axis), angleA, angleB);
}

void orbitNodeAroundOwnY(PNode* node, const PVector4& pivot, float angleA, float angleB)
{
    // orbitNode normalises this axis, so scale on the node does not distort the rotation.
    const PVector4 axis = node->getGlobalMatrix().m_rows[1];
    orbitNode(node, pivot, axis, angleA, angleB);
}

PResult frameBoundingBox(PCameraNode* camera, const PVector4& minimum, const PVector4& maximum)
{
    // An orthographic camera is refused because moving along the view axis does not change how
    // large a box appears in a parallel projection.
    if (camera == nullptr || !camera->getProjection().m_isPerspective)
        return PE_RESULT_INVALID_ARGUMENT;
    const float nearPlane = camera->getProjection().m_nearPlane;
    camera->updateGlobalMatrix();
    const PVector4 diagonal{maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z, 0.0f};
    const float squared = dot3(diagonal, diagonal);
    // The size is the box diagonal: a box from (0, 0, 0) to (2, 3, 6) has squared length 49 and
    // size 7.
    const float size = squared <= c_smallestNormal ? 0.0f : std::sqrt(squared);
    const PVector4 centre{(minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                          (minimum.z + maximum.z) * 0.5f, 0.0f};
    PMatrix4 global = camera->getGlobalMatrix();
    // This is a copy, and it stays valid through the moves below because they change only the
    // translation.
    const PVector4 z = global.m_rows[2];
    global.m_rows[3].x = centre.x - z.x * size;
    global.m_rows[3].y = centre.y - z.y * size;
    global.m_rows[3].z = centre.z - z.z * size;
    setGlobal(*camera, global);

    // Back off until the nearest corner lies at the near plane.
    camera->updateGlobalMatrix();
    const PVector4 translation = camera->getGlobalMatrix().m_rows[3];
    float nearest = 0.0f;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PVector4 corner = boxCorner(minimum, maximum, k);
        const PVector4 offset{translation.x - corner.x, translation.y - corner.y, translation.z - corner.z, 0.0f};
        const float along = dot3(offset, z);
        // The first corner seeds the minimum; otherwise the initial 0 would win whenever all the
        // distances are positive.
        nearest = k == 0 || along < nearest ? along : nearest;
    }
    dollyNode(camera, nearest - size + nearPlane);
    // The dolly has just changed the global matrix, and the view-projection matrix is read next,
    // so this update has to stand between them.
    camera->updateInverseGlobalMatrix();

    // Then by how far the widest corner reaches outside the view.
    const PMatrix4& viewProjection = camera->getViewProjectionMatrix();
    const PVector4 position = camera->getGlobalMatrix().m_rows[3];
    float widest = 0.0f;
    float reach = 0.0f;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PVector4 corner = boxCorner(minimum, maximum, k);
        PVector4 projected = transform4(PVector4{corner.x, corner.y, corner.z, 1.0f}, viewProjection);
        if (std::fabs(projected.w) > c_epsilon)
        {
            projected.x /= projected.w;
            projected.y /= projected.w;
        }
        const float extent = std::fmax(std::fabs(projected.x), std::fabs(projected.y));
        // The reach must belong to the same corner as the widest extent, so both are recorded
        // together. An extent of 1 is the edge of the view.
        if (extent > widest)
        {
            widest = extent;
            const PVector4 offset{corner.x - position.x, corner.y - position.y, corner.z - position.z, 0.0f};
            reach = -dot3(offset, z) - nearPlane;
        }
    }
    // With widest 1.5 and reach 4 the distance is -2, which moves the camera 2 units along +z,
    // away from the box; with widest 0.5 it is +2, towards it. A widest of 0 means no corner lies
    // off the view axis, so there is nothing to fit.
    if (widest > 0.0f)
        dollyNode(camera, (1.0f - widest) * reach);
    return PE_RESULT_NO_ERROR;
}

PResult zoomOrthographicCamera(PCameraNode* camera, float factor)
{
    if (camera == nullptr || camera->getProjection().m_isPerspective)
        return PE_RESULT_INVALID_ARGUMENT;
    PCameraProjection& projection = camera->getProjection();
    // Pointers let one loop edit the bounds in place, although top is a member of its own and the
    // other three sit in the parameter array.
    float* pairs[2][2] = {
        {&projection.m_parameters[PCameraProjection::c_bottom], &projection.m_top},
        {&projection.m_parameters[PCameraProjection::c_left], &projection.m_parameters[PCameraProjection::c_right]}};
    for (float*(&pair)[2] : pairs)
    {
        // The middle is fixed before either bound changes, which keeps the zoom centred. Bounds 2
        // and 6 with factor 1 have middle 4 and become 0 and 8.
        const float middle = (*pair[0] + *pair[1]) * 0.5f;
        *pair[0] += (*pair[0] - middle) * factor;
        *pair[1] += (*pair[1] - middle) * factor;
    }
    camera->updateProjection();
    return PE_RESULT_NO_ERROR;
}

void makeCropMatrix(PMatrix4* out, const PVector4& minimum, const PVector4& maximum)
{
    // For x from 0 to 2 the maximum is clamped to 1, giving width 1, scale 2 and offset -1: x = 0
    // then maps to -1 and x = 1 to 1. Depth passes through unchanged.
    const float maxX = std::fmin(maximum.x, 1.0f);
    const float maxY = std::fmin(maximum.y, 1.0f);
    const float minX = std::fmax(minimum.x, -1.0f);
    const float minY = std::fmax(minimum.y, -1.0f);
    const float width = maxX - minX;
    const float height = maxY - minY;
    *out = PMatrix4{{{2.0f / width, 0.0f, 0.0f, 0.0f},
                     {0.0f, 2.0f / height, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {-(maxX + minX) / width, -(maxY + minY) / height, 0.0f, 1.0f}}};
}

void unprojectPoint(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out)
{
    // The caller's fourth component is ignored here; unprojectPoint4 uses it.
    unproject(PVector4{point.x, point.y, point.z, 1.0f}, view, projection, out);
}

void unprojectPoint4(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out)
{
    unproject(point, view, projection, out);
}

void unprojectScreenPoint(float u, float v, float depth, const PMatrix4& view, const PMatrix4& projection,
                          PVector4* out)
{
    // Depth runs opposite to unprojectPixel: 0 becomes 1 and 1 becomes -1 here, while there 0
    // becomes -1. Values from one convention must not be passed to the other.
    unproject(PVector4{2.0f * u - 1.0f, 2.0f * v - 1.0f, 1.0f - 2.0f * depth, 1.0f}, view, projection, out);
}

void unprojectPixel(float x, float y, float depth, const PMatrix4& view, const PMatrix4& projection,
                    const int32_t* viewport, PVector4* out)
{
    if (viewport == nullptr)
        return;
    // The integers are converted before dividing, so fractions survive. In a viewport of {0, 0,
    // 800, 600}, pixel (600, 150) becomes (0.5, -0.5); y is not flipped.
    unproject(PVector4{2.0f * (x - float(viewport[0])) / float(viewport[2]) - 1.0f,
                       2.0f * (y - float(viewport[1])) / float(viewport[3]) - 1.0f, 2.0f * depth - 1.0f, 1.0f},
              view, projection, out);
}

void getAffineInverse(PMatrix4* out, const PMatrix4& matrix) { *out = PMatrix4::affineInverse(matrix); }

void makeRotationMatrix(PMatrix4* out, float angle, const PVector4& axis)
{
    // A quarter turn about z has s = 1, c = 0 and k = 1, so row 0 is (0, 1, 0): x turns towards y.
    // The terms assume a unit axis; any other length also scales or skews the result.
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float k = 1.0f - c;
    const float x = axis.x;
    const float y = axis.y;
    const float z = axis.z;
    *out = PMatrix4{{{c + x * x * k, x * y * k + z * s, x * z * k - y * s, 0.0f},
                     {x * y * k - z * s, c + y * y * k, y * z * k + x * s, 0.0f},
                     {x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}}};
}

} // namespace Extra
} // namespace PSSG
