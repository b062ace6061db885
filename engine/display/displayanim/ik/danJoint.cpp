// danJoint.cpp
#include "engine/display/displayanim/ik/danJoint.h"

#include <iterator>

namespace Tarvel
{
// The element and the property table carry different names: DAN_JOINT identifies the type, while
// the table is called Joint.
PSSG::PElement danJoint::s_element("DAN_JOINT", &PSSG::PObject::s_create<danJoint>, &PSSG::PObject::s_element, nullptr,
                                   0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Parent and Node are indices with a null dictionary, because their choice lists are not a fixed
// enum. Name maps to m_jointName, which is separate from the name passed to the PObject
// constructor. Object has a getter only. InitialTranslation exposes three of its four floats, but
// InitialRotation exposes all four, since a quaternion needs its last component: the default 0, 0,
// 0, 1 is no rotation.
PSSG::PPropertyAccessor s_properties[] = {
    makeEnumProperty("Parent", danJoint::s_element, &getScalar<&danJoint::m_parentChoice>,
                     &setScalar<&danJoint::m_parentChoice>, nullptr),
    makeProperty("Name", PSSG::PE_PROPERTY_TEXT, danJoint::s_element, &getText<&danJoint::m_jointName>,
                 &setText<&danJoint::m_jointName>),
    makeProperty("NodeFilter", PSSG::PE_PROPERTY_TEXT, danJoint::s_element, &getText<&danJoint::m_nodeFilter>,
                 &setText<&danJoint::m_nodeFilter>),
    makeEnumProperty("Node", danJoint::s_element, &getScalar<&danJoint::m_nodeChoice>,
                     &setScalar<&danJoint::m_nodeChoice>, nullptr),
    makeProperty("Object", PSSG::PE_PROPERTY_LINK, danJoint::s_element, &getLink<&danJoint::m_object>),
    makeProperty("InitialTranslation", PSSG::PE_PROPERTY_FLOAT3, danJoint::s_element,
                 &getFloats<&danJoint::m_initialTranslation, 3>, &setFloats<&danJoint::m_initialTranslation, 3>),
    makeProperty("InitialRotation", PSSG::PE_PROPERTY_FLOAT4, danJoint::s_element,
                 &getFloats<&danJoint::m_initialRotation, 4>, &setFloats<&danJoint::m_initialRotation, 4>),
    makeProperty("InitialScale", PSSG::PE_PROPERTY_FLOAT, danJoint::s_element, &getScalar<&danJoint::m_initialScale>,
                 &setScalar<&danJoint::m_initialScale>),
};
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Last in the chain: the accessors refer to the element, and the table refers to both.
PSSG::PropertyAccess::PropertyTable danJoint::s_propertyTable(danJoint::s_element, "Joint", s_properties, s_records);

} // namespace Tarvel
