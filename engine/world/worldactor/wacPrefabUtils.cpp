// wacPrefabUtils.cpp
#include "engine/world/worldactor/wacPrefabUtils.h"

#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "game/gamecore/ginGameObjectHandle.h"

namespace Tarvel
{
namespace
{
// Answers which level instance owns an object by finding the scene node that stands for it and
// testing that node's parent. A node stands for itself, an entity for its root node, and a
// component for its entity's root node. A game handle is first turned into its engine object and
// then takes the same path. Only one level is looked at, so a grandchild of an instance node has
// no owner here.
wacPrefabLevelInstance* asInstance(PSSG::PNode* node)
{
    return node != nullptr && node->isTypeOf(&wacPrefabLevelInstance::s_element)
               ? static_cast<wacPrefabLevelInstance*>(node)
               : nullptr;
}

PSSG::PNode* parentOfRoot(const wacEntity* entity)
{
    const PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
    return root != nullptr ? root->getParent() : nullptr;
}
} // namespace

wacPrefabLevelInstance* wacPrefabUtils::s_getPrefabInstanceOwner(const PSSG::PObject* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->isTypeOf(&PSSG::PNode::s_element))
        return asInstance(static_cast<const PSSG::PNode*>(object)->getParent());
    // An entity is placed through its root node; without one, parentOfRoot gives null and
    // asInstance passes that on.
    if (object->isTypeOf(&wacEntity::s_element))
        return asInstance(parentOfRoot(static_cast<const wacEntity*>(object)));
    if (object->isTypeOf(&wacComponent::s_element))
        return asInstance(parentOfRoot(static_cast<const wacComponent*>(object)->getEntity()));
    return nullptr;
}

wacPrefabLevelInstance* wacPrefabUtils::s_getPrefabInstanceOwner(const TarvelGame::ginGameObjectHandle& handle)
{
    gcoGameInterface* game = wacGame::s_get();
    if (game == nullptr || handle.m_object == nullptr)
        return nullptr;
    void* engineObject = nullptr;
    // A handle that is neither actor nor component leaves engineObject null, which the other
    // overload answers with null.
    if (wacGame::isGameActor(game, handle.m_object))
        engineObject = wacGame::getGameActorEngineObject(game, handle.m_object);
    else if (wacGame::isGameComponent(game, handle.m_object))
        engineObject = wacGame::getGameComponentEngineObject(game, handle.m_object);
    // The handles of entities and game components are their engine objects.
    return s_getPrefabInstanceOwner(static_cast<const PSSG::PObject*>(engineObject));
}

bool wacPrefabUtils::s_isPrefabOwned(const PSSG::PObject& object)
{
    return s_getPrefabInstanceOwner(&object) != nullptr;
}

bool wacPrefabUtils::s_isPrefabOwned(const PSSG::PNode& node) { return asInstance(node.getParent()) != nullptr; }

} // namespace Tarvel
