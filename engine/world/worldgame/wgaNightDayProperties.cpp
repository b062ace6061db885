// wgaNightDayProperties.cpp
#include "engine/world/worldgame/wgaNightDayProperties.h"

#include "common/commoncore/tvResourceHandler.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaAttributeExchange.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGDatabaseFirstListed.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cmath>
#include <iterator>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
using PSSG::PE_ATTRIBUTE_KIND_FLOAT;
using PSSG::PE_ATTRIBUTE_KIND_FLOAT3;
using PSSG::PE_ATTRIBUTE_KIND_INT;
using PSSG::PE_ATTRIBUTE_KIND_STRING;

// ---- "NightDayProperties" attributes, in the order written ------------------------------------
int32_t s_cycleProgressIndex = 0;
// The attribute table below stores the address of each index, so the indices have to be writable
// statics; exchangeAttributes reads their values at the time of the call.
int32_t s_skyLuminanceIndex = 0;
int32_t s_starsLuminanceIndex = 0;
int32_t s_sunAngleAtNoonIndex = 0;
int32_t s_sunAzimuthIndex = 0;
int32_t s_sunLightColourIndex = 0;
int32_t s_sunLightIntensityIndex = 0;
int32_t s_sunCoronaColourIndex = 0;
int32_t s_sunCoronaAngleIndex = 0;
int32_t s_sunCoronaMultiplierIndex = 0;
int32_t s_moonProgressIndex = 0;
int32_t s_moonAngleIndex = 0;
int32_t s_moonAzimuthIndex = 0;
int32_t s_moonLightColourIndex = 0;
int32_t s_moonColourIndex = 0;
int32_t s_moonIntensityIndex = 0;
int32_t s_moonSizeIndex = 0;
int32_t s_moonLuminanceIndex = 0;
int32_t s_moonCoronaColourIndex = 0;
int32_t s_moonCoronaAngleIndex = 0;
int32_t s_moonCoronaMultiplierIndex = 0;
int32_t s_cloudSliceIndex = 0;
int32_t s_cloudMultiplierIndex = 0;
int32_t s_cloudContrastIndex = 0;
int32_t s_cloudRotationIndex = 0;
int32_t s_cloudMaskCutoffIndex = 0;
int32_t s_cloudMaskMaxIndex = 0;
int32_t s_cloudDesaturateIndex = 0;
int32_t s_cloudHorizonBiasIndex = 0;
int32_t s_cloudTransitionTimeIndex = 0;
int32_t s_cloudTextureTypeIndex = 0;
int32_t s_cloudTransitionIndex = 0;
int32_t s_cloudShadowTilingIndex = 0;
int32_t s_cloudShadowSpeedIndex = 0;
int32_t s_cloudShadowMinIndex = 0;
int32_t s_cloudShadowMaxIndex = 0;
int32_t s_cloudShadowValueIndex = 0;
int32_t s_nightDayLayerIdIndex = 0;
int32_t s_shootCubemapIndex = 0;
int32_t s_forceMoonCascadeIndex = 0;
// One index for each eTexture value, so that the loop in exchangeAttributes can pair index i with
// m_textureFiles[i]. The table rows that name these entries have to agree with the enum.
int32_t s_textureFileIndices[wgaNightDayProperties::TEXTURE_COUNT] = {};
// Read only: the older name of the sun light intensity, which it replaces.
int32_t s_sunLightIntensityAtNoonIndex = 0;

