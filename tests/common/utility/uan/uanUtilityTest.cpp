// uanUtilityTest.cpp
// The animation utility module: its place in the program's module list and
// the pools it gives the face and morph-target types and takes back.
#include "common/utility/uan/uanUtility.h"

#include "common/utility/uan/uanFace.h"
#include "common/utility/uan/uanFaceSkinNode.h"
#include "common/utility/uan/uanMorphTarget.h"
#include "common/utility/uan/uanMorphTargetSet.h"
#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "scenegraph/core/PSSGElement.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
// A type with the object size its pool is expected to have while the module runs.
struct Pooled
{
    PSSG::PElement* type;
    int32_t size;
};

TEST(uanUtilityTest, TheModuleStandsInTheListAndPoolsItsTypesUntilItStops)
{
    // Registration has to come first, since the lookup by name searches the registered modules.
    PSSG::PUtilityRegistration::s_registerAll();
    PSSG::PUtilityRegistration* module = PSSG::PUtilityRegistration::s_find("uanUtility");
    ASSERT_EQ(&uanUtility::s_getModule(), module);
    EXPECT_EQ(255u, module->getPriority());

    const std::vector<Pooled> pooled = {
        {&uanFaceSkinNode::s_element, int32_t(sizeof(uanFaceSkinNode))},
        {&uanFace::s_element, int32_t(sizeof(uanFace))},
        {&uanMorphTarget::s_element, int32_t(sizeof(uanMorphTarget))},
        {&uanMorphTargetSet::s_element, int32_t(sizeof(uanMorphTargetSet))},
        {&uanMorpherInstance::s_element, int32_t(sizeof(uanMorpherInstance))},
        {&uanShaderInstanceFinder::s_element, int32_t(sizeof(uanShaderInstanceFinder))}};
    // A module of its own: the program's may be running for other suites.
    std::vector<std::pair<int32_t, int32_t>> before;
    // The pool settings belong to the static type elements, which every module instance shares.
    // Starting and stopping a second module overwrites them, so the current values are kept to be
    // put back.
    for (const Pooled& entry : pooled)
        before.emplace_back(entry.type->getObjectSize(), entry.type->getPoolGrowth());
    uanUtility utility;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, utility.start());
    for (const Pooled& entry : pooled)
    {
        // The size has to be that of the concrete class, because a pool cut for a smaller type
        // could not hold its objects.
        EXPECT_EQ(entry.size, entry.type->getObjectSize()) << entry.type->getName();
        EXPECT_EQ(20, entry.type->getPoolGrowth()) << entry.type->getName();
    }
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, utility.stop());
    // An object size of 0 marks a type whose pool has been taken back.
    for (const Pooled& entry : pooled)
        EXPECT_EQ(0, entry.type->getObjectSize()) << entry.type->getName();
    // Entries are matched by index, so the saved values must stay in the order of the type list.
    for (size_t i = 0; i < pooled.size(); ++i)
        pooled[i].type->setPoolParameters(before[i].first, before[i].second);
}
} // namespace
