// dreLightRenderer.cpp
#include "engine/display/displayrender/lighting/dreLightRenderer.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreSwitchTable.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "engine/display/displayrender/lighting/dreProbeSortAndCull.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/extra/PSSGExtraInstanceRenderer.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/extra/PSSGExtraScene.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/extra/PSSGExtraShapes.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// The graphic option whose change rebuilds the shaders of the light passes.
constexpr int32_t c_shadowQualityEvent = 2;
// Marks a parameter that a technique's shader lacks. The constructor fills the id tables with 0xFF
// bytes, which read back as this value, and an index of -1 cast to uint32_t gives it too, so the
// set helpers below skip both.
constexpr uint32_t c_absent = 0xFFFFFFFFu;
// Pi / 180. The cone angles are full angles in degrees, so the callers also multiply by 0.5: 90
// degrees becomes 45, about 0.785 radians.
constexpr float c_degreesToRadians = 0.017453292f;
// The "Light Complexity", "EnvMap Complexity" and "LightProbe Complexity"
// view-debug modes.
constexpr int32_t c_lightComplexityView = 12;
// This mode and the next are compared with the spawner's m_debugView when a batch task is made; a
// match switches that task to the complexity techniques.
constexpr int32_t c_envMapComplexityView = 13;
constexpr int32_t c_lightProbeComplexityView = 14;

// Indexed by the parameter enumeration, so the order here must match it entry for entry. The array
// is sized by P_PROBE_SH_TEXTURES0: a new enumerator before that one without a name here leaves a
// null string for the lookup in buildShaderInstances.
const char* const c_paramNames[dreLightTechnique::P_PROBE_SH_TEXTURES0] = {
    "g_StencilPosScale",
    "g_StencilSpotInvMatrix",
    "g_StencilEnviroMatrix",
    "g_StencilEnviroNoFadeMatrix",
    "g_LightPosData[0]",
    "g_LightColorData[0]",
    "g_LightAttnData[0]",
    "g_LightDirData[0]",
    "g_LightTubeData[0]",
    "g_EnviroCubeTextureSpec[0]",
    "g_EnviroCubeTextureSpec[1]",
    "g_posEnviroCubemap[0]",
    "g_worldToLocalEnviroCubemap[0]",
    "g_paramsEnviroCubemap[0]",
    "g_fadeEnviroCubemap[0]",
};
// The probe volume's own parameters, looked up as P_TO_LOCAL_PROBE_VOLUME + p. Their order must
// follow the enumerators from there on: matrix, lerp factor, fade minimum, fade maximum.
const char* const c_probeParamNames[4] = {
    "g_toLocalSpaceLightProbeVolume[0]",
    "g_lerpFactorLightProbeVolume[0]",
    "g_fadeMinParamsLightProbeVolume[0]",
    "g_fadeMaxParamsLightProbeVolume[0]",
};

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

float length3(const PSSG::PVector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

PSSG::PVector4 normalisedNegated(const PSSG::PVector4& v)
{
    const float length = length3(v);
    // A zero-length axis gives a scale of 0 and so a zero vector, where a plain division would put
    // NaN into the shader constants.
    const float scale = length > 0.0f ? -1.0f / length : 0.0f;
    return PSSG::PVector4{v.x * scale, v.y * scale, v.z * scale, 0.0f};
}

// scale (sx, sy, sz) then world.
PSSG::PMatrix4 scaled(const PSSG::PMatrix4& world, float sx, float sy, float sz)
{
    // Scales the three axis rows and leaves row 3, the translation, as it is, so the volume grows
    // around its own origin. With sx = 1.25 an x axis of (2, 0, 0) becomes (2.5, 0, 0).
    PSSG::PMatrix4 result = world;
    const float scale[3] = {sx, sy, sz};
    for (uint32_t r = 0; r < 3; ++r)
    {
        result.m_rows[r].x *= scale[r];
        result.m_rows[r].y *= scale[r];
        result.m_rows[r].z *= scale[r];
    }
    return result;
}

// One upload routine serves all techniques because a parameter the shader lacks is skipped here,
// as it is in the three helpers that follow. Callers need not know which technique reads which
// value.
void setVector(PSSG::PShaderInstance* shader, uint32_t index, const PSSG::PVector4& value)
{
    if (index != c_absent)
        dnoSetVector4(shader, int32_t(index), value);
}

void setMatrix(PSSG::PShaderInstance* shader, uint32_t index, const PSSG::PMatrix4& value)
{
    if (index != c_absent)
        dnoSetMatrix4(shader, int32_t(index), value);
}

void setScalar(PSSG::PShaderInstance* shader, uint32_t index, float value)
{
    if (index != c_absent)
        dnoSetScalar(shader, int32_t(index), value);
}

void setTexture(PSSG::PShaderInstance* shader, uint32_t index, PSSG::PObject* texture)
{
    if (index != c_absent)
        dnoSetTexture(shader, int32_t(index), texture);
}

// Releases the textures, samplers and views instance holds of its own;
// shared global values stay shared (nothing for a null instance).
void releaseOwnValues(PSSG::PShaderInstance* instance)
{
    if (instance == nullptr)
        return;
    for (uint32_t i = 0; i < instance->getCount(); ++i)
    {
        // A value is released when it is pooled and its kind does not lie beyond PSHADERPARAM_UAV
        // in the enumeration; values of later kinds are kept. Reordering that enumeration would
        // change what is released.
        const PSSG::PShaderParameterValue* value = instance->getValue(int32_t(i));
        if (value != nullptr && value->m_pooled && value->m_kind <= PSSG::PSHADERPARAM_UAV)
            instance->releaseValue(int32_t(i));
    }
    instance->markChanged();
}

// The index picks the shader and stream instance a task writes to. Without a worker it is 0, a
// slot initTechniques provides even when there is no task manager.
uint32_t workerIndexOf(const uthTaskWorker* worker) { return worker != nullptr ? worker->m_index : 0; }

// Draws stream instance slot of technique on context (nothing for a slot
// that could not be made).
void drawTechnique(PSSG::PRenderContext* context, const dreLightTechnique& technique, uint32_t slot)
{
    // Drawing needs the DX11 command list behind the context; a context of another type draws
    // nothing. The slot is checked before the array is read, since a technique whose arrays could
    // not be allocated has a count of 0.
    auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context);
    if (list == nullptr || slot >= technique.m_instanceCount || technique.m_streamInstances[slot] == nullptr)
        return;
    PSSG::PDrawContext draw(list);
    draw.m_renderFlags = 0xFFFFFFFFu;
    PSSG::Extra::PInstanceRenderer renderer(draw, true);
    (void)renderer.render(technique.m_streamInstances[slot], technique.m_shaderInstances[slot], 1);
}

// Null for a slot beyond the count as well as for a shader that could not be created, so the
// render loops need a single test before they upload.
PSSG::PShaderInstance* shaderOf(const dreLightTechnique& technique, uint32_t slot)
{
    return slot < technique.m_instanceCount ? technique.m_shaderInstances[slot] : nullptr;
}

// Inline tasks and the manager's force switch ask for the attached affinity; otherwise any worker
// may take the task, which is why shader instances are kept per worker.
uint32_t taskAffinity(bool inlineMode)
{
    const dreRenderManager* manager = dreRenderManager::s_instance;
    const bool mainThread = inlineMode || (manager != nullptr && manager->m_forceRunOnMainThread);
    return mainThread ? UTH_AFFINITY_ATTACHED : UTH_AFFINITY_ANY;
}

} // namespace

// ---- The tables ------------------------------------------------------------------------

const dreLightRenderer::STechniqueDesc dreLightRenderer::c_techniqueTable[c_techniqueCount] = {
    {"tStencilOmni", false},
    {"tStencilOmniShadow", true},
    {"tStencilOmniShadowCascaded", true},
    {"tStencilOmniComplexity", false},
    {"tStencilSpot", false},
    {"tStencilSpotShadow", true},
    {"tStencilSpotShadowCascaded", true},
    {"tStencilSpotComplexity", false},
    {"tStencilDirectional", false},
    {"tStencilDirectionalShadow", true},
    {"tStencilDirectionalShadowCascaded", true},
    {"tStencilDirectionalComplexity", false},
    {"tDirectional", false},
    {"tDirectionalShadow", true},
    {"tDirectionalShadowCascaded", true},
    {"tDirectionalComplexity", false},
    {"tStencilEnviroCube", false},
    {"tStencilEnviroCubeFade", false},
    {"tStencilEnviroCubeComplexity", false},
    {"tStencilEnviroCubeFadeComplexity", false},
    {"tStencilEnviroCylinder", false},
    {"tStencilEnviroCylinderFade", false},
    {"tLightProbeVolume", false},
    {"tLightProbeVolumeFade", false},
    {"tLightProbeVolumeComplexity", false},
    {"tLightProbeVolumeFadeComplexity", false},
};

