// dreOcclusionCulling.cpp
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cmath>

namespace Tarvel
{
namespace
{
// Decides on the CPU whether a box is hidden, by rasterizing its faces against a small depth
// buffer in which larger values are nearer and 0 is empty. The buffer is made first: an earlier
// view's depth is read back, each texel is moved into the current camera's view, and small holes
// are filled with the help of a work texture. One task does this and another hands the texture to
// the device, while box tests may only read the buffer once it is complete. Doubtful cases lean
// towards visible. A separate test finds boxes that touch the space between the eye and the near
// plane.
constexpr float c_degreesToRadians = 0.017453292f;
// The distance whose reversed depth the hole fill takes for empty.
constexpr float c_emptyDistance = 12000.0f;

struct Clip
{
    // A homogeneous point before the divide by w. The range of z depends on the matrix used;
    // isBoxOccluded remaps it to 0..w before rasterize sees it.
    float x, y, z, w;
};

enum class Answer
{
    // facingAway is kept apart from hidden because it says nothing about occluders: a box whose
    // triangles all face away is not reported as occluded.
    visible,
    hidden,
    facingAway,
};

float dot3(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

PSSG::PVector4 cross3(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    return PSSG::PVector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The point (x, y, z, 1) times m, all four components.
Clip transform(const PSSG::PMatrix4& m, float x, float y, float z)
{
    // Points are row vectors here, so the translation sits in row 3.
    const PSSG::PVector4* r = m.m_rows;
    return Clip{x * r[0].x + y * r[1].x + z * r[2].x + r[3].x, x * r[0].y + y * r[1].y + z * r[2].y + r[3].y,
                x * r[0].z + y * r[1].z + z * r[2].z + r[3].z, x * r[0].w + y * r[1].w + z * r[2].w + r[3].w};
}

// Corner k of a box for the occlusion test: bit 2 takes x from the
// maximum, bit 1 y, bit 0 z (the triangle table below is written for it).
PSSG::PVector4 testCorner(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum, uint32_t k)
{
    // For example, k = 5 (binary 101) gives maximum x, minimum y and maximum z. Changing this
    // numbering would break the winding in c_triangles.
    return PSSG::PVector4{(k & 4) != 0 ? maximum.x : minimum.x, (k & 2) != 0 ? maximum.y : minimum.y,
                          (k & 1) != 0 ? maximum.z : minimum.z, 0.0f};
}

// Two per face, each counter-clockwise seen from outside the box.
constexpr uint8_t c_triangles[12][3] = {{0, 1, 3}, {3, 2, 0}, {4, 5, 1}, {1, 0, 4}, {6, 7, 5}, {5, 4, 6},
                                        {2, 3, 7}, {7, 6, 2}, {1, 5, 7}, {7, 3, 1}, {0, 2, 6}, {6, 4, 0}};

// The point of edge a..b where it crosses the near plane (w = z).
Clip clipAtNear(const Clip& a, const Clip& b)
{
    // w - z is 0 on the near plane and negative in front of it. The callers pass one end on each
    // side, so da - db cannot be 0. With da = -1 and db = 3, s is 0.25, a quarter of the way from
    // a to b.
    const float da = a.w - a.z;
    const float db = b.w - b.z;
    const float s = da / (da - db);
    return Clip{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z), a.w + s * (b.w - a.w)};
}

// Conservative rasterization of one triangle in front of the near plane
// against the buffer.
Answer rasterize(const Clip& c0, const Clip& c1, const Clip& c2, const dreOcclusionBuffer& buffer)
{
    const Clip* clips[3] = {&c0, &c1, &c2};
    float nx[3], ny[3], depth[3];
    for (int i = 0; i < 3; ++i)
    {
        // The divide relies on the caller having cut away everything nearer than the near plane;
        // behind the eye w would be negative and the point would land mirrored.
        const float inv = 1.0f / clips[i]->w;
        nx[i] = clips[i]->x * inv;
        ny[i] = -clips[i]->y * inv; // y down
        depth[i] = clips[i]->z * inv;
    }
    // Counter-clockwise with y up is clockwise with y down.
    const float areaUp = -((nx[1] - nx[0]) * (ny[2] - ny[0]) - (ny[1] - ny[0]) * (nx[2] - nx[0]));
    // Written as a negation so that zero area and NaN count as facing away too, which keeps the
    // later division by the area from meeting a degenerate triangle.
    if (!(areaUp > 0.0f))
        return Answer::facingAway;

    const float width = float(buffer.m_width);
    const float height = float(buffer.m_height);
    float px[3], py[3];
    // Pixel positions stay unclamped, so edges keep their true slope when a vertex is off screen.
    // Only the rectangle below is clamped.
    for (int i = 0; i < 3; ++i)
    {
        px[i] = (nx[i] + 1.0f) * 0.5f * width;
        py[i] = (ny[i] + 1.0f) * 0.5f * height;
    }
    auto clampUnit = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    const float minX = clampUnit(std::min({nx[0], nx[1], nx[2]}));
    const float maxX = clampUnit(std::max({nx[0], nx[1], nx[2]}));
    const float minY = clampUnit(std::min({ny[0], ny[1], ny[2]}));
    const float maxY = clampUnit(std::max({ny[0], ny[1], ny[2]}));
    // Starts round down and ends round up, giving a half-open range over every touched pixel. With
    // width 8, x from -0.3 to 0.3 maps to 2.8..5.2, so columns 2 to 5 are scanned. A triangle
    // wholly off screen gets an empty range and ends as hidden.
    const int32_t firstColumn = int32_t((minX + 1.0f) * width * 0.5f);
    const int32_t endColumn = std::min(int32_t(std::ceil((maxX + 1.0f) * width * 0.5f)), int32_t(buffer.m_width));
    const int32_t firstRow = int32_t((minY + 1.0f) * height * 0.5f);
    const int32_t endRow = std::min(int32_t(std::ceil((maxY + 1.0f) * height * 0.5f)), int32_t(buffer.m_height));

    // Edge i is the one opposite vertex i: positive inside, in pixels.
    const float area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
    // Flips the edge functions where needed so that inside is positive for either sign of area.
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    float ex[3], ey[3], e0[3], widen[3];
    for (int i = 0; i < 3; ++i)
    {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        // E(p) = sign * ((b - a) x (p - a))
        ex[i] = -sign * (py[b] - py[a]);
        ey[i] = sign * (px[b] - px[a]);
        // Chosen so that the edge function is 0 at vertex a, and therefore along the whole edge.
        e0[i] = -(ex[i] * px[a] + ey[i] * py[a]);
        // The most the edge function can change between a pixel's centre and its corners. For ex =
        // 2 and ey = -3 it is 2.5. Adding it lets a pixel count as covered when just a corner
        // reaches inside the edge.
        widen[i] = 0.5f * (std::fabs(ex[i]) + std::fabs(ey[i]));
    }
    // Every depth of the triangle lies between its vertices' depths: when
    // the rectangle's nearest occluder texel is nearer than all of them,
    // no pixel can pass.
    const float nearestVertex = std::max({depth[0], depth[1], depth[2]});
    // Smaller values are farther, so the minimum over the rectangle is its weakest occluder. The
    // scan gives up after the row where that minimum no longer beats nearestVertex, since the
    // shortcut has then failed. With vertex depths up to 0.2 and no texel below 0.3, the triangle
    // is hidden without any edge test.
    float farthestTexel = 1.0f;
    for (int32_t row = firstRow; row < endRow && farthestTexel > nearestVertex; ++row)
        for (int32_t column = firstColumn; column < endColumn; ++column)
            farthestTexel = std::min(farthestTexel, buffer.at(uint32_t(column), uint32_t(row)));
    if (farthestTexel > nearestVertex)
        return Answer::hidden;
    const float inverseArea = 1.0f / std::fabs(area);
    // The plane depth at a point from clamped, renormalised weights.
    auto depthAt = [&](float x, float y)
    {
        float w[3], sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            // Pixel corners may lie outside the triangle, where a weight turns negative and the
            // plane would run past the vertices' depths. Raw weights 0.75, 0.5 and -0.25 become
            // 0.75, 0.5 and 0, then 0.6, 0.4 and 0 after the division by their sum.
            w[i] = std::max(0.0f, (ex[i] * x + ey[i] * y + e0[i]) * inverseArea);
            sum += w[i];
        }
        // With no usable weight the nearest depth is returned, the answer most likely to leave the
        // triangle visible.
        if (!(sum > 0.0f))
            return nearestVertex;
        // Depth after the divide by w is linear across the screen, so plain weights are enough and
        // no perspective correction is needed.
        return (w[0] * depth[0] + w[1] * depth[1] + w[2] * depth[2]) / sum;
    };

    for (int32_t row = firstRow; row < endRow; ++row)
    {
        const float cy = float(row) + 0.5f;
        bool started = false;
        for (int32_t column = firstColumn; column < endColumn; ++column)
        {
            const float cx = float(column) + 0.5f;
            bool covered = true;
            for (int i = 0; i < 3 && covered; ++i)
                covered = ex[i] * cx + ey[i] * cy + e0[i] + widen[i] >= 0.0f;
            if (!covered)
            {
                // A triangle is convex, so its covered pixels in a row are contiguous and the
                // first miss after a hit ends the row.
                if (started)
                    break;
                continue;
            }
            started = true;
            const float x0 = float(column), y0 = float(row);
            // The nearest of the four corner depths stands for the whole pixel, so a sloping face
            // is not judged by its centre alone.
            const float nearest = std::max(
                {depthAt(x0, y0), depthAt(x0 + 1.0f, y0), depthAt(x0, y0 + 1.0f), depthAt(x0 + 1.0f, y0 + 1.0f)});
            // A tie counts as visible, so a surface is not hidden by its own depth from the
            // earlier view. One such pixel settles the triangle.
            if (buffer.at(uint32_t(column), uint32_t(row)) <= nearest)
                return Answer::visible;
        }
    }
    return Answer::hidden;
}

// Whether the corner sets a and b of two boxes are apart along axis.
bool separatedOn(const PSSG::PVector4& axis, const PSSG::PVector4* a, const PSSG::PVector4* b)
{
    // Two nearly parallel edges give a cross product close to zero, on which every projection
    // collapses to one value. Such an axis proves nothing and is passed over.
    if (dot3(axis, axis) < 1e-12f)
        return false;
    float aLo = dot3(axis, a[0]), aHi = aLo, bLo = dot3(axis, b[0]), bHi = bLo;
    for (uint32_t k = 1; k < 8; ++k)
    {
        const float da = dot3(axis, a[k]);
        aLo = std::min(aLo, da);
        aHi = std::max(aHi, da);
        const float db = dot3(axis, b[k]);
        bLo = std::min(bLo, db);
        bHi = std::max(bHi, db);
    }
    // The comparison is strict, so boxes that merely touch are not separated.
    return aHi < bLo || bHi < aLo;
}
} // namespace

dreOcclusionBuffer dreOcclusionCulling::viewTexture(const PSSG::PTexture* texture)
{
    // Every rejection returns this default view; callers recognise it by its null m_depths.
    dreOcclusionBuffer view;
    if (texture == nullptr ||
        (texture->getTexelFormat() != PSSG::PTexture::PE_TEXEL_FORMAT_R32_FLOAT &&
         texture->getTexelFormat() != PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R32_FLOAT) ||
        texture->getWidth() == 0 || texture->getHeight() == 0)
        return view;
    const uint8_t* data = texture->getImageBlock().getData();
    const uint32_t levelSize = texture->getLevelSize(0);
    // The row pitch in floats, which may exceed the width when rows are padded. A level of 4096
    // bytes with 16 rows gives 256 bytes or 64 floats per row.
    const uint32_t pitch = levelSize / texture->getHeight() / uint32_t(sizeof(float));
    // The block must hold the whole level, or reads in the last rows would run past its end.
    if (data == nullptr || pitch < texture->getWidth() || texture->getImageBlock().getSize() < levelSize)
        return view;
    view.m_width = texture->getWidth();
    view.m_height = texture->getHeight();
    // The view borrows the texture's memory and is valid only while that image block stays in
    // place.
    view.m_depths = reinterpret_cast<const float*>(data);
    view.m_rowPitch = pitch;
    return view;
}

float* dreOcclusionCulling::writableTexels(PSSG::PTexture* texture)
{
    const dreOcclusionBuffer view = viewTexture(texture);
    // Padded rows are refused because scatter and fillHoles index the texels as y * width + x.
    return view.m_depths != nullptr && view.m_rowPitch == view.m_width ? const_cast<float*>(view.m_depths) : nullptr;
}

float dreOcclusionCulling::emptyThreshold(const PSSG::PCamera& current)
{
    const float n = current.getProjection().m_nearPlane;
    const float f = current.getProjection().m_farPlane;
    return (f * n + n * c_emptyDistance) / ((f - n) * c_emptyDistance);
}

void dreOcclusionCulling::scatter(const dreOcclusionBuffer& source, const PSSG::PCamera& previous,
                                  const PSSG::PCamera& current, float* occlusion)
{
    // The source's size also indexes the output, so both must match; reproject checks this before
    // calling.
    const uint32_t width = source.m_width;
    const uint32_t height = source.m_height;
    const float n = previous.getProjection().m_nearPlane;
    const float f = previous.getProjection().m_farPlane;
    // The texel's ray runs from its point on the near plane to its point on
    // the far plane; view depth grows linearly along it, for perspective and
    // orthographic projections alike.
    const PSSG::PMatrix4 unproject = PSSG::PMatrix4::inverse(previous.getProjectionMatrix());
    const PSSG::PMatrix4& world = previous.getWorldMatrix();
    const PSSG::PMatrix4& toCurrent = current.getDeviceViewProjectionMatrix();
    for (uint32_t j = 0; j < height; ++j)
    {
        // Uses the texel's centre, with row 0 at the top. For height 4, row 0 gives 0.75.
        const float ndcY = 1.0f - 2.0f * (float(j) + 0.5f) / float(height);
        for (uint32_t i = 0; i < width; ++i)
        {
            const float ndcX = 2.0f * (float(i) + 0.5f) / float(width) - 1.0f;
            // The near plane is at z = 1 and the far plane at -1, since depth is reversed.
            const Clip nearH = transform(unproject, ndcX, ndcY, 1.0f);
            const Clip farH = transform(unproject, ndcX, ndcY, -1.0f);
            const PSSG::PVector4 nearPoint{nearH.x / nearH.w, nearH.y / nearH.w, nearH.z / nearH.w, 0.0f};
            const PSSG::PVector4 farPoint{farH.x / farH.w, farH.y / farH.w, farH.z / farH.w, 0.0f};
            const float d = source.at(i, j);
            // Turns the reversed depth back into view distance: d = 1 gives n and d = 0 gives f.
            // With n = 1, f = 101 and d = 0.01 the distance is 50.5, so s becomes 0.495.
            const float distance = f * n / ((f - n) * d + n);
            const float s = (distance - n) / (f - n);
            const PSSG::PVector4 point = world.transformPoint(nearPoint.x + s * (farPoint.x - nearPoint.x),
                                                              nearPoint.y + s * (farPoint.y - nearPoint.y),
                                                              nearPoint.z + s * (farPoint.z - nearPoint.z));
            const Clip c = transform(toCurrent, point.x, point.y, point.z);
            // Drops points at or behind the current camera, and NaN, before the divide.
            if (!(c.w > 0.0f))
                continue;
            const float x = c.x / c.w, y = c.y / c.w, z = c.z / c.w;
            const float columnF = (x + 1.0f) * 0.5f * float(width);
            const float rowF = (1.0f - y) * 0.5f * float(height);
            // Has to come before the casts to unsigned: a negative or NaN position must never
            // become an index.
            if (!(columnF >= 0.0f && columnF < float(width) && rowF >= 0.0f && rowF < float(height)))
                continue;
            // Several source texels can land on one target. The maximum keeps the nearest of them,
            // whatever order they arrive in.
            float& texel = occlusion[uint32_t(rowF) * width + uint32_t(columnF)];
            // One step toward far keeps the reprojected occluder behind what
            // it hides, whatever the rounding of the round trip.
            texel = std::max(texel, std::nextafter(z, 0.0f));
        }
    }
}

// Works in two passes: the first proposes a value for each empty texel in work, the second accepts
// it only where the surroundings are solid. The two arrays must be distinct, or a value filled
// early would feed its neighbours.
void dreOcclusionCulling::fillHoles(float* occlusion, float* work, uint32_t width, uint32_t height, float threshold)
{
    auto clampedAt = [width, height](const float* values, int32_t x, int32_t y)
    {
        // Past the border the edge texel is repeated, so border texels need no special case.
        x = std::clamp(x, 0, int32_t(width) - 1);
        y = std::clamp(y, 0, int32_t(height) - 1);
        return values[uint32_t(y) * width + uint32_t(x)];
    };
    for (int32_t y = 0; y < int32_t(height); ++y)
        for (int32_t x = 0; x < int32_t(width); ++x)
        {
            const float own = occlusion[uint32_t(y) * width + uint32_t(x)];
            float fill = own;
            if (!(own > 0.0f))
            {
                fill = 0.0f;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        if (dx == 0 && dy == 0)
                            continue;
                        const float v = clampedAt(occlusion, x + dx, y + dy);
                        // Takes the farthest neighbour that is a real occluder, so a filled hole
                        // hides as little as possible. Neighbours 0.5, 0.2 and 0 with a threshold
                        // of 0.01 give 0.2; a fill of 0 means none was found yet.
                        if (v > threshold && (fill == 0.0f || v < fill))
                            fill = v;
                    }
            }
            work[uint32_t(y) * width + uint32_t(x)] = fill;
        }
    for (int32_t y = 0; y < int32_t(height); ++y)
        for (int32_t x = 0; x < int32_t(width); ++x)
        {
            // A texel with a value has it in the work texture too: keeping
            // would not change it.
            if (occlusion[uint32_t(y) * width + uint32_t(x)] > 0.0f)
                continue;
            const float filled = work[uint32_t(y) * width + uint32_t(x)];
            bool solid = filled > threshold;
            // All eight neighbours must be solid in work, so a pinhole inside an occluder closes
            // while its outline does not grow: an empty texel beside the outline still has empty
            // neighbours farther out. Reading work rather than occlusion keeps the result
            // independent of the scan order.
            for (int32_t dy = -1; dy <= 1 && solid; ++dy)
                for (int32_t dx = -1; dx <= 1 && solid; ++dx)
                    solid = (dx == 0 && dy == 0) || clampedAt(work, x + dx, y + dy) > threshold;
            if (solid)
                occlusion[uint32_t(y) * width + uint32_t(x)] = filled;
        }
}

