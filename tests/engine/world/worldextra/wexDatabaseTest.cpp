// wexDatabaseTest.cpp
// Whole databases to files and back: plain, compressed and split saves read
// back by the loads, the loads' persistence and their answer for a database
// loaded twice, the message and code of a save that cannot write its file,
// the old file kept whole by every failed save, the waits for related
// databases, and the stream indices of render instances renumbered after
// streams were taken out of their sources.
#include "engine/world/worldextra/wexDatabase.h"

#include "platform/win32/plDebug.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// An object whose save always fails, to break a save half-way.
class BrokenObject final : public PSSG::PObject
{
public:
    using PSSG::PObject::PObject;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The element ties the type name to its factory and names PObject as parent. Its address is
    // also the key under which the half-way test registers and unregisters the failing save
    // function.
    static inline PSSG::PElement s_element{
        "BROKENOBJECT", &PSSG::PObject::s_create<BrokenObject>, &PSSG::PObject::s_element, nullptr, 0, 0};
};

// The objects of the database that start with "n" (the nodes a test made).
std::vector<std::string> nodeNames(uint32_t id)
{
    // The probe is a fixed list of names looked up by link, so the result comes in the order of
    // that list, not in database order, and other objects in the database do not show.
    std::vector<std::string> names;
    PSSG::PDatabaseReadLock lock(id, true);
    // An id with no database gives an empty list, so a comparison in the caller fails instead of a
    // null pointer being used.
    if (lock.getDatabase() == nullptr)
        return names;
    for (const char* name : {"n0", "n1", "n2", "extra"})
        if (lock.getDatabase()->link(name) != nullptr)
            names.push_back(name);
    return names;
}

// Writes the nodes named by its prefix.
class PrefixOutput final : public WorldExtra::wexSplitOutput
{
public:
    // Just the two pointers are stored, so the strings must outlive the object; the tests pass
    // literals.
    PrefixOutput(const char* suffix, const char* prefix, bool header)
        : m_suffix(suffix), m_prefix(prefix), m_header(header)
    {
    }
    bool makeFileName(const char* baseName, char* buffer, size_t size) const override
    {
        // snprintf returns the length the whole name needs, without its terminator. "split" with
        // "-a.pssg" needs 12 characters: a size of 13 gives true, a size of 12 cuts the name and
        // gives false.
        return std::snprintf(buffer, size, "%s%s", baseName, m_suffix) < int(size);
    }
    bool writeHeaderParts() override { return m_header; }
    bool writeObject(const PSSG::PObject* object) override
    {
        // A search with rfind from position 0 can match nowhere but at the start, so this is a
        // prefix test: with "n", the object "n0" is written and "extra" is not.
        return std::string(object->getName()).rfind(m_prefix, 0) == 0;
    }

private:
    const char* m_suffix;
    const char* m_prefix;
    bool m_header;
};

