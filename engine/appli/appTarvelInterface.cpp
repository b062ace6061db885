// appTarvelInterface.cpp
#include "engine/appli/appTarvelInterface.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvInitialStreamingZones.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/PSampleApplication.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displayanim/base/danBase.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displaynodes/dnoLightShadowBlob.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/display/displayvideo/dviVideoPlayer.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaGameTask.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
// Holds the engine's one service object and carries its calls to the level, camera, render,
// animation and node classes. tviInitEngine creates it, with an application and a host window
// where needed, and tviTerminateEngine ends what was made there. Managers are reached through
// their singletons, and an absent one generally turns the call into a no-op or a null, false or
// zero answer. Scene objects arrive as plain PObject pointers and are mostly checked by run-time
// type before a downcast. State kept here includes the animation category mask, the time of day
// and a level slot per thread.
appTarvelInterface* appTarvelInterface::s_instance = nullptr;

namespace
{
// The game-context slot of each thread.
thread_local wgaLevel** t_contextSlot = nullptr;
} // namespace

// Only stores the application and does not take it over: the destructor leaves it alone, and
// tviTerminateEngine deletes it only if tviInitEngine made it.
appTarvelInterface::appTarvelInterface(PSampleApplication* application) : m_application(application) {}

// ---- Asynchronous results and levels -------------------------------------------------------

bool appAsyncInterface::isDone(uthAsyncResult* result) { return result == nullptr || result->isDone(); }

// Blocks until the operation has finished. A null handle returns 0 at once, so 0 alone does not
// prove that an operation ran.
int32_t appAsyncInterface::getResult(uthAsyncResult* result)
{
    if (result == nullptr)
        return 0;
    result->wait();
    return result->getResult();
}

void appAsyncInterface::waitFor(uthAsyncResult* result)
{
    if (result != nullptr)
        result->wait();
}

// Takes the address of the caller's handle so that it can be cleared after the release. A second
// call with the same variable then does nothing, but copies of the handle are not cleared.
void appAsyncInterface::release(uthAsyncResult** result)
{
    if (result == nullptr || *result == nullptr)
        return;
    (*result)->release();
    *result = nullptr;
}

const CommonCore::tvEnumDesc<uint32_t>* appAnimationInterface::getAnimationTypeTable()
{
    return getAnimationTypeCompanionTable();
}

// The Tarvel:: qualifier is needed: without it the name would resolve to this member, which would
// call itself without end. findAnimationSlot has the same need.
const char* appAnimationInterface::getAnimationSlotName(uint32_t index) { return Tarvel::getAnimationSlotName(index); }

uint32_t appAnimationInterface::findAnimationSlot(const char* name) { return Tarvel::findAnimationSlot(name); }

// The mask stores the disabled categories, so the argument is inverted. For enabled = 0x5 it
// becomes 0xFFFFFFFA: bits 0 and 2 are clear, which means enabled, and the other thirty are set.
// This replaces the whole mask.
void appAnimationInterface::setEnabledAnimationCategories(uint32_t enabled)
{
    m_animationCategoryMask.store(~enabled, std::memory_order_relaxed);
}

// Enabling clears the bit and disabling sets it: index 3 gives 0x8, which is removed from or added
// to the mask. The atomic and/or keeps changes to other bits made by other threads at the same
// time. An index of 32 or more is refused, since shifting a 32-bit value that far is undefined.
void appAnimationInterface::setAnimationCategoryEnabled(uint32_t bitIndex, bool enabled)
{
    if (bitIndex >= 32)
        return;
    const uint32_t bit = 1u << bitIndex;
    if (enabled)
        m_animationCategoryMask.fetch_and(~bit, std::memory_order_relaxed);
    else
        m_animationCategoryMask.fetch_or(bit, std::memory_order_relaxed);
}

// A clear bit means enabled. The range test comes first and guards the shift, so an index of 32 or
// more reports false.
bool appAnimationInterface::isAnimationCategoryEnabled(uint32_t bitIndex)
{
    return bitIndex < 32 && (getAnimationCategoryMask() & (1u << bitIndex)) == 0;
}

