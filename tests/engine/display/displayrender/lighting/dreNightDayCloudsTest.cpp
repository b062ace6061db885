// dreNightDayCloudsTest.cpp
// The cloud layers of the night-and-day manager: the cloud texture library
// read into texture sets, chances and the sky resource's file lists (only
// four types used, the alpha and second-layer defaults), the weighted random
// choice of the next cloud type, the layer switch at a slice change (a slice
// past the last, applied once), the game's cloud slots and the engine service
// interface's forwards.
#include "engine/display/displayrender/lighting/dreNightDayManager.h"

#include "common/commoncore/tvResourceHandler.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGTexture.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Tarvel
{
// The manager's cloud state as the tests set and read it.
struct dreNightDayCloudsAccess
{
    using Manager = dreNightDayManager;
    static void attach(Manager& manager, wgaNightDayProperties* properties, uint32_t levelId)
    {
        manager.m_properties = properties;
        manager.m_levelId = levelId;
    }
    static Manager::CloudTypeChance* chances(Manager& manager) { return manager.m_cloudTypeChances; }
    static const CommonCore::tvVector<Manager::PSkyTexture>& sets(Manager& manager, uint32_t type)
    {
        return manager.m_cloudTextureSets[type];
    }
    // (type, set index) of a sky pass; (-1, -1) before any.
    static std::pair<int32_t, int32_t> shown(const Manager& manager, uint32_t pass)
    {
        return {manager.m_shownCloudSets[pass][0], manager.m_shownCloudSets[pass][1]};
    }
    static double transitionStart(const Manager& manager) { return manager.m_cloudTransitionStart; }
    static int32_t appliedSlice(const Manager& manager) { return manager.m_appliedCloudSlice; }
    static void setActiveSlot(Manager& manager, uint32_t slot) { manager.m_activeCloudSlot = slot; }
};
} // namespace Tarvel

using namespace Tarvel;
using Access = dreNightDayCloudsAccess;
using PSkyTexture = dreNightDayManager::PSkyTexture;

namespace
{
// A type of `slices` slices; slice k's Layer0 names end in "_<type>_<k>",
// odd slices have a Layer1 and slice 0 leaves its alphas out.
std::string typeText(uint32_t type, uint32_t slices, float change, float level)
{
    std::string text = "<Type ProbabilityToChange=\"" + std::to_string(change) + "\" ProbabilityLevel=\"" +
                       std::to_string(level) + "\"><Slices>";
    for (uint32_t k = 0; k < slices; ++k)
    {
        const std::string tag = "_" + std::to_string(type) + "_" + std::to_string(k) + ".pgz\"";
        text += "<Slice><Layer0 pano=\"pano" + tag + " top=\"top" + tag;
        if (k != 0)
            text += " panoAlpha=\"panoa" + tag + " topAlpha=\"topa" + tag;
        text += "/>";
        if (k % 2 == 1)
            text += "<Layer1 pano=\"pano1" + tag + " panoAlpha=\"panoa1" + tag + " top=\"top1" + tag +
                    " topAlpha=\"topa1" + tag + "/>";
        text += "</Slice>";
    }
    return text + "</Slices></Type>";
}

class dreNightDayCloudsTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        wgaLibraryManager::s_setUseBinaryLibraries(false);
        m_previousLibraries = wgaLibraryManager::s_instance;
        wgaLibraryManager::s_instance = &m_libraries;
        m_manager = std::make_unique<dreNightDayManager>(nullptr, "nightDayManager");
        m_properties = std::make_unique<wgaNightDayProperties>(nullptr, "NightDayProperties");
        dreNightDayManager::s_seedCloudRandom(1234);
    }
    void TearDown() override
    {
        m_manager.reset();
        m_properties.reset();
        wgaLibraryManager::s_instance = m_previousLibraries;
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        LevelFixture::TearDown();
    }
    // Writes and loads "cloud_textures.kli" holding these types.
    void loadLibrary(const std::string& types)
    {
        writeFile(dreNightDayCloudTexturesLibrary::c_fileName,
                  "<dreNightDayCloudTexturesLibrary><Types>" + types + "</Types></dreNightDayCloudTexturesLibrary>");
        bool written = false;
        ASSERT_TRUE(m_libraries.loadLibrary(dreNightDayCloudTexturesLibrary::c_fileName, written, 0));
        ASSERT_NE(nullptr, dreNightDayCloudTexturesLibrary::s_get());
    }
    // Loads a database of that name holding one texture; the texture.
    PSSG::PTexture* loadTexture(const char* name)
    {
        std::string bytes;
        EXPECT_TRUE(wgaTest::writeTextureDatabase(name, bytes));
        PSSG::PMemoryStream stream(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
        EXPECT_NE(0u, PSSG::PDatabaseReadWrite::loadFromFile(name, nullptr, &stream));
        return wgaFindFirstTexture(name);
    }
    void attach(uint32_t levelId = 7) { Access::attach(*m_manager, m_properties.get(), levelId); }
    void setChances(std::initializer_list<std::pair<float, float>> chances)
    {
        uint32_t i = 0;
        for (const auto& [change, level] : chances)
            Access::chances(*m_manager)[i++] = {change, level};
    }

    wgaLibraryManager m_libraries;
    wgaLibraryManager* m_previousLibraries = nullptr;
    std::unique_ptr<dreNightDayManager> m_manager;
    std::unique_ptr<wgaNightDayProperties> m_properties;
};

