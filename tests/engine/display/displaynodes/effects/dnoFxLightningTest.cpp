// dnoFxLightningTest.cpp
// Lightning bolts: the 52-byte block, the bolt's geometry (counts, order,
// envelope) and its noise; the settings files; bolts in a level: binding,
// the emitter, the per-frame update that keeps the given ends, files and
// clones, gameplay creation and the editor's settings saves.
#include "engine/display/displaynodes/effects/dnoFxLightning.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoShaderClocks.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "tests/engine/display/displaynodes/effects/dnoEffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// ---- The bolt's geometry ------------------------------------------------------------------

dnoBoltConstants boltAlongX(float length, float displacement = 100.0f)
{
    // Both ends share y -3 and z 7, so a y or z offset in the generated points can only come from
    // displacement or radius. The start lies away from the origin, which exposes geometry that
    // forgets to add it. Segments are 100 long: a length of 450 gives four.
    dnoBoltConstants c;
    c.segmentLength = 100.0f;
    c.frequency = 500.0f;
    c.speed = 1000.0f;
    c.displacement = displacement;
    c.radius = 20.0f;
    c.start[0] = 10.0f;
    c.start[1] = -3.0f;
    c.start[2] = 7.0f;
    c.end[0] = 10.0f + length;
    c.end[1] = -3.0f;
    c.end[2] = 7.0f;
    c.phase = 1234.5f;
    return c;
}

// The constants go through the written block and not straight into the generator, because the
// block is the generator's only input. A slip in the byte layout therefore also fails the geometry
// tests that use this helper.
std::unique_ptr<dnoBoltGeometry> generate(const dnoBoltConstants& constants)
{
    uint8_t block[c_boltConstantsSize];
    writeBoltConstants(constants, block);
    auto geometry = std::make_unique<dnoBoltGeometry>();
    generateBolt(block, *geometry);
    return geometry;
}

// The size follows from the fields: six scalars, three floats for each end and the phase make 13
// values of four bytes, 52 in all. The offsets 0, 20 and 48 pin the first, the sixth and the last
// of them.
TEST(dnoFxLightningBoltTest, TheBlockIsLittleEndianInTheStatedOrder)
{
    dnoBoltConstants c = boltAlongX(50.0f);
    c.segmentLength = 1.0f;
    c.fullSize = 2;
    c.phase = -2.0f;
    uint8_t block[c_boltConstantsSize];
    // The fill makes skipped bytes visible. An integer 2 needs three zero bytes after the 02, and
    // a writer that left them alone would leave 0xCD there.
    std::memset(block, 0xCD, sizeof(block));
    writeBoltConstants(c, block);
    // As IEEE floats 1.0 is 0x3F800000 and -2.0 is 0xC0000000, so with the lowest byte first the
    // distinguishing bytes come last.
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    const uint8_t two[4] = {0x02, 0x00, 0x00, 0x00};
    const uint8_t minusTwo[4] = {0x00, 0x00, 0x00, 0xC0};
    EXPECT_EQ(0, std::memcmp(block + 0, one, 4)) << "segmentLength first";
    EXPECT_EQ(0, std::memcmp(block + 20, two, 4)) << "fullSize as an integer";
    EXPECT_EQ(0, std::memcmp(block + 48, minusTwo, 4)) << "the phase last";
    const dnoBoltConstants back = readBoltConstants(block);
    // This compares raw memory, so each value must survive the round trip bit for bit. A field
    // added to the struct has to be both written and read back, or the comparison fails here.
    EXPECT_EQ(0, std::memcmp(&back, &c, sizeof(c)));
    EXPECT_EQ(52u, c_boltConstantsSize);
}

TEST(dnoFxLightningBoltTest, SegmentsVerticesAndIndicesFollowTheLength)
{
    // The count is the length divided by 100, rounded down and held within 1 to 64. So 50 still
    // gets one segment, 450 gets four, and 10000, which would need 100, stops at 64.
    struct Case
    {
        float m_length;
        uint32_t m_segments;
    } cases[] = {{50.0f, 1}, {100.0f, 1}, {450.0f, 4}, {6400.0f, 64}, {10000.0f, 64}};
    for (const Case& test : cases)
    {
        const auto bolt = generate(boltAlongX(test.m_length));
        // Five runs each hold one point more than there are segments. For 450 that is 5 * (4 + 1)
        // = 25 vertices and 24 * 4 = 96 indices; at 64 segments it gives the maxima 325 and 1536
        // checked below.
        EXPECT_EQ(5 * (test.m_segments + 1), bolt->m_vertexCount) << test.m_length;
        EXPECT_EQ(24 * test.m_segments, bolt->m_indexCount) << test.m_length;
        // The distance between runs in the vertex array changes with the segment count, so indices
        // built with a fixed stride would reach past the end on short bolts.
        for (uint32_t i = 0; i < bolt->m_indexCount; ++i)
            ASSERT_LT(bolt->m_indices[i], bolt->m_vertexCount) << test.m_length;
    }
    EXPECT_EQ(325u, c_boltMaxVertices);
    EXPECT_EQ(1536u, c_boltMaxIndices);
    // Out-of-range ratios are clamped, never converted as they are.
    EXPECT_EQ(64u, boltSegmentCount(500.0f, 0.0f));
    // NaN fails every ordered comparison, so the clamp has to be written so that it still ends at
    // 1. Converting NaN or a float that is too large to an integer is undefined in C++, which is
    // why the limits must apply before the conversion.
    EXPECT_EQ(1u, boltSegmentCount(500.0f, std::nanf("")));
    EXPECT_EQ(1u, boltSegmentCount(500.0f, -10.0f));
    EXPECT_EQ(64u, boltSegmentCount(1e30f, 1.0f));
}

