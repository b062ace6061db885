// wgaDetectionTest.cpp
// Detection: the senses of one request against hand-made agent records, and
// a level's detection run frame after frame on the worker threads against a
// physics level whose raycast batch records every ray and answers it by a
// wall, while agents join and leave.
#include "engine/world/worldgame/wgaDetection.h"

#include "common/utilitythreading/uthTask.h"
#include "engine/physic/phLevel.h"
#include "scenegraph/os/PSSGOS.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr int32_t TOUCH = tviDetectionType::TOUCH;
constexpr int32_t AUDITION = tviDetectionType::AUDITION;
constexpr int32_t VISION = tviDetectionType::VISION;
constexpr int32_t VISION_RAYCAST = tviDetectionType::VISION_RAYCAST;

// A requester at the origin looking along +x: sight 90 degrees wide to 10
// units in a band of +-3, hearing to 4 in a band of +-2, touch of radius 1
// in a band of +-1, rays from eye height 1.5 aiming at the target's middle.
tviSDetectionParameters lookingAlongX()
{
    tviSDetectionParameters p{};
    p.detectionType = TOUCH | AUDITION | VISION;
    p.rayFilter = 7;
    p.visionAngle = 90.0f;
    p.visionDistance = 10.0f;
    p.visionHeightOffset = 3.0f;
    p.visionRayHeightFactor = 0.5f;
    p.auditionRadius = 4.0f;
    p.auditionHeightOffset = 2.0f;
    p.tactileRadius = 1.0f;
    p.tactileHeightOffset = 1.0f;
    p.visionOrigin = PSSG::PVector4{0.0f, 0.0f, 1.5f, 0.0f};
    p.facing = PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    return p;
}

tviSDetectionAgentDescription standing(float x, float y, float z, uint32_t flags = 1, uint32_t relation = 0)
{
    return tviSDetectionAgentDescription{2.0f, 0.5f, PSSG::PVector4{x, y, z, 0.0f}, relation, flags};
}

wgaDetectionAgentData record(const tviSDetectionAgentDescription& description)
{
    wgaDetectionAgentData data;
    data.m_description = description;
    data.m_perception = {1.0f, 1.0f, 1.0f, 1.0f};
    data.m_detectability = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    return data;
}

// ---- The senses of one request ------------------------------------------------------------------------------

struct SenseCase
{
    const char* name;
    std::function<void(tviSDetectionParameters&, wgaDetectionAgentData& self, wgaDetectionAgentData& target)> setUp;
    float x, y, z;
    int32_t expected;
};

