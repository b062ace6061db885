// What the constant buffers hold before a draw: the engine block, a shader
// instance's constants, the per-object values by parameter kind (skinning
// palettes included), instancing blocks, and the refusal of slots that do
// not fit, on a render device over the graphics stand-in.
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include "tests/scenegraph/dx11/PSSGDX11DrawTestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Platform;

namespace
{
using MaterialTest::tvTag;

// One parameter of a constant buffer layout; offset and size are in bytes from the start of the
// buffer.
struct Slot
{
    const char* m_name;
    uint8_t m_kind;
    uint16_t m_offset;
    uint16_t m_size;
};

// A layout of the given slots, read by the vertex and pixel stages.
PShaderConstantBufferDefinition layoutOf(std::initializer_list<Slot> slots, uint16_t size,
                                         uint16_t kind = PCONSTANTBUFFER_OBJECT)
{
    PShaderConstantBufferDefinition layout;
    // The bind slot doubles as the buffer's kind: getConstantBufferKind gives it back unless the
    // layout is structured.
    layout.m_bindId = kind;
    layout.m_cbSize = size;
    layout.m_usedBy[PShaderConstantBufferDefinition::c_vertex] = true;
    layout.m_usedBy[PShaderConstantBufferDefinition::c_pixel] = true;
    // The parameter array needs its length before the loop below sets its elements by index.
    layout.setParameterCount(uint32_t(slots.size()));
    uint32_t i = 0;
    // Each slot is set without a default value. A test that needs one sets the parameter again
    // afterwards, as the material test does for "gloss".
    for (const Slot& slot : slots)
        EXPECT_EQ(PE_RESULT_NO_ERROR, layout.m_parameters[i++].set(tvTag(slot.m_name), slot.m_kind, 40, slot.m_offset,
                                                                   slot.m_size, nullptr));
    return layout;
}

// A buffer in CPU memory, filled with a marker byte, as the per-object
// fill writes it.
struct CpuBuffer
{
    // The marker shows which bytes a fill left alone: whatever still reads 0xAB was not written.
    explicit CpuBuffer(uint32_t size, uint8_t marker = 0xAB)
        : m_bytes(size, marker), m_buffer(PCONSTANTBUFFER_OBJECT, size)
    {
        // The buffer writes straight into the vector's storage, so m_bytes must not be resized
        // while m_buffer is in use.
        m_buffer.setData(m_bytes.data());
    }
    // The offset is in bytes, like the slots' offsets, and must be a multiple of 4 for the floats
    // to be aligned.
    const float* floats(uint32_t offset) const { return reinterpret_cast<const float*>(m_bytes.data() + offset); }

    std::vector<uint8_t> m_bytes;
    PConstantBuffer m_buffer;
};

// Vectors are rows multiplied from the left, so the translation sits in the fourth row.
PMatrix4 translation(float x, float y, float z)
{
    PMatrix4 matrix = PMatrix4::identity();
    matrix.m_rows[3] = PVector4{x, y, z, 1.0f};
    return matrix;
}

// Scales the three axes and leaves the fourth row alone, so a point is scaled first and moved
// afterwards: with scale 2 and a translation of 5, x = 1 ends at 7.
PMatrix4 scaled(float scale, const PMatrix4& matrix)
{
    PMatrix4 result = matrix;
    for (int i = 0; i < 3; ++i)
    {
        result.m_rows[i].x *= scale;
        result.m_rows[i].y *= scale;
        result.m_rows[i].z *= scale;
    }
    return result;
}

void expectMatrix(const PMatrix4& expected, const float* actual, const char* what)
{
    // Reads the four rows as 16 floats in a row, the order in which a matrix lies in a constant
    // buffer.
    const float* wanted = &expected.m_rows[0].x;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(wanted[i], actual[i], 1e-4f) << what << " element " << i;
}

// Compares as many lanes as the list has, so a caller can leave out lanes that hold something
// else, such as the integer in register 90.
void expectFloats(std::initializer_list<float> expected, const float* actual, const char* what)
{
    int i = 0;
    for (float value : expected)
    {
        EXPECT_NEAR(value, actual[i], 1e-5f) << what << " lane " << i;
        ++i;
    }
}

// The renderer's per-node state with fixed answers.
class FixedNodeState : public PNodeRenderState
{
public:
    PMatrix4 getPreviousWorldMatrix(const PNode&) const override { return m_previous; }
    // Just the node in m_lodNode has a split setting and a level; the others answer 0 and -1. A
    // value of 6 in a buffer therefore proves that this node was the one asked.
    uint32_t getSplitSetting(const PNode& node) const override { return &node == m_lodNode ? 6u : 0u; }
    int32_t getLevelOfDetail(const PNode& node) const override { return &node == m_lodNode ? m_level : -1; }
    PMatrix4 getInstanceMatrix(const PRenderInstance&, uint32_t index) const override
    {
        // Instance i is moved by i along x, so a block's translation tells which instance it was
        // written for.
        return translation(float(index), 0.0f, 0.0f);
    }

