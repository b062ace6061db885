// wacPrefabUtils.h
// Whether an object belongs to a prefab instance placed in a level, and
// which instance owns it. Everything an instance makes is placed directly
// below the instance node (its nodes, its entities' root nodes), so the
// answers look only at the scene parent: a node put there by hand counts as
// the instance's too.
#pragma once

#include "common/commoncore/tvExport.h"

namespace PSSG
{
class PNode;
class PObject;
} // namespace PSSG

namespace TarvelGame
{
struct ginGameObjectHandle;
}

namespace Tarvel
{
class wacPrefabLevelInstance;

class TV_EXPORT wacPrefabUtils
{
public:
    // The instance node that owns object: the parent of a node, of an
    // entity's root node or of the root node of a component's entity, when
    // that parent is a "PrefabLevelInstance"; null otherwise (and for null,
    // an entity without root node, a component without entity).
    static wacPrefabLevelInstance* s_getPrefabInstanceOwner(const PSSG::PObject* object);
    // The owner of the engine object behind a game actor (its entity) or a
    // game component (its component); null for other game objects and
    // without the gameplay library.
    static wacPrefabLevelInstance* s_getPrefabInstanceOwner(const TarvelGame::ginGameObjectHandle& handle);
    static bool s_isPrefabOwned(const PSSG::PObject& object);
    // Whether the node's parent is a "PrefabLevelInstance".
    static bool s_isPrefabOwned(const PSSG::PNode& node);
};

} // namespace Tarvel
