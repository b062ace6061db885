// PSSGLightNode.cpp
#include "scenegraph/nodes/PSSGLightNode.h"

#include "common/commoncore/tvReflectionTemplates.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <cmath>

namespace PSSG
{
namespace
{
// Pi / 180, for the cone angle, which is kept in degrees.
constexpr float c_degreesToRadians = 0.017453292f;
// Directional intensities are stored in thousands in "intensity".
constexpr float c_directionalIntensityScale = 1000.0f;
// This default and the blur below serve both the constructor and load, which falls back on them
// when the file has no value.
constexpr float c_defaultShadowDistanceBias = 1e-7f;
constexpr float c_defaultShadowBlur = 2.0f;

// Positions in PLightNode::s_attributeIndices, in file order.
enum
{
    // These count from 0 and select a slot in the index array. A new attribute needs an entry
    // here, a row in the table below and a larger c_attributeCount.
    a_type,
    a_color,
    a_intensity,
    a_intensity0,
    a_attnRadius,
    a_innerConeAngle,
    a_outerConeAngle,
    a_radius,
    a_length,
    a_angle,
    a_top,
    a_bottom,
    a_left,
    a_right,
    a_influenceModifier,
    a_shadowType,
    a_shadowNearPlane,
    a_shadowFarPlane,
    a_shadowDistanceBias,
    a_shadowBlur,
    a_isCascaded,
    a_isDisabledByQualitySettings,
    a_isExcludedFromLightVolume,
    a_isBakedInLightVolume,
    a_nightDayChannel,
    a_minAllowedSplit,
    a_shadowChannels,
};

// Gives the address of a slot, not its value, so the table can be set up before the indices are
// known.
int32_t* index(int32_t position) { return &PLightNode::s_attributeIndices[position]; }

PAttributeDefinition s_lightAttributes[] = {
    {"type", index(a_type), PE_ATTRIBUTE_KIND_STRING},
    {"color", index(a_color), PE_ATTRIBUTE_KIND_FLOAT4},
    {"intensity", index(a_intensity), PE_ATTRIBUTE_KIND_FLOAT},
    {"intensity_0", index(a_intensity0), PE_ATTRIBUTE_KIND_FLOAT},
    {"attnRadius", index(a_attnRadius), PE_ATTRIBUTE_KIND_FLOAT},
    {"innerConeAngle", index(a_innerConeAngle), PE_ATTRIBUTE_KIND_FLOAT},
    {"outerConeAngle", index(a_outerConeAngle), PE_ATTRIBUTE_KIND_FLOAT},
    {"radius", index(a_radius), PE_ATTRIBUTE_KIND_FLOAT},
    {"length", index(a_length), PE_ATTRIBUTE_KIND_FLOAT},
    {"angle", index(a_angle), PE_ATTRIBUTE_KIND_FLOAT},
    {"top", index(a_top), PE_ATTRIBUTE_KIND_FLOAT},
    {"bottom", index(a_bottom), PE_ATTRIBUTE_KIND_FLOAT},
    {"left", index(a_left), PE_ATTRIBUTE_KIND_FLOAT},
    {"right", index(a_right), PE_ATTRIBUTE_KIND_FLOAT},
    {"influenceModifier", index(a_influenceModifier), PE_ATTRIBUTE_KIND_FLOAT},
    {"shadowType", index(a_shadowType), PE_ATTRIBUTE_KIND_STRING},
    {"shadowNearPlane", index(a_shadowNearPlane), PE_ATTRIBUTE_KIND_FLOAT},
    {"shadowFarPlane", index(a_shadowFarPlane), PE_ATTRIBUTE_KIND_FLOAT},
    {"shadowDistanceBias", index(a_shadowDistanceBias), PE_ATTRIBUTE_KIND_FLOAT},
    {"shadowBlur", index(a_shadowBlur), PE_ATTRIBUTE_KIND_FLOAT},
    {"isCascaded", index(a_isCascaded), PE_ATTRIBUTE_KIND_INT},
    {"isDisabledByQualitySettings", index(a_isDisabledByQualitySettings), PE_ATTRIBUTE_KIND_INT},
    {"isExcludedFromLightVolume", index(a_isExcludedFromLightVolume), PE_ATTRIBUTE_KIND_INT},
    {"isBakedInLightVolume", index(a_isBakedInLightVolume), PE_ATTRIBUTE_KIND_INT},
    {"nightDayChannel", index(a_nightDayChannel), PE_ATTRIBUTE_KIND_INT},
    {"minAllowedSplit", index(a_minAllowedSplit), PE_ATTRIBUTE_KIND_INT},
    {"shadowChannels", index(a_shadowChannels), PE_ATTRIBUTE_KIND_INT},
};
// Catches a missing or surplus row at compile time, but not a row that names the wrong position.
static_assert(sizeof(s_lightAttributes) / sizeof(s_lightAttributes[0]) == PLightNode::c_attributeCount,
              "one index per attribute");

// Reads the slot at the time of the call, so it gives the index held then, whereas index() gives
// the place where it is kept.
int32_t attribute(int32_t position) { return PLightNode::s_attributeIndices[position]; }

// On failure text is set to null, so a caller that reuses one pointer loses its earlier value.
bool readText(PParser& parser, int32_t position, const char*& text)
{
    text = getTextAttribute(parser, attribute(position));
    return text != nullptr;
}

// True only when a float was really read. load relies on this to scale an intensity from the file
// but not the default.
bool readFloat(PParser& parser, int32_t position, float& value)
{
    const int32_t i = attribute(position);
    return parser.getAttributeKind(i) == PE_ATTRIBUTE_KIND_FLOAT && parser.getAttribute(i, &value);
}

bool readInt(PParser& parser, int32_t position, int32_t& value)
{
    const int32_t i = attribute(position);
    return parser.getAttributeKind(i) == PE_ATTRIBUTE_KIND_INT && parser.getAttribute(i, &value);
}

// True when present and non-zero.
bool readFlag(PParser& parser, int32_t position)
{
    // Unlike the other readers this gives false for an absent attribute, so load clears a flag
    // that the file does not mention.
    int32_t value = 0;
    return readInt(parser, position, value) && value != 0;
}

PResult writeFloat(PParser& parser, int32_t position, float value)
{
    return parser.writeAttribute(attribute(position), PE_ATTRIBUTE_KIND_FLOAT, &value);
}

PResult writeInt(PParser& parser, int32_t position, int32_t value)
{
    return parser.writeAttribute(attribute(position), PE_ATTRIBUTE_KIND_INT, &value);
}

PResult writeText(PParser& parser, int32_t position, const char* text)
{
    return parser.writeAttribute(attribute(position), PE_ATTRIBUTE_KIND_STRING, text);
}
} // namespace

// Four names share c_ambient, so the node cannot tell "ibl" from "volume" once loaded. The end
// marker carries c_lightTypeCount, a value load refuses as a type.
const CommonCore::tvEnumDesc<int32_t> PLightNode::s_lightTypeTokens[] = {
    {"point", c_point},
    {"spot", c_spot},
    {"directionalCull", c_directionalCull},
    {"directional", c_directional},
    {"ambient", c_ambient},
    {"volume", c_ambient},
    {"ibl", c_ambient},
    {"sblob", c_ambient},
    {nullptr, c_lightTypeCount},
};
// The end marker is negative because load treats a negative value as an unknown name.
const CommonCore::tvEnumDesc<int32_t> PLightNode::s_shadowTypeTokens[] = {
    {"none", c_shadowNone},
    {"perspective", c_shadowPerspective},
    {"orthogonal", c_shadowOrthogonal},
    {nullptr, -1},
};

int32_t PLightNode::s_attributeIndices[c_attributeCount] = {};
PElement PLightNode::s_element("LIGHTNODE", &PObject::s_create<PLightNode>, &PNode::s_element, s_lightAttributes,
                               c_attributeCount, 0);

// Most of these values also stand in for attributes absent from a file on first load. The
// intensity is in the unscaled unit of "intensity_0", for directional lights too.
PLightNode::PLightNode(PDatabase* database, const char* name)
    : PNode(database, name), m_color{0.5f, 0.5f, 0.5f, 0.5f}, m_intensity(1300.0f), m_attenuation(1600.0f),
      m_type(c_point), m_innerConeAngle(0.0f), m_outerConeAngle(45.0f), m_radius(0.0f), m_length(0.0f), m_angle(0.0f),
      m_top(500.0f), m_bottom(-500.0f), m_left(-500.0f), m_right(500.0f), m_shadowNearPlane(0.0f),
      m_shadowFarPlane(0.0f), m_shadowDistanceBias(c_defaultShadowDistanceBias), m_shadowBlur(c_defaultShadowBlur),
      m_minAllowedSplit(0), m_nightDayChannel(0), m_shadowType(c_shadowNone), m_influenceModifier(1.0f),
      m_isCascaded(false), m_isDisabledByQualitySettings(false), m_isExcludedFromLightVolume(false),
      m_isBakedInLightVolume(false), m_hasCustomShadowMatrix(false), m_customShadowMatrix(PMatrix4::identity()),
      m_timeStampVisibility(0), m_renderData(nullptr), m_renderFlags(1), m_isOccluded(false), m_newlyVisible(false)
{
}

// The parent chain is still usable here because the PNode part is destroyed only after this body
// has run.
PLightNode::~PLightNode()
{
    // Root nodes keep plain pointers to their lights. (A root that is being
    // destroyed itself no longer answers as a root node here.)
    for (PNode* node = getParent(); node != nullptr; node = node->getParent())
    {
        // The walk does not stop at the first root found, so every ancestor that answers as a root
        // node is told to drop the light.
        if (node->isTypeOf(&PRootNode::s_element))
            static_cast<PRootNode*>(node)->removeLight(this);
    }
}

const PElement* PLightNode::getElement() const { return &s_element; }

namespace
{
// Linked into the chain of class records while the library loads.
const CommonCore::tvReflectedTypeInfoOf<PLightNode> s_lightTypeInfo(PLightNode::c_reflectedTypeId);
} // namespace

const CommonCore::tvReflectedTypeInfo& PLightNode::s_getReflectedTypeInfo() { return s_lightTypeInfo; }

const CommonCore::tvReflectedTypeInfo* PLightNode::reflectedTypeInfo() const { return &s_getReflectedTypeInfo(); }

uint32_t PLightNode::getReflectedTypeId() const { return c_reflectedTypeId; }

// A null type is answered with false and never reaches the element.
bool PLightNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Only the type and the color are required; other attributes may be absent. Fields are set as they
// are read, so an error part way leaves the node with a mix of new and earlier values.
PResult PLightNode::load(PParser& parser)
{
    const char* text = nullptr;
    // The type comes first because the intensity below is scaled according to it.
    if (!readText(parser, a_type, text))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const int32_t type = getEnumValue(s_lightTypeTokens, text);
    // Covers both a negative result and the value of the table's end marker, so m_type always
    // stays a real type.
    if (type < 0 || type >= c_lightTypeCount)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    m_type = type;
    // An absent shadow type keeps the current one, while an unknown name is an error, with a
    // different code from an unknown light type.
    if (readText(parser, a_shadowType, text))
    {
        const int32_t shadowType = getEnumValue(s_shadowTypeTokens, text);
        if (shadowType < 0)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        m_shadowType = shadowType;
    }
    const int32_t colorIndex = attribute(a_color);
    // The kind must be checked because the read fills all four floats of m_color.
    if (parser.getAttributeKind(colorIndex) != PE_ATTRIBUTE_KIND_FLOAT4 || !parser.getAttribute(colorIndex, m_color))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Scaled only if the attribute was read: 1.3 in the file becomes 1300 for a directional light.
    // Without that condition a file lacking it would turn the default 1300 into 1300000.
    if (readFloat(parser, a_intensity, m_intensity) && (m_type == c_directionalCull || m_type == c_directional))
        m_intensity *= c_directionalIntensityScale;
    // Read second, so it wins when both are present, and it is taken without scaling for every
    // type.
    readFloat(parser, a_intensity0, m_intensity);
    readFloat(parser, a_attnRadius, m_attenuation);
    readFloat(parser, a_innerConeAngle, m_innerConeAngle);
    readFloat(parser, a_outerConeAngle, m_outerConeAngle);
    readFloat(parser, a_radius, m_radius);
    readFloat(parser, a_length, m_length);
    readFloat(parser, a_angle, m_angle);
    readFloat(parser, a_shadowNearPlane, m_shadowNearPlane);
    readFloat(parser, a_shadowFarPlane, m_shadowFarPlane);
    readFloat(parser, a_top, m_top);
    readFloat(parser, a_bottom, m_bottom);
    readFloat(parser, a_left, m_left);
    readFloat(parser, a_right, m_right);
    readFloat(parser, a_influenceModifier, m_influenceModifier);
    // Reset first, so loading into a used node gives the default when the attribute is absent. The
    // floats above keep their earlier value in that case.
    m_shadowDistanceBias = c_defaultShadowDistanceBias;
    readFloat(parser, a_shadowDistanceBias, m_shadowDistanceBias);
    m_shadowBlur = c_defaultShadowBlur;
    readFloat(parser, a_shadowBlur, m_shadowBlur);
    m_isCascaded = readFlag(parser, a_isCascaded);
    m_isDisabledByQualitySettings = readFlag(parser, a_isDisabledByQualitySettings);
    m_isExcludedFromLightVolume = readFlag(parser, a_isExcludedFromLightVolume);
    m_isBakedInLightVolume = readFlag(parser, a_isBakedInLightVolume);
    int32_t value = 0;
    // The integer keeps its bits in the conversion: -1 in the file becomes 4294967295. save
    // converts it back the same way.
    m_nightDayChannel = readInt(parser, a_nightDayChannel, value) ? uint32_t(value) : 0;
    value = 0;
    m_minAllowedSplit = readInt(parser, a_minAllowedSplit, value) ? uint32_t(value) : 0;
    // Starts at 1 so that a file without the attribute keeps its shadow type. Only the lowest bit
    // counts: 3 keeps the shadow, 2 turns it off. This has to follow the reading of the shadow
    // type, which would otherwise undo it.
    int32_t shadowChannels = 1;
    readInt(parser, a_shadowChannels, shadowChannels);
    if ((shadowChannels & 1) == 0)
        m_shadowType = c_shadowNone;
    // The node's own data is read last, and its result becomes the result of the whole load.
    return PNode::load(parser);
}

// Each write is skipped once one has failed, so the first error reaches the caller and the node
// part is not written after it. The shadow channels are not written; their effect is already in
// the shadow type.
PResult PLightNode::save(PParser& parser)
{
    PResult result = writeText(parser, a_type, getEnumName(s_lightTypeTokens, m_type));
    if (result == PE_RESULT_NO_ERROR)
        result = writeText(parser, a_shadowType, getEnumName(s_shadowTypeTokens, m_shadowType));
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(attribute(a_color), PE_ATTRIBUTE_KIND_FLOAT4, m_color);
    // The intensity goes out only as "intensity_0", because m_intensity already includes the
    // factor of 1000. Written as "intensity", a directional light would be scaled again on the
    // next load: 1300 would come back as 1300000.
    const struct
    {
        int32_t m_position;
        float m_value;
    } floats[] = {
        {a_intensity0, m_intensity},
        {a_attnRadius, m_attenuation},
        {a_innerConeAngle, m_innerConeAngle},
        {a_outerConeAngle, m_outerConeAngle},
        {a_radius, m_radius},
        {a_length, m_length},
        {a_angle, m_angle},
        {a_shadowNearPlane, m_shadowNearPlane},
        {a_shadowFarPlane, m_shadowFarPlane},
        {a_shadowDistanceBias, m_shadowDistanceBias},
        {a_shadowBlur, m_shadowBlur},
        {a_top, m_top},
        {a_bottom, m_bottom},
        {a_left, m_left},
        {a_right, m_right},
        {a_influenceModifier, m_influenceModifier},
    };
    // After an error the loop runs on without writing, which leaves the first error in place.
    for (const auto& entry : floats)
    {
        if (result == PE_RESULT_NO_ERROR)
            result = writeFloat(parser, entry.m_position, entry.m_value);
    }
    // Flags are stored as integers because readFlag accepts no other kind. The two unsigned values
    // go through a signed conversion that load reverses.
    const struct
    {
        int32_t m_position;
        int32_t m_value;
    } ints[] = {
        {a_isCascaded, m_isCascaded ? 1 : 0},
        {a_isDisabledByQualitySettings, m_isDisabledByQualitySettings ? 1 : 0},
        {a_isExcludedFromLightVolume, m_isExcludedFromLightVolume ? 1 : 0},
        {a_isBakedInLightVolume, m_isBakedInLightVolume ? 1 : 0},
        {a_nightDayChannel, int32_t(m_nightDayChannel)},
        {a_minAllowedSplit, int32_t(m_minAllowedSplit)},
    };
    for (const auto& entry : ints)
    {
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, entry.m_position, entry.m_value);
    }
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return PNode::save(parser);
}

