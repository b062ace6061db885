/*
 * Exercises PFileStream against real files on disk, from joining a path through opening, reading,
 * seeking and writing to closing. The fixture makes a fresh folder for each test and hands it to
 * the stream as a "file:" location, while its helpers reach the same files through the standard
 * library, so the stream's results are checked by independent code. Output is judged after close
 * or destruction, because that is when the target file takes its final contents. Platform fault
 * injection, the resource type list and the open file count are shared by the process, so the
 * tests that touch them restore or compare them before they end.
 */
#include "scenegraph/io/PSSGFileStream.h"

#include "platform/win32/plFile.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// A scratch folder under the system's temporary folder, removed afterwards.
class PFileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pssgFileStreamXXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp needs a writable, null-terminated buffer, since it replaces the six X characters
        // in place. The vector copied from the string has no terminator of its own.
        buffer.push_back('\0');
        const char* made = ::mkdtemp(buffer.data());
        ASSERT_NE(made, nullptr);
        m_root = made;
        m_location = "file:" + m_root;
    }
    void TearDown() override
    {
        // Just one test creates locked.bin. The error_code overloads keep its absence in the other
        // tests from throwing here.
        std::error_code ignored;
        std::filesystem::permissions(m_root + "/locked.bin", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string path(const std::string& name) const { return m_root + "/" + name; }
    void writeFile(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        // The ofstream is flushed and closed when it goes out of scope, so the file is complete
        // before the caller opens it.
        out << contents;
    }
    std::string readFile(const std::string& name) const
    {
        // A file that can't be opened yields an empty string, so comparing with non-empty contents
        // also fails when the file is missing.
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_root;
    std::string m_location;
};

// Makes repeatable text in which a misplaced read shows up. Each run of 26 bytes holds every
// letter once, and the next run is shifted by one: index 0 gives 'a', 1 gives 'h', and 26 gives
// (182 + 1) % 26 = 1, so 'b'. The sequence repeats after 676 bytes.
std::string pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}
} // namespace

TEST(PFileStreamPath, JoinsLocationAndName)
{
    struct Case
    {
        const char* name;
        const char* location;
        const char* expected; // null: refused
    };
    const std::string longName(600, 'n');
    // The slashes kept depend on what follows the scheme: three vanish before a drive letter, two
    // before a share, and a single one stays as the root. A location that is absent, only "file:"
    // or shorter than the scheme gives the bare name without a separator.
    const Case cases[] = {
        {"a.pssg", "file:C:/assets", "C:/assets\\a.pssg"},
        {"a.pssg", "file:///C:/data", "C:/data\\a.pssg"},
        {"b", "file://share/x", "share/x\\b"},
        {"c", "file:/tmp/y", "/tmp/y\\c"},
        {"d/e.pssg", nullptr, "d/e.pssg"},
        {"f", "file:", "f"},
        {"g", "fi", "g"},
        {longName.c_str(), "file:/x", nullptr},
        {longName.c_str(), nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.location != nullptr ? c.location : "(no location)");
        char joined[PFileStream::c_maxPathLength + 1];
        const bool ok = PFileStream::s_joinPath(c.name, c.location, joined, sizeof(joined));
        EXPECT_EQ(ok, c.expected != nullptr);
        // The buffer starts uninitialised, so its text is compared only after a successful join.
        if (ok && c.expected != nullptr)
        {
            EXPECT_STREQ(joined, c.expected);
        }
    }
}

