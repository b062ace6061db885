// wgaLevelPropertiesTest.cpp
// Level properties: files of versions 28, 29, 33 and 34 read (old split
// distances, shader level of detail and night-and-day forms included) and
// saved in the new form; the night-and-day sets edited as the editor and
// the gameplay library edit them, and a set count from a file that exceeds
// the sets in the database; the level's environment step and rain.
#include "engine/world/worldgame/wgaLevelProperties.h"

#include "common/commoncore/tvResourceHandler.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreRainTracker.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// The names handed to a resource handler.
class RecordingHandler : public CommonCore::tvResourceHandler
{
public:
    // Keeps the names in the order they arrive, which the tests compare. A null name becomes an
    // empty string, since a std::string must not be built from a null pointer.
    void registerResource(CommonCore::tvFileNameRef name) override
    {
        m_names.push_back(name.c_str() != nullptr ? name.c_str() : "");
    }
    std::vector<std::string> m_names;
};

// A fixture that cannot be opened gives an empty string instead of an error; the version test
// asserts against that before it loads anything.
std::string readFixture(const char* name)
{
    std::ifstream file(std::string(OMBRAL_TEST_DATA_DIR) + "/world/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Lets a unique_ptr own a database. The properties and sets found in it belong to the database, so
// the plain pointers the tests hold are good just as long as its DatabasePtr lives.
struct DatabaseDeleter
{
    void operator()(PSSG::PDatabase* database) const { delete database; }
};
using DatabasePtr = std::unique_ptr<PSSG::PDatabase, DatabaseDeleter>;

class wgaLevelPropertiesTest : public wgaTest::LevelFixture
{
protected:
    // The current version is a static setting that the tests change, so it is put back before the
    // base fixture tears down; otherwise the next test would start with this one's version.
    void TearDown() override
    {
        PSSG::PDatabase::setCurrentVersion("", 0, "");
        LevelFixture::TearDown();
    }

    // A database the current writer version stamps with fileVersion.
    static DatabasePtr makeDatabase(const char* fileVersion)
    {
        // Set before the database is constructed. The setting outlives this call and stays in
        // force for later saves, until another call or TearDown changes it.
        PSSG::PDatabase::setCurrentVersion("", 0, fileVersion);
        return DatabasePtr(new PSSG::PDatabase("props.kle", nullptr));
    }
    // The object gets the fixed name under which load() looks it up again. It is linked at once,
    // so a fresh object is in the same state as one that came from a file.
    static wgaLevelProperties* addProperties(PSSG::PDatabase& database)
    {
        auto* properties = static_cast<wgaLevelProperties*>(
            database.createAndAddObject(&wgaLevelProperties::s_element, wgaLevelProperties::c_objectName));
        // EXPECT and not ASSERT, because the ASSERT macros leave with a plain return, which a
        // function with a result does not allow. That is why the pointer is tested once more
        // before its use.
        EXPECT_NE(nullptr, properties);
        if (properties != nullptr)
        {
            EXPECT_TRUE(properties->linkLevelObjects(&database));
        }
        return properties;
    }
    static std::string save(PSSG::PDatabase& database)
    {
        PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
        // Saved as text, unlike the binary files of the writer: callers search the result for
        // attribute names and even replace one of them.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, false, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    }
    // Loads bytes and links the level properties as a level does.
    static DatabasePtr load(const std::string& bytes, wgaLevelProperties*& properties)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        DatabasePtr database(PSSG::PDatabaseReadWrite::loadFromMemory(bytes.data(), bytes.size(), &result));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
        PSSG::PObject* object = database != nullptr ? database->link(wgaLevelProperties::c_objectName) : nullptr;
        // The cast is made only for an object of the right type. No database, no object of that
        // name or another type all give null, which the callers assert against.
        properties = object != nullptr && object->isTypeOf(&wgaLevelProperties::s_element)
                         ? static_cast<wgaLevelProperties*>(object)
                         : nullptr;
        if (properties != nullptr)
        {
            // Loading alone does not complete the properties: this call makes them gather their
            // set objects from the database, and cuts a set count that is too large.
            EXPECT_TRUE(properties->linkLevelObjects(database.get()));
        }
        return database;
    }
    // Walks the set objects and not the set count, so a spare left by a removal shows as an empty
    // string. With a count of 2 and one spare, the result is for instance {"again", "c", ""}.
    static std::vector<std::string> setIds(const wgaLevelProperties& properties)
    {
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < properties.getNightDaySetObjectCount(); ++i)
        {
            const char* id = properties.getNightDaySet(i)->getSetId();
            ids.push_back(id != nullptr ? id : "");
        }
        return ids;
    }
};

// ---- Files ----------------------------------------------------------------------------------------

// What a file of each version gives, and that saving it writes the new form
// only, which reads back to the same values.
TEST_F(wgaLevelPropertiesTest, FilesOfVersions28To34ReadAndSaveInTheNewForm)
{
    // Versions 33 and 34 come from our writer (in the binary form).
    auto written = [](const char* version)
    {
        std::string bytes;
        EXPECT_TRUE(wgaTest::writeLevelPropertiesFile(version, true, bytes));
        return bytes;
    };
    struct Case
    {
        const char* m_name;
        std::string m_bytes;
        float m_split[5];
        float m_lod[4];
        std::vector<std::string> m_sets;
        const char* m_cutscene; // set 0's cutscene 0 and, for the writer, set 1's cutscene 2
    };
    // The expected values differ on purpose, so that a mix-up between versions shows: the first
    // split distance is 500 in 29 and 1000 elsewhere, the last is 70000 in 33 and 34 and 81000
    // before. Files with two sets are read at the last one.
    const Case cases[] = {
        {"28",
         readFixture("levelproperties_v28.xml"),
         {1000, 3000, 9000, 27000, 81000},
         {3000, 3000, 0, 0},
         {"DefaultSet"},
         "dawn.cut"},
        {"29",
         readFixture("levelproperties_v29.xml"),
         {500, 1500, 4500, 13500, 81000},
         {2000, 3000, 10, 0},
         {"DefaultSet"},
         "dawn.cut"},
        {"33", written("33"), {1000, 3000, 9000, 27000, 70000}, {2000, 3000, 10, 0}, {"day", "storm"}, "storm.cut"},
        {"34", written("34"), {1000, 3000, 9000, 27000, 70000}, {2000, 3000, 10, 0}, {"day", "storm"}, "storm.cut"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        ASSERT_FALSE(test.m_bytes.empty());
        // Building the cases may have left another writer version in force, so it is set again for
        // each case. The search for tarvelFileVersion="35" in the saved text depends on it.
        PSSG::PDatabase::setCurrentVersion("", 0, "35");
        wgaLevelProperties* properties = nullptr;
        DatabasePtr database = load(test.m_bytes, properties);
        ASSERT_NE(nullptr, properties);
        std::string saved;
        // The first pass checks the values as read, saves them and loads the result; the second
        // repeats the same checks on that result and stops before saving again.
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass == 0 ? "as read" : "as saved and read again");
            for (uint32_t i = 0; i < 5; ++i)
                EXPECT_FLOAT_EQ(test.m_split[i], properties->m_splitDistances[i]) << i;
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(test.m_lod[i], properties->m_shaderLodDistances[i]) << i;
            // The file spells this attribute differently from the member. The spelling is part of
            // the format, and the saved text is searched for it further down.
            EXPECT_FLOAT_EQ(0.25f, properties->m_frontLightColour[1]) << "\"FontLightColor\"";
            EXPECT_TRUE(properties->getWaterSwitch().m_enabled);
            EXPECT_EQ(test.m_sets, setIds(*properties));
            EXPECT_EQ(test.m_sets.size(), properties->getNightDayCutSceneSetsCount());
            // Picks the last set: with one set that is set 0 and its cutscene 0, "dawn.cut"; with
            // two it is set 1 and its cutscene 2, "storm.cut".
            EXPECT_STREQ(
                test.m_cutscene,
                properties->getNightDaySet(test.m_sets.size() - 1)->getCutscene(test.m_sets.size() == 1 ? 0 : 2));
            // The object's name is separate from the set's id: it carries a number counted from 0,
            // whatever the set is called.
            EXPECT_STREQ("NightDayCutscene_0", properties->getNightDaySet(0)->getName());
            if (pass == 1)
                break;
            saved = save(*database);
            // The "=" makes the search hit a complete attribute name, so a longer name that merely
            // begins the same way does not count as the old form.
            for (const char* old : {"SplitDistances", "ShaderLODDistance", "ShaderLODRatio", "NightDayCutScene0"})
                EXPECT_EQ(std::string::npos, saved.find(std::string(old) + "=")) << old;
            for (const char* current : {"Split4Distance=", "LODDistanceShader=", "NightDayCutSceneSetsCount=",
                                        "FontLightColor=", "tarvelFileVersion=\"35\""})
                EXPECT_NE(std::string::npos, saved.find(current)) << current;
            // The new database is complete, and the pointer already leads into it, before the
            // assignment deletes the old one.
            database = load(saved, properties);
            ASSERT_NE(nullptr, properties);
        }
    }
}