// Copies field by field, so a new stored setting must be added here as well as in load and save.
// The custom shadow matrix and its flag, the visibility state, the render data and the render
// flags are not copied; the clone keeps its own.
PResult PLightNode::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Has to precede the cast, which would accept an object of any type.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PLightNode* copy = static_cast<PLightNode*>(clone);
    copy->m_type = m_type;
    for (int32_t i = 0; i < 4; ++i)
        copy->m_color[i] = m_color[i];
    copy->m_intensity = m_intensity;
    copy->m_attenuation = m_attenuation;
    copy->m_innerConeAngle = m_innerConeAngle;
    copy->m_outerConeAngle = m_outerConeAngle;
    copy->m_radius = m_radius;
    copy->m_length = m_length;
    copy->m_angle = m_angle;
    copy->m_top = m_top;
    copy->m_bottom = m_bottom;
    copy->m_left = m_left;
    copy->m_right = m_right;
    copy->m_shadowNearPlane = m_shadowNearPlane;
    copy->m_shadowFarPlane = m_shadowFarPlane;
    copy->m_shadowDistanceBias = m_shadowDistanceBias;
    copy->m_shadowBlur = m_shadowBlur;
    copy->m_minAllowedSplit = m_minAllowedSplit;
    copy->m_nightDayChannel = m_nightDayChannel;
    copy->m_shadowType = m_shadowType;
    // Stored settings like the others: a copy must light and scale as the
    // source does.
    copy->m_influenceModifier = m_influenceModifier;
    copy->m_isDisabledByQualitySettings = m_isDisabledByQualitySettings;
    copy->m_isCascaded = m_isCascaded;
    copy->m_isExcludedFromLightVolume = m_isExcludedFromLightVolume;
    copy->m_isBakedInLightVolume = m_isBakedInLightVolume;
    return PE_RESULT_NO_ERROR;
}

