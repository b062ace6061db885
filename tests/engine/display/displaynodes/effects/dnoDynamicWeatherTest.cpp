// dnoDynamicWeatherTest.cpp
// Weather nodes in a test level: the layers that streaming builds and
// releases (their objects, random clouds and the quad limit of 16-bit
// indices), the drift and wrap by the clamped weather step, the noise
// channels, the level file form and the editor's description.
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"

#include "common/commoncore/tvCrt.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoShaderClocks.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Tarvel;

namespace
{
// Puts a texture and a shader group where the weather node will stream them from, then checks the
// four layers it builds. Streaming or a changed particle count builds a segment set, a data source
// and a render instance for each layer; each update then moves the layers by the shader clock and
// writes the result into their shader parameters. The clocks and the random generator are shared
// beyond one node, so the clocks are reset around each test and the generator is seeded where its
// values matter.
class dnoDynamicWeatherTest : public dnoTest::ModelFixture
{
protected:
    // The base set-up comes first, as it provides the databases. The layout then has to exist
    // before a weather node is made, because announcing the node's resources can build the layers
    // at once.
    void SetUp() override
    {
        dnoTest::ModelFixture::SetUp();
        dnoShaderClocks::s_reset();
        PSSG::PDatabase* blob = meshDatabase("weatherblob.pgz");
        ASSERT_NE(nullptr, blob);
        m_texture = create<PSSG::PTexture>(blob, &PSSG::PTexture::s_element, "blob");
        PSSG::PDatabase* shaders = meshDatabase("def_weather.pgz");
        ASSERT_NE(nullptr, shaders);
        PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(shaders, "TechMain", nullptr);
        ASSERT_NE(nullptr, group);
        const char* vectors[] = {"g_Offset", "g_Velocity", "g_Size", "g_Forward", "g_Opacity"};
        // Five vectors plus two matrices and one texture make 8 definitions.
        group->setParameterCount(uint32_t(std::size(vectors)) + 3);
        // Both run on through the loops. The vectors fill bytes 0 to 80, and the matrices start at
        // 80 and 144.
        uint32_t slot = 0, offset = 0;
        for (const char* name : vectors)
        {
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[slot++].set(CommonCore::tvTag(name), PSSG::PSHADERPARAM_CONSTANT,
                                                                   PSSG::PDATATYPE_FLOAT4, offset, 16, nullptr));
            offset += 16;
        }
        for (const char* name : {"g_VP", "g_PVP"})
        {
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[slot++].set(CommonCore::tvTag(name), PSSG::PSHADERPARAM_MATRIX,
                                                                   PSSG::PDATATYPE_FLOAT4X4, offset, 64, nullptr));
            offset += 64;
        }
        // The loops leave slot at 7, the last definition. A texture takes no constant space, so
        // its size is 0.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  group->getParameterDefinitions()[slot].set(CommonCore::tvTag("g_Texture"), PSSG::PSHADERPARAM_TEXTURE,
                                                             39, 16, 0, nullptr));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
        group->rebuildPassMasks();
    }
    void TearDown() override
    {
        // Leaves no advanced clock behind for the next test.
        dnoShaderClocks::s_reset();
        dnoTest::ModelFixture::TearDown();
    }

    // Uses EXPECT because a function with a return value can't hold a fatal assertion. The callers
    // therefore check for null themselves before they go on.
    dnoDynamicWeather* makeWeather()
    {
        dnoDynamicWeather* weather = dnoDynamicWeather::s_editorCreateDynamicWeather(m_database, nullptr);
        EXPECT_NE(nullptr, weather);
        EXPECT_TRUE(settle());
        return weather;
    }
    // Takes a render instance instead of the node, since a weather node has one per layer. The
    // floats belong to the shader and stay valid only until the layers are rebuilt or released.
    static const float* valueOf(PSSG::PRenderInstance* instance, const char* parameter)
    {
        PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
        const PSSG::PShaderParameterValue* value =
            shader != nullptr ? shader->getValue(dnoParameterIndex(shader, parameter)) : nullptr;
        return value != nullptr ? value->m_payload.m_floats : nullptr;
    }
    // A layer's geometry is the first segment of its set. The type is checked before the cast, and
    // an unbuilt or released layer gives null.
    static PSSG::PRenderDataSource* sourceOf(const dnoDynamicWeather* weather, uint32_t layer)
    {
        PSSG::PSegmentSet* set = weather->getLayerSegmentSet(layer);
        PSSG::PObject* segment = set != nullptr ? set->getSegment(0) : nullptr;
        return segment != nullptr && segment->isTypeOf(&PSSG::PRenderDataSource::s_element)
                   ? static_cast<PSSG::PRenderDataSource*>(segment)
                   : nullptr;
    }
    // Counts in the whole database, so objects left over from a replaced layer show up too.
    uint32_t countOf(const PSSG::PElement* type) const { return m_database->getObjectCount(type); }

    PSSG::PTexture* m_texture = nullptr;
};

