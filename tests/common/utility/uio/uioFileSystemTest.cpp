/*
 * Checks the disk file system and the memory cache by calling them directly, with no driver and so
 * no operations or threads. Both answer the same interface, so the tests compare how each treats
 * paths, positions, limits and result codes. The disk tests work in a temporary folder and often
 * look at the real file afterwards; the cache tests use a ten-byte block. A file from open or
 * openMemoryBlock goes back to close on the same object, and for rewritten files close is also the
 * step that settles the final length.
 */
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioFileSystemMemoryCache.h"
#include "platform/win32/plFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Tarvel;

namespace
{
// UTF-16 never needs more units than UTF-8 needs bytes, so the text length plus a terminator is
// enough.
std::u16string toWide(const std::string& text)
{
    std::vector<char16_t> wide(text.size() + 1);
    Platform::plUtf8ToUtf16(text.c_str(), wide.data(), wide.size());
    return std::u16string(wide.data());
}

// Converts through a fixed buffer of 4096 bytes, so it suits paths up to that length only.
std::string narrowOf(const CommonCore::tvUniString& text)
{
    std::vector<char> narrow(4096);
    Platform::plUtf16ToUtf8(text.c_str(), narrow.data(), narrow.size());
    return std::string(narrow.data());
}

// A file system rooted in a temporary folder that the test removes.
class uioFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/uioFileSystemTestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // Built without a driver: the methods are called straight on the test's thread, and the
        // test deletes the object itself.
        m_fileSystem = new uioFileSystem(nullptr, toWide(m_root).c_str());
    }
    void TearDown() override
    {
        delete m_fileSystem;
        std::filesystem::remove_all(m_root);
        // Each file a test opens must be closed by then, even where the close was made to fail.
        EXPECT_EQ(Platform::plGetOpenFileCount(), 0u);
    }
    std::string diskPath(const std::string& relative) const { return m_root + "/" + relative; }
    void writeText(const std::string& relative, const std::string& text) const
    {
        std::ofstream(diskPath(relative), std::ios::binary) << text;
    }
    std::string readText(const std::string& relative) const
    {
        std::ifstream in(diskPath(relative), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Uses the two calls as a pair: the first gives the length, the second fills a buffer of that
    // length plus one. The buffer starts full of 'x', so the builder has to write the terminator
    // itself.
    std::string nativePath(uioFileSystemInterface* fileSystem, const char* path) const
    {
        const uint32_t length = uint32_t(std::strlen(path));
        std::vector<char> out(fileSystem->getNativePathLength(path, length) + 1, 'x');
        fileSystem->buildNativePath(out.data(), path, length);
        return std::string(out.data());
    }

    std::string m_root;
    uioFileSystem* m_fileSystem = nullptr;
};

TEST_F(uioFileSystemTest, NativePathsCarryPrefixRootAndSingleBackslashes)
{
    char directory[4096];
    ASSERT_NE(getcwd(directory, sizeof(directory)), nullptr);
    // Without a root, paths are relative to the current directory, which therefore appears in the
    // expected strings.
    uioFileSystem current(nullptr, nullptr);
    EXPECT_TRUE(current.isRootRelative());
    EXPECT_EQ(nativePath(&current, "data/a.txt"), std::string("\\\\?\\") + directory + "\\data\\a.txt");
    // Runs of separators shrink to one, whichever kind they are and even if mixed.
    EXPECT_EQ(nativePath(&current, "a//b\\\\c"), std::string("\\\\?\\") + directory + "\\a\\b\\c");
    EXPECT_EQ(narrowOf(current.getFullPath("x/./y")), std::string("\\\\?\\") + directory + "\\x\\y");

    // An absolute root gets a separator before the path.
    EXPECT_FALSE(m_fileSystem->isRootRelative());
    // The path's own leading slash does not add a second separator. The root is joined as it was
    // given, with its forward slashes.
    EXPECT_EQ(nativePath(m_fileSystem, "/a.txt"), "\\\\?\\" + m_root + "\\a.txt");

    // A writable array, because the separators are replaced in place; one character replaces one,
    // so the length stays 5.
    char separators[] = "a/b/c";
    EXPECT_EQ(m_fileSystem->normaliseSeparators(separators, 5), 5u);
    EXPECT_STREQ(separators, "a\\b\\c");
}

// No ".." component is joined to the root, wherever it stands: every
// operation that takes a path fails and nothing outside the root is touched.
TEST_F(uioFileSystemTest, PathsWithParentComponentsAreRefused)
{
    const std::string outside = "uioFileSystemTestOutside.txt";
    // Clears what an earlier run may have left, so that the existence check after the loop speaks
    // for this run only.
    std::filesystem::remove(std::filesystem::path(m_root).parent_path() / outside);
    for (const std::string& path : {"../" + outside, "..\\" + outside, "sub/../../" + outside,
                                    std::string("packs/../a.txt"), std::string("sub/..")})
    {
        SCOPED_TRACE(path);
        // A refused path is built as an empty string, which the operations below then turn into
        // failures.
        EXPECT_EQ(nativePath(m_fileSystem, path.c_str()), "");
        uioFile* file = nullptr;
        // Opened for writing because that mode would create the file if the path got through. Even
        // "packs/../a.txt", which would end up inside the root, is refused.
        EXPECT_NE(m_fileSystem->open(path.c_str(), UIO_OPEN_WRITE, 0, &file), UIO_SUCCESS);
        EXPECT_EQ(file, nullptr);
        uprFileAttributes attributes;
        EXPECT_NE(m_fileSystem->getAttributes(path.c_str(), &attributes), UIO_SUCCESS);
        EXPECT_NE(m_fileSystem->makeDirectory(path.c_str()), UIO_SUCCESS);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_root).parent_path() / outside));
    // Names that only begin or end with dots stay names.
    EXPECT_EQ(nativePath(m_fileSystem, "..a/b../..."), "\\\\?\\" + m_root + "\\..a\\b..\\...");
    uioFile* file = nullptr;
    // The "." component is dropped and "..name" is kept whole as a file name.
    ASSERT_EQ(m_fileSystem->open("./..name", UIO_OPEN_WRITE, 0, &file), UIO_SUCCESS);
    m_fileSystem->close(file);
    EXPECT_TRUE(std::filesystem::exists(diskPath("..name")));
}

