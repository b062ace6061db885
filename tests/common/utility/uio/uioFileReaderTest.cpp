// The file reader's gzip helpers (with the bad-image cases), the I/O
// allocator's budgets, whole-file loads through a running "HDD" driver, and
// the reader's stream operations. gzip fixtures are made here with zlib.
#include "common/utility/uio/uioFileReader.h"

#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>
#include <zlib.h>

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
// A gzip (windowBits 31) or zlib (15) image of data.
std::vector<uint8_t> compress(const std::string& data, int windowBits = 31)
{
    // Adding 16 to the largest window size of 15 makes zlib write a gzip header and trailer
    // instead of its own.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The output is large enough for any input of this size, so one deflate call with Z_FINISH
    // must end the stream; any other return fails the check below.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())) + 32);
    // The cast only satisfies zlib's pointer type; deflate does not change its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out is the real length, and it is read before deflateEnd gives up the stream state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Repeatable text that compresses well without being uniform: the numbers run 0, 919, 838 and so
// on. The last line is cut to reach the exact size.
std::string sampleText(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the sample;\n";
    text.resize(size);
    return text;
}

// Overwrites the last four bytes, where gzip keeps the inflated size with the lowest byte first:
// 4096 becomes 00 10 00 00. The image must have at least four bytes.
void setTrailer(std::vector<uint8_t>& image, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        image[image.size() - 4 + i] = uint8_t(size >> (8 * i));
}
} // namespace

// ---- gzip -------------------------------------------------------------------

// A budget for the inflated data as a loader of large files gives it.
constexpr uint64_t c_budget = uint64_t(256) << 20;

// getGzipSize trusts the trailer only within limits, so the table pairs short, foreign and
// exaggerated images with the size expected back.
TEST(uioFileReaderGzipTest, GetGzipSizeTable)
{
    // Just the two magic bytes and a trailer; the other bytes stay zero, so acceptance here rests
    // on the magic, the length and the claimed size, not on a valid stream.
    std::vector<uint8_t> twenty(20, 0);
    twenty[0] = 0x1F;
    twenty[1] = 0x8B;
    setTrailer(twenty, 4096);
    const std::vector<uint8_t> zlibHeader = compress("abc", 15);
    // At a ratio of 1032 to 1, 20 bytes can inflate to at most 20640, far below the claimed
    // 4294967295.
    std::vector<uint8_t> lying = twenty;
    setTrailer(lying, 0xFFFFFFFFu); // a 20-byte file claiming 4 GiB

    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool expected;
        uint64_t size;
    };
    const Case cases[] = {
        {"20-byte gzip image", twenty, true, 4096},
        {"20-byte gzip image past the caller's budget", twenty, false, 0},
        {"one byte", {0x1F}, false, 0},
        {"two bytes of magic only", {0x1F, 0x8B}, false, 0},
        {"three bytes", {0x1F, 0x8B, 0x08}, false, 0},
        {"17 bytes, one short of a member", std::vector<uint8_t>(twenty.begin(), twenty.begin() + 17), false, 0},
        {"zlib header", zlibHeader, false, 0},
        {"trailer beyond the deflate ratio", lying, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A value that no case expects, so a refusal that forgets to write 0 is noticed.
        uint64_t size = 12345;
        // The case's name picks its budget: a name containing "budget" gets 4095, one byte less
        // than the trailer claims. Renaming a case can therefore change what it tests.
        const uint64_t budget = std::strstr(c.name, "budget") != nullptr ? 4095 : c_budget;
        EXPECT_EQ(uioFileReader::getGzipSize(c.data.data(), c.data.size(), budget, &size), c.expected);
        EXPECT_EQ(size, c.size);
        // What starts like gzip is never to be taken for plain data.
        EXPECT_EQ(uioFileReader::isGzipImage(c.data.data(), c.data.size()), c.data.size() >= 18 && c.data[0] == 0x1F);
    }
    // A null pointer is refused even with a plausible length, and the size is still set to 0.
    uint64_t size = 1;
    EXPECT_FALSE(uioFileReader::getGzipSize(nullptr, 100, c_budget, &size));
    EXPECT_EQ(size, 0u);

    // The cap: the deflate ratio, then the caller's budget.
    EXPECT_EQ(uioFileReader::getGzipSizeLimit(100, c_budget), 103200u);
    // The ratio would allow 2^40 * 1032 bytes, so the smaller budget decides; for 100 bytes the
    // ratio gives 103200 and decides instead.
    EXPECT_EQ(uioFileReader::getGzipSizeLimit(uint64_t(1) << 40, c_budget), c_budget);
}

