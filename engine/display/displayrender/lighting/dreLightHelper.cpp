// dreLightHelper.cpp
#include "engine/display/displayrender/lighting/dreLightHelper.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/display/displaynodes/dnoProbeSupport.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Tarvel
{
namespace
{
using PSSG::PE_ATTRIBUTE_KIND_FLOAT;
using PSSG::PE_ATTRIBUTE_KIND_FLOAT3;
using PSSG::PE_ATTRIBUTE_KIND_INT;

// The attribute table takes the address of each of these slots, and load and save name an
// attribute by the value in its slot. Slot order therefore has to match the table: 0 is the
// cube-map flag, 1 the probe-volume flag and 2 the player flag.
int32_t s_flagIndices[3] = {};
int32_t s_layerIndex = 0;
int32_t s_channelIndex = 0;
// One slot per key for each of the three key arrays, so load and save can run over the keys with
// the same i for the index and the value.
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

// Exponent with which blend raises colour channels before mixing; the mixed value is raised to 1 /
// 2.2 afterwards. Intensity and alpha are mixed without it.
constexpr float c_gamma = 2.2f;
// The light-helper shader's parameters.
constexpr const char* c_colourParameter = "Color";
constexpr const char* c_intensityParameter = "Intensity";
constexpr const char* c_alphaParameter = "Alpha";
// Base text from which a unique object name is made when a helper is added to an entity.
constexpr const char* c_componentName = "LightHelper";

// The same object is returned by reflectedTypeInfo and given to the builder in
// s_registerReflectedType, so both routes lead to one type record.
const CommonCore::tvReflectedTypeInfoOf<dreLightHelper> s_typeInfo(dreLightHelper::c_reflectedTypeId);
const wcoSceneGraphFactoryOf<dreLightHelper> s_factory;

// A database named after the shader file, with or without a folder before
// it.
bool isLightHelperShaderFile(const char* name)
{
    if (name == nullptr)
        return false;
    const char* file = name;
    // Each separator moves the start forward, so the last one wins: "fx/a:b" leaves "b". A name
    // without a separator is compared whole, and the comparison below is case-sensitive.
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            file = c + 1;
    return std::strcmp(file, dreLightHelper::c_shaderFile) == 0;
}

// ---- Editor description ------------------------------------------------------------
// Plain reads and writes of a field: M is the member, E the key of a key
// array.
template <auto M>
int32_t getField(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<std::remove_cvref_t<decltype(static_cast<const dreLightHelper*>(object)->*M)>*>(value) =
        static_cast<const dreLightHelper*>(object)->*M;
    return 0;
}
// Writes the member and nothing else: the value is not range-checked, and the shaders see a
// changed key only when apply next runs. The object must really be a dreLightHelper, because the
// cast does not test it.
template <auto M>
int32_t setField(PSSG::PBase* object, const void* value, uint32_t)
{
    // The reference makes the assignment land in the object; its type is stripped of the reference
    // again to read value as the member's own type.
    auto& field = static_cast<dreLightHelper*>(object)->*M;
    field = *static_cast<const std::remove_cvref_t<decltype(field)>*>(value);
    return 0;
}
// The key number is a template argument, so each key has its own function and the third parameter
// stays unused. E must be below the array's length.
template <auto M, uint32_t E>
int32_t getKey(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = (static_cast<const dreLightHelper*>(object)->*M)[E];
    return 0;
}
template <auto M, uint32_t E>
int32_t setKey(PSSG::PBase* object, const void* value, uint32_t)
{
    (static_cast<dreLightHelper*>(object)->*M)[E] = *static_cast<const float*>(value);
    return 0;
}
// Copies all four floats of a key's colour, so value must have room for four, although blend and
// the stored attributes use only the first three.
template <uint32_t E>
int32_t getColour(void* value, const PSSG::PBase* object, uint32_t)
{
    const auto& colour = static_cast<const dreLightHelper*>(object)->m_colours[E];
    std::memcpy(value, colour.data(), sizeof(float) * 4);
    return 0;
}
template <uint32_t E>
int32_t setColour(PSSG::PBase* object, const void* value, uint32_t)
{
    // Reads four floats from value. The fourth is kept in memory but is not saved, and a load that
    // finds the key's colour sets it to 0.
    std::memcpy(static_cast<dreLightHelper*>(object)->m_colours[E].data(), value, sizeof(float) * 4);
    return 0;
}

using H = dreLightHelper;
using PSSG::PE_PROPERTY_BOOL;
using PSSG::PE_PROPERTY_COLOUR;
using PSSG::PE_PROPERTY_FLOAT;
using PSSG::PE_PROPERTY_UNSIGNED;
// Only the address is taken here, so it does not matter that the element itself is defined further
// down.
const PSSG::PElement* const c_owner = &dreLightHelper::s_element;
// Every entry pairs a getter and a setter for the same member and key. The property kind has to
// agree with the member's type, since the accessors copy through untyped pointers.
PSSG::PPropertyAccessor s_properties[] = {
    {"EnableForCubeMaps", PE_PROPERTY_BOOL, c_owner, &getField<&H::m_enableForCubeMaps>,
     &setField<&H::m_enableForCubeMaps>},
    {"EnableForLightProbeVolumes", PE_PROPERTY_BOOL, c_owner, &getField<&H::m_enableForLightProbeVolumes>,
     &setField<&H::m_enableForLightProbeVolumes>},
    {"EnableForPlayer", PE_PROPERTY_BOOL, c_owner, &getField<&H::m_enableForPlayer>, &setField<&H::m_enableForPlayer>},
    {"LightHelperLayer", PE_PROPERTY_UNSIGNED, c_owner, &getField<&H::m_lightHelperLayer>,
     &setField<&H::m_lightHelperLayer>},
    {"LightHelperChannel", PE_PROPERTY_UNSIGNED, c_owner, &getField<&H::m_lightHelperChannel>,
     &setField<&H::m_lightHelperChannel>},
    {"Color0", PE_PROPERTY_COLOUR, c_owner, &getColour<0>, &setColour<0>},
    {"Color1", PE_PROPERTY_COLOUR, c_owner, &getColour<1>, &setColour<1>},
    {"Color2", PE_PROPERTY_COLOUR, c_owner, &getColour<2>, &setColour<2>},
    {"Color3", PE_PROPERTY_COLOUR, c_owner, &getColour<3>, &setColour<3>},
    {"Intensity0", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_intensities, 0>, &setKey<&H::m_intensities, 0>},
    {"Intensity1", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_intensities, 1>, &setKey<&H::m_intensities, 1>},
    {"Intensity2", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_intensities, 2>, &setKey<&H::m_intensities, 2>},
    {"Intensity3", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_intensities, 3>, &setKey<&H::m_intensities, 3>},
    {"Alpha0", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_alphas, 0>, &setKey<&H::m_alphas, 0>},
    {"Alpha1", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_alphas, 1>, &setKey<&H::m_alphas, 1>},
    {"Alpha2", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_alphas, 2>, &setKey<&H::m_alphas, 2>},
    {"Alpha3", PE_PROPERTY_FLOAT, c_owner, &getKey<&H::m_alphas, 3>, &setKey<&H::m_alphas, 3>},
};
// Expands the indices into one pointer per table entry: the 17 properties give &s_properties[0] to
// &s_properties[16], in table order.
template <size_t... I>
constexpr auto recordsOf(std::index_sequence<I...>)
{
    return std::array<PSSG::PPropertyRecord*, sizeof...(I)>{&s_properties[I]...};
}
// The length follows the table, so a new property needs only a new entry there.
std::array<PSSG::PPropertyRecord*, std::size(s_properties)> s_records =
    recordsOf(std::make_index_sequence<std::size(s_properties)>());
PSSG::PPropertyDefinition s_definition(&dreLightHelper::s_element, "LightHelper", uint32_t(s_records.size()),
                                       s_records.data());

// The reflected forms of the key arrays.
const CommonCore::tvReflectedStaticArrayAccessor<float, dreLightHelper::c_keyCount> s_floatKeys({wcoHashFloat,
                                                                                                 "float"});
// In memory a colour key is four floats and is described as such here, whereas the element's
// attributes hold three.
const CommonCore::tvReflectedStaticArrayAccessor<CommonCore::tvStaticArray<float, 4>, dreLightHelper::c_keyCount>
    s_colourKeys({wcoHashColorRGBA, "ColorRGBA"});
} // namespace

// Ties the element name to the creator, the parent component element and the attribute table. The
// table's length is computed, so an added attribute is counted without another change.
PSSG::PElement dreLightHelper::s_element("LIGHTHELPER", &PSSG::PObject::s_create<dreLightHelper>,
                                         &wacComponent::s_element, s_attributes, int32_t(std::size(s_attributes)), 0);

// Covers the element and its editor description only. Load and save join through
// s_registerSerialization, and the reflected type through s_registerReflectedType.
void dreLightHelper::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PPropertyDefinition::s_link(&s_definition);
}