// Searched from the front by formatLightingDebugLine, so the first of two equal values gives the
// name: a mask of 1 prints "Direct", not the last entry, which is also 1.
const dreLightRenderer::SLightingMaskName dreLightRenderer::c_lightingMaskNames[10] = {
    {"Default", 7}, {"Direct", 1},    {"Light Probe Volumes", 4}, {"CubeMaps", 2},   {"Baked", 8},
    {"Ambient", 6}, {"DebugIBL", 10}, {"Render Cubemap", 13},     {"Render LPV", 5}, {"Render LPV first bounce", 1},
};

// Chooses the volume from the technique name's prefix, so renaming a technique can change its
// geometry. Names that match no prefix, the tStencilOmni group among those in the table, get the
// sphere.
dreLightRenderer::EVolume dreLightRenderer::s_volumeOf(const char* name)
{
    if (startsWith(name, "tFullscreen") || startsWith(name, "tDirectional"))
        return VOLUME_FULLSCREEN_QUAD;
    if (startsWith(name, "tStencilSpot") || startsWith(name, "tStencilDirectional") ||
        startsWith(name, "tStencilEnviroCube") || startsWith(name, "tLightProbeVolume"))
        return VOLUME_UNIT_CUBE;
    if (startsWith(name, "tStencilEnviroCylinder"))
        return VOLUME_CYLINDER;
    return VOLUME_SPHERE;
}

// Relies on the table holding four rows per light type in the order plain, shadow, cascaded
// shadow, complexity. Type 2 with a cascaded shadow gives 4 * 2 + 2 = 10,
// "tStencilDirectionalShadowCascaded". The complexity view wins over shadows, and a type outside
// 0..3 falls back to row 0.
uint32_t dreLightRenderer::s_lightTechnique(int32_t type, bool hasShadow, bool cascaded, int32_t debugView)
{
    if (type < 0 || type > 3)
        return 0;
    const uint32_t base = 4u * uint32_t(type);
    if (debugView == c_lightComplexityView)
        return base + 3;
    if (!hasShadow)
        return base;
    return cascaded ? base + 2 : base + 1;
}

// The base is the fading row, and the row before it is the same technique without fade. A plain
// cubemap at ratio 0.5 takes 17, at ratio 1 it takes 16. Complexity is tested first, so a
// cylindric cubemap in that view uses the cube rows 18 and 19.
uint32_t dreLightRenderer::s_cubemapTechnique(bool complexity, bool cylindric, float fadeRatio)
{
    const uint32_t base = complexity ? 19 : cylindric ? 21 : 17;
    return fadeRatio >= 1.0f ? base - 1 : base;
}

// Same pairing as for cubemaps: 23 or 25 while fading, 22 or 24 once the ratio reaches 1. These
// numbers are positions in c_techniqueTable and must move with it.
uint32_t dreLightRenderer::s_probeVolumeTechnique(bool complexity, float fadeRatio)
{
    const uint32_t base = complexity ? 25 : 23;
    return fadeRatio >= 1.0f ? base - 1 : base;
}

// Halves the width until it is 1 and counts the steps, which gives the index of the smallest mip
// of a full chain: 256 gives 8. Widths of 0 and 1 give 0.
uint32_t dreLightRenderer::s_mipCount(uint32_t width)
{
    uint32_t count = 0;
    for (; width > 1; width >>= 1)
        ++count;
    return count;
}

uint32_t dreLightRenderer::s_batchCount(uint32_t count, int32_t batchSize)
{
    // The sizes are run-time switches: 0 or a negative value would divide
    // by zero or wrap.
    const uint32_t batch = batchSize < 1 ? 1u : uint32_t(batchSize);
    // Rounds up so that a partial batch gets its own task: 10 items in batches of 4 make 3.
    return count / batch + (count % batch != 0 ? 1u : 0u);
}

namespace
{
// The box of minimum..maximum under world, as the lit passes read it.
PSSG::Extra::POrientedBox orientedBoxOf(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                                        const PSSG::PMatrix4& world)
{
    PSSG::Extra::POrientedBox box{};
    PSSG::Extra::transformBoundingBox(&box, minimum, maximum, world);
    return box;
}
} // namespace

// ---- The command-list tasks -------------------------------------------------------------

namespace
{
// Draws one slice of the visible lights, one volume or full-screen quad per light. Several of
// these tasks can run at once, because each writes its values into the shader instance of the
// worker it runs on, and the renderer's techniques are otherwise just read.
class dreLightCommandListTask final : public dreLightBatchTask
{
public:
    dreLightCommandListTask(dreLightRenderer& renderer, const dreViewSet& views, PSSG::PLightNode* const* lights,
                            uint32_t count, PSSG::PCommandList* list, const dreShadowRenderer* shadows,
                            const dreShadowRenderer::SShadowLightSlot* slots, int32_t debugView)
        : dreLightBatchTask("Light Command List Task", 0xE5B340, list, count), m_renderer(renderer), m_views(views),
          m_lights(lights), m_shadows(shadows), m_debugView(debugView)
    {
        // Copied by value, so the task does not depend on the caller's array, which is a local of
        // makeTask. Without slots the entries are default ones and match no light.
        for (uint32_t i = 0; i < dreShadowRenderer::c_shadowLightSlots; ++i)
            m_slots[i] = slots != nullptr ? slots[i] : dreShadowRenderer::SShadowLightSlot{};
    }

    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override
    {
        const uint32_t slot = workerIndexOf(worker);
        // The first camera's far plane limits the light ranges in uploadLight. Without a camera it
        // is 0, which also brings a positive attenuation down to 0.
        const float farPlane = m_views.m_cameraCount != 0 ? m_views.m_cameras[0].getProjection().m_farPlane : 0.0f;
        for (uint32_t i = 0; i < m_count; ++i)
        {
            PSSG::PLightNode* light = m_lights[i];
            // Type 5 is left out here because s_lightTechnique would otherwise send it to row 0
            // and draw it as an omni light.
            if (light == nullptr || light->m_type == 5)
                continue;
            bool hasShadow = false;
            bool cascaded = false;
            shadowState(*light, hasShadow, cascaded);
            const uint32_t index = dreLightRenderer::s_lightTechnique(light->m_type, hasShadow, cascaded, m_debugView);
            const dreLightTechnique& technique = m_renderer.getTechnique(index);
            PSSG::PShaderInstance* shader = shaderOf(technique, slot);
            if (shader == nullptr)
                continue;
            // Upload and draw must stay paired inside the loop: the next light with the same
            // technique reuses this worker's shader instance and overwrites the values.
            uploadLight(technique, shader, *light, farPlane);
            // The light's own splits in shader slots 0..4.
            if (hasShadow && m_shadows != nullptr)
                m_shadows->uploadShadowParams(technique.m_shadowParams, shader, light, 0,
                                              dreShadowRenderer::c_shadowLightSlots);
            drawTechnique(context, technique, slot);
        }
    }

private:
    // A light in a slot has a shadow when its slot has splits and is
    // cascaded with more than one; one in no slot has none.
    void shadowState(const PSSG::PLightNode& light, bool& hasShadow, bool& cascaded) const
    {
        hasShadow = false;
        cascaded = false;
        if (light.m_shadowType == PSSG::PLightNode::c_shadowNone)
            return;
        // The slots are matched by node address. The first match decides, and its split count, not
        // the node's cascade flag, picks the technique.
        for (const dreShadowRenderer::SShadowLightSlot& s : m_slots)
        {
            if (s.m_light == &light)
            {
                // One split gives a plain shadow, and four splits give a cascaded one. An inactive
                // slot gives no shadow whatever its count is.
                hasShadow = !s.m_inactive && s.m_splitCount != 0;
                cascaded = s.m_splitCount > 1;
                return;
            }
        }
        // Reached by a shadow-casting light that holds no slot. hasShadow is still false, so
        // s_lightTechnique returns the unshadowed row and does not look at this flag.
        cascaded = light.m_isCascaded;
    }

