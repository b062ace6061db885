// dreForwardLightParamsTest.cpp
// The forward lists: ten lit and two cubemap-only lists registered per
// frame, one selection task per chunk before the list's barrier, records
// indexed across chunks; the parameter indices looked up once per shader
// and worker and dropped on reset; an object's lights and the three counts
// uploaded, with the lighting mask; the registration cleared by the upload
// and a list not registered uploading nothing.
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"

#include "common/utilitythreading/uthTaskManager.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Drives the forward light lists from registration through selection to the values stored in a
// shader instance. The fixture builds a small shader group and one instance of it, and helpers
// make list nodes, read parameters back and run spawned tasks on the calling thread. A list has to
// be registered before it is uploaded, and with lights its selection tasks must run in between;
// the upload then ends the registration. The nodes of a test usually share one shader instance, so
// what is read back is what the last node uploaded wrote.
class dreForwardLightParamsTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // Declares only some of the forward parameters: two light positions, for instance, but no
        // third. The index test relies on the others being absent.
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
        // Workers 0 and 1 exist from here on. Tests pass these numbers when they upload, and
        // number 2 serves as the worker that does not exist.
        m_forward.setWorkerCount(2);
    }

    // A render node with the box -1..1 at (x, 0, 0) drawn with the shader.
    PBTreeNodeForRenderList listNode(const char* name, float x)
    {
        auto* node = make<PSSG::PRenderNode>(name);
        const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, 0.0f, 0.0f);
        node->setLocalMatrix(matrix);
        // Nothing walks a scene graph here, so the global matrix is set by hand along with the
        // local one.
        node->setGlobalMatrix(matrix);
        node->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        // The inverse is made from the global matrix, so it is refreshed only after that has been
        // set.
        node->updateInverseGlobalMatrix();
        auto* instance = make<PSSG::PRenderStreamInstance>((std::string(name) + "Instance").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        // Value-initialised, so the links are null and the entry is a complete list of one node
        // until a test sets m_right or m_nextChunk.
        PBTreeNodeForRenderList entry{};
        entry.m_renderInstance = instance;
        entry.m_shaderInstance = m_shader;
        return entry;
    }
    // Gives -1 when the parameter has no value, so a missing one cannot pass for a count of 0.
    float scalar(const char* name) const
    {
        const PSSG::PShaderParameterValue* value = m_shader->getValue(m_shader->getParameterIndex(name));
        return value != nullptr ? value->m_payload.m_floats[0] : -1.0f;
    }
    // Returns a pointer to the floats the instance holds, not a copy, so a later upload can change
    // what is read through it.
    const float* vector(const char* name) const
    {
        const PSSG::PShaderParameterValue* value = m_shader->getValue(m_shader->getParameterIndex(name));
        return value != nullptr ? value->m_payload.m_floats : nullptr;
    }
    // Plants a value no upload in these tests would write, such as 9, to tell "written with 0"
    // from "not written at all".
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
    // Without a task manager nobody else frees the spawned tasks, so the test deletes them, and
    // only after its last use of them.
    static void deleteSpawned(uthTask& spawner)
    {
        for (uint32_t i = 0; i < spawner.getSuccessorCount(); ++i)
            delete spawner.getSuccessor(i);
    }

    // Kept so that a test can create a second instance of the same group.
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
    // A parameter the group does not declare is stored as c_absent, so the upload can skip it
    // without another lookup by name.
    EXPECT_EQ(SFwdLightParamIdCache::c_absent, cache->lightPos[2]);
    EXPECT_EQ(SFwdLightParamIdCache::c_absent, cache->probeTextures1[17]);
    EXPECT_EQ(SFwdLightParamIdCache::c_absent, cache->cubemapPos[0]);
    // The same pointer and a cache size of 1 show that the second call found the first entry
    // instead of adding one.
    EXPECT_EQ(cache, m_forward.getFwdParamIdCache(*m_shader, 0));
    EXPECT_EQ(1u, m_forward.getParamIdCacheSize(0));
    EXPECT_NE(cache, m_forward.getFwdParamIdCache(*m_shader, 1)) << "each worker its own";
    EXPECT_EQ(nullptr, m_forward.getFwdParamIdCache(*m_shader, 2)) << "no such worker";
    m_forward.resetParamIdCaches();
    EXPECT_EQ(0u, m_forward.getParamIdCacheSize(0));
    EXPECT_EQ(0u, m_forward.getParamIdCacheSize(1));
}

