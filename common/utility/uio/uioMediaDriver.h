// uioMediaDriver.h
// A media driver stands for one storage device: it queues the file
// operations aimed at that device and runs them one at a time against their
// file systems. The immediate driver runs each operation on the submitting
// thread as it is queued; the priority driver has a thread of its own
// ("MediaDriver " + name), four priority classes with a limit of open files
// each, and serves reads and writes in elevator order (ascending file
// number, then offset, wrapping around). A driver never drops an operation.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioFileOperation.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
// A node of a driver queue; the driver owns it, the operation is referenced.
struct uioQueueNode
{
    uioQueueNode* prev;
    uioQueueNode* next;
    uioFileOperation* operation; // null for a sorted queue's cursor
    uint64_t key;
};

// First-in first-out queue of operations (no lock: the driver's lock guards it).
class uioOperationFifo
{
public:
    uioOperationFifo() = default;
    ~uioOperationFifo();
    uioOperationFifo(const uioOperationFifo&) = delete;
    uioOperationFifo& operator=(const uioOperationFifo&) = delete;

    void push(uioFileOperation* operation);
    uioFileOperation* peek() const { return m_head != nullptr ? m_head->operation : nullptr; }
    // Null when empty.
    uioFileOperation* pop();
    bool empty() const { return m_head == nullptr; }
    uint32_t size() const { return m_count; }

private:
    uioQueueNode* m_head = nullptr;
    uioQueueNode* m_tail = nullptr;
    uint32_t m_count = 0;
};

// Operations in ascending order of a 64-bit key, taken in elevator order:
// from where the last one was taken onwards, wrapping to the lowest key at
// the end. Operations with equal keys keep their queuing order.
class uioSortedOperationQueue
{
public:
    uioSortedOperationQueue();
    ~uioSortedOperationQueue();
    uioSortedOperationQueue(const uioSortedOperationQueue&) = delete;
    uioSortedOperationQueue& operator=(const uioSortedOperationQueue&) = delete;

    void insert(uioFileOperation* operation, uint64_t key);
    // The next operation in elevator order, or null when empty. elevatorKey
    // is shared by the queues of one driver: when another queue moved it,
    // this queue resumes from there; it is set to the taken key.
    uioFileOperation* takeNext(uint64_t* elevatorKey);
    bool empty() const { return m_count == 0; }
    uint32_t size() const { return m_count; }

private:
    void unlink(uioQueueNode* node);
    void linkBefore(uioQueueNode* node, uioQueueNode* before);

    uioQueueNode m_head;   // sentinel of the circular list
    uioQueueNode m_cursor; // stands in the list with key m_lastKey
    uint64_t m_lastKey = 0;
    uint32_t m_count = 0;
};

class uioMediaDriver
{
public:
    static constexpr uint32_t c_overlappedSlotCount = 10;
    static constexpr uint32_t c_threadStackSize = 131072;

    // name is copied; threaded says whether startThread makes a thread.
    uioMediaDriver(const char* name, bool threaded);
    uioMediaDriver(const uioMediaDriver&) = delete;
    uioMediaDriver& operator=(const uioMediaDriver&) = delete;

    // Drivers live on the engine heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The order of these virtual operations is fixed: append new ones only.
    virtual ~uioMediaDriver();
    // Creates the lock's events and the overlapped slots: 0, or the lock's
    // result (9) when an event cannot be made.
    virtual PSSG::PResult initialize();
    // Closes the slots' events and the lock. The thread must have ended.
    virtual void shutdown();
    // Called with the driver's lock held (lockGuard).
    virtual void enqueue(uioFileOperation* operation, PSSG::PCriticalSectionSemaphoreLock& lockGuard) = 0;
    // The next operation for the thread, or null. Lock held.
    virtual uioFileOperation* takeNext(PSSG::PCriticalSectionSemaphoreLock& lockGuard) = 0;
    // The next operation that may run while a read waits for its buffer, or
    // null. Lock held.
    virtual uioFileOperation* takeNextUrgent(PSSG::PCriticalSectionSemaphoreLock& lockGuard) = 0;

    // Threaded drivers: starts the thread through PSSG::PSSGOS::createThread
    // (128 KiB stack, normal priority). 0, or the creation's result (the
    // driver then stays stopped). Unthreaded drivers: 0 at once.
    PSSG::PResult startThread();
    // Asks the thread to end once its queues and deferred reads are empty.
    void requestStop();
    // Returns once the thread has ended (at once for unthreaded drivers).
    void waitForThread();
    // Runs one operation and, unless it is an overlapped read still under
    // way (false), completes it and releases the driver's reference (true).
    // Driver thread only (or the submitter, for the immediate driver).
    bool execute(uioFileOperation* operation);