void dreOcclusionCulling::reproject(const dreOcclusionBuffer* source, const PSSG::PCamera& previous,
                                    const PSSG::PCamera& current, float* occlusion, float* work, uint32_t width,
                                    uint32_t height)
{
    // Zero is the far end of the reversed range. When the source is missing or of another size,
    // the buffer stays like this and offers no occluders.
    std::fill(occlusion, occlusion + size_t(width) * height, 0.0f);
    if (source == nullptr || source->m_depths == nullptr || source->m_width != width || source->m_height != height)
        return;
    scatter(*source, previous, current, occlusion);
    // Uses the current camera's planes, because scatter has already written depths of that view.
    fillHoles(occlusion, work, width, height, emptyThreshold(current));
}

bool dreOcclusionCulling::reproject(const PSSG::PTexture* source, const PSSG::PCamera& previous,
                                    const PSSG::PCamera& current, PSSG::PTexture* occlusion, PSSG::PTexture* work)
{
    float* occlusionTexels = writableTexels(occlusion);
    float* workTexels = writableTexels(work);
    // False means only that the targets cannot be used. An unusable source still returns true,
    // with the occlusion texture cleared.
    if (occlusionTexels == nullptr || workTexels == nullptr || occlusion->getWidth() != work->getWidth() ||
        occlusion->getHeight() != work->getHeight())
        return false;
    const dreOcclusionBuffer view = viewTexture(source);
    reproject(view.m_depths != nullptr ? &view : nullptr, previous, current, occlusionTexels, workTexels,
              occlusion->getWidth(), occlusion->getHeight());
    return true;
}