    // Packs one light into the vectors the light shaders share. The fourth component of each
    // vector often carries an unrelated scalar, so a change to the layout must be made in the
    // shaders as well.
    void uploadLight(const dreLightTechnique& technique, PSSG::PShaderInstance* shader, const PSSG::PLightNode& light,
                     float farPlane) const
    {
        const uint32_t* ids = technique.m_paramIds;
        const PSSG::PMatrix4& world = light.getGlobalMatrix();
        const PSSG::PVector4& t = world.m_rows[3];
        // The shadow mode travels in the position's w: 0 for none, 1 for a plain shadow, 2 for a
        // cascaded one. It comes from the node's settings, not from the shadow slot.
        const float mode = light.m_shadowType == 0 ? 0.0f : light.m_isCascaded ? 2.0f : 1.0f;
        setVector(shader, ids[dreLightTechnique::P_LIGHT_POS], {t.x, t.y, t.z, mode});
        // The night-day channel scales the intensity, and the product goes straight into the
        // colour below. prepareFrameParams keeps colour and intensity apart instead.
        const float factor = light.m_intensity * m_renderer.getNightDayFactor(light.m_nightDayChannel);
        const bool directional = light.m_type == 2 || light.m_type == 3;
        // Types 2 and 3 send the cosine of half their angle where the others send their radius. An
        // angle of 90 degrees gives cos 45, about 0.707.
        const float w = directional ? std::cos(light.m_angle * 0.5f * c_degreesToRadians) : light.m_radius;
        setVector(shader, ids[dreLightTechnique::P_LIGHT_COLOR],
                  {light.m_color[0] * factor, light.m_color[1] * factor, light.m_color[2] * factor, w});
        // Attenuation beyond half the far plane only costs fill rate.
        const float attenuation = std::fmin(light.m_attenuation, farPlane * 0.5f);
        // Cosines let the shader compare against a dot product without computing an angle. For
        // cones of 60 degrees outside and 40 inside they are 0.866 and 0.940, and the reciprocal
        // of the difference is about 13.6, the slope of a falloff from one to the other.
        const float cosOuter = std::cos(light.m_outerConeAngle * 0.5f * c_degreesToRadians);
        const float cosInner = std::cos(light.m_innerConeAngle * 0.5f * c_degreesToRadians);
        setVector(shader, ids[dreLightTechnique::P_LIGHT_ATTN],
                  {attenuation, cosOuter, 1.0f / (cosInner - cosOuter), 0.0f});
        // The light shines along its negative third axis. The helper returns w as 0, so the type
        // has to be stored after the call; the same holds for the tube's length below.
        PSSG::PVector4 direction = normalisedNegated(world.m_rows[2]);
        direction.w = float(light.m_type);
        setVector(shader, ids[dreLightTechnique::P_LIGHT_DIR], direction);
        PSSG::PVector4 tube = normalisedNegated(world.m_rows[1]);
        tube.w = light.m_length;
        setVector(shader, ids[dreLightTechnique::P_LIGHT_TUBE], tube);
        // Places the stencil volume: a position and size for the omni light, a matrix for types 1
        // and 2. Type 3 is drawn with the full-screen quad and gets neither.
        if (light.m_type == 0)
            setVector(shader, ids[dreLightTechnique::P_STENCIL_POS_SCALE], {t.x, t.y, t.z, attenuation});
        else if ((light.m_type == 1 || light.m_type == 2) &&
                 ids[dreLightTechnique::P_STENCIL_SPOT_INV_MATRIX] != c_absent)
        {
            // The unit cube of the volume, mapped onto the light's frustum.
            PSSG::PCamera camera;
            // The temporary camera serves just to turn the light's cone and range into a
            // projection. Its inverse takes the clip volume back to light space, and the light's
            // world matrix then places it, so the camera needs no position of its own.
            PSSG::Extra::setCameraFromLight(camera, light);
            const PSSG::PMatrix4 inverse = PSSG::PMatrix4::inverse(camera.getProjectionMatrix());
            setMatrix(shader, ids[dreLightTechnique::P_STENCIL_SPOT_INV_MATRIX],
                      PSSG::multiplyMatrices(inverse, world));
        }
    }

    dreLightRenderer& m_renderer;
    // A copy, unlike the renderer reference and the light pointer around it. The latter points
    // into the renderer's visible vector, which must not be resized or cleared until the task has
    // run.
    dreViewSet m_views;
    PSSG::PLightNode* const* m_lights;
    const dreShadowRenderer* m_shadows;
    dreShadowRenderer::SShadowLightSlot m_slots[dreShadowRenderer::c_shadowLightSlots];
    int32_t m_debugView;
};

// Draws one slice of the visible cubemaps, each blended between the two captures around the time
// of day. The multiplier and the time are copied when the task is made, so a switch changed
// afterwards takes effect with later tasks.
class dreCubemapCommandListTask final : public dreLightBatchTask
{
public:
    dreCubemapCommandListTask(dreLightRenderer& renderer, PSSG::PNode* const* cubemaps, uint32_t count,
                              PSSG::PCommandList* list, float multiplier, float timeOfDay, bool debug)
        : dreLightBatchTask("Cubemap Command List Task", 0xFF7519, list, count), m_renderer(renderer),
          m_cubemaps(cubemaps), m_multiplier(multiplier), m_timeOfDay(timeOfDay), m_debug(debug)
    {
    }

    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override
    {
        const uint32_t slot = workerIndexOf(worker);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            // The visible vector holds plain nodes; one that is not a cubemap is passed over
            // without disturbing the rest of the batch.
            auto* cubemap = dynamic_cast<dnoCubemap*>(m_cubemaps[i]);
            if (cubemap == nullptr)
                continue;
            const float ratio = cubemap->getFadeWeight();
            const PSSG::PVector4 fade = cubemap->getLocalFade();
            const dreLightTechnique& technique =
                m_renderer.getTechnique(dreLightRenderer::s_cubemapTechnique(m_debug, cubemap->isCylindric(), ratio));
            PSSG::PShaderInstance* shader = shaderOf(technique, slot);
            if (shader == nullptr)
                continue;
            const uint32_t* ids = technique.m_paramIds;
            const PSSG::PMatrix4& world = cubemap->getGlobalMatrix();
            // The drawn volume includes the fade zone: a fade of 0.25 along x stretches that axis
            // by 1.25. The matrix without fade follows, so the shader has both the outer and the
            // inner box.
            setMatrix(shader, ids[dreLightTechnique::P_STENCIL_ENVIRO_MATRIX],
                      scaled(world, 1.0f + fade.x, 1.0f + fade.y, 1.0f + fade.z));
            setMatrix(shader, ids[dreLightTechnique::P_STENCIL_ENVIRO_NO_FADE_MATRIX], world);
            const dnoProbeEntry* before = nullptr;
            const dnoProbeEntry* after = nullptr;
            // Fills in the entries on either side of the time of day and returns the weight
            // between them. Both entries and both textures are needed below.
            const float blend = cubemap->getEntryBlend(m_timeOfDay, before, after);
            const auto* earlier = static_cast<const dnoCubemapEntry*>(before);
            const auto* later = static_cast<const dnoCubemapEntry*>(after);
            // Leaving here after some matrices were set does no harm: nothing is drawn with them,
            // and the next cubemap on this instance sets them again.
            if (earlier == nullptr || later == nullptr || earlier->getTexture() == nullptr ||
                later->getTexture() == nullptr)
                continue;
            setTexture(shader, ids[dreLightTechnique::P_ENVIRO_CUBE_TEXTURE0], earlier->getTexture());
            setTexture(shader, ids[dreLightTechnique::P_ENVIRO_CUBE_TEXTURE1], later->getTexture());
            PSSG::PVector4 capture = cubemap->getCapturePosition();
            // The capture position has no use for its w, so it tells the shader whether the
            // cubemap is cylindric.
            capture.w = cubemap->isCylindric() ? 1.0f : 0.0f;
            setVector(shader, ids[dreLightTechnique::P_POS_ENVIRO_CUBEMAP], capture);
            // Uses the world matrix without the fade stretch, so local positions stay relative to
            // the inner box and those in the fade zone fall outside it.
            setMatrix(shader, ids[dreLightTechnique::P_WORLD_TO_LOCAL_ENVIRO_CUBEMAP], dreWorldToLocal(world));
            const float specular = cubemap->getFactorSpecular() * m_multiplier;
            // Order matters to the shader: mip index, earlier specular scale, blend weight, later
            // specular scale. Each entry's own maximum is multiplied back in, together with the
            // cubemap's factor and the global multiplier. The mip index is read from the earlier
            // texture alone; a width of 128 gives 7.
            setVector(shader, ids[dreLightTechnique::P_PARAMS_ENVIRO_CUBEMAP],
                      {float(dreLightRenderer::s_mipCount(earlier->getTexture()->getWidth())),
                       specular * earlier->getMaxValueSpec(), blend, specular * later->getMaxValueSpec()});
            setVector(shader, ids[dreLightTechnique::P_FADE_ENVIRO_CUBEMAP], {fade.x, fade.y, fade.z, ratio});
            drawTechnique(context, technique, slot);
        }
    }

private:
    dreLightRenderer& m_renderer;
    // Points into the renderer's visible cubemaps and is not owned; the vector has to stay
    // unchanged while the task is pending.
    PSSG::PNode* const* m_cubemaps;
    float m_multiplier;
    float m_timeOfDay;
    bool m_debug;
};
// The probe volume counterpart of the cubemap task. It has no intensity multiplier, and it binds a
// set of textures per entry where the cubemap binds one.
class dreLightProbeVolumeCommandListTask final : public dreLightBatchTask
{
public:
    dreLightProbeVolumeCommandListTask(dreLightRenderer& renderer, PSSG::PNode* const* volumes, uint32_t count,
                                       PSSG::PCommandList* list, float timeOfDay, bool debug)
        : dreLightBatchTask("Light Probe Volume Command List Task", 0xFF7519, list, count), m_renderer(renderer),
          m_volumes(volumes), m_timeOfDay(timeOfDay), m_debug(debug)
    {
    }

    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override
    {
        const uint32_t slot = workerIndexOf(worker);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            auto* volume = dynamic_cast<dnoLightProbeVolume*>(m_volumes[i]);
            if (volume == nullptr)
                continue;
            const float ratio = volume->getFadeWeight();
            // A volume at full weight takes the technique without fade, and one still fading in or
            // out takes the other. The ratio is sent in either case.
            const dreLightTechnique& technique =
                m_renderer.getTechnique(dreLightRenderer::s_probeVolumeTechnique(m_debug, ratio));
            PSSG::PShaderInstance* shader = shaderOf(technique, slot);
            if (shader == nullptr)
                continue;
            const uint32_t* ids = technique.m_paramIds;
            const PSSG::PMatrix4& world = volume->getGlobalMatrix();
            setMatrix(shader, ids[dreLightTechnique::P_STENCIL_ENVIRO_MATRIX], world);
            setMatrix(shader, ids[dreLightTechnique::P_TO_LOCAL_PROBE_VOLUME], dreWorldToLocal(world));
            const PSSG::PVector4& minimum = volume->getBoundsMin();
            const PSSG::PVector4& maximum = volume->getBoundsMax();
            // Puts half of the bounds' extent on each axis. Bounds of -1 to 1 give the identity,
            // and the matrix sent below is then the world matrix itself.
            PSSG::PMatrix4 box = PSSG::PMatrix4::identity();
            box.m_rows[0].x = (maximum.x - minimum.x) * 0.5f;
            box.m_rows[1].y = (maximum.y - minimum.y) * 0.5f;
            box.m_rows[2].z = (maximum.z - minimum.z) * 0.5f;
            box.m_rows[3] = {-(maximum.x + minimum.x) * 0.5f, -(maximum.y + minimum.y) * 0.5f,
                             -(maximum.z + minimum.z) * 0.5f, 1.0f};
            setMatrix(shader, ids[dreLightTechnique::P_STENCIL_ENVIRO_NO_FADE_MATRIX],
                      PSSG::PMatrix4::compose(world, box));
            const PSSG::PVector4& fadeMin = volume->getFadeMin();
            const PSSG::PVector4& fadeMax = volume->getFadeMax();
            // The fade ratio rides in w of the minimum, and the maximum's w is a constant 1.
            setVector(shader, ids[dreLightTechnique::P_FADE_MIN_PROBE_VOLUME],
                      {fadeMin.x, fadeMin.y, fadeMin.z, ratio});
            setVector(shader, ids[dreLightTechnique::P_FADE_MAX_PROBE_VOLUME], {fadeMax.x, fadeMax.y, fadeMax.z, 1.0f});
            const dnoProbeEntry* before = nullptr;
            const dnoProbeEntry* after = nullptr;
            const float blend = volume->getEntryBlend(m_timeOfDay, before, after);
            // Without both entries there is nothing to blend, so the volume is not drawn. The
            // casts that follow rely on a probe volume holding entries of its own kind.
            if (before == nullptr || after == nullptr)
                continue;
            const auto* earlier = static_cast<const dnoLightProbeVolumeEntry*>(before);
            const auto* later = static_cast<const dnoLightProbeVolumeEntry*>(after);
            // The ids of each texture set lie side by side, hence the + k. buildShaderInstances
            // looks up three per set, so a larger c_textureCount needs that loop and the
            // enumeration extended too.
            for (uint32_t k = 0; k < dnoLightProbeVolumeEntry::c_textureCount; ++k)
            {
                setTexture(shader, ids[dreLightTechnique::P_PROBE_SH_TEXTURES0 + k], earlier->getTexture(k));
                setTexture(shader, ids[dreLightTechnique::P_PROBE_SH_TEXTURES1 + k], later->getTexture(k));
            }
            setScalar(shader, ids[dreLightTechnique::P_LERP_FACTOR_PROBE_VOLUME], blend);
            drawTechnique(context, technique, slot);
        }
    }

