// The uber post-process blender on settings made in memory: winners by
// level and rank with their fade times (fade-in of a higher winner, the
// kept fade-out of a higher loser, none on an instant request or after a
// reset), a zero fade reaching its end one millisecond later, category 5
// restarting the fog's fade, the switch rule, colour grading's modes and
// lookup tables (equal and different sizes), the colour helpers, and the
// parameters read back from the passes' shader instances with their
// scalings and the guarded depth-of-field divisor.
#include "engine/display/displayrender/frame/dreUberPostProcessBlender.h"

#include "engine/display/displaynodes/dnoLookUpTables.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreGodRays.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displayrender/draw/dreFullscreenPassTestSupport.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace PSSG;
using Tarvel::dreFullscreenPass;
using Tarvel::dreGodRays;
using Tarvel::dreUberPostProcess;
using Tarvel::dreUberPostProcessBlender;
using Tarvel::dreUberPostProcessSources;
using Tarvel::dreUberPostProcessUploadRequest;
using U = Tarvel::dreUberPostProcess;

namespace
{
// A pass whose shader instance the test makes, without a device.
class TestPass : public dreFullscreenPass
{
public:
    explicit TestPass(PShaderInstance* shader) : dreFullscreenPass("test.pgz", "test") { m_shaderInstance = shader; }
};

// Tests drive the blender through two ready sources, m_level (reported as level 0) and m_nightDay
// (level 1). They edit these settings, call upload() with a chosen time, then read the blended
// result or a pass's parameters. Time comes only from the tests, so fades can be checked at exact
// points.
class dreUberPostProcessBlenderTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // The internal database has to exist before the blender is built, because the constructor
        // is given an id found by this database's name.
        PDatabase* internal = PSSGResolverTest::makeDatabase(dreFullscreenPass::c_internalDatabaseName);
        ASSERT_NE(nullptr, internal);
        m_blender = std::make_unique<dreUberPostProcessBlender>(
            PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName));
        ASSERT_TRUE(m_blender->isValid());
        m_level = make<dreUberPostProcess>("level");
        m_nightDay = make<dreUberPostProcess>("nightDay");
        m_sources.m_level = m_level;
        m_sources.m_nightDay = m_nightDay;
        // The request points at m_sources instead of holding its own set, so a test can change the
        // sources between uploads without touching the request.
        m_request.m_sources = &m_sources;
    }
    void TearDown() override
    {
        // Passes and blender are released before the base fixture tears down, so neither outlives
        // what the base cleans up.
        m_passes.clear();
        m_blender.reset();
        MaterialFixture::TearDown();
    }

    // A pass whose technique has the given 4-float parameters.
    dreFullscreenPass* makePass(const char* name, std::initializer_list<const char*> vectors,
                                std::initializer_list<const char*> floats = {})
    {
        PShaderGroup* group = make<PShaderGroup>((std::string(name) + "Group").c_str());
        // The count must cover both lists, since declare writes one definition per call and moves
        // the index on each time.
        group->setParameterCount(uint32_t(vectors.size() + floats.size()));
        uint16_t offset = 0;
        uint32_t i = 0;
        // Captures the index and offset by reference, so vectors and single floats share one
        // running layout.
        auto declare = [&](const char* parameter, PDataTypeCode format)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[i++].set(CommonCore::tvTag(parameter), PSHADERPARAM_CONSTANT,
                                                                uint8_t(format), offset, 16, nullptr));
            // Every parameter takes a 16-byte slot, single floats included. With one vector and
            // one float, as in tToneMapper, the vector sits at offset 0 and the float at 16.
            offset = uint16_t(offset + 16);
        };
        for (const char* vector : vectors)
            declare(vector, PDATATYPE_FLOAT4);
        for (const char* single : floats)
            declare(single, PDATATYPE_FLOAT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(1));
        group->rebuildPassMasks();
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader = PShaderInstance::create(group, m_database, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        m_passes.push_back(std::make_unique<TestPass>(shader));
        // The raw pointer stays good when more passes are added: growth of the vector moves the
        // unique_ptrs, not the passes they own. It ends at TearDown, which clears the vector.
        return m_passes.back().get();
    }

    // The four floats a pass holds for a parameter (empty when unset).
    static std::vector<float> read(const dreFullscreenPass* pass, const char* name)
    {
        return dreTest::parameterFloats(pass->getShaderInstance(), name);
    }

    static void expectNear(const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
    {
        // The size check must stop the helper before the loop indexes both vectors. A parameter
        // that was never set reads as an empty vector and so fails here.
        ASSERT_EQ(expected.size(), actual.size()) << what;
        // The tolerance grows with the expected value but never drops below 1e-4: 400 may be off
        // by 0.04, 0.2 by 0.0001.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(expected[i], actual[i], 1e-4f * std::max(1.0f, std::fabs(expected[i]))) << what << " " << i;
    }

    // One frame's worth of blending. The time goes in first because uploadParameters receives only
    // the request. The instant flag is dropped afterwards, so a test that sets it affects just the
    // next upload.
    void upload(double now)
    {
        m_blender->update(now);
        m_blender->uploadParameters(m_request);
        m_blender->setInstantRequest(false);
    }
    // Reads the blended settings, not a source's own, so the value is as of the last upload.
    float current(U::eValue value) const { return m_blender->getCurrent()->getFloat(value); }

    // A 3-D table of edge size whose every texel is colour.
    PTexture3D* makeTable(const char* name, uint32_t size, uint8_t red,
                          PTexture::PTexelFormatType format = PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM)
    {
        PTexture3D* table = make<PTexture3D>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, table->setSizeAndFormat3D(size, size, size, format, 1));
        // Storage is allocated only when setting the size and format has not already provided it.
        if (table->getLevelData(0) == nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, table->allocateData());
        }
        uint8_t* texels = table->getLevelData(0);
        for (uint32_t i = 0; i < size * size * size; ++i)
        {
            // The bytes are written in storage order whatever the format is. In a blue-first table
            // the red argument therefore lands in the blue channel and the 20 in red, which the
            // table-blending test relies on. Formats must have four bytes per texel.
            texels[i * 4 + 0] = red;
            texels[i * 4 + 1] = 10;
            texels[i * 4 + 2] = 20;
            texels[i * 4 + 3] = 255;
        }
        return table;
    }

    // Held by pointer so that it can be built after the internal database and dropped early, as
    // the manager test does.
    std::unique_ptr<dreUberPostProcessBlender> m_blender;
    dreUberPostProcess* m_level = nullptr;
    dreUberPostProcess* m_nightDay = nullptr;
    dreUberPostProcessSources m_sources;
    // Kept between uploads: passes and flags set once stay in force for later uploads of the same
    // test.
    dreUberPostProcessUploadRequest m_request;
    std::vector<std::unique_ptr<TestPass>> m_passes;
};

