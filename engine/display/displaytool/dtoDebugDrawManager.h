// dtoDebugDrawManager.h
// The debug-draw queue of the editor and development tools: primitives
// queued for the current frame and drawn by the renderer afterwards. The
// instance is handed out only on the main thread (null elsewhere), so queueing
// needs no lock. Only the queueing side of sized primitives lives here.
#pragma once

#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
// One queued primitive. Its kind says which fields it uses: a marker its
// transform and size; a line its two points (m_size: the line parameter); a
// box its transform and its corners (minimum, maximum) in the transform's
// space; a sphere its first point (the centre) and size (the radius); a
// cylinder its transform, size (the radius) and height.
struct dtoDebugDrawPrimitive
{
    enum Kind : int32_t
    {
        KIND_MARKER = 0,
        KIND_LINE,
        KIND_BOX,
        KIND_SPHERE,
        KIND_CYLINDER,
    };
    PSSG::PMatrix4 m_transform;
    float m_size = 0.0f;
    float m_colour[4] = {0, 0, 0, 0}; // RGBA, 0-255
    int32_t m_flag = 0;               // the draw mode: bit 0x2 outlines only
    int32_t m_kind = KIND_MARKER;
    PSSG::PVector4 m_points[2] = {};
    float m_height = 0.0f;
};

class dtoDebugDrawManager
{
public:
    // Queue capacity per frame; requests beyond it are dropped, so one
    // runaway tool cannot grow the queue without bound.
    static constexpr uint32_t c_maxPrimitives = 200000;

    // Creates the instance (once; later calls return the existing one).
    static dtoDebugDrawManager* s_create();
    static void s_destroy();
    // The instance on the main thread (g_mainThreadID); null on any other
    // thread or before s_create.
    static dtoDebugDrawManager* s_getInstance();

    // Queues a primitive of the given size at transform, colour RGBA on the
    // 0-255 scale. False (nothing queued) when the frame's queue is full.
    bool drawAtTransform(const PSSG::PMatrix4& transform, float size, const float colour[4], int32_t flag);
    // Queues a line between two world points; lineParameter is the first
    // value of the line's options (its width class). Lines draw as outlines.
    bool drawLine(const PSSG::PVector4& from, const PSSG::PVector4& to, const float colour[4], float lineParameter);
    // Queues the box minimum..maximum placed by transform.
    bool drawBox(const PSSG::PMatrix4& transform, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                 const float colour[4], int32_t mode);
    bool drawSphere(const PSSG::PVector4& centre, float radius, const float colour[4], int32_t mode);
    // A cylinder standing on the transform's z axis.
    bool drawCylinder(const PSSG::PMatrix4& transform, float radius, float height, const float colour[4], int32_t mode);

    uint32_t getPrimitiveCount() const { return m_primitives.size(); }
    // Null outside 0..count-1.
    const dtoDebugDrawPrimitive* getPrimitive(uint32_t index) const
    {
        return index < m_primitives.size() ? &m_primitives[index] : nullptr;
    }
    // Drops the frame's primitives.
    void clearFrame() { m_primitives.clear(); }

private:
    // A new primitive of kind, or null when the frame's queue is full.
    dtoDebugDrawPrimitive* queue(int32_t kind, const float colour[4], int32_t mode);

    CommonCore::tvVector<dtoDebugDrawPrimitive> m_primitives;
};

} // namespace Tarvel
