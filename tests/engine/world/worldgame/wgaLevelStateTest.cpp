// wgaLevelStateTest.cpp
// A level state saved by a stand-in gameplay operation and read back with
// the versions stored in its stream; its attributes through a save and a
// load; the failures that leave it empty.
#include "engine/world/worldgame/wgaLevelState.h"

#include "engine/world/worldgame/wgaGameParser.h"
#include "scenegraph/core/PSSGCloneLinkHandler.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace Tarvel;
using namespace PSSG;

// What the stand-in gameplay library keeps for a level, and what it saw.
struct GameState
{
    int32_t m_score = 0;
    CommonCore::tvString m_checkpoint;
    // Starts at -1, which no test passes as a phase, so a later 1 proves that the operation ran
    // and was handed the caller's value.
    int32_t m_phase = -1;
    int32_t m_fileVersion = 0, m_minorVersion = 0, m_buildNumber = 0;
    bool m_fail = false;
};

// One function serves both saving and loading: the parser's exchange calls either write the fields
// or fill them, so the order of fields is the same both ways by construction. The context is
// whatever pointer the test gave to writeLevelState or readLevelState, and must be a GameState.
bool exchangeGameState(tviGameParser& parser, void* context, int32_t phase)
{
    auto& state = *static_cast<GameState*>(context);
    // Recorded before the failure check, so a refused call still shows its phase and versions.
    state.m_phase = phase;
    state.m_fileVersion = parser.getFileVersion();
    state.m_minorVersion = parser.getMinorVersion();
    state.m_buildNumber = parser.getBuildNumber();
    if (state.m_fail)
        return false;
    bool ok = parser.beginBlock(nullptr);
    // The exchange stands left of && so that it runs even when an earlier step failed; the other
    // way round, a failure would skip the remaining fields. endBlock below is placed first for the
    // same reason.
    ok = parser.exchangeInt("score", state.m_score) && ok;
    ok = parser.exchangeString("checkpoint", state.m_checkpoint) && ok;
    return parser.endBlock() && ok;
}

class wgaLevelStateTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize());
        // The operation sees these as build number 77 (the last part of "1.0.77"), minor version 6
        // and file version 35.
        PDatabase::setCurrentVersion("1.0.77", 6, "35");
        wgaLevelState::s_setGameOperation(&exchangeGameState);
        m_database = std::make_unique<PDatabase>("save", nullptr);
    }
    void TearDown() override
    {
        // The operation is static and would outlive this fixture. The database is reset by hand
        // because its member destructor would run only after the base fixture's teardown.
        wgaLevelState::s_setGameOperation(nullptr);
        m_database.reset();
        KitFixture::TearDown();
    }

    // The state is added to m_database, so callers do not delete it. The checks are EXPECTs
    // because ASSERT returns without a value and cannot be used in a function that returns a
    // pointer.
    wgaLevelState* makeState(const char* name)
    {
        auto* state = static_cast<wgaLevelState*>(m_database->createObject(&wgaLevelState::s_element, name, nullptr));
        EXPECT_NE(nullptr, state);
        EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(state));
        return state;
    }

    std::unique_ptr<PDatabase> m_database;
};

TEST_F(wgaLevelStateTest, AStateReadBackGivesTheStoredVersions)
{
    wgaLevelState* state = makeState("city_pre_resources");
    EXPECT_TRUE(state->isBinary());
    EXPECT_EQ(0, state->getBinaryBufferVersion());
    EXPECT_STREQ("LevelStateBinaryObject", state->getTypeText());
    // exchangeGameState would dereference this null context, so the read has to give up before it
    // calls the operation.
    EXPECT_FALSE(state->readLevelState(nullptr, 0)) << "an empty state cannot be read";

    GameState saved;
    saved.m_score = 4200;
    saved.m_checkpoint = "harbour";
    ASSERT_TRUE(state->writeLevelState(&saved, 1));
    EXPECT_EQ(1, saved.m_phase);
    EXPECT_EQ(35, saved.m_fileVersion);
    EXPECT_EQ(6, saved.m_minorVersion);
    EXPECT_EQ(1, state->getBinaryBufferVersion());
    EXPECT_GT(state->getSize(), 0u);
    EXPECT_EQ(0, std::memcmp(state->getData(), "PSSG", 4));

    // A later build reads it: the gameplay library sees the writer's versions.
    PDatabase::setCurrentVersion("1.1.90", 8, "36");
    GameState loaded;
    ASSERT_TRUE(state->readLevelState(&loaded, 1));
    EXPECT_EQ(4200, loaded.m_score);
    EXPECT_STREQ("harbour", loaded.m_checkpoint.c_str());
    // If the reader's own versions were passed on, these would be 36, 8 and 90.
    EXPECT_EQ(35, loaded.m_fileVersion);
    EXPECT_EQ(6, loaded.m_minorVersion);
    EXPECT_EQ(77, loaded.m_buildNumber);

    // The clone holds its own copy of the bytes.
    wgaLevelState* copy = makeState("copy");
    struct CopyNothing : PCloneLinkHandler
    {
        using PCloneLinkHandler::PCloneLinkHandler;
        bool shouldClone(const PElement*) override { return false; }
    } handler(m_database.get(), m_database.get());
    ASSERT_EQ(PE_RESULT_NO_ERROR, state->cloneData(copy, &handler));
    EXPECT_NE(state->getData(), copy->getData());
    EXPECT_EQ(1, copy->getBinaryBufferVersion());
    GameState cloned;
    EXPECT_TRUE(copy->readLevelState(&cloned, 1));
    EXPECT_EQ(4200, cloned.m_score);

    // A gameplay operation that fails leaves the state empty.
    GameState failing;
    // The state still holds the save with score 4200, so the size of 0 below shows that a failed
    // write also discards the earlier bytes.
    failing.m_fail = true;
    EXPECT_FALSE(state->writeLevelState(&failing, 1));
    EXPECT_EQ(0u, state->getSize());
    EXPECT_EQ(nullptr, state->getData());
    EXPECT_FALSE(state->readLevelState(&loaded, 1));
    // The copy was readable a moment ago, so the missing operation is the only reason left for its
    // read to fail.
    wgaLevelState::s_setGameOperation(nullptr);
    EXPECT_FALSE(copy->readLevelState(&loaded, 1)) << "no gameplay library is loaded";
}

