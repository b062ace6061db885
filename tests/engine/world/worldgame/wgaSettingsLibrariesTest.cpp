// wgaSettingsLibrariesTest.cpp
// The two settings libraries loaded through the world library manager from a
// scratch "data/" folder, their refused variants, and the engine components
// that read them: with loaded settings, after a reload, and without any.
#include "engine/world/worldgame/wgaSettingsLibraries.h"

#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
// A settings file whose values all differ; shader distances from lod.
std::string globalSettings(const char* lod = "cornea=\"2\" eyelash=\"4\" skin=\"15\" hair=\"20\"")
{
    // The lod text is spliced into an element left open at `<shaderLODDistance `, so it must be a
    // run of attributes and nothing else. Everything in front of it is the same for each argument,
    // so an offset found in the default text, such as that of the listener distance, also fits a
    // text made with other shader distances.
    return std::string("<wgaGlobalSettingsLibrary>"
                       "<cutsceneShadowSettings split0=\"4\" split1=\"12\" split2=\"40\" split3=\"120\""
                       " spotBias=\"0.5\" directionalBias=\"0.25\"/>"
                       "<camera><dof coeff=\"1\" focusStart=\"2\" focusEnd=\"10\" focusOut=\"30\""
                       " focusCutOff=\"0.125\" blurCutOff=\"0.875\"/></camera>"
                       "<listener distance=\"10\" zoneDetectionDistance=\"50\"/>"
                       "<shaderLODDistance ") +
           lod +
           "/>"
           "<clothLODSettings lengthIn=\"15\" lengthOut=\"20\" timeBlendIn=\"0.5\" timeBlendOut=\"0.75\"/>"
           "<mapSettings inflatePixelRadius=\"2\" erodePixelRadius=\"1\" forcedCustomSunOrient=\"3\"/>"
           "</wgaGlobalSettingsLibrary>";
}

// Two levels; "city" has two configurations.
constexpr const char* c_streaming = "<wgaStreamingLibrary><levels>"
                                    "<level name=\"city\"><configurations>"
                                    "<configuration name=\"north\"><tags><tag name=\"n1\"/><tag name=\"n2\"/></tags>"
                                    "</configuration>"
                                    "<Configuration name=\"south\"><tags><TAG name=\"s1\"/></tags></Configuration>"
                                    "</configurations></level>"
                                    "<LEVEL name=\"harbour\"/>"
                                    "</levels></wgaStreamingLibrary>";

// Each test gets a fresh fixture: a scratch folder holding both good library files, and a path
// resolver that finds them under "data". Tests that need a bad file overwrite one of these before
// they load it.
class wgaSettingsLibrariesTest : public ::testing::Test
{
public:
    // A failed ASSERT here makes the framework skip the test body but still run TearDown, so the
    // binary-library switch is put back in either case.
    void SetUp() override
    {
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        m_folder.write("data/globalsettings.kli", globalSettings());
        m_folder.write("data/streaming_library.kli", c_streaming);
        // The root is added before the directory is handed to the resolver. From addEntry on the
        // fixture keeps no pointer to the directory and never deletes it.
        auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<library data>");
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
        // XML only: no cache of another test is read.
        wgaLibraryManager::s_setUseBinaryLibraries(false);
    }
    void TearDown() override
    {
        // The switch is static and outlives the fixture. Left off, it would make later tests in
        // the same process load without binary libraries.
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        uprPathResolver::terminate();
        // A render manager keeps its night-and-day object in the engine's
        // internal database, which it makes when none exists yet.
        PSSG::PDatabase::destroyInternalDatabase();
    }
    // Loads by bare file name, which the resolver looks up under the "data" root. The written flag
    // is an output these tests have no use for, so it is dropped and just the success result is
    // passed on.
    bool load(wgaLibraryManager& manager, const char* name)
    {
        bool written = false;
        return manager.loadLibrary(name, written, 0);
    }

    uprTestFolder m_folder;
};

