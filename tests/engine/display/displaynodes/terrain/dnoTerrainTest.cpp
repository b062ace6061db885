// dnoTerrainTest.cpp
// The terrain in a test level: its level-file form (the older physical
// material, an absent map count, corrupt settings refused), the creation
// sizes and the question before a size change, the switches that rebuild,
// the maps of its resource database (older forms, mip chains, the
// height-patch map), the used-material mask and the height queries, and a
// release that waits for the render side.
#include "engine/display/displaynodes/terrain/dnoTerrain.h"

#include "engine/physic/phPhysicsManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plFile.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/render/PSSGTexture.h"

#include "apps/sampledata/ombralSampleTerrain.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Counts the physics regenerations the terrain asks for.
class CountingPhysics final : public phPhysicsManager
{
public:
    // Takes the place of the real regeneration: the call is counted and nothing else happens.
    void regeneratePhysic(wacEntity*) override { ++m_regenerations; }
    int32_t m_regenerations = 0;
};

// Works on terrains in a streaming test level. The fixture puts a counting physics manager in the
// global slot, keeps the resource databases it makes so that it can destroy them, and can answer
// message boxes. A test usually starts from boundTerrain, which makes a terrain, its maps and the
// binding in one go.
class dnoTerrainTest : public wgaTest::StreamingFixture
{
protected:
    // The global physics manager is saved after the base fixture has run, so whatever instance the
    // base left there is the one restored.
    void SetUp() override
    {
        wgaTest::StreamingFixture::SetUp();
        m_previousPhysics = phPhysicsManager::s_instance;
        phPhysicsManager::s_instance = &m_physics;
    }
    // Undoes in reverse what outlives a test. The message box handler goes first because it holds
    // a pointer to this object, and the base fixture goes last. The application type is reset here
    // since one test switches to the editor and a failed assertion could leave it that way.
    void TearDown() override
    {
        Platform::plSetMessageBoxHandler(nullptr, nullptr);
        phPhysicsManager::s_instance = m_previousPhysics;
        for (PSSG::PDatabase* database : m_resources)
            (void)PSSG::PLinkResolver::destroyDatabase(database);
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        wgaTest::StreamingFixture::TearDown();
    }

    // A 33 x 33 terrain (tessellation 16) under the scene root.
    dnoTerrain* terrain(const char* name = "terrain")
    {
        auto* made = add<dnoTerrain>(&dnoTerrain::s_element, name, sceneRoot());
        made->textureSizeX = made->textureSizeY = 33;
        // The resource database's name is formed from this version, so it must be set before
        // resources() asks for the name.
        made->getEditableResource().setVersion(1);
        return made;
    }
    // The terrain's resource database, made and registered under the name
    // the terrain looks for, holding maps.
    PSSG::PDatabase* resources(dnoTerrain& owner, const Ombral::ombTerrainMaps& maps)
    {
        // The same inputs the terrain uses for the name: the level database, the layer's id or 0
        // without a layer, and the resource version.
        const wgaLayer* layer = wgaLayer::s_getLayerFromObject(&owner);
        CommonCore::tvString name;
        owner.getEditableResource().getName(m_database->getName(), layer != nullptr ? uint32_t(layer->getID()) : 0,
                                            false, name);
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PDatabase* database =
            PSSG::PLinkResolver::findDatabase(PSSG::PLinkResolver::createDatabase(name.c_str(), nullptr, &result));
        EXPECT_NE(nullptr, database) << name.c_str();
        // A fatal gtest assertion cannot be used in a function that returns a value, so the
        // failure is recorded above and the function leaves by hand.
        if (database == nullptr)
            return nullptr;
        database->markLoaded();
        // TearDown destroys the database from this list; callers get a pointer they do not own.
        m_resources.push_back(database);
        EXPECT_TRUE(Ombral::writeTerrainMaps(*database, maps));
        return database;
    }
    // The order matters: the terrain gives the database its name, and the database must hold the
    // maps before the terrain binds. m_map then refers to the newest of these databases.
    dnoTerrain* boundTerrain(const Ombral::ombTerrainMaps& maps = Ombral::ombTerrainMaps())
    {
        dnoTerrain* made = terrain();
        m_map = resources(*made, maps);
        EXPECT_TRUE(made->bindResources());
        return made;
    }