// The flag only selects the clock of the tree, game time or system time. False is returned for a
// null model as well as when the manager's own call returns false.
bool appAnimationInterface::createSimpleAnimTreesForGraphicModel(dnoGraphicModel* model, bool gameTime)
{
    if (model == nullptr)
        return false;
    return danAnimationManager::createSimpleAnimTreeForGraphicModel(
        *model, 0, gameTime ? TVI_ANIM_TIME_GAME : TVI_ANIM_TIME_SYSTEM, -1, TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE);
}

void appAnimationInterface::setDebugDrawTree(tviAnimTree* tree, bool enable)
{
    // Every tree the gameplay library holds is a blend tree of the engine.
    if (danAnimationManager* manager = danAnimationManager::s_instance)
        manager->setDebugBlendTree(static_cast<danBlendTree*>(tree), enable);
}

// Builds a blend tree from a named animation set or from the set embedded in the entity's model. A
// null or "none" set name or tree id means that no tree is wanted and gives null. The word
// "embedded" may stand anywhere in setName, and strstr matches it in lower case only.
danBlendTree* appAnimationInterface::createAnimTreeByDesc(PSSG::PDatabase* database, PSSG::PObject* entity,
                                                          const char* setName, const char* treeId, const char* ikDescId,
                                                          tviEAnimTimeControllerType type)
{
    if (setName == nullptr || treeId == nullptr || CommonCore::tvStringUtil::isEqualI(setName, "none") ||
        CommonCore::tvStringUtil::isEqualI(treeId, "NONE"))
        return nullptr;
    // Stays null when the embedded set is asked for but the root is not a graphic model; the null
    // is then passed on to createAnimTree.
    PSSG::PAnimationSet* set = nullptr;
    if (std::strstr(setName, "embedded") != nullptr)
    {
        // The set that the file of the entity's graphic model carries.
        PSSG::PObject* root = entity != nullptr && entity->isTypeOf(&wacEntity::s_element)
                                  ? static_cast<wacEntity*>(entity)->getRootNode()
                                  : entity;
        // An entity is replaced by its root node above, while any other object is tried as the
        // model itself, so callers may pass either one.
        if (root != nullptr && root->isTypeOf(&dnoGraphicModel::s_element))
            set = danAnimationManager::getFirstAnimationSetInGraphicModel(*static_cast<dnoGraphicModel*>(root));
    }
    else
        set = danAnimationManager::findAnimationSet(setName);
    return danAnimationManager::createAnimTree(database, set, treeId, ikDescId, type);
}

// The new set is looked up before the tree is touched, so when it returns false the tree still has
// the set it had. False means a null tree, a tree of another type or a set that was not found.
bool appAnimationInterface::setBodyPartTreeAnimSet(PSSG::PObject* tree, const char* fileName)
{
    if (tree == nullptr || !tree->isTypeOf(&danBodyPartAnimTree::s_element))
        return false;
    PSSG::PAnimationSet* set = danAnimationManager::findAnimationSet(fileName);
    if (set == nullptr)
        return false;
    static_cast<danBodyPartAnimTree*>(tree)->reloadAnimSet(set);
    return true;
}

// Null when there is no level manager or no file name. appAsyncInterface takes a null handle as
// done with result 0, so the caller must test for null itself to notice that no load was started.
uthAsyncResult* appLevelInterface::loadAndInitializeLevel(const char* fileName,
                                                          const CommonCore::tvInitialStreamingZones& zones,
                                                          uint32_t flags)
{
    wgaLevelManager* levels = wgaLevelManager::s_instance;
    return levels != nullptr && fileName != nullptr ? levels->loadAndInitializeLevel(fileName, zones, flags) : nullptr;
}

uint32_t appLevelInterface::getCurrentLevelId() { return wgaLevelManager::s_getCurrentLevelId(); }

// False also when there is no level manager, not only when the manager refuses the ID.
bool appLevelInterface::setCurrentLevel(uint32_t levelId)
{
    wgaLevelManager* levels = wgaLevelManager::s_instance;
    return levels != nullptr && levels->setCurrentLevel(levelId);
}

