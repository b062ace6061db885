// dtoDebugDrawManager.cpp
#include "engine/display/displaytool/dtoDebugDrawManager.h"

#include "engine/appli/amaThreads.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGOS.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// Holds the one debug-draw manager and turns each draw request into a plain record in one of two
// per-frame lists, to be read back later by index. Single shapes go through queue, which tests the
// capacity, appends a record with defaults and hands it back, so that the caller fills in the
// fields its kind uses. drawLines bypasses that path and appends to a separate line list with a
// capacity of its own. drawLightShape sits on top and builds a light's picture from the other draw
// calls. Both lists keep growing until clearFrame empties them, so it has to run once per frame.
dtoDebugDrawManager* s_instance = nullptr;
} // namespace

// Creation takes no lock, so the first call must not overlap another. Unlike s_getInstance, this
// returns the pointer on whichever thread calls it.
dtoDebugDrawManager* dtoDebugDrawManager::s_create()
{
    if (s_instance == nullptr)
        s_instance = new dtoDebugDrawManager();
    return s_instance;
}

void dtoDebugDrawManager::s_destroy()
{
    delete s_instance;
    // Resetting the pointer makes s_getInstance return null again and lets a later s_create build
    // a new manager. Without it both would hand out the deleted one. Pointers that callers kept
    // from before are dead after this.
    s_instance = nullptr;
}

dtoDebugDrawManager* dtoDebugDrawManager::s_getInstance() { return amaIsMainThread() ? s_instance : nullptr; }

// The returned pointer refers to an element inside m_primitives, so a caller fills it at once and
// does not keep it across another queue call, which may move the elements. colour must point to
// four floats.
dtoDebugDrawPrimitive* dtoDebugDrawManager::queue(int32_t kind, const float colour[4], int32_t mode)
{
    if (m_primitives.size() >= c_maxPrimitives)
        return nullptr;
    dtoDebugDrawPrimitive& primitive = m_primitives.push_back(dtoDebugDrawPrimitive());
    primitive.m_kind = kind;
    // Kinds given in world points, such as lines, spheres, quads and arrows, never set a transform
    // themselves and rely on this identity.
    primitive.m_transform = PSSG::PMatrix4::identity();
    std::memcpy(primitive.m_colour, colour, sizeof(primitive.m_colour));
    primitive.m_flag = mode;
    const bool surface = kind == dtoDebugDrawPrimitive::KIND_BOX || kind == dtoDebugDrawPrimitive::KIND_QUAD ||
                         kind == dtoDebugDrawPrimitive::KIND_TRIANGLE;
    // Only these three kinds have their alpha raised. A box queued with alpha 70 and mode 0x2 is
    // stored with 255, while a sphere, cone or frustum with the same arguments keeps 70, which the
    // translucent shapes of drawLightShape depend on.
    if (surface && (mode & c_modeOutline) != 0)
        primitive.m_colour[3] = 255.0f;
    return &primitive;
}

// Shared by the kinds that need no more than a matrix and one size. What the size means, a radius
// or a length, depends on the kind.
bool dtoDebugDrawManager::queuePlaced(int32_t kind, const PSSG::PMatrix4& transform, float size, const float colour[4],
                                      int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(kind, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    primitive->m_size = size;
    return true;
}

bool dtoDebugDrawManager::drawAtTransform(const PSSG::PMatrix4& transform, float size, const float colour[4],
                                          int32_t flag)
{
    return queuePlaced(dtoDebugDrawPrimitive::KIND_MARKER, transform, size, colour, flag);
}

bool dtoDebugDrawManager::drawEditorMarker(const PSSG::PMatrix4& transform, float size, int32_t count)
{
    static constexpr float c_white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_MARKER, c_white, 0);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    primitive->m_size = size;
    // Shares its kind with drawAtTransform, which leaves the height at 0, so a height above 0
    // marks a record that came from here with a ray count.
    primitive->m_height = float(count);
    return true;
}

bool dtoDebugDrawManager::drawLine(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4],
                                   float lineParameter)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_LINE, colour, c_modeOutline);
    if (primitive == nullptr)
        return false;
    primitive->m_points[0] = from;
    primitive->m_points[1] = to;
    primitive->m_size = lineParameter;
    return true;
}

bool dtoDebugDrawManager::drawLine(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4],
                                   float lineParameter, int32_t mode)
{
    // The caller's other bits survive: mode 0x1 is stored as 0x3, and mode 0 gives the same record
    // as the overload without a mode.
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_LINE, colour, mode | c_modeOutline);
    if (primitive == nullptr)
        return false;
    primitive->m_points[0] = from;
    primitive->m_points[1] = to;
    primitive->m_size = lineParameter;
    return true;
}

