/*
 * Drives the module's static file calls end to end, on real files in a temporary folder and on
 * memory blocks, in their waiting and their Async forms. The fixture starts the module singleton,
 * registers a driver and then a file system that uses it, and tears this down after each test. A
 * call goes from the static function to an operation, which a driver runs or which ends at once,
 * and the tests read the outcome from the result code, the operation's fields or a listener. Async
 * calls hand back an operation that the caller must release. A sub-file is closed before its
 * parent, and all files before the module stops.
 */
#include "common/utility/uio/uioFileOperation.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioFileSystemMemoryCache.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "platform/win32/plFile.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// The module started with a threaded "HDD" driver and a file system rooted
// in a temporary folder; everything is stopped and removed afterwards.
class uioFileOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/uioFileOperationTestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_EQ(m_module.start(), 0);
        m_driver = new uioPriorityMediaDriver("HDD");
        ASSERT_EQ(m_module.registerMediaDriver(m_driver), 0);
        // One char16_t per UTF-8 byte plus the terminator is enough, because UTF-16 never needs
        // more units than UTF-8 needs bytes.
        std::vector<char16_t> wide(m_root.size() + 1);
        Platform::plUtf8ToUtf16(m_root.c_str(), wide.data(), wide.size());
        // The file system keeps working through the driver given here, so the driver is made and
        // registered first. The fixture deletes neither object; after registration its last
        // dealing with them is stop().
        m_fileSystem = new uioFileSystem(m_driver, wide.data());
        ASSERT_EQ(m_module.registerFileSystem(m_fileSystem), UIO_SUCCESS);
        // The counter is static and may not start at zero, so the tests compare against this
        // baseline rather than a fixed number.
        m_openFilesBefore = uioMediaDriver::getOpenFileCount(UIO_PRIORITY_NORMAL);
    }
    void TearDown() override
    {
        // Taken before stop(), so it shows whether the test itself closed its normal-priority
        // files and not what stopping the module may have tidied up.
        EXPECT_EQ(uioMediaDriver::getOpenFileCount(UIO_PRIORITY_NORMAL), m_openFilesBefore);
        m_module.stop();
        std::filesystem::remove_all(m_root);
        // This count comes from the platform layer below the module, so it also notices a handle
        // that a failed open left behind.
        EXPECT_EQ(Platform::plGetOpenFileCount(), 0u);
    }
    void writeText(const std::string& relative, const std::string& text) const
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next call can open it.
        std::ofstream(m_root + "/" + relative, std::ios::binary) << text;
    }
    std::string readText(const std::string& relative) const
    {
        // A file that cannot be opened reads as an empty string and raises no error, so callers
        // must compare with text that is not empty.
        std::ifstream in(m_root + "/" + relative, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The module is a singleton, so its state outlives one test; that is why each SetUp needs the
    // matching stop() in TearDown.
    uioUtilityFileIO& m_module = uioUtilityFileIO::getInstance();
    uioMediaDriver* m_driver = nullptr;
    uioFileSystem* m_fileSystem = nullptr;
    int32_t m_openFilesBefore = 0;
    std::string m_root;
};

// Counts the calls it gets and where they ran; hands out a buffer only on
// the third request.
class CountingListener : public uioOperationCallback
{
public:
    // Runs on the thread that starts the operation, as the test checks, so these fields need no
    // atomics.
    void onQueued(uioFileOperation*, void** userData) override
    {
        ++queued;
        queuedThread = PSSG::PSSGOS::getCurrentThreadID();
        seenUserData = *userData;
    }
    // Returning false means "not yet" and leads to another request. The counter goes up before the
    // comparison: requests 1 and 2 are turned down, and request 3 hands out storage.
    bool provideReadBuffer(uioFileOperation*, void** buffer, void**) override
    {
        if (++bufferRequests < 3)
            return false;
        *buffer = storage;
        return true;
    }
    // The counter is raised last. A thread that sees the new count through load() is then sure to
    // see the two plain fields written before it as well.
    void onCompleted(uioFileOperation* operation, void**) override
    {
        doneWhenCompleted = operation->isDone();
        completedThread = PSSG::PSSGOS::getCurrentThreadID();
        completed.fetch_add(1);
    }

    // Atomic because the test thread polls it while the driver's thread raises it.
    std::atomic<int32_t> completed{0};
    int32_t queued = 0;
    int32_t bufferRequests = 0;
    bool doneWhenCompleted = false;
    uint32_t queuedThread = 0;
    uint32_t completedThread = 0;
    void* seenUserData = nullptr;
    char storage[64] = {};
};

// Writes, appends to and reads back one file with no options, so each call returns only its final
// result.
TEST_F(uioFileOperationTest, SynchronousWriteAppendReadAndClose)
{
    uioFile* file = nullptr;
    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "log.txt", UIO_OPEN_WRITE, 0, &file), UIO_SUCCESS);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->m_driver, m_driver);
    // Opening without options counts as normal priority, which is the counter that TearDown
    // compares.
    EXPECT_EQ(uioMediaDriver::getOpenFileCount(UIO_PRIORITY_NORMAL), m_openFilesBefore + 1);
    EXPECT_EQ(uioUtilityFileIO::writeFile(nullptr, file, "hello ", 6), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, file), UIO_SUCCESS);

    // The different case must lead to the same file on disk: the text is read back below under the
    // lower-case name and holds both pieces.
    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "LOG.txt", UIO_OPEN_APPEND, 0, &file), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::writeFile(nullptr, file, "world", 5), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, file), UIO_SUCCESS);
    EXPECT_EQ(readText("log.txt"), "hello world");

    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "log.txt", UIO_OPEN_READ, 0, &file), UIO_SUCCESS);
    uint64_t size = 0;
    EXPECT_EQ(uioUtilityFileIO::getFileSize(file, &size), UIO_SUCCESS);
    EXPECT_EQ(size, 11u);
    char buffer[16] = {};
    uint64_t count = 0;
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, file, buffer, 5, UIO_CURRENT_POSITION, &count), UIO_SUCCESS);
    EXPECT_EQ(std::string(buffer, count), "hello");
    // "hello " takes bytes 0 to 5, so offset 6 is the "w". Of the 16 bytes asked for, only 5
    // remain, and a short read is a success with the true count.
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, file, buffer, 16, 6, &count), UIO_SUCCESS);
    EXPECT_EQ(std::string(buffer, count), "world");
    uint64_t position = 0;
    EXPECT_EQ(uioUtilityFileIO::tellFile(file, &position), UIO_SUCCESS);
    // The first read left the position at 5, and the read at an explicit offset did not move it.
    EXPECT_EQ(position, 5u);
    // On a plain file the offset is added to the end: 11 - 2 = 9, which leaves "ld". Sub-files
    // count the other way, with a positive offset going back from the end.
    EXPECT_EQ(uioUtilityFileIO::seekFile(file, -2, UIO_SEEK_END), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, file, buffer, 16, UIO_CURRENT_POSITION, &count), UIO_SUCCESS);
    EXPECT_EQ(std::string(buffer, count), "ld");
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, file), UIO_SUCCESS);

    // Directories and attributes go through the driver too.
    EXPECT_EQ(uioUtilityFileIO::makeDirectory(nullptr, m_fileSystem, "saves"), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::makeDirectory(nullptr, m_fileSystem, "saves"), UIO_ERROR_ALREADY_EXISTS);
    uprFileAttributes attributes;
    EXPECT_EQ(uioUtilityFileIO::getAttributes(nullptr, m_fileSystem, "log.txt", &attributes), UIO_SUCCESS);
    EXPECT_EQ(attributes.size, 11u);
}