// Gives each test a loaded database "source.pssg" holding the nodes n0, n1 and n2, a folder for
// its files, and message boxes caught in a list instead of shown.
class wexDatabaseTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        PSSG::PElement::s_register(BrokenObject::s_element);
        // The lambda captures nothing, so the list travels through the user pointer. Answering Ok
        // at once lets a save that reports a failure go on without a person at the screen.
        Platform::plSetMessageBoxHandler(
            [](const char* text, const char*, uint32_t, void* user)
            {
                static_cast<std::vector<std::string>*>(user)->push_back(text);
                return Platform::plMbResult::Ok;
            },
            &m_messages);
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_id = PSSG::PLinkResolver::createDatabase("source.pssg", nullptr, &result);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
        // The lock ends with SetUp, so the fixture holds no lock while a test saves, loads or
        // waits; the tests keep working through the plain pointer.
        PSSG::PDatabaseWriteLock lock(m_id, false);
        m_database = lock.getDatabase();
        ASSERT_NE(nullptr, m_database);
        for (const char* name : {"n0", "n1", "n2"})
            ASSERT_NE(nullptr, m_database->createAndAddObject(&PSSG::PNode::s_element, name));
        m_database->markLoaded();
    }
    void TearDown() override
    {
        // The handler holds a pointer to m_messages, so it is taken away first; a message raised
        // after the fixture is gone would otherwise be written into a destroyed list.
        Platform::plSetMessageBoxHandler(nullptr, nullptr);
        KitFixture::TearDown();
    }

    std::string read(const std::string& name) const
    {
        // A file that cannot be opened reads as an empty string, so a check for non-empty content
        // also proves that the file exists. Binary mode keeps line ends as they are on disk, which
        // the byte comparisons need.
        std::ifstream in(m_folder.path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The bytes a plain save of the source database gives.
    std::string plainBytes(bool binary) const
    {
        PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::saveToStream(m_database, &stream, binary, nullptr, -1));
        // The length is taken from the stream, since a binary save may hold zero bytes that would
        // end a C string early.
        return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    }
    static std::string gunzip(const std::string& packed)
    {
        z_stream zlib{};
        // In zlib, 15 is the largest window and the added 16 accepts the gzip wrapper alone, so
        // data with a zlib header or no header fails here.
        EXPECT_EQ(Z_OK, inflateInit2(&zlib, 15 + 16));
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        zlib.avail_in = uInt(packed.size());
        std::string plain;
        int status = Z_OK;
        // The whole input is given at once, so the loop just drains output. Cut-off input ends it
        // too: inflate then makes no progress and returns an error code instead of Z_OK.
        while (status == Z_OK)
        {
            char block[4096];
            zlib.next_out = reinterpret_cast<Bytef*>(block);
            zlib.avail_out = sizeof(block);
            status = inflate(&zlib, Z_NO_FLUSH);
            // avail_out is the unused rest of the block, so the difference is what this call
            // produced. 10000 plain bytes arrive as 4096, 4096 and 1808.
            plain.append(block, sizeof(block) - zlib.avail_out);
        }
        // Reaching the stream end means zlib has also checked the gzip trailer, its checksum and
        // length. Decoding stops at the first stream, so data in a second one would be missing
        // from the result.
        EXPECT_EQ(Z_STREAM_END, status);
        inflateEnd(&zlib);
        return plain;
    }

    uprTestFolder m_folder;
    std::vector<std::string> m_messages;
    // 0 stands for no database: the tests also use it as the id that saves must refuse.
    uint32_t m_id = 0;
    PSSG::PDatabase* m_database = nullptr;
};
} // namespace

TEST_F(wexDatabaseTest, PlainAndCompressedSavesReadBackInBothForms)
{
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // The two passes use four different names in all. A file loaded under a known name answers
        // the database already in memory, as the loading-twice test shows, so a reused name would
        // hide what was read.
        const std::string plain = binary ? "plain.pssg" : "plain.xml";
        const std::string packed = binary ? "packed.pgz" : "packedxml.pgz";
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  WorldExtra::saveDatabase(m_database, binary, plain.c_str(), "", m_folder.fileSystem()));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  WorldExtra::saveDatabaseCompressed(m_id, binary, packed.c_str(), "", m_folder.fileSystem()));
        // The expected bytes come from a fresh save to memory, so this also needs two saves of an
        // unchanged database to give the same bytes.
        EXPECT_EQ(plainBytes(binary), read(plain));
        // The compressed file is one gzip stream of the same bytes.
        const std::string compressed = read(packed);
        // An ASSERT, because the next two lines index the string; a missing file reads as empty
        // and must stop the test here.
        ASSERT_GE(compressed.size(), 2u);
        EXPECT_EQ('\x1f', compressed[0]);
        EXPECT_EQ('\x8b', compressed[1]);
        EXPECT_EQ(plainBytes(binary), gunzip(compressed));

        // The load is told neither the form nor the compression, so it has to find out both by
        // itself for these files.
        for (const std::string& file : {plain, packed})
        {
            uint32_t id = 0;
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      WorldExtra::loadDatabaseFromFile(file.c_str(), "", &id, m_folder.fileSystem()))
                << file;
            EXPECT_EQ((std::vector<std::string>{"n0", "n1", "n2"}), nodeNames(id)) << file;
            PSSG::PDatabaseReadLock lock(id, true);
            ASSERT_NE(nullptr, lock.getDatabase());
            EXPECT_TRUE(lock.getDatabase()->isPinned()) << "loaded databases are persistent";
        }
    }
    // Successful saves and loads raise no message box.
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(wexDatabaseTest, ASplitSaveWritesEveryPartOrNone)
{
    // The two prefixes share no object: "n" takes n0, n1 and n2, "extra" takes the node added
    // below. The header parts go into the first file alone.
    PrefixOutput first("-a.pssg", "n", true);
    PrefixOutput second("-b.pssg", "extra", false);
    ASSERT_NE(nullptr, m_database->createAndAddObject(&PSSG::PNode::s_element, "extra"));
    const WorldExtra::wexSplitOutput* outputs[] = {&first, &second};
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabaseSplit(m_database, "split", "", outputs, 2, true, m_folder.fileSystem()));
    uint32_t a = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::loadDatabaseFromFile("split-a.pssg", "", &a, m_folder.fileSystem()));
    // nodeNames would also list "extra", so its absence shows that the first part was filtered.
    EXPECT_EQ((std::vector<std::string>{"n0", "n1", "n2"}), nodeNames(a));
    EXPECT_FALSE(read("split-b.pssg").empty());

    // A part that cannot be opened: the message names it, and the part
    // before it keeps its old file.
    const std::string before = read("split-a.pssg");
    // The suffix turns the base name into a path through folders that do not exist, so this part
    // fails to open while the first one, listed before it, could be written.
    PrefixOutput missing("/no/such/folder.pssg", "extra", false);
    const WorldExtra::wexSplitOutput* broken[] = {&first, &missing};
    EXPECT_EQ(PSSG::PE_RESULT_FILE_ACCESS_DENIED,
              WorldExtra::saveDatabaseSplit(m_database, "split", "", broken, 2, true, m_folder.fileSystem()));
    ASSERT_EQ(1u, m_messages.size());
    // A find result of 0 means the message starts with this text; what follows is not compared
    // here.
    EXPECT_EQ(0u, m_messages[0].find("Failed to save '/split/no/such/folder.pssg'\nFile Access Denied"))
        << m_messages[0];
    EXPECT_EQ(before, read("split-a.pssg"));
    // The first part must not leave its temporary file behind when the second one fails.
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("split-a.pssg.tmp")));

    // Count 0 is a plain save of the base name; null names are refused.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabaseSplit(m_database, "whole.pssg", "", nullptr, 0, true, m_folder.fileSystem()));
    EXPECT_FALSE(read("whole.pssg").empty());
    // The outputs are valid here, so the refusal comes from the null base name.
    EXPECT_EQ(PSSG::PE_RESULT_INSUFFICIENT_INFORMATION,
              WorldExtra::saveDatabaseSplit(m_database, nullptr, "", outputs, 2, true, m_folder.fileSystem()));
}

