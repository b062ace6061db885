// dreParticleRenderTasksTest.cpp
// The particle passes on the graphics stand-in: the chunk tasks and pass
// targets the two command-list spawners record at particle quality 1 and 2,
// nothing while the debug view is shown; the render tasks' clears (alpha 1
// for the alpha targets, 0 for the additive ones), copies and last binding,
// and the three unlit passes alone under the debug view.
#include "engine/display/displayrender/draw/dreParticleRenderTasks.h"

#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <algorithm>
#include <sstream>

using namespace SceneTaskTest;

namespace
{
using R = dreDeferredRenderer;
using S = dreParticlesCommandListTaskSpawner;

// Runs the particle spawners and render tasks directly on the main worker and checks what they
// leave behind: chunk tasks, command list bindings, logged calls and target texels. A test sets
// the quality first, since that resizes the targets, then prepares the sets for inline tasks or
// command lists, and only then runs spawners or a render task. Expected and found chunk tasks are
// compared as text lines of the same format. For the clears, the targets are first filled with a
// value that no clear writes, so an untouched target can be told from a cleared one.
constexpr uint64_t bit(uint32_t n) { return uint64_t(1) << n; }

// The renderer's sets in the spawner's order.
constexpr uint32_t c_sets[7] = {R::CLS_PARTICLES0, R::CLS_PARTICLES1, R::CLS_PARTICLES2, R::CLS_PARTICLES3,
                                R::CLS_PARTICLES4, R::CLS_PARTICLES5, R::CLS_PARTICLES6};

class dreParticleRenderTasksTest : public SceneTaskFixture
{
protected:
    // The quality has to reach both the options and the target manager, and resize comes last so
    // that it works with the new qualities. Target pointers should be read from the manager after
    // this call, as the tests do.
    void setQuality(int32_t quality)
    {
        m_options->setParticleQuality(quality);
        dreRenderTargetQualities qualities;
        qualities.m_shadowQuality = 0;
        qualities.m_particleQuality = quality;
        m_targets->setQualities(qualities);
        ASSERT_EQ(0, m_targets->resize(m_device, c_width, c_height, 1.0f, 1.0f));
    }
    // Takes the spawner's own set number and maps it through c_sets to the renderer's number, so
    // the order of that table must match the SET_ constants.
    dreCommandListSet* set(uint32_t which) { return &m_renderer->getCommandListSet(c_sets[which]); }
    // Returns a reference to the array itself, which keeps its length of 7 in the type that the
    // render task's constructor is handed. The array is a member, so it outlives the task, and it
    // is filled anew on each call.
    dreCommandListSet* const (&sets())[7]
    {
        for (uint32_t i = 0; i < 7; ++i)
            m_sets[i] = set(i);
        return m_sets;
    }
    void runSpawners(float renderScale)
    {
        const dreViewSet* views = &m_renderer->getViewSet();
        // The opaque spawner is not handed the renderer, while the other one is; the debug view is
        // switched on the renderer.
        std::vector<dreCommandListTaskSpawner*> spawners = {
            new dreParticlesOpaqueCommandListTaskSpawner(&m_renderer->getCommandListSet(R::CLS_OPAQUE_PARTICLES),
                                                         m_lists.get(), views, renderScale),
            new dreParticlesCommandListTaskSpawner(set(S::SET_ALPHA_LIT), set(S::SET_REFRACTION), set(S::SET_ADD_UNLIT),
                                                   set(S::SET_ADD_NOAA_UNLIT), set(S::SET_ADD_HDR),
                                                   set(S::SET_ADD_HDR_NOAA), set(S::SET_ALPHA_UNLIT), m_lists.get(),
                                                   views, 12.0f, renderScale, m_renderer.get())};
        for (dreCommandListTaskSpawner* spawner : spawners)
        {
            EXPECT_EQ(c_dreSpawnerPriority, spawner->getPriority());
            // The spawner is run by a direct call instead of being queued, so its tasks or command
            // lists can be checked as soon as this function returns. It was made with new and is
            // released through the task manager.
            spawner->doWork(mainWorker());
            uthTaskManager::destroyTask(spawner);
        }
    }
    // The chunk tasks behind an inline set's barrier: name, colour, pass,
    // list and mask.
    std::vector<std::string> inlineTasksOf(dreCommandListSet& set)
    {
        std::vector<std::string> tasks;
        // A set without a barrier gives an empty result, which is also what the debug view check
        // expects to see.
        uthBarrierTask* barrier = set.getInlineBarrier();
        // Successors of another type are passed over by the cast, so the result holds chunk tasks
        // alone, in the order they were attached.
        for (uint32_t i = 0; barrier != nullptr && i < barrier->getSuccessorCount(); ++i)
            if (auto* task = dynamic_cast<dreRenderListChunkTask*>(barrier->getSuccessor(i)))
            {
                const dreListRef list = listOf(task->getChunk());
                std::ostringstream text;
                // The stream goes back to decimal after the colour, or the pass, list and mask
                // would be printed in hex as well.
                text << task->getName() << " " << std::hex << task->getProfileColor() << std::dec << " pass "
                     << task->getStatisticsPass() << " list " << list.m_kind << "." << list.m_variant << " mask "
                     << task->getPassMask();
                tasks.push_back(text.str());
            }
        return tasks;
    }
    // Must print exactly as inlineTasksOf does. For the opaque task with kind 9, variant 0 and bit
    // 15 the line ends in "901415 pass 7 list 9.0 mask 32768". The pass is fixed at 7 because all
    // the expected tasks share it.
    static std::string row(const char* name, uint32_t colour, int32_t kind, int32_t variant, uint64_t mask)
    {
        std::ostringstream text;
        text << name << " " << std::hex << colour << std::dec << " pass 7 list " << kind << "." << variant << " mask "
             << mask;
        return text.str();
    }
    // Every particle target holds a value no clear of the task writes.
    void soil()
    {
        dreRenderTargetManager& t = *m_targets;
        // 0.5 is neither 0 nor 1, so a target the task does not clear reads as "other" in texelOf.
        for (PSSG::PRenderTarget* target :
             {t.m_particlesAlphaHDR, t.m_particlesAlphaLDR, t.m_particlesAdditive[0], t.m_particlesAdditive[1],
              t.m_particlesAdditiveNoExpose[0], t.m_particlesAdditiveNoExpose[1]})
            clearTarget(target, 0.5f);
        // Drops the clears made here from the log, so they are not counted as the task's own.
        sent();
    }
    // The first texel of target: "alpha 1" (16-bit floats 0, 0, 0, 1),
    // "zero", or "other".
    std::string texelOf(PSSG::PRenderTarget* target)
    {
        const bool wide = target->getTexelFormat() == 20; // r16g16b16a16f
        const std::vector<uint8_t> texel = firstTexelBytes(target, wide ? 8 : 4);
        // This has to come before the zero test: all_of is true for an empty range, so a failed
        // read would otherwise pass as "zero".
        if (texel.empty())
            return "none";
        if (std::all_of(texel.begin(), texel.end(), [](uint8_t b) { return b == 0; }))
            return "zero";
        static const uint8_t s_alphaOne[8] = {0, 0, 0, 0, 0, 0, 0x00, 0x3C};
        // The format is tested first, so a 4-byte texel can never be reported as "alpha 1"; the
        // checks for that answer thus also require the 16-bit float format.
        if (wide && std::equal(texel.begin(), texel.end(), s_alphaOne))
            return "alpha 1";
        return "other";
    }
    // Takes over the task and destroys it, so a caller must read anything it needs from the task
    // beforehand. The log is emptied first, and the result then covers this one run.
    Log runTask(dreRenderTask* task)
    {
        sent();
        task->doWork(mainWorker());
        uthTaskManager::destroyTask(task);
        return effects();
    }

