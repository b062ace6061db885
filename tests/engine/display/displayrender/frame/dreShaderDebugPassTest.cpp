// The shader debug pass on the graphics stand-in: the visualize-debug modes
// switching the debug index (Wireframe, Mip Level, Pixel Density, Default)
// and what each switch copies into the debug-kind passes of the default
// shader groups (and nowhere else), the wireframe index clearing the pass
// value, one rebind per debug-kind pass under the render-context lock, the
// real rebind making the device objects, and the refused requests: no
// debug group, and an index past its passes.
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"

#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "scenegraph/os/PSSGOS.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"
#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace PSSG;
using Tarvel::dreRenderConstants;
using Tarvel::dreShaderDebugPass;

namespace
{
// The debug group's passes are told apart by their line width: pass i
// draws lines i + 1 wide.
constexpr uint32_t c_debugPassCount = 11;

// Records the groups it is asked to rebind and whether the render-context
// lock was held for each.
class CountingDebugPass : public dreShaderDebugPass
{
public:
    std::vector<PShaderGroup*> m_rebound;
    bool m_allLocked = true;
    PRenderInterface* m_lockedDevice = nullptr;

protected:
    void rebind(PShaderGroup* group) override
    {
        m_rebound.push_back(group);
        if (m_lockedDevice == nullptr || m_lockedDevice->getImmediateOwner() != PSSGOS::getCurrentThreadID())
            m_allLocked = false;
    }
};

class dreShaderDebugPassTest : public ExtraDrawTest::ExtraDrawFixture
{
protected:
    void SetUp() override
    {
        ExtraDrawFixture::SetUp();
        dreRenderConstants::s_current = &m_constants;
        m_debug = makeGroup("debugpass", c_debugPassCount);
        for (uint32_t i = 0; i < c_debugPassCount; ++i)
        {
            m_debug->getPass(i)->m_kind = PShaderGroupPass::c_kindDebug;
            m_debug->getPass(i)->m_lineWidth = float(i + 1);
        }
        // Two groups of a default shader file: one with a debug pass after
        // an ordinary one, one with two debug passes; and a debug pass of a
        // file that is not among the defaults.
        PDatabase* engine = PSSGResolverTest::makeDatabase("def_error.pgz");
        PDatabase* other = PSSGResolverTest::makeDatabase("someone_elses.pgz");
        ASSERT_NE(nullptr, engine);
        ASSERT_NE(nullptr, other);
        std::swap(m_database, engine);
        m_mixed = makeGroup("mixed", 2);
        m_twoDebug = makeGroup("twoDebug", 2);
        std::swap(m_database, engine);
        std::swap(m_database, other);
        m_foreign = makeGroup("foreign", 1);
        std::swap(m_database, other);
        for (PShaderGroupPass* pass :
             {m_mixed->getPass(1), m_twoDebug->getPass(0), m_twoDebug->getPass(1), m_foreign->getPass(0)})
            pass->m_kind = PShaderGroupPass::c_kindDebug;
        for (PShaderGroup* group : {m_mixed, m_twoDebug, m_foreign})
            for (uint32_t i = 0; i < group->getPassCount(); ++i)
            {
                group->getPass(i)->m_lineWidth = 50.0f;
                group->getPass(i)->m_passValue = 7;
            }
        m_pass.m_lockedDevice = m_device;
        dreShaderDebugPass::s_instance = &m_pass;
    }
    void TearDown() override
    {
        dreShaderDebugPass::s_instance = nullptr;
        dreRenderConstants::s_current = nullptr;
        ExtraDrawFixture::TearDown();
    }

    // A group of passCount passes, each with the drawing programs.
    PShaderGroup* makeGroup(const char* name, uint32_t passCount)
    {
        PShaderGroup* group = makeDrawGroup(name, 1, false);
        EXPECT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(passCount));
        for (uint32_t i = 1; i < passCount; ++i)
            for (uint32_t stage : {PShaderGroupPass::c_vertex, PShaderGroupPass::c_pixel})
                EXPECT_EQ(PE_RESULT_NO_ERROR,
                          group->getPass(i)->setProgram(stage, group->getPass(0)->getProgram(stage), group, nullptr));
        return group;
    }

    // The line widths and pass values of the engine groups' passes, in
    // order: "width/value".
    std::vector<std::string> engineStates() const
    {
        std::vector<std::string> states;
        for (PShaderGroup* group : {m_mixed, m_twoDebug})
            for (uint32_t i = 0; i < group->getPassCount(); ++i)
                states.push_back(std::to_string(int(group->getPass(i)->m_lineWidth)) + "/" +
                                 std::to_string(group->getPass(i)->m_passValue));
        return states;
    }
    void resetPassValues()
    {
        for (PShaderGroup* group : {m_mixed, m_twoDebug})
            for (uint32_t i = 0; i < group->getPassCount(); ++i)
                group->getPass(i)->m_passValue = 7;
    }

