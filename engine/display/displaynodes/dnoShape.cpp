// dnoShape.cpp
#include "engine/display/displaynodes/dnoShape.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGElement.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// Draw modes of the debug-draw manager.
constexpr int32_t c_filled = 0;
constexpr int32_t c_outlines = 2;
// Half the edge of a new box or cylinder's bounding box.
constexpr float c_canonicalHalfExtent = 100.0f;
// The box inscribed in a cylinder: its bounding box scaled by 1/sqrt(2).
const float c_inscribed = 1.0f / std::sqrt(2.0f);

void setCanonicalBounds(PSSG::PNode& node)
{
    const float h = c_canonicalHalfExtent;
    node.setBounds(PSSG::PVector4{-h, -h, -h, 0.0f}, PSSG::PVector4{h, h, h, 0.0f});
}

// v rotated by the unit quaternion q: v + 2w (q x v) + 2 q x (q x v).
PSSG::PVector4 rotate(const PSSG::PVector4& q, float x, float y, float z)
{
    const float cx = q.y * z - q.z * y, cy = q.z * x - q.x * z, cz = q.x * y - q.y * x;
    const float dx = q.y * cz - q.z * cy, dy = q.z * cx - q.x * cz, dz = q.x * cy - q.y * cx;
    return PSSG::PVector4{x + 2.0f * (q.w * cx + dx), y + 2.0f * (q.w * cy + dy), z + 2.0f * (q.w * cz + dz), 0.0f};
}
} // namespace

// ---- dnoShape ---------------------------------------------------------------------

PSSG::PElement dnoShape::s_element("SHAPE", nullptr, &PSSG::PNode::s_element, nullptr, 0, 0);

dnoShape::dnoShape(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}

const PSSG::PElement* dnoShape::getElement() const { return &s_element; }

bool dnoShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void dnoShape::setDebugColor(const float colour[4]) { std::memcpy(m_debugColor, colour, sizeof(m_debugColor)); }

PSSG::PVector4 dnoShape::toLocal(const PSSG::PVector4& worldPoint) const
{
    return PSSG::PMatrix4::affineInverse(getGlobalMatrix()).transformPoint(worldPoint);
}

// ---- dnoBoxShape ------------------------------------------------------------------

PSSG::PElement dnoBoxShape::s_element("BOXSHAPE", &PSSG::PObject::s_create<dnoBoxShape>, &dnoShape::s_element, nullptr,
                                      0, 0);

dnoBoxShape::dnoBoxShape(PSSG::PDatabase* database, const char* name) : dnoShape(database, name)
{
    setCanonicalBounds(*this);
}

const PSSG::PElement* dnoBoxShape::getElement() const { return &s_element; }

bool dnoBoxShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void dnoBoxShape::debugDraw(const float colour[4], uint32_t)
{
    if (dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance())
        draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), colour, c_outlines);
}

void dnoBoxShape::debugDrawSecondary(const float colour[4], uint32_t)
{
    if (dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance())
        draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), colour, c_filled);
}

bool dnoBoxShape::containsPoint(const PSSG::PVector4& worldPoint) const
{
    const PSSG::PVector4 p = toLocal(worldPoint);
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool dnoBoxShape::intersectsVolume(const PSSG::Extra::POrientedBox& volume) const
{
    // Spheres around both boxes first: most volumes a level asks about are
    // far from most of its shapes, and the sphere test is a fraction of the
    // separating-axis test (and of turning the matrix into a rotation).
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    const PSSG::PMatrix4& world = getGlobalMatrix();
    const PSSG::PVector4 centre =
        world.transformPoint((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    const float half[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    float radius = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const PSSG::PVector4& row = world.m_rows[axis];
        radius += std::fabs(half[axis]) * std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
    }
    const PSSG::PVector4& e = volume.m_halfExtents;
    radius += std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    // The separating-axis test widens every projection a little (see
    // orientedBoxesOverlap): the spheres widen more, so they never refuse
    // what it would accept.
    radius *= 1.001f;
    const float dx = centre.x - volume.m_centre.x;
    const float dy = centre.y - volume.m_centre.y;
    const float dz = centre.z - volume.m_centre.z;
    if (dx * dx + dy * dy + dz * dz > radius * radius)
        return false;
    PSSG::Extra::POrientedBox own;
    PSSG::Extra::transformBoundingBox(&own, getBoundsMin(), getBoundsMax(), getGlobalMatrix());
    return PSSG::Extra::orientedBoxesOverlap(volume, own);
}

// ---- dnoCylinderShape -------------------------------------------------------------

PSSG::PElement dnoCylinderShape::s_element("CYLINDERSHAPE", &PSSG::PObject::s_create<dnoCylinderShape>,
                                           &dnoShape::s_element, nullptr, 0, 0);

dnoCylinderShape::dnoCylinderShape(PSSG::PDatabase* database, const char* name) : dnoShape(database, name)
{
    setCanonicalBounds(*this);
}

const PSSG::PElement* dnoCylinderShape::getElement() const { return &s_element; }

bool dnoCylinderShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void dnoCylinderShape::draw(const float colour[4], int32_t mode) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // The drawn cylinder stands on its transform's origin: lift it to the
    // bottom of the bounding box.
    PSSG::PMatrix4 transform = getGlobalMatrix();
    const PSSG::PVector4 base = transform.transformPoint(0.0f, 0.0f, getBoundsMin().z);
    transform.m_rows[3] = PSSG::PVector4{base.x, base.y, base.z, 1.0f};
    draw->drawCylinder(transform, c_radius, getBoundsMax().z - getBoundsMin().z, colour, mode);
}

void dnoCylinderShape::debugDraw(const float colour[4], uint32_t) { draw(colour, c_outlines); }

void dnoCylinderShape::debugDrawSecondary(const float colour[4], uint32_t) { draw(colour, c_filled); }

bool dnoCylinderShape::containsLocal(const PSSG::PVector4& p) const
{
    return p.z >= getBoundsMin().z && p.z <= getBoundsMax().z && p.x * p.x + p.y * p.y <= c_radius * c_radius;
}

bool dnoCylinderShape::containsPoint(const PSSG::PVector4& worldPoint) const
{
    return containsLocal(toLocal(worldPoint));
}

bool dnoCylinderShape::intersectsVolume(const PSSG::Extra::POrientedBox& volume) const
{
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    PSSG::Extra::POrientedBox inscribed;
    PSSG::Extra::transformBoundingBox(
        &inscribed, PSSG::PVector4{lo.x * c_inscribed, lo.y * c_inscribed, lo.z * c_inscribed, 0},
        PSSG::PVector4{hi.x * c_inscribed, hi.y * c_inscribed, hi.z * c_inscribed, 0}, getGlobalMatrix());
    if (PSSG::Extra::orientedBoxesOverlap(volume, inscribed))
        return true;
    const PSSG::PVector4& e = volume.m_halfExtents;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PSSG::PVector4 offset =
            rotate(volume.m_rotation, (k & 1) != 0 ? e.x : -e.x, (k & 2) != 0 ? e.y : -e.y, (k & 4) != 0 ? e.z : -e.z);
        const PSSG::PVector4 corner{volume.m_centre.x + offset.x, volume.m_centre.y + offset.y,
                                    volume.m_centre.z + offset.z, 0.0f};
        if (containsLocal(toLocal(corner)))
            return true;
    }
    return false;
}

} // namespace Tarvel