// Mirrors how the build turns a random number into a fraction: the low 12 bits give 0 to 4095, and
// the factor is about 1 / 4095, so both 0 and 1 can occur. Each call moves the generator on by
// one.
float draw() { return float(CommonCore::tvRand() & 4095) * 0.00024420026f; }

// Predicts the first six random draws, then seeds again with the same number so that the build
// repeats them. Another draw added to the build ahead of these would shift them all.
TEST_F(dnoDynamicWeatherTest, StreamingBuildsFourLayersOfQuadsAroundOnePointEach)
{
    // The draws the build will make: three per layer offset, then three per
    // quad, layer after layer.
    CommonCore::tvSRand(77);
    // Declarators in one declaration are evaluated from left to right, so r1 is surely the first
    // draw. Function arguments would give no such order.
    const float r1 = draw(), r2 = draw(), r3 = draw();
    // The quad's position lies between 3000 and 6000 on each axis: a draw of 0.5 gives 4500.
    const float x = draw() * 3000.0f + 3000.0f, y = draw() * 3000.0f + 3000.0f, z = draw() * 3000.0f + 3000.0f;
    CommonCore::tvSRand(77);
    // Announcing the item streams it in at once: the layers are built here.
    dnoDynamicWeather* weather = dnoDynamicWeather::s_editorCreateDynamicWeather(m_database, nullptr);
    ASSERT_NE(nullptr, weather);
    EXPECT_EQ(std::string("dnoDynamicWeather"), weather->getName());
    EXPECT_FALSE(weather->isTransient());
    EXPECT_FLOAT_EQ(3000.0f, weather->getBoundsMax().y);
    ASSERT_TRUE(settle());

    ASSERT_EQ(4u, weather->getRenderInstanceCount());
    EXPECT_EQ(4u, countOf(&PSSG::PSegmentSet::s_element));
    const PSSG::PVector4& random = weather->getLayerRandomOffset(0);
    EXPECT_FLOAT_EQ(r3 * 3000.0f, random.x) << "x comes from the third draw";
    EXPECT_FLOAT_EQ(r2 * 3000.0f, random.y);
    EXPECT_FLOAT_EQ(r1 * 3000.0f, random.z);
    for (uint32_t k = 0; k < 4; ++k)
    {
        PSSG::PSegmentSet* set = weather->getLayerSegmentSet(k);
        ASSERT_NE(nullptr, set) << k;
        // Tests for a prefix, since rfind from position 0 can match only at the start.
        EXPECT_EQ(0, std::string(set->getName()).rfind("setgmentSet", 0)) << "the base name as it has always been";
        EXPECT_TRUE(set->isTransient());
    }
    PSSG::PRenderDataSource* source = sourceOf(weather, 0);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(0, std::string(source->getName()).rfind("datasource", 0));
    ASSERT_EQ(2u, source->getStreamCount());
    EXPECT_EQ(&PSSG::PRenderDataType::s_vertex, source->getStream(0)->getRenderType());
    EXPECT_EQ(&PSSG::PRenderDataType::s_st, source->getStream(1)->getRenderType());
    PSSG::PRenderIndexSource* indices = source->getIndexSource();
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(0, std::string(indices->getName()).rfind("idx", 0));
    // Four particles go into one quad, and each quad needs six indices, which makes 4500.
    ASSERT_EQ(750u * 6u, indices->getCount()) << "3000 particles make 750 quads";
    const auto* index = static_cast<const uint16_t*>(indices->getData());
    // This is the second quad, indices 6 to 11. Checking it instead of the first shows that the
    // vertex numbers move on by 4 per quad.
    const uint16_t quad[6] = {4, 5, 6, 6, 7, 4};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(quad[i], index[6 + i]) << i;
    const auto* position = static_cast<const float*>(source->getStream(0)->getDataAddress());
    const auto* st = static_cast<const float*>(source->getStream(1)->getDataAddress());
    ASSERT_TRUE(position != nullptr && st != nullptr);
    EXPECT_FLOAT_EQ(x, position[0]);
    EXPECT_FLOAT_EQ(y, position[1]);
    EXPECT_FLOAT_EQ(z, position[2]);
    // Pairs of s and t in vertex order: (0,1), (0,0), (1,0), (1,1). As the four positions are
    // equal, these pairs are all that tells the corners apart.
    const float corners[8] = {0, 1, 0, 0, 1, 0, 1, 1};
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_FLOAT_EQ(x, position[v * 3]) << "one position for the whole quad";
        EXPECT_FLOAT_EQ(corners[v * 2], st[v * 2]) << v;
        EXPECT_FLOAT_EQ(corners[v * 2 + 1], st[v * 2 + 1]) << v;
    }
    PSSG::PShaderInstance* shader = weather->getFirstRenderInstance()->getShader();
    ASSERT_NE(nullptr, shader);
    const PSSG::PShaderParameterValue* texture = shader->getValue(dnoParameterIndex(shader, "g_Texture"));
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(m_texture, texture->getResource());

    // The unload step takes everything down on the render thread.
    weather->getResources().removeFromContexts();
    EXPECT_EQ(0u, weather->getRenderInstanceCount());
    EXPECT_EQ(0u, countOf(&PSSG::PSegmentSet::s_element));
    // The node forgets its layers as well, so no pointer to a released set remains to be read.
    EXPECT_EQ(nullptr, weather->getLayerSegmentSet(0));
}

