// Drawing render instances outside the traversal, seen on the recording
// context of the graphics stand-in: a row of instances of an instanced pass
// goes out as one instanced draw with its state bound once; a change of
// streams, index source, shader or pass draws what is pending first; a
// plain pass sends nothing but the draw once its state is in place; the
// fade picks the translucent selection; one-off drawing through a
// renderer's context releases it on every path; and the queries that tell
// which segment set a render node draws.
#include "scenegraph/extra/PSSGExtraInstanceRenderer.h"

#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/extra/PSSGExtraShapes.h"

#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <algorithm>

using namespace PSSG;

namespace
{
using Log = std::vector<std::string>;

size_t count(const Log& log, const std::string& entry) { return size_t(std::count(log.begin(), log.end(), entry)); }

// How often an entry whose text starts with prefix is in the log.
size_t countPrefix(const Log& log, const std::string& prefix)
{
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

class PExtraInstanceRendererTest : public ExtraDrawTest::ExtraDrawFixture
{
protected:
    void SetUp() override
    {
        ExtraDrawFixture::SetUp();
        m_instancedGroup = makeDrawGroup("instancedGroup", 1, true);
        m_instancedShader = makeShader(m_instancedGroup, "instancedShader");
        m_triangle = makeTriangle("triangle");
        // Indices kept on the device only: the command list sends the index
        // buffer again before every draw of a source that keeps a local copy.
        Extra::getFirstSource(m_triangle)->getIndexSource()->setDiscardLocalAfterBind(true);
        m_row = makeRow("row", m_instancedShader);
        m_context.m_renderFlags = 1;
    }

    // A row of five instances of the triangle drawn with shader, on the
    // device.
    std::vector<PRenderStreamInstance*> makeRow(const char* prefix, PShaderInstance* shader)
    {
        std::vector<PRenderStreamInstance*> row;
        for (uint32_t i = 0; i < 5; ++i)
        {
            const std::string name = prefix + std::to_string(i);
            row.push_back(makeInstance(name.c_str(), m_triangle, shader, float(i)));
            bind(row.back());
        }
        return row;
    }

    PShaderGroup* m_instancedGroup = nullptr;
    PShaderInstance* m_instancedShader = nullptr;
    PSegmentSet* m_triangle = nullptr;
    std::vector<PRenderStreamInstance*> m_row;
    PDrawContext m_context{nullptr};
};

TEST_F(PExtraInstanceRendererTest, ARowOfInstancesGoesOutAsOneInstancedDraw)
{
    m_context = PDrawContext(m_list);
    m_context.m_renderFlags = 1;
    sent();
    {
        Extra::PInstanceRenderer renderer(m_context, false);
        for (PRenderStreamInstance* instance : m_row)
            ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(instance, m_instancedShader, 1)) << PError::getLastError();
        EXPECT_EQ(5u, renderer.getPendingInstances());
        EXPECT_EQ(0u, countPrefix(sent(), "DrawIndexed")) << "nothing is drawn while the batch collects";
    }
    const Log log = sent();
    EXPECT_EQ(1u, count(log, "DrawIndexedInstanced(3,5,0,0,0)"));
    EXPECT_EQ(1u, countPrefix(log, "DrawIndexed"));
    EXPECT_EQ(nullptr, m_context.m_passList) << "the drawer leaves no pass list behind";

    // Each instance's world matrix is in its block, one after another.
    const std::vector<uint8_t> blocks = readBack(m_list->getInstancingConstants()->getCurrentBuffer(), 5 * 64);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(float(i), reg(blocks, 4 * i + 3)[0]) << "instance " << i;
}

TEST_F(PExtraInstanceRendererTest, StateIsBoundOnceAndChangesDrawThePendingBatchFirst)
{
    m_context = PDrawContext(m_list);
    m_context.m_renderFlags = 1;
    // Another triangle: other streams and another index source.
    PSegmentSet* other = makeTriangle("otherTriangle");
    PRenderStreamInstance* apart = makeInstance("apart", other, m_instancedShader, 9.0f);
    bind(apart);
    sent();
    {
        Extra::PInstanceRenderer renderer(m_context, false);
        ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(m_row[0], m_instancedShader, 1));
        ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(m_row[1], m_instancedShader, 1));
        // The state cache sends what is bound with the first draw.
        EXPECT_EQ(Log{}, sent());
        // Other streams and indices: the two pending go out before them.
        ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(apart, m_instancedShader, 1));
        Log log = sent();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ("DrawIndexedInstanced(3,2,0,0,0)", log.back());
        EXPECT_EQ(1u, count(log, "VSSetShader(1)"));
        EXPECT_EQ(1u, count(log, "IASetInputLayout(1)"));
        EXPECT_EQ(1u, count(log, "IASetVertexBuffers(0,1)"));
        EXPECT_EQ(1u, count(log, "IASetIndexBuffer(57,0)"));
        // subMask 0 binds but draws nothing; apart goes out first, with its
        // own streams and indices and the pass as it was.
        ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(m_row[2], m_instancedShader, 0));
        log = sent();
        EXPECT_EQ("DrawIndexedInstanced(3,1,0,0,0)", log.back());
        EXPECT_EQ(1u, count(log, "IASetVertexBuffers(0,1)"));
        EXPECT_EQ(1u, count(log, "IASetIndexBuffer(57,0)"));
        EXPECT_EQ(0u, countPrefix(log, "VSSetShader")) << "the pass stays";
        EXPECT_EQ(0u, countPrefix(log, "IASetInputLayout"));
        EXPECT_EQ(0u, renderer.getPendingInstances());
        renderer.flush(true, false);
        EXPECT_EQ(Log{}, sent());
    }
    EXPECT_EQ(0u, countPrefix(sent(), "Draw"));
}

