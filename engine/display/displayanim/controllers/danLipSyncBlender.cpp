// danLipSyncBlender.cpp
#include "engine/display/displayanim/controllers/danLipSyncBlender.h"

#include <iterator>

namespace Tarvel
{
// Gives danLipSyncBlender its run-time type, with danAnimationBlender's element as parent to match
// the C++ base class, and publishes its names and times. The parent's element is defined in
// another source file; only its address is taken here, which is valid whichever file is
// initialised first.
PSSG::PElement danLipSyncBlender::s_element("LIPSYNC_BLENDER", &PSSG::PObject::s_create<danLipSyncBlender>,
                                            &danAnimationBlender::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// All four properties can be both read and set. The setters are the generic ones for text and
// scalars, bound to the fields at compile time.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("SoundAnimName", PSSG::PE_PROPERTY_TEXT, danLipSyncBlender::s_element,
                 &getText<&danLipSyncBlender::m_soundAnimName>, &setText<&danLipSyncBlender::m_soundAnimName>),
    makeProperty("BaseAnimName", PSSG::PE_PROPERTY_TEXT, danLipSyncBlender::s_element,
                 &getText<&danLipSyncBlender::m_baseAnimName>, &setText<&danLipSyncBlender::m_baseAnimName>),
    makeProperty("CurrentTime", PSSG::PE_PROPERTY_FLOAT, danLipSyncBlender::s_element,
                 &getScalar<&danLipSyncBlender::m_currentTime>, &setScalar<&danLipSyncBlender::m_currentTime>),
    makeProperty("CurrentLength", PSSG::PE_PROPERTY_FLOAT, danLipSyncBlender::s_element,
                 &getScalar<&danLipSyncBlender::m_currentLength>, &setScalar<&danLipSyncBlender::m_currentLength>),
};
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Holds this class's own four properties only; the base class defines none.
PSSG::PropertyAccess::PropertyTable danLipSyncBlender::s_propertyTable(danLipSyncBlender::s_element, "LipSyncBlender",
                                                                       s_properties, s_records);

} // namespace Tarvel