TEST_F(dreUberPostProcessBlenderTest, AWinnerChangeFadesOverTheRightTimeAndAnInstantRequestSkipsIt)
{
    m_level->setCategoryUsed(1, true);
    m_level->setFloat(U::UPP_BloomCoeff, 1.0f);
    // The level's fade-in of 8 differs from the night-day fade-out of 4 on purpose, so the end
    // time shows which was used: 14 for the fade-out, 18 for the fade-in.
    m_level->setFloat(U::UPP_FadeIn, 8.0f);
    m_nightDay->setCategoryUsed(1, true);
    m_nightDay->setFloat(U::UPP_BloomCoeff, 3.0f);
    m_nightDay->setFloat(U::UPP_FadeIn, 2.0f);
    m_nightDay->setFloat(U::UPP_FadeOut, 4.0f);

    // After the reset the first winner shows at once.
    upload(1.0);
    // Both sources use category 1; the higher level wins, so 3 shows and not the level's 1.
    EXPECT_FLOAT_EQ(3.0f, current(U::UPP_BloomCoeff));
    EXPECT_EQ(1, m_blender->getCurrent()->getDebugState(1).m_level);
    EXPECT_STREQ("nightDay", m_blender->getCurrent()->getDebugState(1).m_name.c_str());
    EXPECT_FALSE(m_blender->isResetPending());

    // The higher source leaves: the level fades in over the loser's fade-out.
    m_nightDay->setCategoryUsed(1, false);
    upload(10.0);
    EXPECT_FLOAT_EQ(3.0f, current(U::UPP_BloomCoeff)) << "the upload that sees the change shows the old value";
    EXPECT_DOUBLE_EQ(14.0, m_blender->getCategory(1).m_end);
    // Two of the four seconds have passed, so the blend is 0.5 and the value lies midway between 3
    // and 1.
    upload(12.0);
    EXPECT_FLOAT_EQ(2.0f, current(U::UPP_BloomCoeff));
    upload(14.0);
    EXPECT_FLOAT_EQ(1.0f, current(U::UPP_BloomCoeff));
    EXPECT_EQ(0, m_blender->getCurrent()->getDebugState(1).m_level);

    // It comes back: it fades in over its own fade-in.
    m_nightDay->setCategoryUsed(1, true);
    upload(20.0);
    // One second into a fade of two: halfway from 1 back up to 3.
    upload(21.0);
    EXPECT_FLOAT_EQ(2.0f, current(U::UPP_BloomCoeff));
    // Finishes the fade, so the instant request below starts from a settled 3.
    upload(22.0);

    // An instant request: the new value in the same upload.
    m_nightDay->setCategoryUsed(1, false);
    // Must be set before upload(), which clears it at the end. Without it the upload at 30 would
    // still show the old value 3, as the one at 10 did.
    m_blender->setInstantRequest(true);
    upload(30.0);
    EXPECT_FLOAT_EQ(1.0f, current(U::UPP_BloomCoeff));

    // A zero fade still shows the old value first, the new one a
    // millisecond later.
    m_nightDay->setCategoryUsed(1, true);
    m_nightDay->setFloat(U::UPP_FadeIn, 0.0f);
    upload(40.0);
    EXPECT_FLOAT_EQ(1.0f, current(U::UPP_BloomCoeff));
    // The difference from an instant request is this second upload: a zero fade needs the clock to
    // move before the new value appears.
    upload(40.001);
    EXPECT_FLOAT_EQ(3.0f, current(U::UPP_BloomCoeff));
}

