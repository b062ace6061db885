// The scene graph's process-wide start and stop: two full cycles in one
// process, the state each leaves, the order of the steps that can be
// watched (modules and the modifier-network entries), failures that stop
// the start, and stops that may be repeated.
#include "scenegraph/init/PSSGInitialise.h"

#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGPagedStackAllocator.h"
#include "scenegraph/os/PSSGThreadPool.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"
#include "scenegraph/render/PSSGExtraDdsHandler.h"
#include "scenegraph/render/PSSGRenderLayer.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace PSSG;

namespace
{
std::vector<std::string> g_log;
PResult g_networksResult = PE_RESULT_NO_ERROR;

PResult logWorkMemory()
{
    g_log.push_back("work memory");
    return PE_RESULT_NO_ERROR;
}
void logEndWorkMemory() { g_log.push_back("end work memory"); }
void logEndJobs() { g_log.push_back("end jobs"); }
PResult logNetworks()
{
    g_log.push_back("networks");
    return g_networksResult;
}
void logClearNetworks() { g_log.push_back("clear networks"); }

// A utility module that records its calls; it may refuse to start.
class LoggingModule : public PUtilityRegistration
{
public:
    LoggingModule(const char* name, uint32_t priority, PResult startResult = PE_RESULT_NO_ERROR)
        : PUtilityRegistration(name, priority), m_startResult(startResult)
    {
        PUtilityRegistration::s_register(*this);
    }
    PResult start() override
    {
        g_log.push_back(std::string("start ") + getName());
        return m_startResult;
    }
    PResult stop() override
    {
        g_log.push_back(std::string("stop ") + getName());
        return PE_RESULT_NO_ERROR;
    }

private:
    PResult m_startResult;
};

class PSSGInitialiseTest : public InitialiseTest::KitFixture
{
protected:
    static void TearDownTestSuite()
    {
        KitFixture::TearDownTestSuite();
        setModifierNetworkLifecycle(PModifierNetworkLifecycle{});
    }
    void SetUp() override
    {
        g_log.clear();
        g_networksResult = PE_RESULT_NO_ERROR;
        setModifierNetworkLifecycle(
            PModifierNetworkLifecycle{&logWorkMemory, &logEndWorkMemory, &logEndJobs, &logNetworks, &logClearNetworks});
    }
    void TearDown() override
    {
        KitFixture::TearDown();
        setModifierNetworkLifecycle(PModifierNetworkLifecycle{});
    }

    // The entries of g_log that are in wanted, in log order.
    static std::vector<std::string> logOf(const std::vector<std::string>& wanted)
    {
        std::vector<std::string> result;
        for (const std::string& entry : g_log)
        {
            for (const std::string& name : wanted)
            {
                if (entry == name)
                    result.push_back(entry);
            }
        }
        return result;
    }
};

// What a running scene graph offers, checked after each of two starts; each
// stop takes back what the start made (ASan reports anything left).
TEST_F(PSSGInitialiseTest, StartsAndStopsTwiceInOneProcess)
{
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        SCOPED_TRACE(cycle);
        g_log.clear();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()) << PError::getLastError();
        ASSERT_TRUE(isInitialized());
        EXPECT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()) << "a second start answers 0";
        EXPECT_EQ(1, std::count(g_log.begin(), g_log.end(), "networks")) << "and makes nothing again";

        EXPECT_NE(nullptr, PRenderDataType::find("VertexIndex"));
        EXPECT_EQ(nullptr, PRenderDataType::find("VertexIndexWithRestart"));
        EXPECT_NE(nullptr, PAnimationKeyDataType::find("RotationPiHalf"));
        EXPECT_NE(nullptr, PModifier::find("Skin"));
        EXPECT_NE(nullptr, PModifier::find("11_11_10ToFloat3"));
        EXPECT_EQ(2048u, PThreadPool::getJobCapacitySetting());
        EXPECT_EQ(102400u, PThreadPool::getStackSizeSetting());
        EXPECT_GE(getSystemInfo().m_processorCount, 1u);
        ASSERT_NE(nullptr, getFrameScratchAllocator());
        EXPECT_NE(nullptr, getFrameScratchAllocator()->allocate(64));
        EXPECT_NE(nullptr, PLinkRequestBase::s_freeList);
        EXPECT_TRUE(PJointNode::s_element.isTypeOf(&PNode::s_element)) << "the type tables are built";

        // Camera nodes are not pooled; joints come 700 at a time.
        EXPECT_EQ(0, PCameraNode::s_element.getObjectSize());
        EXPECT_EQ(700, PJointNode::s_element.getPoolGrowth());
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        const uint32_t id = PLinkResolver::createDatabase("initialiseTest", nullptr, &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result);
        {
            PDatabaseWriteLock lock(id, false);
            PDatabase* database = lock.getDatabase();
            ASSERT_NE(nullptr, database);
            for (const PElement* type : {&PCameraNode::s_element, &PJointNode::s_element})
            {
                PObject* object = database->createObject(type, type->getName(), &result);
                ASSERT_NE(nullptr, object) << type->getName() << " " << result;
                EXPECT_EQ(PE_RESULT_NO_ERROR, database->addObject(object));
            }
        }
        // A layer made at run time and a semantic made at run time go with
        // the stop.
        ASSERT_NE(nullptr, findOrCreateLayer("initialiseTestLayer", true));
        ASSERT_NE(nullptr, PUserAttributeSemantic::findOrCreate("initialiseTestSemantic"));

        PSSG::terminate();
        EXPECT_FALSE(isInitialized());
        EXPECT_EQ(nullptr, getFrameScratchAllocator());
        EXPECT_EQ(nullptr, PLinkRequestBase::s_freeList);
        EXPECT_EQ(nullptr, PModifier::find("Skin"));
        EXPECT_EQ(nullptr, findOrCreateLayer("initialiseTestLayer", false));
        EXPECT_EQ(0, PUserAttributeSemantic::getDynamicCount());
        EXPECT_EQ(0u, PLinkResolver::getDatabaseCount());
        EXPECT_NE(nullptr, PRenderDataType::find("VertexIndex")) << "render types stay registered";
    }
}

