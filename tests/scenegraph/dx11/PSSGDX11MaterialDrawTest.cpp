// A material drawn through a two-pass shader group on the graphics
// stand-in: the group comes from a shader database written by our own
// writer (programs holding the stand-in's test bytecode), the material's
// values reach the instance's constant buffer, the render instance's world
// matrix the object buffer, and the passes the render key selects each
// bind their shaders, state, constants, texture and streams and draw.
// Malformed shader data is refused before anything is drawn.
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/dx11/PSSGDX11PassProgram.h"
#include "scenegraph/dx11/PSSGDX11PassResources.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/scenegraph/dx11/PSSGDX11DrawTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Platform;

namespace
{
using DrawTest::tvTag;

// The declared input, a three-float POSITION, has to suit the position stream that the passes and
// the mesh supply, since the vertex streams are bound against this program.
const std::vector<uint8_t> s_vertexCode =
    pdxBuildBytecode(PDX_STAGE_VERTEX, {{"POSITION", 0, PDX_COMPONENT_FLOAT, 3}}, "lit vs");
// The two pixel programs differ in nothing but their labels. The tests compare whole bytecode to
// tell which of them is bound.
const std::vector<uint8_t> s_opaqueCode = pdxBuildBytecode(PDX_STAGE_PIXEL, {}, "opaque ps");
const std::vector<uint8_t> s_glowCode = pdxBuildBytecode(PDX_STAGE_PIXEL, {}, "glow ps");

// Group parameters, in this order.
enum Parameter : int32_t
{
    c_diffuseColour = 0,
    c_diffuseMap,
    c_sampler,
    // Used as an index into the group's parameter definitions, so its place here must match the
    // place of "world" in the list given to makeGroup.
    c_world,
};
// The material sets no sampler object. The name alone has to lead to a default sampler, which the
// first test looks for in slot 3.
constexpr const char* c_samplerName = "g_Sampler_LinearWrap";

// How the writer spoils the database.
enum class Fault
{
    None,
    // The second pass's 16-byte colour is put in a buffer of 8 bytes; the load is expected to
    // refuse it.
    SlotBeyondItsBuffer,
    // The first pass's pixel program keeps half its bytes. That survives writing and loading and
    // fails when the device is to create the shader.
    TruncatedPixelProgram,
};

// A test calls loadShaderDatabase for the group, makeMesh for an instance that uses it, and
// drawInstance to run the passes. The first two check their own steps with EXPECT, so a failed
// step is reported but does not stop the test; the tests therefore assert that the group is not
// null before they go on.
class PDX11MaterialDrawTest : public DrawTest::DrawFixture
{
protected:
    // One pass: the shared vertex program, its own pixel program, a
    // material buffer read by the pixel stage, an object buffer read by the
    // vertex stage, a texture and a sampler.
    void writePass(PShaderGroup* group, uint32_t index, PShaderProgram* vertex, PShaderProgram* pixel, uint64_t mask,
                   Fault fault)
    {
        PShaderGroupPass* pass = group->getPass(index);
        pass->m_name = index == 0 ? "opaque" : "glow";
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_pixel, pixel, group, nullptr));
        // The mask is what the render key is matched against: pass 0 has 1 and pass 1 has 2, so
        // key 0x3 enables both.
        pass->setPassConfigMask(mask);
        // The passes get different fixed state, a depth test in one and blending in the other, so
        // that the state left bound says something about the pass that set it.
        if (index == 0)
            pass->setDepthTest(true, PSHADERPASS_LESS);
        else
            pass->setBlendFunc(true, 1, 1);
        pass->m_streams.push_back(positionStream());