TEST_F(dreForwardLightParamsTest, TheLightRenderersShaderRebuildDropsTheForwardIndices)
{
    dreLightRenderer lights;
    dreForwardLightLists& forward = lights.getForwardLists();
    forward.setWorkerCount(1);
    ASSERT_NE(nullptr, forward.getFwdParamIdCache(*m_shader, 0));
    // Indices belong to the shader they were looked up in, so a rebuild of the shaders has to
    // empty the cache.
    lights.buildShaderInstances(nullptr);
    EXPECT_EQ(0u, forward.getParamIdCacheSize(0)) << "looked up again on first use";
}

TEST_F(dreForwardLightParamsTest, ARegisteredListIsSelectedPerChunkAndUploadedOnce)
{
    // Two chunks: the first two nodes near the light, the third far away.
    PBTreeNodeForRenderList nodes[3] = {listNode("a", 0.0f), listNode("b", 1.0f), listNode("c", 500.0f)};
    // m_right joins the nodes within a chunk, and m_nextChunk joins the first node of one chunk to
    // the first of the next. Here a and b form the first chunk and c the second.
    nodes[0].m_right = &nodes[1];
    nodes[0].m_nextChunk = &nodes[2];
    std::vector<dreLightParams> lights(2);
    for (dreLightParams& light : lights)
    {
        light.type = PSSG::PLightNode::c_point;
        light.intensity = 1.0f;
        // A reach of 10 covers a and b from both lights, at 3 and 6 units from the origin, but not
        // c at x = 500.
        light.attenuationData.x = 10.0f;
    }
    lights[0].position = PSSG::PVector4{3.0f, 0.0f, 0.0f, 1.0f};
    lights[1].position = PSSG::PVector4{0.0f, 6.0f, 0.0f, 1.0f};
    lights[1].color = PSSG::PVector4{0.5f, 0.25f, 1.0f, 0.0f};
    // This light is farther from node a than the other, 6 units against 3, so it can come first
    // only through its intensity.
    lights[1].intensity = 100.0f;

    // Plain empty tasks stand in for the real spawner and the list's barrier; they just collect
    // the successors given to them.
    dreEmptyTask spawner("spawner");
    dreEmptyTask finished("finished");
    ASSERT_EQ(0, m_forward.registerLitList(&spawner, &finished, nodes, lights.data(), 2, nullptr));
    ASSERT_EQ(2u, spawner.getSuccessorCount()) << "one task per chunk";
    EXPECT_STREQ("dreForwardLightSelectionTask", spawner.getSuccessor(0)->getName());
    // Each selection task has the barrier as its successor, so work behind the barrier waits until
    // the chunks are done.
    EXPECT_EQ(&finished, spawner.getSuccessor(1)->getSuccessor(0));
    runSpawned(spawner);
    // Records are numbered through the whole list: chunk one fills 0 and 1, and chunk two starts
    // at 2.
    ASSERT_EQ(3u, m_forward.getObjectCount(0));
    const dreLightSelectionData* selections = m_forward.getLightSelections(0);
    EXPECT_EQ(2u, selections[0].count);
    EXPECT_EQ(2u, selections[1].count);
    EXPECT_EQ(0u, selections[2].count) << "the second chunk's node is record 2";
    EXPECT_EQ(&lights[1], selections[0].lights[0]) << "the stronger light first";

    // The shader is shared by the three nodes: the last one (no light)
    // writes last, so upload only the first chunk's first node to look.
    m_forward.uploadForwardObjectParams(*m_shader, 0, 0, nullptr, 12.0f, 7, 0);
    EXPECT_EQ(2.0f, scalar("g_LightCount"));
    const float* position = vector("g_LightPosData[0]");
    ASSERT_NE(nullptr, position);
    // Slot 0 holds the stronger light at (0, 6, 0). The fourth component carries the shadow mode,
    // not a coordinate.
    EXPECT_EQ(0.0f, position[0]);
    EXPECT_EQ(6.0f, position[1]);
    EXPECT_EQ(0.0f, position[3]) << "no shadow";
    const float* colour = vector("g_LightColorData[0]");
    ASSERT_NE(nullptr, colour);
    // The colour goes up multiplied by the intensity: 0.5 * 100 = 50 for red and 0.25 * 100 = 25
    // for green.
    EXPECT_EQ(50.0f, colour[0]);
    EXPECT_EQ(25.0f, colour[1]);
    EXPECT_EQ(0.0f, scalar("g_EnviroCubemapCount"));
    EXPECT_EQ(0.0f, scalar("g_lightProbeVolumeCount"));

    // Without bit 0 of the mask no light goes up.
    m_forward.uploadForwardObjectParams(*m_shader, 0, 1, nullptr, 12.0f, 6, 0);
    EXPECT_EQ(0.0f, scalar("g_LightCount"));

    // The list upload walks all three and clears the registration.
    setCount("g_LightCount", 9.0f);
    m_forward.uploadForwardListParams(nodes, nullptr, 12.0f, 7, 0);
    EXPECT_EQ(0.0f, scalar("g_LightCount")) << "node c, drawn last, has no light";
    EXPECT_EQ(-1, m_forward.findLitList(nodes));
    // The 9 is planted again because the upload just made has overwritten it; if it survives the
    // next call, nothing was written.
    setCount("g_LightCount", 9.0f);
    m_forward.uploadForwardListParams(nodes, nullptr, 12.0f, 7, 0);
    EXPECT_EQ(9.0f, scalar("g_LightCount")) << "a second upload finds no registration";
    PBTreeNodeForRenderList stranger = listNode("stranger", 0.0f);
    m_forward.uploadForwardListParams(&stranger, nullptr, 12.0f, 7, 0);
    EXPECT_EQ(9.0f, scalar("g_LightCount")) << "a list not registered uploads nothing";
    deleteSpawned(spawner);
}