    // Gives null when the database holds no terrain, so a test asserts on the result before using
    // it.
    static dnoTerrain* firstTerrain(PSSG::PDatabase& database)
    {
        PSSG::PDatabaseListableIterator walk(&database, &dnoTerrain::s_element);
        return static_cast<dnoTerrain*>(walk.next());
    }
    // Replaces the first text of attribute="..." by attribute="value".
    static std::string withAttribute(std::string text, const std::string& attribute, const std::string& value)
    {
        // The leading space and the trailing =" make the match exact: "TextureSizeX" is not found
        // inside "CreationTextureSizeX", nor "TerrainPhysicalMaterial" in
        // "TerrainPhysicalMaterial64". When the attribute is absent, the text comes back unchanged
        // and the caller has to notice.
        const std::string key = " " + attribute + "=\"";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return text;
        // The closing quote is searched from the first character of the value and is kept. For
        // TextureSizeX="33" and the value 0, just the two digits are replaced.
        const size_t end = text.find('"', at + key.size());
        return text.replace(at + key.size(), end - at - key.size(), value);
    }
    static std::string withoutAttribute(std::string text, const std::string& attribute)
    {
        const std::string key = " " + attribute + "=\"";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return text;
        const size_t end = text.find('"', at + key.size());
        // Removes everything from the leading space through the closing quote, so the attributes
        // around it stay separated by one space.
        return text.erase(at, end + 1 - at);
    }

    // Answers every message box with answer, counting them.
    void answerBoxes(Platform::plMbResult answer)
    {
        // The handler reads this member when a box opens, so a second call changes the answer. The
        // number of boxes is not reset, and expected counts run on through a test.
        m_answer = answer;
        // The lambda captures nothing, as it must convert to a plain function pointer; the test
        // object travels as the user pointer instead.
        Platform::plSetMessageBoxHandler(
            [](const char*, const char*, uint32_t, void* user)
            {
                auto* test = static_cast<dnoTerrainTest*>(user);
                ++test->m_boxes;
                return test->m_answer;
            },
            this);
    }

    // A rebuild sets the bounds again: a sentinel in them shows whether one
    // ran.
    static void markBounds(dnoTerrain& target) { target.m_boundsMin.x = 12345.0f; }
    // Any real bound differs from the sentinel; a terrain of 33 samples gets -800. Once a rebuild
    // has replaced it, markBounds has to be called again before the next check.
    static bool rebuilt(const dnoTerrain& target) { return target.m_boundsMin.x != 12345.0f; }

    CountingPhysics m_physics;
    phPhysicsManager* m_previousPhysics = nullptr;
    std::vector<PSSG::PDatabase*> m_resources;
    // Not owned here: m_resources holds the same pointer for TearDown.
    PSSG::PDatabase* m_map = nullptr;
    Platform::plMbResult m_answer = Platform::plMbResult::Yes;
    int32_t m_boxes = 0;
};

// ---- Level file ---------------------------------------------------------------------------------

TEST_F(dnoTerrainTest, TheLevelFileKeepsSettingsListsAndOnlyTheWidePhysicalMaterial)
{
    // Each setting gets a value of its own, so a field that is lost or mixed up on the way through
    // the text shows in the loaded copy.
    dnoTerrain* source = terrain();
    source->texelPerMeter = 2.0f;
    source->heightMax = 100.0f;
    source->heightMin = -10.0f;
    source->materialUsed = 5;
    // Wider than 32 bits, so a save or load that kept just the lower half would fail.
    source->physicalMaterial = 0x123456789ull;
    source->m_materialFiles.push_back(CommonCore::tvFileName("rock.ktm"));
    const std::string text = saveText();
    EXPECT_EQ(std::string::npos, text.find("TerrainPhysicalMaterial=")) << "only the 64-bit form is written";
    EXPECT_EQ(std::string::npos, text.find("TerrainMaterialqPath")) << "an empty path is not written";

    // Loaded into a second database, which keeps the loaded terrain apart from the source in the
    // level.
    PSSG::PDatabase copy("copy.kle", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, text));
    const dnoTerrain* loaded = firstTerrain(copy);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(33u, loaded->textureSizeX);
    EXPECT_EQ(2.0f, loaded->texelPerMeter);
    EXPECT_EQ(-10.0f, loaded->heightMin);
    EXPECT_EQ(5u, loaded->materialUsed);
    EXPECT_EQ(0x123456789ull, loaded->physicalMaterial);
    EXPECT_EQ(1u, loaded->getEditableResource().getVersion());
    EXPECT_EQ(1u, loaded->m_heightMaps.size());
    EXPECT_EQ(33u, loaded->creationTextureSizeX) << "the creation settings follow the loaded ones";
    EXPECT_EQ(100.0f, loaded->creationHeightMax);

    // The older 32-bit form is signed; without a map count there is one
    // map level.
    std::string older = withoutAttribute(withoutAttribute(text, "TerrainPhysicalMaterial64"), "HeightMapCount");
    const size_t at = older.find(" TextureSizeX=");
    ASSERT_NE(std::string::npos, at);
    // Starts with a space and goes in at the space before TextureSizeX, so the result is still
    // well-formed.
    older.insert(at, " TerrainPhysicalMaterial=\"-2\"");
    PSSG::PDatabase olderCopy("older.kle", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(olderCopy, older));
    const dnoTerrain* widened = firstTerrain(olderCopy);
    ASSERT_NE(nullptr, widened);
    // The sign is extended, so -2 becomes 0xFFFFFFFFFFFFFFFE and not 0x00000000FFFFFFFE.
    EXPECT_EQ(uint64_t(int64_t(-2)), widened->physicalMaterial);
    EXPECT_EQ(1u, widened->m_heightMaps.size());
    EXPECT_EQ(1u, widened->m_normalMaps.size());
}

