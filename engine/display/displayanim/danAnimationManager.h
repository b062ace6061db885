// danAnimationManager.h
// The animation manager as far as the frame drives it: its update for a
// level that the frame graph does not animate (the secondary level), and the
// building of its frame tasks, which it places between the given phase tasks
// of the frame graph. Main thread only.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
class uthTask;
class wcoClock;
class wgaLevel;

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

private:
    int32_t m_qualityLevel = 2;
};

// A level's animation data: the time controllers of its database and its
// pool of prepared animation trees, keyed by tree description. Here a tree
// is its description alone: the pool counts the trees it was asked to
// prepare. Used under the level's lock.
class danLevelAnimData
{
public:
    explicit danLevelAnimData(PSSG::PDatabase* database) : m_database(database) {}

    // Prepares count more trees of key; false when none could be made.
    bool precreateTrees(const danPooledAnimTreeDesc& key, int32_t count);
    int32_t getTreeCount(const danPooledAnimTreeDesc& key) const;
    // Makes room for count trees of key.
    void reserveTrees(const danPooledAnimTreeDesc&, int32_t) {}
    void setPoolMode(int32_t mode) { m_poolMode = mode; }
    int32_t getPoolMode() const { return m_poolMode; }
    // Destroys every prepared tree.
    void emptyPool() { m_trees.clear(); }
    PSSG::PDatabase* getDatabase() const { return m_database; }

private:
    PSSG::PDatabase* m_database;
    CommonCore::tvSortedMap<danPooledAnimTreeDesc, int32_t> m_trees;
    int32_t m_poolMode = 0;
};

} // namespace Tarvel
