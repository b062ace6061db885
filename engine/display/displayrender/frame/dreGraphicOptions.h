// dreGraphicOptions.h
// The player-selectable rendering quality options, one per process. A write
// that changes an option sets its dirty bit; once per frame the application
// turns the dirty bits into engine events (category 7), resizes, recomputes
// the options hash and clears the bits. The hash tells the settings screens
// whether the options still equal a preset.
// Pitfall: a setter compares the argument as given, before normalising it, so
// writing an out-of-range value twice marks the option dirty twice.
// Written on the main thread between frames; render tasks read it without a
// lock through the exported instance.
#pragma once

#include <cstdint>

namespace Tarvel
{
class dreGraphicOptions
{
public:
    // Dirty bits, one per option that raises an event.
    static constexpr uint32_t c_dirtySSAO = 0x1;
    static constexpr uint32_t c_dirtyShadow = 0x2;
    static constexpr uint32_t c_dirtyParticle = 0x4;
    static constexpr uint32_t c_dirtyRefraction = 0x8;
    static constexpr uint32_t c_dirtyFXAA = 0x20;
    static constexpr uint32_t c_dirtyTAA = 0x40;
    static constexpr uint32_t c_dirtyAnisotropic = 0x80;
    static constexpr uint32_t c_dirtyGUISSAA = 0x100;
    static constexpr uint32_t c_dirtyVsync = 0x200;
    // Cloth quality is tracked but raises no event.
    static constexpr uint32_t c_dirtyCloth = 0x400;
    static constexpr uint32_t c_dirtyTexture = 0x800;

    // Dirty bits in the order their events go out; the event id (category 7)
    // is the position in this list, so texture quality comes first as id 0.
    static constexpr uint32_t c_changeBits[] = {c_dirtyTexture,    c_dirtySSAO, c_dirtyShadow, c_dirtyParticle,
                                                c_dirtyRefraction, c_dirtyFXAA, c_dirtyTAA,    c_dirtyAnisotropic,
                                                c_dirtyGUISSAA,    c_dirtyVsync};
    static constexpr uint32_t c_changeBitCount = sizeof(c_changeBits) / sizeof(c_changeBits[0]);

    // The options of the process (owned by s_create / s_destroy), or null.
    static inline dreGraphicOptions* s_instance = nullptr;

    // Creates the instance with the game defaults, or the editor defaults when
    // the engine is hosted by the editor; returns the existing one if any.
    static dreGraphicOptions* s_create();
    // Frees the instance and clears it.
    static void s_destroy();

    // The game defaults, or the editor's when editorDefaults; the hash is
    // computed from them.
    explicit dreGraphicOptions(bool editorDefaults = false);

    // Setters: an argument that differs from the stored value sets the
    // option's dirty bit (if it has one) and is stored normalised.
    void setSSAOQuality(int32_t quality);                  // stored at most 2
    void setShadowQuality(int32_t quality);                // 0 stored as 1
    void setShadowCascadeDistanceQuality(int32_t quality); // 0 stored as 1, no dirty bit
    void setUndergrowthDistanceQuality(int32_t quality);   // 0 stored as 1, no dirty bit
    void setLodDistanceQuality(int32_t quality);           // 0 stored as 1, no dirty bit
    void setClothQuality(int32_t quality);
    void setParticleQuality(int32_t quality);   // below 2 stored as 1, else 2
    void setRefractionQuality(int32_t quality); // below 2 stored as 1, else 2
    void setAnisotropicQuality(int32_t quality);
    void setTextureQuality(int32_t quality); // below 2 stored as 1
    // 0 no vsync, 1 to 4 the number of vertical blanks to wait.
    void setVsync(int32_t vsync);
    void setTAA(bool enabled);
    void setFXAA(bool enabled);
    void setGUISSAA(bool enabled);
    // Sets (enable) or clears the given request bits; a changed bit set marks
    // GUI supersampling dirty.
    void setGUISSAARequest(uint32_t bits, bool enable);
    // The start-up's value from the graphics configuration: stored as it is,
    // without marking a change.
    void loadVsync(int32_t vsync) { m_vsync = vsync; }
    // Written by the render target manager's resize from the shadow quality.
    void setShadowMapScale(float scale) { m_shadowMapScale = scale; }