TEST_F(dreUberPostProcessBlenderTest, TheEarlierEntryOfALevelRanksHigherAndALowerOneFadesOverItsFadeOut)
{
    dreUberPostProcess* first = make<dreUberPostProcess>("first");
    dreUberPostProcess* second = make<dreUberPostProcess>("second");
    for (dreUberPostProcess* filter : {first, second})
        filter->setCategoryUsed(15, true);
    // Fade-out 5 and fade-in 1 are unequal so that the end time tells them apart: 15 if the
    // loser's fade-out is used, 11 if the winner's fade-in is.
    first->setFloat(U::UPP_Vignette, 1.0f);
    first->setFloat(U::UPP_FadeOut, 5.0f);
    second->setFloat(U::UPP_Vignette, 0.5f);
    second->setFloat(U::UPP_FadeIn, 1.0f);
    m_sources.m_gameplay.push_back(first);
    m_sources.m_gameplay.push_back(second);
    upload(0.0);
    EXPECT_EQ(first, m_blender->getCategory(15).m_source);
    // Ranks count down along the list: the first of two entries has 2, the last has 1. The second
    // filter thus keeps rank 1 when it is alone, and its win counts as a change to a lower rank.
    EXPECT_EQ(2u, m_blender->getCategory(15).m_order);

    // The first leaves the list: the second (rank 1) fades in over the
    // first one's fade-out, not its own fade-in.
    m_sources.m_gameplay.clear();
    m_sources.m_gameplay.push_back(second);
    upload(10.0);
    EXPECT_EQ(second, m_blender->getCategory(15).m_source);
    EXPECT_DOUBLE_EQ(15.0, m_blender->getCategory(15).m_end);

    // A level-0 source that does not use a category still wins it.
    EXPECT_EQ(m_level, m_blender->getCategory(14).m_source);
    EXPECT_FALSE(m_level->isCategoryUsed(14));
}

TEST_F(dreUberPostProcessBlenderTest, ANewSunFrontWinnerRestartsTheFogFade)
{
    m_level->setCategoryUsed(7, true);
    m_nightDay->setCategoryUsed(7, true);
    m_nightDay->setFloat(U::UPP_FogMultiplier, 3.0f);
    m_nightDay->setFloat(U::UPP_FadeIn, 2.0f);
    upload(0.0);
    // By now the fog has settled on the night-day source with blend 1, so a blend of 0 later can
    // only come from a restarted fade.
    upload(5.0);
    EXPECT_FLOAT_EQ(1.0f, m_blender->getCategory(7).m_blend);

    // This flag is the only change before the next upload, and it is enough to make the night-day
    // source win category 5, although the test never marks that category as used.
    m_nightDay->setBool(U::UPP_FogDisableSunFront, true);
    upload(10.0);
    EXPECT_EQ(m_nightDay, m_blender->getCategory(5).m_source);
    EXPECT_EQ(m_nightDay, m_blender->getCategory(7).m_source) << "the fog keeps its winner";
    EXPECT_DOUBLE_EQ(10.0, m_blender->getCategory(7).m_start);
    // The restarted fade runs for the night-day source's own fade-in: 10 + 2.
    EXPECT_DOUBLE_EQ(12.0, m_blender->getCategory(7).m_end);
    EXPECT_FLOAT_EQ(0.0f, m_blender->getCategory(7).m_blend);
}

