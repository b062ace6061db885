// PSSGShaderGroupTest.cpp
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderLayer.h"

#include <gtest/gtest.h>

using namespace MaterialTest;

namespace
{
// Checks shader groups on their own and together with the materials and instances that use them.
// Groups are built in a database, given passes, masks, streams and parameters, then saved and
// loaded, linked, resized or cloned, and the outcome is compared with what was put in. Two kinds
// of derived state run through the tests: the union of the pass masks, and the opacity and
// instancing flags, which follow parameter names and pass capabilities once afterLinking has run.
// The last test edits saved text to show which counts the loader refuses.
class PSSGShaderGroupTest : public MaterialFixture
{
};

// A group, a material and an instance that refer to one another are written out in both forms. The
// loaded objects have to refer to each other and not to the source objects, which is why the
// expected pointers below come from copy->link.
TEST_F(PSSGShaderGroupTest, TwoPassGroupInstanceAndMaterialRoundTripInBothForms)
{
    PDatabase* source = makeDatabase("group.pssg");
    PShaderProgram* vertex = make<PShaderProgram>("vs", source);
    PShaderProgram* pixel = make<PShaderProgram>("ps", source);
    PShaderGroup* group = makeGroup(source, "lit",
                                    {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"OpacityTexture", PSHADERPARAM_TEXTURE, 39},
                                     {"Gloss", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT}},
                                    2);
    ASSERT_NE(nullptr, group);
    PShaderStreamDefinition stream;
    stream.set(tvTag("position"), 3, PRenderDataType::find("Vertex"), 0, true);
    group->getStreamDefinitions().push_back(stream);
    group->getInstancingBuffers().resize(1);
    group->getInstancingBuffers()[0].m_name = "instances";
    group->getInstancingBuffers()[0].m_cbSize = 64;
    group->setLayerMask(findOrCreateLayer("materialtest-opaque", true)->getMask());
    PShaderGroupPass* first = group->getPass(0);
    PShaderGroupPass* second = group->getPass(1);
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->setProgram(PShaderGroupPass::c_pixel, pixel, group, nullptr));
    first->setDepthTest(true, PSHADERPASS_LEQUAL);
    first->m_instancingCapabilities = PSHADERPASS_REQUIRE_INSTANCING;
    second->m_instancingCapabilities = PSHADERPASS_SUPPORT_ANY;
    // The first pass keeps its initial mask 0x1, so the union becomes 0x1 | 0x6 = 0x7. Setting the
    // mask on the pass has to reach the group, as no rebuild is called in between.
    second->setPassConfigMask(0x6);
    EXPECT_EQ(0x7u, group->getUnionMask()) << "a changed pass mask rebuilds the union";

    PMaterial* material = make<PMaterial>("red", source);
    material->setEffectFilename("lit.pgz");
    material->setTechnique("lit");
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    // The group has no parameters named Passes and Wet. They exercise the int and bool values of a
    // material, and they are why the material ends up with five parameters while the instance has
    // three slots.
    for (const char* name : {"Tint", "OpacityTexture", "Gloss", "Passes", "Wet"})
        material->addParameter(name);
    material->setFloat4("Tint", red);
    // A shader program serves as the texture here. It only has to be an object that can be linked
    // and found again by name after loading.
    material->setObject("OpacityTexture", pixel);
    material->setFloat("Gloss", 0.25f);
    material->setInt("Passes", 3);
    material->setBool("Wet", true);
    PShaderInstance* instance = make<PShaderInstance>("redlit", source);
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(group, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setMaterial(material, nullptr));
    // A slot can be empty, so the pointer is checked before its payload is read. Slot 0 is Tint,
    // matched by name with the material's value, and its fourth float is the 0.5 from red.
    ASSERT_NE(nullptr, instance->getValue(0));
    EXPECT_EQ(0.5f, instance->getValue(0)->m_payload.m_floats[3]);

    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(source, binary, binary ? "group.copy.pssg" : "group.copy.xml.pssg");
        ASSERT_NE(nullptr, copy) << PError::getLastError();
        PShaderGroup* loaded = static_cast<PShaderGroup*>(copy->link("lit"));
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(2u, loaded->getPassCount());
        EXPECT_EQ(copy->link("vs"), loaded->getPass(0)->getProgram(PShaderGroupPass::c_vertex));
        EXPECT_EQ(copy->link("ps"), loaded->getPass(1)->getProgram(PShaderGroupPass::c_pixel));
        EXPECT_EQ(PSHADERPASS_LEQUAL, loaded->getPass(0)->m_depthTestFunc);
        EXPECT_EQ(0x7u, loaded->getUnionMask());
        // The masks are also checked per pass, because a union of 0x7 does not tell which pass
        // holds which bits.
        ASSERT_EQ(2u, loaded->getPassMasks().size());
        EXPECT_EQ(0x6u, loaded->getPassMasks()[1]);
        EXPECT_EQ(3u, loaded->getParameterCount());
        EXPECT_EQ(1, loaded->getParameterIndex(tvTag("OpacityTexture")));
        ASSERT_EQ(1u, loaded->getStreamDefinitions().size());
        EXPECT_TRUE(loaded->getStreamDefinitions()[0].isEqual(stream));
        ASSERT_EQ(1u, loaded->getInstancingBuffers().size());
        EXPECT_EQ(64u, loaded->getInstancingBuffers()[0].m_cbSize);
        EXPECT_EQ(group->getLayerMask(), loaded->getLayerMask());
        // The check after linking ran: one pass also supports single draws.
        EXPECT_TRUE(loaded->hasOpacityTexture());
        EXPECT_FALSE(loaded->isInstancingOnly());

        PShaderInstance* loadedInstance = static_cast<PShaderInstance*>(copy->link("redlit"));
        ASSERT_NE(nullptr, loadedInstance);
        EXPECT_EQ(loaded, loadedInstance->getShaderGroup());
        EXPECT_EQ(copy->link("red"), loadedInstance->getMaterial());
        EXPECT_EQ(0u, loadedInstance->getBoundGroupVersion()) << "loading does not bind";
        // The three slots come back with the saved instance even though its bound version is still
        // 0. Slot 1 is OpacityTexture, and its link resolves to the program inside the copy.
        ASSERT_EQ(3u, loadedInstance->getCount());
        ASSERT_NE(nullptr, loadedInstance->getValue(1));
        EXPECT_EQ(copy->link("ps"), loadedInstance->getValue(1)->getResource());

        PMaterial* loadedMaterial = static_cast<PMaterial*>(copy->link("red"));
        ASSERT_NE(nullptr, loadedMaterial);
        EXPECT_STREQ("lit.pgz", loadedMaterial->getEffectFilename());
        EXPECT_STREQ("lit", loadedMaterial->getTechnique());
        ASSERT_EQ(5u, loadedMaterial->getParameterCount());
        float tint[4] = {};
        loadedMaterial->getFloat4("Tint", tint);
        // 0.5 and 0.25 are exact in binary floating point, so plain equality holds even after the
        // trip through text.
        EXPECT_EQ(0.5f, tint[3]);
        EXPECT_EQ(copy->link("ps"), loadedMaterial->getObject("OpacityTexture"));
        EXPECT_EQ(0.25f, loadedMaterial->getFloat("Gloss"));
        EXPECT_EQ(3, loadedMaterial->getInt("Passes"));
        EXPECT_TRUE(loadedMaterial->getBool("Wet"));
    }
}