// Covers bad arguments and missing files: each gives a specific code, and the out pointer is
// cleared.
TEST_F(uioFileOperationTest, FailuresAreResultCodes)
{
    // Starts from a bogus non-null value, so the null check below proves that the failed open
    // wrote to the pointer.
    uioFile* file = reinterpret_cast<uioFile*>(uintptr_t(1));
    EXPECT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "missing.txt", UIO_OPEN_READ, 0, &file),
              UIO_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, nullptr, UIO_OPEN_READ, 0, &file),
              UIO_ERROR_NULL_POINTER);
    EXPECT_EQ(uioUtilityFileIO::openFile(nullptr, nullptr, "a", UIO_OPEN_READ, 0, &file), UIO_ERROR_NULL_POINTER);
    char buffer[4];
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, nullptr, buffer, 4, 0, nullptr), UIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(uioUtilityFileIO::writeFile(nullptr, nullptr, buffer, 4), UIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, nullptr), UIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(uioUtilityFileIO::seekFile(nullptr, 0, UIO_SEEK_BEGIN), UIO_ERROR_INVALID_HANDLE);
    // The name does not exist either, so this also fixes the order: the null output pointer is
    // reported before the file is looked for.
    EXPECT_EQ(uioUtilityFileIO::getAttributes(nullptr, m_fileSystem, "missing", nullptr), UIO_ERROR_NULL_POINTER);

    writeText("a.txt", "abc");
    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "a.txt", UIO_OPEN_READ, 0, &file), UIO_SUCCESS);
    // With neither a buffer nor options there is no listener to ask for a buffer, hence the code
    // that names the callback.
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, file, nullptr, 4, 0, nullptr), UIO_ERROR_NULL_CALLBACK);
    // The Async form reports the same error through an operation that is already done, not through
    // a null return, so the caller still has to release it.
    uioFileOperation* operation = uioUtilityFileIO::readFileAsync(nullptr, file, nullptr, 4, 0);
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(operation->getResultCode(), UIO_ERROR_NULL_CALLBACK);
    EXPECT_EQ(operation->m_driver, nullptr); // never reached a driver
    operation->release();
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, file), UIO_SUCCESS);

    EXPECT_STREQ(uioGetResultText(0), "Success.");
    EXPECT_STREQ(uioGetResultText(5), "File write-protected");
    EXPECT_STREQ(uioGetResultText(19), "This seek is over 4GB");
    // The first code past the table has to give null, not read beyond it.
    EXPECT_EQ(uioGetResultText(20), nullptr);
}

