// The light helper's blend of its four keys by a channel value: the keys
// around the value (wrapping from the last to the first), linear intensity
// and alpha, colours blended in linear light; the rule of who drives it;
// its file form, editor description and reflected type, and the request
// that gives light entities a helper.
#include "engine/display/displayrender/lighting/dreLightHelper.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
using Tarvel::dreLightHelper;

// The helper is built on the stack with no database or entity, so blend() is checked as a pure
// function of the four keys. The whole part of the value picks the first key, the fraction is t,
// and the key after 3 is key 0.
TEST(dreLightHelperTest, TheChannelValueBlendsTheTwoKeysAroundIt)
{
    dreLightHelper helper;
    // The steps between neighbouring intensities are equal except on the wrap from 40 back to 10,
    // so a blend that clamped at key 3 would give 40 at 3.5 instead of 25.
    const float intensities[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    const float alphas[4] = {0.0f, 0.5f, 1.0f, 0.25f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        helper.m_intensities[i] = intensities[i];
        helper.m_alphas[i] = alphas[i];
    }
    struct Case
    {
        float m_value;
        float m_intensity;
        float m_alpha;
    };
    // Worked for 2.25: intensity 30 + 0.25 * (40 - 30) = 32.5 and alpha 1 + 0.25 * (0.25 - 1) =
    // 0.8125. For 3.5 the pair is key 3 and key 0: (40 + 10) / 2 = 25 and (0.25 + 0) / 2 = 0.125.
    // The value 4 is one full turn, so it must equal 0.
    const Case cases[] = {
        {2.25f, 32.5f, 0.8125f}, // keys 2 and 3, t = 0.25
        {3.5f, 25.0f, 0.125f},   // key 3 and key 0
        {4.0f, 10.0f, 0.0f},     // key 0 and key 1, t = 0
        {0.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const dreLightHelper::Blend blend = helper.blend(c.m_value);
        EXPECT_FLOAT_EQ(c.m_intensity, blend.m_intensity) << c.m_value;
        EXPECT_FLOAT_EQ(c.m_alpha, blend.m_alpha) << c.m_value;
    }

    // Red and blue half way: about 0.73 of each, not 0.5.
    helper.m_colours[0][0] = 1.0f;
    // Key 0 holds pure red and key 1 pure blue. The power curve leaves 0 and 1 as they are, so at
    // t = 0.5 both channels are 0.5 in linear light, and what shows in the result is the step back
    // out of linear light: 0.5 to the power 1 / 2.2, about 0.7297.
    helper.m_colours[1][2] = 1.0f;
    const dreLightHelper::Blend colour = helper.blend(0.5f);
    EXPECT_NEAR(std::pow(0.5f, 1.0f / 2.2f), colour.m_colour[0], 1e-5f);
    EXPECT_NEAR(0.73f, colour.m_colour[0], 0.005f);
    // Green is 0 in both keys and must come out as exactly 0, which is why this one is compared
    // without a tolerance.
    EXPECT_EQ(0.0f, colour.m_colour[1]);
    EXPECT_NEAR(0.73f, colour.m_colour[2], 0.005f);
}

// apply() takes the channel value and a force flag and answers whether it drove the helper. It
// needs either the force flag or m_enableForPlayer, but no entity: this helper has none and the
// driven calls still answer true.
TEST(dreLightHelperTest, OnlyAHelperForThePlayerOrAForcedOneIsDriven)
{
    dreLightHelper helper;
    EXPECT_EQ(1.0f, helper.m_alphas[2]);
    EXPECT_TRUE(helper.m_enableForLightProbeVolumes);
    EXPECT_FALSE(helper.apply(1.0f, false));
    // A refused call leaves the remembered value alone, so it still reads -1, the value from
    // before the first driven call.
    EXPECT_EQ(-1.0f, helper.getLastChannelValue());
    EXPECT_TRUE(helper.apply(1.5f, true));
    EXPECT_EQ(1.5f, helper.getLastChannelValue());
    helper.m_enableForPlayer = true;
    helper.m_intensities[2] = 8.0f;
    // Now the helper's own flag lets the call through without force. The value 2 lies exactly on
    // key 2 with t = 0, so the remembered blend carries that key's intensity of 8 unmixed.
    EXPECT_TRUE(helper.apply(2.0f, false));
    EXPECT_EQ(8.0f, helper.getLastBlend().m_intensity);
}

// Its values go through a file; a file without one of the two required
// flags is refused; the missing values take their file defaults.
class dreLightHelperFileTest : public dnoTest::ModelFixture
{
protected:
    // Writes the database to a memory stream and copies the bytes out, because the stream and its
    // buffer end with this call. The result is checked with EXPECT, since gtest's ASSERT macros
    // can't be used in a function that returns a value.
    static std::string saved(PSSG::PDatabase& database)
    {
        PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, false, nullptr, nullptr, -1));
        // The length is passed explicitly, so the copy does not depend on a closing zero in the
        // stream's buffer.
        return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    }
    // The caller owns the database that comes back and reads the outcome from result. It is reset
    // first, so a failure from an earlier load can't be taken for one of this load.
    static std::unique_ptr<PSSG::PDatabase> loaded(const std::string& bytes, PSSG::PResult& result)
    {
        result = PSSG::PE_RESULT_NO_ERROR;
        return std::unique_ptr<PSSG::PDatabase>(
            PSSG::PDatabaseReadWrite::loadFromMemory(bytes.data(), bytes.size(), &result));
    }
    // Cuts one attribute, with its leading space and quoted value, out of the saved text. The
    // space and the =" around the name make the search match the whole name, and the first match
    // is the one removed. The text is taken by value, so the caller's copy stays complete.
    static std::string without(std::string text, const std::string& attribute)
    {
        const size_t at = text.find(" " + attribute + "=\"");
        EXPECT_NE(std::string::npos, at) << attribute;
        // The inner find gives the opening quote and the outer one the closing quote after it. For
        // the attribute Alpha2 with the value 0.25 and its leading space at 0, the quotes are at 8
        // and 13, so 13 + 1 - 0 = 14 characters go. Without the check, a missing name would make
        // erase() throw.
        if (at != std::string::npos)
            text.erase(at, text.find('"', text.find('"', at) + 1) + 1 - at);
        return text;
    }
};