// Goes through counts below one quad, not divisible by 4, exactly at the limit and far beyond it,
// on one node, so each case also replaces the layers of the case before.
TEST_F(dnoDynamicWeatherTest, ParticleCountsBuildWholeQuadsWithinTheIndexRange)
{
    dnoDynamicWeather* weather = makeWeather();
    ASSERT_NE(nullptr, weather);
    // The count is divided by 4 and rounded down: 3 gives 0 and 3001 gives 750. The cap is 16384
    // quads because their 65536 vertices use up the 16-bit indices, 0 to 65535.
    const struct
    {
        uint32_t m_count;
        uint32_t m_quads;
    } cases[] = {{3, 0}, {3001, 750}, {65536, 16384}, {70000, 16384}, {4000000, 16384}};
    for (const auto& c : cases)
    {
        weather->setParticleCount(c.m_count);
        EXPECT_EQ(c.m_count, weather->getParticleCount()) << "the stored count stays as given";
        // No settle() is needed after the setter, and even a count that gives no quads keeps its
        // four layers.
        ASSERT_EQ(4u, weather->getRenderInstanceCount()) << c.m_count;
        PSSG::PRenderDataSource* source = sourceOf(weather, 3);
        ASSERT_NE(nullptr, source) << c.m_count;
        ASSERT_EQ(c.m_quads * 6, source->getIndexSource()->getCount()) << c.m_count;
        // Without a quad there is no index to read, and the unsigned position below would wrap
        // around.
        if (c.m_quads == 0)
            continue;
        const auto* index = static_cast<const uint16_t*>(source->getIndexSource()->getData());
        // A quad ends with its fourth vertex and then its first again, so the highest number is
        // the last but one. For 750 quads that is index 4498 with vertex 2999; for 16384 it is
        // vertex 65535.
        EXPECT_EQ(c.m_quads * 4 - 1, uint32_t(index[c.m_quads * 6 - 2])) << "the last quad's last vertex";
    }
    EXPECT_EQ(4u, countOf(&PSSG::PSegmentSet::s_element)) << "each rebuild releases the layers it replaces";
}

