// danBodyPartAnimTree.cpp
#include "engine/display/displayanim/danBodyPartAnimTree.h"

#include "common/utility/uan/uanMorpherInstance.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "engine/display/displayanim/ik/danIKController.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/library/danAnimationTypeTables.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <iterator>

namespace Tarvel
{
// Publishes the body-part tree's play source and its launch, log and debug switches as editor
// properties, gathers its update work for later phases, and re-targets an existing tree to another
// description. The properties read and write the tree's own fields through accessors built at
// start-up. Re-targeting compares the tree's current description with the wanted one and changes
// just the parts that differ; a new animation set goes through the reload path, which also resets
// the tree.
PSSG::PElement danBodyPartAnimTree::s_element("BODYPART_ANIMTREE", &PSSG::PObject::s_create<danBodyPartAnimTree>,
                                              &danBlendTree::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;
using T = danBodyPartAnimTree;

// The name of the animation set the tree plays from.
int32_t getAnimationSet(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = static_cast<const T*>(object)->getAnimSetName();
    return PSSG::PE_RESULT_NO_ERROR;
}
// The cast drops const because getTaskMaskText rebuilds the tree's own text buffer. The pointer
// handed out lives until the next call on the same tree, so a reader that keeps the text must copy
// it.
int32_t getTaskMask(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = const_cast<T*>(static_cast<const T*>(object))->getTaskMaskText();
    return PSSG::PE_RESULT_NO_ERROR;
}
// The member pointer is a template argument, so each field gets its own getter and setter and the
// property needs no offset or other data to find it.
template <auto M>
PSSG::PPropertyAccessor boolProperty(const char* name)
{
    return makeProperty(name, PSSG::PE_PROPERTY_BOOL, T::s_element, &getScalar<M>, &setScalar<M>);
}
template <auto M>
PSSG::PPropertyAccessor floatProperty(const char* name)
{
    return makeProperty(name, PSSG::PE_PROPERTY_FLOAT, T::s_element, &getScalar<M>, &setScalar<M>);
}

const PSSG::PElement& c_owner = T::s_element;
// Entries given a getter alone (the set, the three links, the task mask) show state that is
// changed elsewhere. The array must stay below s_element and above the property table, since
// statics of one source file are built in order.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("AnimationSet", PSSG::PE_PROPERTY_TEXT, c_owner, &getAnimationSet),
    boolProperty<&T::m_logAnimation>("LogAnimation"),
    boolProperty<&T::m_logMoveTrack>("LogMoveTrack"),
    boolProperty<&T::m_logMoveTrackDelta>("LogMoveTrackDelta"),
    makeProperty("Splitter", PSSG::PE_PROPERTY_LINK, c_owner, &getLink<&T::m_splitter>),
    makeProperty("IKController", PSSG::PE_PROPERTY_LINK, c_owner, &getLink<&T::m_ikController>),
    makeProperty("LookAt", PSSG::PE_PROPERTY_LINK, c_owner, &getLink<&T::m_lookAt>),
    boolProperty<&T::m_debugDrawSources>("DebugDrawSources"),
    boolProperty<&T::m_debugDrawIK>("DebugDrawIK"),
    boolProperty<&T::m_debugDrawLipSync>("DebugDrawLipSync"),
    boolProperty<&T::m_loadStreamAnims>("LoadStreamAnims"),
    boolProperty<&T::m_unloadStreamAnims>("UnloadStreamAnims"),
    makeProperty("AnimNameFilter", PSSG::PE_PROPERTY_TEXT, c_owner, &getText<&T::m_animNameFilter>,
                 &setText<&T::m_animNameFilter>),
    // A choice list that the tree publishes when it is read: no value table.
    makeEnumProperty("LaunchAnim", c_owner, &getScalar<&T::m_launchAnim>, &setScalar<&T::m_launchAnim>, nullptr),
    boolProperty<&T::m_launchLoop>("LaunchLoop"),
    floatProperty<&T::m_launchBlend>("LaunchBlend"),
    floatProperty<&T::m_launchDuration>("LaunchDuration"),
    floatProperty<&T::m_launchOffset>("LaunchOffset"),
    floatProperty<&T::m_launchSpeed>("LaunchSpeed"),
    makeEnumProperty("LaunchType", c_owner, &getScalar<&T::m_launchType>, &setScalar<&T::m_launchType>,
                     s_danEAnimationTypeEnumDict),
    makeProperty("LaunchPriority", PSSG::PE_PROPERTY_UNSIGNED, c_owner, &getScalar<&T::m_launchPriority>,
                 &setScalar<&T::m_launchPriority>),
    boolProperty<&T::m_launchStart>("LaunchStart"),
    boolProperty<&T::m_launchStop>("LaunchStop"),
    boolProperty<&T::m_launchSkip>("LaunchSkip"),
    floatProperty<&T::m_lipSyncRatio>("LipSyncRatio"),
    makeProperty("BodyPartBlocked", PSSG::PE_PROPERTY_TEXT, c_owner, &getText<&T::m_bodyPartBlocked>,
                 &setText<&T::m_bodyPartBlocked>),
    boolProperty<&T::m_replaceFallbackLipsync>("ReplaceFallbackLipsync"),
    boolProperty<&T::m_nextFrameNoBlend>("NextFrameNoBlend"),
    makeProperty("TaskMask", PSSG::PE_PROPERTY_TEXT, c_owner, &getTaskMask),
};
// One slot for each property, sized from the array so that a new entry needs no second edit.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danBodyPartAnimTree::s_propertyTable(danBodyPartAnimTree::s_element,
                                                                         "BodyPartAnimTree", s_properties, s_records);

