// dreVisibleZones.cpp
#include "engine/display/displayrender/visibility/dreVisibleZones.h"

#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/world/worldextra/wexZoneWalk.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <cmath>
#include <limits>

namespace Tarvel
{
namespace
{
// The zones directly connected to zone (its visible set) that are not
// disabled, in set order.
template <typename Visit>
void forEachEnabledConnected(const wgaVisibilityZone* zone, Visit&& visit)
{
    for (uint32_t i = 0; i < zone->getVisibleSetCount(); ++i)
    {
        wgaVisibilityZone* connected = zone->getVisibleSetItem(i).m_zone;
        if (connected != nullptr && !connected->isDisabledForDebug())
            visit(connected);
    }
}

// The entry of zone in zones, appended (no views, open) when missing.
uint32_t entryOf(CommonCore::tvVector<dreVisibleZone>& zones, wgaVisibilityZone* zone)
{
    // The search keeps the list in first-come order, which s_collect relies on: camera zones and
    // their connected zones fill the front, and zones found by portal walks follow. An index is
    // returned because a later append can move the entries and would break a reference.
    for (uint32_t i = 0; i < zones.size(); ++i)
    {
        if (zones[i].m_zone == zone)
            return i;
    }
    dreVisibleZone entry;
    entry.m_zone = zone;
    zones.push_back(std::move(entry));
    return zones.size() - 1;
}

void addView(dreVisibleZone& entry, const PSSG::PMatrix4& view, dnoPortal* portal)
{
    // s_collect closes an entry once it holds the full camera view, so a view narrowed by a portal
    // would add nothing to it.
    if (!entry.m_closed)
        entry.m_viewProjections.push_back(dreVisibleZone::dreViewProjAndPortal{view, portal});
}

// What the portal walk from a visible zone adds: each zone reached takes
// the narrowed view and the portal, and so do its enabled connected zones;
// a closed zone (a camera zone, or one already settled) is where the walk
// stops.
class ZoneCollector final : public WorldExtra::wexZoneWalker
{
public:
    ZoneCollector(const PSSG::PVector4& cameraPosition, CommonCore::tvVector<dreVisibleZone>& zones,
                  const wgaVisibilityZone* start)
        : wexZoneWalker(cameraPosition), m_zones(zones), m_start(start)
    {
    }
    bool visitZone(wgaVisibilityZone* zone, const PSSG::PMatrix4& view, dnoPortal* cameFrom,
                   WorldExtra::wexZonePath*) override
    {
        // The start zone already has the full view and a disabled zone gets no entry, yet both let
        // the walk go on.
        if (zone == m_start || zone->isDisabledForDebug())
            return true;
        const uint32_t index = entryOf(m_zones, zone);
        if (m_zones[index].m_closed)
            return false;
        addView(m_zones[index], view, cameFrom);
        // The entry is looked up anew for each connected zone because entryOf can grow the list
        // and move its entries. An open zone reached through two portals gets two views, one for
        // each.
        forEachEnabledConnected(zone, [&](wgaVisibilityZone* connected)
                                { addView(m_zones[entryOf(m_zones, connected)], view, cameFrom); });
        return true;
    }

private:
    CommonCore::tvVector<dreVisibleZone>& m_zones;
    const wgaVisibilityZone* m_start;
};

// The debug walk: every portal step appends the portal and a record of the
// zone behind it to the record of the zone it left, and the walk goes on
// with the new record; every zone reached (other than the start) records
// its enabled connected zones. The walk is depth first and never enters a
// zone that is on its current path, so the zone left by a step is on the
// path and its latest record is the active one; records of zones on the
// path stay in place (their parents' vectors only grow once they are left).
class PathRecorder final : public WorldExtra::wexZoneWalker
{
public:
    PathRecorder(const PSSG::PVector4& cameraPosition, dreDebugVisibilityPath& root)
        : wexZoneWalker(cameraPosition), m_root(root)
    {
    }
    bool visitZone(wgaVisibilityZone* zone, const PSSG::PMatrix4&, dnoPortal* cameFrom,
                   WorldExtra::wexZonePath*) override
    {
        // No portal means the first zone of the walk, whose record is the root itself.
        if (cameFrom == nullptr)
        {
            setActive(zone, &m_root);
            return true;
        }
        // The portal joins two zones; the one that is not the zone just entered is the one that
        // was left.
        wgaVisibilityZone* left = cameFrom->getZone(0) == zone ? cameFrom->getZone(1) : cameFrom->getZone(0);
        dreDebugVisibilityPath* parent = activeOf(left);
        if (parent == nullptr)
            return true;
        // m_portals and m_throughPortals grow in step here: portal i leads to record i.
        parent->m_portals.push_back(cameFrom);
        dreDebugVisibilityPath step;
        step.m_zone = zone;
        parent->m_throughPortals.push_back(std::move(step));
        // Taken after the append, since that may move the vector. The connected zones go into the
        // record's own m_connected, so the pointer still holds when setActive stores it.
        dreDebugVisibilityPath* record = &parent->m_throughPortals.back();
        forEachEnabledConnected(zone,
                                [&](wgaVisibilityZone* connected)
                                {
                                    dreDebugVisibilityPath child;
                                    child.m_zone = connected;
                                    record->m_connected.push_back(std::move(child));
                                });
        setActive(zone, record);
        return true;
    }

private:
    struct Active
    {
        const wgaVisibilityZone* m_zone;
        dreDebugVisibilityPath* m_record;
    };
    void setActive(const wgaVisibilityZone* zone, dreDebugVisibilityPath* record)
    {
        for (Active& active : m_active)
        {
            if (active.m_zone == zone)
            {
                // A zone reached again by another path gets its newest record, so later steps out
                // of it hang on the right parent.
                active.m_record = record;
                return;
            }
        }
        m_active.push_back(Active{zone, record});
    }
    dreDebugVisibilityPath* activeOf(const wgaVisibilityZone* zone) const
    {
        for (const Active& active : m_active)
        {
            if (active.m_zone == zone)
                return active.m_record;
        }
        return nullptr;
    }