TEST(wgaDetectionSensesTest, SensesFollowTheirVolumes)
{
    const auto none = [](tviSDetectionParameters&, wgaDetectionAgentData&, wgaDetectionAgentData&) {};
    const SenseCase cases[] = {
        {"ahead, near: every sense", none, 1.5f, 0.0f, 0.0f, TOUCH | AUDITION | VISION},
        {"ahead, far: sight only", none, 8.0f, 0.0f, 0.0f, VISION},
        {"beyond sight", none, 10.5f, 0.0f, 0.0f, 0},
        {"above the band of sight", none, 8.0f, 0.0f, 3.5f, 0},
        {"behind, near: heard and touched, not seen", none, -1.5f, 0.0f, 0.0f, TOUCH | AUDITION},
        {"45 degrees aside: on the cone's edge", none, 5.0f, 4.99f, 0.0f, VISION},
        {"50 degrees aside: outside the cone", none, 5.0f, 5.96f, 0.0f, 0},
        // Touch reaches 0.5 + 1 + 0.5; hearing reaches its radius alone.
        {"touch includes both radii", none, 1.95f, 0.0f, 0.0f, TOUCH | AUDITION | VISION},
        {"just past touch", none, 2.05f, 0.0f, 0.0f, AUDITION | VISION},
        {"hearing excludes the radii", none, -4.2f, 0.0f, 0.0f, 0},
        {"on the axis with a 90 degree cone (180 wide)",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData&) { p.visionAngle = 180.0f; },
         0.0f, 0.0f, 2.5f, VISION},
        {"on the axis with an 89 degree cone",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData&) { p.visionAngle = 178.0f; },
         0.0f, 0.0f, 2.5f, 0},
        {"the touch volume moved forward 3 and left 1",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData&)
         {
             p.detectionType = TOUCH;
             p.tactileCenter = PSSG::PVector4{3.0f, 1.0f, 0.0f, 0.0f};
             p.tactileRadius = 0.1f;
         },
         3.0f, 1.5f, 0.0f, TOUCH},
        {"the moved touch volume misses the right side",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData&)
         {
             p.detectionType = TOUCH;
             p.tactileCenter = PSSG::PVector4{3.0f, 1.0f, 0.0f, 0.0f};
             p.tactileRadius = 0.1f;
         },
         3.0f, -1.0f, 0.0f, 0},
        {"forced detection touches anyone",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData&) { p.forceDetection = true; },
         50.0f, 0.0f, 0.0f, TOUCH},
        {"factors ignored unless asked for",
         [](tviSDetectionParameters&, wgaDetectionAgentData&, wgaDetectionAgentData& target)
         { target.m_detectability.visibilityDistance = 2.0f; },
         15.0f, 0.0f, 0.0f, 0},
        {"factors scale sight",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData& target)
         {
             p.useFactors = true;
             target.m_detectability.visibilityDistance = 2.0f;
         },
         15.0f, 0.0f, 0.0f, VISION},
        {"a deaf requester hears nothing",
         [](tviSDetectionParameters& p, wgaDetectionAgentData& self, wgaDetectionAgentData&)
         {
             p.useFactors = true;
             self.m_perception.audition = 0.0f;
         },
         -3.0f, 0.0f, 0.0f, 0},
        {"a sense switched off",
         [](tviSDetectionParameters& p, wgaDetectionAgentData&, wgaDetectionAgentData&) { p.detectionType = VISION; },
         1.5f, 0.0f, 0.0f, VISION},
    };
    for (const SenseCase& test : cases)
    {
        tviSDetectionParameters parameters = lookingAlongX();
        wgaDetectionAgentData self = record(standing(0.0f, 0.0f, 0.0f));
        wgaDetectionAgentData target = record(standing(test.x, test.y, test.z));
        test.setUp(parameters, self, target);
        wgaDetectionRequest request(&self, parameters, false);
        EXPECT_EQ(test.expected, request.testSenses(target)) << test.name;
    }
}

TEST(wgaDetectionSensesTest, SenseShapesAndUnknownSenses)
{
    tviSDetectionParameters parameters = lookingAlongX();
    parameters.useFactors = true;
    wgaDetectionAgentData self = record(standing(1.0f, 2.0f, 0.0f));
    self.m_perception.visionAngle = 0.5f;
    wgaDetectionAgentData target = record(standing(0.0f, 0.0f, 0.0f));
    target.m_detectability.tactility = 2.0f;
    wgaDetectionRequest request(&self, parameters, false);
    tviSDetectionShape shape{};
    ASSERT_TRUE(request.getSenseShape(target, 1, shape));
    EXPECT_FLOAT_EQ(4.0f, shape.range) << "(0.5 + 1 + 0.5) x tactility 2";
    EXPECT_EQ(-1.0f, shape.cone);
    ASSERT_TRUE(request.getSenseShape(target, 3, shape));
    EXPECT_FLOAT_EQ(22.5f, shape.cone) << "half of 90 x the requester's angle factor";
    EXPECT_FLOAT_EQ(1.0f, shape.position.x);
    EXPECT_FLOAT_EQ(2.0f, shape.position.y);
    for (int32_t sense : {0, 4, 5, -1})
        EXPECT_FALSE(request.getSenseShape(target, sense, shape)) << sense;
}

// Relation indices index a table of 32 words: a larger one relates to
// nobody and reads nothing past the table.
TEST(wgaDetectionSensesTest, RelationBitIsTakenFromTheHigherIndexWord)
{
    uint32_t relations[wgaDetectionLevel::c_relationWords] = {};
    relations[7] = 1u << 3;
    relations[31] = 1u << 30;
    EXPECT_TRUE(wgaDetectionLevel::s_isRelated(relations, 3, 7));
    EXPECT_TRUE(wgaDetectionLevel::s_isRelated(relations, 7, 3));
    EXPECT_FALSE(wgaDetectionLevel::s_isRelated(relations, 7, 7));
    EXPECT_TRUE(wgaDetectionLevel::s_isRelated(relations, 31, 30));
    EXPECT_FALSE(wgaDetectionLevel::s_isRelated(relations, 32, 3));
    EXPECT_FALSE(wgaDetectionLevel::s_isRelated(relations, 3, 0xFFFFFFFFu));
}

