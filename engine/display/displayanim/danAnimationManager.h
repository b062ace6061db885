// danAnimationManager.h
// The animation manager as far as the frame drives it: its update for a
// level that the frame graph does not animate (the secondary level), and the
// building of its frame tasks, which it places between the given phase tasks
// of the frame graph. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uan/tviAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
#include "engine/display/displayanim/tasks/danAnimTaskPool.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "scenegraph/os/PSSGFreeList.h"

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
class danAnimLipSyncMorpheme;
class danAnimLipSyncMorphemeTransition;
class danBlendTree;
class danBodyPartAnimTree;
class danPoseAnim;
class danPoseAnimTransition;
class danPoseSkeleton;
class danSimpleAnimTree;
class danTimeController;
class dnoGraphicModel;
class uthTask;
class wcoClock;
class wgaLevel;
struct dliPoseDataLibrary;
struct dliPoseLibrary;
struct dliPoseTransitionsLibrary;

class TV_EXPORT danAnimationManager : public wgaEngineEventListener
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
    // Level event: the level (subject) restarts its animation clocks.
    static constexpr int32_t c_eventClockRestart = 7;
    // The clock restart replays the simple trees driven by channels 0 to this.
    static constexpr int32_t c_lastRestartedChannel = 9;
    // A key of the name indices: a stored key covers an object's whole name,
    // a query the prefix of the given length.
    struct NameKey
    {
        CommonCore::tvHashedName m_name;
        bool operator<(const NameKey& other) const { return CommonCore::tvCompareHashedKeys(m_name, other.m_name) < 0; }
    };
    // The folder of the animation libraries, and their files.
    static constexpr const char* c_libraryFolder = "data/engine/animations";
    static constexpr const char* c_animLibraryFile = "anim_library.kli";
    static constexpr const char* c_lipSyncPassLibraryFile = "anim_lipsync_pass_library.kli";
    static constexpr const char* c_budgetLibraryFile = "anim_budgets.kli";
    static constexpr const char* c_poseLibraryFile = "anim_pose_library.kli";
    static constexpr const char* c_poseDataLibraryFile = "anim_pose_data_library.kli";
    static constexpr const char* c_poseTransitionsLibraryFile = "anim_pose_transitions_library.kli";

    // Makes the manager on the engine heap unless one exists; s_instance
    // stays null when no memory can be had. Main thread.
    static danAnimationManager* s_create();
    // Destroys s_instance; nothing when there is none.
    static void s_destroy();
    // Joins the engine-event listeners; no library is loaded yet.
    danAnimationManager();
    // Deletes every object built from the libraries and leaves the listeners.
    ~danAnimationManager() override;

    // Loads the six animation libraries and builds the morphemes, the pose
    // objects and the animation-type tables from them; sets the
    // level-of-detail radius from the mode. Main thread.
    void loadLibraries();
    // Regenerates the pose data and pose transitions libraries, saves them
    // and loads them again (the editor's tool). A failed save is reported.
    void generatePoseMatchLibrary();
    // The best pass chosen for sentence, or -1 when none is known.
    int32_t getLipSyncBestPass(const char* sentence) const;
    // Saves a copy of the pass library with sentence's pass set to index; the
    // loaded library changes only when its file is loaded again. A failed
    // save is reported.
    void setLipSyncBestPass(const char* sentence, int32_t index);
    // The morpheme named by the first length characters of name (all of them
    // for 0), or null. Any thread; rebuilt only on the main thread.
    const danAnimLipSyncMorpheme* findLipSyncMorpheme(const char* name, uint32_t length = 0) const;
    const CommonCore::tvVector<danAnimLipSyncMorpheme*>& getLipSyncMorphemes() const { return m_lipSyncMorphemes; }
    const CommonCore::tvVector<danAnimLipSyncMorphemeTransition*>& getLipSyncMorphemeTransitions() const
    {
        return m_lipSyncMorphemeTransitions;
    }
    // The pose skeleton / animation named by the first length characters of
    // name (all of them for 0), or null. Any thread.
    danPoseSkeleton* findPoseSkeleton(const char* name, uint32_t length = 0) const;
    danPoseAnim* findPoseAnim(const char* name, uint32_t length = 0) const;
    const CommonCore::tvVector<danPoseSkeleton*>& getPoseSkeletons() const { return m_poseSkeletons; }
    const CommonCore::tvVector<danPoseAnim*>& getPoseAnims() const { return m_poseAnims; }
    // An empty transition record from the manager's list, or null when no
    // memory can be had; freePoseTransition destroys it and takes it back.
    // Not thread-safe.
    danPoseAnimTransition* allocatePoseTransition();
    void freePoseTransition(danPoseAnimTransition* transition);
    // 0 (cheapest), 1 or 2 (full); sets s_lodHighRadius to 1, 500 or 1000
    // (any other mode: 1000).
    void setLodMode(int32_t mode);
    int32_t getLodMode() const { return m_lodMode; }
    // Selects tree for debug drawing when enable, else clears the selection.
    void setDebugBlendTree(danBlendTree* tree, bool enable);
    danBlendTree* getDebugBlendTree() const { return m_debugBlendTree; }
    // Called by a blend tree that goes away: clears the debug selection when
    // it is that tree, so debug drawing never reaches a destroyed tree.
    static void s_onBlendTreeDestroyed(const danBlendTree* tree);
    // Draws the debug information of the selected body-part tree; called by
    // every debug drawing pass.
    void drawDebug();
    // The blend trees' shared switch, their property "Static_FilterNullBlend".
    bool getFilterNullBlend() const { return m_filterNullBlend; }
    void setFilterNullBlend(bool filter) { m_filterNullBlend = filter; }
    // Library reloads (category 4), editor removals (3/3) and clock restarts
    // of a level (2/7).
    void onEngineEvent(const tviEvent& event) override;
    // The manager's settings by name, for the engine service interface's
    // property path: "ANIM\LodHighRadius" (float) and the eleven "MT\..."
    // sizes (integers 1 to 100; a value outside is refused). False for a
    // name that is not the manager's.
    bool getFloatSetting(const char* name, float& value) const;
    bool setFloatSetting(const char* name, float value);
    bool getIntSetting(const char* name, int32_t& value) const;
    bool setIntSetting(const char* name, int32_t value);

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
    // The set for a tree: when setName holds the text "embedded" (case
    // matters) the first set of the graphic model's file, else
    // findAnimationSet(setName). Null when none.
    static PSSG::PAnimationSet* findAnimSet(const char* setName, const char* graphicModelFileName);
    // The last animation set of the loaded database named name, after each
    // set has built its animation index (under the database's write lock);
    // null when the database is unknown or holds no set.
    static PSSG::PAnimationSet* findAnimationSet(CommonCore::tvFileNameRef name);
    // The first animation set of the loaded database fileName when it holds
    // an animation, else null (a later set is not looked at).
    static PSSG::PAnimationSet* getFirstAnimationSetInGraphicModelFile(const char* fileName);
    // The same for the file of model's base mesh.
    static PSSG::PAnimationSet* getFirstAnimationSetInGraphicModel(const dnoGraphicModel& model);
    // A new tree of the animation library's description descId in database
    // (a level database with animation data), initialised with set and the
    // level's clock of timeControllerType; ikDescId (null or empty: none)
    // goes to a body-part tree's IK controller. Null when it cannot be made.
    static danBlendTree* createAnimTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set, const char* descId,
                                        const char* ikDescId, tviEAnimTimeControllerType timeControllerType);
    // Resolves again, without loading, every link of set in state 1: to the
    // loaded database its "database#object" text names, else to none.
    static void relinkAnimationSet(PSSG::PAnimationSet* set);
    // After animationDatabase changed: the animation controllers of
    // database that play one of its animations resolve their link again,
    // and every blend tree of database is told.
    static void relinkAnimationUsers(PSSG::PDatabase* database, PSSG::PDatabase* animationDatabase);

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


