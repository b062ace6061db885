// ombralSampleData.cpp
// Writes the sample data folder that the run executable starts the engine
// on: the boot configuration, the region configuration, the user's graphics
// configuration, the splash databases, the engine's default textures, the
// global data libraries, the renderer's shader databases and textures, and
// the sample level that the boot configuration names as the start level
// with its terrain.
// Everything is made here with the engine's own writers (scene-graph
// databases through the database writer, the graphics configuration through
// its writer, the BRDF table through the renderer's generator), so nothing
// comes from elsewhere.
//
//   ombral_sampledata OUTPUT_FOLDER
//
// Exit code 0 when every file was written.
#include "apps/sampledata/ombralSampleLevel.h"
#include "engine/appli/FWGraphicConfig.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Ombral::ombTechnique;

// The engine's default textures: one texel colour each (R, G, B, A).
struct ombDefaultTexture
{
    const char* m_file;
    uint8_t m_colour[4];
};
constexpr ombDefaultTexture c_defaultTextures[] = {
    {"engine_texture_empty.pgz", {0, 0, 0, 0}},   {"default_gray.pgz", {128, 128, 128, 255}},
    {"default_normal.pgz", {128, 128, 255, 255}}, {"default_black.pgz", {0, 0, 0, 255}},
    {"default_white.pgz", {255, 255, 255, 255}},
};

// The deferred renderer's and the light renderer's default textures,
// beside the engine's (the BRDF table comes from the renderer's own
// generator).
constexpr ombDefaultTexture c_rendererTextures[] = {
    {"img_craft_background.pgz", {40, 44, 52, 255}},
    {"engine_default_blue_noise_rgb.pgz", {128, 64, 192, 255}},
    {"engine_default_cloud_shadow_mask.pgz", {255, 255, 255, 255}},
    {"default_3dsmax_cube_black.pgz", {0, 0, 0, 255}},
    {"default_black_volume.pgz", {0, 0, 0, 255}},
    // The night sky's textures that every level's day-night properties
    // name: a level loads its objects' resources only once they all load.
    {"tx_sky_moon_mask.pgz", {255, 255, 255, 255}},
    {"tx_cloud_night_00_top_diff.pgz", {8, 10, 20, 255}},
    {"tx_cloud_night_00_pano_diff.pgz", {8, 10, 20, 255}},
    // The cloud library's textures (the level lists those of its cloud type
    // and slice with its resources); the missing second layer's colour.
    {"cloud_pano_0.pgz", {200, 200, 210, 255}},
    {"cloud_pano_alpha_0.pgz", {255, 255, 255, 255}},
    {"cloud_top_0.pgz", {200, 200, 210, 255}},
    {"cloud_top_alpha_0.pgz", {255, 255, 255, 255}},
    {"cloud_pano_1.pgz", {180, 180, 190, 255}},
    {"cloud_pano_alpha_1.pgz", {128, 128, 128, 255}},
    {"cloud_top_1.pgz", {180, 180, 190, 255}},
    {"cloud_top_alpha_1.pgz", {128, 128, 128, 255}},
    {"cloud_pano_2.pgz", {220, 220, 230, 255}},
    {"cloud_pano_alpha_2.pgz", {255, 255, 255, 255}},
    {"cloud_top_2.pgz", {220, 220, 230, 255}},
    {"cloud_top_alpha_2.pgz", {255, 255, 255, 255}},
    // The night-and-day manager's empty texture.
    {"default_black_transparent.pgz", {0, 0, 0, 0}},
    // The colour grading's neutral table, the stand-in of every absent one.
    {"rgbtable16x1_neutral.pgz", {128, 128, 128, 255}},
};

// The splash sequence's images, in boot/data/textures: the publisher logo
// of a region configuration that names no publisher, the short image and
// the loading screen.
constexpr const char* c_splashImages[] = {"boot_img_logo_all_.pgz", "splash4.pgz", "splash2.pgz"};
// Side of the default textures: small, and a multiple of 4 for any format.
constexpr uint32_t c_textureSide = 4;

