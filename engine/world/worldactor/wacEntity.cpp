// wacEntity.cpp
#include "engine/world/worldactor/wacEntity.h"

namespace Tarvel
{
PSSG::PElement wacEntity::s_element(&PSSG::PObject::s_element);

const PSSG::PElement* wacEntity::getElement() const { return &s_element; }

bool wacEntity::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const char* wacEntity::getGameObjectTypeName(const wacEntity* entity)
{
    return entity != nullptr ? entity->m_gameObjectTypeName.c_str() : nullptr;
}

void wacEntity::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