// Follows one set of values through three stages: loaded and applied, reloaded with other values,
// and unloaded. The engine objects live outside the manager's block, so they can be asked again
// after the library is gone.
TEST_F(wgaSettingsLibrariesTest, GlobalSettingsLoadAndFeedTheirReaders)
{
    dreRenderManager render;
    phPhysicsManager physics;
    smaSoundManager sound;
    appTarvelInterface service(nullptr);
    // The static instance pointers are aimed at objects on this test's stack. They have to be null
    // again before the function returns, or later code would reach dead objects.
    dreRenderManager::s_instance = &render;
    smaSoundManager::s_instance = &sound;
    {
        // The manager's lifetime is the lifetime of the loaded settings: the closing brace of this
        // block destroys it, and s_get() then returns null.
        wgaLibraryManager manager(m_folder.fileSystem());
        ASSERT_TRUE(load(manager, "globalsettings.kli"));
        const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
        ASSERT_NE(settings, nullptr);
        EXPECT_FLOAT_EQ(settings->m_cutsceneShadowSettings.m_directionalBias, 0.25f);
        EXPECT_FLOAT_EQ(settings->m_mapSettings.m_forcedCustomSunOrient, 3.0f);

        // Depth of field: six values then -1, marked changed; shadow splits.
        service.applySettingsDepthOfField();
        // In file order: coeff 1, focusStart 2, focusEnd 10, focusOut 30, focusCutOff 0.125 and
        // blurCutOff 0.875. The seventh value has no attribute in the file.
        const float dof[7] = {1, 2, 10, 30, 0.125f, 0.875f, -1};
        for (int i = 0; i < 7; ++i)
            EXPECT_FLOAT_EQ(render.getRenderer()->getDepthOfField()[i], dof[i]) << i;
        EXPECT_TRUE(render.getRenderer()->isDepthOfFieldChanged());
        service.applySettingsShadowSplits();
        const float splits[4] = {4, 12, 40, 120};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(render.getRenderer()->getShadowSplitDistances()[i], splits[i]) << i;

        // Shader distances, skin twice.
        render.applyShaderLODSettings();
        // The order is cornea, eyelash, skin, hair. The skin value 15 is stored a second time
        // outside this array, so a change to one copy has to reach the other as well.
        const float lod[4] = {2, 4, 15, 20};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(render.getShaderLODDistances()[i], lod[i]) << i;
        EXPECT_FLOAT_EQ(render.getSkinDistance2(), 15.0f);

        // Listener: taken when the sound manager is initialised; answered
        // through the service interface only with a sound manager.
        sound.applyListenerSettings();
        EXPECT_FLOAT_EQ(sound.getListenerDistance(), 10.0f);
        EXPECT_FLOAT_EQ(sound.getZoneDetectionDistance(), 50.0f);
        EXPECT_FLOAT_EQ(service.getListenerDistance(), 10.0f);
        // The settings are still loaded here, so the 0 below comes from the missing sound manager
        // alone. The pointer is restored right after, because the rest of the test needs it.
        smaSoundManager::s_instance = nullptr;
        EXPECT_FLOAT_EQ(service.getListenerDistance(), 0.0f);
        smaSoundManager::s_instance = &sound;

        // Cloth: in below lengthIn, out from lengthOut on, kept between.
        struct ClothCase
        {
            float distance;
            int32_t change;
            float blend;
        };
        // The cases sit on both sides of each limit. With lengthIn 15, a distance of 14.9 gives
        // change 1 and timeBlendIn 0.5, while 15.0 already gives 0. With lengthOut 20, 19.9 still
        // gives 0, while exactly 20.0 gives -1 and timeBlendOut 0.75.
        for (const ClothCase& c : {ClothCase{14.9f, 1, 0.5f}, ClothCase{15.0f, 0, -1.0f}, ClothCase{19.9f, 0, -1.0f},
                                   ClothCase{20.0f, -1, 0.75f}, ClothCase{500.0f, -1, 0.75f}})
        {
            // The start value is one that no blend time in the file has. Finding -1 again for 15.0
            // and 19.9 shows that the output is left unwritten when nothing changes.
            float blend = -1.0f;
            EXPECT_EQ(phPhysicsManager::s_clothLODChange(c.distance, blend), c.change) << c.distance;
            EXPECT_FLOAT_EQ(blend, c.blend) << c.distance;
        }

        // A reload with new shader distances reaches the renderer at once
        // (library event, state 1); the listener waits for the next
        // initialisation of the sound manager.
        m_folder.write("data/globalsettings.kli",
                       globalSettings("cornea=\"3\" eyelash=\"5\" skin=\"16\" hair=\"21\"")
                           .replace(globalSettings().find("distance=\"10\""), 13, "distance=\"11\""));
        // The file now holds a listener distance of 11 as well as the new shader distances. The
        // replaced piece, distance="10", is 13 characters long, and its first match is the
        // listener's, since zoneDetectionDistance has a capital D.
        ASSERT_TRUE(manager.reload("globalsettings.kli"));
        char file[] = "globalsettings.kli";
        // The reload has already succeeded at this point, yet the renderer still answers 2. So
        // neither the reload itself nor the state 0 event copies the distances, and only the event
        // after it does.
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, 0, file);
        EXPECT_FLOAT_EQ(render.getShaderLODDistances()[0], 2.0f); // state 0: before the reload
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, 1, file);
        EXPECT_FLOAT_EQ(render.getShaderLODDistances()[0], 3.0f);
        EXPECT_FLOAT_EQ(render.getSkinDistance2(), 16.0f);
        // The library already says 11 here. The sound manager answers from its own copy, which
        // stays at 10 until applyListenerSettings() runs again.
        EXPECT_FLOAT_EQ(sound.getListenerDistance(), 10.0f);
        sound.applyListenerSettings();
        EXPECT_FLOAT_EQ(sound.getListenerDistance(), 11.0f);
    }

    // Unloaded with the manager: the readers keep their values and the
    // listener falls back to 0.
    EXPECT_EQ(wgaGlobalSettingsLibrary::s_get(), nullptr);
    // The flag is still set from the first application. Without clearing it, the check below could
    // not tell whether the call without settings had marked a change.
    render.getRenderer()->clearDepthOfFieldChanged();
    service.applySettingsDepthOfField();
    service.applySettingsShadowSplits();
    render.applyShaderLODSettings();
    EXPECT_FALSE(render.getRenderer()->isDepthOfFieldChanged());
    // The three render calls above leave the stored numbers alone when no library is there: 1 and
    // 120 date from the first application, 21 from the reload.
    EXPECT_FLOAT_EQ(render.getRenderer()->getDepthOfField()[0], 1.0f);
    EXPECT_FLOAT_EQ(render.getRenderer()->getShadowSplitDistances()[3], 120.0f);
    EXPECT_FLOAT_EQ(render.getShaderLODDistances()[3], 21.0f);
    // A distance of 1 would bring the cloth in if settings were loaded. Without them the answer is
    // 0, and the 9 shows that blend is not touched.
    float blend = 9.0f;
    EXPECT_EQ(phPhysicsManager::s_clothLODChange(1.0f, blend), 0);
    EXPECT_FLOAT_EQ(blend, 9.0f);
    sound.applyListenerSettings();
    // Unlike the renderer, the sound manager overwrites its copy when there are no settings, so
    // the 11 from the reload is lost.
    EXPECT_FLOAT_EQ(sound.getListenerDistance(), 0.0f);
    EXPECT_FLOAT_EQ(sound.getZoneDetectionDistance(), 0.0f);
    EXPECT_FLOAT_EQ(service.getListenerDistance(), 0.0f);
    dreRenderManager::s_instance = nullptr;
    smaSoundManager::s_instance = nullptr;
}

