// PSSGShaderInstanceTest.cpp
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <gtest/gtest.h>

using namespace MaterialTest;

namespace
{
// Checks how a shader instance follows the group it is bound to. Binding gives it one slot per
// group parameter, and a slot is empty, shares the value of a global, or holds a value of the
// instance's own. The tests then change group, copy values between instances, save and load, drop
// links, clone and sync, and look at the slots after each step. The group's layout version and the
// instance's change count are the two counters that tell whether a new bind or a sync is due.
class PSSGShaderInstanceTest : public MaterialFixture
{
};

// setShader works only while no group is set, and changeShader is the way to another one. A
// refused call has to leave the first group in place.
TEST_F(PSSGShaderInstanceTest, TheGroupIsSetOnceAndChangedOnlyToAnother)
{
    PShaderGroup* first = makeGroup(m_database, "first", {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
    PShaderGroup* second =
        makeGroup(m_database, "second",
                  {{"A", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}, {"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderInstance* instance = PShaderInstance::create(first, m_database, "instance", &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(first, instance->getShaderGroup());
    EXPECT_EQ(1u, instance->getCount());
    // create binds at once, so the instance already records the layout version of its group.
    EXPECT_EQ(first->getLayoutVersion(), instance->getBoundGroupVersion());

    EXPECT_EQ(PE_RESULT_VALUE_ALREADY_SET, instance->setShader(second, nullptr));
    EXPECT_EQ(first, instance->getShaderGroup());
    // Changing to the group that is already set counts as success, while a null group is an error
    // and does not unbind the instance.
    EXPECT_EQ(PE_RESULT_NO_ERROR, instance->changeShader(first, nullptr));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, instance->changeShader(nullptr, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->changeShader(second, nullptr));
    EXPECT_EQ(second, instance->getShaderGroup());
    EXPECT_EQ(2u, instance->getCount());
    // Tint was slot 0 in the first group and is slot 1 in the second, so a slot index must not be
    // kept across a change of group.
    EXPECT_EQ(1, instance->getParameterIndex(tvTag("Tint")));
    EXPECT_EQ(-1, instance->getParameterIndex(tvTag("Tent", tvTag("Tint").getCRC())));
    // The second group has two parameters, so index 2 is the first one past the end and gives
    // null.
    EXPECT_EQ(nullptr, instance->getParameterDefinition(2));

    // Without a group the queries answer -1, null or false, and copying is refused in both
    // directions, even though the other instance is bound.
    PShaderInstance* unbound = make<PShaderInstance>("unbound");
    EXPECT_EQ(-1, unbound->getParameterIndex(tvTag("Tint")));
    EXPECT_EQ(nullptr, unbound->getParameterDefinition(0));
    EXPECT_FALSE(unbound->checkGroupVersion());
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, unbound->copyParametersTo(instance, nullptr));
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, unbound->copyParametersFrom(instance, nullptr));
}

TEST_F(PSSGShaderInstanceTest, GlobalsAreSharedUntilTheInstanceWritesItsOwnValue)
{
    // The global has to exist before the group is set below, because that is when the slot with
    // the same name is pointed at its value.
    PShaderParameterGlobal fog("g_FogColour");
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::memcpy(fog.getValue().m_payload.m_floats, grey, sizeof(grey));
    PShaderGroup* group = makeGroup(
        m_database, "fogged",
        {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}, {"g_FogColour", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
    PShaderInstance* instance = make<PShaderInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(group, nullptr));
    // Comparing addresses shows that the slot shares the global's value and does not hold a copy.
    // Tint has no global and no default, so its slot stays empty.
    EXPECT_EQ(&fog.getValue(), instance->getValue(1));
    EXPECT_EQ(nullptr, instance->getValue(0));

    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The first write gives the slot a value of its own in place of the shared one. Blue's third
    // float is 1.0 while the global keeps its 0.5.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setVector4(1, blue, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    ASSERT_NE(&fog.getValue(), instance->getValue(1));
    EXPECT_EQ(1.0f, instance->getValue(1)->m_payload.m_floats[2]);
    EXPECT_EQ(0.5f, fog.getValue().m_payload.m_floats[2]) << "the global is never written";

    // A reload of the group moves its version: the instance binds again
    // once, sharing the global anew.
    group->raiseLayoutVersion();
    // The first call sees the new version, binds again and reports it; the second finds the
    // versions equal. Binding again also discards the blue written above, so the slot points at
    // the global once more.
    EXPECT_TRUE(instance->checkGroupVersion());
    EXPECT_FALSE(instance->checkGroupVersion());
    EXPECT_EQ(&fog.getValue(), instance->getValue(1));
    // fog is a local variable and is destroyed before the fixture's database. Moving to a group
    // without parameters leaves the instance no slot that points at the global's value.
    instance->changeShader(makeGroup(m_database, "plain", {}), nullptr);
}

// The two directions follow different rules: copyParametersTo matches names and may cross groups,
// while copyParametersFrom works slot by slot and needs the same group on both sides.
TEST_F(PSSGShaderInstanceTest, ParametersCopyByNameAcrossGroupsAndBySlotWithinOne)
{
    PShaderGroup* group = makeGroup(m_database, "source",
                                    {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"Diffuse", PSHADERPARAM_TEXTURE, 39},
                                     {"Gloss", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT}});
    // The order is swapped and Gloss is left out, so a copy by slot number would put the values in
    // the wrong places.
    PShaderGroup* other =
        makeGroup(m_database, "target",
                  {{"Diffuse", PSHADERPARAM_TEXTURE, 39}, {"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
    PShaderProgram* texture = make<PShaderProgram>("texture"); // any object serves as a resource
    PShaderInstance* source = PShaderInstance::create(group, m_database, "a", nullptr);
    PShaderInstance* target = PShaderInstance::create(other, m_database, "b", nullptr);
    PShaderInstance* sibling = PShaderInstance::create(group, m_database, "c", nullptr);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setVector4(0, tint, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setTexture(1, texture, PSHADERPARAM_TEXTURE, source, nullptr));

    const uint32_t before = target->getChangeCount();
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->copyParametersTo(target, nullptr));
    EXPECT_GT(target->getChangeCount(), before);
    // Diffuse moves from slot 1 of the source to slot 0 of the target, and Tint from slot 0 to
    // slot 1.
    ASSERT_NE(nullptr, target->getValue(0));
    EXPECT_EQ(texture, target->getValue(0)->getResource());
    EXPECT_EQ(target, target->getValue(0)->getOwner()) << "the copy's link is the target's own";
    ASSERT_NE(nullptr, target->getValue(1));
    EXPECT_EQ(0.75f, target->getValue(1)->m_payload.m_floats[2]);

    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, target->copyParametersFrom(source, nullptr));
    // Within one group only slots that hold a value on both sides change.
    const float black[4] = {};
    // Slot 0 of the sibling gets a value first so that it can be overwritten: its second float
    // goes from 0 to 0.5. Slot 1 is left empty, and stays empty although the source holds a
    // texture there.
    ASSERT_EQ(PE_RESULT_NO_ERROR, sibling->setVector4(0, black, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, sibling->copyParametersFrom(source, nullptr));
    EXPECT_EQ(0.5f, sibling->getValue(0)->m_payload.m_floats[1]);
    EXPECT_EQ(nullptr, sibling->getValue(1));
}

TEST_F(PSSGShaderInstanceTest, SavedCountsAreSlotsAndValuesAndBadCountsAreRefused)
{
    PDatabase* source = makeDatabase("instance.pssg");
    PShaderGroup* group = makeGroup(source, "five",
                                    {{"A", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"B", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"C", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"D", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"E", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
    PShaderInstance* instance = PShaderInstance::create(group, source, "i", nullptr);
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Filling slots 0, 2 and 4 of five makes the two saved counts differ, 5 slots against 3
    // values, and leaves gaps that only the saved parameter ids can describe.
    for (int32_t slot : {0, 2, 4})
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setVector4(slot, one, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    const std::string file = text(save(source, false));
    EXPECT_NE(std::string::npos, file.find("parameterCount=\"5\" parameterSavedCount=\"3\"")) << file;
    ASSERT_NE(nullptr, loadText(file));

    // The saved count may not exceed the slot count, so 6 of 5 is refused. The search text for
    // parameterCount includes the attribute after it, because the group in the same file also has
    // a parameterCount. Ids run from 0 to 4, so 5 names no slot, and an instance without its group
    // is refused too.
    const std::pair<const char*, const char*> cases[] = {
        {"parameterSavedCount=\"3\"", "parameterSavedCount=\"6\""},
        {"parameterSavedCount=\"3\"", "parameterSavedCount=\"-1\""},
        {"parameterSavedCount=\"3\"", ""},
        {"parameterCount=\"5\" parameterSavedCount", "parameterCount=\"100000000\" parameterSavedCount"},
        {"shaderGroup=\"#five\"", ""},
        {"parameterID=\"4\"", "parameterID=\"5\""},
    };
    for (const auto& [from, to] : cases)
    {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        EXPECT_EQ(nullptr, loadText(replaced(file, from, to)));
    }
}

TEST_F(PSSGShaderInstanceTest, RemovingLinksDropsGroupMaterialAndEveryResourceKind)
{
    PShaderGroup* group = makeGroup(m_database, "g",
                                    {{"Diffuse", PSHADERPARAM_TEXTURE, 39},
                                     {"Linear", PSHADERPARAM_SAMPLER, 39},
                                     {"Output", PSHADERPARAM_UAV, 39}});
    PShaderProgram* resource = make<PShaderProgram>("resource"); // any object serves as a resource
    PMaterial* material = make<PMaterial>("m");
    PShaderInstance* instance = PShaderInstance::create(group, m_database, "i", nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setMaterial(material, nullptr));
    // Adding the slot number to PSHADERPARAM_TEXTURE yields the kind for each slot, which relies
    // on the texture, sampler and UAV constants being consecutive and in the order of the group's
    // parameters.
    for (int32_t slot = 0; slot < 3; ++slot)
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  instance->setTexture(slot, resource, uint8_t(PSHADERPARAM_TEXTURE + slot), instance, nullptr));
    }
    instance->removeAllUserData();
    EXPECT_EQ(nullptr, instance->getShaderGroup());
    EXPECT_EQ(nullptr, instance->getMaterial());
    for (int32_t slot = 0; slot < 3; ++slot)
    {
        // The values themselves survive in their slots; only the resource each one refers to is
        // cleared. The slots therefore stay readable even though the group is gone.
        ASSERT_NE(nullptr, instance->getValue(slot));
        EXPECT_EQ(nullptr, instance->getValue(slot)->getResource()) << slot;
    }

    // The group lets go of its passes' programs and its default values.
    PShaderProgram* vertex = make<PShaderProgram>("vs");
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->getPass(0)->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
    // The block is only a means to build a sampler value that can be handed to the definition as
    // its default.
    PShaderParameterBlock defaults;
    ASSERT_EQ(PE_RESULT_NO_ERROR, defaults.resize(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, defaults.setTexture(0, resource, PSHADERPARAM_SAMPLER, group, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->getParameterDefinitions()[1].set(tvTag("Linear"), PSHADERPARAM_SAMPLER, 39, 0,
                                                                          0, defaults.getValue(0)));
    // Emptying the block before the default is read shows that the definition keeps a value of its
    // own and does not point into the block.
    defaults.resize(0);
    ASSERT_NE(nullptr, group->getParameterDefinition(1)->getDefaultValue());
    EXPECT_EQ(resource, group->getParameterDefinition(1)->getDefaultValue()->getResource());
    // The default value stays and loses just its resource, in the same way as the instance's slots
    // above.
    group->removeAllUserData();
    EXPECT_EQ(nullptr, group->getPass(0)->getProgram(PShaderGroupPass::c_vertex));
    EXPECT_EQ(nullptr, group->getParameterDefinition(1)->getDefaultValue()->getResource());
}

TEST_F(PSSGShaderInstanceTest, CloneBindsTheSameGroupAndMaterialAndCopiesValues)
{
    PShaderGroup* group = makeGroup(
        m_database, "g", {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}, {"Diffuse", PSHADERPARAM_TEXTURE, 39}});
    PShaderProgram* texture = make<PShaderProgram>("texture");
    PMaterial* material = make<PMaterial>("m");
    PShaderInstance* instance = PShaderInstance::create(group, m_database, "i", nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setMaterial(material, nullptr));
    const float tint[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setVector4(0, tint, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setTexture(1, texture, PSHADERPARAM_TEXTURE, instance, nullptr));
    // The mask belongs to the instance and not to its group or material, so the clone has to copy
    // it separately.
    instance->setUserMask(0x5);

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderInstance* copy = static_cast<PShaderInstance*>(instance->clone(nullptr, &result));
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(group, copy->getShaderGroup());
    EXPECT_EQ(material, copy->getMaterial());
    EXPECT_EQ(0x5u, copy->getUserMask());
    ASSERT_NE(nullptr, copy->getValue(0));
    EXPECT_NE(instance->getValue(0), copy->getValue(0)) << "values are copied, not shared";
    EXPECT_EQ(0.125f, copy->getValue(0)->m_payload.m_floats[2]);
    ASSERT_NE(nullptr, copy->getValue(1));
    // The texture is the same object for both instances, but the link to it is owned by the copy.
    // Dropping the original's links must not touch this one.
    EXPECT_EQ(texture, copy->getValue(1)->getResource());
    EXPECT_EQ(copy, copy->getValue(1)->getOwner());
}

// A sync is reported when something was written since the last one and there is device data to
// refill.
TEST_F(PSSGShaderInstanceTest, SyncingReportsEachChangeOnceAndOnlyWithDeviceData)
{
    PShaderGroup* group = makeGroup(m_database, "g", {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
    PShaderInstance* instance = PShaderInstance::create(group, m_database, "i", nullptr);
    const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setVector4(0, tint, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    EXPECT_FALSE(instance->syncParameters()) << "nothing on the device to refill";
    instance->setPlatformData(new PPlatformData());
    // The value was written before the device data existed, so the earlier call that returned
    // false must not have used up the change.
    EXPECT_TRUE(instance->syncParameters());
    EXPECT_FALSE(instance->syncParameters());
    // The same numbers are written again and still count as a change: the sync follows writes and
    // does not compare values.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setVector4(0, tint, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    EXPECT_TRUE(instance->syncParameters());
}

} // namespace
