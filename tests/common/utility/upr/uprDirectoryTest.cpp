// uprDirectoryTest.cpp
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprDirectory.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Tarvel;

namespace
{
// Returns the bytes that arrived, not the bytes asked for: the string starts at m_size zero bytes
// and is cut to the count readFile reports, so a short read shows up as a shorter string. The file
// stays open for the caller to close.
std::string readWhole(uioFile* file)
{
    std::string bytes(size_t(file->m_size), '\0');
    uint64_t count = 0;
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, file, bytes.data(), bytes.size(), 0, &count), UIO_SUCCESS);
    bytes.resize(size_t(count));
    return bytes;
}

// Opens the file through the entry and reads it whole; "" when it cannot.
std::string readThrough(const uprDirectory& directory, const char* name)
{
    // An empty file gives "" as well, so the tests below compare against contents that are not
    // empty.
    uioFile* file = nullptr;
    if (!directory.openFile(nullptr, name, &file, nullptr))
        return "";
    std::string bytes = readWhole(file);
    uioUtilityFileIO::closeFile(nullptr, file);
    return bytes;
}

class uprDirectoryTest : public ::testing::Test
{
protected:
    uprTestFolder m_folder;
};
} // namespace

// The name a.pgz lies under both roots and b.pgz one folder deeper. A file is looked up by its
// bare name, so the root added first has to keep a.pgz.
TEST_F(uprDirectoryTest, FirstRootAndFirstFolderWin)
{
    m_folder.write("first/a.pgz", "FIRST");
    m_folder.write("first/deeper/b.pgz", "B");
    m_folder.write("second/a.pgz", "SECOND");
    m_folder.write("second/c.pgz", "C");
    uprDirectory directory(3000, m_folder.fileSystem(), "<data folders>");
    EXPECT_EQ(directory.addRoot("first"), PSSG::PE_RESULT_NO_ERROR);
    // The trailing backslash counts as a separator: the folder of c.pgz below comes out as
    // "second/", with one forward slash.
    EXPECT_EQ(directory.addRoot("second\\"), PSSG::PE_RESULT_NO_ERROR);

    // The first pass checks the table that addRoot built. Its last step calls refresh, so the
    // second pass checks that a rebuilt table gives the same answers.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "after the scan" : "after refresh");
        const uprFileInfo* info = directory.getFileInfo("a.pgz");
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->folder, "first/");
        EXPECT_EQ(readThrough(directory, "a.pgz"), "FIRST");
        ASSERT_NE(directory.getFileInfo("b.pgz"), nullptr);
        EXPECT_STREQ(directory.getFileInfo("b.pgz")->folder, "first/deeper/");
        EXPECT_STREQ(directory.getFileInfo("c.pgz")->folder, "second/");
        // "FIRST" has 5 bytes and "SECOND" has 6, so a size of 5 shows that the attributes come
        // from the same file as the folder.
        EXPECT_EQ(directory.getFileInfo("a.pgz")->attributes.size, 5u);
        EXPECT_TRUE(directory.refresh());
    }

    CommonCore::tvVector<const char*> names;
    directory.listFiles(".pgz", names);
    // Four files are on disk but three names are listed, because the hidden second/a.pgz adds no
    // name of its own.
    EXPECT_EQ(names.size(), 3u);
}

// Files keep their spelling on disk: the lower-case name finds them, the
// folder keeps its case and the file opens by the disk spelling.
TEST_F(uprDirectoryTest, CapitalsOnDiskAreFoundByLowerCaseNames)
{
    m_folder.write("Data/Sub/A.PGZ", "CAPITALS");
    uprDirectory directory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory.addRoot("Data"), PSSG::PE_RESULT_NO_ERROR);
    // Lookups do not fold case. A caller has to pass the lower-case name, even where the file on
    // disk is spelled in capitals.
    EXPECT_FALSE(directory.hasFile("A.PGZ"));
    const uprFileInfo* info = directory.getFileInfo("a.pgz");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name.c_str(), "a.pgz");
    EXPECT_STREQ(info->folder, "Data/Sub/");
    EXPECT_STREQ(info->getDiskName(), "A.PGZ");
    EXPECT_EQ(readThrough(directory, "a.pgz"), "CAPITALS");

    uioFileReader* reader = directory.openStream("a.pgz");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->size(), 8u);
    // The caller owns the reader from openStream and has to close and delete it.
    reader->close();
    delete reader;

    uprFileAttributes attributes;
    EXPECT_TRUE(directory.getFileAttributes("a.pgz", &attributes, false));
    EXPECT_EQ(attributes.size, 8u);
    EXPECT_NE(attributes.lastWriteTime, 0u);
}