TEST_F(PExtraInstanceRendererTest, AFullBatchIsDrawnBeforeItTakesMore)
{
    // Blocks of half the instancing buffer: two instances fill a batch.
    const uint32_t half = PDX11CommandList::c_instancingConstantBytes / 2;
    PShaderInstance* wide = makeShader(makeDrawGroup("wideGroup", 1, true, half), "wideShader");
    const std::vector<PRenderStreamInstance*> row = makeRow("wide", wide);
    m_context = PDrawContext(m_list);
    m_context.m_renderFlags = 1;
    sent();
    {
        Extra::PInstanceRenderer renderer(m_context, false);
        uint32_t pending[5] = {};
        for (uint32_t i = 0; i < 5; ++i)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(row[i], wide, 1));
            pending[i] = renderer.getPendingInstances();
        }
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2, 1}), std::vector<uint32_t>(pending, pending + 5));
        EXPECT_EQ(2u, count(sent(), "DrawIndexedInstanced(3,2,0,0,0)"));
    }
    const Log last = sent();
    EXPECT_EQ(1u, count(last, "DrawIndexedInstanced(3,1,0,0,0)")) << "the last one goes at the end";
    EXPECT_EQ(1u, countPrefix(last, "Draw"));
}

TEST_F(PExtraInstanceRendererTest, FlushingEachInstanceDrawsEveryOneAlone)
{
    m_context = PDrawContext(m_list);
    m_context.m_renderFlags = 1;
    sent();
    {
        Extra::PInstanceRenderer renderer(m_context, true);
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(m_row[i], m_instancedShader, 1));
        EXPECT_EQ(0u, renderer.getPendingInstances());
    }
    const Log log = sent();
    EXPECT_EQ(3u, count(log, "DrawIndexedInstanced(3,1,0,0,0)"));
    EXPECT_EQ(1u, count(log, "IASetVertexBuffers(0,1)"));
}

