// dreCubemapRendererTest.cpp
// The editor's capture queue: one request a day, the keys around the
// current time (wrapping at midnight), every key time of the day from the
// game (at most 50, sorted), the bounce qualities and the queue sorted by
// bounce, and the cancel question answered OK and Cancel.
#include "engine/display/displayrender/lighting/dreCubemapRenderer.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "platform/win32/plDebug.h"

#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// A gameplay library with a day of its own: its time and its key times.
class TimeGame final : public AppTest::RecordingGame
{
public:
    float getCurrentTimeOfDay() override { return m_now; }
    // Copies keys in the order the test stored them, sorted or not, and stops at maxCount, so with
    // 60 keys and a limit of 50 the last ten are never handed over.
    uint32_t getTimeOfDayKeyTimes(float* times, uint32_t maxCount) override
    {
        uint32_t n = 0;
        for (; n < m_keys.size() && n < maxCount; ++n)
            times[n] = m_keys[n];
        m_asked = maxCount;
        return n;
    }
    float m_now = 12.0f;
    std::vector<float> m_keys;
    // The limit the renderer passed in its latest call, kept so that a test can check it.
    uint32_t m_asked = 0;
};

// The comparable part of a cubemap request, so that a whole queue can be checked against a literal
// list in one EXPECT_EQ.
struct Key
{
    float m_time;
    uint32_t m_index;
    uint32_t m_count;
    bool operator==(const Key& other) const
    {
        // Exact float comparison works here because the expected times, such as 6 or 20, are the
        // very values put in, with no arithmetic on them.
        return m_time == other.m_time && m_index == other.m_index && m_count == other.m_count;
    }
};

// Lets a failed EXPECT_EQ print readable keys. It has to stay in the namespace of Key, where
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Key& key)
{
    return out << "{" << key.m_time << " h, key " << key.m_index << " of " << key.m_count << "}";
}

class dreCubemapRendererTest : public wgaTest::ProbeFixture
{
protected:
    // Keeps the queue's own order, so comparing the result also checks how the requests were
    // sorted.
    std::vector<Key> cubemapKeys() const
    {
        std::vector<Key> out;
        for (uint32_t i = 0; i < m_renderer.getCubemapRequestCount(); ++i)
        {
            const dreCubemapRenderer::requestCubemap& r = m_renderer.getCubemapRequest(i);
            out.push_back(Key{r.time, r.keyIndex, r.keyCount});
        }
        return out;
    }
    // Adds one entry per time, named after the cubemap with a running number: "keyed" gets
    // keyed_0, keyed_1 and keyed_2.
    dnoCubemap* keyedCubemap(const char* name, std::initializer_list<float> times)
    {
        auto* cube = probe<dnoCubemap>(name);
        uint32_t i = 0;
        for (const float time : times)
            entry<dnoCubemapEntry>(*cube, (std::string(name) + "_" + std::to_string(i++)).c_str(), time);
        return cube;
    }
    dreCubemapRenderer m_renderer;
};

