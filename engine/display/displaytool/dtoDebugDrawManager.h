// dtoDebugDrawManager.h
// The debug-draw queue of the editor and development tools: primitives
// queued for the current frame and drawn by the renderer afterwards. The
// instance is handed out only on the main thread (null elsewhere), so queueing
// needs no lock. Only the queueing side of sized primitives and of lines
// (the scene graph's camera and light walks draw through it) lives here.
#pragma once

#include "common/commoncore/tvVector.h"
#include "scenegraph/extra/PSSGExtraVisitors.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PLightNode;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
// One queued primitive. Its kind says which fields it uses: a marker its
// transform and size; a line its two points (m_size: the line parameter); a
// box its transform and its corners (minimum, maximum) in the transform's
// space; a sphere its first point (the centre) and size (the radius); a
// cylinder its transform, size (the radius) and height; a segment its two
// points, coloured m_colour at the first and m_endColour at the second; a
// quad its four points; a triangle its transform and three points in the
// transform's space; a hemisphere (the half above the transform's xy
// plane), a circle (in that plane), a direction marker (along its z axis)
// and axes their transform and size (the radius or length). A cube-map
// probe is a sphere at its transform, size its radius, showing m_texture
// scaled by m_brightness; a volume texture shows m_texture's texels in the
// unit box placed by its transform. A cone is its transform, size (the
// radius of its base) and height (half its length); an arrow its two points
// (from its tail to its head); a frustum the clip-space box of its
// transform, a view-projection matrix.
struct dtoDebugDrawPrimitive
{
    enum Kind : int32_t
    {
        KIND_MARKER = 0,
        KIND_LINE,
        KIND_BOX,
        KIND_SPHERE,
        KIND_CYLINDER,
        KIND_SEGMENT,
        KIND_QUAD,
        KIND_TRIANGLE,
        KIND_HEMISPHERE,
        KIND_CIRCLE,
        KIND_DIRECTION,
        KIND_AXES,
        KIND_CUBEMAP_PROBE,
        KIND_VOLUME_TEXTURE,
        KIND_CONE,
        KIND_ARROW,
        KIND_FRUSTUM,
    };
    PSSG::PMatrix4 m_transform;
    float m_size = 0.0f;
    float m_colour[4] = {0, 0, 0, 0}; // RGBA, 0-255
    int32_t m_flag = 0;               // the draw mode: bit 0x2 outlines only
    int32_t m_kind = KIND_MARKER;
    PSSG::PVector4 m_points[4] = {};
    float m_height = 0.0f;
    float m_endColour[4] = {0, 0, 0, 0};
    const PSSG::PTexture* m_texture = nullptr; // probes and volume textures; not owned
    float m_brightness = 0.0f;
};

// One line queued by drawLines, its ends already transformed.
struct dtoDebugDrawLine
{
    PSSG::PVector4 m_from;
    PSSG::PVector4 m_to;
    PSSG::PVector4 m_fromColour; // RGBA, 0-1
    PSSG::PVector4 m_toColour;
};

class dtoDebugDrawManager : public PSSG::Extra::PDebugLineDrawer
{
public:
    // Queue capacity per frame; requests beyond it are dropped, so one
    // runaway tool cannot grow the queue without bound.
    static constexpr uint32_t c_maxPrimitives = 200000;
    static constexpr uint32_t c_maxLines = 200000;
    // The draw-mode bit that draws triangles, quads and the faces of boxes
    // as their edges, at full opacity; lines and segments always carry it.
    static constexpr int32_t c_modeOutline = 0x2;

    // Creates the instance (once; later calls return the existing one).
    static dtoDebugDrawManager* s_create();
    static void s_destroy();
    // The instance on the main thread (g_mainThreadID); null on any other
    // thread or before s_create.
    static dtoDebugDrawManager* s_getInstance();

