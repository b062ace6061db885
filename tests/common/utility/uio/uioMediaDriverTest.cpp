// Media drivers: the elevator order of the sorted queue, the priority
// driver's thread with its open-file limits, buffer waits, overlapped reads
// and stopping, and the immediate driver. A fake file system records what
// the driver asks of it and can hold one file's reads at a gate.
#include "common/utility/uio/uioMediaDriver.h"

#include "common/utility/uio/uioFileSystemInterface.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Holds every read of the file whose number is gateFile until open() is
// called, so that tests can queue work while the driver thread is busy.
class FakeFileSystem : public uioFileSystemInterface
{
public:
    // The driver is only stored to be handed back by getMediaDriver(). The fake does not own it,
    // and the fixture deletes both.
    explicit FakeFileSystem(uioMediaDriver* driver) { m_mediaDriver = driver; }
    ~FakeFileSystem() override
    {
        // The event is created by the first closeGateOn(), so a test that never closes the gate
        // leaves nothing to destroy.
        if (m_gate != nullptr)
            PSSG::PSSGOS::destroyEvent(m_gate);
    }

    uioMediaDriver* getMediaDriver() override { return m_mediaDriver; }
    uint32_t getNativePathLength(const char*, uint32_t length) override { return length; }
    // Copies exactly length bytes and adds no terminator. open() compares paths with strcmp, so
    // the path that reaches it has to be zero-terminated.
    void buildNativePath(char* out, const char* path, uint32_t length) override { std::memcpy(out, path, length); }
    uint32_t normaliseSeparators(char*, uint32_t length) override { return length; }
    uint32_t getSectorSize() override { return 4096; }

    uioEResult open(const char* path, uint32_t, uint32_t shared, uioFile** file) override
    {
        // The one path that fails. *file is left unwritten here, so a caller must not rely on this
        // function to null it.
        if (std::strcmp(path, "missing") == 0)
            return UIO_ERROR_FILE_NOT_FOUND;
        // The file lives until close() deletes it, so each successful open in a test needs a
        // matching close operation.
        uioFile* opened = new uioFile();
        opened->m_handle = nullptr;
        opened->m_size = 1000;
        opened->m_fileSystem = this;
        opened->m_isShared = uint8_t(shared);
        // This flag is what the overlapped test depends on: opening the path "unbuffered" gives a
        // file whose reads are expected to arrive with a slot.
        opened->m_isUnbuffered = std::strcmp(path, "unbuffered") == 0 ? 1 : 0;
        // Tests read the number back from m_fileNumber instead of assuming a value. It identifies
        // the file in the log and at the gate.
        assignFileNumber(opened);
        *file = opened;
        log("open " + std::string(path));
        return UIO_SUCCESS;
    }
    uioEResult close(uioFile* file) override
    {
        // Logged before the delete, because the number is read from the file itself.
        log("close " + std::to_string(file->m_fileNumber));
        delete file;
        return UIO_SUCCESS;
    }
    uioEResult read(uioFile* file, void* buffer, uint64_t size, uint64_t offset, uint64_t* count,
                    uioOverlappedSlot* slot) override
    {
        // A slot marks an overlapped read. It only logs the start: it never stops at the gate,
        // leaves the buffer alone and sets no count, since the count comes later from
        // waitOverlapped().
        if (slot != nullptr)
        {
            log("start " + std::to_string(offset));
            return UIO_SUCCESS;
        }
        if (file->m_fileNumber == m_gateFile.load() && m_gate != nullptr)
        {
            // Set before waiting, so that waitAtGate() can return while this thread is held. If
            // the gate opens between these two steps the event is already set and the wait ends at
            // once.
            m_atGate = true;
            PSSG::PSSGOS::waitEvent(m_gate);
        }
        // Logged after the gate, so a held read shows up in the log only once it is released, even
        // if takeLog() ran in the meantime.
        log("read " + std::to_string(file->m_fileNumber) + ":" + std::to_string(offset));
        // The pattern lets a test check that data really landed in the buffer the callback
        // supplied.
        std::memset(buffer, 0x5A, size_t(size));
        *count = size;
        return UIO_SUCCESS;
    }
    uioEResult waitOverlapped(uioFile*, uioOverlappedSlot*, uint64_t* count) override
    {
        log("wait");
        *count = 7;
        // The count of 7 differs from the 16 bytes that submit() asks for, so a test can tell that
        // m_bytesRead was taken from this wait and not from the requested size.
        return UIO_SUCCESS;
    }

