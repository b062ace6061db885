// PSSGExtraCurvedShapes.cpp
// The built-in shapes with curved surfaces: circles, disk, wireframe
// sphere, cone, cylinders, sphere and hemisphere. Angles are computed in
// single precision exactly as written, so that two builds of a shape agree
// bit for bit.
#include "scenegraph/extra/PSSGExtraShapeWriter.h"
#include "scenegraph/extra/PSSGExtraShapes.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include <cmath>

namespace PSSG
{
namespace Extra
{
namespace
{
constexpr float c_pi = 3.1415927f;
constexpr float c_twoPi = 6.2831855f;
constexpr const char* c_circleBaseName = "wireframeSphereSegmentSet";
constexpr const char* c_cylinderBaseName = "cylinderSegmentSet";
constexpr const char* c_sphereBaseName = "sphereSegmentSet";

// The angle of point i of a ring of n points.
float ringAngle(uint32_t i, uint32_t n) { return float(i) * (c_twoPi / float(n)); }

// The polar angle of stack s of stacks.
float polarAngle(uint32_t s, uint32_t stacks) { return (float(s) * c_pi) / float(stacks); }

// n + 1 points; point n repeats point 0 (angle 0, not 2 pi) so the seam is
// exact. Point i: (sin a, level, cos b), or (sin a, cos b, level) about z.
void writeRing(float*& cursor, uint32_t n, float a, float level, float b, bool zAxis)
{
    for (uint32_t i = 0; i <= n; ++i)
    {
        const float angle = i == n ? 0.0f : ringAngle(i, n);
        const float s = std::sin(angle);
        const float c = std::cos(angle);
        if (zAxis)
            put3(cursor, s * a, c * b, level);
        else
            put3(cursor, s * a, level, c * b);
    }
}

// n + 1 points (sin a, cos b, z), point n at angle 0.
void writeRingXY(float*& cursor, uint32_t n, float a, float b, float z)
{
    for (uint32_t i = 0; i <= n; ++i)
    {
        const float angle = i == n ? 0.0f : ringAngle(i, n);
        put3(cursor, std::sin(angle) * a, std::cos(angle) * b, z);
    }
}

// n points of the unit circle; coordinates (cos, sin) go to axes first and
// second of each float4 point, the third axis 0.
void writeCircle(float*& cursor, uint32_t n, uint32_t first, uint32_t second)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        const float angle = ringAngle(i, n);
        float p[3] = {0.0f, 0.0f, 0.0f};
        p[first] = std::cos(angle);
        p[second] = std::sin(angle);
        putPoint(cursor, p[0], p[1], p[2]);
    }
}

// The n closing line pairs of a circle whose points start at base.
void writeCircleLines(uint16_t*& cursor, uint32_t n, uint32_t base)
{
    for (uint32_t i = 0; i + 1 < n; ++i)
        putIndex(cursor, base + i), putIndex(cursor, base + i + 1);
    putIndex(cursor, base + n - 1), putIndex(cursor, base);
}

// True when a stack or slice count lies in [minimum, 65535]: anything
// larger cannot fit 16-bit indices, and refusing it here keeps the counts
// computed from it clear of overflow.
bool countFits(uint32_t count, uint32_t minimum) { return count >= minimum && count < c_maxShapeVertices; }

// Vertex count of a cylinder: the side rings, the cap rings of their own
// and the two centres.
uint64_t cylinderVertexCount(uint64_t stacks, uint64_t slices, bool capped, bool separateCaps)
{
    uint64_t count = (stacks + 1) * (slices + 1);
    if (capped)
        count += 2 + (separateCaps ? 2 * (slices + 1) : 0);
    return count;
}

// The shape of a cylinder, half height h, radius ra on x and rb on the
// other axis; the side rings run from +h down to -h.
struct CylinderShape
{
    uint32_t m_stacks;
    uint32_t m_slices;
    float m_halfHeight;
    float m_radiusA;
    float m_radiusB;
    bool m_capped;
    bool m_separateCaps;
    bool m_zAxis;

