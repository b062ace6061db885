// amaMainObjects.cpp
#include "engine/appli/amaMainObjects.h"

#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoLightShadowBlob.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/dnoVisibilityProbe.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/world/worldactor/wacDummy.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldactor/wacPrefabUtils.h"
#include "engine/world/worldeditor/wedShapeControlPoint.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "engine/world/worldpath/wpaPathNodeObject.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"

namespace Tarvel
{
namespace
{
// A particle system draws its marker, and its emitter shapes when selected.
bool drawParticleSystem(PSSG::PObject* object, const amaDrawOptions* options)
{
    if (object == nullptr || !object->isTypeOf(&dnoParticleSystem::s_element))
        return false;
    static_cast<dnoParticleSystem*>(object)->drawDebug(options != nullptr ? options->m_flags : 0);
    return true;
}
bool drawParticleSystemSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    if (object == nullptr || !object->isTypeOf(&dnoParticleSystem::s_element))
        return false;
    static_cast<dnoParticleSystem*>(object)->drawDebugSelected(options != nullptr ? options->m_flags : 0);
    return true;
}

// A blend tree draws itself when its debug drawing is switched on.
bool drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }
bool drawBlendTree(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&danBlendTree::s_element))
        return false;
    auto* tree = static_cast<danBlendTree*>(object);
    if (!tree->getDebugDraw())
        return false;
    tree->debugDraw();
    return true;
}