    // Call this before submitting the read that is to be held. A read arriving earlier could set
    // m_atGate and have it cleared again below, and waitAtGate() would then never return.
    void closeGateOn(uint32_t fileNumber)
    {
        if (m_gate == nullptr)
            PSSG::PSSGOS::createEvent(&m_gate);
        // Reset before the file number is published, so that a matching read cannot slip through
        // on a signal left from an earlier use.
        PSSG::PSSGOS::resetEvent(m_gate);
        m_gateFile = fileNumber;
        m_atGate = false;
    }
    // Returns once the driver thread is held at the gate.
    void waitAtGate()
    {
        // Polls without a timeout, so it hangs unless a read without a slot on the gated file has
        // been submitted.
        while (!m_atGate.load())
            PSSG::PSSGOS::sleep(1);
    }
    // Needs an earlier closeGateOn(), which creates the event.
    void openGate() { PSSG::PSSGOS::setEvent(m_gate); }

    std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        std::vector<std::string> result;
        // The swap leaves the log empty, so calling this and ignoring the result discards the
        // entries of a test's setup.
        result.swap(m_log);
        return result;
    }

private:
    void log(const std::string& line)
    {
        // The driver thread appends while the test thread may be taking the log, hence the lock.
        std::lock_guard<std::mutex> guard(m_logLock);
        m_log.push_back(line);
    }

    std::mutex m_logLock;
    std::vector<std::string> m_log;
    Platform::plHandle m_gate = nullptr;
    std::atomic<uint32_t> m_gateFile{0};
    std::atomic<bool> m_atGate{false};
};

// Records the completing thread and can withhold read buffers.
class RecordingCallback : public uioOperationCallback
{
public:
    bool provideReadBuffer(uioFileOperation*, void** buffer, void**) override
    {
        // Each refused call uses up one refusal. A test may store 0 between the load and the
        // decrement; the count then drops to -1, which still means no more refusals.
        if (refusals.load() > 0)
        {
            --refusals;
            return false;
        }
        *buffer = storage;
        return true;
    }
    void onCompleted(uioFileOperation*, void**) override
    {
        // Stored before completed is raised, so a test that sees a nonzero count also sees the
        // right thread id.
        completingThread = PSSG::PSSGOS::getCurrentThreadID();
        ++completed;
    }

    std::atomic<int32_t> refusals{0};
    std::atomic<int32_t> completed{0};
    std::atomic<uint32_t> completingThread{0};
    char storage[64] = {};
};

class uioMediaDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own driver with a running thread. The fake is created last because
        // its constructor takes the driver.
        m_driver = new uioPriorityMediaDriver("Test");
        ASSERT_EQ(m_driver->initialize(), PSSG::PE_RESULT_NO_ERROR);
        ASSERT_EQ(m_driver->startThread(), PSSG::PE_RESULT_NO_ERROR);
        m_fileSystem = new FakeFileSystem(m_driver);
    }
    void TearDown() override
    {
        // The thread must have ended before the driver is deleted, and the file system goes last
        // because queued work finished during the stop still calls into it. One test stops the
        // driver itself, so the first two calls may run a second time here.
        m_driver->requestStop();
        m_driver->waitForThread();
        m_driver->shutdown();
        delete m_driver;
        delete m_fileSystem;
    }

    // Queues an operation and returns it with a reference held for the caller, who must release
    // it. A null driver means the fixture's own.
    uioFileOperation* submit(uioEOperationKind kind, uint32_t priority, uioFile* file, uint64_t offset = 0,
                             uioOperationCallback* callback = nullptr, uioMediaDriver* driver = nullptr,
                             bool withoutBuffer = false)
    {
        uioOperationOptions options;
        options.priority = uioEPriority(priority);
        options.callback = callback;
        uioFileOperation* operation = new uioFileOperation(&options, kind);
        operation->m_file = file;
        operation->m_fileSystem = m_fileSystem;
        operation->m_offset = offset;
        operation->m_size = 16;
        // With a callback the buffer stays null, so the driver has to ask provideReadBuffer() for
        // one. withoutBuffer leaves the read with neither. All other operations share m_buffer,
        // whose 64 bytes cover the 16 requested.
        operation->m_buffer = callback != nullptr || withoutBuffer ? nullptr : m_buffer;
        operation->m_driver = driver != nullptr ? driver : m_driver;
        // Taken before queueing, because the driver thread may complete the operation before
        // queueOperation() even returns, and the test still reads its results afterwards.
        operation->addRef();
        operation->notifyQueued();
        operation->m_driver->queueOperation(operation);
        return operation;
    }
    // As submit(), but with a path in place of a file; the result arrives in m_openedFile. The
    // caller releases the operation here too.
    uioFileOperation* submitOpen(uint32_t priority, const char* path)
    {
        uioOperationOptions options;
        options.priority = uioEPriority(priority);
        uioFileOperation* operation = new uioFileOperation(&options, UIO_OPERATION_OPEN);
        operation->m_fileSystem = m_fileSystem;
        operation->setPath(path);
        operation->m_driver = m_driver;
        operation->addRef();
        m_driver->queueOperation(operation);
        return operation;
    }
    static void waitDone(uioFileOperation* operation)
    {
        // There is no timeout, so an operation that never completes shows up as a hanging test.
        while (!operation->isDone())
            PSSG::PSSGOS::sleep(1);
    }
    uioFile* openNow(uint32_t priority, const char* path)
    {
        uioFileOperation* operation = submitOpen(priority, path);
        waitDone(operation);
        // Fetched before the release, since the operation may not outlive it. The file itself is
        // separate and stays open.
        uioFile* file = operation->m_openedFile;
        operation->release();
        return file;
    }
    void closeNow(uioFile* file)
    {
        // Closes in the file's own priority class. The call waits for the driver thread, so it
        // cannot be used once that thread has stopped.
        uioFileOperation* operation = submit(UIO_OPERATION_CLOSE, file->m_priority, file);
        waitDone(operation);
        operation->release();
    }

    uioPriorityMediaDriver* m_driver = nullptr;
    FakeFileSystem* m_fileSystem = nullptr;
    char m_buffer[64] = {};
};