    // Storage behind sets(); the pointers belong to the renderer.
    dreCommandListSet* m_sets[7] = {};
};
} // namespace

TEST_F(dreParticleRenderTasksTest, TheSpawnersRecordTheirPassesOnTheirTargets)
{
    startWorkers(0);
    fillAll();
    for (int32_t quality : {1, 2})
    {
        SCOPED_TRACE("particle quality " + std::to_string(quality));
        // Comes before the table of passes is built, because the table copies target pointers that
        // the resize may replace.
        setQuality(quality);
        dreRenderTargetManager& t = *m_targets;
        // The depth that most of the passes share depends on the quality: the refraction depth at
        // 2, the particle depth at 1.
        PSSG::PRenderTarget* const depth = quality >= 2 ? t.m_refractionDepth : t.m_particleDepth;

        // Inline: the chunk tasks of each set.
        prepareSets(true);
        runSpawners(1.0f);
        const char* const opaque = "Particle Opaque Cmd List Task";
        // One chunk task for each variant of list 9, both with the same mask.
        EXPECT_EQ(
            (std::vector<std::string>{row(opaque, 0x901415, 9, 0, bit(15)), row(opaque, 0x901415, 9, 1, bit(15))}),
            inlineTasksOf(m_renderer->getCommandListSet(R::CLS_OPAQUE_PARTICLES)));
        // One table serves both halves of the round: the inline half uses name, colour, kind and
        // mask, the command list half uses the depth and colour target.
        struct Pass
        {
            uint32_t m_set;
            const char* m_name;
            uint32_t m_colour;
            int32_t m_kind;
            uint64_t m_mask;
            PSSG::PRenderTarget* m_depth;
            PSSG::PRenderTarget* m_target;
        };
        // The two NoAA passes are expected without a depth target. Refraction differs from the
        // rest: it draws into the lit scene with that scene's depth at either quality.
        const Pass passes[] = {
            {S::SET_ALPHA_LIT, "Particle Alpha Lit Cmd List Task", 0x901415, 13, bit(24), depth, t.m_particlesAlphaHDR},
            {S::SET_ADD_HDR, "Particle Add HDR Cmd List Task", 0x549BFF, 28, bit(41), depth, t.m_particlesAdditive[0]},
            {S::SET_ADD_HDR_NOAA, "Particle Add HDR NoAA Cmd List Task", 0x549BFF, 29, bit(41), nullptr,
             t.m_particlesAdditive[1]},
            {S::SET_REFRACTION, "Refraction Cmd List Task", 0x549BFF, 30, bit(50), t.m_lightedSceneDepth,
             t.m_lightedHdr},
            {S::SET_ADD_UNLIT, "Particle Add Unlit Cmd List Task", 0x549BFF, 10, bit(22), depth,
             t.m_particlesAdditiveNoExpose[0]},
            {S::SET_ADD_NOAA_UNLIT, "Particle Add NoAA Unlit Cmd List Task", 0x549BFF, 11, bit(22), nullptr,
             t.m_particlesAdditiveNoExpose[1]},
            {S::SET_ALPHA_UNLIT, "Particle Alpha Unlit Cmd List Task", 0x549BFF, 12, bit(23), depth,
             t.m_particlesAlphaLDR},
        };
        for (const Pass& pass : passes)
            EXPECT_EQ((std::vector<std::string>{row(pass.m_name, pass.m_colour, pass.m_kind, 0, pass.m_mask),
                                                row(pass.m_name, pass.m_colour, pass.m_kind, 1, pass.m_mask)}),
                      inlineTasksOf(*set(pass.m_set)));

        // Command lists: each starts with its pass's targets at the scaled
        // size of its first target.
        prepareSets(false);
        // A scale other than 1 is needed here, or the viewport check below could not tell a scaled
        // size from the full one.
        runSpawners(0.5f);
        for (const Pass& pass : passes)
        {
            SCOPED_TRACE(pass.m_name);
            dreCommandListSet& recorded = *set(pass.m_set);
            // Two lists, as there are two variants; the binding is checked on the first of them.
            ASSERT_EQ(2u, recorded.getCommandListCount());
            const PSSG::PDX11CommandBinding* binding =
                PSSG::PDX11RenderDevice::getCommandBinding(recorded.getCommandListArray()[0]);
            ASSERT_NE(nullptr, binding);
            EXPECT_EQ(pass.m_depth, binding->getTargets().m_depth);
            EXPECT_EQ(pass.m_target, binding->getTargets().m_colour[0]);
            // The viewport follows the first target bound, which is the depth if there is one.
            // SET_ADD_HDR_NOAA has none, so its width comes from m_particlesAdditive[1], scaled by
            // 0.5.
            PSSG::PRenderTarget* sized = pass.m_depth != nullptr ? pass.m_depth : pass.m_target;
            EXPECT_EQ(PSSG::scaledViewport(sized, 0.5f).m_width, binding->getTargets().m_viewport.m_width);
        }
        // Gives the manager time to work off what is pending before the sets are prepared again
        // and the next round resizes the targets.
        m_manager->workFor(10000.0, false);
        prepareSets(false);
    }

    // The debug view spawns no transparent pass.
    prepareSets(true);
    m_renderer->setDebugView(true);
    runSpawners(1.0f);
    // Covers the seven sets of c_sets; the opaque particle set is not among them and is not
    // checked here.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_TRUE(inlineTasksOf(*set(i)).empty()) << "set " << i;
    m_renderer->setDebugView(false);
    prepareSets(true);
}

