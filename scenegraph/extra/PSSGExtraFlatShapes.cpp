// PSSGExtraFlatShapes.cpp
// The built-in shapes with flat faces: screen quads, floor, skybox,
// subdivided cube and the gizmo boxes, octahedra and arrows.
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
// Shared by the box wireframe and by the octahedra and arrows, solid or wireframe, so the name
// alone does not tell these shapes apart.
constexpr const char* c_gizmoBaseName = "cubeWireframeSegmentSet";

// The skybox's corner directions are the corners divided by the square
// root of 3.
constexpr float c_inverseSqrt3 = 0.57735026f;

// Corners of the skybox, in vertex order.
constexpr float c_skyboxCorners[8][3] = {{1, 1, 1},   {-1, 1, 1},  {1, -1, 1},  {1, 1, -1},
                                         {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
// Two triangles per face, in the order +z, -z, +y, -y, -x, +x. Each is counter-clockwise seen from
// inside the box: 2, 4, 0 on the +z face has its normal along -z. Reordering c_skyboxCorners
// breaks this table.
constexpr uint16_t c_skyboxIndices[36] = {2, 4, 0, 1, 0, 4, 7, 6, 3, 3, 5, 7, 5, 3, 0, 0, 1, 5,
                                          6, 7, 2, 4, 2, 7, 7, 5, 1, 1, 4, 7, 3, 6, 0, 2, 0, 6};

// Pairs of vertices: the loop 0-1-3-2 at -y, the loop 4-5-7-6 at +y, then the four edges that join
// k to k + 4. The numbers rely on the vertex order in createCubeWireframeSegmentSet.
constexpr uint16_t c_boxEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 3, 7, 2, 6};
// The octahedron and the arrow: four triangles around vertex 4, four around
// vertex 5; as lines the four base edges, then the edges to 4 and to 5.
constexpr uint16_t c_pyramidTriangles[24] = {4, 0, 2, 4, 3, 0, 4, 1, 3, 4, 2, 1, 5, 2, 0, 5, 0, 3, 5, 3, 1, 5, 1, 2};
// Base corners 0 and 1 lie opposite each other, as do 2 and 3, so the ring runs 0, 2, 1, 3. A pair
// 0, 1 would be a diagonal through the middle.
constexpr uint16_t c_pyramidEdges[24] = {0, 2, 2, 1, 1, 3, 3, 0, 4, 0, 4, 1, 4, 2, 4, 3, 5, 0, 5, 1, 5, 2, 5, 3};

// An extent of exactly 0 takes the first one.
float orFirst(float extent, float first) { return extent == 0.0f ? first : extent; }

// One face of the subdivided cube at coordinate sign x half size on axis,
// (n + 1)^2 vertices, the outer loop i and inner loop j.
void writeCubeFace(uint32_t axis, float sign, uint32_t n, float*& positions, float*& normals, float*& st,
                   const float half[3])
{
    // Divides by n, so n must not be 0; createCubeSegmentSet refuses that first. With half size 2
    // and n = 4 the step is 1 and the coordinates run -2, -1, 0, 1, 2.
    const float step[3] = {2.0f * half[0] / float(n), 2.0f * half[1] / float(n), 2.0f * half[2] / float(n)};
    // Both loops include n, which gives rows of n + 1 vertices. The index loop in
    // createCubeSegmentSet counts on this row length and on j running fastest.
    for (uint32_t i = 0; i <= n; ++i)
    {
        for (uint32_t j = 0; j <= n; ++j)
        {
            const float fi = float(i);
            const float fj = float(j);
            float p[3];
            p[axis] = sign * half[axis];
            // The two coordinates across the face swap i and j with the sign. One index pattern
            // then winds all six faces outwards: on +x, j runs along y and i along z, and y cross
            // z is +x; on -x they trade places and the product is -x.
            switch (axis)
            {
            case 0:
                p[1] = (sign > 0 ? fj : fi) * step[1] - half[1];
                p[2] = (sign > 0 ? fi : fj) * step[2] - half[2];
                break;
            case 1:
                p[0] = (sign > 0 ? fi : fj) * step[0] - half[0];
                p[2] = (sign > 0 ? fj : fi) * step[2] - half[2];
                break;
            default:
                p[0] = (sign > 0 ? fj : fi) * step[0] - half[0];
                p[1] = (sign > 0 ? fi : fj) * step[1] - half[1];
                break;
            }
            put3(positions, p[0], p[1], p[2]);
            float normal[3] = {0.0f, 0.0f, 0.0f};
            normal[axis] = sign;
            put3(normals, normal[0], normal[1], normal[2]);
            // Each face covers 0 to 1 in both directions, whatever its size. Since s follows i, it
            // runs along z on the +x face but along y on the -x face.
            put2(st, fi / float(n), fj / float(n));
        }
    }
}

// The six float4 vertices and 24 indices of a gizmo of eight faces or
// twelve edges.
PSegmentSet* makeGizmo(PDatabase* database, const float (&points)[6][3], bool lines, PResult* result)
{
    // Eight triangles of three and twelve lines of two both come to 24 indices, so one layout
    // serves both forms and only the primitive changes.
    const PShapeLayout layout{c_gizmoBaseName,  6, 24, lines ? PE_PRIMITIVE_LINES : PE_PRIMITIVE_TRIANGLES, 1,
                              {vertex4Stream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    // The points go out in the order the index tables expect: 0 to 3 the base ring, 4 and 5 the
    // two tips.
    for (const float(&point)[3] : points)
        putPoint(cursors.m_streams[0], point[0], point[1], point[2]);
    putIndices(cursors.m_indices, lines ? c_pyramidEdges : c_pyramidTriangles, 24);
    return set;
}

// Extents are measured from the centre, so the full width is twice ex. Extents 2, 0, 3 put the
// tips at x = ±2, y = ±2 and z = ±3. Only ey and ez have a fallback; an ex of 0 stays 0.
PSegmentSet* makeOctahedron(PDatabase* database, float ex, float ey, float ez, bool lines, PResult* result)
{
    ey = orFirst(ey, ex);
    ez = orFirst(ez, ex);
    const float points[6][3] = {{ex, 0, 0}, {-ex, 0, 0}, {0, ey, 0}, {0, -ey, 0}, {0, 0, ez}, {0, 0, -ez}};
    return makeGizmo(database, points, lines, result);
}

PSegmentSet* makeArrow(PDatabase* database, float ex, float ey, float ez, bool lines, PResult* result)
{
    // The fallback comes before the halving in the points: ex = 2 with ey = 0 makes ey 2, and the
    // base then reaches 1 along y.
    ey = orFirst(ey, ex);
    ez = orFirst(ez, ex);
    // The base reaches ex towards +x but only half as far the other ways.
    const float points[6][3] = {{ex, 0, ez},         {-0.5f * ex, 0, ez}, {0, 0.5f * ey, ez},
                                {0, -0.5f * ey, ez}, {0, 0, 1.3f * ez},   {0, 0, 0}};
    return makeGizmo(database, points, lines, result);
}
} // namespace

PSegmentSet* createCameraSpaceSegmentSet(PDatabase* database, float left, float right, float top, float bottom,
                                         PResult* result)
{
    const PShapeLayout layout{"cameraSpaceSegmentSet",    4, 0,
                              PE_PRIMITIVE_TRIANGLESTRIP, 2, {vertex4Stream(), stStream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, false, result, cursors);
    if (set == nullptr)
        return nullptr;
    // References, not copies: each put moves the set's own cursor on, so position and texture
    // coordinate stay at the same vertex.
    float*& p = cursors.m_streams[0];
    float*& t = cursors.m_streams[1];
    // The strip zigzags bottom left, top left, bottom right, top right, which makes two triangles
    // that share the diagonal from top left to bottom right. The second texture coordinate is 0 at
    // the top and 1 at the bottom.
    putPoint(p, left, bottom, 0.0f), put2(t, 0.0f, 1.0f);
    putPoint(p, left, top, 0.0f), put2(t, 0.0f, 0.0f);
    putPoint(p, right, bottom, 0.0f), put2(t, 1.0f, 1.0f);
    putPoint(p, right, top, 0.0f), put2(t, 1.0f, 0.0f);
    return set;
}

// One oversized triangle covers the square from -1 to 1 around the origin given, so no diagonal
// seam crosses it. With upward set and origin 0 the corners are (-1, 1), (3, 1) and (-1, -3); the
// long side just touches the square's corner (1, -1).
PSegmentSet* createFullscreenSegmentSet(PDatabase* database, float scaleU, float scaleV, PResult* result, bool upward,
                                        float originX, float originY, float originU, float originV)
{
    const PShapeLayout layout{"fullscreenSegmentSet", 3, 0, PE_PRIMITIVE_TRIANGLES, 2, {vertex4Stream(), stStream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, false, result, cursors);
    if (set == nullptr)
        return nullptr;
    // Mirrors the triangle in y, which also reverses its winding. The originV edge then lies at
    // the bottom of the square instead of the top.
    const float s = upward ? 1.0f : -1.0f;
    float*& p = cursors.m_streams[0];
    float*& t = cursors.m_streams[1];
    putPoint(p, originX - 1.0f, originY + s, 0.0f), put2(t, originU, originV);
    // The triangle is twice as wide as the square, hence the factor 2 on the scale: halfway along,
    // at x = 1, the coordinate is originU + scaleU, so the square itself spans exactly scaleU.
    putPoint(p, originX + 3.0f, originY + s, 0.0f), put2(t, originU + 2.0f * scaleU, originV);
    putPoint(p, originX - 1.0f, originY - 3.0f * s, 0.0f), put2(t, originU, originV + 2.0f * scaleV);
    return set;
}

PSegmentSet* createFloorSegmentSet(PDatabase* database, float halfWidthX, float halfDepthZ, float repeatU,
                                   float repeatV, PResult* result)
{
    const PShapeLayout layout{
        "floorSegmentSet",      4, 6,
        PE_PRIMITIVE_TRIANGLES, 3, {vertex3Stream(), stStream(), {PDATATYPE_FLOAT4, &PRenderDataType::s_color}}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    const float hx = halfWidthX;
    const float hz = halfDepthZ;
    float*& p = cursors.m_streams[0];
    float*& t = cursors.m_streams[1];
    float*& c = cursors.m_streams[2];
    // The repeats count over the whole floor, not per unit of length: halfWidthX = 50 with repeatU
    // = 10 gives one repeat every 10 units. The second coordinate grows from +z towards -z.
    put3(p, -hx, 0.0f, hz), put2(t, 0.0f, 0.0f);
    put3(p, hx, 0.0f, hz), put2(t, repeatU, 0.0f);
    put3(p, hx, 0.0f, -hz), put2(t, repeatU, repeatV);
    put3(p, -hx, 0.0f, -hz), put2(t, 0.0f, repeatV);
    for (int32_t i = 0; i < 4 * 4; ++i)
        *c++ = 1.0f; // white, opaque
    // Both triangles share the diagonal 1-3 and wind counter-clockwise seen from above, so the
    // floor faces +y for positive half sizes.
    const uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
    putIndices(cursors.m_indices, indices, 6);
    return set;
}

PSegmentSet* createSkyboxSegmentSet(PDatabase* database, float scale, PResult* result)
{
    const PShapeLayout layout{
        "skyboxSegmentSet",     8, 36,
        PE_PRIMITIVE_TRIANGLES, 3, {vertex3Stream(), normalStream(), {PDATATYPE_FLOAT3, &PRenderDataType::s_st}}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    for (const float(&corner)[3] : c_skyboxCorners)
    {
        // Only the position takes the scale, which is half the box's edge. The normal and the
        // three-component st both hold the same unit direction, so a scale of 10 moves corner 0 to
        // (10, 10, 10) and leaves its direction alone.
        put3(cursors.m_streams[0], corner[0] * scale, corner[1] * scale, corner[2] * scale);
        const float d[3] = {corner[0] * c_inverseSqrt3, corner[1] * c_inverseSqrt3, corner[2] * c_inverseSqrt3};
        put3(cursors.m_streams[1], d[0], d[1], d[2]);
        put3(cursors.m_streams[2], d[0], d[1], d[2]);
    }
    putIndices(cursors.m_indices, c_skyboxIndices, 36);
    return set;
}

PSegmentSet* createCubeSegmentSet(PDatabase* database, float halfX, float halfY, float halfZ, uint32_t subdivisions,
                                  PResult* result)
{
    // Beyond 65535 the vertex count could overflow before it is checked.
    if (subdivisions == 0 || subdivisions >= c_maxShapeVertices)
        return refuseShape(result);
    // The counts are worked out in 64 bits because they outgrow 32: n = 30000 needs 5,400,360,006
    // vertices. Faces share no vertices, as each needs its own normal, so n = 1 gives 24 vertices
    // and 36 indices.
    const uint64_t n = subdivisions;
    const uint64_t faceVertices = (n + 1) * (n + 1);
    const PShapeLayout layout = meshLayout("cubeSegmentSet", 6 * faceVertices, 36 * n * n, PE_PRIMITIVE_TRIANGLES);
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    const float half[3] = {halfX, orFirst(halfY, halfX), orFirst(halfZ, halfX)};
    // f / 2 picks the axis and the low bit the sign, so the faces come as -x, +x, -y, +y, -z, +z.
    // The cursors run on from face to face, which puts face f at vertex f * faceVertices.
    for (uint32_t f = 0; f < 6; ++f)
        writeCubeFace(f / 2, (f & 1) == 0 ? -1.0f : 1.0f, subdivisions, cursors.m_streams[0], cursors.m_streams[1],
                      cursors.m_streams[2], half);
    for (uint64_t f = 0; f < 6; ++f)
    {
        const uint64_t b = f * faceVertices;
        for (uint64_t j = 0; j < n; ++j)
        {
            for (uint64_t k = 0; k < n; ++k)
            {
                // p is a cell's first corner and q the one a row further on. With n = 2, face 1, j
                // = 1 and k = 0, b is 9, p is 12 and q is 15, giving the triangles 12, 13, 15 and
                // 13, 16, 15.
                const uint64_t p = b + j * (n + 1) + k;
                const uint64_t q = b + (j + 1) * (n + 1) + k;
                putIndex(cursors.m_indices, p), putIndex(cursors.m_indices, p + 1), putIndex(cursors.m_indices, q);
                putIndex(cursors.m_indices, p + 1), putIndex(cursors.m_indices, q + 1), putIndex(cursors.m_indices, q);
            }
        }
    }
    return set;
}

PSegmentSet* createCubeWireframeSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                           PResult* result)
{
    const PShapeLayout layout{c_gizmoBaseName, 8, 24, PE_PRIMITIVE_LINES, 1, {vertex4Stream()}};
    PShapeCursors cursors;
    PSegmentSet* set = beginShape(database, layout, true, result, cursors);
    if (set == nullptr)
        return nullptr;
    const float x = extentX;
    const float y = orFirst(extentY, extentX);
    const float z = orFirst(extentZ, extentX);
    float*& p = cursors.m_streams[0];
    // The vertex number encodes the corner: bit 0 set means +x, bit 1 set means -z, bit 2 set
    // means +y. c_boxEdges joins numbers that differ in one bit.
    putPoint(p, -x, -y, z), putPoint(p, x, -y, z), putPoint(p, -x, -y, -z), putPoint(p, x, -y, -z);
    putPoint(p, -x, y, z), putPoint(p, x, y, z), putPoint(p, -x, y, -z), putPoint(p, x, y, -z);
    putIndices(cursors.m_indices, c_boxEdges, 24);
    return set;
}

PSegmentSet* createOctahedronSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                        PResult* result)
{
    return makeOctahedron(database, extentX, extentY, extentZ, false, result);
}

// Same six vertices as the solid octahedron; only the index table and the primitive differ, so the
// lines lie exactly on the edges of the faces.
PSegmentSet* createOctahedronWireframeSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                                 PResult* result)
{
    return makeOctahedron(database, extentX, extentY, extentZ, true, result);
}

// extentZ is the distance to the arrow's base ring, not its length: the tip lies 1.3 times as far
// out.
PSegmentSet* createArrowSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ, PResult* result)
{
    return makeArrow(database, extentX, extentY, extentZ, false, result);
}

PSegmentSet* createArrowWireframeSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                            PResult* result)
{
    return makeArrow(database, extentX, extentY, extentZ, true, result);
}

} // namespace Extra
} // namespace PSSG
