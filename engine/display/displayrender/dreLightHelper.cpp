// dreLightHelper.cpp
#include "engine/display/displayrender/dreLightHelper.h"

#include "scenegraph/core/PSSGElement.h"

#include <cmath>
#include <iterator>

namespace Tarvel
{
namespace
{
using PSSG::PE_ATTRIBUTE_KIND_FLOAT;
using PSSG::PE_ATTRIBUTE_KIND_FLOAT3;
using PSSG::PE_ATTRIBUTE_KIND_INT;

// Mixes four light keys, each with an intensity, an alpha and a colour, into one light setting
// chosen by a channel value, and declares the element type and attributes under which the keys are
// stored. apply is the way in: it checks the player flag, calls blend and keeps the result with
// the channel value it came from. blend itself changes nothing in the object.
int32_t s_flagIndices[3] = {};
int32_t s_layerIndex = 0;
int32_t s_channelIndex = 0;
int32_t s_intensityIndices[dreLightHelper::c_keyCount] = {};
int32_t s_alphaIndices[dreLightHelper::c_keyCount] = {};
int32_t s_colourIndices[dreLightHelper::c_keyCount] = {};

// In the order written.
PSSG::PAttributeDefinition s_attributes[] = {
    {"enableForCubeMaps", &s_flagIndices[0], PE_ATTRIBUTE_KIND_INT},
    {"enableForLightProbeVolumes", &s_flagIndices[1], PE_ATTRIBUTE_KIND_INT},
    {"enableForPlayer", &s_flagIndices[2], PE_ATTRIBUTE_KIND_INT},
    {"lightHelperLayer", &s_layerIndex, PE_ATTRIBUTE_KIND_INT},
    {"lightHelperChannel", &s_channelIndex, PE_ATTRIBUTE_KIND_INT},
    {"Intensity0", &s_intensityIndices[0], PE_ATTRIBUTE_KIND_FLOAT},
    {"Intensity1", &s_intensityIndices[1], PE_ATTRIBUTE_KIND_FLOAT},
    {"Intensity2", &s_intensityIndices[2], PE_ATTRIBUTE_KIND_FLOAT},
    {"Intensity3", &s_intensityIndices[3], PE_ATTRIBUTE_KIND_FLOAT},
    {"Alpha0", &s_alphaIndices[0], PE_ATTRIBUTE_KIND_FLOAT},
    {"Alpha1", &s_alphaIndices[1], PE_ATTRIBUTE_KIND_FLOAT},
    {"Alpha2", &s_alphaIndices[2], PE_ATTRIBUTE_KIND_FLOAT},
    {"Alpha3", &s_alphaIndices[3], PE_ATTRIBUTE_KIND_FLOAT},
    {"Color0", &s_colourIndices[0], PE_ATTRIBUTE_KIND_FLOAT3},
    {"Color1", &s_colourIndices[1], PE_ATTRIBUTE_KIND_FLOAT3},
    {"Color2", &s_colourIndices[2], PE_ATTRIBUTE_KIND_FLOAT3},
    {"Color3", &s_colourIndices[3], PE_ATTRIBUTE_KIND_FLOAT3},
};

// Exponent that takes stored colours to linear light before mixing; its inverse takes the mix
// back.
constexpr float c_gamma = 2.2f;
} // namespace

PSSG::PElement dreLightHelper::s_element("LIGHTHELPER", &PSSG::PObject::s_create<dreLightHelper>,
                                         &wacComponent::s_element, s_attributes, int32_t(std::size(s_attributes)), 0);

void dreLightHelper::s_registerElementType() { PSSG::PElement::s_register(s_element); }

const PSSG::PElement* dreLightHelper::getElement() const { return &s_element; }

bool dreLightHelper::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The whole part of channelValue picks a key and the fraction is the weight of the next one, in a
// ring of four. With 3.25 the keys are 3 and 0, and the result is 0.75 of key 3 plus 0.25 of key
// 0.
dreLightHelper::Blend dreLightHelper::blend(float channelValue) const
{
    const float whole = std::trunc(channelValue);
    // Going through int64_t keeps a negative whole number defined when it becomes unsigned: -1
    // wraps and the mask below gives key 3.
    const uint32_t k = uint32_t(int64_t(whole));
    const uint32_t i0 = k & 3u;
    const uint32_t i1 = (k + 1u) & 3u;
    const float t = channelValue - whole;
    Blend result;
    result.m_intensity = m_intensities[i0] + (m_intensities[i1] - m_intensities[i0]) * t;
    result.m_alpha = m_alphas[i0] + (m_alphas[i1] - m_alphas[i0]) * t;
    for (uint32_t c = 0; c < 3; ++c)
    {
        // Colours are mixed in linear light, unlike intensity and alpha: halfway between 0 and 1
        // gives about 0.73, not 0.5.
        const float c0 = std::pow(m_colours[i0][c], c_gamma);
        const float c1 = std::pow(m_colours[i1][c], c_gamma);
        result.m_colour[c] = std::pow(c0 + (c1 - c0) * t, 1.0f / c_gamma);
    }
    return result;
}

bool dreLightHelper::apply(float channelValue, bool force)
{
    // force overrides the player flag only. On a refusal the last blend and channel value stay as
    // they were.
    if (!force && !m_enableForPlayer)
        return false;
    m_lastBlend = blend(channelValue);
    m_lastChannelValue = channelValue;
    return true;
}

} // namespace Tarvel