TEST_F(dnoTerrainTest, ANewTerrainSavedAtOnceLoadsAgain)
{
    // Made without the helper, so no size or version is set and the defaults themselves have to
    // pass the loader's checks.
    add<dnoTerrain>(&dnoTerrain::s_element, "fresh", sceneRoot());
    PSSG::PDatabase copy("copy.kle", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, saveText()));
    ASSERT_NE(nullptr, firstTerrain(copy));
    EXPECT_EQ(2049u, firstTerrain(copy)->textureSizeX);
}

TEST_F(dnoTerrainTest, SettingsThatWouldBreakTheTerrainMakeTheLevelCorrupt)
{
    terrain();
    const std::string text = saveText();
    // Values on both sides of the allowed ranges. The two that are not finite matter because a NaN
    // compares false with everything and slips through a plain "less than or equal to zero" test.
    const struct
    {
        const char* m_attribute;
        const char* m_value;
    } cases[] = {{"TessellationMax", "0"},  {"TextureSizeX", "1"},    {"TextureSizeY", "0"},
                 {"TextureSizeX", "40000"}, {"TexelPerMeter", "0"},   {"TexelPerMeter", "-0.5"},
                 {"TexelPerMeter", "inf"},  {"TexelPerMeter", "nan"}, {"HeightMapCount", "0"},
                 {"HeightMapCount", "33"},  {"HeightMapCount", "-1"}};
    for (const auto& entry : cases)
    {
        const std::string bad = withAttribute(text, entry.m_attribute, entry.m_value);
        // Guards the test itself: a misspelt attribute would leave the text valid and the case
        // would check nothing.
        ASSERT_NE(text, bad) << entry.m_attribute;
        PSSG::PDatabase copy("bad.kle", nullptr);
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, loadText(copy, bad))
            << entry.m_attribute << "=" << entry.m_value;
    }
    // The largest accepted map count; 33 is refused above.
    PSSG::PDatabase most("most.kle", nullptr);
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(most, withAttribute(text, "HeightMapCount", "32")));
}

// ---- Editor -------------------------------------------------------------------------------------

TEST_F(dnoTerrainTest, CreationSizesArePowersOfTwoPlusOneWithinTheLimits)
{
    dnoTerrain* target = terrain();
    // The stored size is the largest power of two plus one that does not exceed the request, kept
    // between 17 and 32769. 3000 gives 2048 + 1, while 4 and 0 are raised to 16 + 1. Sizes already
    // of that form stay as they are.
    const struct
    {
        uint32_t m_asked;
        uint32_t m_stored;
    } cases[] = {{3000, 2049}, {100000, 32769}, {4, 17}, {0, 17}, {17, 17}, {2049, 2049}};
    for (const auto& entry : cases)
    {
        target->setCreationTextureSizeX(entry.m_asked);
        target->setCreationTextureSizeY(entry.m_asked);
        EXPECT_EQ(entry.m_stored, target->creationTextureSizeX) << entry.m_asked;
        EXPECT_EQ(entry.m_stored, target->creationTextureSizeY) << entry.m_asked;
    }
}

