// uioMediaDriver.cpp
#include "common/utility/uio/uioMediaDriver.h"

#include "common/utility/uio/uioFileSystemInterface.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <new>

namespace Tarvel
{
namespace
{
// Indexed by priority class. While the driver runs, takeFromClass holds an open back once the
// class's count has reached its limit: in class 3 an eleventh open waits until one of ten files is
// closed.
constexpr int32_t c_openFileLimits[4] = {30, 140, 20, 10};

uioQueueNode* newNode(uioFileOperation* operation, uint64_t key)
{
    void* memory = PSSG::PMalloc(sizeof(uioQueueNode));
    return new (memory) uioQueueNode{nullptr, nullptr, operation, key};
}
} // namespace

// Static, so the files opened by all drivers count against the same four limits.
std::atomic<int32_t> uioMediaDriver::s_openFileCount[4] = {};

// ---- uioOperationFifo -------------------------------------------------------

uioOperationFifo::~uioOperationFifo()
{
    // Only the nodes belong to the queue; the operations they point to are left alone.
    while (m_head != nullptr)
    {
        uioQueueNode* next = m_head->next;
        PSSG::PFree(m_head);
        m_head = next;
    }
}

void uioOperationFifo::push(uioFileOperation* operation)
{
    uioQueueNode* node = newNode(operation, 0);
    if (m_tail != nullptr)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
}

uioFileOperation* uioOperationFifo::pop()
{
    uioQueueNode* node = m_head;
    if (node == nullptr)
        return nullptr;
    m_head = node->next;
    // Without this, the next push would append to the node freed below and the new operation would
    // never be reached from m_head.
    if (m_head == nullptr)
        m_tail = nullptr;
    --m_count;
    uioFileOperation* operation = node->operation;
    PSSG::PFree(node);
    return operation;
}

// ---- uioSortedOperationQueue ------------------------------------------------
// A circular list through m_head. The cursor is a node of the list whose key
// is always m_lastKey, so the list, cursor included, stays in ascending key
// order: everything before the cursor was passed by the elevator.

uioSortedOperationQueue::uioSortedOperationQueue()
{
    // An empty queue is the head and the cursor linked to each other. The ring never holds a null
    // link, so unlink and linkBefore need no tests for the ends.
    m_head.prev = &m_cursor;
    m_head.next = &m_cursor;
    m_head.operation = nullptr;
    m_head.key = 0;
    m_cursor.prev = &m_head;
    m_cursor.next = &m_head;
    m_cursor.operation = nullptr;
    m_cursor.key = 0;
}

uioSortedOperationQueue::~uioSortedOperationQueue()
{
    uioQueueNode* node = m_head.next;
    while (node != &m_head)
    {
        uioQueueNode* next = node->next;
        // The cursor is a member of the queue, not a PMalloc block like the other nodes.
        if (node != &m_cursor)
            PSSG::PFree(node);
        node = next;
    }
}

void uioSortedOperationQueue::unlink(uioQueueNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

void uioSortedOperationQueue::linkBefore(uioQueueNode* node, uioQueueNode* before)
{
    // before->prev is read here and in the next steps, so it may be overwritten only last. Passing
    // &m_head as before appends at the end of the list.
    node->prev = before->prev;
    node->next = before;
    before->prev->next = node;
    before->prev = node;
}

void uioSortedOperationQueue::insert(uioFileOperation* operation, uint64_t key)
{
    // Before the first node with a greater key: equal keys keep their
    // queuing order, and a key below the cursor's waits for the wrap.
    uioQueueNode* before = m_head.next;
    // The cursor is compared like any other node. With the cursor at 50, a new key 50 lands after
    // it and is still served in this pass, while 40 lands in front of it.
    while (before != &m_head && before->key <= key)
        before = before->next;
    linkBefore(newNode(operation, key), before);
    ++m_count;
}

// Serves keys upwards from the cursor and wraps at the end, one operation per key and pass. With
// 10, 20, 20, 30 queued and the elevator at 0, the order is 10, 20, 30 and then, after the wrap,
// the second 20. The caller holds the driver's lock.
uioFileOperation* uioSortedOperationQueue::takeNext(uint64_t* elevatorKey)
{
    // Past this test the list holds at least one real node, so after a wrap m_cursor.next cannot
    // be the head.
    if (m_count == 0)
        return nullptr;

    if (*elevatorKey != m_lastKey)
    {
        // Another queue moved the elevator: resume from its position.
        unlink(&m_cursor);
        uioQueueNode* before = m_head.next;
        // Strictly less, unlike in insert: nodes whose key equals the elevator's stay ahead of the
        // cursor and can be taken next.
        while (before != &m_head && before->key < *elevatorKey)
            before = before->next;
        linkBefore(&m_cursor, before);
        m_lastKey = *elevatorKey;
        m_cursor.key = m_lastKey;
    }
    if (m_cursor.next == &m_head)
    {
        // The end: wrap around to the lowest key.
        unlink(&m_cursor);
        linkBefore(&m_cursor, m_head.next);
        m_lastKey = 0;
        m_cursor.key = 0;
    }

    uioQueueNode* taken = m_cursor.next;
    const uint64_t key = taken->key;
    unlink(taken);
    --m_count;
    // Pass the rest of the same key: they are served after the wrap, so one
    // busy position cannot hold the elevator.
    uioQueueNode* after = m_cursor.next;
    while (after != &m_head && after->key == key)
        after = after->next;
    if (after != m_cursor.next)
    {
        unlink(&m_cursor);
        linkBefore(&m_cursor, after);
    }
    // The three copies of the key move together. As long as no other queue changes the elevator,
    // the next call finds it equal to m_lastKey and keeps the cursor where it is, behind the equal
    // keys just passed.
    m_lastKey = key;
    m_cursor.key = key;
    *elevatorKey = key;

    uioFileOperation* operation = taken->operation;
    PSSG::PFree(taken);
    return operation;
}

// ---- uioMediaDriver ---------------------------------------------------------

uioMediaDriver::uioMediaDriver(const char* name, bool threaded) : m_threaded(threaded), m_name(name) {}

uioMediaDriver::~uioMediaDriver()
{
    // m_slots is null before initialize and after shutdown, so an explicit shutdown is not
    // repeated here.
    if (m_slots != nullptr)
        shutdown();
}

void* uioMediaDriver::operator new(size_t size) { return PSSG::PMalloc(size); }

void uioMediaDriver::operator delete(void* block) { PSSG::PFree(block); }

PSSG::PResult uioMediaDriver::initialize()
{
    const PSSG::PResult result = m_condition.initialize();
    if (result != 0)
        return result;
    if (m_slots == nullptr)
    {
        void* memory = PSSG::PMalloc(sizeof(uioOverlappedSlot) * c_overlappedSlotCount);
        m_slots = static_cast<uioOverlappedSlot*>(memory);
        // All slots are constructed before the first event is created. If an event fails, shutdown
        // can still walk the whole array, destroying the events that exist and running each
        // destructor.
        for (uint32_t i = 0; i < c_overlappedSlotCount; ++i)
            new (&m_slots[i]) uioOverlappedSlot();
        for (uint32_t i = 0; i < c_overlappedSlotCount; ++i)
        {
            if (PSSG::PSSGOS::createEvent(&m_slots[i].event) != 0)
                return PSSG::PE_RESULT_UNKNOWN_ERROR;
        }
    }
    m_nextSlot = 0;
    return PSSG::PE_RESULT_NO_ERROR;
}

// The driver's thread uses both the slots and the condition, so a threaded driver must first go
// through requestStop and waitForThread.
void uioMediaDriver::shutdown()
{
    if (m_slots != nullptr)
    {
        for (uint32_t i = 0; i < c_overlappedSlotCount; ++i)
        {
            if (m_slots[i].event != nullptr)
                PSSG::PSSGOS::destroyEvent(m_slots[i].event);
            m_slots[i].~uioOverlappedSlot();
        }
        PSSG::PFree(m_slots);
        m_slots = nullptr;
    }
    m_condition.terminate();
}

PSSG::PResult uioMediaDriver::startThread()
{
    if (!m_threaded)
        return PSSG::PE_RESULT_NO_ERROR;
    // Both flags are set before the thread exists: a thread that found m_running at 0 and its
    // queues empty would end at once. On failure both go back to 0, or waitForThread would never
    // return.
    m_running.store(1, std::memory_order_release);
    m_alive.store(1, std::memory_order_release);

    CommonCore::tvString threadName("MediaDriver ");
    threadName += m_name.c_str();
    Platform::plHandle thread = nullptr;
    const PSSG::PResult result =
        PSSG::PSSGOS::createThread(&thread, c_threadStackSize, &uioMediaDriver::threadEntry, this,
                                   PSSG::PTHREAD_PRIORITY_NORMAL, 0, threadName.c_str(), 0);
    if (result != 0)
    {
        m_running.store(0, std::memory_order_release);
        m_alive.store(0, std::memory_order_release);
        return result;
    }
    // The end of the thread is watched through m_alive, so the handle is not needed any longer.
    PSSG::PSSGOS::closeThreadHandle(thread);
    return PSSG::PE_RESULT_NO_ERROR;
}

void uioMediaDriver::requestStop()
{
    m_running.store(0, std::memory_order_seq_cst);
    if (!m_threaded)
        return;
    // threadLoop tests m_running and starts waiting under this same lock. Signalling without it
    // could fall between the test and the wait, and the thread would sleep on.
    PSSG::PCriticalSectionSemaphoreLock guard(&m_condition);
    m_condition.signal(guard);
}

void uioMediaDriver::waitForThread()
{
    if (!m_threaded)
        return;
    // Returns only after requestStop: until then the thread waits for work and m_alive stays 1.
    // The acquire pairs with the release store at the end of threadLoop.
    while (m_alive.load(std::memory_order_acquire) != 0)
        PSSG::PSSGOS::sleep(1);
}

void uioMediaDriver::queueOperation(uioFileOperation* operation)
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_condition);
    // The count tells a later close that transfers on this file are still pending. It is raised
    // before enqueue, because the immediate driver runs and releases the operation in there; for
    // the same reason operation is not touched after that call. m_countedTransfer makes execute
    // lower the count exactly for what was added here.
    if ((operation->m_kind == UIO_OPERATION_READ || operation->m_kind == UIO_OPERATION_WRITE) &&
        operation->m_file != nullptr)
    {
        operation->m_file->m_queuedTransfers.fetch_add(1, std::memory_order_relaxed);
        operation->m_countedTransfer = true;
    }
    enqueue(operation, guard);
    // m_idle changes under this lock too, so a thread about to sleep is not missed. A busy thread
    // needs no signal: it comes back to takeNext by itself.
    if (m_idle.load(std::memory_order_acquire) != 0)
        m_condition.signal(guard);
}

