// Debug drawing on a render device over the graphics stand-in: the sphere
// mesh, refusing to draw without the internal shader groups or past the
// caller's vertices, the pass and preset sequence of coloured primitives,
// probe-sphere batches and what the quad and environment-map draws upload.
#include "scenegraph/dx11/PSSGDX11DebugDraw.h"

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11DeviceTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Platform;

namespace
{
using Log = std::vector<std::string>;

// Reaches the render interface's table of internal groups, which only the
// boot shader databases fill otherwise.
struct InternalGroups : PDX11RenderDevice
{
    // Naming the member through the derived struct gives a member pointer that access rules allow
    // here, and applying it to the plain interface reference needs no cast. Passing null empties
    // the slot again, which TearDown relies on.
    static void set(PRenderInterface& device, uint32_t which, PObject* group)
    {
        (device.*(&InternalGroups::m_internalGroups))[which] = group;
    }
};

class PDX11DebugDrawTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        pdxResetStandIn();
        ASSERT_TRUE(m_testDevice.create());
        m_device = m_testDevice.m_device.get();
        m_context = m_device->getImmediateContext();
        m_draw = std::make_unique<PDX11DebugDraw>(*m_device);
    }
    // The debug resources and program objects before the device, the device
    // before the check that nothing it made is left.
    void TearDown() override
    {
        m_draw.reset();
        // The groups were made in m_database, not by the device, so the table's pointers to them
        // are cleared while the device still exists. Clearing every slot saves tracking which ones
        // a test filled.
        for (uint32_t which = 0; which < PE_SHADER_INTERNAL_COUNT; ++which)
            InternalGroups::set(*m_device, which, nullptr);
        // The pass holds constant buffers made on the device. Setting them to null here lets them
        // go before the device does; otherwise expectNoLiveObjects would find them.
        for (PShaderGroup* group : m_groups)
            group->getPass(0)->setPlatformConstantBuffers(nullptr);
        m_testDevice.reset();
        resetDefaultTextures();
        PDatabase::destroyInternalDatabase();
        PlatformTest::expectNoLiveObjects();
        pdxResetStandIn();
        MaterialFixture::TearDown();
    }

    // An internal group whose one pass has a vertex program reading inputs
    // and an empty pixel program.
    PShaderGroup* installGroup(uint32_t which, const std::vector<pdxSignatureEntry>& inputs)
    {
        // The slot number goes into the name, so a test can install several groups without a
        // clash: slot 5 gives debugGroup5 with debugGroup5_program0 and debugGroup5_program1.
        const std::string name = "debugGroup" + std::to_string(which);
        PShaderGroup* group = makeGroup(m_database, name.c_str(), {}, 1);
        PShaderGroupPass* pass = group->getPass(0);
        pass->m_name = name.c_str();
        // The array index doubles as the stage number handed to setCode and setProgram below, so
        // the vertex code has to stay first and the pixel code second.
        const std::vector<uint8_t> codes[2] = {pdxBuildBytecode(PDX_STAGE_VERTEX, inputs),
                                               pdxBuildBytecode(PDX_STAGE_PIXEL, {})};
        for (uint32_t stage = 0; stage < 2; ++stage)
        {
            PShaderProgram* program = make<PShaderProgram>((name + "_program" + std::to_string(stage)).c_str());
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      program->setCode(codes[stage].data(), uint32_t(codes[stage].size()), stage, 0));
            EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(stage, program, group, nullptr));
        }
        InternalGroups::set(*m_device, which, group);
        // TearDown walks this list to release the pass's device buffers, so a group installed in
        // any other way would need the same clean-up.
        m_groups.push_back(group);
        return group;
    }
    // A constant-buffer definition of kind with one parameter at offset.
    static void addBuffer(PShaderGroup* group, uint16_t kind, uint16_t size, const char* parameter, uint16_t offset,
                          uint16_t parameterSize)
    {
        PShaderConstantBufferDefinition definition;
        // The bind id is also the slot the tests look in after a draw: a definition of kind
        // PCONSTANTBUFFER_OBJECT is read back from m_constantBuffers[PCONSTANTBUFFER_OBJECT] of
        // the stage.
        definition.m_bindId = kind;
        definition.m_cbSize = size;
        definition.setParameterCount(1);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  definition.m_parameters[0].set(CommonCore::tvTag(parameter), PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4,
                                                 offset, parameterSize, nullptr));
        group->getPass(0)->m_constantBuffers.push_back(std::move(definition));
    }
    void addProbeBuffer(PShaderGroup* group, uint16_t stride)
    {
        // One instance is a 64-byte matrix at offset 0 followed by a 16-byte Uv at 64, padded up
        // to stride. Uv is deliberately listed first although it lies second, so a draw has to
        // find parameters by tag or offset and not by position in the list.
        PShaderConstantBufferDefinition definition;
        definition.m_bindId = PCONSTANTBUFFER_INSTANCING;
        definition.m_cbSize = stride;
        definition.setParameterCount(2);
        EXPECT_EQ(PE_RESULT_NO_ERROR, definition.m_parameters[0].set(CommonCore::tvTag("Uv"), PSHADERPARAM_CONSTANT,
                                                                     PDATATYPE_FLOAT4, 64, 16, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  definition.m_parameters[1].set(CommonCore::tvTag("p_Model"), PSHADERPARAM_CONSTANT,
                                                 PDATATYPE_FLOAT4X4, 0, 64, nullptr));
        group->getPass(0)->m_constantBuffers.push_back(std::move(definition));
    }

    Log sent()
    {
        // State changes are held back by the command list until a flush, so without this call they
        // would be absent from the log. Taking the log also empties it, which is why tests call
        // sent() and drop the result just before the step they measure.
        m_device->getImmediateCommandList()->flushState();
        return PlatformTest::takeCallLog(m_context);
    }
    static size_t countOf(const Log& log, const std::string& entry)
    {
        return size_t(std::count(log.begin(), log.end(), entry));
    }
    std::vector<uint8_t> bufferBytes(ID3D11Buffer* buffer, uint32_t bytes)
    {
        return PSSGDX11Test::readBuffer(m_device->getDevice(), m_context, buffer, bytes);
    }
    template <typename T>
    static std::vector<T> as(const std::vector<uint8_t>& bytes)
    {
        // The division drops trailing bytes that do not fill a whole T. Copying the bytes avoids
        // reading them through a pointer of another type.
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
    // True when the context's depth-stencil and blend states are those of
    // preset index.
    bool presetBound(uint32_t index) const
    {
        PDX11StateBlock::Description expected;
        PDX11StateBlock::describePreset(index, expected);
        const pdxPipelineState& state = pdxGetPipelineState(m_context);
        // Nothing bound counts as a mismatch, and the check must come before the GetDesc calls on
        // the two states.
        if (state.m_depthStencilState == nullptr || state.m_blendState == nullptr)
            return false;
        D3D11_DEPTH_STENCIL_DESC depth{};
        state.m_depthStencilState->GetDesc(&depth);
        D3D11_BLEND_DESC blend{};
        state.m_blendState->GetDesc(&blend);
        // Only these four fields are compared, so two presets that agree in all of them cannot be
        // told apart here. A test that needs to separate such presets has to compare more fields.
        return depth.DepthEnable == expected.m_depthStencil.DepthEnable &&
               depth.DepthWriteMask == expected.m_depthStencil.DepthWriteMask &&
               depth.StencilEnable == expected.m_depthStencil.StencilEnable &&
               blend.RenderTarget[0].SrcBlend == expected.m_blend.RenderTarget[0].SrcBlend;
    }

    PSSGDX11Test::TestRenderDevice m_testDevice;
    // This pointer and m_context are borrowed from m_testDevice and dangle once TearDown has reset
    // it.
    PDX11RenderDevice* m_device = nullptr;
    ID3D11DeviceContext* m_context = nullptr;
    std::unique_ptr<PDX11DebugDraw> m_draw;
    std::vector<PShaderGroup*> m_groups;
};

// Position and colour come from two separate buffers of four floats each, hence the 16-byte stride
// that the coloured primitive test expects in slot 1.
const std::vector<pdxSignatureEntry> c_colourInputs = {{"SV_Position", 0, PDX_COMPONENT_FLOAT, 4},
                                                       {"COLOR", 0, PDX_COMPONENT_FLOAT, 4}};
const std::vector<pdxSignatureEntry> c_sphereInputs = {{"SV_Position", 0, PDX_COMPONENT_FLOAT, 3},
                                                       {"NORMAL", 0, PDX_COMPONENT_FLOAT, 3}};
// Position and texture coordinate share one interleaved buffer: 16 + 8 bytes make the 24-byte
// stride, and the coordinate starts at byte 16.
const std::vector<pdxSignatureEntry> c_quadInputs = {{"SV_Position", 0, PDX_COMPONENT_FLOAT, 4},
                                                     {"TEXCOORD", 0, PDX_COMPONENT_FLOAT, 2}};

// With 8 stacks and 16 slices there are 9 rings of 17 points, the last point of a ring repeating
// its first: 9 x 17 = 153 vertices. The six middle bands take 16 x 6 indices each and the two caps
// 16 x 3 each: 576 + 96 = 672.
TEST(PDX11DebugDrawSphereTest, SphereHasItsPolesAndRingsInOrder)
{
    std::vector<float> positions(PDX11DebugDraw::c_sphereVertexCount * 3);
    std::vector<float> normals(positions.size());
    std::vector<uint32_t> indices(PDX11DebugDraw::c_sphereIndexCount);
    PDX11DebugDraw::buildSphere(0.5f, 8, 16, positions.data(), normals.data(), indices.data());
    EXPECT_EQ(153u, PDX11DebugDraw::c_sphereVertexCount);
    EXPECT_EQ(672u, PDX11DebugDraw::c_sphereIndexCount);
    EXPECT_EQ((std::vector<float>{0, 0, 0.5f}), std::vector<float>(positions.begin(), positions.begin() + 3));
    EXPECT_EQ((std::vector<float>{0, 0, -0.5f}), std::vector<float>(positions.end() - 3, positions.end()));
    // Ring 0 is the pole, repeated in vertices 0 to 16, so ring 1 starts at vertex 17. The first
    // cap triangle joins the pole to the first two points of ring 1, and its index order fixes the
    // winding.
    EXPECT_EQ((std::vector<uint32_t>{0, 18, 17}), std::vector<uint32_t>(indices.begin(), indices.begin() + 3));
    EXPECT_EQ(152u, *std::max_element(indices.begin(), indices.end()));
    // Ring 4 is the equator: radius 0.5 at height 0, its last point closing
    // on its first.
    const float* equator = &positions[(4 * 17) * 3];
    EXPECT_NEAR(0.0f, equator[0], 1e-6f);
    EXPECT_NEAR(0.5f, equator[1], 1e-6f);
    EXPECT_NEAR(0.0f, equator[2], 1e-6f);
    EXPECT_EQ(0, std::memcmp(equator, equator + 16 * 3, 12));
    // Normals point along the positions.
    for (uint32_t v = 17; v < 136; ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(positions[v * 3 + c] * 2.0f, normals[v * 3 + c], 1e-5f) << v;
}

// No group is installed, so each draw has to fail by itself and name the group it looked for.
// Changing a group's name in the drawing code means changing this table too.
TEST_F(PDX11DebugDrawTest, MissingInternalGroupsRefuseEveryOperation)
{
    const float vertex[4] = {0, 0, 0, 1};
    const uint32_t grid[3] = {1, 1, 1};
    PTexture* none = nullptr;
    struct Case
    {
        const char* group;
        std::function<bool()> draw;
    };
    // The last three cases call the same quad draw. Channel 0 asks for the plain texture group, a
    // nonzero channel for the channel group, and the final flag for the shadow group.
    const Case cases[] = {
        {"simple_vertexcolor",
         [&] { return m_draw->drawColouredPrimitives(PPRIMITIVE_POINTS, vertex, vertex, 1, nullptr, 1, nullptr, 0); }},
        {"displaysphericalharmonics", [&]
         { return m_draw->drawSphericalHarmonicsVolume(PMatrix4::identity(), PMatrix4::identity(), &none, 0, grid); }},
        {"displayEnvmap",
         [&] { return m_draw->drawEnvironmentMap(PMatrix4::identity(), PMatrix4::identity(), nullptr, 0); }},
        {"simple2D_texture", [&] { return m_draw->drawTexturedQuad(nullptr, 0, 0, 1, 1, 0, false); }},
        {"simple2D_texture_channel", [&] { return m_draw->drawTexturedQuad(nullptr, 0, 0, 1, 1, 2, false); }},
        {"simple2D_texture_shadow", [&] { return m_draw->drawTexturedQuad(nullptr, 0, 0, 1, 1, 0, true); }},
    };
    sent();
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.draw()) << c.group;
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), c.group)) << PError::getLastError();
    }
    EXPECT_EQ(0u, pdxGetStats(m_context).m_draws);
    // The sphere mesh is made on demand, and two of the cases above would need it. It must still
    // be absent, so the group check comes before the mesh is built.
    EXPECT_FALSE(m_draw->hasSphere());
}

