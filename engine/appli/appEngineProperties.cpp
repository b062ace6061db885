// appEngineProperties.cpp
// The property table of the engine service interface: the engine settings
// the gameplay library and the debug tools read and write by name, each a
// getter and a setter on a value of one type. Most of them are operations of
// the application object. Main thread.
#include "engine/appli/PSampleApplication.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayvideo/dviVideoPlayer.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The debug view flags, one property per bit.
struct appFlagProperty
{
    const char* m_name;
    // The number of the bit, not a mask.
    uint32_t m_bit;
};
// Names are compared whole and with case, group prefix included; the doubled backslash is a single
// one in the name. The bool functions search this table before c_boolProperties, so a name present
// in both would be answered from here.
constexpr appFlagProperty c_flagProperties[] = {
    {"VIEWDEBUG\\DebugDrawEnable", 0},
    {"VIEWDEBUG\\DebugDrawText", 2},
    {"VIEWDEBUG\\DebugDrawInFrontOfEverything", 3},
    {"VIEWDEBUG\\LightRange", 4},
    {"VIEWDEBUG\\ShadowCastingLights", 5},
    {"PHYSICDEBUG\\PhysicCapsules", 6},
    {"VIEWDEBUG\\LinkStreamingZonesToTriggers", 7},
    {"VIEWDEBUG\\LinkStreamingZonesToObjects", 8},
    {"VIEWDEBUG\\AllShadowCastingLights", 9},
    {"VIEWDEBUG\\DrawPolygonShapeParts", 14},
    {"VIEWDEBUG\\ShowVisibleLights", 15},
    {"VIEWDEBUG\\ShowVisibleParticles", 17},
};

// The other bool properties.
struct appBoolProperty
{
    const char* m_name;
    // Plain function pointers, which the captureless lambdas below convert to. They take the
    // application by reference, so callers must have checked m_application for null first.
    bool (*m_get)(PSampleApplication&);
    void (*m_set)(PSampleApplication&, bool);
};
// A setter may ignore its value: the entries whose getter is a constant false are triggers, and
// writing false sets them off just like true.
constexpr appBoolProperty c_boolProperties[] = {
    {"VIEWDEBUG\\SplitDistances", [](PSampleApplication& a) { return a.getSplitDistances(); },
     [](PSampleApplication& a, bool v) { a.setSplitDistances(v); }},
    {"GAME\\EnableStreaming", [](PSampleApplication& a) { return a.getStreamingEnabled(); },
     [](PSampleApplication& a, bool v) { a.setStreamingEnabled(v); }},
    {"RENDER\\DebugVideo", [](PSampleApplication&) { return false; },
     [](PSampleApplication&, bool)
     {
         // The result of playVideo() is dropped, so setBoolProperty() returns true even when the
         // video does not play.
         if (appTarvelInterface* engine = appTarvelInterface::s_getInstance())
             engine->playVideo("video_01", "video_01");
     }},
    {"RENDER\\EnableOcclusionCulling", [](PSampleApplication& a) { return a.getOcclusionCullingEnabled(); },
     [](PSampleApplication& a, bool v) { a.setOcclusionCullingEnabled(v); }},
    {"RENDER\\WaitRenderToEndFrame", [](PSampleApplication& a) { return a.getWaitRenderToEndFrame(); },
     [](PSampleApplication& a, bool v) { a.setWaitRenderToEndFrame(v); }},
    {"RENDER\\WaitFullAnimateBeforeRender", [](PSampleApplication& a) { return a.getWaitFullAnimateBeforeRender(); },
     [](PSampleApplication& a, bool v) { a.setWaitFullAnimateBeforeRender(v); }},
    {"DEBUG\\DebugFastMode", [](PSampleApplication& a) { return a.getDebugFastMode(); },
     [](PSampleApplication& a, bool v) { a.setDebugFastMode(v); }},
    {"DEBUG\\EnableLogsAndErrors", [](PSampleApplication& a) { return a.getLogsAndErrorsEnabled(); },
     [](PSampleApplication& a, bool v) { a.setLogsAndErrorsEnabled(v); }},
    // Deliberate faults for testing the crash reports: any write causes them.
    {"DEBUG\\ForceSleep", [](PSampleApplication&) { return false; },
     [](PSampleApplication& a, bool) { a.forceDebugFault(PSampleApplication::DEBUG_FAULT_SLEEP); }},
    {"DEBUG\\ForceMemoryCrash", [](PSampleApplication&) { return false; },
     [](PSampleApplication& a, bool) { a.forceDebugFault(PSampleApplication::DEBUG_FAULT_MEMORY); }},
    {"DEBUG\\ForceCrash", [](PSampleApplication&) { return false; },
     [](PSampleApplication& a, bool) { a.forceDebugFault(PSampleApplication::DEBUG_FAULT_CRASH); }},
    {"DEBUG\\ForceCrashFullDump", [](PSampleApplication&) { return false; },
     [](PSampleApplication& a, bool) { a.forceDebugFault(PSampleApplication::DEBUG_FAULT_CRASH_FULL_DUMP); }},
    {"DEBUG\\WatchdogStarted", [](PSampleApplication& a) { return a.isWatchdogStarted(); },
     [](PSampleApplication& a, bool v)
     {
         // Only false has an effect. Writing true is accepted but does not start the watchdog.
         if (!v)
             a.stopWatchdog();
     }},
};