TEST_F(dreParticleRenderTasksTest, TheRenderTaskClearsAlphaTo1AndAdditiveTo0)
{
    startWorkers(0);
    for (int32_t quality : {1, 2})
    {
        SCOPED_TRACE("particle quality " + std::to_string(quality));
        setQuality(quality);
        // The sets are prepared but no spawner runs after it, so no draws are queued and the log
        // shows the task's own clears and copies.
        prepareSets(true);
        soil();
        dreRenderTargetManager& t = *m_targets;
        const Log log = runTask(new dreRenderParticlesTask(m_lists.get(), m_renderer->getViewSet(), 1.0f, nullptr,
                                                           nullptr, nullptr, nullptr, sets(), m_renderer.get()));
        // Quality 2 copies the scene depth into the particle depth; both
        // copy the G-buffer depth into the refraction depth.
        const size_t copies = size_t(std::count(log.begin(), log.end(), "CopyResource()"));
        EXPECT_EQ(quality >= 2 ? 2u : 1u, copies);
        // Two alpha targets and four additive ones, each cleared once.
        EXPECT_EQ(6, std::count(log.begin(), log.end(), "ClearRenderTargetView()"));
        EXPECT_EQ("alpha 1", texelOf(t.m_particlesAlphaHDR));
        EXPECT_EQ("alpha 1", texelOf(t.m_particlesAlphaLDR));
        for (PSSG::PRenderTarget* additive : {t.m_particlesAdditive[0], t.m_particlesAdditive[1],
                                              t.m_particlesAdditiveNoExpose[0], t.m_particlesAdditiveNoExpose[1]})
            EXPECT_EQ("zero", texelOf(additive)) << additive->getName();
        // The last pass: the unlit alpha particles over the particle depth.
        EXPECT_EQ(t.m_particleDepth, m_list->getTargets().m_depth);
        EXPECT_EQ(t.m_particlesAlphaLDR, m_list->getTargets().m_colour[0]);
    }
}

