// wgaNightDayPropertiesTest.cpp
// The day cycle and the weather: the sun's altitude, the sound channel
// switch that tells the sound manager only of changes, the ambient channels,
// channels that are never stored, the rain's drop animation and its
// textures, and the night-and-day properties' files.
#include "engine/world/worldgame/wgaNightDayProperties.h"

#include "common/commoncore/tvResourceHandler.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace Tarvel;

namespace
{
// Every channel switch the sound manager is told of: (channel, on).
class RecordingSoundManager : public smaSoundManager
{
public:
    // Records the call and does not forward it to the base class, so tests can compare the exact
    // order and number of switches. A repeated report shows up as an extra entry.
    void setNightDayChannel(PSSG::PDatabase*, int32_t channel, bool on) override
    {
        m_switches.emplace_back(channel, on);
    }
    std::vector<std::pair<int32_t, bool>> m_switches;
};

// Keeps the names in the order they are registered and loads nothing. The rain test relies on that
// order to match names with texture indices.
class NameCounter : public CommonCore::tvResourceHandler
{
public:
    void registerResource(CommonCore::tvFileNameRef name) override { m_names.emplace_back(name.c_str()); }
    std::vector<std::string> m_names;
};

class wgaNightDayPropertiesTest : public wgaTest::LevelFixture
{
protected:
    // The sound manager is published through a static pointer to a member of this fixture, so the
    // pointer may stay set only while the fixture lives.
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_owned = std::make_unique<PSSG::PDatabase>("weather.kle", nullptr);
        smaSoundManager::s_instance = &m_sound;
    }
    void TearDown() override
    {
        // Unregistered before the database goes, so the objects deleted with it find no sound
        // manager. The version is process-wide state that the file test changes; left set, it
        // would carry over into later tests.
        smaSoundManager::s_instance = nullptr;
        m_owned.reset();
        PSSG::PDatabase::setCurrentVersion("", 0, "");
        LevelFixture::TearDown();
    }
    // The cast is unchecked: the element passed in must be that of T or of a class derived from
    // it. A null from the database comes back as null, which is why callers assert on it.
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        return static_cast<T*>(m_database().createAndAddObject(type, name));
    }

    RecordingSoundManager m_sound;
    std::unique_ptr<PSSG::PDatabase> m_owned;
    PSSG::PDatabase& m_database() { return *m_owned; }
};

TEST_F(wgaNightDayPropertiesTest, TheSunRisesToItsNoonAngleAndSetsBelowTheHorizon)
{
    auto* nightDay = add<wgaNightDayProperties>(&wgaNightDayProperties::s_element, "NightDayProperties");
    ASSERT_NE(nullptr, nightDay);
    // Each case is noon angle, progress through the cycle, expected altitude. Progress 0.5 gives
    // the noon angle itself, 0 gives its negative, and 0.25 and 0.75 lie on the horizon. The shape
    // of the curve between these points is not checked.
    const std::tuple<float, float, float> cases[] = {
        {80.0f, 0.5f, 80.0f}, {80.0f, 0.0f, -80.0f}, {80.0f, 0.25f, 0.0f}, {80.0f, 0.75f, 0.0f}, {30.0f, 0.5f, 30.0f}};
    for (const auto& [noon, progress, altitude] : cases)
    {
        nightDay->m_sunAngleAtNoon = noon;
        nightDay->m_cycleProgress = progress;
        EXPECT_NEAR(altitude, nightDay->getSunAltitude(), 1e-4f) << noon << " at " << progress;
    }
    EXPECT_EQ(1u, nightDay->getLayerId());
}

// Binding the renderer's night-and-day manager to a database tells the
// properties which of the sky's anchors it holds.
TEST_F(wgaNightDayPropertiesTest, TheNightAndDayManagerFindsTheWorldCentreSunAndMoon)
{
    auto* nightDay = add<wgaNightDayProperties>(&wgaNightDayProperties::s_element, "NightDayProperties");
    ASSERT_NE(nullptr, add<wacEntity>(&wacEntity::s_element, "world_center"));
    ASSERT_NE(nullptr, add<PSSG::PLightNode>(&PSSG::PLightNode::s_element, "sun"));
    // Carries the right name but the wrong type, so the false flag below shows that the search
    // looks at the type as well as the name.
    ASSERT_NE(nullptr, add<PSSG::PNode>(&PSSG::PNode::s_element, "moon"));
    ASSERT_NE(nullptr, nightDay);
    dreNightDayManager manager(nullptr, "nightDayManager");
    // The search runs here, so the anchors have to be in the database beforehand.
    manager.attachProperties(nightDay, 1);
    EXPECT_TRUE(nightDay->m_worldCenterFound);
    EXPECT_TRUE(nightDay->m_sunFound);
    EXPECT_FALSE(nightDay->m_moonFound) << "a node, not a light";
}

