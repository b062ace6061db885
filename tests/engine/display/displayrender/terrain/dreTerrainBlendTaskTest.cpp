// dreTerrainBlendTaskTest.cpp
// The terrain blend task on the stand-in's immediate context: the blend
// node drawn once into the request's target at the terrain's position with
// "RingPos" set from the view, the copy into the requester's texture only
// with a result slot, a failed answer for an index past the targets, and
// the "RingPos" index kept per shader group.
#include "engine/display/displayrender/terrain/dreTerrainBlendTask.h"

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

using namespace SceneTaskTest;

namespace
{
class dreTerrainBlendTaskTest : public SceneTaskFixture
{
protected:
    void SetUp() override
    {
        SceneTaskFixture::SetUp();
        startWorkers(0);
        m_terrain = make<dnoTerrain>("terrain");
        ASSERT_NE(nullptr, m_terrain);
        m_terrain->setGlobalMatrix(PSSG::PMatrix4::translation(10.0f, 20.0f, 5.0f));
        // A drawing group that also holds "RingPos".
        PSSG::PShaderGroup* group = makeDrawGroup("blendGroup", c_blendPass, false);
        m_blendGroup = makeGroup(m_database, "blendParams",
                                 {{"world", PSSG::PSHADERPARAM_MATRIX, PSSG::PDATATYPE_FLOAT4},
                                  {"RingPos", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4}});
        (void)group;
        m_instance = makeStripInstance(makeShader(group, "blendShader"), 2);
        ASSERT_NE(nullptr, m_instance);
        m_node = static_cast<PSSG::PRenderNode*>(m_instance->getOwnerObject());
        m_terrain->m_blendRenderNode = m_node;
        m_terrain->m_blendShaderInstance = m_instance->getShader();
        m_texture = make<PSSG::PTexture>("blendCopy");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  m_texture->setSizeAndFormat(64, 64, PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8_UNORM, 1, false));
    }
    void TearDown() override
    {
        if (m_terrain != nullptr)
        {
            // The database owns the test's node and shader.
            m_terrain->m_blendRenderNode = nullptr;
            m_terrain->m_blendShaderInstance = nullptr;
        }
        SceneTaskFixture::TearDown();
    }

    dreDeferredRenderer::TTerrainBlendParam request(uint32_t index, PSSG::PReadBackRequest** result, float x,
                                                    float y) const
    {
        dreDeferredRenderer::TTerrainBlendParam param;
        param.m_terrain = m_terrain;
        param.m_result = result;
        param.m_texture = m_texture;
        param.m_targetIndex = index;
        param.m_camera.setWorldMatrix(PSSG::PMatrix4::translation(x, y, 300.0f));
        return param;
    }
    Log run(const dreDeferredRenderer::TTerrainBlendParam& param)
    {
        sent();
        auto* task = new dreRenderTerrainBlendTask(param);
        task->doWork(mainWorker());
        uthTaskManager::destroyTask(task);
        return effects();
    }
    std::vector<float> ringPos() const
    {
        const int32_t index = dreRenderTerrainBlendTask::s_ringPosIndex(m_terrain->m_blendShaderInstance);
        if (index < 0)
            return {};
        const float* v = m_terrain->m_blendShaderInstance->getValue(index)->m_payload.m_floats;
        return {v[0], v[1], v[2], v[3]};
    }

    static constexpr uint64_t c_blendPass = dreRenderTerrainBlendTask::c_blendPassMask;
    dnoTerrain* m_terrain = nullptr;
    PSSG::PShaderGroup* m_blendGroup = nullptr;
    PSSG::PRenderStreamInstance* m_instance = nullptr;
    PSSG::PRenderNode* m_node = nullptr;
    PSSG::PTexture* m_texture = nullptr;
};

// The last of the targets is drawn into and copied; without a slot the
// node is drawn but no copy starts.
TEST_F(dreTerrainBlendTaskTest, DrawsTheBlendNodeAndCopiesOnlyWithASlot)
{
    const uint32_t last = m_targets->m_terrainBlend.size() - 1;
    ASSERT_GE(last, 31u);
    struct Case
    {
        bool m_slot;
        Log m_effects;
    };
    for (const Case& c : {Case{true, {"DrawIndexed(6,0,0)", "CopyResource()"}}, Case{false, {"DrawIndexed(6,0,0)"}}})
    {
        SCOPED_TRACE(c.m_slot ? "slot" : "no slot");
        PSSG::PReadBackRequest* result = nullptr;
        EXPECT_EQ(c.m_effects, run(request(last, c.m_slot ? &result : nullptr, 13.0f, 25.0f)));
        EXPECT_EQ(c.m_slot, result != nullptr);
        if (result != nullptr)
        {
            EXPECT_FALSE(result->hasFailed());
        }
        delete result;
        // The node sits at the terrain's position.
        EXPECT_FLOAT_EQ(10.0f, m_node->getGlobalMatrix().m_rows[3].x);
        EXPECT_FLOAT_EQ(20.0f, m_node->getGlobalMatrix().m_rows[3].y);
        EXPECT_FLOAT_EQ(5.0f, m_node->getGlobalMatrix().m_rows[3].z);
    }
}