// The boot configuration: a clean shut-down (the terminate switch off) so
// that the profile is closed and the logs reach the terminal, and the
// sample level as the start level (a level named on the command line
// takes its place).
constexpr const char* c_appConfig = "# The sample run's start-up options (one per line).\n"
                                    "-terminate=0\n"
                                    "# The start level.\n"
                                    "sample_level.kle\n";
// The store is Steam ("PIS") with our test application identifier.
constexpr const char* c_regionConfig = "<regionConfigRoot>\n"
                                       "  <regionConfigPC>\n"
                                       "    <region>PIS</region>\n"
                                       "    <appId>1</appId>\n"
                                       "  </regionConfigPC>\n"
                                       "</regionConfigRoot>\n";
// The global data libraries: the world's settings (depth of field, shadow
// splits, listener, shader and cloth levels of detail, map), no streaming
// configurations, an empty look-at library, and the graphic models'
// libraries with one entry each for the sample mesh.
struct ombLibrary
{
    const char* m_file;
    const char* m_text;
};
constexpr ombLibrary c_libraries[] = {
    {"globalsettings.kli",
     "<wgaGlobalSettingsLibrary>\n"
     "  <cutsceneShadowSettings split0=\"4\" split1=\"12\" split2=\"40\" split3=\"120\" spotBias=\"0.0005\""
     " directionalBias=\"0.001\"/>\n"
     "  <camera>\n"
     "    <dof coeff=\"1\" focusStart=\"2\" focusEnd=\"10\" focusOut=\"30\" focusCutOff=\"0.1\""
     " blurCutOff=\"0.9\"/>\n"
     "  </camera>\n"
     "  <listener distance=\"10\" zoneDetectionDistance=\"50\"/>\n"
     "  <shaderLODDistance cornea=\"2\" eyelash=\"4\" skin=\"15\" hair=\"20\"/>\n"
     "  <clothLODSettings lengthIn=\"15\" lengthOut=\"20\" timeBlendIn=\"0.5\" timeBlendOut=\"0.5\"/>\n"
     "  <mapSettings inflatePixelRadius=\"2\" erodePixelRadius=\"1\" forcedCustomSunOrient=\"0\"/>\n"
     "</wgaGlobalSettingsLibrary>\n"},
    {"streaming_library.kli", "<wgaStreamingLibrary>\n  <levels/>\n</wgaStreamingLibrary>\n"},
    {"morphers_lookat_library.kli", "<library/>\n"},
    {"lod_library.kli", "<dnoLODLibrary>\n  <entries>\n    <entry file=\"sample.pgz\">\n"
                        "      <normal lod0=\"1000\" lod1=\"3000\" distancesAreModifiedByScale=\"true\"/>\n"
                        "    </entry>\n  </entries>\n</dnoLODLibrary>\n"},
    {"split_shadow_library.kli", "<dnoSplitShadowLibrary>\n  <entries>\n"
                                 "    <entry file=\"sample.pgz\" splitNormal=\"1\" overrideAll=\"false\"/>\n"
                                 "  </entries>\n</dnoSplitShadowLibrary>\n"},
    {"texture_streaming_library.kli", "<dnoTextureStreamingLibrary>\n  <entries>\n"
                                      "    <entry file=\"sample.pgz\" lookFactor=\"0.5\"/>\n"
                                      "  </entries>\n</dnoTextureStreamingLibrary>\n"},
    // The renderer's own: a flicker and a pulse for light behaviours, no
    // terrain default materials, one cloud type of two slices (the second
    // with one layer only), and two post-process filters.
    {"light_behavior_library.kli",
     "<dreLightBehaviorLibrary>\n  <intensityEffects>\n"
     "    <effect name=\"flicker\" intensityMin=\"50\" intensityMax=\"150\" frequency=\"0.1\"/>\n"
     "    <effect name=\"pulse\" intensityMin=\"80\" intensityMax=\"100\" frequency=\"2\"/>\n"
     "  </intensityEffects>\n</dreLightBehaviorLibrary>\n"},
    {"default_terrain_materials.kli",
     "<dnoTerrainDefaultMaterialLibrary>\n  <materials/>\n</dnoTerrainDefaultMaterialLibrary>\n"},
    {"cloud_textures.kli",
     "<dreNightDayCloudTexturesLibrary>\n  <Types>\n"
     "    <Type ProbabilityToChange=\"0.25\" ProbabilityLevel=\"1\">\n      <Slices>\n"
     "        <Slice>\n"
     "          <Layer0 pano=\"cloud_pano_0.pgz\" panoAlpha=\"cloud_pano_alpha_0.pgz\" top=\"cloud_top_0.pgz\""
     " topAlpha=\"cloud_top_alpha_0.pgz\"/>\n"
     "          <Layer1 pano=\"cloud_pano_1.pgz\" panoAlpha=\"cloud_pano_alpha_1.pgz\" top=\"cloud_top_1.pgz\""
     " topAlpha=\"cloud_top_alpha_1.pgz\"/>\n"
     "        </Slice>\n"
     "        <Slice>\n"
     "          <Layer0 pano=\"cloud_pano_2.pgz\" panoAlpha=\"cloud_pano_alpha_2.pgz\" top=\"cloud_top_2.pgz\""
     " topAlpha=\"cloud_top_alpha_2.pgz\"/>\n"
     "        </Slice>\n"
     "      </Slices>\n    </Type>\n  </Types>\n</dreNightDayCloudTexturesLibrary>\n"},
    {"library_filters.kli",
     "<drePostProcessFilterLibrary>\n  <filters>\n"
     "    <filter name=\"neutral\"/>\n"
     "    <filter name=\"dream\" useBloom=\"true\" bloom=\"0.6\" useVignette=\"true\" vignette=\"0.8\""
     " hueTarget=\"255; 200; 120; 0\" fadeIn=\"1\" fadeOut=\"2\"/>\n"
     "  </filters>\n</drePostProcessFilterLibrary>\n"},
};