TEST_F(wgaNightDayPropertiesTest, TheSoundManagerHearsOfAChannelOnlyWhenItChanges)
{
    auto* channels = add<wgaNightDayChannels>(&wgaNightDayChannels::s_element, "NightDayChannels");
    ASSERT_NE(nullptr, channels);
    // Channel 5 is reported as off because it had no state before. On channel 3, 0.5 already
    // counts as on, so 1.0 is no change and goes unreported, and 0.0 then reports off. Four calls
    // thus give three switches.
    channels->setSoundChannel(5, 0.0f);
    channels->setSoundChannel(3, 0.5f);
    channels->setSoundChannel(3, 1.0f);
    channels->setSoundChannel(3, 0.0f);
    // Both neighbours of the range 1 to 15 and a negative number are dropped without a report.
    for (const int32_t outside : {0, 16, -1})
        channels->setSoundChannel(outside, 1.0f);
    EXPECT_EQ((std::vector<std::pair<int32_t, bool>>{{5, false}, {3, true}, {3, false}}), m_sound.m_switches)
        << "a never-set channel differs from off";
    EXPECT_FALSE(channels->isSoundChannelOn(3));
    EXPECT_FALSE(channels->isSoundChannelOn(16));
    channels->setSoundChannel(15, 2.0f);
    EXPECT_TRUE(channels->isSoundChannelOn(15));

    for (const int32_t unchanged : {0, -1})
    {
        channels->setAmbientChannel(unchanged);
        EXPECT_FALSE(m_sound.isAmbienceStateMarked()) << unchanged;
    }
    channels->setAmbientChannel(4);
    EXPECT_EQ(4, channels->m_ambientChannel);
    EXPECT_TRUE(m_sound.isAmbienceStateMarked());
    // Without this the mark left by channel 4 would satisfy the later check, whatever the previous
    // channel did.
    m_sound.clearAmbienceState();
    // Zero is stored as -1, so "no previous channel" has a single representation.
    channels->setPreviousAmbientChannel(0);
    EXPECT_EQ(-1, channels->m_previousAmbientChannel);
    channels->setPreviousAmbientChannel(2);
    EXPECT_EQ(2, channels->m_previousAmbientChannel);
    EXPECT_TRUE(m_sound.isAmbienceStateMarked());
    EXPECT_EQ(10, channels->getAnimationChannelCount());

    // Without a sound manager the values are only stored.
    smaSoundManager::s_instance = nullptr;
    // The recorder still exists but is no longer registered. Its count stays at four: 5 off, 3 on,
    // 3 off, 15 on.
    channels->setSoundChannel(7, 1.0f);
    EXPECT_TRUE(channels->isSoundChannelOn(7));
    EXPECT_EQ(4u, m_sound.m_switches.size()) << "channel 15, then nothing more";
}

TEST_F(wgaNightDayPropertiesTest, TheDropAnimationWrapsAtEightFrames)
{
    auto* rain = add<wgaRain>(&wgaRain::s_element, "wgaRain");
    ASSERT_NE(nullptr, rain);
    wcoClockState state;
    state.realDelta = 0.5f;
    const wcoClock clock(state);
    std::vector<float> phases;
    // A real delta of 0.5 advances the phase by 2, that is four frames per unit of time. The
    // returned phase is the one after the step, so the fourth call reaches 8 and wraps to 0.
    for (int i = 0; i < 5; ++i)
        phases.push_back(rain->advanceDropAnimation(clock));
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f, 6.0f, 0.0f, 2.0f}), phases);
}

