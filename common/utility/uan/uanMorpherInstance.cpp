// uanMorpherInstance.cpp
#include "common/utility/uan/uanMorpherInstance.h"

#include "common/utility/uan/uanMorphTargetSet.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"

#include <iterator>

namespace Tarvel
{
// The create function matters here: s_makeOrFind hands only this element and a name to the
// database and casts the result to uanMorpherInstance. The morpher adds no attributes of its own,
// hence the null table with count 0.
PSSG::PElement uanMorpherInstance::s_element("MORPHER", &PSSG::PObject::s_create<uanMorpherInstance>,
                                             &PSSG::PAnimationTargetFinder::s_element, nullptr, 0, 0);

// Ignores its arguments and leaves the target unwritten, so a caller must check the result before
// it reads the target.
PSSG::PResult uanMorpherInstance::findTarget(PSSG::PAnimationNetworkInstance*, const char*, uint32_t,
                                             PSSG::PAnimationTarget*)
{
    return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
}

void uanMorpherInstance::updateWeights(void*, size_t) {}

void uanMorpherInstance::updateBones(void*, size_t) {}

// Overwrites the earlier binding with plain pointers and takes no ownership. Neither argument is
// checked here; s_makeOrFind passes only non-null ones.
void uanMorpherInstance::bind(PSSG::PAnimationNetworkInstance* instance, PSSG::PObject* targetSet)
{
    m_instance = instance;
    m_targetSet = targetSet;
}

namespace
{
// The set that the morpher binds to: the morph target set attached to the
// animation set that the instance's terminal animates from.
PSSG::PObject* morphTargetSetOf(const PSSG::PAnimationNetworkInstance* instance)
{
    // A missing terminal and a terminal without an animation set both end as a null set, so the
    // one check below covers both.
    const PSSG::PAnimationTargetBlenderController* terminal = instance->getTarget();
    const PSSG::PAnimationSet* set = terminal != nullptr ? terminal->getAnimationSet() : nullptr;
    if (set == nullptr)
        return nullptr;
    // The lookup goes by element type, not by name, so the name of the attached set does not
    // matter.
    return set->getUserData(&uanMorphTargetSet::s_element);
}
} // namespace

// Works in three stages: find the set to morph, find or create the morpher, then bind the two.
// Repeated calls for the same instance return the attached morpher and create no second one.
uanMorpherInstance* uanMorpherInstance::s_makeOrFind(PSSG::PAnimationNetworkInstance* instance)
{
    if (instance == nullptr)
        return nullptr;
    // The set is looked up before the morpher, so without a set nothing is created. A null result
    // therefore does not tell whether a morpher is attached; an attached one keeps its earlier
    // binding.
    PSSG::PObject* targetSet = morphTargetSetOf(instance);
    if (targetSet == nullptr)
        return nullptr;
    // The cast relies on the lookup being made with this class's own element.
    auto* morpher = static_cast<uanMorpherInstance*>(instance->getUserData(&s_element));
    if (morpher == nullptr)
    {
        PSSG::PDatabase* database = instance->getDatabase();
        if (database == nullptr)
            return nullptr;
        // A null pointer must not reach the %s below, so a set without a name is formatted as
        // empty text.
        const char* setName = targetSet->getName() != nullptr ? targetSet->getName() : "";
        // A set named "Smile" asks for "Smile_Morpher", which the helper makes unique in this
        // database. The helper stays in scope until the object has been created from its text.
        PSSG::PDatabaseUniqueNameHelper name(database, "%s_Morpher", setName);
        if (name.getText() == nullptr)
            return nullptr;
        morpher = static_cast<uanMorpherInstance*>(database->createAndAddObject(&s_element, name.getText()));
        if (morpher == nullptr)
            return nullptr;
        // The new morpher is marked transient and given its owner before it is attached, so it is
        // fully set up once the instance lists it.
        morpher->setIsTransient(true);
        morpher->setOwnerObject(instance);
        // An error code means that the attachment failed; the new morpher is then taken down here
        // and the caller gets null.
        if (instance->addUserData(morpher, &PSSG::PLinkHandlerLinkResolver::s_singleton) != PSSG::PE_RESULT_NO_ERROR)
        {
            // The list element may stay with an unresolved link: drop it with
            // the morpher, so that nothing points at a deleted object.
            instance->removeUserData(morpher);
            delete morpher;
            return nullptr;
        }
    }
    // Runs for a found morpher as well as a new one, so a morpher follows the instance when its
    // animation set now carries another morph target set.
    morpher->bind(instance, targetSet);
    return morpher;
}

// Finds the morpher by the same element lookup as s_makeOrFind. Pointers obtained from
// s_makeOrFind earlier are invalid after this call.
void uanMorpherInstance::s_remove(PSSG::PAnimationNetworkInstance* instance)
{
    if (instance == nullptr)
        return;
    auto* morpher = static_cast<uanMorpherInstance*>(instance->getUserData(&s_element));
    if (morpher == nullptr)
        return;
    // Detach first, then delete: in the other order the instance's user data would still refer to
    // a destroyed object.
    instance->removeUserData(morpher);
    delete morpher;
}

// ---- The "Morpher" property table ---------------------------------------------------

namespace
{
using namespace PSSG::PropertyAccess;

// The set is read through its accessor: the binding keeps it private.
int32_t getMorphTargetSet(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const PSSG::PBase**>(value) = static_cast<const uanMorpherInstance*>(object)->getMorphTargetSet();
    return PSSG::PE_RESULT_NO_ERROR;
}

// The two links, MorphTargetSet and Bones, get only a getter, while the debug values and Weights
// can also be set. Weights is a single float, whereas DebugResult moves four floats at once,
// matching its array.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("MorphTargetSet", PSSG::PE_PROPERTY_LINK, uanMorpherInstance::s_element, &getMorphTargetSet),
    makeProperty("UseDebugResult", PSSG::PE_PROPERTY_BOOL, uanMorpherInstance::s_element,
                 &getScalar<&uanMorpherInstance::m_useDebugResult>, &setScalar<&uanMorpherInstance::m_useDebugResult>),
    makeProperty("UseDebugWeights", PSSG::PE_PROPERTY_BOOL, uanMorpherInstance::s_element,
                 &getScalar<&uanMorpherInstance::m_useDebugWeights>,
                 &setScalar<&uanMorpherInstance::m_useDebugWeights>),
    makeProperty("DebugResult", PSSG::PE_PROPERTY_FLOAT4, uanMorpherInstance::s_element,
                 &getFloats<&uanMorpherInstance::m_debugResult, 4>, &setFloats<&uanMorpherInstance::m_debugResult, 4>),
    makeProperty("Weights", PSSG::PE_PROPERTY_FLOAT, uanMorpherInstance::s_element,
                 &getScalar<&uanMorpherInstance::m_weights>, &setScalar<&uanMorpherInstance::m_weights>),
    makeProperty("Bones", PSSG::PE_PROPERTY_LINK, uanMorpherInstance::s_element,
                 &getLink<&uanMorpherInstance::m_bones>),
};
// Grows with s_properties, so each accessor keeps one record slot.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable uanMorpherInstance::s_propertyTable(uanMorpherInstance::s_element, "Morpher",
                                                                        s_properties, s_records);

} // namespace Tarvel
