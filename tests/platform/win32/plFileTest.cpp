/*
 * Runs a Win32-style file layer against real files: path lookup, error codes, file pointers,
 * injected faults, overlapped reads, folder scans and text conversion. Each plFileTest case gets a
 * temporary folder from SetUp. TearDown deletes it and expects an open file count of zero, so a
 * test has to close each handle it opens. A failure is checked in two steps: the call returns
 * false or null, then plGetLastFileError is read straight away, before another file call can
 * change it.
 */
#include "platform/win32/plFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Platform;

namespace
{
class plFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place;
        // afterwards it holds the real folder name.
        char pattern[] = "/tmp/plFileTestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        // Full access is given back first, so that the folder can be emptied and removed.
        std::filesystem::permissions(m_root, std::filesystem::perms::all);
        std::filesystem::remove_all(m_root);
        EXPECT_EQ(plGetOpenFileCount(), 0u);
    }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    void writeText(const std::string& relative, const std::string& text) const
    {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the next call opens it.
        std::ofstream(path(relative), std::ios::binary) << text;
    }

    std::string m_root;
};

TEST_F(plFileTest, OpensByLongPathWithBackslashesAndAnyCase)
{
    std::filesystem::create_directories(path("Data/Sub"));
    writeText("Data/Sub/Mixed.TXT", "hello");
    // The prefix is the Win32 long path form. The rest mixes the forward slashes of m_root with
    // backslashes and spells the names in the wrong case.
    std::string native = "\\\\?\\" + m_root + "\\data\\sub\\mixed.txt";
    plFileHandle file = plCreateFile(native.c_str(), plFileAccessRead, 0, plFileCreation::OpenExisting, 0);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(plReadFile(file, buffer, sizeof(buffer), &got));
    // A short read at the end of the file is a success: 8 bytes were asked for and 5 arrived. The
    // zeroed buffer supplies the terminator for the string comparison.
    EXPECT_EQ(got, 5u);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_TRUE(plCloseFile(file));

    // The exact spelling wins when two entries differ only in case.
    writeText("Data/Sub/mixed.txt", "exact");
    file = plCreateFile(native.c_str(), plFileAccessRead, 0, plFileCreation::OpenExisting, 0);
    ASSERT_NE(file, nullptr);
    // Both texts have five bytes; clearing the buffer keeps the old one from passing as a new
    // read.
    std::memset(buffer, 0, sizeof(buffer));
    EXPECT_TRUE(plReadFile(file, buffer, sizeof(buffer), &got));
    EXPECT_STREQ(buffer, "exact");
    plCloseFile(file);

    // A new file is created in the folder as spelled on disk.
    std::string created = m_root + "/data/SUB/new.bin";
    file = plCreateFile(created.c_str(), plFileAccessWrite, 0, plFileCreation::CreateNew, 0);
    ASSERT_NE(file, nullptr);
    plCloseFile(file);
    // The check uses the disk's own spelling, so on a case-sensitive file system a second folder
    // named SUB would not satisfy it.
    EXPECT_TRUE(std::filesystem::exists(path("Data/Sub/new.bin")));
}

TEST_F(plFileTest, OpenFailuresTellMissingFileFromMissingFolder)
{
    // The missing folder is reported ahead of the missing file. OpenAlways may create a file but
    // not the folder above it, so it fails with the same code.
    struct Case
    {
        const char* relative;
        plFileCreation creation;
        uint32_t error;
    } cases[] = {
        {"missing.txt", plFileCreation::OpenExisting, plErrorFileNotFound},
        {"nofolder/missing.txt", plFileCreation::OpenExisting, plErrorPathNotFound},
        {"nofolder/new.txt", plFileCreation::OpenAlways, plErrorPathNotFound},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(plCreateFile(path(c.relative).c_str(), plFileAccessRead | plFileAccessWrite, 0, c.creation, 0),
                  nullptr)
            << c.relative;
        EXPECT_EQ(plGetLastFileError(), c.error) << c.relative;
    }
    writeText("exists.txt", "x");
    EXPECT_EQ(plCreateFile(path("exists.txt").c_str(), plFileAccessWrite, 0, plFileCreation::CreateNew, 0), nullptr);
    EXPECT_EQ(plGetLastFileError(), plErrorFileExists);
    // Opening a folder as if it were a file is refused as access denied, not as missing.
    EXPECT_EQ(plCreateFile(m_root.c_str(), plFileAccessRead, 0, plFileCreation::OpenExisting, 0), nullptr);
    EXPECT_EQ(plGetLastFileError(), plErrorAccessDenied);
}