TEST_F(PExtraInstanceRendererTest, APlainPassSendsOnlyTheDrawOnceItsStateIsInPlace)
{
    PShaderGroup* plainGroup = makeDrawGroup("plainGroup", 4, false);
    PShaderInstance* plain = makeShader(plainGroup, "plainShader");
    PRenderStreamInstance* instance = makeInstance("plainInstance", m_triangle, plain);
    bind(instance);
    m_context = PDrawContext(m_list);
    m_context.m_renderFlags = 4;
    sent();
    Extra::PInstanceRenderer renderer(m_context, false);
    ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(instance, plain, 1));
    Log log = sent();
    EXPECT_EQ("DrawIndexed(3,0,0)", log.back());
    EXPECT_EQ(1u, count(log, "IASetIndexBuffer(57,0)"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(instance, plain, 1));
    EXPECT_EQ(Log{"DrawIndexed(3,0,0)"}, sent());
    // Two entries of the mask: two draws.
    ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(instance, plain, 0x5));
    EXPECT_EQ((Log{"DrawIndexed(3,0,0)", "DrawIndexed(3,0,0)"}), sent());

    // Just below 1 the instance is translucent: this pass is opaque only.
    instance->setFade(0.999f);
    ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(instance, plain, 1));
    EXPECT_EQ(Log{}, sent());
    EXPECT_TRUE(instance->isFadeChanged()) << "no pass ran, so the change waits";
    instance->setFade(1.0f);
    ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(instance, plain, 1));
    EXPECT_FALSE(instance->isFadeChanged());
    EXPECT_EQ(Log{"DrawIndexed(3,0,0)"}, sent());

    // The instanced group after the plain one: a new pass list, and the
    // same triangle bound again through the new pass's input layout.
    m_context.m_renderFlags = 5;
    ASSERT_EQ(PE_RESULT_NO_ERROR, renderer.render(m_row[0], m_instancedShader, 1));
    renderer.flush(true, false);
    log = sent();
    EXPECT_EQ("DrawIndexedInstanced(3,1,0,0,0)", log.back());
    EXPECT_EQ(1u, count(log, "VSSetShader(1)"));
    EXPECT_EQ(1u, count(log, "IASetInputLayout(1)"));
}

TEST_F(PExtraInstanceRendererTest, AShaderThatCannotBeBoundIsRefused)
{
    m_context = PDrawContext(m_list);
    m_context.m_renderFlags = 1;
    PShaderGroup* unbound = makeDrawGroup("unboundGroup", 1, false);
    PShaderInstance* shader = makeShader(unbound, "unboundShader");
    Extra::PInstanceRenderer renderer(m_context, false);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, renderer.render(m_row[0], shader, 1)) << "no device data";
    m_context.m_renderFlags = 2;
    EXPECT_EQ(PE_RESULT_NO_ERROR, renderer.render(m_row[0], shader, 1)) << "no pass is selected";
}

// A renderer handing out one context, counting acquisitions and releases.
class CountingRenderer : public Extra::PContextRenderer
{
public:
    explicit CountingRenderer(PDX11CommandList* list) : m_context(list) { m_context.m_renderFlags = 1; }
    PDrawContext* acquireContext(void*, int32_t argument, int32_t again) override
    {
        EXPECT_EQ(argument, again);
        ++m_acquired;
        return m_refuse ? nullptr : &m_context;
    }
    void releaseContext(PDrawContext* context) override
    {
        EXPECT_EQ(&m_context, context);
        ++m_released;
    }
    PVector4 getCameraPosition(void*) const override { return m_camera; }
    void drawPass(PDrawContext& context, void* userData) override
    {
        EXPECT_NE(nullptr, context.m_shaderInstance);
        ++*static_cast<int32_t*>(userData);
    }

