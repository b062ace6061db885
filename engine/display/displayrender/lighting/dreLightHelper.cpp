// dreLightHelper.cpp
#include "engine/display/displayrender/lighting/dreLightHelper.h"

#include "engine/display/displaynodes/dnoProbeSupport.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
using PSSG::PE_ATTRIBUTE_KIND_FLOAT;
using PSSG::PE_ATTRIBUTE_KIND_FLOAT3;
using PSSG::PE_ATTRIBUTE_KIND_INT;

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

constexpr float c_gamma = 2.2f;
// The light-helper shader's file (its database name) and parameters.
constexpr const char* c_shaderFile = "unl_light_helper";
constexpr const char* c_colourParameter = "Color";
constexpr const char* c_intensityParameter = "Intensity";
constexpr const char* c_alphaParameter = "Alpha";
} // namespace

PSSG::PElement dreLightHelper::s_element("LIGHTHELPER", &PSSG::PObject::s_create<dreLightHelper>,
                                         &wacComponent::s_element, s_attributes, int32_t(std::size(s_attributes)), 0);

void dreLightHelper::s_registerElementType() { PSSG::PElement::s_register(s_element); }

const PSSG::PElement* dreLightHelper::getElement() const { return &s_element; }

bool dreLightHelper::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult dreLightHelper::load(PSSG::PParser& parser)
{
    using namespace dnoProbeSupport;
    int32_t cubeMaps = 0, probeVolumes = 0;
    if (!readInt(parser, s_flagIndices[0], cubeMaps) || !readInt(parser, s_flagIndices[1], probeVolumes))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    m_enableForCubeMaps = cubeMaps != 0;
    m_enableForLightProbeVolumes = probeVolumes != 0;
    m_enableForPlayer = readFlag(parser, s_flagIndices[2]);
    int32_t value = 0;
    m_lightHelperLayer = readInt(parser, s_layerIndex, value) ? uint32_t(value) : 0u;
    value = 0;
    m_lightHelperChannel = readInt(parser, s_channelIndex, value) ? uint32_t(value) : 0u;
    for (uint32_t i = 0; i < c_keyCount; ++i)
    {
        PSSG::PVector4 colour{};
        if (readFloat3(parser, s_colourIndices[i], colour))
        {
            m_colours[i][0] = colour.x;
            m_colours[i][1] = colour.y;
            m_colours[i][2] = colour.z;
            m_colours[i][3] = 0.0f;
        }
        if (!readFloat(parser, s_intensityIndices[i], m_intensities[i]))
            m_intensities[i] = 0.0f;
        if (!readFloat(parser, s_alphaIndices[i], m_alphas[i]))
            m_alphas[i] = 1.0f;
    }
    const PSSG::PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PSSG::PResult dreLightHelper::save(PSSG::PParser& parser)
{
    const int32_t header[5] = {m_enableForCubeMaps ? 1 : 0, m_enableForLightProbeVolumes ? 1 : 0,
                               m_enableForPlayer ? 1 : 0, int32_t(m_lightHelperLayer), int32_t(m_lightHelperChannel)};
    const int32_t headerIndices[5] = {s_flagIndices[0], s_flagIndices[1], s_flagIndices[2], s_layerIndex,
                                      s_channelIndex};
    for (uint32_t i = 0; i < 5; ++i)
        if (const PSSG::PResult result = parser.writeAttribute(headerIndices[i], PE_ATTRIBUTE_KIND_INT, &header[i]);
            result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    for (uint32_t i = 0; i < c_keyCount; ++i)
        (void)parser.writeAttribute(s_intensityIndices[i], PE_ATTRIBUTE_KIND_FLOAT, &m_intensities[i]);
    for (uint32_t i = 0; i < c_keyCount; ++i)
        (void)parser.writeAttribute(s_alphaIndices[i], PE_ATTRIBUTE_KIND_FLOAT, &m_alphas[i]);
    for (uint32_t i = 0; i < c_keyCount; ++i)
        (void)parser.writeAttribute(s_colourIndices[i], PE_ATTRIBUTE_KIND_FLOAT3, m_colours[i]);
    return PSSG::PObjectSerialization::saveBase(*this, parser);
}

bool dreLightHelper::s_registerSerialization()
{
    return PSSG::PObjectSerialization::registerMembers<dreLightHelper>(&s_element);
}

dreLightHelper::Blend dreLightHelper::blend(float channelValue) const
{
    const float whole = std::trunc(channelValue);
    const uint32_t k = uint32_t(int64_t(whole));
    const uint32_t i0 = k & 3u;
    const uint32_t i1 = (k + 1u) & 3u;
    const float t = channelValue - whole;
    Blend result;
    result.m_intensity = m_intensities[i0] + (m_intensities[i1] - m_intensities[i0]) * t;
    result.m_alpha = m_alphas[i0] + (m_alphas[i1] - m_alphas[i0]) * t;
    for (uint32_t c = 0; c < 3; ++c)
    {
        const float c0 = std::pow(m_colours[i0][c], c_gamma);
        const float c1 = std::pow(m_colours[i1][c], c_gamma);
        result.m_colour[c] = std::pow(c0 + (c1 - c0) * t, 1.0f / c_gamma);
    }
    return result;
}

bool dreLightHelper::apply(float channelValue, bool force)
{
    if (!force && !m_enableForPlayer)
        return false;
    m_lastBlend = blend(channelValue);
    m_lastChannelValue = channelValue;
    // Entities have no activity switch of their own: every entity with a
    // graphic model as its root counts.
    const wacEntity* entity = getEntity();
    PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
    if (root == nullptr || !root->isTypeOf(&dnoGraphicModel::s_element))
        return true;
    const auto* model = static_cast<const dnoGraphicModel*>(root);
    static const CommonCore::tvTag s_colourTag(c_colourParameter);
    static const CommonCore::tvTag s_intensityTag(c_intensityParameter);
    static const CommonCore::tvTag s_alphaTag(c_alphaParameter);
    model->visitRenderNodes(
        [&](PSSG::PNode* node)
        {
            if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                return;
            for (PSSG::PRenderInstance* instance =
                     static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
                 instance != nullptr; instance = instance->getNextInNode())
            {
                PSSG::PShaderInstance* shader = instance->getShader();
                const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
                const char* file =
                    group != nullptr && group->getDatabase() != nullptr ? group->getDatabase()->getName() : nullptr;
                if (file == nullptr || std::strncmp(file, c_shaderFile, std::strlen(c_shaderFile)) != 0)
                    continue;
                // The colour's fourth value is the shader's own.
                const int32_t colour = shader->getParameterIndex(s_colourTag);
                if (const PSSG::PShaderParameterValue* value = colour >= 0 ? shader->getValue(colour) : nullptr)
                {
                    PSSG::PVector4 rgb{m_lastBlend.m_colour[0], m_lastBlend.m_colour[1], m_lastBlend.m_colour[2],
                                       value->m_payload.m_floats[3]};
                    dnoSetVector4(shader, colour, rgb);
                }
                dnoSetScalar(shader, shader->getParameterIndex(s_intensityTag), m_lastBlend.m_intensity);
                dnoSetScalar(shader, shader->getParameterIndex(s_alphaTag), m_lastBlend.m_alpha);
            }
        });
    return true;
}

} // namespace Tarvel