std::vector<std::string> readsOf(const std::vector<std::string>& log)
{
    std::vector<std::string> reads;
    // Keeps only completed plain reads: "read 3:100" becomes "3:100", while open, close, start and
    // wait lines are dropped.
    for (const std::string& line : log)
        if (line.rfind("read ", 0) == 0)
            reads.push_back(line.substr(5));
    return reads;
}
} // namespace

// ---- The sorted queue on its own: pointers stand for operations ------------

TEST(uioSortedOperationQueueTest, ElevatorOrderTable)
{
    struct Step
    {
        char action; // 'i' insert, 't' take
        uint64_t key;
        // The ids are cast to pointers that are compared but never dereferenced, so small integers
        // will do.
        uintptr_t id; // insert: the id; take: the id expected
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // In the wrapping case 50 is inserted when the elevator has already reached 200, so 300 is
    // served first and 50 only after the wrap. With two keys of 10, taking the first moves the
    // cursor beyond the second, so 20 comes before it.
    const Case cases[] = {
        {"ascending", {{'i', 300, 3}, {'i', 100, 1}, {'i', 200, 2}, {'t', 0, 1}, {'t', 0, 2}, {'t', 0, 3}}},
        {"wraps past the end",
         {{'i', 300, 3},
          {'i', 100, 1},
          {'i', 200, 2},
          {'t', 0, 1},
          {'t', 0, 2},
          {'i', 50, 5},
          {'t', 0, 3},
          {'t', 0, 5}}},
        {"equal keys: the cursor passes the second",
         {{'i', 10, 1}, {'i', 10, 2}, {'i', 20, 3}, {'t', 0, 1}, {'t', 0, 3}, {'t', 0, 2}}},
        {"a key at the cursor is served in turn",
         {{'i', 10, 1}, {'t', 0, 1}, {'i', 10, 2}, {'i', 5, 3}, {'t', 0, 2}, {'t', 0, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uioSortedOperationQueue queue;
        // The position lives outside the queue and carries over between the steps of a case,
        // starting afresh at 0 for the next one.
        uint64_t elevator = 0;
        for (const Step& step : c.steps)
        {
            if (step.action == 'i')
                queue.insert(reinterpret_cast<uioFileOperation*>(step.id), step.key);
            else
                EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.takeNext(&elevator)), step.id);
        }
        // Every case takes as many entries as it inserts, and taking from the drained queue must
        // give null.
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(queue.takeNext(&elevator), nullptr);
    }
}

TEST(uioSortedOperationQueueTest, ResumesWhereAnotherQueueMovedTheElevator)
{
    uioSortedOperationQueue queue;
    // Each key doubles as the id, so the pointer taken shows directly which key was served.
    for (uintptr_t key : {100u, 200u, 300u})
        queue.insert(reinterpret_cast<uioFileOperation*>(key), key);
    uint64_t elevator = 150; // another class's queue took 150
    // No entry has key 150, so the next one above it is served and the elevator moves to 200.
    // After 300 nothing lies ahead, and the search wraps round to 100.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.takeNext(&elevator)), 200u);
    EXPECT_EQ(elevator, 200u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.takeNext(&elevator)), 300u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.takeNext(&elevator)), 100u);
}

