// uprPackArchiveTest.cpp
#include "common/commoncore/tvMemory.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprMemoryArchive.h"
#include "common/utility/upr/uprPackArchive.h"
#include "tests/common/utility/uprPackWriter.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Reads from offset 0 of the member, not of the pack: hero.pgz starts at byte 10 of the pack, yet
// its own first byte comes back first. The string is cut to the count that was read.
std::string readMember(uioFile* file)
{
    std::string bytes(size_t(file->m_size), '\0');
    uint64_t count = 0;
    EXPECT_EQ(uioUtilityFileIO::readFile(nullptr, file, bytes.data(), bytes.size(), 0, &count), UIO_SUCCESS);
    bytes.resize(size_t(count));
    return bytes;
}

// The three members take 10, 4 and 5000 bytes and lie end to end when built without an alignment:
// level.pgz at 0, hero.pgz at 10, music.ogg at 14. The tests rely on these offsets, on the write
// times and on the one name that does not end in .pgz.
std::vector<uprPackWriter::uprPackedFile> sampleFiles()
{
    return {{"level.pgz", "LEVEL-DATA", 111}, {"hero.pgz", "HERO", 222}, {"music.ogg", std::string(5000, 'm'), 333}};
}

class uprPackArchiveTest : public ::testing::Test
{
protected:
    uprTestFolder m_folder;
};
} // namespace