std::vector<std::string> names(const CommonCore::tvVector<CommonCore::tvFileName>& files)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < files.size(); ++i)
        out.emplace_back(files[i].c_str() != nullptr ? files[i].c_str() : "");
    return out;
}

// Six types: the manager keeps the first four (their chances and one set
// per slice), the sky resource lists the slices of all six, in the editor
// every file once asked for all; a pair without an entry answers nothing.
TEST_F(dreNightDayCloudsTest, ALibraryOfSixTypesUsesOnlyTheFirstFour)
{
    std::string types;
    for (uint32_t n = 0; n < 6; ++n)
        types += typeText(n, n + 1, 0.1f * float(n + 1), float(n + 1));
    loadLibrary(types);
    m_manager->buildSkyResource();
    m_manager->rebuildCloudTextures(false);

    for (uint32_t n = 0; n < dreNightDayManager::c_cloudTypeCount; ++n)
    {
        EXPECT_FLOAT_EQ(0.1f * float(n + 1), Access::chances(*m_manager)[n].m_probabilityToChange) << n;
        EXPECT_FLOAT_EQ(float(n + 1), Access::chances(*m_manager)[n].m_probabilityLevel) << n;
        EXPECT_EQ(n + 1, Access::sets(*m_manager, n).size()) << n;
    }
    EXPECT_EQ(-1, Access::appliedSlice(*m_manager));

    const dreNightDayManagerSkyResource* sky = dreNightDayManagerSkyResource::s_instance;
    ASSERT_NE(nullptr, sky);
    EXPECT_EQ(21u, sky->m_entries.size()) << "1 + 2 + ... + 6 slices";
    EXPECT_TRUE(sky->m_allFiles.empty()) << "only in the editor";
    // Slice 0 takes the alpha defaults; slice 1 adds its Layer1.
    EXPECT_EQ((std::vector<std::string>{"pano_5_0.pgz", "default_white.pgz", "top_5_0.pgz", "default_white.pgz"}),
              names(sky->getCloudFiles(5, 0, false)));
    EXPECT_EQ((std::vector<std::string>{"pano_2_1.pgz", "panoa_2_1.pgz", "top_2_1.pgz", "topa_2_1.pgz", "pano1_2_1.pgz",
                                        "panoa1_2_1.pgz", "top1_2_1.pgz", "topa1_2_1.pgz"}),
              names(sky->getCloudFiles(2, 1, true)));
    for (auto [type, slice] : {std::pair{0u, 1u}, std::pair{6u, 0u}, std::pair{0xFFFFFFFFu, 0u}})
        EXPECT_TRUE(sky->getCloudFiles(type, slice, false).empty()) << type << " " << slice;

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    m_manager->buildSkyResource();
    EXPECT_EQ(21u * 4u + 9u * 4u, sky->m_allFiles.size()) << "nine slices have a second layer";
    EXPECT_EQ(sky->m_allFiles.size(), sky->getCloudFiles(0, 0, true).size());
    EXPECT_EQ(4u, sky->getCloudFiles(0, 0, false).size());

    // The properties list the files of their type and slice.
    class Names : public CommonCore::tvResourceHandler
    {
    public:
        void registerResource(CommonCore::tvFileNameRef name) override { m_names.emplace_back(name.c_str()); }
        std::vector<std::string> m_names;
    } listed;
    m_properties->m_cloudTextureType = 3;
    m_properties->m_cloudSlice[0] = 2;
    m_properties->registerResources(listed);
    ASSERT_EQ(8u, listed.m_names.size());
    EXPECT_EQ("pano_3_2.pgz", listed.m_names[4]);
}