TEST_F(dreUberPostProcessBlenderTest, ASwitchShowsTheOldValueThenEitherThenTheWinners)
{
    struct Case
    {
        bool m_old;
        bool m_winner;
        bool m_atStart, m_halfway, m_atEnd;
    };
    // The cases spell out the rule: the old value at the start, old or new while fading, the new
    // value at the end. Turning on gives off, on, on; turning off gives on, on, off. Two switches
    // that are off stay off throughout.
    for (const Case& c : {Case{false, true, false, true, true}, Case{true, false, true, true, false},
                          Case{false, false, false, false, false}})
    {
        // The reset lets the level's value show at once at time 0, even though the previous case
        // ended at 12 with the night-day source winning.
        m_blender->reset();
        m_nightDay->setCategoryUsed(7, false);
        m_level->setCategoryUsed(7, true);
        m_level->setBool(U::UPP_FogDualScattering, c.m_old);
        upload(0.0);
        m_nightDay->setCategoryUsed(7, true);
        m_nightDay->setBool(U::UPP_FogDualScattering, c.m_winner);
        m_nightDay->setFloat(U::UPP_FadeIn, 2.0f);
        // This upload sees the new winner and starts the fade, which runs from 10 to 12; the next
        // two fall at its middle and its end.
        upload(10.0);
        EXPECT_EQ(c.m_atStart, m_blender->getCurrent()->getBool(U::UPP_FogDualScattering));
        upload(11.0);
        EXPECT_EQ(c.m_halfway, m_blender->getCurrent()->getBool(U::UPP_FogDualScattering));
        upload(12.0);
        EXPECT_EQ(c.m_atEnd, m_blender->getCurrent()->getBool(U::UPP_FogDualScattering));
    }
}

TEST_F(dreUberPostProcessBlenderTest, TheFogReadsEachSideAsAFrontAndABackLayer)
{
    // The winner scatters twice without a sun front: its sun-back layer is
    // both the front and the back.
    m_level->setCategoryUsed(7, true);
    m_level->setCategoryUsed(2, true);
    m_level->setBool(U::UPP_FogDualScattering, true);
    m_level->setBool(U::UPP_FogDisableSunFront, true);
    // The two start distances differ so that the result shows which layer was read: 1 would mean
    // the ordinary front layer was used, 7 the sun-back layer.
    m_level->setFloat(U::UPP_FogStartDistance, 1.0f);
    m_level->setFloat(U::UPP_FogSunBackStartDistance, 7.0f);
    upload(0.0);
    EXPECT_FLOAT_EQ(7.0f, current(U::UPP_FogStartDistance));
    EXPECT_FLOAT_EQ(7.0f, current(U::UPP_FogSunBackStartDistance));
    EXPECT_EQ(0, m_blender->getCurrent()->getDebugState(2).m_level);
}

TEST_F(dreUberPostProcessBlenderTest, TheColourHelpersFollowTheWheel)
{
    EXPECT_FLOAT_EQ(0.0f, dreUberPostProcessBlender::rgbToHue(1, 0, 0));
    EXPECT_FLOAT_EQ(1.0f / 3.0f, dreUberPostProcessBlender::rgbToHue(0, 1, 0));
    EXPECT_FLOAT_EQ(2.0f / 3.0f, dreUberPostProcessBlender::rgbToHue(0, 0, 1));
    // Magenta lies midway between blue at 4/6 and red at 6/6, on the part of the wheel that wraps
    // back to 0.
    EXPECT_FLOAT_EQ(5.0f / 6.0f, dreUberPostProcessBlender::rgbToHue(1, 0, 1));
    EXPECT_FLOAT_EQ(0.0f, dreUberPostProcessBlender::rgbToHue(0.5f, 0.5f, 0.5f)) << "a grey";
    float rgb[3] = {};
    dreUberPostProcessBlender::hueToRgb(1.0f / 3.0f, 1.0f, rgb);
    EXPECT_NEAR(0.0f, rgb[0], 1e-6f);
    EXPECT_NEAR(1.0f, rgb[1], 1e-6f);
    EXPECT_NEAR(0.0f, rgb[2], 1e-6f);
    // The second argument is the brightness: 0.5 gives half red, not a paler one.
    dreUberPostProcessBlender::hueToRgb(1.0f, 0.5f, rgb);
    EXPECT_NEAR(0.5f, rgb[0], 1e-6f) << "hue 1 counts in the last sector";
    EXPECT_NEAR(0.0f, rgb[1], 1e-6f);

    const float red[3] = {1, 0, 0};
    const float blue[3] = {0, 0, 0.5f};
    float out[3] = {};
    dreUberPostProcessBlender::lerpColourHsv(red, blue, 0.0f, out);
    EXPECT_NEAR(1.0f, out[0], 1e-5f);
    EXPECT_NEAR(0.0f, out[2], 1e-5f);
    // Red has value 1 and this blue 0.5, so the mean is 0.75. All three channels are equal because
    // the saturation has fallen to 0, which keeps the blend from passing through the hues between
    // red and blue.
    dreUberPostProcessBlender::lerpColourHsv(red, blue, 0.5f, out);
    for (float channel : out)
        EXPECT_NEAR(0.75f, channel, 1e-5f) << "grey of the mean value halfway";
    dreUberPostProcessBlender::lerpColourHsv(red, blue, 1.0f, out);
    EXPECT_NEAR(0.0f, out[0], 1e-5f);
    EXPECT_NEAR(0.5f, out[2], 1e-5f);
}

