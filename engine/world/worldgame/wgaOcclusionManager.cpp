// wgaOcclusionManager.cpp
#include "engine/world/worldgame/wgaOcclusionManager.h"

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvError.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreExtra.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaSpinLock.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// The order matters beyond lookup: collectObjects walks the types in this order, so graphic models
// are assigned first and terrain instance roots last. A new type needs c_trackedTypeCount raised
// with it. A count larger than the list would leave null entries, which the loops below would use
// as types.
const PSSG::PElement* const s_trackedTypes[wgaOcclusionManager::c_trackedTypeCount] = {
    &dnoGraphicModel::s_element,
    &dnoTerrain::s_element,
    &dnoPatch::s_element,
    &dnoParticleSystem::s_element,
    &dnoFxLightning::s_element,
    &dnoDecal::s_element,
    &dnoCubemap::s_element,
    &dnoLightProbeVolume::s_element,
    &PSSG::PLightNode::s_element,
    &dnoHierarchicalLOD::s_element,
    &dreTerrainInstancesZoneRoot::s_element};

bool isGame() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Game; }

// Whether lo..hi lies strictly inside the shape's local box.
bool strictlyInside(const dnoShape& shape, const PSSG::PVector4& lo, const PSSG::PVector4& hi)
{
    // The box must already be in the shape's local space. Every comparison is strict, so a box
    // that touches a face does not count: with a shape from 0 to 10 on x, an object from 0 to 4
    // fails at 0 < 0.
    const PSSG::PVector4& a = shape.getBoundsMin();
    const PSSG::PVector4& b = shape.getBoundsMax();
    return a.x < lo.x && a.y < lo.y && a.z < lo.z && hi.x < b.x && hi.y < b.y && hi.z < b.z;
}

// Does nothing: the start and finish of a parallel pass.
class wgaEmptyTask final : public uthTask
{
public:
    explicit wgaEmptyTask(const char* name) : uthTask(name) { setPriority(UTH_PRIORITY_HIGHEST); }
    void doWork(uthTaskWorker*) override {}
};

// Assigns its copy of a batch of objects, in order.
class wgaAssignObjectsTask final : public uthTask
{
public:
    // The node pointers are copied but the zones are kept by reference, so the caller's zone
    // vector must outlive the task. runBatches ensures this by waiting for the finish task.
    wgaAssignObjectsTask(wgaOcclusionManager& manager, const CommonCore::tvVector<wgaVisibilityZone*>& zones,
                         const PSSG::PNode* const* nodes, uint32_t count)
        : uthTask("AssignObjectsToVZTask"), m_manager(manager), m_zones(zones)
    {
        setPriority(1);
        setAffinity(UTH_AFFINITY_WORKER);
        m_nodes.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            m_nodes.push_back(const_cast<PSSG::PNode*>(nodes[i]));
    }
    void doWork(uthTaskWorker*) override
    {
        // No lock is taken around the loop, because assignWithZones locks the shared lists itself
        // for the short stretches that need it.
        for (uint32_t i = 0; i < m_nodes.size(); ++i)
            m_manager.assignWithZones(m_nodes[i], m_zones);
    }

private:
    wgaOcclusionManager& m_manager;
    // The pass's zones: the tasks must not walk the database's lists, whose
    // iterators register with the database.
    const CommonCore::tvVector<wgaVisibilityZone*>& m_zones;
    CommonCore::tvVector<PSSG::PNode*> m_nodes;
};
} // namespace

wgaOcclusionManager::wgaOcclusionManager(wgaLevel* level)
    : wgaEngineEventListener(REGISTER_LATER), m_level(level), m_transients("Transients"), m_noOcclusion("NoOcclusion"),
      m_outside("OutsidePartitioningZones"), m_global("Global")
{
    // The base is built with REGISTER_LATER and registration happens here, after the four lists
    // are constructed, so no event can reach a half-built manager.
    s_register(this);
}

wgaOcclusionManager::~wgaOcclusionManager() { s_unregister(this); }

