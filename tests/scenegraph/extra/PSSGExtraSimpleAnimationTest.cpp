// The simple animation chain on a small database, and modifier networks
// made around one modifier or run in place of a node's stream instances.
#include "scenegraph/extra/PSSGExtraSimpleAnimation.h"

#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>
#include <set>
#include <string>

namespace
{
using namespace MaterialTest;

// Copies the first input stream to the first output. The 12 is the size of one float3 element, so
// the function fits only modifiers whose input 0 and output 0 are both float3, as the network test
// declares them.
uint64_t passThrough(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                     PModifierProcessContext*)
{
    std::memcpy(outputs[0], inputs[0], size_t(count) * 12);
    return 0;
}

// Adds the modifier work memory and the built-in modifiers to the material fixture, and takes them
// down in reverse order, with the base fixture last.
class PSSGExtraSimpleAnimationTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // The base fixture is set up first. A failed ASSERT here stops the setup, and the test
        // body is then not run.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PModifierNetworkInstance::s_initialiseWorkMemory());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::registerAll());
    }
    void TearDown() override
    {
        PBuiltInModifiers::unregisterAll();
        PModifierNetworkInstance::s_terminateWorkMemory();
        MaterialFixture::TearDown();
    }

    // A source of three float3 positions.
    PRenderDataSource* makeSource(const char* name)
    {
        const Extra::PStreamDescriptor stream = {PDATATYPE_FLOAT3, &PRenderDataType::s_vertex};
        return Extra::createRenderDataSource(m_database, name, 3, 0, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES, 1,
                                             &stream);
    }

    // Gives an animation a time range and nothing else. The simple chain derives its interval from
    // this range, so start and end are what the tests look for later.
    PAnimation* makeAnimation(const char* name, float start, float end)
    {
        auto* animation = make<PAnimation>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelTimeRange(start, end));
        return animation;
    }
};

TEST_F(PSSGExtraSimpleAnimationTest, EveryAnimationPlaysOnEveryRootThroughFiveObjects)
{
    // Two animations and two root nodes give four combinations, each of which is to get a chain of
    // its own.
    auto* set = make<PAnimationSet>("set");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(makeAnimation("walk", 2.0f, 5.0f), nullptr, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(makeAnimation("run", 0.0f, 1.0f), nullptr, 0));
    for (const char* name : {"first", "second"})
        ASSERT_EQ(PE_RESULT_NO_ERROR, PRootNode::addRootNode(make<PRootNode>(name)));
    // Taken after the set, the animations and the roots exist, so the difference below counts the
    // objects of the chains alone.
    const uint32_t before = m_database->getNamedObjectCount();

    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::setUpSimpleAnimations(m_database));
    // 4 chains of 5 objects. Four of the types are counted below; the fifth object is the parent
    // controller of each interval, which is checked while following the chain.
    EXPECT_EQ(before + 20, m_database->getNamedObjectCount());
    EXPECT_EQ(4u, m_database->getObjectCount(&PAnimationNetworkInstanceSimpleHierarchy::s_element));
    EXPECT_EQ(4u, m_database->getObjectCount(&PAnimationTargetBlenderController::s_element));
    EXPECT_EQ(4u, m_database->getObjectCount(&PAnimationController::s_element));
    EXPECT_EQ(4u, m_database->getObjectCount(&PTimeIntervalController::s_element));

    // Follow one chain back from its network instance.
    std::set<const PNode*> roots;
    std::set<std::string> names;
    // The ASSERTs inside this lambda leave only the lambda, so a broken chain ends the check of
    // that one instance and the loop goes on to the next.
    forEachListed<PAnimationNetworkInstanceSimpleHierarchy>(
        m_database, &PAnimationNetworkInstanceSimpleHierarchy::s_element,
        [&](PAnimationNetworkInstanceSimpleHierarchy* instance)
        {
            names.insert(instance->getName());
            roots.insert(instance->getTargetRoot());
            const auto* blender = instance->getTarget();
            ASSERT_NE(nullptr, blender);
            // The cast rests on the blender having an animation controller as its data source, and
            // the interval cast below on the same kind of assumption about the time controller.
            // The null checks do not verify the types.
            const auto* controller = static_cast<const PAnimationController*>(blender->getDataSource());
            ASSERT_NE(nullptr, controller);
            const auto* interval = static_cast<const PTimeIntervalController*>(controller->getTimeController());
            ASSERT_NE(nullptr, interval);
            ASSERT_NE(nullptr, interval->getParentController());
            // The walk animation runs from 2 to 5, so its interval has base 2 and range 5 - 2 = 3.
            if (controller->getAnimation() == m_database->link("walk"))
            {
                EXPECT_EQ(2.0f, interval->getLocalBase());
                EXPECT_EQ(3.0f, interval->getLocalRange());
            }
        });
    // Four instances spread over two different roots, under four different names. One of them has
    // the plain base name, so the other three had to be given unique ones.
    EXPECT_EQ(2u, roots.size());
    EXPECT_EQ(4u, names.size());
    EXPECT_EQ(1u, names.count("simpleAnimationNetworkInstance"));

    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT,
              Extra::setUpSimpleAnimation(m_database, set, set->getAnimation(0), nullptr));
}

