// The frame's render targets on the Direct3D 11 stand-in: the table's
// order, names, sizes, formats and flags for the sample's window and for a
// scaled render size, the quality-dependent shapes, and a failed resize that
// is retried on the next frame.
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <string>
#include <vector>

namespace
{
using namespace PSSG;
using Tarvel::dreRenderTargetManager;
using Tarvel::dreRenderTargetQualities;

// One expected row, keyed by the name the object has in the manager's database. The row does not
// say whether that object is a render target or a plain texture; expectShape finds out, so one
// table can mix both.
struct Shape
{
    const char* m_name;
    uint32_t m_width;
    uint32_t m_height;
    PTexture::PTexelFormatType m_format;
};

// Gives each test a 640 x 360 device and a new manager on which resize has not been called yet, so
// a test chooses its qualities and size first. Targets are then checked in three ways: by name in
// the database, through the manager's own members, and through its list of made entries.
class dreRenderTargetManagerTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    void SetUp() override
    {
        LiveDeviceFixture::SetUp();
        m_dev = createDevice(640, 360);
        m_targets = std::make_unique<dreRenderTargetManager>();
        // The database has to exist before the first resize, because find() looks names up there.
        // A fatal failure in SetUp also keeps the test body from running.
        ASSERT_NE(0u, m_targets->getDatabaseId());
    }
    void TearDown() override
    {
        // Reset by hand because the unique_ptr would otherwise let go only in the fixture's
        // destructor, after the base TearDown has already run.
        m_targets.reset();
        LiveDeviceFixture::TearDown();
    }

    // The read lock ends with the call, so the result is a bare pointer to be used before the next
    // resize replaces objects. Null means either that the database could not be had or that the
    // name is not in it.
    PObject* find(const char* name)
    {
        PDatabaseReadLock lock(m_targets->getDatabaseId(), true);
        return lock.getDatabase() != nullptr ? lock.getDatabase()->link(name) : nullptr;
    }
    // The target's shape as made, and true when the device holds it.
    void expectShape(const Shape& shape)
    {
        // All rows run through the same checks, so the trace is what tells a failing row from the
        // others.
        SCOPED_TRACE(shape.m_name);
        // dynamic_cast passes null through, so an unknown name is not caught here: it falls to the
        // texture branch and fails at the assertion there.
        auto* target = dynamic_cast<PRenderTarget*>(find(shape.m_name));
        if (target != nullptr)
        {
            EXPECT_EQ(shape.m_width, target->getWidth());
            EXPECT_EQ(shape.m_height, target->getHeight());
            EXPECT_EQ(shape.m_format, target->getTexelFormat());
            EXPECT_NE(nullptr, target->getPlatformData());
            return;
        }
        auto* texture = dynamic_cast<PTexture*>(find(shape.m_name));
        // A fatal assertion leaves only this function. The caller's loop goes on, and the
        // remaining rows are still checked.
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(shape.m_width, texture->getWidth());
        EXPECT_EQ(shape.m_height, texture->getHeight());
        EXPECT_EQ(shape.m_format, texture->getTexelFormat());
        EXPECT_NE(nullptr, texture->getPlatformData());
    }
    // Copies the names in the order the manager lists them, as std::string so that two lists
    // compare by content and print readably on a mismatch.
    std::vector<std::string> madeNames() const
    {
        std::vector<std::string> names;
        for (const dreRenderTargetManager::Made& made : m_targets->getMade())
            names.emplace_back(made.m_name.c_str());
        return names;
    }

    PDX11RenderDevice* m_dev = nullptr;
    std::unique_ptr<dreRenderTargetManager> m_targets;
};

