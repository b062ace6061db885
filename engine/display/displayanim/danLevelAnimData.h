// danLevelAnimData.h
// What a level keeps for its animation: the copy of the frame time, its two
// root time controllers, the frame's batches of trees and its pool of
// prepared trees.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
#include "engine/world/worldcore/wcoClock.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class danBodyPartAnimTree;
class danTimeController;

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

    // ---- The level's tree pool ----------------------------------------------------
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

    // ---- The frame's batches -------------------------------------------------------
    // (none yet)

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
