// danAnimationSplitter.cpp
#include "engine/display/displayanim/controllers/danAnimationSplitter.h"

#include "engine/display/displayanim/controllers/danAnimationSplit.h"

#include <iterator>

namespace Tarvel
{
// Gives danAnimationSplitter its run-time type and a property table with one entry, the link to
// its split. Element, accessors and table are defined in the order in which each needs the one
// before.
PSSG::PElement danAnimationSplitter::s_element("DAN_ANIMATION_SPLITTER", &PSSG::PObject::s_create<danAnimationSplitter>,
                                               &PSSG::PObject::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Getter only: m_split can be read by name but not set.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Split", PSSG::PE_PROPERTY_LINK, danAnimationSplitter::s_element,
                 &getLink<&danAnimationSplitter::m_split>),
};
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Must stay below s_properties, which is filled at start-up.
PSSG::PropertyAccess::PropertyTable danAnimationSplitter::s_propertyTable(danAnimationSplitter::s_element, "Splitter",
                                                                          s_properties, s_records);

} // namespace Tarvel
