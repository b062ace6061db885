// PSSGAnimationMorphTargetTest.cpp
#include "scenegraph/modifiers/PSSGAnimationMorphTarget.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/os/PSSGError.h"

#include "tests/scenegraph/PSSGAnimationNetworkTestSupport.h"

#include <cstring>
#include <vector>

namespace
{
using namespace PSSG;
using AnimNetworkTest::NetworkFixture;
using AnimNetworkTest::TestBaseInstance;
using AnimNetworkTest::TestSource;

// Leaves the outputs untouched and returns 0. The tests below look at parameter blocks, targets
// and links, so no vertex work is needed from the two modifiers built on it.
uint64_t noProcess(const void*, uint32_t, const void* const*, void* const*, PModifierProcessContext*) { return 0; }

// Passed both as the input and as the output array of the two modifiers, which matches the counts
// of 1 and 1 given beside it.
PModifierStreamDefinition s_vertex[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0}};

// Builds one working chain per test: the instance targets the blender, and the blender reads the
// channels of m_set and the floats of m_source. Binding then ties the channel names to the
// modifier network instances made here, whose parameter blocks the tests read back.
class PSSGAnimationMorphTargetTest : public NetworkFixture
{
protected:
    // The four floats are the whole pose. A channel with fewer weights takes them from the front,
    // so a two-weight channel ends up with 0.25 and 0.5.
    static constexpr float c_pose[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    void SetUp() override
    {
        // Runs first because the objects below are created through the base fixture, partly in
        // m_network, which this class neither declares nor fills.
        NetworkFixture::SetUp();
        // Has one parameter, described by the shared weights definition. It gives a child running
        // this modifier a value at index 0, the place valueOf reads by default.
        m_weighted = std::make_unique<PModifier>(
            "MorphTargetTestWeighted", nullptr, &noProcess, 1, 1, s_vertex, s_vertex, 1,
            PMorphModifierWeightsUserDataObject::getWeightsParameterDefinition(), nullptr, 0);
        // Differs from m_weighted in its parameter count of 0 and null definition, so a child
        // running it has an empty parameter block and nowhere to put weights.
        m_plain = std::make_unique<PModifier>("MorphTargetTestPlain", nullptr, &noProcess, 1, 1, s_vertex, s_vertex, 0,
                                              nullptr, nullptr, 0);
        // The names given here are the ones the channels of m_set refer to, so the children have
        // to exist before bind looks them up.
        m_heavy = makeChild("heavy", m_weighted.get());
        m_light = makeChild("light", m_weighted.get());
        m_plainChild = makeChild("plain", m_plain.get());
        // Channels: four weights of "heavy", two of "light", one of "plain",
        // and one of a name no object carries.
        m_set = makeSet("morphSet", {"heavy", "light", "plain", "ghost"},
                        {{"MorphTargetWeight4", "heavy"},
                         {"MorphTargetWeight2", "light"},
                         {"MorphTargetWeight1", "plain"},
                         {"MorphTargetWeight1", "ghost"}});
        // A fatal failure leaves SetUp at once and gtest then skips the test body, so the pointers
        // that follow are not used half built.
        ASSERT_NE(nullptr, m_set);
        m_source = makeSource("pose", m_set);
        // Copies 16 bytes, so m_other must have room for at least four floats.
        std::memcpy(m_source->m_other, c_pose, sizeof(c_pose));
        m_blender = make<PAnimationTargetBlenderMorphTarget>("morphBlender", m_network);
        // Set and source go into the blender before the instance is pointed at it and bound.
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_blender->setAnimationSet(m_set, PLinkHandlerLinkResolver::s_singleton));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_blender->setDataSource(m_source, PLinkHandlerLinkResolver::s_singleton));
        m_instance = make<PAnimationNetworkInstanceMorphTarget>("morphInstance");
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setTarget(m_blender));
        // Succeeds although "ghost" matches no object; that target stays null, as the first test
        // checks.
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->bind());
    }
    void TearDown() override
    {
        // The networks were handed raw pointers to the two modifiers, so the modifiers must
        // outlive the base teardown and are released after it.
        NetworkFixture::TearDown();
        m_weighted.reset();
        m_plain.reset();
    }
    static void TearDownTestSuite()
    {
        // Released once for the suite, since SetUp asks for the same definition again in the next
        // test.
        PMorphModifierWeightsUserDataObject::releaseWeightsParameterDefinition();
        NetworkFixture::TearDownTestSuite();
    }

    // A modifier network instance running modifier.
    PModifierNetworkInstance* makeChild(const char* name, PModifier* modifier)
    {
        // The network goes into m_network while the child below is made without naming a database,
        // so the two are joined by setNetwork and not by a common owner.
        PModifierNetwork* network = make<PModifierNetwork>((std::string(name) + "Network").c_str(), m_network);
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(1));
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifier(0, modifier));
        // Comes after the entry is filled and before the child takes the network.
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->prepareModifiers());
        PModifierNetworkInstance* child = make<PModifierNetworkInstance>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, child->setNetwork(network, true));
        return child;
    }
    // The 16 floats of child's parameter index; empty when it holds none.
    static std::vector<float> valueOf(PModifierNetworkInstance* child, int32_t index = 0)
    {
        // A null value means the block has nothing at this index. It becomes an empty vector,
        // which compares unequal to the 16 floats that weights returns.
        const PShaderParameterValue* value = child->getParameterBlock().getValue(index);
        if (value == nullptr)
            return {};
        // Copies the full 16 floats however many weights the channel has, so a comparison also
        // sees what lies behind the last weight.
        return std::vector<float>(value->m_payload.m_floats, value->m_payload.m_floats + 16);
    }
    // Pads the given head with zeros to the length valueOf returns. For {0.25, 0.5} the other 14
    // floats must be zero for a comparison to hold.
    static std::vector<float> weights(std::initializer_list<float> head)
    {
        std::vector<float> all(head);
        all.resize(16, 0.0f);
        return all;
    }

    // These two are owned here; the raw pointers further down are not freed by this class.
    std::unique_ptr<PModifier> m_weighted;
    std::unique_ptr<PModifier> m_plain;
    PModifierNetworkInstance* m_heavy = nullptr;
    PModifierNetworkInstance* m_light = nullptr;
    PModifierNetworkInstance* m_plainChild = nullptr;
    PAnimationSet* m_set = nullptr;
    TestSource* m_source = nullptr;
    PAnimationTargetBlenderMorphTarget* m_blender = nullptr;
    PAnimationNetworkInstanceMorphTarget* m_instance = nullptr;
    // Working memory for evaluate, which gets its address together with its size.
    alignas(16) char m_scratch[16384] = {};
};

