// uanMorpherInstance.cpp
#include "common/utility/uan/uanMorpherInstance.h"

#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include <iterator>

namespace Tarvel
{
PSSG::PElement uanMorpherInstance::s_element("MORPHER", &PSSG::PObject::s_create<uanMorpherInstance>,
                                             &PSSG::PAnimationTargetFinder::s_element, nullptr, 0, 0);

PSSG::PResult uanMorpherInstance::findTarget(PSSG::PAnimationNetworkInstance*, const char*, uint32_t,
                                             PSSG::PAnimationTarget*)
{
    return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
}

void uanMorpherInstance::updateWeights(void*, size_t) {}

void uanMorpherInstance::updateBones(void*, size_t) {}

void uanMorpherInstance::bind(PSSG::PAnimationNetworkInstance* instance, PSSG::PObject* targetSet)
{
    m_instance = instance;
    m_targetSet = targetSet;
}

void uanMorpherInstance::setDebugResult(const float* value)
{
    for (uint32_t i = 0; i < 4; ++i)
        m_debugResult[i] = value != nullptr ? value[i] : 0.0f;
}

namespace
{
// The set that the morpher binds to: the morph target set attached to the
// animation set that the instance's terminal animates from. The set's
// element is looked up by name, so that an engine without morph target sets
// simply finds none.
PSSG::PObject* morphTargetSetOf(const PSSG::PAnimationNetworkInstance* instance)
{
    const PSSG::PAnimationTargetBlenderController* terminal = instance->getTarget();
    const PSSG::PAnimationSet* set = terminal != nullptr ? terminal->getAnimationSet() : nullptr;
    if (set == nullptr)
        return nullptr;
    const PSSG::PElement* type = PSSG::PElement::tokeniseElement("MORPHTARGETSET");
    return type != nullptr ? set->getUserData(type) : nullptr;
}
} // namespace

uanMorpherInstance* uanMorpherInstance::s_makeOrFind(PSSG::PAnimationNetworkInstance* instance)
{
    if (instance == nullptr)
        return nullptr;
    PSSG::PObject* targetSet = morphTargetSetOf(instance);
    if (targetSet == nullptr)
        return nullptr;
    auto* morpher = static_cast<uanMorpherInstance*>(instance->getUserData(&s_element));
    if (morpher == nullptr)
    {
        PSSG::PDatabase* database = instance->getDatabase();
        if (database == nullptr)
            return nullptr;
        const char* setName = targetSet->getName() != nullptr ? targetSet->getName() : "";
        PSSG::PDatabaseUniqueNameHelper name(database, "%s_Morpher", setName);
        if (name.getText() == nullptr)
            return nullptr;
        morpher = static_cast<uanMorpherInstance*>(database->createAndAddObject(&s_element, name.getText()));
        if (morpher == nullptr)
            return nullptr;
        morpher->setIsTransient(true);
        morpher->setOwnerObject(instance);
        if (instance->addUserData(morpher, &PSSG::PLinkHandlerLinkResolver::s_singleton) != PSSG::PE_RESULT_NO_ERROR)
        {
            // The list element may stay with an unresolved link: drop it with
            // the morpher, so that nothing points at a deleted object.
            instance->removeUserData(morpher);
            delete morpher;
            return nullptr;
        }
    }
    morpher->bind(instance, targetSet);
    return morpher;
}

void uanMorpherInstance::s_remove(PSSG::PAnimationNetworkInstance* instance)
{
    if (instance == nullptr)
        return;
    auto* morpher = static_cast<uanMorpherInstance*>(instance->getUserData(&s_element));
    if (morpher == nullptr)
        return;
    instance->removeUserData(morpher);
    delete morpher;
}

void uanMorpherInstance::s_registerElementType() { PSSG::PElement::s_register(s_element); }

// ---- The "Morpher" property table ---------------------------------------------------

namespace
{
uanMorpherInstance& morpherOf(PSSG::PBase* object) { return *static_cast<uanMorpherInstance*>(object); }
const uanMorpherInstance& morpherOf(const PSSG::PBase* object)
{
    return *static_cast<const uanMorpherInstance*>(object);
}

int32_t getTargetSet(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<PSSG::PObject**>(value) = morpherOf(object).getMorphTargetSet();
    return 0;
}
int32_t getUseDebugResult(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint8_t*>(value) = morpherOf(object).getUseDebugResult() ? 1 : 0;
    return 0;
}
int32_t setUseDebugResult(PSSG::PBase* object, const void* value, uint32_t)
{
    morpherOf(object).setUseDebugResult(*static_cast<const uint8_t*>(value) != 0);
    return 0;
}
int32_t getUseDebugWeights(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint8_t*>(value) = morpherOf(object).getUseDebugWeights() ? 1 : 0;
    return 0;
}
int32_t setUseDebugWeights(PSSG::PBase* object, const void* value, uint32_t)
{
    morpherOf(object).setUseDebugWeights(*static_cast<const uint8_t*>(value) != 0);
    return 0;
}
int32_t getDebugResult(void* value, const PSSG::PBase* object, uint32_t)
{
    const float* result = morpherOf(object).getDebugResult();
    for (uint32_t i = 0; i < 4; ++i)
        static_cast<float*>(value)[i] = result[i];
    return 0;
}
int32_t setDebugResult(PSSG::PBase* object, const void* value, uint32_t)
{
    morpherOf(object).setDebugResult(static_cast<const float*>(value));
    return 0;
}
int32_t getWeights(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = morpherOf(object).getWeights();
    return 0;
}
int32_t setWeights(PSSG::PBase* object, const void* value, uint32_t)
{
    morpherOf(object).setWeights(*static_cast<const float*>(value));
    return 0;
}
// The bones are the target set's: the morpher links none of its own yet.
int32_t getBones(void* value, const PSSG::PBase*, uint32_t)
{
    *static_cast<PSSG::PObject**>(value) = nullptr;
    return 0;
}

PSSG::PPropertyAccessor s_morpherProperties[] = {
    {"MorphTargetSet", PSSG::PE_PROPERTY_LINK, &uanMorpherInstance::s_element, &getTargetSet, nullptr},
    {"UseDebugResult", PSSG::PE_PROPERTY_BOOL, &uanMorpherInstance::s_element, &getUseDebugResult, &setUseDebugResult},
    {"UseDebugWeights", PSSG::PE_PROPERTY_BOOL, &uanMorpherInstance::s_element, &getUseDebugWeights,
     &setUseDebugWeights},
    {"DebugResult", PSSG::PE_PROPERTY_FLOAT4, &uanMorpherInstance::s_element, &getDebugResult, &setDebugResult},
    {"Weights", PSSG::PE_PROPERTY_FLOAT, &uanMorpherInstance::s_element, &getWeights, &setWeights},
    {"Bones", PSSG::PE_PROPERTY_LINK, &uanMorpherInstance::s_element, &getBones, nullptr},
};
PSSG::PPropertyRecord* s_morpherRecords[] = {&s_morpherProperties[0], &s_morpherProperties[1], &s_morpherProperties[2],
                                             &s_morpherProperties[3], &s_morpherProperties[4], &s_morpherProperties[5]};
PSSG::PPropertyDefinition s_morpherDefinition(&uanMorpherInstance::s_element, "Morpher",
                                              uint32_t(std::size(s_morpherRecords)), s_morpherRecords);
} // namespace

void uanMorpherInstance::s_linkPropertyDefinition() { PSSG::PPropertyDefinition::s_link(&s_morpherDefinition); }

} // namespace Tarvel
