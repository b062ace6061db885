// dreForwardLightParamsTest.cpp
// The forward lists: ten lit and two cubemap-only lists registered per
// frame, one selection task per chunk before the list's barrier, records
// indexed across chunks; the parameter indices looked up once per shader
// and worker and dropped on reset; an object's lights and the three counts
// uploaded, with the lighting mask; the registration cleared by the upload
// and a list not registered uploading nothing.
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"

#include "common/utilitythreading/uthTaskManager.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
class dreForwardLightParamsTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        PSSG::PShaderGroup* group =
            makeGroup(m_database, "forward",
                      {{"g_LightPosData[0]", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                       {"g_LightPosData[1]", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                       {"g_LightColorData[0]", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                       {"g_LightCount", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT},
                       {"g_EnviroCubemapCount", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT},
                       {"g_CubemapAverage", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                       {"g_lightProbeVolumeCount", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT}});
        ASSERT_NE(nullptr, group);
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_group = group;
        m_shader = PSSG::PShaderInstance::create(group, m_database, "forwardInstance", &result);
        ASSERT_NE(nullptr, m_shader);
        m_forward.setWorkerCount(2);
    }

    // A render node with the box -1..1 at (x, 0, 0) drawn with the shader.
    PBTreeNodeForRenderList listNode(const char* name, float x)
    {
        auto* node = make<PSSG::PRenderNode>(name);
        const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, 0.0f, 0.0f);
        node->setLocalMatrix(matrix);
        node->setGlobalMatrix(matrix);
        node->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        node->updateInverseGlobalMatrix();
        auto* instance = make<PSSG::PRenderStreamInstance>((std::string(name) + "Instance").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        PBTreeNodeForRenderList entry{};
        entry.m_renderInstance = instance;
        entry.m_shaderInstance = m_shader;
        return entry;
    }
    float scalar(const char* name) const
    {
        const PSSG::PShaderParameterValue* value = m_shader->getValue(m_shader->getParameterIndex(name));
        return value != nullptr ? value->m_payload.m_floats[0] : -1.0f;
    }
    const float* vector(const char* name) const
    {
        const PSSG::PShaderParameterValue* value = m_shader->getValue(m_shader->getParameterIndex(name));
        return value != nullptr ? value->m_payload.m_floats : nullptr;
    }
    void setCount(const char* name, float value)
    {
        const int32_t index = m_shader->getParameterIndex(name);
        (void)m_shader->setScalar(index, &value, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT);
    }
    // Runs every task the spawner was given, in order.
    static void runSpawned(uthTask& spawner)
    {
        for (uint32_t i = 0; i < spawner.getSuccessorCount(); ++i)
            spawner.getSuccessor(i)->doWork(nullptr);
    }
    static void deleteSpawned(uthTask& spawner)
    {
        for (uint32_t i = 0; i < spawner.getSuccessorCount(); ++i)
            delete spawner.getSuccessor(i);
    }

    PSSG::PShaderGroup* m_group = nullptr;
    PSSG::PShaderInstance* m_shader = nullptr;
    dreForwardLightLists m_forward;
};

TEST_F(dreForwardLightParamsTest, IndicesAreLookedUpOncePerShaderAndWorker)
{
    const SFwdLightParamIdCache* cache = m_forward.getFwdParamIdCache(*m_shader, 0);
    ASSERT_NE(nullptr, cache);
    EXPECT_EQ(uint32_t(m_shader->getParameterIndex("g_LightPosData[1]")), cache->lightPos[1]);
    EXPECT_EQ(uint32_t(m_shader->getParameterIndex("g_LightCount")), cache->lightCount);
    EXPECT_EQ(SFwdLightParamIdCache::c_absent, cache->lightPos[2]);
    EXPECT_EQ(SFwdLightParamIdCache::c_absent, cache->probeTextures1[17]);
    EXPECT_EQ(SFwdLightParamIdCache::c_absent, cache->cubemapPos[0]);
    EXPECT_EQ(cache, m_forward.getFwdParamIdCache(*m_shader, 0));
    EXPECT_EQ(1u, m_forward.getParamIdCacheSize(0));
    EXPECT_NE(cache, m_forward.getFwdParamIdCache(*m_shader, 1)) << "each worker its own";
    EXPECT_EQ(nullptr, m_forward.getFwdParamIdCache(*m_shader, 2)) << "no such worker";
    m_forward.resetParamIdCaches();
    EXPECT_EQ(0u, m_forward.getParamIdCacheSize(0));
    EXPECT_EQ(0u, m_forward.getParamIdCacheSize(1));
}

TEST_F(dreForwardLightParamsTest, ARegisteredListIsSelectedPerChunkAndUploadedOnce)
{
    // Two chunks: the first two nodes near the light, the third far away.
    PBTreeNodeForRenderList nodes[3] = {listNode("a", 0.0f), listNode("b", 1.0f), listNode("c", 500.0f)};
    nodes[0].m_right = &nodes[1];
    nodes[0].m_nextChunk = &nodes[2];
    std::vector<dreLightParams> lights(2);
    for (dreLightParams& light : lights)
    {
        light.type = PSSG::PLightNode::c_point;
        light.intensity = 1.0f;
        light.attenuationData.x = 10.0f;
    }
    lights[0].position = PSSG::PVector4{3.0f, 0.0f, 0.0f, 1.0f};
    lights[1].position = PSSG::PVector4{0.0f, 6.0f, 0.0f, 1.0f};
    lights[1].color = PSSG::PVector4{0.5f, 0.25f, 1.0f, 0.0f};
    lights[1].intensity = 100.0f;

    dreEmptyTask spawner("spawner");
    dreEmptyTask finished("finished");
    ASSERT_EQ(0, m_forward.registerLitList(&spawner, &finished, nodes, lights.data(), 2, nullptr));
    ASSERT_EQ(2u, spawner.getSuccessorCount()) << "one task per chunk";
    EXPECT_STREQ("dreForwardLightSelectionTask", spawner.getSuccessor(0)->getName());
    EXPECT_EQ(&finished, spawner.getSuccessor(1)->getSuccessor(0));
    runSpawned(spawner);
    ASSERT_EQ(3u, m_forward.getObjectCount(0));
    const dreLightSelectionData* selections = m_forward.getLightSelections(0);
    EXPECT_EQ(2u, selections[0].count);
    EXPECT_EQ(2u, selections[1].count);
    EXPECT_EQ(0u, selections[2].count) << "the second chunk's node is record 2";
    EXPECT_EQ(&lights[1], selections[0].lights[0]) << "the stronger light first";

    // The shader is shared by the three nodes: the last one (no light)
    // writes last, so upload only the first chunk's first node to look.
    m_forward.uploadForwardObjectParams(*m_shader, 0, 0, 7, 0);
    EXPECT_EQ(2.0f, scalar("g_LightCount"));
    const float* position = vector("g_LightPosData[0]");
    ASSERT_NE(nullptr, position);
    EXPECT_EQ(0.0f, position[0]);
    EXPECT_EQ(6.0f, position[1]);
    EXPECT_EQ(0.0f, position[3]) << "no shadow";
    const float* colour = vector("g_LightColorData[0]");
    ASSERT_NE(nullptr, colour);
    EXPECT_EQ(50.0f, colour[0]);
    EXPECT_EQ(25.0f, colour[1]);
    EXPECT_EQ(0.0f, scalar("g_EnviroCubemapCount"));
    EXPECT_EQ(0.0f, scalar("g_lightProbeVolumeCount"));

    // Without bit 0 of the mask no light goes up.
    m_forward.uploadForwardObjectParams(*m_shader, 0, 1, 6, 0);
    EXPECT_EQ(0.0f, scalar("g_LightCount"));

    // The list upload walks all three and clears the registration.
    setCount("g_LightCount", 9.0f);
    m_forward.uploadForwardListParams(nodes, 7, 0);
    EXPECT_EQ(0.0f, scalar("g_LightCount")) << "node c, drawn last, has no light";
    EXPECT_EQ(-1, m_forward.findLitList(nodes));
    setCount("g_LightCount", 9.0f);
    m_forward.uploadForwardListParams(nodes, 7, 0);
    EXPECT_EQ(9.0f, scalar("g_LightCount")) << "a second upload finds no registration";
    PBTreeNodeForRenderList stranger = listNode("stranger", 0.0f);
    m_forward.uploadForwardListParams(&stranger, 7, 0);
    EXPECT_EQ(9.0f, scalar("g_LightCount")) << "a list not registered uploads nothing";
    deleteSpawned(spawner);
}

TEST_F(dreForwardLightParamsTest, TheSpawnerRegistersTenLitAndTwoCubemapOnlyLists)
{
    dreRenderList lists;
    {
        dreForwardLightSelectionTaskSpawner spawner(m_forward, &lists, nullptr, 0, nullptr, false);
        EXPECT_STREQ("dreForwardLightSelectionTaskSpawner", spawner.getName());
        EXPECT_STREQ("Spawn Forward Light Selection Tasks", spawner.getProfileLabel());
        EXPECT_EQ(0x3EF2C2u, spawner.getProfileColor());
        EXPECT_EQ(4, spawner.getPriority());
        EXPECT_EQ(int32_t(UTH_AFFINITY_ATTACHED), spawner.getAffinity());
        spawner.doWork(nullptr);
        EXPECT_EQ(10u, m_forward.getLitListCount());
        EXPECT_EQ(2u, m_forward.getCubemapListCount());
        EXPECT_EQ(0u, spawner.getSuccessorCount()) << "empty lists spawn nothing";
        // A new frame starts again from entry 0.
        spawner.doWork(nullptr);
        EXPECT_EQ(10u, m_forward.getLitListCount());
    }
    dreForwardLightSelectionTaskSpawner view(m_forward, &lists, nullptr, 0, nullptr, true);
    view.doWork(nullptr);
    EXPECT_EQ(10u, m_forward.getLitListCount()) << "the G-buffer views leave the frame's lists alone";
    // An eleventh lit list finds no entry.
    EXPECT_EQ(-1, m_forward.registerLitList(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
}
TEST_F(dreForwardLightParamsTest, TheSelectionOnWorkersMatchesTheSerialOne)
{
    // 40 nodes in chunks of 8 along x, lights every 10 units.
    std::vector<PBTreeNodeForRenderList> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(listNode(("n" + std::to_string(i)).c_str(), float(i) * 3.0f));
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if ((i + 1) % 8 != 0 && i + 1 < nodes.size())
            nodes[i].m_right = &nodes[i + 1];
        if (i % 8 == 0 && i + 8 < nodes.size())
            nodes[i].m_nextChunk = &nodes[i + 8];
    }
    std::vector<dreLightParams> lights(13);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        lights[i].type = PSSG::PLightNode::c_point;
        lights[i].intensity = 1.0f + float(i % 3);
        lights[i].attenuationData.x = 25.0f;
        lights[i].position = PSSG::PVector4{float(i) * 10.0f, 2.0f, 0.0f, 1.0f};
    }
    const auto selections = [&](uint32_t workers)
    {
        std::vector<std::vector<const dreLightParams*>> chosen;
        uthTaskManager* previous = uthTaskManager::s_get();
        uthTaskManager manager;
        uthTaskManager::s_set(&manager);
        manager.initialize(uthTaskManagerDesc{workers, nullptr, 0, nullptr, workers});
        m_forward.resetRegistrations();
        auto* start = new uthBarrierTask("spawn");
        auto* finish = new uthWaitableTask("fwdOpaqueLightSelectionFinished");
        EXPECT_EQ(
            0, m_forward.registerLitList(start, finish, nodes.data(), lights.data(), uint32_t(lights.size()), nullptr));
        start->release();
        EXPECT_TRUE(finish->releaseAndWait());
        manager.stopWorkers();
        uthTaskManager::s_set(previous);
        for (uint32_t n = 0; n < m_forward.getObjectCount(0); ++n)
        {
            const dreLightSelectionData& record = m_forward.getLightSelections(0)[n];
            chosen.emplace_back(record.lights, record.lights + record.count);
        }
        return chosen;
    };
    const auto one = selections(1);
    ASSERT_EQ(40u, one.size());
    EXPECT_FALSE(one[20].empty());
    EXPECT_EQ(one, selections(4));
}
TEST_F(dreForwardLightParamsTest, AParticleWithoutCubemapGetsABlackAverage)
{
    PBTreeNodeForRenderList particle = listNode("particle", 0.0f);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const int32_t index = m_shader->getParameterIndex("g_CubemapAverage");
    (void)m_shader->setVector4(index, grey, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4);
    m_forward.uploadParticleCubemapParams(&particle, 12.0f, 7, 0);
    EXPECT_EQ(0.5f, vector("g_CubemapAverage")[0]) << "not registered: nothing written";
    ASSERT_EQ(0, m_forward.registerCubemapOnlyList(&particle));
    m_forward.uploadParticleCubemapParams(&particle, 12.0f, 7, 0);
    const float* average = vector("g_CubemapAverage");
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}), std::vector<float>(average, average + 4));
}
TEST_F(dreForwardLightParamsTest, TwoWorkersUploadTheirListsAtOnce)
{
    // Each worker draws its own list with its own shader instance; each
    // clears its registration while the other looks its own up.
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PShaderInstance* other = PSSG::PShaderInstance::create(m_group, m_database, "otherInstance", &result);
    ASSERT_NE(nullptr, other);
    std::vector<PBTreeNodeForRenderList> first(50), second(50);
    for (size_t i = 0; i < first.size(); ++i)
    {
        first[i] = listNode(("f" + std::to_string(i)).c_str(), 0.0f);
        second[i] = listNode(("s" + std::to_string(i)).c_str(), 0.0f);
        second[i].m_shaderInstance = other;
        if (i + 1 < first.size())
        {
            first[i].m_right = &first[i + 1];
            second[i].m_right = &second[i + 1];
        }
    }
    ASSERT_EQ(0, m_forward.registerLitList(nullptr, nullptr, first.data(), nullptr, 0, nullptr));
    ASSERT_EQ(1, m_forward.registerLitList(nullptr, nullptr, second.data(), nullptr, 0, nullptr));
    std::thread a([&] { m_forward.uploadForwardListParams(first.data(), 7, 0); });
    std::thread b([&] { m_forward.uploadForwardListParams(second.data(), 7, 1); });
    a.join();
    b.join();
    EXPECT_EQ(-1, m_forward.findLitList(first.data()));
    EXPECT_EQ(-1, m_forward.findLitList(second.data()));
    EXPECT_EQ(0.0f, scalar("g_LightCount"));
}
} // namespace