TEST(uioPriorityMediaDriverKeyTest, FileNumberHighOffsetLowCurrentPositionAsZero)
{
    uioFile file;
    file.m_fileNumber = 3;
    uioFileOperation read(nullptr, UIO_OPERATION_READ);
    read.m_file = &file;
    read.m_offset = 0x1234;
    // File 3 at offset 0x1234 gives 0x300001234, so reads group by file first and by offset within
    // it.
    EXPECT_EQ(uioPriorityMediaDriver::sortKey(&read), (uint64_t(3) << 32) | 0x1234);
    read.m_offset = UIO_CURRENT_POSITION;
    EXPECT_EQ(uioPriorityMediaDriver::sortKey(&read), uint64_t(3) << 32);
    uioFileOperation write(nullptr, UIO_OPERATION_WRITE);
    write.m_file = &file;
    write.m_offset = 0x99;
    // The write's offset of 0x99 is left out of the key, unlike a read's: only the file number
    // counts.
    EXPECT_EQ(uioPriorityMediaDriver::sortKey(&write), uint64_t(3) << 32);
    write.m_file = nullptr;
    // Without a file the key is 0, the lowest possible, and the null pointer must not be followed.
    EXPECT_EQ(uioPriorityMediaDriver::sortKey(&write), 0u);
}

// ---- The driver thread ------------------------------------------------------

