// dnoLightProbeVolumeTest.cpp
// Light-probe volumes in a test level: probe counts and their limits (a
// spacing of 0, a density that is not a number), the file forms and their
// defaults in both database forms, the editor's description, clones, the
// volume textures by name in the resource database, the sampling constants
// and the editor drawing.
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Tarvel;

namespace
{
// The tests set up a volume of known size and density, then compare its counts, stored settings,
// texture links and drawn shapes with worked values. Size is a half-edge and density counts probes
// per 100 units, so the two together give the probe count on an axis, which sampling and drawing
// build on. Settings arrive by three routes: direct setters, the editor's property accessors,
// which clamp, and files, which have defaults of their own. Time entries hang below a volume and
// hold the links to its textures, which live in a separate resource database.
class dnoLightProbeVolumeTest : public wgaTest::ProbeFixture
{
protected:
    dnoLightProbeVolume* volume(const char* name, float sx = 1.0f, float sy = 1.0f, float sz = 1.0f)
    {
        return probe<dnoLightProbeVolume>(name, sx, sy, sz);
    }
    dnoLightProbeVolumeEntry* entry(dnoLightProbeVolume& owner, const char* name, float time)
    {
        // The qualified name is needed: this class's entry hides the fixture's template of the
        // same name, and an unqualified call would find only the member without template
        // arguments. The same holds for property below.
        return ProbeFixture::entry<dnoLightProbeVolumeEntry>(owner, name, time);
    }
    static const PSSG::PPropertyAccessor& property(const char* name)
    {
        return ProbeFixture::property(&dnoLightProbeVolume::s_element, name);
    }
};

TEST_F(dnoLightProbeVolumeTest, ProbeCountsRoundAndStayWithinTheirLimits)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The count is twice the half-edge, divided by 100, times the density, rounded and held
    // between 1 and 2048. With half-edges (500, 500, 100) a density of 2 gives 20, 20 and 4; 0.16
    // gives 1.6 and 0.32, so 2 and 1; 1000 gives 10000, cut to 2048, and 2000, which fits.
    // Not-a-number has to end at 1, since converting it to an integer directly is undefined.
    const struct
    {
        float m_density;
        int32_t m_expected[3];
    } cases[] = {
        {2.0f, {20, 20, 4}},        {0.02f, {1, 1, 1}}, // the default of a new volume
        {0.0f, {1, 1, 1}},          {1000.0f, {2048, 2048, 2000}},
        {1e9f, {2048, 2048, 2048}}, {infinity, {2048, 2048, 2048}},
        {nan, {1, 1, 1}},           {0.16f, {2, 2, 1}}, // 1.6 and 0.32
        {0.14f, {1, 1, 1}},                             // 1.4
        {0.005f, {1, 1, 1}},
    };
    dnoLightProbeVolume* box = volume("box", 500.0f, 500.0f, 100.0f);
    for (const auto& c : cases)
    {
        // Straight into the field, as a file may hold it.
        box->setDensity(PSSG::PVector4{c.m_density, c.m_density, c.m_density, 0.0f});
        for (uint32_t axis = 0; axis < 3; ++axis)
            EXPECT_EQ(c.m_expected[axis], box->getProbeCount(axis)) << c.m_density << " axis " << axis;
    }

    box->setDensity(PSSG::PVector4{2.0f, 2.0f, 2.0f, 0.0f});
    float resolution[3] = {};
    // Accessor arguments run in opposite orders: a getter takes the destination first and the
    // object second, a setter the object first and the value second. Both return 0 on success.
    ASSERT_EQ(0, property("Resolution").m_getter(resolution, box, 0));
    EXPECT_FLOAT_EQ(4.0f, resolution[2]);
    uint32_t probes = 0;
    ASSERT_EQ(0, property("NumberOfProbes").m_getter(&probes, box, 0));
    // 20 * 20 * 4 probes, the product of the three counts.
    EXPECT_EQ(1600u, probes);