// The animation libraries of "data/engine/animations", which the animation
// manager loads at start-up: four animation slots, the silence and one vowel
// morpheme with a transition between them, one language, two budget
// categories, no best pass yet, and a pose library whose skeleton "cha"
// has one animation with its two sampled poses and no transition.
constexpr ombLibrary c_animationLibraries[] = {
    {"anim_library.kli",
     "<danAnimLibrary>\n"
     "  <slots><slot id=\"Idle\"/><slot id=\"Move\"/><slot id=\"Action\"/><slot id=\"LipSync\"/></slots>\n"
     "  <animTrees>\n"
     "    <simpleAnimTree id=\"simple\"><blenders><animBlender slot=\"Idle\" sourceCount=\"2\">"
     "<bodyParts><part mask=\"ALLPARTS\"/></bodyParts></animBlender></blenders></simpleAnimTree>\n"
     "  </animTrees>\n"
     "  <lipsyncFlags><flag id=\"VOWEL\"/><flag id=\"CLOSED\"/></lipsyncFlags>\n"
     "  <morphemes>"
     "<morpheme id=\"-\" duration=\"0.1\" flags=\"NONE\" animFrame=\"0\"/>"
     "<morpheme id=\"A\" duration=\"0.2\" flags=\"VOWEL\" animFrame=\"3\"/>"
     "</morphemes>\n"
     "  <morphemesTransitions><transition><from includeMask=\"ALL\"/><to includeMask=\"VOWEL\"/>"
     "<operation><blendStart ratio=\"0.5\" base=\"BEFORE\"/><blendEnd ratio=\"0.25\" base=\"AFTER\"/>"
     "</operation></transition></morphemesTransitions>\n"
     "  <languages><language id=\"EN\"><phonemes>"
     "<phoneme phonemeTextId=\"aa\" phonemeId=\"1\" morphemeId=\"A\"/>"
     "</phonemes></language></languages>\n"
     "  <lipsyncParameters timeShift=\"0.05\" timeShiftBlendIn=\"0.3\"/>\n"
     "  <ikDescs/>\n"
     "</danAnimLibrary>\n"},
    {"anim_lipsync_pass_library.kli", "<dliLipsyncPassLibrary><bestPasses/></dliLipsyncPassLibrary>\n"},
    {"anim_budgets.kli", "<danAnimBudgetLibrary><categories>"
                         "<category label=\"small\" minChannelCount=\"0\" budget=\"40\"/>"
                         "<category label=\"large\" minChannelCount=\"64\" budget=\"20\"/>"
                         "</categories></danAnimBudgetLibrary>\n"},
    {"anim_pose_library.kli",
     "<dliPoseLibrary>"
     "<animTypeFlags><flag id=\"WALK\"/></animTypeFlags>"
     "<skeletons><skeleton id=\"cha\"><bones>"
     "<bone name=\"Pelvis\" axis=\"-Z\" weight=\"1\" posWeight=\"1\" quatWeight=\"1\" speedWeight=\"1\"/>"
     "</bones></skeleton></skeletons>"
     "<animations><animation id=\"cha_walk\" animTypeMask=\"WALK\"><poses/></animation></animations>"
     "<transitions/>"
     "<compression posDist=\"0.1\" quatAngle=\"2\" speedDist=\"0.3\" transitionFromStep=\"4\"/>"
     "</dliPoseLibrary>\n"},
    {"anim_pose_data_library.kli",
     "<dliPoseDataLibrary><animations><animation id=\"cha_walk\"><poses>"
     "<pose frame=\"0\"><bones><bone name=\"Pelvis\" position=\"0; 1; 0\" speed=\"0; 0; 0\"/></bones></pose>"
     "<pose frame=\"30\"><bones><bone name=\"Pelvis\" position=\"0; 1; 1\" speed=\"0; 0; 1\"/></bones></pose>"
     "</poses></animation></animations></dliPoseDataLibrary>\n"},
    {"anim_pose_transitions_library.kli",
     "<dliPoseTransitionsLibrary><transitions/></dliPoseTransitionsLibrary>\n"},
};

