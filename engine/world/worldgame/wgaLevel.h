// wgaLevel.h
// A level of the world as the application frame drives it each frame: its
// database, its physics, its particle emitters, and the per-frame services
// (streaming, triggers, properties, detection, deferred deletions) that the
// frame sequence calls in a fixed order. The base answers as an empty level:
// every service does nothing, streaming has nothing left to load. Levels are
// owned by the level manager and reached through wgaLevelLock, which keeps a
// level alive while it is held.
#pragma once

#include "common/commoncore/tvString.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class dpaEmitterDatabase;
class phLevel;
class uthTask;
class wcoClock;

class wgaLevel
{
public:
    explicit wgaLevel(const char* name = "");
    virtual ~wgaLevel() = default;
    wgaLevel(const wgaLevel&) = delete;
    wgaLevel& operator=(const wgaLevel&) = delete;

    // 0 until the level manager registers the level.
    uint32_t getId() const { return m_id; }
    // Never null.
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }

    // Not owned: the level's loading makes them, its unloading drops them.
    PSSG::PDatabase* getDatabase() const { return m_database; }
    void setDatabase(PSSG::PDatabase* database) { m_database = database; }
    phLevel* getPhysics() const { return m_physics; }
    void setPhysics(phLevel* physics) { m_physics = physics; }
    dpaEmitterDatabase* getEmitterDatabase() const { return m_emitterDatabase; }
    void setEmitterDatabase(dpaEmitterDatabase* database) { m_emitterDatabase = database; }
    // Whether rendering culls this level's objects against its occluders.
    bool isOcclusionEnabled() const { return m_occlusionEnabled; }
    void setOcclusionEnabled(bool enabled) { m_occlusionEnabled = enabled; }

    // Streaming: updates the zones around the camera; true while a zone the
    // game needs is not loaded yet (game time then stands still).
    virtual bool updateStreaming() { return false; }
    // Whether every streaming zone has finished loading (true without zones).
    virtual bool areAllStreamingZonesLoaded() const { return true; }

    virtual bool hasTriggers() const { return false; }
    // Creates the triggers' tasks for the frame; waitTask waits for them.
    virtual void spawnTriggerTasks(uthTask* waitTask, PSSG::PDatabase* database);

    // Level properties: per-frame update, then their trigger object's update
    // with the render manager's settings.
    virtual void updateProperties(const wcoClock& clock);
    // Detection: its tasks start at the beginning of the frame and insert
    // their continuation before the given task.
    virtual void startDetectionTasks() {}
    virtual void insertDetectionTasks(uthTask* before);

    // Deletes the objects whose deletion was requested during the frame.
    virtual void processDeleteObjectRequests() {}
    // Draws the level's debug shapes.
    virtual void drawDebug() {}

private:
    friend class wgaLevelManager;

    CommonCore::tvString m_name;
    uint32_t m_id = 0;
    PSSG::PDatabase* m_database = nullptr;
    phLevel* m_physics = nullptr;
    dpaEmitterDatabase* m_emitterDatabase = nullptr;
    bool m_occlusionEnabled = true;
    // Held wgaLevelLocks; the manager deletes the level only at 0.
    std::atomic<int32_t> m_lockCount{0};
};

// Keeps a level alive while held; getLevel is null when the identifier names
// no level. Locks nest and may be held by several threads at once.
class wgaLevelLock
{
public:
    explicit wgaLevelLock(uint32_t levelId);
    ~wgaLevelLock();
    wgaLevelLock(const wgaLevelLock&) = delete;
    wgaLevelLock& operator=(const wgaLevelLock&) = delete;

    wgaLevel* getLevel() const { return m_level; }

private:
    wgaLevel* m_level;
};

// Makes a level the current game context of the calling thread for the calls
// made within its scope; the destructor restores the previous context.
class wgaGameContextBase
{
public:
    wgaGameContextBase(wgaLevel* level, bool game);
    wgaGameContextBase(uint32_t levelId, bool game);
    ~wgaGameContextBase();
    wgaGameContextBase(const wgaGameContextBase&) = delete;
    wgaGameContextBase& operator=(const wgaGameContextBase&) = delete;

    // The calling thread's current context level (null outside any), and
    // whether it was entered as a game context.
    static wgaLevel* s_getCurrentLevel();
    static bool s_isGameContext();

private:
    wgaLevel* m_previousLevel;
    bool m_previousGame;
};

} // namespace Tarvel