// The box is in the light's own space, with the light at the origin and shining along -z. The type
// decides which of the fields count.
void PLightNode::getLocalBounds(float minimum[3], float maximum[3]) const
{
    const float a = m_attenuation;
    switch (m_type)
    {
    case c_point:
        // A cube around the sphere of the attenuation radius: 1600 gives -1600 to 1600 on each
        // axis.
        minimum[0] = minimum[1] = minimum[2] = -a;
        maximum[0] = maximum[1] = maximum[2] = a;
        return;
    case c_spot:
    {
        // The outer cone angle is the full opening, so half of it gives the radius at the far end:
        // 45 degrees and 1600 give 0.414 * 1600, about 663. The result grows without limit as the
        // angle nears 180.
        const float r = std::tan(m_outerConeAngle * 0.5f * c_degreesToRadians) * a;
        minimum[0] = -r, minimum[1] = -r, minimum[2] = -a;
        maximum[0] = r, maximum[1] = r, maximum[2] = 0.0f;
        return;
    }
    // A box with the stored extents as its cross-section and the attenuation as its depth. The
    // defaults give (-500, -500, -1600) to (500, 500, 0).
    case c_directionalCull:
    case c_directional:
        minimum[0] = m_left, minimum[1] = m_bottom, minimum[2] = -a;
        maximum[0] = m_right, maximum[1] = m_top, maximum[2] = 0.0f;
        return;
    // Types without a shape get a box of zero size at the origin, so a caller must not read it as
    // the light's reach.
    default:
        minimum[0] = minimum[1] = minimum[2] = 0.0f;
        maximum[0] = maximum[1] = maximum[2] = 0.0f;
        return;
    }
}