        PShaderConstantBufferDefinition material;
        material.m_bindId = PCONSTANTBUFFER_MATERIAL;
        // The colour takes bytes 0 to 15. A size of 8 leaves its second half outside the buffer;
        // pass 0 stays intact even with this fault.
        material.m_cbSize = fault == Fault::SlotBeyondItsBuffer && index == 1 ? 8 : 16;
        // Limits the buffer to the pixel stage. The first test relies on this when it expects the
        // material slot of the vertex stage to stay empty.
        material.m_usedBy[PShaderGroupPass::c_pixel] = true;
        // Makes room for the parameter, so it has to come before m_parameters[0] is touched.
        material.setParameterCount(1);
        EXPECT_EQ(PE_RESULT_NO_ERROR, material.m_parameters[0].set(tvTag("diffuseColour"), PSHADERPARAM_CONSTANT,
                                                                   PDATATYPE_FLOAT4, 0, 16, nullptr));
        pass->m_constantBuffers.push_back(std::move(material));
        PShaderConstantBufferDefinition object;
        object.m_bindId = PCONSTANTBUFFER_OBJECT;
        object.m_cbSize = 64;
        object.m_usedBy[PShaderGroupPass::c_vertex] = true;
        object.setParameterCount(1);
        // A matrix is declared by the type of one row, FLOAT4, while the size covers four rows: 4
        // * 16 = 64 bytes, the whole buffer.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  object.m_parameters[0].set(tvTag("world"), PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4, 0, 64, nullptr));
        pass->m_constantBuffers.push_back(std::move(object));

        PShaderResourceDefinition texture;
        EXPECT_EQ(PE_RESULT_NO_ERROR, texture.set(tvTag("diffuseMap"), PSHADERPARAM_TEXTURE, 0, 0, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->addResourceDefinition(PShaderGroupPass::c_pixel, texture, group));
        PShaderResourceDefinition sampler;
        // The sampler goes to slot 3 and the texture above to slot 0. The unequal numbers would
        // expose a binding that used the position in the list instead of the slot.
        EXPECT_EQ(PE_RESULT_NO_ERROR, sampler.set(tvTag(c_samplerName), PSHADERPARAM_SAMPLER, 0, 3, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->addResourceDefinition(PShaderGroupPass::c_pixel, sampler, group));
    }

    // Writes a shader database holding "litGroup" (pass 0 for key bit 0,
    // pass 1 for key bit 1) and loads it back; null when the load refuses.
    PShaderGroup* loadShaderDatabase(const char* name, Fault fault)
    {
        // Two databases exist side by side, the one filled here and the one loaded from its bytes,
        // and they get different names.
        const std::string writerName = std::string(name) + "_writer.pssg";
        PDatabase* writer = makeDatabase(writerName.c_str());
        // The order of the entries is the order of the Parameter enum. The 39 given for the
        // texture and the sampler is the value of PDATATYPE_NULL, as neither holds constant data.
        // The last argument is the number of passes, which writePass then fills by index.
        PShaderGroup* group = makeGroup(writer, "litGroup",
                                        {{"diffuseColour", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                         {"diffuseMap", PSHADERPARAM_TEXTURE, 39},
                                         {c_samplerName, PSHADERPARAM_SAMPLER, 39},
                                         {"world", PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4}},
                                        2);
        // The list entry above carries a type but no size, so the world matrix is set again with
        // its full 64 bytes, to agree with the slot in the passes' object buffer.
        EXPECT_EQ(PE_RESULT_NO_ERROR, group->getParameterDefinitions()[c_world].set(tvTag("world"), PSHADERPARAM_MATRIX,
                                                                                    PDATATYPE_FLOAT4, 0, 64, nullptr));
        group->getStreamDefinitions().push_back(positionStream());

        PShaderProgram* vertex = make<PShaderProgram>("litVertex", writer);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  vertex->setCode(s_vertexCode.data(), uint32_t(s_vertexCode.size()), PShaderGroupPass::c_vertex, 0));
        PShaderProgram* opaque = make<PShaderProgram>("opaquePixel", writer);
        // setCode is expected to accept the halved size as well: it stores the bytes, and the
        // damage comes to light when the device is given them.
        const uint32_t opaqueSize =
            fault == Fault::TruncatedPixelProgram ? uint32_t(s_opaqueCode.size() / 2) : uint32_t(s_opaqueCode.size());
        EXPECT_EQ(PE_RESULT_NO_ERROR, opaque->setCode(s_opaqueCode.data(), opaqueSize, PShaderGroupPass::c_pixel, 0));
        PShaderProgram* glow = make<PShaderProgram>("glowPixel", writer);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  glow->setCode(s_glowCode.data(), uint32_t(s_glowCode.size()), PShaderGroupPass::c_pixel, 0));
        writePass(group, 0, vertex, opaque, 1, fault);
        writePass(group, 1, vertex, glow, 2, fault);
        // Comes after both writePass calls because it works from the masks they set on the passes.
        group->rebuildPassMasks();

        // The tests use the group that has been through saving and loading, so what they draw is
        // what the file format preserved and not the objects built above.
        const std::vector<char> bytes = save(writer, true);
        PDatabase* loaded = load(name, bytes);
        if (loaded == nullptr)
            return nullptr;
        PObject* object = loaded->link("litGroup");
        EXPECT_NE(nullptr, object);
        // The cast below is unchecked, so the type is tested first; a name can belong to an object
        // of another kind.
        if (object == nullptr || !object->isTypeOf(&PShaderGroup::s_element))
            return nullptr;
        m_groups.push_back(static_cast<PShaderGroup*>(object));
        return m_groups.back();
    }

