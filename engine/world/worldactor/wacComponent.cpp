// wacComponent.cpp
#include "engine/world/worldactor/wacComponent.h"

#include "engine/world/worldactor/wacEntity.h"

namespace Tarvel
{
namespace
{
int32_t s_componentTypeIndex = 0;
PSSG::PAttributeDefinition s_componentAttributes[] = {
    {"ComponentType", &s_componentTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
} // namespace

PSSG::PElement wacComponent::s_element("COMPONENT", &PSSG::PObject::s_create<wacComponent>, &PSSG::PObject::s_element,
                                       s_componentAttributes, 1, 0);

PSSG::PElement wacGameComponent::s_element("GAMECOMPONENT", &PSSG::PObject::s_create<wacGameComponent>,
                                           &wacComponent::s_element, nullptr, 0, 0);

PSSG::PElement wacGameComponent::s_dllElement("GAMECOMPONENTDLL", nullptr, nullptr, nullptr, 0, 0);

wacComponent::wacComponent(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name)
{
    setIsTransient(true);
}

wacComponent::~wacComponent()
{
    if (wacEntity* entity = getEntity())
        entity->unlinkComponent(this);
}

const PSSG::PElement* wacComponent::getElement() const { return &s_element; }

bool wacComponent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

wacEntity* wacComponent::getEntity() const
{
    PSSG::PObject* owner = getOwnerObject();
    return owner != nullptr && owner->isTypeOf(&wacEntity::s_element) ? static_cast<wacEntity*>(owner) : nullptr;
}

const PSSG::PElement* wacGameComponent::getElement() const { return &s_element; }

bool wacGameComponent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