// Stores the hour wrapped into the range from 0 up to but not including 24: 25.5 becomes 1.5, 48
// becomes 0 and -1 becomes 23. Readers can rely on that range without checking it again.
void appTarvelInterface::setTimeOfDay(float hours)
{
    // NaN is the one value unequal to itself; it is dropped here and the former time stays.
    if (!(hours == hours))
        return;
    // fmod keeps the sign of its first argument, so -1 stays -1 and needs the 24 added below. An
    // infinite argument gives NaN, which fails the last comparison and is stored as 0.
    float wrapped = std::fmod(hours, 24.0f);
    if (wrapped < 0.0f)
        wrapped += 24.0f;
    // fmod of a value just below 0 can round up to 24 once it is added.
    m_timeOfDay.store(wrapped < 24.0f ? wrapped : 0.0f, std::memory_order_relaxed);
}

// The video object belongs to this interface and ends with it. The pointer test matters when the
// object is deleted directly; s_destroy has already cleared s_instance by the time this runs.
appTarvelInterface::~appTarvelInterface()
{
    delete m_video;
    if (s_instance == this)
        s_instance = nullptr;
}

void appTarvelInterface::broadcastEvent(const tviEvent& event) { wgaEngineEventListener::s_broadcast(event); }

// Null as long as there is no game manager, so callers must be ready for it.
gcoGameInterface* appTarvelInterface::getGameInterface()
{
    wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
    return manager ? manager->getGameInterface() : nullptr;
}

dtoDebugDrawManager* appTarvelInterface::getDebugDrawInterface() { return dtoDebugDrawManager::s_getInstance(); }

// The render services are handed out on the main thread only; other threads get null and must test
// for it. The object is a member, so the pointer must not outlive this interface.
appRenderInterface* appTarvelInterface::getRenderInterface()
{
    return amaIsMainThread() ? &m_renderInterface : nullptr;
}

// ---- The renderer's services -----------------------------------------------------------------

namespace
{
// Follows the chain from render manager to deferred renderer to shadow renderer and gives null at
// the first missing link. The shadow calls below then do nothing.
dreShadowRenderer* frameShadowRenderer()
{
    const dreRenderManager* render = dreRenderManager::s_instance;
    const dreDeferredRenderer* deferred = render != nullptr ? render->getRenderer() : nullptr;
    return deferred != nullptr ? deferred->getShadowRenderer() : nullptr;
}

PSSG::PLightNode* asLight(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&PSSG::PLightNode::s_element) ? static_cast<PSSG::PLightNode*>(object)
                                                                               : nullptr;
}
} // namespace

// An object that is not a light is passed on as null, the same as passing no object at all.
void appRenderInterface::setForcedShadowLight(PSSG::PObject* object)
{
    if (dreShadowRenderer* shadows = frameShadowRenderer())
        shadows->setForcedShadowLight(asLight(object));
}

bool appRenderInterface::isForcedShadowLight(PSSG::PObject* object)
{
    const dreShadowRenderer* shadows = frameShadowRenderer();
    return shadows != nullptr && asLight(object) == shadows->getForcedShadowLight();
}

// The renderer's flag has the opposite sense: cinematic mode on means that the game's split
// distances are not used.
void appRenderInterface::setCinematicMode(bool on)
{
    if (dreShadowRenderer* shadows = frameShadowRenderer())
        shadows->m_useGameSplits = !on;
}

// Only raises a flag on the shadow renderer; nothing is reset within this call.
void appRenderInterface::resetShadows()
{
    if (dreShadowRenderer* shadows = frameShadowRenderer())
        shadows->m_resetRequested = true;
}

void appTarvelInterface::requestSynchronousTriggers()
{
    if (m_application != nullptr)
        m_application->setSynchronousTriggerRequest(true);
}

void appTarvelInterface::setFrameRequest(bool request)
{
    if (m_application != nullptr)
        m_application->setFrameRequest(request);
}

