// amaSplashStep.h
// One screen of the splash sequence (a logo image, an intro video, the
// loading screen), owned by the application's list of splash steps. The
// application draws the current step each splash frame and moves to the next
// one when it is finished.
#pragma once

#include <cstdint>

class PSampleApplication;

namespace Tarvel
{
class amaSplashStep
{
public:
    enum EState : int32_t
    {
        STATE_NEW = 0,
        STATE_STARTED = 1,
        STATE_SHOWN = 2,
        STATE_FINISHED = 3,
    };

    explicit amaSplashStep(PSampleApplication* application) : m_application(application) {}
    virtual ~amaSplashStep() = default;
    amaSplashStep(const amaSplashStep&) = delete;
    amaSplashStep& operator=(const amaSplashStep&) = delete;

    virtual bool isVideo() const { return false; }
    // Draws the step underneath the current one while that one fades.
    virtual void preDraw() {}
    // The base only starts a new step.
    virtual void draw()
    {
        if (m_state == STATE_NEW)
            start();
    }
    virtual void finish() { m_state = STATE_FINISHED; }
    virtual void start() { m_state = STATE_STARTED; }

    int32_t getState() const { return m_state; }

protected:
    int32_t m_state = STATE_NEW;
    PSampleApplication* m_application;
};
} // namespace Tarvel
