// wgaNightDayProperties.h
// The day cycle and the weather of a level database, one object of each per
// database, found or made by the level properties: the night-and-day
// properties (sun, moon, sky, clouds and the four sky textures) that the
// renderer's night-and-day manager reads each frame; the night-and-day
// channels, plain numbers that drive lights, particles, sounds and
// animations and are never stored (every load starts from the defaults);
// and the rain with its ten textures and its drop animation. None has a
// lock: readers and writers all run on the main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PParser;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class wcoClock;

// The first texture of the loaded database named fileName (found by name
// through the link resolver), or null when none is loaded or it holds none.
TV_EXPORT PSSG::PTexture* wgaFindFirstTexture(const char* fileName);
// Keeps the file-name part of path, in lower case ("" for null).
TV_EXPORT CommonCore::tvString wgaEditorFileName(const char* path);

class TV_EXPORT wgaNightDayProperties : public wgaLayerIdObject
{
public:
    // The four sky textures, in the order of their fields and files.
    enum eTexture : int32_t
    {
        TEXTURE_MOON_MASK = 0,
        TEXTURE_CLOUD_SHADOW,
        TEXTURE_NIGHT_SKY_TOP,
        TEXTURE_NIGHT_SKY_PANORAMA,
        TEXTURE_COUNT
    };
    // The two cloud layers; only layer 0 is stored.
    static constexpr int32_t c_cloudLayerCount = 2;

    wgaNightDayProperties(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Hands the four texture files, then the cloud textures the sky resource
    // lists for (cloud texture type, slice of layer 0), to handler.
    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // Takes the first texture of each of the four files (null when absent).
    void initialiseResources();
    // Stores path's file name in lower case, loads it at once and takes its
    // texture again.
    void setTexture(eTexture which, const char* path);
    void setMoonMaskTexture(const char* path) { setTexture(TEXTURE_MOON_MASK, path); }
    void setCloudShadowTexture(const char* path) { setTexture(TEXTURE_CLOUD_SHADOW, path); }
    void setNightSkyTopTexture(const char* path) { setTexture(TEXTURE_NIGHT_SKY_TOP, path); }
    void setNightSkyPanoramaTexture(const char* path) { setTexture(TEXTURE_NIGHT_SKY_PANORAMA, path); }
    PSSG::PTexture* getTexture(eTexture which) const { return m_textures[which]; }
    const CommonCore::tvFileName& getTextureFileName(eTexture which) const { return m_textureFiles[which]; }

    // The sun's altitude in degrees: asin(-sin(noon angle) cos(2 pi cycle
    // progress)), in single precision.
    float getSunAltitude() const;
    // The properties have nothing to advance.
    void update(const wcoClock&) {}

    // Exchanges the attributes, then the base object's; loading keeps the
    // fields whose attribute is absent.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "NightDayProperties" (parent "XXX").
    static PSSG::PElement s_element;

    // ---- Fields (angles in degrees) ----------------------------------------------
    float m_cycleProgress = 0.5f; // 0 midnight, 0.5 noon
    float m_sunAzimuthAngle = 0.0f;
    float m_sunAngleAtNoon = 80.0f;
    float m_sunLightIntensity = 40000.0f;
    float m_sunCoronaAngle = 5.0f;
    float m_sunCoronaMultiplier = 1.0f;
    float m_moonProgress = 0.5f;
    float m_moonAngleAtMidnight = 80.0f;
    float m_moonAzimuthAngle = 0.0f;
    float m_moonSize = 3.0f;
    float m_moonIntensity = 1.0f;
    float m_moonLuminance = 2500.0f;
    float m_moonCoronaAngle = 2.0f;
    float m_moonCoronaMultiplier = 0.0f;
    float m_skyLuminanceMultiplier = 1.0f;
    float m_starsLuminance = 20.0f;
    float m_cloudContrast[c_cloudLayerCount] = {2.0f, 2.0f};
    float m_cloudMaskCutoff[c_cloudLayerCount] = {1.0f, 1.0f};
    float m_cloudMaskMax[c_cloudLayerCount] = {1.0f, 1.0f};
    float m_cloudTransitionTime[c_cloudLayerCount] = {1.0f, 1.0f};
    float m_cloudDesaturation[c_cloudLayerCount] = {0.0f, 0.0f};
    float m_cloudHorizonBias[c_cloudLayerCount] = {0.0f, 0.0f};
    int32_t m_cloudSlice[c_cloudLayerCount] = {0, 0};
    float m_cloudMultiplier[c_cloudLayerCount] = {1.0f, 1.0f};
    float m_cloudRotation[c_cloudLayerCount][4] = {};
    float m_cloudTransition = 0.0f;
    int32_t m_cloudTextureType = 0;
    float m_cloudShadowTiling = 100.0f;
    float m_cloudShadowSpeed = 1.0f;
    float m_cloudShadowMin = 0.0f;
    float m_cloudShadowMax = 1.0f;
    float m_cloudShadowValue = 0.0f;
    float m_sunCoronaColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float m_sunLightColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float m_moonLightColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float m_moonColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_moonCoronaColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    int32_t m_smoothMethod = 3;
    bool m_shootCubemap = true;
    // Set by the renderer's night-and-day manager when it binds the database.
    bool m_worldCenterFound = false;
    bool m_sunFound = false;
    bool m_moonFound = false;
    bool m_forceMoonCascade = false;
    bool m_showCloudMask = false;
    bool m_showCorona = false;
    bool m_loadAllTextures = false;

    // The attributes alone, for loading and saving.
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);

private:
    PSSG::PTexture* m_textures[TEXTURE_COUNT] = {};
    CommonCore::tvFileName m_textureFiles[TEXTURE_COUNT];
};