// The renderer's shader databases: technique names, parameters and pass
// masks only. Every technique has one pass whose programs are the graphics
// stand-in's bytecode containers (a float4 position in, nothing bound), so
// that every quad and full-screen pass draws on the stand-in whatever it
// was given.
struct ombShaderFile
{
    const char* m_folder; // below the sample root
    const char* m_file;
    std::vector<ombTechnique> m_techniques;
};
// The 2-D quad renderer's ten techniques, in its row order.
std::vector<ombTechnique> render2DTechniques()
{
    const std::vector<const char*> corners = {"g_location0", "g_location1", "g_location2", "g_location3", "g_uv0",
                                              "g_uv1",       "g_uv2",       "g_uv3",       "g_color"};
    const std::vector<const char*> textures = {"g_texture", "g_textureMask", "g_textureParentMask"};
    std::vector<ombTechnique> techniques;
    for (const char* name : {"TechMain", "TechOpaque", "TechMask", "TechMaskThreshold", "TechParentMask",
                             "TechParentMaskThreshold", "TechMap", "TechVideoYUV", "TechBlit", "TechBlitHDR"})
    {
        const std::string technique(name);
        const bool threshold = technique.find("Threshold") != std::string::npos;
        const bool video = technique == "TechVideoYUV";
        techniques.push_back(
            {name, corners, threshold ? std::vector<const char*>{"g_threshold"} : std::vector<const char*>{},
             video ? std::vector<const char*>{"g_textureVideo0", "g_textureVideo1", "g_textureVideo2"} : textures});
    }
    return techniques;
}

// The light renderer's 26 deferred techniques, in its table order, with no
// parameters: each draws its light volume whatever it was given (a
// technique may leave out any parameter).
std::vector<ombTechnique> lightingTechniques()
{
    std::vector<ombTechnique> techniques;
    for (const auto& row : Tarvel::dreLightRenderer::c_techniqueTable)
        techniques.push_back({row.m_name, {}, {}, {}});
    return techniques;
}