TEST_F(uioFileOperationTest, AsynchronousOperationsReportThroughTheirListener)
{
    writeText("data.bin", "0123456789");
    // Lives on the stack and is called from another thread, so the test must not return before the
    // last callback has ended.
    CountingListener listener;
    int marker = 0;
    uioOperationOptions options;
    options.priority = UIO_PRIORITY_URGENT;
    options.callback = &listener;
    options.userData = &marker;

    uioFileOperation* open = uioUtilityFileIO::openFileAsync(&options, m_fileSystem, "data.bin", UIO_OPEN_READ, 0);
    ASSERT_NE(open, nullptr);
    open->wait();
    EXPECT_EQ(open->getResult(), 0);
    // An asynchronous open delivers its file through the operation, so the pointer is taken before
    // the operation is released.
    uioFile* file = open->m_openedFile;
    ASSERT_NE(file, nullptr);
    // The priority of the opening call stays with the file.
    EXPECT_EQ(file->m_priority, uint32_t(UIO_PRIORITY_URGENT));
    EXPECT_EQ(listener.queued, 1);
    EXPECT_EQ(listener.queuedThread, PSSG::PSSGOS::getCurrentThreadID());
    EXPECT_EQ(listener.seenUserData, &marker);
    while (open->getRefCount() != 1) // the driver drops its reference right after completing
        PSSG::PSSGOS::sleep(1);
    open->release();

    // A read without a buffer asks the listener until it provides one.
    uioFileOperation* read = uioUtilityFileIO::readFileAsync(&options, file, nullptr, 4, 3);
    ASSERT_NE(read, nullptr);
    read->wait();
    EXPECT_EQ(read->getResultCode(), UIO_SUCCESS);
    // Four bytes from offset 3 of "0123456789" are "3456", and the operation records the
    // listener's storage as its buffer.
    EXPECT_EQ(read->m_bytesRead, 4u);
    EXPECT_EQ(read->m_buffer, listener.storage);
    EXPECT_EQ(std::string(listener.storage, 4), "3456");
    EXPECT_EQ(listener.bufferRequests, 3);
    read->release();

    EXPECT_EQ(uioUtilityFileIO::closeFile(&options, file), UIO_SUCCESS);
    // The test is for exactly two completions, so another asynchronous operation with this
    // listener means raising the number. Waiting here also keeps the listener alive until its
    // callbacks have run.
    while (listener.completed.load() != 2)
        PSSG::PSSGOS::sleep(1);
    EXPECT_TRUE(listener.doneWhenCompleted);
    EXPECT_NE(listener.completedThread, PSSG::PSSGOS::getCurrentThreadID()); // the driver's thread
}

