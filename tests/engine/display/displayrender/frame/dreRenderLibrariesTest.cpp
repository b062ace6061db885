// dreRenderLibrariesTest.cpp
// The render-side libraries loaded through the world library manager from a
// scratch "data/" folder into their records, the start-up's answer when one
// of them fails, and the element types of the post-process settings and
// of the light behaviour.
#include "engine/display/displayrender/frame/dreRenderLibraries.h"

#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displaynodes/terrain/dnoTerrainDefaultMaterialLibrary.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tarvel;

namespace
{
// One row of the load table: a file name under "data/", well-formed XML for it and a probe that
// tells whether a load left a root behind. The probes are captureless lambdas turned into plain
// function pointers, so six unrelated library types can share one array and one loop.
struct LibraryFile
{
    const char* name;
    const char* text;
    // The loaded root, or null.
    const void* (*loaded)();
};

// The six libraries in the render manager's load order.
const LibraryFile c_files[] = {
    {"light_behavior_library.kli",
     "<dreLightBehaviorLibrary><intensityEffects>"
     "<effect name=\"flicker\" intensityMin=\"50\" intensityMax=\"150\" frequency=\"0.25\"/>"
     "</intensityEffects></dreLightBehaviorLibrary>",
     [] { return static_cast<const void*>(dreLightBehaviorLibrary::s_get()); }},
    {"default_terrain_materials.kli",
     "<dnoTerrainDefaultMaterialLibrary><materials><material file=\"grass.ktm\"/></materials>"
     "</dnoTerrainDefaultMaterialLibrary>",
     [] { return static_cast<const void*>(dnoTerrainDefaultMaterialLibrary::s_get()); }},
    {"lod_library.kli",
     "<dnoLODLibrary><entries><entry file=\"rock.pgz\"><normal lod0=\"100\"/></entry></entries></dnoLODLibrary>",
     [] { return static_cast<const void*>(dnoLODLibrary::s_get()); }},
    {"split_shadow_library.kli",
     "<dnoSplitShadowLibrary><entries><entry file=\"rock.pgz\" splitNormal=\"2\"/></entries></dnoSplitShadowLibrary>",
     [] { return static_cast<const void*>(dnoSplitShadowLibrary::s_get()); }},
    {"texture_streaming_library.kli",
     "<dnoTextureStreamingLibrary><entries><entry file=\"rock.pgz\" lookFactor=\"0.5\"/></entries>"
     "</dnoTextureStreamingLibrary>",
     [] { return static_cast<const void*>(dnoTextureStreamingLibrary::s_get()); }},
    {"cloud_textures.kli",
     "<dreNightDayCloudTexturesLibrary><Types><Type ProbabilityToChange=\"0.25\" ProbabilityLevel=\"0.75\"><Slices>"
     "<Slice><Layer0 pano=\"p0\" panoAlpha=\"pa0\" top=\"t0\" topAlpha=\"ta0\"/>"
     "<Layer1 pano=\"p1\" panoAlpha=\"pa1\" top=\"t1\" topAlpha=\"ta1\"/></Slice>"
     "<Slice><Layer0 pano=\"p2\" panoAlpha=\"pa2\" top=\"t2\" topAlpha=\"ta2\"/></Slice>"
     "</Slices></Type></Types></dreNightDayCloudTexturesLibrary>",
     [] { return static_cast<const void*>(dreNightDayCloudTexturesLibrary::s_get()); }},
};
// Doubles as the "replace nothing" index of writeLibraries, since the rows run from 0 to 5;
// c_fileCount - 1 is the cloud library's row.
constexpr uint32_t c_fileCount = sizeof(c_files) / sizeof(c_files[0]);

// Gives each test a started path resolver and XML-only loading, and puts the process-wide library
// manager pointer back afterwards. The tests build their managers on the stack, so the fixture
// saves and restores the pointer but owns no manager.
class dreRenderLibrariesTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        // XML only: no cache of another test is read.
        wgaLibraryManager::s_setUseBinaryLibraries(false);
        // Saved for TearDown: a test may publish a manager from its own stack, and that object is
        // gone by the time TearDown runs.
        m_previous = wgaLibraryManager::s_instance;
    }
    void TearDown() override
    {
        wgaLibraryManager::s_instance = m_previous;
        // The setter is static, so the XML-only choice would otherwise carry over into later tests
        // of the same process.
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        uprPathResolver::terminate();
    }
    // Writes the six files into a folder of their own (index `replaced`
    // with `text`, or left out when text is null) and resolves "data" there.
    void writeLibraries(uprTestFolder& folder, uint32_t replaced = c_fileCount, const char* text = nullptr)
    {
        // The row at `replaced` has two outcomes: with text it gets that text, with null its file
        // is not written. writeLibraries(folder, 0, nullptr), for example, writes files 1 to 5,
        // while the default index 6 matches no row and writes all six as they stand in the table.
        for (uint32_t i = 0; i < c_fileCount; ++i)
        {
            if (i != replaced)
                folder.write(std::string("data/") + c_files[i].name, c_files[i].text);
            else if (text != nullptr)
                folder.write(std::string("data/") + c_files[i].name, text);
        }
        // The directory works through the scratch folder's file system, so callers keep the folder
        // alive until their loads are done.
        auto* directory = new uprDirectory(3000, folder.fileSystem(), "<library data>");
        // A failed ASSERT in a helper returns from the helper alone: the failure is recorded, no
        // entry is added and the calling test goes on.
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
    }

    wgaLibraryManager* m_previous = nullptr;
};