TEST_F(PDX11DebugDrawTest, ColouredPrimitivesReadOnlyTheVerticesTheIndicesReach)
{
    installGroup(PE_SHADER_SIMPLE_VERTEXCOLOR, c_colourInputs);
    // Six vertices of four floats are 96 bytes per stream. Colours start at 100 while positions
    // run from 0 to 23, so swapped streams would show up in the comparisons below.
    std::vector<float> positions(6 * 4), colours(6 * 4);
    for (size_t i = 0; i < positions.size(); ++i)
    {
        positions[i] = float(i);
        colours[i] = float(100 + i);
    }
    // The highest index is 5, so the draw has to upload vertices 0 to 5, which is all six, even
    // though it uses only three of them.
    const uint32_t indices[] = {0, 5, 2};
    sent();
    ASSERT_TRUE(m_draw->drawColouredPrimitives(PPRIMITIVE_TRIANGLES, positions.data(), colours.data(), 6, indices, 3,
                                               nullptr, 0))
        << PError::getLastError();
    const pdxPipelineState& state = pdxGetPipelineState(m_context);
    EXPECT_EQ(as<float>(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(positions.data()),
                                             reinterpret_cast<uint8_t*>(positions.data()) + 96)),
              as<float>(bufferBytes(state.m_vertexBuffers[0].m_buffer, 96)));
    EXPECT_EQ(colours, as<float>(bufferBytes(state.m_vertexBuffers[1].m_buffer, 96)));
    EXPECT_EQ(16u, state.m_vertexBuffers[1].m_stride);
    EXPECT_EQ(1u, countOf(sent(), "DrawIndexed(3,0,0)"));
    EXPECT_TRUE(pdxGetErrors(m_context).empty());

    // An index or a count past the caller's vertices draws nothing.
    sent();
    // Same indices, but now only 5 vertices are declared. Valid indices are 0 to 4, so index 5 is
    // the first one out of range and the message has to name it.
    EXPECT_FALSE(m_draw->drawColouredPrimitives(PPRIMITIVE_TRIANGLES, positions.data(), colours.data(), 5, indices, 3,
                                                nullptr, 0));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "vertex 5 of 5"));
    // Without indices the count itself is the limit: 7 vertices are asked for and 6 exist. The
    // next call has a null position array, which is refused as well.
    EXPECT_FALSE(
        m_draw->drawColouredPrimitives(PPRIMITIVE_POINTS, positions.data(), colours.data(), 6, nullptr, 7, nullptr, 0));
    EXPECT_FALSE(m_draw->drawColouredPrimitives(PPRIMITIVE_POINTS, nullptr, colours.data(), 6, nullptr, 1, nullptr, 0));
    // A count of zero succeeds without drawing, so callers need not test for an empty list first.
    EXPECT_TRUE(
        m_draw->drawColouredPrimitives(PPRIMITIVE_POINTS, positions.data(), colours.data(), 6, nullptr, 0, nullptr, 0))
        << "nothing to draw";
    EXPECT_EQ(0u, countOf(sent(), "Draw(6,0)"));
}