// A missing file gives no texture, a missing Layer1 the black transparent
// colours and white masks, and no library leaves everything empty.
TEST_F(dreNightDayCloudsTest, TextureSetsResolveTheirFilesAndAMissingLayer1TakesTheDefaults)
{
    PSSG::PTexture* black = loadTexture("default_black_transparent.pgz");
    PSSG::PTexture* white = loadTexture("default_white.pgz");
    PSSG::PTexture* pano = loadTexture("pano_0_1.pgz");
    PSSG::PTexture* top1 = loadTexture("top1_0_1.pgz");
    ASSERT_TRUE(black != nullptr && white != nullptr && pano != nullptr && top1 != nullptr);

    m_manager->rebuildCloudTextures(false);
    EXPECT_TRUE(Access::sets(*m_manager, 0).empty()) << "no library";
    EXPECT_EQ(0.0f, Access::chances(*m_manager)[0].m_probabilityToChange);

    loadLibrary(typeText(0, 2, 1.0f, 1.0f));
    m_manager->rebuildCloudTextures(false);
    const auto& sets = Access::sets(*m_manager, 0);
    ASSERT_EQ(2u, sets.size());
    const PSkyTexture& single = sets[0];
    EXPECT_EQ(nullptr, single.m_textures[PSkyTexture::PANO][0]) << "pano_0_0.pgz is not loaded";
    EXPECT_EQ(white, single.m_textures[PSkyTexture::PANO_ALPHA][0]) << "the alpha default";
    EXPECT_EQ(black, single.m_textures[PSkyTexture::PANO][1]);
    EXPECT_EQ(white, single.m_textures[PSkyTexture::PANO_ALPHA][1]);
    EXPECT_EQ(black, single.m_textures[PSkyTexture::TOP][1]);
    EXPECT_EQ(white, single.m_textures[PSkyTexture::TOP_ALPHA][1]);
    const PSkyTexture& both = sets[1];
    EXPECT_EQ(pano, both.m_textures[PSkyTexture::PANO][0]);
    EXPECT_EQ(top1, both.m_textures[PSkyTexture::TOP][1]);
    EXPECT_EQ(nullptr, both.m_textures[PSkyTexture::TOP_ALPHA][1]);
    for (uint32_t group = 0; group < PSkyTexture::GROUP_COUNT; ++group)
        EXPECT_EQ(nullptr, both.m_textures[group][2]) << "the spare entry stays empty";

    // The shader parameters of both layers.
    const char* expected[PSkyTexture::GROUP_COUNT][2] = {{"g_textureSkyPano[0]", "g_textureSkyPano[1]"},
                                                         {"g_textureSkyPanoAlpha[0]", "g_textureSkyPanoAlpha[1]"},
                                                         {"g_textureSkyTop[0]", "g_textureSkyTop[1]"},
                                                         {"g_textureSkyTopAlpha[0]", "g_textureSkyTopAlpha[1]"}};
    for (uint32_t group = 0; group < PSkyTexture::GROUP_COUNT; ++group)
        for (uint32_t layer = 0; layer < 2; ++layer)
            EXPECT_STREQ(expected[group][layer], dreNightDayManager::s_cloudTextureParameter(group, layer));
    EXPECT_EQ(nullptr, dreNightDayManager::s_cloudTextureParameter(PSkyTexture::GROUP_COUNT, 0));
}