// The renderer's level vectors, phase and value go through a file; a file
// without them leaves their defaults.
TEST_F(wgaLevelPropertiesTest, TheLevelVectorsPhaseAndValueSurviveAFile)
{
    DatabasePtr database = makeDatabase("35");
    wgaLevelProperties* properties = addProperties(*database);
    // Read before anything is changed, as these are the values the old file has to give at the end
    // of the test.
    const float defaults[] = {properties->m_levelVector0[0], properties->m_levelPhase, properties->m_levelValue};
    EXPECT_EQ(0.0f, defaults[0]);
    EXPECT_EQ(0.0f, defaults[1]);
    EXPECT_EQ(1000.0f, defaults[2]);
    // The numbers here and below are exact in binary and short in decimal, so they can be compared
    // for equality after a trip through text.
    const float vectors[2][3] = {{1.5f, -2.0f, 3.25f}, {-4.0f, 5.5f, 0.125f}};
    std::copy(vectors[0], vectors[0] + 3, properties->m_levelVector0);
    std::copy(vectors[1], vectors[1] + 3, properties->m_levelVector1);
    properties->m_levelPhase = 0.375f;
    properties->m_levelValue = 250.0f;
    wgaLevelProperties* loaded = nullptr;
    DatabasePtr reloaded = load(save(*database), loaded);
    ASSERT_NE(nullptr, loaded);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(vectors[0][i], loaded->m_levelVector0[i]) << i;
        EXPECT_EQ(vectors[1][i], loaded->m_levelVector1[i]) << i;
    }
    EXPECT_EQ(0.375f, loaded->m_levelPhase);
    EXPECT_EQ(250.0f, loaded->m_levelValue);

    // From here the pointer leads into the old file's database and no longer into the one just
    // reloaded, so the defaults below cannot be the values saved above.
    DatabasePtr old = load(readFixture("levelproperties_v29.xml"), loaded);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(0.0f, loaded->m_levelVector1[2]);
    EXPECT_EQ(0.0f, loaded->m_levelPhase);
    EXPECT_EQ(1000.0f, loaded->m_levelValue);
}

