// dnoDynamicWeather.cpp
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"

#include "common/commoncore/tvCrt.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displaynodes/dnoShaderClocks.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldextra/wexSceneNodes.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <iterator>

namespace Tarvel
{
namespace
{
// Draws camera-following weather as several layers of textured quads, built on the CPU and moved
// each frame through shader parameters rather than by rewriting vertices. The streaming hooks
// drive the lifetime: the load step runs buildLayers, which makes the index, vertex, segment and
// shader objects of every layer, and the unload step runs releaseLayers. updateWeather then
// advances the shared noise counters and each layer's drift, and hands offset, velocity and
// matrices to the layer's shader. Layer arrays and the node's render instance list are walked side
// by side, so both must describe the same layers. Saving, cloning and the editor properties deal
// with the settings, not with the built layers.
constexpr float c_pi = 3.14159265358979323846f;

// The attribute table below holds the addresses of these indices, and exchange() passes their
// values to the parser to say which attribute it means.
int32_t s_particleCountIndex = 0;
int32_t s_sizeIndex = 0;
int32_t s_opacityIndex = 0;
int32_t s_speedIndex = 0;
int32_t s_windIndex = 0;
int32_t s_windNoiseIndex = 0;
int32_t s_velocityScaleIndex = 0;

PSSG::PAttributeDefinition s_weatherAttributes[] = {
    {"particleCount", &s_particleCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"size", &s_sizeIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"opacity", &s_opacityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"speed", &s_speedIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"wind", &s_windIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"windNoise", &s_windNoiseIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"velocityScale", &s_velocityScaleIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

// One draw of the C library generator, scaled into [0, 1].
float randomUnit() { return float(CommonCore::tvRand() & 4095) * dnoDynamicWeather::c_randomScale; }

// The hash of the noise channels, in wrapping 32-bit arithmetic.
float noiseValue(uint32_t x)
{
    // The shift and multiplications rely on unsigned wrap-around, so neighbouring inputs give
    // unrelated results without signed overflow.
    const uint32_t m = x ^ (x << 13);
    const uint32_t h = m * (m * m * 19379u + 819233u) + 1266122899u;
    // The low 31 bits divided by 2^30 span 0 to 2, and the subtraction moves that to -1 to 1. For
    // x = 0, m is 0 and h is 1266122899, which gives about 0.179.
    return float(h & 0x7FFFFFFFu) * (1.0f / 1073741824.0f) - 1.0f;
}

// The cast to T is unchecked, so type must be the element of T itself. Null comes back when no
// unique name can be made or the creation fails. The object is marked transient because
// buildLayers can make it again from the node's settings.
template <typename T>
T* createNamed(PSSG::PDatabase* database, const PSSG::PElement* type, const char* base)
{
    PSSG::PDatabaseUniqueNameHelper name(database, base);
    PSSG::PObject* object =
        name.getText() != nullptr ? PSSG::createListedObject(database, type, name, nullptr) : nullptr;
    if (object != nullptr)
        object->setIsTransient(true);
    return static_cast<T*>(object);
}

// Wraps one coordinate of a layer's drift into [0, size].
float wrapDrift(float value, float size) { return value > size ? 0.0f : value < 0.0f ? size : value; }

// ---- Editor description ---------------------------------------------------------------------------

dnoDynamicWeather& weatherOf(PSSG::PBase* object) { return *static_cast<dnoDynamicWeather*>(object); }
// Neither overload checks the type. They rely on the accessors being registered for D::s_element
// in the property table.
const dnoDynamicWeather& weatherOf(const PSSG::PBase* object) { return *static_cast<const dnoDynamicWeather*>(object); }

// Turns a getter and setter pair, fixed at compile time, into the two plain functions a property
// accessor takes. The untyped value must point to a float, so the table entry has to say
// PE_PROPERTY_FLOAT.
template <float (dnoDynamicWeather::*Get)() const, void (dnoDynamicWeather::*Set)(float)>
struct FloatProperty
{
    static int32_t get(void* value, const PSSG::PBase* object, uint32_t)
    {
        *static_cast<float*>(value) = (weatherOf(object).*Get)();
        return 0;
    }
    static int32_t set(PSSG::PBase* object, const void* value, uint32_t)
    {
        (weatherOf(object).*Set)(*static_cast<const float*>(value));
        return 0;
    }
};
// The same adapter for vectors, exchanged as three consecutive floats. The fourth component is
// left out on reading and set to 0 on writing.
template <const PSSG::PVector4& (dnoDynamicWeather::*Get)() const,
          void (dnoDynamicWeather::*Set)(const PSSG::PVector4&)>
struct VectorProperty
{
    static int32_t get(void* value, const PSSG::PBase* object, uint32_t)
    {
        const PSSG::PVector4& vector = (weatherOf(object).*Get)();
        auto* out = static_cast<float*>(value);
        out[0] = vector.x, out[1] = vector.y, out[2] = vector.z;
        return 0;
    }
    static int32_t set(PSSG::PBase* object, const void* value, uint32_t)
    {
        const auto* in = static_cast<const float*>(value);
        (weatherOf(object).*Set)(PSSG::PVector4{in[0], in[1], in[2], 0.0f});
        return 0;
    }
};
int32_t getParticleCount(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = weatherOf(object).getParticleCount();
    return 0;
}
int32_t setParticleCount(PSSG::PBase* object, const void* value, uint32_t)
{
    // Goes through the node's setter, so an edit also rebuilds the layers. The other properties of
    // the table are picked up by the next updateWeather without a rebuild.
    weatherOf(object).setParticleCount(*static_cast<const uint32_t*>(value));
    return 0;
}

using D = dnoDynamicWeather;
using Opacity = FloatProperty<&D::getOpacity, &D::setOpacity>;
using Size = FloatProperty<&D::getSize, &D::setSize>;
using Speed = FloatProperty<&D::getSpeed, &D::setSpeed>;
using VelocityScale = FloatProperty<&D::getVelocityScale, &D::setVelocityScale>;
using Wind = VectorProperty<&D::getWind, &D::setWind>;
using WindNoise = VectorProperty<&D::getWindNoise, &D::setWindNoise>;

// The type code of an entry must match what its functions read and write through the untyped
// pointer: three floats for PE_PROPERTY_FLOAT3, one for PE_PROPERTY_FLOAT.
PSSG::PPropertyAccessor s_weatherProperties[] = {
    {"ParticleCount", PSSG::PE_PROPERTY_UNSIGNED, &D::s_element, &getParticleCount, &setParticleCount},
    {"Opacity", PSSG::PE_PROPERTY_FLOAT, &D::s_element, &Opacity::get, &Opacity::set},
    {"Size", PSSG::PE_PROPERTY_FLOAT, &D::s_element, &Size::get, &Size::set},
    {"Speed", PSSG::PE_PROPERTY_FLOAT, &D::s_element, &Speed::get, &Speed::set},
    {"Wind", PSSG::PE_PROPERTY_FLOAT3, &D::s_element, &Wind::get, &Wind::set},
    {"WindNoise", PSSG::PE_PROPERTY_FLOAT3, &D::s_element, &WindNoise::get, &WindNoise::set},
    {"VelocityScale", PSSG::PE_PROPERTY_FLOAT, &D::s_element, &VelocityScale::get, &VelocityScale::set},
};
// A new property needs an entry here as well as in the table above, since the definition takes its
// count from this array.
PSSG::PPropertyRecord* s_weatherRecords[] = {&s_weatherProperties[0], &s_weatherProperties[1], &s_weatherProperties[2],
                                             &s_weatherProperties[3], &s_weatherProperties[4], &s_weatherProperties[5],
                                             &s_weatherProperties[6]};
PSSG::PPropertyDefinition s_weatherDefinition(&D::s_element, "DynamicWeather", uint32_t(std::size(s_weatherRecords)),
                                              s_weatherRecords);
} // namespace

PSSG::PElement dnoDynamicWeather::s_element("DynamicWeather", &PSSG::PObject::s_create<dnoDynamicWeather>,
                                            &PSSG::PVisibleRenderNode::s_element, s_weatherAttributes,
                                            int32_t(std::size(s_weatherAttributes)), 0);

dnoDynamicWeather::dnoDynamicWeather(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name)
{
    // The local box runs from 0 to m_boxSize on each axis, so the node's origin is a corner of it
    // and not its centre.
    setBounds(PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f}, PSSG::PVector4{m_boxSize, m_boxSize, m_boxSize, m_boxSize});
    getResources().addResourceFile(c_textureFile);
    // Both hooks cast the node back to this class, which holds because they are set on this node's
    // own item.
    getResources().setStepHooks(&s_loadStep, &s_unloadStep);
}

dnoDynamicWeather::~dnoDynamicWeather()
{
    // The unload step needs the whole node: it runs now.
    getResources().removeFromContexts();
    // With the hooks cleared, nothing that runs in the base destructors can call back into a
    // dnoDynamicWeather that is already gone.
    getResources().setStepHooks(nullptr, nullptr);
}

dnoDynamicWeather* dnoDynamicWeather::s_editorCreateDynamicWeather(PSSG::PDatabase* database, const char* name)
{
    return s_editorCreate(database, name, "dnoDynamicWeather");
}

void dnoDynamicWeather::setParticleCount(uint32_t count)
{
    // The count is stored as given; s_quadsFor limits it at build time, so the getter still
    // returns the full number.
    m_particleCount = count;
    (void)buildLayers();
}

uint32_t dnoDynamicWeather::s_quadsFor(uint32_t count)
{
    // Four counts make one quad and the remainder is dropped: 1003 gives 250 quads, and anything
    // below 4 gives none. Every layer receives this same number.
    const uint32_t quads = count / 4;
    // The cap also has to respect the 16-bit indices. Quad j uses vertices up to j * 4 + 3, so
    // more than 16384 quads in a layer would wrap around.
    return quads < c_maxQuadsPerLayer ? quads : c_maxQuadsPerLayer;
}

float dnoDynamicWeather::s_noise(int32_t counter)
{
    // The counter is 16.16 fixed point: the high half picks the noise cell, the low half the place
    // within it. A negative counter works too: -32768 gives cell -1 and t = 0.5, and the unsigned
    // k + 1 wraps to cell 0.
    const int32_t k = counter >> 16;
    const float t = float(counter & 0xFFFF) / 65536.0f;
    // The cosine eases from 0 to 1 with zero slope at both ends, so the noise has no kink where
    // one cell meets the next. Counter 98304 is cell 1 with t = 0.5, hence w = 0.5 and the mean of
    // the values for 1 and 2.
    const float w = (1.0f - std::cos(c_pi * t)) * 0.5f;
    return noiseValue(uint32_t(k)) * (1.0f - w) + noiseValue(uint32_t(k) + 1u) * w;
}

// ---- Layers ---------------------------------------------------------------------------------------

CommonCore::tvStreamStepResult dnoDynamicWeather::buildLayers()
{
    (void)releaseLayers();
    // Looked up once and bound to the shader of every layer.
    PSSG::PObject* texture = wgaFindFirstTexture(c_textureFile);
    const uint32_t quads = s_quadsFor(m_particleCount);
    for (uint32_t k = 0; k < c_layerCount; ++k)
    {
        const float r1 = randomUnit();
        const float r2 = randomUnit();
        const float r3 = randomUnit();
        // A fixed shift per layer, up to one box length on each axis, so that the layers do not
        // drift in step. It is drawn anew at every rebuild.
        m_layerRandomOffsets[k] = PSSG::PVector4{r3 * m_boxSize, r2 * m_boxSize, r1 * m_boxSize, 0.0f};
        // The first failure ends the building. Layers already made stay and are drawn, and the
        // step still reports that it is finished.
        if (!buildLayer(k, quads, texture))
            break;
    }
    return CommonCore::tvStreamStep_Finished;
}

bool dnoDynamicWeather::buildLayer(uint32_t layer, uint32_t quads, PSSG::PObject* texture)
{
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return false;
    // A quad is two triangles: six indices over four shared vertices.
    const uint32_t indexCount = quads * 6;
    const uint32_t vertexCount = quads * 4;

    auto* indices = createNamed<PSSG::PRenderIndexSource>(database, &PSSG::PRenderIndexSource::s_element, "idx");
    if (indices == nullptr)
        return false;
    // The format must stay 16-bit, because the indices are written further down through a uint16_t
    // pointer.
    if (indices->setFormat(PSSG::PDataTypeInfo::findByCode(PSSG::PDATATYPE_USHORT), indexCount,
                           PSSG::PE_PRIMITIVE_TRIANGLES) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete indices;
        return false;
    }
    auto* source = createNamed<PSSG::PRenderDataSource>(database, &PSSG::PRenderDataSource::s_element, "datasource");
    if (source == nullptr)
    {
        delete indices;
        return false;
    }
    (void)source->setIndexSource(indices);
    auto* set = createNamed<PSSG::PSegmentSet>(database, &PSSG::PSegmentSet::s_element, "setgmentSet");
    // From here made carries the first failure through the remaining steps, so that one block
    // below can clean up for all of them.
    bool made = set != nullptr && source->setStreamCount(2, false) == PSSG::PE_RESULT_NO_ERROR;
    // The order matters: stream 0 is later written as three floats per vertex and stream 1 as two.
    const PSSG::PDataBlockStreamCode streams[2] = {{PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex},
                                                   {PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_st}};
    for (uint32_t i = 0; i < 2 && made; ++i)
    {
        PSSG::PRenderStream* stream = source->getStream(i);
        PSSG::PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
        made = block != nullptr &&
               block->initSingleStream(vertexCount, PSSG::PDataTypeInfo::findByCode(streams[i].m_dataTypeCode),
                                       streams[i].m_renderType) == PSSG::PE_RESULT_NO_ERROR;
        if (made)
        {
            stream->setIsTransient(true);
            block->setIsTransient(true);
        }
    }
    made = made && set->setSegmentCount(1) == PSSG::PE_RESULT_NO_ERROR &&
           set->setSegment(0, source) == PSSG::PE_RESULT_NO_ERROR;
    if (!made)
    {
        delete set;
        delete source;
        return false;
    }
    // Once stored here, the set is left to releaseLayers. The later failures therefore return
    // without deleting it or the render instance.
    m_layerSegmentSets[layer] = set;

    PSSG::PRenderStreamInstance* instance =
        WorldExtra::createRenderStreamInstance(database, "renderInstance", this, source, nullptr);
    if (instance == nullptr)
        return false;
    instance->setIsTransient(true);
    PSSG::PShaderGroup* group = PSSG::PDatabase::linkShaderGroup(c_shaderFile, c_technique);
    PSSG::PDatabaseUniqueNameHelper shaderName(database, "shaderInstance");
    PSSG::PShaderInstance* shader = group != nullptr && shaderName.getText() != nullptr
                                        ? PSSG::PShaderInstance::create(group, database, shaderName, nullptr)
                                        : nullptr;
    if (shader == nullptr)
        return false;
    shader->setIsTransient(true);
    dnoSetTexture(shader, dnoParameterIndex(shader, "g_Texture"), texture);
    // On success the shader is reached through the instance, and releaseLayers deletes it from
    // there. On failure the instance does not hold it, so it has to be deleted here.
    if (instance->setShader(shader) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete shader;
        return false;
    }

    auto* index = static_cast<uint16_t*>(indices->getData());
    auto* positions = static_cast<float*>(source->getStream(0)->getDataAddress());
    auto* coordinates = static_cast<float*>(source->getStream(1)->getDataAddress());
    // Missing buffers are accepted for a layer without quads, since the loop below then writes
    // nothing.
    if (quads != 0 && (index == nullptr || positions == nullptr || coordinates == nullptr))
        return false;
    // Texture coordinates of the corners in vertex order: (0,1), (0,0), (1,0), (1,1).
    static const float c_corners[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    for (uint32_t j = 0; j < quads; ++j)
    {
        // Quad 2 starts at vertex 8 and gets the indices 8, 9, 10, 10, 11, 8, which split it along
        // the diagonal from its first to its third corner.
        const uint16_t first = uint16_t(j * 4);
        const uint16_t quad[6] = {
            first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2), uint16_t(first + 3), first};
        for (uint32_t i = 0; i < 6; ++i)
            index[j * 6 + i] = quad[i];
        // One random point per quad, between one and two box lengths on each axis. All four
        // vertices get it, so the quad has no area in the buffer: only the texture coordinates
        // tell its corners apart, and its extent has to come from the shader.
        const float x = randomUnit() * m_boxSize + m_boxSize;
        const float y = randomUnit() * m_boxSize + m_boxSize;
        const float z = randomUnit() * m_boxSize + m_boxSize;
        for (uint32_t v = 0; v < 4; ++v)
        {
            float* p = positions + (j * 4 + v) * 3;
            p[0] = x, p[1] = y, p[2] = z;
            coordinates[(j * 4 + v) * 2 + 0] = c_corners[v * 2 + 0];
            coordinates[(j * 4 + v) * 2 + 1] = c_corners[v * 2 + 1];
        }
    }
    // Marked after the writing, so that the upload covers the filled buffers.
    indices->markDirty(PSSG::PRenderDeviceBound::c_dirtyCreateAndUpload);
    for (uint32_t i = 0; i < 2; ++i)
        source->getStream(i)->getDataBlock()->markDirty(PSSG::PRenderDeviceBound::c_dirtyCreateAndUpload);
    return true;
}

CommonCore::tvStreamStepResult dnoDynamicWeather::releaseLayers()
{
    // Each pass takes the current head off the list before deleting it. The shader is fetched
    // first because it cannot be read from a deleted instance.
    while (PSSG::PRenderInstance* instance = getFirstRenderInstance())
    {
        (void)removeRenderInstance(instance);
        PSSG::PShaderInstance* shader = instance->getShader();
        delete instance;
        delete shader;
    }
    // The device may still draw from the sets' buffers on another thread:
    // only the render thread destroys them.
    const bool renderThread = PSSG::PSSGOS::getCurrentThreadID() == g_renderThreadID;
    for (PSSG::PSegmentSet*& set : m_layerSegmentSets)
    {
        if (renderThread)
            delete set;
        set = nullptr;
    }
    return CommonCore::tvStreamStep_Finished;
}

void dnoDynamicWeather::updateWeather(const dreCameraData& camera)
{
    const float size = m_boxSize;
    const float dt = dnoShaderClocks::weatherStep();
    // The old matrix must be kept before the new one overwrites it; the shader gets both, as g_PVP
    // and g_VP.
    m_previousViewProjection = m_viewProjection;
    m_viewProjection = camera.m_viewProjection;
    // Whole counter units only: the fraction of a step is dropped each frame.
    const int32_t advance = int32_t(dt * c_noiseRate);
    // The addition is done unsigned so that a counter running past the largest int32_t wraps
    // instead of overflowing, and s_noise accepts the negative values that follow.
    for (int32_t& counter : m_noiseCounters)
        counter = int32_t(uint32_t(counter) + uint32_t(advance));
    // The three channels belong to the x, y and z axes and are shared by all layers.
    const float noise[3] = {s_noise(m_noiseCounters[0]), s_noise(m_noiseCounters[1]), s_noise(m_noiseCounters[2])};

    uint32_t k = 0;
    // An instance belongs to layer k by its position in the list. The loop ends with the shorter
    // of the two, so a partly built node is updated as far as it goes.
    for (PSSG::PRenderInstance* instance = getFirstRenderInstance(); instance != nullptr && k < c_layerCount;
         instance = instance->getNextInNode(), ++k)
    {
        // The layer's number scales the noise only.
        const float layerFactor = float(k + 1);
        // Includes the time step, so drift is the distance moved this frame. With wind 2, noise
        // 0.5, wind noise 4 and the second layer, (2 + 0.5 * 4 * 2) * scale is 6 * scale; a step
        // of 0.02 at speed 3 makes that 0.36.
        const float scale = dt * m_speed;
        const PSSG::PVector4 drift{(m_wind.x + noise[0] * m_windNoise.x * layerFactor) * scale,
                                   (m_wind.y + noise[1] * m_windNoise.y * layerFactor) * scale,
                                   (m_wind.z + noise[2] * m_windNoise.z * layerFactor) * scale, 0.0f};
        PSSG::PVector4& offset = m_layerOffsets[k];
        // Leaving the range jumps to its opposite end and drops the excess: with size 10, 10.3
        // becomes 0 and -0.2 becomes 10.
        offset = PSSG::PVector4{wrapDrift(offset.x + drift.x, size), wrapDrift(offset.y + drift.y, size),
                                wrapDrift(offset.z + drift.z, size), 0.0f};
        // Half a box length along the negated m_forward. It shifts the layer relative to the
        // camera and is also what g_Forward receives, so that parameter is not a unit vector.
        const PSSG::PVector4 front{-camera.m_forward.x * (size * 0.5f), -camera.m_forward.y * (size * 0.5f),
                                   -camera.m_forward.z * (size * 0.5f), 0.0f};
        const PSSG::PVector4& random = m_layerRandomOffsets[k];
        const float x = random.x + offset.x + camera.m_position.x + front.x;
        const float y = random.y + offset.y + camera.m_position.y + front.y;
        const float z = random.z + offset.z + camera.m_position.z + front.z;

        PSSG::PShaderInstance* shader = instance->getShader();
        // The drift above has already been advanced, so a layer without a shader skips only its
        // parameters.
        if (shader == nullptr)
            continue;
        // Keeps the offset within one box length however far the camera travels. fmod keeps the
        // sign: with size 10, 23 becomes 3 and -23 becomes -3.
        dnoSetVector4(shader, dnoParameterIndex(shader, "g_Offset"),
                      PSSG::PVector4{std::fmod(x, size), std::fmod(y, size), std::fmod(z, size), 1.0f});
        // No drift has no direction: the velocity is zero then, not NaN.
        const float lengthSquared = drift.x * drift.x + drift.y * drift.y + drift.z * drift.z;
        // Normalises the drift, so g_Velocity has the length m_velocityScale whatever the speed or
        // time step. A drift of (0.3, 0, 0.4) has length 0.5; with a scale of 5 the factor is 10
        // and the result (3, 0, 4).
        const float velocity = lengthSquared > 0.0f ? dnoReciprocalSqrt(lengthSquared) * m_velocityScale : 0.0f;
        dnoSetVector4(shader, dnoParameterIndex(shader, "g_Velocity"),
                      PSSG::PVector4{drift.x * velocity, drift.y * velocity, drift.z * velocity, 0.0f});
        dnoSetVector4(shader, dnoParameterIndex(shader, "g_Size"), PSSG::PVector4{m_size, 0.0f, 0.0f, 0.0f});
        dnoSetMatrix4(shader, dnoParameterIndex(shader, "g_VP"), m_viewProjection);
        dnoSetMatrix4(shader, dnoParameterIndex(shader, "g_PVP"), m_previousViewProjection);
        dnoSetVector4(shader, dnoParameterIndex(shader, "g_Forward"), PSSG::PVector4{front.x, front.y, front.z, 1.0f});
        dnoSetVector4(shader, dnoParameterIndex(shader, "g_Opacity"),
                      PSSG::PVector4{m_opacity, m_opacity, m_opacity, m_opacity});
    }
}

CommonCore::tvStreamStepResult dnoDynamicWeather::s_loadStep(PSSG::PNode& node)
{
    return static_cast<dnoDynamicWeather&>(node).buildLayers();
}

CommonCore::tvStreamStepResult dnoDynamicWeather::s_unloadStep(PSSG::PNode& node)
{
    return static_cast<dnoDynamicWeather&>(node).releaseLayers();
}

// ---- Scene-graph operations -----------------------------------------------------------------------

PSSG::PResult dnoDynamicWeather::exchange(PSSG::PParser& parser, bool saving)
{
    // The parser works on a signed integer, so the count passes through a copy. Loading writes the
    // member directly and not through setParticleCount, which would build layers in the middle of
    // a load.
    int32_t count = int32_t(m_particleCount);
    PSSG::PResult result = parser.exchangeInt(s_particleCountIndex, count);
    if (!saving)
        m_particleCount = uint32_t(count);
    const struct
    {
        int32_t m_index;
        float* m_value;
    } floats[] = {{s_opacityIndex, &m_opacity}, {s_sizeIndex, &m_size}, {s_speedIndex, &m_speed}};
    // Each exchange runs only if the ones before it succeeded, so the first error is the one
    // returned and later settings keep their values.
    for (const auto& entry : floats)
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.exchangeFloat(entry.m_index, *entry.m_value);
    // Hands over the address of x and thereby x, y and z as consecutive floats; the fourth
    // component is not exchanged.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_windIndex, &m_wind.x);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_windNoiseIndex, &m_windNoise.x);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat(s_velocityScaleIndex, m_velocityScale);
    return result;
}

PSSG::PResult dnoDynamicWeather::load(PSSG::PParser& parser)
{
    const PSSG::PResult result = exchange(parser, false);
    // The node's own attributes come before those of the base, and an error in them keeps the base
    // from being loaded. save() follows the same order.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PVisibleRenderNode::load(parser);
}

PSSG::PResult dnoDynamicWeather::save(PSSG::PParser& parser)
{
    const PSSG::PResult result = exchange(parser, true);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PVisibleRenderNode::save(parser);
}

PSSG::PResult dnoDynamicWeather::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PVisibleRenderNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dnoDynamicWeather*>(clone);
    // The members are copied directly, without the setters, so no layers are built on the copy.
    // Drift offsets and noise counters are not carried over either.
    copy->m_particleCount = m_particleCount;
    copy->m_opacity = m_opacity;
    copy->m_size = m_size;
    copy->m_speed = m_speed;
    copy->m_wind = m_wind;
    copy->m_windNoise = m_windNoise;
    copy->m_velocityScale = m_velocityScale;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PNode* dnoDynamicWeather::clone(PSSG::PDatabase* database, PSSG::PResult* result)
{
    PSSG::PRenderInstance* instances = getFirstRenderInstance();
    // The list is hidden while the base class clones, so the copy does not receive this node's
    // instances. Until it is put back, the node appears to have no layers, so nothing else may
    // walk or change the list meanwhile. It is restored whether or not the cloning worked.
    setRenderInstanceList(nullptr);
    PSSG::PNode* copy = PSSG::PVisibleRenderNode::clone(database, result);
    setRenderInstanceList(instances);
    return copy;
}

// ---- Editor drawing -------------------------------------------------------------------------------

void dnoDynamicWeather::drawEditor() const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // The colour components run from 0 to 255. The box follows the node's matrix, whereas
    // updateWeather places the layers from the camera and does not read that matrix.
    static const float c_colour[4] = {40.0f, 40.0f, 200.0f, 255.0f};
    (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), c_colour, 2);
}

bool dnoDynamicWeather::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // The type check is what makes the cast below valid. True then means that the object was a
    // weather node, even if drawEditor found no draw manager.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoDynamicWeather*>(object)->drawEditor();
    return true;
}

bool dnoDynamicWeather::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

void dnoDynamicWeather::s_linkPropertyDefinition() { PSSG::PPropertyDefinition::s_link(&s_weatherDefinition); }

} // namespace Tarvel
