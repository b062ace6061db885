// danBodyPartBlender.cpp
#include "engine/display/displayanim/controllers/danBodyPartBlender.h"

#include "engine/display/displayanim/controllers/danBodyPartTransition.h"

#include <iterator>

namespace Tarvel
{
// Gives danBodyPartBlender its run-time type, as a kind of additive blender, and publishes two of
// its fields by name. The accessors refer to the element and the table refers to both, hence their
// order.
PSSG::PElement danBodyPartBlender::s_element("DAN_BODYPART_BLENDER", &PSSG::PObject::s_create<danBodyPartBlender>,
                                             &PSSG::PAnimationAdditiveBlenderController::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Active can be switched through the table, while Transition has no setter and can only be
// followed.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Active", PSSG::PE_PROPERTY_BOOL, danBodyPartBlender::s_element,
                 &getScalar<&danBodyPartBlender::m_active>, &setScalar<&danBodyPartBlender::m_active>),
    makeProperty("Transition", PSSG::PE_PROPERTY_LINK, danBodyPartBlender::s_element,
                 &getLink<&danBodyPartBlender::m_transition>),
};
// Sized from s_properties, so a new accessor gets its slot without a second edit.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danBodyPartBlender::s_propertyTable(danBodyPartBlender::s_element,
                                                                        "BodyPartBlender", s_properties, s_records);

} // namespace Tarvel