TEST_F(dreUberPostProcessBlenderTest, ColourGradingPicksItsModeAndTables)
{
    // Each table has its own red byte, so a blended texel shows which tables went into it. The
    // large one has edge 4 against 2 for the others, which makes it impossible to blend with them.
    PTexture3D* neutral = makeTable("neutral", 2, 0);
    PTexture3D* warm = makeTable("warm", 2, 200);
    PTexture3D* cold = makeTable("cold", 2, 100);
    PTexture3D* extra = makeTable("extra", 2, 50);
    PTexture3D* large = makeTable("large", 4, 250);
    m_blender->setNeutralLookUp(neutral);
    dreFullscreenPass* final = makePass("tFinal", {"g_ColorGradingParams"});
    m_request.m_final = final;
    dreUberPostProcessBlender& b = *m_blender;

    // Without tables, settled: only the neutral default counts (mode 1).
    m_level->setCategoryUsed(0, true);
    upload(0.0);
    expectNear(std::vector<float>{1, 1, 0, 0}, read(final, "g_ColorGradingParams"), "g_ColorGradingParams");
    EXPECT_EQ(neutral, b.getCurrent()->getLookUp(0));
    EXPECT_EQ(neutral, b.getCurrent()->getLookUp(1));
    EXPECT_TRUE(b.getCurrent()->isCategoryUsed(0));

    // Settled on two tables of its own: both show (mode 2) with the
    // grading blend.
    m_level->setLookUp(0, warm, "warm.pgz");
    m_level->setLookUp(1, extra, "extra.pgz");
    m_level->setFloat(U::UPP_ColorGradingBlend, 0.25f);
    // The reset makes the new tables show in the next upload with no fade, which is what settled
    // means here.
    m_blender->reset();
    upload(1.0);
    expectNear(std::vector<float>{2, 0.25f, 0, 0}, read(final, "g_ColorGradingParams"), "g_ColorGradingParams");
    EXPECT_EQ(warm, b.getCurrent()->getLookUp(0));
    EXPECT_EQ(extra, b.getCurrent()->getLookUp(1));
    EXPECT_STREQ("extra.pgz", b.getCurrent()->getLookUpPath(1).c_str());

    // Fading to the day's one table: three count; the old and the new first
    // tables blend into the dynamic table, the old second stays second.
    m_nightDay->setCategoryUsed(0, true);
    m_nightDay->setLookUp(0, cold, "cold.pgz");
    m_nightDay->setFloat(U::UPP_FadeIn, 2.0f);
    // Both fades are 2 seconds: the fade-in serves the switch to the day at 10, the fade-out the
    // return to the level at 20. Uploads at 11 and 21 are then both halfway, where two tables have
    // to be mixed.
    m_nightDay->setFloat(U::UPP_FadeOut, 2.0f);
    upload(10.0);
    upload(11.0);
    EXPECT_EQ(b.getDynamicLookUp(), b.getCurrent()->getLookUp(0));
    EXPECT_EQ(extra, b.getCurrent()->getLookUp(1));
    std::vector<float> params = read(final, "g_ColorGradingParams");
    ASSERT_EQ(4u, params.size());
    EXPECT_FLOAT_EQ(2.0f, params[0]) << "every mode above 2 sends 2";
    EXPECT_FLOAT_EQ(0.125f, params[1]) << "the grading blend, halfway from 0.25 to 0";
    // Checks the red byte of the first texel: (200 + 100) / 2 = 150.
    EXPECT_EQ(150, b.getDynamicLookUp()->getLevelData(0)[0]) << "warm and cold halfway";
    EXPECT_EQ(uint32_t(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM), uint32_t(b.getDynamicLookUp()->getTexelFormat()));
    EXPECT_EQ(PTexture::c_flagRenderTarget, b.getDynamicLookUp()->getTextureFlags() & 0x24u);

    // Back to the level, whose first table now has another size: the
    // tables cannot blend and the neutral one shows.
    upload(12.0);
    // The fade back has to mix cold, of edge 2, with this table of edge 4.
    m_level->setLookUp(0, large, "large.pgz");
    m_nightDay->setCategoryUsed(0, false);
    upload(20.0);
    upload(21.0);
    EXPECT_EQ(neutral, b.getCurrent()->getLookUp(0));
    EXPECT_FLOAT_EQ(2.0f, read(final, "g_ColorGradingParams")[0]);

    // Disabled: mode 0, not in use.
    m_level->setBool(U::UPP_ColorGradingDisabled, true);
    // Needed for the disabled state to show in the very next upload.
    m_blender->reset();
    upload(40.0);
    EXPECT_FLOAT_EQ(0.0f, read(final, "g_ColorGradingParams")[0]);
    EXPECT_FALSE(b.getCurrent()->isCategoryUsed(0));
}

