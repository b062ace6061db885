// dpaParticleManager.h
// The particle manager and a level's particle emitter database, as far as
// the frame drives them: per-frame updates with the frame-time record, and
// the emitters' frame tasks, which the emitter database inserts into the
// frame graph between two of its tasks. Main thread only.
#pragma once

namespace Tarvel
{
class uthTask;
class wcoClock;

class dpaParticleManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dpaParticleManager* s_instance = nullptr;

    virtual ~dpaParticleManager() = default;
    virtual void update(const wcoClock&) {}
};

class dpaEmitterDatabase
{
public:
    virtual ~dpaEmitterDatabase() = default;
    virtual void update(const wcoClock&) {}
    // Inserts the emitters' tasks after after and before before.
    virtual void insertFrameTasks(uthTask*, uthTask*) {}
    // Marks every emitter node for rendering (the editor shows all of them).
    virtual void markAllForRendering() {}
};

} // namespace Tarvel
