// wcoClock.h
// The frame clock: turns each frame's measured duration into a real time that
// always advances and a game time that is scaled, clamped to a fifteenth of a
// second per frame and stands still while any pause switch is set. A plain
// value type: each owner (the application, the GUI, splash screens...) keeps
// its own clock and calls update once per frame; nothing here is thread-safe.
#pragma once

#include <cstdint>

namespace Tarvel
{
// The clock's state as the gameplay library receives it each frame and hands
// it back. Its layout is shared with that library: never reorder the fields.
struct wcoClockState
{
    double realTime = 0.0; // seconds
    double gameTime = 0.0; // seconds
    float realDelta = 0.0f;
    float gameDelta = 0.0f;
    float timeScale = 1.0f;
    float userScale = 1.0f;
    bool paused = false;              // any of the clock's three pause switches
    bool pausedByApplication = false; // the application's input step
    bool pausedByInterface = false;   // the interface's pause/resume switch alone
    bool stateFlag = false;           // carried unchanged for the gameplay library
};
static_assert(sizeof(wcoClockState) == 40, "wcoClockState is exchanged with the gameplay library");

class wcoClock
{
public:
    // The largest game step of one frame: a long frame (a hitch, a breakpoint)
    // must not make the simulation jump. The decimal value itself, not 1/15.
    static constexpr double c_maxDelta = 0.0666667;
    // A fixed frame rate at or below this counts as none.
    static constexpr double c_minFixedFps = 0.000001;

    wcoClock() = default;
    // Defaults, then the record's times, deltas, scales and pause switches.
    // The record's paused field sets both the interface pause and the
    // interface's further pause switch.
    explicit wcoClock(const wcoClockState& state);

    // Fills the record (deltas narrowed to float).
    void getState(wcoClockState& state) const;

    // Advances both times by one frame of elapsed seconds and returns the new
    // game time. With the fixed step on, the elapsed time is replaced by one
    // step of fixedFps.
    double update(double elapsedSeconds);

    // Limits the selected latest deltas to c_maxDelta.
    void clampDeltas(bool clampReal, bool clampGame);
    // Limits the value pointed at to c_maxDelta; null is ignored.
    static void s_clampDelta(double* delta);

    void setRealTime(double seconds) { m_realTime = seconds; }
    void setGameTime(double seconds) { m_gameTime = seconds; }
    // The interface's pause and resume.
    void setPaused(bool paused) { m_paused = paused; }
    void setPausedByApplication(bool paused) { m_pausedByApplication = paused; }
    // The interface's further pause switch.
    void setPausedByInterface(bool paused) { m_pausedByInterface = paused; }
    void setTimeScale(float scale) { m_timeScale = scale; }
    void setUserScale(float scale) { m_userScale = scale; }
    void setFixedFps(bool enabled, double framesPerSecond)
    {
        m_fixedFpsEnabled = enabled;
        m_fixedFps = framesPerSecond;
    }
    void setFixedFpsValue(float framesPerSecond) { m_fixedFps = framesPerSecond; }
    // The settings behind "DEBUG\EnableFixedFPS" and "DEBUG\ClampedAtFixedFPS"
    // (together with setFixedFpsValue for "DEBUG\FixedFPS").
    void setFixedFpsEnabled(bool enabled) { m_fixedFpsEnabled = enabled; }
    // Read by the application's frame loop, which then sleeps to hold the
    // frame rate at fixedFps; the clock itself ignores it.
    void setClampedAtFixedFps(bool clamped) { m_clampedAtFixedFps = clamped; }
    void setStateFlag(bool flag) { m_stateFlag = flag; }
    // Whether update limits the game step to c_maxDelta (on by default).
    void setClampDelta(bool clamp) { m_clampDelta = clamp; }

    double getRealTime() const { return m_realTime; }
    double getGameTime() const { return m_gameTime; }
    double getRealDelta() const { return m_realDelta; }
    double getGameDelta() const { return m_gameDelta; }
    float getTimeScale() const { return m_timeScale; }
    float getUserScale() const { return m_userScale; }
    double getFixedFps() const { return m_fixedFps; }
    bool isIgnoringUserScale() const { return m_ignoreUserScale; }
    bool isPaused() const { return m_paused; }
    bool isPausedByApplication() const { return m_pausedByApplication; }
    bool isPausedByInterface() const { return m_pausedByInterface; }
    // True when any of the three pause switches is set.
    bool isAnyPaused() const { return m_paused || m_pausedByApplication || m_pausedByInterface; }
    bool isFixedFpsEnabled() const { return m_fixedFpsEnabled; }
    bool isClampedAtFixedFps() const { return m_clampedAtFixedFps; }
    bool getStateFlag() const { return m_stateFlag; }
    bool isClampingDelta() const { return m_clampDelta; }

private:
    double m_realTime = 0.0;
    double m_gameTime = 0.0;
    double m_realDelta = 0.0;
    double m_gameDelta = 0.0;
    float m_timeScale = 1.0f;
    float m_userScale = 1.0f;
    double m_fixedFps = 30.0;
    // While set, the user scale counts as 1. Nothing in the clock sets it.
    bool m_ignoreUserScale = false;
    bool m_paused = false;
    bool m_pausedByApplication = false;
    bool m_pausedByInterface = false;
    bool m_fixedFpsEnabled = false;
    bool m_clampedAtFixedFps = false;
    bool m_stateFlag = false;
    bool m_clampDelta = true;
};

} // namespace Tarvel