TEST_F(dreUberPostProcessBlenderTest, BlendingTablesChecksTheirSizesAndSwapsBlueFirstTexels)
{
    // The target starts without a size; a successful blend gives it that of its inputs, as the
    // depth check below shows.
    PTexture3D* target = make<PTexture3D>("target");
    PTexture3D* rgba = makeTable("rgba", 2, 100);
    PTexture3D* bgra = makeTable("bgra", 2, 200, PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM);
    PTexture3D* large = makeTable("large", 3, 0);
    EXPECT_EQ(Tarvel::c_lookUpBlendMissing, Tarvel::blendLookUpTables(target, rgba, nullptr, 0.5f));
    EXPECT_EQ(Tarvel::c_lookUpBlendMismatch, Tarvel::blendLookUpTables(target, rgba, large, 0.5f));
    // An assertion, because the lines after it read the target's texels, which need a finished
    // blend.
    ASSERT_EQ(Tarvel::c_lookUpBlendDone, Tarvel::blendLookUpTables(target, rgba, bgra, 0.5f));
    EXPECT_EQ(2u, target->getVolumeDepth());
    const uint8_t* texel = target->getLevelData(0);
    // bgra's stored (200, 10, 20) reads as red 20, blue 200.
    EXPECT_EQ(60, texel[0]);
    EXPECT_EQ(10, texel[1]);
    EXPECT_EQ(110, texel[2]);
    EXPECT_EQ(255, texel[3]);
}