    dreDebugVisibilityPath& m_root;
    CommonCore::tvVector<Active> m_active;
};

void recordPaths(dreDebugVisibilityPath& record, const PSSG::PMatrix4& view, const PSSG::PVector4& cameraPosition)
{
    // Without portals there is nothing to walk, and the record keeps just what the caller put in.
    if (record.m_zone == nullptr || record.m_zone->getPortalCount() == 0)
        return;
    PathRecorder recorder(cameraPosition, record);
    recorder.walk(record.m_zone, view, nullptr, nullptr);
}
} // namespace

// Gives the point straight ahead on the near plane instead of the camera's own position. Row 2 of
// the world matrix points backwards, hence the minus sign, and is normalised because it may carry
// scale. With a back row of (0, 0, 2) and a near plane at 0.5, the length is 2, the scale -0.25,
// and the point lies 0.5 along -z. A zero row gives the camera position.
PSSG::PVector4 cameraZonePoint(const PSSG::PCamera& camera)
{
    const PSSG::PMatrix4& world = camera.getWorldMatrix();
    const PSSG::PVector4& back = world.m_rows[2];
    const float length = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
    const float scale = length > 0.0f ? -camera.getProjection().m_nearPlane / length : 0.0f;
    const PSSG::PVector4& position = world.m_rows[3];
    return PSSG::PVector4{position.x + back.x * scale, position.y + back.y * scale, position.z + back.z * scale, 1.0f};
}

// Unlike s_findCameraZones this takes each zone that holds the point, whatever its priority and
// with no upper count, and adds to zones without clearing it first.
void collectZonesContainingCamera(PSSG::PDatabase* database, const PSSG::PCamera& camera,
                                  CommonCore::tvVector<wgaVisibilityZone*>& zones)
{
    const PSSG::PVector4 point = cameraZonePoint(camera);
    PSSG::forEachListed<wgaVisibilityZone>(database, &wgaVisibilityZone::s_element,
                                           [&](wgaVisibilityZone* zone)
                                           {
                                               if (zone->containsPoint(point))
                                                   zones.push_back(zone);
                                           });
}

// ---- dreCollectVisibleZonesTask ----------------------------------------------------

dreCollectVisibleZonesTask::dreCollectVisibleZonesTask(PSSG::PDatabase* database,
                                                       CommonCore::tvVector<dreVisibleZone>& zones,
                                                       const PSSG::PCamera& camera,
                                                       CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths)
    : uthTask("dreCollectVisibleZonesTask", 0x2BFF63, "Collect Visible Zones Task"), m_database(database),
      m_zones(zones), m_camera(camera), m_debugPaths(debugPaths)
{
    setPriority(c_dreBarrierPriority);
}

void dreCollectVisibleZonesTask::doWork(uthTaskWorker*) { s_collect(m_database, m_zones, m_camera, m_debugPaths); }

// Keeps the zones with the highest camera priority among those that hold the camera point.
// Priorities 1, 3, 2, 3 in database order give first {1}, then {3}, skip the 2 and end as {3, 3}.
// The walk stops as soon as the list holds c_maxCameraZones zones.
void dreCollectVisibleZonesTask::s_findCameraZones(PSSG::PDatabase* database, const PSSG::PCamera& camera,
                                                   CommonCore::tvVector<wgaVisibilityZone*>& cameraZones)
{
    cameraZones.clear();
    const PSSG::PVector4 point = cameraZonePoint(camera);
    // Starting at the smallest value lets a first zone with a negative priority be taken too.
    int32_t best = std::numeric_limits<int32_t>::min();
    PSSG::PDatabaseListableIterator walk(database, &wgaVisibilityZone::s_element);
    while (cameraZones.size() < dreOcclusionCulling::c_maxCameraZones)
    {
        auto* zone = static_cast<wgaVisibilityZone*>(walk.next());
        if (zone == nullptr)
            break;
        if (!zone->containsPoint(point))
            continue;
        const int32_t priority = zone->getCameraPriority();
        if (priority == best)
        {
            cameraZones.push_back(zone);
        }
        else if (priority > best)
        {
            cameraZones.clear();
            cameraZones.push_back(zone);
            best = priority;
        }
    }
    // A best priority of 0 means that no camera zone is reported. When no zone held the point,
    // best is still the minimum and the list is already empty.
    if (best == 0)
        cameraZones.clear();
}

void dreCollectVisibleZonesTask::s_collect(PSSG::PDatabase* database, CommonCore::tvVector<dreVisibleZone>& zones,
                                           const PSSG::PCamera& camera,
                                           CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths)
{
    CommonCore::tvVector<wgaVisibilityZone*> cameraZones;
    s_findCameraZones(database, camera, cameraZones);
    for (wgaVisibilityZone* zone : cameraZones)
    {
        (void)entryOf(zones, zone);
        forEachEnabledConnected(zone, [&](wgaVisibilityZone* connected) { (void)entryOf(zones, connected); });
    }
    const PSSG::PMatrix4& view = camera.getViewProjectionMatrix();
    const PSSG::PVector4& position = camera.getWorldMatrix().m_rows[3];
    // Fixes the group of zones that get the full view: the camera zones and those connected to
    // them. The portal walks below append behind this index, and no walk is started from the zones
    // they add.
    const uint32_t settled = zones.size();
    for (uint32_t i = 0; i < settled; ++i)
    {
        if (zones[i].m_closed)
            continue;
        addView(zones[i], view, nullptr);
        // Closed before any walk starts, so a walk that reaches one of these zones turns back
        // there. What lies behind it is covered by that zone's own walk.
        zones[i].m_closed = true;
    }
    for (uint32_t i = 0; i < settled; ++i)
    {
        // The pointer is copied out because the walk can append to zones and move the entries.
        wgaVisibilityZone* zone = zones[i].m_zone;
        if (zone->getPortalCount() == 0)
            continue;
        ZoneCollector collector(position, zones, zone);
        collector.walk(zone, view, nullptr, nullptr);
    }

    if (debugPaths == nullptr)
        return;
    debugPaths->clear();
    debugPaths->resize(cameraZones.size());
    for (uint32_t i = 0; i < debugPaths->size(); ++i)
    {
        dreDebugVisibilityPath& record = (*debugPaths)[i];
        record.m_zone = i < zones.size() ? zones[i].m_zone : nullptr;
        if (record.m_zone == nullptr)
            continue;
        forEachEnabledConnected(record.m_zone,
                                [&](wgaVisibilityZone* connected)
                                {
                                    dreDebugVisibilityPath child;
                                    child.m_zone = connected;
                                    record.m_connected.push_back(std::move(child));
                                });
        recordPaths(record, view, position);
        // Each connected zone gets a walk of its own. These walks write into the records already
        // in m_connected and do not lengthen that vector, so the loop's reference holds.
        for (dreDebugVisibilityPath& connected : record.m_connected)
            recordPaths(connected, view, position);
    }
}

// ---- dreMergeOcclusionResultsTask --------------------------------------------------

dreMergeOcclusionResultsTask::dreMergeOcclusionResultsTask(
    CommonCore::tvVector<dnoOctreeVisibleSets>& workerLists,
    CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections)
    : uthTask("Merge Occlusion Results Task"), m_workerLists(workerLists), m_visibleCollections(visibleCollections)
{
    setPriority(c_dreBarrierPriority);
}

void dreMergeOcclusionResultsTask::doWork(uthTaskWorker*)
{
    // The list is rebuilt from the worker lists in slot order. Duplicates are not filtered: a
    // collection found in two lists is listed twice.
    m_visibleCollections.clear();
    for (const dnoOctreeVisibleSets& list : m_workerLists)
    {
        // The frame's list is the renderer's, handed on to tasks that take
        // collections as they are; nothing of the visibility part writes
        // the collections it lists.
        for (const dreRenderObjectCollection* collection : list)
            m_visibleCollections.push_back(const_cast<dreRenderObjectCollection*>(collection));
    }
}

// ---- dreOcclusionCullingTaskSpawner ------------------------------------------------

dreOcclusionCullingTaskSpawner::dreOcclusionCullingTaskSpawner(CommonCore::tvVector<dreVisibleZone>& zones,
                                                               CommonCore::tvVector<dnoOctreeVisibleSets>& workerLists,
                                                               const PSSG::PCamera& camera,
                                                               const PSSG::PTexture* occlusionBuffer, uthTask* merge)
    : uthTask("dreOcclusionCullingTaskSpawner"), m_zones(zones), m_workerLists(workerLists), m_camera(camera),
      m_occlusionBuffer(occlusionBuffer), m_merge(merge)
{
    setPriority(c_dreBarrierPriority);
}

void dreOcclusionCullingTaskSpawner::doWork(uthTaskWorker*)
{
    const dreOcclusionBuffer occlusion = dreOcclusionCulling::viewTexture(m_occlusionBuffer);
    for (dreVisibleZone& entry : m_zones)
    {
        // The occlusion view is a local of this call, so the pointer to it is valid only until
        // doWork returns. A view without depths is passed as null. Each zone also gets the merge
        // task, which must not run before the zones' results are in the worker lists.
        if (entry.m_zone != nullptr)
            (void)entry.m_zone->startOcclusionCulling(m_workerLists, m_camera,
                                                      occlusion.m_depths != nullptr ? &occlusion : nullptr, m_merge);
    }
}

} // namespace Tarvel
