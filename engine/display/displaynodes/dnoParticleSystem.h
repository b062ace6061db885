// dnoParticleSystem.h
// A particle system places a particle effect in a level. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node.
#pragma once

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"

namespace Tarvel
{
class TV_EXPORT dnoParticleSystem final : public dnoStreamableNode<dnoParticleSystem, dnoSceneObject, false>
{
public:
    // The reflected type "dnoParticleSystem" (parent "dnoSceneObject").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dnoParticleSystem");

    dnoParticleSystem(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override { return &s_typeInfo; }
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // Part of the engine's ordered reflection list, after the scene object.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
    {
        builder.beginClass(c_reflectedTypeId, "dnoParticleSystem", dnoSceneObject::c_reflectedTypeId, &s_factory,
                           &s_typeInfo);
    }

    // Element "PARTICLESYSTEM" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    static inline const CommonCore::tvReflectedTypeInfoOf<dnoParticleSystem> s_typeInfo{c_reflectedTypeId};
    static inline const wcoSceneGraphFactoryOf<dnoParticleSystem> s_factory;
};

} // namespace Tarvel