TEST_F(dreUberPostProcessBlenderTest, TheParametersReachTheirPassesScaled)
{
    // Each pass declares just the parameters this test reads from it, and the bare one declares
    // none, to show that a missing parameter is skipped.
    dreFullscreenPass* final = makePass("tFinal", {"g_DOFSettings", "g_DOFSettings2", "g_SharpenParams",
                                                   "g_SharpenDistances", "g_VignetteParams", "g_VignetteColor",
                                                   "g_GrainParams", "g_ColorFilterHue", "g_ColorFilterParams"});
    dreFullscreenPass* adapt = makePass("tAdaptLuminance", {"g_HDRAutoExposure", "g_HDRLowHighPercent"});
    dreFullscreenPass* bloom = makePass("tDownscale44Bloom", {"g_BloomParams"});
    dreFullscreenPass* upscale = makePass("tUpscaleKawase", {}, {"g_Alpha", "g_Multiplier"});
    dreFullscreenPass* toneMapper = makePass("tToneMapper", {"g_BloomParams"}, {"g_GodRaysCoeff"});
    dreFullscreenPass* bare = makePass("tShowHistogramHDR", {});
    dreGodRays godRays;
    m_request.m_final = final;
    m_request.m_adaptLuminance = adapt;
    m_request.m_showHistogram = bare;
    m_request.m_bloom[0] = bloom;
    m_request.m_bloom[7] = upscale;
    m_request.m_toneMapper = toneMapper;
    m_request.m_godRays = &godRays;
    m_request.m_renderWidth = 100;
    m_request.m_renderHeight = 50;
    bool dofActive = false;
    // The upload writes its verdict back through this pointer, so the local must outlive both
    // uploads.
    m_request.m_dofActive = &dofActive;

    U& s = *m_level;
    // No category is marked as used here. The level still wins them all, being the level-0 source
    // with no higher one in use.
    for (const auto& [value, number] : {
             std::pair{U::UPP_DOFCoeff, 0.5f},           std::pair{U::UPP_DOFStart_0, 0.0f},
             std::pair{U::UPP_DOFEnd_0, 2.0f},           std::pair{U::UPP_DOFOut_0, 2.0f},
             std::pair{U::UPP_DOFCutOff_0, 0.5f},        std::pair{U::UPP_DOFBlurCutOff, 3.0f},
             std::pair{U::UPP_DOFExpFocalFactor, -1.0f}, std::pair{U::UPP_HDRAdaptSpeed, 0.5f},
             std::pair{U::UPP_HDRExposure, 0.0f},        std::pair{U::UPP_HDRAvgLuminance, 0.2f},
             std::pair{U::UPP_HDRLowPercent, 150.0f},    std::pair{U::UPP_HDRHighPercent, 80.0f},
             std::pair{U::UPP_BloomCoeff, 1.0f},         std::pair{U::UPP_BloomSmallCoeff, 2.0f},
             std::pair{U::UPP_BloomLargeCoeff, 3.0f},    std::pair{U::UPP_BloomThreshold, 4.0f},
             std::pair{U::UPP_BloomRange, 5.0f},         std::pair{U::UPP_SharpenGainSharp, 50.0f},
             std::pair{U::UPP_Vignette, 0.7f},           std::pair{U::UPP_GrainAmount_, 20.0f},
             std::pair{U::UPP_GodRaysCoeff, 0.3f},       std::pair{U::UPP_GodRaysDensity, 0.5f},
             std::pair{U::UPP_Saturation, 0.5f},
         })
        s.setFloat(value, number);
    const float distances[4] = {1, 2, 3, 4};
    s.setVector(U::UPP_SharpenDistances, distances);
    upload(0.0);

    // Distances are scaled by 100, so the end at 2 becomes 200. The third value divides by the gap
    // between end and out: the gap of 0 is raised to 0.001, scaled to 0.1, and 1 / 0.1 is 10.
    expectNear(std::vector<float>{10.0f, 200.0f, 10.0f, 50.0f}, read(final, "g_DOFSettings"),
               "g_DOFSettings"); // equal end and out distances divide by 1 mm
    expectNear(std::vector<float>{1.0f, 0.5f, 10.0f, 0.0f}, read(final, "g_DOFSettings2"),
               "g_DOFSettings2"); // a negative focal factor counts as 10
    EXPECT_TRUE(dofActive);
    expectNear(std::vector<float>{0.5f, 0.2f, 0.0f, 0.0f}, read(adapt, "g_HDRAutoExposure"), "g_HDRAutoExposure");
    // Percentages become fractions capped at 1, so 150 gives 1.0 and 80 gives 0.8. The third value
    // is one over the pixel count, 100 * 50.
    expectNear(std::vector<float>{1.0f, 0.8f, 1.0f / 5000.0f, 0.0f}, read(adapt, "g_HDRLowHighPercent"),
               "g_HDRLowHighPercent");
    // Coefficient, large coefficient, threshold and range. The small coefficient, 2, is absent
    // here and reaches the upscale pass as g_Alpha.
    expectNear(std::vector<float>{1, 3, 4, 5}, read(bloom, "g_BloomParams"), "g_BloomParams");
    expectNear(std::vector<float>{1, 3, 4, 5}, read(toneMapper, "g_BloomParams"), "g_BloomParams");
    EXPECT_FLOAT_EQ(2.0f, read(upscale, "g_Alpha")[0]);
    EXPECT_FLOAT_EQ(3.0f, read(upscale, "g_Multiplier")[0]);
    EXPECT_FLOAT_EQ(0.3f, read(toneMapper, "g_GodRaysCoeff")[0]);
    EXPECT_FLOAT_EQ(0.5f, godRays.getCachedX()) << "the god rays take the density and the decay";
    EXPECT_FLOAT_EQ(0.0f, godRays.getCachedY());
    // The gain is a percentage, so 50 arrives as 0.5; the grain amount below goes from 20 to 0.2
    // in the same way.
    expectNear(std::vector<float>{0.5f, 0, 0, 0}, read(final, "g_SharpenParams"), "g_SharpenParams");
    expectNear(std::vector<float>{100, 200, 300, 400}, read(final, "g_SharpenDistances"), "g_SharpenDistances");
    expectNear(std::vector<float>{0.7f, 0, 0, 0}, read(final, "g_VignetteParams"), "g_VignetteParams");
    expectNear(std::vector<float>{0, 0, 0, 1}, read(final, "g_VignetteColor"), "g_VignetteColor");
    expectNear(std::vector<float>{0.2f, 0, 0, 0}, read(final, "g_GrainParams"), "g_GrainParams");
    expectNear(std::vector<float>{1, 0.5f, 1, 1}, read(final, "g_ColorFilterParams"), "g_ColorFilterParams");
    EXPECT_TRUE(read(bare, "g_HDRAutoExposure").empty()) << "a pass without the parameter takes nothing";

    // The out distance just below the end keeps its sign; the editor shows
    // no depth of field without its flag; an exposure reset sends -1; the
    // god rays keep the same values.
    s.setFloat(U::UPP_DOFOut_0, 1.9995f);
    m_request.m_editor = true;
    m_request.m_exposureReset = true;
    m_request.m_vignetteDisabled = true;
    // The winner is still the level, so no fade starts and its edited value shows in full in this
    // one upload.
    upload(1.0);
    EXPECT_NEAR(-10.0f, read(final, "g_DOFSettings")[2], 1e-3f);
    EXPECT_FLOAT_EQ(0.0f, read(final, "g_DOFSettings2")[1]);
    EXPECT_FALSE(dofActive);
    EXPECT_FLOAT_EQ(-1.0f, read(adapt, "g_HDRAutoExposure")[0]);
    EXPECT_FLOAT_EQ(0.0f, read(final, "g_VignetteParams")[0]);
    EXPECT_FLOAT_EQ(0.5f, godRays.getCachedX());
}