// Keeps the count nearest lights in a list sorted by distance, inserting candidates one by one.
// The caller provides room for count entries in both chosen and distances, and for n in
// candidates.
void PLightNode::selectNearest(const float point[3], uint32_t count, uint32_t n, PLightNode* const* candidates,
                               PLightNode** chosen, float* distances)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // Slots that no light takes keep these values, so a null entry marks the unused end of a
        // sorted list.
        chosen[i] = nullptr;
        distances[i] = c_noDistance;
    }
    // With room for all, the candidates are copied in their given order, null entries included,
    // and no distance is computed: distances stays at c_noDistance. Callers can rely on sorted
    // output only when count is smaller than n.
    if (count >= n)
    {
        for (uint32_t i = 0; i < n; ++i)
            chosen[i] = candidates[i];
        return;
    }
    for (uint32_t c = 0; c < n; ++c)
    {
        PLightNode* light = candidates[c];
        if (light == nullptr)
            continue;
        // The last row holds the translation, as points are row vectors. The global matrix must be
        // up to date before the call.
        const PVector4& position = light->getGlobalMatrix().m_rows[3];
        const float dx = position.x - point[0];
        const float dy = position.y - point[1];
        const float dz = position.z - point[2];
        // Left squared, which sorts the same way without a root; the values handed back in
        // distances are squared too.
        const float distance = dx * dx + dy * dy + dz * dz;
        for (uint32_t slot = 0; slot < count; ++slot)
        {
            // Equal distances move on to the next slot, so the earlier candidate stays in front.
            // The negated form also turns away a NaN distance, which is never smaller than
            // anything.
            if (!(distances[slot] > distance))
                continue;
            // Moves entries back from the end so that none is overwritten before it is copied; the
            // last one drops out. With count 2 and squared distances 9, 4, 1 the list goes 9, then
            // 4 and 9, then 1 and 4.
            for (uint32_t later = count - 1; later > slot; --later)
            {
                chosen[later] = chosen[later - 1];
                distances[later] = distances[later - 1];
            }
            chosen[slot] = light;
            distances[slot] = distance;
            // Without this the same light would be inserted again at the following slots, whose
            // distances are larger.
            break;
        }
    }
}

} // namespace PSSG