void wgaOcclusionManager::onEngineEvent(const tviEvent& event)
{
    // Culling stays off until this event arrives. The subject test ignores other levels becoming
    // ready. The assignment also replaces whatever enableCulling set earlier.
    if (event.category == WGA_EVENT_CATEGORY_LEVEL && event.id == wgaLevel::EVENT_READY && event.subject == m_level)
        m_cullingEnabled = isGame();
}

// ---- Types --------------------------------------------------------------------------------------

const PSSG::PElement* wgaOcclusionManager::s_getTrackedType(uint32_t index)
{
    // An index of 11 or more gives null, so a caller can enumerate the types until null comes
    // back.
    return index < c_trackedTypeCount ? s_trackedTypes[index] : nullptr;
}

bool wgaOcclusionManager::s_isTrackedType(const PSSG::PObject* object)
{
    if (object == nullptr)
        return false;
    for (const PSSG::PElement* type : s_trackedTypes)
        if (object->isTypeOf(type))
            return true;
    return false;
}

bool wgaOcclusionManager::s_isTrackedObject(const PSSG::PObject* object)
{
    // What an entry of a hierarchical LOD holds is drawn through that
    // node's lists, not through the zones.
    return s_isTrackedType(object) && dnoHierarchicalLOD::findOwner(static_cast<const PSSG::PNode*>(object)) == nullptr;
}

bool wgaOcclusionManager::isHandled(const PSSG::PNode* node)
{
    // The second test is needed because objects held by a hierarchical LOD fail s_isTrackedObject,
    // yet they must still be assigned to their group and removed from it.
    return s_isTrackedObject(node) || dnoHierarchicalLOD::isMember(node);
}

bool wgaOcclusionManager::isUnderTransientRoot(const PSSG::PNode* node) const
{
    // This compares layer roots, while isInTransientLayer compares the layers themselves. Callers
    // use the two for different decisions, so they are not interchangeable. A level without a
    // transient root has no object under it.
    const PSSG::PNode* root = m_level->getTransientRoot();
    return root != nullptr && wgaLayer::s_getLayerRoot(node) == root;
}

bool wgaOcclusionManager::isInTransientLayer(const PSSG::PNode* node) const
{
    const wgaLayer* transient = m_level->getTransientLayer();
    return transient != nullptr && wgaLayer::s_getLayerFromObject(node) == transient;
}

// The lock guards the flat lists and the group registration inside assignWithZones. The removal
// and notification methods change the same lists without it, which is why they must not overlap an
// assignment.
void wgaOcclusionManager::lockLists() { wgaSpinLock(m_listLock); }

void wgaOcclusionManager::unlockLists() { wgaSpinUnlock(m_listLock); }

// ---- Portals ------------------------------------------------------------------------------------

void wgaOcclusionManager::buildPortalConnections()
{
    PSSG::forEachListed<dnoPortal>(m_level->getDatabase(), &dnoPortal::s_element,
                                   [](dnoPortal* portal) { portal->relinkZones(); });
}

// ---- Assignment -------------------------------------------------------------------------------------

void wgaOcclusionManager::collectZones(CommonCore::tvVector<wgaVisibilityZone*>& zones) const
{
    // Zones are appended without clearing the vector first, so callers pass an empty one.
    PSSG::forEachListed<wgaVisibilityZone>(m_level->getDatabase(), &wgaVisibilityZone::s_element,
                                           [&zones](wgaVisibilityZone* zone) { zones.push_back(zone); });
}

void wgaOcclusionManager::assignObjectToZones(PSSG::PNode* node)
{
    // The zones are gathered again on every call. To place many objects, gather them once and call
    // assignWithZones, as the level pass does.
    CommonCore::tvVector<wgaVisibilityZone*> zones;
    collectZones(zones);
    assignWithZones(node, zones);
}