// ---- A level's detection ------------------------------------------------------------------------------------

// The gameplay side: each agent's entity is its game object; the game
// tells the engine its agents' data and relations at every refresh.
class DetectionGame final : public AppTest::RecordingGame
{
public:
    struct Agent
    {
        tviSDetectionAgentDescription m_description;
    };

    void updateDetectionAgents(uint32_t* relations, tviDetectionAgent** agents, uint32_t count) override
    {
        ++m_updates;
        m_lastCount = count;
        std::memcpy(relations, m_relations, sizeof(m_relations));
        for (uint32_t i = 0; i < count; ++i)
        {
            auto found = agents[i] != nullptr ? m_agents.find(agents[i]->getGameObject()) : m_agents.end();
            if (found == m_agents.end())
                continue;
            agents[i]->setDescription(found->second.m_description);
            agents[i]->setDetectability(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            agents[i]->setPerception(1.0f, 1.0f, 1.0f, 1.0f);
        }
    }

    std::map<void*, Agent> m_agents;
    uint32_t m_relations[32] = {};
    int32_t m_updates = 0;
    uint32_t m_lastCount = 0;
};

// Records every ray it answers, with the answering thread; a wall across
// the x axis at m_wallX stops the rays that cross it.
class RecordingPhysics final : public phLevel
{
public:
    struct Cast
    {
        phRaycastDesc m_ray;
        uint32_t m_thread;
    };

    bool castRay(const phRaycastDesc& ray) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_casts.push_back({ray, PSSG::PSSGOS::getCurrentThreadID()});
        const float endX = ray.m_origin.x + ray.m_direction.x * ray.m_length;
        return (ray.m_origin.x - m_wallX) * (endX - m_wallX) < 0.0f;
    }
    std::vector<Cast> casts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_casts;
    }

    float m_wallX = 1000.0f;

private:
    std::mutex m_mutex;
    std::vector<Cast> m_casts;
};

class wgaDetectionTest : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        StreamingFixture::SetUp();
        m_level->setPhysics(&m_physics);
        m_detection = m_level->getDetection();
        ASSERT_NE(nullptr, m_detection);
    }
    void TearDown() override
    {
        m_level->setPhysics(nullptr);
        StreamingFixture::TearDown();
    }

    // An enabled agent on an entity of that name standing at (x, y, z).
    wgaDetectionAgent* addAgent(const std::string& name, float x, float y, float z, uint32_t flags = 1,
                                uint32_t relation = 0)
    {
        auto* entity = add<wacEntity>(&wacEntity::s_element, name.c_str());
        auto* agent = add<wgaDetectionAgent>(&wgaDetectionAgent::s_element, (name + "Agent").c_str());
        EXPECT_TRUE(entity->addComponent(agent));
        entity->attachGameObject(entity);
        m_game.m_agents[entity] = {standing(x, y, z, flags, relation)};
        agent->setEnabled(true);
        return agent;
    }
    void moveAgent(wgaDetectionAgent* agent, float x, float y, float z)
    {
        m_game.m_agents[agent->getGameObject()].m_description.position = PSSG::PVector4{x, y, z, 0.0f};
    }

    // One frame as the application runs it: the batch's rays answered, the
    // completed requests finalised, the start and end tasks before the
    // frame's deletion, the gameplay (which may refresh, read, post and
    // launch), the start released after it, then the deletion step. The
    // test thread blocks without running tasks, so the computation happens
    // on the worker threads.
    void frame(const std::function<void()>& gameplay)
    {
        m_physics.frameStart();
        m_level->startDetectionTasks();
        auto* deletion = new uthWaitableTask();
        m_level->insertDetectionTasks(deletion);
        gameplay();
        m_detection->releaseHeldStartTask();
        EXPECT_TRUE(deletion->releaseAndWait());
        m_level->processDeleteObjectRequests(false);
    }

    static const tviSDetectionResult* resultFor(const tviDetectionRequest* request, const tviDetectionAgent* agent)
    {
        for (const tviSDetectionResult& result : request->getResults())
            if (result.agent == agent)
                return &result;
        return nullptr;
    }

    DetectionGame m_game;
    RecordingPhysics m_physics;
    wgaDetectionLevel* m_detection = nullptr;
};

