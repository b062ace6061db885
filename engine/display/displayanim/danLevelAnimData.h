// danLevelAnimData.h
// What a level keeps for its animation: the copy of the frame time, its two
// root time controllers, the frame's batches of trees and its pool of
// prepared trees.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayanim/danAnimTreesPool.h"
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
    // (none yet)

private:
    PSSG::PDatabase* m_database;
    danTimeController* m_roots[c_rootTimeControllerCount] = {}; // objects of m_database
    // The frame times at which the roots read 0.
    double m_rootStartTimes[c_rootTimeControllerCount] = {};
    wcoClock m_frameTime;
    danAnimTreesPool m_treesPool;
};

} // namespace Tarvel
