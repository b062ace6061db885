// amaEngineElementTypes.cpp
// The element types the engine adds to the scene graph's own, registered
// from this one ordered list when the scene graph starts (an element type's
// place in the registry decides the indices of its attributes, so it must
// not depend on the order in which static objects happen to be built). The
// scene graph builds its element tables again after its utility modules have
// started, so these types get their primes and listable indices with the
// built-in ones. Registering an already registered type changes nothing, so
// a second start of the scene graph in one process is harmless.
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "common/utility/usn/usnLipSyncSentence.h"
#include "engine/appli/amaUtilityModules.h"
#include "engine/appli/appGlobalParameters.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danElementTypes.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoLightShadowBlob.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/dnoVisibilityTypes.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/gui/gumAtlas.h"
#include "engine/physic/phActorComponentRigidBody.h"
#include "engine/physic/phActorComponentSoftBody.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacCutscene.h"
#include "engine/world/worldactor/wacDummy.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGroupObject.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldactor/wacPrefabTree.h"
#include "engine/world/worldcore/wcoReflectionTestClasses.h"
#include "engine/world/worldeditor/wedShapeControlPoint.h"
#include "engine/world/worldeditor/wedStatsBase.h"
#include "engine/world/worldgame/wgaDetection.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaLevelState.h"
#include "engine/world/worldgame/wgaPropertyLists.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "engine/world/worldgame/wgaWind.h"
#include "engine/world/worldinput/winpVibration.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "engine/world/worldpath/wpaPathNetworkObject.h"
#include "engine/world/worldpath/wpaPathNodeObject.h"
#include "engine/world/worldpath/wpaPathRequest.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

namespace Tarvel
{
namespace
{
class amaEngineElementTypes final : public PSSG::PUtilityRegistration
{
public:
    // First of the utility modules: nothing here depends on another one,
    // and the resource manager's start may already read these types.
    amaEngineElementTypes() : PSSG::PUtilityRegistration("amaEngineElementTypes", 0) {}

    PSSG::PResult start() override
    {
        bool registered = urmDatabaseProxy::registerElementTypes() && urmLevelFilesList::registerElementTypes() &&
                          usnLipSyncSentence::registerElementTypes() && gumAtlas::registerElementTypes();
        wacEntity::s_registerElementType();
        wacGameComponent::s_registerElementType();
        phActorComponentRigidBody::s_registerElementType();
        for (PSSG::PElement* type :
             {&wacEntity::s_gameActorElement, &wacGameComponent::s_dllElement, &wacGroupObject::s_element,
              &winpVibration::s_element, &wpaPathRequest::s_element, &wpaPathManager::s_element,
              &wpaPathNodeObject::s_element, &appGlobalParameters::s_element})
            PSSG::PElement::s_register(*type);
        for (PSSG::PElement& type : wpaPathNodeObject::s_subElements)
            PSSG::PElement::s_register(type);
        wacCutscene::s_registerElementTypes();
        // The prefab trees and the record elements of their files, then the
        // types of other modules registered with them: the scene-graph class
        // of the reflection self-tests, the dummy and the shape control point
        // that derives from it.
        wacPrefabTree::s_registerElementTypes();
        FactoryTestClasses::PSceneGraphObject::registerElementType();
        wacDummy::s_registerElementType();
        wedShapeControlPoint::s_registerElementType();
        wedStatsBase::s_registerElementTypes();
        // The world's levels: layers, the settings objects that name their
        // layer, the editable objects.
        registered = wgaLayer::s_registerElementTypes() && wgaRegisterLevelPropertiesElementTypes() &&
                     wpaPathNetworkObject::s_registerElementType() && dreUberPostProcess::s_registerElementTypes() &&
                     registered;
        dnoLight::s_registerElementType();
        dnoLightShadowBlob::s_registerElementType();
        dreLightBehavior::s_registerElementType();
        registered = dreLightBehavior::s_registerSerialization() && registered;
        dreLightHelper::s_registerElementType();
        registered = dreLightHelper::s_registerSerialization() && registered;
        dreNightDayManager::s_registerElementType();
        // Scene objects and shapes, then the streaming and the triggers that
        // name them.
        dnoRegisterSceneObjectElementTypes();
        wgaRegisterTriggerElementTypes();
        registered = wgaRegisterStreamingElementTypes() && registered;
        wgaDetectionAgent::s_registerElementType();
        PSSG::PElement::s_register(wgaFrameManager::s_element);
        // Visibility: the display kinds it tracks and the portals, then the
        // zones that name them.
        dnoRegisterVisibilityElementTypes();
        registered = dreRegisterTerrainElementTypes() && registered;
        // The animation system's types (face skins among them), then the
        // soft-body component that graphic models hand over.
        registered = danRegisterAnimationElementTypes() && registered;
        // The record types of the animation libraries, before any of them loads.
        registered = danRegisterLibraryTypes() && registered;
        phActorComponentSoftBody::s_registerElementType();
        registered = wgaVisibilityZone::s_registerElementTypes() && registered;
        // The gameplay library's data in databases, then the level state
        // that frames it in save games.
        registered = wgaGameParser::s_registerElementTypes() && wgaLevelState::s_registerElementTypes() && registered;
        // The editor property lists of the types above.
        wgaRegisterPropertyLists();
        return registered ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_INVALID_ARGUMENT;
    }

    // The records are static: they stay registered for a later start.
    PSSG::PResult stop() override { return PSSG::PE_RESULT_NO_ERROR; }
};

// The component kind table: the kinds the gameplay library names components
// by. Kinds 0 and 3 are never registered; the kinds of components whose
// classes are not part of the engine yet join with them. Addresses of static
// records only: constant-initialised, so in place before any code of the
// library runs.
constinit const wacElementTableEntry c_componentTypes[] = {
    {1, &wacGameComponent::s_element},
    {2, &danSimpleAnimTree::s_element},
    {4, &danBodyPartAnimTree::s_element},
    {phActorComponentRigidBody::c_kind, &phActorComponentRigidBody::s_element},
    {phActorComponentSoftBody::c_kind, &phActorComponentSoftBody::s_element},
    {11, &wgaUberPostProcessZoneComponent::s_element},
    {13, &wgaDynamicTrigger::s_element},
    {14, &wgaDynamicTriggerTarget::s_element},
    {15, &wgaStaticTrigger::s_element},
    {16, &wgaStaticTriggerTarget::s_element},
    {17, &wgaStreamingTrigger::s_element},
    {18, &wgaTwoWayStreamingTrigger::s_element},
    {19, &wgaStreamingTriggerTarget::s_element},
    {20, &wgaStreamingZoneListComponent::s_element},
    {21, &wgaTwoWayStreamingZoneList::s_element},
    {dreLightBehavior::c_kind, &dreLightBehavior::s_element},
    {28, &wgaDetectionAgent::s_element},
    {dreLightHelper::c_kind, &dreLightHelper::s_element},
};

} // namespace

const PSSG::PElement* wacFindComponentType(int32_t index)
{
    for (const wacElementTableEntry& entry : c_componentTypes)
    {
        if (entry.m_index == index)
            return entry.m_element;
    }
    return nullptr;
}

const wacElementTableEntry* wacFindComponentKind(const PSSG::PElement* type)
{
    for (const wacElementTableEntry& entry : c_componentTypes)
    {
        if (entry.m_element == type)
            return &entry;
    }
    return nullptr;
}

PSSG::PUtilityRegistration& amaEngineElementTypesModule()
{
    static amaEngineElementTypes s_module;
    return s_module;
}
} // namespace Tarvel