// Several frames on the workers while agents join and leave: results come
// back at the next frame's start, sight alone needs its ray to come back
// unobstructed, and a target that left since is reported without agent.
TEST_F(wgaDetectionTest, FramesComputeOnWorkersWhileAgentsJoinAndLeave)
{
    wgaDetectionAgent* guard = addAgent("guard", 0, 0, 0);
    wgaDetectionAgent* near = addAgent("near", 1.5f, 0, 0);
    wgaDetectionAgent* seen = addAgent("seen", 8, 0, 0);
    wgaDetectionAgent* hidden = addAgent("hidden", 5, 3, 0);
    tviDetectionRequest* first = nullptr;

    // Frame 1: the agents enter the array; the guard looks.
    frame(
        [&]
        {
            m_detection->refreshAgents();
            EXPECT_EQ(4u, m_game.m_lastCount);
            first = guard->createRequest(m_level, lookingAlongX());
            ASSERT_NE(nullptr, first);
            EXPECT_EQ(1u, m_detection->launchTasks(m_level));
        });
    ASSERT_EQ(3u, first->getResults().size());
    EXPECT_EQ(nullptr, first->getResults()[0].agent) << "computed, not yet finalised";
    EXPECT_EQ(0u, m_physics.casts().size()) << "asynchronous rays wait for the batch's next run";
    EXPECT_EQ(2u, first->getRaycastCount()) << "one ray for each target seen only";

    // Frame 2: the rays were answered at its start and the results
    // finalised. The near agent leaves, a newcomer joins, a wall rises.
    wgaDetectionAgent* newcomer = nullptr;
    tviDetectionRequest* second = nullptr;
    frame(
        [&]
        {
            const std::vector<RecordingPhysics::Cast> casts = m_physics.casts();
            ASSERT_EQ(2u, casts.size());
            for (const RecordingPhysics::Cast& cast : casts)
            {
                EXPECT_EQ(phRaycast::MODE_CLOSEST_HIT, cast.m_ray.m_mode);
                EXPECT_EQ(phRaycast::SCHEDULE_NEXT_RUN, cast.m_ray.m_scheduling);
                EXPECT_EQ(7u, cast.m_ray.m_filter);
                EXPECT_FLOAT_EQ(1.5f, cast.m_ray.m_origin.z);
                EXPECT_EQ(nullptr, cast.m_ray.m_ignore);
                EXPECT_NE(nullptr, cast.m_ray.m_source);
            }
            // Aimed at the middle of "seen", (8, 0, 1), from (0, 0, 1.5).
            EXPECT_NEAR(std::sqrt(64.25f), casts[0].m_ray.m_length, 1e-4f);
            EXPECT_NEAR(-0.5f / std::sqrt(64.25f), casts[0].m_ray.m_direction.z, 1e-6f);
            ASSERT_EQ(3u, first->getResults().size());
            ASSERT_NE(nullptr, resultFor(first, near));
            EXPECT_EQ(TOUCH | AUDITION | VISION, resultFor(first, near)->detectionType)
                << "no ray where more than sight counts";
            ASSERT_NE(nullptr, resultFor(first, seen));
            EXPECT_EQ(VISION | VISION_RAYCAST, resultFor(first, seen)->detectionType);
            ASSERT_NE(nullptr, resultFor(first, hidden));
            guard->releaseRequest(first);

            near->setEnabled(false);
            newcomer = addAgent("newcomer", 3, 0, 0);
            m_physics.m_wallX = 6.0f;
            m_detection->refreshAgents();
            EXPECT_EQ(5u, m_game.m_lastCount) << "the leaver's place stays until the end of the frame";
            second = guard->createRequest(m_level, lookingAlongX());
            EXPECT_EQ(1u, m_detection->launchTasks(m_level));
            // Leaves while the guard's sight of it is being computed.
            hidden->setEnabled(false);
        });
    EXPECT_EQ(3, m_detection->getAgentRecordsInUse()) << "the leavers' records went back at the end of the frame";
    EXPECT_EQ(1, m_detection->getRequestsInUse()) << "the released request went";

    // Frame 3: the wall hid "seen"; the others left after the launch.
    frame(
        [&]
        {
            EXPECT_EQ(nullptr, resultFor(second, seen)) << "sight stopped by the wall is dropped";
            ASSERT_NE(nullptr, resultFor(second, newcomer));
            EXPECT_EQ(AUDITION | VISION, resultFor(second, newcomer)->detectionType);
            ASSERT_EQ(3u, second->getResults().size());
            int32_t withoutAgent = 0;
            for (const tviSDetectionResult& result : second->getResults())
                withoutAgent += result.agent == nullptr ? 1 : 0;
            EXPECT_EQ(2, withoutAgent) << "computed before they left, finalised without agent";
            guard->releaseRequest(second);
            m_detection->refreshAgents();
            EXPECT_EQ(3u, m_game.m_lastCount);
            EXPECT_EQ(0u, m_detection->launchTasks(m_level)) << "nothing pending";
        });
    EXPECT_EQ(0, m_detection->getRequestsInUse());
    m_physics.frameStart();
    EXPECT_EQ(0u, m_physics.getRaycastBatch().getCount()) << "released rays go at the next run";
}