TEST_F(dreUberPostProcessBlenderTest, TheManagerBlendsItsGatheredSourcesOnceAndClearsItsRequests)
{
    // The manager makes its own blender in the internal database.
    m_blender.reset();
    // Both settings are made under the names the manager uses, before it gathers its sources.
    dreUberPostProcess* nightDay = make<dreUberPostProcess>(Tarvel::drePostProcManager::c_nightDaySettingsName);
    dreUberPostProcess* cutscene = make<dreUberPostProcess>(Tarvel::drePostProcManager::c_cutsceneSettingsName);
    nightDay->setCategoryUsed(1, true);
    nightDay->setFloat(U::UPP_BloomCoeff, 3.0f);
    // Non-zero fades, so that the zeros after clearCutscene can only come from that call.
    cutscene->setFloat(U::UPP_FadeIn, 4.0f);
    cutscene->setFloat(U::UPP_FadeOut, 4.0f);
    Tarvel::drePostProcManager manager;
    manager.bindResources(nullptr);
    ASSERT_NE(nullptr, manager.getBlender());
    ASSERT_TRUE(manager.getBlender()->isValid());

    manager.gatherFrameSources(nullptr, PVector4{0.0f, 0.0f, 0.0f, 1.0f}, m_database, nullptr);
    EXPECT_EQ(nightDay, manager.getSources().m_nightDay);
    // The cutscene settings exist in the database, but that alone does not make them a source.
    EXPECT_EQ(nullptr, manager.getSources().m_cutscene) << "no cutscene post-process is on";
    manager.requestInstantSwitch();
    manager.uploadUberParameters(nullptr);
    EXPECT_FLOAT_EQ(3.0f, manager.getBlender()->getCurrent()->getFloat(U::UPP_BloomCoeff));
    EXPECT_FALSE(manager.getBlender()->isInstantRequested());
    EXPECT_EQ(nullptr, manager.getSources().m_nightDay) << "the sources serve one upload";

    // Clearing the cutscene zeroes its fades and raises the instant request again, which the
    // earlier upload had cleared.
    manager.clearCutscene();
    EXPECT_FLOAT_EQ(0.0f, cutscene->getFloat(U::UPP_FadeIn));
    EXPECT_FLOAT_EQ(0.0f, cutscene->getFloat(U::UPP_FadeOut));
    EXPECT_TRUE(manager.getBlender()->isInstantRequested());
    manager.fullReset();
    EXPECT_TRUE(manager.getBlender()->isResetPending());
}

} // namespace