const amaMainObjectDefinition s_definitions[] = {
    {&wedShapeControlPoint::s_element,
     {1, 1, 1},
     {&drawShapeControlPointNothing, &drawShapeControlPoint, &drawShapeControlPointSelected},
     nullptr},
    // A placed prefab draws its marker.
    {&wacPrefabLevelInstance::s_element,
     {1, 1, 1},
     {&wacPrefabLevelInstance::s_drawEditor, &wacPrefabLevelInstance::s_drawNothing,
      &wacPrefabLevelInstance::s_drawNothing},
     nullptr},
    // A dummy draws its box.
    {&wacDummy::s_element,
     {1, 1, 1},
     {&wacDummy::s_drawBox, &wacDummy::s_drawNothing, &wacDummy::s_drawNothing},
     nullptr},
    // A graphic model is drawn by the renderer: its hooks draw nothing more.
    {&dnoGraphicModel::s_element, {1, 1, 1}, {nullptr, nullptr, nullptr}, nullptr},
    // Streaming zones start hidden and pickable.
    {&wgaStreamingZone::s_element,
     {0, 1, 0},
     {&wgaStreamingZone::s_drawShape, nullptr, &wgaStreamingZone::s_drawSelected},
     &wgaStreamingZone::s_getRoot},
    // The streaming objects start hidden and, but for the scheduler, not
    // pickable.
    {&wgaStreamingTrigger::s_element,
     {0, 0, 0},
     {&wgaStreamingTrigger::s_drawShape, nullptr, &wgaStreamingTrigger::s_drawSelected},
     nullptr},
    {&wgaTwoWayStreamingTrigger::s_element,
     {0, 0, 0},
     {&wgaTwoWayStreamingTrigger::s_drawShape, nullptr, &wgaTwoWayStreamingTrigger::s_drawSelected},
     nullptr},
    {&wgaTwoWayStreamingZoneList::s_element,
     {0, 0, 0},
     {&wgaTwoWayStreamingZoneList::s_drawShape, nullptr, &wgaTwoWayStreamingZoneList::s_drawSelected},
     nullptr},
    {&wgaStreamingZoneListComponent::s_element, {0, 0, 0}, {nullptr, nullptr, &wgaDrawZoneListComponent}, nullptr},
    {&wgaStreamingScheduler::s_element,
     {0, 1, 0},
     {&wgaStreamingScheduler::s_drawShape, nullptr, &wgaStreamingScheduler::s_drawSelected},
     nullptr},
    // A portal draws its box and its links to its zones.
    {&dnoPortal::s_element,
     {1, 1, 0},
     {&dnoPortal::s_drawNothing, &dnoPortal::s_drawEditor, &dnoPortal::s_drawEditorDetail},
     nullptr},
    {&dnoParticleSystem::s_element, {1, 1, 1}, {nullptr, &drawParticleSystem, &drawParticleSystemSelected}, nullptr},
    // A dynamic trigger draws its volume when selected.
    {&wgaDynamicTrigger::s_element, {1, 0, 0}, {nullptr, nullptr, &wgaDynamicTrigger::s_drawSelected}, nullptr},
    // Probes draw their volume and capture point, and their capture when
    // selected.
    {&dnoCubemap::s_element,
     {1, 1, 0},
     {&dnoBakedProbe::s_drawNothing, &dnoBakedProbe::s_drawHook<dnoCubemap, &dnoCubemap::drawEditor>,
      &dnoBakedProbe::s_drawHook<dnoCubemap, &dnoCubemap::drawEditorDetail>},
     nullptr},
    {&dnoLightProbeVolume::s_element,
     {1, 1, 0},
     {&dnoBakedProbe::s_drawNothing, &dnoBakedProbe::s_drawHook<dnoLightProbeVolume, &dnoLightProbeVolume::drawEditor>,
      &dnoBakedProbe::s_drawHook<dnoLightProbeVolume, &dnoLightProbeVolume::drawEditorDetail>},
     nullptr},
    // A hierarchical LOD draws its box; selection adds nothing.
    {&dnoHierarchicalLOD::s_element,
     {1, 1, 0},
     {&dnoHierarchicalLOD::s_drawNothing, &dnoHierarchicalLOD::s_drawEditor, &dnoHierarchicalLOD::s_drawNothing},
     nullptr},
    // A visibility probe draws its pin, and its box when selected.
    {&dnoVisibilityProbe::s_element,
     {1, 1, 0},
     {&dnoVisibilityProbe::s_drawNothing, &dnoVisibilityProbe::s_drawEditor, &dnoVisibilityProbe::s_drawEditorSelected},
     nullptr},
    // A decal draws its box, in another colour when selected.
    {&dnoDecal::s_element,
     {1, 1, 1},
     {&dnoDecal::s_drawEditor, &dnoDecal::s_drawNothing, &dnoDecal::s_drawEditorSelected},
     nullptr},
    // The weather draws its box.
    {&dnoDynamicWeather::s_element,
     {1, 1, 1},
     {&dnoDynamicWeather::s_drawEditor, &dnoDynamicWeather::s_drawNothing, nullptr},
     nullptr},
    // A terrain is drawn by the renderer: its hooks draw nothing more.
    {&dnoTerrain::s_element, {1, 1, 1}, {nullptr, nullptr, nullptr}, nullptr},
    // Lights and shadow blobs start hidden and pickable.
    {&dnoLight::s_element,
     {0, 1, 0},
     {&dnoLight::s_drawNothing, &dnoLight::s_drawEditor, &dnoLight::s_drawSelected},
     nullptr},
    {&dnoLightShadowBlob::s_element,
     {0, 1, 0},
     {&dnoLight::s_drawNothing, &dnoLightShadowBlob::s_drawEditor, &dnoLightShadowBlob::s_drawSelected},
     nullptr},
    // A lightning bolt draws its box and the line between its ends.
    {&dnoFxLightning::s_element,
     {1, 1, 0},
     {&dnoFxLightning::s_drawNothing, &dnoFxLightning::s_drawEditor, &dnoFxLightning::s_drawEditorSelected},
     nullptr},
    {&danBlendTree::s_element, {1, 0, 0}, {&drawNothing, &drawNothing, &drawBlendTree}, nullptr},
    // A ground patch draws its grid when asked to.
    {&dnoPatch::s_element,
     {1, 1, 0},
     {&dnoPatch::s_drawNothing, &dnoPatch::s_drawGrid, &dnoPatch::s_drawNothing},
     nullptr},
};

// The root-node types in lookup order: a type that derives from two listed
// types takes the earlier row. Every type passes the visibility filter until
// the editor's filters say otherwise; the types drawn by the renderer itself
// (models, placed prefabs, terrains, ground patches) have their render nodes'
// editor hide bit refreshed.
amaMainRootNodeDefinition s_rootNodeDefinitions[amaMainObjects::c_rootNodeDefinitionCount] = {
    {&dnoGraphicModel::s_element, 1, 1},
    {&wacPrefabLevelInstance::s_element, 1, 1},
    {&dnoCubemap::s_element, 1, 0},
    {&dnoLightProbeVolume::s_element, 1, 0},
    {&dnoVisibilityProbe::s_element, 1, 0},
    {&dnoParticleSystem::s_element, 1, 0},
    {&dnoShape::s_element, 1, 0},
    {&dnoLight::s_element, 1, 0},
    {&PSSG::PLightNode::s_element, 1, 0},
    {&wpaPathNodeObject::s_element, 1, 0},
    {&wgaStreamingScheduler::s_element, 1, 0},
    {&wedShapeControlPoint::s_element, 1, 0},
    {&wacDummy::s_element, 1, 0},
    {&dnoFxLightning::s_element, 1, 0},
    {&PSSG::PCameraNode::s_element, 1, 0},
    {&dnoLightShadowBlob::s_element, 1, 0},
    {&dnoDynamicWeather::s_element, 1, 0},
    {&dnoDecal::s_element, 1, 0},
    {&dnoPortal::s_element, 1, 0},
    {&dnoTerrain::s_element, 1, 1},
    {&dnoPatch::s_element, 1, 1},
    {&dnoHierarchicalLOD::s_element, 1, 0},
};