    // A spacing of 0 from the editor: an infinite density, 2048 probes, and
    // the product saturates instead of wrapping.
    const float spacing[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(0, property("DistanceBetweenProbes").m_setter(box, spacing, 0));
    EXPECT_EQ(2048, box->getProbeCount(1));
    ASSERT_EQ(0, property("NumberOfProbes").m_getter(&probes, box, 0));
    // The full product is 2048 cubed, or 2 to the 33rd, which in 32 bits would wrap to exactly 0.
    // A full volume would then report no probes, hence the largest value instead.
    EXPECT_EQ(0xFFFFFFFFu, probes);
    // Distance is the reciprocal of density: 50 stores 1/50 = 0.02 and 100 stores 0.01, which the
    // getter turns back into 100. The -1 would give a density of -1 and is held at 0.
    const float wide[3] = {50.0f, 100.0f, -1.0f};
    ASSERT_EQ(0, property("DistanceBetweenProbes").m_setter(box, wide, 0));
    EXPECT_FLOAT_EQ(0.02f, box->getDensity().x);
    EXPECT_FLOAT_EQ(0.0f, box->getDensity().z) << "negative densities become 0";
    float read[3] = {};
    ASSERT_EQ(0, property("DistanceBetweenProbes").m_getter(read, box, 0));
    EXPECT_FLOAT_EQ(100.0f, read[1]);
}

TEST_F(dnoLightProbeVolumeTest, BothFileFormsKeepTheSettingsAndFillWhatIsAbsent)
{
    dnoLightProbeVolume* probes = volume("probes", 300.0f, 300.0f, 300.0f);
    // The components differ from one another here and in the fades, so a reader that mixed up the
    // axes would be noticed.
    probes->setDensity(PSSG::PVector4{0.5f, 0.25f, 1.0f, 0.0f});
    probes->setNumberOfBounces(3);
    probes->setNoDayNightCycle(true);
    probes->setPriority(42);
    probes->setFadeMin(PSSG::PVector4{0.1f, 0.2f, 0.3f, 0.0f});
    probes->setFadeMax(PSSG::PVector4{0.4f, 0.5f, 0.6f, 0.0f});
    probes->setAmbientTopColor(PSSG::PVector4{0.1f, 0.2f, 0.3f, 0.0f});
    probes->setAmbientTopIntensity(0.5f);
    probes->setAmbientBottomIntensity(0.25f);
    probes->setCullingDistance(900.0f);
    entry(*probes, "noon", 12.0f);
    // The same expectations run over both forms, since each has its own way of writing and reading
    // the fields. The streamed value of binary tells which one failed.
    for (const bool binary : {true, false})
    {
        PSSG::PDatabase copy("copy", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(copy, save(binary))) << binary;
        auto* loaded = static_cast<dnoLightProbeVolume*>(copy.link("probes"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_FLOAT_EQ(0.25f, loaded->getDensity().y);
        EXPECT_EQ(3u, loaded->getNumberOfBounces());
        EXPECT_TRUE(loaded->getNoDayNightCycle());
        EXPECT_EQ(42, loaded->getPriority());
        EXPECT_FLOAT_EQ(0.2f, loaded->getFadeMin().y);
        EXPECT_FLOAT_EQ(0.6f, loaded->getFadeMax().z);
        EXPECT_FLOAT_EQ(0.3f, loaded->getAmbientTopColor().z);
        EXPECT_FLOAT_EQ(0.5f, loaded->getAmbientTopIntensity()) << binary;
        EXPECT_FLOAT_EQ(0.25f, loaded->getAmbientBottomIntensity()) << binary;
        EXPECT_FLOAT_EQ(900.0f, loaded->getCullingDistance());
        ASSERT_EQ(1u, loaded->getEntryCount());
        EXPECT_FLOAT_EQ(12.0f, loaded->getEntry(0)->getTime());
    }

    // What older or hand-made files lack.
    const std::string text = save(false);
    // An empty replacement takes the attribute out of the text altogether, which is not the same
    // as storing an empty or zero value.
    const struct
    {
        const char* m_attribute;
        const char* m_replacement;
    } edits[] = {{"Density", ""}, {"numberOfBounces", ""}, {"NoDayNightCycle", ""}, {"EntryCount", ""},
                 {"fadeMin", ""}, {"cullingDistance", ""}, {"LightHelperLayer", ""}};
    // The edits pile up on a copy, so text stays complete for the single-attribute changes further
    // down.
    std::string bare = text;
    for (const auto& edit : edits)
        bare = setAttribute(bare, edit.m_attribute, edit.m_replacement);
    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(copy, bare));
    auto* loaded = static_cast<dnoLightProbeVolume*>(copy.link("probes"));
    ASSERT_NE(nullptr, loaded);
    // Reading a file sets absent fields to the file's own defaults and does not keep what the
    // constructor stored. Density therefore becomes 0, which still counts as one probe per axis
    // because of the lower limit.
    EXPECT_FLOAT_EQ(0.0f, loaded->getDensity().x) << "not the constructor's 0.02";
    EXPECT_EQ(1, loaded->getProbeCount(0));
    EXPECT_EQ(1u, loaded->getNumberOfBounces());
    EXPECT_FALSE(loaded->getNoDayNightCycle());
    // Without its count the volume ends up with no entries, although it was saved with "noon"; the
    // attribute decides how many are expected.
    EXPECT_EQ(0u, loaded->getEntryCount());
    EXPECT_FLOAT_EQ(0.0f, loaded->getFadeMin().x);
    EXPECT_FLOAT_EQ(-1.0f, loaded->getCullingDistance());
    EXPECT_EQ(0, loaded->getLightHelperLayer());

    // The leading space belongs to the replacement, because it stands in for the whole attribute
    // together with its separator. Zero and negative bounce counts both load as 1.
    for (const char* bounces : {R"( numberOfBounces="0")", R"( numberOfBounces="-3")"})
    {
        PSSG::PDatabase few("few", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(few, setAttribute(text, "numberOfBounces", bounces)));
        EXPECT_EQ(1u, static_cast<dnoLightProbeVolume*>(few.link("probes"))->getNumberOfBounces()) << bounces;
    }
    PSSG::PDatabase more("more", nullptr);
    // One entry was saved but two are announced. A count that the file cannot satisfy fails the
    // load, instead of leaving a volume with a missing entry.
    EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, load(more, setAttribute(text, "EntryCount", R"( EntryCount="2")")));
}

TEST_F(dnoLightProbeVolumeTest, TheEditorDescriptionClampsWhatItStores)
{
    dnoLightProbeVolume* probes = volume("probes");
    // One value above the range, one below and one inside it: 1.5 is stored as 1, -0.2 as 0 and
    // 0.5 unchanged. The positive side goes to the fade maximum and the negative side to the
    // minimum.
    const float fade[3] = {1.5f, -0.2f, 0.5f};
    ASSERT_EQ(0, property("FadeXYZPositive").m_setter(probes, fade, 0));
    EXPECT_FLOAT_EQ(1.0f, probes->getFadeMax().x);
    EXPECT_FLOAT_EQ(0.0f, probes->getFadeMax().y);
    EXPECT_FLOAT_EQ(0.5f, probes->getFadeMax().z);
    ASSERT_EQ(0, property("FadeXYZNegative").m_setter(probes, fade, 0));
    EXPECT_FLOAT_EQ(1.0f, probes->getFadeMin().x);
    // 0xFFFFFFFD is the bit pattern of -3 in a signed 32-bit integer. It must end at 1 like the 0
    // does, and not pass as some four thousand million bounces.
    for (const uint32_t bounces : {0u, 0xFFFFFFFDu})
    {
        ASSERT_EQ(0, property("NumberOfBounces").m_setter(probes, &bounces, 0));
        EXPECT_EQ(1u, probes->getNumberOfBounces()) << bounces;
    }
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(0, property("AmbientLightBottomColor").m_setter(probes, colour, 0));
    float read[4] = {};
    ASSERT_EQ(0, property("AmbientLightBottomColor").m_getter(read, probes, 0));
    EXPECT_FLOAT_EQ(0.75f, read[2]);
    const PSSG::PPropertyDefinition* definition =
        PSSG::PPropertyDefinition::s_findDefinition(&dnoLightProbeVolume::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("LightProbeVolume", definition->m_description);
    // The count is fixed on purpose of comparison: adding or removing a property of the
    // description means changing this number as well.
    EXPECT_EQ(16u, definition->m_propertyCount);
    EXPECT_EQ(nullptr, property("EntryCount").m_setter) << "read-only";
}

TEST_F(dnoLightProbeVolumeTest, ClonesCopyTheSettingsButNotTheEntriesOrTheFade)
{
    dnoLightProbeVolume* probes = volume("probes", 2.0f, 2.0f, 2.0f);
    probes->setDensity(PSSG::PVector4{3.0f, 3.0f, 3.0f, 0.0f});
    probes->setAmbientTopIntensity(0.5f);
    // The version and the fade weight are run-time state. They are touched before cloning so that
    // the zeros expected from the copy show a fresh start.
    probes->getEditableResource().setVersion(5);
    probes->updateFadeWeight(1.0f, 1, -1.0f);
    dnoLightProbeVolumeEntry* bake = entry(*probes, "bake", 7.0f);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // Cloned with a null database, so the test keeps the copies by pointer and deletes them itself
    // at the end.
    auto* copy = static_cast<dnoLightProbeVolume*>(probes->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_FLOAT_EQ(3.0f, copy->getDensity().x);
    EXPECT_FLOAT_EQ(0.5f, copy->getAmbientTopIntensity());
    // The half-edge is the scale held in the local matrix, so the first row's x of 2 shows that
    // the size came along.
    EXPECT_FLOAT_EQ(2.0f, copy->getLocalMatrix().m_rows[0].x) << "the node's data";
    EXPECT_EQ(0u, copy->getEntryCount());
    EXPECT_EQ(0.0f, copy->getFadeWeight());
    EXPECT_EQ(0u, copy->getEditableResource().getVersion());
    auto* entryCopy = static_cast<dnoLightProbeVolumeEntry*>(bake->clone(nullptr, &result));
    ASSERT_NE(nullptr, entryCopy);
    EXPECT_FLOAT_EQ(7.0f, entryCopy->getTime());
    delete entryCopy;
    delete copy;
}

TEST_F(dnoLightProbeVolumeTest, BindingLinksTheVolumeTexturesByTextureThenEntry)
{
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    dnoLightProbeVolume* probes = volume("probes");
    probes->getEditableResource().setVersion(2);
    // The three entries get indices 0, 1 and 2, and the texture names below end in such an index.
    // The time only serves as the entry's name and sort of day.
    for (float time : {6.0f, 12.0f, 18.0f})
        entry(*probes, std::to_string(int(time)).c_str(), time);
    PSSG::PDatabase* resources = resourceDatabaseOf(*probes);
    ASSERT_NE(nullptr, resources);
    // A find result of 0 means that the name starts with this prefix; whatever follows is left
    // open.
    EXPECT_EQ(0u, std::string(resources->getName()).find("lightprobevol-streaming-")) << resources->getName();
    char name[256];
    // The first number is the texture's, the second the entry's. Swapping them would link the
    // textures of one entry to another.
    dnoLightProbeVolumeEntry::s_formatTextureName(1, 2, name);
    EXPECT_STREQ("TextureLightProbeVolume_1_2", name);
    auto* texture = wgaTest::detail::addObject<PSSG::PTexture3D>(*resources, &PSSG::PTexture3D::s_element, name);
    ASSERT_NE(nullptr, texture);
    // This name fits texture 0 of entry 2, but the object is a cube map. Linking has to check the
    // type as well as the name, or a cube map would be used as a volume texture.
    ASSERT_NE(nullptr, wgaTest::detail::addObject<PSSG::PCubeMapTexture>(*resources, &PSSG::PCubeMapTexture::s_element,
                                                                         "TextureLightProbeVolume_0_2"));

    // Initialising succeeds even though most of the textures do not exist yet; the missing ones
    // simply stay null.
    EXPECT_TRUE(probes->initializeResources());
    const dnoLightProbeVolumeEntry* last = probes->getVolumeEntry(2);
    EXPECT_EQ(texture, last->getTexture(1));
    EXPECT_EQ(nullptr, last->getTexture(0)) << "not a volume texture";
    EXPECT_EQ(nullptr, probes->getVolumeEntry(1)->getTexture(1));
    // Both bits of the mask have to be set, so the result is compared with the mask and not just
    // tested for being nonzero.
    EXPECT_EQ(0x0C, texture->getBindFlags() & 0x0C) << "linking marks the capture too";
    EXPECT_TRUE(texture->isEditorOnlyData());
    EXPECT_STREQ("lightProbeTextureBlock(Editor)", texture->getMemoryBlockName());

    // Creation fills the empty links it can: the name taken by a cube map
    // stays empty.
    probes->getVolumeEntry(2)->createTexture(resources->getID(), 2);
    EXPECT_EQ(nullptr, last->getTexture(0));
    // An existing link is left as it was, so creating again does not replace a texture that
    // already holds data.
    EXPECT_EQ(texture, last->getTexture(1));
    ASSERT_NE(nullptr, last->getTexture(2));
    EXPECT_EQ(last->getTexture(2), resources->link("TextureLightProbeVolume_2_2"));
    // Releasing also takes the texture out of the resource database, so its name can no longer be
    // linked. The pointer in texture must not be used after this.
    probes->getVolumeEntry(2)->releaseTexture();
    EXPECT_EQ(nullptr, resources->link("TextureLightProbeVolume_1_2"));
}

TEST_F(dnoLightProbeVolumeTest, SamplingConstantsComeFromTheTextureOrTheProbeCounts)
{
    dnoLightProbeVolume* probes = volume("probes", 100.0f, 100.0f, 100.0f);
    probes->setDensity(PSSG::PVector4{2.0f, 1.0f, 0.5f, 0.0f}); // (4, 2, 1) probes
    probes->setFadeMin(PSSG::PVector4{0.2f, 0.0f, 0.0f, 0.0f});
    probes->setFadeMax(PSSG::PVector4{0.6f, 0.0f, 1.0f, 0.0f});
    PSSG::PVector4 centre;
    PSSG::PVector4 extent;
    probes->getFadeTextureBounds(true, centre, extent); // no entry: the counts
    // With 4 probes on x a texel is 0.25 wide and half of one 0.125. The fades differ by 0.6 - 0.2
    // = 0.4, which weighs 0.75 against 0.9999: 0.3 + 0.59994 = 0.89994, with an extent of 0.05. On
    // y the difference is 0, which leaves 0.9999; on z it is 1 with a single probe, which leaves
    // half a texel, 0.5.
    EXPECT_FLOAT_EQ((1.0f - 0.25f) * 0.4f + 0.9999f * 0.6f, centre.x);
    EXPECT_FLOAT_EQ(0.4f * 0.125f, extent.x);
    EXPECT_FLOAT_EQ(0.9999f, centre.y);
    EXPECT_FLOAT_EQ(0.5f, extent.z);

    PSSG::PVector4 first;
    PSSG::PVector4 second;
    dnoLightProbeVolume::s_getFadeFactors(PSSG::PVector4{0.25f, 0, 0, 0}, PSSG::PVector4{0.25f, 0, 0, 0}, first,
                                          second);
    EXPECT_FLOAT_EQ(2.0f, first.x);
    EXPECT_FLOAT_EQ(-1.0f, second.x);
    // The y inputs are both 0, and the factor is still a finite 1, so an axis without a fade needs
    // no special treatment by the caller.
    EXPECT_FLOAT_EQ(1.0f, first.y);
}

// The selected drawing puts a sphere on every probe; a volume with millions
// of probes ends with the drawing queue instead of walking them all.
TEST_F(dnoLightProbeVolumeTest, TheEditorDrawsProbesUpToTheQueue)
{
    dnoLightProbeVolume* probes = volume("probes", 100.0f, 100.0f, 100.0f);
    probes->setDensity(PSSG::PVector4{1.0f, 1.0f, 0.5f, 0.0f}); // (2, 2, 1)
    entry(*probes, "bake", 12.0f);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    draw->clearFrame();
    ASSERT_TRUE(amaMainObjects::s_drawVisualSelected(probes, nullptr));
    // Three shapes come before the probes, and 2 * 2 * 1 spheres follow, so the first probe is at
    // index 3.
    ASSERT_EQ(3u + 4u, draw->getPrimitiveCount());
    const dtoDebugDrawPrimitive* probe = draw->getPrimitive(3);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_SPHERE, probe->m_kind);
    // The box runs from -100 to 100. Two probes on x make cells 100 wide with centres at -50 and
    // 50, while the single one on z sits in the middle at 0.
    EXPECT_FLOAT_EQ(-50.0f, probe->m_points[0].x);
    EXPECT_FLOAT_EQ(0.0f, probe->m_points[0].z);
    EXPECT_FLOAT_EQ(25.0f, probe->m_size) << "a quarter of the 100-unit spacing";

    draw->clearFrame();
    // The counts are cut to 2048 per axis, still more than eight thousand million probes. The loop
    // has to stop once the queue is full, or this call would practically not return.
    probes->setDensity(PSSG::PVector4{1e6f, 1e6f, 1e6f, 0.0f});
    probes->drawEditorDetail();
    EXPECT_EQ(dtoDebugDrawManager::c_maxPrimitives, draw->getPrimitiveCount());
    draw->clearFrame();

    draw->clearFrame();
    // The unselected drawing returns false and yet queues two shapes, so the return value does not
    // tell whether something was drawn.
    ASSERT_FALSE(amaMainObjects::s_drawVisual(probes, nullptr));
    ASSERT_EQ(2u, draw->getPrimitiveCount());
    EXPECT_FLOAT_EQ(192.0f, draw->getPrimitive(1)->m_colour[1]);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, draw->getPrimitive(1)->m_kind);
    draw->clearFrame();
}

} // namespace