    dreRenderConstants m_constants;
    CountingDebugPass m_pass;
    PShaderGroup* m_debug = nullptr;
    PShaderGroup* m_mixed = nullptr;
    PShaderGroup* m_twoDebug = nullptr;
    PShaderGroup* m_foreign = nullptr;
};

TEST_F(dreShaderDebugPassTest, ModesSwitchTheDebugPassesOfTheDefaultShaderGroups)
{
    m_pass.init(m_device, m_debug);
    Tarvel::drePostProcManager post;
    auto rebinds = [&](PShaderGroup* group)
    { return std::count(m_pass.m_rebound.begin(), m_pass.m_rebound.end(), group); };

    post.setVisualizeDebug(2, 0); // Wireframe: index 1, pass values cleared
    EXPECT_EQ(1u, m_constants.shaderDebugPassIndex);
    EXPECT_EQ((std::vector<std::string>{"50/7", "2/0", "2/0", "2/0"}), engineStates());
    EXPECT_EQ(3u, m_pass.m_rebound.size());
    EXPECT_EQ(1, rebinds(m_mixed));
    EXPECT_EQ(2, rebinds(m_twoDebug)) << "a group is rebound once per debug pass it holds";
    EXPECT_TRUE(m_pass.m_allLocked);
    EXPECT_EQ(50.0f, m_foreign->getPass(0)->m_lineWidth) << "only the default shader files are rewritten";
    EXPECT_EQ(m_debug->getPass(1)->getProgram(PShaderGroupPass::c_vertex),
              m_twoDebug->getPass(0)->getProgram(PShaderGroupPass::c_vertex))
        << "the programs come with the states";

    resetPassValues();
    post.setVisualizeDebug(23, 0); // Mip Level: pass 5, pass values kept
    EXPECT_EQ(5u, m_constants.shaderDebugPassIndex);
    EXPECT_EQ((std::vector<std::string>{"50/7", "6/7", "6/7", "6/7"}), engineStates());
    EXPECT_EQ(6u, m_pass.m_rebound.size());

    post.setVisualizeDebug(22, 0); // Pixel Density shares index 5
    EXPECT_EQ(5u, m_constants.shaderDebugPassIndex);
    EXPECT_EQ(6u, m_pass.m_rebound.size()) << "the same index changes nothing";

    post.setVisualizeDebug(2, 0);
    post.setVisualizeDebug(0, 0); // Default after Wireframe: pass 0
    EXPECT_EQ(0u, m_constants.shaderDebugPassIndex);
    EXPECT_EQ(0u, m_pass.getDebugIndex());
    EXPECT_EQ((std::vector<std::string>{"50/7", "1/0", "1/0", "1/0"}), engineStates());
    EXPECT_EQ(12u, m_pass.m_rebound.size());
    EXPECT_TRUE(m_pass.m_allLocked);
}

TEST_F(dreShaderDebugPassTest, TheRebindMakesTheDeviceObjectsFromTheNewPasses)
{
    dreShaderDebugPass pass;
    pass.init(m_device, m_debug);
    pass.setDebugMode(3);
    for (PShaderGroup* group : {m_mixed, m_twoDebug})
    {
        EXPECT_NE(nullptr, group->getPlatformData()) << group->getName();
        EXPECT_EQ(0u, group->getDirtyFlags() & PRenderDeviceBound::c_dirtyCreate) << group->getName();
    }
    EXPECT_EQ(nullptr, m_foreign->getPlatformData());
}

TEST_F(dreShaderDebugPassTest, WithoutADebugGroupOrForAnIndexPastItsPassesNothingChanges)
{
    const std::vector<std::string> before = engineStates();
    // Before init, and after an init on a device whose "debugpass" did not
    // load.
    m_pass.setDebugMode(1);
    m_pass.init(m_device);
    EXPECT_EQ(nullptr, m_pass.getDebugGroup());
    m_pass.setDebugMode(1);
    m_pass.init(m_device, m_debug);
    m_pass.setDebugMode(c_debugPassCount);
    EXPECT_EQ(0u, m_pass.getDebugIndex());
    EXPECT_EQ(0u, m_constants.shaderDebugPassIndex);
    EXPECT_EQ(before, engineStates());
    EXPECT_TRUE(m_pass.m_rebound.empty());
    // The last pass is still taken.
    m_pass.setDebugMode(c_debugPassCount - 1);
    EXPECT_EQ(c_debugPassCount - 1, m_pass.getDebugIndex());
}

} // namespace
