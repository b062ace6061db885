// dpaParticleManager.h
// The particle manager and a level's particle emitter database, as far as
// the frame drives them: per-frame updates with the frame-time record, and
// the emitters' frame tasks, which the emitter database inserts into the
// frame graph between two of its tasks. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvel
{
class uthTask;
class wcoClock;
class wgaLevel;

class dpaParticleManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dpaParticleManager* s_instance = nullptr;

    virtual ~dpaParticleManager() = default;
    virtual void update(const wcoClock&) {}
};

// A level's particle emitters. The level makes it with its other per-level
// managers and stops its emitters when the level is deactivated.
class dpaEmitterDatabase
{
public:
    // The emitter database of level (not owned) with room for capacity
    // emitters kinds; a database made by a host without a level passes null.
    explicit dpaEmitterDatabase(wgaLevel* level = nullptr, int32_t capacity = 0) : m_level(level), m_capacity(capacity)
    {
    }
    virtual ~dpaEmitterDatabase() = default;
    virtual void update(const wcoClock&) {}
    // Inserts the emitters' tasks after after and before before.
    virtual void insertFrameTasks(uthTask*, uthTask*) {}
    // Marks every emitter node for rendering (the editor shows all of them).
    virtual void markAllForRendering() {}
    // Stops every emitter (the level is deactivated).
    virtual void stopEmitters() {}
    // Returns once no thread holds the database's lock.
    virtual void waitUnlocked() {}
    // Deletes the emitters whose deletion was asked for (after the level's
    // delete requests).
    virtual void processPendingDeletions() {}
    wgaLevel* getLevel() const { return m_level; }
    int32_t getCapacity() const { return m_capacity; }

private:
    wgaLevel* m_level;
    int32_t m_capacity;
};

} // namespace Tarvel