void wgaOcclusionManager::assignWithZones(PSSG::PNode* node, const CommonCore::tvVector<wgaVisibilityZone*>& zones)
{
    // An object with the culling bit set enters no zone and no list here. For example, a mask of
    // 0x4001 has bit 0x4000 set and returns at once. s_enableOcclusionCulling places such objects
    // in the transient list instead.
    if (node == nullptr || (node->getNodeMask() & c_cullingOffFlag) != 0)
        return;
    // The editor leaves out the hierarchical LODs flagged for it.
    if (node->isTypeOf(&dnoHierarchicalLOD::s_element) &&
        static_cast<const dnoHierarchicalLOD*>(node)->isExcludedInEditor() &&
        CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor)
        return;
    if (dnoHierarchicalLOD::isMember(node))
    {
        // Groups are shared by the tasks of a pass. An object under no entry
        // of a node (a top-level node among them) is placed as any other.
        lockLists();
        // When registration succeeds the group takes charge of the object and no zone sees it.
        // When it fails, the object goes on to the ordinary placement below.
        const bool registered = dnoHierarchicalLOD::registerMember(node);
        unlockLists();
        if (registered)
            return;
    }
    const PSSG::PVector4& boundsMin = node->getBoundsMin();
    const PSSG::PVector4& boundsMax = node->getBoundsMax();
    // The smallest of the three extents shows whether the box is inverted on some axis. Bounds
    // from (0,0,0) to (5,-1,2) give extents 5, -1 and 2, so the smallest is -1 and the object is
    // skipped, without even entering the outside list. A flat box with an extent of 0 goes on.
    float smallest = boundsMax.x - boundsMin.x;
    smallest = std::min(smallest, boundsMax.y - boundsMin.y);
    smallest = std::min(smallest, boundsMax.z - boundsMin.z);
    if (smallest < 0.0f)
        return;
    if (node->isTypeOf(&dnoTerrain::s_element))
    {
        // Terrain goes only to the no-occlusion list and never reaches the zones, the outside list
        // or the global list. Removing before adding lets a repeated assignment renew the entry.
        lockLists();
        (void)m_noOcclusion.remove(node);
        (void)m_noOcclusion.add(node);
        unlockLists();
        return;
    }
    PSSG::PVector4 boxMin{}, boxMax{};
    PSSG::PMatrix4 world = PSSG::PMatrix4::identity();
    // The box stays in the object's own space and world carries it into the level. Both are used
    // again below to measure the object inside each zone's shape, while the oriented volume serves
    // the intersection test.
    dreExtra::getObjectBounds(node, world, boxMin, boxMax);
    PSSG::Extra::POrientedBox volume;
    PSSG::Extra::transformBoundingBox(&volume, boxMin, boxMax, world);

    CommonCore::tvBufferedVector<wgaVisibilityZone*, c_candidateZones> candidates;
    bool excluded = false;
    for (uint32_t i = 0; i < zones.size(); ++i)
    {
        wgaVisibilityZone* zone = zones[i];
        const dnoShape* shape = zone->getShape();
        // Skipped zones do not count as touching the object. If all zones are skipped here, the
        // object ends up in the outside list.
        if (zone->isBeingDestroyed() || zone->isExcludeAll() || shape == nullptr || !shape->intersectsVolume(volume))
            continue;
        // Only an exclusion by a zone that the object intersects is remembered. It keeps the
        // object out of the outside list later, even when no other zone takes it.
        if (zone->isExcludedObject(node))
            excluded = true;
        else
            candidates.push_back(zone);
    }
    // Higher priority first, then the smaller zone; not stable.
    std::sort(candidates.begin(), candidates.end(),
              [](const wgaVisibilityZone* a, const wgaVisibilityZone* b)
              {
                  // A zone with priority 2 and length 50 comes before one with priority 1 and
                  // length 10. At equal priority, length 10 comes before length 50. Both
                  // comparisons are strict, as std::sort requires, so two equal zones may come out
                  // in either order.
                  if (a->getObjectPriority() != b->getObjectPriority())
                      return a->getObjectPriority() > b->getObjectPriority();
                  return a->getLengthBBox() < b->getLengthBBox();
              });
    for (uint32_t i = 0; i < candidates.size(); ++i)
    {
        wgaVisibilityZone* zone = candidates[i];
        // The capture comes before the containment test, so the zone that holds the object whole
        // still gets it. If the first candidate only overlaps the object, the second contains it
        // and a third follows, the first two capture it and the third does not.
        zone->captureNode(node);
        const dnoShape* shape = zone->getShape();
        // The matrix takes a point from the object's space to the world and from there into the
        // shape's local space, where the shape's box is aligned to the axes.
        const PSSG::PMatrix4 toShape =
            PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(shape->getGlobalMatrix()), world);
        PSSG::PVector4 lo = toShape.transformPoint(PSSG::boxCorner(boxMin, boxMax, 0));
        // Rotation can turn any corner into an extreme, so all eight are transformed. Corner 0
        // starts both limits and the loop widens them with corners 1 to 7.
        PSSG::PVector4 hi = lo;
        for (uint32_t k = 1; k < 8; ++k)
            PSSG::growBounds(lo, hi, toShape.transformPoint(PSSG::boxCorner(boxMin, boxMax, k)));
        // A zone that holds the object whole hides it from the zones after it.
        if (strictlyInside(*shape, lo, hi))
            break;
    }
    lockLists();
    (void)m_outside.remove(node);
    // Outside means that no usable zone intersects the object. An object that a zone excludes and
    // no zone captures enters neither the zones nor this list.
    if (candidates.size() == 0 && !excluded)
        (void)m_outside.add(node);
    // The global list is filled only when the application is not the game, so in the game this
    // method leaves it untouched.
    if (!isGame())
    {
        (void)m_global.remove(node);
        (void)m_global.add(node);
    }
    unlockLists();
}

