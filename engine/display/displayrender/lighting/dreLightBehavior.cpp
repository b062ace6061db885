// dreLightBehavior.cpp
#include "engine/display/displayrender/lighting/dreLightBehavior.h"

#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstring>

namespace Tarvel
{
namespace
{
int32_t s_intensityIndex = 0;
int32_t s_intensityEffectIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"intensity", &s_intensityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"intensityEffect", &s_intensityEffectIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

PSSG::PElement dreLightBehavior::s_element("LightBehavior", &PSSG::PObject::s_create<dreLightBehavior>,
                                           &wacComponent::s_element, s_attributes, 2, 0);

void dreLightBehavior::s_registerElementType() { PSSG::PElement::s_register(s_element); }

const PSSG::PElement* dreLightBehavior::getElement() const { return &s_element; }

bool dreLightBehavior::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

dreLightBehavior::~dreLightBehavior() { detach(); }

void dreLightBehavior::attach(PSSG::PNode* root)
{
    detach();
    if (root == nullptr || !root->isTypeOf(&dnoLight::s_element))
        return;
    m_light = static_cast<dnoLight*>(root);
    m_light->setIntensity(m_intensity);
    m_light->setLightBehavior(this);
}

void dreLightBehavior::detach()
{
    if (m_light == nullptr)
        return;
    m_light->setIntensity(m_intensity);
    if (m_light->getLightBehavior() == this)
        m_light->setLightBehavior(nullptr);
    m_light = nullptr;
}

bool dreLightBehaviorListener::s_isLibraryReload(const tviEvent& event)
{
    const char* file = static_cast<const char*>(event.subject);
    return event.category == WGA_EVENT_CATEGORY_LIBRARY && (event.id == 0 || event.id == 1) && file != nullptr &&
           std::strcmp(file, dreLightBehaviorLibrary::c_fileName) == 0;
}

void dreLightBehaviorListener::onEngineEvent(const tviEvent& event)
{
    if (s_isLibraryReload(event))
        ++m_reloads[event.id];
}

} // namespace Tarvel