TEST_F(PFileStreamTest, MissingFileIsNotOpen)
{
    PFileStream stream("missing.bin", m_location.c_str(), PSTREAM_INPUT);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.getOpenStatus(), PE_RESULT_FILE_DOES_NOT_EXIST);
    EXPECT_EQ(stream.getSize(), 0u);
    char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_FALSE(stream.seek(0, nullptr, PSTREAM_SEEK_SET));

    // Construction with a null name leaves the initial status in place, whereas an explicit open
    // with null records an argument error. The same object is then reused, so each refused open
    // must replace the previous status.
    PFileStream unnamed(nullptr, nullptr, PSTREAM_INPUT);
    EXPECT_EQ(unnamed.getOpenStatus(), PE_RESULT_FILE_ACCESS_DENIED); // nothing tried yet
    EXPECT_FALSE(unnamed.open(nullptr, nullptr, PSTREAM_INPUT));
    EXPECT_EQ(unnamed.getOpenStatus(), PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_FALSE(unnamed.open(std::string(600, 'x').c_str(), m_location.c_str(), PSTREAM_INPUT));
    EXPECT_EQ(unnamed.getOpenStatus(), PE_RESULT_INVALID_ARGUMENT);
    // The direction 2 has to be refused before anything is created on disk, which the exists check
    // below confirms.
    EXPECT_FALSE(unnamed.open("made.bin", m_location.c_str(), 2));
    EXPECT_EQ(unnamed.getOpenStatus(), PE_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(path("made.bin")));
}

TEST_F(PFileStreamTest, ReadsSeeksAndTellsLogicalPositions)
{
    const std::string data = pattern(20000);
    writeFile("data.bin", data);
    PFileStream stream("data.bin", m_location.c_str(), PSTREAM_INPUT);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.getOpenStatus(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(stream.getSize(), data.size());
    EXPECT_GE(stream.getCapacity(), 2048u);

    std::string part(10, '\0');
    ASSERT_EQ(stream.read(part.data(), 10), 10u);
    EXPECT_EQ(part, data.substr(0, 10));
    // The position counts bytes handed to the caller, however many were fetched into the buffer.
    EXPECT_EQ(stream.tell(), 10u);

    uint64_t position = 0;
    ASSERT_TRUE(stream.seek(15000, &position, PSTREAM_SEEK_SET));
    EXPECT_EQ(stream.tell(), 15000u);
    std::string rest(10000, '\0');
    // Only 20000 - 15000 = 5000 bytes remain, so the larger request is cut short instead of
    // failing.
    EXPECT_EQ(stream.read(rest.data(), rest.size()), 5000u);
    EXPECT_EQ(rest.substr(0, 5000), data.substr(15000));
    EXPECT_FALSE(stream.seek(20001, nullptr, PSTREAM_SEEK_SET));
    // An offset from the end counts backwards: 20000 - 100 = 19900.
    ASSERT_TRUE(stream.seek(100, &position, PSTREAM_SEEK_END));
    EXPECT_EQ(position, 19900u);
    ASSERT_EQ(stream.read(part.data(), 10), 10u);
    EXPECT_EQ(part, data.substr(19900, 10));
    // Neither the short read nor the refused seek counts as an I/O error.
    EXPECT_EQ(stream.getIoError(), PE_RESULT_NO_ERROR);
    EXPECT_TRUE(stream.close());
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.read(part.data(), 10), 0u);
}

TEST_F(PFileStreamTest, WritingOverALongerFileCutsItAtClose)
{
    writeFile("out.bin", pattern(5000));
    PFileStream stream("out.bin", m_location.c_str(), PSTREAM_OUTPUT);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_TRUE(stream.write("0123456789", 10));
    EXPECT_EQ(stream.getSize(), 0u); // a write stream reports no size
    EXPECT_EQ(stream.tell(), 10u);
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(readFile("out.bin"), "0123456789");

    // A large write through the direct path, then read back whole.
    const std::string big = pattern(70000);
    {
        PFileStream writer("big.bin", m_location.c_str(), PSTREAM_OUTPUT);
        ASSERT_TRUE(writer.isOpen());
        // Three bytes are written first so that the large write arrives behind pending data; the
        // comparison below fails if the two parts change order.
        EXPECT_TRUE(writer.write(big.data(), 3));
        EXPECT_TRUE(writer.write(big.data() + 3, big.size() - 3));
        // Closed by the destructor, which flushes what is pending.
    }
    EXPECT_EQ(readFile("big.bin"), big);
    PFileStream reader("big.bin", m_location.c_str(), PSTREAM_INPUT);
    uint32_t size = 0;
    // The returned block belongs to the caller and is released with PFree.
    void* all = reader.readAll(&size, false, false);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(all), size), big);
    PFree(all);
}

