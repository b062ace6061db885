// dreFadeController.cpp
#include "engine/display/displayrender/frame/dreFadeController.h"

#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
namespace
{
// Colours arrive in bytes' range.
constexpr float c_colourScale = 1.0f / 255.0f;
// The priorities whose fades follow the game clock (and so stop with it).
bool followsGameClock(int32_t priority) { return priority == 1 || priority == 2; }
} // namespace

// Runs one phase per call, in the fixed order of the tests; time left over when a phase ends is
// not carried into the next. A 0.5-second fade-in (rate 2) stepped by 0.2 goes through opacities
// 0.4, 0.8 and 1.2 while its time falls to -0.1, and the next call enters the hold.
void dreFadeChannel::advance(float dt)
{
    // Each phase steps by whole frames, so the opacity can overshoot 1 on
    // the last fade-in frame and 0 on the last fade-out frame: the next
    // phase (hold, idle) sets it back to its exact value.
    if (fadeInTime > 0.0f)
    {
        fadeInTime -= dt;
        color[3] += dt * fadeInRate;
    }
    else if (holdTime > 0.0f)
    {
        fadeInTime = 0.0f;
        // Set again on every hold frame, so a target colour changed by a continued fade shows from
        // the next hold frame on.
        for (uint32_t i = 0; i < 3; ++i)
            color[i] = targetColor[i];
        color[3] = 1.0f;
        holdTime -= dt;
    }
    else if (fadeOutTime > 0.0f)
    {
        holdTime = 0.0f;
        fadeOutTime -= dt;
        color[3] += dt * fadeOutRate;
    }
    else
    {
        // Releases the channel: until this frame the finished fade still refuses starts of lower
        // priority.
        priority = 0;
        fadeOutTime = 0.0f;
        for (uint32_t i = 0; i < 3; ++i)
            color[i] = targetColor[i];
        color[3] = 0.0f;
    }
}

void dreFadeController::startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                                  int32_t red, int32_t green, int32_t blue)
{
    const float rgb[3] = {float(red), float(green), float(blue)};
    start(fadeIn, hold, fadeOut, continueFade, priority, rgb);
}

// Only x, y and z count; the fourth component is ignored, as the opacity comes from the phases.
void dreFadeController::startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                                  const PSSG::PVector4& colour)
{
    const float rgb[3] = {colour.x, colour.y, colour.z};
    start(fadeIn, hold, fadeOut, continueFade, priority, rgb);
}

void dreFadeController::start(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                              const float rgb[3])
{
    dreFadeChannel& channel = channelOf(priority);
    // An equal priority passes, so a new fade replaces or continues one of its own rank.
    if (channel.priority > priority)
        return;
    // Priority and target are written before the continue rules, so even a continued fade takes
    // both from the new call.
    channel.priority = priority;
    for (uint32_t i = 0; i < 3; ++i)
        channel.targetColor[i] = rgb[i] * c_colourScale;

    // A pure fade-out starts from the opaque colour.
    const bool fadeOutOnly = fadeIn == 0.0f && hold == 0.0f && fadeOut != 0.0f;
    // A zero duration would divide by zero; its rate of 1 or -1 is only a filler. A fade-in of 0.5
    // seconds gives 2 per second, a fade-out of 0.25 gives -4.
    const float inRate = fadeIn > 0.0f ? 1.0f / fadeIn : 1.0f;
    const float outRate = fadeOut > 0.0f ? -1.0f / fadeOut : -1.0f;
    auto fullStart = [&]()
    {
        for (uint32_t i = 0; i < 3; ++i)
            channel.color[i] = channel.targetColor[i];
        channel.color[3] = fadeOutOnly ? 1.0f : 0.0f;
        channel.fadeInRate = inRate;
        channel.fadeOutRate = outRate;
        channel.fadeInTime = fadeIn;
        channel.holdTime = hold;
        channel.fadeOutTime = fadeOut;
    };
    if (!continueFade)
    {
        fullStart();
        return;
    }
    // A running fade-in keeps its remaining time but takes the new rate. An idle channel starts
    // afresh only for a fade-in or a hold; a pure fade-out changes nothing visible there, and the
    // next advance sets the priority back to 0.
    channel.fadeInRate = inRate;
    channel.fadeOutRate = outRate;
    if (channel.fadeInTime > 0.0f || channel.holdTime > 0.0f)
    {
        channel.holdTime = hold;
        channel.fadeOutTime = fadeOut;
    }
    else if (channel.fadeOutTime > 0.0f)
    {
        // Turns back from the current opacity.
        channel.fadeInTime = fadeIn;
        channel.holdTime = hold;
        channel.fadeOutTime = fadeOut;
    }
    else if (fadeIn > 0.0f || hold > 0.0f)
        fullStart();
}

void dreFadeController::update(const wcoClock& clock)
{
    const float real = float(clock.getRealDelta());
    const float game = float(clock.getGameDelta());
    // The clock is picked from the priority before the step. The GUI channel only ever holds 0 or
    // 4, so it runs on real time.
    m_scene.advance(followsGameClock(m_scene.priority) ? game : real);
    m_gui.advance(followsGameClock(m_gui.priority) ? game : real);
}

void dreFadeController::reset(bool flag)
{
    if (!flag)
        return;
    auto fadeOutOfBlack = [](dreFadeChannel& channel, int32_t priority)
    {
        channel.priority = priority;
        channel.color[0] = channel.color[1] = channel.color[2] = 0.0f;
        channel.color[3] = 1.0f;
        for (float& c : channel.targetColor)
            c = 0.0f;
        // Opacity 1 at -10 per second reaches 0 in exactly the 0.1 seconds set below.
        channel.fadeInRate = 1.0f;
        channel.fadeOutRate = -10.0f;
        channel.fadeInTime = 0.0f;
        channel.fadeOutTime = 0.1f;
    };
    if (m_scene.priority <= 3)
        fadeOutOfBlack(m_scene, 3);
    if (m_gui.priority <= c_guiPriority)
        fadeOutOfBlack(m_gui, c_guiPriority);
}

} // namespace Tarvel