TEST_F(uprPackArchiveTest, ReadsAPackEndToEnd)
{
    uprPackWriter::write(m_folder.path(""), "data", uprPackWriter::build(sampleFiles()));
    uprPackArchive archive(10, m_folder.fileSystem(), "<data.kpk>");
    ASSERT_EQ(archive.open("data.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(archive.getEntryCount(), 3u);
    EXPECT_TRUE(archive.hasFile("hero.pgz"));
    EXPECT_FALSE(archive.hasFile("missing.pgz"));
    EXPECT_FALSE(archive.hasFile(nullptr));

    // Attributes: size and write time from the table; the other two fields
    // stay the caller's.
    uprFileAttributes attributes;
    attributes.lastAccessTime = 7;
    attributes.creationTime = 8;
    ASSERT_TRUE(archive.getFileAttributes("music.ogg", &attributes, false));
    EXPECT_EQ(attributes.size, 5000u);
    EXPECT_EQ(attributes.lastWriteTime, 333u);
    EXPECT_EQ(attributes.lastAccessTime, 7u);
    EXPECT_EQ(attributes.creationTime, 8u);

    uioFile* file = nullptr;
    CommonCore::tvString location;
    ASSERT_TRUE(archive.openFile(nullptr, "level.pgz", &file, &location));
    EXPECT_STREQ(location.c_str(), "<archive>");
    EXPECT_EQ(readMember(file), "LEVEL-DATA");
    // The member's handle is the caller's to close. The archive stays usable afterwards, as the
    // opens that follow show.
    EXPECT_EQ(uioUtilityFileIO::closeFile(nullptr, file), UIO_SUCCESS);

    uioFileReader* reader = archive.openStream("hero.pgz");
    ASSERT_NE(reader, nullptr);
    // A sub-file reports no more than its own bytes.
    char buffer[16] = {};
    // The read asks for 16 bytes and gets 4, although the bytes of music.ogg follow directly in
    // the pack.
    const uint64_t count = reader->read(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, size_t(count)), "HERO");
    reader->close();
    delete reader;

    uioFileOperation* operation = archive.openFileAsync(nullptr, "hero.pgz", &location);
    ASSERT_NE(operation, nullptr);
    // The result code and m_openedFile are read after the wait, because the open may still be
    // running until then.
    operation->wait();
    EXPECT_EQ(operation->getResultCode(), UIO_SUCCESS);
    ASSERT_NE(operation->m_openedFile, nullptr);
    EXPECT_EQ(readMember(operation->m_openedFile), "HERO");
    // Releasing the operation is separate from closing the file it opened, so both calls are
    // needed. The file is closed first, while the operation can still be asked for it.
    uioUtilityFileIO::closeFile(nullptr, operation->m_openedFile);
    operation->release();

    // Offsets map back to members of this archive only.
    EXPECT_STREQ(archive.findNameByOffset(archive.getArchiveFile(), 11), "hero.pgz");
    // The pack holds 10 + 4 + 5000 = 5014 bytes, so offset 1048576 lies beyond the last member.
    EXPECT_EQ(archive.findNameByOffset(archive.getArchiveFile(), 1u << 20), nullptr);
    uprPackWriter::write(m_folder.path(""), "other", uprPackWriter::build(sampleFiles()));
    uprPackArchive other(10, m_folder.fileSystem(), "<other.kpk>");
    ASSERT_EQ(other.open("other.kpk", "", false), PSSG::PE_RESULT_NO_ERROR);
    // Both packs have the same layout, so offset 0 alone would give level.pgz. The file handle has
    // to be compared too.
    EXPECT_EQ(archive.findNameByOffset(other.getArchiveFile(), 0), nullptr);

    CommonCore::tvVector<const char*> names;
    archive.listFiles(".pgz", names);
    ASSERT_EQ(names.size(), 2u);
    // Names come out in the order of the pack's table, not sorted: level.pgz stands before
    // hero.pgz.
    EXPECT_STREQ(names[0], "level.pgz");
    EXPECT_STREQ(names[1], "hero.pgz");
    names.clear();
    // A null suffix means no filter on the ending, so the prefix alone decides.
    archive.listFilesByPrefix("h", nullptr, names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(names[0], "hero.pgz");
}

TEST_F(uprPackArchiveTest, DuplicateNamesAreFoundFirstAndListedTwice)
{
    uprPackWriter::write(m_folder.path(""), "dup",
                         uprPackWriter::build({{"a.pgz", "FIRST"}, {"b.pgz", "B"}, {"a.pgz", "SECOND"}}));
    uprPackArchive archive(10, m_folder.fileSystem(), "<dup.kpk>");
    ASSERT_EQ(archive.open("dup.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);
    uioFile* file = nullptr;
    ASSERT_TRUE(archive.openFile(nullptr, "a.pgz", &file, nullptr));
    // A lookup stops at the first of two equal names, while listFiles below walks the entries and
    // returns both. Code that lists an archive directly has to expect repeats.
    EXPECT_EQ(readMember(file), "FIRST");
    uioUtilityFileIO::closeFile(nullptr, file);
    CommonCore::tvVector<const char*> names;
    archive.listFiles(nullptr, names);
    EXPECT_EQ(names.size(), 3u);
}

// Every damaged table is refused with 9, leaves the archive unopened and
// builds no entry.
TEST_F(uprPackArchiveTest, RefusesEveryDamagedTable)
{
    using namespace uprPackWriter;
    // The sound pack holds 12 data bytes: a.pgz at 0 to 3 and b.pgz at 4 to 11. The limits tried
    // in the cases below follow from these numbers.
    const uprPack good = build({{"a.pgz", "AAAA"}, {"b.pgz", "BBBBBBBB"}});
    struct Case
    {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Each one edits
        // the copy it is handed.
        void (*damage)(uprPack& pack);
    };
    // Values just past a limit are tried where possible. A count of 3 is one more than the two
    // entries, b.pgz with size 9 ends at 4 + 9 = 13 where the data ends at 12, and an offset of 13
    // starts beyond the end. The count 0xFFFFFFFF times the entry size does not fit in 32 bits, so
    // a check done in 32 bits could let it through.
    const Case cases[] = {
        {"bad magic", [](uprPack& p) { p.table[0] = 'X'; }},
        {"bad version", [](uprPack& p) { putU32(p.table, 4, 2); }},
        {"count too large", [](uprPack& p) { putU32(p.table, 8, 3); }},
        {"count overflowing 32 bits", [](uprPack& p) { putU32(p.table, 8, 0xFFFFFFFFu); }},
        {"name offset out of range", [](uprPack& p) { putU32(p.table, fieldOffset(1, c_nameOffsetField), 4096); }},
        {"name offset at the end",
         [](uprPack& p) {
             // What remains of the table after the header and two entries is the block of names.
             // An offset equal to its length points one byte past the last name, which makes it
             // the smallest offset that is out of range.
             putU32(p.table, fieldOffset(1, c_nameOffsetField),
                    uint32_t(p.table.size() - c_headerSize - 2 * c_entrySize));
         }},
        {"name without terminator", [](uprPack& p) { p.table.pop_back(); }},
        {"data past the end", [](uprPack& p) { putU64(p.table, fieldOffset(1, c_sizeField), 9); }},
        {"data offset past the end", [](uprPack& p) { putU64(p.table, fieldOffset(0, c_dataOffsetField), 13); }},
        {"offset plus size wrapping",
         [](uprPack& p)
         {
             // The size set next is 2^64 - 3, and 4 + (2^64 - 3) wraps round to 1. Since 1 is
             // below the 12 data bytes, a check on the sum alone would accept the entry, so offset
             // and size have to be tested without adding them first.
             putU64(p.table, fieldOffset(0, c_dataOffsetField), 4);
             putU64(p.table, fieldOffset(0, c_sizeField), ~uint64_t(0) - 2);
         }},
        {"truncated header", [](uprPack& p) { p.table.resize(10); }},
        {"truncated entries", [](uprPack& p) { p.table.resize(c_headerSize + c_entrySize + 20); }},
        {"empty table", [](uprPack& p) { p.table.clear(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so damage from one case does not carry over into the
        // next.
        uprPack broken = good;
        c.damage(broken);
        write(m_folder.path(""), "broken", broken);
        uprPackArchive archive(10, m_folder.fileSystem(), "<broken.kpk>");
        EXPECT_EQ(archive.open("broken.kpk", ".", false), PSSG::PE_RESULT_UNKNOWN_ERROR);
        EXPECT_EQ(archive.getArchiveFile(), nullptr);
        EXPECT_FALSE(archive.hasTable());
        EXPECT_EQ(archive.getEntryCount(), 0u);
        // The name a.pgz has to stay unknown even in the cases where the entry of b.pgz is the
        // damaged one: a table is taken whole or not at all.
        EXPECT_FALSE(archive.hasFile("a.pgz"));
    }
    // The good table itself is accepted, so each case fails for its own damage.
    write(m_folder.path(""), "good", good);
    uprPackArchive archive(10, m_folder.fileSystem(), "<good.kpk>");
    EXPECT_EQ(archive.open("good.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);
}

TEST_F(uprPackArchiveTest, MissingFilesAndSecondOpenAreRefused)
{
    uprPackArchive noPack(10, m_folder.fileSystem(), "<none>");
    EXPECT_EQ(noPack.open("none.kpk", ".", false), PSSG::PE_RESULT_UNKNOWN_ERROR);

    uprPackWriter::uprPack pack = uprPackWriter::build(sampleFiles());
    // Unlike write, which puts down the pack and its table, writeBytes puts down this one file.
    // The open therefore finds the pack but no table, and has to end without a file handle.
    uprPackWriter::writeBytes(m_folder.path("notable.kpk"), pack.pack);
    uprPackArchive noTable(10, m_folder.fileSystem(), "<notable>");
    EXPECT_EQ(noTable.open("notable.kpk", ".", false), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(noTable.getArchiveFile(), nullptr);

    uprPackWriter::write(m_folder.path(""), "data", pack);
    uprPackArchive archive(10, m_folder.fileSystem(), "<data>");
    ASSERT_EQ(archive.open("data.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);
    // A second open on the same object is refused and does not disturb the first: its three
    // entries are still there.
    EXPECT_EQ(archive.open("data.kpk", ".", false), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(archive.getEntryCount(), 3u);
}

TEST_F(uprPackArchiveTest, UnbufferedPacksNeedAlignedMembers)
{
    uprPackWriter::write(m_folder.path(""), "aligned", uprPackWriter::build(sampleFiles(), 4096));
    uprPackArchive aligned(10, m_folder.fileSystem(), "<aligned>");
    EXPECT_EQ(aligned.open("aligned.kpk", ".", true), PSSG::PE_RESULT_NO_ERROR);

    // A member at offset 4100: refused, but the table stays loaded.
    uprPackWriter::uprPack pack = uprPackWriter::build(sampleFiles(), 4096);
    // With an alignment of 4096 hero.pgz starts at 4096. Moved to 4100 it still ends well inside
    // the pack, so the alignment is the one thing wrong with it.
    uprPackWriter::putU64(pack.table, uprPackWriter::fieldOffset(1, uprPackWriter::c_dataOffsetField), 4100);
    uprPackWriter::write(m_folder.path(""), "misaligned", pack);
    uprPackArchive misaligned(10, m_folder.fileSystem(), "<misaligned>");
    EXPECT_EQ(misaligned.open("misaligned.kpk", ".", true), PSSG::PE_RESULT_UNKNOWN_ERROR);
    // This failure differs from a damaged table, which leaves nothing loaded. A caller has to go
    // by the result of open, since hasTable is true here as well.
    EXPECT_TRUE(misaligned.hasTable());
    EXPECT_EQ(misaligned.getEntryCount(), 3u);
}

// Names and folders come from data: they must not lead out of the file
// system's root, while "." parts (as in "./packs/loc_en_data.kpk") are fine.
TEST_F(uprPackArchiveTest, ArchivePathsStayBelowTheRoot)
{
    m_folder.makeFolder("packs");
    uprPackWriter::write(m_folder.path("packs"), "loc_en_data", uprPackWriter::build(sampleFiles()));
    uprPackArchive dotted(10, m_folder.fileSystem(), "<loc>");
    EXPECT_EQ(dotted.open("./packs/loc_en_data.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);

    struct Case
    {
        const char* name;
        const char* folder;
    };
    // The bad part sits in the name in some cases and in the folder in others, because both are
    // checked. "/packs/loc_en_data.kpk" would find the real pack if its leading slash were simply
    // dropped, so it has to be refused for being absolute. The last name goes down one folder and
    // up two, with backslashes.
    const Case cases[] = {{"../loc_en_data.kpk", "packs"}, {"loc_en_data.kpk", "packs/.."},
                          {"loc_en_data.kpk", "/etc"},     {"/packs/loc_en_data.kpk", ""},
                          {"loc_en_data.kpk", "c:/packs"}, {"packs\\..\\..\\x.kpk", "."}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        uprPackArchive archive(10, m_folder.fileSystem(), "<unsafe>");
        EXPECT_EQ(archive.open(c.name, c.folder, false), PSSG::PE_RESULT_UNKNOWN_ERROR);
        EXPECT_EQ(archive.getArchiveFile(), nullptr);
    }
}

TEST_F(uprPackArchiveTest, MemoryArchiveServesTheImage)
{
    uioUtilityFileIO& fileIO = uioUtilityFileIO::getInstance();
    ASSERT_EQ(fileIO.start(), PSSG::PE_RESULT_NO_ERROR);
    const uprPackWriter::uprPack pack = uprPackWriter::build(sampleFiles());
    // The table is the one part on disk, under the pack's base name with the ending .ktc. The
    // pack's bytes come from memory, and kli.kpk itself is never written.
    uprPackWriter::writeBytes(m_folder.path("kli.ktc"), pack.table);

    // The archive takes over the block, which is why the test does not free it and why it comes
    // from TV_ALLOC.
    void* image = TV_ALLOC(pack.pack.size(), "test");
    std::memcpy(image, pack.pack.data(), pack.pack.size());
    uprMemoryArchive archive(2000, "<kli.kpk memory>");
    ASSERT_EQ(archive.open(image, pack.pack.size(), "kli.kpk", ".", m_folder.fileSystem()), PSSG::PE_RESULT_NO_ERROR);
    uioFile* file = nullptr;
    ASSERT_TRUE(archive.openFile(nullptr, "level.pgz", &file, nullptr));
    EXPECT_EQ(readMember(file), "LEVEL-DATA");
    uioUtilityFileIO::closeFile(nullptr, file);

    // A failed open takes the block and frees it (ASan would report a leak
    // or a double free otherwise).
    void* orphan = TV_ALLOC(pack.pack.size(), "test");
    std::memcpy(orphan, pack.pack.data(), pack.pack.size());
    uprMemoryArchive missing(2000, "<missing>");
    // There is no missing.ktc in the folder, so the open fails for want of a table although the
    // image itself is good.
    EXPECT_EQ(missing.open(orphan, pack.pack.size(), "missing.kpk", ".", m_folder.fileSystem()),
              PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(missing.getArchiveFile(), nullptr);
}
