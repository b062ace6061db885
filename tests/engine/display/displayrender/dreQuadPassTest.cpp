// The full-screen pass and the pooled 2-D quad renderer on the graphics
// stand-in: techniques found in a loaded shader file by name, a missing
// technique answered with 10 and never drawn, the pools' growth (0 -> 1,
// then by 10), draw returning the row's count to 0, an entry whose creation
// failed drawing nothing, and a drawn quad seen on the immediate context as
// its technique bound and one draw.
#include "engine/display/displayrender/dreFullscreenPass.h"
#include "engine/display/displayrender/dreRender2D.h"

#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"
#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <algorithm>
#include <memory>
#include <string>

using namespace PSSG;
using Tarvel::dreFullscreenPass;
using Tarvel::dreRender2D;
using Tarvel::dreRender2DQuad;

namespace
{
using Log = std::vector<std::string>;

size_t countPrefix(const Log& log, const std::string& prefix)
{
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

constexpr const char* c_shaderFile = "unl_render2d.pgz";

// The quads' vertices are float4 positions.
const std::vector<uint8_t>& quadVertexCode()
{
    static const std::vector<uint8_t> s_code = Platform::pdxBuildBytecode(
        Platform::PDX_STAGE_VERTEX, {{"POSITION", 0, Platform::PDX_COMPONENT_FLOAT, 4}}, "quad vs");
    return s_code;
}

PShaderStreamDefinition quadPositionStream()
{
    PShaderStreamDefinition stream;
    stream.set(CommonCore::tvTag("POSITION"), uint8_t(PDATATYPE_FLOAT4), PRenderDataType::find("Vertex"), 0, true);
    return stream;
}

class dreQuadPassTest : public ExtraDrawTest::ExtraDrawFixture
{
protected:
    void SetUp() override
    {
        ExtraDrawFixture::SetUp();
        m_internal = PSSGResolverTest::makeDatabase(dreFullscreenPass::c_internalDatabaseName);
        PDatabase* shaders = PSSGResolverTest::makeDatabase(c_shaderFile);
        ASSERT_NE(nullptr, m_internal);
        ASSERT_NE(nullptr, shaders);
        // The techniques are made in the shader file's database.
        std::swap(m_database, shaders);
        for (const char* technique : dreRender2D::c_techniqueNames)
            makeQuadGroup(technique);
        std::swap(m_database, shaders);
    }
    void TearDown() override
    {
        m_pass.reset();
        m_renderer.reset();
        ExtraDrawFixture::TearDown();
    }

    // A one-pass technique with the colour and the threshold among its
    // parameters.
    void makeQuadGroup(const char* name)
    {
        // The video technique also takes textures (it is never drawn here:
        // a draw needs every texture it declares).
        PShaderGroup* group = std::string(name) != "TechVideoYUV"
                                  ? makeGroup(m_database, name,
                                              {{"g_color", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                               {"g_threshold", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT}},
                                              1)
                                  : makeGroup(m_database, name,
                                              {{"g_color", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                               {"g_texture", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                                               {"g_textureMask", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                                               {"g_textureVideo0", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                                               {"g_textureVideo1", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                                               {"g_textureVideo2", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4}},
                                              1);
        group->getStreamDefinitions().push_back(quadPositionStream());
        const std::string base(name);
        PShaderProgram* vertex = make<PShaderProgram>((base + "Vertex").c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, vertex->setCode(quadVertexCode().data(), uint32_t(quadVertexCode().size()),
                                                      PShaderGroupPass::c_vertex, 0));
        PShaderProgram* pixel = make<PShaderProgram>((base + "Pixel").c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  pixel->setCode(ExtraDrawTest::pixelCode().data(), uint32_t(ExtraDrawTest::pixelCode().size()),
                                 PShaderGroupPass::c_pixel, 0));
        PShaderGroupPass* pass = group->getPass(0);
        ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_pixel, pixel, group, nullptr));
        pass->setPassConfigMask(1);
        pass->m_streams.push_back(quadPositionStream());
        pass->m_instancingCapabilities = PSHADERPASS_REQUIRE_SINGLE_PASS;
        group->rebuildPassMasks();
        m_groups.push_back(group);
    }

    void initRenderer()
    {
        m_renderer = std::make_unique<dreRender2D>();
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_renderer->init(m_device, "quadTest2D", c_shaderFile, 0));
    }

    PDatabase* m_internal = nullptr;
    std::unique_ptr<dreRender2D> m_renderer;
    std::unique_ptr<dreFullscreenPass> m_pass;
};

TEST_F(dreQuadPassTest, AFullscreenPassDrawsItsTechniqueOnceAndAMissingOneNever)
{
    m_pass = std::make_unique<dreFullscreenPass>(c_shaderFile, "TechBlit");
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_pass->init(m_device)) << PError::getLastError();
    ASSERT_NE(nullptr, m_pass->getRenderInstance());
    EXPECT_EQ(0, std::string(m_pass->getShaderInstance()->getName()).rfind("pprocsi", 0));
    EXPECT_EQ(0, std::string(m_pass->getRenderInstance()->getName()).rfind("fsquad", 0));
    sent();
    m_pass->draw();
    Log log = sent();
    EXPECT_EQ(1u, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
    EXPECT_EQ(1u, countPrefix(log, "VSSetShader"));
    m_pass->setEnabled(false);
    m_pass->draw();
    EXPECT_EQ(0u, countPrefix(sent(), "Draw")) << "a disabled pass draws nothing";

    // A technique the file lacks: 10, no render instance, and the draw its
    // users still make every frame does nothing.
    dreFullscreenPass missing(c_shaderFile, "NoSuchTechnique");
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, missing.init(m_device));
    EXPECT_EQ(nullptr, missing.getRenderInstance());
    missing.draw();
    EXPECT_EQ(0u, countPrefix(sent(), "Draw"));
}

TEST_F(dreQuadPassTest, PoolsGrowFromOneByTenAndDrawReturnsTheCountToZero)
{
    initRenderer();
    for (uint32_t row = 0; row < dreRender2D::c_techniqueCount; ++row)
    {
        EXPECT_EQ(1u, m_renderer->getPoolCapacity(row)) << row;
        EXPECT_EQ(1u, m_renderer->getPoolInUse(row)) << "init's instance counts as in use";
    }
    EXPECT_EQ(0, std::string(m_renderer->getPoolInstance(0, 0)->getName()).rfind("RI_TechMain_0", 0));

    // The first draw after init takes the second instance and grows to 11.
    dreRender2DQuad quad;
    m_renderer->draw(quad, 0);
    EXPECT_EQ(11u, m_renderer->getPoolCapacity(0));
    EXPECT_EQ(0u, m_renderer->getPoolInUse(0));
    // After that, every draw of the row uses the first instance.
    PRenderStreamInstance* first = m_renderer->getPoolInstance(0, 0);
    m_renderer->draw(quad, 0);
    m_renderer->draw(quad, 0);
    EXPECT_EQ(11u, m_renderer->getPoolCapacity(0));

    m_renderer->resetFrame();
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(m_renderer->getPoolInstance(1, i), m_renderer->acquire(quad, 1)) << i;
    EXPECT_EQ(11u, m_renderer->getPoolCapacity(1));
    EXPECT_NE(nullptr, m_renderer->acquire(quad, 1));
    EXPECT_EQ(21u, m_renderer->getPoolCapacity(1));
    EXPECT_EQ(12u, m_renderer->getPoolInUse(1));
    EXPECT_EQ(first, m_renderer->getPoolInstance(0, 0)) << "pools never shrink or move their instances";
}

TEST_F(dreQuadPassTest, ADrawnQuadBindsItsTechniqueAndDrawsOnce)
{
    initRenderer();
    m_renderer->resetFrame();
    sent();
    m_renderer->draw(dreRender2DQuad(), 8);
    const Log log = sent();
    EXPECT_EQ(1u, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
    EXPECT_EQ(1u, countPrefix(log, "VSSetShader"));
    EXPECT_EQ(1u, countPrefix(log, "PSSetShader"));
}

TEST_F(dreQuadPassTest, TheVideoRowBindsTheThreePlanes)
{
    initRenderer();
    dreRender2DQuad quad;
    PTexture* planes[3] = {make<PTexture>("planeY"), make<PTexture>("planeU"), make<PTexture>("planeV")};
    quad.m_texture = planes[0];
    quad.m_mask = planes[1];
    quad.m_parentMask = planes[2];
    PRenderStreamInstance* instance = m_renderer->acquire(quad, dreRender2D::c_videoRow);
    ASSERT_NE(nullptr, instance);
    PShaderInstance* shader = instance->getShader();
    // The parameter record's order: the texture, mask and parent mask at
    // 10 to 12, the video planes at 13 to 15.
    auto resource = [&](uint32_t parameter) -> PObject*
    {
        const int32_t index = m_renderer->getParameterIndex(dreRender2D::c_videoRow, parameter);
        const PShaderParameterValue* value = index >= 0 ? shader->getValue(index) : nullptr;
        return value != nullptr ? value->getResource() : nullptr;
    };
    for (uint32_t plane = 0; plane < 3; ++plane)
        EXPECT_EQ(planes[plane], resource(13 + plane)) << plane;
    EXPECT_EQ(nullptr, resource(10));
    EXPECT_EQ(nullptr, resource(11));
    EXPECT_EQ(-1, m_renderer->getParameterIndex(dreRender2D::c_videoRow, 12)) << "a missing parameter is skipped";
}

TEST_F(dreQuadPassTest, EntriesWhoseCreationFailedAreSkipped)
{
    initRenderer();
    dreRender2DQuad quad;
    {
        // The pool cannot take the database's write lock while this thread
        // reads it: every entry of that growth stays empty.
        PDatabaseReadLock lock(m_renderer->getDatabaseId(), true);
        sent();
        m_renderer->draw(quad, 2);
        EXPECT_EQ(0u, countPrefix(sent(), "Draw")) << "an empty entry draws nothing";
        EXPECT_EQ(11u, m_renderer->getPoolCapacity(2));
        m_renderer->resetFrame();
        EXPECT_NE(nullptr, m_renderer->acquire(quad, 2)) << "the entry made at init";
        EXPECT_EQ(nullptr, m_renderer->acquire(quad, 2)) << "an empty entry is not handed out";
    }
    // Empty entries are not made again; the next growth works.
    for (uint32_t i = 2; i < 11; ++i)
        EXPECT_EQ(nullptr, m_renderer->acquire(quad, 2));
    EXPECT_NE(nullptr, m_renderer->acquire(quad, 2));
    EXPECT_EQ(21u, m_renderer->getPoolCapacity(2));
}

TEST_F(dreQuadPassTest, AMissingTechniqueIsAnsweredAndItsRowDrawsNothing)
{
    m_renderer = std::make_unique<dreRender2D>();
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, m_renderer->init(m_device, "quadTest2D", "missing.pgz", 0));
    EXPECT_EQ(0u, m_renderer->getPoolCapacity(0));
    EXPECT_EQ(nullptr, m_renderer->acquire(dreRender2DQuad(), 0));
    sent();
    m_renderer->draw(dreRender2DQuad(), 0);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw"));
}

} // namespace
