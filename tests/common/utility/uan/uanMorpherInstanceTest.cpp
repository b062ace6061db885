// uanMorpherInstanceTest.cpp
// The morpher of a network instance: made once per instance from the morph
// target set of the instance's animation set (named after the set, unique
// in the database, owned by the instance), found again afterwards, removed
// with its object; none without a set. The network instances' preparation
// makes it and attaches their database's one shader-instance finder.
#include "common/utility/uan/uanMorpherInstance.h"

#include "common/utility/uan/uanMorphTargetSet.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGLinkProxy.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
class uanMorpherInstanceTest : public wgaTest::StreamingFixture
{
protected:
    // An instance whose terminal animates from a set (with a morph target
    // set attached when morphs).
    template <typename Instance>
    Instance* instance(const char* name, bool morphs)
    {
        const std::string base(name);
        auto* set = add<PSSG::PAnimationSet>(&PSSG::PAnimationSet::s_element, (base + "_set").c_str());
        auto* terminal = add<PSSG::PAnimationTargetBlenderController>(
            &PSSG::PAnimationTargetBlenderController::s_element, (base + "_terminal").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  terminal->setAnimationSet(set, PSSG::PLinkHandlerLinkResolver::s_singleton));
        if (morphs)
        {
            if (m_targetSet == nullptr)
                m_targetSet = add<uanMorphTargetSet>(&uanMorphTargetSet::s_element, "heroMorphs");
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, set->addUserData(m_targetSet));
        }
        auto* result = add<Instance>(&Instance::s_element, name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result->setTarget(terminal));
        return result;
    }
    uanMorphTargetSet* m_targetSet = nullptr;
};

TEST_F(uanMorpherInstanceTest, OneMorpherPerInstanceIsMadeFoundAndRemoved)
{
    auto* first = instance<danNodeNetworkInstance>("first", true);
    uanMorpherInstance* morpher = uanMorpherInstance::s_makeOrFind(first);
    ASSERT_NE(nullptr, morpher);
    EXPECT_STREQ("heroMorphs_Morpher", morpher->getName());
    EXPECT_EQ(morpher, first->getUserData(&uanMorpherInstance::s_element));
    EXPECT_EQ(first, morpher->getNetworkInstance());
    EXPECT_EQ(m_targetSet, morpher->getMorphTargetSet());
    EXPECT_EQ(first, morpher->getOwnerObject());
    EXPECT_TRUE(morpher->isTransient());
    EXPECT_EQ(morpher, uanMorpherInstance::s_makeOrFind(first));

    // Another instance of the same set gets a morpher of its own.
    auto* second = instance<danNodeNetworkInstance>("second", true);
    uanMorpherInstance* other = uanMorpherInstance::s_makeOrFind(second);
    ASSERT_NE(nullptr, other);
    EXPECT_NE(morpher, other);
    EXPECT_NE(std::string("heroMorphs_Morpher"), other->getName());

    uanMorpherInstance::s_remove(first);
    EXPECT_EQ(nullptr, first->getUserData(&uanMorpherInstance::s_element));
    EXPECT_EQ(nullptr, m_database->link("heroMorphs_Morpher"));
    uanMorpherInstance::s_remove(first); // none attached: nothing
    EXPECT_EQ(other, second->getUserData(&uanMorpherInstance::s_element));
}

TEST_F(uanMorpherInstanceTest, NoMorpherWithoutAMorphTargetSet)
{
    auto* plain = instance<danNodeNetworkInstance>("plain", false);
    EXPECT_EQ(nullptr, uanMorpherInstance::s_makeOrFind(plain));
    EXPECT_EQ(nullptr, plain->getUserData(&uanMorpherInstance::s_element));
    // No terminal, no instance.
    auto* bare = add<danNodeNetworkInstance>(&danNodeNetworkInstance::s_element, "bare");
    EXPECT_EQ(nullptr, uanMorpherInstance::s_makeOrFind(bare));
    EXPECT_EQ(nullptr, uanMorpherInstance::s_makeOrFind(nullptr));
    uanMorpherInstance::s_remove(nullptr);
}

TEST_F(uanMorpherInstanceTest, PreparingMakesTheMorpherAndSharesTheDatabasesFinder)
{
    auto* node = instance<danNodeNetworkInstance>("node", true);
    auto* entity = instance<danEntityNetworkInstance>("entity", true);
    // Without a root nothing binds: the bind's answer is passed on.
    EXPECT_EQ(node->bind(), node->prepare());
    EXPECT_EQ(entity->bind(), entity->prepare());
    ASSERT_NE(nullptr, node->getUserData(&uanMorpherInstance::s_element));
    ASSERT_NE(nullptr, entity->getMorpherInstance());
    EXPECT_EQ(entity->getMorpherInstance(), entity->getUserData(&uanMorpherInstance::s_element));
    EXPECT_EQ(0u, entity->getTargetCopyCount());

    PSSG::PObject* finder = node->getUserData(&uanShaderInstanceFinder::s_element);
    ASSERT_NE(nullptr, finder);
    EXPECT_EQ(finder, uanShaderInstanceFinder::s_findOrCreate(m_database));
    // Preparing again attaches no second finder and keeps the morpher.
    PSSG::PObject* morpher = node->getUserData(&uanMorpherInstance::s_element);
    node->prepare();
    uint32_t finders = 0;
    for (PSSG::PObject* data = node->getFirstUserData(); data != nullptr; data = node->getNextUserData(data))
        finders += data->isTypeOf(&uanShaderInstanceFinder::s_element) ? 1 : 0;
    EXPECT_EQ(1u, finders);
    EXPECT_EQ(morpher, node->getUserData(&uanMorpherInstance::s_element));

    // Releasing deletes the morpher.
    const std::string entityMorpher = entity->getMorpherInstance()->getName();
    const std::string nodeMorpher = morpher->getName();
    entity->release();
    EXPECT_EQ(nullptr, entity->getMorpherInstance());
    EXPECT_EQ(nullptr, m_database->link(entityMorpher.c_str()));
    node->release();
    EXPECT_EQ(nullptr, m_database->link(nodeMorpher.c_str()));
}

} // namespace
