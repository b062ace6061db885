// dreUberPostProcessBlender.h
// Decides, for each of the 19 categories of the post-process settings
// separately, which of the frame's sources wins (GUI, cutscene, gameplay
// filters, zones around the camera, day and night, the level's own), fades
// from what was on screen to the new winner over the right fade time, keeps
// the blended values in "PostProcess_Internal_Current" for the debug menu
// and uploads them to the post-process passes, colour-grading lookup
// tables included. Owned by the post-process manager; every call on the
// thread that renders the post-process (under the render-context lock for
// the upload).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"

#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PTexture;
class PTexture3D;
} // namespace PSSG

namespace Tarvel
{
class dreFullscreenPass;
class dreGodRays;
class urmResourceContext;

// The frame's sources, from the highest level (5) to the lowest (0); any
// may be null or empty.
struct TV_EXPORT dreUberPostProcessSources
{
    dreUberPostProcess* m_gui = nullptr;                  // 5, while the GUI post-process is on
    dreUberPostProcess* m_cutscene = nullptr;             // 4, while a cutscene post-process is on
    CommonCore::tvVector<dreUberPostProcess*> m_gameplay; // 3, the first ranks highest
    CommonCore::tvVector<dreUberPostProcess*> m_zones;    // 2, the first ranks highest
    dreUberPostProcess* m_nightDay = nullptr;             // 1
    dreUberPostProcess* m_level = nullptr;                // 0, the fallback
};

// What one upload needs: the passes that receive parameters (any may be
// null, and a pass without shader instance takes nothing), the flags of the
// frame and where the depth-of-field answer goes.
struct TV_EXPORT dreUberPostProcessUploadRequest
{
    static constexpr uint32_t c_bloomPassCount = 13;
    // In the bloom chain: "tDownscale44Bloom", six "tDownscaleKawase",
    // "tUpscaleKawase", five "tUpscaleKawaseAdd".
    static constexpr uint32_t c_firstUpscaleBloomPass = 7;
    enum eOilPaintPass : uint32_t
    {
        OIL_PAINT_AKF = 0,
        OIL_PAINT_SHARP,
        OIL_PAINT_DEBUG_Z,
        OIL_PAINT_PASS_COUNT
    };

    // The context the rewritten dynamic lookup table is uploaded through;
    // null: the table is rewritten but not uploaded.
    PSSG::PDX11CommandList* m_context = nullptr;
    const dreUberPostProcessSources* m_sources = nullptr;
    dreFullscreenPass* m_final = nullptr;          // "tFinal"
    dreFullscreenPass* m_adaptLuminance = nullptr; // "tAdaptLuminance"
    dreFullscreenPass* m_showHistogram = nullptr;  // "tShowHistogramHDR"
    dreFullscreenPass* m_bloom[c_bloomPassCount] = {};
    dreFullscreenPass* m_outline = nullptr;
    dreFullscreenPass* m_sharpenDebugDist = nullptr; // only while the sharpen distances are shown
    dreFullscreenPass* m_oilPaint[OIL_PAINT_PASS_COUNT] = {};
    dreFullscreenPass* m_hatching = nullptr;
    dreFullscreenPass* m_ssao = nullptr; // null while SSAO is off
    dreFullscreenPass* m_toneMapper = nullptr;
    dreFullscreenPass* m_ssaoBlurH = nullptr;
    dreFullscreenPass* m_ssaoBlurV = nullptr;
    dreFullscreenPass* m_computeHistogram = nullptr;
    dreGodRays* m_godRays = nullptr;
    // The editor shows depth of field only with this flag.
    bool m_editor = false;
    bool m_dofEnabled = false;
    bool m_vignetteDisabled = false;
    bool m_exposureReset = false;
    // Set to whether depth of field shows this frame (may be null).
    bool* m_dofActive = nullptr;
    // The render size in pixels (0: none).
    uint32_t m_renderWidth = 0;
    uint32_t m_renderHeight = 0;
};

class TV_EXPORT dreUberPostProcessBlender
{
public:
    static constexpr uint32_t c_categoryCount = dreUberPostProcess::c_categoryCount;
    static constexpr int32_t c_levelCount = 6;
    static constexpr const char* c_currentName = "PostProcess_Internal_Current";
    static constexpr const char* c_oldName = "PostProcess_Internal_Old";
    static constexpr const char* c_dynamicLookUpName = "PostProcess_DynamicLUT";
    static constexpr const char* c_neutralLookUpFile = "rgbtable16x1_neutral.pgz";
    // The dynamic table's edge in texels.
    static constexpr uint32_t c_dynamicLookUpSize = 16;
    // A fade is never shorter than this in the blend's divisor (seconds).
    static constexpr double c_minimumFade = 0.001;
    // "g_ColorGradingParams".x of the modes above 1.
    static constexpr float c_blendedGradingMode = 2.0f;