TEST_F(PSSGShaderGroupTest, FlagsAfterLinkingFollowPassesAndExactParameterNames)
{
    struct Case
    {
        const char* m_label;
        const char* m_parameter;
        int32_t m_capabilities[2];
        bool m_opacity;
        bool m_instancingOnly;
    };
    // The second row changes the case of one letter and lets one pass support any draw, which
    // clears both flags. The third shows that part of the name is not enough, and that one
    // undecided pass clears instancing-only even when the other requires it.
    const Case cases[] = {
        {"exact name, all require instancing", "OpacityTexture", {1, 1}, true, true},
        {"other letter case, one supports any", "opacityTexture", {1, 2}, false, false},
        {"undecided pass", "Opacity", {3, 1}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_label);
        PShaderGroup* group = makeGroup(m_database, c.m_label, {{c.m_parameter, PSHADERPARAM_TEXTURE, 39}}, 2);
        ASSERT_NE(nullptr, group);
        // These are plain field writes that recompute nothing, so the flags may only be read after
        // afterLinking.
        group->getPass(0)->m_instancingCapabilities = c.m_capabilities[0];
        group->getPass(1)->m_instancingCapabilities = c.m_capabilities[1];
        EXPECT_EQ(PE_RESULT_NO_ERROR, group->afterLinking());
        EXPECT_EQ(c.m_opacity, group->hasOpacityTexture());
        EXPECT_EQ(c.m_instancingOnly, group->isInstancingOnly());
    }
    // Asking whether all passes require instancing would be trivially true for a group without
    // passes. The expected answer is false, so zero passes is a case of its own.
    PShaderGroup* empty = makeGroup(m_database, "empty", {}, 0);
    empty->afterLinking();
    EXPECT_FALSE(empty->isInstancingOnly()) << "no pass requires anything";
}