// Loads the whole set through the start-up call, then reads values back from the light behaviour,
// LOD and cloud libraries. The other three count here only through the 0 that s_loadLibraries
// answers.
TEST_F(dreRenderLibrariesTest, TheSixLibrariesLoadIntoTheirRecords)
{
    uprTestFolder folder;
    writeLibraries(folder);
    wgaLibraryManager libraries;
    // s_loadLibraries takes no manager argument, so the instance pointer has to be set before the
    // call. With a null pointer it answers the error code, as a later test shows.
    wgaLibraryManager::s_instance = &libraries;
    // Compares the two ends of the manager's own list with this table; the rows between them are
    // not compared by name.
    EXPECT_STREQ(c_files[0].name, dreRenderManager::c_libraryFiles[0]);
    EXPECT_STREQ(c_files[5].name, dreRenderManager::c_libraryFiles[5]);
    ASSERT_EQ(0, dreRenderManager::s_loadLibraries());

    // Percentages hold their fractions; an effect is found by its name.
    const dreLightBehaviorLibrary* lights = dreLightBehaviorLibrary::s_get();
    ASSERT_NE(nullptr, lights);
    const dreLightIntensityEffect* flicker = lights->findEffect("flicker");
    ASSERT_NE(nullptr, flicker);
    // The file gives percent: 50 / 100 = 0.5 and 150 / 100 = 1.5. The frequency of 0.25 is not a
    // percentage and comes through unchanged.
    EXPECT_FLOAT_EQ(0.5f, flicker->m_intensityMin);
    EXPECT_FLOAT_EQ(1.5f, flicker->m_intensityMax);
    EXPECT_FLOAT_EQ(0.25f, flicker->m_frequency);
    // An unknown name and an empty name both answer null, so no default effect stands in for them.
    EXPECT_EQ(nullptr, lights->findEffect("pulse"));
    EXPECT_EQ(nullptr, lights->findEffect(""));

    // A LOD entry with only lod0 keeps the others at 0 and its distances
    // unscaled.
    const dnoLODLibraryEntry* lod = dnoLODLibrary::s_get()->find("rock.pgz");
    ASSERT_NE(nullptr, lod);
    EXPECT_FLOAT_EQ(100.0f, lod->m_normal.m_lod0);
    // The sum of three zeroes is exact, so one plain equality covers all three fields without a
    // tolerance.
    EXPECT_EQ(0.0f, lod->m_normal.m_lod1 + lod->m_normal.m_lod2 + lod->m_normal.m_lod3);
    EXPECT_FALSE(lod->m_normal.m_distancesAreModifiedByScale);

    // Cloud slices: the second has no second layer.
    const dreNightDayCloudTexturesLibrary* clouds = dreNightDayCloudTexturesLibrary::s_get();
    ASSERT_NE(nullptr, clouds);
    // Counts and pointers that later lines index or dereference use ASSERT: getType(0) and
    // getSlice(1) are reached only once the counts 1 and 2 are confirmed.
    ASSERT_EQ(1u, clouds->getTypeCount());
    const dreNightDayCloudType& type = clouds->getType(0);
    EXPECT_FLOAT_EQ(0.25f, type.m_probabilityToChange);
    EXPECT_FLOAT_EQ(0.75f, type.m_probabilityLevel);
    ASSERT_EQ(2u, type.getSliceCount());
    // The digits number the layers across the whole type: "pa0" belongs to slice 0's Layer0, "ta1"
    // to its Layer1 and "t2" to slice 1's Layer0. A mixed-up slice, layer or attribute therefore
    // shows as a wrong digit or prefix.
    EXPECT_STREQ("pa0", type.getSlice(0).m_layer0.m_panoAlpha.c_str());
    ASSERT_NE(nullptr, type.getSlice(0).m_layer1);
    EXPECT_STREQ("ta1", type.getSlice(0).m_layer1->m_topAlpha.c_str());
    EXPECT_STREQ("t2", type.getSlice(1).m_layer0.m_top.c_str());
    // Layer1 is held by pointer and Layer0 by value, so an absent Layer1 can be told from one
    // whose names are empty.
    EXPECT_EQ(nullptr, type.getSlice(1).m_layer1);
}