TEST_F(dnoTerrainTest, ASizeChangeAsksFirstAndGoesOnOnlyOnYes)
{
    dnoTerrain* target = boundTerrain();
    // Stored as 65, the largest valid size not above 100, which differs from the present 33 and so
    // calls for the question.
    target->setCreationTextureSizeX(100);
    target->creationHeightMax = 300.0f;

    answerBoxes(Platform::plMbResult::No);
    markBounds(*target);
    // A refusal leaves the creation settings alone, so the same call further down asks again and
    // can then go through.
    target->applyCreationSettings();
    EXPECT_EQ(1, m_boxes);
    EXPECT_EQ(33u, target->textureSizeX) << "nothing changes without a yes";
    EXPECT_EQ(550.0f, target->heightMax);
    EXPECT_FALSE(rebuilt(*target));
    EXPECT_EQ(0, m_physics.m_regenerations);

    answerBoxes(Platform::plMbResult::Yes);
    target->applyCreationSettings();
    EXPECT_EQ(2, m_boxes);
    EXPECT_EQ(65u, target->textureSizeX);
    EXPECT_EQ(300.0f, target->heightMax);
    EXPECT_TRUE(rebuilt(*target));
    EXPECT_EQ(1, m_physics.m_regenerations) << "a new size regenerates the physics";

    // Same sizes: no question, heights copied, no regeneration.
    target->creationHeightMin = -20.0f;
    markBounds(*target);
    target->applyCreationSettings();
    EXPECT_EQ(2, m_boxes);
    EXPECT_EQ(-20.0f, target->heightMin);
    EXPECT_TRUE(rebuilt(*target));
    EXPECT_EQ(1, m_physics.m_regenerations);
}

TEST_F(dnoTerrainTest, SwitchesRebuildOnlyWhenTheyChange)
{
    dnoTerrain* target = boundTerrain();
    using Setter = void (*)(dnoTerrain&, bool);
    // Captureless lambdas, so each converts to the plain function pointer type and the loop can
    // treat all five setters alike.
    const Setter setters[] = {
        [](dnoTerrain& t, bool v) { t.setDisableTrees(v); },
        [](dnoTerrain& t, bool v) { t.setDisableUndergrowth(v); },
        [](dnoTerrain& t, bool v) { t.setShowTessellationMax(v); },
        [](dnoTerrain& t, bool v) { t.setShowWireframe(v); },
        [](dnoTerrain& t, bool v) { t.setShowDebugMode(v ? DNO_RING_SLOPE_ONLY : DNO_RING_NORMAL); },
    };
    for (uint32_t i = 0; i < std::size(setters); ++i)
    {
        markBounds(*target);
        // Off is the starting value of each switch, so the first call changes nothing. The second
        // turns it on and leaves it on, so later rounds run with the earlier switches set.
        setters[i](*target, false);
        EXPECT_FALSE(rebuilt(*target)) << i;
        setters[i](*target, true);
        EXPECT_TRUE(rebuilt(*target)) << i;
    }
    EXPECT_EQ(DNO_RING_SLOPE_ONLY, target->getShowDebugMode());
    markBounds(*target);
    target->setDisableHighlight(true);
    EXPECT_TRUE(target->getDisableHighlight());
    EXPECT_FALSE(rebuilt(*target)) << "the highlight is only stored";

    // The editor's description reaches the same setters.
    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&dnoTerrain::s_element);
    ASSERT_NE(nullptr, definition);
    // The property is looked up by category and name. The loop above left the trees disabled, so
    // writing false through this setter is a change and has to rebuild.
    const auto* wireframe =
        static_cast<const PSSG::PPropertyAccessor*>(definition->findOwnProperty("Debug\\DisableTrees"));
    ASSERT_NE(nullptr, wireframe);
    const bool off = false;
    markBounds(*target);
    EXPECT_EQ(0, wireframe->m_setter(target, &off, 0));
    EXPECT_FALSE(target->getDisableTrees());
    EXPECT_TRUE(rebuilt(*target));
    const auto* width =
        static_cast<const PSSG::PPropertyAccessor*>(definition->findOwnProperty("Current\\TerrainSizeXInMeter"));
    ASSERT_NE(nullptr, width);
    float metres = 0.0f;
    // The getter takes the destination first and the object second, the other way round from the
    // setter above. Both return 0 on success.
    EXPECT_EQ(0, width->m_getter(&metres, target, 0));
    // 32 steps at two texels a metre make 16 metres. The width follows from other settings and has
    // no setter.
    EXPECT_EQ(16.0f, metres);
    EXPECT_EQ(nullptr, width->m_setter);
}

// ---- Maps ---------------------------------------------------------------------------------------