TEST_F(PDX11DebugDrawTest, ColouredPrimitivesPassesAndPresets)
{
    PShaderGroup* group = installGroup(PE_SHADER_SIMPLE_VERTEXCOLOR, c_colourInputs);
    addBuffer(group, PCONSTANTBUFFER_OBJECT, 128, "transform", 64, 64);
    const std::vector<float> vertices(4 * 4, 0.25f);
    PMatrix4 transform = PMatrix4::identity();
    transform.m_rows[3].x = 7.0f;
    struct Case
    {
        uint32_t flags;
        std::vector<uint32_t> presets;
    };
    // The alternate flag moves the colour preset up by three, from 2 to 5 and from 4 to 7. The
    // three-pass flag puts preset 0 before it and preset 1 after it, and those two stay the same
    // with either colour preset.
    const Case cases[] = {{0, {2}},
                          {PDX11DebugDraw::c_flagAlternate, {5}},
                          {PDX11DebugDraw::c_flagThreePasses, {0, 4, 1}},
                          {PDX11DebugDraw::c_flagThreePasses | PDX11DebugDraw::c_flagAlternate, {0, 7, 1}}};
    for (const Case& c : cases)
    {
        // Empties the log of the previous case's calls, so the draw count and stencil references
        // below belong to this case alone.
        sent();
        ASSERT_TRUE(m_draw->drawColouredPrimitives(PPRIMITIVE_LINES, vertices.data(), vertices.data(), 4, nullptr, 4,
                                                   &transform, c.flags))
            << PError::getLastError();
        // The transform went to the first parameter's offset of the object
        // buffer, which the draw read.
        const pdxPipelineState& state = pdxGetPipelineState(m_context);
        ID3D11Buffer* object = state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_OBJECT];
        ASSERT_NE(nullptr, object);
        // The parameter starts at byte 64, which is float 16, and the x of row 3 is float 12 of
        // the matrix. The 7 set in the translation therefore lands at float 28.
        EXPECT_EQ(7.0f, as<float>(bufferBytes(object, 128))[16 + 12]);
        // Only the last pass's states are still bound after the draw, so for three passes this
        // checks preset 1. The earlier passes are covered by the draw count and the stencil
        // references.
        EXPECT_TRUE(presetBound(c.presets.back())) << c.flags;
        const Log log = sent();
        EXPECT_EQ(c.presets.size(), countOf(log, "Draw(4,0)")) << c.flags;
        if (c.presets.size() == 3)
        {
            // Counting and clearing presets mark the stencil with 128.
            std::vector<std::string> references;
            // rfind with position 0 can match only at the start of the entry, so it works as a
            // prefix test.
            for (const std::string& entry : log)
                if (entry.rfind("OMSetDepthStencilState", 0) == 0)
                    references.push_back(entry);
            EXPECT_EQ((std::vector<std::string>{"OMSetDepthStencilState(1,128)", "OMSetDepthStencilState(1,0)",
                                                "OMSetDepthStencilState(1,128)"}),
                      references);
        }
    }
}