    // The fade state of one category.
    struct Category
    {
        dreUberPostProcess* m_source = nullptr;
        int32_t m_level = 0;
        uint32_t m_order = 0;
        float m_blend = 1.0f;
        float m_fadeOut = 0.0f;
        double m_start = 0.0;
        double m_end = 0.0;
    };

    // Creates the current and old settings and the dynamic lookup table in
    // the database databaseId (the post-process manager's internal one)
    // under its write lock, then resets. Without the database the objects
    // stay null and isValid answers false: uploads then do nothing.
    explicit dreUberPostProcessBlender(uint32_t databaseId);
    // Deletes the dynamic table and the two settings objects unless their
    // database is gone (the neutral table belongs to its own database).
    ~dreUberPostProcessBlender();
    dreUberPostProcessBlender(const dreUberPostProcessBlender&) = delete;
    dreUberPostProcessBlender& operator=(const dreUberPostProcessBlender&) = delete;

    bool isValid() const { return m_current != nullptr && m_old != nullptr; }

    // Every category without source (level 0, order 0, blend 1, no fade) and
    // no lookup textures in the current and the old settings; until the next
    // upload has run every new winner takes effect at once.
    void reset();
    // The time in seconds; every category's blend follows it.
    void update(double now);
    // Resolves every category, writes the current settings and sets the
    // passes' parameters (see the request); clears the pending reset.
    void uploadParameters(const dreUberPostProcessUploadRequest& request);

    // Lists the neutral table's file in context; after loading, finds the
    // file's first texture (null when it is not loaded).
    void declareNeutralLookUp(urmResourceContext& context) const;
    void bindNeutralLookUp();
    void setNeutralLookUp(PSSG::PTexture* texture) { m_neutralLookUp = texture; }
    PSSG::PTexture* getNeutralLookUp() const { return m_neutralLookUp; }
    PSSG::PTexture3D* getDynamicLookUp() const { return m_dynamicLookUp; }

    // The winner of category among sources (the level-0 source when no
    // higher one uses it, whether or not that does); a new winner starts a
    // transition. blend (may be null) receives the category's blend.
    dreUberPostProcess* findActiveSource(const dreUberPostProcessSources& sources, uint32_t category, float* blend);
    // Makes winner (level, order) the source of category, fading from the
    // values now on screen; categories 5 and 6 also restart category 7.
    void startTransition(uint32_t category, dreUberPostProcess* winner, int32_t level, uint32_t order, bool instant);

    // While set, every new winner takes effect at once; the caller clears
    // it after the upload.
    void setInstantRequest(bool instant) { m_instantRequest = instant; }
    bool isInstantRequested() const { return m_instantRequest; }
    bool isResetPending() const { return m_resetPending; }
    double getNow() const { return m_now; }
    const Category& getCategory(uint32_t category) const { return m_categories[category]; }
    dreUberPostProcessWithDebugStates* getCurrent() const { return m_current; }
    dreUberPostProcess* getOld() const { return m_old; }

    // ---- Colour helpers -----------------------------------------------------
    // The hue of a colour, 0 to 1.
    static float rgbToHue(float r, float g, float b);
    // The colour of hue (0 to 1) with chroma, minimum 0.
    static void hueToRgb(float hue, float chroma, float out[3]);
    // From one colour to another through saturation 0 at t = 0.5: the hue
    // jumps there instead of turning through the colour wheel.
    static void lerpColourHsv(const float from[3], const float to[3], float t, float out[3]);

private:
    struct Resolved
    {
        const dreUberPostProcess* m_winner; // the old settings stand in without a winner
        float m_blend;
    };
    Resolved resolve(const dreUberPostProcessSources& sources, uint32_t category);
    void transitionSteps(uint32_t category, dreUberPostProcess* winner, int32_t level, uint32_t order, bool instant);
    // The plain blend of category's values into the current settings, its
    // in-use value and debug state.
    void blendCategory(uint32_t category, const Resolved& resolved);
    void finishCategory(uint32_t category);
    void uploadDof(const dreUberPostProcessUploadRequest& request);
    void uploadFog(const dreUberPostProcessSources& sources);
    void uploadFilter(const dreUberPostProcessUploadRequest& request);
    void uploadColourGrading(const dreUberPostProcessUploadRequest& request);
    const char* lookUpPath(const PSSG::PTexture* texture, const dreUberPostProcess& winner) const;

    uint32_t m_databaseId = 0;
    Category m_categories[c_categoryCount];
    dreUberPostProcessWithDebugStates* m_current = nullptr;
    dreUberPostProcess* m_old = nullptr;
    PSSG::PTexture* m_neutralLookUp = nullptr;
    PSSG::PTexture3D* m_dynamicLookUp = nullptr;
    double m_now = 0.0;
    bool m_resetPending = false;
    bool m_instantRequest = false;
};

} // namespace Tarvel