// The camera's projection values; the aspect is read-only.
struct appFloatProperty
{
    const char* m_name;
    // Read only when m_parameter is negative, and must not be null then; entries with an index
    // leave it null.
    float PSSG::PCameraProjection::*m_field;
    int32_t m_parameter; // index into m_parameters, or -1 for m_field
    // False makes setFloatProperty() refuse the name while getFloatProperty() still answers it.
    bool m_writable;
};
// The two planes are members of their own in the projection, while aspect and field of view are
// elements of its m_parameters array; hence the two ways to address a value.
const appFloatProperty c_floatProperties[] = {
    {"VIEW\\NearPlane", &PSSG::PCameraProjection::m_nearPlane, -1, true},
    {"VIEW\\FarPlane", &PSSG::PCameraProjection::m_farPlane, -1, true},
    {"VIEW\\Aspect", nullptr, PSSG::PCameraProjection::c_aspect, false},
    {"VIEW\\FOV", nullptr, PSSG::PCameraProjection::c_fov, true},
};

struct appIntProperty
{
    const char* m_name;
    int32_t (*m_get)(PSampleApplication&);
    void (*m_set)(PSampleApplication&, int32_t);
};
// Languages are passed as indices. A new int property of the application needs only an entry here,
// since both int functions search this table.
constexpr appIntProperty c_intProperties[] = {
    {"OPTION\\TextLanguage", [](PSampleApplication& a) { return a.getTextLanguageIndex(); },
     [](PSampleApplication& a, int32_t v) { a.setTextLanguageIndex(v); }},
    {"OPTION\\VoiceLanguage", [](PSampleApplication& a) { return a.getVoiceLanguageIndex(); },
     [](PSampleApplication& a, int32_t v) { a.setVoiceLanguageIndex(v); }},
};

// A linear search that returns the first match, or null for an unknown or null name. The result
// points into the table itself, which is static, so it stays valid.
template <typename T, size_t N>
const T* findProperty(const T (&table)[N], const char* name)
{
    for (const T& property : table)
    {
        if (name != nullptr && std::strcmp(property.m_name, name) == 0)
            return &property;
    }
    return nullptr;
}

// Returns a reference so that reading and writing share one lookup: "VIEW\\FOV" leads to
// m_parameters[c_fov], "VIEW\\NearPlane" to m_nearPlane. It does not look at m_writable; the
// setter has to do that before it assigns.
float& projectionValue(PSSG::PCameraProjection& projection, const appFloatProperty& property)
{
    return property.m_parameter >= 0 ? projection.m_parameters[property.m_parameter] : projection.*(property.m_field);
}

// The renderer's switches go to the render manager; without one they are
// not answered.
dreRenderManager* renderManager() { return dreRenderManager::s_instance; }
// Fetched again on each call, as the manager may not exist yet; a null one is passed over and the
// search goes on.
danAnimationManager* animationManager() { return danAnimationManager::s_instance; }
} // namespace

// Asks the render manager first, then the debug view flags, then the bool table; the first that
// knows the name answers. False means that nobody knew the name or that there is no application to
// ask. The animation manager has no part in bool properties.
bool appTarvelInterface::getBoolProperty(const char* name, bool& value)
{
    // Comes before the application check, so the renderer's switches work without an application,
    // and a switch hides a property of the same name in the tables below.
    if (dreRenderManager* render = renderManager(); render != nullptr && render->getBoolSwitch(name, value))
        return true;
    if (m_application == nullptr)
        return false;
    if (const appFlagProperty* flag = findProperty(c_flagProperties, name))
    {
        value = m_application->getDebugViewFlag(flag->m_bit);
        return true;
    }
    const appBoolProperty* property = findProperty(c_boolProperties, name);
    if (property == nullptr)
        return false;
    value = property->m_get(*m_application);
    return true;
}