TEST_F(PDX11DebugDrawTest, ProbeSpheresGoInBatchesThatFitTheInstanceBuffer)
{
    PShaderGroup* group = installGroup(PE_SHADER_DISPLAY_SPHERICAL_HARMONICS, c_sphereInputs);
    addProbeBuffer(group, 128);
    // 40 x 40 x 40 gives 64000 probes. With 128 bytes each, 512 of them fill a 65536-byte buffer,
    // and 64000 / 512 is exactly 125 full batches with no remainder.
    const uint32_t big[3] = {40, 40, 40};
    sent();
    ASSERT_TRUE(m_draw->drawSphericalHarmonicsVolume(PMatrix4::identity(), PMatrix4::identity(), nullptr, 0, big))
        << PError::getLastError();
    EXPECT_TRUE(m_draw->hasSphere());
    EXPECT_EQ(125u, countOf(sent(), "DrawIndexedInstanced(672,512,0,0,0)"));

    // Two cells of a volume scaled by 2: centres at x = -1 and 1, spheres of
    // the smaller half cell (0.5 x 2 across, 1 x 2 along y and z).
    PMatrix4 volume = PMatrix4::identity();
    volume.m_rows[0].x = 2;
    volume.m_rows[1].y = 2;
    volume.m_rows[2].z = 2;
    const uint32_t pair[3] = {2, 1, 1};
    ASSERT_TRUE(m_draw->drawSphericalHarmonicsVolume(volume, PMatrix4::identity(), nullptr, 0, pair));
    EXPECT_EQ(1u, countOf(sent(), "DrawIndexedInstanced(672,2,0,0,0)"));
    const pdxPipelineState& state = pdxGetPipelineState(m_context);
    // Two instances of 128 bytes are 256 bytes, so the second one starts at float 32. Within an
    // instance the matrix is floats 0 to 15, its translation starts at 12, and Uv is floats 16 to
    // 19.
    const std::vector<float> instances =
        as<float>(bufferBytes(state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_INSTANCING], 256));
    EXPECT_EQ(1.0f, instances[0]) << "scale";
    EXPECT_EQ(-1.0f, instances[12]) << "translation x of the first cell";
    // Uv is the cell centre as a fraction of the grid: (0 + 0.5) / 2 = 0.25 along x, and 0.5 / 1 =
    // 0.5 along the two axes with a single cell.
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.5f, 0.0f}), std::vector<float>(&instances[16], &instances[20]));
    EXPECT_EQ(1.0f, instances[32 + 12]) << "second cell";
    // The engine block carries the depth-remapped view-projection.
    const std::vector<float> engine =
        as<float>(bufferBytes(state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_ENGINE], 192));
    // The matrix starts at byte 128, float 32. From an identity input, 0.5 at row 2 z and 0.5 at
    // row 3 z mean z becomes 0.5 z + 0.5, which takes the range -1 to 1 onto 0 to 1.
    EXPECT_EQ(0.5f, engine[32 + 10]);
    EXPECT_EQ(0.5f, engine[32 + 14]);

    // An instance size past the batch is refused.
    group->getPass(0)->m_constantBuffers[0].m_cbSize = 0;
    EXPECT_FALSE(m_draw->drawSphericalHarmonicsVolume(volume, PMatrix4::identity(), nullptr, 0, pair));
}

