// dtoDebugDrawManager.cpp
#include "engine/display/displaytool/dtoDebugDrawManager.h"

#include "engine/appli/amaThreads.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstring>

namespace Tarvel
{
namespace
{
dtoDebugDrawManager* s_instance = nullptr;
} // namespace

dtoDebugDrawManager* dtoDebugDrawManager::s_create()
{
    if (s_instance == nullptr)
        s_instance = new dtoDebugDrawManager();
    return s_instance;
}

void dtoDebugDrawManager::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

dtoDebugDrawManager* dtoDebugDrawManager::s_getInstance() { return amaIsMainThread() ? s_instance : nullptr; }

dtoDebugDrawPrimitive* dtoDebugDrawManager::queue(int32_t kind, const float colour[4], int32_t mode)
{
    if (m_primitives.size() >= c_maxPrimitives)
        return nullptr;
    dtoDebugDrawPrimitive& primitive = m_primitives.push_back(dtoDebugDrawPrimitive());
    primitive.m_kind = kind;
    primitive.m_transform = PSSG::PMatrix4::identity();
    std::memcpy(primitive.m_colour, colour, sizeof(primitive.m_colour));
    primitive.m_flag = mode;
    const bool surface = kind == dtoDebugDrawPrimitive::KIND_BOX || kind == dtoDebugDrawPrimitive::KIND_QUAD ||
                         kind == dtoDebugDrawPrimitive::KIND_TRIANGLE;
    if (surface && (mode & c_modeOutline) != 0)
        primitive.m_colour[3] = 255.0f;
    return &primitive;
}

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

} // namespace Tarvel