    // A move along y that no other matrix of the object test has, so the previous matrix cannot be
    // confused with the current one.
    PMatrix4 m_previous = translation(0.0f, 7.0f, 0.0f);
    // While this is null, no node has a level of detail.
    const PNode* m_lodNode = nullptr;
    int32_t m_level = 1;
};

// A list that knows its length and nothing else; the multi instance takes its instance count from
// it.
class InstanceList : public PRenderInstanceList
{
public:
    explicit InstanceList(uint32_t count) : m_count(count) {}
    uint32_t getElementCount() const override { return m_count; }
    uint32_t m_count;
};

// Most tests fill either a device buffer, which is read back through the context, or a CpuBuffer,
// which can be looked at directly. The helpers build a view with recognisable numbers and the
// smallest shader, source and instance that instancing accepts.
class PDX11ConstantContentsTest : public DrawTest::DrawFixture
{
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        // The splits are not a member of the fixture, so they are reset before each test to keep
        // one test's values out of the next.
        resetShadowSplits();
    }

    // A view of two sub-views and a second record.
    static PViewRecord makeView()
    {
        // Nearly every matrix gets its own translation or scale, so a matrix written to the wrong
        // register shows up as a wrong number.
        PViewRecord view;
        view.m_first.m_near = 0.5f;
        view.m_first.m_far = 1000.0f;
        view.m_first.m_view = translation(0.0f, 0.0f, -10.0f);
        view.m_first.m_camera = translation(0.0f, 0.0f, 10.0f);
        // A tilted axis of length 1 (0.36 + 0.64) replaces the identity's (0, 0, 1), so the check
        // of the camera's third axis cannot pass on a default.
        view.m_first.m_camera.m_rows[2] = PVector4{0.0f, 0.6f, 0.8f, 0.0f};
        view.m_first.m_projection = scaled(2.0f, PMatrix4::identity());
        view.m_first.m_subViewCount = 2;
        // With the scale of 3, the inverse is more than a negated translation, which makes the
        // inverse check in the engine test worth something.
        view.m_first.m_subViews[0].m_viewProjection = scaled(3.0f, translation(1.0f, 2.0f, 3.0f));
        view.m_first.m_subViews[0].m_culling = PMatrix4::identity();
        view.m_first.m_subViews[1].m_viewProjection = translation(4.0f, 5.0f, 6.0f);
        view.m_first.m_subViews[1].m_culling = PMatrix4::identity();
        // Copied once the first record is complete. What is not changed below, such as sub-view 0,
        // is the same in both records.
        view.m_second = view.m_first;
        view.m_second.m_view = translation(9.0f, 0.0f, 0.0f);
        view.m_second.m_subViews[1].m_viewProjection = translation(-1.0f, -2.0f, -3.0f);
        view.m_second.m_subViews[1].m_extra[0] = PVector4{1.0f, 2.0f, 3.0f, 4.0f};
        view.m_second.m_subViews[1].m_extra[1] = PVector4{5.0f, 6.0f, 7.0f, 8.0f};
        return view;
    }

    // A shader instance of a group whose one pass is instanced only, and a
    // stream instance drawing it from a one-stream source.
    PRenderStreamInstance* makeTemplate(const char* name)
    {
        // The names of the parts grow from the given one, so several templates can live in one
        // database: "multiTemplate" leads to "multiTemplateGroup", "multiTemplateShader" and
        // "multiTemplateSource".
        const std::string groupName = std::string(name) + "Group";
        PShaderGroup* group = makeGroup(m_database, groupName.c_str(), {}, 1);
        PShaderStreamDefinition stream;
        stream.set(tvTag("Vertex"), uint8_t(PDATATYPE_FLOAT3), PRenderDataType::find("Vertex"), 0, true);
        group->getStreamDefinitions().push_back(stream);
        // The stream and this capability are set before fixup, so that it works on the finished
        // group.
        group->getPass(0)->m_instancingCapabilities = PSHADERPASS_REQUIRE_INSTANCING;
        group->fixup();
        // Starts as an error, so a create that never reported its result would fail the check
        // below.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        const std::string shaderName = std::string(name) + "Shader";
        PShaderInstance* shader = PShaderInstance::create(group, m_database, shaderName.c_str(), &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        const std::string sourceName = std::string(name) + "Source";
        PRenderDataSource* source = make<PRenderDataSource>(sourceName.c_str());
        // The stream code holds a non-const type pointer while the lookup returns a const one,
        // hence the cast.
        const PDataBlockStreamCode code{PDATATYPE_FLOAT3,
                                        const_cast<PRenderDataType*>(PRenderDataType::find("Vertex"))};
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(1, &code, 3));
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader));
        return instance;
    }

    // Builds a template instance and sets up a multi instance from it and the list. With a null
    // node the result belongs to no node and so has no world matrix to draw on.
    PRenderStreamMultiInstance* makeMulti(const char* name, const InstanceList& list, PRenderNode* node)
    {
        const std::string templateName = std::string(name) + "Template";
        PRenderStreamInstance* single = makeTemplate(templateName.c_str());
        PRenderStreamMultiInstance* multi = make<PRenderStreamMultiInstance>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, multi->setup(single, &list)) << PError::getLastError();
        if (node != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(multi));
        }
        return multi;
    }
};