    uint64_t ringStart(uint64_t s) const { return (uint64_t(m_slices) + 1) * s; }
    // The first vertex of the top and bottom rings and the two centres.
    uint64_t top() const { return m_separateCaps ? ringStart(m_stacks + 1) : 0; }
    uint64_t bottom() const { return m_separateCaps ? ringStart(m_stacks + 2) : ringStart(m_stacks); }
    uint64_t topCentre() const { return cylinderVertexCount(m_stacks, m_slices, m_capped, m_separateCaps) - 2; }
    uint64_t bottomCentre() const { return topCentre() + 1; }
};

// Positions, normals and texture coordinates of a cylinder.
void writeCylinderVertices(const CylinderShape& shape, PShapeCursors& cursors)
{
    const uint32_t S = shape.m_stacks;
    const uint32_t N = shape.m_slices;
    const float h = shape.m_halfHeight;
    float*& positions = cursors.m_streams[0];
    float*& normals = cursors.m_streams[1];
    float*& st = cursors.m_streams[2];

    for (uint32_t s = 0; s <= S; ++s)
        writeRing(positions, N, shape.m_radiusA, h - 2.0f * ((float(s) / float(S)) * h), shape.m_radiusB,
                  shape.m_zAxis);
    if (shape.m_separateCaps)
    {
        writeRing(positions, N, shape.m_radiusA, h, shape.m_radiusB, shape.m_zAxis);
        writeRing(positions, N, shape.m_radiusA, -h, shape.m_radiusB, shape.m_zAxis);
    }
    if (shape.m_capped)
    {
        if (shape.m_zAxis)
            put3(positions, 0.0f, 0.0f, h), put3(positions, 0.0f, 0.0f, -h);
        else
            put3(positions, 0.0f, h, 0.0f), put3(positions, 0.0f, -h, 0.0f);
    }

    for (uint32_t s = 0; s <= S; ++s)
    {
        for (uint32_t i = 0; i <= N; ++i)
        {
            const float angle = i == N ? 0.0f : ringAngle(i, N);
            float a = std::sin(angle) / shape.m_radiusA;
            float b = std::cos(angle) / shape.m_radiusB;
            const float scale = 1.0f / std::sqrt(a * a + b * b);
            a *= scale;
            b *= scale;
            if (shape.m_zAxis)
                put3(normals, a, b, 0.0f);
            else
                put3(normals, a, 0.0f, b);
            put2(st, float(i) / float(N), float(s) / float(S));
        }
    }
    // The caps face up and down the axis; side 0 is the top.
    const float axisNormals[2][3] = {{0.0f, shape.m_zAxis ? 0.0f : 1.0f, shape.m_zAxis ? 1.0f : 0.0f},
                                     {0.0f, shape.m_zAxis ? 0.0f : -1.0f, shape.m_zAxis ? -1.0f : 0.0f}};
    for (uint32_t side = 0; side < 2 && shape.m_separateCaps; ++side)
    {
        for (uint32_t i = 0; i <= N; ++i)
        {
            put3(normals, axisNormals[side][0], axisNormals[side][1], axisNormals[side][2]);
            put2(st, float(i) / float(N), float(side));
        }
    }
    for (uint32_t side = 0; side < 2 && shape.m_capped; ++side)
    {
        put3(normals, axisNormals[side][0], axisNormals[side][1], axisNormals[side][2]);
        put2(st, 0.5f, float(side));
    }
}

// The shape of a cylinder: a first radius of exactly 0 takes the half
// height, a second one the first radius; cap rings only with caps.
CylinderShape cylinderShape(uint32_t stacks, uint32_t slices, float halfHeight, float radiusA, float radiusB,
                            bool capped, bool separateCaps, bool zAxis)
{
    CylinderShape shape{stacks, slices, halfHeight, radiusA, radiusB, capped, capped && separateCaps, zAxis};
    if (shape.m_radiusA == 0.0f)
        shape.m_radiusA = shape.m_halfHeight;
    if (shape.m_radiusB == 0.0f)
        shape.m_radiusB = shape.m_radiusA;
    return shape;
}

// The set of a cylinder with its vertices written; the caller writes the
// indexCount indices. Stacks and slices from 1.
PSegmentSet* beginCylinder(PDatabase* database, const CylinderShape& shape, uint64_t indexCount, uint8_t primitive,
                           PResult* result, PShapeCursors& cursors)
{
    if (!countFits(shape.m_stacks, 1) || !countFits(shape.m_slices, 1))
        return refuseShape(result);
    const PShapeLayout layout = meshLayout(
        c_cylinderBaseName, cylinderVertexCount(shape.m_stacks, shape.m_slices, shape.m_capped, shape.m_separateCaps),
        indexCount, primitive);
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set != nullptr)
        writeCylinderVertices(shape, cursors);
    return set;
}