TEST_F(dreCubemapRendererTest, RequestsFollowTheDayCycleTheKeysAroundNowOrEveryKeyTime)
{
    // The game is never passed to the renderer; it only has to exist while the requests are made
    // for its times to be used.
    TimeGame game;
    auto* keyed = keyedCubemap("keyed", {6.0f, 12.0f, 18.0f});
    auto* bare = probe<dnoCubemap>("bare");
    auto* single = keyedCubemap("single", {9.0f});
    // Each case lists the key before now and the key after it, with the index among the object's
    // own keys. At 20 h the keys 6, 12 and 18 give 18 (index 2) and then, past midnight, 6 (index
    // 0); 3 h falls in the same gap and gives the same pair.
    const struct
    {
        const char* m_what;
        dnoCubemap* m_cubemap;
        float m_now;
        std::vector<Key> m_expected;
    } currentTimeCases[] = {
        {"after the last key: the last and the first", keyed, 20.0f, {{18.0f, 2, 3}, {6.0f, 0, 3}}},
        {"between keys", keyed, 10.0f, {{6.0f, 0, 3}, {12.0f, 1, 3}}},
        {"before the first key", keyed, 3.0f, {{18.0f, 2, 3}, {6.0f, 0, 3}}},
        {"on a key: it is the next one", keyed, 12.0f, {{6.0f, 0, 3}, {12.0f, 1, 3}}},
        {"no keys: now, key 0", bare, 20.0f, {{20.0f, 0, 1}}},
        {"one key: once, at now", single, 20.0f, {{20.0f, 0, 1}}},
    };
    for (const auto& c : currentTimeCases)
    {
        // A fresh renderer empties the queue, otherwise the requests of the previous case would
        // still be counted.
        m_renderer = dreCubemapRenderer();
        game.m_now = c.m_now;
        m_renderer.setRenderRequest(c.m_cubemap, true);
        EXPECT_EQ(c.m_expected, cubemapKeys()) << c.m_what;
    }

    // All times: the game's key times, sorted, whatever the object's keys.
    m_renderer = dreCubemapRenderer();
    game.m_now = 20.0f;
    // Deliberately out of order: 6 is handed over second but must come out with index 0, so the
    // index is the place after sorting.
    game.m_keys = {18.0f, 6.0f, 12.0f};
    m_renderer.setRenderRequest(bare, false);
    EXPECT_EQ((std::vector<Key>{{6.0f, 0, 3}, {12.0f, 1, 3}, {18.0f, 2, 3}}), cubemapKeys());
    m_renderer = dreCubemapRenderer();
    game.m_keys.assign(60, 0.0f);
    // The times fall from 14.75 to 0 in quarter hours. The game hands over the first 50, which are
    // 14.75 down to 2.5, and the queue must turn them round into rising order.
    for (uint32_t i = 0; i < 60; ++i)
        game.m_keys[i] = float(59 - i) * 0.25f;
    m_renderer.setRenderRequest(keyed, false);
    EXPECT_EQ(dreCubemapRenderer::c_maxKeyTimes, game.m_asked);
    ASSERT_EQ(50u, m_renderer.getCubemapRequestCount());
    for (uint32_t i = 1; i < 50; ++i)
        EXPECT_LE(m_renderer.getCubemapRequest(i - 1).time, m_renderer.getCubemapRequest(i).time) << i;
    EXPECT_EQ(49u, m_renderer.getCubemapRequest(49).keyIndex);
    EXPECT_EQ(50u, m_renderer.getCubemapRequest(49).keyCount);
    m_renderer = dreCubemapRenderer();
    game.m_keys.clear();
    // The cubemap's own three keys are no substitute when the game has none: the request falls
    // back to the game's current time, still 20.
    m_renderer.setRenderRequest(keyed, false);
    EXPECT_EQ((std::vector<Key>{{20.0f, 0, 1}}), cubemapKeys()) << "no key times: now alone";

    // One capture for the whole day, in either mode.
    keyed->setNoDayNightCycle(true);
    for (const bool currentTimeOnly : {true, false})
    {
        m_renderer = dreCubemapRenderer();
        m_renderer.setRenderRequest(keyed, currentTimeOnly);
        // The time is 0 and not the game's 20, and neither the object's keys nor the mode changes
        // that.
        EXPECT_EQ((std::vector<Key>{{0.0f, 0, 1}}), cubemapKeys());
    }
    // setRenderRequest is overloaded for cubemaps and probe volumes, so a bare nullptr would not
    // pick one. The null request adds nothing: the one request left is from the last pass of the
    // loop above.
    m_renderer.setRenderRequest(static_cast<dnoCubemap*>(nullptr), true);
    EXPECT_EQ(1u, m_renderer.getWorkLeft());
    EXPECT_FALSE(m_renderer.update(nullptr, nullptr)) << "no capture runs here";
    EXPECT_EQ(1u, m_renderer.getWorkLeft()) << "and the queue stays";
}

TEST_F(dreCubemapRendererTest, WithoutAGameTheEngineTellsTheTime)
{
    // With no TimeGame in this test, the time comes from the engine interface. Asking for the
    // whole day still gives a single request, because there are no key times to be had.
    appTarvelInterface::s_getInstance()->setTimeOfDay(7.5f);
    m_renderer.setRenderRequest(probe<dnoCubemap>("bare"), false);
    EXPECT_EQ((std::vector<Key>{{7.5f, 0, 1}}), cubemapKeys());
}