TEST_F(dreForwardLightParamsTest, TheSpawnerRegistersTenLitAndTwoCubemapOnlyLists)
{
    dreRenderList lists;
    dreLightRenderer lights;
    dreForwardLightLists& forward = lights.getForwardLists();
    {
        dreForwardLightSelectionTaskSpawner spawner(lights, &lists, nullptr, false);
        EXPECT_STREQ("dreForwardLightSelectionTaskSpawner", spawner.getName());
        EXPECT_STREQ("Spawn Forward Light Selection Tasks", spawner.getProfileLabel());
        EXPECT_EQ(0x3EF2C2u, spawner.getProfileColor());
        EXPECT_EQ(4, spawner.getPriority());
        EXPECT_EQ(int32_t(UTH_AFFINITY_ATTACHED), spawner.getAffinity());
        // Run directly with no tasks behind it: the lists are empty, but they are registered all
        // the same.
        spawner.doWork(nullptr);
        EXPECT_EQ(10u, forward.getLitListCount());
        EXPECT_EQ(2u, forward.getCubemapListCount());
        EXPECT_EQ(0u, spawner.getSuccessorCount()) << "empty lists spawn nothing";
        // A new frame starts again from entry 0.
        spawner.doWork(nullptr);
        EXPECT_EQ(10u, forward.getLitListCount());
    }
    // The last argument marks a G-buffer view. Its doWork must return before it resets the lists,
    // or the count of ten would not survive.
    dreForwardLightSelectionTaskSpawner view(lights, &lists, nullptr, true);
    view.doWork(nullptr);
    EXPECT_EQ(10u, forward.getLitListCount()) << "the G-buffer views leave the frame's lists alone";
    // An eleventh lit list finds no entry.
    EXPECT_EQ(-1, forward.registerLitList(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
}

// The forward road of one frame: the light renderer's visible lights and
// the shadow renderer's slots and forced light, through the spawner's
// selection tasks, into a forward object's shader parameters.
class dreForwardLightParamsFrameTest : public dreForwardLightParamsTest
{
protected:
    PSSG::PLightNode* addLight(int32_t type, int32_t shadowType, bool cascaded, const PSSG::PMatrix4& world)
    {
        // m_lightNodes owns the node while the renderer's visible list gets the raw pointer. The
        // nodes are held by unique_ptr, so returned pointers stay valid when the vector grows.
        m_lightNodes.push_back(std::make_unique<PSSG::PLightNode>(nullptr, "light"));
        PSSG::PLightNode* light = m_lightNodes.back().get();
        light->m_type = type;
        light->m_shadowType = shadowType;
        light->m_isCascaded = cascaded;
        light->m_intensity = 1.0f;
        // The sun stands 50000 up and its reach exceeds that. Point lights reach 200, which takes
        // in one at 150 units and leaves out one at 5000.
        light->m_attenuation = type == PSSG::PLightNode::c_directional ? 200000.0f : 200.0f;
        light->m_radius = light->m_attenuation;
        light->getGlobalMatrix() = world;
        m_lights.getVisibleLights().push_back(light);
        return light;
    }
    // The shadow selection and the splits of the visible lights, as the
    // shadow tasks make them before the forward passes.
    void selectShadows()
    {
        // Stays empty; the input only needs a list to point at, and both locals live until
        // s_select returns.
        CommonCore::tvVector<PSSG::PLightNode*> forced;
        dreShadowLightSelectionTask::Input input;
        input.m_slots = m_shadows.getShadowLightSlots();
        input.m_visibleLights = &m_lights.getVisibleLights();
        input.m_forcedShadowLights = &forced;
        input.m_forcedLight = m_shadows.getForcedShadowLight();
        input.m_reset = true;
        // The slots have to be filled before the loop below, which computes splits for the light
        // in each slot.
        dreShadowLightSelectionTask::s_select(input);
        PSSG::PCamera view;
        view.getProjection().m_nearPlane = 1.0f;
        view.getProjection().m_farPlane = 100000.0f;
        // The projection is updated from the new planes first, so that the matrices are built from
        // the right values.
        view.updateProjection();
        view.updateMatrices();
        // Starts the frame's splits from nothing. The loop then adds them in slot order, which
        // decides their numbers: a cascaded light in the first slot takes 0 to 4 and the next
        // light 5.
        m_shadows.resetFrame(view, false);
        for (uint32_t i = 0; i < dreShadowRenderer::c_shadowLightSlots; ++i)
        {
            dreShadowRenderer::SShadowLightSlot& slot = m_shadows.getShadowLightSlot(i);
            if (slot.m_light != nullptr)
            {
                ASSERT_TRUE(m_shadows.computeLightSplits(slot.m_light, view, slot, slot.m_splitCount)) << i;
            }
        }
    }
    // Nodes a, b (kind 3, variant 0, one chunk each) and c (kind 8,
    // variant 1) near the origin, drawn with shader.
    void fillLists(PSSG::PShaderInstance* shader)
    {
        const char* names[3] = {"a", "b", "c"};
        for (uint32_t i = 0; i < 3; ++i)
        {
            // The entry only carries the render instance across; insertNode is given the instance
            // and the shader, not this local.
            PBTreeNodeForRenderList entry = listNode(names[i], float(i));
            const int32_t list = dreRenderList::listIndex(i < 2 ? 3 : 8, i < 2 ? 0 : 1);
            ASSERT_TRUE(m_renderLists.getList(list).insertNode(i, entry.m_renderInstance, shader, 1u, 0.0f));
        }
        (void)m_renderLists.getList(dreRenderList::listIndex(3, 0)).flattenIntoChunks(1);
        (void)m_renderLists.getList(dreRenderList::listIndex(8, 1)).flattenIntoChunks(1);
    }
    // The spawner of the frame, run with its selection tasks.
    void runSpawner(bool gBufferView)
    {
        uthTask* spawner = m_lights.createForwardLightSelectionSpawner(&m_renderLists, &m_shadows, gBufferView);
        dreEmptyTask opaque("fwdOpaqueLightSelectionFinished");
        dreEmptyTask alpha("fwdAlphaLightSelectionFinished");
        dreEmptyTask particles("particleCubemapSelectionFinished");
        // The barriers must be attached before doWork, in the order opaque, alpha, particles. The
        // casts give the braced list a single element type.
        for (uthTask* barrier :
             {static_cast<uthTask*>(&opaque), static_cast<uthTask*>(&alpha), static_cast<uthTask*>(&particles)})
            spawner->addSuccessor(barrier);
        spawner->doWork(nullptr);
        // Successors 0 to 2 are the barriers, which live on the stack and must not be deleted. The
        // tasks spawned by doWork start at 3, and a G-buffer view adds none.
        for (uint32_t i = 3; i < spawner->getSuccessorCount(); ++i)
        {
            uthTask* task = spawner->getSuccessor(i);
            // Per chunk: its lights, then its cubemaps and probe volumes.
            const std::string name = task->getName();
            EXPECT_TRUE(name == "dreForwardLightSelectionTask" || name == "dreForwardCubemapSelectionTask" ||
                        name == "dreForwardLightProbeVolumeSelectionTask")
                << name;
            // Each task runs at once on the calling thread, so the selections are complete when
            // this helper returns.
            task->doWork(nullptr);
            delete task;
        }
        delete spawner;
    }
    // The lights node of list (kind, variant) got, in order.
    std::vector<const PSSG::PLightNode*> selected(int32_t kind, int32_t variant, uint32_t node)
    {
        dreForwardLightLists& forward = m_lights.getForwardLists();
        const int32_t entry =
            forward.findLitList(m_renderLists.getList(dreRenderList::listIndex(kind, variant)).getRoot());
        std::vector<const PSSG::PLightNode*> chosen;
        // A list that is not registered, or a node past its end, gives an empty result instead of
        // reading a record that is not there.
        if (entry < 0 || node >= forward.getObjectCount(uint32_t(entry)))
            return chosen;
        const dreLightSelectionData& record = forward.getLightSelections(uint32_t(entry))[node];
        // A light that casts no shadow has no shadowLight to name it, so the mark takes its place
        // and the order can still be compared. The mark is only compared, never dereferenced.
        for (uint32_t i = 0; i < record.count; ++i)
            chosen.push_back(record.lights[i]->shadowLight != nullptr ? record.lights[i]->shadowLight
                                                                      : m_unshadowedMark);
        return chosen;
    }

    dreLightRenderer m_lights;
    dreShadowRenderer m_shadows;
    dreRenderList m_renderLists;
    std::vector<std::unique_ptr<PSSG::PLightNode>> m_lightNodes;
    // Stands for a selected light without shadow.
    const PSSG::PLightNode* const m_unshadowedMark = reinterpret_cast<const PSSG::PLightNode*>(uintptr_t(1));
};

// The last row places the sun 50000 up, and the third turns its local z axis to world y.
PSSG::PMatrix4 sunMatrix() { return PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 50000, 0, 1}}}; }