    PDrawContext m_context;
    PVector4 m_camera{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_acquired = 0;
    int32_t m_released = 0;
    bool m_refuse = false;
};

TEST_F(PExtraInstanceRendererTest, OneOffDrawingReleasesItsContextOnEveryPath)
{
    PShaderGroup* plainGroup = makeDrawGroup("oneOffGroup", 1, false);
    PShaderInstance* plain = makeShader(plainGroup, "oneOffShader");
    PRenderStreamInstance* instance = makeInstance("oneOff", m_triangle, plain);
    bind(instance);
    PVisibleRenderNode* node = instance->getRenderNode();
    node->setBounds(PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0});
    PMatrix4 placed = PMatrix4::identity();
    placed.m_rows[0].x = 2.0f; // world scale 2
    placed.m_rows[3].x = 10.0f;
    node->setGlobalMatrix(placed);
    node->updateInverseGlobalMatrix();

    CountingRenderer renderer(m_list);
    renderer.m_camera = PVector4{20.0f, 0.0f, 0.0f, 1.0f};
    sent();
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::renderInstance(instance, renderer, nullptr, 3)) << PError::getLastError();
    EXPECT_EQ(1u, count(sent(), "DrawIndexed(3,0,0)"));
    // Nearest box point x = 12: 8 away, over the squared world scale.
    EXPECT_FLOAT_EQ(64.0f / 4.0f, renderer.m_context.m_lodDistanceSquared);
    EXPECT_EQ(nullptr, renderer.m_context.m_passList);

    int32_t passes = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::renderShaderPasses(plain, renderer, nullptr, 3, &passes));
    EXPECT_EQ(1, passes);

    // Refusals: a dirty group (5), no context (13), no usable shader (7).
    plainGroup->markDirty(PRenderDeviceBound::c_dirtyUpload);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::renderShaderPasses(plain, renderer, nullptr, 3, &passes));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::renderInstance(instance, renderer, nullptr, 3));
    bind(instance);
    renderer.m_refuse = true;
    EXPECT_EQ(PE_RESULT_OUT_OF_MEMORY, Extra::renderInstance(instance, renderer, nullptr, 3));
    EXPECT_EQ(PE_RESULT_OUT_OF_MEMORY, Extra::renderShaderPasses(plain, renderer, nullptr, 3, &passes));
    renderer.m_refuse = false;
    PShaderInstance* unbound = makeShader(plainGroup, "unboundShader");
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, Extra::renderInstance(instance, renderer, nullptr, 3, unbound));
    EXPECT_EQ(renderer.m_acquired - 2, renderer.m_released) << "every context that was given is released";
    EXPECT_EQ(1, passes);
}

TEST_F(PExtraInstanceRendererTest, TheSegmentSetANodeDraws)
{
    PVisibleRenderNode* node = m_row[0]->getRenderNode();
    PSegmentSet* other = makeTriangle("unrelated");
    EXPECT_TRUE(Extra::segmentSetMatchesNode(m_triangle, node));
    EXPECT_FALSE(Extra::segmentSetMatchesNode(other, node));
    EXPECT_EQ(m_triangle, Extra::findSegmentSet(node, nullptr));
    EXPECT_EQ(m_triangle, Extra::findSegmentSet(node, &PRenderDataType::s_vertex));
    EXPECT_EQ(nullptr, Extra::findSegmentSet(node, &PRenderDataType::s_normal));
    PRenderStream* stream = nullptr;
    EXPECT_EQ(m_triangle, Extra::findSegmentSetWithStream(node, &PRenderDataType::s_vertex, &stream));
    EXPECT_EQ(Extra::getFirstSource(m_triangle)->getStream(0), stream);
    EXPECT_EQ(nullptr, Extra::findSegmentSetWithStream(node, &PRenderDataType::s_st, &stream));

    // A stream instance without sources matches nothing.
    PRenderNode* empty = make<PRenderNode>("emptyNode");
    ASSERT_EQ(PE_RESULT_NO_ERROR, empty->addRenderInstance(make<PRenderStreamInstance>("noSources")));
    EXPECT_EQ(nullptr, Extra::findSegmentSet(empty, nullptr));
    EXPECT_FALSE(Extra::segmentSetMatchesNode(m_triangle, empty));

    // The debug listing has no visible effect.
    Extra::printRenderInstanceSources(m_row[0]);
}

} // namespace
