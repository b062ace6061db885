// dviVideoPlayer.h
// A video player: plays one video file onto three frame textures (the
// planes a video quad samples together), paced by a frame-time record the
// caller advances, with an optional sound track. This engine has no video
// decoder on this platform: the player made by s_create fails to play, so a
// caller treats every video as already over. Tests and tools install a
// factory that makes players of their own. Main thread only.
#pragma once

#include <cstdint>

namespace PSSG
{
class PCameraNode;
class PRenderInterface;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class wcoClock;

class dviVideoPlayer
{
public:
    // Result of play when no decoder can play the file.
    static constexpr int32_t c_resultNoDecoder = 1;

    dviVideoPlayer() = default;
    virtual ~dviVideoPlayer() = default;
    dviVideoPlayer(const dviVideoPlayer&) = delete;
    dviVideoPlayer& operator=(const dviVideoPlayer&) = delete;

    // Starts playing path with its sound track (empty: silent). 0 when
    // playing, non-zero when the video cannot be played.
    virtual int32_t play(PSSG::PRenderInterface* device, const char* path, PSSG::PCameraNode* camera,
                         const char* soundTrack);
    // The three frame textures at the time of clock (null where a plane
    // does not exist).
    virtual void getFrameTextures(const wcoClock& clock, PSSG::PTexture* textures[3]);
    virtual bool isFrameReady() const { return false; }
    virtual bool hasEnded() const { return true; }
    // Width over height of the video's frames.
    virtual float getAspectRatio() const { return 16.0f / 9.0f; }

    // A new player (owned by the caller): the factory's when one is set.
    static dviVideoPlayer* s_create();
    using Factory = dviVideoPlayer* (*)();
    // null restores the engine's own player.
    static void s_setFactory(Factory factory);

private:
    static inline Factory s_factory = nullptr;
};

} // namespace Tarvel
