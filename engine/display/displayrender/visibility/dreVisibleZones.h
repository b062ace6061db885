// dreVisibleZones.h
// The zone part of the frame's visibility: the zones task finds the
// visibility zones that hold the camera, walks the portals out of them and
// lists every zone that can be seen, with the view-projections it is seen
// through; the spawner then asks each listed zone to start its occlusion
// culling, and the merge task joins what the zones' culling tasks found,
// worker by worker, into the frame's visible-collection list. The zones
// task is the only writer of the visible zones, each culling task writes
// only its own worker's list, and the merge runs after all of them.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dnoPortal;
class dreRenderObjectCollection;
class wgaVisibilityZone;

// One zone of the visible-zone list and the views it is seen through.
struct dreVisibleZone
{
    struct dreViewProjAndPortal
    {
        PSSG::PMatrix4 m_viewProjection;
        // The portal the zone was reached through; null for the camera's
        // own zones.
        dnoPortal* m_portal = nullptr;
    };
    wgaVisibilityZone* m_zone = nullptr;
    CommonCore::tvVector<dreViewProjAndPortal> m_viewProjections;
    // Once set, no further view is added.
    bool m_closed = false;
};

// The debug record of what can be seen from one zone: a record per enabled
// connected zone, a record per portal step taken from it (the zone behind
// the portal) and the portals crossed, in step order.
struct dreDebugVisibilityPath
{
    wgaVisibilityZone* m_zone = nullptr;
    CommonCore::tvVector<dreDebugVisibilityPath> m_connected;
    CommonCore::tvVector<dreDebugVisibilityPath> m_throughPortals;
    CommonCore::tvVector<dnoPortal*> m_portals;
};

// The point the zone tests use for a camera: its position moved along its
// forward direction (the negated third row of its world matrix, unit
// length) to the near plane.
TV_EXPORT PSSG::PVector4 cameraZonePoint(const PSSG::PCamera& camera);

// Appends every zone of database, in listing order, whose shape contains
// the camera's zone point; no priority rule, no limit (the debug display).
TV_EXPORT void collectZonesContainingCamera(PSSG::PDatabase* database, const PSSG::PCamera& camera,
                                            CommonCore::tvVector<wgaVisibilityZone*>& zones);

// "dreCollectVisibleZonesTask": the zone walk of the frame into zones (the
// visible zones of the occlusion-culling object) and, when debugPaths is
// not null, the debug records of the camera zones.
class TV_EXPORT dreCollectVisibleZonesTask final : public uthTask
{
public:
    dreCollectVisibleZonesTask(PSSG::PDatabase* database, CommonCore::tvVector<dreVisibleZone>& zones,
                               const PSSG::PCamera& camera, CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths);
    void doWork(uthTaskWorker* worker) override;

    // The walk itself, on the calling thread. The camera zones are the
    // zones of the highest camera priority that contain the camera's zone
    // point, at most c_maxCameraZones (the walk stops once that many are
    // listed, even before zones of a higher priority); a best priority of
    // 0 leaves none.
    static void s_collect(PSSG::PDatabase* database, CommonCore::tvVector<dreVisibleZone>& zones,
                          const PSSG::PCamera& camera, CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths);
    // The camera zones of that walk alone.
    static void s_findCameraZones(PSSG::PDatabase* database, const PSSG::PCamera& camera,
                                  CommonCore::tvVector<wgaVisibilityZone*>& cameraZones);

private:
    PSSG::PDatabase* m_database;
    CommonCore::tvVector<dreVisibleZone>& m_zones;
    PSSG::PCamera m_camera;
    CommonCore::tvVector<dreDebugVisibilityPath>* m_debugPaths;
};

// "Merge Occlusion Results Task": empties the visible-collection list, then
// appends the worker lists in worker order, each in its own order.
class TV_EXPORT dreMergeOcclusionResultsTask final : public uthTask
{
public:
    dreMergeOcclusionResultsTask(CommonCore::tvVector<dnoOctreeVisibleSets>& workerLists,
                                 CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections);
    void doWork(uthTaskWorker* worker) override;

private:
    CommonCore::tvVector<dnoOctreeVisibleSets>& m_workerLists;
    CommonCore::tvVector<dreRenderObjectCollection*>& m_visibleCollections;
};

// "dreOcclusionCullingTaskSpawner": asks every visible zone, in list order,
// to start its occlusion culling against the occlusion buffer (read when
// the spawner runs, after the reprojection); the culling tasks finish
// before merge.
class TV_EXPORT dreOcclusionCullingTaskSpawner final : public uthTask
{
public:
    dreOcclusionCullingTaskSpawner(CommonCore::tvVector<dreVisibleZone>& zones,
                                   CommonCore::tvVector<dnoOctreeVisibleSets>& workerLists, const PSSG::PCamera& camera,
                                   const PSSG::PTexture* occlusionBuffer, uthTask* merge);
    void doWork(uthTaskWorker* worker) override;

private:
    CommonCore::tvVector<dreVisibleZone>& m_zones;
    CommonCore::tvVector<dnoOctreeVisibleSets>& m_workerLists;
    PSSG::PCamera m_camera;
    const PSSG::PTexture* m_occlusionBuffer;
    uthTask* m_merge;
};

} // namespace Tarvel