// A save replaces the file only when all of it reached the disk: a failed
// write or close, or a save given up by its writer, leaves the old file.
TEST_F(PFileStreamTest, AFailedSaveLeavesTheOldFile)
{
    const std::string old = pattern(3000);
    for (const Platform::plFileFault fault : {Platform::plFileFault::Write, Platform::plFileFault::Close})
    {
        writeFile("kept.bin", old);
        PFileStream stream("kept.bin", m_location.c_str(), PSTREAM_OUTPUT);
        ASSERT_TRUE(stream.isOpen());
        EXPECT_TRUE(stream.write("new", 3));
        // The fault is set after the write has succeeded, so the failure has to surface in close.
        // It is cleared before the next pass, because it isn't tied to one stream.
        Platform::plInjectFileFault(fault, 0);
        EXPECT_FALSE(stream.close());
        Platform::plClearFileFaults();
        EXPECT_EQ(readFile("kept.bin"), old);
        EXPECT_FALSE(std::filesystem::exists(path("kept.bin.tmp")));
    }

    // The file still holds the old contents from the last pass of the loop, so discard is checked
    // against the same text.
    PFileStream stream("kept.bin", m_location.c_str(), PSTREAM_OUTPUT);
    EXPECT_TRUE(stream.write("half", 4));
    stream.discard();
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(readFile("kept.bin"), old);
    EXPECT_FALSE(std::filesystem::exists(path("kept.bin.tmp")));
}

TEST_F(PFileStreamTest, WriteProtectedFileIsReported)
{
    writeFile("locked.bin", "keep");
    std::filesystem::permissions(path("locked.bin"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
    PFileStream stream("locked.bin", m_location.c_str(), PSTREAM_OUTPUT);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.getOpenStatus(), PE_RESULT_FILE_WRITE_PROTECTED);
    // Either call may report the refusal; when write fails, close isn't reached.
    EXPECT_FALSE(stream.write("x", 1) && stream.close());
    EXPECT_EQ(readFile("locked.bin"), "keep");
}

TEST_F(PFileStreamTest, NamesBeyondAsciiAreOpened)
{
    const char* name = "caf\xC3\xA9-\xE6\x97\xA5.bin"; // "café-日" in UTF-8
    PFileStream writer(name, m_location.c_str(), PSTREAM_OUTPUT);
    ASSERT_TRUE(writer.isOpen());
    EXPECT_TRUE(writer.write("abc", 3));
    EXPECT_TRUE(writer.close());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path(name))));
    EXPECT_EQ(readFile(name), "abc");
}

TEST_F(PFileStreamTest, OpenedThroughTheFileOpener)
{
    // Taken before any stream exists, so the comparison at the end catches a handle left open by
    // any of the opens, failed ones included.
    const uint32_t openBefore = Platform::plGetOpenFileCount();
    writeFile("db.pssg", "contents");
    PFileStream::s_resourceType.registerType();

    PStream* stream = PResourceType::openStream("db.pssg", m_location.c_str(), true);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->getSize(), 8u);
    delete stream; // from the engine heap, through the class's own delete

    // A missing file still gives a stream object here, one that isn't open and must be deleted,
    // while openForDatabase returns null for it.
    PStream* missing = PResourceType::openStream("none.pssg", m_location.c_str(), true);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isOpen());
    delete missing;

    // A name with a folder is retried as it is.
    PStream* byPath = PFileStream::openForDatabase(path("db.pssg").c_str(), nullptr);
    ASSERT_NE(byPath, nullptr);
    // The eight bytes fill the array without a terminator, so the string is built with an explicit
    // length.
    char text[8];
    EXPECT_EQ(byPath->read(text, 8), 8u);
    EXPECT_EQ(std::string(text, 8), "contents");
    delete byPath;
    EXPECT_EQ(PFileStream::openForDatabase(path("none.pssg").c_str(), nullptr), nullptr);
    EXPECT_EQ(PFileStream::openForDatabase(nullptr, nullptr), nullptr);

    // Takes the opener off the shared list again, after which the same open finds no handler and
    // returns null.
    PFileStream::s_resourceType.unregisterType();
    EXPECT_EQ(PResourceType::openStream("db.pssg", m_location.c_str(), true), nullptr);
    EXPECT_EQ(Platform::plGetOpenFileCount(), openBefore);
}