TEST_F(uioFileSystemTest, OpenResultCodes)
{
    writeText("locked.txt", "x");
    // Readable but not writable, so both the rewrite and the append mode must report write
    // protection.
    chmod(diskPath("locked.txt").c_str(), 0444);
    struct Case
    {
        const char* path;
        uint32_t mode;
        uioEResult result;
    } cases[] = {
        {"missing.txt", UIO_OPEN_READ, UIO_ERROR_FILE_NOT_FOUND},
        {"nofolder/missing.txt", UIO_OPEN_READ, UIO_ERROR_FILE_NOT_FOUND},
        {"locked.txt", UIO_OPEN_WRITE, UIO_ERROR_WRITE_PROTECTED},
        {"locked.txt", UIO_OPEN_APPEND, UIO_ERROR_WRITE_PROTECTED},
        {"nofolder/new.txt", UIO_OPEN_WRITE, UIO_ERROR_FILE_NOT_FOUND},
        {"locked.txt", 7, UIO_ERROR_NOT_SUPPORTED},
        {nullptr, UIO_OPEN_READ, UIO_ERROR_NULL_POINTER},
    };
    for (const Case& c : cases)
    {
        // A bogus pointer that each failing open has to reset to null.
        uioFile* file = reinterpret_cast<uioFile*>(uintptr_t(1));
        // The path is replaced in the message when null, since a null character pointer must not
        // be streamed.
        EXPECT_EQ(m_fileSystem->open(c.path, c.mode, 0, &file), c.result) << (c.path ? c.path : "null");
        EXPECT_EQ(file, nullptr);
    }
}

