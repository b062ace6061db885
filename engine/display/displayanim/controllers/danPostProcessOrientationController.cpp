// danPostProcessOrientationController.cpp
#include "engine/display/displayanim/controllers/danPostProcessOrientationController.h"

#include <iterator>

namespace Tarvel
{
// Gives danPostProcessOrientationController its run-time type and publishes its switch and seven
// site names by name; it also holds a table of debug colours. Outside the code the class goes by
// other names: the element is "DAN_LOOK_AT" and the property table "LookAt".
PSSG::PElement
    danPostProcessOrientationController::s_element("DAN_LOOK_AT",
                                                   &PSSG::PObject::s_create<danPostProcessOrientationController>,
                                                   &PSSG::PObject::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// The site index is a template argument, so each site needs its own pair of accessors and its own
// entry: Site3 reads and writes m_sites[3]. Indices run from 0 to 6, so m_sites must hold at least
// seven texts. Another site needs a new entry here.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Enabled", PSSG::PE_PROPERTY_BOOL, danPostProcessOrientationController::s_element,
                 &getScalar<&danPostProcessOrientationController::m_enabled>,
                 &setScalar<&danPostProcessOrientationController::m_enabled>),
    makeProperty("Site0", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 0>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 0>),
    makeProperty("Site1", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 1>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 1>),
    makeProperty("Site2", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 2>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 2>),
    makeProperty("Site3", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 3>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 3>),
    makeProperty("Site4", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 4>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 4>),
    makeProperty("Site5", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 5>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 5>),
    makeProperty("Site6", PSSG::PE_PROPERTY_TEXT, danPostProcessOrientationController::s_element,
                 &getTextAt<&danPostProcessOrientationController::m_sites, 6>,
                 &setTextAt<&danPostProcessOrientationController::m_sites, 6>),
};
// One slot for Enabled and seven for the sites, eight in all.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Takes both arrays by name, so it has to follow them.
PSSG::PropertyAccess::PropertyTable
    danPostProcessOrientationController::s_propertyTable(danPostProcessOrientationController::s_element, "LookAt",
                                                         s_properties, s_records);

// Four groups of three colours with four floats each. The components go up to 246, so they are not
// on a 0 to 1 scale, and the fourth is 0 throughout. In memory colour c of group g starts at float
// 12 * g + 4 * c: [1][2], which is {227, 113, 18, 0}, starts at float 20 of 48.
const float danPostProcessOrientationController::c_debugColours[4][3][4] = {
    {{11.0f, 95.0f, 51.0f, 0.0f}, {153.0f, 176.0f, 45.0f, 0.0f}, {9.0f, 129.0f, 134.0f, 0.0f}},
    {{131.0f, 18.0f, 27.0f, 0.0f}, {196.0f, 25.0f, 98.0f, 0.0f}, {227.0f, 113.0f, 18.0f, 0.0f}},
    {{36.0f, 37.0f, 69.0f, 0.0f}, {40.0f, 80.0f, 153.0f, 0.0f}, {101.0f, 51.0f, 125.0f, 0.0f}},
    {{125.0f, 103.0f, 40.0f, 0.0f}, {241.0f, 160.0f, 45.0f, 0.0f}, {246.0f, 217.0f, 62.0f, 0.0f}},
};

} // namespace Tarvel