TEST_F(PSSGExtraSimpleAnimationTest, NetworksWrapOneModifierAndReplaceStreamInstances)
{
    // The declared streams must match passThrough: one float3 input and one float3 output, 12
    // bytes an element each.
    PUserModifier pass(nullptr, &passThrough, nullptr, 0);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.setName("pass"));
    pass.setInputCount(1);
    pass.setInput(0, {&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0});
    pass.setOutputCount(1);
    pass.setOutput(0, {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0});
    PModifier* transform = &pass;
    PModifierNetwork* network = Extra::createModifierNetwork(m_database, transform);
    ASSERT_NE(nullptr, network);
    // The network takes its name from the modifier, here "pass_Network".
    EXPECT_EQ(std::string(transform->getName()) + "_Network", network->getName());
    EXPECT_EQ(1u, network->getModifierCount());
    // The network holds a single modifier, so no other entry can feed its input, and the
    // connection's source entry is -1.
    EXPECT_EQ(-1, network->getConnection(0, 0)->m_sourceEntry);
    // A second call for the same modifier makes a new network instead of returning the first one,
    // although both names derive from the same modifier.
    PModifierNetwork* again = Extra::createModifierNetwork(m_database, transform);
    ASSERT_NE(nullptr, again);
    EXPECT_NE(network, again);

    // A node without stream instances changes nothing.
    auto* bare = make<PRenderNode>("bare");
    // Having nothing to replace counts as success, and no instance is added. The target set may be
    // null in this case.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::applyModifierNetwork(bare, network, nullptr));
    EXPECT_EQ(0u, bare->getRenderInstanceCount());

    // A node drawing both sources of a set, with a target set of one source:
    // only the instance of the first source is replaced.
    auto* node = make<PRenderNode>("node");
    PSegmentSet* set = make<PSegmentSet>("set");
    PSegmentSet* target = make<PSegmentSet>("target");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSegmentCount(1));
    PShaderInstance* shader =
        PShaderInstance::create(makeGroup(m_database, "group", {}), m_database, "shader", nullptr);
    ASSERT_NE(nullptr, shader);
    // Kept so that the instance left in place can be recognised by its address afterwards.
    PRenderStreamInstance* instances[2];
    for (uint32_t s = 0; s < 2; ++s)
    {
        const std::string name = "source" + std::to_string(s);
        PRenderDataSource* source = makeSource(name.c_str());
        // Source s is both segment s of the set and the source of instance s. This is what ties an
        // instance to a segment number, and so to the segment of the target set.
        ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(s, source));
        instances[s] = make<PRenderStreamInstance>((name + "instance").c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, instances[s]->addSource(source, nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, instances[s]->setShaderInstance(shader, nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instances[s]));
    }
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSegment(0, makeSource("targetSource")));
    // The target has segment 0 but no segment 1, so instance 0 is replaced and instance 1 stays as
    // it is.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::applyModifierNetwork(node, network, target));
    // Still two: the new instance takes the place of the old one and is not added beside it.
    ASSERT_EQ(2u, node->getRenderInstanceCount());
    uint32_t replaced = 0;
    // The instances are told apart by type and not by position, so the test does not depend on
    // where the replacement ends up in the node's list.
    for (PRenderInstance* i = node->getFirstRenderInstance(); i != nullptr; i = i->getNextInNode())
    {
        if (!i->isTypeOf(&PModifierNetworkInstance::s_element))
        {
            EXPECT_EQ(instances[1], i);
            continue;
        }
        ++replaced;
        auto* made = static_cast<PModifierNetworkInstance*>(i);
        EXPECT_EQ(network, made->getNetwork());
        // The new instance takes over the shader of the one it replaces, while its source comes
        // from the target set and not from the original one.
        EXPECT_EQ(shader, made->getShader());
        EXPECT_EQ(m_database->link("targetSource"), made->getSource(0));
    }
    // Makes sure that the loop did meet a modifier instance; without this check a node left
    // unchanged could escape notice in the branch above.
    EXPECT_EQ(1u, replaced);
}

} // namespace
