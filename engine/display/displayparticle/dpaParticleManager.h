// dpaParticleManager.h
// The particle manager and a level's particle emitter database, as far as
// the frame drives them: per-frame updates with the frame-time record, and
// the emitters' frame tasks, which the emitter database inserts into the
// frame graph between two of its tasks. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <mutex>

namespace PSSG
{
class PMaterial;
class PObject;
class PParticleSystemTemplate;
} // namespace PSSG

namespace Tarvel
{
class dpaEmitter;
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
    // Destroys the emitters still waiting for their deferred release.
    virtual ~dpaEmitterDatabase();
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
    virtual void processPendingDeletions() { destroyPendingEmitters(); }
    wgaLevel* getLevel() const { return m_level; }
    int32_t getCapacity() const { return m_capacity; }

    // ---- Emitters (under the database's lock) ------------------------------
    // An emitter already in *slot is released first (mode 0). A lightning
    // bolt owner gets a lightning emitter whose render node is named from
    // "LightningRenderNode" in the owner's database (the caller holds that
    // database's write lock); owners of other kinds get none. technique and
    // count are what a particle emitter is built with; the lightning passes
    // none. The new handle (null when none was made) is stored in *slot and
    // answered.
    dpaEmitter* createEmitter(dpaEmitter** slot, PSSG::PObject* owner, PSSG::PParticleSystemTemplate* technique,
                              PSSG::PMaterial* material, uint32_t count);
    // Release modes: 0 and 1 destroy at once (1: the owner asks for it
    // immediately), 2 defers the destruction to processPendingDeletions
    // (the render node may still be in this frame's lists).
    static constexpr int32_t c_releaseNormal = 0;
    static constexpr int32_t c_releaseImmediate = 1;
    static constexpr int32_t c_releaseDeferred = 2;
    // Releases the emitter in *slot (nothing for an empty slot) and clears
    // the slot.
    void releaseEmitter(dpaEmitter** slot, int32_t mode);
    // Emitters waiting for processPendingDeletions.
    uint32_t getPendingDeletionCount() const;
    // Destroys the deferred emitters.
    void destroyPendingEmitters();

private:
    wgaLevel* m_level;
    int32_t m_capacity;
    mutable std::mutex m_lock;
    CommonCore::tvVector<dpaEmitter*> m_pending;
};

} // namespace Tarvel
