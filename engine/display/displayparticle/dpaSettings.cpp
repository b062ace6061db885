// dpaSettings.cpp
#include "engine/display/displayparticle/dpaSettings.h"

#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cmath>

namespace Tarvel
{
namespace
{
// ---- Attributes of "dpaSettings", in registration order ----
int32_t s_maxParticleCapacityIndex = 0;
int32_t s_fullSizeIndex = 0;
int32_t s_alwaysVisibleIndex = 0;
int32_t s_fadeSettingsIndex = 0;
int32_t s_frameCountIndex = 0;
int32_t s_sizeInIndex = 0;
int32_t s_sizeOutIndex = 0;
int32_t s_ratioStartIndex = 0;
int32_t s_ratioEndIndex = 0;
int32_t s_viewDirOffsetIndex = 0;
int32_t s_alignTypeIndex = 0;
int32_t s_worldSpaceIndex = 0;
int32_t s_windCoeffIndex = 0;
int32_t s_inheritVelocitySmoothingIndex = 0;
int32_t s_autoRotateAxisIndex = 0;
int32_t s_autoRotateSpeedIndex = 0;
int32_t s_nightDayChannelIndex = 0;
int32_t s_emitterTypeIndex = 0;
int32_t s_boxVolumeIndex = 0;
int32_t s_blackholeCenterIndex = 0;
int32_t s_blackholeRadiusIndex = 0;
int32_t s_sphereRadiusIndex = 0;
int32_t s_cylinderRadiusIndex = 0;
int32_t s_cylinderHeightIndex = 0;
int32_t s_gravityIndex = 0;
int32_t s_emissionRateIndex = 0;
int32_t s_emissionDurationIndex = 0;
int32_t s_lifeTimeMinIndex = 0;
int32_t s_lifeTimeMaxIndex = 0;
// Each row ties an attribute's name and kind to the index variable that exchangeFields passes to
// the parser. The kind has to suit the exchange call made there: INT goes with exchangeInt or
// exchangeBool, FLOAT with exchangeFloat and FLOAT4 with exchangeFloat4. A new attribute therefore
// needs an index variable, a row here and a call in exchangeFields.
PSSG::PAttributeDefinition s_attributes[] = {
    {"maxParticleCapacity", &s_maxParticleCapacityIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"fullSize", &s_fullSizeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"alwaysVisible", &s_alwaysVisibleIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"fadeSettings", &s_fadeSettingsIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"frameCount", &s_frameCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"sizeIn", &s_sizeInIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"sizeOut", &s_sizeOutIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"ratioStart", &s_ratioStartIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"ratioEnd", &s_ratioEndIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"viewDirOffset", &s_viewDirOffsetIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"alignType", &s_alignTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"worldSpace", &s_worldSpaceIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"windCoeff", &s_windCoeffIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"inheritVelocitySmoothing", &s_inheritVelocitySmoothingIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"autoRotateAxis", &s_autoRotateAxisIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"autoRotateSpeed", &s_autoRotateSpeedIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"nightDayChannel", &s_nightDayChannelIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"emitterType", &s_emitterTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"boxVolume", &s_boxVolumeIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"blackholeCenter", &s_blackholeCenterIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"blackholeRadius", &s_blackholeRadiusIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"sphereRadius", &s_sphereRadiusIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"cylinderRadius", &s_cylinderRadiusIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"cylinderHeight", &s_cylinderHeightIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"gravity", &s_gravityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"emissionRate", &s_emissionRateIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"emissionDuration", &s_emissionDurationIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"lifeTimeMin", &s_lifeTimeMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"lifeTimeMax", &s_lifeTimeMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

// Loads and saves the attributes alike: loading leaves absent ones as they
// are. The first writer error.
PSSG::PResult exchangeFields(dpaSettings& s, PSSG::PParser& parser)
{
    // The attributes from emitterType onwards live in the emitter settings nested inside the
    // behaviour, not in dpaSettings itself, though the file stores them all flat on one element.
    PSSG::PParticleEmitterSettings& e = s.m_behaviour.m_emitter;
    // The calls run in the order written, and all of them run even when an early one fails; the
    // errors are looked at only afterwards. The four-component values are passed as the address of
    // x, which relies on x, y, z and w lying next to each other in PVector4.
    const PSSG::PResult results[] = {
        parser.exchangeInt(s_maxParticleCapacityIndex, s.m_maxParticleCapacity),
        parser.exchangeInt(s_fullSizeIndex, s.m_fullSize),
        parser.exchangeBool(s_alwaysVisibleIndex, s.m_alwaysVisible),
        parser.exchangeFloat4(s_fadeSettingsIndex, &s.m_fadeSettings.x),
        parser.exchangeInt(s_frameCountIndex, s.m_frameCount),
        parser.exchangeFloat(s_sizeInIndex, s.m_sizeIn),
        parser.exchangeFloat(s_sizeOutIndex, s.m_sizeOut),
        parser.exchangeFloat(s_ratioStartIndex, s.m_ratioStart),
        parser.exchangeFloat(s_ratioEndIndex, s.m_ratioEnd),
        parser.exchangeFloat(s_viewDirOffsetIndex, s.m_viewDirOffset),
        parser.exchangeInt(s_alignTypeIndex, s.m_alignType),
        parser.exchangeBool(s_worldSpaceIndex, s.m_worldSpace),
        parser.exchangeFloat(s_windCoeffIndex, s.m_windCoeff),
        parser.exchangeFloat(s_inheritVelocitySmoothingIndex, s.m_inheritVelocitySmoothing),
        parser.exchangeFloat4(s_autoRotateAxisIndex, &s.m_autoRotateAxis.x),
        parser.exchangeFloat(s_autoRotateSpeedIndex, s.m_autoRotateSpeed),
        parser.exchangeInt(s_nightDayChannelIndex, s.m_nightDayChannel),
        parser.exchangeInt(s_emitterTypeIndex, e.m_emitterType),
        parser.exchangeFloat4(s_boxVolumeIndex, &e.m_boxVolume.x),
        parser.exchangeFloat4(s_blackholeCenterIndex, &e.m_blackHoleCentre.x),
        parser.exchangeFloat(s_blackholeRadiusIndex, e.m_blackHoleRadius),
        parser.exchangeFloat(s_sphereRadiusIndex, e.m_sphereRadius),
        parser.exchangeFloat(s_cylinderRadiusIndex, e.m_cylinderRadius),
        parser.exchangeFloat(s_cylinderHeightIndex, e.m_cylinderHeight),
        parser.exchangeFloat4(s_gravityIndex, &e.m_gravity.x),
        parser.exchangeFloat(s_emissionRateIndex, e.m_emissionRate),
        parser.exchangeFloat(s_emissionDurationIndex, e.m_emissionDuration),
        parser.exchangeFloat(s_lifeTimeMinIndex, e.m_lifeTimeMin),
        parser.exchangeFloat(s_lifeTimeMaxIndex, e.m_lifeTimeMax),
    };
    // With several failures the one listed first wins: if sizeIn and gravity both fail, the caller
    // gets the result of sizeIn.
    for (PSSG::PResult result : results)
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    return PSSG::PE_RESULT_NO_ERROR;
}

bool finite4(const PSSG::PVector4& v)
{
    // One NaN or infinite component is enough to refuse the whole vector.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// What the per-frame work divides by or sizes with must be a number.
bool isSound(const dpaSettings& s)
{
    const PSSG::PParticleEmitterSettings& e = s.m_behaviour.m_emitter;
    // A float attribute added to exchangeFields belongs in this list as well, or a NaN from a file
    // would get past load. The test is for finiteness alone, so zero and negative numbers pass.
    const float scalars[] = {
        s.m_sizeIn,          s.m_sizeOut,          s.m_ratioStart,      s.m_ratioEnd,
        s.m_viewDirOffset,   s.m_windCoeff,        s.m_autoRotateSpeed, s.m_inheritVelocitySmoothing,
        e.m_blackHoleRadius, e.m_sphereRadius,     e.m_cylinderRadius,  e.m_cylinderHeight,
        e.m_emissionRate,    e.m_emissionDuration, e.m_lifeTimeMin,     e.m_lifeTimeMax};
    for (float value : scalars)
        if (!std::isfinite(value))
            return false;
    // The capacity is the one integer with a range here: 0 and c_maxCapacity are both accepted,
    // while -1 and c_maxCapacity + 1 are refused.
    return s.m_maxParticleCapacity >= 0 && s.m_maxParticleCapacity <= dpaSettings::c_maxCapacity &&
           finite4(s.m_fadeSettings) && finite4(s.m_autoRotateAxis) && finite4(e.m_boxVolume) &&
           finite4(e.m_blackHoleCentre) && finite4(e.m_gravity);
}
} // namespace

// The attribute count is worked out from the table, 29 rows at present, so adding a row needs no
// change here.
PSSG::PElement dpaSettings::s_element("dpaSettings", &PSSG::PObject::s_create<dpaSettings>, &PSSG::PObject::s_element,
                                      s_attributes, int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

// Copies only part of the object: the whole behaviour, including the nested emitter settings and
// the wind force, and the members named below. Fade settings, sizes, ratios, world space, velocity
// smoothing and the temporary flag of the target stay as they were; cloneData copies those itself.
// A new member must be put in one of the two places, or clones will lose it.
void dpaSettings::copySettingsFrom(const dpaSettings& source)
{
    m_behaviour = source.m_behaviour;
    m_frameCount = source.m_frameCount;
    m_viewDirOffset = source.m_viewDirOffset;
    m_maxParticleCapacity = source.m_maxParticleCapacity;
    m_alwaysVisible = source.m_alwaysVisible;
    m_alignType = source.m_alignType;
    m_windCoeff = source.m_windCoeff;
    m_autoRotateAxis = source.m_autoRotateAxis;
    m_autoRotateSpeed = source.m_autoRotateSpeed;
    m_nightDayChannel = source.m_nightDayChannel;
    m_fullSize = source.m_fullSize;
}

// Reads the attributes, checks them, then lets the base class read its part and moves the parser
// past whatever is left of the element. Each step runs only if the one before it succeeded. A
// failure does not roll back: fields already read keep their new values, so the caller should
// discard the object.
PSSG::PResult dpaSettings::load(PSSG::PParser& parser)
{
    PSSG::PResult result = exchangeFields(*this, parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The wind force is not an attribute, so no file can supply it; clearing it makes a loaded
    // object start without wind whatever it held before.
    m_behaviour.m_windForce = PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // The check covers the object as it now stands, so a value the file left out is tested too,
    // with whatever the member held before the load.
    if (!isSound(*this))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    result = PSSG::PObjectSerialization::loadBase(*this, parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    return PSSG::skipRestOfElement(parser);
}

// Uses the same exchangeFields as load, so both directions share one list of attributes. The base
// part is written only when the attributes went through, and no soundness check is made on this
// side.
PSSG::PResult dpaSettings::save(PSSG::PParser& parser)
{
    PSSG::PResult result = exchangeFields(*this, parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    return result;
}

PSSG::PResult dpaSettings::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The cast is unchecked: clone has to be a dpaSettings, as the create function of this element
    // makes it.
    auto* copy = static_cast<dpaSettings*>(clone);
    copy->copySettingsFrom(*this);
    // From here on come the members that copySettingsFrom leaves alone.
    copy->m_fadeSettings = m_fadeSettings;
    copy->m_sizeIn = m_sizeIn;
    copy->m_sizeOut = m_sizeOut;
    copy->m_ratioStart = m_ratioStart;
    copy->m_ratioEnd = m_ratioEnd;
    copy->m_worldSpace = m_worldSpace;
    copy->m_inheritVelocitySmoothing = m_inheritVelocitySmoothing;
    // The temporary flag is carried to clones but is not an attribute, so saving and loading does
    // not keep it.
    copy->m_temporary = m_temporary;
    return PSSG::PE_RESULT_NO_ERROR;
}

// Must run before settings are read from a file, since the parser works with the registered
// element and its attribute indices. The answer is that of the member registration alone.
bool dpaSettings::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    return PSSG::PObjectSerialization::registerMembers<dpaSettings>(&s_element);
}

} // namespace Tarvel
