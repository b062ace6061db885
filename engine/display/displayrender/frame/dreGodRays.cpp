// dreGodRays.cpp
#include "engine/display/displayrender/frame/dreGodRays.h"

#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include <new>

namespace Tarvel
{
namespace
{
// The first two names are resolved once to indices in init; the texture is set by name on each
// bindTextures.
constexpr const char* c_settingsParameter = "g_GodRaysSettings";
constexpr const char* c_sunParameter = "g_SunScreenPos";
constexpr const char* c_textureParameter = "g_GodRaysTexture";
constexpr uint32_t c_clearColour = 1; // the colour targets only

// Makes target the only colour target.
void bindTarget(PSSG::PDX11CommandList& list, PSSG::PRenderTarget* target)
{
    // The remaining slots are null, and no depth target is given.
    PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {target};
    list.setRenderTargets(nullptr, colour, PSSG::PDepthSelection());
}

void clearBlack(PSSG::PDX11CommandList& list)
{
    // Only an immediate list is cleared; for any other kind of list this does nothing.
    if (auto* immediate = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(&list))
    {
        immediate->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        immediate->clear(c_clearColour);
    }
}
} // namespace

dreGodRays::dreGodRays()
{
    // Four objects of the same technique let each pass keep its own reach and source texture
    // between frames.
    for (dreFullscreenPass*& pass : m_passes)
        pass = new (std::nothrow) dreFullscreenPass(c_shaderFile, c_technique);
}

dreGodRays::~dreGodRays()
{
    for (dreFullscreenPass*& pass : m_passes)
    {
        delete pass;
        pass = nullptr;
    }
}

// Comes before init, which needs the shader file listed here to be loaded.
void dreGodRays::addResources(urmResourceContext& context)
{
    for (dreFullscreenPass* pass : m_passes)
        if (pass != nullptr)
            (void)pass->bindResources(context);
}

void dreGodRays::init(PSSG::PDX11RenderDevice* device)
{
    for (dreFullscreenPass* pass : m_passes)
        if (pass != nullptr)
            (void)pass->init(device);
    // The four passes share one technique: the first one's indices hold for
    // all of them.
    const PSSG::PShaderInstance* first = m_passes[0] != nullptr ? m_passes[0]->getShaderInstance() : nullptr;
    // Until these are found, setSunScreenPos returns without sending anything.
    m_settingsIndex = dnoParameterIndex(first, c_settingsParameter);
    m_sunScreenPosIndex = dnoParameterIndex(first, c_sunParameter);
}

void dreGodRays::setSunScreenPos(const dreNightDayManager* nightDay)
{
    if (nightDay == nullptr || m_sunScreenPosIndex < 0)
        return;
    const float* sun = nightDay->getSunScreenPosition();
    const PSSG::PVector4 position{sun[0], sun[1], sun[2], sun[3]};
    // All passes blur towards the same point, so each gets the same four values.
    for (dreFullscreenPass* pass : m_passes)
        if (pass != nullptr && pass->getShaderInstance() != nullptr)
            dnoSetVector4(pass->getShaderInstance(), m_sunScreenPosIndex, position);
}

void dreGodRays::setSettings(float x, float y)
{
    // An exact comparison is enough, since it only filters out a repeat of the same pair.
    if (x == m_cachedX && y == m_cachedY)
        return;
    m_cachedX = x;
    m_cachedY = y;
    // Each blur reaches twice as far as the one before.
    float factor = 1.0f;
    // With x = 0.5 the passes get 0.5, 1, 2 and 4, while y is the same for each. The factor
    // doubles in the loop header, so a missing pass does not shift the reach of the later ones.
    for (uint32_t i = 0; i < c_passCount; ++i, factor *= 2.0f)
        if (m_passes[i] != nullptr && m_passes[i]->getShaderInstance() != nullptr)
            dnoSetVector4(m_passes[i]->getShaderInstance(), m_settingsIndex, PSSG::PVector4{factor * x, y, 0.0f, 0.0f});
}

void dreGodRays::bindTextures(const dreRenderTargetManager* targets)
{
    if (targets == nullptr)
        return;
    // From the second entry on, each source is the output of the pass before in render. The two
    // lists must change together, or a pass would sample the target it is writing.
    PSSG::PRenderTarget* const sources[c_passCount] = {targets->m_bloomDownscaled, targets->m_godRaysBlurred,
                                                       targets->m_godRaysBlurred2, targets->m_godRaysBlurred};
    // A missing target sets a null texture, so the pass does not go on using the one bound before.
    for (uint32_t i = 0; i < c_passCount; ++i)
        if (m_passes[i] != nullptr)
            m_passes[i]->setTexture(c_textureParameter, sources[i] != nullptr ? sources[i]->getTexture() : nullptr);
}

void dreGodRays::render(PSSG::PRenderContext* context, const dreRenderTargetManager* targets, const dreViewSet& views,
                        bool disabled)
{
    auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context);
    if (list == nullptr || targets == nullptr || targets->m_godRaysBlurred == nullptr ||
        targets->m_godRaysBlurred2 == nullptr)
        return;
    PSSG::PRenderTarget* const blurred = targets->m_godRaysBlurred;
    PSSG::PRenderTarget* const blurred2 = targets->m_godRaysBlurred2;
    // Both targets have the same size: one viewport serves the four passes.
    list->setScaledViewport(blurred, 1.0f);
    // Bound ahead of the test because both paths begin with this target; the loop below therefore
    // skips the binding for pass 0.
    bindTarget(*list, blurred);
    if (disabled)
    {
        // Both targets are cleared because both are written when the rays are on, the second one
        // holding the result.
        clearBlack(*list);
        bindTarget(*list, blurred2);
        clearBlack(*list);
        return;
    }
    const PSSG::PViewRecord record = PSSG::makeViewRecord(views);
    // The even number of passes makes the chain end in the second target; an odd count would leave
    // the result in the first.
    PSSG::PRenderTarget* const outputs[c_passCount] = {blurred, blurred2, blurred, blurred2};
    for (uint32_t i = 0; i < c_passCount; ++i)
    {
        // Must precede the draw: the target just written becomes this pass's input, and Direct3D
        // 11 does not allow a resource to be output and input at once.
        if (i != 0)
            bindTarget(*list, outputs[i]);
        // Only the first draw is given the view record; the others get null.
        if (m_passes[i] != nullptr)
            m_passes[i]->draw(i == 0 ? &record : nullptr);
    }
}

} // namespace Tarvel
