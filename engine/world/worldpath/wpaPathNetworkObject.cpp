// wpaPathNetworkObject.cpp
#include "engine/world/worldpath/wpaPathNetworkObject.h"

#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
// Describes the path network object to the element system through one static record, which also
// answers the type questions put to an instance.
int32_t s_layerIdIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {{"layerID", &s_layerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
} // namespace

// The parent is PObject's element, although the C++ base is wgaLayerIdObject. The 1 is the length
// of s_attributes and has to follow it.
PSSG::PElement wpaPathNetworkObject::s_element("PATHNETWORK", &PSSG::PObject::s_create<wpaPathNetworkObject>,
                                               &PSSG::PObject::s_element, s_attributes, 1, 0);

wpaPathNetworkObject::wpaPathNetworkObject(PSSG::PDatabase* database, const char* name)
    : wgaLayerIdObject(database, name)
{
}

const PSSG::PElement* wpaPathNetworkObject::getElement() const { return &s_element; }

bool wpaPathNetworkObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