// inflateBuffer succeeds only if the stream is intact and fills the destination exactly, so a
// caller can take true to mean complete data.
TEST(uioFileReaderGzipTest, InflatesAWholeImageAndRefusesBadOnes)
{
    const std::string text = sampleText(100000);
    const std::vector<uint8_t> image = compress(text);
    uint64_t size = 0;
    // The normal order of calls: ask for the size, allocate that much, then inflate with the same
    // size.
    ASSERT_TRUE(uioFileReader::getGzipSize(image.data(), image.size(), c_budget, &size));
    ASSERT_EQ(size, text.size());
    std::vector<char> out(size);
    ASSERT_TRUE(uioFileReader::inflateBuffer(image.data(), image.size(), out.data(), size));
    EXPECT_EQ(std::string(out.begin(), out.end()), text);

    // zlib images are recognised too.
    const std::vector<uint8_t> zlibImage = compress(text, 15);
    // getGzipSize refuses this image, as it has no gzip header, so the caller must know the
    // inflated size from elsewhere.
    EXPECT_TRUE(uioFileReader::inflateBuffer(zlibImage.data(), zlibImage.size(), out.data(), size));

    // The altered bytes lie after the 10-byte header and well before the trailer, so the size
    // still reads as valid and only inflating reveals the damage.
    std::vector<uint8_t> corrupt = image;
    for (size_t i = 20; i < 60; ++i)
        corrupt[i] ^= 0xA5;
    const std::vector<uint8_t> truncated(image.begin(), image.begin() + image.size() / 2);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        uint64_t destinationSize;
    };
    // A size 10 too large leaves the buffer unfilled when the stream ends, and a size 10 too small
    // fills it before the end. Both must fail, as must input without a known header.
    const Case cases[] = {
        {"corrupt stream", corrupt, size},
        {"truncated stream", truncated, size},
        {"trailer larger than the data", image, size + 10},
        {"trailer smaller than the data", image, size - 10},
        {"not compressed at all", std::vector<uint8_t>(text.begin(), text.begin() + 200), size},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<char> destination(c.destinationSize + 1);
        EXPECT_FALSE(uioFileReader::inflateBuffer(c.data.data(), c.data.size(), destination.data(), c.destinationSize));
    }

    // An empty file still has to end its stream.
    const std::vector<uint8_t> empty = compress("");
    ASSERT_TRUE(uioFileReader::getGzipSize(empty.data(), empty.size(), c_budget, &size));
    EXPECT_EQ(size, 0u);
    // Nothing is written for a size of 0, so a null destination is allowed.
    EXPECT_TRUE(uioFileReader::inflateBuffer(empty.data(), empty.size(), nullptr, 0));
    // A size of 0 is no shortcut to success: the stream is still followed and found not to end.
    EXPECT_FALSE(uioFileReader::inflateBuffer(truncated.data(), truncated.size(), nullptr, 0));
}

// ---- I/O allocator ----------------------------------------------------------

class uioAllocatorTest : public ::testing::Test
{
protected:
    // A new allocator for each test, so that the exact byte counts below start from zero.
    void SetUp() override
    {
        uioAllocator::startAllocator();
        ASSERT_NE(uioAllocator::s_instance, nullptr);
    }
    void TearDown() override { uioAllocator::stopAllocator(); }
};

