// uthAsyncOperation.cpp
// Starting, running, waiting for and abandoning asynchronous operations.
#include "common/utilitythreading/uthAsyncOperation.h"

#include "common/commoncore/tvMemory.h"
#include "common/utilitythreading/uthTaskManager.h"

namespace Tarvel
{
namespace
{
// The one place where waiting meets the task manager. A thread that serves
// tasks (a worker, or the attached main thread) must keep running them while
// it waits, or an operation waited for from inside a task could starve the
// task pool. True when the wait was done here.
bool helpWhileWaiting(Platform::plHandle event)
{
    uthTaskManager* manager = uthTaskManager::s_get();
    return manager && manager->waitWorking(event);
}

} // namespace

uthThreadStarter uthAsyncOperation::s_threadStarter = &PSSG::PSSGOS::createThread;

uthAsyncOperation::uthAsyncOperation(const char* name) : m_name(name)
{
    // A failure leaves the event null: the operation then never reports done
    // and wait returns at once rather than hang.
    PSSG::PSSGOS::createEvent(&m_completionEvent);
}

uthAsyncOperation::~uthAsyncOperation()
{
    if (m_thread)
        PSSG::PSSGOS::closeThreadHandle(m_thread);
    if (m_completionEvent)
        PSSG::PSSGOS::destroyEvent(m_completionEvent);
}

void* uthAsyncOperation::operator new(size_t size) { return TV_ALLOC(size, "uthAsyncOperation"); }

void uthAsyncOperation::operator delete(void* block) { TV_FREE(block); }

bool uthAsyncOperation::isDone()
{
    bool signalled = false;
    PSSG::PSSGOS::testEvent(m_completionEvent, &signalled);
    return signalled;
}

void uthAsyncOperation::wait()
{
    if (!m_completionEvent)
        return;
    if (helpWhileWaiting(m_completionEvent))
        return;
    PSSG::PSSGOS::waitEvent(m_completionEvent);
}

int32_t uthAsyncOperation::getResult() { return m_resultCode; }

int32_t uthAsyncOperation::startThread(uthAsyncOperation* operation, int32_t extra, int32_t priority)
{
    if (!operation)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;

    operation->addRef(); // the thread's reference, dropped by complete
    const char* name = operation->m_name ? operation->m_name : c_defaultThreadName;
    Platform::plHandle thread = nullptr;
    const PSSG::PResult result = s_threadStarter(&thread, 0, &uthAsyncOperation::threadEntry, operation, priority,
                                                 static_cast<uint8_t>(extra), name, 0);
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        // No thread will ever drop the reference taken above or signal the
        // event: settle both here so that the owner's release frees the
        // operation and a wait returns.
        operation->complete(result);
        return result;
    }
    // The owner's reference keeps the operation alive until we return, even
    // when the thread has already finished.
    operation->m_thread = thread;
    return PSSG::PE_RESULT_NO_ERROR;
}

void uthAsyncOperation::runInline(uthAsyncOperation* operation)
{
    if (!operation)
        return;
    operation->addRef();
    operation->finish();
}

void uthAsyncOperation::abandon(uthAsyncOperation* operation)
{
    if (!operation)
        return;
    // The temporary reference keeps the object alive across the exchange even
    // if the runner drops the last of the others meanwhile.
    operation->addRef();
    int32_t expected = STATE_RUNNING;
    if (!operation->m_state.compare_exchange_strong(expected, STATE_ABANDONED, std::memory_order_acq_rel))
    {
        // Finished already: nobody else will drop the owner's reference.
        // Already abandoned: the owner's reference is the runner's to drop.
        if (expected == STATE_FINISHED)
            operation->release();
    }
    operation->release();
}

uthThreadStarter uthAsyncOperation::s_setThreadStarter(uthThreadStarter starter)
{
    const uthThreadStarter previous = s_threadStarter;
    s_threadStarter = starter ? starter : &PSSG::PSSGOS::createThread;
    return previous;
}

uint32_t uthAsyncOperation::threadEntry(void* argument)
{
    static_cast<uthAsyncOperation*>(argument)->finish();
    return 0;
}

void uthAsyncOperation::finish() { complete(run()); }

void uthAsyncOperation::complete(int32_t resultCode)
{
    m_resultCode = resultCode;
    PSSG::PSSGOS::setEvent(m_completionEvent);
    int32_t expected = STATE_RUNNING;
    if (!m_state.compare_exchange_strong(expected, STATE_FINISHED, std::memory_order_acq_rel))
        release(); // the owner has abandoned the operation: its reference is ours to drop
    release();     // the runner's own reference
}

} // namespace Tarvel