// A sub-file is a window, given by base and size, onto a parent that was opened shared; its
// positions and counts are relative to that window.
TEST_F(uioFileOperationTest, SubFilesReadWithinTheirRange)
{
    // Each byte equals its own offset, and 200 values fit in a byte without repeating, so a single
    // byte tells where a read began.
    std::string bytes(200, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    writeText("pack.kpk", bytes);
    uioFile* parent = nullptr;
    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "pack.kpk", UIO_OPEN_READ, 0, &parent), UIO_SUCCESS);
    uioFile* sub = reinterpret_cast<uioFile*>(uintptr_t(1));
    // The parent was opened with 0 for sharing, which rules out sub-files; the bogus pointer must
    // come back null.
    EXPECT_EQ(uioUtilityFileIO::openSubFile(nullptr, parent, 0, 10, &sub), UIO_ERROR_NEEDS_SHARED);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, parent), UIO_SUCCESS);

    // Opened with 1 for sharing. Such a file has no position to report, so tellFile fails while
    // sub-files become possible.
    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "pack.kpk", UIO_OPEN_READ, 1, &parent), UIO_SUCCESS);
    uint64_t position = 0;
    EXPECT_EQ(uioUtilityFileIO::tellFile(parent, &position), UIO_ERROR_SHARED_NOT_SUPPORTED);

    // Size 50 at base 20, position 40: a read of 100 reports 10.
    ASSERT_EQ(uioUtilityFileIO::openSubFile(nullptr, parent, 20, 50, &sub), UIO_SUCCESS);
    EXPECT_EQ(sub->m_isSubFile, 1);
    EXPECT_EQ(sub->m_fileSystem, m_fileSystem);
    EXPECT_EQ(uioUtilityFileIO::seekFile(sub, 40, UIO_SEEK_BEGIN), UIO_SUCCESS);
    char buffer[100] = {};
    uint64_t count = 0;
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, sub, buffer, 100, UIO_CURRENT_POSITION, &count), UIO_SUCCESS);
    EXPECT_EQ(count, 10u);
    // Base 20 plus position 40 is byte 60 of the parent.
    EXPECT_EQ(buffer[0], char(60));
    EXPECT_EQ(uioUtilityFileIO::tellFile(sub, &position), UIO_SUCCESS);
    EXPECT_EQ(position, 50u);

    // At or past the end: 0 bytes, without the driver.
    uioFileOperation* end = uioUtilityFileIO::readFileAsync(nullptr, sub, buffer, 10, UIO_CURRENT_POSITION);
    EXPECT_TRUE(end->isDone());
    EXPECT_EQ(end->getResultCode(), UIO_SUCCESS);
    EXPECT_EQ(end->m_bytesRead, 0u);
    // No driver on the operation shows that the empty read was settled before anything was queued.
    EXPECT_EQ(end->m_driver, nullptr);
    end->release();

    // Seeks stay inside [0, size].
    EXPECT_EQ(uioUtilityFileIO::seekFile(sub, 51, UIO_SEEK_BEGIN), UIO_ERROR_SEEK_OUT_OF_BOUNDS);
    // Steps from 50 to 49. The failed seek before it left the position alone, and a negative
    // offset is fine from the current position.
    EXPECT_EQ(uioUtilityFileIO::seekFile(sub, -1, UIO_SEEK_CURRENT), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::seekFile(sub, 60, UIO_SEEK_END), UIO_ERROR_SEEK_OUT_OF_BOUNDS);
    // Counted back from the end: 50 - 10 = 40, where 60 above would have landed below zero.
    EXPECT_EQ(uioUtilityFileIO::seekFile(sub, 10, UIO_SEEK_END), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::tellFile(sub, &position), UIO_SUCCESS);
    EXPECT_EQ(position, 40u);
    EXPECT_EQ(uioUtilityFileIO::writeFile(nullptr, sub, buffer, 1), UIO_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, sub), UIO_SUCCESS);

    // Size 100: 50 bytes at offset 80 report 20 and leave the position.
    ASSERT_EQ(uioUtilityFileIO::openSubFile(nullptr, parent, 0, 100, &sub), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, sub, buffer, 50, 80, &count), UIO_SUCCESS);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(buffer[0], char(80));
    EXPECT_EQ(uioUtilityFileIO::tellFile(sub, &position), UIO_SUCCESS);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, sub), UIO_SUCCESS);
    // The sum of base and size wraps round: 2^64 - 5 + 10 gives 5, which would look like a valid
    // end if only the sum were compared.
    EXPECT_EQ(uioUtilityFileIO::openSubFile(nullptr, parent, ~uint64_t(0) - 4, 10, &sub), UIO_ERROR_SEEK_OUT_OF_BOUNDS);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, parent), UIO_SUCCESS);
}