// Reads the level through the calling thread's slot. Null means either that this thread has no
// slot or that its slot holds no level at the moment.
wgaLevel* appTarvelInterface::getContextLevel()
{
    wgaLevel** slot = getThreadContext();
    return slot != nullptr ? *slot : nullptr;
}

// Keeps the address of the slot, not the level in it, so a later change of *slot is seen without
// another call. The slot must outlive its use here, and each thread has to set its own; pass null
// to take it away.
void appTarvelInterface::setThreadContext(wgaLevel** slot) { t_contextSlot = slot; }

wgaLevel** appTarvelInterface::getThreadContext() const { return t_contextSlot; }

tviGameTask* appTarvelInterface::createGameTask(const char* name, tviGameTaskCallback* callback,
                                                const tviGameTaskSettings& settings)
{
    return wgaGameTask::s_create(name, callback, settings);
}

// Copies the depth of field from the global settings into the renderer. Without the settings
// library or the render manager nothing changes. The values are copied once, so a later edit of
// the settings needs another call.
void appTarvelInterface::applySettingsDepthOfField()
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    dreRenderManager* render = dreRenderManager::s_instance;
    if (settings == nullptr || render == nullptr)
        return;
    const wgaDOFSettings& dof = settings->m_camera.m_dof;
    // The renderer receives a bare pointer, so the order and the count of seven carry the meaning.
    // The last value is a constant and does not come from the settings.
    const float values[7] = {dof.m_coeff,       dof.m_focusStart, dof.m_focusEnd, dof.m_focusOut,
                             dof.m_focusCutOff, dof.m_blurCutOff, -1.0f};
    render->getRenderer()->setDepthOfField(values);
}

void appTarvelInterface::applySettingsShadowSplits()
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    dreRenderManager* render = dreRenderManager::s_instance;
    if (settings == nullptr || render == nullptr)
        return;
    const wgaCutsceneShadowSettings& shadow = settings->m_cutsceneShadowSettings;
    // The four distances go over by position, so they must stay in the order of the split numbers.
    const float splits[4] = {shadow.m_split0, shadow.m_split1, shadow.m_split2, shadow.m_split3};
    render->getRenderer()->setShadowSplitDistances(splits);
}

// The settings are read only while a sound manager exists; otherwise the distance is 0.
float appTarvelInterface::getListenerDistance()
{
    return smaSoundManager::s_instance != nullptr ? smaSoundManager::s_getSettingsListenerDistance() : 0.0f;
}

// Makes a level the viewed one in three steps: the level manager gets the ID, then the camera
// manager gets the level, then culling is switched on. The last two need the level itself and run
// under its lock.
void appTarvelInterface::setViewedLevel(uint32_t levelId)
{
    wgaLevelManager* levels = wgaLevelManager::s_instance;
    if (levels == nullptr)
        return;
    // Set before the level is looked up, so the ID is kept even when the lock finds no such level
    // and the function returns early.
    levels->setViewLevelId(levelId);
    wgaLevelLock lock(levelId);
    wgaLevel* level = lock.getLevel();
    if (level == nullptr)
        return;
    if (amaCameraManager* cameras = amaCameraManager::s_instance)
        cameras->setLevel(level);
    wgaOcclusionManager* occlusion = level->getOcclusionManager();
    // In the editor this call leaves occlusion culling as it is; in the other application types it
    // is switched on.
    if (occlusion != nullptr && CommonCore::getApplicationType() != CommonCore::tvApplicationType_Editor)
        occlusion->enableCulling(true);
}

// ---- Graphic models ----------------------------------------------------------------------------------

namespace
{
dnoGraphicModel* asModel(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&dnoGraphicModel::s_element) ? static_cast<dnoGraphicModel*>(object)
                                                                              : nullptr;
}
} // namespace