TEST_F(dnoDynamicWeatherTest, LayersDriftByTheClampedStepAndWrapInsideTheBox)
{
    dnoDynamicWeather* weather = makeWeather();
    ASSERT_NE(nullptr, weather);
    // With no noise the drift comes from the wind alone and can be worked out by hand.
    weather->setWindNoise(PSSG::PVector4{0, 0, 0, 0});
    dreCameraData camera;
    // Far enough on the negative side that the sum for x stays below zero, whatever the random
    // offset up to 3000 is.
    camera.m_position = PSSG::PVector4{-5000.0f, 10.0f, 0.0f, 1.0f};
    camera.m_forward = PSSG::PVector4{0.0f, 0.0f, -1.0f, 0.0f};

    // The drift runs at 5000 per second here, so 1/60 s moves a layer by 83.333.
    advanceShaderClocks(1.0f / 60.0f);
    weather->updateWeather(camera);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(83.333f, weather->getLayerOffset(k).z, 1e-2f) << "the layer factor scales the noise only";
    // Channel 1 starts at 10000 and gains the step as a whole number, 83.
    EXPECT_EQ(10000 + 83, weather->getNoiseCounter(1));

    PSSG::PRenderInstance* first = weather->getFirstRenderInstance();
    const float* offset = valueOf(first, "g_Offset");
    ASSERT_NE(nullptr, offset);
    const PSSG::PVector4& random = weather->getLayerRandomOffset(0);
    // The shader gets random offset, drift and camera position added up and reduced by the box
    // size of 3000. With a random x of 1000 and no drift along x, 1000 - 5000 = -4000 leaves
    // -1000.
    EXPECT_NEAR(std::fmod(random.x + weather->getLayerOffset(0).x - 5000.0f, 3000.0f), offset[0], 1e-2f);
    EXPECT_LT(offset[0], 0.0f) << "the remainder keeps the sign";
    EXPECT_FLOAT_EQ(1.0f, offset[3]);
    const float* velocity = valueOf(first, "g_Velocity");
    ASSERT_NE(nullptr, velocity);
    EXPECT_NEAR(3.0f, velocity[2], 1e-4f) << "unit drift times the velocity scale";
    const float* forward = valueOf(first, "g_Forward");
    // The camera's forward of -1 is turned round and scaled by 1500, half the box size.
    EXPECT_FLOAT_EQ(1500.0f, forward[2]);
    EXPECT_FLOAT_EQ(0.05f, valueOf(first, "g_Opacity")[3]);

    // A long frame drifts as one of 1/15 s, noise counters too.
    advanceShaderClocks(0.5f);
    // The 0.5 s are cut to 1/15 s, and 5000 / 15 = 333.333. Without this limit the layer would
    // move 2500 in one frame.
    weather->updateWeather(camera);
    EXPECT_NEAR(83.333f + 333.333f, weather->getLayerOffset(0).z, 1e-2f);
    EXPECT_EQ(83 + 333, weather->getNoiseCounter(0));

    // Past the box's far side the layer starts again at 0.
    for (int i = 0; i < 7; ++i)
        weather->updateWeather(camera);
    // The clock isn't advanced in the loop, so each update repeats the last step. One short and
    // eight long steps give 2750, still inside 3000.
    EXPECT_NEAR(83.333f + 8 * 333.333f, weather->getLayerOffset(0).z, 1e-1f);
    weather->updateWeather(camera);
    // The next step would reach 3083.3, and the layer goes to 0, not to the 83.3 left over.
    EXPECT_FLOAT_EQ(0.0f, weather->getLayerOffset(0).z);

    // No drift at all: a zero velocity, not one without a direction.
    weather->setWind(PSSG::PVector4{0, 0, 0, 0});
    weather->updateWeather(camera);
    // Bringing a zero wind to unit length would divide by zero, so this case needs its own result.
    // The instance fetched earlier is still valid, as updates don't rebuild the layers.
    EXPECT_FLOAT_EQ(0.0f, valueOf(first, "g_Velocity")[2]);
}