TEST_F(uioFileOperationTest, MemoryCacheFilesRunOnTheCallingThread)
{
    // The cache belongs to the running module, so it exists only between start() and stop().
    uioMemoryCache* cache = m_module.getMemoryCache();
    ASSERT_NE(cache, nullptr);
    const char block[] = "in memory";
    uioFile* file = nullptr;
    // Nine characters, without the terminator, so a read can never return the zero byte.
    ASSERT_EQ(cache->openMemoryBlock(block, 9, true, &file), UIO_SUCCESS);
    char buffer[32] = {};
    uint64_t count = 0;
    uioFileOperation* read = uioUtilityFileIO::readFileAsync(nullptr, file, buffer, 32, 3);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isDone()); // the immediate driver ran it while queuing
    EXPECT_EQ(read->getResultCode(), UIO_SUCCESS);
    // From offset 3 of 9 bytes only 6 remain, although 32 were asked for.
    EXPECT_EQ(read->m_bytesRead, 6u);
    // The one reference left is the caller's; there is no wait for a driver to drop its own, as
    // there is with the threaded one.
    EXPECT_EQ(read->getRefCount(), 1);
    read->release();
    EXPECT_EQ(std::string(buffer), "memory");

    // A sub-file of a memory block: the count is capped at the range.
    uioFile* sub = nullptr;
    ASSERT_EQ(uioUtilityFileIO::openSubFile(nullptr, file, 3, 3, &sub), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, sub, buffer, 32, UIO_CURRENT_POSITION, &count), UIO_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "mem");
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, sub), UIO_SUCCESS);
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, file), UIO_SUCCESS);
}

TEST_F(uioFileOperationTest, OpenReaderOpensFolderSlashName)
{
    // The folder is "Logs" on disk and "logs" in the call, so the folder part is matched without
    // regard to case too.
    std::filesystem::create_directories(m_root + "/Logs");
    writeText("Logs/old.txt", "abcdef");
    uioFileReader* reader = m_fileSystem->openReader("old.txt", "logs", UIO_OPEN_READ, UIO_PRIORITY_NORMAL);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isReading());
    EXPECT_EQ(reader->size(), 6u);
    EXPECT_TRUE(reader->close());
    // The reader belongs to the caller, and closing it does not free it.
    delete reader;
    // A missing file gives a null pointer, not a reader in a closed state.
    EXPECT_EQ(m_fileSystem->openReader("none.txt", "logs", UIO_OPEN_READ, UIO_PRIORITY_NORMAL), nullptr);
}

// Runs without the fixture because it starts and stops the module itself.
TEST(uioUtilityFileIOTest, ModuleJoinsTheListAndStartsOnce)
{
    uioUtilityFileIO& module = uioUtilityFileIO::getInstance();
    PSSG::PUtilityRegistration::s_registerAll();
    PSSG::PUtilityRegistration* record = PSSG::PUtilityRegistration::s_find("uioUtilityFileIO");
    // The registry finds the singleton itself, not a copy or a wrapper, so starting one starts the
    // other.
    ASSERT_EQ(record, &module);
    EXPECT_EQ(record->getPriority(), 255u);
    // Remembered so that the test can leave the module as it found it.
    const bool wasStarted = module.isStarted();
    EXPECT_EQ(module.start(), 0);
    uioMemoryCache* cache = module.getMemoryCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(module.start(), 0);
    // A second start succeeds but must keep the existing cache, since files may be open in it.
    EXPECT_EQ(module.getMemoryCache(), cache);
    EXPECT_STREQ(module.getFirstMediaDriver()->getName(), "Memory Cache");
    EXPECT_EQ(module.getFirstFileSystem(), cache);
    EXPECT_EQ(module.stop(), 0);
    EXPECT_EQ(module.getMemoryCache(), nullptr);
    EXPECT_EQ(module.getFirstMediaDriver(), nullptr);
    // Stopping a stopped module is a success too, so callers need not keep track.
    EXPECT_EQ(module.stop(), 0);
    if (wasStarted)
        module.start();
}

} // namespace