uint32_t uioMediaDriver::threadEntry(void* argument)
{
    static_cast<uioMediaDriver*>(argument)->threadLoop();
    return 0;
}

void uioMediaDriver::threadLoop()
{
    for (;;)
    {
        uioFileOperation* operation = nullptr;
        if (m_deferred.size() < c_overlappedSlotCount)
        {
            PSSG::PCriticalSectionSemaphoreLock guard(&m_condition);
            for (;;)
            {
                // New work goes first; a deferred operation is finished only when the queues have
                // nothing to give. That keeps several overlapped transfers running side by side.
                operation = takeNext(guard);
                if (operation == nullptr && !m_deferred.empty())
                    operation = m_deferred.pop();
                // Stopping ends the loop only when no operation was found, so everything queued
                // before the stop is still served.
                if (operation != nullptr || m_running.load(std::memory_order_acquire) == 0)
                    break;
                m_idle.store(1, std::memory_order_release);
                m_condition.wait(guard);
                m_idle.store(0, std::memory_order_release);
            }
        }
        else
        {
            // Ten transfers in flight: finish the oldest before taking more.
            operation = m_deferred.pop();
        }
        if (operation == nullptr)
        {
            // Stopping with nothing left. Cleared after the lock is released:
            // once a waiter sees it, the thread touches nothing of the driver.
            m_alive.store(0, std::memory_order_release);
            return;
        }
        executeOrDefer(operation);
    }
}

