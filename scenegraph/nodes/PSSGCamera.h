// PSSGCamera.h
// The engine's working cameras: the projection block shared with camera
// nodes, PCamera (world, view and projection matrices for the renderer, the
// picker and the world) and PCameraSet with the renderer's sub-pixel jitter.
// Matrices are row-vector (a point times the matrix). Every projection maps
// the near plane to depth +1 and the far plane to -1, so after the device
// remap the near plane is at 1 and the far plane at 0 (reversed depth).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;

// The full 4 x 4 product: a point times the result is the point times a,
// then times b.
TV_EXPORT PMatrix4 multiplyMatrices(const PMatrix4& a, const PMatrix4& b);

// The projection parameters and the projection matrix built from them.
struct TV_EXPORT PCameraProjection
{
    // Meaning of m_parameters by mode.
    enum
    {
        // Symmetric perspective: the vertical field of view in degrees and
        // the aspect ratio, width / height.
        c_fov = 0,
        c_aspect = 1,
        // Asymmetric perspective: half-angles in degrees.
        c_fovRight = 0,
        c_fovLeft = 1,
        c_fovTop = 2,
        c_fovBottom = 3,
        // Orthographic extents; the aspect is computed by build().
        c_bottom = 0,
        c_left = 1,
        c_right = 2,
        c_orthoAspect = 3,
    };

    float m_nearPlane = 0.1f;
    float m_farPlane = 10000.0f;
    bool m_isPerspective = true;
    bool m_isSymmetric = true; // perspective only
    float m_top = 0.0f;        // orthographic only
    float m_parameters[4] = {45.0f, 1.0f, 0.0f, 0.0f};
    PMatrix4 m_projection = PMatrix4::identity();

    // Rebuilds m_projection from the parameters (orthographic: also the
    // aspect). Whoever changes a parameter calls it.
    void build();
    // Stores degrees in the first parameter and rebuilds when it differs
    // from the stored value (a NaN always differs); true when it did. The
    // mode is not looked at.
    bool setFOV(float degrees);
};

class TV_EXPORT PCamera
{
public:
    // Default projection, built; the world matrix is the identity and the
    // view matrices are not computed until updateMatrices.
    PCamera();
    // The node's projection block, its global matrix as world matrix, its
    // inverse global and view-projection matrices; then the device
    // view-projection. The node's matrices are taken as they are.
    explicit PCamera(const PCameraNode& source);

    PCameraProjection& getProjection() { return m_projection; }
    const PCameraProjection& getProjection() const { return m_projection; }
    const PMatrix4& getProjectionMatrix() const { return m_projection.m_projection; }
    // Rebuilds the projection matrix from the block.
    void updateProjection() { m_projection.build(); }
    // Sets the field-of-view parameter; rebuilds only when it changes.
    void setFOV(float degrees) { m_projection.setFOV(degrees); }

    const PMatrix4& getWorldMatrix() const { return m_worldMatrix; }
    void setWorldMatrix(const PMatrix4& matrix) { m_worldMatrix = matrix; }
    // The view matrix from the world matrix, then the view-projection and
    // the device view-projection.
    void updateMatrices();
    const PMatrix4& getViewMatrix() const { return m_viewMatrix; }
    const PMatrix4& getViewProjectionMatrix() const { return m_viewProjection; }
    // The view-projection followed by the remap of depth -1..1 to 0..1.
    const PMatrix4& getDeviceViewProjectionMatrix() const { return m_deviceViewProjection; }

private:
    void updateDeviceViewProjection();

    PCameraProjection m_projection;
    PMatrix4 m_worldMatrix;
    PMatrix4 m_viewMatrix;
    PMatrix4 m_viewProjection;
    PMatrix4 m_deviceViewProjection;
};

// The cameras the renderer draws one frame with.
struct TV_EXPORT PCameraSet
{
    static constexpr uint32_t c_maxCameras = 12;
    // Sample counts above this use this many: the Halton tables hold 16.
    static constexpr uint32_t c_maxJitterSamples = 16;

    uint32_t m_cameraCount = 0; // in use, from the front
    PCamera m_cameras[c_maxCameras];
    float m_jitterScale = 1.0f;
    uint32_t m_jitterSampleCount = 1;

    // Shifts every camera in use by a sub-pixel offset from the Halton
    // sequences (bases 2 and 3), point frame % count, scaled by the jitter
    // scale: the projections change in place and the view matrices are
    // recomputed. Does nothing when the sample count, width or height is 0.
    void applySubPixelJitter(uint64_t frame, uint32_t width, uint32_t height);
    // Entry index (from 1) of the Halton sequence in base.
    static float halton(uint32_t index, uint32_t base);
};

} // namespace PSSG
