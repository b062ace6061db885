// danBodyPartTransition.cpp
#include "engine/display/displayanim/controllers/danBodyPartTransition.h"

#include "engine/display/displayanim/library/danAnimationTypeTables.h"

#include <iterator>

namespace Tarvel
{
// Describes danBodyPartTransition to the property system, so that the state of a running
// transition can be read by name and, but for its animation link, changed. The factory is null:
// the class has only a default constructor, with no database or name to pass, and its parent is
// PBase, not PObject.
PSSG::PElement danBodyPartTransition::s_element("DAN_BODYPART_TRANSITION", nullptr, &PSSG::PBase::s_element, nullptr, 0,
                                                0);

namespace
{
using namespace PSSG::PropertyAccess;

// Type goes through makeEnumProperty, which takes the dictionary of animation types along with the
// accessors of the plain uint32_t field. Anim has no setter. The strings are the names seen from
// outside and need not match the fields: CurrTransitionTime reads and writes
// m_currentTransitionTime.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Anim", PSSG::PE_PROPERTY_LINK, danBodyPartTransition::s_element,
                 &getLink<&danBodyPartTransition::m_anim>),
    makeEnumProperty("Type", danBodyPartTransition::s_element, &getScalar<&danBodyPartTransition::m_type>,
                     &setScalar<&danBodyPartTransition::m_type>, s_danEAnimationTypeEnumDict),
    makeProperty("Weight", PSSG::PE_PROPERTY_FLOAT, danBodyPartTransition::s_element,
                 &getScalar<&danBodyPartTransition::m_weight>, &setScalar<&danBodyPartTransition::m_weight>),
    makeProperty("LaunchPriority", PSSG::PE_PROPERTY_UNSIGNED, danBodyPartTransition::s_element,
                 &getScalar<&danBodyPartTransition::m_launchPriority>,
                 &setScalar<&danBodyPartTransition::m_launchPriority>),
    makeProperty("IsEnded", PSSG::PE_PROPERTY_BOOL, danBodyPartTransition::s_element,
                 &getScalar<&danBodyPartTransition::m_isEnded>, &setScalar<&danBodyPartTransition::m_isEnded>),
    makeProperty("CurrTransitionTime", PSSG::PE_PROPERTY_FLOAT, danBodyPartTransition::s_element,
                 &getScalar<&danBodyPartTransition::m_currentTransitionTime>,
                 &setScalar<&danBodyPartTransition::m_currentTransitionTime>),
};
// Six accessors give six slots here.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danBodyPartTransition::s_propertyTable(danBodyPartTransition::s_element,
                                                                           "BodyPartTransition", s_properties,
                                                                           s_records);

} // namespace Tarvel
