// PSSGExtraScene.h
// Small builders of scene content: a new database holding a root node and a
// camera, camera and light nodes placed under a node, copies of another
// database's root nodes under a node, and the cameras derived from a light
// that the light renderer, the render tasks and the shadow caches draw
// with. Nodes are made in the database of the node they go under, under
// names made unique from the builder's base name.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PCamera;
class PCameraNode;
class PDatabase;
class PLightNode;
class PNode;
class PRootNode;

namespace Extra
{
// Registers a new database name at sourcePath with the link resolver (*id
// receives its id, or the id holding the name) and fills it with a root node
// "root" and, below it, a camera node "camera"; the database is then marked
// loaded. 0; the resolver's code (18 for a name in use: nothing is made);
// the creation's code when a node cannot be made (the database stays).
TV_EXPORT PResult createSceneDatabase(uint32_t* id, const char* name, const char* sourcePath);

// A camera node "simpleCamera..." under parent, moved by (x, y, z) from
// parent. Null when it cannot be made.
TV_EXPORT PCameraNode* addSimpleCamera(PNode* parent, float x, float y, float z);
// An orthographic camera node "simpleFullScreenCamera..." under parent
// covering -1..1 on both axes, near plane -1, far plane 1. Null when it
// cannot be made.
TV_EXPORT PCameraNode* addSimpleFullScreenCamera(PNode* parent);
// A light node "simpleLight..." under parent at (x, y, z) with colour
// (red, green, blue); the fourth colour component keeps its default. Null
// when it cannot be made.
TV_EXPORT PLightNode* addSimpleLight(PNode* parent, float x, float y, float z, float red, float green, float blue);
// Copies every root node of database id, in list order, into node's
// database and puts each copy under node. 0; 1 for a null node; 5 for node's
// own database; 14 for an id that is not registered; the first failing
// copy's or link's code (the copies made before it stay).
TV_EXPORT PResult instanceDatabaseRoots(PNode* node, uint32_t id);
// The first root node of database; null when it has none.
TV_EXPORT PRootNode* getFirstRootNode(const PDatabase* database);

// The camera of a light's volume: perspective exactly for a spot light
// (field of view the cone angle, aspect 1, near plane range / 100 kept
// between 1 and 6), else orthographic over the light's box (near plane 1);
// far plane the range; placed at the light's world matrix. Each parameter
// is set, and the projection rebuilt, only when it differs.
TV_EXPORT void setCameraFromLight(PCamera& camera, const PLightNode& light);
// The camera of a light's shadow map: perspective exactly for the
// perspective shadow type (cone angle, aspect 1), the light's box for the
// orthogonal type, the parameters as they are for none; near plane the
// shadow near plane, else (shadow far plane, else range) / 1000; far plane
// the shadow far plane, else the range; placed at the custom shadow matrix
// when the light has one, else at its world matrix.
TV_EXPORT void setShadowCameraFromLight(PCamera& camera, const PLightNode& light);

} // namespace Extra
} // namespace PSSG