TEST_F(dreLightHelperFileTest, TheValuesGoThroughAFileAndTheTwoFlagsAreRequired)
{
    PSSG::PDatabase database("helpers.kle", nullptr);
    auto* helper = static_cast<dreLightHelper*>(database.createAndAddObject(&dreLightHelper::s_element, "helper"));
    ASSERT_NE(nullptr, helper);
    // Made at run time until a file gives it.
    EXPECT_TRUE(helper->isTransient());
    helper->setIsTransient(false);
    helper->m_enableForCubeMaps = true;
    helper->m_enableForPlayer = true;
    helper->m_lightHelperLayer = 3;
    helper->m_lightHelperChannel = 2;
    helper->m_intensities[1] = 5.0f;
    helper->m_alphas[2] = 0.25f;
    helper->m_colours[2][0] = 0.5f;
    // A fourth value other than 0 is saved on purpose: the 0 expected after loading then shows
    // that the reader sets it, not that it was 0 all along.
    helper->m_colours[2][3] = 0.75f;
    const std::string text = saved(database);

    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    std::unique_ptr<PSSG::PDatabase> back = loaded(text, result);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
    // The loaded helper is a new object in another database and is found by the name it was saved
    // under.
    auto* read = static_cast<dreLightHelper*>(back->link("helper"));
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(read->m_enableForCubeMaps);
    // The test does not set this flag; it is true from construction and must come back true from
    // the file.
    EXPECT_TRUE(read->m_enableForLightProbeVolumes);
    EXPECT_TRUE(read->m_enableForPlayer);
    EXPECT_EQ(3u, read->m_lightHelperLayer);
    EXPECT_EQ(2u, read->m_lightHelperChannel);
    EXPECT_EQ(5.0f, read->m_intensities[1]);
    EXPECT_EQ(0.25f, read->m_alphas[2]);
    EXPECT_EQ(0.5f, read->m_colours[2][0]);
    EXPECT_EQ(0.0f, read->m_colours[2][3]) << "a read colour's fourth value is 0";

    // Four attributes are removed from copies, and text itself stays whole for the loop below.
    // Assigning to back destroys the database loaded before, so read points at a dead object until
    // it is linked again.
    back =
        loaded(without(without(without(without(text, "Alpha2"), "Intensity1"), "enableForPlayer"), "Color2"), result);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
    read = static_cast<dreLightHelper*>(back->link("helper"));
    ASSERT_NE(nullptr, read);
    // The defaults differ by field: a missing alpha becomes 1, a missing intensity 0 and a missing
    // player flag false. The saved values were 0.25, 5 and true, so none of the three can pass by
    // having been read.
    EXPECT_EQ(1.0f, read->m_alphas[2]);
    EXPECT_EQ(0.0f, read->m_intensities[1]);
    EXPECT_FALSE(read->m_enableForPlayer);
    EXPECT_EQ(0.0f, read->m_colours[2][0]) << "a missing colour keeps its constructed value";

    // One required flag at a time is taken from the complete text, so the refusal can be due to
    // that flag alone.
    for (const char* required : {"enableForCubeMaps", "enableForLightProbeVolumes"})
    {
        back = loaded(without(text, required), result);
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, result) << required;
    }
}