TEST_F(dreCubemapRendererTest, ProbeVolumesCaptureTheirBouncesFirstBouncesFirst)
{
    TimeGame game;
    game.m_keys = {6.0f, 18.0f};
    auto* volume = probe<dnoLightProbeVolume>("volume");
    volume->setNumberOfBounces(5);
    // Quality 0 keeps the volume's own five bounces, 1 cuts them to two, and 2 and 3 to one.
    // Values outside that range, here 7 and -1, behave like 0.
    const struct
    {
        int32_t m_quality;
        uint32_t m_bounces;
    } qualities[] = {{0, 5}, {1, 2}, {2, 1}, {3, 1}, {7, 5}, {-1, 5}};
    for (const auto& q : qualities)
    {
        m_renderer = dreCubemapRenderer();
        m_renderer.m_probeVolumeBounceQuality = q.m_quality;
        m_renderer.setRenderRequest(volume, false);
        // One request per bounce and key time: with two key times, quality 1 gives 2 * 2 = 4
        // requests.
        ASSERT_EQ(2 * q.m_bounces, m_renderer.getProbeVolumeRequestCount()) << "quality " << q.m_quality;
        // The queue is sorted by bounce, so its last entry belongs to the highest bounce, which is
        // the count less one.
        const dreCubemapRenderer::requestLightProbeVolume& last =
            m_renderer.getProbeVolumeRequest(m_renderer.getProbeVolumeRequestCount() - 1);
        EXPECT_EQ(q.m_bounces - 1, last.bounce);
        EXPECT_TRUE(last.lastBounce);
        // The first request is bounce 0, which is also the last bounce only when a single one is
        // captured.
        EXPECT_EQ(q.m_bounces == 1, m_renderer.getProbeVolumeRequest(0).lastBounce) << "quality " << q.m_quality;
    }

    // Two volumes of two bounces: every first bounce before any second,
    // the queue order kept within a bounce.
    m_renderer = dreCubemapRenderer();
    auto* other = probe<dnoLightProbeVolume>("other");
    volume->setNumberOfBounces(2);
    other->setNumberOfBounces(2);
    m_renderer.setRenderRequest(volume, false);
    // Asked for the current time only, this volume gets the game's default 12 h and so one request
    // per bounce, against two for the first volume: 2 * 2 + 2 * 1 = 6.
    m_renderer.setRenderRequest(other, true);
    const struct
    {
        dnoLightProbeVolume* m_volume;
        uint32_t m_bounce;
        float m_time;
    } expected[] = {{volume, 0, 6.0f}, {volume, 0, 18.0f}, {other, 0, 12.0f},
                    {volume, 1, 6.0f}, {volume, 1, 18.0f}, {other, 1, 12.0f}};
    ASSERT_EQ(std::size(expected), m_renderer.getProbeVolumeRequestCount());
    for (uint32_t i = 0; i < std::size(expected); ++i)
    {
        const dreCubemapRenderer::requestLightProbeVolume& r = m_renderer.getProbeVolumeRequest(i);
        EXPECT_EQ(expected[i].m_volume, r.volume) << i;
        EXPECT_EQ(expected[i].m_bounce, r.bounce) << i;
        EXPECT_EQ(expected[i].m_time, r.time) << i;
        EXPECT_EQ(r.bounce == 1, r.lastBounce) << i;
    }
    EXPECT_EQ(6u, m_renderer.getWorkLeft());
}

TEST_F(dreCubemapRendererTest, CancellingAsksAndEmptiesBothQueuesOnOk)
{
    // What the message box handler answers and what it saw, shared with the test through the
    // handler's user pointer.
    struct Script
    {
        Platform::plMbResult m_answer = Platform::plMbResult::Cancel;
        std::vector<std::string> m_texts;
        uint32_t m_flags = 0;
        bool m_openWhileAsked = false;
        const dreCubemapRenderer* m_renderer = nullptr;
    } script;
    // Lets the handler ask the renderer, in the middle of the question, whether it reports its
    // dialog as open.
    script.m_renderer = &m_renderer;
    // The lambda captures nothing, so it can serve as a plain function pointer; its state travels
    // through the user argument instead.
    Platform::plSetMessageBoxHandler(
        [](const char* text, const char*, uint32_t flags, void* user)
        {
            auto* s = static_cast<Script*>(user);
            s->m_texts.emplace_back(text);
            s->m_flags = flags;
            s->m_openWhileAsked = s->m_renderer->isCancelDialogOpen();
            return s->m_answer;
        },
        &script);

    m_renderer.cancelTasks();
    EXPECT_TRUE(script.m_texts.empty()) << "nothing queued: no question";

    m_renderer.setRenderRequest(probe<dnoCubemap>("cube"), false);
    m_renderer.setRenderRequest(probe<dnoLightProbeVolume>("volume"), false);
    // One request from each queue, so the cancel has to reach both to bring the count to zero.
    ASSERT_EQ(2u, m_renderer.getWorkLeft());
    m_renderer.cancelTasks();
    ASSERT_EQ(1u, script.m_texts.size());
    EXPECT_EQ("Do you want cancel all IBL tasks ?", script.m_texts[0]);
    EXPECT_EQ(uint32_t(Platform::plMbOkCancel | Platform::plMbIconInformation), script.m_flags);
    EXPECT_TRUE(script.m_openWhileAsked);
    EXPECT_FALSE(m_renderer.isCancelDialogOpen());
    EXPECT_EQ(2u, m_renderer.getWorkLeft()) << "Cancel keeps the work";

    script.m_answer = Platform::plMbResult::Ok;
    m_renderer.cancelTasks();
    EXPECT_EQ(2u, script.m_texts.size());
    EXPECT_EQ(0u, m_renderer.getWorkLeft());
    // The handler still points at script, a local of this test, so it is removed before script
    // goes out of scope.
    Platform::plSetMessageBoxHandler(nullptr, nullptr);
}

} // namespace
