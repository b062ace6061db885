// wcoReflectionManager.cpp
#include "engine/world/worldcore/wcoReflectionManager.h"

#include "common/commoncore/tvMemory.h"
#include "engine/display/displaynodes/dnoGraphicModel.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoPrototype.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "scenegraph/core/PSSGReflectedTypes.h"

#include <atomic>
#include <new>

using namespace CommonCore;

namespace Tarvel
{
namespace
{
std::atomic<wcoGameTypeSource*> s_gameTypes{nullptr};

const wcoSceneGraphFactoryOf<PSSG::PNode> s_nodeFactory;

// The scene graph's node base, which the display nodes derive from.
void registerNodeType(tvReflectedTypeBuilder& builder)
{
    builder.beginClass(PSSG::PNode::c_reflectedTypeId, "PNode", 0, &s_nodeFactory,
                       &PSSG::PNode::s_getReflectedTypeInfo());
}

// The engine's registration functions, one per source with reflected types,
// called in this order (bases before the classes derived from them). The
// subsystems add theirs here as they come.
using wcoTypeRegistration = void (*)(tvReflectedTypeBuilder&);
const wcoTypeRegistration c_engineRegistrations[] = {
    &registerCoreTypes,
    &PSSG::registerReflectedTypes,
    &registerNodeType,
    &dnoSceneObject::s_registerReflectedType,
    &dnoGraphicModel::s_registerReflectedType,
    &dnoPortal::s_registerReflectedType,
    &wacEntity::s_registerReflectedTypes,
};
} // namespace

wcoReflectionManager* wcoReflectionManager::s_instance = nullptr;

wcoReflectionManager* wcoReflectionManager::s_create()
{
    if (s_instance != nullptr)
        return s_instance;
    void* block = memoryAlloc(sizeof(wcoReflectionManager), __FILE__, __LINE__, "wcoReflectionManager");
    if (block == nullptr)
        return nullptr;
    s_instance = new (block) wcoReflectionManager();
    return s_instance;
}

void wcoReflectionManager::s_destroy()
{
    wcoReflectionManager* manager = s_instance;
    if (manager == nullptr)
        return;
    s_instance = nullptr;
    manager->~wcoReflectionManager();
    memoryFree(manager, __FILE__, __LINE__);
}

wcoReflectionManager::~wcoReflectionManager() { tvDestroyReflectedTypes(m_registry); }

void wcoReflectionManager::s_setGameTypeSource(wcoGameTypeSource* source) { s_gameTypes.store(source); }

void wcoReflectionManager::initialise()
{
    createPrototypePools();
    build();
}

void wcoReflectionManager::shutdown() { destroyPrototypePools(); }

void wcoReflectionManager::build()
{
    // The builder finishes the last open description however the build is
    // left.
    tvReflectedTypeBuilder builder(m_registry);
    for (wcoTypeRegistration registration : c_engineRegistrations)
        registration(builder);
    if (wcoGameTypeSource* game = s_gameTypes.load())
        game->registerReflectedTypes(builder);
    builder.finish();
}

const tvReflectedClassType* wcoReflectionManager::getClass(const tvReflectedTypeInfo* info) const
{
    if (info == nullptr)
        return nullptr;
    tvReflectedType* type = findType(m_registry, info->getNameHash());
    return type != nullptr ? type->asClass() : nullptr;
}

const char* wcoReflectionManager::getClassName(const tvReflectedTypeInfo* info) const
{
    const tvReflectedClassType* type = getClass(info);
    return type != nullptr ? type->getName() : nullptr;
}
} // namespace Tarvel