// Works on any scene object, while models have the change passed on to their attachments as well.
// An object that is not a scene object is ignored.
void appObjectInterface::setVisible(PSSG::PObject* object, bool visible)
{
    dnoSceneObject* sceneObject = dnoSceneObject::s_asSceneObject(object);
    if (sceneObject == nullptr)
        return;
    sceneObject->setVisible(visible);
    // The model test is separate because a scene object need not be a graphic model, and
    // propagateVisibilityToAttachments takes a model.
    if (dnoGraphicModel* model = asModel(object))
        dnoSceneObject::propagateVisibilityToAttachments(model, visible);
}

// ---- Particle systems -------------------------------------------------------------------

namespace
{
dnoParticleSystem* asParticleSystem(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&dnoParticleSystem::s_element)
               ? static_cast<dnoParticleSystem*>(object)
               : nullptr;
}
} // namespace

// Refuses a null database here because the creation call takes it by reference, and a null pointer
// must not be dereferenced.
PSSG::PObject* appObjectInterface::createParticleSystem(PSSG::PDatabase* database, const char* settingsFile,
                                                        const char* name, bool forceAlwaysVisible, bool asynchronous)
{
    if (database == nullptr)
        return nullptr;
    return dnoParticleSystem::s_gameplayCreateParticleSystem(*database, CommonCore::tvFileName(settingsFile), name,
                                                             forceAlwaysVisible, asynchronous);
}

void appObjectInterface::restartParticleSystem(PSSG::PObject* system)
{
    if (dnoParticleSystem* particles = asParticleSystem(system))
        particles->restart();
}

void appObjectInterface::setParticleEmission(PSSG::PObject* system, bool on)
{
    if (dnoParticleSystem* particles = asParticleSystem(system))
        particles->setEmissionEnable(on);
}

// False for a null object or one of another type too, so a loop that waits for the end of emission
// should first make sure that it holds a particle system.
bool appObjectInterface::isParticleEmissionEnded(PSSG::PObject* system)
{
    dnoParticleSystem* particles = asParticleSystem(system);
    return particles != nullptr && particles->isEmissionEnded();
}

// Ends a particle system in order: its resources are released, it is detached, and only then is
// its deletion requested from the level. The caller should drop its pointer after this call.
void appObjectInterface::releaseParticleSystem(PSSG::PObject* system)
{
    dnoParticleSystem* particles = asParticleSystem(system);
    if (particles == nullptr)
        return;
    particles->releaseResources();
    dnoParticleSystem::s_detachParticleSystems(particles);
    // Deletion is asked of the level that owns the object and not done with delete here, so the
    // object must not be deleted a second time by the caller.
    if (wgaLevel* level = wgaLevel::s_getLevelFromObject(particles))
        level->requestDeleteObject(particles);
}

PSSG::PObject* appTarvelInterface::createGameplayModel(
    PSSG::PDatabase* database, const char* baseMesh, const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
    const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes, bool fix3DSMaxOrientation,
    bool useJointNodeBB, PSSG::PObject* userData, bool followsHotReload, const danPooledAnimTreeDesc* animTreeDesc,
    bool usePooledAnimTree)
{
    return dnoGraphicModel::s_createGameplayModel(database, baseMesh, mergeMeshes, deformationMeshes,
                                                  fix3DSMaxOrientation, useJointNodeBB, userData, followsHotReload,
                                                  animTreeDesc, usePooledAnimTree);
}

PSSG::PObject*
appTarvelInterface::createPrecachedGameplayModel(bool bindNow, PSSG::PDatabase* database, const char* baseMesh,
                                                 const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                                 const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                                 bool fix3DSMaxOrientation, bool useJointNodeBB,
                                                 PSSG::PObject* userData, bool followsHotReload,
                                                 const danPooledAnimTreeDesc* animTreeDesc, bool usePooledAnimTree)
{
    return dnoGraphicModel::s_createPrecachedGameplayModel(bindNow, database, baseMesh, mergeMeshes, deformationMeshes,
                                                           fix3DSMaxOrientation, useJointNodeBB, userData,
                                                           followsHotReload, animTreeDesc, usePooledAnimTree);
}

void appTarvelInterface::setModelInstanceFactor(PSSG::PObject* model, float factor)
{
    if (dnoGraphicModel* found = asModel(model))
        found->setInstanceFactor(factor);
}