TEST_F(wexDatabaseTest, ASaveThatCannotWriteItsFileSaysSoOnceAndKeepsTheOldFile)
{
    m_folder.write("locked.pgz", "previous level");
    // On POSIX a file's own read-only mode does not stop a rename over it, so a save that goes
    // through a temporary file has to test the target itself to refuse here.
    ASSERT_EQ(0, chmod(m_folder.path("locked.pgz").c_str(), 0444));
    EXPECT_EQ(PSSG::PE_RESULT_FILE_ACCESS_DENIED,
              WorldExtra::saveDatabaseCompressed(m_database, true, "locked.pgz", "", m_folder.fileSystem()));
    ASSERT_EQ(1u, m_messages.size());
    EXPECT_EQ("Failed to save locked.pgz\nFile Access Denied : is-it read-only?\n\nFix this problem and try again "
              "before closing the editor, or all changes to this file will be lost.",
              m_messages[0]);
    EXPECT_EQ("previous level", read("locked.pgz"));
    // A failed save must not unload the database, since the message asks the user to fix the cause
    // and save again.
    EXPECT_NE(nullptr, m_database->link("n0")) << "the database stays in memory";
    // The plain save answers the same code without a message.
    EXPECT_EQ(PSSG::PE_RESULT_FILE_ACCESS_DENIED,
              WorldExtra::saveDatabase(m_database, true, "locked.pgz", "", m_folder.fileSystem()));
    // The count is still the one from the compressed save, which proves that the plain save stayed
    // silent.
    EXPECT_EQ(1u, m_messages.size());
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT,
              WorldExtra::saveDatabaseCompressed(m_database, true, nullptr, "", m_folder.fileSystem()));
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT,
              WorldExtra::saveDatabase(m_database, true, "x.pssg", nullptr, m_folder.fileSystem()));
    // Id 0 is refused with different codes: the plain save by id reports a failed allocation, the
    // compressed save below an invalid argument.
    EXPECT_EQ(PSSG::PE_RESULT_UNABLE_TO_ALLOCATE,
              WorldExtra::saveDatabaseById(0, true, "x.pssg", "", m_folder.fileSystem()));
    // The cast picks the overload that takes an id; a bare 0 would fit the database pointer just
    // as well and not compile.
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT,
              WorldExtra::saveDatabaseCompressed(uint32_t(0), true, "x.pgz", "", m_folder.fileSystem()));
}