bool dreOcclusionCulling::isBoxOccluded(const PSSG::PMatrix4& clip, const PSSG::PVector4& minimum,
                                        const PSSG::PVector4& maximum, const dreOcclusionBuffer* occlusion)
{
    // Without a buffer nothing can be proved hidden, so the box counts as visible.
    if (occlusion == nullptr || occlusion->m_depths == nullptr || occlusion->m_width == 0 || occlusion->m_height == 0)
        return false;
    Clip corners[8];
    bool closer[8];
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PSSG::PVector4 p = testCorner(minimum, maximum, k);
        Clip c = transform(clip, p.x, p.y, p.z);
        // Moves z from -w..w to 0..w to match the buffer's values: a z/w of 0.5 becomes 0.75.
        c.z = 0.5f * c.z + 0.5f * c.w; // depth 0..w
        corners[k] = c;
        // Marks corners nearer than the near plane, which must be clipped before the divide by w.
        closer[k] = c.w < c.z;
    }
    bool hidden = false;
    for (uint32_t k = 0; k < 12; ++k)
    {
        const uint8_t* t = c_triangles[k];
        const Clip v[3] = {corners[t[0]], corners[t[1]], corners[t[2]]};
        const bool in[3] = {closer[t[0]], closer[t[1]], closer[t[2]]};
        const int count = int(in[0]) + int(in[1]) + int(in[2]);
        Answer answer;
        if (count == 0)
            answer = rasterize(v[0], v[1], v[2], *occlusion);
        else if (count == 1)
        {
            // Cutting off one corner leaves a quad, drawn as two triangles with the original
            // winding. The second is tested only if the first is hidden: visible already decides
            // the box, and facing away holds for both halves.
            const int a = in[0] ? 0 : (in[1] ? 1 : 2);
            const Clip& next = v[(a + 1) % 3];
            const Clip& last = v[(a + 2) % 3];
            const Clip a1 = clipAtNear(v[a], next);
            const Clip a2 = clipAtNear(v[a], last);
            answer = rasterize(a1, next, last, *occlusion);
            if (answer == Answer::hidden)
                answer = rasterize(a1, last, a2, *occlusion);
        }
        else if (count == 2)
        {
            // With two corners cut off, one smaller triangle remains at the kept corner b. Taking
            // the next corner before the last one preserves the winding.
            const int b = !in[0] ? 0 : (!in[1] ? 1 : 2);
            answer = rasterize(v[b], clipAtNear(v[b], v[(b + 1) % 3]), clipAtNear(v[b], v[(b + 2) % 3]), *occlusion);
        }
        else
            continue;
        // A single visible triangle is enough to keep the box.
        if (answer == Answer::visible)
            return false;
        // Set only by a triangle that faces the camera and was tested. Seen from inside, a box has
        // only faces turned away, so the result stays false.
        if (answer == Answer::hidden)
            hidden = true;
        else if ((k & 1u) == 0)
            ++k; // the face's other half faces away too
    }
    return hidden;
}