TEST_F(PDX11ConstantContentsTest, KindNamesAndDebugColours)
{
    const char* const names[] = {"CbEngine",     "CbMaterial", "CbObject", "CbDynamicParameters",
                                 "CbInstancing", "unknown"};
    // The kind is the index into the names. 5 is the first value past the five real kinds and must
    // give "unknown", as must the largest value tried below.
    for (uint32_t kind = 0; kind < 6; ++kind)
        EXPECT_STREQ(names[kind], getConstantBufferKindName(kind));
    EXPECT_STREQ("unknown", getConstantBufferKindName(0xFFFFFFFFu));
    PShaderConstantBufferDefinition layout = layoutOf({}, 64, PCONSTANTBUFFER_OBJECT);
    EXPECT_EQ(uint32_t(PCONSTANTBUFFER_OBJECT), getConstantBufferKind(layout));
    // The flag wins over the bind slot: the layout is still bound as an object buffer but now
    // counts as instancing data.
    layout.m_isStructured = true;
    EXPECT_EQ(uint32_t(PCONSTANTBUFFER_INSTANCING), getConstantBufferKind(layout))
        << "instancing data, whatever the slot";

    float colour[4];
    // The table has 12 colours and wraps, so 13 gives entry 1; 11 below is the last entry before
    // the wrap.
    getSubmeshDebugColour(13, colour); // 13 mod 12
    expectFloats({0.0f, 1.0f, 0.0f, 0.8f}, colour, "submesh 13");
    getSubmeshDebugColour(11, colour);
    expectFloats({1.0f, 0.0f, 0.5f, 0.8f}, colour, "submesh 11");
    getLevelColour(2, colour);
    expectFloats({0.0f, 1.0f, 0.0f, 0.35f}, colour, "level 2");
    // Levels do not wrap as submesh colours do: a negative level and one past the table share a
    // fallback colour.
    getLevelColour(-1, colour);
    expectFloats({1.0f, 0.0f, 1.0f, 0.65f}, colour, "no level");
    getLevelColour(9, colour);
    expectFloats({1.0f, 0.0f, 1.0f, 0.65f}, colour, "level beyond the table");
}

TEST_F(PDX11ConstantContentsTest, EngineBlockHoldsTheViewAndTheRecord)
{
    PDX11ConstantBuffer* buffer = m_list->getEngineConstants();
    ASSERT_NE(nullptr, buffer);
    ASSERT_EQ(1616u, buffer->getSize());
    // The record is passed to no call below, yet its values are expected in the block:
    // constructing it is what makes it the current one.
    PEngineConstants record;
    record.m_flag = true;
    record.m_size = 4.0f;
    record.m_last = PVector4{1.0f, 2.0f, 3.0f, 9.0f};
    record.m_register90Int = 77;
    record.m_register84[1] = PVector4{8.0f, 8.5f, 9.0f, 9.5f};
    m_list->setViewportRect(PRenderRect{1, 2, 30, 40});
    const PViewRecord view = makeView();

    // Asks for a write. The fill does nothing while both this and the buffer's other flag are
    // clear.
    buffer->setPending(1);
    ASSERT_TRUE(fillEngineConstants(buffer, *m_list, &view)) << PError::getLastError();
    // 1616 bytes are registers 0 to 100, at 16 bytes each.
    std::vector<uint8_t> bytes = readBack(buffer->getBuffer(), 1616);
    ASSERT_EQ(1616u, bytes.size());
    const PViewData& first = view.m_first;
    expectMatrix(first.m_view, reg(bytes, 0), "view");
    // Turns a clip depth of -w to w into Direct3D's 0 to w: the new z is 0.5 z + 0.5 w, so -1
    // becomes 0 and 1 stays 1. It is multiplied on the right, after the projection.
    const PMatrix4 depthToDevice = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};
    expectMatrix(multiplyMatrices(first.m_projection, depthToDevice), reg(bytes, 4), "projection");
    expectMatrix(first.m_subViews[0].m_viewProjection, reg(bytes, 8), "sub-view 0");
    expectMatrix(first.m_subViews[1].m_viewProjection, reg(bytes, 12), "sub-view 1");
    expectMatrix(first.m_camera, reg(bytes, 44), "camera");
    PMatrix4 inverse;
    std::memcpy(&inverse, reg(bytes, 48), sizeof(inverse));
    // Checked by multiplying back to the identity, so no inverse has to be worked out by hand.
    const PMatrix4 product = multiplyMatrices(inverse, first.m_subViews[0].m_viewProjection);
    expectMatrix(PMatrix4::identity(), &product.m_rows[0].x, "inverse of sub-view 0");
    // Near, far, their product and their difference: 0.5 times 1000 is 500, and 1000 less 0.5 is
    // 999.5.
    expectFloats({0.5f, 1000.0f, 500.0f, 999.5f}, reg(bytes, 52), "depth range");
    expectFloats({0.0f, 0.0f, 10.0f, 1.0f}, reg(bytes, 53), "camera position");
    expectFloats({0.0f, 0.6f, 0.8f, 0.0f}, reg(bytes, 54), "camera third axis");
    expectMatrix(view.m_second.m_view, reg(bytes, 55), "second view");
    expectMatrix(view.m_second.m_subViews[0].m_viewProjection, reg(bytes, 63), "second sub-view 0");
    // The second record's sub-views are not packed together: sub-view 0 is at register 63 and
    // sub-view 1 at 78, followed by its two extra vectors at 82 and 83.
    expectMatrix(view.m_second.m_subViews[1].m_viewProjection, reg(bytes, 78), "second sub-view 1");
    expectFloats({1.0f, 2.0f, 3.0f, 4.0f}, reg(bytes, 82), "register 82");
    expectFloats({5.0f, 6.0f, 7.0f, 8.0f}, reg(bytes, 83), "register 83");
    expectFloats({8.0f, 8.5f, 9.0f, 9.5f}, reg(bytes, 85), "register 85");
    expectFloats({1.0f, 2.0f, 30.0f, 40.0f}, reg(bytes, 86), "viewport");
    expectFloats({1.0f, 0.0f, -1.0f}, reg(bytes, 90), "register 90");
    int32_t integer = 0;
    // The fourth lane of register 90, at byte 1452, holds an integer and not a float, so its bits
    // are copied out and compared as one.
    std::memcpy(&integer, bytes.data() + 90 * 16 + 12, 4);
    EXPECT_EQ(77, integer);
    EXPECT_EQ(1.0f, reg(bytes, 97)[0]);
    // The first lane is the record's size squared, 4 times 4. The first three lanes of m_last
    // follow, and its fourth, the 9, does not appear here.
    expectFloats({16.0f, 1.0f, 2.0f, 3.0f}, reg(bytes, 100), "register 100");

    // Written once per change: with both flags clear nothing is mapped.
    pdxClearCallLog(m_context);
    // Having nothing to write counts as success, so callers can run the fill before every draw.
    EXPECT_TRUE(fillEngineConstants(buffer, *m_list, &view));
    EXPECT_EQ(0u, logged("Map(0,4)"));
}

