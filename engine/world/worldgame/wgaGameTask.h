// wgaGameTask.h
// Tasks of the gameplay library on the engine's task manager. The gameplay
// library hands the engine service interface a callback object of its own
// and receives a tviGameTask, through which it names, orders, holds,
// releases and submits the task; the library never links against the task
// manager. When the task runs it calls the callback's work; when the task is
// destroyed (by the task manager once it has run, or by the owner of a task
// never submitted) the callback is told to release itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utilitythreading/uthTask.h"

#include <cstdint>

namespace Tarvel
{
// The gameplay library's part of a task. Operation order is fixed.
class TV_EXPORT tviGameTaskCallback
{
public:
    virtual void work() = 0;
    // The task is gone: the callback may free itself.
    virtual void release() = 0;

protected:
    ~tviGameTaskCallback() = default;
};

// Priority that lets the engine choose: 4 for a task created held, else 3.
constexpr int32_t TVI_GAME_TASK_PRIORITY_AUTO = 7;
// Highest priority and affinity a game task keeps.
constexpr int32_t TVI_GAME_TASK_PRIORITY_MAX = 6;
constexpr int32_t TVI_GAME_TASK_AFFINITY_MAX = 3;

// What a creation request asks for. Layout exchanged with the gameplay
// library.
struct tviGameTaskSettings
{
    int32_t m_displayValue = -1; // a colour value for profiling views, or -1
    const char* m_description = nullptr;
    int32_t m_affinity = 3;
    int32_t m_priority = TVI_GAME_TASK_PRIORITY_AUTO;
    bool m_held = false;
};

// The gameplay library's view of its task. Operation order is fixed.
class TV_EXPORT tviGameTask
{
public:
    virtual const char* getName() const = 0;
    virtual int32_t getDisplayValue() const = 0;
    virtual const char* getDescription() const = 0;
    // Clamped to 0 to 3.
    virtual void setAffinity(int32_t affinity) = 0;
    virtual int32_t getAffinity() const = 0;
    // TVI_GAME_TASK_PRIORITY_AUTO: 4 when the task is held, else 3; any
    // other value clamped to 0 to 6.
    virtual void setPriority(int32_t priority) = 0;
    virtual int32_t getPriority() const = 0;
    virtual bool isHeld() const = 0;
    virtual void hold() = 0;
    virtual void release() = 0;
    // other runs only after this task's callback has returned.
    virtual void addSuccessor(tviGameTask* other) = 0;
    // This task runs only after other's callback has returned.
    virtual void addDependency(tviGameTask* other) = 0;
    // Hands the task to the task manager; it runs once nothing holds it and
    // its predecessors have run. Submit successors before their
    // predecessors (or hold the first task until all are submitted): a task
    // may run, and be gone, as soon as its last predecessor has run.
    virtual void submit() = 0;

protected:
    ~tviGameTask() = default;
};

// The engine's game task: a task of the global task manager carrying the
// interface and the callback.
class wgaGameTask final : public uthTask, public tviGameTask
{
public:
    // name (not copied) and settings.m_description must outlive the task.
    // callback must not be null.
    wgaGameTask(const char* name, tviGameTaskCallback* callback, const tviGameTaskSettings& settings);
    // Releases the callback.
    ~wgaGameTask() override;

    // A new task from the task allocator, or null when there is no memory or
    // no callback.
    static wgaGameTask* s_create(const char* name, tviGameTaskCallback* callback, const tviGameTaskSettings& settings);
    // The task of an interface made by s_create.
    static wgaGameTask* s_fromInterface(tviGameTask* task) { return static_cast<wgaGameTask*>(task); }

    void doWork(uthTaskWorker* worker) override;

    const char* getName() const override { return uthTask::getName(); }
    int32_t getDisplayValue() const override { return int32_t(getProfileColor()); }
    const char* getDescription() const override { return getProfileLabel(); }
    void setAffinity(int32_t affinity) override;
    int32_t getAffinity() const override { return uthTask::getAffinity(); }
    void setPriority(int32_t priority) override;
    int32_t getPriority() const override { return m_gamePriority; }
    bool isHeld() const override { return uthTask::isHeld(); }
    void hold() override { uthTask::hold(); }
    void release() override { uthTask::release(); }
    void addSuccessor(tviGameTask* other) override;
    void addDependency(tviGameTask* other) override;
    void submit() override;

private:
    tviGameTaskCallback* m_callback;
    // The priority asked for (0 to 6); the task manager queues it at its own
    // highest level when that is lower.
    int32_t m_gamePriority = 0;
};

} // namespace Tarvel