TEST_F(uioMediaDriverTest, ReadRunsOnTheDriverThreadAndReportsItsResult)
{
    uioFile* file = openNow(1, "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->m_driver, m_driver);
    EXPECT_EQ(file->m_priority, 1u);

    RecordingCallback callback;
    uioFileOperation* read = submit(UIO_OPERATION_READ, 1, file, 40, &callback);
    waitDone(read);
    EXPECT_EQ(read->getResultCode(), UIO_SUCCESS);
    EXPECT_EQ(read->m_bytesRead, 16u);
    EXPECT_EQ(read->m_buffer, callback.storage);
    EXPECT_EQ(callback.storage[0], 0x5A);
    // The result being ready is not taken as proof that onCompleted() has run, so this waits for
    // it separately. The callback is on the stack and must not be used after the test returns.
    while (callback.completed.load() == 0)
        PSSG::PSSGOS::sleep(1);
    EXPECT_NE(callback.completingThread.load(), PSSG::PSSGOS::getCurrentThreadID());
    read->release();

    // Failures come back as codes: missing file, null file, read without
    // buffer or callback.
    uioFileOperation* missing = submitOpen(1, "missing");
    // submit() stores the null file unchecked, so it is the driver that has to turn it into an
    // error code.
    uioFileOperation* nullRead = submit(UIO_OPERATION_READ, 1, nullptr, 0);
    uioFileOperation* noBuffer = submit(UIO_OPERATION_READ, 1, file, 0, nullptr, nullptr, true);
    waitDone(missing);
    waitDone(nullRead);
    waitDone(noBuffer);
    EXPECT_EQ(missing->getResultCode(), UIO_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing->m_openedFile, nullptr);
    EXPECT_EQ(nullRead->getResultCode(), UIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(noBuffer->getResultCode(), UIO_ERROR_NULL_CALLBACK);
    missing->release();
    nullRead->release();
    noBuffer->release();
    closeNow(file);
}

TEST_F(uioMediaDriverTest, ReadsQueuedWhileBusyRunInElevatorOrder)
{
    uioFile* gate = openNow(1, "gate");
    uioFile* file = openNow(1, "b");
    m_fileSystem->closeGateOn(gate->m_fileNumber);
    // Drops the lines of the two opens.
    m_fileSystem->takeLog();

    uioFileOperation* blocker = submit(UIO_OPERATION_READ, 1, gate, 0);
    // The driver must be held before the other reads are queued. Otherwise it could run 300 as
    // soon as it arrived, and the order would depend on timing.
    m_fileSystem->waitAtGate();
    uioFileOperation* reads[] = {submit(UIO_OPERATION_READ, 1, file, 300), submit(UIO_OPERATION_READ, 1, file, 100),
                                 submit(UIO_OPERATION_READ, 1, file, 200)};
    m_fileSystem->openGate();
    for (uioFileOperation* read : reads)
        waitDone(read);
    waitDone(blocker);

    const std::string f = std::to_string(file->m_fileNumber) + ":";
    // Submitted as 300, 100, 200 but expected as 100, 200, 300, after the read that was held at
    // the gate.
    const std::vector<std::string> expected = {std::to_string(gate->m_fileNumber) + ":0", f + "100", f + "200",
                                               f + "300"};
    EXPECT_EQ(readsOf(m_fileSystem->takeLog()), expected);
    for (uioFileOperation* read : reads)
        read->release();
    blocker->release();
    closeNow(file);
    closeNow(gate);
}

TEST_F(uioMediaDriverTest, OpensWaitForTheClassLimitWhileOtherWorkRuns)
{
    // The count is static and so shared by all drivers in the process. The test fills up from
    // whatever is open already instead of assuming zero.
    const int32_t before = uioMediaDriver::getOpenFileCount(3);
    ASSERT_EQ(uioMediaDriver::getOpenFileLimit(3), 10);
    std::vector<uioFile*> files;
    for (int32_t i = before; i < 10; ++i)
        files.push_back(openNow(3, "f"));
    ASSERT_EQ(uioMediaDriver::getOpenFileCount(3), 10);

    // All 10 places are taken, so this open has to wait. The open and read in class 1 must still
    // get through, which shows that the driver thread is not blocked by it.
    uioFileOperation* heldOpen = submitOpen(3, "held");
    uioFile* other = openNow(1, "other");
    uioFileOperation* read = submit(UIO_OPERATION_READ, 1, other, 8);
    waitDone(read);
    EXPECT_EQ(read->getResultCode(), UIO_SUCCESS);
    EXPECT_FALSE(heldOpen->isDone());

    // Frees one place, taking the count from 10 to 9, and the held open can then proceed.
    closeNow(files.back());
    files.pop_back();
    waitDone(heldOpen);
    EXPECT_EQ(heldOpen->getResultCode(), UIO_SUCCESS);
    // The late file joins the list so that it is closed with the others, and the count can return
    // to its starting value.
    files.push_back(heldOpen->m_openedFile);
    heldOpen->release();
    read->release();
    for (uioFile* file : files)
        closeNow(file);
    closeNow(other);
    EXPECT_EQ(uioMediaDriver::getOpenFileCount(3), before);
}

TEST_F(uioMediaDriverTest, ReadWaitingForItsBufferServesUrgentWork)
{
    uioFile* file = openNow(1, "c");
    uioFile* urgentFile = openNow(3, "d");
    RecordingCallback callback;
    // Large enough that the buffer is in practice refused until the test sets the count to 0.
    callback.refusals = 1000000;
    uioFileOperation* starving = submit(UIO_OPERATION_READ, 1, file, 0, &callback);
    // Class 3 is more urgent than class 1. This read is queued second yet must finish while the
    // first is still without a buffer.
    uioFileOperation* urgent = submit(UIO_OPERATION_READ, 3, urgentFile, 0);
    waitDone(urgent);
    EXPECT_FALSE(starving->isDone());
    callback.refusals = 0;
    waitDone(starving);
    EXPECT_EQ(starving->getResultCode(), UIO_SUCCESS);
    starving->release();
    urgent->release();
    closeNow(file);
    closeNow(urgentFile);
}

TEST_F(uioMediaDriverTest, TenOverlappedReadsInFlightFinishTheOldestFirst)
{
    uioFile* file = openNow(1, "unbuffered");
    ASSERT_EQ(file->m_isUnbuffered, 1);
    uioFile* gate = openNow(1, "gate");
    m_fileSystem->closeGateOn(gate->m_fileNumber);
    // The gate file is not unbuffered, so its read takes the plain path and stops at the gate,
    // which overlapped reads would pass.
    uioFileOperation* blocker = submit(UIO_OPERATION_READ, 1, gate, 0);
    m_fileSystem->waitAtGate();
    // The held read has not been logged yet, so it will be the first line after the gate opens.
    m_fileSystem->takeLog();
    std::vector<uioFileOperation*> reads;
    // Twelve reads are two more than the expected limit of ten in flight. The offsets are
    // multiples of the fake's sector size, from 0 to 45056.
    for (uint64_t i = 0; i < 12; ++i)
        reads.push_back(submit(UIO_OPERATION_READ, 1, file, i * 4096));
    m_fileSystem->openGate();
    for (uioFileOperation* read : reads)
        waitDone(read);
    waitDone(blocker);

    std::vector<std::string> log = m_fileSystem->takeLog();
    log.erase(log.begin()); // the blocker's read
    // Ten transfers start, then the oldest is collected before the eleventh.
    ASSERT_GE(log.size(), 12u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(log[i], "start " + std::to_string(i * 4096));
    EXPECT_EQ(log[10], "wait");
    for (uioFileOperation* read : reads)
    {
        EXPECT_EQ(read->getResultCode(), UIO_SUCCESS);
        // The count from waitOverlapped(), not the 16 bytes requested.
        EXPECT_EQ(read->m_bytesRead, 7u);
        read->release();
    }
    blocker->release();
    closeNow(file);
    closeNow(gate);
}

TEST_F(uioMediaDriverTest, StoppingLetsQueuedWorkFinish)
{
    uioFile* gate = openNow(1, "gate");
    uioFile* file = openNow(2, "e");
    m_fileSystem->closeGateOn(gate->m_fileNumber);
    // With the thread held here, all the work below is certain to be still queued when the stop is
    // requested.
    uioFileOperation* blocker = submit(UIO_OPERATION_READ, 1, gate, 0);
    m_fileSystem->waitAtGate();
    std::vector<uioFileOperation*> queued;
    for (uint64_t i = 0; i < 5; ++i)
        queued.push_back(submit(UIO_OPERATION_READ, 2, file, i));
    // The closes go through the queue as well, because closeNow() would wait forever once the
    // thread has ended.
    queued.push_back(submit(UIO_OPERATION_CLOSE, 2, file));
    queued.push_back(submit(UIO_OPERATION_CLOSE, 1, gate));
    // Requested before the gate opens, so the driver learns of the stop with five reads and two
    // closes outstanding. Each of them must still succeed.
    m_driver->requestStop();
    m_fileSystem->openGate();
    m_driver->waitForThread();
    EXPECT_FALSE(m_driver->isThreadAlive());
    for (uioFileOperation* operation : queued)
    {
        EXPECT_TRUE(operation->isDone());
        EXPECT_EQ(operation->getResultCode(), UIO_SUCCESS);
        operation->release();
    }
    EXPECT_TRUE(blocker->isDone());
    blocker->release();
}

TEST_F(uioMediaDriverTest, ImmediateDriverRunsOnTheSubmittingThread)
{
    uioImmediateMediaDriver immediate("Memory Cache");
    ASSERT_EQ(immediate.initialize(), PSSG::PE_RESULT_NO_ERROR);
    // Starting succeeds although no thread comes to life, so callers can treat both kinds of
    // driver alike.
    EXPECT_EQ(immediate.startThread(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_FALSE(immediate.isThreadAlive());

    uioOperationOptions options;
    // Built by hand because submitOpen() always uses the fixture's priority driver.
    uioFileOperation* open = new uioFileOperation(&options, UIO_OPERATION_OPEN);
    open->m_fileSystem = m_fileSystem;
    open->setPath("g");
    open->m_driver = &immediate;
    open->addRef();
    immediate.queueOperation(open);
    // Checked without waiting: the operation must be complete by the time queueOperation()
    // returns.
    ASSERT_TRUE(open->isDone());
    uioFile* file = open->m_openedFile;
    open->release();

    RecordingCallback callback;
    uioFileOperation* read = submit(UIO_OPERATION_READ, 1, file, 0, &callback, &immediate);
    EXPECT_TRUE(read->isDone());
    // No wait for the callback is needed, since it ran inside submit() on this very thread.
    EXPECT_EQ(callback.completingThread.load(), PSSG::PSSGOS::getCurrentThreadID());
    read->release();
    uioFileOperation* close = submit(UIO_OPERATION_CLOSE, 1, file, 0, nullptr, &immediate);
    EXPECT_TRUE(close->isDone());
    close->release();
    immediate.requestStop();
    immediate.waitForThread();
    immediate.shutdown();
}
