// wacEntityManager.cpp
#include "engine/world/worldactor/wacEntityManager.h"

#include "common/commoncore/tvMemory.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <new>

namespace Tarvel
{
// Makes entities in a scene database at run time and keeps one listener object alive between
// start-up and shut-down. Making an entity is static and never touches the listener, so it depends
// only on the database handed in. The listener is built on the first s_create, which later calls
// merely return, and a create after s_destroy builds a fresh one.
wacEntityManager* wacEntityManager::s_instance = nullptr;

wacEntityManager* wacEntityManager::s_create()
{
    if (s_instance == nullptr)
    {
        void* block =
            CommonCore::memoryAlloc(sizeof(wacEntityManager), __FILE__, __LINE__, "World/WorldActor/wacEntityManager");
        if (block != nullptr)
            s_instance = new (block) wacEntityManager();
    }
    return s_instance;
}

void wacEntityManager::s_destroy()
{
    wacEntityManager* instance = s_instance;
    if (instance == nullptr)
        return;
    s_instance = nullptr;
    // Placement new took the block from memoryAlloc, so the destructor is run by hand before
    // memoryFree; a plain delete would not match that allocation.
    instance->~wacEntityManager();
    CommonCore::memoryFree(instance, __FILE__, __LINE__);
}

wacEntity* wacEntityManager::s_createEntity(PSSG::PDatabase* database, const char* name)
{
    if (database == nullptr)
        return nullptr;
    const bool named = name != nullptr && name[0] != '\0';
    // A taken name is refused before anything is made, so this path has nothing to undo.
    if (named && database->link(name) != nullptr)
        return nullptr;
    // Must outlive createObject, because used may point at the helper's text.
    PSSG::PDatabaseUniqueNameHelper generated(database, "Entity");
    const char* used = named ? name : generated.getText();
    if (used == nullptr)
        return nullptr;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = database->createObject(&wacEntity::s_element, used, &result);
    if (object == nullptr)
        return nullptr;
    // An object made without its name is one the database could not name.
    if (object->getName() == nullptr || database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    return static_cast<wacEntity*>(object);
}

} // namespace Tarvel
