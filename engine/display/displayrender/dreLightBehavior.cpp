// dreLightBehavior.cpp
#include "engine/display/displayrender/dreLightBehavior.h"

#include "engine/display/displaynodes/dnoLight.h"

namespace Tarvel
{
// Ties one behaviour to at most one dnoLight and writes its stored intensity to that light on
// attaching and on detaching. The destructor detaches, so the held light does not keep a pointer
// to a destroyed behaviour.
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
    // Another behaviour may have taken over this light since; its registration is then left in
    // place.
    if (m_light->getLightBehavior() == this)
        m_light->setLightBehavior(nullptr);
    m_light = nullptr;
}

} // namespace Tarvel