private:
    dreLightRenderer& m_renderer;
    PSSG::PNode* const* m_volumes;
    float m_timeOfDay;
    bool m_debug;
};

// The spawners: one command-list task per batch of the visible vector,
// drawing into the set's command lists (or behind its inline barrier).
class dreLightsSpawnerBase : public dreCommandListTaskSpawner
{
public:
    // Takes the set and the renderer by reference and the lists and views by pointer, so they must
    // outlive the spawner. The visible items are not read yet; that happens in doWork.
    dreLightsSpawnerBase(const char* name, const char* listName, dreLightRenderer& renderer, dreCommandListSet& set,
                         const dreRenderList* lists, const dreViewSet* views, float renderScale, float timeOfDay,
                         int32_t debugView)
        : dreCommandListTaskSpawner(name, lists, views, renderScale), m_listName(listName), m_renderer(renderer),
          m_set(set), m_timeOfDay(timeOfDay), m_debugView(debugView)
    {
    }

    // Splits the visible items into batches and makes one task for each. The counts are read when
    // this runs, so culling has to be finished by then, and the set must have been prepared for
    // the frame, since its barrier decides the mode.
    void doWork(uthTaskWorker*) override
    {
        uthBarrierTask* barrier = m_set.getInlineBarrier();
        const bool inlineMode = barrier != nullptr;
        // Adding the completion task to the successors makes it wait for the batch tasks, not just
        // for this spawner. Inline this is left out, because those tasks run later, when the set
        // is executed.
        if (!inlineMode && m_completionTask != nullptr)
            m_successors.push_back(m_completionTask);
        uint32_t count = 0;
        int32_t batch = 1;
        items(count, batch);
        // The same clamp as in s_batchCount. The two must agree, or the batches would no longer
        // cover the items exactly.
        const uint32_t batchSize = batch < 1 ? 1u : uint32_t(batch);
        const uint32_t n = dreLightRenderer::s_batchCount(count, batch);
        CommonCore::tvVector<PSSG::PCommandList*>& slots = m_set.getCommandListArray();
        if (!inlineMode)
        {
            // The lists of the previous run are deleted here. The array is emptied even when there
            // are no items now, so that old lists cannot be executed a second time.
            for (PSSG::PCommandList* list : slots)
                delete list;
            slots.resizeDontShrink(0);
            if (n != 0)
            {
                // One slot per batch, so that tasks can record in parallel without sharing a list.
                // Growing from an empty array ensures that no deleted pointer is left in a slot.
                slots.resize(n);
                const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
                PSSG::PRenderPassDescription pass;
                // The lists draw into the lighted HDR target with the lighted scene's depth.
                // Without a target manager both stay null in the description.
                pass.m_depth = targets != nullptr ? targets->m_lightedSceneDepth : nullptr;
                pass.m_colour[0] = targets != nullptr ? targets->m_lightedHdr : nullptr;
                pass.m_renderScale = m_renderScale;
                // Slots the device cannot fill stay null: their tasks draw nothing.
                if (PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device)
                    (void)device->prepareCommandLists(device->getRecordingContext(), slots.data(), n, m_listName, pass);
            }
        }
        // Stands in when no views were given, so makeTask can take a reference. It is static
        // because it must outlive this call for a task that keeps the reference.
        static const dreViewSet s_noViews;
        const dreViewSet& views = m_views != nullptr ? *m_views : s_noViews;
        for (uint32_t k = 0; k < n; ++k)
        {
            // The last batch takes what remains: with 10 items and a batch size of 4 the slices
            // start at 0, 4 and 8 and hold 4, 4 and 2.
            const uint32_t first = k * batchSize;
            const uint32_t size = count - first < batchSize ? count - first : batchSize;
            // Batch k owns slot k, which keeps the recorded order equal to the visible order
            // whichever task finishes first. Inline there is no list, and the task draws on the
            // context it is run with.
            dreCommandListTask* task = makeTask(views, first, size, inlineMode ? nullptr : slots[k]);
            task->setInlineMode(inlineMode);
            task->setAffinity(int32_t(taskAffinity(inlineMode)));
            // Inline, the tasks run inside the render task that executes the
            // set: waiting for them there would never end.
            if (!inlineMode)
                for (uint32_t s = 0; s < getSuccessorCount(); ++s)
                    task->addSuccessor(getSuccessor(s));
            for (uthTask* successor : m_successors)
                task->addSuccessor(successor);
            // Successors are attached before this point because a submitted task may start at
            // once. Inline tasks are not submitted; they hang on the barrier and are released when
            // it completes.
            if (inlineMode)
                barrier->addSuccessor(task);
            else
                task->submit();
        }
    }

protected:
    // The visible count and the batch size of the kind.
    virtual void items(uint32_t& count, int32_t& batch) const = 0;
    // Makes the task for the items first to first + size - 1. The list is null in inline mode or
    // when the device could not supply one, so an implementation must pass it on without using it.
    virtual dreCommandListTask* makeTask(const dreViewSet& views, uint32_t first, uint32_t size,
                                         PSSG::PCommandList* list) = 0;