void wgaOcclusionManager::collectObjects(CommonCore::tvVector<PSSG::PNode*>& objects) const
{
    PSSG::PDatabase* database = m_level->getDatabase();
    for (const PSSG::PElement* type : s_trackedTypes)
    {
        // The iterator registers with the database, so this walk has to finish before the parallel
        // tasks start.
        PSSG::PDatabaseListableIterator walk(database, type);
        while (PSSG::PObject* object = walk.next())
        {
            PSSG::PNode* node = static_cast<PSSG::PNode*>(object);
            // Members of hierarchical LODs pass isHandled and are collected too; assignWithZones
            // then hands them to their group. Objects under the transient root are left out of the
            // pass.
            if (!isUnderTransientRoot(node) && isHandled(node))
                objects.push_back(node);
        }
    }
}

void wgaOcclusionManager::runBatches(const CommonCore::tvVector<PSSG::PNode*>& objects,
                                     const CommonCore::tvVector<wgaVisibilityZone*>& zones)
{
    uthTask* start = new wgaEmptyTask("EnqueueNodesInVisibilityZoneStart");
    uthTask* finish = new wgaEmptyTask("EnqueueNodesInVisibilityZoneFinish");
    // The finish task is held while the graph is built and is released only in the branch below
    // that also waits for it.
    finish->hold();
    m_lastTaskCount = 0;
    for (uint32_t first = 0; first < objects.size(); first += c_batchSize)
    {
        // The last batch takes what is left: 450 objects give batches of 200, 200 and 50, so three
        // tasks. With no objects the loop makes none, and start and finish run alone.
        const uint32_t count = std::min(c_batchSize, objects.size() - first);
        uthTask* task = new wgaAssignObjectsTask(*this, zones, objects.data() + first, count);
        start->addSuccessor(task);
        task->addSuccessor(finish);
        ++m_lastTaskCount;
    }
    // The start task is submitted only after every batch is linked on both sides. No batch can
    // then run before the finish task knows about all of them.
    start->submit();
    uthTaskManager* manager = uthTaskManager::s_get();
    // A worker thread helps with the queued work while it waits, since blocking it would take a
    // thread away from the batches. Other threads simply wait. Either way the method must not
    // return early, because the tasks refer to the caller's zone vector.
    if (manager->isCurrentThreadWorker())
        (void)manager->releaseAndWork(finish);
    else
        (void)finish->releaseAndWait();
}

