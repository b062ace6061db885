// dnoRenderSetup.h
// Giving a render node a particle-style render set-up (a modifier network
// instance over a one-modifier network, with a shader instance) and taking
// it apart again, plus the projection matrices that lights, decals and
// cameras use. Everything made here is transient and belongs to the node's
// database. Matrices are for row vectors (a point times the matrix), as
// PSSG::PMatrix4 is; the reciprocals are the processor's estimates refined
// by Newton steps, so results differ from exact division in the last bits.
// Main thread only (the set-up and release change the node's database).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
class PLightNode;
class PModifier;
class PModifierNetworkInstance;
class PObject;
class PRenderNode;
class PShaderGroup;
class PShaderInstance;
} // namespace PSSG

namespace Tarvel
{
// ---- Render set-up ------------------------------------------------------------------------

// A network instance named name, created in node's database, added to it
// and to node's render instances. Null with *result (may be null) set: 13
// when the object comes without its data, the add's code (the object is
// destroyed then); the render-instance add's code is passed on too (the
// instance then stays in the database, outside the node).
TV_EXPORT PSSG::PModifierNetworkInstance* createNetworkInstance(PSSG::PRenderNode* node, const char* name,
                                                                PSSG::PResult* result = nullptr);

// Gives node (when it has no render instance yet: 0 and nothing changes
// otherwise) a transient network instance ("networkInstance..."), a
// transient network ("network...") of the one modifier, finalised, and a
// transient shader instance attached to the network instance: a copy of
// shaderTemplate when one is given, else a new instance of group
// ("shaderInstance..."). The first failing step's code; the objects made
// so far stay in the database.
TV_EXPORT PSSG::PResult setUpNetwork(PSSG::PRenderNode* node, PSSG::PModifier* modifier,
                                     PSSG::PShaderInstance* shaderTemplate, PSSG::PShaderGroup* group);
// setUpNetwork with the group named technique of the loaded shader database
// file (nothing is loaded); 19 when there is no such group.
TV_EXPORT PSSG::PResult setUpNetworkFromFile(PSSG::PRenderNode* node, PSSG::PModifier* modifier, const char* shaderFile,
                                             const char* technique);
TV_EXPORT PSSG::PResult setUpNetworkWithGroup(PSSG::PRenderNode* node, PSSG::PModifier* modifier,
                                              PSSG::PShaderGroup* group);

// Takes node's set-up apart: the render instances are destroyed, then the
// first instance's shader instance, the data blocks of its data source's
// streams, its network and its data source. Nothing without a render
// instance.
TV_EXPORT void releaseNetwork(PSSG::PRenderNode* node);

// Appends node, the first instance's shader instance, its network (null
// when the instance is no network instance) and, for a render-stream
// instance with a data source, the source and its streams' data blocks
// (each stream lets go of its block as the block is listed). The caller
// deletes the listed objects.
TV_EXPORT void collectNetworkObjects(PSSG::PRenderNode* node, CommonCore::tvVector<PSSG::PObject*>& objects);

// Attaches a copy of source's first shader instance to node's first render
// instance and gives node's network instance a copy of its own network.
// The first failing step's code (19 when either node lacks an instance).
TV_EXPORT PSSG::PResult copyNetwork(PSSG::PRenderNode* node, PSSG::PRenderNode* source);

// The first node of root's subtree (root included, pre-order: a node before
// its children, children in order) named name; null when none (or root or
// name is null).
TV_EXPORT PSSG::PNode* findSubtreeNodeByName(PSSG::PNode* root, const char* name);

// ---- Shader parameters by name ------------------------------------------------------------

// The index of shader's parameter name; -1 without shader or parameter.
TV_EXPORT int32_t dnoParameterIndex(const PSSG::PShaderInstance* shader, const char* name);
// Set the parameter at index of shader (with its declared kind and format);
// nothing for index -1 or a null shader.
TV_EXPORT void dnoSetScalar(PSSG::PShaderInstance* shader, int32_t index, float value);
TV_EXPORT void dnoSetVector4(PSSG::PShaderInstance* shader, int32_t index, const PSSG::PVector4& value);
TV_EXPORT void dnoSetMatrix4(PSSG::PShaderInstance* shader, int32_t index, const PSSG::PMatrix4& value);
TV_EXPORT void dnoSetTexture(PSSG::PShaderInstance* shader, int32_t index, PSSG::PObject* texture);

// ---- Matrices -----------------------------------------------------------------------------

// The processor's reciprocal estimate of x refined by newtonSteps steps.
TV_EXPORT float dnoReciprocal(float x, uint32_t newtonSteps = 2);
// The processor's reciprocal square-root estimate refined by two steps.
TV_EXPORT float dnoReciprocalSqrt(float x);

// The inverse of node's global matrix with the fourth column (0, 0, 0, 1).
TV_EXPORT void s_inverseAsLocalMatrix(PSSG::PMatrix4& out, const PSSG::PNode& node);

// The shadow projection of a spot light: the outer cone angle as field of
// view, aspect 1, far = shadowFarPlane (attenuation when 0), near =
// shadowNearPlane (far / 1000 when 0). The planes go into perspectiveMatrix
// swapped, so that the near plane maps to depth +1 and the far plane to -1:
// the shadow maps are rendered with that reversed depth.
TV_EXPORT void s_lightProjection(PSSG::PMatrix4& out, const PSSG::PLightNode& light);

// The OpenGL perspective projection (gluPerspective) for row vectors: rows
// (k / aspect, 0, 0, 0), (0, k, 0, 0), (0, 0, (n + f) / (n - f), -1),
// (0, 0, 2 n f / (n - f), 0) with k = tan(pi / 2 - fov / 2); fov in radians.
TV_EXPORT PSSG::PMatrix4 perspectiveMatrix(float fov, float aspect, float zNear, float zFar);
// The OpenGL orthographic projection (glOrtho) for row vectors: rows
// (2 / (r - l), 0, 0, 0), (0, 2 / (t - b), 0, 0), (0, 0, 2 / (n - f), 0),
// (-(r + l) / (r - l), -(t + b) / (t - b), (n + f) / (n - f), 1).
TV_EXPORT PSSG::PMatrix4 orthographicMatrix(float left, float right, float bottom, float top, float zNear, float zFar);

} // namespace Tarvel
