// dreForwardProbeParamsTest.cpp
// A forward object's cubemaps and probe volumes as shader parameters: the
// two time-of-day keys around the time (their textures, intensities and
// blend, the mip count of the earlier key), the black defaults for a
// missing key or texture, the counts clipped to the selection.
#include "engine/display/displayrender/lighting/dreForwardProbeParams.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// The tests hand-build a small shader group and database objects, run the two upload functions,
// and read the results back from the shader instance by parameter name. Parameter ids reach the
// uploads through a cache filled once in SetUp, so the shader has to exist before any upload.
// Cubemap keys are built by the fixture, while the probe volume key is built inside its test
// because it needs textures missing. Textures are compared by pointer, so each default and key
// texture is a separate object.
constexpr PSSG::PShaderParameterKind c_constant = PSSG::PSHADERPARAM_CONSTANT;
constexpr PSSG::PShaderParameterKind c_texture = PSSG::PSHADERPARAM_TEXTURE;

// The shader, id cache and defaults are rebuilt for each test. Within one test, successive uploads
// write to the same shader instance, so a later check can see what an earlier upload left behind.
class dreForwardProbeParamsTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // Array parameters are declared one element at a time, with the index as part of the name.
        // One cubemap takes two elements of its texture array, the earlier key in [0] and the
        // later in [1]. A probe volume has a separate array for each side, indexed by the texture
        // within the key.
        PSSG::PShaderGroup* group =
            makeGroup(m_database, "forwardProbes",
                      {{"g_EnviroCubeTextureSpec[0]", c_texture, PSSG::PDATATYPE_FLOAT4},
                       {"g_EnviroCubeTextureSpec[1]", c_texture, PSSG::PDATATYPE_FLOAT4},
                       {"g_posEnviroCubemap[0]", c_constant, PSSG::PDATATYPE_FLOAT4},
                       {"g_paramsEnviroCubemap[0]", c_constant, PSSG::PDATATYPE_FLOAT4},
                       {"g_fadeEnviroCubemap[0]", c_constant, PSSG::PDATATYPE_FLOAT4},
                       {"g_worldToLocalEnviroCubemap[0]", c_constant, PSSG::PDATATYPE_FLOAT4X4},
                       {"g_EnviroCubemapCount", c_constant, PSSG::PDATATYPE_FLOAT},
                       {"g_lightProbeVolumeSHTextures0[0]", c_texture, PSSG::PDATATYPE_FLOAT4},
                       {"g_lightProbeVolumeSHTextures0[1]", c_texture, PSSG::PDATATYPE_FLOAT4},
                       {"g_lightProbeVolumeSHTextures1[0]", c_texture, PSSG::PDATATYPE_FLOAT4},
                       {"g_lerpFactorLightProbeVolume[0]", c_constant, PSSG::PDATATYPE_FLOAT},
                       {"g_fadeMinParamsLightProbeVolume[0]", c_constant, PSSG::PDATATYPE_FLOAT4},
                       {"g_fadeMaxParamsLightProbeVolume[0]", c_constant, PSSG::PDATATYPE_FLOAT4},
                       {"g_lightProbeVolumeCount", c_constant, PSSG::PDATATYPE_FLOAT}});
        // A fatal failure here ends SetUp and keeps the test body from running, so the bodies use
        // the shader without checking it again.
        ASSERT_NE(nullptr, group);
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_shader = PSSG::PShaderInstance::create(group, m_database, "forwardProbeInstance", &result);
        ASSERT_NE(nullptr, m_shader);
        m_cache.shader = group;
        m_cache.fill(*m_shader);
        // A multiplier other than 1 makes its share in the uploaded intensities visible: leaving
        // it out would halve them.
        m_defaults.m_cubemapIntensityMultiplier = 2.0f;
        m_defaults.m_blackCube = cube("blackCube", 1);
        m_defaults.m_blackVolume = make<PSSG::PTexture3D>("blackVolume");
    }

    PSSG::PCubeMapTexture* cube(const char* name, uint32_t width)
    {
        auto* texture = make<PSSG::PCubeMapTexture>(name);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  texture->setSizeAndFormat(width, width, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
        return texture;
    }
    // Key index at time (hours) whose intensity is 10 × time, with the cube
    // map of its texture name of the given width.
    PSSG::PCubeMapTexture* cubeKey(dnoCubemap& owner, int32_t index, float time, uint32_t width)
    {
        char name[256];
        dnoCubemapEntry::s_formatTextureName("TextureEnvmapSpec", index, name);
        // The texture must be in the database under the formatted name before createTexture runs
        // below, which is expected to pick up this same object.
        PSSG::PCubeMapTexture* texture = cube(name, width);
        auto* entry = make<dnoCubemapEntry>(("key" + std::to_string(index)).c_str());
        entry->setTime(time);
        // Tying intensity to time gives each key its own value, 60 at 6 h and 180 at 18 h, so
        // swapped keys would show in the parameters.
        entry->setCaptureResult(time, time * 10.0f, PSSG::PVector4{});
        entry->createTexture(m_database->getID(), index);
        EXPECT_EQ(texture, entry->getTexture());
        owner.addEntry(entry);
        return texture;
    }
    const float* floats(const char* name) const
    {
        const PSSG::PShaderParameterValue* value = m_shader->getValue(m_shader->getParameterIndex(name));
        return value != nullptr ? value->m_payload.m_floats : nullptr;
    }
    // Returns the common base object, so the same helper serves cube maps and 3D textures.
    PSSG::PObject* texture(const char* name) const
    {
        const PSSG::PShaderParameterValue* value = m_shader->getValue(m_shader->getParameterIndex(name));
        return value != nullptr ? value->getResource() : nullptr;
    }

    PSSG::PShaderInstance* m_shader = nullptr;
    SFwdLightParamIdCache m_cache{};
    dreForwardProbeDefaults m_defaults;
};