dreCameraNearBox dreOcclusionCulling::makeCameraNearBox(const PSSG::PCamera& camera)
{
    const PSSG::PCameraProjection& projection = camera.getProjection();
    const float n = projection.m_nearPlane;
    // Half the near plane's height: with n = 0.5 and a field of view of 90 degrees, h is 0.5.
    const float h = n * std::tan(projection.m_parameters[PSSG::PCameraProjection::c_fov] * 0.5f * c_degreesToRadians);
    const float aspect = projection.m_isPerspective ? projection.m_parameters[PSSG::PCameraProjection::c_aspect]
                                                    : projection.m_parameters[PSSG::PCameraProjection::c_orthoAspect];
    dreCameraNearBox box;
    // The camera looks down its negative z axis, so the box spans from the near plane at -n to the
    // eye at 0.
    box.m_minimum = PSSG::PVector4{-h * aspect, -h, -n, 0.0f};
    box.m_maximum = PSSG::PVector4{h * aspect, h, 0.0f, 0.0f};
    box.m_placement = camera.getWorldMatrix();
    return box;
}

bool dreOcclusionCulling::intersectsCameraNearBox(const dreCameraNearBox& nearBox, const PSSG::PVector4& minimum,
                                                  const PSSG::PVector4& maximum, const PSSG::PMatrix4& placement)
{
    PSSG::PVector4 a[8], b[8];
    for (uint32_t k = 0; k < 8; ++k)
    {
        // Both boxes are brought into world space, where their corners can be projected onto
        // common axes.
        a[k] = nearBox.m_placement.transformPoint(PSSG::boxCorner(nearBox.m_minimum, nearBox.m_maximum, k));
        b[k] = placement.transformPoint(PSSG::boxCorner(minimum, maximum, k));
    }
    // Separating axes: the three axes of each box and the cross products
    // of their pairs.
    const PSSG::PVector4* axesA = nearBox.m_placement.m_rows;
    const PSSG::PVector4* axesB = placement.m_rows;
    // These six axes are tried before the nine cross products because they need no extra
    // computation. Any one that separates the boxes ends the test.
    for (uint32_t i = 0; i < 3; ++i)
        if (separatedOn(axesA[i], a, b) || separatedOn(axesB[i], a, b))
            return false;
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j)
            if (separatedOn(cross3(axesA[i], axesB[j]), a, b))
                return false;
    // None of the 15 axes separates the boxes, so they overlap or touch.
    return true;
}