TEST(dnoFxLightningBoltTest, TheEndsStayPutAndTheMiddleMoves)
{
    const dnoBoltConstants c = boltAlongX(400.0f);
    const auto bolt = generate(c);
    // Vertices are stored run by run, the centre run first, so point i of run r sits at r * points
    // + i. A length of 400 gives four segments and five points per run.
    const uint32_t points = bolt->m_vertexCount / 5;
    ASSERT_EQ(5u, points);
    for (uint32_t k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(c.start[k], bolt->m_positions[0][k]) << "first centre vertex";
        EXPECT_FLOAT_EQ(c.end[k], bolt->m_positions[points - 1][k]) << "last centre vertex";
    }
    // The middle point leaves the straight line between the ends.
    const float* middle = bolt->m_positions[points / 2];
    // The bolt lies along x, so these two differences are pure displacement. The phase is fixed in
    // boltAlongX, which makes the noise, and so this check, the same on each run.
    EXPECT_GT(std::fabs(middle[1] - c.start[1]) + std::fabs(middle[2] - c.start[2]), 1.0f);

    // Without displacement the centre line is the straight segment, and the
    // side runs sit the radius away from it.
    const dnoBoltConstants still = boltAlongX(400.0f, 0.0f);
    const auto straight = generate(still);
    for (uint32_t i = 0; i < points; ++i)
    {
        EXPECT_NEAR(still.start[0] + 100.0f * float(i), straight->m_positions[i][0], 1e-3f) << i;
        EXPECT_NEAR(still.start[1], straight->m_positions[i][1], 1e-3f) << i;
        for (uint32_t run = 1; run < 5; ++run)
        {
            // The side runs stand off across the bolt. For a bolt along x that leaves only y and z
            // to measure, and their distance must be the full radius at the end points too.
            const float* side = straight->m_positions[run * points + i];
            const float* centre = straight->m_positions[i];
            const float dy = side[1] - centre[1];
            const float dz = side[2] - centre[2];
            EXPECT_NEAR(still.radius, std::sqrt(dy * dy + dz * dz), 1e-3f) << run << " " << i;
        }
        // u: 0.5 on the centre, 0 on the plus runs, 1 on the minus runs; v
        // grows with the length.
        const float u[5] = {0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
        for (uint32_t run = 0; run < 5; ++run)
        {
            EXPECT_FLOAT_EQ(u[run], straight->m_texCoords[run * points + i][0]);
            // v is the distance along the bolt times 0.001, not a 0 to 1 share of it: the last of
            // the five points, at 400, has v 0.4. A longer bolt thus repeats the texture instead
            // of stretching it.
            EXPECT_NEAR(400.0f * float(i) / 4.0f * 0.001f, straight->m_texCoords[run * points + i][1], 1e-6f);
        }
    }
    // The first segment's ribbons as stated: (S1,1 C1 S1,0) (S1,0 C1 C0) ...
    const uint32_t first[8] = {1 * points + 1, 1, 1 * points + 0, 1 * points + 0, 1, 0, 1, 2 * points + 1};
    // With five points per run the expected start is 6 1 5, 5 1 0, 1 11. Below, entry 12 is 16, a
    // vertex of run 3, and the segment's last entry, 23, is 20, the first vertex of run 4.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(first[i], straight->m_indices[i]) << i;
    EXPECT_EQ(3 * points + 1, straight->m_indices[12]);
    EXPECT_EQ(4 * points + 0, straight->m_indices[23]);
}

TEST(dnoFxLightningBoltTest, ABoltAlongTheUpAxisStaysFinite)
{
    // Only z differs between the ends, so the bolt runs parallel to the up axis. A sideways
    // direction taken from a cross product with that axis would have zero length here, and
    // normalising it would put NaN into the positions.
    dnoBoltConstants c = boltAlongX(0.0f);
    c.end[2] = c.start[2] + 300.0f;
    const auto bolt = generate(c);
    for (uint32_t i = 0; i < bolt->m_vertexCount; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            ASSERT_TRUE(std::isfinite(bolt->m_positions[i][k])) << i;
}

TEST(dnoFxLightningBoltTest, TheNoiseHashesIntegersWithWrappingArithmetic)
{
    // ((m (m m 19379 + 819233) - 881360749) & 0x7FFFFFFF) / 2^30 - 1, m = j ^ (j << 13).
    const struct
    {
        // For 0 the product vanishes and -881360749 masked to 31 bits is 2147483648 - 881360749 =
        // 1266122899, which maps to about 0.179. Larger values overflow 32 bits, and signed
        // overflow is undefined in C++, so the wrapping has to be done on unsigned numbers.
        int32_t m_value;
        uint32_t m_masked;
    } cases[] = {{0, 1266122899u}, {1, 1542163559u}, {-1, 332526783u}, {12345, 1326857559u}};
    for (const auto& test : cases)
        EXPECT_FLOAT_EQ(float(test.m_masked) / 1073741824.0f - 1.0f, lightningHash(test.m_value)) << test.m_value;
    // The noise argument is fixed point with 16 fractional bits. On a whole number the blend
    // weight is zero, so the result must equal the hash exactly. 32767 and -32768 are the
    // outermost whole parts that a 32-bit argument can hold.
    for (int32_t k : {0, 1, -1, 7, -300, 32767, -32768})
        EXPECT_EQ(lightningHash(k), lightningNoise(k * 65536)) << k;
    // Half-way the cosine weight is one half.
    EXPECT_NEAR(0.5f * (lightningHash(3) + lightningHash(4)), lightningNoise(3 * 65536 + 32768), 1e-6f);
    // The step is not a multiple of 65536, so the roughly 400 samples land at many different
    // fractions between whole numbers, on both sides of zero.
    for (int32_t argument = -2000000; argument < 2000000; argument += 9973)
    {
        const float n = lightningNoise(argument);
        ASSERT_TRUE(n >= -1.0f && n < 1.0f) << argument;
    }
}

// ---- Settings files ---------------------------------------------------------------------------

dnoFxLightningSettings* firstSettings(PSSG::PDatabase* database)
{
    // The iterator is limited to the settings type, which is what makes the cast valid. The object
    // belongs to the database, so the pointer is good only while that database lives.
    PSSG::PDatabaseListableIterator walk(database, &dnoFxLightningSettings::s_element);
    return static_cast<dnoFxLightningSettings*>(walk.next());
}

// The helpers have an order. addBolt binds at once, so the shader and the settings file must be
// registered before it; a bolt bound earlier has no emitter until bindSettings runs again. The
// databases go in the base fixture's TearDown.
class dnoFxLightningTest : public dnoTest::EffectsFixture
{
protected:
    // The forward shader with its technique, reading the bolt's positions
    // and texture coordinates and its colour.
    void addShader()
    {
        // The database is registered under the name the bolt looks for, so binding finds this
        // group as if the real shader file were loaded. A failed ASSERT leaves only this helper;
        // the calling test carries on.
        PSSG::PDatabase* shaders = registered(dnoFxLightning::c_shaderDatabase);
        ASSERT_NE(nullptr, shaders);
        PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(shaders, dnoFxLightning::c_technique, nullptr);
        ASSERT_NE(nullptr, group);
        group->setParameterCount(1);
        // Color is the group's only parameter, four floats in 16 bytes. It therefore has index 0,
        // which the tint test relies on when it reads value 0 of the shader instance.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  group->getParameterDefinitions()[0].set(CommonCore::tvTag("Color"), PSSG::PSHADERPARAM_CONSTANT,
                                                          PSSG::PDATATYPE_FLOAT4, 0, 16, nullptr));
        const struct
        {
            const PSSG::PRenderDataType* m_type;
            uint8_t m_format;
        } streams[] = {{&PSSG::PRenderDataType::s_vertex, PSSG::PDATATYPE_FLOAT3},
                       {&PSSG::PRenderDataType::s_st, PSSG::PDATATYPE_FLOAT2}};
        // The formats must match what the modifier writes for each vertex: three floats of
        // position and two of texture coordinates. Each stream takes its name from its render data
        // type, so the two cannot drift apart.
        for (uint32_t i = 0; i < std::size(streams); ++i)
        {
            PSSG::PShaderStreamDefinition definition;
            definition.set(CommonCore::tvTag(streams[i].m_type->getName()), streams[i].m_format, streams[i].m_type, i,
                           true);
            group->getStreamDefinitions().push_back(definition);
        }
        // The pass masks are rebuilt last, when the parameter, both streams and the pass are all
        // in place.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
        group->rebuildPassMasks();
    }
    // A settings file with displacement displacement.
    dnoFxLightningSettings* addSettings(const char* name, float displacement = 10.0f)
    {
        // A failed registration passes through as null and is recorded by the EXPECT below. The
        // test does not stop here, so callers that go on to use the pointer check it themselves.
        PSSG::PDatabase* database = registered(name);
        auto* settings = database != nullptr ? static_cast<dnoFxLightningSettings*>(database->createAndAddObject(
                                                   &dnoFxLightningSettings::s_element, "settings"))
                                             : nullptr;
        EXPECT_NE(nullptr, settings);
        if (settings != nullptr)
            settings->displacement = displacement;
        return settings;
    }
    // Naming the file only stores the name; bindSettings does the lookup and makes the emitter.
    // With null settings neither is called and the bolt stays unbound, which is enough for the
    // property and drawing tests.
    dnoFxLightning* addBolt(const char* name, const char* settings)
    {
        auto* bolt = add<dnoFxLightning>(&dnoFxLightning::s_element, name, sceneRoot());
        if (bolt != nullptr && settings != nullptr)
        {
            bolt->setSettingsFile(settings);
            bolt->bindSettings();
        }
        return bolt;
    }
};

