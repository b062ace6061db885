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
// One primitive queued by drawAtTransform.
struct dtoDebugDrawPrimitive
{
    PSSG::PMatrix4 m_transform;
    float m_size = 0.0f;
    float m_colour[4] = {0, 0, 0, 0}; // RGBA, 0-255
    int32_t m_flag = 0;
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

    uint32_t getPrimitiveCount() const { return m_primitives.size(); }
    // Null outside 0..count-1.
    const dtoDebugDrawPrimitive* getPrimitive(uint32_t index) const
    {
        return index < m_primitives.size() ? &m_primitives[index] : nullptr;
    }
    // Drops the frame's primitives.
    void clearFrame() { m_primitives.clear(); }

private:
    CommonCore::tvVector<dtoDebugDrawPrimitive> m_primitives;
};

} // namespace Tarvel
