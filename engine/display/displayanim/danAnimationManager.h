// danAnimationManager.h
// The animation manager as far as the frame drives it: its update for a
// level that the frame graph does not animate (the secondary level), and the
// building of its frame tasks, which it places between the given phase tasks
// of the frame graph. Main thread only.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uan/tviAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
#include "engine/display/displayanim/tasks/danAnimTaskPool.h"
#include "engine/world/worldcore/wcoClock.h"

#include <cstdint>

namespace PSSG
{
class PAnimationSet;
class PCameraNode;
class PDatabase;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class danBodyPartAnimTree;
class danSimpleAnimTree;
class danTimeController;
class dnoGraphicModel;
class uthTask;
class wcoClock;
class wgaLevel;

// The items of one pose-transition entry of the manager: their names (not
// owned), in the entry's order.
struct danPoseTransitionEntry
{
    const char* const* m_itemNames = nullptr;
    uint32_t m_itemCount = 0;
};

class danAnimationManager
{
public:
    // The manager of the process (not owned), or null.
    static inline danAnimationManager* s_instance = nullptr;

    // ---- Settings of the frame task graph ---------------------------------------------
    // The level-of-detail radius: 15000 until the libraries load, then set
    // from the level-of-detail mode ("ANIM\LodHighRadius").
    static inline float s_lodHighRadius = 15000.0f;
    // The batch and group sizes of the frame task graph, the integer
    // settings 1 to 100 of the debug menu "ANIMMTMENU".
    static inline int32_t s_nodeBatchSize = 15;          // "MT\NodeBatchSize"
    static inline int32_t s_bodyBatchSize = 1;           // "MT\BodyBatchSize"
    static inline int32_t s_nodeUpdateGroupSize = 3;     // "MT\NodeUpdateGroupSize"
    static inline int32_t s_nodeNetworkGroupSize = 1;    // "MT\NodeNetworkGroupSize"
    static inline int32_t s_nodePostCtrlGroupSize = 5;   // "MT\NodePostCtrlGroupSize"
    static inline int32_t s_bodyUpdateGroupSize = 5;     // "MT\BodyUpdateGroupSize"
    static inline int32_t s_bodyMoveTrackGroupSize = 10; // "MT\BodyMoveTrackGroupSize"
    static inline int32_t s_bodyNetworkGroupSize = 1;    // "MT\BodyNetworkGroupSize"
    static inline int32_t s_bodyMorpherGroupSize = 10;   // "MT\BodyMorpherGroupSize"
    static inline int32_t s_bodyPostCtrlGroupSize = 1;   // "MT\BodyPostCtrlGroupSize"
    static inline int32_t s_bodyPostCameraGroupSize = 3; // "MT\BodyPostCameraGroupSize"

    // ---- Life, libraries and the objects built from them ------------------------------
    // (libraries)

    // ---- Trees of graphic models ----------------------------------------------------------
    // (simple trees)
    // A new simple tree in database playing set, under the time controller
    // of that type of the database's level (none without level), named
    // uniquely from "SimpleAnimTree". Null when it cannot be made or added.
    static danSimpleAnimTree* createSimpleAnimTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set,
                                                   tviEAnimTimeControllerType type);
    // One simple tree per animation set of database databaseId (0: the
    // model's base mesh file), each bound to model, listed by it, driven by
    // channelIndex (-1 none), in ready mode readyType and playing the set's
    // first ready animation looped. False when the model's entity owns a
    // blend tree, the database is not known or a creation fails (the trees
    // made so far are kept). Main thread; reads the database under its
    // read lock.
    static bool createSimpleAnimTreeForGraphicModel(dnoGraphicModel& model, uint32_t databaseId,
                                                    tviEAnimTimeControllerType type, int32_t channelIndex,
                                                    tviEAnimReadyType readyType);
    // The model's own destruction of its simple trees.
    static void destroySimpleAnimTreeForGraphicModel(dnoGraphicModel& model);

    // ---- Animation sets and trees by description ---------------------------------------
    // (sets)

    // ---- The frame's animation ------------------------------------------------------------
    // (frame)
    // Adds the level's collect, spawn and sync tasks to the frame graph
    // between the given phase tasks: gameplay, collect, then late gameplay
    // and spawn side by side, the spawned groups around the controllers,
    // camera and GUI tasks, the sync task, then the first deletion of
    // requested objects. Each task keeps its own copy of frameTime. Nothing
    // without a level; any task may be null, cameraNode too (no
    // level-of-detail test then). Main thread, while the graph is built.
    void spawnFrameTasks(const wcoClock& frameTime, wgaLevel* level, uthTask* gameplay, uthTask* lateGameplay,
                         uthTask* controllers, uthTask* camera, uthTask* gui, uthTask* firstDeletion,
                         PSSG::PNode* cameraNode);
    // Animates the level of database at once: the update, network,
    // move-track and morpher phases, no camera-dependent work. The calling
    // thread (attached or worker) runs queued tasks until it is done.
    // Nothing when database belongs to no level with animation data.
    void animateLevelNow(const wcoClock& frameTime, PSSG::PDatabase* database);
    // The pools of the frame graph's group tasks.
    danAnimTaskPools& getTaskPools() { return m_taskPools; }

    virtual ~danAnimationManager() = default;
    // The animation quality level: 2 full, 0 the cheapest (debug fast mode).
    void setQualityLevel(int32_t level) { m_qualityLevel = level; }
    int32_t getQualityLevel() const { return m_qualityLevel; }

    // ---- Animation of graphic models --------------------------------------------------
    // The animation set named name (the animation loader's list), or null.
    // baseMesh names the mesh the set must drive.
    static PSSG::PAnimationSet* findAnimSet(const char* name, const char* baseMesh);
    // A new body-part tree in database playing set as desc says; null when it
    // cannot be made.
    static danBodyPartAnimTree* createBodyPartAnimTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set,
                                                       const danPooledAnimTreeDesc& desc);

    // The blend trees' shared switch, their property "Static_FilterNullBlend".
    bool getFilterNullBlend() const { return m_filterNullBlend; }
    void setFilterNullBlend(bool filter) { m_filterNullBlend = filter; }
    // The pose-transition entry keyed by the first length characters of key
    // (a hashed-name lookup); null when none. The manager keeps no entries
    // before it has pose data.
    const danPoseTransitionEntry* findPoseTransitionEntry(const char* key, uint32_t length) const
    {
        (void)key, (void)length;
        return nullptr;
    }

private:
    int32_t m_qualityLevel = 2;
    bool m_filterNullBlend = true;

private:
    // The frame's animation: the nine pools of the group tasks, made and
    // destroyed with the manager.
    danAnimTaskPools m_taskPools;
};

} // namespace Tarvel