// A false result leaves the operation with the driver, to be run again from the back of the
// deferred list. After a true one it has been completed and released and must not be used.
void uioMediaDriver::executeOrDefer(uioFileOperation* operation)
{
    if (!execute(operation))
        m_deferred.push(operation);
}

int32_t uioMediaDriver::getOpenFileCount(uint32_t priority)
{
    return s_openFileCount[priorityClass(priority)].load(std::memory_order_acquire);
}

int32_t uioMediaDriver::getOpenFileLimit(uint32_t priority) { return c_openFileLimits[priorityClass(priority)]; }

// Runs one operation. True means it was completed, with success or an error, and released; false
// means it is unfinished and has to be passed in again, either a read whose overlapped transfer
// has just started or a close waiting for transfers on its file.
bool uioMediaDriver::execute(uioFileOperation* operation)
{
    uioEResult result = UIO_SUCCESS;
    uioFile* file = operation->m_file;
    switch (operation->m_kind)
    {
    case UIO_OPERATION_OPEN:
    {
        uioFileSystemInterface* fileSystem = operation->m_fileSystem;
        if (fileSystem == nullptr)
        {
            result = UIO_ERROR_NULL_POINTER;
            break;
        }
        uioFile* opened = nullptr;
        result = fileSystem->open(operation->getPath(), operation->m_mode, operation->m_shared, &opened);
        if (result == UIO_SUCCESS && opened != nullptr)
        {
            const uint32_t index = priorityClass(operation->m_options.priority);
            opened->m_driver = this;
            // The class index is stored in the file so that its close lowers the same counter that
            // is raised here.
            opened->m_priority = index;
            s_openFileCount[index].fetch_add(1, std::memory_order_acq_rel);
            operation->m_openedFile = opened;
        }
        break;
    }
    case UIO_OPERATION_CLOSE:
    {
        if (file == nullptr || file->m_fileSystem == nullptr)
        {
            result = UIO_ERROR_INVALID_HANDLE;
            break;
        }
        // The queues take closes before sorted transfers: one queued earlier
        // on this file must finish first, or it would reach a freed file.
        // The close waits on the deferred list meanwhile.
        if (file->m_queuedTransfers.load(std::memory_order_acquire) > 0)
            return false;
        // Read before the call, because a successful close frees the file. Nothing below touches
        // it again: only reads and writes set m_countedTransfer.
        const uint32_t index = priorityClass(file->m_priority);
        result = file->m_fileSystem->close(file);
        if (result == UIO_SUCCESS)
        {
            // Files that were not opened through a driver (memory blocks)
            // were never counted: a count never goes below zero.
            int32_t count = s_openFileCount[index].load(std::memory_order_acquire);
            // A failed exchange reloads count, so the test is made again on the fresh value. With
            // a count of 1 and two closes at once, one changes it to 0 and the other then sees 0
            // and stops; separate load and subtract steps could reach -1.
            while (count > 0 &&
                   !s_openFileCount[index].compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            {
            }
        }
        break;
    }
    case UIO_OPERATION_READ:
        // The transfer is still running. m_queuedTransfers is not lowered yet, so a close of this
        // file keeps waiting.
        if (!executeRead(operation, &result))
            return false;
        break;
    case UIO_OPERATION_WRITE:
        if (file == nullptr || file->m_fileSystem == nullptr)
            result = UIO_ERROR_INVALID_HANDLE;
        else
            result = file->m_fileSystem->write(file, operation->m_data, operation->m_size);
        break;
    case UIO_OPERATION_MAKE_DIRECTORY:
        if (operation->m_fileSystem == nullptr)
            result = UIO_ERROR_NULL_POINTER;
        else
            result = operation->m_fileSystem->makeDirectory(operation->getPath());
        break;
    case UIO_OPERATION_GET_ATTRIBUTES:
        if (operation->m_fileSystem == nullptr)
            result = UIO_ERROR_NULL_POINTER;
        else
            result = operation->m_fileSystem->getAttributes(operation->getPath(), operation->m_attributes);
        break;
    default:
        result = UIO_ERROR_UNKNOWN;
        break;
    }
    // The last use of file: once the count is 0, a close may free it. The release order pairs with
    // the acquire load in the close case.
    if (operation->m_countedTransfer)
        file->m_queuedTransfers.fetch_sub(1, std::memory_order_release);
    operation->complete(result);
    operation->release();
    return true;
}

// Reads in one of three ways: directly, by collecting a transfer started earlier, or by starting
// one in a slot. Only a started transfer returns false; its second run finds m_overlappedSlot set
// and collects the byte count.
bool uioMediaDriver::executeRead(uioFileOperation* operation, uioEResult* result)
{
    uioFile* file = operation->m_file;
    if (file == nullptr || file->m_fileSystem == nullptr)
    {
        *result = UIO_ERROR_INVALID_HANDLE;
        return true;
    }
    // A read may come without a buffer only if it has a callback; waitForReadBuffer then gets the
    // buffer just before the transfer.
    if (operation->m_buffer == nullptr && operation->m_options.callback == nullptr)
    {
        *result = UIO_ERROR_NULL_CALLBACK;
        return true;
    }
    uioFileSystemInterface* fileSystem = file->m_fileSystem;
    const uint64_t limit = operation->m_lengthLimit;
    uint64_t count = 0;

    if (file->m_isUnbuffered == 0 || m_slots == nullptr)
    {
        if (operation->m_buffer == nullptr)
            waitForReadBuffer(operation);
        *result = fileSystem->read(file, operation->m_buffer, operation->m_size, operation->m_offset, &count, nullptr);
    }
    else if (operation->m_overlappedSlot != nullptr)
    {
        // Back from the deferred list: collect the transfer.
        *result = fileSystem->waitOverlapped(file, operation->m_overlappedSlot, &count);
    }
    else
    {
        uioOverlappedSlot* slot = &m_slots[m_nextSlot];
        // Advanced before waitForReadBuffer, which may run other reads that come through here as
        // well; they would otherwise be given this same slot.
        m_nextSlot = (m_nextSlot + 1) % c_overlappedSlotCount;
        if (operation->m_buffer == nullptr)
            waitForReadBuffer(operation);
        uint64_t started = 0;
        *result = fileSystem->read(file, operation->m_buffer, operation->m_size, operation->m_offset, &started, slot);
        if (*result == UIO_SUCCESS)
        {
            operation->m_overlappedSlot = slot;
            return false;
        }
        return true;
    }
    // The transfer may be longer than what the caller asked to see: with a limit of 5000, a read
    // that delivered 8192 bytes reports 5000. A limit of 0 means none.
    if (limit != 0 && count > limit)
        count = limit;
    operation->m_bytesRead = count;
    return true;
}

// Keeps the driver working while no buffer can be had, since finishing other operations may free
// the memory that is needed. Those operations can be reads that end up here again, so calls may
// nest.
void uioMediaDriver::waitForReadBuffer(uioFileOperation* operation)
{
    while (!operation->requestReadBuffer())
    {
        uioFileOperation* other = nullptr;
        if (!m_deferred.empty())
        {
            other = m_deferred.pop();
        }
        else
        {
            // The lock is dropped at the end of this block, so other threads can queue operations
            // while the one taken here runs.
            PSSG::PCriticalSectionSemaphoreLock guard(&m_condition);
            other = takeNextUrgent(guard);
        }
        if (other != nullptr)
            executeOrDefer(other);
        else
            PSSG::PSSGOS::sleep(1);
    }
}

// ---- uioImmediateMediaDriver ------------------------------------------------

void uioImmediateMediaDriver::enqueue(uioFileOperation* operation, PSSG::PCriticalSectionSemaphoreLock&)
{
    // Without a thread to come back to it, an overlapped read is collected
    // here at once (the second run waits for the transfer).
    while (!execute(operation))
    {
    }
}

// ---- uioPriorityMediaDriver -------------------------------------------------

uint64_t uioPriorityMediaDriver::sortKey(const uioFileOperation* operation)
{
    const uioFile* file = operation->m_file;
    if (file == nullptr)
        return 0;
    // The file number fills the upper 32 bits and the offset the lower ones, so transfers on one
    // file lie together in offset order. File 3 at offset 4096 gives 3 * 2^32 + 4096 =
    // 12884905984.
    const uint64_t fileKey = static_cast<uint64_t>(file->m_fileNumber) << 32;
    if (operation->m_kind == UIO_OPERATION_WRITE)
        return fileKey;
    // A read at the current position carries no offset to sort by, so it is placed at the start of
    // its file, as writes are.
    const uint64_t offset = operation->m_offset == UIO_CURRENT_POSITION ? 0 : operation->m_offset;
    return offset | fileKey;
}

void uioPriorityMediaDriver::enqueue(uioFileOperation* operation, PSSG::PCriticalSectionSemaphoreLock&)
{
    uioPriorityClass& queues = m_classes[priorityClass(operation->m_options.priority)];
    switch (operation->m_kind)
    {
    case UIO_OPERATION_OPEN:
        queues.opens.push(operation);
        break;
    case UIO_OPERATION_READ:
    case UIO_OPERATION_WRITE:
        queues.sorted.insert(operation, sortKey(operation));
        break;
    // Closes, new directories and attribute queries are kept in queuing order.
    default:
        queues.others.push(operation);
        break;
    }
}

uioFileOperation* uioPriorityMediaDriver::takeFromClass(uint32_t index, bool applyOpenLimit)
{
    uioPriorityClass& queues = m_classes[index];
    // When the class is at its limit, control falls through to the other queues instead of
    // stopping. The closes waiting in others are what brings the count down again.
    if (!queues.opens.empty() &&
        (!applyOpenLimit || s_openFileCount[index].load(std::memory_order_acquire) < c_openFileLimits[index]))
        return queues.opens.pop();
    if (!queues.others.empty())
        return queues.others.pop();
    // The classes share one elevator key, so a class carries on from the position where the last
    // transfer of any class left off.
    return queues.sorted.takeNext(&m_elevatorKey);
}

uioFileOperation* uioPriorityMediaDriver::takeNext(PSSG::PCriticalSectionSemaphoreLock&)
{
    // Once stopping, held-back opens are served too: the thread may only end
    // with empty queues, and no close may be coming to free a place.
    const bool applyOpenLimit = isRunning();
    // Runs from the highest class down to 0; the test comes before the decrement, so the unsigned
    // index does not wrap inside the body. A lower class gets a turn only when those above have
    // nothing to take.
    for (uint32_t index = c_classCount; index-- > 0;)
    {
        if (uioFileOperation* operation = takeFromClass(index, applyOpenLimit))
            return operation;
    }
    return nullptr;
}

uioFileOperation* uioPriorityMediaDriver::takeNextUrgent(PSSG::PCriticalSectionSemaphoreLock&)
{
    // Called from waitForReadBuffer while a read is held up. Only the highest class is looked at,
    // and its opens go through even at the limit.
    return takeFromClass(c_classCount - 1, false);
}

} // namespace Tarvel