// The chance to change and the weighted pick among the other types.
TEST_F(dreNightDayCloudsTest, TheNextCloudTypeFollowsTheChancesAndTheSumRule)
{
    attach();
    constexpr int c_tries = 4000;
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<float, float>> chances;
        uint32_t current;
        int expected[4]; // picks of each type out of c_tries; -1: some, not checked exactly
    };
    const Case cases[] = {
        {"never changes at chance 0", {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}, 0, {c_tries, 0, 0, 0}},
        {"others all at level 0", {{1.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}}, 0, {c_tries, 0, 0, 0}},
        {"chance 1 always changes, never to level 0",
         {{1.0f, 5.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 3.0f}},
         0,
         {0, -1, 0, -1}},
        {"a stored type past the last counts as 3",
         {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}},
         9,
         {0, 0, 0, c_tries}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        setChances(c.chances);
        int picks[4] = {};
        for (int i = 0; i < c_tries; ++i)
        {
            m_properties->m_cloudTextureType = -5;
            const uint32_t next = m_manager->chooseNextCloudType(c.current);
            ASSERT_LT(next, 4u);
            ++picks[next];
            // Only a change is written into the properties.
            EXPECT_EQ(next == std::min(c.current, 3u) ? -5 : int32_t(next), m_properties->m_cloudTextureType);
        }
        for (int t = 0; t < 4; ++t)
            if (c.expected[t] >= 0)
                EXPECT_EQ(c.expected[t], picks[t]) << t;
            else
                EXPECT_GT(picks[t], 0) << t;
    }
    // Weighted by level: type 3 three times as often as type 1.
    setChances({{1.0f, 5.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 3.0f}});
    int picks[4] = {};
    for (int i = 0; i < c_tries; ++i)
        ++picks[m_manager->chooseNextCloudType(0)];
    EXPECT_NEAR(0.75, double(picks[3]) / c_tries, 0.03);

    // A chance of one half changes about every other time; reseeding
    // repeats the sequence.
    setChances({{0.5f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}});
    auto run = [&]
    {
        std::vector<uint32_t> seen;
        dreNightDayManager::s_seedCloudRandom(99);
        for (int i = 0; i < 200; ++i)
            seen.push_back(m_manager->chooseNextCloudType(0));
        return seen;
    };
    const std::vector<uint32_t> first = run();
    EXPECT_EQ(first, run());
    const auto kept = std::count(first.begin(), first.end(), 0u);
    EXPECT_GT(kept, 70);
    EXPECT_LT(kept, 130);
    for (int i = 0; i < 10000; ++i)
    {
        const float r = dreNightDayManager::s_cloudRandom();
        ASSERT_TRUE(r >= 0.0f && r < 1.0f) << r;
    }
}

