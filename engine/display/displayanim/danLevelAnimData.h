// danLevelAnimData.h
// What a level keeps for its animation: the copy of the frame time, its two
// root time controllers, the frame's batches of trees and its pool of
// prepared trees.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayanim/danAnimTreesPool.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class danBodyPartAnimTree;
class danIKController;
class danSimpleAnimTree;
class danTimeController;
class uanMorpherInstance;
} // namespace Tarvel
namespace PSSG
{
class PAnimationNetworkInstance;
}
namespace Tarvel
{

// ---- The frame's batches -----------------------------------------------------------
// A run of simple trees that one group task of each phase processes. The
// link comes first: batch groups walk batches through it.
struct danNodeBatch
{
    // Room for the default batch size inline.
    static constexpr uint32_t c_inlineTrees = 15;
    danNodeBatch* m_next = nullptr;
    CommonCore::tvBufferedVector<danSimpleAnimTree*, c_inlineTrees> m_trees;
    // Capacity: the larger of 15 and "MT\NodeBatchSize".
    uint32_t m_capacity = c_inlineTrees;
    bool isFull() const { return m_trees.size() >= m_capacity; }
};

// A run of body-part trees of the same task flags, with the work that the
// body update step finds in them for the later phases.
struct danBodyBatch
{
    danBodyBatch* m_next = nullptr;
    uint32_t m_taskFlags = 0; // shared by all its trees, 0 to 7
    CommonCore::tvBufferedVector<danBodyPartAnimTree*, 1> m_trees;
    CommonCore::tvBufferedVector<PSSG::PAnimationNetworkInstance*, 10> m_networkInstances;
    CommonCore::tvBufferedVector<uanMorpherInstance*, 10> m_morphers;
    CommonCore::tvBufferedVector<danIKController*, 1> m_ikControllers;
    // Capacity: the larger of 1 and "MT\BodyBatchSize".
    uint32_t m_capacity = 1;
    bool isFull() const { return m_trees.size() >= m_capacity; }
};

// A level's animation data: the time controllers of its database and its
// pool of prepared animation trees, keyed by tree description. The two root
// clocks, "systemTimeController" (the real time, root type 0) and
// "gameTimeController" (the game time, root type 1), are objects of the
// level's database and are freed with it. The tree pool makes its trees and
// skeleton instances in the same database. Used under the level's lock.
class danLevelAnimData
{
public:
    // The two root clocks, by root type.
    static constexpr int32_t c_rootTimeControllerCount = 2;
    static constexpr int32_t c_systemRoot = 0;
    static constexpr int32_t c_gameRoot = 1;

    // Makes the two root clocks in database (transient, at 0); a clock that
    // cannot be made stays null and its operations skip it.
    explicit danLevelAnimData(PSSG::PDatabase* database);
    // Gives back the batches of a frame that did not reach its sync step.
    ~danLevelAnimData();
    danLevelAnimData(const danLevelAnimData&) = delete;
    danLevelAnimData& operator=(const danLevelAnimData&) = delete;

    // The root clock of index (c_systemRoot or c_gameRoot), or null.
    danTimeController* getRootTimeController(int32_t index) const;
    danTimeController* getSystemTimeController() const { return m_roots[c_systemRoot]; }
    danTimeController* getGameTimeController() const { return m_roots[c_gameRoot]; }
    // Keeps a copy of the frame's clock and sets each root to its time of
    // the frame (real, game) minus the time its clock was restarted at.
    void setFrameTime(const wcoClock& frameTime);
    // Restarts both roots at their time of the frame: value 0 from there.
    void restartClocks(const wcoClock& frameTime);
    const wcoClock& getFrameTime() const { return m_frameTime; }

    // ---- The level's tree pool ----------------------------------------------------
    // The level's pool of ready animation trees, made in the level database.
    danAnimTreesPool& getTreesPool() { return m_treesPool; }
    const danAnimTreesPool& getTreesPool() const { return m_treesPool; }
    PSSG::PDatabase* getDatabase() const { return m_database; }

    // ---- The frame's batches -------------------------------------------------------
    // Builds the frame's batch lists from database: every simple tree in
    // element order into node batches, every ready body-part tree into the
    // body batches of its task flags (0 to 7). Full batches, then the
    // non-empty open ones, are pushed at the front of their list. Any
    // batches still listed are given back first.
    void collectBatches(PSSG::PDatabase* database);
    // Empties every batch of both lists and returns it to its free list.
    void releaseBatches();
    danNodeBatch* getNodeBatches() const { return m_nodeBatches; }
    danBodyBatch* getBodyBatches() const { return m_bodyBatches; }
    // The camera data of the frame's level-of-detail test, from camera's
    // world transform: position, the plane through it facing along minus
    // its Z axis, and the squared radius lodRadius^2. Null clears it.
    void setCameraData(const PSSG::PNode* camera, float lodRadius);
    bool hasCameraData() const { return m_hasCameraData; }
    const PSSG::PVector4& getCameraPosition() const { return m_cameraPosition; }
    const PSSG::PVector4& getCameraNormal() const { return m_cameraNormal; }
    float getCameraDistance() const { return m_cameraDistance; }
    float getLodRadiusSquared() const { return m_lodRadiusSquared; }

private:
    PSSG::PDatabase* m_database;
    danTimeController* m_roots[c_rootTimeControllerCount] = {}; // objects of m_database
    // The frame times at which the roots read 0.
    double m_rootStartTimes[c_rootTimeControllerCount] = {};
    wcoClock m_frameTime;
    // The frame's batches (main thread: collect and sync).
    PSSG::PFreeList m_nodeBatchFreeList{int32_t(sizeof(danNodeBatch)), 50, "AnimNodeBatch", 50};
    PSSG::PFreeList m_bodyBatchFreeList{int32_t(sizeof(danBodyBatch)), 30, "AnimBodyBatch", 10};
    danNodeBatch* m_nodeBatches = nullptr;
    danBodyBatch* m_bodyBatches = nullptr;
    PSSG::PVector4 m_cameraPosition = {};
    PSSG::PVector4 m_cameraNormal = {};
    float m_cameraDistance = 0.0f;
    float m_lodRadiusSquared = 0.0f;
    bool m_hasCameraData = false;
    danAnimTreesPool m_treesPool;
};

} // namespace Tarvel