// Appends to batch without clearing it, so several trees can share one batch. The pointers stay
// owned by others and must outlive its use.
void danBodyPartAnimTree::collectUpdateWork(danBodyBatch& batch) const
{
    // The field is a plain PObject, so the element test is what makes the downcast below valid;
    // null or another type adds nothing.
    if (m_networkInstance != nullptr && m_networkInstance->isTypeOf(&danEntityNetworkInstance::s_element))
    {
        auto* instance = static_cast<danEntityNetworkInstance*>(m_networkInstance);
        if (instance->needsUpdate())
        {
            batch.m_networkInstances.push_back(instance);
            // The morpher depends on its instance: one whose instance needs no update is not
            // queued either.
            if (instance->getMorpherInstance() != nullptr)
                batch.m_morphers.push_back(instance->getMorpherInstance());
        }
    }
    if (m_ikController != nullptr && m_ikController->isTypeOf(&danIKController::s_element))
    {
        auto* controller = static_cast<danIKController*>(m_ikController);
        if (controller->isActive())
            batch.m_ikControllers.push_back(controller);
    }
}

void danBodyPartAnimTree::reloadAnimSet(PSSG::PAnimationSet* set)
{
    // The set is stored before the reset, so the reset already runs with the new set; it also
    // raises the reset count.
    m_animSet = set;
    reset();
}

// A false result leaves the tree untouched, because the name is tested before any change.
bool danBodyPartAnimTree::refresh(const danPooledAnimTreeDesc& desc, const char* graphicModelFile)
{
    // Taken once before the changes, so each test below compares with the state on entry, not with
    // what an earlier step left.
    const danPooledAnimTreeDesc current(*this);
    if (!(desc.m_animTreeId == current.m_animTreeId))
        return false;
    if (!(desc.m_animSetName == current.m_animSetName))
        reloadAnimSet(danAnimationManager::findAnimSet(desc.m_animSetName.c_str(), graphicModelFile));
    if (!(desc.m_ikDescId == current.m_ikDescId))
        changeIKDesc(desc.m_ikDescId);
    // Needs a node, as the name is kept only while one is set. The same node is passed back
    // without a bind, so only the name changes; an empty wanted name keeps the present one.
    if (getNode() != nullptr && !desc.m_skeletonName.empty() && !(desc.m_skeletonName == current.m_skeletonName))
        setNode(desc.m_skeletonName.c_str(), getNode(), false);
    // TVI_ANIM_TIME_OTHER in desc is no request: the tree then keeps its clock even though the
    // types differ.
    if (desc.m_timeControllerType != current.m_timeControllerType && desc.m_timeControllerType != TVI_ANIM_TIME_OTHER)
        setTimeControllerType(desc.m_timeControllerType);
    return true;
}

void danBodyPartAnimTree::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