// The old single-float ratio, the sky box (kept, registered only while
// used) and the old cutscene set's missing entry.
TEST_F(wgaLevelPropertiesTest, OldFilesKeepTheirSkyBoxRatiosAndEmptyCutscenes)
{
    wgaLevelProperties* properties = nullptr;
    DatabasePtr database = load(readFixture("levelproperties_v28.xml"), properties);
    ASSERT_NE(nullptr, properties);
    // The single old value ends up in the second ratio and leaves the third at 0.
    EXPECT_FLOAT_EQ(2.0f, properties->m_shaderLodRatios[1]);
    EXPECT_FLOAT_EQ(0.0f, properties->m_shaderLodRatios[2]);
    // The missing entry reads as null and keeps its place: the one after it is still number 3.
    EXPECT_EQ(nullptr, properties->getNightDaySet(0)->getCutscene(2));
    EXPECT_STREQ("night.cut", properties->getNightDaySet(0)->getCutscene(3));
    EXPECT_STREQ("sky_old.pgz", properties->getSkyboxFileName());
    RecordingHandler handler;
    properties->registerResources(handler);
    ASSERT_FALSE(handler.m_names.empty());
    // The sky box is handed over first, ahead of the night-and-day files, so the checks here and
    // below look at index 0.
    EXPECT_EQ("sky_old.pgz", handler.m_names[0]);
    EXPECT_EQ(nullptr, properties->getSkyboxTexture()) << "taken when resources initialise";

    // Switching the texture off leaves the file name in place and just stops its registration.
    // Other names may still be handed over, hence the check of the first one alone.
    properties->m_useTexture = false;
    handler.m_names.clear();
    properties->registerResources(handler);
    EXPECT_TRUE(handler.m_names.empty() || handler.m_names[0] != "sky_old.pgz");
}