// Each library missing, unreadable or lacking a required field in turn: the
// others still load and the answer is 9.
TEST_F(dreRenderLibrariesTest, OneFailingLibraryStillLoadsTheOthersAndAnswers9)
{
    // Null leaves the file out. The second text ends before its two elements are closed, so it is
    // malformed XML under whichever of the six file names it is written.
    const char* const c_broken[] = {nullptr, "<dreLightBehaviorLibrary><intensityEffects>"};
    // Six files times two kinds of damage give twelve rounds, each with its own resolver start,
    // folder and manager.
    for (uint32_t failing = 0; failing < c_fileCount; ++failing)
    {
        for (const char* text : c_broken)
        {
            SCOPED_TRACE(std::string(c_files[failing].name) + (text ? " malformed" : " missing"));
            // Restarted so that a round does not begin with the directory added by the round
            // before, whose scratch folder has been destroyed by then.
            uprPathResolver::terminate();
            ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
            uprTestFolder folder;
            writeLibraries(folder, failing, text);
            wgaLibraryManager libraries;
            wgaLibraryManager::s_instance = &libraries;
            // The answer is the same constant whichever file fails, so which one it was has to be
            // read from the roots.
            EXPECT_EQ(dreRenderManager::c_libraryLoadError, dreRenderManager::s_loadLibraries());
            // Compares two booleans: i != failing is true for the five intact files, whose roots
            // must be there, and false for the broken one, whose root must read null even where an
            // earlier round loaded it.
            for (uint32_t i = 0; i < c_fileCount; ++i)
                EXPECT_EQ(i != failing, c_files[i].loaded() != nullptr) << c_files[i].name;
        }
    }
    // A required field left out refuses the library.
    uprPathResolver::terminate();
    ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
    uprTestFolder folder;
    // intensityMin is the field left out. The text is well-formed otherwise, so the refusal comes
    // from the field rule and not from the XML parser.
    writeLibraries(folder, 0,
                   "<dreLightBehaviorLibrary><intensityEffects><effect name=\"a\" intensityMax=\"150\""
                   " frequency=\"1\"/></intensityEffects></dreLightBehaviorLibrary>");
    wgaLibraryManager libraries;
    wgaLibraryManager::s_instance = &libraries;
    EXPECT_EQ(dreRenderManager::c_libraryLoadError, dreRenderManager::s_loadLibraries());
    EXPECT_EQ(nullptr, dreLightBehaviorLibrary::s_get());
    // The last file of the load order is there although the first was refused, so a failure does
    // not end the run.
    EXPECT_NE(nullptr, dreNightDayCloudTexturesLibrary::s_get());
}