TEST_F(PDX11ConstantContentsTest, EngineBlockWithoutAViewOrWithTooManySubViews)
{
    PDX11ConstantBuffer* buffer = m_list->getEngineConstants();
    ASSERT_NE(nullptr, buffer);
    buffer->setPending(1);
    // A missing view is no error: matrices become the identity and vectors zero, so the registers
    // hold defined values.
    ASSERT_TRUE(fillEngineConstants(buffer, *m_list, nullptr));
    std::vector<uint8_t> bytes = readBack(buffer->getBuffer(), 1616);
    for (uint32_t r : {0u, 4u, 8u, 44u, 48u})
        expectMatrix(PMatrix4::identity(), reg(bytes, r), ("identity at register " + std::to_string(r)).c_str());
    for (uint32_t r : {52u, 53u, 54u, 82u, 83u})
        expectFloats({0.0f, 0.0f, 0.0f, 0.0f}, reg(bytes, r), ("zero at register " + std::to_string(r)).c_str());
    EXPECT_EQ(-1.0f, reg(bytes, 97)[0]) << "the defaults without a current record";
    // The default size is 512, squared as in the test above.
    expectFloats({512.0f * 512.0f, 1.0f, 1.0f, 1.0f}, reg(bytes, 100), "register 100");

    // A view claiming more sub-views than the registers hold writes nine;
    // the camera after them stays.
    PViewRecord view = makeView();
    // Sub-views start at register 8 and take four registers each, and the camera starts at 44, so
    // (44 - 8) / 4 = 9 fit. A tenth would overwrite the camera.
    view.m_first.m_subViewCount = 40;
    for (uint32_t i = 0; i < PViewData::c_maxSubViews; ++i)
        view.m_first.m_subViews[i].m_viewProjection = translation(float(i), 0.0f, 0.0f);
    // Uses the other of the two flags, so this fill also shows that either one is enough to cause
    // a write.
    buffer->setFlag(1);
    ASSERT_TRUE(fillEngineConstants(buffer, *m_list, &view));
    bytes = readBack(buffer->getBuffer(), 1616);
    // Sub-view 8 lies in registers 40 to 43, right below the camera.
    expectMatrix(translation(8.0f, 0.0f, 0.0f), reg(bytes, 8 + 4 * 8), "ninth sub-view");
    expectMatrix(view.m_first.m_camera, reg(bytes, 44), "camera");

    // A buffer too small for the block is refused before it is mapped.
    PDX11ConstantBuffer small(m_device->getDevice(), PCONSTANTBUFFER_ENGINE, 256);
    pdxClearCallLog(m_context);
    EXPECT_FALSE(fillEngineConstants(&small, *m_list, &view));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "engine block")) << PError::getLastError();
    EXPECT_EQ(0u, logged("Map(0,4)"));
}