// A synchronous request reports every candidate that passes the filters,
// perceived or not, and confirms sight with any-hit rays answered at once.
// Not released before the launch, it is computed again by a task (on a
// worker) and then holds both sets of results.
TEST_F(wgaDetectionTest, SynchronousRequestsComputeAtOnceAndAgainWhenStillQueued)
{
    wgaDetectionAgent* guard = addAgent("guard", 0, 0, 0, 1, 3);
    wgaDetectionAgent* friendAhead = addAgent("friend", 5, 0, 0, 1, 7);
    wgaDetectionAgent* behindWall = addAgent("behindWall", 8, 2, 0, 1, 2);
    wgaDetectionAgent* far = addAgent("far", 40, 0, 0, 1 | 4, 40);
    wgaDetectionAgent* other = addAgent("other", 1, 0, 0, 2, 1);
    m_game.m_relations[7] = 1u << 3; // guard and friend
    m_physics.m_wallX = 6.0f;
    frame([&] { m_detection->refreshAgents(); });

    struct Case
    {
        const char* name;
        uint32_t includeMask, excludeMask;
        int32_t factionType;
        std::vector<const wgaDetectionAgent*> reported;
    };
    const Case cases[] = {
        {"no filter", 0, 0, 0, {friendAhead, behindWall, far, other}},
        {"include mask 1", 1, 0, 0, {friendAhead, behindWall, far}},
        {"exclude mask 4", 1, 4, 0, {friendAhead, behindWall}},
        {"faction 2: related only", 0, 0, 2, {friendAhead}},
        // An index above 31 relates to nobody.
        {"faction 1: unrelated only", 0, 0, 1, {behindWall, far, other}},
        {"faction 3: unrelated only", 0, 0, 3, {behindWall, far, other}},
    };
    for (const Case& test : cases)
    {
        tviSDetectionParameters parameters = lookingAlongX();
        parameters.includeMask = test.includeMask;
        parameters.excludeMask = test.excludeMask;
        parameters.factionType = test.factionType;
        tviDetectionRequest* request = guard->createSynchronousRequest(m_level, parameters);
        ASSERT_NE(nullptr, request);
        request->computeNow(m_level, nullptr);
        std::vector<const wgaDetectionAgent*> reported;
        for (const tviSDetectionResult& result : request->getResults())
            reported.push_back(result.agent != nullptr ? result.agent->getComponent() : nullptr);
        EXPECT_EQ(test.reported, reported) << test.name;
        guard->releaseRequest(request);
    }

    // Sight confirmed or stopped at once; the unseen far agent is reported
    // with no sense.
    size_t castsBefore = m_physics.casts().size();
    tviDetectionRequest* request = guard->createSynchronousRequest(m_level, lookingAlongX());
    request->computeNow(m_level, nullptr);
    ASSERT_EQ(4u, request->getResults().size());
    EXPECT_EQ(VISION | VISION_RAYCAST, resultFor(request, friendAhead)->detectionType);
    EXPECT_EQ(VISION, resultFor(request, behindWall)->detectionType) << "kept although the ray hit";
    EXPECT_EQ(0, resultFor(request, far)->detectionType);
    EXPECT_EQ(TOUCH | AUDITION | VISION | VISION_RAYCAST, resultFor(request, other)->detectionType)
        << "a synchronous request confirms sight wherever it counts";
    const std::vector<RecordingPhysics::Cast> casts = m_physics.casts();
    ASSERT_EQ(castsBefore + 3, casts.size());
    EXPECT_EQ(phRaycast::MODE_ANY_HIT, casts.back().m_ray.m_mode);
    EXPECT_EQ(phRaycast::SCHEDULE_NOW, casts.back().m_ray.m_scheduling);
    EXPECT_EQ(3u, request->getRaycastCount());
    phRaycast* firstRay = nullptr;
    phRaycast* lastRay = nullptr;
    request->getRaycasts(&firstRay, &lastRay);
    ASSERT_NE(nullptr, firstRay);
    EXPECT_EQ(firstRay->getNext()->getNext(), lastRay) << "a request's rays stay together";

    // An exclusion filter sees the perceived targets only.
    struct ExcludeOther final : tviDetectionFilter
    {
        bool isExcluded(tviDetectionAgent* agent) override
        {
            m_asked.push_back(agent);
            return agent == m_excluded;
        }
        tviDetectionAgent* m_excluded = nullptr;
        std::vector<tviDetectionAgent*> m_asked;
    } filter;
    filter.m_excluded = other;
    tviDetectionRequest* filtered = guard->createSynchronousRequest(m_level, lookingAlongX());
    filtered->computeNow(m_level, &filter);
    EXPECT_EQ(3u, filtered->getResults().size());
    EXPECT_EQ(nullptr, resultFor(filtered, other));
    EXPECT_EQ(3u, filter.m_asked.size()) << "the far agent, perceived by no sense, is not asked about";
    guard->releaseRequest(filtered);

    // Still queued at the launch: computed again, on a worker.
    castsBefore = m_physics.casts().size();
    frame([&] { EXPECT_EQ(1u, m_detection->launchTasks(m_level)); });
    frame(
        [&]
        {
            EXPECT_EQ(8u, request->getResults().size()) << "both sets of results";
            const std::vector<RecordingPhysics::Cast> again = m_physics.casts();
            ASSERT_EQ(castsBefore + 3, again.size());
            EXPECT_NE(g_mainThreadID, again.back().m_thread);
            EXPECT_EQ(6u, request->getRaycastCount());
            guard->releaseRequest(request);
        });
    EXPECT_EQ(0, m_detection->getRequestsInUse());
}