TEST_F(wgaLevelPropertiesTest, AnEmptySkyBoxIsNeitherWrittenNorRegistered)
{
    DatabasePtr database = makeDatabase("34");
    wgaLevelProperties* properties = addProperties(*database);
    // The search includes the opening quote, so it looks for the attribute being written at all,
    // even with an empty value.
    EXPECT_EQ(std::string::npos, save(*database).find("Skybox=\""));
    RecordingHandler handler;
    properties->registerResources(handler);
    // The whole list is compared, so both order and number of names count. The extra parentheses
    // keep the commas inside the braces from being taken as separate macro arguments.
    EXPECT_EQ((std::vector<std::string>{"tx_sky_moon_mask.pgz", "engine_default_cloud_shadow_mask.pgz",
                                        "tx_cloud_night_00_top_diff.pgz", "tx_cloud_night_00_pano_diff.pgz"}),
              handler.m_names)
        << "the night-and-day properties' only";
    // Initialising without a file name has to be harmless and leave no texture.
    properties->initialiseResources();
    EXPECT_EQ(nullptr, properties->getSkyboxTexture());
}

// The sky-box file of a level binds its first texture; a name that loads
// nothing leaves none.
TEST_F(wgaLevelPropertiesTest, TheSkyBoxTakesTheFirstTextureOfItsFile)
{
    const uint32_t id = wgaTest::buildEmptyLevel("sky.kle");
    // Holds the level for the rest of the test, since the properties used below belong to it.
    wgaLevelLock lock(id);
    ASSERT_NE(nullptr, lock.getLevel());
    wgaLevelProperties* properties = lock.getLevel()->getLevelProperties();
    ASSERT_NE(nullptr, properties);
    // The path is reduced to its lower-case file name. No database of that name is loaded, so the
    // name is kept while the texture stays null.
    properties->setSkybox("Data/Sky/Missing_Sky.PGZ");
    EXPECT_STREQ("missing_sky.pgz", properties->getSkyboxFileName());
    EXPECT_EQ(nullptr, properties->getSkyboxTexture());

    // Loaded as the resource manager would have loaded it.
    std::string bytes;
    ASSERT_TRUE(wgaTest::writeTextureDatabase("tx_sky_moon_mask.pgz", bytes));
    PSSG::PMemoryStream stream(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    // Loaded under the plain file name, since that is what setSkybox reduces its path to. An id of
    // 0 would mean that nothing was loaded.
    ASSERT_NE(0u, PSSG::PDatabaseReadWrite::loadFromFile("tx_sky_moon_mask.pgz", nullptr, &stream));
    // Becomes "tx_sky_moon_mask.pgz", the database loaded just above, so the texture is there at
    // once, without a registration first.
    properties->setSkybox("Data/TX_SKY_MOON_MASK.pgz");
    EXPECT_NE(nullptr, properties->getSkyboxTexture());
    ASSERT_NE(nullptr, properties->getNightDayProperties());
    // The same file also serves as the moon mask of the night-and-day properties, so that texture
    // is found, while the cloud shadow's file was never loaded and its entry stays null.
    properties->getNightDayProperties()->initialiseResources();
    EXPECT_NE(nullptr, properties->getNightDayProperties()->getTexture(wgaNightDayProperties::TEXTURE_MOON_MASK));
    EXPECT_EQ(nullptr, properties->getNightDayProperties()->getTexture(wgaNightDayProperties::TEXTURE_CLOUD_SHADOW));
}

// ---- Night-and-day sets -----------------------------------------------------------------------------

TEST_F(wgaLevelPropertiesTest, AddedSetsTakeACounterAfterTakenNamesAndNumberedObjects)
{
    DatabasePtr database = makeDatabase("35");
    wgaLevelProperties* properties = addProperties(*database);
    // The same name is asked for three times. The first set gets it as it is; the next two find it
    // taken and get "_0" and "_1".
    for (int i = 0; i < 3; ++i)
        properties->addNightDaySet(wgaLevelProperties::c_newSetName);
    EXPECT_EQ((std::vector<std::string>{"NewNightDaySet", "NewNightDaySet_0", "NewNightDaySet_1"}),
              setIds(*properties));
    // The two numberings are independent: set 1 has the id "NewNightDaySet_0" but lives in the
    // object "NightDayCutscene_1".
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ("NightDayCutscene_" + std::to_string(i), properties->getNightDaySet(i)->getName());
    // The result is the set's index, with -1 for a name no set has; the added suffix is part of
    // the name looked up.
    EXPECT_EQ(1, properties->findNightDaySet("NewNightDaySet_0"));
    EXPECT_EQ(-1, properties->findNightDaySet("Nothing"));
    EXPECT_FALSE(properties->isNightDaySetNameFree("NewNightDaySet"));

    // A set is not renamed to a name another set has.
    properties->getNightDaySet(2)->rename("NewNightDaySet");
    EXPECT_STREQ("NewNightDaySet_1", properties->getNightDaySet(2)->getSetId());
    properties->getNightDaySet(2)->rename("Storm");
    EXPECT_STREQ("Storm", properties->getNightDaySet(2)->getSetId());
}

TEST_F(wgaLevelPropertiesTest, RemovedSetsMoveTheOthersUpAndLeaveASpareForTheNextAdd)
{
    DatabasePtr database = makeDatabase("35");
    wgaLevelProperties* properties = addProperties(*database);
    properties->addNightDaySet("only");
    // Removing the last set takes the count to 0, but its object stays in the database, emptied,
    // to be used by the next add.
    properties->removeNightDaySet(0);
    EXPECT_EQ(0u, properties->getNightDayCutSceneSetsCount());
    EXPECT_EQ((std::vector<std::string>{""}), setIds(*properties)) << "one spare, its id empty";
    // An index of -1 means the active set, here 0. It is answered from the set objects, not from
    // the count, which is 0 at this point.
    EXPECT_EQ(4u, properties->getNightDayCutSceneCount(-1)) << "the active index names the spare";
    properties->addNightDaySet("again");
    EXPECT_EQ(1u, properties->getNightDaySetObjectCount()) << "the spare is reused";
    // No second object in the database proves that the add filled the spare instead of creating a
    // new one.
    EXPECT_EQ(nullptr, database->link("NightDayCutscene_1"));

    // Three sets; set 1 is the requested one and set 2 the active one.
    properties->addNightDaySet("b");
    properties->addNightDaySet("c");
    // Marks the last set, so that its contents can be followed when they move.
    properties->getNightDaySet(2)->setCutscene(1, "c1.cut");
    properties->setNightDayCutSceneChangeRequest("b");
    properties->forceNightDayActiveCutsceneSet(2);
    // Before: "again", "b", "c", with 1 requested and 2 active. The contents of "c" move into
    // object 1, object 2 becomes the spare, the count falls from 3 to 2 and the requested index
    // from 1 to 0.
    properties->removeNightDaySet(1);
    EXPECT_EQ((std::vector<std::string>{"again", "c", ""}), setIds(*properties));
    EXPECT_STREQ("c1.cut", properties->getNightDaySet(1)->getCutscene(1)) << "contents move, objects stay";
    EXPECT_EQ(nullptr, properties->getNightDaySet(2)->getCutscene(1));
    EXPECT_EQ(2u, properties->getNightDayCutSceneSetsCount());
    // The request stays pending although the set it named is gone; it now points at set 0.
    EXPECT_EQ(TVI_NIGHTDAY_REQUEST_CHANGE, properties->getNightDayCutSceneRequest());
    EXPECT_EQ(0u, properties->getNightDayRequestedSet());
    // Index 2 is now the spare, past the count of 2: a removal does not correct the active index,
    // so code that uses it has to allow for that.
    EXPECT_EQ(2u, properties->getNightDayActiveCutsceneSet()) << "the active index is left as it was";

    // There is an object at index 2, but it is the spare; the limit for a removal is the count.
    properties->removeNightDaySet(2);
    EXPECT_EQ(2u, properties->getNightDayCutSceneSetsCount()) << "not below the count: ignored";
    // A swap with either index outside the list changes nothing; 5 lies past the end and -1 before
    // it.
    properties->swapNightDaySets(0, 5);
    properties->swapNightDaySets(0, -1);
    EXPECT_EQ((std::vector<std::string>{"again", "c", ""}), setIds(*properties));
}

TEST_F(wgaLevelPropertiesTest, ChangeRequestsNameAnotherSetAndApplyMakesTheRequestedOneActive)
{
    DatabasePtr database = makeDatabase("35");
    wgaLevelProperties* properties = addProperties(*database);
    // Applying without a request is allowed: it copies the requested index, which starts at 0.
    properties->applyNightDayChangeRequest();
    EXPECT_EQ(0u, properties->getNightDayActiveCutsceneSet()) << "the last requested index of a fresh object";
    properties->addNightDaySet("day");
    properties->addNightDaySet("night");
    // "day" is already the active set and "dusk" names none. Neither may leave a request or move
    // the requested index.
    for (const char* ignored : {"day", "dusk"})
    {
        properties->setNightDayCutSceneChangeRequest(ignored);
        EXPECT_EQ(TVI_NIGHTDAY_REQUEST_NONE, properties->getNightDayCutSceneRequest()) << ignored;
        EXPECT_EQ(0u, properties->getNightDayRequestedSet()) << ignored;
    }
    properties->setNightDayCutSceneChangeRequest("night");
    EXPECT_EQ(TVI_NIGHTDAY_REQUEST_CHANGE, properties->getNightDayCutSceneRequest());
    // Makes the requested index 1 the active one and clears the request, but keeps the index
    // itself, which the last check of this test shows.
    properties->applyNightDayChangeRequest();
    EXPECT_EQ(1u, properties->getNightDayActiveCutsceneSet());
    EXPECT_EQ(TVI_NIGHTDAY_REQUEST_NONE, properties->getNightDayCutSceneRequest());
    // Forcing a set does not touch the requested index, still 1 from before, so the next apply
    // goes back to it.
    properties->forceNightDayActiveCutsceneSet(0);
    properties->applyNightDayChangeRequest();
    EXPECT_EQ(1u, properties->getNightDayActiveCutsceneSet()) << "applied again without a request";
}

// The level's operations forward to its properties; indexes outside the
// list give null or do nothing.
TEST_F(wgaLevelPropertiesTest, TheLevelsOperationsReachTheSetsWithinTheirRange)
{
    const uint32_t id = wgaTest::buildEmptyLevel("sets.kle");
    wgaLevelLock lock(id);
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    ASSERT_NE(nullptr, level->getLevelProperties());
    level->getLevelProperties()->addNightDaySet("day");
    // The set index -1 stands for the active set, 0 here, and the name is stored as a lower-case
    // file name without its folder. Reading it back with index 0 shows that it went to that set.
    level->setNightDayCutSceneFilename(3, "Cut/Night.CUT", -1);
    EXPECT_STREQ("night.cut", level->getNightDayCutSceneFilename(3, 0));
    // A set has four entries, 0 to 3, so 4 is the first one outside; in the next line it is the
    // set index 1 that is outside.
    EXPECT_EQ(nullptr, level->getNightDayCutSceneFilename(4, 0));
    EXPECT_EQ(nullptr, level->getNightDayCutSceneFilename(0, 1));
    // Writes outside the range are dropped: set 1 does not exist, and neither does entry 4. The
    // count of 1 that follows shows that no set was made for them.
    level->setNightDayCutSceneFilename(0, "x.cut", 1);
    level->setNightDayCutSceneFilename(4, "x.cut", 0);
    EXPECT_EQ(1, level->getNightDayCutSceneSetsCount());
    EXPECT_EQ(4, level->getNightDayCutSceneCount(0));
    EXPECT_EQ(0, level->getNightDayCutSceneCount(1));
    // The active index is stored unchecked, here 5 with a single set. An index of -1 then leads to
    // set 5, so the count is 0 and the file name null.
    level->forceNightDayActiveCutsceneSet(5);
    EXPECT_EQ(5, level->getNightDayActiveCutsceneSet());
    EXPECT_EQ(0, level->getNightDayCutSceneCount(-1));
    EXPECT_EQ(nullptr, level->getNightDayCutSceneFilename(0, -1));
}

// A set count that a file (or a clone) carries beyond the set objects there
// are is cut to the sets gathered: an added set continues the numbered
// names, so the next load still finds it, and a removal stays in the list.
TEST_F(wgaLevelPropertiesTest, ASetCountBeyondTheSetsGatheredIsCutToThem)
{
    DatabasePtr source = makeDatabase("35");
    wgaLevelProperties* original = addProperties(*source);
    original->addNightDaySet("day");
    original->addNightDaySet("night");
    std::string bytes = save(*source);
    // The text is looked up and asserted first, because replace() with a position of npos would
    // throw instead of giving a readable failure.
    const std::string count = "NightDayCutSceneSetsCount=\"2\"";
    const size_t at = bytes.find(count);
    ASSERT_NE(std::string::npos, at);
    // Claims five sets in a file that holds two set objects.
    bytes.replace(at, count.size(), "NightDayCutSceneSetsCount=\"5\"");

    wgaLevelProperties* properties = nullptr;
    DatabasePtr database = load(bytes, properties);
    ASSERT_NE(nullptr, properties);
    EXPECT_EQ(2u, properties->getNightDayCutSceneSetsCount());
    // Index 4 would lie within the file's count of 5 but lies outside the two sets there are, so
    // nothing is removed and no spare is made.
    properties->removeNightDaySet(4);
    EXPECT_EQ(2u, properties->getNightDaySetObjectCount());
    // With the count cut to 2 the new object takes number 2, directly after the others. The reload
    // below gathers all three, which it could not be sure of with a gap in the numbers.
    properties->addNightDaySet("dusk");
    EXPECT_NE(nullptr, database->link("NightDayCutscene_2"));
    DatabasePtr reloaded = load(save(*database), properties);
    ASSERT_NE(nullptr, properties);
    EXPECT_EQ((std::vector<std::string>{"day", "night", "dusk"}), setIds(*properties));
    EXPECT_EQ(3u, properties->getNightDayCutSceneSetsCount());

    // A clone copies the count but not the sets.
    DatabasePtr other = makeDatabase("35");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // The clone goes into an empty database: it carries the count of 3, while the three set
    // objects stay behind in the other one.
    auto* clone = static_cast<wgaLevelProperties*>(properties->clone(other.get(), &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_EQ(3u, clone->getNightDayCutSceneSetsCount());
    // There is no set object to remove, and the stale count of 3 must not hide that. The add that
    // follows makes the first set, number 0, so the count ends at 1 and not at 4.
    clone->removeNightDaySet(1);
    clone->addNightDaySet("copy");
    EXPECT_EQ(1u, clone->getNightDayCutSceneSetsCount());
    EXPECT_NE(nullptr, other->link("NightDayCutscene_0"));
}

// ---- The environment step -----------------------------------------------------------------------------

TEST_F(wgaLevelPropertiesTest, TheEnvironmentStepHandsWindChannelsAndWaterToTheRenderer)
{
    dreRenderManager render;
    dreLightRenderer lights;
    // The engine reaches the renderer through these static pointers, so they are set before the
    // level is made.
    dreRenderManager::s_instance = &render;
    dreLightRenderer::s_instance = &lights;
    {
        const uint32_t id = wgaTest::makeCurrentEmptyLevel("environment.kle");
        // The lock ends with this block, so the level is free again when the level manager is
        // destroyed below.
        wgaLevelLock lock(id);
        wgaLevel* level = lock.getLevel();
        ASSERT_NE(nullptr, level);
        wgaLevelProperties* properties = level->getLevelProperties();
        ASSERT_NE(nullptr, properties);
        wgaWind* wind = properties->getWindObject();
        wgaNightDayChannels* channels = level->getNightDayChannels();
        ASSERT_NE(nullptr, wind);
        ASSERT_NE(nullptr, channels);
        // Looking the render data up by database gives the level's own channels, not a copy, so
        // the values set below are those the renderer gets.
        EXPECT_EQ(channels, wgaLevel::s_getLevelRenderData(level->getDatabase()));
        wind->m_enable = true;
        wind->m_changeFrequency = 0.0f;
        // With equal limits the wind's speed has no room to vary, so the renderer has to receive
        // exactly 4.
        wind->m_speedMin = wind->m_speedMax = 4.0f;
        channels->m_lightChannels[2] = 0.25f;
        properties->getWaterSwitch().m_enabled = true;

        wcoClockState state;
        state.realDelta = 0.5f;
        state.gameDelta = 0.5f;
        // One step carries over all that was set above: the wind, the light channels, the particle
        // channels and the water switch.
        level->updateProperties(wcoClock(state));
        EXPECT_FLOAT_EQ(4.0f, render.getWind()[0]);
        EXPECT_FLOAT_EQ(0.25f, lights.getLightChannels()[2]);
        // Compares addresses: the renderer points into the level's own array, which is why it has
        // to let go of it when the level is destroyed.
        EXPECT_EQ(channels->m_particleChannels, render.getParticleChannels());
        EXPECT_EQ(4u, render.getParticleChannelCount());
        EXPECT_TRUE(render.getWaterSimulation()->isEnabled());
        // The active level's rain advances with the renderer's update, by
        // the game step.
        ASSERT_EQ(properties->getRain(), render.getRenderer()->getRainTracker()->getRain());
        // Uses the same clock state as the level's step, so the rain moves by the same game step
        // of 0.5.
        render.getRenderer()->update(wcoClock(state));
        EXPECT_FLOAT_EQ(2.0f, properties->getRain()->getDropPhase());

        int32_t ambient = 0;
        int32_t previous = 0;
        float coefficient = 0.0f;
        // The first ambient channel set on this level: there is none to fade from, so the previous
        // one is reported as -1 and the coefficient as 1.
        channels->setAmbientChannel(3);
        ASSERT_TRUE(appTarvelInterface::s_getInstance()->getNightDayAmbience(level->getDatabase(), ambient, previous,
                                                                             coefficient));
        EXPECT_EQ(3, ambient);
        EXPECT_EQ(-1, previous);
        EXPECT_FLOAT_EQ(1.0f, coefficient);
        // The ambience is looked up through the database, and this one belongs to no level, so the
        // answer is false.
        PSSG::PDatabase loose("loose.kle", nullptr);
        EXPECT_FALSE(appTarvelInterface::s_getInstance()->getNightDayAmbience(&loose, ambient, previous, coefficient));
    }
    // Done while the renderer is still alive and registered, so that the level can take back the
    // channel and rain pointers it handed over.
    wgaTest::destroyLevelManager();
    EXPECT_EQ(nullptr, render.getParticleChannels()) << "the channels went with their level";
    EXPECT_EQ(nullptr, render.getRenderer()->getRainTracker()->getRain()) << "and so did the rain";
    // Cleared last, after the level's teardown and before the two local objects go out of scope,
    // so that no later test finds a dangling pointer.
    dreRenderManager::s_instance = nullptr;
    dreLightRenderer::s_instance = nullptr;
}

} // namespace