    // A triangle under a node at (0, 0, 5), drawn with a material that sets
    // the diffuse colour and map.
    PRenderStreamInstance* makeMesh(PShaderGroup* group)
    {
        PRenderNode* node = make<PRenderNode>("meshNode");
        // The translation stands in the last row, as vectors are rows here. The first test finds
        // the 5 again in the third component of register 3 of the object buffer.
        node->setGlobalMatrix(PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}});

        PRenderDataSource* source = make<PRenderDataSource>("triangle");
        const PDataBlockStreamCode code{PDATATYPE_FLOAT3,
                                        const_cast<PRenderDataType*>(PRenderDataType::find("Vertex"))};
        // One stream of three vertices. The positions are not filled in, because the tests look at
        // bindings, constants and calls and not at pixels.
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(1, &code, 3));
        PRenderIndexSource* indices = make<PRenderIndexSource>("triangleIndices");
        // The format and count have to be set before getData is written to: three 16-bit indices
        // are the 6 bytes copied below.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  indices->setFormat(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], 3, PPRIMITIVE_TRIANGLES));
        const uint16_t values[3] = {0, 1, 2};
        std::memcpy(indices->getData(), values, sizeof(values));
        // The source carries the indices; the render instance is later pointed at the source to
        // get them.
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(indices));

        m_texture = make<PTexture>("diffuseTexture");
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  m_texture->setSizeAndFormat(2, 2, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
        m_material = make<PMaterial>("litMaterial");
        m_material->setTechnique("litGroup");
        const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        // A parameter must be added to the material before it can be given a value. The names are
        // those of the group's parameters, which is how the values find their places.
        EXPECT_GE(m_material->addParameter("diffuseColour"), 0);
        EXPECT_TRUE(m_material->setFloat4("diffuseColour", colour));
        EXPECT_GE(m_material->addParameter("diffuseMap"), 0);
        EXPECT_TRUE(m_material->setObject("diffuseMap", m_texture));

        // Starts as an error, so a create that leaves the result unset fails the check.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader = PShaderInstance::create(group, m_database, "litShader", &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        // This hands the material's values to the shader instance, which is what the draw reads
        // its constants and texture from.
        EXPECT_EQ(PE_RESULT_NO_ERROR, shader->setMaterial(m_material, nullptr));

        PRenderStreamInstance* instance = make<PRenderStreamInstance>("mesh");
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setIndices(nullptr, source));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader)) << PError::getLastError();
        EXPECT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));

        // The device objects of the data, made once before drawing.
        const PPlatformDataRequest everything;
        EXPECT_NE(nullptr, m_list->getPlatformData(source->getStream(0)->getDataBlock(), everything))
            << PError::getLastError();
        EXPECT_NE(nullptr, m_list->getPlatformData(indices, everything)) << PError::getLastError();
        EXPECT_NE(nullptr, m_list->getPlatformData(m_texture, everything)) << PError::getLastError();
        return instance;
    }

    // What the renderer does for one render instance: the group's device
    // data first, then, for every pass the key enables, the pass bound, its
    // constants filled and bound, its resources and streams bound and the
    // draw. The number of draws, or -1 at the first refusal.
    int32_t drawInstance(PDrawContext& context, PRenderStreamInstance& instance, uint64_t key)
    {
        PShaderInstance* shader = instance.getShader();
        // Builds or refreshes the device side of the group. A program the device refuses gives
        // null here, so the function returns before a pass is bound.
        PShaderGroupData* groupData = prepareShaderGroupData(*m_list, *shader->getShaderGroup());
        const PPlatformDataRequest everything;
        if (groupData == nullptr || m_list->getPlatformData(shader, everything) == nullptr)
            return -1;
        // The cast yields null both for missing data and for data of another type, so the one test
        // below covers both.
        auto* instanceData = dynamic_cast<PDX11RenderInstanceData*>(m_list->getPlatformData(&instance, everything));
        if (instanceData == nullptr || !setEngineConstants(context))
            return -1;
        // Bit i of the result stands for pass i. With key 0x2 it is binary 10: the loop skips pass
        // 0 and draws pass 1.
        const uint64_t passes = groupData->getEnabledPasses(key, false);
        int32_t draws = 0;
        for (uint32_t i = 0; i < groupData->getPassCount(); ++i)
        {
            if (((passes >> i) & 1u) == 0)
                continue;
            const PShaderPass* pass = groupData->getPass(i);
            const PShaderGroupPass& groupPass = *pass->getGroupPass();
            const PDX11PassProgram* program = PDX11PassProgram::fromPass(groupPass);
            if (program == nullptr || !groupData->bindPass(*m_list, i))
                return -1;
            // The calls below receive this context, so it has to name the current pass before the
            // constants are filled.
            context.m_pass = &groupPass;
            for (uint32_t b = 0; b < groupPass.m_constantBuffers.size(); ++b)
            {
                const PShaderConstantBufferDefinition& layout = groupPass.m_constantBuffers[b];
                const int32_t* table = nullptr;
                uint32_t count = 0;
                // Stays true for a buffer that is neither material nor object, which is passed
                // over without an error.
                bool ok = true;
                const uint32_t kind = getConstantBufferKind(layout);
                // The table maps the layout's parameters to those of the shader instance. The &&
                // keeps setMaterialConstants from running with a null table when the lookup fails.
                if (kind == PCONSTANTBUFFER_MATERIAL)
                    ok = getLayoutParameterTable(*pass, b, &table, &count) &&
                         setMaterialConstants(context, *program, layout, *shader, table);
                else if (kind == PCONSTANTBUFFER_OBJECT)
                    ok = setObjectConstants(context, *program, layout, instance, 0);
                if (!ok)
                    return -1;
            }
            if (!bindPassResources(context, groupPass, *shader, pass->getResourceTable()))
                return -1;
            const CommonCore::tvVector<int32_t>& streams = pass->getStreamTable();
            const PPassStreamBinding binding{instanceData,   instance.getDirtyFlags() != 0, i, streams.data(),
                                             streams.size(), instance.getStreamCount()};
            // The draw is issued only once the streams are bound; a failure of either gives up.
            // Passes drawn earlier in the loop are not undone, so -1 does not by itself mean that
            // nothing was drawn.
            if (!program->bindStreams(m_list->getStateCache(), binding) || !instance.draw(*m_list))
                return -1;
            ++draws;
        }
        return draws;
    }

    // Kept so that a test can compare the bound shader view with this texture's own.
    PTexture* m_texture = nullptr;
    PMaterial* m_material = nullptr;
};

