// dreWaterSimulation.cpp
#include "engine/display/displayrender/lighting/dreWaterSimulation.h"

#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cmath>
#include <new>

namespace Tarvel
{
namespace
{
// The water heights rest at the middle of the range: the first step clears
// the ring to it.
constexpr float c_restLevel = 0.5f;
// The colour a ripple quad adds to the heights.
constexpr float c_rippleColour[4] = {1.0f, 0.5f, 0.5f, 0.2f};
// Signed heights need more than eight bits.
constexpr PSSG::PTexture::PTexelFormatType c_targetFormat = PSSG::PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT;

// The fractional part in [0, 1): a negative remainder wraps by adding 1.
float fraction(float value)
{
    float part = std::fmod(value, 1.0f);
    if (part < 0.0f)
        part += 1.0f;
    // A tiny negative value gives 1 - tiny, which rounds to 1 in single
    // precision: that is the next tile's 0.
    return part < 1.0f ? part : 0.0f;
}

// A quad over the rectangle (x, y, width, height) with the whole texture.
dreRender2DQuad quadOver(PSSG::PTexture* texture, float x, float y, float width, float height)
{
    dreRender2DQuad quad;
    quad.m_texture = texture;
    const float xs[4] = {x, x + width, x + width, x};
    const float ys[4] = {y, y, y + height, y + height};
    const float us[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        quad.m_location[i][0] = xs[i];
        quad.m_location[i][1] = ys[i];
        quad.m_uv[i][0] = us[i];
        quad.m_uv[i][1] = vs[i];
    }
    return quad;
}

void bindTarget(PSSG::PDX11CommandList& list, PSSG::PRenderTarget* target)
{
    PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {target};
    list.setRenderTargets(nullptr, colour, PSSG::PDepthSelection());
}
} // namespace

const char* const dreWaterSimulation::c_targetNames[c_ringSize + 1] = {"waterSimRing0", "waterSimRing1",
                                                                       "waterSimRing2", "waterSimOutput"};

dreWaterSimulation::dreWaterSimulation()
    : m_pass(new (std::nothrow) dreFullscreenPass(c_passFile, c_passTechnique)),
      m_debugQuads(new (std::nothrow) dreRender2D())
{
}

dreWaterSimulation::~dreWaterSimulation()
{
    // The pass and the quads hold links to the ring's textures: they go
    // before the targets.
    delete m_debugQuads;
    delete m_pass;
    destroyTargets();
}

void dreWaterSimulation::bindResources(urmResourceContext* context)
{
    if (context == nullptr)
        return;
    (void)context->addResourceUnique(CommonCore::tvFileNameRef(c_passFile));
    // What init takes from loaded files besides the pass: the quads'
    // techniques and the ripples' texture.
    (void)context->addResourceUnique(CommonCore::tvFileNameRef(dreRender2D::c_shaderFile));
    (void)context->addResourceUnique(CommonCore::tvFileNameRef(c_whiteTextureFile));
}

int32_t dreWaterSimulation::init(PSSG::PDX11RenderDevice* device)
{
    if (device == nullptr)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    if (m_pass == nullptr || m_debugQuads == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    if (const PSSG::PResult result = m_debugQuads->init(device, c_debugQuadsName, dreRender2D::c_shaderFile, 0);
        result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    m_whiteTexture = PSSG::collectTextures(c_whiteTextureFile);
    if (const PSSG::PResult result = m_pass->init(device); result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    if (const int32_t result = makeTargets(device); result != 0)
        return result;
    uploadSettings();
    return 0;
}

int32_t dreWaterSimulation::makeTargets(PSSG::PDX11RenderDevice* device)
{
    if (const int32_t result = createTargets(); result != 0)
        return result;
    // The device's views now, so that the first step can bind and clear.
    PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PDX11CommandList* list = device->getImmediateCommandList();
    if (list == nullptr)
        return 0;
    const PSSG::PPlatformDataRequest request;
    for (PSSG::PRenderTarget* target : m_ring)
        (void)list->getPlatformData(target, request);
    (void)list->getPlatformData(m_output, request);
    return 0;
}

int32_t dreWaterSimulation::createTargets()
{
    // A second init keeps the ring: the pass's shader instance, which
    // outlives an init, links the ring's textures.
    if (m_output != nullptr)
        return 0;
    destroyTargets();
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName);
    if (id == 0)
        return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
    PSSG::PDatabaseWriteLock lock(id, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
    m_targetDatabaseId = id;
    PSSG::PRenderTarget** members[c_ringSize + 1] = {&m_ring[0], &m_ring[1], &m_ring[2], &m_output};
    for (uint32_t i = 0; i <= c_ringSize; ++i)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        auto* target = static_cast<PSSG::PRenderTarget*>(
            database->createAndAddObject(&PSSG::PRenderTarget::s_element, c_targetNames[i], &result));
        if (target != nullptr)
        {
            result = target->setSizeAndFormat(1, c_textureSize, c_textureSize, c_targetFormat, 0);
            if (result == PSSG::PE_RESULT_NO_ERROR && target->getTexture() == nullptr)
                result = PSSG::PE_RESULT_OUT_OF_MEMORY;
            if (result != PSSG::PE_RESULT_NO_ERROR)
            {
                database->removeObject(target);
                delete target;
                target = nullptr;
            }
        }
        if (target == nullptr)
        {
            // A partial ring never steps: the targets made so far go.
            destroyTargetsIn(*database);
            return result != PSSG::PE_RESULT_NO_ERROR ? int32_t(result) : int32_t(PSSG::PE_RESULT_OUT_OF_MEMORY);
        }
        *members[i] = target;
    }
    m_firstStep = true;
    return 0;
}

void dreWaterSimulation::destroyTargetsIn(PSSG::PDatabase& database)
{
    PSSG::PRenderTarget** members[c_ringSize + 1] = {&m_ring[0], &m_ring[1], &m_ring[2], &m_output};
    for (uint32_t i = 0; i <= c_ringSize; ++i)
    {
        PSSG::PRenderTarget*& member = *members[i];
        // Only what the database still lists as this simulation's target is
        // deleted here.
        if (member != nullptr && database.link(c_targetNames[i]) == member)
        {
            database.removeObject(member);
            delete member;
        }
        member = nullptr;
    }
}

void dreWaterSimulation::destroyTargets()
{
    if (m_targetDatabaseId == 0)
        return;
    {
        // The internal database may have been unloaded first (a scene
        // graph ended before the simulation): then it took the targets.
        PSSG::PDatabaseWriteLock lock(m_targetDatabaseId, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
            destroyTargetsIn(*database);
    }
    for (PSSG::PRenderTarget*& target : m_ring)
        target = nullptr;
    m_output = nullptr;
    m_targetDatabaseId = 0;
}

void dreWaterSimulation::uploadSettings()
{
    const float settings[4] = {m_velocity, m_damping, 0.0f, 0.0f};
    if (m_pass != nullptr)
        m_pass->setVectorParameter("WaterSettings", settings);
}

void dreWaterSimulation::setVelocity(float value)
{
    if (value == m_velocity)
        return;
    m_velocity = value;
    uploadSettings();
}

void dreWaterSimulation::setDamping(float value)
{
    if (value == m_damping)
        return;
    m_damping = value;
    uploadSettings();
}

void dreWaterSimulation::addRipple(const float* position)
{
    if (!m_enabled || position == nullptr)
        return;
    dreWaterRipple ripple;
    ripple.m_values[0] = fraction(position[0] / c_tileSize);
    ripple.m_values[1] = fraction(position[1] / c_tileSize);
    ripple.m_values[2] = position[2];
    ripple.m_values[3] = 0.0f;
    m_ripples.push_back(ripple);
}

void dreWaterSimulation::simulate(PSSG::PDX11RenderDevice* device, const PSSG::PViewRecord* view)
{
    PSSG::PDX11CommandList* list = device != nullptr ? device->getImmediateCommandList() : nullptr;
    const bool ready = list != nullptr && m_output != nullptr;
    // The viewport of the output target, only for a step that draws: the
    // frame's own passes set theirs.
    if (ready && (m_firstStep || m_enabled))
        list->setScaledViewport(m_output, 1.0f);

    if (ready && m_firstStep)
    {
        m_firstStep = false;
        if (auto* immediate = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(list))
        {
            // The clear colour belongs to the frame's own clears.
            const float* colour = immediate->getClearColor();
            const float saved[4] = {colour[0], colour[1], colour[2], colour[3]};
            immediate->setClearColor(c_restLevel, c_restLevel, c_restLevel, c_restLevel);
            for (PSSG::PRenderTarget* target : m_ring)
            {
                bindTarget(*list, target);
                immediate->clear(1);
            }
            immediate->setClearColor(saved[0], saved[1], saved[2], saved[3]);
        }
    }

    if (m_enabled)
    {
        m_current = (m_current + 1) % c_ringSize;
        m_previous = (m_previous + 1) % c_ringSize;
        m_previousPrevious = (m_previousPrevious + 1) % c_ringSize;
        if (ready && m_pass != nullptr)
        {
            bindTarget(*list, m_ring[m_current]);
            m_pass->setTexture("waterTexturePrev", m_ring[m_previous]->getTexture());
            m_pass->setTexture("waterTexturePrevPrev", m_ring[m_previousPrevious]->getTexture());
            m_pass->draw(view);
            if (m_debugQuads != nullptr)
                for (const dreWaterRipple& ripple : m_ripples)
                {
                    dreRender2DQuad quad =
                        quadOver(m_whiteTexture, float(c_textureSize) * ripple.m_values[0],
                                 float(c_textureSize) * ripple.m_values[1], c_rippleSize, c_rippleSize);
                    for (uint32_t i = 0; i < 4; ++i)
                        quad.m_color[i] = c_rippleColour[i];
                    m_debugQuads->draw(quad, 0);
                }
        }
    }
    m_ripples.clear();
}

void dreWaterSimulation::drawDebug(PSSG::PDX11RenderDevice*)
{
    PSSG::PRenderTarget* current = m_ring[m_current];
    if (m_debugQuads == nullptr || current == nullptr)
        return;
    m_debugQuads->draw(quadOver(current->getTexture(), 0.0f, 0.0f, c_debugViewSize, c_debugViewSize), 0);
}

} // namespace Tarvel
