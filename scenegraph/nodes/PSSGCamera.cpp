// PSSGCamera.cpp
#include "scenegraph/nodes/PSSGCamera.h"

#include "scenegraph/nodes/PSSGCameraNode.h"

#include <cmath>

namespace PSSG
{
namespace
{
// Pi / 180; the tangents in build() take radians while the parameters are kept in degrees.
constexpr float c_degreesToRadians = 0.017453292f;

// Device depth: -1..1 becomes 0..1 (z' = z / 2 + w / 2).
const PMatrix4 c_depthRemap = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};

// Lets the matrix product index a row whose fields are named; a column other than 0 to 2 reads w.
float component(const PVector4& row, int32_t column)
{
    switch (column)
    {
    case 0:
        return row.x;
    case 1:
        return row.y;
    case 2:
        return row.z;
    default:
        return row.w;
    }
}
} // namespace

// Row i of the result is row i of a times b, so with row vectors the left operand is applied
// first. Swapping the operands gives a different transform.
PMatrix4 multiplyMatrices(const PMatrix4& a, const PMatrix4& b)
{
    PMatrix4 result;
    for (int32_t row = 0; row < 4; ++row)
    {
        float sums[4];
        for (int32_t column = 0; column < 4; ++column)
        {
            float sum = 0.0f;
            for (int32_t k = 0; k < 4; ++k)
                sum += component(a.m_rows[row], k) * component(b.m_rows[k], column);
            sums[column] = sum;
        }
        result.m_rows[row] = PVector4{sums[0], sums[1], sums[2], sums[3]};
    }
    return result;
}

// ---- PCameraProjection ------------------------------------------------------------

void PCameraProjection::build()
{
    // The divisions below need the two planes to differ, and likewise a non-zero aspect or
    // opposite extents that differ.
    const float n = m_nearPlane;
    const float f = m_farPlane;
    PMatrix4& p = m_projection;
    if (m_isPerspective && m_isSymmetric)
    {
        // Cotangent of half the vertical angle: 45 degrees gives 1 / tan(22.5) = 2.414, so a
        // larger angle gives a smaller scale.
        const float c = 1.0f / std::tan(m_parameters[c_fov] * c_degreesToRadians * 0.5f);
        p.m_rows[0] = PVector4{c / m_parameters[c_aspect], 0, 0, 0};
        p.m_rows[1] = PVector4{0, c, 0, 0};
        // Near and far in swapped roles: near maps to +1, far to -1.
        p.m_rows[2] = PVector4{0, 0, (f + n) / (f - n), -1};
        // The view looks down -z and w becomes -z. At z = -n the depth sum is n over w = n, which
        // is +1; at z = -f it is -f over f, which is -1.
        p.m_rows[3] = PVector4{0, 0, 2 * f * n / (f - n), 0};
    }
    else if (m_isPerspective)
    {
        const float r = std::tan(m_parameters[c_fovRight] * c_degreesToRadians);
        const float l = std::tan(m_parameters[c_fovLeft] * c_degreesToRadians);
        const float t = std::tan(m_parameters[c_fovTop] * c_degreesToRadians);
        const float b = std::tan(m_parameters[c_fovBottom] * c_degreesToRadians);
        // Left and right are both positive angles away from the axis, hence the sum. The offset in
        // row 2 puts x = r * d at distance d on +1 and x = -l * d on -1.
        p.m_rows[0] = PVector4{2 / (l + r), 0, 0, 0};
        p.m_rows[1] = PVector4{0, 2 / (t + b), 0, 0};
        // The same reversed depth as the other modes: the renderer's depth
        // test expects near at 1 and far at 0 from every camera.
        p.m_rows[2] = PVector4{(r - l) / (r + l), (t - b) / (t + b), (f + n) / (f - n), -1};
        p.m_rows[3] = PVector4{0, 0, 2 * f * n / (f - n), 0};
    }
    else
    {
        // The top extent has a field of its own because the derived aspect takes the fourth
        // parameter slot.
        const float top = m_top;
        const float bottom = m_parameters[c_bottom];
        const float left = m_parameters[c_left];
        const float right = m_parameters[c_right];
        m_parameters[c_orthoAspect] = (right - left) / (top - bottom);
        p.m_rows[0] = PVector4{2 / (right - left), 0, 0, 0};
        p.m_rows[1] = PVector4{0, 2 / (top - bottom), 0, 0};
        // Here w stays 1, so depth is linear in z: -n gives +1 and -f gives -1.
        p.m_rows[2] = PVector4{0, 0, 2 / (f - n), 0};
        p.m_rows[3] =
            PVector4{-(right + left) / (right - left), -(top + bottom) / (top - bottom), (f + n) / (f - n), 1};
    }
}

