// wpaPathNodeObject.cpp
#include "engine/world/worldpath/wpaPathNodeObject.h"

namespace Tarvel
{
// Defines the static element records of path nodes: one that can create the object, below the
// scene-graph node's element, and a set of bare names for the network's file data.
PSSG::PElement wpaPathNodeObject::s_element("PATHNODE", &PSSG::PObject::s_create<wpaPathNodeObject>,
                                            &PSSG::PNode::s_element, nullptr, 0, 0);

// These have no creation function, parent or attributes. The bound of 5 is also in the header, so
// a further name means changing both.
PSSG::PElement wpaPathNodeObject::s_subElements[5] = {{"PathLink", nullptr, nullptr, nullptr, 0, 0},
                                                      {"PathNetwork", nullptr, nullptr, nullptr, 0, 0},
                                                      {"PathNode", nullptr, nullptr, nullptr, 0, 0},
                                                      {"Bounds", nullptr, nullptr, nullptr, 0, 0},
                                                      {"Matrix", nullptr, nullptr, nullptr, 0, 0}};

const PSSG::PElement* wpaPathNodeObject::getElement() const { return &s_element; }

bool wpaPathNodeObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