TEST_F(dreRenderTargetManagerTest, TheSampleWindowGetsTheWholeTableInOrder)
{
    ASSERT_EQ(0, m_targets->createSplashTarget(640, 360));
    // Proves the splash target existed, so the null checks after the resize show that the resize
    // removed it.
    ASSERT_NE(nullptr, m_targets->m_splash);
    EXPECT_TRUE(m_targets->isDirty());

    ASSERT_EQ(0, m_targets->resize(m_dev, 640, 360, 1.0f, 1.0f));
    EXPECT_FALSE(m_targets->isDirty());
    EXPECT_EQ(nullptr, m_targets->m_splash);
    // The cleared member alone would not show that the object has left the database, so the name
    // is looked up too.
    EXPECT_EQ(nullptr, find("backBufferAsyncSplash"));
    EXPECT_EQ(640, m_targets->getRenderWidth());
    EXPECT_EQ(360, m_targets->getRenderHeight());

    // 640 / 2 = 320, / 4 = 160, / 8 = 80: the third level is the last.
    std::vector<std::string> expected = {"shadowMaps",
                                         "gb_diff",
                                         "gb_material",
                                         "gb_normal",
                                         "gb_motion",
                                         "depthdownscale01",
                                         "depthdownscale02",
                                         "depthdownscale03",
                                         "downscaledDepth0",
                                         "downscaledDepth1",
                                         "reprojectedDownscaledZBuffer",
                                         "dilatedDownscaledDepth",
                                         "gb_depth",
                                         "sceneLDR_0",
                                         "sceneLDR_1",
                                         "taaHistoryBuffer_0",
                                         "taaHistoryBuffer_1",
                                         "GodRaysBlurred",
                                         "GodRaysBlurred2",
                                         "GodRaysDownscaled",
                                         "postProcBloomDownscaled",
                                         "postProcDofDownscaled",
                                         "postProcTmpGaussianH",
                                         "postProcBloomBlurDownscaled1Time",
                                         "postProcBloomBlurDownscaled2Times",
                                         "postProcBloomBlurDownscaled3Times",
                                         "postProcBloomBlurDownscaled64x",
                                         "postProcBloomBlurDownscaled4Times",
                                         "postProcBloomBlurDownscaled5Times",
                                         "lighted_hdr",
                                         "refraction",
                                         "refractionDepth",
                                         "ssao",
                                         "ssaoHistory",
                                         "ssaoBlur",
                                         "particleDepth",
                                         "ParticlesAdditiveNoExpose",
                                         "ParticlesAdditiveNoExposeFull",
                                         "ParticlesAdditive",
                                         "ParticlesAdditiveFull",
                                         "ParticlesAlphaLDR",
                                         "ParticlesAlphaHDR",
                                         "rtAutoExpCurrent",
                                         "rtAutoExpPrevious",
                                         "rtGuiBackbuffer",
                                         "rtGuiDepthbuffer",
                                         "rtGui3DBackbuffer"};
    // The default qualities give 32 blend targets, numbered 0 to 31; the next test's qualities
    // reach number 63.
    for (int i = 0; i < 32; ++i)
        expected.push_back("rtTerrainBlend_" + std::to_string(i));
    for (const char* tail : {"rtMinimap", "rtMinimapDepth", "txComputeHistogramHDR", "rtHistogramHDR"})
        expected.emplace_back(tail);
    // Comparing the whole list catches a missing, extra, repeated or misplaced entry, which
    // lookups by name would not.
    EXPECT_EQ(expected, madeNames());

    // The render-target flag: G-buffer and auto-exposure only.
    for (const dreRenderTargetManager::Made& made : m_targets->getMade())
    {
        // rfind with position 0 can match only at the start, so it is a prefix test. "gb_depth"
        // shares the prefix but must not have the flag; "rtAutoExpCurrent" must, and
        // "rtGuiBackbuffer" must not.
        const std::string name = made.m_name.c_str();
        const bool flagged = name.rfind("gb_", 0) == 0 && name != "gb_depth";
        EXPECT_EQ(flagged || name.rfind("rtAutoExp", 0) == 0, made.m_renderTargetFlag) << name;
    }

    using T = PTexture;
    // Bloom sizes drop the fraction: 640 / 128 = 5 and 360 / 128 = 2.8, giving 5 x 2. The
    // auto-exposure, terrain blend, minimap and histogram rows have fixed sizes that do not follow
    // the window.
    const Shape shapes[] = {
        {"gb_diff", 640, 360, T::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
        {"gb_normal", 640, 360, T::PE_TEXEL_FORMAT_R10G10B10A2_UNORM},
        {"gb_motion", 640, 360, T::PE_TEXEL_FORMAT_R16G16_FLOAT},
        {"depthdownscale03", 80, 45, T::PE_TEXEL_FORMAT_R32_FLOAT},
        {"dilatedDownscaledDepth", 80, 45, T::PE_TEXEL_FORMAT_LIN_R32_FLOAT},
        {"gb_depth", 640, 360, T::PE_TEXEL_FORMAT_DEPTH32_STENCIL8},
        {"GodRaysBlurred", 160, 90, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"postProcBloomDownscaled", 320, 180, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"postProcBloomBlurDownscaled5Times", 5, 2, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"ssao", 640, 360, T::PE_TEXEL_FORMAT_R8_UNORM},
        {"particleDepth", 640, 360, T::PE_TEXEL_FORMAT_DEPTH32_STENCIL8},
        {"rtAutoExpCurrent", 1, 1, T::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT},
        {"rtGuiBackbuffer", 640, 360, T::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
        {"rtTerrainBlend_31", 64, 64, T::PE_TEXEL_FORMAT_LIN_R8_UNORM},
        {"rtMinimapDepth", 256, 256, T::PE_TEXEL_FORMAT_DEPTH32},
        {"txComputeHistogramHDR", 64, 64, T::PE_TEXEL_FORMAT_R32_FLOAT},
        {"rtHistogramHDR", 64, 1, T::PE_TEXEL_FORMAT_R32_FLOAT},
    };
    for (const Shape& shape : shapes)
        expectShape(shape);
    EXPECT_EQ(1536u, m_targets->m_shadowMaps->getWidth());
    EXPECT_EQ(9u, m_targets->m_shadowMaps->getArraySize());
    // Feature level 11_1 and SSAO quality 2: both depth members are "gb_depth".
    EXPECT_EQ(m_targets->m_depth, m_targets->m_lightedSceneDepth);
    // These compare pointers: the members must name the very same object, not a copy of equal
    // shape.
    EXPECT_EQ(m_targets->m_depth, m_targets->m_ssaoDepth);
    EXPECT_TRUE(m_targets->m_depthWork[2]->isRenderTargetTexture());
}

TEST_F(dreRenderTargetManagerTest, AScaledRenderSizeAndTheQualitiesShapeTheTable)
{
    dreRenderTargetQualities q;
    q.m_shadowQuality = 3;
    q.m_ssaoQuality = 1;
    q.m_particleQuality = 1;
    q.m_refractionQuality = 1;
    q.m_undergrowthDistanceQuality = 3;
    q.m_guiSupersampling = true;
    q.m_editor = true;
    // Set before the resize, since it is the resize that gives the table its new shape.
    m_targets->setQualities(q);
    // The ratios scale the output size to the render size: 1920 x 0.85 = 1632 and 1080 x 0.85 =
    // 918.
    ASSERT_EQ(0, m_targets->resize(m_dev, 1920, 1080, 0.85f, 0.85f));
    EXPECT_EQ(1632, m_targets->getRenderWidth());
    EXPECT_EQ(918, m_targets->getRenderHeight());

    // 816 x 459, 408 x 230, 204 x 115, 102 x 58: level 4 is the first at
    // most 128 wide.
    ASSERT_EQ(4u, m_targets->m_depthDownscale.size());
    EXPECT_EQ(nullptr, find("depthdownscale05"));
    using T = PTexture;
    // Rounding differs between families. The depth chain halves upwards, 459 to 230 and 115 to 58,
    // while GodRaysBlurred2 cuts 918 / 4 = 229.5 down to 229. The GUI back buffer is twice the
    // 1920 x 1080 output, not the render size, whereas rtGui3DBackbuffer keeps to the render size.
    const Shape shapes[] = {
        {"depthdownscale02", 408, 230, T::PE_TEXEL_FORMAT_R32_FLOAT},
        {"depthdownscale04", 102, 58, T::PE_TEXEL_FORMAT_R32_FLOAT},
        {"reprojectedDownscaledZBuffer", 102, 58, T::PE_TEXEL_FORMAT_LIN_R32_FLOAT},
        {"GodRaysBlurred2", 408, 229, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"GodRaysDownscaled", 816, 459, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        // Each bloom level divides the render size: 1632 / 32, 918 / 32.
        {"postProcBloomBlurDownscaled64x", 51, 28, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"postProcBloomBlurDownscaled5Times", 12, 7, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"refraction", 816, 459, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"ssao", 816, 459, T::PE_TEXEL_FORMAT_R8_UNORM},
        {"ssaoDownscaledDepth", 816, 459, T::PE_TEXEL_FORMAT_R32_FLOAT},
        {"particleDepth", 816, 459, T::PE_TEXEL_FORMAT_DEPTH32_STENCIL8},
        {"ParticlesAdditiveFull", 1632, 918, T::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
        {"rtGuiBackbuffer", 3840, 2160, T::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
        {"rtGui3DBackbuffer", 1632, 918, T::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
        {"rtTerrainBlend_63", 64, 64, T::PE_TEXEL_FORMAT_LIN_R8_UNORM},
        {"rtOilPaint_3", 1632, 918, T::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT},
    };
    for (const Shape& shape : shapes)
        expectShape(shape);
    EXPECT_EQ(2048u, m_targets->m_shadowMaps->getWidth());
    // 2048 / 1536, this width over the one the default qualities gave in the first test.
    EXPECT_FLOAT_EQ(1.3333334f, m_targets->getShadowMapScale());
    // At this SSAO quality the member moves from "gb_depth" to the half-size depth; the default
    // qualities below move it back.
    EXPECT_EQ(find("ssaoDownscaledDepth"), m_targets->m_ssaoDepth);

    // Back to the game's qualities: the editor's and the extra blend
    // targets go, and a smaller occlusion width lengthens the chain.
    m_targets->setQualities(dreRenderTargetQualities{});
    // Output size and ratios are as before, so the changed qualities alone must be enough to
    // reshape the table.
    ASSERT_EQ(0, m_targets->resize(m_dev, 1920, 1080, 0.85f, 0.85f));
    EXPECT_EQ(nullptr, find("rtOilPaint_0"));
    EXPECT_EQ(nullptr, find("rtTerrainBlend_32"));
    EXPECT_EQ(32u, m_targets->m_terrainBlend.size());
    EXPECT_EQ(nullptr, find("ssaoDownscaledDepth"));
    EXPECT_EQ(m_targets->m_depth, m_targets->m_ssaoDepth);
    // No resize follows: the call itself has to remake the chain. Halving upwards gives 816, 408,
    // 204, 102, 51, 26, 13, 7, 4, 2, 1, which is 11 levels; rounding down would reach 1 a level
    // earlier.
    ASSERT_EQ(0, m_targets->setOcclusionBufferWidth(1));
    EXPECT_EQ(11u, m_targets->m_depthDownscale.size()); // 1632 halves to 1 at level 11
    // A width of 1 halves upwards to 1 again and never gets to 0, so only the cap on levels ends
    // the chain.
    ASSERT_EQ(0, m_targets->setOcclusionBufferWidth(0));
    EXPECT_EQ(15u, m_targets->m_depthDownscale.size()); // never past 15 levels
    expectShape({"depthdownscale15", 1, 1, T::PE_TEXEL_FORMAT_R32_FLOAT});
}

TEST_F(dreRenderTargetManagerTest, AFailedResizeLeavesTheFlagSetAndTheNextFrameRetries)
{
    ASSERT_EQ(0, m_targets->resize(m_dev, 640, 360, 1.0f, 1.0f));
    // Kept to show later that a member beyond the failing one still holds this same object.
    PRenderTarget* oldHdr = m_targets->m_lightedHdr;
    ASSERT_NE(nullptr, oldHdr);

    // A G-buffer of 65536 x 65536 cannot be made: the shadow maps stay, the
    // failed member is null and the later ones keep the previous objects.
    const int32_t result = m_targets->resize(m_dev, 65536, 65536, 1.0f, 1.0f);
    EXPECT_NE(0, result);
    // The flag that stays set is what makes the next frame try again.
    EXPECT_TRUE(m_targets->isDirty());
    EXPECT_NE(nullptr, m_targets->m_shadowMaps);
    EXPECT_EQ(nullptr, m_targets->m_gBuffer[0]);
    EXPECT_EQ(nullptr, m_targets->m_gBufferSet[0]);
    // After a failure the members are a mix of new, null and old objects, so they do not form a
    // set of one size: this one is still 640 wide although 65536 was asked for.
    EXPECT_EQ(oldHdr, m_targets->m_lightedHdr);
    EXPECT_EQ(640u, oldHdr->getWidth());

    // This is the size of the last complete table, yet the call must not be skipped as unchanged,
    // because the first G-buffer target is now null and has to be made again.
    ASSERT_EQ(0, m_targets->resize(m_dev, 640, 360, 1.0f, 1.0f));
    EXPECT_FALSE(m_targets->isDirty());
    ASSERT_NE(nullptr, m_targets->m_gBuffer[0]);
    EXPECT_EQ(640u, m_targets->m_gBuffer[0]->getWidth());
}

} // namespace
