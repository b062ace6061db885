// wgaLevelProperties.cpp
#include "engine/world/worldgame/wgaLevelProperties.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"

namespace Tarvel
{
namespace
{
int32_t s_nightDayLayerIdIndex = 0;
int32_t s_rainLayerIdIndex = 0;
int32_t s_windLayerIdIndex = 0;

PSSG::PAttributeDefinition s_nightDayAttributes[] = {{"layerID", &s_nightDayLayerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
PSSG::PAttributeDefinition s_rainAttributes[] = {{"layerID", &s_rainLayerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
PSSG::PAttributeDefinition s_windAttributes[] = {{"layerID", &s_windLayerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
} // namespace

PSSG::PElement wgaLevelProperties::s_element("LevelProperties", &PSSG::PObject::s_create<wgaLevelProperties>,
                                             &PSSG::PObject::s_element, nullptr, 0, 0);

wgaLevelProperties::wgaLevelProperties(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

const PSSG::PElement* wgaLevelProperties::getElement() const { return &s_element; }

bool wgaLevelProperties::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PElement wgaNightDayChannels::s_element("NightDayChannels", &PSSG::PObject::s_create<wgaNightDayChannels>,
                                              &PSSG::PObject::s_element, nullptr, 0, 0);

wgaNightDayChannels::wgaNightDayChannels(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

const PSSG::PElement* wgaNightDayChannels::getElement() const { return &s_element; }

bool wgaNightDayChannels::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PElement wgaNightDayProperties::s_element("NightDayProperties", &PSSG::PObject::s_create<wgaNightDayProperties>,
                                                &PSSG::PObject::s_element, s_nightDayAttributes, 1, 0);

wgaNightDayProperties::wgaNightDayProperties(PSSG::PDatabase* database, const char* name)
    : wgaLayerIdObject(database, name)
{
}

const PSSG::PElement* wgaNightDayProperties::getElement() const { return &s_element; }

bool wgaNightDayProperties::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PElement wgaRain::s_element("wgaRain", &PSSG::PObject::s_create<wgaRain>, &PSSG::PObject::s_element,
                                  s_rainAttributes, 1, 0);

wgaRain::wgaRain(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name) {}

const PSSG::PElement* wgaRain::getElement() const { return &s_element; }

bool wgaRain::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PElement wgaWind::s_element("wgaWind", &PSSG::PObject::s_create<wgaWind>, &PSSG::PObject::s_element,
                                  s_windAttributes, 1, 0);

wgaWind::wgaWind(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name) {}

const PSSG::PElement* wgaWind::getElement() const { return &s_element; }

bool wgaWind::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

bool wgaRegisterLevelPropertiesElementTypes()
{
    PSSG::PElement::s_register(wgaLevelProperties::s_element);
    PSSG::PElement::s_register(wgaNightDayChannels::s_element);
    return wgaLayerIdObject::s_registerType(wgaNightDayProperties::s_element) &&
           wgaLayerIdObject::s_registerType(wgaRain::s_element) && wgaLayerIdObject::s_registerType(wgaWind::s_element);
}

} // namespace Tarvel