// Slice 5 of a type of three shows set 2; the switch with its random choice
// and the cross-fade start runs once, not every frame; a type without sets
// leaves its pass as it was.
TEST_F(dreNightDayCloudsTest, ASlicePastTheLastShowsTheLastAndSwitchesOnce)
{
    loadLibrary(typeText(0, 3, 1.0f, 1.0f) + typeText(1, 2, 1.0f, 1.0f) + typeText(2, 0, 0.0f, 0.0f));
    m_manager->rebuildCloudTextures(false);
    m_manager->switchCloudLayers(1.0);
    EXPECT_EQ(0.0, Access::transitionStart(*m_manager)) << "no properties: nothing";
    attach();

    m_properties->m_cloudTextureType = 0;
    m_properties->m_cloudSlice[0] = 5;
    m_properties->m_cloudSlice[1] = 1;
    m_manager->switchCloudLayers(10.0);
    // Type 0 changes at chance 1 to the only other type with a level.
    EXPECT_EQ(1, m_properties->m_cloudTextureType);
    EXPECT_EQ((std::pair{0, 1}), Access::shown(*m_manager, 1)) << "the old type at the outgoing slice";
    EXPECT_EQ((std::pair{1, 1}), Access::shown(*m_manager, 0)) << "the last of two sets";
    EXPECT_EQ(10.0, Access::transitionStart(*m_manager));
    EXPECT_EQ(5, Access::appliedSlice(*m_manager));

    for (double frame : {11.0, 12.0})
        m_manager->switchCloudLayers(frame);
    EXPECT_EQ(1, m_properties->m_cloudTextureType) << "not chosen again";
    EXPECT_EQ(10.0, Access::transitionStart(*m_manager));

    // A new slice: back to type 0, its last set; a rebuild applies again.
    m_properties->m_cloudSlice[1] = 5;
    m_properties->m_cloudSlice[0] = 7;
    m_manager->switchCloudLayers(20.0);
    EXPECT_EQ(0, m_properties->m_cloudTextureType);
    EXPECT_EQ((std::pair{0, 2}), Access::shown(*m_manager, 0));
    EXPECT_EQ((std::pair{1, 1}), Access::shown(*m_manager, 1));
    m_manager->rebuildCloudTextures(false);
    EXPECT_EQ(-1, Access::appliedSlice(*m_manager));

    // A stored type far out of range counts as 3, which has no sets: both
    // passes keep their sets; a negative slice shows the first set.
    m_properties->m_cloudTextureType = 1000;
    m_properties->m_cloudSlice[0] = -4;
    m_manager->switchCloudLayers(30.0);
    EXPECT_EQ(3, m_properties->m_cloudTextureType);
    EXPECT_EQ((std::pair{0, 2}), Access::shown(*m_manager, 0));
    EXPECT_EQ(30.0, Access::transitionStart(*m_manager));
    m_properties->m_cloudTextureType = 0;
    m_properties->m_cloudSlice[0] = -3;
    setChances({{0.0f, 0.0f}});
    m_manager->switchCloudLayers(31.0);
    EXPECT_EQ((std::pair{0, 0}), Access::shown(*m_manager, 0));
}

// Slots of the manager's level only; the active slot reaches the
// properties, moving the incoming layer out at a new slice.
TEST_F(dreNightDayCloudsTest, CloudSlotsStoreAndTheActiveOneReachesTheProperties)
{
    attach(7);
    dreNightDayCloudSlot record{.m_incomingRotation = {0.0f, 0.0f, 90.0f, 0.0f},
                                .m_outgoingRotation = {45.0f, 0.0f, 0.0f, 0.0f},
                                .m_slice = 4,
                                .m_multiplier = 2.0f,
                                .m_outgoingMultiplier = 0.5f,
                                .m_contrast = 3.0f,
                                .m_maskCutoff = 0.25f,
                                .m_transitionTime = 6.0f,
                                .m_horizonBias = 0.125f};
    m_properties->m_cloudSlice[0] = 1;
    m_properties->m_cloudContrast[0] = 1.5f;
    m_properties->m_cloudTransitionTime[0] = 4.0f;

    // Another level, a slot past the last, another slot: stored at most.
    m_manager->setCloudSlot(8, 0, record);
    EXPECT_EQ(0u, m_manager->getCloudSlot(0).m_slice);
    m_manager->setCloudSlot(7, 4, record);
    EXPECT_EQ(0u, m_manager->getCloudSlot(4).m_slice);
    EXPECT_EQ(2.0f, m_manager->getCloudSlot(4).m_contrast) << "the default record";
    m_manager->setCloudSlot(7, 2, record);
    EXPECT_EQ(4u, m_manager->getCloudSlot(2).m_slice);
    EXPECT_EQ(1, m_properties->m_cloudSlice[0]) << "not the active slot";

    m_manager->setCloudSlot(7, 0, record);
    EXPECT_EQ(3.0f, m_manager->getCloudSlot(0).m_contrast);
    EXPECT_EQ(4, m_properties->m_cloudSlice[0]);
    EXPECT_EQ(1, m_properties->m_cloudSlice[1]);
    const wgaNightDayProperties& p = *m_properties;
    const std::pair<float, float> layers[] = {{1.5f, p.m_cloudContrast[1]},      {4.0f, p.m_cloudTransitionTime[1]},
                                              {0.5f, p.m_cloudMultiplier[1]},    {45.0f, p.m_cloudRotation[1][0]},
                                              {2.0f, p.m_cloudMultiplier[0]},    {3.0f, p.m_cloudContrast[0]},
                                              {0.25f, p.m_cloudMaskCutoff[0]},   {6.0f, p.m_cloudTransitionTime[0]},
                                              {0.125f, p.m_cloudHorizonBias[0]}, {90.0f, p.m_cloudRotation[0][2]}};
    for (uint32_t i = 0; i < std::size(layers); ++i)
        EXPECT_EQ(layers[i].first, layers[i].second) << i;

    // The same slice again leaves the outgoing layer alone.
    record.m_contrast = 8.0f;
    record.m_outgoingMultiplier = 9.0f;
    m_manager->setCloudSlot(7, 0, record);
    EXPECT_EQ(8.0f, m_properties->m_cloudContrast[0]);
    EXPECT_EQ(1.5f, m_properties->m_cloudContrast[1]);
    EXPECT_EQ(0.5f, m_properties->m_cloudMultiplier[1]);

    // Another active slot; a rebuild returns every slot to its defaults.
    Access::setActiveSlot(*m_manager, 2);
    record.m_slice = 6;
    m_manager->setCloudSlot(7, 2, record);
    EXPECT_EQ(6, m_properties->m_cloudSlice[0]);
    m_manager->rebuildCloudTextures(false);
    for (uint32_t slot = 0; slot < dreNightDayManager::c_cloudSlotCount; ++slot)
        EXPECT_EQ(0u, m_manager->getCloudSlot(slot).m_slice) << slot;
}

