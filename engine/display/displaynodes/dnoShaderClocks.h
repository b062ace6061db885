// dnoShaderClocks.h
// The two clocks that animated shaders read (scrolling, pulsing, water): both
// advance once per rendered frame by the game frame time, the second one
// with each step limited to a fifteenth of a second so that a long frame
// does not make its effects jump. Both wrap at an hour, which keeps their
// single-precision values fine-grained. Main thread only.
#pragma once

namespace Tarvel
{
class dnoShaderClocks
{
public:
    // Seconds at which both clocks wrap to 0.
    static constexpr float c_wrap = 3600.0f;
    // The longest step of the clamped clock.
    static constexpr float c_maxClampedStep = 1.0f / 15.0f;

    static float s_getTime() { return s_time; }
    // The lightning clock: the bolts' animation phase runs on the first
    // clock.
    static float s_getLightningTime() { return s_time; }
    static float s_getClampedTime() { return s_clampedTime; }
    static void s_reset()
    {
        s_time = 0.0f;
        s_clampedTime = 0.0f;
        s_weatherStep = 0.0f;
    }
    // The weather's clock is the clamped one: weatherTime, and weatherStep,
    // the clamped step of the last advance, by which the weather drifts.
    static float weatherTime() { return s_clampedTime; }
    static float weatherStep() { return s_weatherStep; }

private:
    friend void advanceShaderClocks(float gameFrameTime);
    friend float advanceWeatherClock(float gameFrameTime);
    static inline float s_time = 0.0f;
    static inline float s_clampedTime = 0.0f;
    static inline float s_weatherStep = 0.0f;
};

// Advances both clocks by gameFrameTime seconds (negative steps count as 0).
void advanceShaderClocks(float gameFrameTime);
// The clamped clock's part of advanceShaderClocks (which calls it; nothing
// else does): weatherStep = the step limited to 1/15 s, weatherTime grows
// by it and wraps at the hour. Returns weatherTime.
float advanceWeatherClock(float gameFrameTime);

} // namespace Tarvel