    const char* m_listName;
    dreLightRenderer& m_renderer;
    dreCommandListSet& m_set;
    float m_timeOfDay;
    int32_t m_debugView;
};

// The frame's shadow renderer, whose slots the selection filled before the
// light spawner runs.
dreShadowRenderer* shadowRenderer()
{
    dreRenderManager* manager = dreRenderManager::s_instance;
    dreDeferredRenderer* deferred = manager != nullptr ? manager->getRenderer() : nullptr;
    return deferred != nullptr ? deferred->getShadowRenderer() : nullptr;
}

// Batches the visible lights. Its makeTask also captures the shadow slots, so the shadow selection
// must have run before this spawner does.
class dreDeferredLightsCommandListTaskSpawner final : public dreLightsSpawnerBase
{
public:
    using dreLightsSpawnerBase::dreLightsSpawnerBase;

private:
    void items(uint32_t& count, int32_t& batch) const override
    {
        count = m_renderer.getVisibleLights().size();
        batch = m_renderer.m_defLightBatchSize;
    }
    dreCommandListTask* makeTask(const dreViewSet& views, uint32_t first, uint32_t size,
                                 PSSG::PCommandList* list) override
    {
        // Read anew for each batch; all batches of a frame see the same table as long as the slots
        // are not refilled while the spawner runs. Without a shadow renderer the lights are drawn
        // unshadowed.
        dreShadowRenderer* shadows = shadowRenderer();
        dreShadowRenderer::SShadowLightSlot slots[dreShadowRenderer::c_shadowLightSlots];
        for (uint32_t i = 0; i < dreShadowRenderer::c_shadowLightSlots; ++i)
            slots[i] = shadows != nullptr ? shadows->getShadowLightSlot(i) : dreShadowRenderer::SShadowLightSlot{};
        return new dreLightCommandListTask(m_renderer, views, m_renderer.getVisibleLights().data() + first, size, list,
                                           shadows, slots, m_debugView);
    }
};

// Batches the visible cubemaps and hands each task the intensity multiplier as it stands when the
// spawner runs.
class dreCubemapsCommandListTaskSpawner final : public dreLightsSpawnerBase
{
public:
    using dreLightsSpawnerBase::dreLightsSpawnerBase;

private:
    void items(uint32_t& count, int32_t& batch) const override
    {
        // Reporting no items when the lighting mask turns cubemaps off makes no tasks and still
        // lets doWork drop the command lists of the previous frame.
        count = m_renderer.isCubemapLighting() ? m_renderer.getVisibleCubemaps().size() : 0;
        batch = m_renderer.m_defCubemapBatchSize;
    }
    dreCommandListTask* makeTask(const dreViewSet&, uint32_t first, uint32_t size, PSSG::PCommandList* list) override
    {
        return new dreCubemapCommandListTask(m_renderer, m_renderer.getVisibleCubemaps().data() + first, size, list,
                                             m_renderer.m_cubemapIntensityMultiplier, m_timeOfDay,
                                             m_debugView == c_envMapComplexityView);
    }
};

// Batches the visible probe volumes; the time of day it was created with selects the entries each
// task blends.
class dreLightProbeVolumesCommandListTaskSpawner final : public dreLightsSpawnerBase
{
public:
    using dreLightsSpawnerBase::dreLightsSpawnerBase;

private:
    void items(uint32_t& count, int32_t& batch) const override
    {
        // Works like the cubemap count: a mask without probe volumes gives zero batches, not a
        // skipped spawner.
        count = m_renderer.isProbeVolumeLighting() ? m_renderer.getVisibleLightProbeVolumes().size() : 0;
        batch = m_renderer.m_defLightProbeVolumeBatchSize;
    }
    dreCommandListTask* makeTask(const dreViewSet&, uint32_t first, uint32_t size, PSSG::PCommandList* list) override
    {
        return new dreLightProbeVolumeCommandListTask(m_renderer,
                                                      m_renderer.getVisibleLightProbeVolumes().data() + first, size,
                                                      list, m_timeOfDay, m_debugView == c_lightProbeComplexityView);
    }
};
} // namespace

// ---- dreLightRenderer -----------------------------------------------------------------

dreLightRenderer::dreLightRenderer()
    : m_forwardLists(std::make_unique<dreForwardLightLists>()),
      m_blitStencilOutSky(new (std::nothrow) dreFullscreenPass(c_blitFile, "StencilOutSky")),
      m_blitClearAfterCubemap(new (std::nothrow) dreFullscreenPass(c_blitFile, "BlitClearAfterCubemap"))
{
    // Sets the parameter ids to c_absent and the shadow ids to those of no shader, so a technique
    // that has not been built yet uploads nothing.
    for (dreLightTechnique& technique : m_techniques)
    {
        std::memset(technique.m_paramIds, 0xFF, sizeof(technique.m_paramIds));
        dreShadowRenderer::fillShadowParamIds(technique.m_shadowParams, nullptr);
    }
    // An existing database of this name is reused and not owned. Otherwise one is created and
    // m_ownsDatabase is set, which is what lets the destructor destroy it.
    m_databaseId = PSSG::PLinkResolver::findDatabaseIdByName(c_internalDatabaseName);
    if (m_databaseId == 0)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_databaseId = PSSG::PLinkResolver::createDatabase(c_internalDatabaseName, "", &result);
        // Both the id and the result must be good. On failure the id becomes 0, and initTechniques
        // and buildShaderInstances then create nothing.
        if (m_databaseId != 0 && result == PSSG::PE_RESULT_NO_ERROR)
        {
            m_ownsDatabase = true;
            PSSG::PDatabaseWriteLock lock(m_databaseId, false);
            if (PSSG::PDatabase* database = lock.getDatabase())
                database->markLoaded();
        }
        else
            m_databaseId = 0;
    }
}

dreLightRenderer::~dreLightRenderer()
{
    // Comes before the database is destroyed, because the geometry and the instances were created
    // in it and are deleted one by one here.
    destroyTechniques();
    if (m_ownsDatabase && m_databaseId != 0)
    {
        PSSG::PDatabase* database = nullptr;
        {
            // The inner scope ends the write lock before destroyDatabase is called; just the
            // pointer is carried out of it.
            PSSG::PDatabaseWriteLock lock(m_databaseId, false);
            database = lock.getDatabase();
        }
        if (database != nullptr)
            (void)PSSG::PLinkResolver::destroyDatabase(database);
    }
    delete m_blitClearAfterCubemap;
    delete m_blitStencilOutSky;
    // Another renderer may have become the instance in the meantime, and that one must not be
    // cleared.
    if (s_instance == this)
        s_instance = nullptr;
}

// Deletes users before what they use: a stream instance refers to its shader instance and to the
// geometry's source, so the geometry goes last. The nulls and the zero count make a second call
// harmless, which initTechniques and the destructor both rely on.
void dreLightRenderer::destroyTechniques()
{
    for (dreLightTechnique& technique : m_techniques)
    {
        for (uint32_t i = 0; i < technique.m_instanceCount; ++i)
        {
            delete technique.m_streamInstances[i];
            delete technique.m_shaderInstances[i];
        }
        delete[] technique.m_streamInstances;
        delete[] technique.m_shaderInstances;
        delete technique.m_geometry;
        technique.m_streamInstances = nullptr;
        technique.m_shaderInstances = nullptr;
        technique.m_geometry = nullptr;
        technique.m_instanceCount = 0;
    }
}

void dreLightRenderer::collectResources(urmResourceContext* context)
{
    if (context == nullptr)
        return;
    (void)context->addResource(CommonCore::tvFileNameRef(c_lightingFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_blackCubeFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_blackVolumeFile));
    // The two passes share a shader file, so it is added through addResourceUnique; a pass whose
    // allocation failed is passed over.
    for (const dreFullscreenPass* pass : {m_blitStencilOutSky, m_blitClearAfterCubemap})
    {
        if (pass != nullptr)
            (void)context->addResourceUnique(CommonCore::tvFileNameRef(pass->getFileName()));
    }
}

// Must follow the loading of the files named in collectResources. The two textures reach the
// forward lists through prepareFrameParams as the defaults for missing probes.
void dreLightRenderer::onResourcesLoaded()
{
    m_defaultBlackCube = PSSG::collectTextures(c_blackCubeFile);
    m_defaultBlackVolume = PSSG::collectTextures(c_blackVolumeFile);
}