// Each row ties an attribute name to its index variable and value kind. The kind has to suit the
// call in exchangeAttributes: FLOAT goes with number, FLOAT3 with float3, STRING with text, and
// INT with integer, boolean or layer. The element takes the row count from std::size, so a new
// attribute needs an index, a row and an exchange call, but no count to adjust.
PSSG::PAttributeDefinition s_nightDayAttributes[] = {
    {"layerID", &s_nightDayLayerIdIndex, PE_ATTRIBUTE_KIND_INT},
    {"shootCubemap", &s_shootCubemapIndex, PE_ATTRIBUTE_KIND_INT},
    {"ForceMoonCascade", &s_forceMoonCascadeIndex, PE_ATTRIBUTE_KIND_INT},
    {"CycleProgress", &s_cycleProgressIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonProgress", &s_moonProgressIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonMaskTexturePath", &s_textureFileIndices[0], PE_ATTRIBUTE_KIND_STRING},
    {"CloudShadowTexturePath", &s_textureFileIndices[1], PE_ATTRIBUTE_KIND_STRING},
    {"SkyNightTextureTopPath", &s_textureFileIndices[2], PE_ATTRIBUTE_KIND_STRING},
    {"SkyNightTexturePanoPath", &s_textureFileIndices[3], PE_ATTRIBUTE_KIND_STRING},
    {"SkyLuminanceMultiplier", &s_skyLuminanceIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"StarsLuminance", &s_starsLuminanceIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"sunAngleAtNoon", &s_sunAngleAtNoonIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"sunAzimuthAngle", &s_sunAzimuthIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SunLightColor", &s_sunLightColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"SunLightIntensityAtNoon", &s_sunLightIntensityAtNoonIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SunLightIntensity", &s_sunLightIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SunCoronaColor", &s_sunCoronaColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"SunCoronaAngle", &s_sunCoronaAngleIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SunCoronaMultiplier", &s_sunCoronaMultiplierIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonAngleAtMidnight", &s_moonAngleIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonAzimuthAngle", &s_moonAzimuthIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonLightColor", &s_moonLightColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"MoonColor", &s_moonColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"MoonSize", &s_moonSizeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonIntensity", &s_moonIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonLuminance", &s_moonLuminanceIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonCoronaColor", &s_moonCoronaColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"MoonCoronaAngle", &s_moonCoronaAngleIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"MoonCoronaMultiplier", &s_moonCoronaMultiplierIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudSlice0", &s_cloudSliceIndex, PE_ATTRIBUTE_KIND_INT},
    {"CloudMultiplier0", &s_cloudMultiplierIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudContrast0", &s_cloudContrastIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudRotation0", &s_cloudRotationIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"CloudMaskCutoff0", &s_cloudMaskCutoffIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudMaskMax0", &s_cloudMaskMaxIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudDesaturate0", &s_cloudDesaturateIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudHorizonBias0", &s_cloudHorizonBiasIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudTransitionTime0", &s_cloudTransitionTimeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudTextureType", &s_cloudTextureTypeIndex, PE_ATTRIBUTE_KIND_INT},
    {"CloudTransition", &s_cloudTransitionIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudShadowTiling", &s_cloudShadowTilingIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudShadowSpeed", &s_cloudShadowSpeedIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudShadowMax", &s_cloudShadowMaxIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudShadowMin", &s_cloudShadowMinIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CloudShadowValue", &s_cloudShadowValueIndex, PE_ATTRIBUTE_KIND_FLOAT},
};

// ---- "NightDayChannels": registered for the files, never read or written ------------------------
int32_t s_channelTransitionIndices[4] = {};
PSSG::PAttributeDefinition s_channelAttributes[] = {
    {"LightChannelTransition0", &s_channelTransitionIndices[0], PE_ATTRIBUTE_KIND_FLOAT},
    {"LightChannelTransition1", &s_channelTransitionIndices[1], PE_ATTRIBUTE_KIND_FLOAT},
    {"LightChannelTransition2", &s_channelTransitionIndices[2], PE_ATTRIBUTE_KIND_FLOAT},
    {"LightChannelTransition3", &s_channelTransitionIndices[3], PE_ATTRIBUTE_KIND_FLOAT},
};

// ---- "wgaRain" attributes ----------------------------------------------------------------------------
int32_t s_rainEnableIndex = 0;
int32_t s_rainSpeedIndex = 0;
int32_t s_rainUVScaleIndex = 0;
int32_t s_rainDarkeningIndex = 0;
int32_t s_rainDropSpeedIndex = 0;
int32_t s_rainDropUVScaleIndex = 0;
int32_t s_rainLayerIdIndex = 0;

// layerID has an index of its own here, separate from the one of the night-and-day table, because
// each element registers its attributes with its own variables.
PSSG::PAttributeDefinition s_rainAttributes[] = {
    {"Enable", &s_rainEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"Speed", &s_rainSpeedIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"UVScale", &s_rainUVScaleIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"DarkeningBias", &s_rainDarkeningIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"DropAnimSpeed", &s_rainDropSpeedIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"DropUVScale", &s_rainDropUVScaleIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"layerID", &s_rainLayerIdIndex, PE_ATTRIBUTE_KIND_INT},
};

// The constructor copies entry i into m_textureFiles[i], so the order has to be that of eTexture.
const char* const c_defaultTextureFiles[wgaNightDayProperties::TEXTURE_COUNT] = {
    "tx_sky_moon_mask.pgz", "engine_default_cloud_shadow_mask.pgz", "tx_cloud_night_00_top_diff.pgz",
    "tx_cloud_night_00_pano_diff.pgz"};

// The two general textures come first, then the drop frames, so frame n sits at index 2 + n:
// "raindrop3.pgz" is index 5. The same index is used for m_textures, so reordering the names moves
// the textures too. A list shorter than c_textureCount would still compile and leave null names at
// its end.
const char* const c_rainTextureFiles[wgaRain::c_textureCount] = {
    "raindisto.pgz", "rainenvmap.pgz", "raindrop0.pgz", "raindrop1.pgz", "raindrop2.pgz",
    "raindrop3.pgz", "raindrop4.pgz",  "raindrop5.pgz", "raindrop6.pgz", "raindrop7.pgz"};

// The layer a level-wide object belongs to unless a file says otherwise.
constexpr uint32_t c_defaultLayerId = 1;

// All three constants are float, so that getSunAltitude picks the float overloads of std::sin,
// std::cos and std::asin and stays in single precision.
constexpr float c_degreesToRadians = 0.017453292f;
constexpr float c_radiansToDegrees = 57.295776f;
constexpr float c_twoPi = 6.2831855f;

// Loads name at once through the utility resource manager (the editor's
// synchronous loading; nothing elsewhere).
void loadNow(const char* name)
{
    // An empty name is what setTexture ends up with for a null path, and it must not become a load
    // request. The loading result is dropped because the caller goes by the texture lookup that
    // follows.
    if (name != nullptr && name[0] != 0)
        (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(name));
}
} // namespace

// ---- Shared helpers ----------------------------------------------------------------------------------

PSSG::PTexture* wgaFindFirstTexture(const char* fileName)
{
    // The lambda passes the found object straight out, so callers get a plain pointer to an object
    // of the database. The m_textures arrays of the properties and of the rain hold such pointers
    // and never release them.
    return PSSG::withFirstListedOfDatabase<PSSG::PTexture>(fileName, &PSSG::PTexture::s_element,
                                                           [](PSSG::PTexture* texture) { return texture; });
}

CommonCore::tvString wgaEditorFileName(const char* path)
{
    // Null is turned into an empty string first, because getFileName edits its argument in place
    // and needs a real string to work on.
    CommonCore::tvString name(path != nullptr ? path : "");
    CommonCore::tvStringUtil::getFileName(name);
    return name;
}

// ---- wgaNightDayProperties ---------------------------------------------------------------------------

PSSG::PElement wgaNightDayProperties::s_element("NightDayProperties", &PSSG::PObject::s_create<wgaNightDayProperties>,
                                                &PSSG::PObject::s_element, s_nightDayAttributes,
                                                int32_t(std::size(s_nightDayAttributes)), 0);

// The defaults are set before any load, so a file has to name only what differs from them. The
// texture pointers stay null until initialiseResources or setTexture looks them up.
wgaNightDayProperties::wgaNightDayProperties(PSSG::PDatabase* database, const char* name)
    : wgaLayerIdObject(database, name)
{
    setLayerId(c_defaultLayerId);
    for (int32_t i = 0; i < TEXTURE_COUNT; ++i)
        m_textureFiles[i] = CommonCore::tvFileName(c_defaultTextureFiles[i]);
}

const PSSG::PElement* wgaNightDayProperties::getElement() const { return &s_element; }

// The answer comes from s_element and not from C++ inheritance, so what counts as a parent type is
// what s_element was constructed with.
bool wgaNightDayProperties::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// First half of a pair with initialiseResources: the files named here have to be loaded before
// that method can find their textures. The cloud files depend on the texture type and slice, so
// those fields need their final values before this call.
void wgaNightDayProperties::registerResources(CommonCore::tvResourceHandler& handler) const
{
    for (const CommonCore::tvFileName& file : m_textureFiles)
        handler.registerResource(CommonCore::tvFileNameRef(file));
    // Without a sky resource only the four files of this object are registered.
    if (const dreNightDayManagerSkyResource* sky = dreNightDayManagerSkyResource::s_instance)
    {
        // Bound by reference to avoid copying the list; it is used only within this block.
        const CommonCore::tvVector<CommonCore::tvFileName>& clouds =
            sky->getCloudFiles(uint32_t(m_cloudTextureType), uint32_t(m_cloudSlice[0]), false);
        for (uint32_t i = 0; i < clouds.size(); ++i)
            handler.registerResource(CommonCore::tvFileNameRef(clouds[i]));
    }
}

void wgaNightDayProperties::initialiseResources()
{
    // Each pointer is overwritten even when nothing is found, so a second call after files were
    // unloaded replaces the old pointers with null. The cloud textures registered above are not
    // kept in this object.
    for (int32_t i = 0; i < TEXTURE_COUNT; ++i)
        m_textures[i] = wgaFindFirstTexture(m_textureFiles[i].c_str());
}

void wgaNightDayProperties::setTexture(eTexture which, const char* path)
{
    // Valid slots are 0 to 3. TEXTURE_COUNT is itself an enum value, so it has to be refused
    // explicitly. A refused slot leaves name and texture as they were.
    if (which < 0 || which >= TEXTURE_COUNT)
        return;
    const CommonCore::tvString name = wgaEditorFileName(path);
    // The order matters: the load and the lookup both read the stored name, and the lookup has to
    // follow the load or it would miss a texture that was not yet in memory. The local string
    // keeps the characters alive while the file name is built from them.
    m_textureFiles[which] = CommonCore::tvFileName(name.c_str());
    loadNow(m_textureFiles[which].c_str());
    m_textures[which] = wgaFindFirstTexture(m_textureFiles[which].c_str());
}

float wgaNightDayProperties::getSunAltitude() const
{
    const float noon = m_sunAngleAtNoon * c_degreesToRadians;
    // One full turn per cycle, so a progress of 1 gives the same altitude as 0, apart from
    // rounding, and values outside 0 to 1 wrap round.
    const float day = c_twoPi * m_cycleProgress;
    // With the default noon angle of 80, progress 0.5 has a cosine of -1 and gives 80 degrees;
    // 0.25 has a cosine of about 0 and puts the sun on the horizon; 0 gives -80. At 0.375 the
    // argument is 0.985 x 0.707 = 0.696, about 44 degrees. The product of a sine and a cosine
    // stays within -1 to 1, as asin requires. A noon angle of 100 gives 80 at noon, since asin
    // never exceeds 90.
    return std::asin(-std::sin(noon) * std::cos(day)) * c_radiansToDegrees;
}

// One body serves both directions: the fields are passed by reference, and the exchange object
// reads or writes them depending on the parser. Keeping a single list means loading and saving
// cannot drift apart. A field left out here is neither stored nor restored, as with m_smoothMethod
// and m_showCorona.
PResult wgaNightDayProperties::exchangeAttributes(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    exchange.number(s_cycleProgressIndex, m_cycleProgress);
    exchange.number(s_skyLuminanceIndex, m_skyLuminanceMultiplier);
    exchange.number(s_starsLuminanceIndex, m_starsLuminance);
    exchange.number(s_sunAngleAtNoonIndex, m_sunAngleAtNoon);
    exchange.number(s_sunAzimuthIndex, m_sunAzimuthAngle);
    // The attribute kind holds three floats while the field has four, so the fourth component is
    // not part of the file. It starts as 0 in this colour and as 1 in m_moonColour.
    exchange.float3(s_sunLightColourIndex, m_sunLightColour);
    exchange.number(s_sunLightIntensityIndex, m_sunLightIntensity);
    exchange.float3(s_sunCoronaColourIndex, m_sunCoronaColour);
    exchange.number(s_sunCoronaAngleIndex, m_sunCoronaAngle);
    exchange.number(s_sunCoronaMultiplierIndex, m_sunCoronaMultiplier);
    exchange.number(s_moonProgressIndex, m_moonProgress);
    exchange.number(s_moonAngleIndex, m_moonAngleAtMidnight);
    exchange.number(s_moonAzimuthIndex, m_moonAzimuthAngle);
    exchange.float3(s_moonLightColourIndex, m_moonLightColour);
    exchange.float3(s_moonColourIndex, m_moonColour);
    exchange.number(s_moonIntensityIndex, m_moonIntensity);
    exchange.number(s_moonSizeIndex, m_moonSize);
    exchange.number(s_moonLuminanceIndex, m_moonLuminance);
    exchange.float3(s_moonCoronaColourIndex, m_moonCoronaColour);
    exchange.number(s_moonCoronaAngleIndex, m_moonCoronaAngle);
    exchange.number(s_moonCoronaMultiplierIndex, m_moonCoronaMultiplier);
    // For the cloud arrays only element 0 is exchanged, matching the 0 at the end of most of their
    // attribute names. Element 1 keeps its initial value unless other code sets it.
    exchange.integer(s_cloudSliceIndex, m_cloudSlice[0]);
    exchange.number(s_cloudMultiplierIndex, m_cloudMultiplier[0]);
    exchange.number(s_cloudContrastIndex, m_cloudContrast[0]);
    exchange.float3(s_cloudRotationIndex, m_cloudRotation[0]);
    exchange.number(s_cloudMaskCutoffIndex, m_cloudMaskCutoff[0]);
    exchange.number(s_cloudMaskMaxIndex, m_cloudMaskMax[0]);
    exchange.number(s_cloudDesaturateIndex, m_cloudDesaturation[0]);
    exchange.number(s_cloudHorizonBiasIndex, m_cloudHorizonBias[0]);
    exchange.number(s_cloudTransitionTimeIndex, m_cloudTransitionTime[0]);
    exchange.integer(s_cloudTextureTypeIndex, m_cloudTextureType);
    exchange.number(s_cloudTransitionIndex, m_cloudTransition);
    exchange.number(s_cloudShadowTilingIndex, m_cloudShadowTiling);
    exchange.number(s_cloudShadowSpeedIndex, m_cloudShadowSpeed);
    exchange.number(s_cloudShadowMinIndex, m_cloudShadowMin);
    exchange.number(s_cloudShadowMaxIndex, m_cloudShadowMax);
    exchange.number(s_cloudShadowValueIndex, m_cloudShadowValue);
    // The layer id belongs to the base class, so the whole object is handed over instead of a
    // field.
    exchange.layer(s_nightDayLayerIdIndex, *this);
    // Flags are registered as INT attributes, so they go through boolean rather than through
    // integer, which takes an int32_t field.
    exchange.boolean(s_shootCubemapIndex, m_shootCubemap);
    exchange.boolean(s_forceMoonCascadeIndex, m_forceMoonCascade);
    for (int32_t i = 0; i < TEXTURE_COUNT; ++i)
        exchange.text(s_textureFileIndices[i], m_textureFiles[i]);
    // This has to follow the exchange of SunLightIntensity, so that the older attribute has the
    // last word: a file with 30000 under the current name and 50000 under the older one loads as
    // 50000. The result is dropped because a file without the older name is normal. Saving skips
    // this step, so the older name is never written back.
    if (exchange.isLoading())
        (void)parser.getAttribute(s_sunLightIntensityAtNoonIndex, &m_sunLightIntensity);
    // The individual calls above are not checked; their outcome is collected in the exchange
    // object and returned once.
    return exchange.getResult();
}

PResult wgaNightDayProperties::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PResult wgaNightDayProperties::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

// ---- wgaNightDayChannels -----------------------------------------------------------------------------

PSSG::PElement wgaNightDayChannels::s_element("NightDayChannels", &PSSG::PObject::s_create<wgaNightDayChannels>,
                                              &PSSG::PObject::s_element, s_channelAttributes,
                                              int32_t(std::size(s_channelAttributes)), 0);

wgaNightDayChannels::wgaNightDayChannels(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

wgaNightDayChannels::~wgaNightDayChannels()
{
    dreRenderManager* render = dreRenderManager::s_instance;
    // The render manager may be reading m_particleChannels of this object, which is about to
    // vanish. The comparison limits the reset to that case: if another channels object has been
    // bound in the meantime, its pointer stays in place. The null test covers destruction without
    // a render manager.
    if (render != nullptr && render->getParticleChannels() == m_particleChannels)
        render->setParticleChannels(nullptr, 0);
}

const PSSG::PElement* wgaNightDayChannels::getElement() const { return &s_element; }

bool wgaNightDayChannels::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wgaNightDayChannels::setSoundChannel(int32_t index, float value)
{
    // Channel numbers start at 1 while the array starts at 0, so channel 1 is stored in entry 0
    // and channel 15 in entry 14.
    if (index < 1 || index > c_soundChannelCount)
        return;
    // Exactly 0 counts as off, and so does NaN, for which the comparison is false.
    const bool on = value > 0.0f;
    const int32_t state = on ? c_soundOn : c_soundOff;
    int32_t& stored = m_soundChannels[index - 1];
    // On a fresh object, channel 3 set to 0.5 goes from never-set to on and is reported; 0.9
    // afterwards is still on and is not; 0 turns it off and is reported. A first value of 0 is
    // reported as well, because never-set is not the same as off. The manager gets the channel
    // number counted from 1, together with the database it belongs to.
    if (stored != state && smaSoundManager::s_instance != nullptr)
        smaSoundManager::s_instance->setNightDayChannel(getDatabase(), index, on);
    // Stored even when there is no sound manager, so one made later hears of the next change and
    // not of the present state.
    stored = state;
}

// False for an off channel, a never-set one and an index out of range alike; getSoundChannelState
// tells off from the other two.
bool wgaNightDayChannels::isSoundChannelOn(int32_t index) const { return getSoundChannelState(index) == c_soundOn; }

int32_t wgaNightDayChannels::getSoundChannelState(int32_t index) const
{
    // The range test comes first, so the array is not touched for a bad index.
    return index >= 1 && index <= c_soundChannelCount ? m_soundChannels[index - 1] : c_soundNeverSet;
}

void wgaNightDayChannels::setAmbientChannel(int32_t value)
{
    // Zero is never stored, so a channel once set cannot be cleared through this method. The field
    // starts at -1, so passing -1 to a fresh object does nothing either.
    if (value == 0 || value == m_ambientChannel)
        return;
    // Stored before the sound manager is notified, so that the new value is in place whenever it
    // evaluates its ambiences.
    m_ambientChannel = value;
    if (smaSoundManager::s_instance != nullptr)
        smaSoundManager::s_instance->markAmbienceState();
}

// The previous channel does not follow the current one by itself: setAmbientChannel leaves it
// alone, so a caller that wants a transition between two ambiences sets both.
void wgaNightDayChannels::setPreviousAmbientChannel(int32_t value)
{
    if (value == 0 || value == m_previousAmbientChannel)
        return;
    m_previousAmbientChannel = value;
    if (smaSoundManager::s_instance != nullptr)
        smaSoundManager::s_instance->markAmbienceState();
}

// ---- wgaRain ---------------------------------------------------------------------------------------------

PSSG::PElement wgaRain::s_element("wgaRain", &PSSG::PObject::s_create<wgaRain>, &PSSG::PObject::s_element,
                                  s_rainAttributes, int32_t(std::size(s_rainAttributes)), 0);

// The rain starts disabled, so a new object registers and looks up no textures until a file or
// other code sets m_enable.
wgaRain::wgaRain(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name)
{
    setLayerId(c_defaultLayerId);
}

const PSSG::PElement* wgaRain::getElement() const { return &s_element; }

bool wgaRain::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The base copy runs first and its error is returned before any rain field is touched. The texture
// pointers and the drop phase are not copied: the clone keeps its own and needs
// initializeResources to get textures.
PResult wgaRain::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // This test is what makes the static_cast below valid.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    wgaRain* copy = static_cast<wgaRain*>(clone);
    copy->m_enable = m_enable;
    copy->m_speed = m_speed;
    copy->m_uvScale = m_uvScale;
    copy->m_darkeningBias = m_darkeningBias;
    copy->m_dropAnimationSpeed = m_dropAnimationSpeed;
    copy->m_dropUVScale = m_dropUVScale;
    return PSSG::PE_RESULT_NO_ERROR;
}

const char* wgaRain::s_getTextureFileName(int32_t index)
{
    return index >= 0 && index < c_textureCount ? c_rainTextureFiles[index] : nullptr;
}

void wgaRain::registerResources(CommonCore::tvResourceHandler& handler) const
{
    // Rain that is switched on later has missed this step; its files then have to be registered
    // and loaded before initializeResources can find them.
    if (!m_enable)
        return;
    for (const char* file : c_rainTextureFiles)
        handler.registerResource(CommonCore::tvFileNameRef(file));
}

bool wgaRain::initializeResources()
{
    // When disabled, the pointers are left as they are and not reset to null, so textures found
    // earlier remain set.
    if (m_enable)
        for (int32_t i = 0; i < c_textureCount; ++i)
            m_textures[i] = wgaFindFirstTexture(c_rainTextureFiles[i]);
    return true;
}

// Steps by the clock's real delta, narrowed to float; a caller that wants another time base uses
// the overload below.
float wgaRain::advanceDropAnimation(const wcoClock& clock) { return advanceDropAnimation(float(clock.getRealDelta())); }

float wgaRain::advanceDropAnimation(float step)
{
    // The remainder keeps the phase below 8 however long the step is, and carries the excess over.
    // At the default speed of 4, phase 7.9 and a step of 0.05 give 7.9 + 0.2 = 8.1, stored as
    // about 0.1; a full run of the frames takes 2 seconds. std::fmod keeps the sign of its first
    // argument, so the phase stays at or above 0 only while step and speed do not pull the sum
    // below it.
    m_dropPhase = std::fmod(step * m_dropAnimationSpeed + m_dropPhase, c_dropPhaseCount);
    return m_dropPhase;
}

// Works in both directions like its counterpart in wgaNightDayProperties. The drop phase is
// run-time state and is left out, so a loaded object continues from the phase it has, which is 0
// when new.
PResult wgaRain::exchangeAttributes(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    exchange.boolean(s_rainEnableIndex, m_enable);
    exchange.number(s_rainSpeedIndex, m_speed);
    exchange.number(s_rainUVScaleIndex, m_uvScale);
    exchange.number(s_rainDarkeningIndex, m_darkeningBias);
    exchange.number(s_rainDropSpeedIndex, m_dropAnimationSpeed);
    exchange.number(s_rainDropUVScaleIndex, m_dropUVScale);
    exchange.layer(s_rainLayerIdIndex, *this);
    return exchange.getResult();
}

PResult wgaRain::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PResult wgaRain::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

} // namespace Tarvel
