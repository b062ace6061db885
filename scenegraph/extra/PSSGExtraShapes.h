// PSSGExtraShapes.h
// Built-in procedural segment sets, made on demand in a database: the
// camera-space quad and full-screen triangle of the renderer's screen
// passes, the light volumes (cube, capped cylinder, sphere) and the gizmo
// shapes of the debug drawing. Each call makes new objects under a name made
// unique from the builder's base name; nothing is shared between calls.
// Indices are 16-bit, positions of float4 streams have w = 1, and every
// vertex and index order is fixed (the renderer's and the debug drawing's
// shaders rely on it).
//
// Every builder returns the segment set, or null with the code in *result
// (result may be null): 5 for counts that give no index to write or more
// vertices than 16-bit indices reach (checked before anything is made),
// else the code of the creation (PSSGExtraSegmentSet.h).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PSegmentSet;

namespace Extra
{
// Most vertices a built-in shape may have: the reach of 16-bit indices.
constexpr uint64_t c_maxShapeVertices = 65536;

// ---- Flat and box shapes (base names in quotes) --------------------------------

// "cameraSpaceSegmentSet": a 4-vertex triangle strip without indices at z 0
// spanning left..right and bottom..top, texture (0, 0) at the top left.
TV_EXPORT PSegmentSet* createCameraSpaceSegmentSet(PDatabase* database, float left, float right, float top,
                                                   float bottom, PResult* result = nullptr);
// "fullscreenSegmentSet": one triangle without indices covering the clip
// square from -1 to 1 (for zero origins and unit scales), mirrored
// vertically when upward is false; texture scales su, sv and origins.
TV_EXPORT PSegmentSet* createFullscreenSegmentSet(PDatabase* database, float scaleU, float scaleV,
                                                  PResult* result = nullptr, bool upward = true, float originX = 0.0f,
                                                  float originY = 0.0f, float originU = 0.0f, float originV = 0.0f);
// "floorSegmentSet": a quad on y = 0 of half extents hx, hz, texture repeats
// ru, rv, white vertex colours.
TV_EXPORT PSegmentSet* createFloorSegmentSet(PDatabase* database, float halfWidthX, float halfDepthZ, float repeatU,
                                             float repeatV, PResult* result = nullptr);
// "skyboxSegmentSet": the cube of corners +-scale with normals and 3D
// texture coordinates pointing at the corners.
TV_EXPORT PSegmentSet* createSkyboxSegmentSet(PDatabase* database, float scale, PResult* result = nullptr);
// "cubeSegmentSet": a box of half sizes hx, hy, hz (hy, hz of exactly 0 take
// hx), each face split into n x n quads; n from 1 while 6(n + 1)^2 vertices
// fit 16-bit indices.
TV_EXPORT PSegmentSet* createCubeSegmentSet(PDatabase* database, float halfX, float halfY, float halfZ,
                                            uint32_t subdivisions, PResult* result = nullptr);
// The gizmos, all under the base name "cubeWireframeSegmentSet"; extents y
// and z of exactly 0 take extent x. The box's twelve edges as lines; the
// octahedron of vertices on the axes and the arrow (a double pyramid with
// its base in the plane z = ez, tip at 1.3 ez, tail at the origin) each as
// eight triangles or as twelve lines.
TV_EXPORT PSegmentSet* createCubeWireframeSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                                     PResult* result = nullptr);
TV_EXPORT PSegmentSet* createOctahedronSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                                  PResult* result = nullptr);
TV_EXPORT PSegmentSet* createOctahedronWireframeSegmentSet(PDatabase* database, float extentX, float extentY,
                                                           float extentZ, PResult* result = nullptr);
TV_EXPORT PSegmentSet* createArrowSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                             PResult* result = nullptr);
TV_EXPORT PSegmentSet* createArrowWireframeSegmentSet(PDatabase* database, float extentX, float extentY, float extentZ,
                                                      PResult* result = nullptr);

// ---- Curved shapes ---------------------------------------------------------------
// Angles are single precision: a ring of n points steps by 6.2831855 / n;
// stack s of S has the polar angle (s x 3.1415927) / S. Rings that close on
// themselves repeat their first point bit for bit.

// "wireframeSphereSegmentSet": the unit circle in the xy plane as n lines;
// the unit disk as n triangles around the centre; three orthogonal unit
// circles (xy, xz, yz). The three floats are not used. n from 1.
TV_EXPORT PSegmentSet* createCircleSegmentSet(PDatabase* database, float unused0, float unused1, float unused2,
                                              uint32_t points, PResult* result = nullptr);
TV_EXPORT PSegmentSet* createDiskSegmentSet(PDatabase* database, float unused0, float unused1, float unused2,
                                            uint32_t points, PResult* result = nullptr);
TV_EXPORT PSegmentSet* createSphereWireframeSegmentSet(PDatabase* database, float unused0, float unused1, float unused2,
                                                       uint32_t points, PResult* result = nullptr);
// "coneSegmentSet": apex (0, 0, 1), base circle of radius 1 at z -1 with
// its centre; n segments from 1.
TV_EXPORT PSegmentSet* createConeSegmentSet(PDatabase* database, uint32_t segments, PResult* result = nullptr);
// "cylinderSegmentSet": stacks S and slices N from 1. The solid one runs
// along y, or along z with zAxis (half height ez, second radius ey; else
// half height ey, second radius ez), first radius ex; a first radius of
// exactly 0 takes the half height, a second one the first. capped adds the
// two end disks, with rings of their own when separateCaps is set too.
TV_EXPORT PSegmentSet* createCylinderSegmentSet(PDatabase* database, bool capped, bool separateCaps, float extentY,
                                                float extentX, float extentZ, uint32_t stacks, uint32_t slices,
                                                bool zAxis, PResult* result = nullptr);
// The same along y as lines (half height h, radii rx and rz); cap centres
// are written but not drawn.
TV_EXPORT PSegmentSet* createCylinderWireframeSegmentSet(PDatabase* database, bool capped, bool separateCaps,
                                                         float halfHeight, float radiusX, float radiusZ,
                                                         uint32_t stacks, uint32_t slices, PResult* result = nullptr);
// "sphereSegmentSet": the ellipsoid of radii rx, ry, rz (ry, rz of exactly 0
// take rx) with its poles on z; stacks S from 2, slices N from 1. The
// hemisphere keeps the northern S / 2 stacks (rounded down), open at its
// last ring, its texture v still divided by S.
TV_EXPORT PSegmentSet* createSphereSegmentSet(PDatabase* database, float radiusX, float radiusY, float radiusZ,
                                              uint32_t stacks, uint32_t slices, PResult* result = nullptr);
TV_EXPORT PSegmentSet* createHemisphereSegmentSet(PDatabase* database, float radiusX, float radiusY, float radiusZ,
                                                  uint32_t stacks, uint32_t slices, PResult* result = nullptr);

} // namespace Extra
} // namespace PSSG