TEST_F(wexDatabaseTest, ASaveThatFailsHalfWayLeavesTheLastGoodFile)
{
    // The good files are written before the broken object exists, one compressed and binary, the
    // other plain text, so both ways of saving have something to lose.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabaseCompressed(m_database, true, "level.pgz", "", m_folder.fileSystem()));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabase(m_database, false, "level.xml", "", m_folder.fileSystem()));
    const std::string packed = read("level.pgz");
    const std::string text = read("level.xml");
    // An object whose save fails breaks the writing of both files.
    PSSG::PObjectSerialization::registerType(
        &BrokenObject::s_element, [](PSSG::PObject&, PSSG::PParser&) { return PSSG::PE_RESULT_NO_ERROR; },
        [](PSSG::PObject&, PSSG::PParser&) { return PSSG::PE_RESULT_UNKNOWN_ERROR; });
    // The object joins n0 to n2, so the contents to save now differ from the files on disk and an
    // overwrite would show.
    ASSERT_NE(nullptr, m_database->createAndAddObject(&BrokenObject::s_element, "broken"));
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabaseCompressed(m_database, true, "level.pgz", "", m_folder.fileSystem()));
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabase(m_database, false, "level.xml", "", m_folder.fileSystem()));
    // The registration is not part of the fixture, so it is undone here, or later tests would
    // still find the failing save function.
    PSSG::PObjectSerialization::unregisterType(&BrokenObject::s_element);
    EXPECT_EQ(packed, read("level.pgz"));
    EXPECT_EQ(text, read("level.xml"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("level.pgz.tmp")));
}

TEST_F(wexDatabaseTest, LoadingAFileTwiceKeepsOneDatabaseMarkedPersistentAgain)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::saveDatabaseCompressed(m_database, true, "twice.pgz", "", m_folder.fileSystem()));
    uint32_t first = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::loadDatabaseFromFile("twice.pgz", "", &first, m_folder.fileSystem()));
    {
        // The inner block ends the write lock before the file is loaded again.
        PSSG::PDatabaseWriteLock lock(first, false);
        ASSERT_NE(nullptr, lock.getDatabase());
        // The first load pinned the database. Without clearing that, the check after the second
        // load would pass even if that load did nothing.
        lock.getDatabase()->setPinned(false);
    }
    const uint32_t count = PSSG::PLinkResolver::getDatabaseCount();
    uint32_t second = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::loadDatabaseFromFile("twice.pgz", "", &second, m_folder.fileSystem()));
    EXPECT_EQ(first, second);
    EXPECT_EQ(count, PSSG::PLinkResolver::getDatabaseCount());
    PSSG::PDatabaseReadLock lock(second, true);
    ASSERT_NE(nullptr, lock.getDatabase());
    EXPECT_TRUE(lock.getDatabase()->isPinned());
    // Released by hand, so the failing loads below do not run under this lock.
    lock.release();

    uint32_t id = 0;
    EXPECT_EQ(PSSG::PE_RESULT_FILE_DOES_NOT_EXIST,
              WorldExtra::loadDatabaseFromFile("missing.pgz", "", &id, m_folder.fileSystem()));
    // The text starts with the two gzip magic bytes, so a look at those alone would accept it. The
    // third byte, a space, is not the compression method 8 that gzip requires. 33 is the full
    // length of the text.
    m_folder.write("garbage.pgz", std::string("\x1f\x8b garbage that is no gzip stream", 33));
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR,
              WorldExtra::loadDatabaseFromFile("garbage.pgz", "", &id, m_folder.fileSystem()));
    EXPECT_EQ(PSSG::PE_RESULT_NULL_POINTER_ARGUMENT, WorldExtra::loadDatabaseFromFile(nullptr, "", &id));
    // The same id went through the three failing loads, so none of them may write to it.
    EXPECT_EQ(0u, id);
}

TEST_F(wexDatabaseTest, AStreamLoadsIntoANewOrAGivenDatabase)
{
    PSSG::PMemoryStream saved(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::saveCompressedToStream(m_database, &saved, true));
    // The name given to the input stream becomes the name of the loaded database, as the lookup
    // below shows. The buffer belongs to saved, which is declared earlier and so outlives this
    // stream.
    PSSG::PMemoryStream input("streamed.pgz", "", const_cast<void*>(saved.getBuffer()), saved.getSize(), false,
                              PSSG::PSTREAM_INPUT);
    uint32_t id = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::loadDatabaseFromStream(&input, &id));
    EXPECT_EQ(id, PSSG::PLinkResolver::findDatabaseIdByName("streamed.pgz"));
    EXPECT_EQ((std::vector<std::string>{"n0", "n1", "n2"}), nodeNames(id));
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT, WorldExtra::loadDatabaseFromStream(nullptr, &id));
}