// Element names and key values follow different rules: `<LEVEL>`, `<Configuration>` and `<TAG>`
// are accepted in any case, while the level name given to findLevel must match exactly.
TEST_F(wgaSettingsLibrariesTest, StreamingLibraryFindsLevelsByFileNameWithCase)
{
    wgaLibraryManager manager(m_folder.fileSystem());
    ASSERT_TRUE(load(manager, "streaming_library.kli")); // item names compare without case
    const wgaStreamingLibrary* library = wgaStreamingLibrary::s_get();
    ASSERT_NE(library, nullptr);

    // The extension is cut off before comparing, so "city.kle" and "city" give the same level, and
    // "harbour.pssg" works just as well. What remains must be the whole name: "cit" is a prefix of
    // "city" and finds nothing.
    const wgaStreamingLevel* city = library->findLevel("city.kle");
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(library->findLevel("city"), city);
    EXPECT_EQ(library->findLevel("City.kle"), nullptr);
    EXPECT_EQ(library->findLevel("cit.kle"), nullptr);
    EXPECT_EQ(library->findLevel(nullptr), nullptr);
    ASSERT_NE(library->findLevel("harbour.pssg"), nullptr);
    // This level has no configurations element at all. That is valid and gives an empty
    // collection, not a failed load.
    EXPECT_EQ(library->findLevel("harbour.pssg")->getConfigurationCount(), 0u);

    ASSERT_EQ(city->getConfigurationCount(), 2u);
    const wgaStreamingConfiguration* north = city->getConfiguration(0);
    ASSERT_NE(north, nullptr);
    EXPECT_STREQ(north->m_name.c_str(), "north");
    ASSERT_EQ(north->getTagCount(), 2u);
    EXPECT_STREQ(north->getTag(1).m_name.c_str(), "n2");
    // Reached only if the capitalised elements were read as ordinary items, since "south" and its
    // tag are both written in another case.
    EXPECT_STREQ(city->getConfiguration(1)->getTag(0).m_name.c_str(), "s1");
    // An index equal to the count, or negative, selects nothing.
    EXPECT_EQ(city->getConfiguration(2), nullptr);
    EXPECT_EQ(city->getConfiguration(-1), nullptr);
}