bool PCameraProjection::setFOV(float degrees)
{
    // Written so that a NaN on either side counts as a change.
    if (degrees == m_parameters[c_fov])
        return false;
    m_parameters[c_fov] = degrees;
    build();
    return true;
}

// ---- PCamera ------------------------------------------------------------------------

PCamera::PCamera()
    : m_worldMatrix(PMatrix4::identity()), m_viewMatrix(PMatrix4::identity()), m_viewProjection(PMatrix4::identity()),
      m_deviceViewProjection(PMatrix4::identity())
{
    // The block starts with an identity matrix, so it has to be built once before use.
    m_projection.build();
}

PCamera::PCamera(const PCameraNode& source) : PCamera()
{
    m_projection = source.getProjection();
    m_worldMatrix = source.getGlobalMatrix();
    m_viewMatrix = source.getInverseGlobalMatrix();
    m_viewProjection = source.getViewProjectionMatrix();
    updateDeviceViewProjection();
}

// Each step feeds the next, so the order is fixed. The projection is used as it stands: after a
// parameter change, build it first.
void PCamera::updateMatrices()
{
    m_viewMatrix = PMatrix4::affineInverse(m_worldMatrix);
    m_viewProjection = multiplyMatrices(m_viewMatrix, m_projection.m_projection);
    updateDeviceViewProjection();
}

void PCamera::updateDeviceViewProjection()
{
    m_deviceViewProjection = multiplyMatrices(m_viewProjection, c_depthRemap);
}

// ---- PCameraSet ----------------------------------------------------------------------

float PCameraSet::halton(uint32_t index, uint32_t base)
{
    // Mirrors the digits of index behind the point: 6 in base 2 is 110, giving 0.011 or 0.375.
    // Index 0 gives 0. The base must be at least 2, since base 1 would never shrink index.
    float result = 0.0f;
    float fraction = 1.0f;
    while (index > 0)
    {
        fraction /= float(base);
        result += fraction * float(index % base);
        index /= base;
    }
    return result;
}

void PCameraSet::applySubPixelJitter(uint64_t frame, uint32_t width, uint32_t height)
{
    // A count of 0 would divide by zero: it means no jitter, as do empty
    // render targets.
    if (m_jitterSampleCount == 0 || width == 0 || height == 0)
        return;
    const uint64_t count = m_jitterSampleCount < c_maxJitterSamples ? m_jitterSampleCount : c_maxJitterSamples;
    // Starts at entry 1 because entry 0 is 0 in both bases, a corner of the pixel. Frame 1 of 8
    // uses point 2: 0.25 and 2/3, so offsets of -0.5 and 1/3 before scaling.
    const uint32_t point = uint32_t(frame % count) + 1;
    const float jx = (2.0f * halton(point, 2) - 1.0f) * m_jitterScale;
    const float jy = (2.0f * halton(point, 3) - 1.0f) * m_jitterScale;
    const uint32_t cameras = m_cameraCount < c_maxCameras ? m_cameraCount : c_maxCameras;
    for (uint32_t i = 0; i < cameras; ++i)
    {
        PCamera& camera = m_cameras[i];
        PCameraProjection& projection = camera.getProjection();
        if (projection.m_isPerspective)
        {
            // Row 2 is multiplied by z and w is -z, so after the divide the image moves by -jx /
            // width at every depth. The screen is 2 units wide, so that is half of jx in pixels.
            projection.m_projection.m_rows[2].x += jx / float(width);
            projection.m_projection.m_rows[2].y += jy / float(height);
        }
        else
        {
            float* parameters = projection.m_parameters;
            // The same half of jx in pixels, expressed in view units: an extent of 1000 over 500
            // pixels with jx = 0.5 moves by 0.5.
            const float dx = (parameters[PCameraProjection::c_right] - parameters[PCameraProjection::c_left]) * jx /
                             (2.0f * float(width));
            const float dy = (projection.m_top - parameters[PCameraProjection::c_bottom]) * jy / (2.0f * float(height));
            parameters[PCameraProjection::c_left] += dx;
            parameters[PCameraProjection::c_right] += dx;
            projection.m_top += dy;
            parameters[PCameraProjection::c_bottom] += dy;
            // Opposite extents moved together, so size and aspect stay and only the offsets in row
            // 3 change. The moved extents are stored, so later builds keep the shift, whereas a
            // build in perspective drops it.
            projection.build();
        }
        camera.updateMatrices();
    }
}

} // namespace PSSG