TEST_F(dnoFxLightningTest, SettingsFilesReadTheOlderSwitchFirstAndSaveTheirFields)
{
    // The older attribute supplies the value only when fullSize is absent. With 2 in the older one
    // and 1 in fullSize the result is 1, and with neither it stays at the default 0.
    struct Case
    {
        const char* m_attributes;
        int32_t m_fullSize;
    } cases[] = {{"responsiveTAA=\"2\"", 2}, {"responsiveTAA=\"2\" fullSize=\"1\"", 1}, {"", 0}};
    for (const Case& test : cases)
    {
        const std::string file = dnoTest::xmlFile(
            std::string("<FxLightingSettings id=\"s\" radius=\"5\" speed=\"7\" ") + test.m_attributes + " />\n");
        PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PSSG::PDatabase> database = dnoTest::loadBytes(file, &result);
        ASSERT_NE(nullptr, database) << result;
        dnoFxLightningSettings* settings = firstSettings(database.get());
        ASSERT_NE(nullptr, settings);
        EXPECT_EQ(test.m_fullSize, settings->fullSize) << test.m_attributes;
        EXPECT_FLOAT_EQ(5.0f, settings->radius);
        EXPECT_FLOAT_EQ(7.0f, settings->speed);
        EXPECT_FLOAT_EQ(100.0f, settings->segmentLength) << "absent: the default";

        // Both forms carry the values back, and never the older switch.
        for (bool binary : {true, false})
        {
            // Each pass saves the database that was first loaded, not the reloaded one, so a loss
            // in the binary form cannot carry over into the text form.
            const std::string saved = dnoTest::saveBytes(database.get(), binary);
            if (!binary)
            {
                EXPECT_EQ(std::string::npos, saved.find("responsiveTAA"));
            }
            std::unique_ptr<PSSG::PDatabase> again = dnoTest::loadBytes(saved, &result);
            ASSERT_NE(nullptr, again) << result;
            dnoFxLightningSettings* back = firstSettings(again.get());
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(test.m_fullSize, back->fullSize);
            EXPECT_FLOAT_EQ(5.0f, back->radius);
        }
    }
    dnoFxLightningSettings* settings = addSettings("edited.pgz");
    ASSERT_NE(nullptr, settings);
    // The setter raises 0.5 to the minimum of 1 and marks the object as changed. saveSettings
    // depends on that mark, so an edit meant to reach the file should go through a setter.
    settings->setSegmentLength(0.5f);
    EXPECT_FLOAT_EQ(1.0f, settings->segmentLength);
    EXPECT_TRUE(settings->m_settingsChanged);
}