TEST_F(uioFileSystemTest, OpenFindsNamesWhateverTheirCaseOnDisk)
{
    // Folders and file are in mixed case on disk while the calls use other spellings, so each
    // component of the path has to be matched, not just the last.
    std::filesystem::create_directories(diskPath("Data/Levels"));
    writeText("Data/Levels/Town.PGZ", "0123456789");
    uioFile* file = nullptr;
    ASSERT_EQ(m_fileSystem->open("data/levels/town.pgz", UIO_OPEN_READ, 0, &file), UIO_SUCCESS);
    EXPECT_EQ(file->m_size, 10u);
    EXPECT_EQ(file->m_fileSystem, m_fileSystem);
    EXPECT_NE(file->m_fileNumber, 0u);
    m_fileSystem->close(file);

    uprFileAttributes attributes;
    // Attributes use the same lookup as open, here with yet another spelling.
    EXPECT_EQ(m_fileSystem->getAttributes("DATA/levels/town.pgz", &attributes), UIO_SUCCESS);
    EXPECT_EQ(attributes.size, 10u);
    EXPECT_NE(attributes.lastWriteTime, 0u);
    EXPECT_NE(attributes.creationTime, 0u);
    EXPECT_EQ(m_fileSystem->getAttributes("data/none.pgz", &attributes), UIO_ERROR_FILE_NOT_FOUND);
}

// A read at an offset leaves the position alone, while a read at the current position moves it; a
// shared file has only the first kind.
TEST_F(uioFileSystemTest, ReadsAtOffsetKeepThePositionAndSharedFilesNeedOffsets)
{
    writeText("f.bin", "0123456789");
    uioFile* file = nullptr;
    ASSERT_EQ(m_fileSystem->open("f.bin", UIO_OPEN_READ, 0, &file), UIO_SUCCESS);
    char buffer[16] = {};
    uint64_t count = 0;
    ASSERT_EQ(m_fileSystem->seek(file, 2, UIO_SEEK_BEGIN), UIO_SUCCESS);
    EXPECT_EQ(m_fileSystem->read(file, buffer, 4, 5, &count, nullptr), UIO_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "5678");
    uint64_t position = 0;
    EXPECT_EQ(m_fileSystem->tell(file, &position), UIO_SUCCESS);
    // Still where the seek put it, although the read covered bytes 5 to 8.
    EXPECT_EQ(position, 2u);
    // Past the end: what is there, truthfully counted.
    EXPECT_EQ(m_fileSystem->read(file, buffer, 16, 8, &count, nullptr), UIO_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_fileSystem->read(file, buffer, 16, UIO_CURRENT_POSITION, &count, nullptr), UIO_SUCCESS);
    // Reading from position 2 of 10 gives 8 bytes, which also shows that the read at offset 8 did
    // not move the position.
    EXPECT_EQ(count, 8u);
    // A seek before the start is reported with the alignment code, not with the out-of-bounds code
    // that the cache uses.
    EXPECT_EQ(m_fileSystem->seek(file, -1, UIO_SEEK_BEGIN), UIO_ERROR_ALIGNMENT);
    // The buffer has only 16 bytes, so the size must be refused before any data moves.
    EXPECT_EQ(m_fileSystem->readAtCurrent(file, buffer, uint64_t(1) << 31, &count), UIO_ERROR_READ_TOO_LARGE);
    EXPECT_EQ(m_fileSystem->write(file, buffer, uint64_t(1) << 31), UIO_ERROR_WRITE_TOO_LARGE);
    m_fileSystem->close(file);

    ASSERT_EQ(m_fileSystem->open("f.bin", UIO_OPEN_READ, 1, &file), UIO_SUCCESS);
    EXPECT_EQ(m_fileSystem->read(file, buffer, 4, UIO_CURRENT_POSITION, &count, nullptr),
              UIO_ERROR_SHARED_NOT_SUPPORTED);
    EXPECT_EQ(m_fileSystem->read(file, buffer, 4, 0, &count, nullptr), UIO_SUCCESS);
    m_fileSystem->close(file);
}