TEST_F(wexDatabaseTest, WaitsForRelatedDatabasesAndFindsDependencies)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t other = PSSG::PLinkResolver::createDatabase("other.pssg", nullptr, &result);
    ASSERT_NE(0u, other);
    {
        PSSG::PDatabaseWriteLock lock(other, false);
        lock.getDatabase()->markLoaded();
    }
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addDependency(other));
    EXPECT_TRUE(WorldExtra::dependsOn(m_database, other));
    // A database counts as depending on itself, while id 0 matches nothing.
    EXPECT_TRUE(WorldExtra::dependsOn(m_database, m_id));
    EXPECT_FALSE(WorldExtra::dependsOn(m_database, 0));
    // The mask is shared static state, so it is noted before the waits and compared after them
    // rather than tested against a fixed value.
    const uint32_t bits = PSSG::PDatabaseReadLock::s_readLockAllocator.m_mask;
    // Nothing writes them: the waits return, and every read-lock bit taken
    // is given back.
    WorldExtra::waitForRelatedDatabases(m_database, false, false);
    WorldExtra::waitForRelatedDatabases(m_database, true, true);
    WorldExtra::waitForRelatedDatabasesById(m_id, true, false);
    WorldExtra::waitForRelatedDatabasesByName("source.pssg", true, true);
    // A name without a database has to return as well. For these calls, coming back at all is part
    // of the test.
    WorldExtra::waitForRelatedDatabasesByName("unknown", true, true);
    EXPECT_EQ(bits, PSSG::PDatabaseReadLock::s_readLockAllocator.m_mask);
    (void)m_database->removeDependency(other);
}

