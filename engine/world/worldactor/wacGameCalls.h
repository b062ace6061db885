// wacGameCalls.h
// The calls that entities and game components make into the gameplay
// library, each through one operation of the game interface. Every call
// does nothing (answering null or false) when the gameplay library is not
// loaded: callers that must fail then test wacGame::s_get() themselves.
// Private to the entity code.
#pragma once

#include "common/utility/uan/tviComponent.h"
#include "common/utility/uan/tviEntity.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PNode;
struct PMatrix4;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class gcoGameInterface;
class tviGameParser;

namespace wacGame
{
// The game interface, or null without the gameplay library.
gcoGameInterface* s_get();

// ---- Game objects of entities ------------------------------------------------
// A new game object of className for entity (it binds itself through
// tviEntity operation 1); the game object, or null.
void* createGameObject(gcoGameInterface* game, const char* className, tviEntity* entity);
// A copy of gameObject for entity (not yet bound); the copy, or null.
void* cloneGameObject(gcoGameInterface* game, void* gameObject, tviEntity* entity);
// Reads or writes the object's data.
void exchangeGameObject(gcoGameInterface* game, void* gameObject, tviGameParser& parser);
void destroyGameObject(gcoGameInterface* game, void* gameObject);
void releaseGameObject(gcoGameInterface* game, void* gameObject, bool flag);
// The object was loaded or cloned (its entity is assembled); linked.
void gameObjectLoaded(gcoGameInterface* game, void* gameObject);
void gameObjectLinked(gcoGameInterface* game, void* gameObject);
// The game class of an object; null when unknown.
const char* getTypeName(gcoGameInterface* game, void* object);
// The entity's root node changed (previous may be null).
void rootNodeChanged(gcoGameInterface* game, void* gameObject, PSSG::PNode* previous);
// The entity is about to be deleted.
void entityDeleted(gcoGameInterface* game, void* gameObject);
void registerResources(gcoGameInterface* game, void* gameObject, CommonCore::tvResourceHandler& handler);
bool initializeResources(gcoGameInterface* game, void* gameObject);
void initializeStreamingItems(gcoGameInterface* game, void* gameObject);
// Fills the game object's box (the gameplay side may leave it zero).
void fillBoundingBox(gcoGameInterface* game, void* gameObject, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                     tviEBoundingBoxType type);
bool askGameObject(gcoGameInterface* game, void* gameObject);
void globalMatrixChanged(gcoGameInterface* game, void* gameObject, const PSSG::PMatrix4& matrix);
// The selection of a game object or game component placed by matrix.
void drawObjectSelection(gcoGameInterface* game, void* gameObject, const PSSG::PMatrix4& matrix);
void drawComponentSelection(gcoGameInterface* game, void* gameComponent, const PSSG::PMatrix4& matrix);

// ---- Prefabs, ownership and cutscenes (each answers null, false or 0 for a
// null game interface) ----------------------------------------------------------
// A game object made by a prefab is announced.
void announceGameObject(gcoGameInterface* game, void* gameObject);
// The reflected type id of a game object.
uint32_t getReflectedTypeId(gcoGameInterface* game, void* gameObject);
// Activates or deactivates a game actor or game component.
void setGameObjectActive(gcoGameInterface* game, void* gameObject, bool active);
bool isGameActor(gcoGameInterface* game, void* gameObject);
bool isGameComponent(gcoGameInterface* game, void* gameObject);
// The names of a game actor and of a game component (null otherwise).
const char* getGameActorName(gcoGameInterface* game, void* gameObject);
const char* getGameComponentName(gcoGameInterface* game, void* gameObject);
// The engine entity of a game actor, the engine component of a game
// component (their handles; null otherwise).
void* getGameActorEngineObject(gcoGameInterface* game, void* gameObject);
void* getGameComponentEngineObject(gcoGameInterface* game, void* gameObject);
// A new game cutscene of className.
void* createGameCutscene(gcoGameInterface* game, const char* className);

// ---- Game components ------------------------------------------------------------
void* createGameComponent(gcoGameInterface* game, const char* className, tviComponent* component);
void* cloneGameComponent(gcoGameInterface* game, void* gameComponent, tviComponent* component);
const char* getComponentTypeName(gcoGameInterface* game, void* gameComponent);
bool isComponentOfClass(gcoGameInterface* game, void* gameComponent, const char* gameClass);
void componentEntityChanged(gcoGameInterface* game, void* gameComponent, tviEntity* entity, tviEntity* previous);
void componentRootNodeChanged(gcoGameInterface* game, void* gameComponent, PSSG::PNode* previous);
void exchangeGameComponent(gcoGameInterface* game, void* gameComponent, tviGameParser& parser);
void releaseGameComponent(gcoGameInterface* game, void* gameComponent, bool flag);
void destroyGameComponent(gcoGameInterface* game, void* gameComponent);
void registerComponentResources(gcoGameInterface* game, void* gameComponent, CommonCore::tvResourceHandler& handler);
bool initializeComponentResources(gcoGameInterface* game, void* gameComponent);

} // namespace wacGame
} // namespace Tarvel