TEST_F(PDX11ConstantContentsTest, MaterialSlotsTakeValuesThenDefaultsThenZeros)
{
    PShaderGroup* group = makeGroup(m_database, "materialGroup",
                                    {{"diffuse", PSHADERPARAM_CONSTANT, 40},
                                     {"gloss", PSHADERPARAM_CONSTANT, 40},
                                     {"unset", PSHADERPARAM_CONSTANT, 40}});
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderInstance* instance = PShaderInstance::create(group, m_database, "materialInstance", &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Of the three parameters, just "diffuse" gets a value; "gloss" and "unset" stay empty to
    // reach the later choices.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setVector4(0, diffuse, PSHADERPARAM_CONSTANT, 40));

    PShaderConstantBufferDefinition layout = layoutOf({{"diffuse", PSHADERPARAM_CONSTANT, 0, 16},
                                                       {"gloss", PSHADERPARAM_CONSTANT, 16, 8},
                                                       {"unset", PSHADERPARAM_CONSTANT, 32, 16},
                                                       {"world", PSHADERPARAM_MATRIX, 48, 16}},
                                                      64, PCONSTANTBUFFER_MATERIAL);
    // The definition's default for "gloss", the instance holding none.
    PShaderParameterValue* glossDefault = PShaderParameterValue::allocate();
    ASSERT_NE(nullptr, glossDefault);
    glossDefault->m_kind = PSHADERPARAM_CONSTANT;
    glossDefault->m_payload.m_floats[0] = 0.125f;
    glossDefault->m_payload.m_floats[1] = 64.0f;
    // Sets "gloss" again with the same kind, offset and size, now with a default of two floats,
    // which fill its 8 bytes.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              layout.m_parameters[1].set(tvTag("gloss"), PSHADERPARAM_CONSTANT, 40, 16, 8, glossDefault));
    // The test gives up its own hold before the fill runs; the parameter keeps what it needs, as
    // the value read back below shows.
    PShaderParameterValue::release(glossDefault);
    // For each slot of the layout, the index of the instance's parameter, in the layout's order.
    // The group has no "world", so its entry is -1.
    const int32_t table[] = {0, 1, 2, -1};

    PDX11ConstantBuffer buffer(m_device->getDevice(), PCONSTANTBUFFER_MATERIAL, 64);
    ASSERT_TRUE(fillMaterialConstants(&buffer, *m_list, layout, *instance, table)) << PError::getLastError();
    EXPECT_EQ(nullptr, buffer.getData()) << "unmapped after the fill";
    // Reads the three constant slots; the matrix slot from byte 48 on is left out of the check.
    const std::vector<uint8_t> bytes = readBack(buffer.getBuffer(), 48);
    expectFloats({0.25f, 0.5f, 0.75f, 1.0f}, reg(bytes, 0), "instance value");
    expectFloats({0.125f, 64.0f}, reg(bytes, 1), "definition default");
    // With neither an instance value nor a default, the slot is written as zeros, so nothing from
    // an earlier use of the buffer stays in it.
    expectFloats({0.0f, 0.0f, 0.0f, 0.0f}, reg(bytes, 2), "neither");

    // Slots from a file that do not fit the buffer or the 64-byte value are
    // refused, and the buffer is still unmapped.
    struct Case
    {
        const char* name;
        uint16_t offset;
        uint16_t size;
    };
    // The first slot would end at byte 72 of 64. The second asks for 80 bytes of a value that
    // holds 64, which would also read past the value.
    const Case refused[] = {{"beyond the buffer", 56, 16}, {"larger than a value", 0, 80}};
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        const PShaderConstantBufferDefinition bad =
            layoutOf({{"diffuse", PSHADERPARAM_CONSTANT, c.offset, c.size}}, 64, PCONSTANTBUFFER_MATERIAL);
        const int32_t badTable[] = {0};
        // Resets the message, so the slot's name found below must come from the refusal of this
        // case.
        PError::setLastError("");
        EXPECT_FALSE(fillMaterialConstants(&buffer, *m_list, bad, *instance, badTable));
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "diffuse")) << PError::getLastError();
        // The refusal happens on a path that must still unmap; a buffer left mapped could not be
        // used by a draw.
        EXPECT_EQ(nullptr, buffer.getData());
    }
}