// The hash is cut to 31 bits, divided by 2 to the 30th and lowered by 1, which maps it to -1 up to
// but not including 1. For counter 0 this gives about 0.179.
TEST_F(dnoDynamicWeatherTest, TheNoiseChannelsAreSmoothValueNoise)
{
    // At whole cycles the noise is the hash of the cycle: for 0 only the
    // constant remains.
    EXPECT_FLOAT_EQ(float(1266122899u & 0x7FFFFFFFu) / 1073741824.0f - 1.0f, dnoDynamicWeather::s_noise(0));
    // Negative counters belong to cycle -1 (arithmetic shift).
    const float before = dnoDynamicWeather::s_noise(-1);
    // The counters -1 and 0 lie in different cycles, so a jump between neighbouring cycles would
    // show here.
    EXPECT_NEAR(dnoDynamicWeather::s_noise(0), before, 1e-3f) << "continuous across a cycle";
    // Each starts at the opposite end of the range, so the samples themselves decide both.
    float lowest = 1.0f, highest = -1.0f;
    // Some 6100 samples, half of them with negative counters.
    for (int32_t c = -3000000; c < 3000000; c += 977)
    {
        const float n = dnoDynamicWeather::s_noise(c);
        lowest = n < lowest ? n : lowest;
        highest = n > highest ? n : highest;
    }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LT(highest, 1.0f);
    // Noise that hardly moves would pass the range checks, so it must also swing clearly to both
    // sides.
    EXPECT_LT(lowest, -0.3f);
    EXPECT_GT(highest, 0.3f);
    // The three channels start apart.
    dnoDynamicWeather weather(nullptr, nullptr);
    // The node was made without a database, so these are the plain starting values. Apart by
    // 10000, the channels don't read the same noise at the same moment.
    EXPECT_EQ(0, weather.getNoiseCounter(0));
    EXPECT_EQ(10000, weather.getNoiseCounter(1));
    EXPECT_EQ(20000, weather.getNoiseCounter(2));
}

// Gives each setting a value of its own, so a setting that is dropped or mixed up with another is
// noticed after the load and in the clone.
TEST_F(dnoDynamicWeatherTest, TheLevelFileAndTheEditorKeepTheSettings)
{
    auto* weather = add<dnoDynamicWeather>(&dnoDynamicWeather::s_element, "rain", sceneRoot());
    // Needed for the save to write the node at all.
    weather->setIsTransient(false);
    weather->setParticleCount(1234);
    weather->setOpacity(0.5f);
    weather->setSize(2.0f);
    weather->setSpeed(42.0f);
    weather->setWind(PSSG::PVector4{1, 2, 3, 0});
    weather->setWindNoise(PSSG::PVector4{4, 5, 6, 0});
    weather->setVelocityScale(9.0f);
    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
    const std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    PSSG::PDatabase copy("copy.pgz", nullptr);
    PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false));
    PSSG::PObject* loaded = copy.link("rain");
    ASSERT_TRUE(loaded != nullptr && loaded->isTypeOf(&dnoDynamicWeather::s_element)) << text;
    // The loaded node and the clone go through the same checks, since both have to carry all the
    // settings but no layers.
    for (const dnoDynamicWeather* read :
         {static_cast<const dnoDynamicWeather*>(loaded), static_cast<const dnoDynamicWeather*>(weather->clone())})
    {
        EXPECT_EQ(1234u, read->getParticleCount());
        EXPECT_FLOAT_EQ(0.5f, read->getOpacity());
        EXPECT_FLOAT_EQ(2.0f, read->getSize());
        EXPECT_FLOAT_EQ(42.0f, read->getSpeed());
        EXPECT_FLOAT_EQ(3.0f, read->getWind().z);
        EXPECT_FLOAT_EQ(5.0f, read->getWindNoise().y);
        EXPECT_FLOAT_EQ(9.0f, read->getVelocityScale());
        EXPECT_EQ(nullptr, read->getFirstRenderInstance()) << "no layers of its own yet";
    }

    const PSSG::PPropertyDefinition* definition =
        PSSG::PPropertyDefinition::s_findDefinition(&dnoDynamicWeather::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("DynamicWeather", definition->m_description);
    ASSERT_EQ(7u, definition->m_propertyCount);
    const auto* count = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[0]);
    EXPECT_STREQ("ParticleCount", count->m_name);
    // Writes through the accessor as the editor would; 0 means the value was taken. The layers
    // checked next are there without a settle().
    EXPECT_EQ(0, count->setUnsigned(weather, 40, 0));
    EXPECT_EQ(40u, weather->getParticleCount());
    EXPECT_EQ(4u, weather->getRenderInstanceCount()) << "writing the count rebuilds at once";
    const auto* wind = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[4]);
    const float value[3] = {7, 8, 9};
    // The accessor takes three floats, and the second of them, 8, becomes y.
    EXPECT_EQ(0, wind->setFloat3(weather, value, 0));
    EXPECT_FLOAT_EQ(8.0f, weather->getWind().y);

    EXPECT_NE(nullptr, amaMainObjects::s_getMainObjectDefinition(&dnoDynamicWeather::s_element));
    EXPECT_TRUE(amaMainObjects::s_drawVisual(weather, nullptr));
}

} // namespace