// The channels of the time of day. The sound channel states remember what
// the sound manager was last told, so that it is told only of changes.
class TV_EXPORT wgaNightDayChannels : public PSSG::PObject
{
public:
    // Sound channels are numbered 1 to c_soundChannelCount.
    static constexpr int32_t c_soundChannelCount = 15;
    static constexpr int32_t c_animationChannelCount = 10;
    static constexpr int32_t c_channelCount = 4;
    // Sound channel states.
    static constexpr int32_t c_soundNeverSet = 0;
    static constexpr int32_t c_soundOn = 1;
    static constexpr int32_t c_soundOff = 2;

    wgaNightDayChannels(PSSG::PDatabase* database, const char* name);
    // The render manager stops reading the particle channels.
    ~wgaNightDayChannels() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // On for a value above 0, else off; the sound manager hears of it only
    // when the state changes (a never-set channel differs from both).
    // Indexes outside 1..15 do nothing.
    void setSoundChannel(int32_t index, float value);
    bool isSoundChannelOn(int32_t index) const;
    int32_t getSoundChannelState(int32_t index) const;
    // 0 or the stored value does nothing; otherwise stored, and the sound
    // manager re-evaluates its ambiences.
    void setAmbientChannel(int32_t value);
    void setPreviousAmbientChannel(int32_t value);
    int32_t getAnimationChannelCount() const { return c_animationChannelCount; }

    // Element "NightDayChannels" (parent "XXX"); never stored.
    static PSSG::PElement s_element;

    float m_particleChannels[c_channelCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_lightChannels[c_channelCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_lightHelperChannels[c_channelCount] = {};
    int32_t m_soundChannels[c_soundChannelCount] = {};
    int32_t m_ambientChannel = -1;
    int32_t m_previousAmbientChannel = -1;
    float m_ambientTransitionCoefficient = 1.0f;
    float m_animationChannels[c_animationChannelCount] = {};
};

class TV_EXPORT wgaRain : public wgaLayerIdObject
{
public:
    static constexpr int32_t c_dropTextureCount = 8;
    static constexpr int32_t c_textureCount = 2 + c_dropTextureCount;
    // The drop animation runs through this many frames.
    static constexpr float c_dropPhaseCount = 8.0f;

    wgaRain(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The object base, then the enable flag and the five settings.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Only while enabled: hands "raindisto.pgz", "rainenvmap.pgz" and
    // "raindrop0.pgz" to "raindrop7.pgz" to handler, in this order.
    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // Only while enabled: takes the first texture of each of those files
    // (null when absent). Always true.
    bool initializeResources();
    // phase = fmod(elapsed x drop speed + phase, 8) in single precision; the
    // new phase.
    float advanceDropAnimation(const wcoClock& clock);
    // The same for a step of seconds given by the caller (the renderer's
    // rain tracker steps it with the game delta, so the drops stop while the
    // game is paused).
    float advanceDropAnimation(float step);
    // The texture files in registration order (index below c_textureCount).
    static const char* s_getTextureFileName(int32_t index);
    PSSG::PTexture* getTexture(int32_t index) const { return m_textures[index]; }
    float getDropPhase() const { return m_dropPhase; }

    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "wgaRain" (parent "XXX").
    static PSSG::PElement s_element;

    bool m_enable = false;
    float m_speed = 1.0f;
    float m_uvScale = 300.0f;
    float m_darkeningBias = 0.5f;
    float m_dropAnimationSpeed = 4.0f;
    float m_dropUVScale = 300.0f;

    // The attributes alone, for loading and saving.
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);

private:
    PSSG::PTexture* m_textures[c_textureCount] = {};
    float m_dropPhase = 0.0f;
};

} // namespace Tarvel