TEST_F(PDX11ConstantContentsTest, ObjectValuesByKind)
{
    PRenderNode* lod = make<PRenderNode>("lod");
    PRenderNode* node = make<PRenderNode>("node");
    // The level of detail is set on the parent while the instance hangs on the child, so the fill
    // has to walk up the tree to find it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, lod->addChild(node));
    const PMatrix4 world = scaled(2.0f, translation(5.0f, 0.0f, 0.0f));
    node->setGlobalMatrix(world);
    PShaderGroup* group = makeGroup(m_database, "objectGroup", {});
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderInstance* shader = PShaderInstance::create(group, m_database, "objectShader", &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    // Made first so that the material under test is not the first one, whose colour might also
    // appear by accident.
    make<PMaterial>("firstMaterial");
    PMaterial* material = make<PMaterial>("secondMaterial");
    ASSERT_EQ(PE_RESULT_NO_ERROR, shader->setMaterial(material, nullptr));
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("object");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShaderInstance(shader, nullptr));
    // The instance takes its world matrix from the node it is attached to; the loose instance at
    // the end of the test has none.
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));

    FixedNodeState state;
    state.m_lodNode = lod;
    const PViewRecord view = makeView();
    PDrawContext context(m_list);
    context.m_view = &view;
    context.m_nodeState = &state;
    // Selects sub-view 1, which feeds both the combined matrix and the split index slot.
    context.m_shadowSplitIndex = 1;

    // One slot for each kind, with offsets that keep the four-lane values on 16-byte boundaries;
    // bytes 220 to 223 are a gap before the mask.
    const PShaderConstantBufferDefinition layout =
        layoutOf({{"world", PSHADERPARAM_MATRIX, 0, 64},
                  {"inverse", PSHADERPARAM_MATRIX_INV, 64, 64},
                  {"mvp", PSHADERPARAM_MATRIX_MVP, 128, 64},
                  {"colour", PSHADERPARAM_SUBMESH_DEBUG_COLOR, 192, 16},
                  {"lod", PSHADERPARAM_LOD, 208, 4},
                  {"random", PSHADERPARAM_RANDOM, 212, 4},
                  {"split", PSHADERPARAM_SHADOW_SPLIT_INDEX, 216, 4},
                  {"mask", PSHADERPARAM_SHADOW_SPLIT_MASK, 224, 16},
                  {"level", PSHADERPARAM_LOD_COLORATION, 240, 16},
                  {"planes", PSHADERPARAM_FRUSTUM_PLANES_LOCAL_SPACE, 256, 96},
                  {"previous", PSHADERPARAM_PREVIOUS_FRAME_MATRIX, 352, 64},
                  {"constant", PSHADERPARAM_CONSTANT, 416, 16}},
                 432);
    CpuBuffer buffer(432);
    ASSERT_TRUE(writeObjectParameters(buffer.m_buffer, context, 0, layout, *instance, 0)) << PError::getLastError();
    expectMatrix(world, buffer.floats(0), "world");
    expectMatrix(PMatrix4::affineInverse(world), buffer.floats(64), "inverse");
    // The world matrix comes first, since vectors are multiplied from the left, and the sub-view
    // is the one chosen by the split index, not the first.
    expectMatrix(multiplyMatrices(world, view.m_first.m_subViews[1].m_viewProjection), buffer.floats(128), "mvp");
    float colour[4];
    getSubmeshDebugColour(material->getIndex(), colour);
    expectFloats({colour[0], colour[1], colour[2], 0.8f}, buffer.floats(192), "submesh colour");
    EXPECT_EQ(1.0f, *buffer.floats(208)) << "the instance's level-of-detail value";
    // The value is made from the draw id and not drawn at random, so it stays the same from frame
    // to frame for an unchanged id. The two low bytes are combined by exclusive or and divided by
    // 255: an id of 0x0102 gives 3 / 255, about 0.012.
    const uint32_t v = uint16_t(instance->getDrawId(0));
    EXPECT_FLOAT_EQ(float(((v >> 8) ^ v) & 255u) / 255.0f, *buffer.floats(212));
    int32_t integers[4];
    std::memcpy(integers, buffer.floats(216), 4);
    EXPECT_EQ(1, integers[0]) << "shadow split index";
    std::memcpy(integers, buffer.floats(224), 16);
    EXPECT_EQ(6, integers[0]) << "a level's split comes from its level-of-detail node";
    // The mask is an integer in the first lane; the other three are cleared and do not keep the
    // marker.
    EXPECT_EQ(0, integers[1] | integers[2] | integers[3]);
    expectFloats({1.0f, 1.0f, 0.0f, 0.35f}, buffer.floats(240), "level 1 colour");
    // The culling volume (-1..1) seen from the object at x = 5, scaled 2:
    // its left plane lies 3 units behind the origin, its right plane ahead.
    expectFloats({1.0f, 0.0f, 0.0f, 3.0f}, buffer.floats(256), "left plane");
    expectFloats({-1.0f, 0.0f, 0.0f, -2.0f}, buffer.floats(272), "right plane");
    expectMatrix(state.m_previous, buffer.floats(352), "previous world");
    // A constant in an object layout is passed over without an error, and its bytes keep the
    // marker.
    EXPECT_EQ(0xAB, buffer.m_bytes[416]) << "constants are the material fill's";

    // Without a node the view-dependent matrix is skipped; the world matrix
    // cannot be made.
    PRenderStreamInstance* loose = make<PRenderStreamInstance>("loose");
    CpuBuffer untouched(64);
    EXPECT_TRUE(writeObjectParameters(untouched.m_buffer, context, 0,
                                      layoutOf({{"mvp", PSHADERPARAM_MATRIX_MVP, 0, 64}}, 64), *loose, 0));
    // The skipped slot counts as success and leaves the old bytes in place, whereas the world
    // matrix below makes the whole call fail.
    EXPECT_EQ(std::vector<uint8_t>(64, 0xAB), untouched.m_bytes);
    EXPECT_FALSE(writeObjectParameters(untouched.m_buffer, context, 0,
                                       layoutOf({{"world", PSHADERPARAM_MATRIX, 0, 64}}, 64), *loose, 0));
}

