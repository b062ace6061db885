// PSSGInitialiseTestSupport.h
// What the suites that start the whole scene graph share: the start leaves
// the built-in render and animation-key types registered for good, so a
// suite that found none registers none for the suites after it, and the
// worker-pool settings go back to what the suite found; every test ends
// with the scene graph stopped.
#pragma once

#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/os/PSSGThreadPool.h"

#include <gtest/gtest.h>

namespace InitialiseTest
{
class KitFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_ownRenderTypes = PSSG::PRenderDataType::find("Vertex") == nullptr;
        s_ownKeyTypes = PSSG::PAnimationKeyDataType::find("Time") == nullptr;
        s_jobCapacity = PSSG::PThreadPool::getJobCapacitySetting();
        s_scratchSize = PSSG::PThreadPool::getScratchSizeSetting();
        s_stackSize = PSSG::PThreadPool::getStackSizeSetting();
    }
    static void TearDownTestSuite()
    {
        if (s_ownRenderTypes)
            PSSG::PRenderDataType::unregisterBuiltInTypes();
        if (s_ownKeyTypes)
            PSSG::PAnimationKeyDataType::unregisterBuiltInTypes();
        PSSG::PThreadPool::setJobSettings(s_jobCapacity, s_scratchSize, s_stackSize);
    }
    void TearDown() override { PSSG::terminate(); }

private:
    static inline bool s_ownRenderTypes = false;
    static inline bool s_ownKeyTypes = false;
    static inline uint32_t s_jobCapacity = 0;
    static inline uint32_t s_scratchSize = 0;
    static inline uint32_t s_stackSize = 0;
};
} // namespace InitialiseTest