const CommonCore::tvReflectedTypeInfo* dreLightHelper::reflectedTypeInfo() const { return &s_typeInfo; }

// The base copies first, and its result is returned in every case. The helper's values follow only
// if that succeeded and the clone is a light helper, which is also what makes the cast below
// valid. The last blend and last channel value are not copied.
PSSG::PResult dreLightHelper::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacComponent::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR || !clone->isTypeOf(&s_element))
        return result;
    auto* copy = static_cast<dreLightHelper*>(clone);
    copy->m_enableForCubeMaps = m_enableForCubeMaps;
    copy->m_enableForLightProbeVolumes = m_enableForLightProbeVolumes;
    copy->m_enableForPlayer = m_enableForPlayer;
    copy->m_lightHelperLayer = m_lightHelperLayer;
    copy->m_lightHelperChannel = m_lightHelperChannel;
    // The key arrays are assigned whole, so the clone has its own keys and later edits to one
    // helper do not show in the other.
    copy->m_intensities = m_intensities;
    copy->m_alphas = m_alphas;
    copy->m_colours = m_colours;
    return result;
}

const PSSG::PElement* dreLightHelper::getElement() const { return &s_element; }

bool dreLightHelper::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Only the cube-map and probe-volume flags are required; the other attributes have a fallback. Own
// attributes are read first, then the base's data, and the rest of the element is skipped only if
// the base loaded.
PSSG::PResult dreLightHelper::load(PSSG::PParser& parser)
{
    using namespace dnoProbeSupport;
    int32_t cubeMaps = 0, probeVolumes = 0;
    // Both required flags go into locals first, so a missing one ends the load before any member
    // has changed.
    if (!readInt(parser, s_flagIndices[0], cubeMaps) || !readInt(parser, s_flagIndices[1], probeVolumes))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    m_enableForCubeMaps = cubeMaps != 0;
    m_enableForLightProbeVolumes = probeVolumes != 0;
    m_enableForPlayer = readFlag(parser, s_flagIndices[2]);
    int32_t value = 0;
    // An absent layer becomes 0. The attribute is signed and the member unsigned: a stored -1
    // becomes 4294967295 here, and save's cast turns it back into -1.
    m_lightHelperLayer = readInt(parser, s_layerIndex, value) ? uint32_t(value) : 0u;
    value = 0;
    m_lightHelperChannel = readInt(parser, s_channelIndex, value) ? uint32_t(value) : 0u;
    for (uint32_t i = 0; i < c_keyCount; ++i)
    {
        PSSG::PVector4 colour{};
        // An absent colour leaves the key's present value alone, unlike intensity and alpha below,
        // which are set to a fixed fallback.
        if (readFloat3(parser, s_colourIndices[i], colour))
        {
            m_colours[i][0] = colour.x;
            m_colours[i][1] = colour.y;
            m_colours[i][2] = colour.z;
            // The attribute carries three floats, so the fourth is set rather than left over from
            // earlier contents.
            m_colours[i][3] = 0.0f;
        }
        // Without its attribute a key gets intensity 0, and below that alpha 1.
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
    // Flags and numbers are gathered as 32-bit integers because the attributes are of the integer
    // kind and writeAttribute is given a pointer to the value.
    const int32_t header[5] = {m_enableForCubeMaps ? 1 : 0, m_enableForLightProbeVolumes ? 1 : 0,
                               m_enableForPlayer ? 1 : 0, int32_t(m_lightHelperLayer), int32_t(m_lightHelperChannel)};
    // Runs parallel to header: entry i here names the attribute for header[i], so the two lists
    // must change together.
    const int32_t headerIndices[5] = {s_flagIndices[0], s_flagIndices[1], s_flagIndices[2], s_layerIndex,
                                      s_channelIndex};
    // The first of these five writes that fails ends the save with its result.
    for (uint32_t i = 0; i < 5; ++i)
        if (const PSSG::PResult result = parser.writeAttribute(headerIndices[i], PE_ATTRIBUTE_KIND_INT, &header[i]);
            result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    // Three separate loops rather than one keep the table's order: all intensities, then all
    // alphas, then all colours.
    for (uint32_t i = 0; i < c_keyCount; ++i)
        (void)parser.writeAttribute(s_intensityIndices[i], PE_ATTRIBUTE_KIND_FLOAT, &m_intensities[i]);
    for (uint32_t i = 0; i < c_keyCount; ++i)
        (void)parser.writeAttribute(s_alphaIndices[i], PE_ATTRIBUTE_KIND_FLOAT, &m_alphas[i]);
    // Only the first three of the key's four floats are written, as the attribute kind is a float
    // triple.
    for (uint32_t i = 0; i < c_keyCount; ++i)
        (void)parser.writeAttribute(s_colourIndices[i], PE_ATTRIBUTE_KIND_FLOAT3, m_colours[i].data());
    return PSSG::PObjectSerialization::saveBase(*this, parser);
}

bool dreLightHelper::s_registerSerialization()
{
    return PSSG::PObjectSerialization::registerMembers<dreLightHelper>(&s_element);
}

// Treats the keys as a ring. The whole part of the channel value picks a key and the fraction
// moves towards the next: 5.25 gives k = 5, keys 1 and 2, and t = 0.25, while 3.5 lies halfway
// between key 3 and key 0. Nothing in the helper changes; apply stores the result.
dreLightHelper::Blend dreLightHelper::blend(float channelValue) const
{
    const float whole = std::trunc(channelValue);
    // The step through int64_t matters for whole values beyond 32 bits: converting such a float
    // straight to uint32_t would be undefined, while the integer conversion wraps and keeps the
    // low bits that select the key.
    const uint32_t k = uint32_t(int64_t(whole));
    // The mask is a modulo by four and so relies on there being exactly four keys; with another
    // key count both masks would have to change.
    const uint32_t i0 = k & 3u;
    const uint32_t i1 = (k + 1u) & 3u;
    const float t = channelValue - whole;
    Blend result;
    // Plain linear mix: intensities 2 and 4 with t = 0.25 give 2.5. At t = 0 the first key is
    // returned unchanged.
    result.m_intensity = m_intensities[i0] + (m_intensities[i1] - m_intensities[i0]) * t;
    result.m_alpha = m_alphas[i0] + (m_alphas[i1] - m_alphas[i0]) * t;
    for (uint32_t c = 0; c < 3; ++c)
    {
        // Channels are mixed as powers and brought back afterwards. Halfway between 0 and 1 this
        // gives 0.5 to the power 1 / 2.2, about 0.73, where a direct mix would give 0.5.
        const float c0 = std::pow(m_colours[i0][c], c_gamma);
        const float c1 = std::pow(m_colours[i1][c], c_gamma);
        result.m_colour[c] = std::pow(c0 + (c1 - c0) * t, 1.0f / c_gamma);
    }
    return result;
}

// Returns false only when the player flag is off and force is not set; then nothing is changed.
// True means the blend was computed and stored, even if no shader was found to receive it.
bool dreLightHelper::apply(float channelValue, bool force)
{
    if (!force && !m_enableForPlayer)
        return false;
    // Stored before the root is looked at, so the last blend and channel value are up to date for
    // an entity without a graphic model too.
    m_lastBlend = blend(channelValue);
    m_lastChannelValue = channelValue;
    // Entities have no activity switch of their own: every entity with a
    // graphic model as its root counts.
    const wacEntity* entity = getEntity();
    PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
    // Past this test the root is known to be a graphic model, which the cast below depends on.
    if (root == nullptr || !root->isTypeOf(&dnoGraphicModel::s_element))
        return true;
    const auto* model = static_cast<const dnoGraphicModel*>(root);
    // The tags are built on the first call that gets this far and reused by every helper after
    // that, instead of being made anew for each render instance.
    static const CommonCore::tvTag s_colourTag(c_colourParameter);
    static const CommonCore::tvTag s_intensityTag(c_intensityParameter);
    static const CommonCore::tvTag s_alphaTag(c_alphaParameter);
    model->visitRenderNodes(
        [&](PSSG::PNode* node)
        {
            // The render instance list is read through PVisibleRenderNode, so nodes of other types
            // have to be left out before the cast.
            if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                return;
            for (PSSG::PRenderInstance* instance =
                     static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
                 instance != nullptr; instance = instance->getNextInNode())
            {
                PSSG::PShaderInstance* shader = instance->getShader();
                const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
                // A shader is recognised by the database its group comes from. Other materials on
                // the same model are passed over, as are instances without a shader, group or
                // database.
                if (group == nullptr || group->getDatabase() == nullptr ||
                    !isLightHelperShaderFile(group->getDatabase()->getName()))
                    continue;
                // Red, green and blue only: the fourth value stays the
                // instance's, or the group's default before the instance
                // has one.
                const int32_t colour = shader->getParameterIndex(s_colourTag);
                // A negative index means the shader has no such parameter; the colour is then left
                // out, while intensity and alpha are still handed on.
                if (colour >= 0)
                {
                    // Stays 0 when neither the instance nor the group's definition supplies a
                    // value.
                    float fourth = 0.0f;
                    if (const PSSG::PShaderParameterValue* value = shader->getValue(colour))
                        fourth = value->m_payload.m_floats[3];
                    else if (const PSSG::PShaderParameterDefinition* definition =
                                 shader->getParameterDefinition(colour);
                             definition != nullptr && definition->getDefaultValue() != nullptr)
                        fourth = definition->getDefaultValue()->m_payload.m_floats[3];
                    // The parameter is written as a whole vector, which is why the fourth value
                    // had to be fetched first.
                    dnoSetVector4(shader, colour,
                                  PSSG::PVector4{m_lastBlend.m_colour[0], m_lastBlend.m_colour[1],
                                                 m_lastBlend.m_colour[2], fourth});
                }
                // Intensity and alpha go out as parameters of their own and are not multiplied
                // into the colour.
                dnoSetScalar(shader, shader->getParameterIndex(s_intensityTag), m_lastBlend.m_intensity);
                dnoSetScalar(shader, shader->getParameterIndex(s_alphaTag), m_lastBlend.m_alpha);
            }
        });
    return true;
}

// The entity's name alone decides whether a helper is wanted: it must begin with c_entityPrefix.
// Returns the new helper once the entity has accepted it, and null when the name does not match,
// the entity or its database is missing, or a step fails.
dreLightHelper* dreLightHelper::s_addLightHelperComponentIfNecessary(wacEntity* entity)
{
    const char* name = entity != nullptr ? entity->getName() : nullptr;
    PSSG::PDatabase* database = entity != nullptr ? entity->getDatabase() : nullptr;
    // Compares only as many characters as the prefix has, so any ending is accepted, as is a name
    // equal to the prefix. Case matters.
    if (name == nullptr || database == nullptr || std::strncmp(name, c_entityPrefix, std::strlen(c_entityPrefix)) != 0)
        return nullptr;
    // The name is made unique within the entity's database, so several helpers can live there side
    // by side. It is a local object that stays alive while its text is passed to the creation
    // call.
    const PSSG::PDatabaseUniqueNameHelper unique(database, c_componentName);
    if (unique.getText() == nullptr)
        return nullptr;
    PSSG::PObject* made = database->createAndAddObject(&s_element, unique.getText());
    if (made == nullptr || !made->isTypeOf(&s_element))
        return nullptr;
    auto* helper = static_cast<dreLightHelper*>(made);
    // The object already exists in the database at this point, so a refusal by the entity has to
    // be undone by deleting it; otherwise a helper without an entity would remain.
    if (!entity->addComponent(helper))
    {
        delete helper;
        return nullptr;
    }
    return helper;
}

// The helper is not standard-layout, but it has no virtual base: its
// members lie at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void dreLightHelper::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    // An array type needs an accessor besides its name, since the element type and count are held
    // there; the flag and number types below do without.
    CommonCore::tvReflectedTypeDescription floats{wcoHashStaticArray, "tvStaticArray"};
    floats.m_accessor = &s_floatKeys;
    CommonCore::tvReflectedTypeDescription colours{wcoHashStaticArray, "tvStaticArray"};
    colours.m_accessor = &s_colourKeys;
    const CommonCore::tvReflectedTypeDescription flag{wcoHashBool, "bool"};
    const CommonCore::tvReflectedTypeDescription number{wcoHashUnsignedInt, "unsigned int"};
    // Fields are described by name and byte offset, so the members can be reordered but each name
    // must stay with its member. The last blend and last channel value are left out, being results
    // of apply rather than settings.
    builder.beginClass(c_reflectedTypeId, "dreLightHelper", wacComponent::c_reflectedTypeId, &s_factory, &s_typeInfo)
        .addField("enableForCubeMaps", uint32_t(offsetof(dreLightHelper, m_enableForCubeMaps)), flag)
        .addField("enableForLightProbeVolumes", uint32_t(offsetof(dreLightHelper, m_enableForLightProbeVolumes)), flag)
        .addField("enableForPlayer", uint32_t(offsetof(dreLightHelper, m_enableForPlayer)), flag)
        .addField("lightHelperLayer", uint32_t(offsetof(dreLightHelper, m_lightHelperLayer)), number)
        .addField("lightHelperChannel", uint32_t(offsetof(dreLightHelper, m_lightHelperChannel)), number)
        .addField("Colors", uint32_t(offsetof(dreLightHelper, m_colours)), colours)
        .addField("Intensities", uint32_t(offsetof(dreLightHelper, m_intensities)), floats)
        .addField("Alphas", uint32_t(offsetof(dreLightHelper, m_alphas)), floats);
}
#pragma GCC diagnostic pop

} // namespace Tarvel