// Class 1 has a budget of 32 MiB. The test fills most of it and then tries a request that merely
// came too late and one that could never fit.
TEST_F(uioAllocatorTest, BudgetRefusesWhatDoesNotFitButServesOversizedRequests)
{
    uioAllocator* allocator = uioAllocator::s_instance;
    const uint64_t mib = 1 << 20;
    void* held = allocator->allocate(30 * mib, false, 1);
    ASSERT_NE(held, nullptr);
    // 30 + 4 = 34 MiB goes over the budget, so the answer is null and the count stays at 30.
    EXPECT_EQ(allocator->allocate(4 * mib, false, 1), nullptr);
    EXPECT_EQ(allocator->getBytesInUse(1), 30 * mib);
    void* oversized = allocator->allocateWorkBuffer(40 * mib); // alone above the 32 MiB budget
    EXPECT_NE(oversized, nullptr);
    // Work buffers count towards class 1 as well: 30 + 40 = 70 MiB, which is above the budget
    // while the oversized block lives.
    EXPECT_EQ(allocator->getBytesInUse(1), 70 * mib);
    EXPECT_EQ(allocator->allocate(1, false, 2), nullptr); // no such class

    allocator->free(oversized);
    allocator->free(held);
    EXPECT_EQ(allocator->getBytesInUse(1), 0u);
    // The same 4 MiB that were refused above fit once the other blocks are returned, so freeing
    // gives the budget back.
    void* again = allocator->allocate(4 * mib, false, 1);
    EXPECT_NE(again, nullptr);
    allocator->free(again);
}

TEST_F(uioAllocatorTest, PagedBlocksAreWholePagesAndUnknownAddressesAreIgnored)
{
    uioAllocator* allocator = uioAllocator::s_instance;
    void* paged = allocator->allocate(5000, true, 0);
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(paged) % 4096, 0u);
    // 5000 bytes round up to two pages of 4096, and the rounded size is what counts against the
    // class.
    EXPECT_EQ(allocator->getBytesInUse(0), 8192u);
    // The last byte of the second page is written to show that the whole rounded range can be
    // used.
    static_cast<char*>(paged)[8191] = 1;

    int notOurs = 0;
    // An address the allocator did not hand out changes neither the byte count nor the number of
    // blocks.
    allocator->free(&notOurs);
    allocator->free(nullptr);
    EXPECT_EQ(allocator->getBytesInUse(0), 8192u);
    EXPECT_EQ(allocator->getAllocationCount(), 1u);
    allocator->free(paged);
    EXPECT_EQ(allocator->getBytesInUse(0), 0u);
    EXPECT_EQ(allocator->getAllocationCount(), 0u);
}

// ---- Whole-file loads and the reader over a disk folder ---------------------

namespace
{
// The open function is a plain function pointer with no context argument, so the file system
// reaches it through this global, set in SetUp and cleared in TearDown.
uioFileSystem* s_loadFileSystem = nullptr;

// Stands in for the path resolver: every name lies in the test folder.
uioFileOperation* openInFolder(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                               CommonCore::tvString* location)
{
    // Null stands for a name that no mounted entry provides, which differs from a file whose open
    // fails later.
    if (std::strcmp(name.c_str(), "nowhere.bin") == 0)
        return nullptr;
    // A recognisable text that the tests look for in the callback, to show that the location is
    // passed on.
    if (location != nullptr)
        *location = "<test folder>";
    // Only starts the open. A missing file therefore still returns an operation, and its failure
    // arrives later from the driver.
    return uioUtilityFileIO::openFileAsync(options, s_loadFileSystem, name.c_str(), UIO_OPEN_READ, 0);
}

// Filled in by onLoaded, possibly on another thread. The other fields may be read only once calls
// is no longer zero.
struct LoadResult
{
    std::atomic<int32_t> calls{0};
    std::vector<char> data;
    bool gotBuffer = false;
    std::string location;
};

// The callback owns the buffer: it copies the bytes and then gives the block back to the
// allocator, or the byte counts checked later would not return to zero. A null buffer means that
// the load failed.
void onLoaded(void* buffer, uint64_t byteCount, const char* location, void* userData)
{
    LoadResult* result = static_cast<LoadResult*>(userData);
    result->gotBuffer = buffer != nullptr;
    if (buffer != nullptr)
    {
        const char* bytes = static_cast<const char*>(buffer);
        result->data.assign(bytes, bytes + byteCount);
        uioAllocator::s_instance->free(buffer);
    }
    result->location = location != nullptr ? location : "";
    // Raised last, so that a thread which sees the call also sees the data, flag and location
    // stored before it.
    result->calls.fetch_add(1);
}

// Polls without a limit, so a load that never calls back shows up as a hanging test.
void waitForCall(const LoadResult& result)
{
    while (result.calls.load() == 0)
        PSSG::PSSGOS::sleep(1);
}
} // namespace

class uioFileLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "uioLoadXXXXXX").string();
        // mkdtemp writes the final name into the string's own storage, so m_root is taken only
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // The allocator is started before the driver and stopped after it, because loads running
        // on the driver take their buffers from it.
        uioAllocator::startAllocator();
        m_driver = new uioPriorityMediaDriver("HDD");
        ASSERT_EQ(m_driver->initialize(), PSSG::PE_RESULT_NO_ERROR);
        ASSERT_EQ(m_driver->startThread(), PSSG::PE_RESULT_NO_ERROR);
        // Widens one byte to one char16_t, which holds for a path in plain ASCII.
        const std::u16string root16(m_root.begin(), m_root.end());
        m_fileSystem = new uioFileSystem(m_driver, root16.c_str());
        s_loadFileSystem = m_fileSystem;
        uioFileReader::setFileOpenFunction(&openInFolder);
    }
    void TearDown() override
    {
        // The hook goes first, so no new load can open files here. The thread is then asked to
        // stop and waited for before the driver and the file system it uses are deleted.
        uioFileReader::setFileOpenFunction(nullptr);
        m_driver->requestStop();
        m_driver->waitForThread();
        m_driver->shutdown();
        delete m_driver;
        delete m_fileSystem;
        s_loadFileSystem = nullptr;
        uioAllocator::stopAllocator();
        // With an error code, remove_all reports trouble here instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    void write(const std::string& name, const void* data, size_t size)
    {
        std::ofstream out(m_root + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
    }

    std::string m_root;
    uioPriorityMediaDriver* m_driver = nullptr;
    uioFileSystem* m_fileSystem = nullptr;
};

TEST_F(uioFileLoadTest, GzipFileIsReadWholeAndInflated)
{
    const std::string text = sampleText(300000);
    const std::vector<uint8_t> image = compress(text);
    write("level.gz", image.data(), image.size());

    LoadResult result;
    // The load delivers the compressed bytes as they lie on disk; sizing and inflating are left to
    // the caller, as below.
    uioFileReader::loadFileAsync(CommonCore::tvFileName("level.gz"), c_budget, UIO_PRIORITY_NORMAL, &result, &onLoaded);
    waitForCall(result);
    ASSERT_TRUE(result.gotBuffer);
    EXPECT_EQ(result.location, "<test folder>");
    // The completion may come on the driver's thread or, when the read ends
    // before the starting call returns, on the caller's: either is correct.
    ASSERT_EQ(result.data.size(), image.size());

    uint64_t size = 0;
    ASSERT_TRUE(uioFileReader::getGzipSize(result.data.data(), result.data.size(), c_budget, &size));
    std::vector<char> inflated(size);
    ASSERT_TRUE(uioFileReader::inflateBuffer(result.data.data(), result.data.size(), inflated.data(), size));
    EXPECT_EQ(std::string(inflated.begin(), inflated.end()), text);

    // The callback runs before the load has finished its own clean-up, so the byte count is
    // checked only when no load is pending.
    while (uioFileReader::getPendingLoadCount() != 0)
        PSSG::PSSGOS::sleep(1);
    EXPECT_EQ(uioAllocator::s_instance->getBytesInUse(0), 0u);
    EXPECT_EQ(result.calls.load(), 1);
}

TEST_F(uioFileLoadTest, LoadsThatCannotSucceedCallBackOnceWithNothing)
{
    // No mounted entry: at once, on the calling thread.
    LoadResult unknown;
    uioFileReader::loadFileAsync(CommonCore::tvFileName("nowhere.bin"), c_budget, UIO_PRIORITY_NORMAL, &unknown,
                                 &onLoaded);
    // Checked without waiting, since the callback must have run before loadFileAsync returned.
    EXPECT_EQ(unknown.calls.load(), 1);
    EXPECT_FALSE(unknown.gotBuffer);

    // The open fails on the driver.
    LoadResult missing;
    uioFileReader::loadFileAsync(CommonCore::tvFileName("missing.bin"), c_budget, UIO_PRIORITY_NORMAL, &missing,
                                 &onLoaded);
    waitForCall(missing);
    EXPECT_FALSE(missing.gotBuffer);
    // The open function did supply a location, yet a load whose file cannot be opened reports
    // none.
    EXPECT_EQ(missing.location, "");

    // Many loads at once each call back exactly once.
    const std::string text = sampleText(5000);
    write("many.bin", text.data(), text.size());
    // Built in place at its full size: the atomic makes LoadResult neither copyable nor movable,
    // so this vector cannot grow.
    std::vector<LoadResult> results(20);
    for (LoadResult& result : results)
        uioFileReader::loadFileAsync(CommonCore::tvFileName("many.bin"), c_budget, UIO_PRIORITY_HIGH, &result,
                                     &onLoaded);
    for (LoadResult& result : results)
    {
        waitForCall(result);
        EXPECT_EQ(std::string(result.data.begin(), result.data.end()), text);
    }
    while (uioFileReader::getPendingLoadCount() != 0)
        PSSG::PSSGOS::sleep(1);
    // With no load pending any more, no late second callback can come, so the count is final.
    for (LoadResult& result : results)
        EXPECT_EQ(result.calls.load(), 1);
}

// A file past the caller's limit is refused once it is open, before any
// buffer is taken: a sparse file of 5 GiB costs nothing to refuse.
TEST_F(uioFileLoadTest, FilesPastTheCallersLimitAreRefusedBeforeReading)
{
    const std::string text = sampleText(5000);
    write("small.bin", text.data(), text.size());
    {
        std::ofstream(m_root + "/huge.pgz", std::ios::binary);
    }
    // Extends the empty file to 5 GiB without writing data, so on common file systems it takes
    // almost no disk space.
    std::filesystem::resize_file(m_root + "/huge.pgz", uint64_t(5) << 30);

    struct Case
    {
        const char* name;
        uint64_t limit;
        bool loads;
    };
    // The limit is inclusive: 5000 bytes load with a limit of 5000 and are refused with 4999. The
    // third case is 5 GiB against 256 MiB.
    const Case cases[] = {
        {"small.bin", 5000, true},
        {"small.bin", 4999, false},
        {"huge.pgz", c_budget, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadResult result;
        uioFileReader::loadFileAsync(CommonCore::tvFileName(c.name), c.limit, UIO_PRIORITY_NORMAL, &result, &onLoaded);
        waitForCall(result);
        EXPECT_EQ(result.gotBuffer, c.loads);
        // Also needed because result dies at the end of each round, and nothing may still refer to
        // it by then.
        while (uioFileReader::getPendingLoadCount() != 0)
            PSSG::PSSGOS::sleep(1);
        EXPECT_EQ(uioAllocator::s_instance->getBytesInUse(0), 0u);
    }
}

// Follows one reader through reads and relative and absolute seeks, then checks that each call
// after close gives zero or false.
TEST_F(uioFileLoadTest, ReaderStreamsAFileAndAnswersNothingOnceClosed)
{
    const std::string text = sampleText(1000);
    write("stream.txt", text.data(), text.size());
    uioFile* file = nullptr;
    ASSERT_EQ(uioUtilityFileIO::openFile(nullptr, m_fileSystem, "stream.txt", UIO_OPEN_READ, 0, &file), UIO_SUCCESS);
    // The file is opened first and then handed to the reader, whose close() ends its use; the test
    // never closes the file itself.
    uioFileReader* reader = m_fileSystem->createReader(file, UIO_PRIORITY_NORMAL, "stream.txt", m_root.c_str(), true);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isOpen());
    EXPECT_EQ(reader->size(), text.size());

    char buffer[100];
    EXPECT_EQ(reader->read(buffer, 100), 100u);
    EXPECT_EQ(std::string(buffer, 100), text.substr(0, 100));
    EXPECT_EQ(reader->position(), 100u);
    // Back from 100 to 50, so the next ten bytes must match the text from 50.
    EXPECT_TRUE(reader->seekFromCurrent(-50));
    EXPECT_EQ(reader->read(buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), text.substr(50, 10));
    EXPECT_TRUE(reader->seekFromStart(995));
    // Only 5 of the 1000 bytes lie after 995, and a short read returns the true count.
    EXPECT_EQ(reader->read(buffer, 100), 5u);
    EXPECT_GE(reader->getReadTime(), 0.0);

    EXPECT_TRUE(reader->close());
    EXPECT_FALSE(reader->isOpen());
    EXPECT_EQ(reader->size(), 0u);
    EXPECT_EQ(reader->position(), 0u);
    EXPECT_EQ(reader->read(buffer, 10), 0u);
    EXPECT_FALSE(reader->write("x", 1));
    EXPECT_FALSE(reader->seekFromStart(0));
    // A second close has nothing left to do and says so with false.
    EXPECT_FALSE(reader->close());
    delete reader;
}