// Cloud layers: pano, top, Layer0 and both probabilities are required (an
// array left out reads as empty); the alpha masks default to
// "default_white.pgz".
TEST_F(dreRenderLibrariesTest, CloudLibrariesRequireAllButTheAlphasAndLayer1)
{
    // Attributes of a complete layer. The cases that lack one of them spell out their own.
    const std::string layer = "pano=\"p\" top=\"t\"";
    const std::string type = "<Type ProbabilityToChange=\"1\" ProbabilityLevel=\"1\">";
    // `types` goes inside the root element as it stands; `loads` is the expected answer of
    // loadLibrary and, equally, whether a root exists afterwards.
    struct Case
    {
        std::string types;
        bool loads;
    };
    // One valid case, then five that each lack one thing: top, pano, Layer0, ProbabilityToChange
    // and ProbabilityLevel, in that order. The last two have an empty Slices element, so no layer
    // rule can be what refuses them.
    const Case cases[] = {
        {"<Types>" + type + "<Slices><Slice><Layer0 " + layer + "/></Slice></Slices></Type></Types>", true},
        {"<Types>" + type + "<Slices><Slice><Layer0 pano=\"p\"/></Slice></Slices></Type></Types>", false},
        {"<Types>" + type + "<Slices><Slice><Layer0 top=\"t\"/></Slice></Slices></Type></Types>", false},
        {"<Types>" + type + "<Slices><Slice><Layer1 " + layer + "/></Slice></Slices></Type></Types>", false},
        {"<Types><Type ProbabilityLevel=\"1\"><Slices/></Type></Types>", false},
        {"<Types><Type ProbabilityToChange=\"1\"><Slices/></Type></Types>", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.types);
        uprPathResolver::terminate();
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        uprTestFolder folder;
        const std::string text = "<dreNightDayCloudTexturesLibrary>" + c.types + "</dreNightDayCloudTexturesLibrary>";
        // The cloud library is the last row, index 5. The other five files are written as well,
        // but only the cloud file is asked for below.
        writeLibraries(folder, c_fileCount - 1, text.c_str());
        // Used directly and never published through s_instance, which loadLibrary, being a member
        // call, does not need from this test.
        wgaLibraryManager libraries;
        bool written = false;
        EXPECT_EQ(c.loads, libraries.loadLibrary(dreNightDayCloudTexturesLibrary::c_fileName, written, 0));
        const dreNightDayCloudTexturesLibrary* clouds = dreNightDayCloudTexturesLibrary::s_get();
        // Ties the root to the verdict, so the null check that follows only separates the valid
        // case from the refused ones and cannot skip a missing root unnoticed.
        ASSERT_EQ(c.loads, clouds != nullptr);
        if (clouds != nullptr)
        {
            // The valid case gives pano and top alone, so both masks show their default and Layer1
            // stays null.
            const dreNightDayCloudLayer& loaded = clouds->getType(0).getSlice(0).m_layer0;
            EXPECT_STREQ("default_white.pgz", loaded.m_panoAlpha.c_str());
            EXPECT_STREQ("default_white.pgz", loaded.m_topAlpha.c_str());
            EXPECT_EQ(nullptr, clouds->getType(0).getSlice(0).m_layer1);
        }
    }
}