void wgaOcclusionManager::assignObjectsToZones(bool parallel)
{
    PSSG::PDatabase* database = m_level->getDatabase();
    if (database == nullptr)
        return;
    m_level->lock();
    bool locked = true;
    // The order of the steps matters. Octrees are reset before new captures, transforms are
    // updated before bounds and matrices are read, and references are resolved before zones are
    // asked about excluded objects.
    PSSG::forEachListed<wgaVisibilityZone>(database, &wgaVisibilityZone::s_element,
                                           [](wgaVisibilityZone* zone) { zone->resetOctree(); });
    if (PSSG::PNode* root = m_level->getSceneRoot())
    {
        dreGlobalTransformTraversal transforms;
        transforms.traverse(root);
    }
    PSSG::forEachListed<wgaVisibilityZone>(database, &wgaVisibilityZone::s_element,
                                           [](wgaVisibilityZone* zone) { zone->resolveReferences(); });
    // Only the outside list is emptied as a whole. Entries of the no-occlusion and global lists
    // are renewed object by object in assignWithZones.
    m_outside.clear();
    CommonCore::tvVector<PSSG::PNode*> objects;
    // Objects and zones are both gathered while the level lock is held, so the tasks can work from
    // these vectors without walking the database.
    collectObjects(objects);
    CommonCore::tvVector<wgaVisibilityZone*> zones;
    collectZones(zones);
    // Without a task manager, a parallel request falls back to the inline loop, which keeps the
    // level lock throughout.
    if (!parallel || uthTaskManager::s_get() == nullptr)
    {
        for (uint32_t i = 0; i < objects.size(); ++i)
            assignWithZones(objects[i], zones);
    }
    else
    {
        // The tasks take no level lock: other threads may use the level
        // meanwhile, as long as they leave its zones and lists alone.
        m_level->unlock();
        // This records that the lock has been given back, so the end of the method does not unlock
        // it a second time.
        locked = false;
        runBatches(objects, zones);
    }
    if (isGame())
    {
        // Only in the game, and only for the first pool the walk finds. It comes last, after
        // resolveReferences has run on the zones.
        PSSG::PDatabaseListableIterator walk(database, &wgaVisibilityZoneStringPool::s_element);
        if (PSSG::PObject* pool = walk.next())
            static_cast<wgaVisibilityZoneStringPool*>(pool)->getPool().clear();
    }
    if (locked)
        m_level->unlock();
}

void wgaOcclusionManager::addNode(PSSG::PNode* node, PSSG::PNode* root)
{
    if (node == nullptr)
        return;
    // The given root names the layer to leave out. Passing the root of the node's own layer
    // therefore makes the call do nothing.
    const PSSG::PNode* against = root != nullptr ? root : m_level->getTransientRoot();
    if (wgaLayer::s_getLayerRoot(node) != against)
        assignObjectToZones(node);
}

// ---- Removal ------------------------------------------------------------------------------------------

void wgaOcclusionManager::removeNodeOnly(PSSG::PNode* node, bool releaseFromZones, bool forgetReferences)
{
    (void)m_global.remove(node);
    (void)m_noOcclusion.remove(node);
    (void)m_outside.remove(node);
    (void)m_transients.remove(node);
    PSSG::forEachListed<wgaVisibilityZone>(m_level->getDatabase(), &wgaVisibilityZone::s_element,
                                           [&](wgaVisibilityZone* zone)
                                           {
                                               // The manual entry has to go before the release.
                                               // releaseUnlessManual keeps nodes that are still
                                               // listed as manual, so the reverse order would leave
                                               // the node in the zone.
                                               if (forgetReferences)
                                               {
                                                   zone->removeManualObject(node);
                                                   zone->removeExcludedObject(node);
                                               }
                                               if (releaseFromZones)
                                                   zone->releaseUnlessManual(node);
                                           });
    // This runs for every removed node, whichever flags were passed.
    dnoHierarchicalLOD::unregisterMember(node);
}

void wgaOcclusionManager::removeNode(PSSG::PNode* node, bool releaseFromZones, bool forgetReferences)
{
    if (node == nullptr || !isHandled(node))
        return;
    if (node->isTypeOf(&dnoTerrain::s_element))
    {
        // The instance roots below a terrain go first; nothing below them.
        CommonCore::tvVector<PSSG::PNode*> stack;
        // An explicit stack replaces recursion, so a deep terrain hierarchy does not use up the
        // call stack.
        for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            stack.push_back(child);
        while (stack.size() > 0)
        {
            PSSG::PNode* walk = stack.back();
            stack.pop_back();
            if (walk->isTypeOf(&dreTerrainInstancesZoneRoot::s_element))
            {
                // The instance roots are released from the zones and keep their manual and
                // excluded references, whatever flags the caller passed for the terrain itself.
                if (isHandled(walk))
                    removeNodeOnly(walk, true, false);
                continue;
            }
            for (PSSG::PNode* child = walk->getFirstChild(); child != nullptr; child = child->getNextSibling())
                stack.push_back(child);
        }
    }
    removeNodeOnly(node, releaseFromZones, forgetReferences);
}