std::vector<ombShaderFile> shaderFiles()
{
    const std::vector<ombTechnique> quads = render2DTechniques();
    return {
        // The splash's boot copy loads before anything else.
        {"boot/datapc/shaders", "unl_splash.pgz", quads},
        {"data", "unl_render2d.pgz", quads},
        {"data",
         "pp_blit.pgz",
         {{"BlitScreenshot", {"g_scaleAndOffset"}, {}, {"g_textureColor"}},
          {"BlitColorRenderRatio", {}, {}, {}},
          {"StencilOutSky", {}, {}, {}},
          {"BlitClearAfterCubemap", {}, {}, {}}}},
        {"data",
         "pp_upscale_particles.pgz",
         {{"tDownscaleDepth", {}, {}, {"g_finalDepth"}},
          {"tUpscaleParticles", {}, {}, {"g_AdditiveHalfRes", "g_AdditiveFullRes", "g_Alpha"}},
          {"tUpscaleParticlesLow",
           {},
           {},
           {"g_AdditiveHalfRes", "g_AdditiveFullRes", "g_Alpha", "g_downscaledDepth"}}}},
        {"data",
         "pp_background.pgz",
         {{"FillBackground", {}, {}, {"g_Background"}}, {"FillBackgroundVelocity", {}, {}, {}}}},
        {"data", Tarvel::dreLightRenderer::c_lightingFile, lightingTechniques()},
        // The sky of night and day, drawn over the lit scene.
        {"data",
         "pp_sky.pgz",
         {{"TechSky",
           {"g_sunDir", "g_sunColor", "g_sunCoronaColor", "g_sunMoonCoronaParams", "g_moonDir", "g_moonColor",
            "g_moonCoronaColor", "g_moonPlanX", "g_moonPlanY", "g_cloudParams", "g_skyRotation", "g_skyParams"},
           {},
           {"g_textureMoonMask", "g_textureSkyNightTop", "g_textureSkyNightPano"}}}},
        // The post-process passes that take the uber post-process
        // parameters; the final pass draws every frame with a 3-D image.
        {"data",
         "pp_postprocess.pgz",
         {{"tFinal",
           {"g_DOFSettings", "g_DOFSettings2", "g_SharpenParams", "g_SharpenDistances", "g_VignetteParams",
            "g_VignetteColor", "g_GrainParams", "g_ColorFilterHue", "g_ColorFilterParams", "g_ColorGradingParams"},
           {},
           {"g_ColorLookUp", "g_ColorLookUp2"},
           {0x1},
           false,
           true},
          {"tAdaptLuminance", {"g_HDRAutoExposure", "g_HDRLowHighPercent"}, {}, {}},
          {"tToneMapper", {"g_BloomParams"}, {"g_GodRaysCoeff"}, {}}}},
        // The god rays' radial blur, drawn by the tone mapping four times.
        {"data",
         "pp_godrays.pgz",
         {{"tGodRaysRadialBlur", {"g_GodRaysSettings", "g_SunScreenPos"}, {}, {"g_GodRaysTexture"}}}},
        // The shadow-blur file, whose techniques come with the passes that
        // draw them.
        {"data", "pp_blur.pgz", {}},
        // The water ripple step, reading the two previous water states.
        {"data",
         "pp_water_sim.pgz",
         {{"WaterSim", {"WaterSettings"}, {}, {"waterTexturePrev", "waterTexturePrevPrev"}}}},
    };
}

bool writeText(const fs::path& path, const std::string& text)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        std::fprintf(stderr, "ombral_sampledata: cannot write %s\n", path.c_str());
    return bool(out);
}

// A new, loaded database of that name; null (reported) when none is made.
PSSG::PDatabase* newDatabase(const char* name)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(name, nullptr, &result);
    PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
    if (database == nullptr)
        std::fprintf(stderr, "ombral_sampledata: cannot create the database %s (%d)\n", name, int(result));
    else
        database->markLoaded();
    return database;
}

// Saves database (when made holds) in the binary form to path, then
// destroys it; true when the file was written.
bool saveAndDestroy(PSSG::PDatabase* database, const fs::path& path, bool made)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    made = made &&
           PSSG::PDatabaseReadWrite::save(database, &stream, true, nullptr, nullptr, -1) == PSSG::PE_RESULT_NO_ERROR;
    if (made)
    {
        const char* bytes = static_cast<const char*>(stream.getBuffer());
        made = writeText(path, std::string(bytes, bytes + stream.getSize()));
    }
    else
    {
        std::fprintf(stderr, "ombral_sampledata: cannot build %s\n", path.c_str());
    }
    PSSG::PLinkResolver::destroyDatabase(database);
    return made;
}

