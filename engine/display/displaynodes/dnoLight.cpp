// dnoLight.cpp
#include "engine/display/displaynodes/dnoLight.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
int32_t s_resourceIdIndex = 0;
int32_t s_invalidateLayerIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"resourceID", &s_resourceIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"invalidateLayer", &s_invalidateLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
} // namespace

PSSG::PElement dnoLight::s_element("Light", &PSSG::PObject::s_create<dnoLight>, &PSSG::PLightNode::s_element,
                                   s_attributes, 2, 0);

dnoLight::dnoLight(PSSG::PDatabase* database, const char* name) : PSSG::PLightNode(database, name) {}

const PSSG::PElement* dnoLight::getElement() const { return &s_element; }

bool dnoLight::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult dnoLight::load(PSSG::PParser& parser)
{
    const PSSG::PResult result = m_resource.readAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PLightNode::load(parser);
}

PSSG::PResult dnoLight::save(PSSG::PParser& parser)
{
    const PSSG::PResult result = m_resource.writeAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PLightNode::save(parser);
}

void dnoLight::registerResources(CommonCore::tvResourceHandler& handler) const
{
    m_resource.registerResourceOf(handler, *this);
}

bool dnoLight::initializeResources()
{
    m_resource.bindDatabaseOf(*this);
    return true;
}

void dnoLight::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