// Runs the whole path from the source's pose through the blender into the children's parameter
// blocks, including one channel without an object and one whose child has no weights.
TEST_F(PSSGAnimationMorphTargetTest, EvaluationWritesEachChannelAsTheWeightsOfItsChild)
{
    // The unresolved channel still has its entry, so index 3 is "ghost" and the order of names in
    // the set is kept.
    ASSERT_EQ(4u, m_instance->getTargetCount());
    EXPECT_EQ(m_heavy, m_instance->getTargets()[0].m_object);
    EXPECT_EQ(nullptr, m_instance->getTargets()[3].m_object) << "no object is named ghost";

    // Preparation has to succeed before evaluate is given the scratch memory.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->prepareEvaluation());
    m_instance->evaluate(m_scratch, sizeof(m_scratch));
    EXPECT_EQ(weights({0.25f, 0.5f, 0.75f, 1.0f}), valueOf(m_heavy));
    EXPECT_EQ(weights({0.25f, 0.5f}), valueOf(m_light)) << "as many floats as the key type has";
    EXPECT_EQ(0u, m_plainChild->getParameterBlock().getCount()) << "a network without weights is left alone";
}

// Calls applyToTarget directly with edited values instead of evaluating, to reach channel states
// that the set built in SetUp does not contain.
TEST_F(PSSGAnimationMorphTargetTest, ApplyingSkipsChannelsWithoutAChildAndRefusesOtherTargets)
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->prepareEvaluation());
    // Hand-made values: the channel of "heavy" now names a child past the
    // children, the one of "light" has no key type, and the one of "plain"
    // names "light" with three weights.
    const PAnimationSlot* slots = m_set->getSlots();
    // One value per slot of the set, in slot order, since applyToTarget receives the array without
    // a count.
    std::vector<PAnimationSlotValue> values(m_set->getSlotCount());
    for (uint32_t i = 0; i < values.size(); ++i)
    {
        // The descriptor is copied by value, so the edits below leave the slots of the set as they
        // were.
        values[i].m_descriptor = slots[i];
        for (float& v : values[i].m_value)
            v = 0.5f;
        // Taken from the set and not from the copy, so the choice of case does not depend on edits
        // made to the copy. Indices 0 to 2 stand for "heavy", "light" and "plain".
        const uint32_t node = slots[i].m_nodeIndex;
        if (node == 0)
            values[i].m_descriptor.m_nodeIndex = 99;
        else if (node == 1)
            values[i].m_descriptor.m_keyType = nullptr;
        else if (node == 2)
        {
            // Node 1 is "light", whose own channel has just lost its key type. The three floats of
            // 0.5 expected there can therefore come from this channel alone.
            values[i].m_descriptor.m_nodeIndex = 1;
            values[i].m_descriptor.m_keyType = PAnimationKeyDataType::findByName("MorphTargetWeight3");
        }
    }
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_blender->applyToTarget(m_instance, values.data(), nullptr));
    EXPECT_EQ(weights({}), valueOf(m_heavy)) << "still the zeroed value the network set";
    EXPECT_EQ(weights({0.5f, 0.5f, 0.5f}), valueOf(m_light));

    // A plain network instance is no morph target: nothing is written.
    TestBaseInstance* plain = make<TestBaseInstance>("plainInstance");
    // Changes the first weight to 9 so that a write through one of the refused calls would show;
    // "light" must still hold 0.5.
    for (PAnimationSlotValue& value : values)
        value.m_value[0] = 9.0f;
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, m_blender->applyToTarget(plain, values.data(), nullptr));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, m_blender->applyToTarget(nullptr, values.data(), nullptr));
    EXPECT_EQ(0.5f, valueOf(m_light)[0]);
    EXPECT_EQ(nullptr, PAnimationNetworkInstanceMorphTarget::cast(plain));
    EXPECT_EQ(m_instance, PAnimationNetworkInstanceMorphTarget::cast(m_instance));
    // Missing values give a different code from a target of the wrong type or a null target.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_blender->apply(m_instance, nullptr));
}