// A target index past the blend targets draws nothing and answers the
// requester with a finished, failed copy (so its zone goes back to idle).
TEST_F(dreTerrainBlendTaskTest, AnIndexPastTheTargetsAnswersAFailedCopy)
{
    PSSG::PReadBackRequest* result = nullptr;
    EXPECT_EQ(Log{}, run(request(m_targets->m_terrainBlend.size(), &result, 13.0f, 25.0f)));
    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->isDone());
    EXPECT_TRUE(result->hasFailed());
    delete result;
    EXPECT_EQ(Log{}, run(request(m_targets->m_terrainBlend.size(), nullptr, 13.0f, 25.0f)));

    // Without the render-target manager the task draws nothing and answers
    // the same way.
    result = nullptr;
    dreRenderTargetManager::s_instance = nullptr;
    EXPECT_EQ(Log{}, run(request(0, &result, 13.0f, 25.0f)));
    dreRenderTargetManager::s_instance = m_targets.get();
    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->hasFailed());
    delete result;
}

// "RingPos" is the view's position less the terrain's; a group without it
// draws all the same.
TEST_F(dreTerrainBlendTaskTest, RingPosIsTheViewRelativeToTheTerrain)
{
    PSSG::PShaderInstance* drawing = m_terrain->m_blendShaderInstance;
    EXPECT_EQ(-1, dreRenderTerrainBlendTask::s_ringPosIndex(drawing));
    EXPECT_EQ(Log{"DrawIndexed(6,0,0)"}, run(request(0, nullptr, 13.0f, 25.0f)));

    PSSG::PShaderInstance* withRingPos = makeShader(m_blendGroup, "ringShader");
    m_terrain->m_blendShaderInstance = withRingPos;
    for (const auto& view : {std::pair<float, float>{13.0f, 25.0f}, {10.0f, 20.0f}})
    {
        (void)run(request(0, nullptr, view.first, view.second));
        EXPECT_EQ(std::vector<float>({view.first - 10.0f, view.second - 20.0f, 0.0f, 0.0f}), ringPos());
    }
    m_terrain->m_blendShaderInstance = drawing;
}

// After a reload the new group may hold "RingPos" elsewhere: the index is
// looked up again for each group.
TEST_F(dreTerrainBlendTaskTest, TheRingPosIndexIsKeptPerShaderGroup)
{
    PSSG::PShaderGroup* first =
        makeGroup(m_database, "first", {{"RingPos", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4}});
    PSSG::PShaderInstance* a = makeShader(first, "a");
    PSSG::PShaderInstance* b = makeShader(m_blendGroup, "b");
    EXPECT_EQ(0, dreRenderTerrainBlendTask::s_ringPosIndex(a));
    EXPECT_EQ(1, dreRenderTerrainBlendTask::s_ringPosIndex(b));
    EXPECT_EQ(0, dreRenderTerrainBlendTask::s_ringPosIndex(a));
    EXPECT_EQ(-1, dreRenderTerrainBlendTask::s_ringPosIndex(nullptr));
}

// A rebuilt group can sit where the old one was: the reload's reset makes
// the next look-up read the new layout even for the same address.
TEST_F(dreTerrainBlendTaskTest, AShaderReloadEmptiesTheRingPosCache)
{
    PSSG::PShaderGroup* group =
        makeGroup(m_database, "reused", {{"RingPos", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4}});
    PSSG::PShaderInstance* shader = makeShader(group, "reusedShader");
    EXPECT_EQ(0, dreRenderTerrainBlendTask::s_ringPosIndex(shader));

    // The same group object with a new layout, as a rebuild in place gives.
    group->setParameterCount(2);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              group->getParameterDefinitions()[0].set(CommonCore::tvTag("Other"), PSSG::PSHADERPARAM_CONSTANT,
                                                      PSSG::PDATATYPE_FLOAT4, 0, 16, nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              group->getParameterDefinitions()[1].set(CommonCore::tvTag("RingPos"), PSSG::PSHADERPARAM_CONSTANT,
                                                      PSSG::PDATATYPE_FLOAT4, 16, 16, nullptr));
    EXPECT_EQ(0, dreRenderTerrainBlendTask::s_ringPosIndex(shader));
    dreRenderTerrainBlendTask::s_resetRingPosCache();
    EXPECT_EQ(1, dreRenderTerrainBlendTask::s_ringPosIndex(shader));
}

} // namespace
