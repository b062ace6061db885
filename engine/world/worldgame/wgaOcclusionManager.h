// wgaOcclusionManager.h
// A level's occlusion manager: it decides for each renderable object of the
// level whether the renderer reaches it through a visibility zone or through
// one of four flat lists, and keeps that current while objects come, move,
// switch and go. It connects the portals to their zones, assigns all objects
// to zones when a level loads (inline, or as parallel tasks of 200 objects
// with the level lock released), and holds the occlusion-culling switch.
// Only the assignment is thread-safe (list lock, zones' capture locks); the
// other operations must not run while an assignment runs.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PElement;
class PNode;
class PObject;
} // namespace PSSG

namespace Tarvel
{
class wgaLevel;
class wgaVisibilityZone;

class TV_EXPORT wgaOcclusionManager : public wgaEngineEventListener
{
public:
    // Node-mask bit of an object whose occlusion culling is switched off.
    static constexpr uint32_t c_cullingOffFlag = 0x4000;
    // Objects per parallel assignment task.
    static constexpr uint32_t c_batchSize = 200;
    // Candidate zones an assignment keeps without allocating.
    static constexpr uint32_t c_candidateZones = 200;
    // The tracked element types, in enumeration order.
    static constexpr uint32_t c_trackedTypeCount = 11;

    explicit wgaOcclusionManager(wgaLevel* level);
    ~wgaOcclusionManager() override;

    // Level event 6 of its own level: culling on in the game, off in the
    // editor.
    void onEngineEvent(const tviEvent& event) override;

    bool isCullingEnabled() const { return m_cullingEnabled; }
    void enableCulling(bool enabled) { m_cullingEnabled = enabled; }
    // Switches culling of a tracked scene object of a level on or off.
    static void s_enableOcclusionCulling(PSSG::PObject* object, bool on);

    // Every portal of the level relinks its two zones.
    void buildPortalConnections();
    // The assignment pass over the whole level (takes the level lock; the
    // parallel pass gives it back while its tasks run).
    void assignObjectsToZones(bool parallel);
    // The assignment of one object.
    void assignObjectToZones(PSSG::PNode* node);
    // The same against zones, the level's zones in database order (what the
    // pass's tasks use: any thread, no database walk).
    void assignWithZones(PSSG::PNode* node, const CommonCore::tvVector<wgaVisibilityZone*>& zones);
    // Assigns node unless its layer root is root (null: the level's
    // transient root).
    void addNode(PSSG::PNode* node, PSSG::PNode* root);
    // Out of every list and, as asked, out of the zones (manual ones stay)
    // and out of the zones' manual and excluded names.
    void removeNode(PSSG::PNode* node, bool releaseFromZones, bool forgetReferences);

    // ---- Editor and run-time notifications ------------------------------------------
    void onObjectCreated(PSSG::PNode* node);
    void onHierarchicalLODCreated(PSSG::PNode* node);
    void onObjectCloned(PSSG::PNode* node);
    void addTransientObject(PSSG::PNode* node);
    void refreshObject(PSSG::PNode* node);
    void addToTransientList(PSSG::PNode* node) { (void)m_transients.add(node); }
    void removeFromTransientList(PSSG::PNode* node) { (void)m_transients.remove(node); }

    // ---- Lists ----------------------------------------------------------------------------
    const dreRenderObjectCollection& getTransients() const { return m_transients; }
    const dreRenderObjectCollection& getNoOcclusion() const { return m_noOcclusion; }
    const dreRenderObjectCollection& getOutsidePartitioningZones() const { return m_outside; }
    const dreRenderObjectCollection& getGlobal() const { return m_global; }
    // The same for the frame's visible-collection list, which the renderer
    // hands on as it is.
    dreRenderObjectCollection& getTransients() { return m_transients; }
    dreRenderObjectCollection& getNoOcclusion() { return m_noOcclusion; }
    dreRenderObjectCollection& getOutsidePartitioningZones() { return m_outside; }
    dreRenderObjectCollection& getGlobal() { return m_global; }
    // The render nodes of "Global", for the debug view of occluded objects.
    const dreRenderNodeCollection& getGlobalRenderNodes() const { return m_global.getRenderNodes(); }
    // Assignment tasks the last parallel pass made.
    uint32_t getLastTaskCount() const { return m_lastTaskCount; }

    // One of the tracked element types (derived types too).
    static bool s_isTrackedType(const PSSG::PObject* object);
    // A tracked type with no hierarchical-LOD group at or above it.
    static bool s_isTrackedObject(const PSSG::PObject* object);
    static const PSSG::PElement* s_getTrackedType(uint32_t index);

private:
    // Whether node is tracked or managed by a group.
    static bool isHandled(const PSSG::PNode* node);
    bool isUnderTransientRoot(const PSSG::PNode* node) const;
    bool isInTransientLayer(const PSSG::PNode* node) const;
    void lockLists();
    void unlockLists();
    // The object list of a pass: what the pass assigns, in order.
    void collectObjects(CommonCore::tvVector<PSSG::PNode*>& objects) const;
    void collectZones(CommonCore::tvVector<wgaVisibilityZone*>& zones) const;
    void runBatches(const CommonCore::tvVector<PSSG::PNode*>& objects,
                    const CommonCore::tvVector<wgaVisibilityZone*>& zones);
    void removeNodeOnly(PSSG::PNode* node, bool releaseFromZones, bool forgetReferences);

    wgaLevel* m_level;
    bool m_cullingEnabled = false;
    dreRenderObjectCollection m_transients;
    dreRenderObjectCollection m_noOcclusion;
    dreRenderObjectCollection m_outside;
    dreRenderObjectCollection m_global;
    std::atomic<uint32_t> m_listLock{0};
    uint32_t m_lastTaskCount = 0;
};

} // namespace Tarvel
