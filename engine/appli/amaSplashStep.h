// amaSplashStep.h
// One screen of the splash sequence (a logo image, an intro video, the
// loading screen), owned by the application's list of splash steps. The
// application draws the current step each splash frame and moves to the next
// one when it is finished. A step reads the time, the window size and the
// splash renderer through the application; it never draws without a splash
// renderer. Main thread only.
#pragma once

#include "engine/world/worldcore/wcoClock.h"

#include <cstdint>

class PSampleApplication;

namespace PSSG
{
class PDatabase;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dviVideoPlayer;

// A rectangle in normalised window coordinates (0..1 from the top left).
struct amaSplashRect
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = 1.0f;
    float m_height = 1.0f;
};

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

// A still image of a boot database (its first texture), faded in, shown and
// faded out; a show time of -1 keeps it until the sequence ends.
class amaSplashImageStep : public amaSplashStep
{
public:
    // -1 for fade-in or show: none.
    static constexpr float c_none = -1.0f;

    amaSplashImageStep(PSampleApplication* application, uint32_t databaseId, float fadeIn, float show, float fadeOut)
        : amaSplashStep(application), m_databaseId(databaseId), m_fadeIn(fadeIn), m_show(show), m_fadeOut(fadeOut)
    {
    }

    void start() override;
    void preDraw() override;
    // Starts a new step, then draws it faded as the time since its start
    // says, and finishes it once the show and both fades are over. The
    // fade-in enters the finish sum as it stands, so a fade-in of -1
    // shortens the show by a second.
    void draw() override;

    // The alpha at t seconds after the start (may be below 0 once faded
    // out); sets the fully-shown state once the fade-in is over.
    float alphaAt(double t);
    // Where a 16:9 image goes in a width x height window: the full width or
    // the full height, centred.
    static amaSplashRect s_rectangle(float width, float height);
    // The first texture of a database the caller holds locked (the image of
    // a boot database), or null.
    static PSSG::PTexture* s_firstTexture(const PSSG::PDatabase* database);

    uint32_t getDatabaseId() const { return m_databaseId; }
    float getFadeIn() const { return m_fadeIn; }
    float getShow() const { return m_show; }
    float getFadeOut() const { return m_fadeOut; }

private:
    void drawImage(float alpha);

    uint32_t m_databaseId;
    float m_fadeIn;
    float m_show;
    float m_fadeOut;
    double m_startTime = 0.0;
};

// An intro video from "boot/data/video/", with its sound track or silent.
// A video that cannot be played finishes at once.
class amaSplashVideoStep : public amaSplashStep
{
public:
    // soundTrack: empty for a silent video.
    amaSplashVideoStep(PSampleApplication* application, const char* name, const char* soundTrack);
    ~amaSplashVideoStep() override;

    bool isVideo() const override { return true; }
    // Plays the video (a player that cannot play is dropped at once).
    void start() override;
    void finish() override;
    void draw() override;

    // Where a video of that aspect ratio goes in a width x height window.
    static amaSplashRect s_rectangle(float aspectRatio, float width, float height);

    const char* getName() const { return m_name; }
    const char* getSoundTrack() const { return m_soundTrack; }
    bool isPlaying() const { return m_player != nullptr; }

private:
    static constexpr uint32_t c_maxName = 63;
    char m_name[c_maxName + 1] = {};
    char m_soundTrack[c_maxName + 1] = {};
    // Paces the player: advanced by the time between two draws.
    wcoClock m_clock;
    double m_previousDrawTime = 0.0;
    // Owned while the video plays.
    dviVideoPlayer* m_player = nullptr;
};

} // namespace Tarvel
