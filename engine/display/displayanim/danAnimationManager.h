// danAnimationManager.h
// The animation manager as far as the frame drives it: its update for a
// level that the frame graph does not animate (the secondary level), and the
// building of its frame tasks, which it places between the given phase tasks
// of the frame graph. Main thread only.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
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
class danBlendTree;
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

// The phase tasks of the frame graph that animation tasks go between.
struct danFrameTaskAnchors
{
    uthTask* m_gameplay = nullptr;
    uthTask* m_lateGameplay = nullptr;
    uthTask* m_controllers = nullptr;
    uthTask* m_camera = nullptr;
    uthTask* m_gui = nullptr;
    uthTask* m_firstDeletion = nullptr;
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

    virtual ~danAnimationManager() = default;
    virtual void update(const wcoClock&, PSSG::PDatabase*) {}
    // The tasks keep their own copy of clock: the record moves on while
    // they run. level and camera may be null.
    virtual void buildFrameTasks(const wcoClock&, wgaLevel*, PSSG::PCameraNode*, const danFrameTaskAnchors&) {}
    // The animation quality level: 2 full, 0 the cheapest (debug fast mode).
    void setQualityLevel(int32_t level) { m_qualityLevel = level; }
    int32_t getQualityLevel() const { return m_qualityLevel; }

    // ---- Animation of graphic models --------------------------------------------------
    // A new simple tree of model (transient, in its database) playing the
    // animations of database databaseId with the day-night channel and mode
    // (1 always animated, 2 when seen); the model lists it and owns it.
    // flag: 1 for the trees of graphic models. Null when it cannot be made.
    static danSimpleAnimTree* createSimpleAnimTreeForGraphicModel(dnoGraphicModel* model, uint32_t databaseId,
                                                                  int32_t flag, int32_t dayNightChannel, int32_t mode);
    // Deletes every simple tree of model.
    static void destroySimpleAnimTreeForGraphicModel(dnoGraphicModel* model);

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
};

} // namespace Tarvel
