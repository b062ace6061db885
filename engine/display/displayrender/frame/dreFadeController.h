// dreFadeController.h
// Full-screen colour fades: fade to a colour, hold it, fade back. Two
// independent channels run side by side: the scene channel, shared by every
// priority but 4, and the GUI channel that priority 4 selects. A running
// fade refuses a start of lower priority on its channel. The post-process
// manager owns one controller, advances it once a frame and hands each
// channel's colour to its shaders; the opacity (the colour's fourth value)
// is deliberately not clamped between frames (see update). Main thread.
#pragma once

#include <cstdint>

namespace PSSG
{
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class wcoClock;

// One channel's fade. Idle while priority is 0.
struct dreFadeChannel
{
    int32_t priority = 0;      // of the running fade; 0 when idle
    float color[4] = {};       // current colour; color[3] is the opacity
    float fadeInRate = 0.0f;   // opacity gained per second while fading in
    float fadeOutRate = 0.0f;  // opacity change per second while fading out (negative)
    float fadeInTime = 0.0f;   // seconds of fade-in left
    float holdTime = 0.0f;     // seconds of hold left
    float fadeOutTime = 0.0f;  // seconds of fade-out left
    float targetColor[4] = {}; // the fade's colour, components in [0, 1]

    // One frame of dt seconds: fade-in, hold, fade-out, then idle.
    void advance(float dt);
};

class dreFadeController
{
public:
    // The priority whose fades run on the GUI channel.
    static constexpr int32_t c_guiPriority = 4;

    virtual ~dreFadeController() = default;

    // Starts a fade of fadeIn, hold and fadeOut seconds to the colour
    // (components in [0, 255]) on the channel of priority. Nothing while
    // that channel runs a fade of higher priority. With continueFade a
    // running fade keeps its colour and takes the new times (see the
    // source for the rules of each phase).
    void startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority, int32_t red,
                   int32_t green, int32_t blue);
    void startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                   const PSSG::PVector4& colour);
    // The current opacity of the channel of priority (not clamped).
    float getOpacity(int32_t priority) const { return channelOf(priority).color[3]; }
    // Advances both channels by one frame: priorities 1 and 2 with the
    // clock's game delta (they stop while the game is paused), every other
    // priority with its real delta.
    void update(const wcoClock& clock);
    // With the flag set, turns each channel not held by a higher priority
    // than its own (3 scene, 4 GUI) into a 0.1-second fade out of black.
    // Nothing without the flag.
    void reset(bool flag);

    const dreFadeChannel& getSceneChannel() const { return m_scene; }
    const dreFadeChannel& getGuiChannel() const { return m_gui; }

private:
    dreFadeChannel& channelOf(int32_t priority) { return priority == c_guiPriority ? m_gui : m_scene; }
    const dreFadeChannel& channelOf(int32_t priority) const { return priority == c_guiPriority ? m_gui : m_scene; }
    void start(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority, const float rgb[3]);

    dreFadeChannel m_scene;
    dreFadeChannel m_gui;
};

} // namespace Tarvel