bool dtoDebugDrawManager::drawBox(const PSSG::PMatrix4& transform, const PSSG::PVector4& minimum,
                                  const PSSG::PVector4& maximum, const float colour[4], int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_BOX, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    // The corners are stored as given, neither transformed nor sorted, so the caller passes the
    // smaller one first.
    primitive->m_points[0] = minimum;
    primitive->m_points[1] = maximum;
    return true;
}

bool dtoDebugDrawManager::drawSphere(const PSSG::PVector4& centre, float radius, const float colour[4], int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_SPHERE, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_points[0] = centre;
    primitive->m_size = radius;
    return true;
}

bool dtoDebugDrawManager::drawCylinder(const PSSG::PMatrix4& transform, float radius, float height,
                                       const float colour[4], int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_CYLINDER, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    primitive->m_size = radius;
    primitive->m_height = height;
    return true;
}

bool dtoDebugDrawManager::drawSegment(const PSSG::PVector4& from, const PSSG::PVector4& to, const float fromColour[4],
                                      const float toColour[4])
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_SEGMENT, fromColour, c_modeOutline);
    if (primitive == nullptr)
        return false;
    primitive->m_points[0] = from;
    primitive->m_points[1] = to;
    // The start colour went in through queue. The end colour is copied whole, alpha included, so a
    // segment can also fade along its length.
    std::memcpy(primitive->m_endColour, toColour, sizeof(primitive->m_endColour));
    return true;
}

bool dtoDebugDrawManager::drawQuad(const PSSG::PVector4 corners[4], const float colour[4], int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_QUAD, colour, mode);
    if (primitive == nullptr)
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        primitive->m_points[i] = corners[i];
    return true;
}

bool dtoDebugDrawManager::drawTriangle(const PSSG::PMatrix4& transform, const PSSG::PVector4 corners[3],
                                       const float colour[4], int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_TRIANGLE, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    for (uint32_t i = 0; i < 3; ++i)
        primitive->m_points[i] = corners[i];
    return true;
}

bool dtoDebugDrawManager::drawHemisphere(const PSSG::PMatrix4& transform, float radius, const float colour[4],
                                         int32_t mode)
{
    return queuePlaced(dtoDebugDrawPrimitive::KIND_HEMISPHERE, transform, radius, colour, mode);
}

bool dtoDebugDrawManager::drawCircle(const PSSG::PMatrix4& transform, float radius, const float colour[4], int32_t mode)
{
    return queuePlaced(dtoDebugDrawPrimitive::KIND_CIRCLE, transform, radius, colour, mode);
}

bool dtoDebugDrawManager::drawDirection(const PSSG::PMatrix4& transform, float length, const float colour[4],
                                        int32_t mode)
{
    return queuePlaced(dtoDebugDrawPrimitive::KIND_DIRECTION, transform, length, colour, mode);
}

bool dtoDebugDrawManager::drawAxes(const PSSG::PMatrix4& transform, float size)
{
    constexpr float c_white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    return queuePlaced(dtoDebugDrawPrimitive::KIND_AXES, transform, size, c_white, c_modeOutline);
}

void dtoDebugDrawManager::drawLines(uint32_t /*flag*/, const PSSG::PVector4* points, const PSSG::PVector4* colours,
                                    const uint16_t* indices, uint32_t count, const PSSG::PMatrix4* transform,
                                    uint32_t /*reserved*/)
{
    if (points == nullptr || colours == nullptr)
        return;
    auto place = [&](uint32_t index)
    {
        const PSSG::PVector4& p = points[index];
        return transform != nullptr ? transform->transformPoint(p) : p;
    };
    // Comparing i + 1 with count drops an unpaired last entry and copes with a count of 0, where
    // count - 1 would wrap around. With count 5, i takes the values 0 and 2, and the fifth entry
    // is ignored. The capacity is tested before each line, so a large request is cut short rather
    // than refused.
    for (uint32_t i = 0; i + 1 < count && m_lines.size() < c_maxLines; i += 2)
    {
        const uint32_t a = indices != nullptr ? indices[i] : i;
        const uint32_t b = indices != nullptr ? indices[i + 1] : i + 1;
        dtoDebugDrawLine& line = m_lines.push_back(dtoDebugDrawLine());
        line.m_from = place(a);
        line.m_to = place(b);
        line.m_fromColour = colours[a];
        line.m_toColour = colours[b];
    }
}

bool dtoDebugDrawManager::drawCubemapProbe(const PSSG::PMatrix4& transform, float size, const PSSG::PTexture* texture,
                                           float brightness)
{
    static constexpr float c_white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_CUBEMAP_PROBE, c_white, 0);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    primitive->m_size = size;
    // Only the pointer is kept, so the texture has to outlive the queued record.
    primitive->m_texture = texture;
    primitive->m_brightness = brightness;
    return true;
}

bool dtoDebugDrawManager::drawVolumeTexture(const PSSG::PMatrix4& transform, const PSSG::PTexture* texture)
{
    static constexpr float c_white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_VOLUME_TEXTURE, c_white, 0);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = transform;
    primitive->m_texture = texture;
    return true;
}