// Five requests against 300 agents cost 1500 agent tests: a task closes at
// 1000 or more, so four requests go to one task and the fifth to another.
// Without agents every request costs nothing and all share one task.
TEST_F(wgaDetectionTest, TasksCloseAtACostOfAThousandAgentTests)
{
    wgaDetectionAgent* first = addAgent("agent0", 0, 0, 0);
    frame([&] { m_detection->refreshAgents(); });
    frame(
        [&]
        {
            for (int32_t i = 0; i < 7; ++i)
                ASSERT_NE(nullptr, first->createRequest(m_level, lookingAlongX()));
            EXPECT_EQ(1u, m_detection->launchTasks(m_level)) << "7 requests x 1 agent";
        });
    for (int32_t i = 1; i < 300; ++i)
        addAgent("agent" + std::to_string(i), float(i % 20), float(i / 20), 0);
    std::vector<tviDetectionRequest*> requests;
    frame(
        [&]
        {
            m_detection->refreshAgents();
            for (int32_t i = 0; i < 5; ++i)
                requests.push_back(first->createRequest(m_level, lookingAlongX()));
            EXPECT_EQ(2u, m_detection->launchTasks(m_level));
        });
    frame(
        [&]
        {
            for (tviDetectionRequest* request : requests)
            {
                EXPECT_FALSE(request->getResults().empty());
                first->releaseRequest(request);
            }
        });
    EXPECT_EQ(7, m_detection->getRequestsInUse()) << "the first seven are idle until released";
}