// A new database with a texture of the colour (or none), saved in the
// binary form to path.
bool writeDatabase(const fs::path& path, const char* name, const uint8_t* colour)
{
    PSSG::PDatabase* database = newDatabase(name);
    if (database == nullptr)
        return false;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    bool made = true;
    if (colour != nullptr)
    {
        PSSG::PObject* object = database->createObject(&PSSG::PTexture::s_element, "texture", &result);
        auto* texture = static_cast<PSSG::PTexture*>(object);
        made = texture != nullptr && database->addObject(texture) == PSSG::PE_RESULT_NO_ERROR &&
               texture->setSizeAndFormat(c_textureSide, c_textureSide, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
                                         1, false) == PSSG::PE_RESULT_NO_ERROR;
        uint8_t* texels = made ? texture->getLevelData(0) : nullptr;
        made = made && texels != nullptr;
        for (uint32_t i = 0; made && i < c_textureSide * c_textureSide; ++i)
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
                texels[i * 4 + channel] = colour[channel];
        }
    }
    return saveAndDestroy(database, path, made);
}

// A new database holding the file's techniques, saved in the binary form.
bool writeShaderDatabase(const fs::path& root, const ombShaderFile& file)
{
    PSSG::PDatabase* database = newDatabase(file.m_file);
    if (database == nullptr)
        return false;
    bool made = true;
    for (const ombTechnique& technique : file.m_techniques)
        made = made && Ombral::addTechnique(*database, technique);
    return saveAndDestroy(database, root / file.m_folder / file.m_file, made);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs("usage: ombral_sampledata OUTPUT_FOLDER\n", stderr);
        return 1;
    }
    const fs::path root = argv[1];
    bool written = writeText(root / "boot" / "appconfig.txt", c_appConfig) &&
                   writeText(root / "data" / "engine" / "regionconfig.xml", c_regionConfig);
    for (const ombLibrary& library : c_libraries)
        written = written && writeText(root / "data" / library.m_file, library.m_text);
    for (const ombLibrary& library : c_animationLibraries)
        written = written && writeText(root / "data" / "engine" / "animations" / library.m_file, library.m_text);

    // The user's graphics configuration: a small window, so that a headless
    // run keeps small back buffers.
    FWGraphicConfig config;
    config.m_width = 640;
    config.m_height = 360;
    config.m_windowed = 1;
    config.m_swapInterval = 0;
    // Converted from UTF-8 as the engine converts the documents folder it
    // reads, so that a folder name beyond ASCII names the same folder.
    const std::u16string userFolder16 = (root / "user" / "Quenmoor").u16string();
    written = written && writeGraphicConfig(config, userFolder16.c_str());

    if (!written || PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
        return 1;
    written = writeDatabase(root / "boot" / "data" / "textures" / "loadinganim.pgz", "loadinganim.pgz",
                            c_defaultTextures[4].m_colour);
    for (const char* image : c_splashImages)
        written =
            written && writeDatabase(root / "boot" / "data" / "textures" / image, image, c_defaultTextures[1].m_colour);
    for (const ombDefaultTexture& texture : c_defaultTextures)
        written = written && writeDatabase(root / "data" / texture.m_file, texture.m_file, texture.m_colour);
    for (const ombDefaultTexture& texture : c_rendererTextures)
        written = written && writeDatabase(root / "data" / texture.m_file, texture.m_file, texture.m_colour);
    for (const ombShaderFile& file : shaderFiles())
        written = written && writeShaderDatabase(root, file);
    // The sample level and everything it loads beside it: base meshes,
    // probe textures, the terrain's resource database, meshes and ground
    // materials (and the older material set, for levels that name it).
    std::vector<std::pair<std::string, std::string>> levelFiles;
    written = written && Ombral::writeSampleLevelFiles(levelFiles);
    for (const auto& [name, bytes] : levelFiles)
        written = written && writeText(root / "data" / name, bytes);
    const std::string engineData = "file:" + (root / "data").string();
    written =
        written && Tarvel::dreDeferredRenderer::generateIntegrateBRDF(Tarvel::dreDeferredRenderer::c_integrateBRDFFile,
                                                                      engineData.c_str()) == PSSG::PE_RESULT_NO_ERROR;
    PSSG::terminate();
    if (written)
        std::printf("ombral_sampledata: sample data written to %s\n", root.c_str());
    return written ? 0 : 1;
}