TEST_F(PDX11ConstantContentsTest, ObjectValuesThatCannotBeMadeAreRefused)
{
    PRenderNode* node = make<PRenderNode>("node");
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("object");
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
    const InstanceList list(3);
    // The multi instance hangs on a real skin node, so its refusal below is due to the kind of
    // instance and not to the node.
    PRenderStreamMultiInstance* multi = makeMulti("multi", list, make<PSkinNode>("multiSkin"));
    const PViewRecord view = makeView();

    struct Case
    {
        const char* name;
        Slot slot;
        const PRenderInstance* instance;
        bool withView;
        uint32_t subView;
    };
    // Each case has a single slot, so its failure has one cause. The view has sub-views 0 and 1,
    // which makes 2 the first bad index, and the last slot would end at byte 160 of a 128-byte
    // buffer.
    const Case cases[] = {
        {"sub-view beyond the view's", {"mvp", PSHADERPARAM_MATRIX_MVP, 0, 64}, instance, true, 2},
        {"no view", {"planes", PSHADERPARAM_FRUSTUM_PLANES_LOCAL_SPACE, 0, 96}, instance, false, 0},
        {"palette of a node that is no skin", {"bones", PSHADERPARAM_MATRIX_SKINNING, 0, 96}, instance, true, 0},
        {"palette of a multi instance", {"bones", PSHADERPARAM_MATRIX_SKINNING, 0, 96}, multi, true, 0},
        {"slot beyond the buffer", {"world", PSHADERPARAM_MATRIX, 96, 64}, instance, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PDrawContext context(m_list);
        context.m_view = c.withView ? &view : nullptr;
        context.m_shadowSplitIndex = c.subView;
        CpuBuffer buffer(128);
        PError::setLastError("");
        EXPECT_FALSE(writeObjectParameters(buffer.m_buffer, context, 0, layoutOf({c.slot}, 128), *c.instance, 0));
        // A refusal must also say why, since the caller gets no more than false.
        EXPECT_STRNE("", PError::getLastError());
    }

    // A buffer can be shared between views if its contents do not depend on the view, as with a
    // world matrix.
    const PShaderConstantBufferDefinition shareable = layoutOf({{"world", PSHADERPARAM_MATRIX, 0, 64}}, 64);
    EXPECT_TRUE(canShareObjectConstants(&shareable));
    // One slot that depends on the view is enough to rule out sharing, even behind a slot that
    // would allow it.
    for (uint8_t viewKind : {uint8_t(PSHADERPARAM_MATRIX_MVP), uint8_t(PSHADERPARAM_SHADOW_SPLIT_INDEX)})
    {
        const PShaderConstantBufferDefinition layout =
            layoutOf({{"world", PSHADERPARAM_MATRIX, 0, 64}, {"v", viewKind, 64, 64}}, 128);
        EXPECT_FALSE(canShareObjectConstants(&layout)) << int(viewKind);
    }
    // No layout means nothing to share, and the null must not be followed.
    EXPECT_FALSE(canShareObjectConstants(nullptr));
}

TEST_F(PDX11ConstantContentsTest, SkinningPalettesAreTransposedAndStayInTheirSlot)
{
    PSkinNode* skin = make<PSkinNode>("skin");
    PSkeleton* skeleton = make<PSkeleton>("skeleton");
    // The skin's joints and the skeleton's matrices are given the same count before the two are
    // linked, since entry j combines matrix j of both.
    ASSERT_EQ(PE_RESULT_NO_ERROR, skin->setJointCount(3));
    ASSERT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(3));
    ASSERT_EQ(PE_RESULT_NO_ERROR, skin->setSkeleton(skeleton, PLinkHandlerLinkResolver::s_singleton));
    for (uint32_t j = 0; j < 3; ++j)
    {
        *skeleton->getInverseBindMatrix(j) = translation(0.0f, -float(j), 0.0f);
        // Bind, current and previous matrices move along different axes, y, x and z, so an entry
        // shows which of them went into it.
        skin->getCurrentMatrices()[j] = scaled(2.0f, translation(float(j) + 1.0f, 0.0f, 0.0f));
        skin->getPreviousMatrices()[j] = translation(0.0f, 0.0f, 10.0f * float(j));
    }
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("skinned");
    ASSERT_EQ(PE_RESULT_NO_ERROR, skin->addRenderInstance(instance));
    PDrawContext context(m_list);

    // A full palette slot: every joint's entry, and the last entry cleared.
    const uint32_t full = c_paletteJointCount * c_paletteEntryBytes;
    CpuBuffer buffer(full);
    ASSERT_TRUE(writeObjectParameters(
        buffer.m_buffer, context, 0,
        layoutOf({{"bones", PSHADERPARAM_MATRIX_SKINNING, 0, uint16_t(full)}}, uint16_t(full)), *instance, 0))
        << PError::getLastError();
    for (uint32_t j = 0; j < 3; ++j)
    {
        // (inverse bind x joint): scale 2, translation (j + 1, -2j, 0),
        // one column per row.
        const float* entry = buffer.floats(j * c_paletteEntryBytes);
        // For joint 2 the bind's move of -2 along y is scaled by 2 to -4 and the joint adds 3
        // along x, giving (3, -4, 0). The translation ends up as the fourth lane of each row, and
        // the constant column (0, 0, 0, 1) is dropped, which leaves 12 floats.
        const float tx = float(j) + 1.0f;
        const float ty = -2.0f * float(j);
        expectFloats({2.0f, 0.0f, 0.0f, tx, 0.0f, 2.0f, 0.0f, ty, 0.0f, 0.0f, 2.0f, 0.0f}, entry,
                     ("entry " + std::to_string(j)).c_str());
    }
    // Three joints do not fill the slot, and the fill does not clear the rest except for the last
    // entry, checked next.
    EXPECT_EQ(0xAB, buffer.m_bytes[3 * c_paletteEntryBytes]) << "entries past the joints are not written";
    EXPECT_EQ(std::vector<uint8_t>(c_paletteEntryBytes, 0),
              std::vector<uint8_t>(buffer.m_bytes.end() - c_paletteEntryBytes, buffer.m_bytes.end()));

    // A slot of two entries: the previous palette's first two joints, and
    // nothing written past the slot (not even the last entry's clearing).
    CpuBuffer small(full);
    // 96 bytes hold two entries of 48, so the third joint is dropped without an error. The slot
    // starts at byte 16, so that writing in front of it would show as well.
    ASSERT_TRUE(writeObjectParameters(
        small.m_buffer, context, 0,
        layoutOf({{"previousBones", PSHADERPARAM_PREVIOUS_FRAME_MATRIX_SKINNING, 16, 96}}, uint16_t(full)), *instance,
        0));
    // Joint 1 of the previous palette has no scale: the bind's -1 along y and the matrix's 10
    // along z arrive unchanged.
    expectFloats({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 10.0f},
                 small.floats(16 + c_paletteEntryBytes), "previous entry 1");
    EXPECT_EQ(std::vector<uint8_t>(16, 0xAB), std::vector<uint8_t>(small.m_bytes.begin(), small.m_bytes.begin() + 16));
    // The slot ends at 16 + 96 = 112, and from there on the marker must be intact.
    EXPECT_EQ(std::vector<uint8_t>(small.m_bytes.size() - 112, 0xAB),
              std::vector<uint8_t>(small.m_bytes.begin() + 112, small.m_bytes.end()));
}