TEST_F(PSSGAnimationMorphTargetTest, TargetsResolveByNameInTheInstancesDatabase)
{
    // Starts out non-null, so the null seen after the failed lookup proves that the call cleared
    // it.
    PObject* object = m_heavy;
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, m_instance->resolveTarget("ghost", &object));
    EXPECT_EQ(nullptr, object);
    // The error text has to contain the name that was not found.
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "ghost"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_instance->resolveTarget("light", &object));
    EXPECT_EQ(m_light, object);
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_instance->resolveTarget(nullptr, &object));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, m_instance->resolveTarget("morphBlender", &object))
        << "the blender lives in another database";
}

// Saves a blender and an instance in their own database, loads them back in both formats, and then
// clones the fixture's objects. Each time the element type and the outgoing links are compared.
TEST_F(PSSGAnimationMorphTargetTest, BothFileFormsAndClonesKeepTheTypesAndLinks)
{
    // One database with a blender and an instance of their own, linked into
    // the network database.
    PDatabase* files = makeDatabase("morphfiles.pssg");
    auto* blender = make<PAnimationTargetBlenderMorphTarget>("fileBlender", files);
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setAnimationSet(m_set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setDataSource(m_source, PLinkHandlerLinkResolver::s_singleton));
    auto* instance = make<PAnimationNetworkInstanceMorphTarget>("fileInstance", files);
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setTarget(blender));
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* loaded = load(binary ? "morphcopy.pssg" : "morphcopy.xml", save(files, binary));
        ASSERT_NE(nullptr, loaded);
        PObject* loadedBlender = loaded->link("fileBlender");
        ASSERT_NE(nullptr, loadedBlender);
        EXPECT_EQ(&PAnimationTargetBlenderMorphTarget::s_element, loadedBlender->getElement());
        // The source lives outside the saved database, so the loaded blender must link to the very
        // same object and not to a copy.
        EXPECT_EQ(m_source, static_cast<PAnimationTargetBlenderMorphTarget*>(loadedBlender)->getDataSource());
        PObject* loadedInstance = loaded->link("fileInstance");
        ASSERT_NE(nullptr, loadedInstance);
        EXPECT_EQ(&PAnimationNetworkInstanceMorphTarget::s_element, loadedInstance->getElement());
        // This link stays inside the file, so it must lead to the newly loaded blender and not to
        // the original one.
        EXPECT_EQ(loadedBlender, static_cast<PAnimationNetworkInstanceMorphTarget*>(loadedInstance)->getTarget());
    }

    // A clone carries each user-data link once.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->addUserData(m_light));
    // Starts as an error, so a clone call that fails without setting it does not print as a
    // success.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* clone = m_instance->cloneObject(nullptr, nullptr, &result, "morphClone");
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_EQ(&PAnimationNetworkInstanceMorphTarget::s_element, clone->getElement());
    EXPECT_EQ(m_blender, static_cast<PAnimationNetworkInstanceMorphTarget*>(clone)->getTarget());
    EXPECT_EQ(m_light, clone->getFirstUserData());
    // Removing the link once must leave none behind; had the clone received it twice, the next
    // check would still find m_light.
    EXPECT_EQ(PE_RESULT_NO_ERROR, clone->removeUserData(m_light));
    EXPECT_EQ(nullptr, clone->getFirstUserData());
    PObject* blenderClone = m_blender->cloneObject(nullptr, nullptr, &result, "morphBlenderClone");
    ASSERT_NE(nullptr, blenderClone) << result;
    EXPECT_EQ(&PAnimationTargetBlenderMorphTarget::s_element, blenderClone->getElement());
    EXPECT_EQ(m_source, static_cast<PAnimationTargetBlenderMorphTarget*>(blenderClone)->getDataSource());
}
} // namespace
