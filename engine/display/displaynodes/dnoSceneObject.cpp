// dnoSceneObject.cpp
// The scene-object base, the streaming part of the display nodes, and the
// element records of the streamable kinds.
#include "engine/display/displaynodes/dnoSceneObject.h"

#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/display/displaynodes/dnoDecal.h"
#include "engine/display/displaynodes/dnoDynamicWeather.h"
#include "engine/display/displaynodes/dnoFxLightning.h"
#include "engine/display/displaynodes/dnoGraphicModel.h"
#include "engine/display/displaynodes/dnoParticleSystem.h"
#include "engine/display/displaynodes/dnoPatch.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
// ---- dnoSceneObject ---------------------------------------------------------------

PSSG::PElement dnoSceneObject::s_element("SCENEOBJECT", nullptr, &PSSG::PNode::s_element, nullptr, 0, 0);

dnoSceneObject::dnoSceneObject(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}

const PSSG::PElement* dnoSceneObject::getElement() const { return &s_element; }

bool dnoSceneObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// ---- Streaming ----------------------------------------------------------------------

dnoStreamingResource::~dnoStreamingResource() { notifyRemoved(); }

void dnoStreamingResource::addResourceFile(const char* fileName)
{
    addEntry(urmStreamingContext::acquireEntryInterface(urmResourceManager::s_utilityResourceManager,
                                                        CommonCore::tvFileNameRef(fileName)));
}

uint32_t dnoStreamingResource::getOwnerCount() const
{
    const wgaStreamingContextList* contexts = wgaStreamingContextList::s_getFromObject(&m_node);
    return contexts != nullptr ? contexts->count() : 0;
}

CommonCore::tvStreamingOwner* dnoStreamingResource::getOwner(uint32_t index) const
{
    const wgaStreamingContextList* contexts = wgaStreamingContextList::s_getFromObject(&m_node);
    return contexts != nullptr ? contexts->getContext(index) : nullptr;
}

void dnoStreamablePart::collectStreamingItems(CommonCore::tvStreamingItemList& global,
                                              CommonCore::tvStreamingItemList& zone)
{
    (m_global ? global : zone).m_items.push_back(&m_item);
}

void dnoStreamablePart::getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world)
{
    minimum = m_node.getBoundsMin();
    maximum = m_node.getBoundsMax();
    world = m_node.getGlobalMatrix();
}

// ---- The streamable kinds -----------------------------------------------------------

PSSG::PElement dnoGraphicModel::s_element("GRAPHICMODELNODE", &PSSG::PObject::s_create<dnoGraphicModel>,
                                          &dnoSceneObject::s_element, nullptr, 0, 0);
PSSG::PElement dnoParticleSystem::s_element("PARTICLESYSTEM", &PSSG::PObject::s_create<dnoParticleSystem>,
                                            &dnoSceneObject::s_element, nullptr, 0, 0);
PSSG::PElement dnoPatch::s_element("PATCH", &PSSG::PObject::s_create<dnoPatch>, &dnoSceneObject::s_element, nullptr, 0,
                                   0);
PSSG::PElement dnoFxLightning::s_element("FxLightning", &PSSG::PObject::s_create<dnoFxLightning>,
                                         &dnoSceneObject::s_element, nullptr, 0, 0);
PSSG::PElement dnoDecal::s_element("Decal", &PSSG::PObject::s_create<dnoDecal>, &PSSG::PRenderNode::s_element, nullptr,
                                   0, 0);
PSSG::PElement dnoDynamicWeather::s_element("DynamicWeather", &PSSG::PObject::s_create<dnoDynamicWeather>,
                                            &PSSG::PVisibleRenderNode::s_element, nullptr, 0, 0);

void dnoRegisterSceneObjectElementTypes()
{
    PSSG::PElement* const types[] = {&dnoSceneObject::s_element,  &dnoShape::s_element,
                                     &dnoBoxShape::s_element,     &dnoCylinderShape::s_element,
                                     &dnoDecal::s_element,        &dnoDynamicWeather::s_element,
                                     &dnoGraphicModel::s_element, &dnoParticleSystem::s_element,
                                     &dnoPatch::s_element,        &dnoFxLightning::s_element};
    for (PSSG::PElement* type : types)
        PSSG::PElement::s_register(*type);
}

} // namespace Tarvel
