// danAnimationManager.h
// The animation manager as far as the frame drives it: its update for a
// level that the frame graph does not animate (the secondary level), and the
// building of its frame tasks, which it places between the given phase tasks
// of the frame graph. Main thread only.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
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
};

// A level's animation data: the time controllers of its database and its
// pool of prepared animation trees, keyed by tree description. The two root
// clocks, "systemTimeController" (the real time, root type 0) and
// "gameTimeController" (the game time, root type 1), are objects of the
// level's database and are freed with it. The pool
// counts the trees it was asked to prepare; a tree taken from it is made
// when none given back waits for its description, and a tree given back
// keeps the root it drives for the next taker. Used under the level's lock.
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

    // Prepares count more trees of key; false when none could be made.
    bool precreateTrees(const danPooledAnimTreeDesc& key, int32_t count);
    int32_t getTreeCount(const danPooledAnimTreeDesc& key) const;
    // Makes room for count trees of key.
    void reserveTrees(const danPooledAnimTreeDesc&, int32_t) {}
    void setPoolMode(int32_t mode) { m_poolMode = mode; }
    int32_t getPoolMode() const { return m_poolMode; }
    // Destroys every prepared tree.
    void emptyPool();
    PSSG::PDatabase* getDatabase() const { return m_database; }

    // A tree of key: one given back, else a new one in the pool's database;
    // null when no tree of key is prepared or it cannot be made.
    danBodyPartAnimTree* takeTree(const danPooledAnimTreeDesc& key);
    // True when the pool took tree back (it came from this pool): it waits,
    // with its root, for the next taker of its description.
    bool giveBackTree(danBodyPartAnimTree* tree);
    // Makes key known to the pool (no tree is prepared by it).
    void registerDescription(const danPooledAnimTreeDesc& key) { (void)m_trees.findOrInsert(key); }
    // The pool's loader of a mesh for a tree: a copy of the root node of the
    // database named baseMesh in database, or null.
    static PSSG::PNode* loadBaseMesh(PSSG::PDatabase* database, const char* baseMesh);
    uint32_t getWaitingTreeCount() const { return m_waiting.size(); }

private:
    PSSG::PDatabase* m_database;
    danTimeController* m_roots[c_rootTimeControllerCount] = {}; // objects of m_database
    // The frame times at which the roots read 0.
    double m_rootStartTimes[c_rootTimeControllerCount] = {};
    wcoClock m_frameTime;
    CommonCore::tvSortedMap<danPooledAnimTreeDesc, int32_t> m_trees;
    CommonCore::tvVector<danBodyPartAnimTree*> m_waiting; // given back, not owned by a model
    int32_t m_poolMode = 0;
};

} // namespace Tarvel
