// wacGameCalls.cpp
#include "engine/world/worldactor/wacGameCalls.h"

#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "game/gamecore/gcoGameInterface.h"

namespace Tarvel
{
namespace wacGame
{
gcoGameInterface* s_get()
{
    wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
    return manager != nullptr ? manager->getGameInterface() : nullptr;
}

void* createGameObject(gcoGameInterface* game, const char* className, tviEntity* entity)
{
    (void)game;
    (void)className;
    (void)entity;
    return nullptr;
}

void* cloneGameObject(gcoGameInterface* game, void* gameObject, tviEntity* entity)
{
    (void)game;
    (void)gameObject;
    (void)entity;
    return nullptr;
}

void exchangeGameObject(gcoGameInterface* game, void* gameObject, tviGameParser& parser)
{
    (void)game;
    (void)gameObject;
    (void)parser;
}

void destroyGameObject(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
}

void releaseGameObject(gcoGameInterface* game, void* gameObject, bool flag)
{
    (void)game;
    (void)gameObject;
    (void)flag;
}

void gameObjectLoaded(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
}

void gameObjectLinked(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
}

const char* getTypeName(gcoGameInterface* game, void* object)
{
    (void)game;
    (void)object;
    return nullptr;
}

void rootNodeChanged(gcoGameInterface* game, void* gameObject, PSSG::PNode* previous)
{
    (void)game;
    (void)gameObject;
    (void)previous;
}

void entityDeleted(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
}

void registerResources(gcoGameInterface* game, void* gameObject, CommonCore::tvResourceHandler& handler)
{
    (void)game;
    (void)gameObject;
    (void)handler;
}

bool initializeResources(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
    return true;
}

void initializeStreamingItems(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
}

void fillBoundingBox(gcoGameInterface* game, void* gameObject, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                     tviEBoundingBoxType type)
{
    (void)game;
    (void)gameObject;
    (void)minimum;
    (void)maximum;
    (void)type;
}

bool askGameObject(gcoGameInterface* game, void* gameObject)
{
    (void)game;
    (void)gameObject;
    return false;
}

void globalMatrixChanged(gcoGameInterface* game, void* gameObject, const PSSG::PMatrix4& matrix)
{
    (void)game;
    (void)gameObject;
    (void)matrix;
}

void* createGameComponent(gcoGameInterface* game, const char* className, tviComponent* component)
{
    (void)game;
    (void)className;
    (void)component;
    return nullptr;
}

void* cloneGameComponent(gcoGameInterface* game, void* gameComponent, tviComponent* component)
{
    (void)game;
    (void)gameComponent;
    (void)component;
    return nullptr;
}

const char* getComponentTypeName(gcoGameInterface* game, void* gameComponent)
{
    (void)game;
    (void)gameComponent;
    return nullptr;
}

bool isComponentOfClass(gcoGameInterface* game, void* gameComponent, const char* gameClass)
{
    (void)game;
    (void)gameComponent;
    (void)gameClass;
    return false;
}

void componentEntityChanged(gcoGameInterface* game, void* gameComponent, tviEntity* entity, tviEntity* previous)
{
    (void)game;
    (void)gameComponent;
    (void)entity;
    (void)previous;
}

void componentRootNodeChanged(gcoGameInterface* game, void* gameComponent, PSSG::PNode* previous)
{
    (void)game;
    (void)gameComponent;
    (void)previous;
}

void exchangeGameComponent(gcoGameInterface* game, void* gameComponent, tviGameParser& parser)
{
    (void)game;
    (void)gameComponent;
    (void)parser;
}

void releaseGameComponent(gcoGameInterface* game, void* gameComponent, bool flag)
{
    (void)game;
    (void)gameComponent;
    (void)flag;
}

void destroyGameComponent(gcoGameInterface* game, void* gameComponent)
{
    (void)game;
    (void)gameComponent;
}

void registerComponentResources(gcoGameInterface* game, void* gameComponent, CommonCore::tvResourceHandler& handler)
{
    (void)game;
    (void)gameComponent;
    (void)handler;
}

bool initializeComponentResources(gcoGameInterface* game, void* gameComponent)
{
    (void)game;
    (void)gameComponent;
    return true;
}

} // namespace wacGame
} // namespace Tarvel