// Searches in the same order as getBoolProperty(). A change to the order belongs in both, or a
// name could be read from one place and written to another.
bool appTarvelInterface::setBoolProperty(const char* name, bool value)
{
    if (dreRenderManager* render = renderManager(); render != nullptr && render->setBoolSwitch(name, value))
        return true;
    if (m_application == nullptr)
        return false;
    if (const appFlagProperty* flag = findProperty(c_flagProperties, name))
    {
        m_application->setDebugViewFlag(flag->m_bit, value);
        return true;
    }
    const appBoolProperty* property = findProperty(c_boolProperties, name);
    if (property == nullptr)
        return false;
    property->m_set(*m_application, value);
    // True says that the name was found, not that the value was taken over: writing true to
    // "DEBUG\\WatchdogStarted" also ends here.
    return true;
}

// The render manager is asked first, then the animation manager, and last the camera's projection
// through c_floatProperties.
bool appTarvelInterface::getFloatProperty(const char* name, float& value)
{
    if (dreRenderManager* render = renderManager(); render != nullptr && render->getFloatSwitch(name, value))
        return true;
    if (danAnimationManager* animation = animationManager();
        animation != nullptr && animation->getFloatSetting(name, value))
        return true;
    const appFloatProperty* property = findProperty(c_floatProperties, name);
    // A missing application gives a null camera, so the single check below covers both.
    PSSG::PCameraNode* camera = m_application != nullptr ? m_application->getCameraNode(nullptr) : nullptr;
    if (property == nullptr || camera == nullptr)
        return false;
    value = projectionValue(camera->getProjection(), *property);
    return true;
}

// The two managers get the value first, as in getFloatProperty(); only a name that neither accepts
// reaches the camera.
bool appTarvelInterface::setFloatProperty(const char* name, float value)
{
    if (dreRenderManager* render = renderManager(); render != nullptr && render->setFloatSwitch(name, value))
        return true;
    if (danAnimationManager* animation = animationManager();
        animation != nullptr && animation->setFloatSetting(name, value))
        return true;
    const appFloatProperty* property = findProperty(c_floatProperties, name);
    PSSG::PCameraNode* camera = m_application != nullptr ? m_application->getCameraNode(nullptr) : nullptr;
    // Writing the read-only aspect returns false, which the caller cannot tell from an unknown
    // name.
    if (property == nullptr || camera == nullptr || !property->m_writable)
        return false;
    projectionValue(camera->getProjection(), *property) = value;
    // The line above changes only the stored number, so the camera is told to update its
    // projection after each write.
    camera->updateProjection();
    return true;
}

// The same chain as for floats, but the last stop is the application's own settings, so no camera
// is needed.
bool appTarvelInterface::getIntProperty(const char* name, int32_t& value)
{
    if (dreRenderManager* render = renderManager(); render != nullptr && render->getIntSwitch(name, value))
        return true;
    if (danAnimationManager* animation = animationManager();
        animation != nullptr && animation->getIntSetting(name, value))
        return true;
    const appIntProperty* property = findProperty(c_intProperties, name);
    // Both checks are needed before the call below, which dereferences the two pointers.
    if (property == nullptr || m_application == nullptr)
        return false;
    value = property->m_get(*m_application);
    return true;
}

// Returns true once an owner for the name is found; the application's setters return nothing, so a
// value they turn down would not show here.
bool appTarvelInterface::setIntProperty(const char* name, int32_t value)
{
    if (dreRenderManager* render = renderManager(); render != nullptr && render->setIntSwitch(name, value))
        return true;
    if (danAnimationManager* animation = animationManager();
        animation != nullptr && animation->setIntSetting(name, value))
        return true;
    const appIntProperty* property = findProperty(c_intProperties, name);
    if (property == nullptr || m_application == nullptr)
        return false;
    property->m_set(*m_application, value);
    return true;
}

// Keeps one video at a time: the previous player is deleted before the new one is created, even if
// the new video then fails to play. After the call m_video is either a player whose play()
// succeeded or null. Unlike the splash step, it passes the name on without a folder in front and
// gives the player no camera.
bool appTarvelInterface::playVideo(const char* name, const char* soundTrack)
{
    delete m_video;
    m_video = dviVideoPlayer::s_create();
    // The application is needed for its render device. A null sound track is passed on as an empty
    // string, as the splash video step does.
    if (m_video != nullptr && m_application != nullptr &&
        m_video->play(m_application->getRenderDevice(), name, nullptr, soundTrack != nullptr ? soundTrack : "") == 0)
        return true;
    // Reached when there is no player, no application or when play() failed; deleting a null
    // pointer does nothing, so the three cases share this path.
    delete m_video;
    m_video = nullptr;
    return false;
}

} // namespace Tarvel