// Builds everything the techniques draw with, in a fixed order: geometry, stream instances per
// worker, then shaders. It can be called again, since it starts by dropping what an earlier call
// made.
void dreLightRenderer::initTechniques(PSSG::PDX11RenderDevice* device, urmResourceContext* context)
{
    destroyTechniques();
    uthTaskManager* manager = uthTaskManager::s_get();
    // At least one slot is made, because code running without a worker uses index 0. The count is
    // fixed here, and workers with a higher index would find no instance and draw nothing.
    const uint32_t workers = manager != nullptr && manager->getWorkerCount() != 0 ? manager->getWorkerCount() : 1;
    for (uint32_t t = 0; t < c_techniqueCount && m_databaseId != 0; ++t)
    {
        dreLightTechnique& technique = m_techniques[t];
        PSSG::PDatabaseWriteLock lock(m_databaseId);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            break;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        // The sizes depend on the volume: the cube spans -0.5 to 0.5, for instance, and the
        // matrices uploaded per item stretch it to its place.
        switch (s_volumeOf(c_techniqueTable[t].m_name))
        {
        case VOLUME_FULLSCREEN_QUAD:
            technique.m_geometry = PSSG::Extra::createFullscreenSegmentSet(database, 1.0f, 1.0f, &result);
            break;
        case VOLUME_UNIT_CUBE:
            technique.m_geometry = PSSG::Extra::createCubeSegmentSet(database, 0.5f, 0.5f, 0.5f, 1, &result);
            break;
        case VOLUME_CYLINDER:
            technique.m_geometry =
                PSSG::Extra::createCylinderSegmentSet(database, true, false, 0.5f, 0.5f, 0.0f, 1, 24, false, &result);
            break;
        case VOLUME_SPHERE:
            technique.m_geometry = PSSG::Extra::createSphereSegmentSet(database, 1.1f, 1.1f, 1.1f, 12, 12, &result);
            break;
        }
        if (technique.m_geometry != nullptr)
        {
            technique.m_geometry->setIsTransient(true);
            if (device != nullptr)
                PSSG::Extra::bindSegmentSet(*device->getImmediateCommandList(), technique.m_geometry, false,
                                            PSSG::PPlatformDataRequest());
        }
        // The trailing parentheses zero the arrays. A slot that fails later stays null, which the
        // draw code tests for and delete accepts.
        technique.m_streamInstances = new (std::nothrow) PSSG::PRenderStreamInstance*[workers]();
        technique.m_shaderInstances = new (std::nothrow) PSSG::PShaderInstance*[workers]();
        // Either both arrays exist or neither does. The count is still 0 from destroyTechniques,
        // so a technique that lands here is passed over everywhere.
        if (technique.m_streamInstances == nullptr || technique.m_shaderInstances == nullptr)
        {
            delete[] technique.m_streamInstances;
            delete[] technique.m_shaderInstances;
            technique.m_streamInstances = nullptr;
            technique.m_shaderInstances = nullptr;
            continue;
        }
        technique.m_instanceCount = workers;
        PSSG::PRenderDataSource* source =
            technique.m_geometry != nullptr ? PSSG::Extra::getFirstSource(technique.m_geometry) : nullptr;
        // Each worker gets its own stream instance over the same geometry. Without a source the
        // loop does not run, and the technique has shaders but draws nothing.
        for (uint32_t i = 0; i < workers && source != nullptr; ++i)
        {
            PSSG::PDatabaseUniqueNameHelper name(database, "renderStreamInstance");
            PSSG::PObject* object =
                name.getText() != nullptr
                    ? database->createAndAddObject(&PSSG::PRenderStreamInstance::s_element, name, &result)
                    : nullptr;
            auto* instance = static_cast<PSSG::PRenderStreamInstance*>(object);
            if (instance == nullptr)
                continue;
            // The instance needs the source twice, for its vertex streams and for its indices. It
            // has no shader yet; buildShaderInstances attaches one.
            if (instance->addSource(source, nullptr) != PSSG::PE_RESULT_NO_ERROR ||
                instance->setIndices(nullptr, source) != PSSG::PE_RESULT_NO_ERROR)
            {
                // An instance that cannot draw its volume is not kept.
                delete instance;
                continue;
            }
            technique.m_streamInstances[i] = instance;
        }
    }
    // Has to follow the loop above, since it attaches each new shader to the stream instance in
    // the same slot.
    buildShaderInstances(context);
    m_forwardLists->setWorkerCount(workers);
    for (dreFullscreenPass* pass : {m_blitStencilOutSky, m_blitClearAfterCubemap})
    {
        if (pass != nullptr)
            (void)pass->init(device);
    }
}

// Makes the shader instances anew and looks up their parameter ids again; geometry and stream
// instances are kept. That makes it usable both at start-up and when a graphic option changes the
// shaders. The context argument is not used.
void dreLightRenderer::buildShaderInstances(urmResourceContext*)
{
    // Forward shaders may have been made again too: their indices are
    // looked up anew on first use.
    m_forwardLists->resetParamIdCaches();
    if (m_databaseId == 0)
        return;
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    for (uint32_t t = 0; t < c_techniqueCount; ++t)
    {
        dreLightTechnique& technique = m_techniques[t];
        PSSG::PShaderGroup* group = PSSG::PDatabase::linkShaderGroup(c_lightingFile, c_techniqueTable[t].m_name);
        PSSG::PDatabaseWriteLock lock(m_databaseId);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            break;
        char baseName[128];
        CommonCore::tvSnprintf(baseName, sizeof(baseName), "ShaderInstance_%s", c_techniqueTable[t].m_name);
        // All instances of a technique come from one group, so one that could be created is enough
        // for the lookups below, and the ids then hold for each slot.
        PSSG::PShaderInstance* last = nullptr;
        for (uint32_t i = 0; i < technique.m_instanceCount; ++i)
        {
            PSSG::PShaderInstance* instance = nullptr;
            if (group != nullptr)
            {
                PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                PSSG::PDatabaseUniqueNameHelper name(database, baseName);
                instance =
                    name.getText() != nullptr ? PSSG::PShaderInstance::create(group, database, name, &result) : nullptr;
            }
            // The stream instance is switched to the new shader before the old one is deleted, so
            // it does not point at freed memory in between. When the group is missing the new
            // shader is null, and the slot stops drawing.
            if (technique.m_streamInstances[i] != nullptr)
                (void)technique.m_streamInstances[i]->setShader(instance);
            delete technique.m_shaderInstances[i];
            technique.m_shaderInstances[i] = instance;
            if (instance != nullptr)
                last = instance;
        }
        // The cast is what turns a lookup result of -1 into c_absent. Ids from an earlier build
        // are overwritten here, so none survives a change of shader.
        for (uint32_t p = 0; p < dreLightTechnique::P_PROBE_SH_TEXTURES0; ++p)
            technique.m_paramIds[p] = uint32_t(dnoParameterIndex(last, c_paramNames[p]));
        // These names carry an index, so they are built instead of listed: k = 2 looks up
        // "g_lightProbeVolumeSHTextures0[2]" and its partner in the second set.
        for (uint32_t k = 0; k < 3; ++k)
        {
            char name[64];
            CommonCore::tvSnprintf(name, sizeof(name), "g_lightProbeVolumeSHTextures0[%i]", int(k));
            technique.m_paramIds[dreLightTechnique::P_PROBE_SH_TEXTURES0 + k] = uint32_t(dnoParameterIndex(last, name));
            CommonCore::tvSnprintf(name, sizeof(name), "g_lightProbeVolumeSHTextures1[%i]", int(k));
            technique.m_paramIds[dreLightTechnique::P_PROBE_SH_TEXTURES1 + k] = uint32_t(dnoParameterIndex(last, name));
        }
        for (uint32_t p = 0; p < 4; ++p)
            technique.m_paramIds[dreLightTechnique::P_TO_LOCAL_PROBE_VOLUME + p] =
                uint32_t(dnoParameterIndex(last, c_probeParamNames[p]));
        // Techniques whose table row has no shadow get the ids of no shader, even if their shader
        // declares such parameters.
        dreShadowRenderer::fillShadowParamIds(technique.m_shadowParams, c_techniqueTable[t].m_shadow ? last : nullptr);
    }
    if (device == nullptr)
        return;
    // Binding uses the immediate command list, so the render context is locked to this thread for
    // the whole loop. The parameter ids above need no device and are filled in even when there is
    // none.
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PDX11CommandList& list = *device->getImmediateCommandList();
    for (dreLightTechnique& technique : m_techniques)
    {
        for (uint32_t i = 0; i < technique.m_instanceCount; ++i)
        {
            if (technique.m_shaderInstances[i] != nullptr)
                PSSG::Extra::bindShaderInstance(list, technique.m_shaderInstances[i], PSSG::PPlatformDataRequest());
            if (technique.m_streamInstances[i] != nullptr)
                PSSG::Extra::bindRenderInstance(list, technique.m_streamInstances[i], PSSG::PPlatformDataRequest());
        }
    }
}

// Drops the textures and views set by the last draws while keeping the instances. The next upload
// sets them again, so nothing has to be rebuilt afterwards.
void dreLightRenderer::releaseParameterData()
{
    for (dreLightTechnique& technique : m_techniques)
        for (uint32_t i = 0; i < technique.m_instanceCount; ++i)
            releaseOwnValues(technique.m_shaderInstances[i]);
    s_releasePassTextures(m_blitStencilOutSky);
    s_releasePassTextures(m_blitClearAfterCubemap);
}