bool dtoDebugDrawManager::drawCone(const PSSG::PMatrix4& transform, float radius, float halfLength,
                                   const float colour[4], int32_t mode)
{
    // The early return matters: with a full queue nothing was appended, and back() below would be
    // an earlier primitive, whose height would be overwritten.
    if (!queuePlaced(dtoDebugDrawPrimitive::KIND_CONE, transform, radius, colour, mode))
        return false;
    m_primitives.back().m_height = halfLength;
    return true;
}

bool dtoDebugDrawManager::drawArrow(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4],
                                    int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_ARROW, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_points[0] = from;
    primitive->m_points[1] = to;
    return true;
}

bool dtoDebugDrawManager::drawFrustum(const PSSG::PMatrix4& viewProjection, const float colour[4], int32_t mode)
{
    dtoDebugDrawPrimitive* primitive = queue(dtoDebugDrawPrimitive::KIND_FRUSTUM, colour, mode);
    if (primitive == nullptr)
        return false;
    primitive->m_transform = viewProjection;
    return true;
}

// Queues up to three primitives: the reach shape, then one or two frusta. Each result is dropped,
// so a queue that fills up midway leaves the picture incomplete without telling the caller.
void dtoDebugDrawManager::drawLightShape(const PSSG::PLightNode& light, const PSSG::PMatrix4* viewProjection,
                                         const float colour[4], int32_t mode)
{
    // The reach is seen through what it surrounds: translucent outlines.
    static constexpr float c_reachAlpha = 70.0f;
    const int32_t outline = mode | c_modeOutline;
    const PSSG::PMatrix4& global = light.getGlobalMatrix();
    const PSSG::PVector4 position{global.m_rows[3].x, global.m_rows[3].y, global.m_rows[3].z, 1.0f};
    const float reach = light.m_attenuation;
    switch (light.m_type)
    {
    case PSSG::PLightNode::c_directionalCull:
    case PSSG::PLightNode::c_directional:
    {
        // Arrows are not among the kinds whose alpha queue raises, so full opacity is set here by
        // hand.
        const float opaque[4] = {colour[0], colour[1], colour[2], 255.0f};
        (void)drawArrow(position, global.transformPoint(0.0f, 0.0f, -100.0f), opaque, outline);
        break;
    }
    case PSSG::PLightNode::c_point:
    {
        // Always the light's own colour: a point light's reach reads the
        // same whatever highlights it.
        const float own[4] = {light.m_color[0] * 255.0f, light.m_color[1] * 255.0f, light.m_color[2] * 255.0f,
                              c_reachAlpha};
        (void)drawSphere(position, reach, own, c_modeOutline);
        break;
    }
    case PSSG::PLightNode::c_spot:
    {
        // The cone's centre lies half the reach down the light's direction,
        // its -z axis.
        const PSSG::PVector4& z = global.m_rows[2];
        const float length = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
        // Dividing by the axis length cancels any scale in the matrix: with reach 10 and an axis
        // of length 2, along is -2.5 and the centre moves 5 units. A zero axis leaves the cone
        // centred on the light instead of dividing by zero.
        const float along = length > 0.0f ? -0.5f * reach / length : 0.0f;
        PSSG::PMatrix4 placed = global;
        placed.m_rows[3].x += z.x * along;
        placed.m_rows[3].y += z.y * along;
        placed.m_rows[3].z += z.z * along;
        // The outer angle is the full opening in degrees, so it is halved and converted to
        // radians. An angle of 90 with reach 10 gives 10 * tan(45 degrees), a base radius of 10.
        // The radius grows without limit as the angle nears 180.
        const float radius = reach * std::tan(light.m_outerConeAngle * 0.5f * 0.017453292f);
        const float translucent[4] = {colour[0], colour[1], colour[2], c_reachAlpha};
        (void)drawCone(placed, radius, reach * 0.5f, translucent, outline);
        break;
    }
    // Other light types have no reach shape but still go on to the shadow test below.
    default:
        break;
    }
    if (viewProjection == nullptr)
        return;
    if (light.m_type == PSSG::PLightNode::c_directionalCull)
    {
        const float translucent[4] = {colour[0], colour[1], colour[2], c_reachAlpha};
        (void)drawFrustum(*viewProjection, translucent, outline);
    }
    // Independent of the test above: a culled directional light that also casts a shadow queues
    // two frusta from the same matrix, one in the caller's colour and one in grey.
    if (light.m_shadowType != PSSG::PLightNode::c_shadowNone)
    {
        static constexpr float c_shadowGrey[4] = {120.0f, 120.0f, 120.0f, 90.0f};
        (void)drawFrustum(*viewProjection, c_shadowGrey, outline);
    }
}

} // namespace Tarvel
