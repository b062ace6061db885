// danIKEffectorController.cpp
#include "engine/display/displayanim/ik/danIKEffectorController.h"

#include "engine/display/displayanim/ik/danIKEffectorProcess.h"

#include <iterator>

namespace Tarvel
{
// The type sits directly below PObject and has a factory, so plain effector controllers can be
// created; the ray-cast, target and plane-intersection elements name this one as their parent.
PSSG::PElement danIKEffectorController::s_element("IK_EFFECTOR_CONTROLLER",
                                                  &PSSG::PObject::s_create<danIKEffectorController>,
                                                  &PSSG::PObject::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Enable, Ratio and Effector pass both a getter and a setter, while Process passes only a getter.
// Effector gets no dictionary because it is a joint index, which has no fixed set of names.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Enable", PSSG::PE_PROPERTY_BOOL, danIKEffectorController::s_element,
                 &getScalar<&danIKEffectorController::m_enable>, &setScalar<&danIKEffectorController::m_enable>),
    makeProperty("Ratio", PSSG::PE_PROPERTY_FLOAT, danIKEffectorController::s_element,
                 &getScalar<&danIKEffectorController::m_ratio>, &setScalar<&danIKEffectorController::m_ratio>),
    makeEnumProperty("Effector", danIKEffectorController::s_element, &getScalar<&danIKEffectorController::m_effector>,
                     &setScalar<&danIKEffectorController::m_effector>, nullptr),
    makeProperty("Process", PSSG::PE_PROPERTY_LINK, danIKEffectorController::s_element,
                 &getLink<&danIKEffectorController::m_process>),
};
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Takes s_element, s_properties and s_records, so it stays below all three: statics in one source
// file are initialised in the order of their definitions.
PSSG::PropertyAccess::PropertyTable danIKEffectorController::s_propertyTable(danIKEffectorController::s_element,
                                                                             "IKEffectorController", s_properties,
                                                                             s_records);

} // namespace Tarvel
