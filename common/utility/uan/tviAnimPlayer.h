// tviAnimPlayer.h
// The handle that launching an animation on a tree answers: the gameplay
// library reads and steers one play through it (its speed, time, window and
// animation). Its operations are called by position across the library
// boundary, so their order never changes; the players of the trees and of
// the lip-sync blender implement it. A player belongs to the object that
// launched it and lives as long as that object: callers never delete it.
#pragma once

#include <cstdint>

namespace Tarvel
{
class tviAnimPlayer
{
public:
    tviAnimPlayer() = default;
    tviAnimPlayer(const tviAnimPlayer&) = default;
    // Copies nothing: the interface has no state of its own.
    tviAnimPlayer& operator=(const tviAnimPlayer&) { return *this; }
    // Destroys the player (only its owner does).
    virtual ~tviAnimPlayer() = default;

    // The object that stands for the play (the player itself, or the object
    // that implements it).
    virtual void* getHandle() = 0;
    // The play's speed; a change never makes its time jump.
    virtual void setSpeed(float speed) = 0;
    virtual float getSpeed() const = 0;
    // The absolute time of the play (seconds of animation time).
    virtual float getTime() const = 0;
    virtual void setTime(float time) = 0;
    // The end time of the played animation; -1 without one.
    virtual float getAnimationEnd() const = 0;
    // The time at fraction of the window (0 its start, 1 its end).
    virtual void setNormalizedTime(float fraction) = 0;
    // The play window in absolute time.
    virtual void setWindow(float minimum, float maximum) = 0;
    virtual void getWindow(float& minimum, float& maximum) const = 0;
    // The time since the window's start.
    virtual float getRelativeTime() const = 0;
    virtual float getWindowLength() const = 0;
    // The weight the player plays with.
    virtual float getWeight() const = 0;
    // A weight proposed by the caller; the players may ignore it.
    virtual void setWeight(float weight) = 0;
    // Whether the player dictates its own weight to the blender of its slot.
    virtual bool overridesWeight() const = 0;
    // Whether the caller wants the player to dictate its weight; the
    // players may ignore it.
    virtual void setOverridesWeight(bool overrides) = 0;
    // The name of the played animation; null without one.
    virtual const char* getAnimationName() const = 0;
    // The name of the file (database) that holds the played animation; null
    // without one.
    virtual const char* getAnimationFileName() const = 0;
    // Two queries whose meaning lies with other players (0 for the simple
    // trees' player).
    virtual int32_t getFirstPlayerValue() const = 0;
    virtual int32_t getSecondPlayerValue() const = 0;
    // The slot identifier of a player that fills a slot (0 when none).
    virtual int32_t getSlotId() const = 0;
    // An index of other players (-1 for the simple trees' player).
    virtual int32_t getPlayerIndex() const = 0;
    // Freezes and unfreezes the play where it stands (no jump either way).
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isPaused() const = 0;
    // An opaque value callers set and compare to recognise their plays (0
    // at start).
    virtual uint64_t getOwnerToken() const = 0;
    virtual void setOwnerToken(uint64_t token) = 0;
    // The object that implements the player, for the class that adds it
    // (null when the player stands for itself).
    virtual void* getImplementation() const = 0;
};

} // namespace Tarvel