// Only entities named "hpr_light_..." get a helper, one more on every
// request, each under a name of its own.
TEST_F(dreLightHelperFileTest, EveryRequestOfALightEntityAddsOneMoreHelper)
{
    auto* lamp = add<Tarvel::wacEntity>(&Tarvel::wacEntity::s_element, "hpr_light_lamp");
    auto* rock = add<Tarvel::wacEntity>(&Tarvel::wacEntity::s_element, "rock");
    ASSERT_TRUE(lamp != nullptr && rock != nullptr);
    // The two calls get the same entity with nothing changed in between. The second must not hand
    // back the first helper, so a caller that wants just one has to keep the pointer or look for
    // it itself.
    dreLightHelper* first = dreLightHelper::s_addLightHelperComponentIfNecessary(lamp);
    dreLightHelper* second = dreLightHelper::s_addLightHelperComponentIfNecessary(lamp);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ("LightHelper", first->getName());
    // The first helper gets the plain name; the second has to differ, or a lookup by name could
    // not tell the two apart.
    EXPECT_STRNE(first->getName(), second->getName());
    EXPECT_EQ(2u, lamp->getComponentCount());
    EXPECT_EQ(lamp, second->getEntity());
    // A name without the prefix and a null entity are both answered with null, and the component
    // count below shows that the rock was not changed.
    EXPECT_EQ(nullptr, dreLightHelper::s_addLightHelperComponentIfNecessary(rock));
    EXPECT_EQ(nullptr, dreLightHelper::s_addLightHelperComponentIfNecessary(nullptr));
    EXPECT_EQ(0u, rock->getComponentCount());
    // The class's kind constant and its place in the element table must agree.
    EXPECT_EQ(dreLightHelper::c_kind, first->getElementTableEntry()->m_index);
}

