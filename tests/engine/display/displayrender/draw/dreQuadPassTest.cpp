// The full-screen pass and the pooled 2-D quad renderer on the graphics
// stand-in: techniques found in a loaded shader file by name, a missing
// technique answered with 10 and never drawn, the pools' growth (0 -> 1,
// then by 10), draw returning the row's count to 0, an entry whose creation
// failed drawing nothing, a drawn quad seen on the immediate context as
// its technique bound and one draw, the screen-rectangle pass, parameters
// set by name, the splash target's blit and the shader file listed in a
// resource context.
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"

#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/common/utility/urmManagerTestSupport.h"
#include "tests/engine/display/displayrender/draw/dreFullscreenPassTestSupport.h"
#include "tests/engine/display/displayrender/draw/dreQuadTechniqueTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"
#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <algorithm>
#include <memory>
#include <string>

using namespace PSSG;
using Tarvel::dreFullscreenPass;
using Tarvel::dreRender2D;
using Tarvel::dreRender2DQuad;
using Tarvel::dreRenderTargetManager;
using Tarvel::dreScreenRectPass;

namespace
{
using Log = std::vector<std::string>;

// Counts the logged calls that begin with prefix; rfind from position 0 matches at the start
// alone. "Draw" therefore counts every kind of draw call, while "Draw(4," counts just those whose
// first argument is 4.
size_t countPrefix(const Log& log, const std::string& prefix)
{
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// Names both the database made in SetUp and the file the passes and the renderer look up, so the
// two must stay the same.
constexpr const char* c_shaderFile = "unl_render2d.pgz";

class dreQuadPassTest : public dreTest::QuadTechniqueFixture
{
protected:
    void SetUp() override
    {
        QuadTechniqueFixture::SetUp();
        // Kept in a member just for the check below; the tests themselves do not read it.
        m_internal = PSSGResolverTest::makeDatabase(dreFullscreenPass::c_internalDatabaseName);
        PDatabase* shaders = PSSGResolverTest::makeDatabase(c_shaderFile);
        ASSERT_NE(nullptr, m_internal);
        ASSERT_NE(nullptr, shaders);
        // The techniques are made in the shader file's database.
        std::swap(m_database, shaders);
        // The renderer has one row per name in this table, and init looks each one up, so every
        // name needs a technique in the file.
        for (const char* technique : dreRender2D::c_techniqueNames)
            makeQuadGroup(technique);
        makeQuadGroup("TechRect");
        // Swapped back so that objects the tests make later land in the fixture's own database and
        // not in the shader file's.
        std::swap(m_database, shaders);
    }
    void TearDown() override
    {
        // The pass and the renderer hold render instances made on the base fixture's device, so
        // they go before the base is torn down.
        m_pass.reset();
        m_renderer.reset();
        // The manager is a singleton that would stay alive into the next test. It is destroyed
        // here if the test made one.
        if (m_targets != nullptr)
            dreRenderTargetManager::s_destroy();
        QuadTechniqueFixture::TearDown();
    }

    // A one-pass technique with the colour and the threshold among its
    // parameters.
    void makeQuadGroup(const char* name)
    {
        // The video technique also takes textures (it is never drawn here:
        // a draw needs every texture it declares).
        const std::string technique(name);
        // The rectangle pass's and the blits' techniques read a texture.
        if (technique == Tarvel::dreScreenshotHelper::c_blitTechnique)
            makeQuadTechnique(m_database, name,
                              {{"g_scaleAndOffset", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_textureColor", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4}});
        else if (technique == "TechRect" || technique.rfind("TechBlit", 0) == 0)
            makeQuadTechnique(m_database, name,
                              {{"ScreenRect", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_texture", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4}});
        else if (technique != "TechVideoYUV")
            makeQuadTechnique(m_database, name,
                              {{"g_color", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_threshold", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT}});
        else
            makeQuadTechnique(m_database, name,
                              {{"g_color", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_texture", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                               {"g_textureMask", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                               {"g_textureVideo0", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                               {"g_textureVideo1", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                               {"g_textureVideo2", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4}});
    }

    // Brings up the renderer on the shader file made in SetUp. Afterwards each row holds one
    // instance that counts as in use, the starting point of the pool figures in the tests.
    void initRenderer()
    {
        m_renderer = std::make_unique<dreRender2D>();
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_renderer->init(m_device, "quadTest2D", c_shaderFile, 0));
    }

    static std::vector<float> floats(const PShaderInstance* shader, const char* name)
    {
        return dreTest::parameterFloats(shader, name);
    }

    PDatabase* m_internal = nullptr;
    std::unique_ptr<dreRender2D> m_renderer;
    std::unique_ptr<dreFullscreenPass> m_pass;
    // Null unless a test creates the manager; TearDown reads it to know whether there is one to
    // destroy.
    dreRenderTargetManager* m_targets = nullptr;
};

TEST_F(dreQuadPassTest, AFullscreenPassDrawsItsTechniqueOnceAndAMissingOneNever)
{
    m_pass = std::make_unique<dreFullscreenPass>(c_shaderFile, "TechBlit");
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_pass->init(m_device)) << PError::getLastError();
    ASSERT_NE(nullptr, m_pass->getRenderInstance());
    // The names are checked by their beginning alone, so whatever follows the prefix is left open.
    EXPECT_EQ(0, std::string(m_pass->getShaderInstance()->getName()).rfind("pprocsi", 0));
    EXPECT_EQ(0, std::string(m_pass->getRenderInstance()->getName()).rfind("fsquad", 0));
    // Reading the log also empties it. This call throws away what init sent, so that the counts
    // below cover the draw alone.
    sent();
    m_pass->draw(nullptr);
    Log log = sent();
    EXPECT_EQ(1u, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
    EXPECT_EQ(1u, countPrefix(log, "VSSetShader"));
    // Disabling leaves the instances in place; draw just returns without sending anything.
    m_pass->setEnabled(false);
    m_pass->draw(nullptr);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw")) << "a disabled pass draws nothing";

    // A technique the file lacks: 10, no render instance, and the draw its
    // users still make every frame does nothing.
    dreFullscreenPass missing(c_shaderFile, "NoSuchTechnique");
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, missing.init(m_device));
    EXPECT_EQ(nullptr, missing.getRenderInstance());
    missing.draw(nullptr);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw"));
}

// Row 0 goes from 1 instance to 11 on its first draw and stays there, as draw gives its instance
// back. Row 1 is filled with acquire, which gives nothing back, and so grows twice, to 11 and then
// to 21.
TEST_F(dreQuadPassTest, PoolsGrowFromOneByTenAndDrawReturnsTheCountToZero)
{
    initRenderer();
    for (uint32_t row = 0; row < dreRender2D::c_techniqueCount; ++row)
    {
        EXPECT_EQ(1u, m_renderer->getPoolCapacity(row)) << row;
        EXPECT_EQ(1u, m_renderer->getPoolInUse(row)) << "init's instance counts as in use";
    }
    // Row 0 is the TechMain technique, and the number after it is the place in the pool.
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

    // Row 1 has not been drawn, so init's instance still counts as in use. Resetting makes the
    // next acquire start at entry 0.
    m_renderer->resetFrame();
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(m_renderer->getPoolInstance(1, i), m_renderer->acquire(quad, 1)) << i;
    EXPECT_EQ(11u, m_renderer->getPoolCapacity(1));
    // The twelfth acquire finds all 11 entries taken and adds another 10.
    EXPECT_NE(nullptr, m_renderer->acquire(quad, 1));
    EXPECT_EQ(21u, m_renderer->getPoolCapacity(1));
    // Unlike draw, acquire leaves the count raised until the frame is reset.
    EXPECT_EQ(12u, m_renderer->getPoolInUse(1));
    EXPECT_EQ(first, m_renderer->getPoolInstance(0, 0)) << "pools never shrink or move their instances";
}

TEST_F(dreQuadPassTest, ADrawnQuadBindsItsTechniqueAndDrawsOnce)
{
    initRenderer();
    // Frees init's instance, so the draw takes entry 0 and the pool does not have to grow.
    m_renderer->resetFrame();
    sent();
    m_renderer->draw(dreRender2DQuad(), 8);
    const Log log = sent();
    EXPECT_EQ(1u, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
    EXPECT_EQ(1u, countPrefix(log, "VSSetShader"));
    EXPECT_EQ(1u, countPrefix(log, "PSSetShader"));
}

// The video technique is acquired but not drawn, since the test is about which parameters receive
// the quad's three textures.
TEST_F(dreQuadPassTest, TheVideoRowBindsTheThreePlanes)
{
    initRenderer();
    dreRender2DQuad quad;
    PTexture* planes[3] = {make<PTexture>("planeY"), make<PTexture>("planeU"), make<PTexture>("planeV")};
    // In the video row the quad's texture, mask and parent mask carry the three planes, in this
    // order. They go to the video parameters and not to the ones they fill in other rows.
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
        // Maps a place in the renderer's parameter record to the index within this technique. It
        // is negative when the technique does not declare the parameter, and getValue is then not
        // called.
        const int32_t index = m_renderer->getParameterIndex(dreRender2D::c_videoRow, parameter);
        const PShaderParameterValue* value = index >= 0 ? shader->getValue(index) : nullptr;
        return value != nullptr ? value->getResource() : nullptr;
    };
    for (uint32_t plane = 0; plane < 3; ++plane)
        EXPECT_EQ(planes[plane], resource(13 + plane)) << plane;
    // The technique declares the plain texture and the mask, yet they stay unbound because their
    // textures were used as planes.
    EXPECT_EQ(nullptr, resource(10));
    EXPECT_EQ(nullptr, resource(11));
    EXPECT_EQ(-1, m_renderer->getParameterIndex(dreRender2D::c_videoRow, 12)) << "a missing parameter is skipped";
}

// Entry 0 comes from init. The draw under the read lock grows the pool to 11, but entries 1 to 10
// fail to be made and stay empty. Capacity counts them all the same, and acquire steps over them
// one call at a time.
TEST_F(dreQuadPassTest, EntriesWhoseCreationFailedAreSkipped)
{
    initRenderer();
    dreRender2DQuad quad;
    {
        // The pool cannot take the database's write lock while this thread
        // reads it: every entry of that growth stays empty.
        PDatabaseReadLock lock(m_renderer->getDatabaseId(), true);
        // Drops the calls sent during init, so that the count of draws concerns the empty entry
        // alone.
        sent();
        m_renderer->draw(quad, 2);
        EXPECT_EQ(0u, countPrefix(sent(), "Draw")) << "an empty entry draws nothing";
        EXPECT_EQ(11u, m_renderer->getPoolCapacity(2));
        // The count returns to 0, so the next acquire gets entry 0 and the one after it the first
        // empty entry.
        m_renderer->resetFrame();
        EXPECT_NE(nullptr, m_renderer->acquire(quad, 2)) << "the entry made at init";
        EXPECT_EQ(nullptr, m_renderer->acquire(quad, 2)) << "an empty entry is not handed out";
    }
    // Empty entries are not made again; the next growth works.
    for (uint32_t i = 2; i < 11; ++i)
        EXPECT_EQ(nullptr, m_renderer->acquire(quad, 2));
    // Eleven acquires have used up the pool, empty entries included. The twelfth grows it to 21
    // with the lock released, so this entry can be made.
    EXPECT_NE(nullptr, m_renderer->acquire(quad, 2));
    EXPECT_EQ(21u, m_renderer->getPoolCapacity(2));
}

TEST_F(dreQuadPassTest, AMissingTechniqueIsAnsweredAndItsRowDrawsNothing)
{
    m_renderer = std::make_unique<dreRender2D>();
    // Init reports the failure but leaves the object usable: its pools are empty, acquire answers
    // null and draw does nothing. A caller may go on drawing without checking.
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, m_renderer->init(m_device, "quadTest2D", "missing.pgz", 0));
    EXPECT_EQ(0u, m_renderer->getPoolCapacity(0));
    EXPECT_EQ(nullptr, m_renderer->acquire(dreRender2DQuad(), 0));
    sent();
    m_renderer->draw(dreRender2DQuad(), 0);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw"));
}

TEST_F(dreQuadPassTest, AScreenRectPassDrawsACameraSpaceQuadAndSetsItsRectangle)
{
    auto pass = std::make_unique<dreScreenRectPass>(c_shaderFile, "TechRect");
    // Given before init, when there is no shader instance to write to. The call must simply
    // return; the rectangle tested below comes from the second call.
    pass->setScreenRect(1, 2, 3, 4);
    EXPECT_EQ(-1, pass->getScreenRectIndex()) << "no shader instance before init";
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass->init(m_device)) << PError::getLastError();
    pass->setScreenRect(0.25f, 0.5f, 0.5f, 0.25f);
    // Found once the shader instance exists. The index is used to write the rectangle, and -1
    // means the technique has no such parameter.
    EXPECT_LE(0, pass->getScreenRectIndex());
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.5f, 0.25f}), floats(pass->getShaderInstance(), "ScreenRect"));
    sent();
    pass->draw(nullptr);
    const Log log = sent();
    // The first argument is the number of vertices: the quad is a strip of four.
    EXPECT_EQ(1u, countPrefix(log, "Draw(4,")) << "the camera-space strip: " << ::testing::PrintToString(log);

    // A technique without the parameter takes the call and changes nothing.
    dreScreenRectPass plain(c_shaderFile, "TechMain");
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain.init(m_device));
    plain.setScreenRect(1, 2, 3, 4);
    EXPECT_EQ(-1, plain.getScreenRectIndex());
    pass.reset();
}

// TechMain declares a vector and a float but no texture, so the texture case at the end uses a
// second pass on TechRect.
TEST_F(dreQuadPassTest, ParametersAreSetByNameAndUnknownOnesAreSkipped)
{
    m_pass = std::make_unique<dreFullscreenPass>(c_shaderFile, "TechMain");
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Before init there is no shader instance: nothing happens.
    m_pass->setVectorParameter("g_color", colour);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_pass->init(m_device));
    PShaderInstance* shader = m_pass->getShaderInstance();
    m_pass->setVectorParameter("g_color", colour);
    m_pass->setFloatParameter("g_threshold", 0.75f);
    // A name the technique lacks must leave the other values as they were, which the two checks
    // below confirm. The same holds for a texture under an unknown name.
    m_pass->setFloatParameter("g_missing", 1.0f);
    m_pass->setTexture("g_missingTexture", make<PTexture>("unused"));
    EXPECT_EQ((std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}), floats(shader, "g_color"));
    EXPECT_FLOAT_EQ(0.75f, floats(shader, "g_threshold").at(0));

    dreFullscreenPass textured(c_shaderFile, "TechRect");
    ASSERT_EQ(PE_RESULT_NO_ERROR, textured.init(m_device));
    PTexture* texture = make<PTexture>("bound");
    textured.setTexture("g_texture", texture);
    // Parameters are found by the tag of their name, here looked up directly to check what
    // setTexture wrote.
    const int32_t index = textured.getShaderInstance()->getParameterIndex(CommonCore::tvTag("g_texture"));
    ASSERT_LE(0, index);
    EXPECT_EQ(texture, textured.getShaderInstance()->getValue(index)->getResource());
}

TEST_F(dreQuadPassTest, TheSplashTargetIsBlitThroughTheBlitRowOfTheOutput)
{
    initRenderer();
    // The first step depends on there being no manager yet, and TearDown of the tests before it
    // sees to that.
    ASSERT_EQ(nullptr, dreRenderTargetManager::s_instance);
    // The copy can be asked for before there is anything to copy, first without a manager and then
    // with a manager that has no splash target. Both times it sends no draw.
    m_renderer->copyMainTargetToBackBuffer(false);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw")) << "no render target manager";

    m_targets = dreRenderTargetManager::s_create();
    m_renderer->copyMainTargetToBackBuffer(false);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw")) << "no splash target";
    ASSERT_EQ(0, m_targets->createSplashTarget(16, 16));
    // The texture behind the splash target is what the blit has to read.
    PTexture* source = m_targets->m_splash->getTexture();
    for (const bool hdr : {false, true})
    {
        // The output kind picks the row, so each turn of the loop uses a fresh pool and sees the
        // same growth from 1 to 11.
        const uint32_t row = hdr ? dreRender2D::c_blitHdrRow : dreRender2D::c_blitRow;
        const uint32_t before = m_renderer->getPoolCapacity(row);
        m_renderer->copyMainTargetToBackBuffer(hdr);
        EXPECT_EQ(1u, countPrefix(sent(), "Draw")) << hdr;
        EXPECT_EQ(11u, m_renderer->getPoolCapacity(row)) << "drawn from the row's pool, grown from " << before;
        // The copy goes through draw, which gives the instance back, so repeated copies do not
        // make the pool grow further.
        EXPECT_EQ(0u, m_renderer->getPoolInUse(row));
        EXPECT_EQ(hdr, m_renderer->wasLastCopyHdr());
        // The first draw after init took the row's second instance.
        const PShaderInstance* shader = m_renderer->getPoolInstance(row, 1)->getShader();
        const int32_t index = shader->getParameterIndex(CommonCore::tvTag("g_texture"));
        ASSERT_LE(0, index);
        ASSERT_NE(nullptr, shader->getValue(index));
        EXPECT_EQ(source, shader->getValue(index)->getResource());
    }
}

// The capture helper's blit: the crop of the frame's image, scaled into a
// render target of the thumbnail's size made beside the thumbnail, drawn
// once at that size with the source bound; the next frames copy it and let
// the source and the render target go.
TEST_F(dreQuadPassTest, TheCaptureBlitsTheCropOfTheFrameIntoATargetOfTheThumbnailsSize)
{
    // The blit technique lives in a shader file of its own. As in SetUp, m_database is swapped for
    // it while the technique is made and then restored.
    PDatabase* blits = PSSGResolverTest::makeDatabase(Tarvel::dreScreenshotHelper::c_blitFile);
    ASSERT_NE(nullptr, blits);
    std::swap(m_database, blits);
    makeQuadGroup(Tarvel::dreScreenshotHelper::c_blitTechnique);
    std::swap(m_database, blits);

    // The thumbnail is 320 by 176. A 1920 x 1080 frame keeps its width and 1920 * 176 / 320 = 1056
    // rows: 1056 / 1080 = 0.9778, with 12 rows cut at the top, 0.0111. At 2560 wide it keeps the
    // height and 1963 columns: 1963 / 2560 = 0.7668, offset 298 / 2560 = 0.1164.
    const struct
    {
        uint32_t width;
        std::vector<float> scaleAndOffset;
    } cases[] = {{1920, {1.0f, 0.9778f, 0.0f, 0.0111f}}, {2560, {0.7668f, 1.0f, 0.1164f, 0.0f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x 1080");
        Tarvel::dreScreenshotHelper helper;
        ASSERT_EQ(0, helper.init(m_device)) << PError::getLastError();
        PShaderInstance* shader = helper.getBlit()->getShaderInstance();
        ASSERT_NE(nullptr, shader);
        // The width is part of the name, so the two cases make separate objects in the same
        // database.
        auto* source = make<PRenderTarget>(("frame" + std::to_string(c.width)).c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  source->setSizeAndFormat(0, c.width, 1080, PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM, 0));
        auto* thumbnail = make<PTexture>(("thumbnail" + std::to_string(c.width)).c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  thumbnail->setSizeAndFormat(320, 176, PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM, 1, true));
        // Arming hands over the thumbnail to fill; the work itself is spread over the calls to
        // step that follow.
        helper.arm(thumbnail);
        const PCamera view;
        // Held for the rest of this case, because every step works on the device's render context
        // from this thread.
        PRenderContextLock lock(m_device, PSSGOS::getCurrentThreadID());
        helper.step(m_device, source, view);
        // The first step's calls are thrown away; the blit is expected in the second.
        sent();
        helper.step(m_device, source, view);
        const Log log = sent();
        EXPECT_EQ(1u, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
        const PRenderTarget* own = helper.getRenderTarget();
        ASSERT_NE(nullptr, own);
        // The render target can be found by name in the thumbnail's database while the capture
        // runs. The checks at the end show the name gone again.
        EXPECT_EQ(own, m_database->link(Tarvel::dreScreenshotHelper::c_renderTargetName));
        EXPECT_EQ(320u, own->getWidth());
        EXPECT_EQ(176u, own->getHeight());
        const std::vector<float> crop = floats(shader, "g_scaleAndOffset");
        ASSERT_EQ(4u, crop.size());
        // The tolerance is tight enough to tell whole pixels from an exact ratio: 1963.64 / 2560
        // would be 0.7670 and fail against 0.7668.
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(c.scaleAndOffset[i], crop[i], 0.0001f) << i;
        const int32_t index = shader->getParameterIndex(CommonCore::tvTag("g_textureColor"));
        ASSERT_LE(0, index);
        EXPECT_EQ(source->getTexture(), shader->getValue(index)->getResource());
        EXPECT_EQ(Tarvel::dreScreenshotHelper::STATE_WAITING, helper.getState());
        // Two more steps finish the capture. After them the helper is idle and has dropped the
        // render target it made.
        helper.step(m_device, source, view);
        helper.step(m_device, source, view);
        EXPECT_FALSE(helper.isBusy());
        EXPECT_EQ(nullptr, helper.getRenderTarget());
        EXPECT_EQ(nullptr, m_database->link(Tarvel::dreScreenshotHelper::c_renderTargetName));
        EXPECT_EQ(nullptr, shader->getValue(index)) << "the source is let go";
    }
}

using dreQuadPassResourceTest = urmTest::RunningManagerFixture;

TEST_F(dreQuadPassResourceTest, PassesAndTheQuadRendererListTheirShaderFiles)
{
    // The context is created outside the block because the lock on it has to be released before it
    // can be destroyed below.
    const uint32_t id = m_manager.createContext("quads");
    {
        Tarvel::urmResourceManager::ContextLock context(m_manager, id);
        ASSERT_NE(nullptr, context.get());
        // Listing a shader file needs neither a device nor init: a temporary pass is enough, and
        // the renderer's list is a static call.
        EXPECT_EQ(PE_RESULT_NO_ERROR, dreFullscreenPass("pp_blit.pgz", "BlitScreenshot").bindResources(*context.get()));
        EXPECT_EQ(PE_RESULT_NO_ERROR, dreRender2D::addResources(*context.get()));
        ASSERT_EQ(2u, context->getResourcesCount());
        // Resources keep the order in which they were added.
        EXPECT_STREQ("pp_blit.pgz", context->getResourceByIndex(0));
        EXPECT_STREQ("unl_render2d.pgz", context->getResourceByIndex(1));
    }
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_manager.destroyContext(id));
}

} // namespace
