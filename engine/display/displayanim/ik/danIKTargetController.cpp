// danIKTargetController.cpp
#include "engine/display/displayanim/ik/danIKTargetController.h"

#include <iterator>

namespace Tarvel
{
// A sibling of the ray-cast and plane-intersection types under the effector controller, so it
// shares the fields of that base, such as m_enable and m_ratio.
PSSG::PElement danIKTargetController::s_element("IK_TARGET_CONTROLLER", &PSSG::PObject::s_create<danIKTargetController>,
                                                &danIKEffectorController::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// TargetName is settable text, whereas Target is the link to m_targetObject and has no setter;
// that field is separate from the m_target pointer inherited from the base. The four vectors are
// declared as float[4] but exposed with a count of 3 to match PE_PROPERTY_FLOAT3, so EndPosition
// covers elements 0 to 2, and element 3 is not reached through this table.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("TargetName", PSSG::PE_PROPERTY_TEXT, danIKTargetController::s_element,
                 &getText<&danIKTargetController::m_targetName>, &setText<&danIKTargetController::m_targetName>),
    makeProperty("Target", PSSG::PE_PROPERTY_LINK, danIKTargetController::s_element,
                 &getLink<&danIKTargetController::m_targetObject>),
    makeProperty("EndPosition", PSSG::PE_PROPERTY_FLOAT3, danIKTargetController::s_element,
                 &getFloats<&danIKTargetController::m_endPosition, 3>,
                 &setFloats<&danIKTargetController::m_endPosition, 3>),
    makeProperty("EndRotation", PSSG::PE_PROPERTY_FLOAT3, danIKTargetController::s_element,
                 &getFloats<&danIKTargetController::m_endRotation, 3>,
                 &setFloats<&danIKTargetController::m_endRotation, 3>),
    makeProperty("TargetPosition", PSSG::PE_PROPERTY_FLOAT3, danIKTargetController::s_element,
                 &getFloats<&danIKTargetController::m_targetPosition, 3>,
                 &setFloats<&danIKTargetController::m_targetPosition, 3>),
    makeProperty("TargetRotation", PSSG::PE_PROPERTY_FLOAT3, danIKTargetController::s_element,
                 &getFloats<&danIKTargetController::m_targetRotation, 3>,
                 &setFloats<&danIKTargetController::m_targetRotation, 3>),
};
// Six entries give six record pointers.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Needs the accessors already built, hence its place after them.
PSSG::PropertyAccess::PropertyTable danIKTargetController::s_propertyTable(danIKTargetController::s_element,
                                                                           "IKTargetController", s_properties,
                                                                           s_records);

} // namespace Tarvel