// The answer equals that for a failing file, so a caller cannot tell the two situations apart by
// the returned value.
TEST_F(dreRenderLibrariesTest, WithoutALibraryManagerNothingLoads)
{
    wgaLibraryManager::s_instance = nullptr;
    EXPECT_EQ(dreRenderManager::c_libraryLoadError, dreRenderManager::s_loadLibraries());
}

// The post-process manager's filters: what a filter leaves out takes its
// default, what it gives is read.
TEST_F(dreRenderLibrariesTest, FiltersTakeTheirDefaults)
{
    uprTestFolder folder;
    // The filter library is a seventh file outside the table of six. It shares their "data" folder
    // and is found through the directory entry that writeLibraries adds.
    folder.write("data/library_filters.kli",
                 "<drePostProcessFilterLibrary><filters><filter name=\"neutral\"/>"
                 "<filter name=\"dream\" lut=\"lut.pgz\" useBloom=\"true\" bloom=\"0.75\" bloomthreshold=\"0.25\""
                 " hueTarget=\"10; 20; 30; 40\" vignettePower=\"3\" fadeOut=\"2\"/></filters>"
                 "</drePostProcessFilterLibrary>");
    writeLibraries(folder);
    wgaLibraryManager libraries;
    bool written = false;
    ASSERT_TRUE(libraries.loadLibrary(drePostProcessFilterLibrary::c_fileName, written, 0));
    const drePostProcessFilterLibrary* filters = drePostProcessFilterLibrary::s_get();
    ASSERT_NE(nullptr, filters);
    ASSERT_EQ(2u, filters->getFilterCount());
    const dreLibraryFilterDesc& neutral = filters->getFilter(0);
    EXPECT_STREQ("neutral", neutral.m_name.c_str());
    EXPECT_STREQ("", neutral.m_lut.c_str());
    EXPECT_FALSE(neutral.m_useBloom || neutral.m_useDof || neutral.m_useColorFilter || neutral.m_useVignette);
    // Pairs a field with its default, so that one loop can check fifteen of them.
    struct Default
    {
        float value;
        float expected;
    };
    // Colour components do not share one default: the hue target's first is 255 and its fourth is
    // 0. The two fades both start at 0.5.
    for (const Default& d :
         {Default{neutral.m_bloom, 0.0f}, Default{neutral.m_bloomThreshold, 0.5f}, Default{neutral.m_dofOut, 5000.0f},
          Default{neutral.m_dofCutOff, 25000.0f}, Default{neutral.m_dofBlurCutOff, 1.0f},
          Default{neutral.m_hueTarget[0], 255.0f}, Default{neutral.m_hueTarget[3], 0.0f},
          Default{neutral.m_saturation, 1.0f}, Default{neutral.m_luminance, 1.0f}, Default{neutral.m_contrast, 1.0f},
          Default{neutral.m_vignette, 1.0f}, Default{neutral.m_vignettePower, 2.0f},
          Default{neutral.m_vignetteColor[3], 0.0f}, Default{neutral.m_fadeIn, 0.5f}, Default{neutral.m_fadeOut, 0.5f}})
        EXPECT_FLOAT_EQ(d.expected, d.value);
    const dreLibraryFilterDesc& dream = filters->getFilter(1);
    EXPECT_STREQ("lut.pgz", dream.m_lut.c_str());
    EXPECT_TRUE(dream.m_useBloom);
    EXPECT_FLOAT_EQ(0.75f, dream.m_bloom);
    EXPECT_FLOAT_EQ(0.25f, dream.m_bloomThreshold);
    // "10; 20; 30; 40" is split at the semicolons, so index 3 holds 40.
    EXPECT_FLOAT_EQ(40.0f, dream.m_hueTarget[3]);
    EXPECT_FLOAT_EQ(3.0f, dream.m_vignettePower);
    EXPECT_FLOAT_EQ(2.0f, dream.m_fadeOut);
    // fadeIn keeps its 0.5 beside a given fadeOut of 2: defaults apply field by field, not to a
    // filter as a whole.
    EXPECT_FLOAT_EQ(0.5f, dream.m_fadeIn);
}