// Ids are compared together with their category because the same number may mean something else in
// another one. Leaving a level releases the values that may refer to its textures, and a shadow
// quality change rebuilds the shaders.
void dreLightRenderer::onEngineEvent(const tviEvent& event)
{
    if (event.category == WGA_EVENT_CATEGORY_LEVEL &&
        (event.id == wgaLevel::EVENT_DEACTIVATED || event.id == wgaLevel::EVENT_OVERRIDE_DEACTIVATED))
        releaseParameterData();
    else if (event.category == WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS && event.id == c_shadowQualityEvent)
        buildShaderInstances(nullptr);
}

void dreLightRenderer::s_releasePassTextures(dreFullscreenPass* pass)
{
    if (pass != nullptr)
        releaseOwnValues(pass->getShaderInstance());
}

// Returns false and leaves the text untouched under the default mask or without a buffer, so the
// caller shows the line just while a debug mask is set. A mask that is not in the table still
// prints, with an empty name.
bool dreLightRenderer::formatLightingDebugLine(char* text, uint32_t size) const
{
    if (m_lightingMask == c_defaultLightingMask || text == nullptr || size == 0)
        return false;
    const char* name = "";
    for (const SLightingMaskName& entry : c_lightingMaskNames)
    {
        if (entry.m_value == m_lightingMask)
        {
            name = entry.m_name;
            break;
        }
    }
    CommonCore::tvSnprintf(text, size, "Debug type lighting : %s", name);
    return true;
}

// ---- Switches ----------------------------------------------------------------------

struct dreLightRendererSwitches
{
    using L = dreLightRenderer;
    // The "RENDERTASKS" and "MT" names are two spellings for the same three fields, so the last
    // one set wins. Batch sizes are stored unchecked and clamped where they are used. The lighting
    // mask goes through its accessors, not straight to the field.
    static inline const dreSwitch<L, int32_t> c_ints[] = {
        {"RENDERTASKS\\DefLightBatchSize", [](const L& l) { return l.m_defLightBatchSize; },
         [](L& l, int32_t v) { l.m_defLightBatchSize = v; }},
        {"RENDERTASKS\\DefCubemapBatchSize", [](const L& l) { return l.m_defCubemapBatchSize; },
         [](L& l, int32_t v) { l.m_defCubemapBatchSize = v; }},
        {"RENDERTASKS\\DefLightProbeVolumeBatchSize", [](const L& l) { return l.m_defLightProbeVolumeBatchSize; },
         [](L& l, int32_t v) { l.m_defLightProbeVolumeBatchSize = v; }},
        {"MT\\DefLightBatchSize", [](const L& l) { return l.m_defLightBatchSize; },
         [](L& l, int32_t v) { l.m_defLightBatchSize = v; }},
        {"MT\\DefCubemapBatchSize", [](const L& l) { return l.m_defCubemapBatchSize; },
         [](L& l, int32_t v) { l.m_defCubemapBatchSize = v; }},
        {"MT\\DefLightProbeVolumeBatchSize", [](const L& l) { return l.m_defLightProbeVolumeBatchSize; },
         [](L& l, int32_t v) { l.m_defLightProbeVolumeBatchSize = v; }},
        {"VIEWDEBUG\\RenderTypeLighting", [](const L& l) { return int32_t(l.getLightingMask()); },
         [](L& l, int32_t v) { l.setLightingMask(uint32_t(v)); }},
    };
    static inline const dreSwitch<L, float> c_floats[] = {
        {"RENDER\\CubeMapIntensityMultiplier", [](const L& l) { return l.m_cubemapIntensityMultiplier; },
         [](L& l, float v) { l.m_cubemapIntensityMultiplier = v; }},
        {"RENDER\\IBLOcclusionThreshold", [](const L& l) { return l.m_iblOcclusionThreshold; },
         [](L& l, float v) { l.m_iblOcclusionThreshold = v; }},
    };
    static inline const dreSwitch<L, bool> c_bools[] = {
        {"RENDER\\IBLOcclusionEnabled", [](const L& l) { return l.isIblOcclusionEnabled(); },
         [](L& l, bool v) { l.setIblOcclusionEnabled(v); }},
    };
};

// Searches the integer table alone; the float and bool variants below do the same with theirs, so
// a name is found just through the function of its own type.
bool dreLightRenderer::setIntSwitch(const char* name, int32_t value)
{
    return dreSetSwitch(dreLightRendererSwitches::c_ints, *this, name, value);
}

bool dreLightRenderer::getIntSwitch(const char* name, int32_t& value) const
{
    return dreGetSwitch(dreLightRendererSwitches::c_ints, *this, name, value);
}

bool dreLightRenderer::setFloatSwitch(const char* name, float value)
{
    return dreSetSwitch(dreLightRendererSwitches::c_floats, *this, name, value);
}

bool dreLightRenderer::getFloatSwitch(const char* name, float& value) const
{
    return dreGetSwitch(dreLightRendererSwitches::c_floats, *this, name, value);
}

bool dreLightRenderer::setBoolSwitch(const char* name, bool value)
{
    return dreSetSwitch(dreLightRendererSwitches::c_bools, *this, name, value);
}

bool dreLightRenderer::getBoolSwitch(const char* name, bool& value) const
{
    return dreGetSwitch(dreLightRendererSwitches::c_bools, *this, name, value);
}

// ---- The frame's parameters -------------------------------------------------------------

void dreLightRenderer::prepareFrameParams()
{
    // Handed over once per frame, so a changed multiplier reaches the forward objects with the
    // next frame.
    m_forwardLists->setProbeDefaults({m_cubemapIntensityMultiplier, m_defaultBlackCube, m_defaultBlackVolume});
    // Entry i describes visible light i. The visible vector must be complete here and must keep
    // its order until the readers are done, or the two drift apart.
    m_lightParams.resize(m_visibleLights.size());
    for (uint32_t i = 0; i < m_visibleLights.size(); ++i)
    {
        const PSSG::PLightNode& light = *m_visibleLights[i];
        const PSSG::PMatrix4& world = light.getGlobalMatrix();
        dreLightParams& params = m_lightParams[i];
        params.position = world.m_rows[3];
        params.intensity = light.m_intensity * getNightDayFactor(light.m_nightDayChannel);
        // The colour stays unscaled and the intensity is stored beside it, so a reader has to
        // multiply them itself. uploadLight sends the product.
        params.color = PSSG::PVector4{light.m_color[0], light.m_color[1], light.m_color[2], light.m_color[3]};
        const bool directional = light.m_type == 2 || light.m_type == 3;
        params.rangeOrCosAngle = directional ? std::cos(light.m_angle * 0.5f * c_degreesToRadians) : light.m_radius;
        params.direction = normalisedNegated(world.m_rows[2]);
        params.length = light.m_length;
        const float cosOuter = std::cos(light.m_outerConeAngle * 0.5f * c_degreesToRadians);
        const float cosInner = std::cos(light.m_innerConeAngle * 0.5f * c_degreesToRadians);
        // The range is stored in full, whereas uploadLight limits it to half the far plane for the
        // deferred volumes.
        params.attenuationData = PSSG::PVector4{light.m_attenuation, cosOuter, 1.0f / (cosInner - cosOuter), 0.0f};
        params.tubeAxis = normalisedNegated(world.m_rows[1]);
        params.type = light.m_type;
        // The box is given in light space, where the light looks down negative z: a range of 10
        // spans z from -10 to 0. The sides come from the light's own left, right, bottom and top,
        // and the world matrix then orients it.
        params.bounds = orientedBoxOf(PSSG::PVector4{light.m_left, light.m_bottom, -light.m_attenuation, 0},
                                                  PSSG::PVector4{light.m_right, light.m_top, 0.0f, 0.0f}, world);
        params.shadowLight = light.m_shadowType != 0 ? m_visibleLights[i] : nullptr;
    }
    m_cubemapParams.resize(m_visibleCubemaps.size());
    for (uint32_t i = 0; i < m_visibleCubemaps.size(); ++i)
    {
        dreCubemapParams& params = m_cubemapParams[i];
        // The array keeps its elements from frame to frame, so each is reset first. A node that is
        // not a cubemap keeps these defaults, and its index still matches the visible vector.
        params = dreCubemapParams{};
        const auto* cubemap = dynamic_cast<const dnoCubemap*>(m_visibleCubemaps[i]);
        if (cubemap == nullptr)
            continue;
        const PSSG::PVector4 fade = cubemap->getLocalFade();
        const PSSG::PVector4& lo = cubemap->getBoundsMin();
        const PSSG::PVector4& hi = cubemap->getBoundsMax();
        // Grown by the fade on both sides: -1 to 1 with a fade of 0.25 becomes -1.25 to 1.25, the
        // same reach as the stretched volume of the deferred pass.
        const PSSG::PVector4 minimum{lo.x - fade.x, lo.y - fade.y, lo.z - fade.z, 0.0f};
        const PSSG::PVector4 maximum{hi.x + fade.x, hi.y + fade.y, hi.z + fade.z, 0.0f};
        const PSSG::PMatrix4& world = cubemap->getGlobalMatrix();
        params.bounds = orientedBoxOf(minimum, maximum, world);
        const PSSG::PVector4 a = world.transformPoint(minimum);
        const PSSG::PVector4 b = world.transformPoint(maximum);
        // The squared length of the box's diagonal in world space, with no square root since it
        // serves as a relative size. An unrotated box of 2 by 2 by 2 gives 4 + 4 + 4 = 12.
        params.weight = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z);
    }
    m_probeVolumeParams.resize(m_visibleLightProbeVolumes.size());
    for (uint32_t i = 0; i < m_visibleLightProbeVolumes.size(); ++i)
    {
        dreLightProbeVolumeParams& params = m_probeVolumeParams[i];
        params = dreLightProbeVolumeParams{};
        const auto* volume = dynamic_cast<const dnoLightProbeVolume*>(m_visibleLightProbeVolumes[i]);
        if (volume == nullptr)
            continue;
        const PSSG::PMatrix4& world = volume->getGlobalMatrix();
        // A probe volume occupies -1 to 1 in its local space, so its world matrix alone carries
        // the size.
        params.bounds = orientedBoxOf(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0}, world);
        float weight = 0.0f;
        for (uint32_t a = 0; a < 3; ++a)
        {
            const PSSG::PVector4& row = world.m_rows[a];
            const float squared = row.x * row.x + row.y * row.y + row.z * row.z;
            const float count = float(volume->getProbeCount(a));
            // Adds the squared ratio of probe count to axis length, so denser volumes weigh more:
            // 8 probes along an axis of length 4 add 64 / 16 = 4. A collapsed axis is skipped to
            // avoid dividing by zero.
            if (squared > 0.0f)
                weight += count * count / squared;
        }
        params.weight = weight;
    }
    // The frame's forward lists are registered from here on.
    m_forwardLists->resetRegistrations();
}