TEST_F(dreForwardProbeParamsTest, ACubemapTakesTheKeysAroundTheTimeAndTheEarlierKeysMips)
{
    auto* cubemap = make<dnoCubemap>("cubemap");
    cubemap->setFactorSpecular(0.5f);
    PSSG::PCubeMapTexture* morning = cubeKey(*cubemap, 0, 6.0f, 256);
    PSSG::PCubeMapTexture* evening = cubeKey(*cubemap, 1, 18.0f, 64);
    const dnoCubemap* slots[] = {cubemap};
    const dreCubemapSelectionData selection{slots, 1};
    // 20 h lies a sixth of the way from the 18 h key to the 6 h one.
    dreUploadForwardCubemaps(*m_shader, m_cache, &selection, 6, 20.0f, m_defaults);
    // The evening key was added second but comes first here: slots follow the time order around 20
    // h, not the order of insertion.
    EXPECT_EQ(evening, texture("g_EnviroCubeTextureSpec[0]"));
    EXPECT_EQ(morning, texture("g_EnviroCubeTextureSpec[1]"));
    const float* params = floats("g_paramsEnviroCubemap[0]");
    ASSERT_NE(nullptr, params);
    // The widths differ to show which key supplies the mip count: the morning map's 256 would give
    // 8.
    EXPECT_FLOAT_EQ(6.0f, params[0]) << "64 halves six times";
    // Specular factor times default multiplier times the earlier key's intensity, 180 in all; the
    // later key gives 60 in the last component.
    EXPECT_FLOAT_EQ(0.5f * 2.0f * 180.0f, params[1]);
    // The gap wraps past midnight: 18 h to 6 h is 12 hours, and 20 h is 2 hours into it, so 2 /
    // 12.
    EXPECT_NEAR(1.0f / 6.0f, params[2], 1e-5f);
    EXPECT_FLOAT_EQ(0.5f * 2.0f * 60.0f, params[3]);
    // The call allows up to six cubemaps but the selection holds one.
    EXPECT_FLOAT_EQ(1.0f, floats("g_EnviroCubemapCount")[0]) << "clipped to the selection";
}