TEST_F(dreForwardLightParamsFrameTest, TheSpawnerGivesForwardObjectsTheFramesLightsTheForcedShadowLightFirst)
{
    m_shadows.init(nullptr, nullptr, nullptr);
    PSSG::PLightNode* sun =
        addLight(PSSG::PLightNode::c_directional, PSSG::PLightNode::c_shadowOrthogonal, true, sunMatrix());
    PSSG::PLightNode* near = addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowPerspective, false,
                                      PSSG::PMatrix4::translation(0.0f, 0.0f, -20.0f));
    PSSG::PLightNode* far = addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowPerspective, false,
                                     PSSG::PMatrix4::translation(0.0f, 0.0f, -150.0f));
    (void)addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowNone, false,
                   PSSG::PMatrix4::translation(0.0f, 5.0f, 0.0f));
    (void)addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowPerspective, false,
                   PSSG::PMatrix4::translation(0.0f, 0.0f, 5000.0f)); // out of reach
    // The lists are filled once and used by each run below; only the lights and the registrations
    // change.
    fillLists(m_shader);

    // Without a forced light: shadowed first, the cascaded one leading.
    runSpawner(false);
    // The sun leads as the cascaded light, then come the shadowed ones at 20 and 150 units, then
    // the one without a shadow. The light at 5000 units does not appear.
    const std::vector<const PSSG::PLightNode*> plain = {sun, near, far, m_unshadowedMark};
    EXPECT_EQ(plain, selected(3, 0, 0));
    EXPECT_EQ(plain, selected(3, 0, 1)) << "the second chunk's node";
    EXPECT_EQ(plain, selected(8, 1, 0)) << "an alpha list of the second variant";

    // The forced shadow light comes first, even before the cascaded one.
    m_shadows.setForcedShadowLight(far);
    runSpawner(false);
    // Only the forced light moves; the others keep their order behind it.
    const std::vector<const PSSG::PLightNode*> forced = {far, sun, near, m_unshadowedMark};
    EXPECT_EQ(forced, selected(3, 0, 0));
    EXPECT_EQ(forced, selected(8, 1, 0));

    // A light collected later is selected in the next frame: the spawner
    // packs the lights that are visible when it runs.
    (void)addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowNone, false,
                   PSSG::PMatrix4::translation(0.0f, 0.0f, 3.0f));
    runSpawner(false);
    // The four lights from before and the new one, which has no shadow.
    EXPECT_EQ(5u, selected(3, 0, 0).size());

    // In a G-buffer view nothing is selected or registered anew.
    m_lights.getForwardLists().resetRegistrations();
    // The registrations were cleared just before, so a count of 0 afterwards shows that this run
    // added none.
    runSpawner(true);
    EXPECT_EQ(0u, m_lights.getForwardLists().getLitListCount());
}