TEST_F(PDX11MaterialDrawTest, TwoPassMaterialDrawsWithItsStateBuffersAndConstants)
{
    PShaderGroup* group = loadShaderDatabase("lit.pssg", Fault::None);
    ASSERT_NE(nullptr, group) << PError::getLastError();
    ASSERT_EQ(2u, group->getPassCount());
    PRenderStreamInstance* instance = makeMesh(group);
    PViewRecord view;
    // A translation of -3 along z, unlike the node's 5, so the matrices cannot be confused when
    // the engine and object buffers are read back.
    view.m_first.m_view = PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -3, 1}}};
    view.m_first.m_subViewCount = 1;
    PDrawContext context(m_list);
    context.m_view = &view;
    // Marks the engine constants as waiting to be written, so that the first draw sends the view
    // set above.
    m_list->getEngineConstants()->setPending(1);

    pdxClearCallLog(m_context);
    ASSERT_EQ(2, drawInstance(context, *instance, 0x3)) << PError::getLastError();
    EXPECT_EQ(2u, logged("DrawIndexed(3,0,0)"));
    EXPECT_TRUE(pdxGetErrors(m_context).empty()) << pdxGetErrors(m_context).front();
    // The device made the group's and the shader instance's data on their lists.
    EXPECT_NE(nullptr, dynamic_cast<PShaderGroupData*>(group->getPlatformData()));
    // Preparing the group's device data clears its dirty flags; flags left set would ask for a
    // rebuild on the next draw.
    EXPECT_EQ(0, group->getDirtyFlags());
    // Two passes share one group and one shader instance, so each list holds a single entry.
    EXPECT_EQ(1u, m_device->getPlatformDataList(PPLATFORMDATA_LIST_SHADER_GROUP).getCount());
    EXPECT_NE(nullptr, dynamic_cast<PShaderInstancePlatformData*>(instance->getShader()->getPlatformData()));
    EXPECT_EQ(1u, m_device->getPlatformDataList(PPLATFORMDATA_LIST_SHADER_INSTANCE).getCount());

    // The last pass drawn is still bound: its shaders, its blend state,
    // its buffers in the slots of their kinds, the material's texture.
    const PDX11PassProgram* glow = PDX11PassProgram::fromPass(*group->getPass(1));
    ASSERT_NE(nullptr, glow);
    const pdxPipelineState& state = pdxGetPipelineState(m_context);
    EXPECT_EQ(glow->getVertexShader(), state.m_stages[PDX_STAGE_VERTEX].m_shader);
    EXPECT_EQ(glow->getPixelShader(), state.m_stages[PDX_STAGE_PIXEL].m_shader);
    // The shader pointer was compared above; the bytecode shows in addition that the shader was
    // built from the right program.
    EXPECT_EQ(s_glowCode, pdxGetShaderBytecode(state.m_stages[PDX_STAGE_PIXEL].m_shader));
    EXPECT_EQ(glow->getStateBlock().getBlendState(), state.m_blendState);
    EXPECT_EQ(m_list->getEngineConstants()->getBuffer(),
              state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_ENGINE]);
    auto* material = dynamic_cast<PDX11ConstantBuffer*>(glow->getMaterialBuffer(0));
    auto* object = dynamic_cast<PDX11ConstantBuffer*>(glow->getObjectBuffer(0));
    ASSERT_NE(nullptr, material);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(material->getBuffer(), state.m_stages[PDX_STAGE_PIXEL].m_constantBuffers[PCONSTANTBUFFER_MATERIAL]);
    EXPECT_EQ(object->getBuffer(), state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_OBJECT]);
    EXPECT_EQ(nullptr, state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_MATERIAL])
        << "the material buffer is read by the pixel stage only";
    const auto* textureData = dynamic_cast<const PDX11TextureData*>(m_texture->getPlatformData());
    ASSERT_NE(nullptr, textureData);
    EXPECT_EQ(textureData->getShaderResourceView(), state.m_stages[PDX_STAGE_PIXEL].m_shaderResources[0]);
    EXPECT_NE(nullptr, state.m_stages[PDX_STAGE_PIXEL].m_samplers[3]) << "the default sampler of the name";
    EXPECT_NE(nullptr, state.m_inputLayout);
    EXPECT_NE(nullptr, state.m_vertexBuffers[0].m_buffer);

    // The constants: the material's colour, the node's world matrix, the
    // view in the engine block.
    std::vector<uint8_t> bytes = readBack(material->getBuffer(), 16);
    EXPECT_EQ(0.25f, reg(bytes, 0)[0]);
    EXPECT_EQ(0.75f, reg(bytes, 0)[2]);
    bytes = readBack(object->getBuffer(), 64);
    // Register 3 is the matrix's last row, bytes 48 to 63, and its third float is the z
    // translation.
    EXPECT_EQ(5.0f, reg(bytes, 3)[2]) << "world translation z";
    bytes = readBack(m_list->getEngineConstants()->getBuffer(), 1616);
    EXPECT_EQ(-3.0f, reg(bytes, 3)[2]) << "view translation z";

    // The engine block is written once; the material and object buffers of
    // each pass on every draw.
    pdxClearCallLog(m_context);
    // Draws again with nothing changed. Two passes times two buffers, material and object, make
    // the four maps; a fifth would mean that the engine block had been written again.
    ASSERT_EQ(2, drawInstance(context, *instance, 0x3));
    EXPECT_EQ(4u, logged("Map(0,4)"));
}