TEST_F(dnoTerrainTest, BindingLinksTheMapsAndMakesAClearedHeightPatchMap)
{
    Ombral::ombTerrainMaps maps;
    // Two five-bit material numbers, 1 in the low five bits and 1 in the next five. The mask has
    // one bit for each material, so both set bit 1 and materialUsed is 2.
    maps.m_control = 0x0021;
    // An older height-patch map and a height map with mips are put in on purpose, as binding has
    // to convert both.
    maps.m_olderHeightPatchMap = true;
    maps.m_heightMipChain = true;
    dnoTerrain* target = boundTerrain(maps);
    ASSERT_NE(nullptr, m_map);
    EXPECT_EQ(m_map->link("heightMap_0"), target->m_heightMaps[0]);
    EXPECT_EQ(m_map->link("controlMap_0"), target->m_controlMaps[0]);
    EXPECT_EQ(m_map->link("normalMap_0"), target->m_normalMaps[0]);
    EXPECT_EQ(nullptr, target->m_errorMap);
    EXPECT_STREQ("TerrainTextureImageBlock", target->m_heightMaps[0]->getImageBlock().getTag());
    EXPECT_EQ(2u, target->materialUsed) << "materials 1 and 1";
    EXPECT_STREQ(m_map->getName(), target->getResourceDatabaseName());
    EXPECT_TRUE(target->isInstantiated());
    // The terrain is centred on its origin: 32 steps of 50 units are 1600 wide, so x starts at
    // -800. The top is 550 metres at 100 units each.
    EXPECT_EQ(-800.0f, target->getBoundsMin().x);
    EXPECT_EQ(55000.0f, target->getBoundsMax().z);

    // The mip chain is cut to level 0, keeping its samples.
    PSSG::PTexture* height = target->m_heightMaps[0];
    EXPECT_EQ(1u, height->getMipCount());
    EXPECT_EQ(33u, height->getWidth());
    // Row 7, column 5 of a map 33 samples wide. The ramp gives 5 x 2000 + 7 x 7 = 10049, so a cut
    // that moved or rescaled samples would show.
    EXPECT_EQ(Ombral::terrainSample(5, 7), reinterpret_cast<const uint16_t*>(height->getLevelData(0))[7 * 33 + 5]);

    // The older height-patch map gives way to a cleared new one.
    EXPECT_EQ(nullptr, m_map->link("heightPatchMap"));
    PSSG::PTexture* patches = target->m_heightPatchMap;
    ASSERT_NE(nullptr, patches);
    EXPECT_EQ(m_map->link("heightPatchMap_v1"), patches);
    EXPECT_EQ(PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, patches->getTexelFormat());
    // One texel for each patch: (33 - 1) / 16 = 2 a side.
    EXPECT_EQ(2u, patches->getWidth());
    EXPECT_EQ(1u, patches->getMipCount());
    const auto* range = reinterpret_cast<const uint16_t*>(patches->getLevelData(0));
    // Four texels of two 16-bit channels. The first reads 0 and the second 65535, so each pair
    // starts as the whole range.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(0u, range[2 * i]);
        EXPECT_EQ(65535u, range[2 * i + 1]);
    }
}

TEST_F(dnoTerrainTest, HeightPatchMapSizesFollowThePatchGrid)
{
    // The width is (samples - 1) / 16, and the chain stops at a width of 2: 128, 64, 32, 16, 8, 4,
    // 2 are seven levels. Widths 1 and 2 have a single level.
    const struct
    {
        uint32_t m_samples;
        uint32_t m_width;
        uint32_t m_levels;
    } cases[] = {{2049, 128, 7}, {17, 1, 1}, {33, 2, 1}, {1025, 64, 6}};
    PSSG::PDatabase database("patches.pgz", nullptr);
    for (const auto& entry : cases)
    {
        dnoTerrain* target = terrain(("t" + std::to_string(entry.m_samples)).c_str());
        target->textureSizeX = target->textureSizeY = entry.m_samples;
        // The cases share one database and one texture name, so the previous map is removed first.
        // In the first round the link finds nothing and the delete has no effect.
        delete database.link("heightPatchMap_v1");
        target->createHeightPatchMap(&database);
        PSSG::PTexture* map = target->m_heightPatchMap;
        ASSERT_NE(nullptr, map) << entry.m_samples;
        EXPECT_EQ(entry.m_width, map->getWidth()) << entry.m_samples;
        EXPECT_EQ(entry.m_width, map->getHeight()) << entry.m_samples;
        EXPECT_EQ(entry.m_levels, map->getMipCount()) << entry.m_samples;
        const uint32_t last = map->getMipCount() - 1;
        // Looks at the smallest level, the one that would be missed if the clearing stopped at
        // level 0.
        const auto* range = reinterpret_cast<const uint16_t*>(map->getLevelData(last));
        EXPECT_EQ(65535u, range[1]) << "every level is cleared";
    }
}

