// wcoReflectionManager.cpp
#include "engine/world/worldcore/wcoReflectionManager.h"

#include "common/commoncore/tvMemory.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/physic/phActorComponentRigidBody.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoPrototype.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "scenegraph/core/PSSGReflectedTypes.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <atomic>
#include <cstring>
#include <new>

using namespace CommonCore;

namespace Tarvel
{
namespace
{
std::atomic<wcoGameTypeSource*> s_gameTypes{nullptr};

const wcoSceneGraphFactoryOf<PSSG::PNode> s_nodeFactory;
const wcoSceneGraphFactoryOf<PSSG::PLightNode> s_lightNodeFactory;

// The base of every scene-graph class's reflected type (abstract: it makes
// no object). What derives from it is a scene object, anything else an
// object of the gameplay library.
void registerObjectType(tvReflectedTypeBuilder& builder)
{
    builder.beginClass(PSSG::PObject::c_reflectedTypeId, "PObject", 0, nullptr, nullptr);
}

// The scene graph's node base, which the display nodes derive from, with
// the node fields that prototypes and differences see.
void registerNodeType(tvReflectedTypeBuilder& builder)
{
    // The node's field types by the names its field table gives.
    static const struct
    {
        const char* m_name;
        uint32_t m_hash;
    } c_fieldTypes[] = {
        {"unsigned int", wcoHashUnsignedInt},
        {"bool", wcoHashBool},
        {"PSSG::PMatrix4", wcoHashPMatrix4},
        {"Vector3", wcoHashVector3},
    };
    tvReflectedClassStep& step =
        builder.beginClass(PSSG::PNode::c_reflectedTypeId, "PNode", PSSG::PObject::c_reflectedTypeId, &s_nodeFactory,
                           &PSSG::PNode::s_getReflectedTypeInfo());
    uint32_t count = 0;
    const PSSG::PNode::ReflectedField* fields = PSSG::PNode::getReflectedFields(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!fields[i].m_isReflected)
            continue;
        for (const auto& type : c_fieldTypes)
            if (std::strcmp(type.m_name, fields[i].m_typeName) == 0)
                step.addField(fields[i].m_name, fields[i].m_offset,
                              tvReflectedTypeDescription{type.m_hash, type.m_name});
    }
}

// The scene graph's light node, the base of the placed lights; its own
// settings are held through its attributes, not through fields.
void registerLightNodeType(tvReflectedTypeBuilder& builder)
{
    (void)builder.beginClass(PSSG::PLightNode::c_reflectedTypeId, "PLightNode", PSSG::PNode::c_reflectedTypeId,
                             &s_lightNodeFactory, &PSSG::PLightNode::s_getReflectedTypeInfo());
}

// The engine's registration functions, one per source with reflected types,
// called in this order (bases before the classes derived from them). The
// subsystems add theirs here as they come.
using wcoTypeRegistration = void (*)(tvReflectedTypeBuilder&);
const wcoTypeRegistration c_engineRegistrations[] = {
    &registerCoreTypes,
    &PSSG::registerReflectedTypes,
    &registerObjectType,
    &registerNodeType,
    &dnoSceneObject::s_registerReflectedType,
    &dnoGraphicModel::s_registerReflectedType,
    &dnoParticleSystem::s_registerReflectedType,
    &dnoCubemap::s_registerReflectedType,
    &dnoLightProbeVolume::s_registerReflectedType,
    &dnoPortal::s_registerReflectedType,
    &wacEntity::s_registerReflectedTypes,
    &phActorComponentRigidBody::s_registerReflectedType,
    &dnoShape::s_registerReflectedTypes,
    &registerLightNodeType,
    &dnoLight::s_registerReflectedType,
    &dreLightBehavior::s_registerReflectedType,
    &dreLightHelper::s_registerReflectedType,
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
