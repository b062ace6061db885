// danIKEffectorProcess.cpp
#include "engine/display/displayanim/ik/danIKEffectorProcess.h"

#include "engine/display/displayanim/library/danLibraryEnums.h"

#include <iterator>

namespace Tarvel
{
// The null factory means that no process can be created through this element; the class derives
// from PBase rather than PObject, and its constructor takes neither a database nor a name.
PSSG::PElement danIKEffectorProcess::s_element("IK_EFFECTOR_PROCESS", nullptr, &PSSG::PBase::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Mode, Target, Axis and Sign hold numbers whose texts come from the shared enum dictionaries.
// Joint1 and Joint2 are joint indices, so they pass a null dictionary. Each joint is followed by
// its own pair of limits, Min1 and Max1 or Min2 and Max2, and every entry has both a getter and a
// setter.
PSSG::PPropertyAccessor s_properties[] = {
    makeEnumProperty("Mode", danIKEffectorProcess::s_element, &getScalar<&danIKEffectorProcess::m_mode>,
                     &setScalar<&danIKEffectorProcess::m_mode>, s_danEIKProcessTypeEnumDict),
    makeEnumProperty("Target", danIKEffectorProcess::s_element, &getScalar<&danIKEffectorProcess::m_target>,
                     &setScalar<&danIKEffectorProcess::m_target>, s_danEIKTargetEnumDict),
    makeEnumProperty("Axis", danIKEffectorProcess::s_element, &getScalar<&danIKEffectorProcess::m_axis>,
                     &setScalar<&danIKEffectorProcess::m_axis>, s_danEAxisEnumDict),
    makeEnumProperty("Sign", danIKEffectorProcess::s_element, &getScalar<&danIKEffectorProcess::m_sign>,
                     &setScalar<&danIKEffectorProcess::m_sign>, s_danEAxisSignEnumDict),
    makeEnumProperty("Joint1", danIKEffectorProcess::s_element, &getScalar<&danIKEffectorProcess::m_joint1>,
                     &setScalar<&danIKEffectorProcess::m_joint1>, nullptr),
    makeProperty("Min1", PSSG::PE_PROPERTY_FLOAT, danIKEffectorProcess::s_element,
                 &getScalar<&danIKEffectorProcess::m_min1>, &setScalar<&danIKEffectorProcess::m_min1>),
    makeProperty("Max1", PSSG::PE_PROPERTY_FLOAT, danIKEffectorProcess::s_element,
                 &getScalar<&danIKEffectorProcess::m_max1>, &setScalar<&danIKEffectorProcess::m_max1>),
    makeEnumProperty("Joint2", danIKEffectorProcess::s_element, &getScalar<&danIKEffectorProcess::m_joint2>,
                     &setScalar<&danIKEffectorProcess::m_joint2>, nullptr),
    makeProperty("Min2", PSSG::PE_PROPERTY_FLOAT, danIKEffectorProcess::s_element,
                 &getScalar<&danIKEffectorProcess::m_min2>, &setScalar<&danIKEffectorProcess::m_min2>),
    makeProperty("Max2", PSSG::PE_PROPERTY_FLOAT, danIKEffectorProcess::s_element,
                 &getScalar<&danIKEffectorProcess::m_max2>, &setScalar<&danIKEffectorProcess::m_max2>),
};
// One record pointer for each accessor: std::size makes this ten now and keeps the length in step
// when an entry is added or removed.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Built last, from the element and the two arrays defined above.
PSSG::PropertyAccess::PropertyTable danIKEffectorProcess::s_propertyTable(danIKEffectorProcess::s_element,
                                                                          "IKEffectorProcess", s_properties, s_records);

} // namespace Tarvel