// The states of agents and requests around a frame, and what happens
// outside one.
TEST_F(wgaDetectionTest, AgentAndRequestStatesAcrossFrames)
{
    wgaDetectionAgent* guard = addAgent("guard", 0, 0, 0);
    wgaDetectionAgent* visitor = addAgent("visitor", 1, 0, 0);
    EXPECT_EQ(wgaDetectionAgent::STATE_WAITING, guard->getState());
    guard->setEnabled(true);
    EXPECT_EQ(2, m_detection->getAgentRecordsInUse()) << "enabling an enabled agent does nothing";
    EXPECT_EQ(nullptr, guard->createRequest(m_level, lookingAlongX())) << "not in the array yet";
    EXPECT_NE(nullptr, guard->getDescription()) << "registered: the record is there";
    visitor->setEnabled(false);
    EXPECT_EQ(nullptr, visitor->getDescription());
    EXPECT_FALSE(visitor->isEnabled());

    // No frame: nothing is launched, nothing waited for or finalised.
    m_detection->refreshAgents();
    EXPECT_EQ(1u, m_game.m_lastCount) << "the visitor never entered the array";
    EXPECT_EQ(wgaDetectionAgent::STATE_IN_ARRAY, guard->getState());
    tviDetectionRequest* outside = guard->createRequest(m_level, lookingAlongX());
    ASSERT_NE(nullptr, outside);
    EXPECT_EQ(0u, m_detection->launchTasks(m_level));
    m_detection->processEndOfFrame(m_level);
    EXPECT_EQ(1, m_detection->getAgentRecordsInUse()) << "the visitor's record went back";

    // Pending from before, computed in the next frame's tasks; a request
    // made after the launch waits for the frame after; one released while
    // pending is never computed.
    tviDetectionRequest* late = nullptr;
    tviDetectionRequest* dropped = nullptr;
    frame(
        [&]
        {
            dropped = guard->createRequest(m_level, lookingAlongX());
            guard->releaseRequest(dropped);
            EXPECT_EQ(1u, m_detection->launchTasks(m_level));
            late = guard->createRequest(m_level, lookingAlongX());
            EXPECT_EQ(0u, m_detection->launchTasks(m_level)) << "one launch a frame";
        });
    EXPECT_EQ(wgaDetectionRequest::STATE_COMPLETED, static_cast<wgaDetectionRequest*>(outside)->getState());
    EXPECT_EQ(wgaDetectionRequest::STATE_PENDING, static_cast<wgaDetectionRequest*>(late)->getState());
    EXPECT_EQ(2, m_detection->getRequestsInUse()) << "the dropped request went at the end of the frame";
    frame([&] { EXPECT_EQ(1u, m_detection->launchTasks(m_level)); });
    EXPECT_EQ(wgaDetectionRequest::STATE_IDLE, static_cast<wgaDetectionRequest*>(outside)->getState());
    EXPECT_EQ(wgaDetectionRequest::STATE_COMPLETED, static_cast<wgaDetectionRequest*>(late)->getState());

    // A request released while its task computes it goes at the end of the
    // frame, never onto the completed list.
    tviDetectionRequest* inFlight = nullptr;
    frame(
        [&]
        {
            inFlight = guard->createRequest(m_level, lookingAlongX());
            EXPECT_EQ(1u, m_detection->launchTasks(m_level));
            guard->releaseRequest(inFlight);
        });
    guard->releaseRequest(outside);
    guard->releaseRequest(late);
    guard->releaseRequest(late);
    m_detection->processEndOfFrame(m_level);
    EXPECT_EQ(0, m_detection->getRequestsInUse());

    // Sense shapes for an entity: none without one, its agent or a record.
    tviDetectionRequest* request = nullptr;
    frame([&] { request = guard->createRequest(m_level, lookingAlongX()); });
    tviSDetectionShape shape{};
    EXPECT_FALSE(request->getSenseShapeForEntity(nullptr, 3, shape));
    EXPECT_FALSE(request->getSenseShapeForEntity(add<wacEntity>(&wacEntity::s_element, "bare"), 3, shape));
    EXPECT_FALSE(request->getSenseShapeForEntity(visitor->getEntity(), 3, shape)) << "not registered";
    EXPECT_TRUE(request->getSenseShapeForEntity(guard->getEntity(), 3, shape));
    EXPECT_FLOAT_EQ(45.0f, shape.cone);

    // A requester that leaves before its request is computed: the request
    // finds nothing (its record is gone by then).
    wgaDetectionAgent* leaver = addAgent("leaver", 2, 0, 0);
    frame([&] { m_detection->refreshAgents(); });
    tviDetectionRequest* orphan = nullptr;
    frame(
        [&]
        {
            EXPECT_EQ(1u, m_detection->launchTasks(m_level)) << "the guard's request of the frame before";
            orphan = leaver->createRequest(m_level, lookingAlongX());
            ASSERT_NE(nullptr, orphan);
            leaver->setEnabled(false);
        });
    frame([&] { EXPECT_EQ(1u, m_detection->launchTasks(m_level)); });
    frame([] {});
    EXPECT_TRUE(orphan->getResults().empty());
    EXPECT_FALSE(orphan->getSenseShapeForEntity(guard->getEntity(), 3, shape));
    guard->releaseRequest(orphan);

    // A component destroyed while registered unregisters itself.
    wacEntity* guardEntity = guard->getEntity();
    guardEntity->removeComponent(guard);
    delete guard;
    frame([] {});
    EXPECT_EQ(0, m_detection->getAgentRecordsInUse());
    EXPECT_EQ(1, m_detection->getRequestsInUse()) << "its idle request stays until released or the level goes";
}