// ---- The object ---------------------------------------------------------------------

dreOcclusionCulling::dreOcclusionCulling() = default;

dreOcclusionCulling::~dreOcclusionCulling()
{
    // Must come before the arrays are destroyed, because it works on the batches and jobs they
    // still hold.
    s_releaseBatches(m_objectBatches, m_objectJobs);
    m_objectBatches.destroy();
    m_objectJobs.destroy();
    m_visibleZones.destroy();
    m_workerCollections.destroy();
}

// Like the two setters after it, reads exactly four floats and copies them, so the caller's array
// need not outlive the call.
void dreOcclusionCulling::setFarLimits(const float limits[4])
{
    for (uint32_t i = 0; i < 4; ++i)
        m_farLimits[i] = limits[i];
}

void dreOcclusionCulling::setDistanceFactors(const float factors[4])
{
    for (uint32_t i = 0; i < 4; ++i)
        m_distanceFactors[i] = factors[i];
}

void dreOcclusionCulling::setLodThresholds(const float thresholds[4])
{
    for (uint32_t i = 0; i < 4; ++i)
        m_lodThresholds[i] = thresholds[i];
}

// ---- The z-buffer tasks -----------------------------------------------------------------

dreProcessDownscaledZbufferTask::dreProcessDownscaledZbufferTask(dreDeferredRenderer* renderer,
                                                                 PSSG::PRenderContext* context,
                                                                 const PSSG::PCamera& camera)
    : uthTask("dreProcessDownscaledZbufferTask", 0xFFFFFFFFu, "Readback downsampled z-buffer and reproject"),
      m_renderer(renderer), m_context(context), m_camera(camera)
{
    setPriority(c_dreBarrierPriority);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void dreProcessDownscaledZbufferTask::doWork(uthTaskWorker*)
{
    dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // Without the target manager there are no textures to write, and the task ends without effect.
    if (targets == nullptr)
        return;
    (void)s_process(m_renderer, m_camera, targets->m_depthWork[2], targets->m_depthWork[3]);
}

bool dreProcessDownscaledZbufferTask::s_process(dreDeferredRenderer* renderer, const PSSG::PCamera& camera,
                                                PSSG::PTexture* occlusion, PSSG::PTexture* work)
{
    // Handed to getOcclusionReadback together with the request for the depth texture. Without a
    // renderer it keeps its default and goes unused, since a null source makes reproject stop
    // after clearing.
    PSSG::PCamera previous;
    const PSSG::PTexture* source = renderer != nullptr ? renderer->getOcclusionReadback(true, previous) : nullptr;
    return dreOcclusionCulling::reproject(source, previous, camera, occlusion, work);
}

dreBindReprojectedDownscaledZBufferTask::dreBindReprojectedDownscaledZBufferTask(PSSG::PTexture* texture)
    : uthTask("dreBindReprojectedDownscaledZBufferTask", 0xFFFFFFFFu, "bind reprojected downsampled z-buffer"),
      m_texture(texture)
{
    setPriority(c_dreBarrierPriority);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void dreBindReprojectedDownscaledZBufferTask::doWork(uthTaskWorker*)
{
    if (m_texture == nullptr)
        return;
    // Texel data changed; the platform object with update mask 6 uploads it.
    m_texture->markDirty(2);
    const PSSG::PRenderInterface* device = PSSG::PRenderInterface::s_renderInterface;
    // Without a device or an immediate command list the texture is only marked as changed, and no
    // platform data is requested.
    PSSG::PDX11CommandList* list = device != nullptr ? device->getImmediateCommandList() : nullptr;
    if (list != nullptr)
        (void)list->getPlatformData(m_texture, PSSG::PPlatformDataRequest{6, -1});
}

} // namespace Tarvel