TEST_F(dnoTerrainTest, TheOlderNormalMapServesTheGameAndGoesInTheEditor)
{
    Ombral::ombTerrainMaps maps;
    maps.m_olderNormalMap = true;
    dnoTerrain* game = boundTerrain(maps);
    EXPECT_EQ(m_map->link("normalMap"), game->m_normalMaps[0]);

    // From here on loadMaps behaves as in the editor. TearDown puts the game type back for the
    // tests that follow.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // Cleared by hand, so that the null expected after loading means the older map was not linked
    // again.
    game->m_normalMaps[0] = nullptr;
    EXPECT_TRUE(game->loadMaps());
    EXPECT_EQ(nullptr, game->m_normalMaps[0]);
    EXPECT_EQ(nullptr, m_map->link("normalMap")) << "the editor makes the per-level maps again";
    EXPECT_NE(0, game->m_heightMaps[0]->getBindFlags() & 0x20) << "editable data in the editor";
}

TEST_F(dnoTerrainTest, AMissingHeightMapOrResourceDatabaseLeavesTheTerrainUnbuilt)
{
    Ombral::ombTerrainMaps maps;
    // Everything but the height map is written; the database is found, yet binding must fail.
    maps.m_withoutHeightMap = true;
    dnoTerrain* target = terrain();
    m_map = resources(*target, maps);
    EXPECT_FALSE(target->bindResources());
    EXPECT_FALSE(target->isInstantiated());

    dnoTerrain* without = terrain("without");
    // The version is part of the resource name, so 7 leads to a name for which no database was
    // made.
    without->getEditableResource().setVersion(7);
    EXPECT_FALSE(without->bindResources());
    EXPECT_EQ(nullptr, without->getResourceDatabaseName());
}

TEST_F(dnoTerrainTest, TheUsedMaterialsComeFromTheControlMapWithinItsOwnSize)
{
    // Each texel holds two five-bit material numbers. 1 and 4 give bits 1 and 4, which is 0x12.
    // The number 31 adds no bit, and the upper six bits are ignored, so 0xFC00 counts as material
    // 0 twice.
    const struct
    {
        uint16_t m_texel;
        uint32_t m_mask;
    } cases[] = {{0x0000, 0x1}, {0x0021, 0x2}, {0x0001 | (4 << 5), 0x12}, {31 | (31 << 5), 0x0}, {0xFC00, 0x1}};
    dnoTerrain* target = terrain();
    PSSG::PDatabase database("control.pgz", nullptr);
    // 17 samples wide, although the terrain has 33, so each query below asks for more than the map
    // holds.
    PSSG::PTexture* control =
        Ombral::addTerrainTexture(database, "controlMap_0", 17, PSSG::PTexture::PE_TEXEL_FORMAT_R16_UINT);
    ASSERT_NE(nullptr, control);
    target->m_controlMaps[0] = control;
    auto* texels = reinterpret_cast<uint16_t*>(control->getLevelData(0));
    for (const auto& entry : cases)
    {
        for (uint32_t i = 0; i < 17 * 17; ++i)
            texels[i] = entry.m_texel;
        EXPECT_EQ(entry.m_mask, target->computeUsedMaterials(0, 0, 33, 33)) << entry.m_texel;
    }
    // The map is narrower than the terrain's grid: the scan of row 0 stops
    // at the map's edge instead of running on into row 1 (material 7).
    for (uint32_t i = 0; i < 17 * 17; ++i)
        texels[i] = i < 17 ? 1 : 7;
    // Texel 1 means materials 1 and 0, hence 0x3. Running on into row 1 would add material 7, the
    // 0x80 that appears in the next check where all rows are scanned.
    EXPECT_EQ(0x3u, target->computeUsedMaterials(0, 0, 33, 1));
    EXPECT_EQ(0x83u, target->computeUsedMaterials(0, 0, 33, 33));
    // Without a control map the mask is empty, which differs from the 0x1 of a map filled with
    // material 0.
    target->m_controlMaps[0] = nullptr;
    EXPECT_EQ(0u, target->computeUsedMaterials(0, 0, 33, 33));
}