// ---- Notifications -------------------------------------------------------------------------------------

void wgaOcclusionManager::onObjectCreated(PSSG::PNode* node)
{
    if (node == nullptr || !isHandled(node))
        return;
    // There are three outcomes: an object in the transient layer joins the transient list, one
    // under the transient root but not in that layer is left alone, and any other is assigned to
    // zones.
    if (isInTransientLayer(node))
        (void)m_transients.add(node);
    else if (!isUnderTransientRoot(node))
        assignObjectToZones(node);
}

void wgaOcclusionManager::onHierarchicalLODCreated(PSSG::PNode* node)
{
    // Unlike onObjectCreated, this does not ask isHandled first and never adds to the transient
    // list.
    if (node != nullptr && !isUnderTransientRoot(node))
        assignObjectToZones(node);
}

void wgaOcclusionManager::onObjectCloned(PSSG::PNode* node)
{
    if (node == nullptr)
        return;
    // Clones in the transient layer get a stricter test than created objects: s_isTrackedObject
    // rejects members of a hierarchical LOD, which isHandled would let through.
    if (!isInTransientLayer(node))
        onObjectCreated(node);
    else if (s_isTrackedObject(node))
        (void)m_transients.add(node);
}

void wgaOcclusionManager::addTransientObject(PSSG::PNode* node)
{
    // A null node is also turned away here, because s_isTrackedObject returns false for it.
    if (s_isTrackedObject(node))
        (void)m_transients.add(node);
}

void wgaOcclusionManager::refreshObject(PSSG::PNode* node)
{
    if (node == nullptr || !isHandled(node))
        return;
    if (isInTransientLayer(node))
    {
        (void)m_transients.remove(node);
        (void)m_transients.add(node);
        return;
    }
    // assignWithZones captures but never releases, so a moved object must first leave the zones it
    // was in. Manual captures stay. The group membership is dropped for the same reason and
    // renewed by the assignment.
    PSSG::forEachListed<wgaVisibilityZone>(m_level->getDatabase(), &wgaVisibilityZone::s_element,
                                           [node](wgaVisibilityZone* zone) { zone->releaseUnlessManual(node); });
    dnoHierarchicalLOD::unregisterMember(node);
    if (!isUnderTransientRoot(node))
        assignObjectToZones(node);
}

void wgaOcclusionManager::s_enableOcclusionCulling(PSSG::PObject* object, bool on)
{
    if (object == nullptr || !object->isTypeOf(&dnoSceneObject::s_element) || !s_isTrackedType(object))
        return;
    wgaLevel* level = wgaLevel::s_getLevelFromObject(object);
    wgaOcclusionManager* manager = level != nullptr ? level->getOcclusionManager() : nullptr;
    if (manager == nullptr)
        return;
    PSSG::PNode* node = static_cast<PSSG::PNode*>(object);
    if (on)
    {
        // The bit must be cleared before the assignment, which returns at once while it is set. A
        // mask of 0x4003 becomes 0x0003 and the other bits stay as they were.
        node->setNodeMask(node->getNodeMask() & ~c_cullingOffFlag);
        // This also takes the object out of the transient list, where switching culling off had
        // put it.
        manager->removeNode(node, true, false);
        if (!manager->isUnderTransientRoot(node))
            manager->assignObjectToZones(node);
        else
            manager->addTransientObject(node);
        return;
    }
    // With the bit set, later assignments pass the object by. It is removed everywhere before it
    // joins the transient list, so switching off twice does not build up entries. Its manual and
    // excluded references stay for when culling is switched on again.
    node->setNodeMask(node->getNodeMask() | c_cullingOffFlag);
    manager->removeNode(node, true, false);
    manager->addTransientObject(node);
}

} // namespace Tarvel