    int32_t getSSAOQuality() const { return m_ssaoQuality; }
    int32_t getShadowQuality() const { return m_shadowQuality; }
    int32_t getShadowCascadeDistanceQuality() const { return m_shadowCascadeDistanceQuality; }
    float getShadowMapScale() const { return m_shadowMapScale; }
    int32_t getUndergrowthDistanceQuality() const { return m_undergrowthDistanceQuality; }
    int32_t getLodDistanceQuality() const { return m_lodDistanceQuality; }
    int32_t getClothQuality() const { return m_clothQuality; }
    int32_t getParticleQuality() const { return m_particleQuality; }
    int32_t getRefractionQuality() const { return m_refractionQuality; }
    int32_t getAnisotropicQuality() const { return m_anisotropicQuality; }
    int32_t getTextureQuality() const { return m_textureQuality; }
    int32_t getVsync() const { return m_vsync; }
    bool getTAA() const { return m_taa; }
    bool getFXAA() const { return m_fxaa; }
    // True when the option is on or any code asks for supersampling.
    bool getGUISSAA() const { return m_guiSsaa || m_guiSsaaRequests != 0; }
    uint32_t getGUISSAARequests() const { return m_guiSsaaRequests; }

    // The hash as last computed (a 32-bit value).
    uint64_t getHash() const { return m_hash; }
    // Recomputes the hash: the core CRC-32 chained over the hashed options
    // (vsync, shadow-map scale, request and dirty bits are left out).
    uint64_t computeHash();

    // Distance factors of the quality levels (1.0 for unknown levels).
    float getShadowCascadeDistanceFactor() const;
    float getLodDistanceFactor() const;
    float getUndergrowthDistanceFactor() const;
    // Anisotropic samples: 2, 4, 8, 16 for qualities 1 to 4, else 1.
    int32_t getAnisotropy() const;

    // The player's graphic settings as the settings screen stores them
    // (levels from 0, antialiasing 1 FXAA / 2 TAA); the render ratio they
    // carry goes to the render manager, not here.
    struct PlayerSettings
    {
        int32_t ssao = 0;
        int32_t shadow = 0;
        int32_t cascadeDistance = 0;
        int32_t lodDistance = 0;
        int32_t undergrowthDistance = 0;
        int32_t cloth = 0;
        int32_t antialiasing = 0;
        int32_t particle = 0;
        int32_t refraction = 0;
        int32_t anisotropy = 0;
        int32_t texture = 0;
        int32_t guiSsaa = 0;
        int32_t vsync = 0;
    };
    // Maps the settings onto the setters, in the settings screen's order.
    void applyPlayerSettings(const PlayerSettings& settings);

    // The dirty bits set since the frame last applied them.
    uint32_t getChangedFlags() const { return m_dirtyFlags; }
    void markChanged(uint32_t flags) { m_dirtyFlags |= flags; }
    void clearChanged() { m_dirtyFlags = 0; }
    // Writes the event ids (category 7) that the given dirty bits raise, in
    // the order they go out, to ids (room for c_changeBitCount); returns the
    // count. Bits without an event are skipped.
    static uint32_t s_getChangeEvents(uint32_t flags, int32_t* ids);

private:
    uint64_t m_hash = 0;
    int32_t m_ssaoQuality = 2;
    int32_t m_shadowQuality = 2;
    int32_t m_shadowCascadeDistanceQuality = 2;
    float m_shadowMapScale = 1.0f;
    int32_t m_undergrowthDistanceQuality = 2;
    int32_t m_lodDistanceQuality = 2;
    int32_t m_clothQuality = 2;
    int32_t m_particleQuality = 2;
    int32_t m_refractionQuality = 2;
    int32_t m_anisotropicQuality = 2;
    int32_t m_textureQuality = 3;
    uint32_t m_dirtyFlags = 0;
    int32_t m_vsync = 0;
    bool m_taa = true;
    bool m_fxaa = true;
    bool m_guiSsaa = true;
    uint32_t m_guiSsaaRequests = 0;
};

} // namespace Tarvel