// ---- The frame's light tasks ---------------------------------------------------------

void dreLightRenderer::clearVisibleVectors()
{
    // The vectors hold borrowed node pointers, so clearing them deletes no node. The parameter
    // arrays are left alone until prepareFrameParams resizes them to the new counts.
    m_visibleLights.clear();
    m_visibleCubemaps.clear();
    m_visibleLightProbeVolumes.clear();
}

namespace
{
// The sort-and-cull view: the camera's, the frame's fade and the culling
// settings, copied now.
dreProbeCullView probeCullView(const PSSG::PCamera& camera, uint64_t frameCounter, float fadeStep, float threshold)
{
    // Taking copies lets the cull task run on a worker while the camera or the settings change for
    // the next frame.
    dreProbeCullView view = dreProbeCullView::s_fromCamera(camera);
    view.m_frame = frameCounter;
    view.m_fadeStep = fadeStep;
    view.m_occlusionThreshold = threshold;
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    // A quality of -1 stands for no graphic options at all.
    view.m_lodDistanceQuality = options != nullptr ? options->getLodDistanceQuality() : -1;
    return view;
}

// Gives both cull tasks the same render priority and returns the task so the call can wrap its
// creation.
uthTask* ordinary(uthTask* task)
{
    task->setPriority(c_dreRenderPriority);
    return task;
}
} // namespace

// Returns the task without submitting it; the caller still has to order it after the vector is
// filled and before the parameters and spawners read the result.
uthTask* dreLightRenderer::createSortAndCullCubemapsTask(const PSSG::PCamera& camera, uint64_t frameCounter,
                                                         float fadeStep)
{
    return ordinary(new dreSortAndCullCubemapsTask(
        m_visibleCubemaps, probeCullView(camera, frameCounter, fadeStep, m_iblOcclusionThreshold)));
}

uthTask* dreLightRenderer::createSortAndCullLightProbeVolumesTask(const PSSG::PCamera& camera, uint64_t frameCounter,
                                                                  float fadeStep)
{
    return ordinary(new dreSortAndCullLightProbeVolumesTask(
        m_visibleLightProbeVolumes, probeCullView(camera, frameCounter, fadeStep, m_iblOcclusionThreshold)));
}

// Chooses the mode of the three sets for the frame. It must run before the spawners do, because
// doWork reads the barrier that is set up here. Without a render manager the sets use command
// lists.
void dreLightRenderer::resetSpawners()
{
    const dreRenderManager* manager = dreRenderManager::s_instance;
    const bool inlineMode = manager != nullptr && !manager->isUsingCommandLists();
    m_lightsSet.prepare(inlineMode);
    m_cubemapsSet.prepare(inlineMode);
    m_probeVolumesSet.prepare(inlineMode);
}

// The spawner is returned unsubmitted so that the caller can link it to the culling and shadow
// tasks. The time of day is passed as 0 because the light tasks do not use it.
uthTask* dreLightRenderer::createDeferredLightsSpawner(const dreRenderList* lists, const dreViewSet* views,
                                                       float renderScale, int32_t debugView)
{
    return new dreDeferredLightsCommandListTaskSpawner("dreDeferredLightsCommandListTaskSpawner", "LightsCmdList",
                                                       *this, m_lightsSet, lists, views, renderScale, 0.0f, debugView);
}

// Unlike the light spawner, this one needs the time of day, from which each task finds the two
// captures to blend.
uthTask* dreLightRenderer::createCubemapsSpawner(const dreRenderList* lists, const dreViewSet* views, float renderScale,
                                                 float timeOfDay, int32_t debugView)
{
    return new dreCubemapsCommandListTaskSpawner("dreCubemapsCommandListTaskSpawner", "CubemapsCmdList", *this,
                                                 m_cubemapsSet, lists, views, renderScale, timeOfDay, debugView);
}

uthTask* dreLightRenderer::createLightProbeVolumesSpawner(const dreRenderList* lists, const dreViewSet* views,
                                                          float renderScale, float timeOfDay, int32_t debugView)
{
    return new dreLightProbeVolumesCommandListTaskSpawner("dreLightProbeVolumesCommandListTaskSpawner",
                                                          "LightProbesCmdList", *this, m_probeVolumesSet, lists, views,
                                                          renderScale, timeOfDay, debugView);
}

// Plays back the three sets in a fixed order on the render context: lights, then cubemaps, then
// probe volumes, with full-screen passes in between. In inline mode executing a set is also what
// runs its tasks, so the state set up here applies to them directly.
void dreLightRenderer::finishSpawners(PSSG::PRenderContext* context, dreShadowRenderer* shadows,
                                      bool clearBehindCubemaps)
{
    if (clearBehindCubemaps && m_blitClearAfterCubemap != nullptr)
        m_blitClearAfterCubemap->draw(nullptr);
    if (m_blitStencilOutSky != nullptr)
        m_blitStencilOutSky->draw(nullptr);
    // Bound ahead of the light set, whose shadowed techniques sample it. Without a shadow renderer
    // the binding is left as it was.
    if (shadows != nullptr)
        shadows->bindShadowMap(context);
    m_lightsSet.execute(context);
    m_cubemapsSet.execute(context);
    // Runs between the cubemaps and the probe volumes whatever clearBehindCubemaps says; that flag
    // adds just the earlier draw. The order matters because the volumes are drawn on the state
    // this pass leaves.
    if (m_blitClearAfterCubemap != nullptr)
        m_blitClearAfterCubemap->draw(nullptr);
    m_probeVolumesSet.execute(context);
}

// Returned unsubmitted like the other spawners. It keeps a reference to this renderer and is given
// the same lists, so both must outlive it.
uthTask* dreLightRenderer::createForwardLightSelectionSpawner(const dreRenderList* lists,
                                                              const dreShadowRenderer* shadows, bool gBufferView)
{
    // The workers' caches are sized here, on the thread that builds the
    // frame, before any worker uploads.
    if (const uthTaskManager* manager = uthTaskManager::s_get())
        m_forwardLists->setWorkerCount(manager->getWorkerCount());
    return new dreForwardLightSelectionTaskSpawner(*this, lists, shadows, gBufferView);
}

void dreLightRenderer::uploadForwardListParams(const dreRenderList* lists, int32_t listKind, dreShadowRenderer* shadows,
                                               float timeOfDay, uint32_t workerIndex)
{
    // Counts calls, including those turned away below. Several workers may upload at once, so it
    // is atomic; relaxed order is enough because no other data depends on the count.
    m_forwardUploadCount.fetch_add(1, std::memory_order_relaxed);
    if (lists == nullptr || listKind < 0 || listKind >= dreRenderList::kKindCount)
        return;
    // Each list kind has two variants, and both must be uploaded before either is drawn. The
    // worker index selects the cache to use, so two threads must not pass the same one at the same
    // time.
    for (int32_t variant = 0; variant < 2; ++variant)
        m_forwardLists->uploadForwardListParams(lists->getList(dreRenderList::listIndex(listKind, variant)).getRoot(),
                                                shadows, timeOfDay, m_lightingMask, workerIndex);
}

} // namespace Tarvel