// The attributes through the binary form: the buffer version is taken only
// from states of version 2 or more.
TEST_F(wgaLevelStateTest, AttributesRoundTripAndOldVersionsDropTheBufferVersion)
{
    wgaLevelState* state = makeState("state");
    GameState saved;
    saved.m_score = 7;
    ASSERT_TRUE(state->writeLevelState(&saved, 0));

    PMemoryStream out(0, PSTREAM_OUTPUT);
    {
        PBinaryParser writer;
        writer.open(&out, nullptr, nullptr);
        // Passes run from the highest index down to 0 and each repeats the whole sequence, so a
        // further element belongs inside this loop.
        for (int32_t pass = writer.getPassCount() - 1; pass >= 0; --pass)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.writeHeader(pass));
            ASSERT_EQ(PE_RESULT_NO_ERROR, PObjectSerialization::saveElement(*state, writer));
            // The same attributes as an older build wrote them.
            const PAttributeDefinition* attributes = wgaLevelState::s_element.getAttributes();
            const int32_t one = 1, zero = 0;
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&wgaLevelState::s_element));
            // The first three attributes all get 1, so this element claims state version 1 and
            // buffer version 1 together. Loading it must still give buffer version 0. This relies
            // on the order of the attributes in the element's table.
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(PE_RESULT_NO_ERROR,
                          writer.writeAttribute(*attributes[i].m_index, PE_ATTRIBUTE_KIND_INT, &one));
            // The element is closed as empty, with no bytes behind it, so its data size has to be
            // 0.
            ASSERT_EQ(PE_RESULT_NO_ERROR,
                      writer.writeAttribute(PBinaryObject::s_binaryDataSizeIndex, PE_ATTRIBUTE_KIND_INT, &zero));
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.endEmptyElement());
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.writeFooter());
        }
        writer.close();
    }
    // Reads the bytes just written; out is declared outside the writer's block so that they are
    // still there.
    PMemoryStream in(out.getBuffer(), out.getSize(), false, PSTREAM_INPUT);
    PBinaryParser reader;
    reader.open(&in, m_database.get(), nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    ASSERT_TRUE(reader.nextElement(true));

    // Loading fills an existing object from the reader's current element, so the target is made
    // first.
    wgaLevelState* loaded = makeState("loaded");
    ASSERT_EQ(PE_RESULT_NO_ERROR, PObjectSerialization::load(*loaded, reader));
    EXPECT_EQ(1, loaded->getBinaryBufferVersion());
    EXPECT_TRUE(loaded->isBinary());
    GameState read;
    ASSERT_TRUE(loaded->readLevelState(&read, 0));
    EXPECT_EQ(7, read.m_score);

    // The second element is the handwritten one, since each pass wrote it right after the saved
    // state.
    ASSERT_TRUE(reader.nextElement(true));
    ASSERT_EQ(&wgaLevelState::s_element, reader.getCurrentElement());
    wgaLevelState* old = makeState("old");
    ASSERT_EQ(PE_RESULT_NO_ERROR, PObjectSerialization::load(*old, reader));
    EXPECT_EQ(0, old->getBinaryBufferVersion()) << "version 1 keeps buffer version 0";
    EXPECT_TRUE(old->isBinary());
    reader.close();
}
} // namespace
