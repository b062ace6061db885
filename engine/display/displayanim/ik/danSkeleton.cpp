// danSkeleton.cpp
#include "engine/display/displayanim/ik/danSkeleton.h"

#include "engine/display/displayanim/ik/danJoint.h"

#include <iterator>

namespace Tarvel
{
PSSG::PElement danSkeleton::s_element("DAN_SKELETON", &PSSG::PObject::s_create<danSkeleton>, &PSSG::PObject::s_element,
                                      nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Root and Joints are links with a getter only, while the two filters can also be set. Joints
// leads to the first joint; danJoint.h is included because the header only forward-declares
// danJoint, which is not enough to treat m_joints as a PObject pointer.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Root", PSSG::PE_PROPERTY_LINK, danSkeleton::s_element, &getLink<&danSkeleton::m_root>),
    makeProperty("RootFilter", PSSG::PE_PROPERTY_TEXT, danSkeleton::s_element, &getText<&danSkeleton::m_rootFilter>,
                 &setText<&danSkeleton::m_rootFilter>),
    makeProperty("Joints", PSSG::PE_PROPERTY_LINK, danSkeleton::s_element, &getLink<&danSkeleton::m_joints>),
    makeProperty("JointFilter", PSSG::PE_PROPERTY_TEXT, danSkeleton::s_element, &getText<&danSkeleton::m_jointFilter>,
                 &setText<&danSkeleton::m_jointFilter>),
};
// Four slots, following the number of accessors.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danSkeleton::s_propertyTable(danSkeleton::s_element, "Skeleton", s_properties,
                                                                 s_records);

} // namespace Tarvel
