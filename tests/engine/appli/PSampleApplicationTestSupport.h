// What the application-object suites share: a game interface that records
// the calls the application makes into the gameplay library, installed in a
// game manager of its own for the test's lifetime; and the files a test of
// the whole start-up writes so that the "engine" resource context loads.
#pragma once

#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaPooledAnimTreesCountersMap.h"
#include "game/gamecore/gcoGameInterface.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace AppTest
{
// Every file the engine and its renderer declare in the "engine" resource
// context (defaults, the passes' shader files, the renderer's default
// textures). Empty databases do: the start-up only needs them read.
inline constexpr const char* c_engineResourceFiles[] = {
    "engine_texture_empty.pgz",
    "default_gray.pgz",
    "default_normal.pgz",
    "default_black.pgz",
    "default_white.pgz",
    "pp_blit.pgz",
    "pp_upscale_particles.pgz",
    "pp_background.pgz",
    "pp_blur.pgz",
    "pp_lighting.pgz",
    "default_3dsmax_cube_black.pgz",
    "default_black_volume.pgz",
    "engine_default_cloud_shadow_mask.pgz",
    "engine_default_integrate_brdf.pgz",
    "engine_default_blue_noise_rgb.pgz",
    "img_craft_background.pgz",
    "pp_sky.pgz",
    "default_black_transparent.pgz",
    "pp_postprocess.pgz",
    "pp_godrays.pgz",
    "rgbtable16x1_neutral.pgz",
    "pp_water_sim.pgz",
    "unl_render2d.pgz",
};

class RecordingGame : public Tarvel::gcoGameInterface
{
public:
    struct Teleport
    {
        Tarvel::wgaLevel* m_level;
        float m_target[3];
        float m_direction[3];
    };

    RecordingGame()
    {
        m_manager = Tarvel::wgaGameManagerPC::s_create();
        m_manager->setGameInterface(this);
    }
    // The shut-down under test may have destroyed the manager already.
    ~RecordingGame()
    {
        if (Tarvel::wgaGameManagerPC::s_getInstance() != m_manager)
            return;
        m_manager->setGameInterface(nullptr);
        Tarvel::wgaGameManagerPC::s_destroy();
    }
    RecordingGame(const RecordingGame&) = delete;
    RecordingGame& operator=(const RecordingGame&) = delete;

    void frameOperation0(const Tarvel::wcoClockState&) override {}
    void frameOperation1(const Tarvel::wcoClockState&) override {}
    void frameOperation2(const Tarvel::wcoClockState&) override {}
    void frameOperation3(Tarvel::wgaLevel*, const Tarvel::wcoClockState&) override {}
    void frameOperation4(Tarvel::wgaLevel*, const Tarvel::wcoClockState&) override {}
    bool isGuiBeforeDeletions(Tarvel::wgaLevel*) override { return false; }
    void setLevelGiven(bool given) override { m_calls.push_back(given ? "levelGiven 1" : "levelGiven 0"); }
    void loadLevelState(const char* name, const char* extension) override
    {
        m_calls.push_back(std::string("loadLevelState ") + name + " " + extension);
    }
    void frameOperation8(uint32_t, const Tarvel::wcoClockState&, uint32_t) override {}
    void frameOperation9(Tarvel::wgaLevel*, const Tarvel::wcoClockState&) override {}
    void frameOperation10(const Tarvel::wcoClockState&) override {}
    void startWithLevelState(const char* name, const char* extension) override
    {
        m_calls.push_back(std::string("startWithLevelState ") + name + " " + extension);
    }
    void exitScene() override { m_calls.push_back("exitScene"); }
    void teleport(Tarvel::wgaLevel* level, const float* target, const float* direction) override
    {
        m_teleports.push_back({level, {target[0], target[1], target[2]}, {direction[0], direction[1], direction[2]}});
    }
    void setUpConfiguration() override {}
    void setDirectLoad(bool) override {}
    void addGlobalResources(Tarvel::urmResourceContext*) override {}
    void beforeLanguageChange() override {}
    void afterLanguageChange() override {}
    void onEngineEvent(int32_t, const Tarvel::tviEvent&) override {}
    bool hasAnnouncedGameSession() override { return true; }
    void startGameSession() override { m_calls.push_back("startGameSession"); }
    void fillPooledAnimTreesCounters(PSSG::PDatabase*, Tarvel::wgaPooledAnimTreesCountersMap& counters) override
    {
        for (const auto& count : m_treeCounts)
            counters.increment(count.first, count.second);
    }
    // The look-at: the objects to hand out, the GUI's answer, and the look-at
    // steps counted (they run on worker threads).
    void getLookAtObjects(Tarvel::wgaLevel*, CommonCore::tvVector<Tarvel::apiObjectHandle>& objects) override
    {
        for (const Tarvel::apiObjectHandle& object : m_lookAtObjects)
            objects.push_back(object);
    }
    void computeLookAt(Tarvel::wgaLevel*, const Tarvel::wcoClockState&, const Tarvel::apiObjectHandle&) override
    {
        m_lookAtSteps.fetch_add(1);
    }
    bool isGuiWaitingForLookAt(Tarvel::wgaLevel*) override { return m_guiWaitsForLookAt; }

    std::vector<Tarvel::apiObjectHandle> m_lookAtObjects;
    bool m_guiWaitsForLookAt = false;
    std::atomic<int> m_lookAtSteps{0};

    std::vector<std::string> m_calls;
    // The animation trees the level's characters need.
    std::vector<std::pair<Tarvel::danPooledAnimTreeDesc, int32_t>> m_treeCounts;
    std::vector<Teleport> m_teleports;

private:
    Tarvel::wgaGameManagerPC* m_manager;
};
} // namespace AppTest