using dreUberPostProcessElementTest = InitialiseTest::KitFixture;

// The settings' 112 properties in their order, their indices consecutive
// from the engine's ordered list; the debug-states type adds none.
TEST_F(dreUberPostProcessElementTest, TheSettingsRegisterTheirPropertiesInOrder)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    const PSSG::PElement& settings = dreUberPostProcess::s_element;
    // Comparing addresses shows that the name leads to the class's own static element and not to
    // another one of the same name.
    EXPECT_EQ(&settings, PSSG::PElement::tokeniseElement("UberPostProcess"));
    EXPECT_EQ(&dreUberPostProcessWithDebugStates::s_element,
              PSSG::PElement::tokeniseElement("UberPostProcessWithDebugStates"));
    EXPECT_EQ(&settings, dreUberPostProcessWithDebugStates::s_element.getParent());
    // The count covers a type's own attributes without the inherited ones: 0 here against the
    // parent's 112. Lookup by name does climb to the parent, as the findAttribute check on
    // "layerID" shows.
    EXPECT_EQ(0, dreUberPostProcessWithDebugStates::s_element.getAttributeCountOfType());
    ASSERT_EQ(112, settings.getAttributeCountOfType());
    const PSSG::PAttributeDefinition* attributes = settings.getAttributes();
    // The start is read, not fixed; it only has to differ from 0, with each later property one
    // higher. If the first index were 200, the last property, entry 111, would have 311.
    const int32_t first = *attributes[0].m_index;
    EXPECT_NE(0, first);
    for (int32_t i = 0; i < 112; ++i)
        EXPECT_EQ(first + i, *attributes[i].m_index) << attributes[i].m_name;
    // A sample that includes both ends of the list. A property added or dropped ahead of a sampled
    // row would shift that row's name and fail here.
    struct Row
    {
        int32_t index;
        const char* name;
        int32_t kind;
    };
    for (const Row& row : {Row{0, "ColorGradingUsed", 1}, Row{1, "ColorGradingTexturePath", 2}, Row{12, "FogColor", 5},
                           Row{40, "SSAOCrisness2", 3}, Row{48, "HatchingThreshold", 6}, Row{98, "VignetteColor", 5},
                           Row{110, "FadeOut", 3}, Row{111, "layerID", 1}})
    {
        EXPECT_STREQ(row.name, attributes[row.index].m_name);
        EXPECT_EQ(row.kind, attributes[row.index].m_kind) << row.name;
    }
    EXPECT_EQ(&attributes[111], dreUberPostProcessWithDebugStates::s_element.findAttribute("layerID"));

    // The light behaviour is a component with its intensity and its effect.
    const PSSG::PElement& behavior = dreLightBehavior::s_element;
    EXPECT_EQ(&behavior, PSSG::PElement::tokeniseElement("LightBehavior"));
    EXPECT_EQ(&wacComponent::s_element, behavior.getParent());
    ASSERT_EQ(2, behavior.getAttributeCountOfType());
    EXPECT_STREQ("intensity", behavior.getAttributes()[0].m_name);
    EXPECT_EQ(3, behavior.getAttributes()[0].m_kind);
    EXPECT_STREQ("intensityEffect", behavior.getAttributes()[1].m_name);
    EXPECT_EQ(2, behavior.getAttributes()[1].m_kind);
    EXPECT_EQ(*behavior.getAttributes()[0].m_index + 1, *behavior.getAttributes()[1].m_index);
    PSSG::terminate();
}
} // namespace