TEST_F(PDX11MaterialDrawTest, TheRenderKeySelectsThePasses)
{
    PShaderGroup* group = loadShaderDatabase("keyed.pssg", Fault::None);
    ASSERT_NE(nullptr, group) << PError::getLastError();
    PRenderStreamInstance* instance = makeMesh(group);
    // One context and one mesh serve all the cases, so the key alone has to change which passes
    // run, whatever an earlier case left bound.
    PDrawContext context(m_list);

    struct Case
    {
        uint64_t key;
        int32_t draws;
        uint32_t lastPass;
    };
    // Key 0x4 matches neither mask. It must draw nothing and still not count as a failure, so 0 is
    // expected and not -1; its lastPass is not read.
    const Case cases[] = {{0x1, 1, 0}, {0x2, 1, 1}, {0x3, 2, 1}, {0x4, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        pdxClearCallLog(m_context);
        EXPECT_EQ(c.draws, drawInstance(context, *instance, c.key)) << PError::getLastError();
        EXPECT_EQ(uint32_t(c.draws), logged("DrawIndexed(3,0,0)"));
        // With no draw, the state of the case before is still bound, and there is no last pass to
        // compare it with.
        if (c.draws == 0)
            continue;
        const PDX11PassProgram* last = PDX11PassProgram::fromPass(*group->getPass(c.lastPass));
        ASSERT_NE(nullptr, last);
        const pdxPipelineState& state = pdxGetPipelineState(m_context);
        EXPECT_EQ(last->getPixelShader(), state.m_stages[PDX_STAGE_PIXEL].m_shader);
        EXPECT_EQ(last->getStateBlock().getDepthStencilState(), state.m_depthStencilState);
    }
}

// Device data built for an earlier draw must not outlive a change of the program behind it. The
// dirty flags carry the news: setProgram raises them, and the next drawInstance rebuilds through
// prepareShaderGroupData and clears them.
TEST_F(PDX11MaterialDrawTest, AProgramChangedAfterDrawingIsBuiltAgain)
{
    PShaderGroup* group = loadShaderDatabase("changed.pssg", Fault::None);
    ASSERT_NE(nullptr, group) << PError::getLastError();
    PRenderStreamInstance* instance = makeMesh(group);
    PDrawContext context(m_list);
    // The first draw matters: without it there would be no old shader that could be used by
    // mistake.
    ASSERT_EQ(1, drawInstance(context, *instance, 0x2)) << PError::getLastError();

    // The glow pass now reads the opaque pass's pixel program: the next
    // draw must not use the shader built from the old one.
    PShaderGroupPass* glow = group->getPass(1);
    PShaderProgram* opaquePixel = group->getPass(0)->getProgram(PShaderGroupPass::c_pixel);
    ASSERT_EQ(PE_RESULT_NO_ERROR, glow->setProgram(PShaderGroupPass::c_pixel, opaquePixel, group, nullptr));
    ASSERT_NE(0, group->getDirtyFlags());
    ASSERT_EQ(1, drawInstance(context, *instance, 0x2)) << PError::getLastError();
    // Comparing bytecode and not pointers proves which program the bound shader was built from.
    EXPECT_EQ(s_opaqueCode, pdxGetShaderBytecode(pdxGetPipelineState(m_context).m_stages[PDX_STAGE_PIXEL].m_shader));
    EXPECT_EQ(0, group->getDirtyFlags());
}

// Bad data is caught at two points: a layout that contradicts itself when the database loads, and
// bytecode the device rejects when the group's device data is prepared.
TEST_F(PDX11MaterialDrawTest, MalformedShaderDataIsRefusedBeforeDrawing)
{
    // A constant slot that lies beyond its buffer does not load.
    PError::setLastError("");
    EXPECT_EQ(nullptr, loadShaderDatabase("beyond.pssg", Fault::SlotBeyondItsBuffer));

    // A program whose bytecode the device refuses leaves the group without
    // device data: nothing is drawn and the pass is named.
    PShaderGroup* group = loadShaderDatabase("truncated.pssg", Fault::TruncatedPixelProgram);
    ASSERT_NE(nullptr, group) << PError::getLastError();
    // The mesh can still be built on the damaged group, because its shaders are not created until
    // drawInstance prepares the group.
    PRenderStreamInstance* instance = makeMesh(group);
    PDrawContext context(m_list);
    pdxClearCallLog(m_context);
    // Clears the message left by the refused load above, so that the text searched below comes
    // from this draw.
    PError::setLastError("");
    EXPECT_EQ(-1, drawInstance(context, *instance, 0x3));
    EXPECT_EQ(0u, logged("DrawIndexed(3,0,0)"));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "opaque")) << PError::getLastError();
}

} // namespace
