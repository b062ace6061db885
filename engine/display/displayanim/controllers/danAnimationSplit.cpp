// danAnimationSplit.cpp
#include "engine/display/displayanim/controllers/danAnimationSplit.h"

#include "engine/display/displayanim/controllers/danAnimationBlender.h"
#include "engine/display/displayanim/controllers/danBodyPartBlender.h"

#include <iterator>

namespace Tarvel
{
// Gives danAnimationSplit its run-time type and a table through which its fields can be reached by
// name. The element comes first, then the accessors that refer to it, then the table that joins
// both with the record array. Statics in one file are initialised from top to bottom, so keep this
// order.
PSSG::PElement danAnimationSplit::s_element("DAN_ANIMATION_SPLIT", &PSSG::PObject::s_create<danAnimationSplit>,
                                            &PSSG::PObject::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// The four links have a getter only, so the table can show them but not redirect them; TargetIndex
// and TargetName can also be set.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("NetworkInstance", PSSG::PE_PROPERTY_LINK, danAnimationSplit::s_element,
                 &getLink<&danAnimationSplit::m_networkInstance>),
    makeProperty("TargetBlender", PSSG::PE_PROPERTY_LINK, danAnimationSplit::s_element,
                 &getLink<&danAnimationSplit::m_targetBlender>),
    makeProperty("BodyPartBlender", PSSG::PE_PROPERTY_LINK, danAnimationSplit::s_element,
                 &getLink<&danAnimationSplit::m_bodyPartBlender>),
    makeProperty("AnimationBlender", PSSG::PE_PROPERTY_LINK, danAnimationSplit::s_element,
                 &getLink<&danAnimationSplit::m_animationBlender>),
    makeProperty("TargetIndex", PSSG::PE_PROPERTY_UNSIGNED, danAnimationSplit::s_element,
                 &getScalar<&danAnimationSplit::m_targetIndex>, &setScalar<&danAnimationSplit::m_targetIndex>),
    makeProperty("TargetName", PSSG::PE_PROPERTY_TEXT, danAnimationSplit::s_element,
                 &getText<&danAnimationSplit::m_targetName>, &setText<&danAnimationSplit::m_targetName>),
};
// One slot per accessor, null at start; std::size keeps the count in step when a property is
// added.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danAnimationSplit::s_propertyTable(danAnimationSplit::s_element, "Split",
                                                                       s_properties, s_records);

} // namespace Tarvel