    // Queues a primitive of the given size at transform, colour RGBA on the
    // 0-255 scale. False (nothing queued) when the frame's queue is full.
    bool drawAtTransform(const PSSG::PMatrix4& transform, float size, const float colour[4], int32_t flag);
    // Queues the editor's marker of a placed object at transform: size and
    // the count of its rays (kept as the primitive's height), in white.
    bool drawEditorMarker(const PSSG::PMatrix4& transform, float size, int32_t count);
    // Queues a line between two world points; lineParameter is the first
    // value of the line's options (its width class). Lines draw as outlines.
    bool drawLine(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4], float lineParameter);
    // The same with the draw flags of the request (bit 0x1: the selected
    // look); the outline bit is always added.
    bool drawLine(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4], float lineParameter,
                  int32_t mode);
    // Queues the box minimum..maximum placed by transform.
    bool drawBox(const PSSG::PMatrix4& transform, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                 const float colour[4], int32_t mode);
    bool drawSphere(const PSSG::PVector4& centre, float radius, const float colour[4], int32_t mode);
    // A cylinder standing on the transform's z axis.
    bool drawCylinder(const PSSG::PMatrix4& transform, float radius, float height, const float colour[4], int32_t mode);
    // A line between two world points shading from one colour to the other.
    bool drawSegment(const PSSG::PVector4& from, const PSSG::PVector4& to, const float fromColour[4],
                     const float toColour[4]);
    // The quad of four world corners, in order around its border.
    bool drawQuad(const PSSG::PVector4 corners[4], const float colour[4], int32_t mode);
    bool drawTriangle(const PSSG::PMatrix4& transform, const PSSG::PVector4 corners[3], const float colour[4],
                      int32_t mode);
    bool drawHemisphere(const PSSG::PMatrix4& transform, float radius, const float colour[4], int32_t mode);
    bool drawCircle(const PSSG::PMatrix4& transform, float radius, const float colour[4], int32_t mode);
    bool drawDirection(const PSSG::PMatrix4& transform, float length, const float colour[4], int32_t mode);
    // The transform's three axes, size long, in red, green and blue.
    bool drawAxes(const PSSG::PMatrix4& transform, float size);
    // A sphere of radius size at transform showing a cube-map capture
    // (texture, may be null) scaled by brightness.
    bool drawCubemapProbe(const PSSG::PMatrix4& transform, float size, const PSSG::PTexture* texture, float brightness);
    // The texels of a volume texture in the unit box placed by transform.
    bool drawVolumeTexture(const PSSG::PMatrix4& transform, const PSSG::PTexture* texture);
    // A cone around the transform's z axis, base radius, halfLength from
    // its centre to its base and to its tip.
    bool drawCone(const PSSG::PMatrix4& transform, float radius, float halfLength, const float colour[4], int32_t mode);
    bool drawArrow(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4], int32_t mode);
    // The volume that viewProjection maps onto the clip-space box.
    bool drawFrustum(const PSSG::PMatrix4& viewProjection, const float colour[4], int32_t mode);

    // ---- Lights -----------------------------------------------------------------
    // A light's reach, as outlines: an arrow 100 units down the light's -z
    // axis for a directional light (types 2 and 3, colour opaque); a sphere
    // of the attenuation radius in the light's own colour for a point light;
    // for a spot light a cone of the outer angle, as long as the
    // attenuation, along -z. Alphas are 70. When viewProjection (the light's
    // camera) is given, a culled directional light adds its frustum in
    // colour and a light with a shadow type its shadow frustum in grey.
    void drawLightShape(const PSSG::PLightNode& light, const PSSG::PMatrix4* viewProjection, const float colour[4],
                        int32_t mode);
    // The size of the editor's light markers that have no radius of their
    // own: small (2) while the setting is on, else 20.
    static constexpr float c_smallLightSize = 2.0f;
    static constexpr float c_largeLightSize = 20.0f;
    void setSmallLights(bool small) { m_smallLights = small; }
    bool isSmallLights() const { return m_smallLights; }
    float getLightFallbackSize() const { return m_smallLights ? c_smallLightSize : c_largeLightSize; }

    uint32_t getPrimitiveCount() const { return m_primitives.size(); }
    // Null outside 0..count-1.
    const dtoDebugDrawPrimitive* getPrimitive(uint32_t index) const
    {
        return index < m_primitives.size() ? &m_primitives[index] : nullptr;
    }
    // Queues count / 2 lines (see PDebugLineDrawer): by index pairs, or by
    // pairs of consecutive points without indices; points are taken through
    // transform when given. Lines beyond the frame's capacity are dropped.
    // flag and reserved are not used.
    void drawLines(uint32_t flag, const PSSG::PVector4* points, const PSSG::PVector4* colours, const uint16_t* indices,
                   uint32_t count, const PSSG::PMatrix4* transform, uint32_t reserved) override;
    uint32_t getLineCount() const { return m_lines.size(); }
    // Null outside 0..count-1.
    const dtoDebugDrawLine* getLine(uint32_t index) const { return index < m_lines.size() ? &m_lines[index] : nullptr; }

    // Drops the frame's primitives and lines.
    void clearFrame()
    {
        m_primitives.clear();
        m_lines.clear();
    }

private:
    // A new primitive of kind, or null when the frame's queue is full.
    // Outlined surfaces are drawn at full opacity.
    dtoDebugDrawPrimitive* queue(int32_t kind, const float colour[4], int32_t mode);
    // A primitive of kind placed by transform with size.
    bool queuePlaced(int32_t kind, const PSSG::PMatrix4& transform, float size, const float colour[4], int32_t mode);

    CommonCore::tvVector<dtoDebugDrawPrimitive> m_primitives;
    CommonCore::tvVector<dtoDebugDrawLine> m_lines;
    bool m_smallLights = false;
};

} // namespace Tarvel