    // Submission: takes the lock, enqueues the operation and wakes the
    // thread when it is idle. The caller has set the operation's driver,
    // added the driver's reference and called onQueued. Any thread.
    void queueOperation(uioFileOperation* operation);

    const char* getName() const { return m_name.c_str(); }
    bool isThreaded() const { return m_threaded; }
    bool isThreadAlive() const { return m_alive.load(std::memory_order_acquire) != 0; }
    bool isRunning() const { return m_running.load(std::memory_order_acquire) != 0; }
    PSSG::PCriticalSectionCondition& getCondition() { return m_condition; }

    uioMediaDriver* getNext() const { return m_next; }
    void setNext(uioMediaDriver* next) { m_next = next; }

    // Files open per priority class, counted over all drivers.
    static int32_t getOpenFileCount(uint32_t priorityClass);
    // How many files of a class may be open at once (30, 140, 20, 10).
    static int32_t getOpenFileLimit(uint32_t priorityClass);

protected:
    // The class index of a priority (values above 3 count as 3).
    static uint32_t priorityClass(uint32_t priority) { return priority < 3 ? priority : 3; }
    static std::atomic<int32_t> s_openFileCount[4];

private:
    static uint32_t threadEntry(void* argument);
    void threadLoop();
    // Runs the read kind; false while an overlapped transfer is under way.
    bool executeRead(uioFileOperation* operation, uioEResult* result);
    // Asks the callback until it provides a buffer, serving deferred and
    // urgent work (or sleeping 1 ms) between attempts.
    void waitForReadBuffer(uioFileOperation* operation);
    // execute, and defer the operation again when it is unfinished.
    void executeOrDefer(uioFileOperation* operation);

    uioMediaDriver* m_next = nullptr; // the module's list of drivers
    bool m_threaded;
    CommonCore::tvString m_name;
    PSSG::PCriticalSectionCondition m_condition; // guards the queues
    std::atomic<uint8_t> m_idle{0};
    std::atomic<uint8_t> m_running{0};
    std::atomic<uint8_t> m_alive{0};
    // Reads whose overlapped transfer is under way; driver thread only.
    uioOperationFifo m_deferred;
    uioOverlappedSlot* m_slots = nullptr; // c_overlappedSlotCount, made by initialize
    uint32_t m_nextSlot = 0;
};

// Runs every operation on the submitting thread while it is queued; used
// for the memory cache ("Memory Cache").
class uioImmediateMediaDriver : public uioMediaDriver
{
public:
    explicit uioImmediateMediaDriver(const char* name) : uioMediaDriver(name, false) {}

    void enqueue(uioFileOperation* operation, PSSG::PCriticalSectionSemaphoreLock& lockGuard) override;
    uioFileOperation* takeNext(PSSG::PCriticalSectionSemaphoreLock&) override { return nullptr; }
    uioFileOperation* takeNextUrgent(PSSG::PCriticalSectionSemaphoreLock&) override { return nullptr; }
};

// The threaded driver of a disk ("HDD"). Class 3 is served first; opens of
// a class wait while the class has its limit of files open (unless the
// driver is stopping, so that no queued open is left behind).
class uioPriorityMediaDriver : public uioMediaDriver
{
public:
    static constexpr uint32_t c_classCount = 4;

    explicit uioPriorityMediaDriver(const char* name) : uioMediaDriver(name, true) {}

    void enqueue(uioFileOperation* operation, PSSG::PCriticalSectionSemaphoreLock& lockGuard) override;
    uioFileOperation* takeNext(PSSG::PCriticalSectionSemaphoreLock& lockGuard) override;
    uioFileOperation* takeNextUrgent(PSSG::PCriticalSectionSemaphoreLock& lockGuard) override;

    // The sort key of a read or write: file number in the high 32 bits, the
    // offset (current position as 0) in the low bits; 0 for a null file.
    static uint64_t sortKey(const uioFileOperation* operation);

private:
    struct uioPriorityClass
    {
        uioOperationFifo opens;
        uioOperationFifo others;        // close, make directory, get attributes
        uioSortedOperationQueue sorted; // reads and writes
    };

    uioFileOperation* takeFromClass(uint32_t index, bool applyOpenLimit);

    uioPriorityClass m_classes[c_classCount];
    uint64_t m_elevatorKey = 0;
};

} // namespace Tarvel
