// PSSGTriangleCulling.h
// Triangle-culling packet modifiers: they cut a triangle list down to the
// triangles that face the camera and lie at least partly inside the view
// frustum, then renumber the vertices those triangles use so that only they
// are copied out. Eight variants cover 16- or 32-bit indices, world- or
// local-space positions and meshes with or without texture coordinates.
//
// Indices come from files: a triangle naming a vertex past the shortest
// vertex stream is never followed (the packet size function refuses such a
// packet with 6, the process function drops the triangle). Packets of more
// than 65535 vertices renumber through a 32-bit table, which needs twice
// the work memory of the 16-bit one (workMemorySize tells how much).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
// The constants of one use, built per evaluation into the network's frame
// memory. Positions are culled in their own space: the eye and the planes
// are carried there by m_matrix.
struct alignas(16) PCullTriangleParameters
{
    // Camera position in the parameters' space (w used as it stands).
    PVector4 m_eye;
    // Six planes (a, b, c, d); a*x + b*y + c*z + d > 0 is outside. Unit
    // normals pointing out of the frustum.
    PVector4 m_planes[6];
    // From the parameters' space into the positions' space (row vectors).
    PMatrix4 m_matrix;
    // Box bounding the positions (w = 1): when it lies inside every plane
    // the per-vertex plane tests are skipped.
    PVector4 m_boxA;
    PVector4 m_boxB;
    // Non-zero reverses the facing test.
    uint32_t m_flip;

    // Copies the kept triangles of indices (count / 3 triangles, a trailing
    // partial triangle ignored) to out in order and answers how many indices
    // it wrote. A triangle is dropped when it faces away from the eye
    // (facing exactly 0 is kept), when all three corners lie outside one
    // plane, or when an index is not below vertexCount. out may be indices.
    uint32_t cullTriangles(const float* positions, uint32_t vertexCount, const uint16_t* indices, uint16_t* out,
                           uint32_t count) const;
    uint32_t cullTriangles(const float* positions, uint32_t vertexCount, const uint32_t* indices, uint32_t* out,
                           uint32_t count) const;

    // The six planes of a clip matrix (16 floats in memory order), in the
    // order left, right, top, bottom, near, far.
    static void planesFromMatrix(const PMatrix4& viewProjection, PVector4 planes[6]);
};
static_assert(sizeof(PCullTriangleParameters) == 224, "the culling constants take 224 bytes");

namespace PTriangleCulling
{
// Number of culling modifiers.
constexpr uint32_t c_count = 8;
// Largest vertex count the 16-bit renumbering table serves (0xFFFF marks an
// unnumbered vertex).
constexpr uint32_t c_maxShortRemapVertices = 0xFFFF;

// The modifiers in registration order: "CullTriUShortWSTex",
// "CullTriUIntWSTex", "CullTriUShortWSUntex", "CullTriUIntWSUntex",
// "CullTriUShortLSTex", "CullTriUIntLSTex", "CullTriUShortLSUntex",
// "CullTriUIntLSUntex"; null past them.
TV_EXPORT PModifier* get(uint32_t position);
// Points the stream definitions at "WorldVertex", "WorldNormal" and
// "TriangleVertexIndex"; run before the modifiers are registered.
// Idempotent.
TV_EXPORT void resolveRenderTypes();

// Work memory for a packet of vertexCount vertices: ((m + 7) / 8) * 32 + 16
// bytes while the 16-bit table serves, ((m + 7) / 8) * 64 + 16 beyond.
TV_EXPORT uint32_t workMemorySize(uint32_t vertexCount);

} // namespace PTriangleCulling

} // namespace PSSG