// The modifier-network entries and the modules run at their places in the
// start and the stop; file I/O stops last.
TEST_F(PSSGInitialiseTest, StepsRunInTheirOrder)
{
    LoggingModule module("initialiseTestModule", 300);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()) << PError::getLastError();
    EXPECT_EQ(logOf({"work memory", "start initialiseTestModule", "networks"}),
              (std::vector<std::string>{"work memory", "start initialiseTestModule", "networks"}));
    g_log.clear();
    PSSG::terminate();
    EXPECT_EQ(logOf({"end jobs", "stop initialiseTestModule", "clear networks", "end work memory"}),
              (std::vector<std::string>{"end jobs", "stop initialiseTestModule", "clear networks", "end work memory"}));
}

// A module that fails stops the start with its code: the modules after it
// stay unstarted and the built-in networks are not made; a failure to make
// them fails the start too. Both leave the scene graph stopped, and a later
// start succeeds.
TEST_F(PSSGInitialiseTest, AFailingStepEndsTheStartWithItsCode)
{
    LoggingModule after("initialiseTestAfter", 300);
    {
        LoggingModule failing("initialiseTestFailing", 299, PE_RESULT_OUT_OF_MEMORY);
        EXPECT_EQ(PE_RESULT_OUT_OF_MEMORY, PSSG::initialize());
        EXPECT_FALSE(isInitialized());
        EXPECT_EQ(logOf({"start initialiseTestFailing", "start initialiseTestAfter", "networks"}),
                  (std::vector<std::string>{"start initialiseTestFailing"}));
    }
    g_log.clear();
    g_networksResult = PE_RESULT_UNKNOWN_ERROR;
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, PSSG::initialize());
    EXPECT_FALSE(isInitialized());
    EXPECT_NE(std::string::npos, std::string(PError::getLastError()).find("built-in modifier networks"));

    g_networksResult = PE_RESULT_NO_ERROR;
    EXPECT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()) << PError::getLastError();
    EXPECT_TRUE(isInitialized());
}

// A stop without a start touches nothing; every part's own stop may run
// again after the whole stop, and a new start still works.
TEST_F(PSSGInitialiseTest, StopsMayBeRepeated)
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkRequestBase::initialize(100));
    PSSG::terminate();
    EXPECT_NE(nullptr, PLinkRequestBase::s_freeList) << "not initialised: nothing is stopped";
    PLinkRequestBase::terminate();

    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()) << PError::getLastError();
    PSSG::terminate();
    PSSG::terminate();
    PLinkResolver::terminate();
    PDatabase::destroyInternalDatabase();
    PDatabase::terminate();
    PDatabase::terminateSentinelPool();
    PObject::terminateUserDataPool();
    PShaderParameterValue::terminatePool();
    PLinkRequestBase::terminate();
    PCloneLinkRequestBase::terminate();
    PAnimationChannel::terminateRegistry();
    PElement::terminateAttributeIndexTable();
    PElement::terminateListableTypes();
    PBuiltInModifiers::unregisterAll();
    Extra::unregisterDdsTextureHandler();
    removeRunTimeLayers();
    PUserAttributeSemantic::destroyDynamic();
    PThreadPool::destroyStripedPool();
    PUtilityRegistration::s_stopAllButFileIO();
    PUtilityRegistration::s_stopFileIO();

    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()) << PError::getLastError();
    EXPECT_TRUE(isInitialized());
}
} // namespace