TEST_F(dreForwardProbeParamsTest, MissingKeysAndTexturesBindTheBlackDefaults)
{
    // No key at all: the black cube in both slots, one mip, no intensity.
    auto* bare = make<dnoCubemap>("bare");
    const dnoCubemap* slots[] = {bare};
    const dreCubemapSelectionData cubemaps{slots, 1};
    dreUploadForwardCubemaps(*m_shader, m_cache, &cubemaps, 1, 12.0f, m_defaults);
    EXPECT_EQ(m_defaults.m_blackCube, texture("g_EnviroCubeTextureSpec[0]"));
    EXPECT_EQ(m_defaults.m_blackCube, texture("g_EnviroCubeTextureSpec[1]"));
    const float* params = floats("g_paramsEnviroCubemap[0]");
    ASSERT_NE(nullptr, params);
    // In order: mip count, earlier intensity, blend and later intensity. The mip count is 1 here,
    // not 0.
    EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}), std::vector<float>(params, params + 4));

    // One key whose first texture is missing: the key on both sides,
    // factor 0, the black volume where the texture is missing.
    auto* volume = make<dnoLightProbeVolume>("volume");
    auto* key = make<dnoLightProbeVolumeEntry>("volumeKey");
    key->setTime(9.0f);
    char name[256];
    PSSG::PTexture3D* second = nullptr;
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The names of textures 0 and 2 are taken by cube maps: those stay empty.
        dnoLightProbeVolumeEntry::s_formatTextureName(k, 0, name);
        // Only texture 1 gets an object of the right type, so one key covers both the bound and
        // the defaulted case.
        if (k == 1)
            second = make<PSSG::PTexture3D>(name);
        else
            (void)make<PSSG::PCubeMapTexture>(name);
    }
    // Has to follow the loop, since the textures are found by the names given there. The two
    // assertions after it confirm the setup before the upload is tested.
    key->createTexture(m_database->getID(), 0);
    ASSERT_EQ(second, key->getTexture(1));
    ASSERT_EQ(nullptr, key->getTexture(0));
    volume->addEntry(key);
    const dnoLightProbeVolume* volumes[] = {volume};
    const dreLightProbeVolumeSelectionData selection{volumes, 1};
    dreUploadForwardProbeVolumes(*m_shader, m_cache, &selection, 1, 20.0f, m_defaults);
    EXPECT_EQ(m_defaults.m_blackVolume, texture("g_lightProbeVolumeSHTextures0[0]"));
    EXPECT_EQ(second, texture("g_lightProbeVolumeSHTextures0[1]"));
    // The later side repeats the same single key, so its missing texture 0 gives the black volume
    // here too.
    EXPECT_EQ(m_defaults.m_blackVolume, texture("g_lightProbeVolumeSHTextures1[0]"));
    // With one key there is nothing to blend towards, so the factor is 0 although 20 h is well
    // past the key's 9 h.
    EXPECT_FLOAT_EQ(0.0f, floats("g_lerpFactorLightProbeVolume[0]")[0]);
    EXPECT_FLOAT_EQ(1.0f, floats("g_fadeMaxParamsLightProbeVolume[0]")[3]);
    EXPECT_FLOAT_EQ(1.0f, floats("g_lightProbeVolumeCount")[0]);

    // Nothing selected: the counts say 0.
    dreUploadForwardProbeVolumes(*m_shader, m_cache, nullptr, 4, 20.0f, m_defaults);
    // The previous upload left 1 here, so reading 0 proves that a null selection still writes the
    // count.
    EXPECT_FLOAT_EQ(0.0f, floats("g_lightProbeVolumeCount")[0]);
}
} // namespace