TEST_F(dreParticleRenderTasksTest, UnderTheDebugViewOnlyTheUnlitPassesRunWithoutDepth)
{
    startWorkers(0);
    // Quality 2 is the case with two depth copies in the normal view, so their absence from the
    // log below is telling.
    setQuality(2);
    prepareSets(true);
    soil();
    // Switched on after the targets are soiled and before the task is made, so it holds for both
    // the task's constructor and its run.
    m_renderer->setDebugView(true);
    dreRenderTargetManager& t = *m_targets;
    const Log log = runTask(new dreRenderParticlesTask(m_lists.get(), m_renderer->getViewSet(), 1.0f, nullptr, nullptr,
                                                       nullptr, nullptr, sets(), m_renderer.get()));
    // The whole log is compared, not counted: three colour clears and nothing else, so neither a
    // copy nor a depth clear has been made.
    EXPECT_EQ((Log{"ClearRenderTargetView()", "ClearRenderTargetView()", "ClearRenderTargetView()"}), log);
    EXPECT_EQ("zero", texelOf(t.m_particlesAdditiveNoExpose[0]));
    EXPECT_EQ("zero", texelOf(t.m_particlesAdditiveNoExpose[1]));
    EXPECT_EQ("alpha 1", texelOf(t.m_particlesAlphaLDR));
    // The lit and HDR targets are left as they were.
    EXPECT_EQ("other", texelOf(t.m_particlesAlphaHDR));
    // "other" means that the 0.5 written by soil is still there.
    EXPECT_EQ("other", texelOf(t.m_particlesAdditive[0]));
    EXPECT_EQ(nullptr, m_list->getTargets().m_depth);
    EXPECT_EQ(t.m_particlesAlphaLDR, m_list->getTargets().m_colour[0]);
    m_renderer->setDebugView(false);
}

TEST_F(dreParticleRenderTasksTest, TheOpaqueTaskPlaysIntoTheGBuffer)
{
    startWorkers(0);
    fillAll();
    prepareSets(true);
    // The spawners run at scale 1 while the task is given 0.5, so the halved viewport at the end
    // comes from the task's own scale.
    runSpawners(1.0f);
    dreRenderTargetManager& t = *m_targets;
    auto* task = new dreRenderParticlesOpaqueTask(m_lists.get(), PSSG::PCamera(), 0.5f,
                                                  &m_renderer->getCommandListSet(R::CLS_OPAQUE_PARTICLES));
    // Read before runTask, which destroys the task.
    EXPECT_EQ(UTH_AFFINITY_ATTACHED, task->getAffinity());
    // The two variants are drawn in order, and as the whole log is compared, the task neither
    // clears nor copies anything on the way.
    EXPECT_EQ((Log{drawOf(9, 0), drawOf(9, 1)}), runTask(task));
    EXPECT_EQ(t.m_depth, m_list->getTargets().m_depth);
    EXPECT_EQ(t.m_gBuffer[0], m_list->getTargets().m_colour[0]);
    EXPECT_EQ(t.m_gBuffer[2], m_list->getTargets().m_colour[2]);
    // An empty slot 3 shows that the colour targets stop after the third G-buffer target.
    EXPECT_EQ(nullptr, m_list->getTargets().m_colour[3]);
    EXPECT_EQ(PSSG::scaledViewport(t.m_depth, 0.5f).m_width, m_list->getViewport().m_width);
    prepareSets(true);
}