// An unbuffered file accepts only lengths and offsets that are multiples of the sector size, and
// the buffer is aligned to a sector as well.
TEST_F(uioFileSystemTest, UnbufferedReadsNeedWholeSectors)
{
    writeText("big.bin", std::string(3 * 4096, 'z'));
    uioFile* file = nullptr;
    ASSERT_EQ(m_fileSystem->open("big.bin", UIO_OPEN_READ_UNBUFFERED, 0, &file), UIO_SUCCESS);
    EXPECT_EQ(file->m_isUnbuffered, 1);
    const uint32_t sector = m_fileSystem->getSectorSize();
    // aligned_alloc wants a size that is a multiple of the alignment, hence two whole sectors.
    void* buffer = std::aligned_alloc(sector, sector * 2);
    uint64_t count = 0;
    // One byte more than a sector is refused although the buffer could hold it.
    EXPECT_EQ(m_fileSystem->readAtCurrent(file, buffer, sector + 1, &count), UIO_ERROR_ALIGNMENT);
    EXPECT_EQ(m_fileSystem->readAtCurrent(file, buffer, sector, &count), UIO_SUCCESS);
    EXPECT_EQ(count, sector);

    uioOverlappedSlot slot;
    slot.event = Platform::plCreateEvent(true, false);
    EXPECT_EQ(m_fileSystem->read(file, buffer, sector, 0, &count, &slot), UIO_SUCCESS);
    // With a slot the read may still be running when read() returns, so the buffer and the count
    // are used only after this wait.
    EXPECT_EQ(m_fileSystem->waitOverlapped(file, &slot, &count), UIO_SUCCESS);
    EXPECT_EQ(count, sector);
    // Here the length is right, but offset 7 is not a sector boundary.
    EXPECT_EQ(m_fileSystem->readOverlapped(file, buffer, sector, 7, &slot), UIO_ERROR_ALIGNMENT);
    Platform::plCloseHandle(slot.event);
    std::free(buffer);
    m_fileSystem->close(file);
}

// Rewrite mode cuts the file after the furthest byte written; nothing else
// ever shortens a file, whatever the position at close.
TEST_F(uioFileSystemTest, CloseCutsOnlyRewrittenFilesAfterTheirFurthestWrite)
{
    // One action of a case. Text is measured with strlen, so it cannot hold zero bytes, and seekTo
    // counts only when data is null.
    struct Step
    {
        const char* data; // written at the position, or a seek when null
        int64_t seekTo;
    };
    struct Case
    {
        const char* name;
        uint32_t mode;
        std::vector<Step> steps;
        const char* expected;
    } cases[] = {
        {"backwards seek keeps the written bytes", UIO_OPEN_WRITE, {{"ABCDEF", 0}, {nullptr, 2}, {"x", 0}}, "ABxDEF"},
        {"seek back to the start before close", UIO_OPEN_WRITE, {{"ABC", 0}, {nullptr, 0}}, "ABC"},
        {"shorter rewrite loses the old tail", UIO_OPEN_WRITE, {{"AB", 0}}, "AB"},
        {"no write leaves the file alone", UIO_OPEN_WRITE, {{nullptr, 3}}, "0123456789"},
        {"append is never cut", UIO_OPEN_APPEND, {{"XY", 0}, {nullptr, 1}}, "0123456789XY"},
    };
    // In the first case six bytes are written, then "x" at 2 leaves the position at 3. The cut
    // comes at 6, the furthest write, giving "ABxDEF" and not "ABx". With no write at all nothing
    // is cut, so the ten digits stay.
    for (const Case& c : cases)
    {
        // Each case starts again from the same ten digits, so one case cannot affect the next.
        writeText("w.bin", "0123456789");
        uioFile* file = nullptr;
        ASSERT_EQ(m_fileSystem->open("w.bin", c.mode, 0, &file), UIO_SUCCESS) << c.name;
        // Files opened for writing report size 0, even though ten bytes are on disk.
        EXPECT_EQ(file->m_size, 0u);
        for (const Step& step : c.steps)
        {
            if (step.data != nullptr)
                EXPECT_EQ(m_fileSystem->write(file, step.data, std::strlen(step.data)), UIO_SUCCESS) << c.name;
            else
                EXPECT_EQ(m_fileSystem->seek(file, step.seekTo, UIO_SEEK_BEGIN), UIO_SUCCESS) << c.name;
        }
        // The cut is made by close, so the content is compared only after it.
        EXPECT_EQ(m_fileSystem->close(file), UIO_SUCCESS);
        EXPECT_EQ(readText("w.bin"), c.expected) << c.name;
    }

    // A new file in rewrite mode is created.
    uioFile* file = nullptr;
    ASSERT_EQ(m_fileSystem->open("new.bin", UIO_OPEN_WRITE, 0, &file), UIO_SUCCESS);
    m_fileSystem->write(file, "n", 1);
    m_fileSystem->close(file);
    EXPECT_EQ(readText("new.bin"), "n");

    // A close the system refuses is a failed close, not a success; the file
    // is freed all the same.
    ASSERT_EQ(m_fileSystem->open("new.bin", UIO_OPEN_WRITE, 0, &file), UIO_SUCCESS);
    m_fileSystem->write(file, "m", 1);
    // Set after the write, so the fault strikes the close that follows.
    Platform::plInjectFileFault(Platform::plFileFault::Close, 0);
    EXPECT_EQ(m_fileSystem->close(file), UIO_ERROR_UNKNOWN);
}

