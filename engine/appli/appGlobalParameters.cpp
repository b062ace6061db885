// appGlobalParameters.cpp
#include "engine/appli/appGlobalParameters.h"

namespace Tarvel
{
// Describes the type at run time by name, creator function and parent element PObject; getElement
// and isTypeOf answer type queries from this one object.
PSSG::PElement appGlobalParameters::s_element("GlobalParameters", &PSSG::PObject::s_create<appGlobalParameters>,
                                              &PSSG::PObject::s_element, nullptr, 0, 0);

const PSSG::PElement* appGlobalParameters::getElement() const { return &s_element; }

bool appGlobalParameters::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