// Keyed collections refuse missing, empty and repeated keys; item elements
// must carry their type's element name. A refused file leaves no instance.
TEST_F(wgaSettingsLibrariesTest, BadStreamingLibrariesAreRefused)
{
    struct BadCase
    {
        const char* what;
        const char* text;
    };
    // Each text breaks one rule. The label names the case in the failure message, because the loop
    // would otherwise not show which text was accepted.
    const BadCase cases[] = {
        {"repeated level", "<wgaStreamingLibrary><levels><level name=\"a\"/><level name=\"a\"/></levels>"
                           "</wgaStreamingLibrary>"},
        {"level without name", "<wgaStreamingLibrary><levels><level/></levels></wgaStreamingLibrary>"},
        {"empty configuration name", "<wgaStreamingLibrary><levels><level name=\"a\"><configurations>"
                                     "<configuration name=\"\"/></configurations></level></levels>"
                                     "</wgaStreamingLibrary>"},
        {"repeated configuration", "<wgaStreamingLibrary><levels><level name=\"a\"><configurations>"
                                   "<configuration name=\"x\"/><configuration name=\"x\"/></configurations>"
                                   "</level></levels></wgaStreamingLibrary>"},
        {"wrong item element", "<wgaStreamingLibrary><levels><lvl name=\"a\"/></levels></wgaStreamingLibrary>"},
        {"wrong tag element", "<wgaStreamingLibrary><levels><level name=\"a\"><configurations>"
                              "<configuration name=\"x\"><tags><label name=\"t\"/></tags></configuration>"
                              "</configurations></level></levels></wgaStreamingLibrary>"},
        {"not xml", "<wgaStreamingLibrary><levels>"},
    };
    for (const BadCase& c : cases)
    {
        m_folder.write("data/streaming_library.kli", c.text);
        // A new manager for each case keeps one refused file from influencing the next. The good
        // file written by SetUp has been overwritten by now and is never loaded in this test.
        wgaLibraryManager manager(m_folder.fileSystem());
        EXPECT_FALSE(load(manager, "streaming_library.kli")) << c.what;
        EXPECT_EQ(wgaStreamingLibrary::s_get(), nullptr) << c.what;
    }
    // Two levels whose names differ only in case are two keys.
    m_folder.write("data/streaming_library.kli", "<wgaStreamingLibrary><levels><level name=\"a\"/>"
                                                 "<level name=\"A\"/></levels></wgaStreamingLibrary>");
    wgaLibraryManager manager(m_folder.fileSystem());
    ASSERT_TRUE(load(manager, "streaming_library.kli"));
    EXPECT_EQ(wgaStreamingLibrary::s_get()->m_levels.m_count, 2u);
}

TEST_F(wgaSettingsLibrariesTest, MissingOrBadGlobalSettingsLeaveNoInstance)
{
    smaSoundManager sound;
    // One manager takes all three failures in turn, so a refused load must leave it able to try
    // the next file and still without an instance.
    wgaLibraryManager manager(m_folder.fileSystem());
    // The first text is well-formed XML with a word where a number is expected, the second is cut
    // off in the middle. Both are refused as a whole, with no partly filled library left behind.
    for (const char* text : {"<wgaGlobalSettingsLibrary><listener distance=\"far\"/></wgaGlobalSettingsLibrary>",
                             "<wgaGlobalSettingsLibrary><camera>"})
    {
        m_folder.write("data/globalsettings.kli", text);
        EXPECT_FALSE(load(manager, "globalsettings.kli")) << text;
        EXPECT_EQ(wgaGlobalSettingsLibrary::s_get(), nullptr);
    }
    // No file of this name is ever written to the folder, so this is the path where the lookup
    // finds nothing to read.
    EXPECT_FALSE(load(manager, "absent_settings.kli"));
    sound.applyListenerSettings();
    EXPECT_FLOAT_EQ(sound.getListenerDistance(), 0.0f);
}
} // namespace