TEST_F(PDX11ConstantContentsTest, InstancingBlocksFillTheBufferOneInstanceAfterAnother)
{
    PRenderNode* node = make<PRenderNode>("node");
    // The node moves along y and the instances along x, so each result must show both moves: (i,
    // 100, 0).
    node->setGlobalMatrix(translation(0.0f, 100.0f, 0.0f));
    const InstanceList list(6);
    PRenderStreamMultiInstance* multi = makeMulti("multi", list, node);
    ASSERT_EQ(6u, multi->getInstanceCount());
    FixedNodeState state;
    PShaderGroupPass pass;
    pass.m_instancingCapabilities = PSHADERPASS_REQUIRE_INSTANCING;
    PDrawContext context(m_list);
    context.m_nodeState = &state;
    // The fill looks at the pass's instancing capability through the context, which is why a bare
    // pass is enough here.
    context.m_pass = &pass;
    const PShaderConstantBufferDefinition layout =
        layoutOf({{"world", PSHADERPARAM_MATRIX, 0, 64}}, 64, PCONSTANTBUFFER_INSTANCING);

    CpuBuffer buffer(256);
    // The cursor is the next instance to write and is carried from call to call; used reports how
    // many bytes of the buffer are filled.
    uint32_t cursor = 0;
    uint32_t used = 0;
    // Four blocks of 64 bytes fit in 256, so the fill stops after instances 0 to 3 and reports a
    // full buffer, not an error. The caller can draw these and call again with the same cursor.
    EXPECT_EQ(PINSTANCING_FILL_FULL,
              fillInstancingConstants(context, buffer.m_buffer, layout, *multi, 0, 0, &cursor, &used));
    EXPECT_EQ(4u, cursor);
    EXPECT_EQ(256u, used);
    for (uint32_t i = 0; i < 4; ++i)
        expectFloats({float(i), 100.0f, 0.0f, 1.0f}, buffer.floats(i * 64 + 48),
                     ("instance " + std::to_string(i)).c_str());

    // The rest from the start of the next buffer.
    EXPECT_EQ(PINSTANCING_FILL_DONE,
              fillInstancingConstants(context, buffer.m_buffer, layout, *multi, 0, 0, &cursor, &used));
    EXPECT_EQ(6u, cursor);
    EXPECT_EQ(128u, used);
    expectFloats({5.0f, 100.0f, 0.0f, 1.0f}, buffer.floats(64 + 48), "instance 5");

    // Only passes that require instancing are filled this way.
    pass.m_instancingCapabilities = PSHADERPASS_SUPPORT_ANY;
    // Set back to the first instance, so the check below can tell that a refused fill does not
    // advance it.
    cursor = 0;
    EXPECT_EQ(PINSTANCING_FILL_FAILED,
              fillInstancingConstants(context, buffer.m_buffer, layout, *multi, 1, 16, &cursor, &used));
    EXPECT_EQ(0u, cursor);
    // The start is reported although nothing was filled: one block of 64 plus the offset of 16
    // gives 80.
    EXPECT_EQ(80u, used) << "the position it would have started at";
}

TEST_F(PDX11ConstantContentsTest, DynamicParametersAreUploadedAndBoundToTheirStages)
{
    PRenderNode* node = make<PRenderNode>("node");
    node->setGlobalMatrix(translation(1.0f, 2.0f, 3.0f));
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("object");
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
    PDrawContext context(m_list);
    // The context picks up the list's dynamic buffer pool when it is constructed; the rest of the
    // test relies on it.
    ASSERT_NE(nullptr, context.m_dynamicConstants);
    const PShaderConstantBufferDefinition layout =
        layoutOf({{"world", PSHADERPARAM_MATRIX, 0, 64}}, 64, PCONSTANTBUFFER_DYNAMIC_PARAMETERS);

    // Constant buffers reach the stages that have a shader.
    const std::vector<uint8_t> code = pdxBuildBytecode(PDX_STAGE_VERTEX, {});
    // The layout names the vertex and pixel stages, but just the vertex stage gets a shader, so
    // the binding is checked there.
    PlatformTest::pdxOwned<ID3D11VertexShader> vertexShader(m_device->createVertexShader(code.data(), code.size()));
    m_list->getStateCache().setVertexShader(vertexShader.get());

    ASSERT_TRUE(setDynamicConstants(context, layout, *instance)) << PError::getLastError();
    // The fill chooses a size class from the pool, so the buffer to look for is known only after
    // the call.
    ID3D11Buffer* chosen = context.m_dynamicConstants->getCurrentBuffer();
    ASSERT_NE(nullptr, chosen);
    // Bindings are collected in the state cache; the pipeline state is looked at after the flush
    // has sent them to the context.
    m_list->flushState();
    const pdxPipelineState& state = pdxGetPipelineState(m_context);
    // The slot number is the buffer's kind, the same value that layoutOf stored as the bind slot.
    EXPECT_EQ(chosen, state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[PCONSTANTBUFFER_DYNAMIC_PARAMETERS]);
    const std::vector<uint8_t> bytes = readBack(chosen, 64);
    expectMatrix(translation(1.0f, 2.0f, 3.0f), reg(bytes, 0), "world");

    // Without a dynamic buffer there is nothing to fill.
    context.m_dynamicConstants = nullptr;
    EXPECT_FALSE(setDynamicConstants(context, layout, *instance));
}

} // namespace