TEST_F(PSSGShaderGroupTest, ParameterLookupNeedsTheExactNameAndPassCountsResize)
{
    PShaderGroup* group = makeGroup(m_database, "lookup", {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}}, 3);
    EXPECT_EQ(0, group->getParameterIndex(tvTag("Tint")));
    EXPECT_EQ(-1, group->getParameterIndex(tvTag("Missing")));
    // This tag has the text Tent but is given the checksum of Tint. A lookup that compared
    // checksums alone would return 0.
    EXPECT_EQ(-1, group->getParameterIndex(tvTag("Tent", tvTag("Tint").getCRC()))) << "same checksum, other text";
    EXPECT_EQ(-1, group->getParameterIndex(tvTag("tint")));

    // The other two passes keep 0x1, so the union is 0x1 | 0x1 | 0x10 = 0x11.
    group->getPass(2)->setPassConfigMask(0x10);
    EXPECT_EQ(0x11u, group->getUnionMask());
    EXPECT_EQ(2, group->getPass(2)->getIndex());
    // Shrinking to one pass drops the one that held 0x10. The masks are rebuilt before the union
    // is read, and it falls back to 0x1.
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(1));
    group->rebuildPassMasks();
    EXPECT_EQ(1u, group->getPassCount());
    EXPECT_EQ(0x1u, group->getUnionMask());
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(2));
    EXPECT_EQ(1, group->getPass(1)->getIndex()) << "new passes belong to the group";

    PShaderResourceDefinition resource;
    ASSERT_EQ(PE_RESULT_NO_ERROR, resource.set(tvTag("Diffuse"), PSHADERPARAM_TEXTURE, 5, 0, nullptr));
    // The group has one parameter, so 0 is the only valid index and 1 is refused. The call after
    // it replaces Tint in place, taking the name Diffuse from the resource.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE,
              group->setParameterFromResource(1, resource, PSHADERPARAM_TEXTURE, 39, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->setParameterFromResource(0, resource, PSHADERPARAM_TEXTURE, 39, nullptr));
    EXPECT_EQ(0, group->getParameterIndex(tvTag("Diffuse")));
    EXPECT_EQ(0u, group->getParameterDefinition(0)->getSlotSize());
}

TEST_F(PSSGShaderGroupTest, CloneCopiesEverythingAndRaisesTheLayoutVersion)
{
    PShaderProgram* vertex = make<PShaderProgram>("vs");
    PShaderGroup* group = makeGroup(m_database, "original", {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}}, 2);
    // Program and mask go on the second pass, so a clone that handled only the first would fail
    // the checks below.
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->getPass(1)->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
    group->getPass(1)->setPassConfigMask(0x8);
    group->setLayerMask(0x4);
    PShaderStreamDefinition stream;
    stream.set(tvTag("normal"), 3, nullptr, 1, true);
    group->getStreamDefinitions().push_back(stream);

    // Starting from an error value means that success must have been written by clone itself.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderGroup* copy = static_cast<PShaderGroup*>(group->clone(nullptr, &result));
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(group->getLayoutVersion() + 1, copy->getLayoutVersion());
    ASSERT_EQ(2u, copy->getPassCount());
    EXPECT_EQ(vertex, copy->getPass(1)->getProgram(PShaderGroupPass::c_vertex));
    EXPECT_EQ(1, copy->getPass(1)->getIndex()) << "the copy owns its passes";
    // The first pass contributes 0x1 and the second 0x8, which gives 0x9.
    EXPECT_EQ(0x9u, copy->getUnionMask());
    EXPECT_EQ(0x4u, copy->getLayerMask());
    EXPECT_EQ(0, copy->getParameterIndex(tvTag("Tint")));
    ASSERT_EQ(1u, copy->getStreamDefinitions().size());
    EXPECT_STREQ("normal", copy->getStreamDefinitions()[0].m_name.c_str());
}

TEST_F(PSSGShaderGroupTest, MalformedGroupsAreRefused)
{
    PDatabase* source = makeDatabase("malformed.pssg");
    // Two passes, one parameter and no streams give the counts that the replacements below search
    // for, so this call and those strings have to change together.
    makeGroup(source, "g", {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}}, 2);
    const std::string file = text(save(source, false));
    ASSERT_NE(nullptr, loadText(file)) << "the unchanged file loads";
    EXPECT_NE(nullptr, loadText(replaced(file, "cbInstancingCount=\"0\"", ""))) << "cbInstancingCount is optional";

    // Each pair is a text to find and its replacement. The rows cover counts that are huge,
    // negative or absent, and counts that promise more than the file holds, such as passCount 3
    // with two passes present.
    const std::pair<const char*, const char*> cases[] = {
        {"passCount=\"2\"", "passCount=\"100000000\""},
        {"passCount=\"2\"", "passCount=\"-1\""},
        {"passCount=\"2\"", ""},
        {"parameterCount=\"1\"", ""},
        {"parameterStreamCount=\"0\"", ""},
        {"parameterCount=\"1\"", "parameterCount=\"2147483647\""},
        {"parameterStreamCount=\"0\"", "parameterStreamCount=\"1\""},
        {"passCount=\"2\"", "passCount=\"3\""},
    };
    for (const auto& [from, to] : cases)
    {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        // If a search text no longer matched, the file would stay as it was, load, and fail this
        // check.
        EXPECT_EQ(nullptr, loadText(replaced(file, from, to)));
    }
}

} // namespace
