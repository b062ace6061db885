// Shader group passes: defaults, attribute numbering, the state bits a file
// sets, both database forms, copies and setters, refused files; and the
// constant-buffer, stream and resource definitions they carry.
#include "tests/scenegraph/PSSGShaderGroupPassTestSupport.h"

#include "scenegraph/os/PSSGError.h"

#include <cstring>

namespace
{
using namespace PassTest;
using CommonCore::tvTag;

// Fixture that turns attribute text into a loaded pass. loadPass wraps the text in a file, loads
// it and returns the holder object, while m_loaded keeps the database that the holder lives in.
// Tests that save the pass again go through m_loaded.
class PSSGShaderGroupPassTest : public PassFixture
{
protected:
    // Returns null when the load gives no database. The expectation on the result records a
    // failure but lets the test run on, so callers must assert the pointer before they use it.
    PassHolder* loadPass(const std::string& attributes, const std::string& children = "")
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        m_loaded = loadXml(passFile(attributes, children), &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
        return m_loaded != nullptr ? static_cast<PassHolder*>(m_loaded->link("holder")) : nullptr;
    }
    // Owns the database behind the last holder that loadPass returned. The next call replaces it
    // and destroys the old database, so a holder pointer from an earlier call must not be used
    // after that.
    std::unique_ptr<PDatabase> m_loaded;
};

TEST_F(PSSGShaderGroupPassTest, NewPassHasItsDefaults)
{
    PShaderGroupPass pass;
    EXPECT_EQ(1u, pass.m_passConfigMask);
    EXPECT_EQ(0u, pass.getStateFlags());
    // Index 7 is the last of the eight targets, so these checks fail if the defaults are filled in
    // for just the first ones.
    EXPECT_EQ(6, pass.m_blend[7].m_sourceColor);
    EXPECT_EQ(7, pass.m_blend[7].m_destAlpha);
    EXPECT_EQ(PSHADERPASS_ALWAYS, pass.m_alphaTestFunc);
    EXPECT_EQ(PSHADERPASS_GREATER, pass.m_depthTestFunc);
    EXPECT_TRUE(pass.m_depthMaskEnable);
    EXPECT_TRUE(pass.m_depthClipEnable);
    EXPECT_EQ(PSHADERPASS_FILL_SOLID, pass.m_polygonFill);
    EXPECT_TRUE(pass.m_colorMaskAlpha[7]);
    EXPECT_EQ(-1, pass.m_stencilBack.m_stencilMask);
    EXPECT_EQ(PSHADERPASS_ALWAYS, pass.m_stencilBack.m_func);
    EXPECT_EQ(1.0f, pass.m_pointSize);
    EXPECT_EQ(1.0f, pass.m_lineWidth);
    EXPECT_EQ(PSHADERPASS_INSTANCING_UNDECIDED, pass.m_instancingCapabilities);
    EXPECT_STREQ("unknown", pass.m_name.c_str());
    // This pass stands alone on the stack. A pass that sits in a PassHolder answers 0 instead, as
    // the setter test shows.
    EXPECT_EQ(-1, pass.getIndex());
}

// Files number the attributes in registration order, which differs from
// the stage order of programs and resource counts.
TEST_F(PSSGShaderGroupPassTest, AttributesKeepRegistrationOrderApartFromStageOrder)
{
    // 126 attributes take positions 0 to 125, which is why the name attribute, at 125, is the last
    // one in the table below.
    EXPECT_EQ(126, PShaderGroupPass::s_element.getAttributeCountOfType());
    // The vertex program is position 0. Measuring from its index keeps the table independent of
    // how many attributes are registered before this type's own.
    const int32_t first = PShaderGroupPass::s_programIndex[PShaderGroupPass::c_vertex];
    ASSERT_GT(first, 0);
    struct Case
    {
        int32_t m_index;
        int32_t m_position; // in registration order, from 0
    };
    using P = PShaderGroupPass;
    // Compute comes before hull and geometry here. Positions 6 to 69 are the blend attributes: 64
    // of them, eight for each of eight targets, so alphaTestEnable follows at 70. Moving a
    // registration shifts every later position and with it the numbering that files use.
    const Case cases[] = {
        {P::s_programIndex[P::c_pixel], 1},
        {P::s_programIndex[P::c_compute], 2},
        {P::s_programIndex[P::c_hull], 3},
        {P::s_programIndex[P::c_geometry], 5},
        {P::s_blendEnableIndex[0], 6},
        {P::s_blendColorIndex[7], 69},
        {P::s_alphaTestEnableIndex, 70},
        {P::s_stencilModeIndex, 88},
        {P::s_stencilBackIndex[7], 104},
        {P::s_passConfigMask64Index, 112},
        {P::s_resourceCountIndex[P::c_vertex], 116},
        {P::s_resourceCountIndex[P::c_compute], 118},
        {P::s_resourceCountIndex[P::c_hull], 119},
        {P::s_computeGroupSizeIndex[2], 124},
        {P::s_nameIndex, 125},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_position, c.m_index - first) << "position " << c.m_position;
}

// A group of related attributes is taken as a whole. When a member is missing, the group's bit
// stays clear and its fields keep their defaults, but the load itself still succeeds.
TEST_F(PSSGShaderGroupPassTest, LoadedGroupsSetTheirBitsAndIncompleteGroupsKeepDefaults)
{
    struct Case
    {
        const char* m_name;
        std::string m_attributes;
        // The complete expected state word. It is compared for equality, so an extra bit fails the
        // case just as a missing one does.
        uint32_t m_flags;
    };
    // Rows 4, 5 and 6 are used again by number after the loop, so a new row belongs at the end.
    // Note that stencil mode NONE still sets its bit: the bit says that the file gave the state,
    // not that the test is on. One complete blend target is enough for bit 0.
    const Case cases[] = {
        {"only required", "", 0u},
        {"stencil mode NONE", "stencilMode=\"NONE\"", 1u << 8},
        {"one-sided stencil missing a field", "stencilMode=\"STENCILTEST\" 2SidedStencilFrontFunc=\"LESS\"", 0u},
        {"independent blending and depth clip", "blendStateIndependent=\"1\" depthClipEnable=\"0\"",
         (1u << 18) | (1u << 17)},
        {"target 3 incomplete, target 0 complete",
         "blendEnable3=\"1\" blendSourceColor3=\"ONE\" blendDestColor3=\"ONE\" blendSourceAlpha3=\"ONE\" "
         "blendEnable0=\"1\" blendSourceColor0=\"ONE\" blendDestColor0=\"ZERO\" blendSourceAlpha0=\"ONE\" "
         "blendDestAlpha0=\"ZERO\"",
         1u << 0},
        {"colour masks", "colorMaskRed=\"5\" colorMaskGreen=\"255\" colorMaskBlue=\"255\" colorMaskAlpha=\"0\"",
         1u << 7},
        {"unknown cull text", "cullFaceType=\"SIDEWAYS\" polyFillType=\"LINEAA\"", (1u << 4) | (1u << 5)},
        {"point, line and normalize",
         "pointSize=\"2\" pointTexCoordMask=\"3\" normalizeEnable=\"1\" lineWidth=\"4\" alphaToDitherEnable=\"1\" "
         "alphaToDitherLevel=\"2\"",
         (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Each pass through the loop replaces the loaded database, so holder is valid for this
        // case alone.
        PassHolder* holder = loadPass(required() + " " + c.m_attributes);
        ASSERT_NE(nullptr, holder);
        EXPECT_EQ(c.m_flags, holder->m_pass.getStateFlags());
        EXPECT_GT(holder->m_changes, 0) << "a load counts as a change";
    }

    // Row 4 again, this time for the field values. Target 3 lacks blendDestAlpha3, while target 0
    // has all five of its attributes.
    PassHolder* holder = loadPass(required() + " " + cases[4].m_attributes);
    ASSERT_NE(nullptr, holder);
    // The file says blendEnable3 is 1, yet the flag stays false, because no part of an incomplete
    // group is applied.
    EXPECT_FALSE(holder->m_pass.m_blend[3].m_enable);
    EXPECT_EQ(6, holder->m_pass.m_blend[3].m_sourceColor) << "the incomplete target keeps its defaults";
    EXPECT_EQ(0, holder->m_pass.m_blend[0].m_destColor);

    // Row 5 gives each colour channel one number with a bit for each target.
    holder = loadPass(required() + " " + cases[5].m_attributes);
    ASSERT_NE(nullptr, holder);
    for (uint32_t target = 0; target < 8; ++target)
    {
        // The red mask is 5, binary 101, so targets 0 and 2 write red and the other six do not.
        // The alpha mask is 0, which turns alpha off for all eight.
        EXPECT_EQ(target == 0 || target == 2, holder->m_pass.m_colorMaskRed[target]) << target;
        EXPECT_FALSE(holder->m_pass.m_colorMaskAlpha[target]);
    }

    // Row 6 has a cull text that is not known. It reads as 0 and still sets its bit, so a bad word
    // does not fail the load.
    holder = loadPass(required() + " " + cases[6].m_attributes);
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(0, holder->m_pass.m_cullFace);
    EXPECT_EQ(PSHADERPASS_FILL_LINEAA, holder->m_pass.m_polygonFill);

    // This attribute list is written out by hand: its instancing text is an unknown word and it
    // has no configuration mask. Both must fall back to a default while the load succeeds.
    holder =
        loadPass("renderTargetMask=\"1\" clearMask=\"0\" instancingCapabilities=\"SOMETIMES\" streamCount=\"0\" "
                 "constantBufferCount=\"0\" vertexProgramResourceCount=\"0\" pixelProgramResourceCount=\"0\" "
                 "computeProgramResourceCount=\"0\" hullProgramResourceCount=\"0\" domainProgramResourceCount=\"0\" "
                 "geometryProgramResourceCount=\"0\"");
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(PSHADERPASS_INSTANCING_UNDECIDED, holder->m_pass.m_instancingCapabilities);
    EXPECT_EQ(1u, holder->m_pass.m_passConfigMask) << "an absent configuration mask is 1";
}

TEST_F(PSSGShaderGroupPassTest, PassWithOnlyRequiredAttributesSavesOnlyTheAlwaysWrittenOnes)
{
    PassHolder* holder = loadPass(required());
    ASSERT_NE(nullptr, holder);
    // The false argument selects the XML form, so the bytes can be searched as plain text.
    const std::vector<char> bytes = save(m_loaded.get(), false);
    const std::string text(bytes.begin(), bytes.end());
    // The last entry includes the equals sign and quote on purpose. It matches a program link such
    // as a vertexProgram attribute but not vertexProgramResourceCount, which a pass without
    // programs still writes.
    for (const char* absent : {"blendEnable", "stencilMode", "depthTestEnable", "cullFaceType", "Program=\""})
        EXPECT_EQ(std::string::npos, text.find(absent)) << absent;
    // These are written even though no state bit is set. The search text has to match the file's
    // spelling letter for letter, including computeGroupeSizeZ.
    for (const char* present :
         {"blendStateIndependent=\"0\"", "passConfigMask64=\"1\"", "instancingCapabilities=\"SUPPORT_ANY\"",
          "computeGroupeSizeZ=\"0\"", "name=\"unknown\""})
        EXPECT_NE(std::string::npos, text.find(present)) << present;
}

// Builds a pass with almost every kind of state, saves and reloads it in both forms, and compares
// the copy with the values set here. Most values differ from the defaults, so a field that is not
// saved shows up.
TEST_F(PSSGShaderGroupPassTest, FullPassRoundTripsInBothForms)
{
    PDatabase* source = makeDatabase("passes.pssg");
    PShaderProgram* vertex = make<PShaderProgram>("vs", source);
    PShaderProgram* compute = make<PShaderProgram>("cs", source);
    PShaderProgram* sampler = make<PShaderProgram>("tex", source); // any object serves as a resource target
    PassHolder* original = make<PassHolder>("holder", source);
    PShaderGroupPass& pass = original->m_pass;
    pass.m_name = "shadowed";
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.setProgram(PShaderGroupPass::c_vertex, vertex, original, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.setProgram(PShaderGroupPass::c_compute, compute, original, nullptr));
    // The last argument is a target mask: 0x05 picks targets 0 and 2. Covering just some of the
    // targets also turns on independent blending, which is checked after the reload.
    pass.setBlendFuncSeparate(true, 1, 0, 6, 7, 0x05);
    // Without a mask argument the colour and the equation go to all targets. The checks on targets
    // 5 and 6 below rely on this, although blending is not enabled there.
    pass.setBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
    pass.setBlendEquation(1, 4);
    pass.setAlphaTest(true, PSHADERPASS_GEQUAL, 0.5f);
    pass.setDepthTest(true, PSHADERPASS_LEQUAL);
    pass.setDepthMask(false);
    pass.setDepthClip(false);
    pass.setCullFace(2);
    pass.setPolygonFill(PSHADERPASS_FILL_LINE);
    pass.setPolygonOffset(true, 1.5f, -2.0f);
    // Mask 0x02 changes target 1 alone, so green is off there and stays on for target 0.
    pass.setColorMask(true, false, true, false, 0x02);
    PShaderGroupPass::StencilFace front;
    front.m_func = PSHADERPASS_EQUAL;
    front.m_refTest = 3;
    front.m_failOp = 5;
    // The back face differs from the front in one field, so a save or load that mixes up the two
    // faces is caught.
    PShaderGroupPass::StencilFace back = front;
    back.m_passOp = 7;
    pass.setTwoSidedStencil(true, front, back);
    pass.setLineWidth(3.0f);
    pass.setComputeGroupSize(8, 4, 1);
    // Bits 63, 1 and 0 are set. The value survives only if the full 64 bits are kept in both
    // forms, with the top bit not taken as a sign.
    pass.setPassConfigMask(0x8000000000000003ull);
    // All the setter calls above, the two programs included, add up to one configuration change.
    EXPECT_EQ(1, original->m_configurationChanges);

    PShaderStreamDefinition stream;
    stream.set(tvTag("position"), 3, PRenderDataType::find("Vertex"), 0, true);
    pass.m_streams.push_back(stream);
    // A stream without a render type has to come back with a null type, not fail the load.
    PShaderStreamDefinition unnamed;
    unnamed.set(tvTag("uv"), 2, nullptr, 1, false);
    pass.m_streams.push_back(unnamed);
    PShaderConstantBufferDefinition objectBuffer;
    objectBuffer.m_name = "object";
    objectBuffer.m_bindId = 2;
    // The size fits exactly: the world matrix starts at offset 16 and takes 64 bytes, so it ends
    // at 80.
    objectBuffer.m_cbSize = 80;
    objectBuffer.m_usedBy[PShaderConstantBufferDefinition::c_geometry] = true;
    PShaderParameterDefinition world;
    ASSERT_EQ(PE_RESULT_NO_ERROR, world.set(tvTag("world"), PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4X4, 16, 64, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, objectBuffer.addParameterDefinition(world));
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.addConstantBufferDefinition(objectBuffer));
    // Adding the definition updates the capabilities by itself. A plain buffer in slot 2 requires
    // a single pass.
    EXPECT_EQ(PSHADERPASS_REQUIRE_SINGLE_PASS, pass.m_instancingCapabilities);
    PShaderResourceDefinition linear;
    // The texture type 99 given here is replaced, because a sampler with a known name takes its
    // type from that name. The reloaded value is 6.
    ASSERT_EQ(PE_RESULT_NO_ERROR, linear.set(tvTag("g_Sampler_LinearWrap"), PSHADERPARAM_SAMPLER, 99, 4, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.addResourceDefinition(PShaderGroupPass::c_pixel, linear));
    PShaderParameterBlock values;
    ASSERT_EQ(PE_RESULT_NO_ERROR, values.resize(1));
    // The texture link is made in a local block first. The definition takes the value from it, and
    // the pass is then given the definition with the holder as owner.
    ASSERT_EQ(PE_RESULT_NO_ERROR, values.setTexture(0, sampler, PSHADERPARAM_TEXTURE, original, nullptr));
    PShaderResourceDefinition texture;
    ASSERT_EQ(PE_RESULT_NO_ERROR, texture.set(tvTag("diffuse"), PSHADERPARAM_TEXTURE, 5, 1, values.getValue(0)));
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.addResourceDefinition(PShaderGroupPass::c_compute, texture, original));
    // The local block and definition let go of their links before the save. The link must still
    // reach the file, so the pass has to hold a value of its own.
    values.resize(0);
    texture.dropResourceLinks();

    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(source, binary, binary ? "passes.copy.pssg" : "passes.copy.xml.pssg");
        ASSERT_NE(nullptr, copy);
        PassHolder* holder = static_cast<PassHolder*>(copy->link("holder"));
        ASSERT_NE(nullptr, holder);
        const PShaderGroupPass& loaded = holder->m_pass;
        EXPECT_STREQ("shadowed", loaded.m_name.c_str());
        // Links must lead to objects in the copy, so the expected programs are looked up there and
        // not taken from the source.
        EXPECT_EQ(copy->link("vs"), loaded.getProgram(PShaderGroupPass::c_vertex));
        EXPECT_EQ(copy->link("cs"), loaded.getProgram(PShaderGroupPass::c_compute));
        EXPECT_EQ(nullptr, loaded.getProgram(PShaderGroupPass::c_hull));
        EXPECT_EQ(pass.getStateFlags(), loaded.getStateFlags());
        EXPECT_TRUE(loaded.hasState(PSHADERPASS_INDEPENDENT_BLEND)) << "a partial target mask";
        EXPECT_TRUE(loaded.m_blend[2].m_enable);
        EXPECT_FALSE(loaded.m_blend[1].m_enable);
        EXPECT_EQ(7, loaded.m_blend[2].m_destAlpha);
        EXPECT_EQ(0.75f, loaded.m_blend[5].m_color[2]);
        EXPECT_EQ(4, loaded.m_blend[6].m_equationAlpha);
        EXPECT_EQ(PSHADERPASS_LEQUAL, loaded.m_depthTestFunc);
        EXPECT_FALSE(loaded.m_depthMaskEnable);
        EXPECT_FALSE(loaded.m_depthClipEnable);
        EXPECT_EQ(-2.0f, loaded.m_polyOffsetUnits);
        EXPECT_FALSE(loaded.m_colorMaskGreen[1]);
        EXPECT_TRUE(loaded.m_colorMaskGreen[0]);
        EXPECT_EQ(PSHADERPASS_STENCIL_TWO_SIDED, loaded.m_stencilMode);
        EXPECT_EQ(front, loaded.m_stencilFront);
        EXPECT_EQ(back, loaded.m_stencilBack);
        EXPECT_EQ(0x8000000000000003ull, loaded.m_passConfigMask);
        EXPECT_EQ(8, loaded.m_computeGroupSize[0]);

        ASSERT_EQ(2u, loaded.m_streams.size());
        EXPECT_TRUE(loaded.m_streams[0].isEqual(stream));
        // The used flag needs its own check, since isEqual does not compare it.
        EXPECT_TRUE(loaded.m_streams[0].m_used);
        EXPECT_EQ(nullptr, loaded.m_streams[1].m_renderType);
        ASSERT_EQ(1u, loaded.m_constantBuffers.size());
        const PShaderConstantBufferDefinition& buffer = loaded.m_constantBuffers[0];
        EXPECT_EQ(tvTag("object"), buffer.m_name);
        EXPECT_EQ(80u, buffer.m_cbSize);
        EXPECT_TRUE(buffer.m_usedBy[PShaderConstantBufferDefinition::c_geometry]);
        EXPECT_FALSE(buffer.m_usedBy[PShaderConstantBufferDefinition::c_hull]);
        ASSERT_EQ(1u, buffer.m_parameters.size());
        EXPECT_EQ(64u, buffer.m_parameters[0].getSlotSize());
        ASSERT_EQ(1u, loaded.m_resources[PShaderGroupPass::c_pixel].size());
        EXPECT_EQ(6u, loaded.m_resources[PShaderGroupPass::c_pixel][0].m_texType);
        ASSERT_EQ(1u, loaded.m_resources[PShaderGroupPass::c_compute].size());
        const PShaderResourceDefinition& resource = loaded.m_resources[PShaderGroupPass::c_compute][0];
        // A texture keeps the type it was given, unlike the sampler above.
        EXPECT_EQ(5u, resource.m_texType);
        ASSERT_NE(nullptr, resource.getValue());
        EXPECT_EQ(copy->link("tex"), resource.getValue()->getResource());
    }
}

// Each case must make the load report an error. Which error it is does not matter here, so a case
// may be refused at any stage of loading.
TEST_F(PSSGShaderGroupPassTest, MalformedPassesAreRefused)
{
    const std::string stream = "<SHADERSTREAMDEFINITION name=\"p\" />\n";
    // The parameter starts at 8 and takes 16 bytes, so it would end at 24 in a buffer of 16.
    const std::string buffer = "<SHADERCBDEFINITION name=\"b\" cbSize=\"16\" ParamCount=\"1\" >\n"
                               "<SHADERINPUTDEFINITION type=\"constant\" format=\"float4\" SlotOffset=\"8\" "
                               "SlotSize=\"16\" />\n</SHADERCBDEFINITION>\n";
    struct Case
    {
        const char* m_name;
        std::string m_objects;
    };
    // The counts of 100000000 and 50000000 have far more records than the file could hold and must
    // be refused. 70000 is above the 16-bit limit of 65535, and 300 is above the 8-bit limit of
    // 255.
    const Case cases[] = {
        {"no stream count",
         passFile("renderTargetMask=\"1\" clearMask=\"0\" instancingCapabilities=\"SUPPORT_ANY\" "
                  "constantBufferCount=\"0\" vertexProgramResourceCount=\"0\" pixelProgramResourceCount=\"0\" "
                  "computeProgramResourceCount=\"0\" hullProgramResourceCount=\"0\" "
                  "domainProgramResourceCount=\"0\" geometryProgramResourceCount=\"0\"")},
        {"stream count beyond the file", passFile(required(100000000))},
        {"negative resource count", passFile(required(0, 0, -1))},
        {"child of the wrong type", passFile(required(0, 1), stream)},
        {"parameter outside its buffer", passFile(required(0, 1), buffer)},
        {"parameter count beyond the file",
         passFile(required(0, 1), "<SHADERCBDEFINITION cbSize=\"16\" ParamCount=\"50000000\" />\n")},
        {"buffer size above 16 bits", passFile(required(0, 1), "<SHADERCBDEFINITION cbSize=\"70000\" />\n")},
        {"stream data type above 8 bits", passFile(required(1), "<SHADERSTREAMDEFINITION dataType=\"300\" />\n")},
        {"negative resource type",
         passFile(required(0, 0, 1), "<SHADERRESOURCEDEFINITION name=\"r\" type=\"-2\" />\n")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Starts as success, the opposite of loadPass, so a load that fails without reporting it
        // does not pass this test.
        PResult result = PE_RESULT_NO_ERROR;
        auto database = loadXml(c.m_objects, &result);
        EXPECT_NE(PE_RESULT_NO_ERROR, result);
    }
}

TEST_F(PSSGShaderGroupPassTest, SettersSetBitsAndCopiesTakeEveryState)
{
    PDatabase* database = makeDatabase("setters.pssg");
    PassHolder* holder = make<PassHolder>("holder", database);
    PShaderGroupPass& pass = holder->m_pass;
    EXPECT_EQ(0, pass.getIndex());
    pass.setBlendFunc(true, 1, 1);
    EXPECT_EQ(1u << 0, pass.getStateFlags()) << "all targets: no independent blending";
    // Mask 0x01 touches target 0 alone. The targets now differ, so the independent blending bit
    // comes on.
    pass.setColorMask(false, false, false, false, 0x01);
    EXPECT_TRUE(pass.hasState(PSHADERPASS_INDEPENDENT_BLEND));
    EXPECT_FALSE(pass.m_colorMaskRed[0]);
    EXPECT_TRUE(pass.m_colorMaskRed[1]);
    pass.setSetterOnly(1, 2, 3);
    EXPECT_TRUE(pass.hasState(PSHADERPASS_SETTER_ONLY));
    // The clear mask and the compute group size have no state bit, so setting them leaves the word
    // as it was. copyStates still has to carry them, as the end of the test checks.
    const uint32_t before = pass.getStateFlags();
    pass.setClearMask(7);
    pass.setComputeGroupSize(1, 2, 3);
    EXPECT_EQ(before, pass.getStateFlags());
    pass.clearState(PSHADERPASS_BLEND_FUNCTIONS);
    EXPECT_FALSE(pass.hasState(PSHADERPASS_BLEND_FUNCTIONS));
    pass.clearState(PSHADERPASS_INDEPENDENT_BLEND);
    EXPECT_TRUE(pass.hasState(PSHADERPASS_INDEPENDENT_BLEND)) << "independent blending has no clear";
    PShaderGroupPass::StencilFace face;
    face.m_func = PSHADERPASS_LESS;
    // One face is given and both faces receive it, so the back face is valid in one-sided mode
    // too.
    pass.setStencil(true, face);
    EXPECT_EQ(PSHADERPASS_STENCIL_ONE_SIDED, pass.m_stencilMode);
    EXPECT_EQ(pass.m_stencilFront, pass.m_stencilBack);

    const int32_t changes = holder->m_changes;
    // Stage 6 is out of range. A refused call must not tell the holder of a change, hence the
    // count taken just before.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, pass.setProgram(6, nullptr, holder, nullptr));
    EXPECT_EQ(changes, holder->m_changes);

    PShaderGroupPass copy;
    // The copy runs from the object to the argument: pass is the source and copy is filled.
    pass.copyStates(copy);
    EXPECT_EQ(pass.getStateFlags(), copy.getStateFlags());
    EXPECT_EQ(3, copy.m_setterOnly[2]);
    EXPECT_EQ(3, copy.m_computeGroupSize[2]);
    EXPECT_EQ(7, copy.m_clearMask);
    EXPECT_FALSE(copy.m_colorMaskBlue[0]);
}

// The clone step: programs linked from the destination, definitions with
// their own values, states taken, the back end's buffers dropped.
TEST_F(PSSGShaderGroupPassTest, CopyLinksProgramsFromTheDestinationAndDropsItsBuffers)
{
    // Stands in for a back end's buffers and counts its own destruction. The counter is a local of
    // the test, reached through a pointer, so it must outlive the object.
    struct CountedBuffers : PPassConstantBuffers
    {
        explicit CountedBuffers(int* deleted) : m_deleted(deleted) {}
        ~CountedBuffers() override { ++*m_deleted; }
        int* m_deleted;
    };
    PDatabase* database = makeDatabase("copies.pssg");
    PShaderProgram* pixel = make<PShaderProgram>("ps", database);
    PShaderProgram* target = make<PShaderProgram>("tex", database);
    PassHolder* source = make<PassHolder>("source", database);
    PassHolder* destination = make<PassHolder>("destination", database);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->m_pass.setProgram(PShaderGroupPass::c_pixel, pixel, source, nullptr));
    source->m_pass.setDepthTest(true, PSHADERPASS_LESS);
    PShaderParameterBlock values;
    ASSERT_EQ(PE_RESULT_NO_ERROR, values.resize(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, values.setTexture(0, target, PSHADERPARAM_TEXTURE, source, nullptr));
    PShaderResourceDefinition texture;
    ASSERT_EQ(PE_RESULT_NO_ERROR, texture.set(tvTag("t"), PSHADERPARAM_TEXTURE, 0, 0, values.getValue(0)));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->m_pass.addResourceDefinition(PShaderGroupPass::c_pixel, texture, source));
    int deleted = 0;
    // The pass takes ownership of the buffers. copyFrom must delete them, because they were built
    // for the states the pass had before.
    destination->m_pass.setPlatformConstantBuffers(new CountedBuffers(&deleted));

    ASSERT_EQ(PE_RESULT_NO_ERROR, destination->m_pass.copyFrom(source->m_pass, destination, nullptr));
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(nullptr, destination->m_pass.getPlatformConstantBuffers());
    // The program is shared: the destination links to the same object as the source and no new
    // program is made. The resource value below is different, with a new value that points to the
    // same texture.
    EXPECT_EQ(pixel, destination->m_pass.getProgram(PShaderGroupPass::c_pixel));
    EXPECT_TRUE(destination->m_pass.hasState(PSHADERPASS_DEPTH_TEST));
    ASSERT_EQ(1u, destination->m_pass.m_resources[PShaderGroupPass::c_pixel].size());
    const PShaderParameterValue* copied = destination->m_pass.m_resources[PShaderGroupPass::c_pixel][0].getValue();
    ASSERT_NE(nullptr, copied);
    EXPECT_NE(source->m_pass.m_resources[PShaderGroupPass::c_pixel][0].getValue(), copied) << "a value of its own";
    EXPECT_EQ(target, copied->getResource());
    EXPECT_EQ(destination, copied->getOwner());
    values.resize(0);
    texture.dropResourceLinks();
}

TEST_F(PSSGShaderGroupPassTest, InstancingCapabilitiesFollowTheConstantBuffers)
{
    struct Case
    {
        const char* m_name;
        std::vector<std::pair<uint16_t, bool>> m_buffers; // slot, structured
        int32_t m_capabilities;
        bool m_consistent;
    };
    // A plain buffer in slot 1 sets no demand, slot 2 asks for a single pass and slot 4 for
    // instancing. A structured buffer asks for instancing even in slot 2. When both demands meet,
    // the result is undecided and the update returns false.
    const Case cases[] = {
        {"none", {{1, false}}, PSHADERPASS_SUPPORT_ANY, true},
        {"object buffer", {{2, false}}, PSHADERPASS_REQUIRE_SINGLE_PASS, true},
        {"instancing slot", {{4, false}}, PSHADERPASS_REQUIRE_INSTANCING, true},
        {"structured buffer", {{2, true}}, PSHADERPASS_REQUIRE_INSTANCING, true},
        {"both", {{4, false}, {2, false}}, PSHADERPASS_INSTANCING_UNDECIDED, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PShaderGroupPass pass;
        for (const auto& [slot, structured] : c.m_buffers)
        {
            // The buffers are put into the array directly, not through
            // addConstantBufferDefinition, so the capabilities change only when the update is
            // called below.
            pass.m_constantBuffers.resize(pass.m_constantBuffers.size() + 1);
            pass.m_constantBuffers[pass.m_constantBuffers.size() - 1].m_bindId = slot;
            pass.m_constantBuffers[pass.m_constantBuffers.size() - 1].m_isStructured = structured;
        }
        EXPECT_EQ(c.m_consistent, pass.updateInstancingCapabilities());
        EXPECT_EQ(c.m_capabilities, pass.m_instancingCapabilities);
    }

    PShaderGroupPass pass;
    PShaderConstantBufferDefinition material;
    material.m_name = "material";
    material.m_bindId = 1;
    material.m_cbSize = 32;
    EXPECT_TRUE(pass.addConstantBufferDefinitionForStage(material, PShaderGroupPass::c_pixel));
    // The same definition for a second stage is merged into the first entry: the array stays at
    // one buffer and the domain stage is marked as a user.
    EXPECT_TRUE(pass.addConstantBufferDefinitionForStage(material, PShaderGroupPass::c_domain));
    ASSERT_EQ(1u, pass.m_constantBuffers.size());
    EXPECT_TRUE(pass.m_constantBuffers[0].m_usedBy[PShaderConstantBufferDefinition::c_domain]);
    // The same name and slot with 48 bytes instead of 32 contradicts the stored entry, so the next
    // call is refused.
    material.m_cbSize = 48;
    EXPECT_FALSE(pass.addConstantBufferDefinitionForStage(material, PShaderGroupPass::c_vertex));
    EXPECT_EQ(&pass.m_constantBuffers[0], pass.findConstantBufferDefinition(1, false));
    // Slot and structured flag must both match; a plain buffer in slot 1 is not found as a
    // structured one.
    EXPECT_EQ(nullptr, pass.findConstantBufferDefinition(1, true));
    EXPECT_EQ(&pass.m_constantBuffers[0], pass.findConstantBufferDefinitionByKind(1));
}

TEST_F(PSSGShaderGroupPassTest, DefinitionsCompareAddAndNameSamplersAsDocumented)
{
    PShaderConstantBufferDefinition buffer;
    PShaderParameterDefinition colour;
    ASSERT_EQ(PE_RESULT_NO_ERROR, colour.set(tvTag("colour"), PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4, 0, 16, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, buffer.addParameterDefinition(colour));
    EXPECT_EQ(PE_RESULT_NO_ERROR, buffer.addParameterDefinition(colour)) << "identical: accepted, not added";
    PShaderParameterDefinition narrower;
    // Same name and offset, but 12 bytes instead of 16. This clashes with the stored parameter, so
    // it is refused and the count stays at one.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              narrower.set(tvTag("colour"), PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4, 0, 12, nullptr));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, buffer.addParameterDefinition(narrower));
    EXPECT_EQ(1u, buffer.m_parameters.size());

    PShaderStreamDefinition a;
    PShaderStreamDefinition b;
    a.set(tvTag("normal"), 3, nullptr, 2, true);
    // Differs from a in the used flag alone, which does not count for equality. The index does, as
    // the next pair shows with 1 against 2.
    b.set(tvTag("normal"), 3, nullptr, 2, false);
    EXPECT_TRUE(a.isEqual(b));
    b.set(tvTag("normal"), 3, nullptr, 1, false);
    EXPECT_FALSE(a.isEqual(b));

    struct Case
    {
        const char* m_name;
        uint8_t m_type;
        uint32_t m_texType;
    };
    // Every row passes 42 as the texture type. A sampler replaces it with the number for its name,
    // or 23 for the unlisted name here, while the texture in the last row keeps 42 despite its
    // sampler name.
    const Case cases[] = {
        {"g_Sampler_LinearWrap", PSHADERPARAM_SAMPLER, 6},
        {"g_Sampler_InShadowPass", PSHADERPARAM_SAMPLER, 22},
        {"mySampler", PSHADERPARAM_SAMPLER, 23},
        {"g_Sampler_LinearWrap", PSHADERPARAM_TEXTURE, 42},
    };
    for (const Case& c : cases)
    {
        PShaderResourceDefinition resource;
        ASSERT_EQ(PE_RESULT_NO_ERROR, resource.set(tvTag(c.m_name), c.m_type, 42, 0, nullptr));
        EXPECT_EQ(c.m_texType, resource.m_texType) << c.m_name << " " << int(c.m_type);
    }
}

TEST_F(PSSGShaderGroupPassTest, RecordsWithEmptyNamesAndRefusedValuesStillLoad)
{
    // One stream, one buffer and one pixel resource, each with something left out or unknown. None
    // of these gaps may fail the load: the unknown render type becomes null and the incomplete
    // value is dropped.
    PassHolder* holder =
        loadPass(required(1, 1, 1),
                 "<SHADERSTREAMDEFINITION renderType=\"NoSuchType\" index=\"3\" />\n"
                 "<SHADERCBDEFINITION cbSize=\"16\" ParamCount=\"0\" />\n"
                 "<SHADERRESOURCEDEFINITION name=\"g_Sampler_PointWrap\" type=\"2\" texType=\"9\" id=\"1\" >\n"
                 "<SHADERINPUT parameterID=\"0\" />\n</SHADERRESOURCEDEFINITION>\n");
    ASSERT_NE(nullptr, holder);
    const PShaderGroupPass& pass = holder->m_pass;
    ASSERT_EQ(1u, pass.m_streams.size());
    EXPECT_TRUE(pass.m_streams[0].m_name.empty());
    EXPECT_EQ(tvTag(""), pass.m_streams[0].m_name) << "the checksum of the empty text";
    EXPECT_EQ(nullptr, pass.m_streams[0].m_renderType);
    EXPECT_EQ(3u, pass.m_streams[0].m_index);
    ASSERT_EQ(1u, pass.m_constantBuffers.size());
    EXPECT_EQ(0u, pass.m_constantBuffers[0].m_parameters.size());
    ASSERT_EQ(1u, pass.m_resources[PShaderGroupPass::c_pixel].size());
    const PShaderResourceDefinition& resource = pass.m_resources[PShaderGroupPass::c_pixel][0];
    // The file says 9, but the name g_Sampler_PointWrap decides, so a stored type does not survive
    // for a known sampler.
    EXPECT_EQ(5u, resource.m_texType);
    EXPECT_EQ(nullptr, resource.getValue()) << "a value without type is left out";

    const std::vector<char> bytes = save(m_loaded.get(), false);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::string::npos, text.find("renderType")) << "no render type, no attribute";
    // With dataType directly after the tag there is no room for a name attribute before it. The
    // check depends on the order in which attributes are written.
    EXPECT_NE(std::string::npos, text.find("<SHADERSTREAMDEFINITION dataType")) << "no name attribute";
}

} // namespace
