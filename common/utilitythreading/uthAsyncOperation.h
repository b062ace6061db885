// uthAsyncOperation.h
// Long work (level loading, saves, start-up) run either on a thread of its
// own or at once on the calling thread, followed by its owner through the
// uthAsyncResult interface. Subclasses provide run. The owner either waits
// and then releases its reference, or abandons the operation at any time and
// never touches it again: a three-state completion word decides exactly once
// whether the owner or the runner drops the owner's reference.
#pragma once

#include "common/utilitythreading/uthAsyncResult.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tarvel
{
// The signature of PSSG::PSSGOS::createThread, through which every
// operation thread is started.
using uthThreadStarter = PSSG::PResult (*)(Platform::plHandle* slot, uint32_t stackSize, PSSG::PThreadEntry entry,
                                           void* argument, int32_t priority, uint8_t flag, const char* name,
                                           int32_t reserved);

class uthAsyncOperation : public uthAsyncResult
{
public:
    // The thread name of an operation that has none.
    static constexpr const char* c_defaultThreadName = "AsyncOperation";

    // Values of the completion word m_state.
    enum : int32_t
    {
        STATE_RUNNING = 0,   // not finished and not given up
        STATE_ABANDONED = 1, // given up by its owner before finishing
        STATE_FINISHED = 2,
    };

    // name is not copied: it must outlive the operation (a literal).
    explicit uthAsyncOperation(const char* name);
    // Closes the thread handle and the completion event.
    ~uthAsyncOperation() override;

    // Operations live on the engine heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Tests the completion event without waiting. Any thread.
    bool isDone() override;
    // On a task-manager worker or attached thread (the main thread) runs
    // queued tasks until the operation has finished; any other thread blocks.
    // Returns at once when the completion event could not be created.
    void wait() override;
    // m_resultCode: 0 until run has ended; the starter's error code when the
    // thread could not be started.
    int32_t getResult() override;

    // The work. Runs once, on the operation's thread or inside runInline.
    virtual int32_t run() = 0;

    // Starts a thread that runs the operation, holding a reference of its
    // own. priority: 0 above normal, 1 normal, 2 below normal. extra is handed
    // to the thread starter (which ignores it). Returns 0, 1 for a null
    // operation, or the starter's error code: the operation then counts as
    // finished with that code as its result (it never runs), so isDone, wait
    // and abandon behave as after a normal end.
    static int32_t startThread(uthAsyncOperation* operation, int32_t extra, int32_t priority);
    // Runs the operation on the calling thread; returns when run has ended.
    // A null operation is ignored.
    static void runInline(uthAsyncOperation* operation);
    // The owner gives up its reference without waiting; the operation lives
    // on until its runner has finished. Only for a started operation (one
    // never started would never be freed). A null operation is ignored, and
    // so is a second abandon of the same operation.
    static void abandon(uthAsyncOperation* operation);

    const char* getName() const { return m_name; }

    // Replaces the thread starter (PSSG::PSSGOS::createThread) so that tests
    // can watch or refuse thread creation; null restores the default. Returns
    // the previous starter. Not thread-safe: set it while no operation starts.
    static uthThreadStarter s_setThreadStarter(uthThreadStarter starter);

protected:
    // Cleared by the resource manager's load and unload operations; kept for
    // those subclasses, unused here.
    int32_t m_flag = 1;

private:
    static uint32_t threadEntry(void* argument);
    // run, then complete.
    void finish();
    // Stores the result, signals the event, settles the owner's reference
    // through the completion word and drops the runner's reference. The
    // object may be gone when it returns.
    void complete(int32_t resultCode);

    Platform::plHandle m_thread = nullptr;
    Platform::plHandle m_completionEvent = nullptr; // manual reset
    int32_t m_resultCode = 0;                       // written before the event is set
    const char* m_name;
    std::atomic<int32_t> m_state{STATE_RUNNING};

    static uthThreadStarter s_threadStarter;
};

} // namespace Tarvel