// The game's forwards: the level handle picks the level; nothing without a
// render manager.
TEST_F(dreNightDayCloudsTest, TheServiceInterfaceForwardsTheCloudServices)
{
    amaRecordMainThread();
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    appRenderInterface* render = engine->getRenderInterface();
    ASSERT_NE(nullptr, render);
    const uint32_t mine = wgaTest::buildEmptyLevel("mine.kle");
    const uint32_t other = wgaTest::buildEmptyLevel("other.kle");
    ASSERT_TRUE(mine != 0 && other != 0);
    dreNightDayCloudSlot record;
    record.m_slice = 3;
    dreNightDayCloudSlot read;
    {
        wgaLevelLock lock(mine);
        render->setCloudSlot(lock.getLevel(), 1, record);
    }
    render->getCloudSlot(1, read);
    EXPECT_EQ(0u, read.m_slice) << "no render manager";

    loadLibrary(typeText(0, 2, 0.5f, 1.0f));
    dreRenderManager manager;
    dreRenderManager::s_instance = &manager;
    dreNightDayManager* nightDay = manager.getNightDayManager();
    ASSERT_NE(nullptr, nightDay);
    Access::attach(*nightDay, m_properties.get(), mine);
    for (uint32_t id : {other, mine})
    {
        wgaLevelLock lock(id);
        render->setCloudSlot(lock.getLevel(), 1, record);
        render->getCloudSlot(1, read);
        EXPECT_EQ(id == mine ? 3u : 0u, read.m_slice) << id;
    }
    render->setCloudSlot(nullptr, 1, dreNightDayCloudSlot());
    render->getCloudSlot(9, read);
    EXPECT_EQ(0u, read.m_slice) << "a slot past the last reads the default";
    render->getCloudSlot(1, read);
    EXPECT_EQ(3u, read.m_slice) << "a null level changes nothing";

    render->rebuildCloudTextures();
    EXPECT_EQ(2u, Access::sets(*nightDay, 0).size());
    EXPECT_EQ(0.5f, Access::chances(*nightDay)[0].m_probabilityToChange);
    render->getCloudSlot(1, read);
    EXPECT_EQ(0u, read.m_slice);

    nightDay->buildSkyResource();
    CommonCore::tvVector<CommonCore::tvFileName> files;
    files.push_back(CommonCore::tvFileName("stale.pgz"));
    render->getCloudFiles(0, 1, false, files);
    EXPECT_EQ(8u, files.size());
    render->getCloudFiles(0, 2, false, files);
    EXPECT_TRUE(files.empty());
    dreRenderManager::s_instance = nullptr;
}
} // namespace
