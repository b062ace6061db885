// wcoClock.cpp
// The frame clock's update, clamping and state exchange.
#include "engine/world/worldcore/wcoClock.h"

namespace Tarvel
{
wcoClock::wcoClock(const wcoClockState& state)
{
    m_realTime = state.realTime;
    m_gameTime = state.gameTime;
    m_realDelta = state.realDelta;
    m_gameDelta = state.gameDelta;
    m_timeScale = state.timeScale;
    m_userScale = state.userScale;
    // The record cannot tell which switch paused the clock; the interface's
    // two switches both take it so that the clock stays paused either way.
    m_paused = state.paused;
    m_pausedByInterface = state.paused;
    m_pausedByApplication = state.pausedByApplication;
    m_stateFlag = state.stateFlag;
}

void wcoClock::getState(wcoClockState& state) const
{
    state.realTime = m_realTime;
    state.gameTime = m_gameTime;
    state.realDelta = static_cast<float>(m_realDelta);
    state.gameDelta = static_cast<float>(m_gameDelta);
    state.timeScale = m_timeScale;
    state.userScale = m_userScale;
    state.paused = isAnyPaused();
    state.pausedByApplication = m_pausedByApplication;
    state.pausedByInterface = m_paused;
    state.stateFlag = m_stateFlag;
}

double wcoClock::update(double elapsedSeconds)
{
    double delta = elapsedSeconds;
    if (m_fixedFpsEnabled && m_fixedFps > c_minFixedFps)
        delta = 1.0 / m_fixedFps;

    // Real time is never clamped: it follows the wall clock.
    m_realDelta = delta;
    m_realTime += delta;

    const double clamped = (m_clampDelta && delta > c_maxDelta) ? c_maxDelta : delta;
    if (!isAnyPaused())
    {
        const double userScale = m_ignoreUserScale ? 1.0 : static_cast<double>(m_userScale);
        m_gameDelta = static_cast<double>(m_timeScale) * clamped * userScale;
    }
    else
    {
        m_gameDelta = 0.0;
    }
    m_gameTime += m_gameDelta;
    return m_gameTime;
}

void wcoClock::clampDeltas(bool clampReal, bool clampGame)
{
    if (clampReal)
        s_clampDelta(&m_realDelta);
    if (clampGame)
        s_clampDelta(&m_gameDelta);
}

void wcoClock::s_clampDelta(double* delta)
{
    if (delta && *delta > c_maxDelta)
        *delta = c_maxDelta;
}

} // namespace Tarvel