// ---- Height queries -----------------------------------------------------------------------------

TEST_F(dnoTerrainTest, HeightQueriesSampleLevelZeroAndNeverLeaveTheMap)
{
    dnoTerrain* target = boundTerrain();
    const float step = 1.0f / 32.0f;
    // The ramp's sample is 2000 x column + 7 x row, and a height is the sample over 65536. At u =
    // 2.5 steps the columns 2 and 3, 4000 and 6000, average to 5000. At u = 1 the column is 32,
    // the last one, and its right-hand neighbour would lie outside the map.
    const struct
    {
        float m_u;
        float m_v;
        float m_height;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 64000.0f / 65536.0f},            // the last column, not past it
        {1.0f, 1.0f, (64000.0f + 224.0f) / 65536.0f}, // the last sample
        {2.5f * step, 0.0f, 5000.0f / 65536.0f},      // halfway between two columns
        {0.0f, 0.5f * step, 3.5f / 65536.0f},         // halfway between two rows
        {-0.01f, 0.5f, 0.0f},                         // outside
        {0.5f, 1.01f, 0.0f},                          // outside
        {std::nanf(""), 0.5f, 0.0f},                  // not a number: outside
    };
    for (const auto& entry : cases)
        EXPECT_FLOAT_EQ(entry.m_height, target->getHeightNormalized(entry.m_u, entry.m_v))
            << entry.m_u << ", " << entry.m_v;

    // The ramp rises 2000 samples per column: slopes and the normal.
    const float metresPerSample = (550.0f + 50.0f) * 2000.0f / 65536.0f;
    float slopeX = 0.0f;
    float slopeY = 0.0f;
    EXPECT_FLOAT_EQ(5000.0f / 65536.0f, target->getHeightAndSlopes(2.5f * step, 0.0f, slopeX, slopeY));
    // Columns are half a metre apart, so the slope is about 18.31 / 0.5 = 36.62. Along y, the 7
    // samples a row give about 0.128.
    EXPECT_FLOAT_EQ(metresPerSample / 0.5f, slopeX);
    EXPECT_FLOAT_EQ((550.0f + 50.0f) * 7.0f / 65536.0f / 0.5f, slopeY);
    PSSG::PVector4 normal{};
    target->getHeightAndNormal(0.5f, 0.5f, normal);
    // The ground rises with x, so the normal leans towards negative x.
    EXPECT_LT(normal.x, 0.0f);
    EXPECT_NEAR(1.0f, normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1e-5f);
    // Outside the map the height is 0 and the normal is still written, pointing straight up, so a
    // caller never reads the previous one.
    EXPECT_FLOAT_EQ(0.0f, target->getHeightAndNormal(2.0f, 0.5f, normal));
    EXPECT_EQ(1.0f, normal.z);
    EXPECT_FLOAT_EQ(0.0f, target->getHeightAndSlopes(-1.0f, 0.5f, slopeX, slopeY));
    EXPECT_EQ(0.0f, slopeX);

    // Local and world positions: the terrain spans 1600 x 1600 units
    // around its origin, from -5000 to 55000 in height.
    EXPECT_FLOAT_EQ(-5000.0f, target->getHeightAtLocalPosition(PSSG::PVector4{5000.0f, 0.0f, 0.0f, 1.0f}).x)
        << "outside: the lowest height";
    // Map coordinate (1, 0) is the corner at +800, -800. Its sample of 64000 gives -5000 +
    // 58593.75 = 53593.75 units.
    const PSSG::PVector4 corner = target->getLocalPosition(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(800.0f, corner.x);
    EXPECT_FLOAT_EQ(-800.0f, corner.y);
    EXPECT_FLOAT_EQ(-5000.0f + 60000.0f * 64000.0f / 65536.0f, corner.z);
    // The way back from a position: (-400 + 800) / 1600 = 0.25, and x = 0 lies in the middle at
    // 0.5.
    const PSSG::PVector4 uv = target->getMapCoordinates(PSSG::PVector4{0.0f, -400.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(0.5f, uv.x);
    EXPECT_FLOAT_EQ(0.25f, uv.y);
    target->setLocalMatrix(PSSG::PMatrix4::translation(1000.0f, 0.0f, 300.0f));
    target->updateGlobalMatrix();
    // World x 1800 less the translation of 1000 is local x 800. The position's own z of 99999 has
    // no influence; the result is the ground's height raised by the terrain's 300. The local query
    // returns a vector whose x is the height.
    EXPECT_FLOAT_EQ(target->getHeightAtLocalPosition(PSSG::PVector4{800.0f, -800.0f, 0.0f, 1.0f}).x + 300.0f,
                    target->getHeightAtWorldPosition(PSSG::PVector4{1800.0f, -800.0f, 99999.0f, 1.0f}));
}

TEST_F(dnoTerrainTest, AFullSampleIsJustBelowTheTopOfTheRange)
{
    dnoTerrain* target = boundTerrain();
    auto* texels = reinterpret_cast<uint16_t*>(target->m_heightMaps[0]->getLevelData(0));
    // Written straight into the bound texture; the query reads the samples themselves, so no
    // rebuild is needed. The divisor is 65536, so even the highest sample stays below 1.
    texels[0] = 65535;
    EXPECT_FLOAT_EQ(65535.0f / 65536.0f, target->getHeightNormalized(0.0f, 0.0f));
    EXPECT_LT(target->getHeightNormalized(0.0f, 0.0f), 1.0f);
}

// ---- Release ------------------------------------------------------------------------------------

TEST_F(dnoTerrainTest, AReleaseWaitsUntilTheRenderSideLetsGo)
{
    dnoTerrain* target = boundTerrain();
    // Taken from PSSG's string heap because the terrain's list takes the name over and the release
    // empties that list. The 8 bytes are seven characters and the terminator.
    char* name = static_cast<char*>(PSSG::PStringHeap2::s_allocate(8, __FILE__, __LINE__));
    std::memcpy(name, "oak.pgz", 8);
    target->m_treeMeshNames.push_back(name);

    PSSG::PRefCountedObject& counted = *target;
    // Taken before the thread starts, so the release below finds the terrain held however the
    // threads are scheduled.
    counted.addRef();
    std::atomic<bool> released{false};
    std::thread renderSide(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Set before the reference is given back. If the wait ends because of that release,
            // the flag is bound to be true; a release that did not wait would return during the 30
            // milliseconds and find it false.
            released = true;
            counted.release();
        });
    target->releaseRenderData(true);
    EXPECT_TRUE(released.load()) << "the release ran while a render task held the terrain";
    // The thread uses locals of this test by reference, so it has to end before they do.
    renderSide.join();
    EXPECT_FALSE(target->isInstantiated());
    EXPECT_FALSE(target->isReady());
    EXPECT_TRUE(target->m_treeMeshNames.empty());
    EXPECT_TRUE(target->m_rings.empty());
}

// ---- Cloning ------------------------------------------------------------------------------------

TEST_F(dnoTerrainTest, ACloneTakesANewResourceIdAndItsOwnCopyOfTheMaps)
{
    dnoTerrain* source = boundTerrain();
    // Values other than the defaults, so that the copy can have them only from the source.
    source->tessellationMax = 8;
    source->ringSizeX = 32;
    const wgaLayer* layer = wgaLayer::s_getLayerFromObject(source);
    const uint32_t layerId = layer != nullptr ? uint32_t(layer->getID()) : 0;
    dnoTerrain* copy = source->cloneIntoDatabase(m_database, nullptr, layerId, "terrainCopy");
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    // The source has version 1. A version of its own gives the copy its own resource name, so the
    // two never write to the same maps.
    EXPECT_EQ(2u, copy->getEditableResource().getVersion()) << "the first version after the source's";
    // The copy's maps exist so far as a temporary file, so it counts as modified, while the source
    // does not.
    EXPECT_TRUE(copy->getEditableResource().isModified());
    EXPECT_FALSE(source->getEditableResource().isModified());
    EXPECT_EQ(8u, copy->tessellationMax);
    EXPECT_EQ(32u, copy->ringSizeX);
    EXPECT_EQ(1u, copy->m_heightMaps.size());
    EXPECT_TRUE(source->isInstantiated()) << "the source is built again";

    CommonCore::tvString name;
    // For a modified resource the current name is the one in the temporary folder, where the file
    // is looked for next.
    copy->getEditableResource().getCurrentName(m_database->getName(), layerId, name);
    const std::string path = std::string(wgaEditableResource::getTempFolder()) + "/" + name.c_str();
    // 0xFFFFFFFF is what Windows returns for the attributes of a file that does not exist.
    EXPECT_NE(0xFFFFFFFFu, Platform::plGetFileAttributes(path.c_str())) << path;
    (void)std::remove(path.c_str());
}

} // namespace