// Returns 0 for an object that is not a model, which cannot be told from a model whose factor is
// 0.
float appTarvelInterface::getModelInstanceFactor(PSSG::PObject* model)
{
    const dnoGraphicModel* found = asModel(model);
    return found != nullptr ? found->getInstanceFactor() : 0.0f;
}

void appTarvelInterface::setModelAnimationActive(PSSG::PObject* model, bool active)
{
    if (dnoGraphicModel* found = asModel(model))
        found->setAnimationActive(active);
}

PSSG::PObject* appTarvelInterface::createShadowBlob(PSSG::PDatabase* database, float attenuation, float falloff)
{
    return dnoLightShadowBlob::s_create(database, attenuation, falloff);
}

namespace
{
dnoFxLightning* asLightning(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&dnoFxLightning::s_element) ? static_cast<dnoFxLightning*>(object)
                                                                             : nullptr;
}

// The node an end follows: named in the graphic model nearest above from,
// else below the bolt's layer root.
PSSG::PNode* findLightningEndNode(dnoFxLightning* bolt, PSSG::PObject* from, const char* nodeName)
{
    // An object that is not a node starts the search as null, so the loop is skipped and the
    // bolt's layer is tried directly.
    PSSG::PNode* node =
        from != nullptr && from->isTypeOf(&PSSG::PNode::s_element) ? static_cast<PSSG::PNode*>(from) : nullptr;
    // Starts at from itself and climbs through its parents. The first model met settles the
    // search: if it has no node of that name, its null result is returned and the layer is not
    // tried.
    for (; node != nullptr; node = node->getParent())
        if (node->isTypeOf(&dnoGraphicModel::s_element))
            return static_cast<dnoGraphicModel*>(node)->findNode(nodeName);
    // Reached only when no model stands at or above from. A bolt outside any layer gives null.
    const wgaLayer* layer = wgaLayer::s_getLayerFromObject(bolt);
    return layer != nullptr ? dnoGraphicModel::s_findNodeByNodeName(layer->getRoot(), nodeName) : nullptr;
}
} // namespace

PSSG::PObject* appTarvelInterface::createLightning(PSSG::PDatabase* database, const char* settingsFile)
{
    return dnoFxLightning::s_gameplayCreate(database, settingsFile, nullptr);
}

// Takes the bolt out of its place in the scene, releases it and hangs it below the scene root of
// its level. The object is not deleted here; it moves to the root as its last child.
void appTarvelInterface::releaseLightning(PSSG::PObject* bolt)
{
    dnoFxLightning* found = asLightning(bolt);
    if (found == nullptr)
        return;
    // Done first, so that the bolt has left its old parent before it is added to the root. A bolt
    // without a parent skips this step.
    if (PSSG::PNode* parent = found->getParent())
        (void)parent->removeChild(found);
    found->release();
    wgaLevel* level = wgaLevel::s_getLevelFromObject(found);
    // With no level or no scene root the bolt stays without a parent.
    if (PSSG::PNode* root = level != nullptr ? level->getSceneRoot() : nullptr)
        (void)root->addChildLast(found);
}

// Both points are required: if either is null, neither end is changed.
void appTarvelInterface::setLightningPoints(PSSG::PObject* bolt, const float* start, const float* end)
{
    if (dnoFxLightning* found = asLightning(bolt); found != nullptr && start != nullptr && end != nullptr)
        found->setStartAndEnd(start, end);
}

// The bolt is type-checked first, because the node search needs it for the layer. The node may be
// null when the name is not found and is passed on as such. A null offset is replaced by three
// zeros.
void appTarvelInterface::setLightningStartNode(PSSG::PObject* bolt, PSSG::PObject* from, const char* nodeName,
                                               const float* offset)
{
    static const float c_none[3] = {};
    if (dnoFxLightning* found = asLightning(bolt))
        found->setStartNode(findLightningEndNode(found, from, nodeName), offset != nullptr ? offset : c_none);
}

