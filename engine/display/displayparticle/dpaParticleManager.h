// dpaParticleManager.h
// The particle manager and a level's particle emitter database: per-frame
// updates with the frame-time record, the emitters' frame tasks (which the
// emitter database inserts into the frame graph between two of its tasks),
// the lookup of particle settings by file and the making and releasing of
// emitters. The frame calls run on the main thread; the settings lookup and
// the emitter database's creation and release may run on any thread (an
// init task makes emitters on a worker), the latter under the database's
// own lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace PSSG
{
class PDatabase;
class PMaterial;
class PObject;
class PParticleSystemTemplate;
class PRenderContext;
class PShaderGroup;
} // namespace PSSG

namespace Tarvel
{
class dpaEmitter;
class dpaSettings;
class uthTask;
class wcoClock;
class wgaLevel;

class TV_EXPORT dpaParticleManager
{
public:
    // The settings file that stands in for one that is not loaded.
    static constexpr const char* c_errorSettingsFile = "fxp_error.pgz";
    // The longest frame step the particle clock takes (a fifteenth of a
    // second): a stalled frame must not jump the effects.
    static constexpr double c_maxTimeStep = 1.0 / 15.0;

    // The manager of the process (not owned), or null.
    static inline dpaParticleManager* s_instance = nullptr;

    virtual ~dpaParticleManager() = default;
    // Advances the particle time by the clock's step.
    virtual void update(const wcoClock& clock);

    // The "dpaSettings" object of the loaded database of fileName, else of
    // c_errorSettingsFile; null when neither is loaded. requester names the
    // asking object for the log. Any thread.
    static dpaSettings* s_findSettings(const char* fileName, const char* requester);
    // The registered, loaded database of fileName; null otherwise.
    static PSSG::PDatabase* s_findLoadedDatabase(const char* fileName);
    // The particle time: the sum of the frame steps, each at most
    // c_maxTimeStep seconds (0 without a manager).
    static double s_getParticleTime();
    // Adds one frame step (clamped) to the particle time.
    void advanceParticleTime(double step);
    double getParticleTime() const { return m_particleTime.load(std::memory_order_relaxed); }
    // The simulation new emitters are built with: the engine's own.
    virtual PSSG::PParticleSystemTemplate* getParticleTechnique() const;

private:
    std::atomic<double> m_particleTime{0.0};
};

// A level's particle emitters. The level makes it with its other per-level
// managers and stops its emitters when the level is deactivated.
class TV_EXPORT dpaEmitterDatabase
{
public:
    // The emitter database of level (not owned) with room for capacity
    // emitters kinds; a database made by a host without a level passes null.
    explicit dpaEmitterDatabase(wgaLevel* level = nullptr, int32_t capacity = 0) : m_level(level), m_capacity(capacity)
    {
    }
    // Destroys every emitter (clearing the slots of those still owned) and
    // then the render nodes' database.
    virtual ~dpaEmitterDatabase();
    // Once a frame on the main thread: the systems of the level whose
    // settings changed register themselves again (through the hook).
    virtual void update(const wcoClock& clock);
    // What the particle systems of a level do once a frame; the display
    // nodes, which sit above this module, install it when they register.
    using SystemRefresh = void (*)(wgaLevel& level);
    static void s_setSystemRefresh(SystemRefresh refresh) { s_systemRefresh = refresh; }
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
    // The frame's emitter processing, on a started worker with its render
    // context (the frame graph's "dreProcessEmitterTask", after the world
    // transforms); the base database has no simulation of its own to run.
    virtual void process(PSSG::PRenderContext* /*context*/) {}
    wgaLevel* getLevel() const { return m_level; }
    int32_t getCapacity() const { return m_capacity; }

    // ---- Emitters (any thread, under the database's lock) -------------------
    // An emitter already in *slot is released first (mode 0). A particle
    // system owner gets a particle emitter of count particles built with
    // technique (null: the particle manager's), whose render node lives in
    // the emitter database's own scene-graph database. A lightning bolt
    // owner gets a lightning emitter whose render node is named from
    // "LightningRenderNode" in the owner's database (the caller holds that
    // database's write lock). Other owners get none. The new handle (null when none was made) is stored in *slot and
    // answered. The slot must stay where it is while the emitter lives: the
    // database clears it when it goes first.
    dpaEmitter* createEmitter(dpaEmitter** slot, PSSG::PObject* owner, PSSG::PParticleSystemTemplate* technique,
                              PSSG::PMaterial* material, uint32_t count);
    // The same with a shader group in place of the technique, as a lightning
    // bolt registers: its render node gets a network instance of one
    // "FxLightningModifier" drawn with a new shader instance of group (none
    // without a group). Null, and no emitter, when that set-up fails. Other
    // owners are served as by the technique form with the manager's
    // technique.
    dpaEmitter* createEmitter(dpaEmitter** slot, PSSG::PObject* owner, PSSG::PShaderGroup* group,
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
    // The same through the database that made the emitter, also while its
    // level goes; an emitter without one is destroyed at once.
    static void s_releaseEmitter(dpaEmitter** slot, int32_t mode);
    // Emitters waiting for processPendingDeletions.
    uint32_t getPendingDeletionCount();
    // Destroys the deferred emitters.
    void destroyPendingEmitters();
    // Live emitters (not released yet).
    uint32_t getEmitterCount();
    // The database the render nodes live in; null until the first emitter.
    PSSG::PDatabase* getSceneDatabase() const { return m_database; }

private:
    dpaEmitter* createLightningEmitter(dpaEmitter** slot, PSSG::PObject* owner, PSSG::PShaderGroup* group,
                                       PSSG::PMaterial* material);

    wgaLevel* m_level;
    int32_t m_capacity;
    static inline SystemRefresh s_systemRefresh = nullptr;
    std::mutex m_lock;
    PSSG::PDatabase* m_database = nullptr; // owned, made on first use
    CommonCore::tvVector<dpaEmitter*> m_live;
    CommonCore::tvVector<dpaEmitter*> m_pending;
};

} // namespace Tarvel