TEST_F(plFileTest, ReadOnlyFileRefusesWritingForEveryUser)
{
    writeText("locked.txt", "keep");
    // A superuser may open such a file for writing on POSIX systems, so under root the refusal
    // expected below has to come from the layer's own check of the mode.
    chmod(path("locked.txt").c_str(), 0444);
    EXPECT_EQ(plGetFileAttributes(path("locked.txt").c_str()), plFileAttributeReadOnly);
    EXPECT_EQ(plCreateFile(path("locked.txt").c_str(), plFileAccessWrite, 0, plFileCreation::OpenAlways, 0), nullptr);
    EXPECT_EQ(plGetLastFileError(), plErrorAccessDenied);
    plFileHandle file = plCreateFile(path("locked.txt").c_str(), plFileAccessRead, 0, plFileCreation::OpenExisting, 0);
    EXPECT_NE(file, nullptr);
    plCloseFile(file);
}

TEST_F(plFileTest, FilePointerEndOfFileAndAppend)
{
    plFileHandle file =
        plCreateFile(path("f.bin").c_str(), plFileAccessRead | plFileAccessWrite, 0, plFileCreation::CreateAlways, 0);
    ASSERT_NE(file, nullptr);
    uint32_t done = 0;
    EXPECT_TRUE(plWriteFile(file, "0123456789", 10, &done));
    uint64_t position = 0;
    EXPECT_TRUE(plSetFilePointer(file, -4, plFileEnd, &position));
    // Four bytes back from the end of ten gives 6.
    EXPECT_EQ(position, 6u);
    // 6 - 7 would be -1, in front of the file. The move is refused and the pointer stays at 6,
    // which is where the file is cut next.
    EXPECT_FALSE(plSetFilePointer(file, -7, plFileCurrent, &position));
    EXPECT_EQ(plGetLastFileError(), plErrorInvalidParameter);
    EXPECT_TRUE(plSetEndOfFile(file));
    uint64_t size = 0;
    EXPECT_TRUE(plGetFileSize(file, &size));
    EXPECT_EQ(size, 6u);
    plCloseFile(file);

    file = plCreateFile(path("f.bin").c_str(), plFileAccessAppend, 0, plFileCreation::OpenAlways, 0);
    ASSERT_NE(file, nullptr);
    // The open succeeded: with OpenAlways this code only says that the file was there before.
    // Success is told by the handle, not by the last error.
    EXPECT_EQ(plGetLastFileError(), plErrorAlreadyExists);
    // The move succeeds but does not affect where an append handle writes: "ab" still lands after
    // the six bytes that were kept.
    EXPECT_TRUE(plSetFilePointer(file, 0, plFileBegin, nullptr));
    EXPECT_TRUE(plWriteFile(file, "ab", 2, &done));
    plCloseFile(file);
    std::ifstream in(path("f.bin"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "012345ab");
}

TEST_F(plFileTest, InjectedFaultsFailOnceOnThisThreadAndCloseStillReleases)
{
    plFileHandle file = plCreateFile(path("f.bin").c_str(), plFileAccessWrite, 0, plFileCreation::CreateAlways, 0);
    ASSERT_NE(file, nullptr);
    uint32_t done = 0;
    // The number is how many calls pass before the fault: with 1, "ab" is written, "cd" fails, and
    // "ef" is written because the fault is then used up.
    plInjectFileFault(plFileFault::Write, 1);
    EXPECT_TRUE(plWriteFile(file, "ab", 2, &done));
    EXPECT_FALSE(plWriteFile(file, "cd", 2, &done));
    EXPECT_EQ(plGetLastFileError(), plErrorDiskFull);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(plWriteFile(file, "ef", 2, &done));

    // Another thread's calls do not take this thread's fault.
    plInjectFileFault(plFileFault::Flush, 0);
    bool otherFlushed = false;
    // Joined at once, so otherFlushed is complete before it is read and the fault is still waiting
    // for this thread.
    std::thread([&] { otherFlushed = plFlushFileBuffers(file); }).join();
    EXPECT_TRUE(otherFlushed);
    EXPECT_FALSE(plFlushFileBuffers(file));
    EXPECT_EQ(plGetLastFileError(), plErrorWriteFault);
    EXPECT_TRUE(plFlushFileBuffers(file));

    plInjectFileFault(plFileFault::Close, 0);
    // Even a failed close gives up the handle, as the count below shows, so it must not be closed
    // a second time.
    EXPECT_FALSE(plCloseFile(file));
    EXPECT_EQ(plGetLastFileError(), plErrorWriteFault);
    EXPECT_EQ(plGetOpenFileCount(), 0u);

    plInjectFileFault(plFileFault::Write, 0);
    // Cancels the fault armed just above; otherwise the write of "gh" would take it.
    plClearFileFaults();
    file =
        plCreateFile(path("f.bin").c_str(), plFileAccessWrite | plFileAccessAppend, 0, plFileCreation::OpenAlways, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(plWriteFile(file, "gh", 2, &done));
    EXPECT_TRUE(plCloseFile(file));
    std::ifstream in(path("f.bin"), std::ios::binary);
    // "cd" never reached the file, and the append handle added "gh" behind "abef".
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "abefgh");
}

TEST_F(plFileTest, OverlappedAndUnbufferedReads)
{
    std::string data(8192, 'a');
    // The only 'b' sits at 4096, so the first byte read shows whether the offset was honoured.
    data[4096] = 'b';
    writeText("big.bin", data);
    plFileHandle file = plCreateFile(path("big.bin").c_str(), plFileAccessRead, 0, plFileCreation::OpenExisting,
                                     plFileFlagNoBuffering | plFileFlagOverlapped);
    ASSERT_NE(file, nullptr);
    const uint32_t sector = plGetFileSectorSize(file);
    ASSERT_GE(sector, 512u);
    // Unbuffered reads need an aligned address. Two sectors leave room for the later attempt that
    // starts one byte in.
    void* buffer = std::aligned_alloc(sector, sector * 2);

    plOverlapped overlapped;
    overlapped.event = plCreateEvent(true, false);
    overlapped.offset = 4096;
    // False together with plErrorIoPending means that the read was started, not that it failed.
    // The buffer and the overlapped record must stay alive until the result has been collected.
    EXPECT_FALSE(plReadFileOverlapped(file, buffer, sector, &overlapped));
    EXPECT_EQ(plGetLastFileError(), plErrorIoPending);
    uint32_t got = 0;
    EXPECT_TRUE(plGetOverlappedResult(file, &overlapped, &got, true));
    // 8192 - 4096 leaves 4096 bytes: a 512-byte sector is read whole, while a larger sector than
    // 4096 would be cut there.
    EXPECT_EQ(got, std::min<uint32_t>(sector, 4096));
    EXPECT_EQ(static_cast<char*>(buffer)[0], 'b');

    // Misaligned offset, size or address: invalid parameter, nothing read.
    overlapped.offset = 100;
    EXPECT_FALSE(plReadFileOverlapped(file, buffer, sector, &overlapped));
    EXPECT_EQ(plGetLastFileError(), plErrorInvalidParameter);
    EXPECT_FALSE(plReadFile(file, buffer, sector - 1, &got));
    EXPECT_EQ(plGetLastFileError(), plErrorInvalidParameter);
    EXPECT_FALSE(plReadFile(file, static_cast<char*>(buffer) + 1, sector, &got));

    plCloseHandle(overlapped.event);
    std::free(buffer);
    plCloseFile(file);
}

TEST_F(plFileTest, FolderScanAndDirectoryCreation)
{
    EXPECT_TRUE(plCreateDirectory(path("Sub").c_str()));
    // The disk could hold both spellings, but the layer treats them as one name.
    EXPECT_FALSE(plCreateDirectory(path("sub").c_str()));
    EXPECT_EQ(plGetLastFileError(), plErrorAlreadyExists);
    // Only the last part of a path is created; a missing parent is an error.
    EXPECT_FALSE(plCreateDirectory(path("none/deeper").c_str()));
    EXPECT_EQ(plGetLastFileError(), plErrorPathNotFound);
    writeText("Sub/B.txt", "bb");
    writeText("Sub/a.dat", "a");

    plFindData data;
    std::string pattern = m_root + "\\sub\\*";
    plFindHandle find = plFindFirstFile(pattern.c_str(), &data);
    ASSERT_NE(find, nullptr);
    // The first entry arrives with the find handle itself, so it is stored before the loop asks
    // for more.
    std::vector<std::string> names{data.name};
    while (plFindNextFile(find, &data))
    {
        names.push_back(data.name);
        if (names.back() == "B.txt")
        {
            EXPECT_EQ(data.size, 2u);
            EXPECT_EQ(data.attributes, plFileAttributeNormal);
            EXPECT_NE(data.lastWriteTime, 0u);
        }
    }
    // This code tells a finished scan from one that broke off.
    EXPECT_EQ(plGetLastFileError(), plErrorNoMoreFiles);
    EXPECT_TRUE(plFindClose(find));
    // Names come sorted by byte value with the dot entries first: 'B' (0x42) stands before 'a'
    // (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "B.txt", "a.dat"}));

    find = plFindFirstFile((m_root + "/sub/*.TXT").c_str(), &data);
    ASSERT_NE(find, nullptr);
    EXPECT_STREQ(data.name, "B.txt");
    EXPECT_FALSE(plFindNextFile(find, &data));
    plFindClose(find);
    // A folder without a match and a missing folder both give null, so there is nothing to close;
    // only the error code tells them apart.
    EXPECT_EQ(plFindFirstFile((m_root + "/sub/*.png").c_str(), &data), nullptr);
    EXPECT_EQ(plGetLastFileError(), plErrorFileNotFound);
    EXPECT_EQ(plFindFirstFile((m_root + "/missing/*").c_str(), &data), nullptr);
    EXPECT_EQ(plGetLastFileError(), plErrorPathNotFound);
    EXPECT_EQ(plGetFileAttributes(path("SUB").c_str()), plFileAttributeDirectory);
    EXPECT_EQ(plGetFileAttributes(path("missing").c_str()), plInvalidFileAttributes);
}

TEST(plFileTextTest, Utf8AndUtf16RoundTrip)
{
    const char* text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    char16_t wide[16];
    // The text has 10 bytes but 7 units: three letters, one accented letter, a space and a
    // surrogate pair. The terminator is not counted.
    EXPECT_EQ(plUtf8ToUtf16(text, wide, 16), 7u);
    EXPECT_EQ(wide[3], u'\u00E9');
    EXPECT_EQ(wide[5], char16_t(0xD83D));
    char back[32];
    EXPECT_EQ(plUtf16ToUtf8(wide, back, sizeof(back)), std::strlen(text));
    EXPECT_STREQ(back, text);
    // Too small: cut at a whole character, always terminated.
    EXPECT_EQ(plUtf16ToUtf8(wide, back, 5), 3u);
    EXPECT_STREQ(back, "caf");
    // Malformed input becomes U+FFFD instead of running past the text.
    EXPECT_EQ(plUtf8ToUtf16("\xE0\x80", wide, 16), 1u);
    EXPECT_EQ(wide[0], char16_t(0xFFFD));
}

} // namespace