TEST_F(PDX11DebugDrawTest, EnvironmentMapAndQuadUploadTheirInputs)
{
    PShaderGroup* envmap = installGroup(PE_SHADER_DISPLAY_ENVMAP, c_sphereInputs);
    addBuffer(envmap, PCONSTANTBUFFER_OBJECT, 64, "world", 0, 64);
    // The parameter is declared as four floats, but the draw stores an integer in it. Offset 16 is
    // the fourth 32-bit word, which is why 42 is read back below as uint32_t and not as float.
    addBuffer(envmap, PCONSTANTBUFFER_MATERIAL, 32, "value", 16, 16);
    PMatrix4 world = PMatrix4::identity();
    world.m_rows[3].y = 3.0f;
    sent();
    ASSERT_TRUE(m_draw->drawEnvironmentMap(world, PMatrix4::identity(), nullptr, 42)) << PError::getLastError();
    // Read while the draw's buffers are still bound: the next flush unbinds
    // them.
    const pdxPipelineState& state = pdxGetPipelineState(m_context);
    // Float 13 is the y of row 3, where the world matrix carries its translation of 3.
    EXPECT_EQ(3.0f, as<float>(bufferBytes(state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[2], 64))[13]);
    EXPECT_EQ(42u, as<uint32_t>(bufferBytes(state.m_stages[PDX_STAGE_PIXEL].m_constantBuffers[1], 32))[4]);
    EXPECT_EQ(1u, countOf(sent(), "DrawIndexed(672,0,0)"));

    // Only the channel group is added, so channel 3 below finds its shader while the shadow draw
    // at the end still has none and fails.
    installGroup(PE_SHADER_SIMPLE2D_TEXTURE_CHANNEL, c_quadInputs);
    ASSERT_TRUE(m_draw->drawTexturedQuad(nullptr, 0.25f, 0.0f, 1.0f, 0.5f, 3, false)) << PError::getLastError();
    EXPECT_EQ(1u, countOf(sent(), "Draw(4,0)"));
    EXPECT_EQ(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, state.m_topology);
    EXPECT_EQ(16u, state.m_vertexBuffers[1].m_offset);
    EXPECT_EQ(24u, state.m_vertexBuffers[1].m_stride);
    // Each row of six floats is a position and its texture coordinate. The arguments are two
    // opposite corners in a 0 to 1 range, mapped by 2v - 1: x 0.25 becomes -0.5 and 1 stays 1, y 0
    // becomes -1 and 0.5 becomes 0. Texture coordinates run over the full 0 to 1 whatever the
    // corners are.
    EXPECT_EQ((std::vector<float>{-0.5f, -1, 0, 1, 0, 0, -0.5f, 0, 0, 1, 0, 1, 1, -1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1}),
              as<float>(bufferBytes(state.m_vertexBuffers[0].m_buffer, 96)));
    EXPECT_FALSE(m_draw->drawTexturedQuad(nullptr, 0, 0, 1, 1, 0, true)) << "no shadow group";
}
} // namespace