PSegmentSet* makeCircles(PDatabase* database, uint32_t points, uint32_t circles, PResult* result)
{
    const uint64_t n = points;
    const PShapeLayout layout{c_circleBaseName, circles * n, 2 * circles * n, PE_PRIMITIVE_LINES, 1, {vertex4Stream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    // Circle 0 in the xy plane, 1 in xz, 2 in yz.
    constexpr uint32_t c_axes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (uint32_t k = 0; k < circles; ++k)
    {
        writeCircle(cursors.m_streams[0], points, c_axes[k][0], c_axes[k][1]);
        writeCircleLines(cursors.m_indices, points, k * points);
    }
    return set;
}

// The sphere's or the hemisphere's rings 0 to last of stacks, with the
// south pole as ring stacks when last reaches it.
PSegmentSet* makeSphere(PDatabase* database, float rx, float ry, float rz, uint32_t stacks, uint32_t slices,
                        bool hemisphere, PResult* result)
{
    if (!countFits(stacks, 2) || !countFits(slices, 1))
        return refuseShape(result);
    ry = ry == 0.0f ? rx : ry;
    rz = rz == 0.0f ? rx : rz;
    // The hemisphere keeps the stacks above the equator (S times 0.5,
    // truncated); its texture v is still divided by the full count.
    const uint32_t last = hemisphere ? uint32_t(float(stacks) * 0.5f) : stacks;
    const uint64_t N = slices;
    const uint64_t indexCount = hemisphere ? 3 * N * (2 * uint64_t(last) - 1) : 6 * N * (uint64_t(stacks) - 1);
    const PShapeLayout layout =
        meshLayout(c_sphereBaseName, (uint64_t(last) + 1) * (N + 1), indexCount, PE_PRIMITIVE_TRIANGLES);
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;

    for (uint32_t s = 0; s <= last; ++s)
    {
        if (s == 0 || s == stacks)
        {
            const float pole = s == 0 ? rz : -rz;
            for (uint32_t i = 0; i <= slices; ++i)
                put3(cursors.m_streams[0], 0.0f, 0.0f, pole);
            continue;
        }
        const float c = std::cos(polarAngle(s, stacks));
        const float r = std::sqrt(1.0f - c * c);
        writeRingXY(cursors.m_streams[0], slices, r * rx, r * ry, c * rz);
    }
    for (uint32_t s = 0; s <= last; ++s)
    {
        const float c = std::cos(polarAngle(s, stacks));
        const float r = std::sqrt(1.0f - c * c);
        for (uint32_t i = 0; i <= slices; ++i)
        {
            // Unlike the positions, the seam's normal comes from 2 pi.
            const float theta = (float(i) * c_pi * 2.0f) / float(slices);
            put3(cursors.m_streams[1], std::sin(theta) * r, std::cos(theta) * r, c);
            put2(cursors.m_streams[2], float(i) / float(slices), float(s) / float(stacks));
        }
    }

    const auto P = [N](uint64_t s, uint64_t i) { return (N + 1) * s + i; };
    uint16_t*& out = cursors.m_indices;
    for (uint64_t s = 0; s < last; ++s)
    {
        for (uint64_t i = 0; i < N; ++i)
        {
            if (s == 0)
            {
                putIndex(out, P(0, i)), putIndex(out, P(1, i + 1)), putIndex(out, P(1, i));
            }
            else if (!hemisphere && s == uint64_t(stacks) - 1)
            {
                putIndex(out, P(s, i + 1)), putIndex(out, P(s + 1, i + 1)), putIndex(out, P(s, i));
            }
            else
            {
                putIndex(out, P(s, i + 1)), putIndex(out, P(s + 1, i + 1)), putIndex(out, P(s, i));
                putIndex(out, P(s, i)), putIndex(out, P(s + 1, i + 1)), putIndex(out, P(s + 1, i));
            }
        }
    }
    return set;
}
} // namespace

PSegmentSet* createCircleSegmentSet(PDatabase* database, float, float, float, uint32_t points, PResult* result)
{
    return makeCircles(database, points, 1, result);
}

PSegmentSet* createSphereWireframeSegmentSet(PDatabase* database, float, float, float, uint32_t points, PResult* result)
{
    return makeCircles(database, points, 3, result);
}

PSegmentSet* createDiskSegmentSet(PDatabase* database, float, float, float, uint32_t points, PResult* result)
{
    const uint64_t n = points;
    const PShapeLayout layout{c_circleBaseName, n + 1, 3 * n, PE_PRIMITIVE_TRIANGLES, 1, {vertex4Stream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    putPoint(cursors.m_streams[0], 0.0f, 0.0f, 0.0f);
    writeCircle(cursors.m_streams[0], points, 0, 1);
    for (uint64_t i = 0; i + 1 < n; ++i)
        putIndex(cursors.m_indices, 0), putIndex(cursors.m_indices, i + 1), putIndex(cursors.m_indices, i + 2);
    putIndex(cursors.m_indices, 0), putIndex(cursors.m_indices, n), putIndex(cursors.m_indices, 1);
    return set;
}

PSegmentSet* createConeSegmentSet(PDatabase* database, uint32_t segments, PResult* result)
{
    const uint64_t n = segments;
    const PShapeLayout layout{"coneSegmentSet", n + 2, 6 * n, PE_PRIMITIVE_TRIANGLES, 1, {vertex4Stream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    float*& p = cursors.m_streams[0];
    putPoint(p, 0.0f, 0.0f, 1.0f);  // apex
    putPoint(p, 0.0f, 0.0f, -1.0f); // base centre
    for (uint32_t i = 0; i < segments; ++i)
    {
        const float angle = ringAngle(i, segments);
        putPoint(p, std::cos(angle), std::sin(angle), -1.0f);
    }
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t j = i + 1 < n ? i + 3 : 2;
        putIndex(cursors.m_indices, i + 2), putIndex(cursors.m_indices, j), putIndex(cursors.m_indices, 0);
        putIndex(cursors.m_indices, i + 2), putIndex(cursors.m_indices, j), putIndex(cursors.m_indices, 1);
    }
    return set;
}

PSegmentSet* createCylinderSegmentSet(PDatabase* database, bool capped, bool separateCaps, float extentY, float extentX,
                                      float extentZ, uint32_t stacks, uint32_t slices, bool zAxis, PResult* result)
{
    const CylinderShape shape = cylinderShape(stacks, slices, zAxis ? extentZ : extentY, extentX,
                                              zAxis ? extentY : extentZ, capped, separateCaps, zAxis);
    const uint64_t S = stacks;
    const uint64_t N = slices;
    PShapeCursors cursors;
    PSegmentSet* set =
        beginCylinder(database, shape, 6 * S * N + (capped ? 6 * N : 0), PE_PRIMITIVE_TRIANGLES, result, cursors);
    if (set == nullptr)
        return nullptr;

    const auto P = [N](uint64_t s, uint64_t i) { return (N + 1) * s + i; };
    uint16_t*& out = cursors.m_indices;
    for (uint64_t s = 0; s < S; ++s)
    {
        for (uint64_t i = 0; i < N; ++i)
        {
            if (zAxis)
            {
                putIndex(out, P(s, i)), putIndex(out, P(s, i + 1)), putIndex(out, P(s + 1, i + 1));
                putIndex(out, P(s + 1, i)), putIndex(out, P(s, i)), putIndex(out, P(s + 1, i + 1));
            }
            else
            {
                putIndex(out, P(s, i + 1)), putIndex(out, P(s, i)), putIndex(out, P(s + 1, i + 1));
                putIndex(out, P(s, i)), putIndex(out, P(s + 1, i)), putIndex(out, P(s + 1, i + 1));
            }
        }
    }
    if (capped)
    {
        const uint64_t T = shape.top();
        const uint64_t B = shape.bottom();
        const uint64_t C = shape.topCentre();
        const uint64_t D = shape.bottomCentre();
        for (uint64_t i = 0; i < N; ++i)
        {
            if (zAxis)
            {
                putIndex(out, T + i + 1), putIndex(out, T + i), putIndex(out, C);
                putIndex(out, B + i + 1), putIndex(out, D), putIndex(out, B + i);
            }
            else
            {
                putIndex(out, T + i), putIndex(out, T + i + 1), putIndex(out, C);
                putIndex(out, D), putIndex(out, B + i + 1), putIndex(out, B + i);
            }
        }
    }
    return set;
}

PSegmentSet* createCylinderWireframeSegmentSet(PDatabase* database, bool capped, bool separateCaps, float halfHeight,
                                               float radiusX, float radiusZ, uint32_t stacks, uint32_t slices,
                                               PResult* result)
{
    const CylinderShape shape =
        cylinderShape(stacks, slices, halfHeight, radiusX, radiusZ, capped, separateCaps, false);
    const uint64_t S = stacks;
    const uint64_t N = slices;
    PShapeCursors cursors;
    PSegmentSet* set =
        beginCylinder(database, shape, 8 * S * N + (capped ? 4 * N : 0), PE_PRIMITIVE_LINES, result, cursors);
    if (set == nullptr)
        return nullptr;

    uint16_t*& out = cursors.m_indices;
    for (uint64_t s = 0; s < S; ++s)
    {
        for (uint64_t i = 0; i < N; ++i)
        {
            const uint64_t p = (N + 1) * s + i;
            putIndex(out, p + 1), putIndex(out, p);
            putIndex(out, p), putIndex(out, p + N + 1);
            putIndex(out, p + 1), putIndex(out, p + N + 2);
            putIndex(out, p + N + 2), putIndex(out, p + N + 1);
        }
    }
    if (capped)
    {
        // The centres are written but not drawn.
        const uint64_t T = shape.top();
        const uint64_t B = shape.bottom();
        for (uint64_t i = 0; i < N; ++i)
        {
            putIndex(out, T + i), putIndex(out, T + i + 1);
            putIndex(out, B + i + 1), putIndex(out, B + i);
        }
    }
    return set;
}

PSegmentSet* createSphereSegmentSet(PDatabase* database, float radiusX, float radiusY, float radiusZ, uint32_t stacks,
                                    uint32_t slices, PResult* result)
{
    return makeSphere(database, radiusX, radiusY, radiusZ, stacks, slices, false, result);
}

PSegmentSet* createHemisphereSegmentSet(PDatabase* database, float radiusX, float radiusY, float radiusZ,
                                        uint32_t stacks, uint32_t slices, PResult* result)
{
    return makeSphere(database, radiusX, radiusY, radiusZ, stacks, slices, true, result);
}

} // namespace Extra
} // namespace PSSG