// A source of four streams s0..s3 of which s1 is taken out: s3 moves into
// its place. The record holds the former indices of s1..s3 (s0 was never
// recorded); the instances' pairs then name the same streams as before.
TEST_F(wexDatabaseTest, StreamIndicesFollowTheirStreamsWhenStreamsAreRemoved)
{
    auto* source = static_cast<PSSG::PRenderDataSource*>(
        m_database->createAndAddObject(&PSSG::PRenderDataSource::s_element, "source"));
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, source->setStreamCount(4, false));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, source->setPackets(1, 2));
    // Stream 3 alone is given packet source 1, so this value can be followed when the stream moves
    // to index 1.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, source->setPacketSource(3, 1));
    // The pointers are kept because indices change with the removal; later checks identify a
    // stream by its address.
    std::vector<PSSG::PRenderStream*> streams;
    for (uint32_t i = 0; i < 4; ++i)
        streams.push_back(source->getStream(i));
    WorldExtra::wexStreamIndexRecord record;
    // The record maps a stream to its former index. Starting at 1 leaves s0 out on purpose, to
    // show what happens to an unrecorded stream.
    for (int32_t i = 1; i < 4; ++i)
        record.findOrInsert(streams[size_t(i)]) = i;

    // Pairs naming s3, s2 and the unrecorded s0.
    auto* instance = static_cast<PSSG::PRenderStreamInstance*>(
        m_database->createAndAddObject(&PSSG::PRenderStreamInstance::s_element, "instance"));
    ASSERT_NE(nullptr, instance);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setStreamCount(3));
    const int32_t pairs[3] = {3, 2, 0};
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setInput(i, 0, pairs[i]));
    // Settled before the removal, so the later checks can tell that the instance was settled again
    // with the same streams.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->settleStreams());
    // Pairs the renumbering passes over: unmapped, or past the sources.
    auto* other = static_cast<PSSG::PRenderStreamInstance*>(
        m_database->createAndAddObject(&PSSG::PRenderStreamInstance::s_element, "other"));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, other->addSource(source, nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, other->setStreamCount(2));
    // The instance has one source, index 0, so the pair names a source that is not there. Input 0
    // is left unset and reads as stream -1.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, other->setInput(1, 1, 3));
    // A network instance renumbers its map and its network inputs.
    auto* network = static_cast<PSSG::PModifierNetworkInstance*>(
        m_database->createAndAddObject(&PSSG::PModifierNetworkInstance::s_element, "network"));
    ASSERT_NE(nullptr, network);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, network->addSource(source, nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, network->setStreamCount(1));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, network->setInput(0, 0, 3));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, network->setModifierInputCount(2));
    // The network inputs are a second set of pairs beside the stream map, so they get values of
    // their own: 3 must become 1, and 2 must stay 2.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, network->setNetworkInputBinding(0, 0, 3));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, network->setNetworkInputBinding(1, 0, 2));

    // What a render node draws is taken out of a copy of the record: what
    // is left is what nothing draws.
    auto* node = static_cast<PSSG::PRenderNode*>(m_database->createAndAddObject(&PSSG::PRenderNode::s_element, "rn"));
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
    // The walk erases entries, and the full record is still needed for the renumbering below, so
    // it works on a copy.
    WorldExtra::wexStreamIndexRecord unused = record;
    EXPECT_EQ(1, WorldExtra::wexForgetRenderedStreams(unused).run(node));
    // The node draws s3, s2 and s0. Taking these from the recorded s1, s2 and s3 leaves s1; s0 was
    // not in the record, so forgetting it changes nothing.
    ASSERT_EQ(1u, unused.size());
    EXPECT_EQ(streams[1], unused.getEntry(0).first);

    // The last stream takes the removed one's place, with its packet source;
    // the removed one stays in the database, no longer the source's.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::removeStream(source, streams[1]));
    ASSERT_EQ(3u, source->getStreamCount());
    EXPECT_EQ(streams[0], source->getStream(0));
    EXPECT_EQ(streams[3], source->getStream(1));
    EXPECT_EQ(streams[2], source->getStream(2));
    EXPECT_EQ(1u, source->getPacketSource(1));
    EXPECT_EQ(PSSG::PRenderDataSource::c_noPacketSource, source->getPacketSource(2));
    EXPECT_EQ(static_cast<PSSG::PObject*>(streams[1]), m_database->link(streams[1]->getName()));
    EXPECT_EQ(nullptr, streams[1]->getOwnerObject());
    // The stream no longer belongs to the source, so removing it again is answered with an error
    // and the source stays as it is.
    EXPECT_EQ(PSSG::PE_RESULT_OBJECT_NOT_FOUND, WorldExtra::removeStream(source, streams[1]));
    // The search goes from the former index to the recorded stream, then to that stream's place in
    // the source now: 3 leads to s3, which sits at 1.
    EXPECT_EQ(1, WorldExtra::findNewStreamIndex(3, source, record));
    EXPECT_EQ(-1, WorldExtra::findNewStreamIndex(1, source, record)) << "removed";
    // -1 means that no new index is known, not that the pair is bad; the renumbering below leaves
    // such a pair as it was, so the 0 for s0 stays 0.
    EXPECT_EQ(-1, WorldExtra::findNewStreamIndex(0, source, record)) << "never recorded";
    EXPECT_EQ(-1, WorldExtra::findNewStreamIndex(3, nullptr, record));

    // The flags are cleared after the setup calls, so a flag found set later can come from the
    // renumbering alone.
    instance->setChanged(false);
    other->setChanged(false);
    WorldExtra::remapStreamIndices(m_database, record);
    // The pairs 3, 2, 0 become 1, 2, 0, with the source index still 0.
    const int32_t remapped[3] = {1, 2, 0};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(0, instance->getInput(i).m_source) << i;
        EXPECT_EQ(remapped[i], instance->getInput(i).m_stream) << i;
    }
    EXPECT_TRUE(instance->isChanged()) << "settled again from the renumbered pairs";
    EXPECT_TRUE(instance->areStreamsSettled());
    // The numbers changed but the streams did not: the inputs still lead to s3, s2 and s0.
    EXPECT_EQ(streams[3], instance->getStream(0));
    EXPECT_EQ(streams[2], instance->getStream(1));
    EXPECT_EQ(streams[0], instance->getStream(2));
    EXPECT_EQ(-1, other->getInput(0).m_stream);
    EXPECT_EQ(3, other->getInput(1).m_stream);
    // With no pair to renumber, the instance must not be marked as changed.
    EXPECT_FALSE(other->isChanged());
    EXPECT_EQ(1, network->getInput(0).m_stream);
    EXPECT_EQ(1, network->getNetworkInputBinding(0).m_stream);
    EXPECT_EQ(2, network->getNetworkInputBinding(1).m_stream);
    // The source let go of this stream, so the test deletes it. This comes last because the record
    // still holds its address as a key.
    delete streams[1];
}
