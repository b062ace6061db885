// danIKController.cpp
#include "engine/display/displayanim/ik/danIKController.h"

#include "engine/display/displayanim/ik/danIKEffectorController.h"
#include "engine/display/displayanim/ik/danSkeleton.h"
#include "engine/display/displayanim/library/danLibraryEnums.h"

#include <iterator>

namespace Tarvel
{
// Makes the controller known to the scene graph as an element type and exposes its tuning fields
// by name through a property table. The element comes first, because the accessors below are built
// against it; the accessors and an equally long record array then go into the table. The fields
// themselves live in the object, and each accessor reaches its field through a member pointer
// given as a template argument, so no lookup code is written here.
PSSG::PElement danIKController::s_element("IK_CONTROLLER", &PSSG::PObject::s_create<danIKController>,
                                          &PSSG::PObject::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// The three links are given a getter and no setter, so this table offers them for reading only;
// the other entries pass both. The two enum entries work on plain uint32_t fields and add a
// dictionary for the value names. Enabled is the field isActive() returns, so a write to it also
// decides whether the frame's body batches take the controller.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("DescId", PSSG::PE_PROPERTY_TEXT, danIKController::s_element,
                 &getText<&danIKController::m_descriptionId>, &setText<&danIKController::m_descriptionId>),
    makeProperty("Enabled", PSSG::PE_PROPERTY_BOOL, danIKController::s_element, &getScalar<&danIKController::m_enabled>,
                 &setScalar<&danIKController::m_enabled>),
    makeEnumProperty("RootTransMode", danIKController::s_element, &getScalar<&danIKController::m_rootTranslationMode>,
                     &setScalar<&danIKController::m_rootTranslationMode>, s_danEIKRootTranslationModeEnumDict),
    makeEnumProperty("RootAngleAxis", danIKController::s_element, &getScalar<&danIKController::m_rootAngleAxis>,
                     &setScalar<&danIKController::m_rootAngleAxis>, s_danEAxisEnumDict),
    makeProperty("DeltaOfRoot", PSSG::PE_PROPERTY_FLOAT, danIKController::s_element,
                 &getScalar<&danIKController::m_deltaOfRoot>, &setScalar<&danIKController::m_deltaOfRoot>),
    makeProperty("DeltaRootSmoothTime", PSSG::PE_PROPERTY_FLOAT, danIKController::s_element,
                 &getScalar<&danIKController::m_deltaRootSmoothTime>,
                 &setScalar<&danIKController::m_deltaRootSmoothTime>),
    makeProperty("RatioSmoothTime", PSSG::PE_PROPERTY_FLOAT, danIKController::s_element,
                 &getScalar<&danIKController::m_ratioSmoothTime>, &setScalar<&danIKController::m_ratioSmoothTime>),
    makeProperty("AngleSpeed", PSSG::PE_PROPERTY_FLOAT, danIKController::s_element,
                 &getScalar<&danIKController::m_angleSpeed>, &setScalar<&danIKController::m_angleSpeed>),
    makeProperty("ProcessInstant", PSSG::PE_PROPERTY_BOOL, danIKController::s_element,
                 &getScalar<&danIKController::m_processInstant>, &setScalar<&danIKController::m_processInstant>),
    makeProperty("CreateSkeleton", PSSG::PE_PROPERTY_BOOL, danIKController::s_element,
                 &getScalar<&danIKController::m_createSkeleton>, &setScalar<&danIKController::m_createSkeleton>),
    makeProperty("Skeleton", PSSG::PE_PROPERTY_LINK, danIKController::s_element,
                 &getLink<&danIKController::m_skeleton>),
    makeProperty("EffectorCtrl", PSSG::PE_PROPERTY_LINK, danIKController::s_element,
                 &getLink<&danIKController::m_effectorController>),
    makeProperty("DebugTarget", PSSG::PE_PROPERTY_BOOL, danIKController::s_element,
                 &getScalar<&danIKController::m_debugTarget>, &setScalar<&danIKController::m_debugTarget>),
    makeProperty("DebugTargetController", PSSG::PE_PROPERTY_LINK, danIKController::s_element,
                 &getLink<&danIKController::m_debugTargetController>),
};
// One slot per accessor, sized from the array above: its 14 entries give 14 slots, and a new
// property needs no change here. Static storage makes every slot start as null.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Must stay below the element and both arrays, since dynamic initialization within a source file
// runs in order of definition.
PSSG::PropertyAccess::PropertyTable danIKController::s_propertyTable(danIKController::s_element, "IKController",
                                                                     s_properties, s_records);

} // namespace Tarvel
