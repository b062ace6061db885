// dreGraphicOptions.cpp
#include "engine/display/displayrender/frame/dreGraphicOptions.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvError.h"

namespace Tarvel
{
namespace
{
// Compares the raw argument (so an out-of-range value written twice marks the
// option twice), then stores the normalised one.
template <typename T>
void setOption(T& field, T raw, T stored, uint32_t& dirtyFlags, uint32_t bit)
{
    // With SSAO stored as 2, a write of 3 differs, marks the option and stores 2 again; a write of
    // 2 returns here. Options without a dirty bit pass 0, which leaves the flags as they were.
    if (raw == field)
        return;
    dirtyFlags |= bit;
    field = stored;
}

// Only 0 is replaced; negative and large values go through and are left to the default cases of
// the factor functions.
int32_t zeroAsOne(int32_t quality) { return quality == 0 ? 1 : quality; }

// Shared by the LOD and undergrowth distances.
float distanceFactor(int32_t quality)
{
    switch (quality)
    {
    case 0:
    case 1:
        return 0.7f;
    case 2:
        return 1.0f;
    case 3:
        return 2.0f;
    case 4:
        return 3.0f;
    default:
        return 1.0f;
    }
}

// One chained step over a little-endian 32-bit field.
uint32_t chain(uint32_t crc, int32_t value)
{
    // The conversion to unsigned keeps the shifts well defined for negative values, and the
    // explicit byte order gives the same hash on any machine.
    const uint32_t bits = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    return CommonCore::tvCRC32::update(crc, bytes, 4);
}

// The bool options pick this overload and add one byte to the chain, where an integer adds four.
uint32_t chain(uint32_t crc, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    return CommonCore::tvCRC32::update(crc, &byte, 1);
}
} // namespace

dreGraphicOptions* dreGraphicOptions::s_create()
{
    // The application type counts only when the instance is made; later calls return it unchanged,
    // whatever options it holds by then.
    if (s_instance == nullptr)
        s_instance = new dreGraphicOptions(CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor);
    return s_instance;
}

void dreGraphicOptions::s_destroy()
{
    delete s_instance;
    // Cleared so that a later s_create makes a new instance instead of returning a freed one.
    s_instance = nullptr;
}

dreGraphicOptions::dreGraphicOptions(bool editorDefaults)
{
    // Overrides only what differs from the member initialisers. The fields are written directly,
    // so a new instance starts with no dirty bits.
    if (editorDefaults)
    {
        m_ssaoQuality = 1;
        m_shadowCascadeDistanceQuality = 1;
        m_clothQuality = 1;
        m_particleQuality = 1;
        m_refractionQuality = 1;
        m_vsync = 2;
        m_fxaa = false;
        m_guiSsaa = false;
    }
    // Has to follow the overrides, or the hash would describe the game defaults.
    computeHash();
}

void dreGraphicOptions::setSSAOQuality(int32_t quality)
{
    setOption(m_ssaoQuality, quality, quality > 2 ? 2 : quality, m_dirtyFlags, c_dirtySSAO);
}

void dreGraphicOptions::setShadowQuality(int32_t quality)
{
    setOption(m_shadowQuality, quality, zeroAsOne(quality), m_dirtyFlags, c_dirtyShadow);
}

void dreGraphicOptions::setShadowCascadeDistanceQuality(int32_t quality)
{
    // The 0 means that no event announces this change; the new distance is seen by whoever next
    // asks for the factor.
    setOption(m_shadowCascadeDistanceQuality, quality, zeroAsOne(quality), m_dirtyFlags, 0);
}

void dreGraphicOptions::setUndergrowthDistanceQuality(int32_t quality)
{
    setOption(m_undergrowthDistanceQuality, quality, zeroAsOne(quality), m_dirtyFlags, 0);
}

void dreGraphicOptions::setLodDistanceQuality(int32_t quality)
{
    setOption(m_lodDistanceQuality, quality, zeroAsOne(quality), m_dirtyFlags, 0);
}

void dreGraphicOptions::setClothQuality(int32_t quality)
{
    setOption(m_clothQuality, quality, quality, m_dirtyFlags, c_dirtyCloth);
}

void dreGraphicOptions::setParticleQuality(int32_t quality)
{
    // Everything lands on 1 or 2, so writing 0 while 1 is stored marks the option although its
    // value stays 1.
    setOption(m_particleQuality, quality, quality < 2 ? 1 : 2, m_dirtyFlags, c_dirtyParticle);
}

void dreGraphicOptions::setRefractionQuality(int32_t quality)
{
    setOption(m_refractionQuality, quality, quality < 2 ? 1 : 2, m_dirtyFlags, c_dirtyRefraction);
}

void dreGraphicOptions::setAnisotropicQuality(int32_t quality)
{
    setOption(m_anisotropicQuality, quality, quality, m_dirtyFlags, c_dirtyAnisotropic);
}

void dreGraphicOptions::setTextureQuality(int32_t quality)
{
    setOption(m_textureQuality, quality, quality < 2 ? 1 : quality, m_dirtyFlags, c_dirtyTexture);
}

void dreGraphicOptions::setVsync(int32_t vsync) { setOption(m_vsync, vsync, vsync, m_dirtyFlags, c_dirtyVsync); }

void dreGraphicOptions::setTAA(bool enabled) { setOption(m_taa, enabled, enabled, m_dirtyFlags, c_dirtyTAA); }

void dreGraphicOptions::setFXAA(bool enabled) { setOption(m_fxaa, enabled, enabled, m_dirtyFlags, c_dirtyFXAA); }

void dreGraphicOptions::setGUISSAA(bool enabled)
{
    setOption(m_guiSsaa, enabled, enabled, m_dirtyFlags, c_dirtyGUISSAA);
}

void dreGraphicOptions::setGUISSAARequest(uint32_t bits, bool enable)
{
    // With requests 0x1, enabling 0x2 gives 0x3. Bits are not counted: if two callers share one,
    // the first to clear it ends the request for both.
    const uint32_t requests = enable ? (m_guiSsaaRequests | bits) : (m_guiSsaaRequests & ~bits);
    setOption(m_guiSsaaRequests, requests, requests, m_dirtyFlags, c_dirtyGUISSAA);
}

// Setters do not call this, so getHash keeps the old value until it runs. Field order and width
// are part of the result: hashes can be compared only if they were chained the same way.
uint64_t dreGraphicOptions::computeHash()
{
    uint32_t crc = CommonCore::tvCRC32::c_seed;
    crc = chain(crc, m_ssaoQuality);
    crc = chain(crc, m_shadowQuality);
    crc = chain(crc, m_shadowCascadeDistanceQuality);
    crc = chain(crc, m_lodDistanceQuality);
    crc = chain(crc, m_undergrowthDistanceQuality);
    crc = chain(crc, m_clothQuality);
    crc = chain(crc, m_fxaa);
    crc = chain(crc, m_particleQuality);
    crc = chain(crc, m_refractionQuality);
    crc = chain(crc, m_anisotropicQuality);
    crc = chain(crc, m_textureQuality);
    crc = chain(crc, m_taa);
    crc = chain(crc, m_guiSsaa);
    m_hash = crc;
    return m_hash;
}

float dreGraphicOptions::getShadowCascadeDistanceFactor() const
{
    // A scale of its own, lower than the one for LOD and undergrowth at each level from 1 to 4.
    switch (m_shadowCascadeDistanceQuality)
    {
    case 0:
    case 1:
        return 0.333f;
    case 2:
        return 0.75f;
    case 3:
        return 1.0f;
    case 4:
        return 1.25f;
    default:
        return 1.0f;
    }
}

float dreGraphicOptions::getLodDistanceFactor() const { return distanceFactor(m_lodDistanceQuality); }

float dreGraphicOptions::getUndergrowthDistanceFactor() const { return distanceFactor(m_undergrowthDistanceQuality); }

int32_t dreGraphicOptions::getAnisotropy() const
{
    static constexpr int32_t c_samples[] = {2, 4, 8, 16};
    // The range test guards the table index: quality 3 reads entry 2, which is 8 samples, while 0
    // or 5 never reaches the table.
    if (m_anisotropicQuality >= 1 && m_anisotropicQuality <= 4)
        return c_samples[m_anisotropicQuality - 1];
    return 1;
}

void dreGraphicOptions::applyPlayerSettings(const PlayerSettings& settings)
{
    // The screen's levels start one below the options' (its 1 is our 2).
    const auto level = [](int32_t value) { return value >= 1 && value <= 3 ? value + 1 : 1; };
    // 1 is left out, so it yields the fallback like any unknown value.
    const auto keptOr = [](int32_t value, int32_t other)
    { return value == 0 || value == 2 || value == 3 || value == 4 ? value : other; };
    // Everything below goes through the setters with values already in range, so applying the same
    // settings twice marks nothing the second time.
    setSSAOQuality(settings.ssao == 0 || settings.ssao == 2 ? settings.ssao : 1);
    setShadowQuality(level(settings.shadow));
    setShadowCascadeDistanceQuality(level(settings.cascadeDistance));
    setLodDistanceQuality(level(settings.lodDistance));
    setUndergrowthDistanceQuality(level(settings.undergrowthDistance));
    // 1 is tested first because the helper would turn it into 2; unknown values do become 2.
    setClothQuality(settings.cloth == 1 ? 1 : keptOr(settings.cloth, 2));
    // One setting drives both switches, so at most one of them is on; any value but 1 and 2 turns
    // both off.
    setFXAA(settings.antialiasing == 1);
    setTAA(settings.antialiasing == 2);
    setParticleQuality(settings.particle == 1 ? 2 : 1);
    setRefractionQuality(settings.refraction != 0 ? 2 : 1);
    setAnisotropicQuality(keptOr(settings.anisotropy, 1));
    // -1, 0, 1 and 2 become 1, 2, 3 and 4; an unknown value also gives 3.
    int32_t texture = 3;
    if (settings.texture == -1)
        texture = 1;
    else if (settings.texture == 0)
        texture = 2;
    else if (settings.texture == 2)
        texture = 4;
    setTextureQuality(texture);
    setGUISSAA(settings.guiSsaa == 1);
    // The setting only says on or off, while the option holds a count of blanks. Turning it on
    // keeps a count already in use, such as 2, and goes from 0 to 1; values other than 0 and 1
    // give 1.
    int32_t vsync = 1;
    if (settings.vsync == 0)
        vsync = 0;
    else if (settings.vsync == 1)
        vsync = m_vsync != 0 ? m_vsync : 1;
    setVsync(vsync);
}

uint32_t dreGraphicOptions::s_getChangeEvents(uint32_t flags, int32_t* ids)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < c_changeBitCount; ++i)
    {
        // The id is the position in the list, not the bit number: flags 0x21 give ids 1 (SSAO) and
        // 5 (FXAA). The flags are passed by value, so clearing the dirty bits is left to the
        // caller.
        if ((flags & c_changeBits[i]) != 0)
            ids[count++] = int32_t(i);
    }
    return count;
}

} // namespace Tarvel