TEST_F(dnoFxLightningTest, TheModifierMakesTheBoltFromTheBlock)
{
    // The modifier is found by name in a global registry, the same name the emitter's network
    // uses. Three of its callbacks are tried here on their own, without a bolt or a network:
    // packet size, parameters and processing.
    PSSG::PModifier* modifier = PSSG::PModifier::find(dnoFxLightning::c_modifierName);
    ASSERT_NE(nullptr, modifier);
    EXPECT_TRUE(modifier->isPacketModifier());
    ASSERT_EQ(3u, modifier->getOutputCount()) << "positions, texture coordinates, then the indices";
    EXPECT_EQ(&modifier->getOutputs()[2], modifier->getIndexOutput());
    // The size callback gets no instance and no block, so it can only answer with the worst case:
    // 5 * (64 + 1) vertices and 24 * 64 indices. Space reserved from it fits a bolt of any length.
    PSSG::PModifierPacketSizes sizes{};
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, modifier->getPacketSizeFunction()(nullptr, nullptr, nullptr, &sizes));
    EXPECT_EQ(325u, sizes.m_outputElementCount);
    EXPECT_EQ(1536u, sizes.m_outputIndexCount);
    // Starting from 99 proves that the callback writes the 0 itself when it has no bolt to
    // describe.
    uint32_t size = 99;
    EXPECT_EQ(nullptr, modifier->getParameterFunction()(nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(0u, size) << "no bolt, no block";

    uint8_t block[c_boltConstantsSize];
    writeBoltConstants(boltAlongX(450.0f), block);
    // The outputs have room for the longest bolt, as the packet sizes promise, although this one
    // fills only a small part of them.
    std::vector<float> positions(3 * c_boltMaxVertices);
    std::vector<float> texCoords(2 * c_boltMaxVertices);
    std::vector<uint32_t> indices(c_boltMaxIndices);
    void* const outputs[3] = {positions.data(), texCoords.data(), indices.data()};
    PSSG::PModifierProcessContext context{};
    // Both counts come back in one 64-bit value, vertices in the low half and indices in the high
    // half. A length of 450 gives four segments, hence 25 and 96.
    const uint64_t produced = modifier->getProcessFunction()(block, 0, nullptr, outputs, &context);
    EXPECT_EQ(25u, uint32_t(produced)) << "five runs of five points";
    EXPECT_EQ(96u, uint32_t(produced >> 32));
    const auto bolt = generate(boltAlongX(450.0f));
    // Only the produced part is compared; what follows the 25 vertices and 96 indices in the
    // buffers has no meaning.
    EXPECT_EQ(0, std::memcmp(positions.data(), bolt->m_positions, sizeof(float) * 3 * 25));
    EXPECT_EQ(0, std::memcmp(indices.data(), bolt->m_indices, sizeof(uint32_t) * 96));
}

TEST_F(dnoFxLightningTest, ABoltBindsItsSettingsAndMaterialAndGetsAnEmitter)
{
    // No database is registered as missing.pgz, so binding leaves the bolt without settings. The
    // update must cope with that and hide the bolt rather than read through a null pointer.
    dnoFxLightning* unbound = addBolt("unbound", "missing.pgz");
    ASSERT_NE(nullptr, unbound);
    unbound->updateLightning();
    EXPECT_FALSE(unbound->isVisible()) << "settings not loaded: hidden";
    EXPECT_EQ(nullptr, unbound->getEmitter());

    // This case has to come before addShader, because a registered database stays until the test
    // ends. It separates the two needs of a bolt: the settings are found, yet without the shader
    // no emitter is made.
    ASSERT_NE(nullptr, addSettings("noshader.pgz"));
    dnoFxLightning* noShader = addBolt("noShader", "noshader.pgz");
    EXPECT_NE(nullptr, noShader->getSettings());
    EXPECT_EQ(nullptr, noShader->getEmitter()) << "without the forward shader";

    addShader();
    dnoFxLightningSettings* settings = addSettings("bolt.pgz", 10.0f);
    ASSERT_NE(nullptr, settings);
    settings->fullSize = dnoFxLightningSettings::FULLSIZE_OFF;
    dnoFxLightning* bolt = addBolt("bolt", "bolt.pgz");
    EXPECT_EQ(settings, bolt->getSettings());
    // The settings database holds no material yet, so binding creates one named Material there.
    // When one by that name already exists it is used instead, as the tint test shows.
    ASSERT_NE(nullptr, bolt->getMaterial()) << "made in the settings database";
    EXPECT_STREQ("Material", bolt->getMaterial()->getName());
    EXPECT_STREQ(dnoFxLightning::c_shaderDatabase, bolt->getMaterial()->getEffectFilename());
    EXPECT_FALSE(bolt->isFullSize()) << "\"Off\"";
    ASSERT_NE(nullptr, bolt->getEmitter());
    PSSG::PRenderNode* render = bolt->getEmitter()->getRenderNode();
    ASSERT_NE(nullptr, render);
    // Only the first 19 characters, the length of the prefix, are compared, so the name may carry
    // a suffix.
    EXPECT_EQ(0, std::strncmp("LightningRenderNode", render->getName(), 19));
    EXPECT_TRUE(render->isTransient());
    // The way back from a render node to its bolt matters: s_fillBoltConstants receives only the
    // render node and returns 0 when no bolt owns it.
    EXPECT_EQ(bolt, dnoSceneObject::s_findOwnerSceneObject(render));

    // The switch changes after binding and no new bind follows, so updateLightning has to read it
    // from the shared settings again. Edits to a settings object thus show on bolts already bound
    // to it.
    settings->fullSize = dnoFxLightningSettings::FULLSIZE_AUTO;
    bolt->setInstantiated(true);
    bolt->updateLightning();
    EXPECT_TRUE(bolt->isVisible());
    EXPECT_TRUE(bolt->isFullSize()) << "\"Auto\"";
    // The box: the ends widened by four displacements.
    EXPECT_FLOAT_EQ(-540.0f, bolt->getBoundsMin().x);
    // The default ends lie at x -500 and 500, and four times the displacement of 10 adds 40 on
    // each side. Both ends have y 0, so only the widening is left there, which gives -40.
    EXPECT_FLOAT_EQ(540.0f, bolt->getBoundsMax().x);
    EXPECT_FLOAT_EQ(-40.0f, bolt->getBoundsMin().y);
    EXPECT_FLOAT_EQ(540.0f, render->getBoundsMax().x) << "the render node has the same box";

    uint8_t block[c_boltConstantsSize] = {};
    ASSERT_EQ(c_boltConstantsSize, dnoFxLightning::s_fillBoltConstants(render, block));
    const dnoBoltConstants constants = readBoltConstants(block);
    EXPECT_FLOAT_EQ(10.0f, constants.displacement);
    EXPECT_FLOAT_EQ(-500.0f, constants.start[0]);
    // The phase is (seed + time) * speed, so bolts with equal settings but different seeds move
    // differently. The comparison needs the lightning clock to stand still between filling the
    // block and this line.
    EXPECT_FLOAT_EQ((float(bolt->getSeed()) + dnoShaderClocks::s_getLightningTime()) * settings->speed,
                    constants.phase);
    EXPECT_EQ(0u, dnoFxLightning::s_fillBoltConstants(sceneRoot(), block)) << "no bolt owns it";

    // The render node is in the lists while the bolt is drawn; binding
    // again swaps it for the new emitter's.
    dreRenderNodeCollection list("list");
    bolt->joinCollection(&list);
    ASSERT_TRUE(bolt->isPushed());
    EXPECT_EQ(1u, list.countRenderNode(render));
    // Binding again replaces the emitter while the bolt is in a collection. The list must let go
    // of the old render node in the same step, or it would still point at it once the old emitter
    // is deleted.
    bolt->bindSettings();
    ASSERT_NE(nullptr, bolt->getEmitter());
    PSSG::PRenderNode* rebound = bolt->getEmitter()->getRenderNode();
    EXPECT_EQ(0u, list.countRenderNode(render));
    EXPECT_EQ(1u, list.countRenderNode(rebound));
    // The old emitter is only queued, so its render node was still valid for the lookup in the
    // list above. After processPendingDeletions the pointer in render must not be used any more.
    EXPECT_EQ(1u, m_level->getEmitterDatabase()->getPendingDeletionCount()) << "the old emitter goes later";
    m_level->getEmitterDatabase()->processPendingDeletions();
    EXPECT_EQ(0u, m_level->getEmitterDatabase()->getPendingDeletionCount());

    // The unload step releases the emitter and drops the settings.
    bolt->release();
    // Releasing takes the render node out of the list although the bolt itself has not left the
    // collection. leaveCollection afterwards must therefore work on a bolt that no longer has an
    // emitter.
    EXPECT_EQ(0u, list.countRenderNode(rebound));
    bolt->leaveCollection(&list);
    EXPECT_EQ(nullptr, bolt->getEmitter());
    EXPECT_EQ(nullptr, bolt->getSettings());
    // The bolt is made visible first, so the false below can only come from the frame update. With
    // its settings dropped it counts as unbound again and gets hidden.
    bolt->setVisible(true);
    dreDeferredRenderer::s_updateLightnings(m_database);
    EXPECT_FALSE(bolt->isVisible()) << "the renderer's frame update hides it";
}

TEST_F(dnoFxLightningTest, TheEmittersNetworkMakesTheBoltBetweenTheDrawnEndsAndTakesTheTint)
{
    addShader();
    ASSERT_NE(nullptr, addSettings("bolt.pgz", 10.0f));
    // The settings file's own material, with the bolt's colour.
    auto* material = static_cast<PSSG::PMaterial*>(
        PSSG::PLinkResolver::findDatabase(PSSG::PLinkResolver::findDatabaseIdByName("bolt.pgz"))
            ->createAndAddObject(&PSSG::PMaterial::s_element, "Material"));
    ASSERT_NE(nullptr, material);
    // The parameter has to exist on the material before it can be given a value; a negative result
    // means it could not be added.
    ASSERT_GE(material->addParameter("Color"), 0);
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    ASSERT_TRUE(material->setFloat4("Color", colour));
    // Both counts are taken before the bolt exists, so the end of the test can show that the
    // emitter's objects are gone without knowing how many others the level holds.
    const uint32_t networks = m_database->getObjectCount(&PSSG::PModifierNetwork::s_element);
    const uint32_t shaders = m_database->getObjectCount(&PSSG::PShaderInstance::s_element);

    dnoFxLightning* bolt = addBolt("bolt", "bolt.pgz");
    ASSERT_EQ(material, bolt->getMaterial());
    ASSERT_NE(nullptr, bolt->getEmitter());
    PSSG::PRenderNode* render = bolt->getEmitter()->getRenderNode();
    ASSERT_NE(nullptr, render);
    PSSG::PRenderInstance* first = render->getFirstRenderInstance();
    ASSERT_NE(nullptr, first);
    // The type is checked before the cast, because a render node may hold other kinds of render
    // instance.
    ASSERT_TRUE(first->isTypeOf(&PSSG::PModifierNetworkInstance::s_element));
    auto* instance = static_cast<PSSG::PModifierNetworkInstance*>(first);
    ASSERT_NE(nullptr, instance->getNetwork());
    ASSERT_EQ(1u, instance->getNetwork()->getModifierCount());
    EXPECT_STREQ(dnoFxLightning::c_modifierName, instance->getNetwork()->getModifier(0)->getName());
    EXPECT_TRUE(instance->getNetwork()->isTransient());
    PSSG::PShaderInstance* shader = instance->getShader();
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ(0, bolt->getEmitter()->getShaderColourIndex());
    EXPECT_EQ(0, bolt->getEmitter()->getMaterialColourIndex());
    // The positions reach the shader from the network.
    const PSSG::PRenderStream* positions = nullptr;
    // The network has several dynamic streams, and the position stream is picked by its type
    // rather than by a fixed place in the list.
    for (uint32_t d = 0; d < instance->getDynamicStreamCount(); ++d)
        if (instance->getDynamicStream(d)->getRenderType() == &PSSG::PRenderDataType::s_vertex)
            positions = instance->getDynamicStream(d);
    ASSERT_NE(nullptr, positions);

    PSSG::PGenerationAllocator allocator;
    allocator.init(1 << 16);
    // The last row shows that segments follow the drawn part and not the given length: 1000 from
    // 0.25 to 0.75 leaves 500, hence five segments and not ten.
    const struct
    {
        float m_length;
        float m_startFraction;
        float m_endFraction;
        uint32_t m_segments;
    } cases[] = {
        {450.0f, 0.0f, 1.0f, 4}, {50.0f, 0.0f, 1.0f, 1}, {10000.0f, 0.0f, 1.0f, 64}, {1000.0f, 0.25f, 0.75f, 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_length);
        const float from[3] = {10.0f, -3.0f, 7.0f};
        const float to[3] = {10.0f + c.m_length, -3.0f, 7.0f};
        // The setters only store values; updateLightning turns them into the drawn ends and the
        // tint. It has to run before the network is processed, or the results would be those of
        // the previous case.
        bolt->setStartAndEnd(from, to);
        bolt->setStartFraction(c.m_startFraction);
        bolt->setEndFraction(c.m_endFraction);
        bolt->setIntensity(2.0f);
        bolt->updateLightning();

        allocator.nextGeneration();
        const PSSG::PModifierView view{PSSG::PMatrix4::identity()};
        // The order matters: prepareParameters fetches the block, startProcessing runs the
        // modifier on it, and only after finishProcessing are the counts and streams below those
        // of this case.
        ASSERT_TRUE(instance->prepareParameters(&view, &allocator));
        bool isPacket = false;
        ASSERT_TRUE(instance->startProcessing(nullptr, &view, &isPacket));
        EXPECT_TRUE(isPacket);
        ASSERT_TRUE(instance->finishProcessing());
        const uint32_t points = c.m_segments + 1;
        ASSERT_EQ(5 * points, instance->getLastElementCount());
        ASSERT_EQ(24 * c.m_segments, instance->getLastIndexCount());

        // The centre line runs from the drawn start to the drawn end, which
        // are never displaced; the streams are the bolt the block describes.
        const auto* xyz = static_cast<const float*>(positions->getDataAddress());
        // For the last row this gives 10 + 250 = 260 and 10 + 750 = 760.
        const float drawnStart = from[0] + c.m_length * c.m_startFraction;
        const float drawnEnd = from[0] + c.m_length * c.m_endFraction;
        EXPECT_FLOAT_EQ(drawnStart, xyz[0]);
        EXPECT_FLOAT_EQ(-3.0f, xyz[1]);
        EXPECT_FLOAT_EQ(7.0f, xyz[2]);
        // The centre run comes first and each position takes three floats, so its last point
        // starts at 3 * (points - 1).
        EXPECT_FLOAT_EQ(drawnEnd, xyz[3 * (points - 1)]);
        EXPECT_FLOAT_EQ(7.0f, xyz[3 * (points - 1) + 2]);
        uint8_t block[c_boltConstantsSize];
        // The block is filled a second time and the results are compared bit for bit. That works
        // only while the lightning clock stands still, since the phase depends on it.
        ASSERT_EQ(c_boltConstantsSize, dnoFxLightning::s_fillBoltConstants(render, block));
        auto expected = std::make_unique<dnoBoltGeometry>();
        generateBolt(block, *expected);
        EXPECT_EQ(0, std::memcmp(expected->m_positions, xyz, sizeof(float) * 3 * 5 * points));
        const auto* indices = static_cast<const uint32_t*>(instance->getDynamicIndexSource()->getData());
        EXPECT_EQ(0, std::memcmp(expected->m_indices, indices, sizeof(uint32_t) * 24 * c.m_segments));

        // The material's colour times the intensity, with 0 as fourth part.
        const PSSG::PShaderParameterValue* tint = shader->getValue(0);
        ASSERT_NE(nullptr, tint);
        // The colour 0.5, 0.25, 1 at intensity 2 gives 1, 0.5, 2, so the product is not limited to
        // 1. The material's own fourth part is 1, which shows that the 0 is written and not
        // carried over.
        EXPECT_FLOAT_EQ(1.0f, tint->m_payload.m_floats[0]);
        EXPECT_FLOAT_EQ(0.5f, tint->m_payload.m_floats[1]);
        EXPECT_FLOAT_EQ(2.0f, tint->m_payload.m_floats[2]);
        EXPECT_FLOAT_EQ(0.0f, tint->m_payload.m_floats[3]);
    }

    // The network and the shader instance go with the emitter.
    EXPECT_EQ(networks + 1, m_database->getObjectCount(&PSSG::PModifierNetwork::s_element));
    // Unlike a rebind, whose old emitter waits in a queue, the release brings both counts back at
    // once. The instance and shader pointers taken above must not be used after it.
    bolt->release();
    EXPECT_EQ(nullptr, bolt->getEmitter());
    EXPECT_EQ(networks, m_database->getObjectCount(&PSSG::PModifierNetwork::s_element));
    EXPECT_EQ(shaders, m_database->getObjectCount(&PSSG::PShaderInstance::s_element));
}

TEST_F(dnoFxLightningTest, FractionsDrawPartOfTheBoltWithoutShrinkingTheGivenEnds)
{
    addShader();
    ASSERT_NE(nullptr, addSettings("bolt.pgz", 0.0f));
    dnoFxLightning* bolt = addBolt("bolt", "bolt.pgz");
    ASSERT_NE(nullptr, bolt->getEmitter());
    bolt->setStartFraction(0.25f);
    bolt->setEndFraction(0.75f);
    // Repeating the update is the point of the test. If it stored the drawn ends over the given
    // ones, each frame would halve the bolt, and after ten frames less than one unit of the 1000
    // would be left.
    for (int frame = 0; frame < 10; ++frame)
        bolt->updateLightning();
    EXPECT_FLOAT_EQ(-500.0f, bolt->getStart()[0]) << "the given ends are kept";
    EXPECT_FLOAT_EQ(500.0f, bolt->getEnd()[0]);
    EXPECT_FLOAT_EQ(-250.0f, bolt->getDrawnStart()[0]) << "the same part every frame";
    EXPECT_FLOAT_EQ(250.0f, bolt->getDrawnEnd()[0]);

    // An end that follows a node: its global position in the bolt's space.
    auto* target = add<LightningPNode>(&LightningPNode::s_element, "target", sceneRoot());
    ASSERT_NE(nullptr, target);
    // The target is at (100, 200, 0) and the bolt at (0, 100, 0), so the end is (100, 100, 0) in
    // the bolt's space, and the offset lifts it to z 50. The global matrices are refreshed by hand
    // because the conversion works from them.
    target->setLocalMatrix(PSSG::PMatrix4::translation(100.0f, 200.0f, 0.0f));
    target->updateGlobalMatrix();
    bolt->setLocalMatrix(PSSG::PMatrix4::translation(0.0f, 100.0f, 0.0f));
    bolt->updateGlobalMatrix();
    const float offset[3] = {0.0f, 0.0f, 50.0f};
    bolt->setEndNode(target, offset);
    bolt->setStartFraction(0.0f);
    bolt->setEndFraction(1.0f);
    bolt->updateLightning();
    EXPECT_FLOAT_EQ(100.0f, bolt->getDrawnEnd()[0]);
    EXPECT_FLOAT_EQ(100.0f, bolt->getDrawnEnd()[1]);
    EXPECT_FLOAT_EQ(50.0f, bolt->getDrawnEnd()[2]);
    EXPECT_FLOAT_EQ(500.0f, bolt->getEnd()[0]) << "the given end stays as it was given";

    // Setting both ends drops the node links.
    const float a[3] = {1.0f, 2.0f, 3.0f};
    const float b[3] = {4.0f, 5.0f, 6.0f};
    // A link that survived would win over the new point at the next update, since a linked node
    // decides where the drawn end lies.
    bolt->setStartAndEnd(a, b);
    EXPECT_EQ(nullptr, bolt->getEndNode());
    EXPECT_FLOAT_EQ(6.0f, bolt->getEnd()[2]);
}

TEST_F(dnoFxLightningTest, FilesAndClonesKeepTheSettingsNameTheEndsAndTheLinks)
{
    // No bolt.pgz is registered in this test. The file name must outlive a failed lookup, as it is
    // what gets saved, loaded and cloned.
    dnoFxLightning* bolt = addBolt("bolt", "bolt.pgz");
    auto* node = add<LightningPNode>(&LightningPNode::s_element, "endPoint", sceneRoot());
    ASSERT_NE(nullptr, node);
    // Transient objects are left out of saves, so both the end point and the bolt have to lose
    // that mark before the database is written.
    node->setIsTransient(false);
    bolt->setIsTransient(false);
    const float a[3] = {-10.0f, 0.0f, 5.0f};
    const float b[3] = {30.0f, 0.0f, 5.0f};
    bolt->setStartAndEnd(a, b);
    const float offset[3] = {1.0f, 2.0f, 3.0f};
    bolt->setEndNode(node, offset);

    const std::string saved = dnoTest::saveBytes(m_database, false);
    EXPECT_NE(std::string::npos, saved.find("settings=\"bolt.pgz\""));
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    std::unique_ptr<PSSG::PDatabase> loaded = dnoTest::loadBytes(saved, &result);
    ASSERT_NE(nullptr, loaded) << result;
    PSSG::PDatabaseListableIterator walk(loaded.get(), &dnoFxLightning::s_element);
    auto* back = static_cast<dnoFxLightning*>(walk.next());
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("bolt.pgz", back->getSettingsFile());
    EXPECT_FLOAT_EQ(-10.0f, back->getStart()[0]);
    EXPECT_FLOAT_EQ(30.0f, back->getEnd()[0]);
    ASSERT_NE(nullptr, back->getEndNode());
    EXPECT_STREQ("endPoint", back->getEndNode()->getName());
    EXPECT_TRUE(back->getEndNode()->isTransient()) << "a loaded end point is transient";
    EXPECT_EQ(nullptr, back->getStartNode());

    // A file without the links is corrupt.
    const std::string broken = dnoTest::xmlFile("<FxLightning id=\"b\" settings=\"x.pgz\" startNode=\"\" >\n"
                                                "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                                                "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n</FxLightning>\n");
    // The text names a start node but has no entry for the end node. The loader must refuse the
    // whole database with an error instead of returning a bolt that lacks one of its links.
    std::unique_ptr<PSSG::PDatabase> refused = dnoTest::loadBytes(broken, &result);
    EXPECT_EQ(nullptr, refused);
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR, result);

    // The clone stays in the same database and points at the same end node; the node is not copied
    // with it, so moving the node moves the end of both bolts.
    auto* clone = static_cast<dnoFxLightning*>(bolt->clone(m_database, &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_STREQ("bolt.pgz", clone->getSettingsFile());
    EXPECT_EQ(node, clone->getEndNode());
    EXPECT_FLOAT_EQ(30.0f, clone->getEnd()[0]);
    EXPECT_FLOAT_EQ(1.0f, clone->getIntensity()) << "the copy keeps its own intensity";
    // A placed copy keeps its end-point node in the level's saves.
    node->setIsTransient(true);
    // The node is made transient again first, so the false below comes from cloning. Otherwise the
    // saved copy would refer to a node that the save leaves out.
    auto* placed = static_cast<dnoFxLightning*>(bolt->clone(m_database, &result));
    ASSERT_NE(nullptr, placed) << result;
    EXPECT_FALSE(node->isTransient());
}

TEST_F(dnoFxLightningTest, GameplayMakesBoltsUnderTheTransientRootThroughTheServiceInterface)
{
    addShader();
    ASSERT_NE(nullptr, addSettings("bolt.pgz"));
    // Without a name the bolt is called after its type; otherwise the given name is used. Only the
    // prefix is compared here and below, so both may carry a suffix.
    dnoFxLightning* bolt = dnoFxLightning::s_gameplayCreate(m_database, "bolt.pgz", nullptr);
    ASSERT_NE(nullptr, bolt);
    EXPECT_EQ(transientRoot(), bolt->getParent());
    EXPECT_EQ(0, std::strncmp("dnoFxLightning", bolt->getName(), 14));
    EXPECT_TRUE(bolt->isCreatedByGameplay());
    EXPECT_NE(nullptr, bolt->getEmitter());
    dnoFxLightning* named = dnoFxLightning::s_gameplayCreate(m_database, "bolt.pgz", "spark");
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(0, std::strncmp("spark", named->getName(), 5));
    EXPECT_EQ(nullptr, dnoFxLightning::s_gameplayCreate(nullptr, "bolt.pgz", nullptr));
    EXPECT_TRUE(bolt->isTransient()) << "never saved with the level";
    // The editor passes a path, of which only the lower-cased file name is kept: data/FX/Bolt.pgz
    // becomes bolt.pgz, the form under which settings files are registered.
    dnoFxLightning* placed = dnoFxLightning::s_editorCreate(m_database, "data/FX/Bolt.pgz", "placed");
    ASSERT_NE(nullptr, placed);
    EXPECT_FALSE(placed->isTransient()) << "the editor's bolts are saved";
    EXPECT_FALSE(placed->isCreatedByGameplay());
    EXPECT_STREQ("bolt.pgz", placed->getSettingsFile()) << "the file-name part";
    EXPECT_TRUE(wgaTest::holds(m_streaming->getGlobalContext(), &placed->getResources())) << "streamed globally";

    appTarvelInterface service(nullptr);
    const float a[3] = {0.0f, 0.0f, 0.0f};
    const float b[3] = {0.0f, 0.0f, 300.0f};
    service.setLightningPoints(bolt, a, b);
    service.setLightningIntensity(bolt, 2.0f);
    service.setLightningEndFraction(bolt, 0.5f);
    service.setLightningPoints(sceneRoot(), a, b); // not a bolt: nothing
    // The service calls only store values, so the drawn end needs this update: half of 300 gives
    // 150, while the given end stays at 300.
    bolt->updateLightning();
    EXPECT_FLOAT_EQ(2.0f, bolt->getIntensity());
    EXPECT_FLOAT_EQ(150.0f, bolt->getDrawnEnd()[2]);
    EXPECT_FLOAT_EQ(300.0f, bolt->getEnd()[2]);
    // Releasing does not delete the bolt. It moves from the transient root to the scene root and
    // gives up its emitter and settings, so the pointer can still be read below.
    service.releaseLightning(bolt);
    EXPECT_EQ(m_level->getSceneRoot(), bolt->getParent());
    EXPECT_EQ(nullptr, bolt->getEmitter());
    EXPECT_EQ(nullptr, bolt->getSettings());
}

TEST_F(dnoFxLightningTest, SavedSettingsMoveTheEditedBoltOrEveryBoltOfTheOldFile)
{
    // The settings are saved into the data folder's "fx", which the
    // resolver knows.
    mountSaveFolder("fx");
    // The file is written after the folder was mounted, so the resolver has to refresh before it
    // can find it. Its 11 bytes are what the last check of this test compares against.
    m_folder.write("fx/bolt.pgz", "placeholder");
    (void)uprPathResolver::refresh();

    addShader();
    dnoFxLightningSettings* settings = addSettings("bolt.pgz");
    ASSERT_NE(nullptr, settings);
    dnoFxLightning* edited = addBolt("edited", "bolt.pgz");
    dnoFxLightning* other = addBolt("other", "bolt.pgz");
    // saveSettingsAs writes a copy and moves only this bolt to it, whereas saveSettingsTo further
    // down moves every bolt that used the old file.
    ASSERT_TRUE(edited->saveSettingsAs("FX/Copy.pgz"));
    EXPECT_TRUE(std::filesystem::exists(m_folder.path("fx/copy.pgz"))) << "lower-cased folder and name";
    EXPECT_STREQ("copy.pgz", edited->getSettingsFile());
    EXPECT_STREQ("bolt.pgz", other->getSettingsFile()) << "only the edited bolt moves";

    dnoFxLightning* third = addBolt("third", "bolt.pgz");
    // The bolt uses copy.pgz after the first save. It has to go back to bolt.pgz, so that the next
    // save starts from the file the other two bolts share.
    edited->setSettingsFile("bolt.pgz");
    edited->bindSettings();
    ASSERT_TRUE(edited->saveSettingsTo("fx/moved.pgz"));
    EXPECT_STREQ("moved.pgz", edited->getSettingsFile());
    EXPECT_STREQ("moved.pgz", other->getSettingsFile()) << "every bolt of the old file moves";
    EXPECT_STREQ("moved.pgz", third->getSettingsFile());
    EXPECT_FALSE(edited->saveSettingsAs("nofolder.pgz")) << "a path without a folder saves nothing";

    // In the editor a changed settings object is written back where the
    // resolver finds its file; in the game nothing is written.
    edited->setSettingsFile("bolt.pgz");
    // After the move the bolt uses moved.pgz, but settings is the object registered as bolt.pgz.
    // Binding to that name again makes it the one saveSettings looks at.
    edited->bindSettings();
    settings->setRadius(33.0f);
    edited->saveSettings();
    EXPECT_TRUE(settings->m_settingsChanged) << "the game never saves";
    // The application type is global and outlives this call; the graphic-model fixture resets it
    // when the test ends, so later tests run as the game again.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    edited->saveSettings();
    EXPECT_FALSE(settings->m_settingsChanged);
    EXPECT_NE(std::filesystem::file_size(m_folder.path("fx/bolt.pgz")), std::strlen("placeholder"))
        << "written back over the file";
}

// The editor's property lists, through the records the editor reaches.
const PSSG::PPropertyAccessor* accessor(const PSSG::PElement& type, const char* name)
{
    // The cast is valid only for properties made as accessors, such as those asked for here. An
    // unknown name gives null, which the cast keeps.
    return static_cast<const PSSG::PPropertyAccessor*>(PSSG::PPropertyDefinition::s_findProperty(&type, name));
}

TEST_F(dnoFxLightningTest, TheEditorsPropertiesEditTheBoltAndItsSettings)
{
    const PSSG::PPropertyDefinition* bolts = PSSG::PPropertyDefinition::s_findDefinition(&dnoFxLightning::s_element);
    ASSERT_NE(nullptr, bolts);
    EXPECT_STREQ("FxLighting", bolts->m_description);
    // The count and the order are both fixed here, so adding, removing or moving a property means
    // changing this number and the list of names together.
    ASSERT_EQ(13u, bolts->m_propertyCount);
    const char* const names[13] = {
        "Settings",          "Start",       "End",          "StartNode",    "StartNodeName",  "StartNodeLocal",
        "EndNode",           "EndNodeName", "EndNodeLocal", "LoadSettings", "ImportSettings", "SaveSettings",
        "SaveSettingsAsCopy"};
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_STREQ(names[i], bolts->m_properties[i]->m_name);
    EXPECT_EQ(0, accessor(dnoFxLightning::s_element, "SaveSettings")->m_openFile) << "a new file may be named";
    EXPECT_STREQ("data/fx", accessor(dnoFxLightning::s_element, "LoadSettings")->m_startFolder);

    dnoFxLightning* bolt = addBolt("bolt", nullptr);
    auto* node = add<LightningPNode>(&LightningPNode::s_element, "marker", sceneRoot());
    ASSERT_NE(nullptr, node);
    const PSSG::PPropertyAccessor* startName = accessor(dnoFxLightning::s_element, "StartNodeName");
    ASSERT_NE(nullptr, startName);
    // Setters return 0 on success. The text is a node's name, which the bolt looks up and turns
    // into a link; the getter reads the name back from the linked node.
    EXPECT_EQ(0, startName->m_setter(bolt, "marker", 0));
    EXPECT_EQ(node, bolt->getStartNode());
    const char* text = nullptr;
    EXPECT_EQ(0, startName->m_getter(&text, bolt, 0));
    EXPECT_STREQ("marker", text);
    const float point[3] = {7.0f, 8.0f, 9.0f};
    EXPECT_EQ(0, accessor(dnoFxLightning::s_element, "Start")->m_setter(bolt, point, 0));
    EXPECT_EQ(nullptr, bolt->getStartNode()) << "writing the point drops the link";
    EXPECT_FLOAT_EQ(9.0f, bolt->getStart()[2]);
    // A name that matches no node is not an error: the setter still returns 0 and the link is
    // simply empty.
    EXPECT_EQ(0, startName->m_setter(bolt, "nothing", 0));
    EXPECT_EQ(nullptr, bolt->getStartNode());

    dnoFxLightningSettings* settings = addSettings("edited.pgz");
    const PSSG::PPropertyAccessor* length = accessor(dnoFxLightningSettings::s_element, "SegmentLength");
    ASSERT_NE(nullptr, length);
    const float half = 0.5f;
    // Values are passed by address, in the type the property expects. The write goes through the
    // same minimum and the same changed mark as setSegmentLength, so the editor cannot store a
    // length below 1.
    EXPECT_EQ(0, length->m_setter(settings, &half, 0));
    EXPECT_FLOAT_EQ(1.0f, settings->segmentLength) << "below 1 becomes 1";
    EXPECT_TRUE(settings->m_settingsChanged);
    const PSSG::PPropertyAccessor* fullSize = accessor(dnoFxLightningSettings::s_element, "FullSize");
    ASSERT_NE(nullptr, fullSize);
    EXPECT_EQ(PSSG::PE_PROPERTY_ENUM, fullSize->m_kind);
    // An enum property is written as an unsigned integer holding the enumerator's value, here 2
    // for off, the same number that settings files use.
    const uint32_t off = 2;
    EXPECT_EQ(0, fullSize->m_setter(settings, &off, 0));
    EXPECT_EQ(dnoFxLightningSettings::FULLSIZE_OFF, settings->fullSize);
}

TEST_F(dnoFxLightningTest, TheEditorDrawsTheBoxAndTheLine)
{
    dnoFxLightning* bolt = addBolt("bolt", nullptr);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    for (bool selected : {false, true})
    {
        // Clearing first makes the count below cover this pass alone; otherwise the second pass
        // would also see the two primitives of the first.
        draw->clearFrame();
        EXPECT_TRUE(selected ? amaMainObjects::s_drawVisualSelected(bolt, nullptr)
                             : amaMainObjects::s_drawVisual(bolt, nullptr) || draw->getPrimitiveCount() != 0);
        ASSERT_EQ(2u, draw->getPrimitiveCount()) << selected;
        const dtoDebugDrawPrimitive* box = draw->getPrimitive(0);
        const dtoDebugDrawPrimitive* line = draw->getPrimitive(1);
        EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, box->m_kind);
        EXPECT_EQ(2, box->m_flag) << "outlined";
        // Colour parts run from 0 to 255. Selection changes the box from red 40 and blue 200 to
        // red 200 and blue 60, while the line is checked against the same green in both passes.
        EXPECT_FLOAT_EQ(selected ? 200.0f : 40.0f, box->m_colour[0]);
        EXPECT_FLOAT_EQ(selected ? 60.0f : 200.0f, box->m_colour[2]);
        EXPECT_EQ(dtoDebugDrawPrimitive::KIND_LINE, line->m_kind);
        EXPECT_FLOAT_EQ(255.0f, line->m_colour[1]);
        EXPECT_FLOAT_EQ(-500.0f, line->m_points[0].x);
        EXPECT_FLOAT_EQ(500.0f, line->m_points[1].x);
    }
    // The draw manager is shared by the whole process, so what is left in it would be counted by
    // the next test that draws.
    draw->clearFrame();
}

} // namespace