// The editor's 17 properties in order, written and read through the
// fields; the reflected type's fields.
TEST_F(dreLightHelperFileTest, TheEditorAndReflectionSeeTheFields)
{
    // The definition is looked up by the class's element, the same key by which the database
    // creates the helper.
    const PSSG::PPropertyDefinition* definition =
        PSSG::PPropertyDefinition::s_findDefinition(&dreLightHelper::s_element);
    ASSERT_NE(nullptr, definition);
    const char* const names[] = {"EnableForCubeMaps",
                                 "EnableForLightProbeVolumes",
                                 "EnableForPlayer",
                                 "LightHelperLayer",
                                 "LightHelperChannel",
                                 "Color0",
                                 "Color1",
                                 "Color2",
                                 "Color3",
                                 "Intensity0",
                                 "Intensity1",
                                 "Intensity2",
                                 "Intensity3",
                                 "Alpha0",
                                 "Alpha1",
                                 "Alpha2",
                                 "Alpha3"};
    // The loop below indexes names by the definition's own count, so a longer definition would
    // read past the array. The counts are therefore asserted first: 3 flags, layer, channel and 3
    // groups of 4 keys make 17.
    ASSERT_EQ(std::size(names), definition->m_propertyCount);
    for (uint32_t i = 0; i < definition->m_propertyCount; ++i)
        EXPECT_STREQ(names[i], definition->m_properties[i]->m_name);
    dreLightHelper helper;
    // The cast is unchecked and the result is used at once, so the helper lambda fits just the
    // names already compared above.
    auto accessor = [&](const char* name)
    { return static_cast<const PSSG::PPropertyAccessor*>(definition->findOwnProperty(name)); };
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The raw setter takes an untyped pointer to the value, here four floats, and answers 0 when
    // it succeeds. The typed calls below, such as setFloat, use the same answer.
    ASSERT_EQ(0, accessor("Color3")->m_setter(&helper, colour, 0));
    EXPECT_EQ(0.75f, helper.m_colours[3][2]);
    ASSERT_EQ(0, accessor("Alpha2")->setFloat(&helper, 0.125f, 0));
    EXPECT_EQ(0.125f, helper.m_alphas[2]);
    ASSERT_EQ(0, accessor("LightHelperChannel")->setUnsigned(&helper, 3u, 0));
    EXPECT_EQ(3u, helper.m_lightHelperChannel);
    const bool on = true;
    ASSERT_EQ(0, accessor("EnableForPlayer")->m_setter(&helper, &on, 0));
    EXPECT_TRUE(helper.m_enableForPlayer);
    // Starts at a value the field does not hold, so an accessor that wrote nothing would be
    // noticed.
    float intensity = -1.0f;
    helper.m_intensities[1] = 6.0f;
    ASSERT_EQ(0, accessor("Intensity1")->getFloat(&intensity, &helper, 0));
    EXPECT_EQ(6.0f, intensity);

    Tarvel::wcoReflectionManager* manager = Tarvel::wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    // The manager is initialised before the class is asked for, and destroyed again at the end of
    // the test.
    manager->initialise();
    const CommonCore::tvReflectedClassType* type = manager->getObjectClass(helper);
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("dreLightHelper", type->getName());
    // Reflection shows the keys as three array fields, not one entry per key, so there are 8
    // fields here against 17 editor properties.
    const char* const fields[] = {"enableForCubeMaps",  "enableForLightProbeVolumes",
                                  "enableForPlayer",    "lightHelperLayer",
                                  "lightHelperChannel", "Colors",
                                  "Intensities",        "Alphas"};
    ASSERT_EQ(std::size(fields), type->getFieldCount());
    for (uint32_t i = 0; i < type->getFieldCount(); ++i)
        EXPECT_STREQ(fields[i], type->getField(i)->getName());
    float alpha = 0.0f;
    // Element 2 of the array is the alpha set through the editor's "Alpha2" above; reading 0.125
    // here shows that both views reach the same member.
    ASSERT_TRUE(Tarvel::getReflectedFloat(*type->findField("Alphas", false), &helper, 2, alpha));
    EXPECT_EQ(0.125f, alpha);
    Tarvel::wcoReflectionManager::s_destroy();
}

// A helper on an entity whose root is a graphic model writes the
// light-helper shader's colour (red, green and blue only), intensity and
// alpha; instances of other shaders keep theirs.
class dreLightHelperModelTest : public dnoTest::ModelFixture
{
};