// The main objects whose root node carries them as user data.
const PSSG::PElement* const s_rootObjectUserData[] = {&wacEntity::s_element, &wgaVisibilityZone::s_element,
                                                      &wgaStreamingZone::s_element};

bool call(amaMainObjectCallback callback, PSSG::PObject* object, const amaDrawOptions* options)
{
    return callback != nullptr && callback(object, options);
}

// A node that the visibility check refuses (an unbound model, a hidden
// scene object) is not drawn.
bool isDrawn(const PSSG::PObject* object)
{
    return !object->isTypeOf(&PSSG::PNode::s_element) ||
           amaMainObjects::s_checkNodeVisibilityFlags(static_cast<const PSSG::PNode*>(object));
}
} // namespace

const amaMainObjectDefinition* amaMainObjects::s_getMainObjectDefinition(const PSSG::PElement* element)
{
    for (const PSSG::PElement* type = element; type != nullptr; type = type->getParent())
    {
        for (const amaMainObjectDefinition& definition : s_definitions)
        {
            if (definition.m_element == type)
                return &definition;
        }
    }
    return nullptr;
}

bool amaMainObjects::s_drawVisual(PSSG::PObject* object, const amaDrawOptions* options)
{
    if (object == nullptr)
        return false;
    const amaMainObjectDefinition* definition = s_getMainObjectDefinition(object->getElement());
    if (definition == nullptr || definition->m_flags[0] == 0 || !isDrawn(object))
        return false;
    call(definition->m_callbacks[1], object, options);
    return call(definition->m_callbacks[0], object, options);
}

bool amaMainObjects::s_drawVisualSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    if (object == nullptr)
        return false;
    const amaMainObjectDefinition* definition = s_getMainObjectDefinition(object->getElement());
    if (definition == nullptr || definition->m_flags[0] == 0 || !isDrawn(object))
        return false;
    return call(definition->m_callbacks[2], object, options);
}

bool amaMainObjects::s_isRootNodeObject(const PSSG::PNode* node)
{
    if (node == nullptr)
        return false;
    if (s_getRootNodeDefinition(node) != nullptr)
        return true;
    for (const PSSG::PElement* type : s_rootObjectUserData)
    {
        if (node->getUserData(type) != nullptr)
            return true;
    }
    return false;
}

amaMainRootNodeDefinition* amaMainObjects::s_getRootNodeDefinition(const PSSG::PNode* node)
{
    if (node == nullptr)
        return nullptr;
    for (amaMainRootNodeDefinition& definition : s_rootNodeDefinitions)
    {
        if (node->isTypeOf(definition.m_element))
            return &definition;
    }
    return nullptr;
}

amaMainRootNodeDefinition* amaMainObjects::s_getRootNodeDefinition(uint32_t index)
{
    return index < c_rootNodeDefinitionCount ? &s_rootNodeDefinitions[index] : nullptr;
}

bool amaMainObjects::s_shouldHideMainObjectRenderNode(const amaMainRootNodeDefinition*, const PSSG::PNode* node)
{
    // The lookup is kept for the day a type hides its render nodes; none
    // does.
    (void)s_getRootNodeDefinition(node);
    return false;
}

PSSG::PObject* amaMainObjects::s_getAssociatedPrefabInstance(const PSSG::PObject* object)
{
    return wacPrefabUtils::s_getPrefabInstanceOwner(object);
}

bool amaMainObjects::s_checkNodeVisibilityFlags(const PSSG::PNode* node)
{
    constexpr uint32_t c_hiddenMask = 0xC0004u | 0x1000u;
    if (node == nullptr || (node->getNodeMask() & c_hiddenMask) != 0)
        return false;
    return !node->isTypeOf(&dnoSceneObject::s_element) || static_cast<const dnoSceneObject*>(node)->isVisible();
}

} // namespace Tarvel
