// wacDummy.cpp
#include "engine/world/worldactor/wacDummy.h"

namespace Tarvel
{
PSSG::PElement wacDummy::s_element(&PSSG::PNode::s_element);

wacDummy::wacDummy(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
    setBounds(PSSG::PVector4{-c_halfExtent, -c_halfExtent, -c_halfExtent, -c_halfExtent},
              PSSG::PVector4{c_halfExtent, c_halfExtent, c_halfExtent, c_halfExtent});
}

const PSSG::PElement* wacDummy::getElement() const { return &s_element; }

bool wacDummy::isTypeOf(const PSSG::PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void wacDummy::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