// The path under test runs from the helper to its entity, to the entity's root node, to the
// model's render instances and into their shaders. One of the model's two nodes gets the
// light-helper shader and the other keeps its own, so both outcomes show in one call.
TEST_F(dreLightHelperModelTest, TheModelsLightHelperShadersTakeTheBlend)
{
    Tarvel::dnoGraphicModel* model = nullptr;
    {
        staticMesh("hpr_light_lamp.pgz", {{"shade", 2, 0.5f}, {"stand", 2, 0.5f}});
        model = placeModel("hpr_light_lamp.pgz");
        ASSERT_TRUE(model != nullptr && model->bindResources(false));
    }
    // The light-helper shader of its own file, given to the first node.
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase("unl_light_helper.pgz", nullptr, &result);
    PSSG::PDatabase* shaders = PSSG::PLinkResolver::findDatabase(id);
    ASSERT_NE(nullptr, shaders);
    PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(shaders, "lightHelper", nullptr);
    ASSERT_NE(nullptr, group);
    // The order of these names fixes the indices used below: 0 is the colour, 1 the intensity and
    // 2 the alpha. They are placed 16 apart, at 0, 16 and 32, although the last two are single
    // floats.
    group->setParameterCount(3);
    const char* names[3] = {"Color", "Intensity", "Alpha"};
    for (uint16_t i = 0; i < 3; ++i)
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  group->getParameterDefinitions()[i].set(CommonCore::tvTag(names[i]), PSSG::PSHADERPARAM_CONSTANT,
                                                          i == 0 ? PSSG::PDATATYPE_FLOAT4 : PSSG::PDATATYPE_FLOAT,
                                                          uint16_t(16 * i), 16, nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
    group->rebuildPassMasks();
    PSSG::PShaderInstance* lit = PSSG::PShaderInstance::create(group, model->getDatabase(), "litShader", nullptr);
    ASSERT_NE(nullptr, lit);
    // The fourth value of 0.5 is a marker. The helper writes three colour values, so this one must
    // still be there afterwards.
    const float start[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    Tarvel::dnoSetVector4(lit, 0, PSSG::PVector4{start[0], start[1], start[2], start[3]});
    PSSG::PRenderInstance* first = nullptr;
    PSSG::PShaderInstance* other = nullptr;
    model->visitRenderNodes(
        [&](PSSG::PNode* node)
        {
            // The visitor takes any node, so the type is checked before the cast below. The first
            // render node supplies the instance to be changed, a later one the shader that must
            // stay untouched.
            if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                return;
            PSSG::PRenderInstance* instance = static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
            if (first == nullptr)
                first = instance;
            else
                other = instance->getShader();
        });
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, other);
    (void)first->setShader(lit);

    // This entity's name lacks the light prefix, so the helper is made and attached by hand.
    auto* entity = add<Tarvel::wacEntity>(&Tarvel::wacEntity::s_element, "lamp");
    ASSERT_TRUE(entity->setRootNode(model));
    auto* helper = add<dreLightHelper>(&dreLightHelper::s_element, "LightHelper");
    ASSERT_TRUE(entity->addComponent(helper));
    helper->m_enableForPlayer = true;
    // Only key 1 is filled in. The value 1 passed to apply() below falls on it with t = 0, so the
    // shader must receive exactly 4, 0.5 and red 1.
    helper->m_intensities[1] = 4.0f;
    helper->m_alphas[1] = 0.5f;
    helper->m_colours[1][0] = 1.0f;
    ASSERT_EQ(entity, helper->getEntity());
    ASSERT_EQ(model, entity->getRootNode());
    ASSERT_TRUE(helper->apply(1.0f, false));
    auto floats = [](PSSG::PShaderInstance* shader, int32_t index)
    { return shader->getValue(index)->m_payload.m_floats; };
    EXPECT_EQ(1.0f, floats(lit, 0)[0]);
    EXPECT_EQ(0.0f, floats(lit, 0)[1]);
    EXPECT_EQ(0.5f, floats(lit, 0)[3]) << "the fourth value is the shader's";
    EXPECT_EQ(4.0f, floats(lit, 1)[0]);
    EXPECT_EQ(0.5f, floats(lit, 2)[0]);
    // An index of -1 means the second node's shader has no such parameter at all, so it is of
    // another group.
    EXPECT_EQ(-1, other->getParameterIndex(CommonCore::tvTag("Intensity"))) << "another shader is left alone";

    // A helper not for the player is left alone.
    helper->m_enableForPlayer = false;
    // The value 1.5 would mix in key 2 if the helper were driven; the shader must still hold the 4
    // written before.
    EXPECT_FALSE(helper->apply(1.5f, false));
    EXPECT_EQ(4.0f, floats(lit, 1)[0]);
    // The shader file was created through the link resolver, so it is released there by the same
    // id.
    PSSG::PLinkResolver::unload(id);
}

} // namespace