TEST_F(dreForwardLightParamsFrameTest, TheSpawnerGivesForwardObjectsTheVisibleCubemapsAroundThem)
{
    // A cubemap around the lists' nodes (x = 0 to 2) and one far away, in
    // the order the sort and cull left them.
    std::vector<std::unique_ptr<dnoCubemap>> cubemaps;
    // The far cubemap goes in first, so taking simply the first visible one would fail. The one
    // around the nodes is cubemaps[1].
    for (const float x : {1000.0f, 0.0f})
    {
        cubemaps.push_back(std::make_unique<dnoCubemap>(nullptr, "cube"));
        PSSG::PMatrix4 world = PSSG::PMatrix4::translation(x, 0.0f, 0.0f);
        // A scale of 10 on the diagonal makes the cubemap at the origin large enough for the nodes
        // at x = 0 to 2, while the one at 1000 stays clear of them.
        world.m_rows[0].x = world.m_rows[1].y = world.m_rows[2].z = 10.0f;
        cubemaps.back()->setGlobalMatrix(world);
        m_lights.getVisibleCubemaps().push_back(cubemaps.back().get());
    }
    fillLists(m_shader);
    runSpawner(false);
    dreForwardLightLists& forward = m_lights.getForwardLists();
    for (const auto& [kind, variant] : {std::pair{3, 0}, std::pair{8, 1}})
    {
        const int32_t entry =
            forward.findLitList(m_renderLists.getList(dreRenderList::listIndex(kind, variant)).getRoot());
        ASSERT_GE(entry, 0);
        // The reference is to record 0 of the list: node a in the first list, node c in the
        // second.
        const dreCubemapSelectionData& selection = forward.getCubemapSelections(uint32_t(entry))[0];
        ASSERT_EQ(1u, selection.count) << kind;
        EXPECT_EQ(cubemaps[1].get(), selection.cubemaps[0]);
        // No probe volume is visible here, yet the record exists and reads as empty.
        EXPECT_EQ(0u, forward.getProbeVolumeSelections(uint32_t(entry))[0].count);
    }
    // The renderer holds raw pointers to cubemaps owned by this test's local vector, so they are
    // dropped before the vector is destroyed.
    m_lights.clearVisibleVectors();
}