TEST_F(uioFileSystemTest, MakeDirectoryResultCodes)
{
    EXPECT_EQ(m_fileSystem->makeDirectory("saves"), UIO_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(diskPath("saves")));
    // An existing folder is found under any spelling, so no second one differing only in case
    // appears on disk.
    EXPECT_EQ(m_fileSystem->makeDirectory("SAVES"), UIO_ERROR_ALREADY_EXISTS);
    // Only the last component is created; "saves/a" is missing, so the call fails.
    EXPECT_EQ(m_fileSystem->makeDirectory("saves/a/b"), UIO_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m_fileSystem->makeDirectory(nullptr), UIO_ERROR_NULL_POINTER);
}

class uioMemoryCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_cache.initialize(), UIO_SUCCESS); }
    void TearDown() override { m_cache.shutdown(); }

    uioMemoryCache m_cache{nullptr};
    // Ten digits and the terminator. The tests pass 10 as the size, so the terminator lies outside
    // the range a read may reach.
    const char m_block[11] = "0123456789";
};

// Reads are cut to what the block still holds, and the end itself is a valid position that yields
// 0 bytes.
TEST_F(uioMemoryCacheTest, ReadsAreBoundedByTheBlock)
{
    uioFile* file = nullptr;
    ASSERT_EQ(m_cache.openMemoryBlock(m_block, 10, false, &file), UIO_SUCCESS);
    EXPECT_EQ(m_cache.getEntryCount(), 1u);
    // The cache was built without a driver, and its files take that over.
    EXPECT_EQ(file->m_driver, nullptr);
    char buffer[32] = {};
    uint64_t count = 0;
    EXPECT_EQ(m_cache.seek(file, 7, UIO_SEEK_BEGIN), UIO_SUCCESS);
    EXPECT_EQ(m_cache.read(file, buffer, 32, UIO_CURRENT_POSITION, &count, nullptr), UIO_SUCCESS);
    // From position 7 of 10 there are 3 bytes left, although 32 were asked for.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(m_cache.readAtCurrent(file, buffer, 32, &count), UIO_SUCCESS);
    EXPECT_EQ(count, 0u);

    // At an offset: the cursor comes back.
    EXPECT_EQ(m_cache.seek(file, 1, UIO_SEEK_BEGIN), UIO_SUCCESS);
    EXPECT_EQ(m_cache.read(file, buffer, 4, 8, &count, nullptr), UIO_SUCCESS);
    EXPECT_EQ(count, 2u);
    uint64_t position = 0;
    EXPECT_EQ(m_cache.tell(file, &position), UIO_SUCCESS);
    EXPECT_EQ(position, 1u);
    // Offset 10 would be the end, but 11 is past it, so this is an error with the count set to 0
    // and not an empty read.
    EXPECT_EQ(m_cache.read(file, buffer, 4, 11, &count, nullptr), UIO_ERROR_SEEK_OUT_OF_BOUNDS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(m_cache.close(file), UIO_SUCCESS);
    // The block still belongs to the caller and is unchanged after the file is closed.
    EXPECT_STREQ(m_block, "0123456789");
}

TEST_F(uioMemoryCacheTest, SeekLimits)
{
    uioFile* file = nullptr;
    ASSERT_EQ(m_cache.openMemoryBlock(m_block, 10, true, &file), UIO_SUCCESS);
    // From the start and from the current position the offset is added; from the end it is taken
    // away, so 3 gives 10 - 3 = 7. Negative offsets are refused even where the target would fit,
    // such as 4 - 1. The unknown origin 9 succeeds and goes to 0.
    struct Case
    {
        int64_t offset;
        uint32_t origin;
        uioEResult result;
        uint64_t position; // afterwards (starting from 4)
    } cases[] = {
        {0, UIO_SEEK_END, UIO_SUCCESS, 10},
        {-1, UIO_SEEK_CURRENT, UIO_ERROR_SEEK_TOO_LARGE, 4},
        {int64_t(1) << 31, UIO_SEEK_BEGIN, UIO_ERROR_SEEK_TOO_LARGE, 4},
        {11, UIO_SEEK_BEGIN, UIO_ERROR_SEEK_OUT_OF_BOUNDS, 4},
        {7, UIO_SEEK_CURRENT, UIO_ERROR_SEEK_OUT_OF_BOUNDS, 4},
        {11, UIO_SEEK_END, UIO_ERROR_SEEK_OUT_OF_BOUNDS, 4},
        {3, UIO_SEEK_END, UIO_SUCCESS, 7},
        {6, UIO_SEEK_CURRENT, UIO_SUCCESS, 10},
        {5, 9, UIO_SUCCESS, 0},
    };
    for (const Case& c : cases)
    {
        // Each case begins at 4, so a refused seek can be recognised by the position staying 4.
        ASSERT_EQ(m_cache.seek(file, 4, UIO_SEEK_BEGIN), UIO_SUCCESS);
        EXPECT_EQ(m_cache.seek(file, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        // 99 is no possible position in the block, so a tell that wrote nothing would fail the
        // comparison.
        uint64_t position = 99;
        m_cache.tell(file, &position);
        EXPECT_EQ(position, c.position) << c.offset << " from " << c.origin;
    }
    m_cache.close(file);
}

// A cache file comes from a block of memory, not from a name, so the calls that take a path report
// that they are not supported, and so does writing.
TEST_F(uioMemoryCacheTest, PathOperationsAreNotSupported)
{
    uioFile* file = nullptr;
    EXPECT_EQ(m_cache.open("a.bin", UIO_OPEN_READ, 0, &file), UIO_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(m_cache.makeDirectory("a"), UIO_ERROR_NOT_SUPPORTED);
    uprFileAttributes attributes;
    EXPECT_EQ(m_cache.getAttributes("a", &attributes), UIO_ERROR_NOT_SUPPORTED);
    // The null block is refused even though a size is given.
    EXPECT_EQ(m_cache.openMemoryBlock(nullptr, 4, false, &file), UIO_ERROR_NULL_POINTER);
    ASSERT_EQ(m_cache.openMemoryBlock(m_block, 10, false, &file), UIO_SUCCESS);
    EXPECT_EQ(m_cache.write(file, "x", 1), UIO_ERROR_NOT_SUPPORTED);
    m_cache.close(file);
    EXPECT_EQ(m_cache.getSectorSize(), 4096u);
    char native[8];
    m_cache.buildNativePath(native, "a/b", 3);
    // The cache copies the path as it is, with its forward slash and without a prefix, and adds
    // the terminator.
    EXPECT_STREQ(native, "a/b");
}

} // namespace