TEST_F(uprDirectoryTest, RootsThatCannotBeScanned)
{
    uprDirectory directory(3000, m_folder.fileSystem(), "<data folders>");
    // A missing root answers 10 and stays, so a later refresh finds it.
    EXPECT_EQ(directory.addRoot("later"), PSSG::PE_RESULT_FILE_DOES_NOT_EXIST);
    // The failed root still counts, which is what lets the refresh after the write pick up x.pgz
    // without another addRoot.
    EXPECT_EQ(directory.getRootCount(), 1u);
    EXPECT_FALSE(directory.refresh());
    m_folder.write("later/x.pgz", "X");
    EXPECT_TRUE(directory.refresh());
    EXPECT_TRUE(directory.hasFile("x.pgz"));

    // An empty folder is fine.
    m_folder.makeFolder("empty");
    EXPECT_EQ(directory.addRoot("empty"), PSSG::PE_RESULT_NO_ERROR);

    // Roots that would leave the file system's root are refused and not kept.
    for (const char* root : {"..", "later/../..", "/etc", "c:/data", "..\\x"})
    {
        SCOPED_TRACE(root);
        // "later/../.." goes down one folder and up two, so it ends above the root although it
        // starts with a valid folder. The other roots try a plain "..", an absolute path, a drive
        // letter and a backslash as separator.
        EXPECT_EQ(directory.addRoot(root), PSSG::PE_RESULT_INVALID_ARGUMENT);
    }
    EXPECT_EQ(directory.getRootCount(), 2u);
    // "." parts are kept.
    EXPECT_EQ(directory.addRoot("./later"), PSSG::PE_RESULT_NO_ERROR);
}

// A link back to an enclosing folder must not make the scan loop: each
// folder is walked once.
TEST_F(uprDirectoryTest, LinkedFolderLoopsEnd)
{
    m_folder.write("data/a.pgz", "A");
    m_folder.write("data/sub/b.pgz", "B");
    std::filesystem::create_directory_symlink(m_folder.path("data"), m_folder.path("data/sub/back"));
    // A relative link target is resolved from the folder that holds the link, so ".." in data/sub
    // leads to data, just as the link "back" does.
    std::filesystem::create_directory_symlink("..", m_folder.path("data/sub/up"));
    uprDirectory directory(3000, m_folder.fileSystem(), "<data folders>");
    EXPECT_EQ(directory.addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_NE(directory.getFileInfo("a.pgz"), nullptr);
    EXPECT_STREQ(directory.getFileInfo("a.pgz")->folder, "data/");
    // The recorded folder is the direct one, not a path such as "data/sub/back/sub/" that runs
    // through a link.
    EXPECT_STREQ(directory.getFileInfo("b.pgz")->folder, "data/sub/");
    CommonCore::tvVector<const char*> names;
    directory.listFiles(nullptr, names);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(uprDirectoryTest, RefreshOneFileAddsOnlyBelowARoot)
{
    m_folder.write("data/a.pgz", "A");
    m_folder.write("other/elsewhere.pgz", "E");
    uprDirectory directory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory.addRoot("data"), PSSG::PE_RESULT_NO_ERROR);

    // Known name: unchanged even with another folder.
    EXPECT_TRUE(directory.refreshOneFile("a.pgz", "data/saves"));
    EXPECT_STREQ(directory.getFileInfo("a.pgz")->folder, "data/");
    // Folder under no root: nothing added, still true.
    EXPECT_TRUE(directory.refreshOneFile("elsewhere.pgz", "other"));
    EXPECT_FALSE(directory.hasFile("elsewhere.pgz"));
    // "database" starts with the letters of the root "data" but is not below it, so the match has
    // to end at a folder boundary.
    EXPECT_TRUE(directory.refreshOneFile("elsewhere.pgz", "database"));
    EXPECT_FALSE(directory.hasFile("elsewhere.pgz"));

    // Under the root (leading '/' and case ignored for the match).
    m_folder.write("data/Saves/new.pgz", "NEW");
    EXPECT_TRUE(directory.refreshOneFile("new.pgz", "/DATA/Saves"));
    const uprFileInfo* info = directory.getFileInfo("new.pgz");
    ASSERT_NE(info, nullptr);
    // The folder is stored as the caller spelled it, with a slash added at the end. The root's own
    // spelling does not replace it.
    EXPECT_STREQ(info->folder, "/DATA/Saves/");
    EXPECT_EQ(info->attributes.lastWriteTime, 0u);

    // Unsafe folders and names are refused.
    EXPECT_FALSE(directory.refreshOneFile("x.pgz", "data/../../etc"));
    EXPECT_FALSE(directory.refreshOneFile("..", "data"));
    EXPECT_FALSE(directory.refreshOneFile("sub/x.pgz", "data"));
    EXPECT_FALSE(directory.hasFile("x.pgz"));
}

TEST_F(uprDirectoryTest, CachedAttributesComeFromTheScan)
{
    m_folder.write("data/a.pgz", "AAAA");
    uprDirectory directory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory.addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
    // The file grows from 4 to 10 bytes after the scan, with no refresh in between. The last
    // argument then decides the answer: true gives the scanned size, false the present size on
    // disk.
    m_folder.write("data/a.pgz", "AAAAAAAAAA");
    uprFileAttributes attributes;
    ASSERT_TRUE(directory.getFileAttributes("a.pgz", &attributes, true));
    EXPECT_EQ(attributes.size, 4u);
    ASSERT_TRUE(directory.getFileAttributes("a.pgz", &attributes, false));
    EXPECT_EQ(attributes.size, 10u);
    EXPECT_FALSE(directory.getFileAttributes("missing.pgz", &attributes, false));
}