TEST_F(dreForwardLightParamsFrameTest, AForwardObjectsShadowedLightsTakeTheSplitsInTheDeferredShaderSlots)
{
    std::vector<std::string> names;
    // Expands one format into count names: "g_LightPosData[%i]" with 7 gives g_LightPosData[0] to
    // g_LightPosData[6].
    const auto declare = [&](const char* format, uint32_t count)
    {
        char name[64];
        for (uint32_t i = 0; i < count; ++i)
        {
            std::snprintf(name, sizeof(name), format, int(i));
            names.emplace_back(name);
        }
    };
    declare("g_LightPosData[%i]", 7);
    declare("g_LightShadowIndex[%i]", 7);
    // Nine entries: five for the splits of the cascaded light and one for each of the four other
    // shadowed lights.
    declare("g_ShadowParams[%i]", 9);
    declare("g_ShadowSplitDistances[%i]", 5);
    names.emplace_back("g_LightCount");
    PSSG::PShaderGroup* group = make<PSSG::PShaderGroup>("litGroup", m_database);
    ASSERT_NE(nullptr, group);
    // The array of definitions is sized first, since the loop below fills it in place.
    group->setParameterCount(uint32_t(names.size()));
    for (uint32_t i = 0; i < names.size(); ++i)
    {
        // rfind with position 0 tests whether the name starts with the prefix. The shadow indices
        // and the light count are single floats, the rest four-float values.
        const bool scalar = names[i].rfind("g_LightShadowIndex", 0) == 0 || names[i] == "g_LightCount";
        // Definitions are laid out 16 apart so that they do not overlap: number 7,
        // g_LightShadowIndex[0], starts at 16 * 7 = 112.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  group->getParameterDefinitions()[i].set(
                      CommonCore::tvTag(names[i].c_str()), PSSG::PSHADERPARAM_CONSTANT,
                      uint8_t(scalar ? PSSG::PDATATYPE_FLOAT : PSSG::PDATATYPE_FLOAT4), uint16_t(16 * i), 16, nullptr));
    }
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
    // Comes after the definitions and the pass count are in place, and before an instance is
    // created from the group.
    group->rebuildPassMasks();
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PShaderInstance* lit = PSSG::PShaderInstance::create(group, m_database, "lit", &result);
    ASSERT_NE(nullptr, lit);

    // One cascaded light and four others, all shadowed, and two more
    // without a shadow: seven lights on the object.
    m_shadows.init(nullptr, nullptr, nullptr);
    // The four stand at 100 to 103 units, each a little farther than the last, which fixes their
    // order. The cascaded light is added after them and still has to become light 0.
    for (int i = 0; i < 4; ++i)
        (void)addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowPerspective, false,
                       PSSG::PMatrix4::translation(0.0f, 0.0f, -100.0f - float(i)));
    (void)addLight(PSSG::PLightNode::c_directional, PSSG::PLightNode::c_shadowOrthogonal, true, sunMatrix());
    for (int i = 0; i < 2; ++i)
        (void)addLight(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowNone, false,
                       PSSG::PMatrix4::translation(0.0f, 3.0f + float(i), 0.0f));
    // Must come before runSpawner: the lights packed there take their shadow data from the slots
    // and splits made here.
    selectShadows();
    // Five splits for the cascaded light and one for each of the four others.
    ASSERT_EQ(9u, m_shadows.getSplitCount());
    fillLists(lit);
    runSpawner(false);
    // These are the light renderer's own lists, not the fixture's m_forward, so they need a worker
    // count before the upload as worker 0.
    m_lights.getForwardLists().setWorkerCount(1);
    // Only node a's upload is looked at: the kind-3 list holds a and b, and
    // both share the instance; b is drawn last with the same lights.
    m_lights.uploadForwardListParams(&m_renderLists, 3, &m_shadows, 12.0f, 0);

    // Reads a parameter by its formatted name and gives null if it has no value. For
    // "g_LightCount" the index is an unused extra argument, which snprintf ignores.
    const auto value = [&](const char* format, uint32_t index)
    {
        char name[64];
        std::snprintf(name, sizeof(name), format, int(index));
        const PSSG::PShaderParameterValue* v = lit->getValue(lit->getParameterIndex(CommonCore::tvTag(name)));
        return v != nullptr ? v->m_payload.m_floats : nullptr;
    };
    ASSERT_NE(nullptr, value("g_LightCount", 0));
    // Five lights with a shadow and two without.
    EXPECT_EQ(7.0f, value("g_LightCount", 0)[0]);
    // Light 0 (cascaded, mode 2) owns splits 0..4 in shader slots 0..4;
    // light i = 1..4 (mode 1) names its split, which lands in slot i + 4.
    EXPECT_EQ(2.0f, value("g_LightPosData[%i]", 0)[3]);
    EXPECT_EQ(0.0f, value("g_LightShadowIndex[%i]", 0)[0]);
    std::vector<uint32_t> splits;
    for (uint32_t i = 1; i < 5; ++i)
    {
        EXPECT_EQ(1.0f, value("g_LightPosData[%i]", i)[3]) << i;
        // The split number is stored in the shader as a float and is turned back here to index the
        // splits.
        splits.push_back(uint32_t(value("g_LightShadowIndex[%i]", i)[0]));
    }
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 7, 8}), splits) << "the nearer lights first, as their slots";
    for (uint32_t k = 0; k < 9; ++k)
    {
        // Slots 0 to 4 hold the split of the same number; later ones go through the index a light
        // uploaded. Slot 6 belongs to light 2, so it reads splits[1], which is 6.
        const uint32_t split = k < 5 ? k : splits[k - 5];
        // The first two components of a slot's parameters are the near and far planes of that
        // split's camera.
        const PSSG::PCameraProjection& camera = m_shadows.getSplitViews().m_cameras[split].getProjection();
        ASSERT_NE(nullptr, value("g_ShadowParams[%i]", k));
        EXPECT_FLOAT_EQ(camera.m_nearPlane, value("g_ShadowParams[%i]", k)[0]) << k;
        EXPECT_FLOAT_EQ(camera.m_farPlane, value("g_ShadowParams[%i]", k)[1]) << k;
    }
    // The last split distance is where the fifth split of the cascaded light ends.
    EXPECT_FLOAT_EQ(m_shadows.getSplit(4).m_far, value("g_ShadowSplitDistances[%i]", 4)[0]);
    // Lights 5 and 6 never carry a shadow.
    EXPECT_EQ(0.0f, value("g_LightPosData[%i]", 5)[3]);
    EXPECT_EQ(0.0f, value("g_LightPosData[%i]", 6)[3]);

    // Lights the shadow slots no longer hold upload mode 0 and index 0.
    m_shadows.clearShadowSlots();
    // The first upload ended the list's registration, so the spawner runs again; this time it
    // packs the lights with the slots empty.
    runSpawner(false);
    m_lights.uploadForwardListParams(&m_renderLists, 3, &m_shadows, 12.0f, 0);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(0.0f, value("g_LightPosData[%i]", i)[3]) << i;
        EXPECT_EQ(0.0f, value("g_LightShadowIndex[%i]", i)[0]) << i;
    }
}

