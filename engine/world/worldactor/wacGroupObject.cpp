// wacGroupObject.cpp
#include "engine/world/worldactor/wacGroupObject.h"

namespace Tarvel
{
PSSG::PElement wacGroupObject::s_element("GroupObject", &PSSG::PObject::s_create<wacGroupObject>,
                                         &PSSG::PObject::s_element, nullptr, 0, 0);

const PSSG::PElement* wacGroupObject::getElement() const { return &s_element; }

bool wacGroupObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
