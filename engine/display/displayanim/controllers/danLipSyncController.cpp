// danLipSyncController.cpp
#include "engine/display/displayanim/controllers/danLipSyncController.h"

#include <iterator>

namespace Tarvel
{
// Gives danLipSyncController its run-time type, as a kind of weighted blender, and publishes its
// key position, key count and ratio by name. The element is defined before the accessors and the
// table that refer to it.
PSSG::PElement danLipSyncController::s_element("LIPSYNC_CONTROLLER", &PSSG::PObject::s_create<danLipSyncController>,
                                               &PSSG::PAnimationWeightedBlenderController::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Each property can be read and set. On a new controller both key values read 0 and GeneralRatio
// reads 1, from the initialisers in the class.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("LastKey", PSSG::PE_PROPERTY_UNSIGNED, danLipSyncController::s_element,
                 &getScalar<&danLipSyncController::m_lastKey>, &setScalar<&danLipSyncController::m_lastKey>),
    makeProperty("TotalKey", PSSG::PE_PROPERTY_UNSIGNED, danLipSyncController::s_element,
                 &getScalar<&danLipSyncController::m_totalKey>, &setScalar<&danLipSyncController::m_totalKey>),
    makeProperty("GeneralRatio", PSSG::PE_PROPERTY_FLOAT, danLipSyncController::s_element,
                 &getScalar<&danLipSyncController::m_generalRatio>, &setScalar<&danLipSyncController::m_generalRatio>),
};
// Takes its length, now 3, from s_properties.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danLipSyncController::s_propertyTable(danLipSyncController::s_element,
                                                                          "LipSyncController", s_properties, s_records);

} // namespace Tarvel