TEST_F(wgaNightDayPropertiesTest, ARainTakesItsTexturesOnlyWhileEnabled)
{
    auto* rain = add<wgaRain>(&wgaRain::s_element, "wgaRain");
    ASSERT_NE(nullptr, rain);
    NameCounter names;
    rain->registerResources(names);
    EXPECT_TRUE(names.m_names.empty());
    EXPECT_TRUE(rain->initializeResources());

    std::string bytes;
    ASSERT_TRUE(wgaTest::writeTextureDatabase("raindrop3.pgz", bytes));
    PSSG::PMemoryStream stream(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    // With this texture loaded before the rain is enabled, the null below can only come from the
    // rain being disabled, not from a missing file.
    ASSERT_NE(0u, PSSG::PDatabaseReadWrite::loadFromFile("raindrop3.pgz", nullptr, &stream));
    EXPECT_TRUE(rain->initializeResources());
    EXPECT_EQ(nullptr, rain->getTexture(5)) << "disabled";

    rain->m_enable = true;
    rain->registerResources(names);
    // Two general textures come first, then the eight drop frames, so drop frame n has index n +
    // 2. Index 5 is therefore raindrop3, the one file loaded, and index 4 is raindrop2, which is
    // absent.
    ASSERT_EQ(10u, names.m_names.size());
    EXPECT_EQ("raindisto.pgz", names.m_names[0]);
    EXPECT_EQ("rainenvmap.pgz", names.m_names[1]);
    EXPECT_EQ("raindrop7.pgz", names.m_names[9]);
    EXPECT_TRUE(rain->initializeResources()) << "missing files leave null textures";
    EXPECT_NE(nullptr, rain->getTexture(5));
    EXPECT_EQ(nullptr, rain->getTexture(4));
}

// The files: what a file holds is read, "SunLightIntensityAtNoon" replaces
// the intensity, the channels are never stored, and the rain and the
// properties keep their settings through a save.
TEST_F(wgaNightDayPropertiesTest, FilesKeepTheSettingsButNeverTheChannels)
{
    PSSG::PDatabase::setCurrentVersion("", 0, "35");
    auto* properties = add<wgaLevelProperties>(&wgaLevelProperties::s_element, "LevelProperties");
    ASSERT_NE(nullptr, properties);
    // The getters below are read only after this link, and the reloaded database needs the same
    // step before its own getters are used.
    properties->linkLevelObjects(&m_database());
    wgaNightDayProperties* nightDay = properties->getNightDayProperties();
    wgaNightDayChannels* channels = properties->getNightDayChannels();
    wgaRain* rain = properties->getRain();
    ASSERT_TRUE(nightDay != nullptr && channels != nullptr && rain != nullptr);
    nightDay->m_moonSize = 7.0f;
    // Both slices get values other than the default 0, so after the reload a stored slice can be
    // told from a dropped one.
    nightDay->m_cloudSlice[0] = 3;
    nightDay->m_cloudSlice[1] = 9;
    // Mixed case and folders are deliberate: after the reload only the lower-case file name is
    // left.
    nightDay->setMoonMaskTexture("Data\\Sky\\My_Moon.PGZ");
    rain->m_enable = true;
    rain->m_dropUVScale = 12.0f;
    // Differs from the 1.0 expected after loading, so a stored channel would be noticed.
    channels->m_lightChannels[0] = 0.5f;
    channels->setSoundChannel(2, 1.0f);

    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              PSSG::PDatabaseReadWrite::save(&m_database(), &out, false, nullptr, nullptr, -1));
    std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    EXPECT_EQ(std::string::npos, text.find("CloudSlice1"));
    // The equals sign keeps the search from matching longer attribute names that begin the same
    // way.
    const std::string intensity = "SunLightIntensity=";
    const size_t at = text.find(intensity);
    ASSERT_NE(std::string::npos, at);
    // The saved intensity stays in the text right after the inserted attribute, so the file holds
    // both, and the noon value of 1250 has to win although it is read first.
    text.insert(at, "SunLightIntensityAtNoon=\"1.250000000e+03\" ");

    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabase* loaded = PSSG::PDatabaseReadWrite::loadFromMemory(text.data(), text.size(), &result);
    ASSERT_NE(nullptr, loaded) << result;
    auto* reloaded = static_cast<wgaLevelProperties*>(loaded->link("LevelProperties"));
    ASSERT_NE(nullptr, reloaded);
    reloaded->linkLevelObjects(loaded);
    ASSERT_NE(nullptr, reloaded->getNightDayProperties());
    EXPECT_FLOAT_EQ(7.0f, reloaded->getNightDayProperties()->m_moonSize);
    EXPECT_FLOAT_EQ(1250.0f, reloaded->getNightDayProperties()->m_sunLightIntensity);
    EXPECT_EQ(3, reloaded->getNightDayProperties()->m_cloudSlice[0]);
    EXPECT_EQ(0, reloaded->getNightDayProperties()->m_cloudSlice[1]) << "only cloud layer 0 is stored";
    EXPECT_STREQ("my_moon.pgz",
                 reloaded->getNightDayProperties()->getTextureFileName(wgaNightDayProperties::TEXTURE_MOON_MASK));
    ASSERT_NE(nullptr, reloaded->getRain());
    EXPECT_TRUE(reloaded->getRain()->m_enable);
    EXPECT_FLOAT_EQ(12.0f, reloaded->getRain()->m_dropUVScale);
    ASSERT_NE(nullptr, reloaded->getNightDayChannels());
    EXPECT_FLOAT_EQ(1.0f, reloaded->getNightDayChannels()->m_lightChannels[0]);
    // Never set is a state apart from off, so the first switch after a load is reported even if it
    // is to off.
    EXPECT_EQ(wgaNightDayChannels::c_soundNeverSet, reloaded->getNightDayChannels()->getSoundChannelState(2));
    // The loaded database is separate from the fixture's own, which TearDown releases, so the test
    // deletes it itself.
    delete loaded;
}

} // namespace
