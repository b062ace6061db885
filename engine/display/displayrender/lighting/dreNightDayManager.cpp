// dreNightDayManager.cpp
#include "engine/display/displayrender/lighting/dreNightDayManager.h"

#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Tarvel
{
namespace
{
constexpr float c_degreesToRadians = 0.017453292f;
// One full turn, the day angle covered while a cycle progress runs from 0 to 1.
constexpr float c_twoPi = 6.2831855f;
// The cloud layers' rotation is stored a quarter turn and a half from the
// sky texture's own origin.
constexpr float c_threeQuarterPi = 2.3561945f;
// The light nodes' day angle moves by 2 degrees at a time.
constexpr float c_lightAngleStep = 0.034906585f;
// The far sun point that the post-processing projects onto the screen.
constexpr float c_farSunDistance = 1000000.0f;
// Scalings of the sky technique's inputs: intensities in thousands, the
// moon's size in degrees of its disc.
constexpr float c_luminanceScale = 0.001f;
constexpr float c_moonSizeScale = 0.087f;
// Cloud shadow tiling is given in hundreds of world units.
constexpr float c_cloudShadowTilingUnit = 100.0f;
// The same file that the cloud sets use for the colours of a missing second layer; addResources
// asks for it along with the sky passes' resources.
constexpr const char* c_transparentTextureFile = "default_black_transparent.pgz";

// ---- Vectors of three floats -----------------------------------------------------------

// 1 / sqrt(x) refined by two Newton steps; 0 for a length of 0 (a vector
// that has none stays the null vector instead of becoming not-a-number).
float reciprocalLength(float squared)
{
    // Written as a negated comparison so that a not-a-number length gives 0 as well.
    if (!(squared > 0.0f))
        return 0.0f;
    float r = 1.0f / std::sqrt(squared);
    // An exact value passes through unchanged: for a squared length of 4, r is 0.5 and 0.5 * (1.5
    // - 0.5 * 4 * 0.25) is 0.5 again.
    r = r * (1.5f - 0.5f * squared * r * r);
    r = r * (1.5f - 0.5f * squared * r * r);
    return r;
}

// v and out may be the same array, as in s_lightMatrix: the length is taken before the first
// write, and each component is read before it is replaced.
void normalize3(const float* v, float* out)
{
    const float r = reciprocalLength(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    out[0] = v[0] * r;
    out[1] = v[1] * r;
    out[2] = v[2] * r;
}

void cross3(const float* a, const float* b, float* out)
{
    // The results wait in locals so that out may be one of the inputs.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Compares exactly, with no tolerance: a vector just off the vertical still counts as having a
// side axis, which normalize3 then brings to unit length.
bool isNull3(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// An axis perpendicular to both the unit vector v and +Z (v x up); +Y takes
// +Z's place when v lies along Z, so the axis is never null.
void horizontalAxis(const float* v, float* out)
{
    const float zUp[3] = {0.0f, 0.0f, 1.0f};
    const float yUp[3] = {0.0f, 1.0f, 0.0f};
    float axis[3];
    // The cross product is (v.y, -v.x, 0), hence level. For v = (1, 0, 0) the axis is (0, -1, 0);
    // for v = (0, 0, 1) it would be null, and +Y gives (-1, 0, 0) instead.
    cross3(v, zUp, axis);
    if (isNull3(axis))
        cross3(v, yUp, axis);
    normalize3(axis, out);
}

void setVector(dreFullscreenPass& pass, const char* name, float x, float y, float z, float w)
{
    const float value[4] = {x, y, z, w};
    pass.setVectorParameter(name, value);
}

// Null both when there is no render manager and when the manager has no renderer yet, so callers
// check a single pointer.
dreDeferredRenderer* deferredRenderer()
{
    const dreRenderManager* manager = dreRenderManager::s_instance;
    return manager != nullptr ? manager->getRenderer() : nullptr;
}

// ---- Element ----------------------------------------------------------------------------

int32_t getSunDirection(void* value, const PSSG::PBase* object, uint32_t)
{
    // The cast is unchecked: this accessor is registered on the manager's element, so the object
    // has to be a dreNightDayManager. The caller's buffer must hold four floats.
    const float* direction = static_cast<const dreNightDayManager*>(object)->getLightDirection();
    std::copy_n(direction, 4, static_cast<float*>(value));
    return 0;
}
PSSG::PPropertyAccessor s_properties[] = {
    {"SunDirection", PSSG::PE_PROPERTY_FLOAT4, &dreNightDayManager::s_element, &getSunDirection, nullptr},
};
// A new property needs an entry both above and here; the record count in the definition follows
// from this array's size.
PSSG::PPropertyRecord* s_records[] = {&s_properties[0]};
PSSG::PPropertyDefinition s_definition(&dreNightDayManager::s_element, "NightDayManager",
                                       uint32_t(std::size(s_records)), s_records);
} // namespace

PSSG::PElement dreNightDayManager::s_element("dreNightDayManager", &PSSG::PObject::s_create<dreNightDayManager>,
                                             &PSSG::PObject::s_element, nullptr, 0, 0);

void dreNightDayManager::s_registerElementType()
{
    // The element is registered before the property definition that refers to it is linked.
    PSSG::PElement::s_register(s_element);
    PSSG::PPropertyDefinition::s_link(&s_definition);
}

dreNightDayManager::dreNightDayManager(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name)
{
    // Pairs with the destructor, which deletes the resource. buildSkyResource fills its lists
    // later.
    s_createSkyResource();
}

const PSSG::PElement* dreNightDayManager::getElement() const { return &s_element; }

bool dreNightDayManager::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// ---- Life cycle ---------------------------------------------------------------------------

void dreNightDayManager::addResources(urmResourceContext* context)
{
    // Without a context nothing is requested. The results of the single requests are ignored, so
    // one that fails does not keep the others from being made.
    if (context == nullptr)
        return;
    for (const dreFullscreenPass& pass : m_skyPasses)
        (void)pass.bindResources(*context);
    (void)context->addResource(CommonCore::tvFileNameRef(c_transparentTextureFile));
}

// Nothing to do at this point: the cloud textures are looked up when a level's properties are
// attached.
void dreNightDayManager::onResourcesLoaded() {}

void dreNightDayManager::initOnMainThread(PSSG::PRenderInterface* device)
{
    // The cast is not checked, so the device passed in must be the DX11 one.
    auto* dx11 = static_cast<PSSG::PDX11RenderDevice*>(device);
    for (dreFullscreenPass& pass : m_skyPasses)
        (void)pass.init(dx11);
}

// ---- Level --------------------------------------------------------------------------------

void dreNightDayManager::attachProperties(wgaNightDayProperties* properties, uint32_t levelId)
{
    // Must be set before onNewGraphicModel below, which finds the database through it. Null
    // properties detach the level.
    m_properties = properties;
    // setCloudSlot compares its level against this id; it is 0 while nothing is attached.
    m_levelId = properties != nullptr ? levelId : 0;
    m_activeCloudSlot = 0;
    // Forces a layer switch on the first update of the new level, even if it asks for the same
    // slice number as the last one.
    m_appliedCloudSlice = -1;
    std::fill(std::begin(m_cloudShadowOffset), std::end(m_cloudShadowOffset), 0.0f);
    // Links the new level's anchors, or just clears the old ones when the properties are null.
    onNewGraphicModel();
    if (properties != nullptr)
        rebuildCloudTextures(false);
}

void dreNightDayManager::attachLevel(wgaLevel* level)
{
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    PSSG::PObject* object = database != nullptr ? database->link("NightDayProperties") : nullptr;
    // The object is found by name alone, so its type is checked before the cast. A missing level,
    // database or object, or one of another type, ends up as a detach.
    wgaNightDayProperties* properties = object != nullptr && object->isTypeOf(&wgaNightDayProperties::s_element)
                                            ? static_cast<wgaNightDayProperties*>(object)
                                            : nullptr;
    attachProperties(properties, level != nullptr ? level->getID() : 0);
}

void dreNightDayManager::onNewGraphicModel()
{
    // Cleared before any early return, so that a lookup that finds nothing leaves null and not an
    // object of the previous level.
    m_worldCenter = nullptr;
    m_sun = nullptr;
    m_moon = nullptr;
    PSSG::PDatabase* database = m_properties != nullptr ? m_properties->getDatabase() : nullptr;
    if (database == nullptr)
        return;
    PSSG::PObject* centre = database->link(c_worldCenterName);
    // An entity is required here because updateLightNodes reads the position from its global
    // matrix.
    if (centre != nullptr && centre->isTypeOf(&wacEntity::s_element))
        m_worldCenter = static_cast<wacEntity*>(centre);
    PSSG::PLightNode* lights[2] = {};
    const char* names[2] = {c_sunName, c_moonName};
    for (uint32_t i = 0; i < 2; ++i)
    {
        PSSG::PObject* object = database->link(names[i]);
        // An object of the right name but another type is treated like a missing one, and its
        // pointer stays null.
        if (object == nullptr || !object->isTypeOf(&PSSG::PLightNode::s_element))
            continue;
        lights[i] = static_cast<PSSG::PLightNode*>(object);
        lights[i]->m_nightDayChannel = 0;
    }
    m_sun = lights[0];
    m_moon = lights[1];
    // The flags tell through the properties which anchors were found; update links again every
    // frame, so they are refreshed each time.
    m_properties->m_worldCenterFound = m_worldCenter != nullptr;
    m_properties->m_sunFound = m_sun != nullptr;
    m_properties->m_moonFound = m_moon != nullptr;
}

void dreNightDayManager::onEngineEvent(const tviEvent& event)
{
    // Handles the level events first and leaves; what follows the switch deals with editor changes
    // only.
    if (event.category == WGA_EVENT_CATEGORY_LEVEL)
    {
        switch (event.id)
        {
        case wgaLevel::EVENT_ACTIVATED:
        case wgaLevel::EVENT_OVERRIDE_ACTIVATED:
            // An activation without a subject is ignored and the attached level stays.
            if (event.subject != nullptr)
                attachLevel(static_cast<wgaLevel*>(event.subject));
            break;
        case wgaLevel::EVENT_DEACTIVATED:
            attachProperties(nullptr, 0);
            break;
        case wgaLevel::EVENT_OVERRIDE_DEACTIVATED:
        {
            // When an override ends, the manager goes back to the current level. The lock stays
            // held while attachLevel reads from it.
            wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
            attachLevel(lock.getLevel());
            break;
        }
        default:
            break;
        }
        // Returning here keeps a level event's payload from being taken for a changed object
        // below.
        return;
    }
    // The editor moved or replaced one of the sky's anchors.
    // The object changed travels as the event's second payload.
    const void* object = event.data;
    // The object is compared by address only and never read, as it may be on its way out. The null
    // check matters: an anchor that was not found is null too and would match an empty payload.
    if (event.category == WGA_EVENT_CATEGORY_APPLICATION && event.id == WGA_EVENT_OBJECT_REMOVED &&
        CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor && object != nullptr &&
        (object == m_worldCenter || object == m_sun || object == m_moon))
        onNewGraphicModel();
}

// ---- Pure steps -----------------------------------------------------------------------------

void dreNightDayManager::s_dayDirection(float dayAngle, float noonAngle, float azimuth, float out[4])
{
    // (1, 0, 0) Rz(day): the first row of Rz.
    float x = std::cos(dayAngle);
    // Worked case: progress 0.5 gives a day angle of minus half a turn, so x = -1 and y = 0. A
    // noon angle of 60 then gives x = -0.5 and z = 0.866, the highest point of the course;
    // progress 0 gives z = -0.866, the lowest.
    float y = std::sin(dayAngle);
    float z = 0.0f;
    // Ry(noon), rows (cos, 0, -sin), (0, 1, 0), (sin, 0, cos).
    const float b = noonAngle * c_degreesToRadians;
    // Held in a separate variable because the next line still needs the untilted x.
    const float tiltedX = x * std::cos(b) + z * std::sin(b);
    z = -x * std::sin(b) + z * std::cos(b);
    x = tiltedX;
    // Rz(azimuth), rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1).
    const float c = azimuth * c_degreesToRadians;
    // Turns the whole course around the vertical axis; the height z is left as it is.
    out[0] = x * std::cos(c) - y * std::sin(c);
    out[1] = x * std::sin(c) + y * std::cos(c);
    out[2] = z;
    out[3] = 1.0f;
}

// Holds the angle still for the first 80 percent of a step and glides to the next holding value
// over the rest, so that there is no jump.
float dreNightDayManager::s_steppedAngle(float angle)
{
    // In degrees with a step of 2: for -20.4, c is -1.4, the glide is 1 and the result is held at
    // -19. For -20.8, c is -1.8, the glide is 0.5 and the result is -19.9.
    const float c = std::fmod(angle + 0.5f * c_lightAngleStep, c_lightAngleStep);
    // d is 1 while c is within four fifths of a step and falls to 0 at the step's end, where the
    // result meets the unstepped angle.
    const float d = std::min(1.0f, 5.0f * (1.0f - std::fabs(c) / c_lightAngleStep));
    const float glide = d * d * d * (d * (6.0f * d - 15.0f) + 10.0f);
    return angle - glide * c;
}

// Raises only the height and keeps the horizontal part, so the compass direction stays the same.
// The result is no longer of unit length; s_lightMatrix normalizes it.
void dreNightDayManager::s_clampElevation(float v[3], float minElevation)
{
    const float horizontal = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // A vertical vector has no slope to compare and is left unchanged, which also avoids a
    // division by 0.
    if (!(horizontal > 0.0f))
        return;
    const float slope = std::tan(minElevation * c_degreesToRadians);
    // With a minimum of 45 degrees the slope is 1: (1, 0, 0.1) becomes (1, 0, 1), and so does a
    // sun below the horizon such as (1, 0, -0.5).
    if (slope > v[2] / horizontal)
        v[2] = horizontal * slope;
}

// Expects t within 0 to 1, which update ensures. The curves of methods 0 to 3 all run from 0 to 1;
// for t = 0.25 they give 0.25, 0.156, 0.104 and 0.071, each starting more gently than the one
// before.
float dreNightDayManager::s_easeCloudBlend(float t, int32_t method)
{
    switch (method)
    {
    case 0:
        return t;
    case 1:
        return t * t * (3.0f - 2.0f * t);
    case 2:
        return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
    case 3:
        return t * t * t * t * (t * (t * (-20.0f * t + 70.0f) - 84.0f) + 35.0f);
    default:
        // Any other method cuts over at once: the new layer is full as soon as time has moved past
        // the start.
        return t > 0.0f ? 1.0f : 0.0f;
    }
}

// ---- Per frame ------------------------------------------------------------------------------

void dreNightDayManager::update(const wcoClock& clock)
{
    // Without properties the sky is left alone, but the render constants are still written below
    // with the last known light direction.
    wgaNightDayProperties* properties = m_properties;
    if (properties != nullptr)
    {
        const double realTime = clock.getRealTime();
        // The level's objects come and go while it runs (streamed, replaced
        // by the editor, deleted by the game): linked again every frame, the
        // sky's anchors are never objects that are gone.
        onNewGraphicModel();
        // The editor's request to load every cloud texture again.
        if (properties->m_loadAllTextures && CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor)
        {
            // The rebuild also resets the applied slice, so the switch just below binds the fresh
            // textures in this same frame.
            rebuildCloudTextures(true);
            properties->m_loadAllTextures = false;
        }
        // A new incoming slice switches the layers once (the switch records
        // the slice it applied).
        if (properties->m_cloudSlice[0] != m_appliedCloudSlice)
            switchCloudLayers(realTime);
        // Placed after the switch so that it overrides the start time just set. A start of 0 makes
        // the elapsed time the whole real time, which ends the fade once the clock has passed the
        // transition time.
        if (m_resetCloudTransition)
            m_cloudTransitionStart = 0.0;

        // The cross-fade of the two cloud layers runs on real time, so that
        // it ends while the game is paused too.
        const float transitionTime = properties->m_cloudTransitionTime[0];
        // A transition time of 0 means no fade: the new layer is complete at once, and the
        // division is avoided.
        float t = 1.0f;
        if (transitionTime != 0.0f)
            t = std::clamp(float((realTime - m_cloudTransitionStart) / double(transitionTime)), 0.0f, 1.0f);
        // The clamp lets a not-a-number value through, so it is caught here and treated as a
        // finished fade.
        if (!(t == t))
            t = 1.0f;
        const float blend = s_easeCloudBlend(t, properties->m_smoothMethod);
        // renderSky reads this value to decide whether the outgoing layer still has to be drawn.
        properties->m_cloudTransition = blend;

        // Kept in the manager because writeRenderConstants also runs when no properties are
        // attached.
        m_cycleProgress = properties->m_cycleProgress;
        float sun[4];
        float moon[4];
        // The minus sign sets the sense of rotation: a progress of 0.25 is a day angle of -90
        // degrees.
        s_dayDirection(-c_twoPi * properties->m_cycleProgress, properties->m_sunAngleAtNoon,
                       properties->m_sunAzimuthAngle, sun);
        s_dayDirection(-c_twoPi * properties->m_moonProgress, properties->m_moonAngleAtMidnight,
                       properties->m_moonAzimuthAngle, moon);
        setSkyParameters(sun, moon, blend);

        // The direction given to the render constants and to the screen projection is that of the
        // light that carries the shadow cascade.
        const float* light = properties->m_forceMoonCascade ? moon : sun;
        normalize3(light, m_lightDirection);
        m_lightDirection[3] = 1.0f;
        // The fourth component is scaled along with the rest; computeSunScreenPosition uses only
        // the first three.
        for (uint32_t i = 0; i < 4; ++i)
            m_lightFarPosition[i] = m_lightDirection[i] * c_farSunDistance;

        // Gets the smooth directions; stepping is applied to its own copies, after the sky
        // parameters have been set from the smooth ones.
        updateLightNodes(sun, moon);
        // Driven by game time, unlike the cross-fade above.
        updateCloudShadows(float(clock.getGameDelta()));
    }
    // The request lasts for one update and is dropped even when no properties are attached.
    m_resetCloudTransition = false;
    writeRenderConstants();
}

void dreNightDayManager::setSkyParameters(const float sun[4], const float moon[4], float blend)
{
    // Dereferenced without a check: this method, updateLightNodes and updateCloudShadows may only
    // run while properties are attached, which update makes sure of.
    const wgaNightDayProperties& p = *m_properties;
    float sunDirection[3];
    normalize3(sun, sunDirection);
    float moonDirection[3];
    normalize3(moon, moonDirection);
    // The moon disc's axes: across the moon's direction, the first one level.
    float planX[3];
    float planY[3];
    s_moonDiscAxes(moonDirection, planX, planY);
    // The sky turns with the sun: an azimuth of 90 degrees at progress 0.25 gives a rotation of 0.
    const float skyRotation = p.m_sunAzimuthAngle * c_degreesToRadians - c_twoPi * p.m_cycleProgress;

    // Both passes get the same sun, moon and night sky, as either may be drawn; only the cloud
    // values at the end depend on the layer.
    for (uint32_t layer = 0; layer < 2; ++layer)
    {
        dreFullscreenPass& pass = m_skyPasses[layer];
        setVector(pass, "g_sunDir", sunDirection[0], sunDirection[1], sunDirection[2], 0.0f);
        // The colour's fourth component carries the intensity, and a negative intensity counts as
        // 0.
        setVector(pass, "g_sunColor", p.m_sunLightColour[0], p.m_sunLightColour[1], p.m_sunLightColour[2],
                  std::max(p.m_sunLightIntensity, 0.0f) * c_luminanceScale);
        setVector(pass, "g_sunCoronaColor", p.m_sunCoronaColour[0], p.m_sunCoronaColour[1], p.m_sunCoronaColour[2],
                  p.m_sunCoronaMultiplier);
        // The corona angles are passed as cosines. The moon size is a divisor and has to be other
        // than 0; a size of 10 gives 1 / 0.87, about 1.15.
        setVector(pass, "g_sunMoonCoronaParams", std::cos(p.m_sunCoronaAngle * c_degreesToRadians),
                  std::cos(p.m_moonCoronaAngle * c_degreesToRadians), 1.0f / (p.m_moonSize * c_moonSizeScale), 0.0f);
        setVector(pass, "g_moonDir", moonDirection[0], moonDirection[1], moonDirection[2], 0.0f);
        setVector(pass, "g_moonColor", p.m_moonColour[0], p.m_moonColour[1], p.m_moonColour[2],
                  p.m_moonLuminance * c_luminanceScale);
        setVector(pass, "g_moonCoronaColor", p.m_moonCoronaColour[0], p.m_moonCoronaColour[1], p.m_moonCoronaColour[2],
                  p.m_moonCoronaMultiplier * c_luminanceScale);
        setVector(pass, "g_moonPlanX", planX[0], planX[1], planX[2], 0.0f);
        setVector(pass, "g_moonPlanY", planY[0], planY[1], planY[2], 0.0f);
        pass.setTexture("g_textureMoonMask", p.getTexture(wgaNightDayProperties::TEXTURE_MOON_MASK));
        pass.setTexture("g_textureSkyNightTop", p.getTexture(wgaNightDayProperties::TEXTURE_NIGHT_SKY_TOP));
        pass.setTexture("g_textureSkyNightPano", p.getTexture(wgaNightDayProperties::TEXTURE_NIGHT_SKY_PANORAMA));

        const float* rotation = p.m_cloudRotation[layer];
        const float offset = skyRotation - c_threeQuarterPi;
        // Desaturation is stored in percent. The mask cutoff is passed as its reciprocal, so it
        // must not be 0.
        setVector(pass, "g_cloudParams", p.m_cloudContrast[layer], p.m_cloudDesaturation[layer] / 100.0f,
                  1.0f / p.m_cloudMaskCutoff[layer], p.m_cloudMaskMax[layer]);
        // The three cloud rotations are in degrees and are added to the turning sky; the last
        // component is the sky's rotation without the cloud layers' offset.
        setVector(pass, "g_skyRotation", rotation[0] * c_degreesToRadians + offset,
                  rotation[1] * c_degreesToRadians + offset, rotation[2] * c_degreesToRadians + offset, skyRotation);
        // The weights of the two layers add up to 1: at a blend of 0.25 the incoming layer has
        // 0.25 and the outgoing one 0.75.
        setVector(pass, "g_skyParams", layer == 0 ? blend : 1.0f - blend,
                  p.m_cloudMultiplier[layer] * p.m_skyLuminanceMultiplier, p.m_starsLuminance * c_luminanceScale,
                  p.m_cloudHorizonBias[layer]);
    }
}

// Builds a light's placement from its direction: rows for side, up and back, then the position.
// For v = (1, 0, 0), a centre at the origin and distance 10, side is +Y, up is +Z and the position
// is (10, 0, 0).
PSSG::PMatrix4 dreNightDayManager::s_lightMatrix(const float v[3], const float centre[3], float distance)
{
    // The view's third axis points back from the centre at the light.
    float back[3];
    normalize3(v, back);
    // A null direction becomes straight up, so the matrix always has usable axes.
    if (isNull3(back))
        back[2] = 1.0f;
    float side[3];
    float up[3];
    const float zUp[3] = {0.0f, 0.0f, 1.0f};
    const float yUp[3] = {0.0f, 1.0f, 0.0f};
    cross3(zUp, back, side);
    // With the light exactly overhead, up and back are parallel and their product is null; +Y then
    // gives +X as the side axis.
    if (isNull3(side))
        cross3(yUp, back, side);
    // Needed because the product's length is the sine of the angle between its inputs. Up needs no
    // such step, being the product of two perpendicular unit vectors.
    normalize3(side, side);
    cross3(back, side, up);
    PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
    matrix.m_rows[0] = {side[0], side[1], side[2], 0.0f};
    matrix.m_rows[1] = {up[0], up[1], up[2], 0.0f};
    matrix.m_rows[2] = {back[0], back[1], back[2], 0.0f};
    matrix.m_rows[3] = {centre[0] + back[0] * distance, centre[1] + back[1] * distance, centre[2] + back[2] * distance,
                        1.0f};
    return matrix;
}

void dreNightDayManager::s_moonDiscAxes(const float m[3], float x[3], float y[3])
{
    // For a moon at (1, 0, 0) the first axis is (0, -1, 0) and the second (0, 0, 1), so the disc
    // stands upright. The second follows from the first, so the order is fixed.
    horizontalAxis(m, x);
    cross3(x, m, y);
}

void dreNightDayManager::placeLight(PSSG::PLightNode& light, const float v[3], const float centre[3]) const
{
    // Half the attenuation as distance puts the centre in the middle of the light's range.
    light.setLocalMatrix(s_lightMatrix(v, centre, 0.5f * light.m_attenuation));
    // Updated at once because updateLightNodes reads the global matrix right after the first
    // placement of the sun.
    light.updateGlobalMatrix();
}

void dreNightDayManager::updateLightNodes(const float sun[4], const float moon[4])
{
    const wgaNightDayProperties& p = *m_properties;
    float sunLight[4] = {sun[0], sun[1], sun[2], sun[3]};
    float moonLight[4] = {moon[0], moon[1], moon[2], moon[3]};
    // Stepped, the light nodes (and so the shadows) move by whole steps;
    // the sky keeps its smooth course.
    if (m_steppedLightAngle)
    {
        // Only the day angle is stepped; the noon and azimuth angles are used as they are, so
        // changing them still moves the lights smoothly.
        s_dayDirection(s_steppedAngle(-c_twoPi * p.m_cycleProgress), p.m_sunAngleAtNoon, p.m_sunAzimuthAngle, sunLight);
        s_dayDirection(s_steppedAngle(-c_twoPi * p.m_moonProgress), p.m_moonAngleAtMidnight, p.m_moonAzimuthAngle,
                       moonLight);
    }
    float centre[3] = {};
    // Without a world centre the lights are placed around the origin.
    if (m_worldCenter != nullptr)
    {
        const PSSG::PVector4 position = m_worldCenter->getGlobalMatrix().m_rows[3];
        centre[0] = position.x;
        centre[1] = position.y;
        centre[2] = position.z;
    }
    if (m_sun != nullptr)
    {
        // The shadow map is made from a sun at least the minimum elevation
        // high; the light itself keeps its real direction.
        float raised[3] = {sunLight[0], sunLight[1], sunLight[2]};
        s_clampElevation(raised, m_minLightElevation);
        // The sun is placed twice. The raised placement exists just long enough to copy its matrix
        // for the shadows, and the second call puts the light where it belongs; swapped, the light
        // would stay raised.
        placeLight(*m_sun, raised, centre);
        m_sun->m_customShadowMatrix = m_sun->getGlobalMatrix();
        m_sun->m_hasCustomShadowMatrix = true;
        placeLight(*m_sun, sunLight, centre);
        m_sun->setIntensity(std::max(p.m_sunLightIntensity, 0.0f));
        std::copy_n(p.m_sunLightColour, 3, m_sun->m_color);
        // The cascade belongs to either the sun or the moon, never to both: the two flags are set
        // from the same switch in opposite ways.
        m_sun->m_isCascaded = !p.m_forceMoonCascade;
    }
    if (m_moon != nullptr)
    {
        // The moon is placed once with its real direction; no minimum elevation and no separate
        // shadow matrix apply to it.
        placeLight(*m_moon, moonLight, centre);
        m_moon->setIntensity(std::max(p.m_moonIntensity, 0.0f));
        std::copy_n(p.m_moonLightColour, 3, m_moon->m_color);
        m_moon->m_isCascaded = p.m_forceMoonCascade;
    }
}

void dreNightDayManager::updateCloudShadows(float gameDelta)
{
    const wgaNightDayProperties& p = *m_properties;
    const float tiling = p.m_cloudShadowTiling;
    // A tiling of 5 stands for 500 world units, so the scale is 0.002. A tiling of 0 gives scale 0
    // and no scrolling instead of a division by 0.
    const float scale = tiling != 0.0f ? 1.0f / (tiling * c_cloudShadowTilingUnit) : 0.0f;
    const float speed = tiling != 0.0f ? p.m_cloudShadowSpeed / tiling : 0.0f;
    // Both axes scroll alike; the fraction keeps the sum's sign.
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Keeping just the fraction stops the sum from growing until small steps are lost: 0.9 +
        // 0.3 becomes 0.2, and -0.9 - 0.3 becomes -0.2.
        const float offset = std::fmod(m_cloudShadowOffset[i] + gameDelta * speed, 1.0f);
        // The offset feeds into the next frame's sum, so a single not-a-number value would
        // otherwise stay for good.
        m_cloudShadowOffset[i] = offset == offset ? offset : 0.0f;
    }
    dreDeferredRenderer* renderer = deferredRenderer();
    // Checked after the scrolling, so the offset keeps advancing while there is no renderer.
    if (renderer == nullptr)
        return;
    const float settings[4] = {scale, p.m_cloudShadowMin, p.m_cloudShadowMax, 1.0f - p.m_cloudShadowValue};
    // Each global is looked up and checked by itself, so one that is missing does not hold back
    // the others.
    if (PSSG::PShaderParameterGlobal* global = renderer->getGlobalParameter(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK))
        global->setTexture(p.getTexture(wgaNightDayProperties::TEXTURE_CLOUD_SHADOW));
    if (PSSG::PShaderParameterGlobal* global =
            renderer->getGlobalParameter(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK_SETTINGS))
        global->setVector4(settings);
    // The loop above changes only the first two components; attachProperties has set the whole
    // array to 0.
    if (PSSG::PShaderParameterGlobal* global =
            renderer->getGlobalParameter(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK_UV_BIAS))
        global->setVector4(m_cloudShadowOffset);
}

void dreNightDayManager::writeRenderConstants() const
{
    const dreRenderManager* manager = dreRenderManager::s_instance;
    // With no render manager there is nowhere to write, and the values stay in the members for the
    // next update.
    if (manager == nullptr)
        return;
    float* constants = const_cast<dreRenderManager*>(manager)->getRenderConstants().sunDirectionAndCycle;
    constants[0] = m_lightDirection[0];
    constants[1] = m_lightDirection[1];
    constants[2] = m_lightDirection[2];
    constants[3] = m_cycleProgress;
}

void dreNightDayManager::computeSunScreenPosition(const PSSG::PMatrix4& viewProjection)
{
    const PSSG::PVector4* rows = viewProjection.m_rows;
    const float* far = m_lightFarPosition;
    // The matrix's translation row is left out, so the point is treated as a pure direction and
    // the camera's position does not shift the sun.
    const float x = far[0] * rows[0].x + far[1] * rows[1].x + far[2] * rows[2].x;
    const float y = far[0] * rows[0].y + far[1] * rows[1].y + far[2] * rows[2].y;
    const float z = far[0] * rows[0].z + far[1] * rows[1].z + far[2] * rows[2].z;
    const float w = far[0] * rows[0].w + far[1] * rows[1].w + far[2] * rows[2].w;
    // A sun in the camera's plane (w 0) has no place on the screen: the
    // centre with depth 0 instead of infinite values.
    const float inverse = w != 0.0f ? 1.0f / w : 0.0f;
    // Maps -1 to 1 onto 0 to 1 and turns y around so that it grows downwards: 0.5 in both axes
    // after the division becomes 0.75 and 0.25.
    m_sunScreenPosition[0] = 0.5f + 0.5f * x * inverse;
    m_sunScreenPosition[1] = 0.5f - 0.5f * y * inverse;
    m_sunScreenPosition[2] = z * inverse;
    // Stored undivided because the division hides its sign, which differs between the two sides of
    // the camera's plane.
    m_sunScreenPosition[3] = w;
}

// Relies on update having set the passes' parameters and textures for this frame; it changes no
// state of the sky itself.
void dreNightDayManager::renderSky(PSSG::PRenderContext*, const PSSG::PCameraSet& views, float)
{
    if (m_properties == nullptr)
        return;
    const PSSG::PViewRecord record = PSSG::makeViewRecord(views);
    m_skyPasses[0].draw(&record);
    // At a blend of 1 the outgoing layer's weight is 0, so its pass is skipped.
    if (m_properties->m_cloudTransition < 1.0f)
        m_skyPasses[1].draw(&record);
}

} // namespace Tarvel