TEST_F(dreForwardLightParamsTest, TheSelectionOnWorkersMatchesTheSerialOne)
{
    // 40 nodes in chunks of 8 along x, lights every 10 units.
    std::vector<PBTreeNodeForRenderList> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(listNode(("n" + std::to_string(i)).c_str(), float(i) * 3.0f));
    // The links are set only once the vector has its final size, because push_back may move the
    // nodes and leave pointers into it dangling.
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // Node 7 gets no right neighbour, since it ends its chunk, and neither does the last node
        // of all.
        if ((i + 1) % 8 != 0 && i + 1 < nodes.size())
            nodes[i].m_right = &nodes[i + 1];
        // Chunk heads are 0, 8, 16, 24 and 32. The last gets no link because 32 + 8 is past the
        // end.
        if (i % 8 == 0 && i + 8 < nodes.size())
            nodes[i].m_nextChunk = &nodes[i + 8];
    }
    std::vector<dreLightParams> lights(13);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        lights[i].type = PSSG::PLightNode::c_point;
        // Intensities run 1, 2, 3 and round again, so the selection cannot follow from distance
        // alone.
        lights[i].intensity = 1.0f + float(i % 3);
        lights[i].attenuationData.x = 25.0f;
        lights[i].position = PSSG::PVector4{float(i) * 10.0f, 2.0f, 0.0f, 1.0f};
    }
    // Runs one complete selection with the given number of workers and returns the chosen lights
    // per node. The results are pointers into lights, which does not change between runs, so two
    // results compare directly.
    const auto selections = [&](uint32_t workers)
    {
        std::vector<std::vector<const dreLightParams*>> chosen;
        uthTaskManager* previous = uthTaskManager::s_get();
        uthTaskManager manager;
        // The global manager is replaced for the run, so that the tasks go to these workers, and
        // the previous one is put back at the end.
        uthTaskManager::s_set(&manager);
        manager.initialize(uthTaskManagerDesc{workers, nullptr, 0, nullptr, workers});
        // Frees the entries of the previous run, so that the list is registered as entry 0 again.
        m_forward.resetRegistrations();
        // Both tasks are held until released, so the selection tasks can be hung between them
        // before a worker starts on one.
        auto* start = new uthBarrierTask("spawn");
        auto* finish = new uthWaitableTask("fwdOpaqueLightSelectionFinished");
        EXPECT_EQ(
            0, m_forward.registerLitList(start, finish, nodes.data(), lights.data(), uint32_t(lights.size()), nullptr));
        start->release();
        // Returns once the five chunk tasks in front of it are done, so the records read below are
        // final.
        EXPECT_TRUE(finish->releaseAndWait());
        // The workers stop while their manager is still the global one and before it is destroyed
        // at the end of the lambda.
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
    // Node 20 stands at x = 60, right beside light 6, so it must have lights. This keeps the
    // comparison below from passing on two empty results.
    EXPECT_FALSE(one[20].empty());
    EXPECT_EQ(one, selections(4));
}
TEST_F(dreForwardLightParamsTest, AParticleWithoutCubemapGetsABlackAverage)
{
    PBTreeNodeForRenderList particle = listNode("particle", 0.0f);
    // A visible value in advance, so that black can only come from the upload.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const int32_t index = m_shader->getParameterIndex("g_CubemapAverage");
    (void)m_shader->setVector4(index, grey, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4);
    m_forward.uploadParticleCubemapParams(&particle, 12.0f, 7, 0);
    EXPECT_EQ(0.5f, vector("g_CubemapAverage")[0]) << "not registered: nothing written";
    // Registered, but no cubemap selection is run for it, so the particle's record holds none.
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
    // A second instance of the same group has its own parameter values, so the two threads do not
    // write to the same ones.
    PSSG::PShaderInstance* other = PSSG::PShaderInstance::create(m_group, m_database, "otherInstance", &result);
    ASSERT_NE(nullptr, other);
    // Sized at once, so the addresses taken for m_right in the loop stay valid.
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
    // No tasks and no lights: the list only takes its entry, and its nodes upload a count of 0.
    ASSERT_EQ(0, m_forward.registerLitList(nullptr, nullptr, first.data(), nullptr, 0, nullptr));
    ASSERT_EQ(1, m_forward.registerLitList(nullptr, nullptr, second.data(), nullptr, 0, nullptr));
    // Worker numbers 0 and 1 give each thread its own index cache; sharing one number would have
    // both threads filling the same cache.
    std::thread a([&] { m_forward.uploadForwardListParams(first.data(), nullptr, 12.0f, 7, 0); });
    std::thread b([&] { m_forward.uploadForwardListParams(second.data(), nullptr, 12.0f, 7, 1); });
    // Both threads are joined before the lists or the shader are read again.
    a.join();
    b.join();
    EXPECT_EQ(-1, m_forward.findLitList(first.data()));
    EXPECT_EQ(-1, m_forward.findLitList(second.data()));
    EXPECT_EQ(0.0f, scalar("g_LightCount"));
}
} // namespace
