#include "platform/win32/plHandle.h"

#include "platform/win32/plMallocAllocator.h"
#include "platform/win32/plVirtualMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct Platform::plObject
{
    enum class Kind
    {
        Event,
        Semaphore,
        Thread,
    };

    explicit plObject(Kind objectKind) : kind(objectKind)
    {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~plObject()
    {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }

    const Kind kind;
    // One reference for the open handle, one for a running thread, and one
    // for each call in progress on the object.
    std::atomic<int32_t> references{1};
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t waiters = 0; // threads asleep in waitUntil

    // Event.
    bool manualReset = false;
    bool signaled = false;
    // Advanced by every set of a manual-reset event: a waiter that sees it
    // move was released, even when the event was reset before it woke.
    uint64_t generation = 0;

    // Semaphore.
    int32_t count = 0;
    int32_t maximum = 0;

    // Thread.
    pthread_t thread{};
    plThreadEntry entry = nullptr;
    void* argument = nullptr;
    bool resumed = false;
    bool finished = false;
    uint32_t exitCode = 0;
    pid_t tid = 0; // kernel id once the thread runs, for priorities
    plThreadPriority priority = plThreadPriority::Normal;
};

namespace Platform
{
namespace
{
using ObjectSet = std::set<plObject*, std::less<plObject*>, plMallocAllocator<plObject*>>;

// Open handles. A handle not in the set is closed (or was never ours), so a
// stale handle fails cleanly instead of touching freed memory. Built on first
// use in static storage and never destroyed: handles may be closed during
// process exit.
pthread_rwlock_t s_openLock = PTHREAD_RWLOCK_INITIALIZER;
alignas(ObjectSet) unsigned char s_openStorage[sizeof(ObjectSet)];
ObjectSet* s_open = nullptr;
pthread_once_t s_openOnce = PTHREAD_ONCE_INIT;
std::atomic<uint32_t> s_liveObjects{0};

ObjectSet& openSet()
{
    pthread_once(&s_openOnce, [] { s_open = new (s_openStorage) ObjectSet(); });
    return *s_open;
}

class ObjectLock
{
public:
    explicit ObjectLock(plObject* object) : m_object(object) { pthread_mutex_lock(&m_object->mutex); }
    ~ObjectLock() { pthread_mutex_unlock(&m_object->mutex); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    plObject* m_object;
};

plObject* newObject(plObject::Kind kind)
{
    void* memory = std::malloc(sizeof(plObject));
    if (memory == nullptr)
    {
        plSetLastError(ENOMEM);
        return nullptr;
    }
    s_liveObjects.fetch_add(1, std::memory_order_relaxed);
    return new (memory) plObject(kind);
}

void release(plObject* object)
{
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        object->~plObject();
        std::free(object);
        s_liveObjects.fetch_sub(1, std::memory_order_relaxed);
    }
}

plHandle publish(plObject* object)
{
    pthread_rwlock_wrlock(&s_openLock);
    bool stored = true;
    try
    {
        openSet().insert(object);
    }
    catch (const std::bad_alloc&)
    {
        stored = false;
    }
    pthread_rwlock_unlock(&s_openLock);
    if (!stored)
    {
        plSetLastError(ENOMEM);
        release(object);
        return nullptr;
    }
    return object;
}

// Takes a call reference on an open handle of the wanted kind (any kind when
// kind is null); null (last error EBADF) when the handle is not open.
plObject* acquire(plHandle handle, const plObject::Kind* kind)
{
    if (handle == nullptr)
    {
        plSetLastError(EBADF);
        return nullptr;
    }
    plObject* object = nullptr;
    pthread_rwlock_rdlock(&s_openLock);
    const ObjectSet& open = openSet();
    if (open.find(handle) != open.end() && (kind == nullptr || handle->kind == *kind))
    {
        object = handle;
        object->references.fetch_add(1, std::memory_order_relaxed);
    }
    pthread_rwlock_unlock(&s_openLock);
    if (object == nullptr)
        plSetLastError(EBADF);
    return object;
}

// Call reference held for the scope of a call.
class Acquired
{
public:
    Acquired(plHandle handle, plObject::Kind kind) : m_object(acquire(handle, &kind)) {}
    explicit Acquired(plHandle handle) : m_object(acquire(handle, nullptr)) {}
    ~Acquired()
    {
        if (m_object != nullptr)
            release(m_object);
    }
    Acquired(const Acquired&) = delete;
    Acquired& operator=(const Acquired&) = delete;

    plObject* get() const { return m_object; }

private:
    plObject* m_object;
};

timespec deadlineAfter(uint32_t milliseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// Sleeps on the object's condition until ready() holds. Caller holds the
// object's mutex. False on a time-out.
template <typename Ready>
bool waitUntil(plObject* object, uint32_t timeoutMs, Ready ready)
{
    if (ready())
        return true;
    if (timeoutMs == 0)
        return false;
    bool done = true;
    ++object->waiters;
    if (timeoutMs == plInfinite)
    {
        while (!ready())
            pthread_cond_wait(&object->cond, &object->mutex);
    }
    else
    {
        const timespec deadline = deadlineAfter(timeoutMs);
        while (!ready())
        {
            if (pthread_cond_timedwait(&object->cond, &object->mutex, &deadline) == ETIMEDOUT)
            {
                done = ready();
                break;
            }
        }
    }
    --object->waiters;
    return done;
}

pid_t currentKernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Nice value for a priority, relative to the process's own. Raising needs
// privileges, so a refusal is expected and ignored.
void applyPriority(pid_t tid, plThreadPriority priority)
{
    static const int s_baseNice = getpriority(PRIO_PROCESS, 0);
    // Two nice steps per priority step keep the five levels apart without
    // leaving the range an unprivileged process may lower itself to.
    const int nice = s_baseNice - 2 * static_cast<int>(priority);
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

void* threadMain(void* parameter)
{
    plObject* object = static_cast<plObject*>(parameter);
    {
        ObjectLock lock(object);
        object->tid = currentKernelThreadId();
        while (!object->resumed)
            pthread_cond_wait(&object->cond, &object->mutex);
        if (object->priority != plThreadPriority::Normal)
            applyPriority(object->tid, object->priority);
    }
    const uint32_t exitCode = object->entry(object->argument);
    {
        ObjectLock lock(object);
        object->exitCode = exitCode;
        object->finished = true;
        pthread_cond_broadcast(&object->cond);
    }
    release(object);
    return nullptr;
}

} // namespace

plWaitResult plWaitForObject(plHandle handle, uint32_t timeoutMs)
{
    Acquired acquired(handle);
    plObject* object = acquired.get();
    if (object == nullptr)
        return plWaitResult::Failed;
    ObjectLock lock(object);
    bool done = false;
    switch (object->kind)
    {
    case plObject::Kind::Event:
        if (object->manualReset)
        {
            const uint64_t generation = object->generation;
            done = waitUntil(object, timeoutMs,
                             [object, generation] { return object->signaled || object->generation != generation; });
        }
        else
        {
            done = waitUntil(object, timeoutMs, [object] { return object->signaled; });
            if (done)
                object->signaled = false;
        }
        break;
    case plObject::Kind::Semaphore:
        done = waitUntil(object, timeoutMs, [object] { return object->count > 0; });
        if (done)
            --object->count;
        break;
    case plObject::Kind::Thread:
        done = waitUntil(object, timeoutMs, [object] { return object->finished; });
        break;
    }
    return done ? plWaitResult::Signaled : plWaitResult::Timeout;
}

bool plCloseHandle(plHandle handle)
{
    if (handle == nullptr)
    {
        plSetLastError(EBADF);
        return false;
    }
    pthread_rwlock_wrlock(&s_openLock);
    const bool wasOpen = openSet().erase(handle) != 0;
    pthread_rwlock_unlock(&s_openLock);
    if (!wasOpen)
    {
        plSetLastError(EBADF);
        return false;
    }
    release(handle);
    return true;
}

plHandle plCreateEvent(bool manualReset, bool initiallySignaled)
{
    plObject* object = newObject(plObject::Kind::Event);
    if (object == nullptr)
        return nullptr;
    object->manualReset = manualReset;
    object->signaled = initiallySignaled;
    return publish(object);
}

bool plSetEvent(plHandle event)
{
    Acquired acquired(event, plObject::Kind::Event);
    plObject* object = acquired.get();
    if (object == nullptr)
        return false;
    ObjectLock lock(object);
    object->signaled = true;
    if (object->manualReset)
    {
        ++object->generation;
        pthread_cond_broadcast(&object->cond);
    }
    else
    {
        pthread_cond_signal(&object->cond);
    }
    return true;
}

bool plResetEvent(plHandle event)
{
    Acquired acquired(event, plObject::Kind::Event);
    plObject* object = acquired.get();
    if (object == nullptr)
        return false;
    ObjectLock lock(object);
    object->signaled = false;
    return true;
}

plHandle plCreateSemaphore(int32_t initialCount, int32_t maximumCount)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    {
        plSetLastError(EINVAL);
        return nullptr;
    }
    plObject* object = newObject(plObject::Kind::Semaphore);
    if (object == nullptr)
        return nullptr;
    object->count = initialCount;
    object->maximum = maximumCount;
    return publish(object);
}

bool plReleaseSemaphore(plHandle semaphore, int32_t count, int32_t* previousCount)
{
    Acquired acquired(semaphore, plObject::Kind::Semaphore);
    plObject* object = acquired.get();
    if (object == nullptr)
        return false;
    ObjectLock lock(object);
    if (count <= 0 || count > object->maximum - object->count)
    {
        plSetLastError(count <= 0 ? EINVAL : EOVERFLOW);
        return false;
    }
    if (previousCount != nullptr)
        *previousCount = object->count;
    object->count += count;
    // Waiters of a semaphore all take one count; wake as many as were added.
    if (count == 1)
        pthread_cond_signal(&object->cond);
    else
        pthread_cond_broadcast(&object->cond);
    return true;
}

plHandle plCreateThread(size_t stackSize, plThreadEntry entry, void* argument, bool suspended)
{
    if (entry == nullptr)
    {
        plSetLastError(EINVAL);
        return nullptr;
    }
    plObject* object = newObject(plObject::Kind::Thread);
    if (object == nullptr)
        return nullptr;
    object->entry = entry;
    object->argument = argument;
    object->resumed = !suspended;
    // The running thread holds its own reference until its entry returns.
    object->references.fetch_add(1, std::memory_order_relaxed);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Win32 takes the size as the stack's initial commit and reserves at
    // least the executable's default megabyte behind it; code that was fine
    // there must not overflow a smaller stack here.
    constexpr size_t s_stackUnit = 1u << 20;
    if (stackSize != 0)
    {
        const size_t rounded =
            stackSize > SIZE_MAX - s_stackUnit ? stackSize : (stackSize + s_stackUnit - 1) / s_stackUnit * s_stackUnit;
        if (pthread_attr_setstacksize(&attributes, rounded) != 0)
        {
            pthread_attr_destroy(&attributes);
            plSetLastError(EINVAL);
            object->references.fetch_sub(1, std::memory_order_relaxed);
            release(object);
            return nullptr;
        }
    }
    // Hold the object's lock so the new thread cannot look at the object
    // before its pthread id is stored.
    int error = 0;
    {
        ObjectLock lock(object);
        error = pthread_create(&object->thread, &attributes, threadMain, object);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        plSetLastError(static_cast<uint32_t>(error));
        object->references.fetch_sub(1, std::memory_order_relaxed);
        release(object);
        return nullptr;
    }
    return publish(object);
}

bool plResumeThread(plHandle thread)
{
    Acquired acquired(thread, plObject::Kind::Thread);
    plObject* object = acquired.get();
    if (object == nullptr)
        return false;
    ObjectLock lock(object);
    object->resumed = true;
    pthread_cond_broadcast(&object->cond);
    return true;
}

bool plSetThreadPriority(plHandle thread, plThreadPriority priority)
{
    if (static_cast<int32_t>(priority) < -2 || static_cast<int32_t>(priority) > 2)
    {
        plSetLastError(EINVAL);
        return false;
    }
    Acquired acquired(thread, plObject::Kind::Thread);
    plObject* object = acquired.get();
    if (object == nullptr)
        return false;
    ObjectLock lock(object);
    object->priority = priority;
    // A thread still waiting for its resume applies the priority itself.
    if (object->resumed && object->tid != 0 && !object->finished)
        applyPriority(object->tid, priority);
    return true;
}

plThreadPriority plGetThreadPriority(plHandle thread)
{
    Acquired acquired(thread, plObject::Kind::Thread);
    plObject* object = acquired.get();
    if (object == nullptr)
        return plThreadPriority::Normal;
    ObjectLock lock(object);
    return object->priority;
}

bool plSetThreadName(plHandle thread, const char* name)
{
    if (name == nullptr)
    {
        plSetLastError(EINVAL);
        return false;
    }
    Acquired acquired(thread, plObject::Kind::Thread);
    plObject* object = acquired.get();
    if (object == nullptr)
        return false;
    ObjectLock lock(object);
    // The pthread id stays valid until the thread has set finished under
    // this lock; after that there is nothing left to name.
    if (object->finished)
        return true;
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    const int error = pthread_setname_np(object->thread, shortName);
    if (error != 0)
    {
        plSetLastError(static_cast<uint32_t>(error));
        return false;
    }
    return true;
}

bool plGetExitCodeThread(plHandle thread, uint32_t* exitCode)
{
    Acquired acquired(thread, plObject::Kind::Thread);
    plObject* object = acquired.get();
    if (object == nullptr || exitCode == nullptr)
        return false;
    ObjectLock lock(object);
    if (!object->finished)
        return false;
    *exitCode = object->exitCode;
    return true;
}

uint32_t plGetCurrentThreadId()
{
    // Kernel thread ids are below pid_max (at most 2^22), so they fit.
    thread_local const uint32_t t_id = static_cast<uint32_t>(currentKernelThreadId());
    return t_id;
}

void plSleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        // As on Win32: give up the rest of the time slice.
        sched_yield();
        return;
    }
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

uint32_t plGetLiveObjectCount() { return s_liveObjects.load(std::memory_order_relaxed); }

uint32_t plGetWaiterCount(plHandle handle)
{
    Acquired acquired(handle);
    plObject* object = acquired.get();
    if (object == nullptr)
        return 0;
    ObjectLock lock(object);
    return object->waiters;
}

} // namespace Platform