// The gameplay library's way in: agents made through the service interface,
// the frame's steps named by a database of the level.
TEST_F(wgaDetectionTest, ServiceInterfaceMakesAgentsAndDrivesTheLevelsDetection)
{
    appObjectInterface* objects = appTarvelInterface::s_getInstance()->getObjectInterface();
    tviDetectionAgent* agent = nullptr;
    PSSG::PObject* made = objects->createDetectionAgent(m_database, &agent);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(agent, static_cast<wgaDetectionAgent*>(made));
    EXPECT_EQ(0, std::strncmp(made->getName(), "detectionAgent", 14)) << made->getName();
    EXPECT_TRUE(agent->isEnabled());
    tviDetectionAgent* none = agent;
    EXPECT_EQ(nullptr, objects->createDetectionAgent(nullptr, &none));
    EXPECT_EQ(nullptr, none);

    PSSG::PDatabase unowned("unowned", nullptr);
    objects->refreshDetectionAgents(&unowned);
    objects->refreshDetectionAgents(nullptr);
    EXPECT_EQ(0, m_game.m_updates) << "no level, no refresh";

    tviDetectionRequest* request = nullptr;
    frame(
        [&]
        {
            objects->refreshDetectionAgents(m_database);
            EXPECT_EQ(1u, m_game.m_lastCount);
            request = agent->createRequest(m_level, lookingAlongX());
            ASSERT_NE(nullptr, request);
            objects->launchDetectionTasks(m_database);
            EXPECT_EQ(nullptr, m_detection->getStartTask()) << "launched";
        });
    EXPECT_EQ(wgaDetectionRequest::STATE_COMPLETED, static_cast<wgaDetectionRequest*>(request)->getState());
    objects->processCompletedDetectionRequests(m_database);
    EXPECT_EQ(wgaDetectionRequest::STATE_IDLE, static_cast<wgaDetectionRequest*>(request)->getState());
    agent->releaseRequest(request);
}

// Nothing launches the tasks (no gameplay library): the start task released
// after the gameplay lets the end task and what waits for it run.
TEST_F(wgaDetectionTest, HeldStartTaskIsReleasedWhenNothingLaunches)
{
    auto* deletion = new uthWaitableTask();
    m_level->insertDetectionTasks(deletion);
    EXPECT_NE(nullptr, m_detection->getStartTask());
    EXPECT_NE(nullptr, m_detection->getEndTask());
    m_detection->releaseHeldStartTask();
    EXPECT_EQ(nullptr, m_detection->getStartTask());
    EXPECT_TRUE(deletion->releaseAndWait());
    EXPECT_EQ(nullptr, m_detection->getEndTask());
    EXPECT_EQ(0u, m_detection->launchTasks(m_level)) << "too late for this frame";

    // The deletion step of a frame whose start is still held does not wait
    // for ever either.
    auto* second = new uthWaitableTask();
    m_level->insertDetectionTasks(second);
    m_level->processDeleteObjectRequests(false);
    EXPECT_EQ(nullptr, m_detection->getEndTask());
    EXPECT_TRUE(second->releaseAndWait());
}
} // namespace
