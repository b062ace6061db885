// wgaVisibilityZone.h
// A visibility zone of a level (element "VISIBILITYZONE"): a volume, given
// by a box or cylinder shape that the zone links to, whose captured scene
// objects live in an octree of the zone's own. The occlusion manager
// captures every renderable object into the zones it touches when a level
// loads; the render tasks then cull zone by zone. A zone also keeps its
// editor data: objects always captured ("manual", by name), objects never
// captured ("excluded"), the zones seen from it (its visible set), the
// portals that name it, and its priorities.
// Captures come from several assignment tasks at once: every change of the
// captured array and of the octree happens under the capture lock. The
// other operations run while no assignment runs.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvStringPool.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace PSSG
{
class PLinkHandler;
class PNode;
class PCamera;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class dnoPortal;
class dnoShape;
class dreRenderNodeCollection;
class dreShadowCasterCollector;
struct dreShadowCasterViews;
class uthTask;

// The texts of a database's manual-object names, shared by its zones (one
// per database; its content is never stored).
class TV_EXPORT wgaVisibilityZoneStringPool final : public PSSG::PObject
{
public:
    wgaVisibilityZoneStringPool(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    CommonCore::tvStringPool& getPool() { return m_pool; }
    // Only the object's base part.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "wgaVisibilityZoneStringPool" (parent "XXX").
    static PSSG::PElement s_element;

private:
    CommonCore::tvStringPool m_pool;
};

class TV_EXPORT wgaVisibilityZone : public PSSG::PObject
{
public:
    // A zone seen from this one.
    struct wgaVisibleSetItem
    {
        CommonCore::tvString m_name;
        // Filled when references are resolved; null before.
        wgaVisibilityZone* m_zone = nullptr;
        // Shadows cast from that zone are wanted too.
        bool m_shadows = false;
    };
    // A captured object and the octree cell that holds it.
    struct dnoNodeInfos
    {
        PSSG::PNode* m_node;
        dnoPartitioningZoneOctreeCell* m_cell;
    };

    // debugDrawOptions bits: the base colour dimmed, then the highlights
    // drawn over it.
    static constexpr uint32_t DEBUG_DIMMED = 0x100;
    static constexpr uint32_t DEBUG_OCTREE = 0x40;
    // Octree cells per growth step of the cell pool.
    static constexpr int32_t c_cellPoolGrowth = 512;
    // Cells are not split below this world size.
    static constexpr float c_smallestCell = 20.0f;
    // The shadow traversal serves at most this many shadow views, with at
    // most this many planes each (further planes are not tested, which only
    // keeps more casters).
    static constexpr uint32_t c_maxShadowViews = 9;
    static constexpr uint32_t c_maxShadowPlanes = 18;

    wgaVisibilityZone(PSSG::PDatabase* database, const char* name);
    // Empties the octree, lets the portals go and leaves the shape.
    ~wgaVisibilityZone() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The base part, then the shape link and the place in its user data.
    void removeAllUserData() override;
    // The base part; the shape is cloned into the clone's database and
    // linked to the clone, whose bounds are then computed.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // After the database and its links are loaded: updateBounds.
    PSSG::PResult fixup() override;

    // ---- Shape ---------------------------------------------------------------
    dnoShape* getShape() const { return m_shape; }
    // Leaves the old shape, links the new one (may be null) through handler
    // (null: the link resolver's) and joins its user data, then
    // updateBounds. A failing unlink, link or attach is returned.
    PSSG::PResult setShape(dnoShape* shape, PSSG::PLinkHandler* handler = nullptr);
    // Replaces the shape by a new one of that element type where the old one
    // stood. Polygon shapes are refused (message box); the same type does
    // nothing. The new shape, or null.
    dnoShape* changeShapeType(const PSSG::PElement* type);
    // Unlinks the shape and deletes it.
    void removeShape();
    // lengthBBox from the shape, and the octree emptied for a new root.
    void updateBounds();
    float getLengthBBox() const { return m_lengthBBox; }
    // Whether the shape holds the object's world position.
    bool containsPosition(const PSSG::PNode* node) const;
    // Whether the shape holds the world point (false without a shape).
    bool containsPoint(const PSSG::PVector4& worldPoint) const;

    // ---- Captures --------------------------------------------------------------
    // Once the root has been built: the octree and the captured array empty.
    void resetOctree();
    // Manual names to captures (names that no longer find a node, or find
    // one under a terrain, are dropped), visible-set names to zones. The
    // game then frees the manual names.
    void resolveReferences();
    // Inserts a tracked object unless it is captured or excluded already.
    void captureNode(PSSG::PNode* node);
    void releaseNode(const PSSG::PNode* node);
    void releaseNodeByName(const char* name);
    void releaseUnlessManual(const PSSG::PNode* node);
    // A captured object moved: it leaves its octree cell, and a manual
    // object (which belongs to the zone wherever it stands) is captured
    // again at its new place. The others are captured again by the
    // assignment that follows (wgaOcclusionManager::addNode), in the zones
    // they now stand in. Nothing for an object the zone does not hold.
    void updateMembership(PSSG::PNode* node);
    bool isCaptured(const PSSG::PNode* node) const;
    uint32_t getCapturedCount() const { return m_captured.size(); }
    PSSG::PNode* getCapturedNode(uint32_t index) const { return m_captured[index].m_node; }
    const dnoPartitioningZoneOctreeCell& getOctreeRoot() const { return m_octreeRoot; }
    bool isRootBuilt() const { return !m_rootNeedInit; }

    // ---- Manual and excluded objects ----------------------------------------------
    void addManualObject(PSSG::PNode* node);
    void removeManualObject(PSSG::PNode* node);
    void clearManualObjects();
    bool isManualObject(const PSSG::PObject* object) const;
    uint32_t getManualObjectCount() const { return m_manualObjects.size(); }
    const char* getManualObjectName(uint32_t index) const { return m_manualObjects[index]; }
    bool isExcludedObject(const PSSG::PObject* object) const;
    void addExcludedObject(PSSG::PNode* node);
    void removeExcludedObject(const PSSG::PObject* object);
    void clearExcludedObjects() { m_excludedObjects.clear(); }
    uint32_t getExcludedObjectCount() const { return m_excludedObjects.size(); }
    const char* getExcludedObjectName(uint32_t index) const { return m_excludedObjects[index].c_str(); }

    // ---- Visible set and portals ------------------------------------------------
    void addVisibleSetZone(wgaVisibilityZone* zone);
    void removeVisibleSetZone(const wgaVisibilityZone* zone);
    void clearVisibleSet() { m_visibleSet.clear(); }
    bool hasVisibleSetZone(const wgaVisibilityZone* zone) const;
    uint32_t getVisibleSetCount() const { return m_visibleSet.size(); }
    const wgaVisibleSetItem& getVisibleSetItem(uint32_t index) const { return m_visibleSet[index]; }
    void addPortal(dnoPortal* portal) { m_portals.push_back(portal); }
    // The last portal takes its place.
    void removePortal(const dnoPortal* portal);
    uint32_t getPortalCount() const { return m_portals.size(); }
    dnoPortal* getPortal(uint32_t index) const { return m_portals[index]; }

    // ---- Settings ------------------------------------------------------------------
    int32_t getObjectPriority() const { return m_objectPriority; }
    void setObjectPriority(int32_t priority) { m_objectPriority = priority; }
    int32_t getCameraPriority() const { return m_cameraPriority; }
    void setCameraPriority(int32_t priority) { m_cameraPriority = priority; }
    bool isExcludeAll() const { return m_excludeAll; }
    void setExcludeAll(bool excludeAll) { m_excludeAll = excludeAll; }
    bool isBeingDestroyed() const { return m_isBeingDestroyed; }
    bool isDisabledForDebug() const { return m_disabledForDebug; }
    void setDisabledForDebug(bool disabled) { m_disabledForDebug = disabled; }
    // The zone walk's mark: set while the zone is on the walk's current path.
    bool isBeingTraversed() const { return m_beingTraversed; }
    void setBeingTraversed(bool traversed) { m_beingTraversed = traversed; }
    uint32_t getLastTraversalId() const { return m_lastTraversalId; }
    void setLastTraversalId(uint32_t id) { m_lastTraversalId = id; }
    uint32_t getDebugDrawOptions() const { return m_debugDrawOptions; }
    void setDebugDrawOptions(uint32_t options) { m_debugDrawOptions = options; }
    // Clears disabledForDebug on every zone of database.
    static void s_reEnableAll(PSSG::PDatabase* database);

    // ---- Culling and drawing -------------------------------------------------------------
    // The render tasks' camera pass over the zone for a view (a
    // view-projection matrix): false, spawning nothing, when the shape's box
    // lies outside the view. Else the zone fills the pass's clip and zone
    // matrices and submits one "TraverseOctreeTask" on the octree's root
    // with the split flag set; the caller's outputs, near rectangle,
    // occlusion buffer and join task stay as given, and the pass must live
    // until its join task has run.
    bool spawnViewTraversal(dnoOctreeCameraPass& pass, const PSSG::PMatrix4& viewProjection);
    // The frame's occlusion culling of the zone for camera: the camera pass
    // above with the camera's near box and a copy of the occlusion view
    // (null: nothing is occluded), kept in the zone until merge has run;
    // the visible non-empty sets go to the running worker's entry of
    // workerLists (indexed by worker number) and merge waits for every task
    // of the pass. One pass at a time per zone. False, spawning nothing,
    // when the zone's box lies outside the camera's view.
    bool startOcclusionCulling(CommonCore::tvVector<dnoOctreeVisibleSets>& workerLists, const PSSG::PCamera& camera,
                               const dreOcclusionBuffer* occlusion, uthTask* merge);
    // The shadow pass for count shadow views (at most nine are served), each
    // a view-projection matrix and, when planes is not null, the planes of
    // its convex volume in world space (planeCounts[i] of them): a task
    // "TraverseOctreeShadowTask" (priority 4, any thread) walks the octree
    // into the collectors, one per worker, and join waits for it and every
    // task below. The views live in the zone's shadow scratch, so one zone
    // serves one shadow pass at a time. False, spawning nothing, without a
    // shape or a view.
    bool spawnShadowTraversal(dreShadowCasterCollector* collectors, uint32_t collectorCount,
                              const PSSG::PMatrix4* views, const PSSG::PVector4* const* planes,
                              const uint32_t* planeCounts, uint32_t count, uthTask* join);
    // The frame's shadow culling of the zone: the caster volumes of the
    // first count views for camera, taken into the zone's space, and the
    // shadow pass above over the views' view-projections into entries (one
    // per worker); finish waits for its tasks. False, spawning nothing, as
    // the pass.
    bool startShadowCulling(CommonCore::tvVector<dreShadowCasterCollector>& entries, const PSSG::PCamera& camera,
                            const dreShadowCasterViews& views, uint32_t count, uthTask* finish);
    // Stores the shape-space product of each shadow view (at most nine, the
    // rest ignored) and its planes in the shadow scratch and sets their mask
    // bits; the number stored.
    uint32_t prepareShadowViews(const PSSG::PMatrix4* views, const PSSG::PVector4* const* planes,
                                const uint32_t* planeCounts, uint32_t count);
    const PSSG::PMatrix4& getShadowView(uint32_t index) const { return m_shadowViews[index]; }
    uint32_t getShadowViewMask() const { return m_shadowViewMask; }
    // The shape's volume in the zone colours, one highlight per option bit;
    // the options are cleared afterwards in every case.
    void debugDraw(uint32_t flags);

    // The database's string pool, found or made on first use; null when none
    // can be made.
    wgaVisibilityZoneStringPool* getStringPool();

    // ---- Files -------------------------------------------------------------------------
    // See the element description below. A child of the wrong type, a
    // missing "shape", "ref" or "name", or more children than the file can
    // hold fail with "The data source was corrupt" (6).
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "VISIBILITYZONE" (parent "XXX"): "ExcludeAllButManuallyIncluded"
    // (1 or -1), "manualObjectCount", "excludedObjectCount",
    // "capturedObjectCount" (read only), "visibleSetItemCount", "priority",
    // "cameraPriority", "shape" (link).
    static PSSG::PElement s_element;
    // Child elements, in this order: "VISIBILITYZONEMANUALOBJECTREF" and
    // "VISIBILITYZONEEXCLUDEDOBJECTREF" and "VISIBILITYZONECAPTUREDOBJECTREF"
    // ("ref"), "VISIBLESETITEM" ("name", "shadows").
    static PSSG::PElement s_manualObjectElement;
    static PSSG::PElement s_excludedObjectElement;
    static PSSG::PElement s_capturedObjectElement;
    static PSSG::PElement s_visibleSetItemElement;
    // The zone, its children and the string pool, with their loading.
    static bool s_registerElementTypes();

    // The fields of the reflected type "wgaVisibilityZone" in their
    // registered order: name, type name, byte offset in the zone and
    // whether the serializers store it; count receives 11.
    struct ReflectedField
    {
        const char* m_name;
        const char* m_typeName;
        uint32_t m_offset;
        bool m_isSerialized;
    };
    static const ReflectedField* s_getReflectedFields(uint32_t& count);

private:
    void lockCaptures();
    void unlockCaptures();
    // Where the octree puts a node: its centre and extent in the shape's
    // space, the insertion depth, and the zone's world size and the shape's
    // scale, from which the root is built.
    struct OctreePlacement
    {
        PSSG::PVector4 m_centre;
        PSSG::PVector4 m_size;
        uint32_t m_depth;
        float m_zoneSize;
        float m_scale[3];
    };
    // Reads only the node and the shape, so it needs no lock: the captures
    // compute it before they take theirs. False without a shape.
    bool placeInOctree(const PSSG::PNode* node, OctreePlacement& placement) const;
    // Under the capture lock.
    void insertIntoOctree(PSSG::PNode* node, const OctreePlacement& placement);
    void releaseAt(uint32_t index);
    int64_t findCaptured(const PSSG::PNode* node) const;
    PSSG::PResult readNames(PSSG::PParser& parser, int32_t count, const PSSG::PElement* type, int32_t attribute,
                            uint32_t kind);
    PSSG::PResult readVisibleSet(PSSG::PParser& parser, int32_t count);

    uint32_t m_lastTraversalId = 0xFFFFFFFFu;
    bool m_beingTraversed = false;
    bool m_isBeingDestroyed = false;
    dnoShape* m_shape = nullptr;
    int32_t m_objectPriority = 100;
    int32_t m_cameraPriority = 100;
    float m_lengthBBox = std::numeric_limits<float>::max();
    // Texts of the database's string pool.
    CommonCore::tvVector<const char*> m_manualObjects;
    CommonCore::tvVector<CommonCore::tvString> m_excludedObjects;
    CommonCore::tvVector<dnoPortal*> m_portals;
    CommonCore::tvVector<wgaVisibleSetItem> m_visibleSet;
    uint32_t m_debugDrawOptions = 0;
    bool m_disabledForDebug = false;
    wgaVisibilityZoneStringPool* m_stringPool = nullptr;
    bool m_excludeAll = false;
    CommonCore::tvVector<dnoNodeInfos> m_captured;
    PSSG::PFreeList m_cellPool;
    dnoPartitioningZoneOctreeCell m_octreeRoot;
    bool m_rootNeedInit = true;
    std::atomic<uint32_t> m_captureLock{0};
    PSSG::PMatrix4 m_shadowViews[c_maxShadowViews];
    PSSG::PVector4 m_shadowPlanes[c_maxShadowViews][c_maxShadowPlanes];
    const PSSG::PVector4* m_shadowPlaneLists[c_maxShadowViews] = {};
    uint32_t m_shadowPlaneCounts[c_maxShadowViews] = {};
    uint32_t m_shadowViewMask = 0;
    dnoOctreeShadowPass m_shadowPass;
    // What the frame's camera pass reads while its tasks run.
    dnoOctreeCameraPass m_cameraPass;
    dreCameraNearBox m_cameraNearBox;
    dreOcclusionBuffer m_cameraOcclusion;
};

} // namespace Tarvel
