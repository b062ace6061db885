// PSSGRenderContext.cpp
#include "scenegraph/render/PSSGRenderContext.h"

#include "scenegraph/render/PSSGRenderTarget.h"

#include <cmath>
#include <cstdio>

namespace PSSG
{
PCommandBinding::PCommandBinding(const char* name, PKind kind) : m_name{}, m_kind(kind), m_noTargets(kind == PKIND_FREE)
{
    std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
}

PRenderTarget* PRenderPassDescription::getFirstTarget() const { return m_colour[0] != nullptr ? m_colour[0] : m_depth; }

PRenderTargets PRenderPassDescription::getTargets() const
{
    PRenderTargets targets;
    targets.m_depth = m_depth;
    targets.m_selection = m_selection;
    for (uint32_t i = 0; i < PRenderTargets::c_colourCount; ++i)
        targets.m_colour[i] = m_colour[i];
    // A pass draws over its depth target: colour targets of another size
    // (the back buffer's, under a scaled 3-D scene) do not size it.
    targets.m_viewport = scaledViewport(m_depth != nullptr ? m_depth : m_colour[0], m_renderScale);
    return targets;
}

PRenderRect scaledViewport(const PRenderTarget* target, float scale)
{
    PRenderRect rect;
    if (target == nullptr)
        return rect;
    // std::round takes halves away from zero.
    rect.m_width = int32_t(std::round(double(target->getWidth()) * double(scale)));
    rect.m_height = int32_t(std::round(double(target->getHeight()) * double(scale)));
    return rect;
}

} // namespace PSSG