private:
    // ---- Life, libraries and the objects built from them ------------------------------
    void buildLipSyncMorphemes();
    void releaseLipSyncSources();
    void deleteLipSyncMorphemes();
    void loadPoseLibraries();
    void refreshPoseObjects();
    void deletePoseObjects();
    void generatePoseTransitions();
    void reloadBlendTrees(bool tearDown);
    void onObjectRemoved(void* object);
    void onClockRestart(wgaLevel* level);

    danBlendTree* m_debugBlendTree = nullptr; // not owned
    bool m_filterNullBlend = true;
    const dliPoseLibrary* m_poseLibrary = nullptr; // the instances the pose objects come from
    const dliPoseDataLibrary* m_poseDataLibrary = nullptr;
    const dliPoseTransitionsLibrary* m_poseTransitionsLibrary = nullptr;
    CommonCore::tvVector<danPoseSkeleton*> m_poseSkeletons; // owned
    CommonCore::tvSortedMap<NameKey, danPoseSkeleton*> m_poseSkeletonsByName;
    CommonCore::tvVector<danPoseAnim*> m_poseAnims; // owned
    CommonCore::tvSortedMap<NameKey, danPoseAnim*> m_poseAnimsByName;
    int32_t m_lodMode = 2;
    CommonCore::tvVector<danAnimLipSyncMorpheme*> m_lipSyncMorphemes; // owned
    CommonCore::tvSortedMap<NameKey, danAnimLipSyncMorpheme*> m_lipSyncMorphemesByName;
    CommonCore::tvVector<danAnimLipSyncMorphemeTransition*> m_lipSyncMorphemeTransitions; // owned
    PSSG::PFreeList m_poseTransitionFreeList;                                   // "PoseTransitionFreeList"

private:
    // The frame's animation: the nine pools of the group tasks, made and
    // destroyed with the manager.
    danAnimTaskPools m_taskPools;
};

} // namespace Tarvel