void appTarvelInterface::setLightningEndNode(PSSG::PObject* bolt, PSSG::PObject* from, const char* nodeName,
                                             const float* offset)
{
    static const float c_none[3] = {};
    if (dnoFxLightning* found = asLightning(bolt))
        found->setEndNode(findLightningEndNode(found, from, nodeName), offset != nullptr ? offset : c_none);
}

void appTarvelInterface::setLightningIntensity(PSSG::PObject* bolt, float intensity)
{
    if (dnoFxLightning* found = asLightning(bolt))
        found->setIntensity(intensity);
}

void appTarvelInterface::setLightningStartFraction(PSSG::PObject* bolt, float fraction)
{
    if (dnoFxLightning* found = asLightning(bolt))
        found->setStartFraction(fraction);
}

void appTarvelInterface::setLightningEndFraction(PSSG::PObject* bolt, float fraction)
{
    if (dnoFxLightning* found = asLightning(bolt))
        found->setEndFraction(fraction);
}

// Makes the object on the first call and returns the same one afterwards; application is then
// ignored. There is no lock around the test, so the first call must not race with another.
appTarvelInterface* appTarvelInterface::s_create(PSampleApplication* application)
{
    if (s_instance == nullptr)
        s_instance = new appTarvelInterface(application);
    return s_instance;
}

void appTarvelInterface::s_destroy()
{
    appTarvelInterface* instance = s_instance;
    // Cleared before the delete, so code that runs during the destructor finds no instance instead
    // of one half destroyed. A second call deletes null, which does nothing.
    s_instance = nullptr;
    delete instance;
}

} // namespace Tarvel

namespace
{
// What tviInitEngine made itself and tviTerminateEngine therefore ends.
PSampleApplication* s_ownedApplication = nullptr;
// Set only when tviInitEngine created the window itself; a window that existed before is not owned
// and is left alone at the end.
FWWinDX11Window* s_ownedHostWindow = nullptr;
} // namespace

// Brings up the engine once and returns its interface. The order is pre-initialisation, host
// window, application, interface. The two integer and text arguments are not used.
extern "C" Tarvel::appTarvelInterface* tviInitEngine(PSampleApplication* application, void* hostWindow, int32_t, char**)
{
    // A repeated call ends here: the application and window passed to it are ignored, and the
    // ownership noted by the first call stays as it was.
    if (Tarvel::appTarvelInterface* existing = Tarvel::appTarvelInterface::s_getInstance())
        return existing;
    Tarvel::tviPreInitEngine();
    // Hosted in the editor: the engine draws into the editor's window.
    if (hostWindow != nullptr && FWWinDX11Window::getWindow() == nullptr)
        s_ownedHostWindow = new FWWinDX11Window(hostWindow, PSSG::PRenderDisplaySettings());
    // Without an application from the caller one is made and noted as owned, so that
    // tviTerminateEngine deletes it. An application passed in stays the caller's.
    if (application == nullptr)
    {
        application = new PSampleApplication();
        s_ownedApplication = application;
    }
    // If the interface has come into being during the steps above, s_create returns that one and
    // makes no second.
    return Tarvel::appTarvelInterface::s_create(application);
}

extern "C" void tviTerminateEngine()
{
    // The application goes first: its shut-down may still use the interface.
    PSampleApplication* application = s_ownedApplication;
    // The static is cleared before the delete, so a second call to tviTerminateEngine finds null
    // and does not delete the application twice.
    s_ownedApplication = nullptr;
    delete application;
    // ExitApplication normally ended the interface already; this is then a
    // no-op.
    Tarvel::appTarvelInterface::s_destroy();
    // Only while it is still the process's window: whoever ended it first
    // has deleted it.
    FWWinDX11Window* window = s_ownedHostWindow;
    s_ownedHostWindow = nullptr;
    // The owned pointer is only compared, not followed, so the test is valid even if the window
    // has already been deleted elsewhere.
    if (window != nullptr && FWWinDX11Window::getWindow() == window)
        delete window;
}

extern "C" Tarvel::appTarvelInterface* tviGetTarvelInterface() { return Tarvel::appTarvelInterface::s_getInstance(); }
