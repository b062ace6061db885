// dreRenderFrameData.h
// What the deferred renderer hands, once a frame, to the display nodes that
// it updates for drawing (particle systems, decals, weather, lightning):
// the camera of the frame and the frame's timing and environment. Plain
// values, read on the renderer's frame tasks; the nodes keep no pointer to
// them.
#pragma once

#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
} // namespace PSSG

namespace Tarvel
{
class drePostProcManager;
class wgaLevel;
// The frame's cameras: 0 the frame's camera with the anti-aliasing jitter,
// 9 the same without jitter, 10 the previous frame's camera, 11 the culling
// camera; the others default.
using dreViewSet = PSSG::PCameraSet;

struct dreCameraData
{
    // The camera's view followed by its projection (row vectors).
    PSSG::PMatrix4 m_viewProjection = PSSG::PMatrix4::identity();
    // The renderer's camera constants: the third row's x holds the
    // projection's horizontal scale and the fourth row's y its vertical
    // scale, whose reciprocals rebuild view-space x and y from the screen.
    PSSG::PMatrix4 m_cameraMatrix = PSSG::PMatrix4::identity();
    // Unit view direction and world position (w 0 and 1).
    PSSG::PVector4 m_forward = {0.0f, 0.0f, -1.0f, 0.0f};
    PSSG::PVector4 m_position = {0.0f, 0.0f, 0.0f, 1.0f};
    // The projection: a perspective's vertical field of view in degrees, or
    // an orthographic view's two extents (top and bottom).
    bool m_perspective = true;
    float m_fieldOfViewY = 60.0f;
    float m_orthographicExtents[2] = {};
};

struct dreFrameData
{
    // The night-and-day channels whose values the frame carries.
    static constexpr uint32_t c_nightDayChannelCount = 8;

    // Seconds since the previous frame.
    double m_timeStep = 0.0;
    // The level's wind (direction times strength, w 0).
    PSSG::PVector4 m_wind = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_nightDayValues[c_nightDayChannelCount] = {};
    // How many of the values the level gave; a channel past them reads 1.
    uint32_t m_nightDayCount = 0;
};

// What the application asks of one frame's rendering: filled by the
// application each frame, completed by the render manager and read by the
// frame-graph builder.
struct dreFrameRenderRequest
{
    PSSG::PCameraNode* m_cameraNode = nullptr;
    wgaLevel* m_level = nullptr;
    drePostProcManager* m_postProcManager = nullptr;
    // The application's debug-display flags (bit 0: debug drawing on).
    const uint32_t* m_debugDisplayFlags = nullptr;
    // The fraction of the back buffer the 3-D scene renders at.
    float m_renderScale = 1.0f;
    // The level's occlusion manager's culling switch.
    bool m_culling = true;
    // When clear the frame graph builds only the part after the 3-D scene.
    bool m_draw3D = true;
    bool m_postProcessAnd2D = true;
    bool m_renderTransientLayer = true;
    bool m_updateParticles = true;
    // Pixels at a reference width of 1920.
    uint32_t m_lightCullingScreenArea = 0;
    float m_lightCullingMinDistance = 0.0f;
    float m_wind[4] = {};
};

} // namespace Tarvel
