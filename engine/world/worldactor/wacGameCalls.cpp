// wacGameCalls.cpp
#include "engine/world/worldactor/wacGameCalls.h"

#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "game/gamecore/gcoGameInterface.h"

namespace Tarvel
{
namespace wacGame
{
// Forwards engine calls about game objects, game components and cutscenes to the gameplay library,
// whose objects stay opaque void pointers on this side. A caller fetches the interface once with
// s_get and hands it to the other functions, which keep no state. The functions up to the
// component resource calls use the interface untested, so a null must be caught by the caller
// first. Those after them accept a null interface and answer null, false or 0.
gcoGameInterface* s_get()
{
    // Looked up again on each call, so the answer follows the manager: null while there is no
    // manager, and otherwise whatever interface it holds at that moment, which may itself be null.
    wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
    return manager != nullptr ? manager->getGameInterface() : nullptr;
}

// ---- Game objects of entities ------------------------------------------------

void* createGameObject(gcoGameInterface* game, const char* className, tviEntity* entity)
{
    // The interface's answer goes back unchanged, so a null result is the caller's only sign that
    // no game object was made.
    return game->createGameObject(className, entity);
}

void* cloneGameObject(gcoGameInterface* game, void* gameObject, tviEntity* entity)
{
    // The entity passed here is the one that will own the copy, not the owner of the source
    // object.
    return game->cloneGameObject(gameObject, entity);
}

void exchangeGameObject(gcoGameInterface* game, void* gameObject, tviGameParser& parser)
{
    // A game object that cannot read or write its data keeps what it has;
    // the entity's own data stays sound.
    (void)game->serializeGameObject(gameObject, parser);
}

void destroyGameObject(gcoGameInterface* game, void* gameObject) { game->destroyGameObject(gameObject); }

// Separate from destroyGameObject and not a substitute for it: each forwards to its own operation,
// and flag is passed on without being read here.
void releaseGameObject(gcoGameInterface* game, void* gameObject, bool flag)
{
    game->releaseGameObject(gameObject, flag);
}

void gameObjectLoaded(gcoGameInterface* game, void* gameObject) { game->onGameObjectLoaded(gameObject); }

void gameObjectLinked(gcoGameInterface* game, void* gameObject) { game->onGameObjectLinked(gameObject); }

// The text is not copied, so its lifetime is decided by the gameplay library; a caller that keeps
// it for long should take its own copy.
const char* getTypeName(gcoGameInterface* game, void* object) { return game->getGameObjectTypeName(object); }

// previous is the node being replaced and may be null, for instance when there was none before.
void rootNodeChanged(gcoGameInterface* game, void* gameObject, PSSG::PNode* previous)
{
    game->onGameObjectRootNodeChanged(gameObject, previous);
}

void entityDeleted(gcoGameInterface* game, void* gameObject) { game->onEntityDeleted(gameObject); }

void registerResources(gcoGameInterface* game, void* gameObject, CommonCore::tvResourceHandler& handler)
{
    game->registerGameObjectResources(gameObject, handler);
}

// The result is returned rather than dropped, so a caller can tell false from true and react;
// registerResources, by contrast, reports nothing.
bool initializeResources(gcoGameInterface* game, void* gameObject)
{
    return game->initializeGameObjectResources(gameObject);
}

void initializeStreamingItems(gcoGameInterface* game, void* gameObject)
{
    game->initializeGameObjectStreamingItems(gameObject);
}

void fillBoundingBox(gcoGameInterface* game, void* gameObject, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                     tviEBoundingBoxType type)
{
    // No draw context reaches the entities yet: the game object answers
    // for no particular view.
    game->fillGameObjectBoundingBox(gameObject, minimum, maximum, type, nullptr);
}

bool askGameObject(gcoGameInterface* game, void* gameObject) { return game->askGameObject(gameObject); }

// The matrix travels by reference and is not stored here.
void globalMatrixChanged(gcoGameInterface* game, void* gameObject, const PSSG::PMatrix4& matrix)
{
    game->onGameObjectGlobalMatrixChanged(gameObject, matrix);
}

void drawObjectSelection(gcoGameInterface* game, void* gameObject, const PSSG::PMatrix4& matrix)
{
    // The last argument is fixed to null, so callers of this function cannot supply one;
    // drawComponentSelection does the same.
    game->drawGameObjectSelection(gameObject, matrix, nullptr);
}

void drawComponentSelection(gcoGameInterface* game, void* gameComponent, const PSSG::PMatrix4& matrix)
{
    game->drawGameComponentSelection(gameComponent, matrix, nullptr);
}

// ---- Game components ------------------------------------------------------------

void* createGameComponent(gcoGameInterface* game, const char* className, tviComponent* component)
{
    // Counterpart of createGameObject for components: the engine component takes the place of the
    // entity, and null again means that nothing was made.
    return game->createGameComponent(className, component);
}

void* cloneGameComponent(gcoGameInterface* game, void* gameComponent, tviComponent* component)
{
    return game->cloneGameComponent(gameComponent, component);
}

const char* getComponentTypeName(gcoGameInterface* game, void* gameComponent)
{
    return game->getGameComponentTypeName(gameComponent);
}

// The class test is left to the gameplay library, which gets the name as text; nothing is compared
// on this side.
bool isComponentOfClass(gcoGameInterface* game, void* gameComponent, const char* gameClass)
{
    return game->isGameComponentOfClass(gameComponent, gameClass);
}

// The new entity comes before the previous one. Both have the same type, so swapped arguments
// would compile without a warning.
void componentEntityChanged(gcoGameInterface* game, void* gameComponent, tviEntity* entity, tviEntity* previous)
{
    game->onGameComponentEntityChanged(gameComponent, entity, previous);
}

void componentRootNodeChanged(gcoGameInterface* game, void* gameComponent, PSSG::PNode* previous)
{
    game->onGameComponentRootNodeChanged(gameComponent, previous);
}

void exchangeGameComponent(gcoGameInterface* game, void* gameComponent, tviGameParser& parser)
{
    (void)game->serializeGameComponent(gameComponent, parser);
}

// As with game objects, releasing and destroying are two distinct operations, and the caller
// chooses which one it needs.
void releaseGameComponent(gcoGameInterface* game, void* gameComponent, bool flag)
{
    game->releaseGameComponent(gameComponent, flag);
}

void destroyGameComponent(gcoGameInterface* game, void* gameComponent) { game->destroyGameComponent(gameComponent); }

void registerComponentResources(gcoGameInterface* game, void* gameComponent, CommonCore::tvResourceHandler& handler)
{
    game->registerGameComponentResources(gameComponent, handler);
}

bool initializeComponentResources(gcoGameInterface* game, void* gameComponent)
{
    // The answer is passed back for the caller to act on, as initializeResources does for game
    // objects.
    return game->initializeGameComponentResources(gameComponent);
}

// ---- Prefabs, ownership and cutscenes ----------------------------------------------

void announceGameObject(gcoGameInterface* game, void* gameObject)
{
    // The answer says nothing the engine uses.
    if (game != nullptr)
        (void)game->onGameObjectCreated(gameObject);
}

uint32_t getReflectedTypeId(gcoGameInterface* game, void* gameObject)
{
    // Zero stands for no answer: a null interface or a null object gives 0 without any call, so
    // callers should not treat 0 as a usable id.
    return game != nullptr && gameObject != nullptr ? game->getGameObjectReflectedTypeId(gameObject) : 0;
}

void setGameObjectActive(gcoGameInterface* game, void* gameObject, bool active)
{
    // With either pointer null the request is dropped silently, and the caller is not told.
    if (game != nullptr && gameObject != nullptr)
        game->setGameObjectActive(gameObject, active);
}

bool isGameActor(gcoGameInterface* game, void* gameObject)
{
    // The tests run left to right and stop at the first failure, so the interface is used only
    // once both pointers are known to be set. A null object therefore counts as not an actor.
    return game != nullptr && gameObject != nullptr && game->isGameActor(gameObject);
}

bool isGameComponent(gcoGameInterface* game, void* gameObject)
{
    return game != nullptr && gameObject != nullptr && game->isGameComponent(gameObject);
}

const char* getGameActorName(gcoGameInterface* game, void* gameObject)
{
    // Null covers a missing interface and a missing object alike, so test the result before using
    // it as text.
    return game != nullptr && gameObject != nullptr ? game->getGameActorName(gameObject) : nullptr;
}

const char* getGameComponentName(gcoGameInterface* game, void* gameObject)
{
    return game != nullptr && gameObject != nullptr ? game->getGameComponentName(gameObject) : nullptr;
}

void* getGameActorEngineObject(gcoGameInterface* game, void* gameObject)
{
    // Starts as null because the interface answers through this variable rather than by a return
    // value; when the call is skipped, or leaves it alone, the caller gets null instead of an
    // undefined pointer.
    void* handle = nullptr;
    if (game != nullptr && gameObject != nullptr)
        game->getGameActorEngineObject(handle, gameObject);
    return handle;
}

void* getGameComponentEngineObject(gcoGameInterface* game, void* gameObject)
{
    // Same pattern as for actors: null unless the interface fills it in.
    void* handle = nullptr;
    if (game != nullptr && gameObject != nullptr)
        game->getGameComponentEngineObject(handle, gameObject);
    return handle;
}

void* createGameCutscene(gcoGameInterface* game, const char* className)
{
    // Only the interface is tested; className is passed on as it is, so the caller answers for its
    // validity.
    return game != nullptr ? game->createGameCutscene(className) : nullptr;
}

} // namespace wacGame
} // namespace Tarvel
