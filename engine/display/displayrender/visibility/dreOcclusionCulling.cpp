// dreOcclusionCulling.cpp
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"

#include <cmath>

namespace Tarvel
{
namespace
{
constexpr float c_degreesToRadians = 0.017453292f;

float dot3(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

PSSG::PVector4 cross3(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    return PSSG::PVector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

PSSG::PVector4 sub3(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    return PSSG::PVector4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// Whether the projections of the box corners and of the rectangle corners
// on axis are apart.
bool separatedOn(const PSSG::PVector4& axis, const PSSG::PVector4* box, const PSSG::PVector4* rect)
{
    if (dot3(axis, axis) < 1e-12f)
        return false;
    float boxLo = dot3(axis, box[0]), boxHi = boxLo;
    for (uint32_t k = 1; k < 8; ++k)
    {
        const float d = dot3(axis, box[k]);
        boxLo = d < boxLo ? d : boxLo;
        boxHi = d > boxHi ? d : boxHi;
    }
    float rectLo = dot3(axis, rect[0]), rectHi = rectLo;
    for (uint32_t k = 1; k < 4; ++k)
    {
        const float d = dot3(axis, rect[k]);
        rectLo = d < rectLo ? d : rectLo;
        rectHi = d > rectHi ? d : rectHi;
    }
    return rectHi < boxLo || boxHi < rectLo;
}
} // namespace

dreCameraNearRect::dreCameraNearRect(float nearDistance, float fovDegrees, float aspect, const PSSG::PMatrix4& camera)
{
    const float halfHeight = nearDistance * std::tan(fovDegrees * c_degreesToRadians * 0.5f);
    const float halfWidth = halfHeight * aspect;
    const float x[4] = {-halfWidth, halfWidth, halfWidth, -halfWidth};
    const float y[4] = {-halfHeight, -halfHeight, halfHeight, halfHeight};
    for (uint32_t i = 0; i < 4; ++i)
        m_corners[i] = camera.transformPoint(x[i], y[i], -nearDistance);
    m_boundsMin = m_boundsMax = m_corners[0];
    for (uint32_t i = 1; i < 4; ++i)
        PSSG::growBounds(m_boundsMin, m_boundsMax, m_corners[i]);
}

bool dreCameraNearRect::intersects(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                                   const PSSG::PMatrix4& placement) const
{
    // Most boxes are far from the camera: their world bounding box (centre
    // and the absolute axes times the half extents) misses the rectangle's.
    const PSSG::PVector4 centre = placement.transformPoint(
        (minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f, (minimum.z + maximum.z) * 0.5f);
    const float half[3] = {(maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
                           (maximum.z - minimum.z) * 0.5f};
    const float centres[3] = {centre.x, centre.y, centre.z};
    const float lows[3] = {m_boundsMin.x, m_boundsMin.y, m_boundsMin.z};
    const float highs[3] = {m_boundsMax.x, m_boundsMax.y, m_boundsMax.z};
    const float(*rows)[4] = reinterpret_cast<const float(*)[4]>(&placement);
    for (int i = 0; i < 3; ++i)
    {
        const float reach =
            std::fabs(rows[0][i]) * half[0] + std::fabs(rows[1][i]) * half[1] + std::fabs(rows[2][i]) * half[2];
        if (centres[i] + reach < lows[i] || centres[i] - reach > highs[i])
            return false;
    }
    // Separating axes in world space: the box's three axes, the
    // rectangle's normal and the cross products of their edges.
    PSSG::PVector4 box[8];
    for (uint32_t k = 0; k < 8; ++k)
        box[k] = placement.transformPoint(PSSG::boxCorner(minimum, maximum, k));
    const PSSG::PVector4 boxAxes[3] = {placement.m_rows[0], placement.m_rows[1], placement.m_rows[2]};
    const PSSG::PVector4 rectEdges[2] = {sub3(m_corners[1], m_corners[0]), sub3(m_corners[3], m_corners[0])};
    if (separatedOn(cross3(rectEdges[0], rectEdges[1]), box, m_corners))
        return false;
    for (const PSSG::PVector4& axis : boxAxes)
    {
        if (separatedOn(axis, box, m_corners))
            return false;
        for (const PSSG::PVector4& edge : rectEdges)
            if (separatedOn(cross3(axis, edge), box, m_corners))
                return false;
    }
    return true;
}

bool dreOcclusionCulling::testBox(const PSSG::PMatrix4& clip, const PSSG::PVector4& minimum,
                                  const PSSG::PVector4& maximum, const dreOcclusionBuffer* occlusion)
{
    if (occlusion == nullptr || occlusion->m_depths == nullptr || occlusion->m_width == 0 || occlusion->m_height == 0)
        return false;
    float left = 1.0f, right = -1.0f, bottom = 1.0f, top = -1.0f;
    float nearest = 0.0f;
    const PSSG::PVector4* r = clip.m_rows;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PSSG::PVector4 p = PSSG::boxCorner(minimum, maximum, k);
        const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
        if (!(w > 0.0f))
            return false;
        const float x = (p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x) / w;
        const float y = (p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y) / w;
        left = x < left ? x : left;
        right = x > right ? x : right;
        bottom = y < bottom ? y : bottom;
        top = y > top ? y : top;
        nearest = k == 0 || w < nearest ? w : nearest;
    }
    if (left < -1.0f || right > 1.0f || bottom < -1.0f || top > 1.0f)
        return false;
    // The texels the box's screen rectangle covers, clamped to the buffer.
    const float width = float(occlusion->m_width);
    const float height = float(occlusion->m_height);
    const uint32_t x0 = uint32_t((left + 1.0f) * 0.5f * (width - 1.0f));
    const uint32_t x1 = uint32_t(std::ceil((right + 1.0f) * 0.5f * (width - 1.0f)));
    const uint32_t y0 = uint32_t((1.0f - top) * 0.5f * (height - 1.0f));
    const uint32_t y1 = uint32_t(std::ceil((1.0f - bottom) * 0.5f * (height - 1.0f)));
    for (uint32_t y = y0; y <= y1 && y < occlusion->m_height; ++y)
        for (uint32_t x = x0; x <= x1 && x < occlusion->m_width; ++x)
            if (!(occlusion->m_depths[y * occlusion->m_width + x] < nearest))
                return false;
    return true;
}

} // namespace Tarvel
