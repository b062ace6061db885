// danPoseAnim.h
// The pose objects that the animation manager builds from the pose
// libraries: one comparison skeleton per library skeleton, one pose
// animation per library animation that has sampled poses, and the
// transitions (entry points from one pose animation into another) that each
// pose animation owns. Transition records come from the manager's list
// (allocatePoseTransition) and go back to it when their animation clears
// them. Built on the main thread; read without a lock by the animation trees.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class danAnimationManager;
class danPoseAnim;
struct dliPoseAnim;
struct dliPoseAnimData;
struct dliPoseTransition;
struct dliSkeleton;

// Entry points from one pose animation (the source) into another (the
// target): for each time of the source, the key segment of the target.
class danPoseAnimTransition
{
public:
    danPoseAnimTransition() = default;

    // The target's name.
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    uint32_t getCount() const { return m_fromTimes.size(); }
    float getFromTime(uint32_t index) const { return m_fromTimes[index]; }
    uint32_t getToKey(uint32_t index) const { return m_toKeys[index]; }
    const danPoseAnim* getSource() const { return m_source; }
    const danPoseAnim* getTarget() const { return m_target; }

    // Names the transition after target and forgets its pairs.
    void start(const danPoseAnim* source, const danPoseAnim* target, const char* targetName);
    // The pairs of a library entry, in pair order.
    void setFromLibrary(const dliPoseTransition& entry);
    void addPair(float fromTime, uint32_t toKey);
    // Writes from, to and the pairs into entry, whose texts and pairs are
    // library memory. False when that memory cannot be had.
    bool exportTo(dliPoseTransition& entry) const;
    // Empties both vectors.
    void release();

private:
    CommonCore::tvString m_name;
    CommonCore::tvVector<float> m_fromTimes;
    CommonCore::tvVector<uint32_t> m_toKeys;
    const danPoseAnim* m_source = nullptr;
    const danPoseAnim* m_target = nullptr;
};

// The comparison skeleton of one library skeleton.
class danPoseSkeleton
{
public:
    danPoseSkeleton() = default;

    // Takes the id and the source entry (not owned: the library's).
    void setup(const dliSkeleton& skeleton);
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    const dliSkeleton* getSource() const { return m_source; }
    // The pose animations of this skeleton, in the manager's build order (not owned).
    const CommonCore::tvVector<danPoseAnim*>& getAnimations() const { return m_animations; }
    void addAnimation(danPoseAnim* animation) { m_animations.push_back(animation); }

private:
    CommonCore::tvString m_name;
    const dliSkeleton* m_source = nullptr;
    CommonCore::tvVector<danPoseAnim*> m_animations;
};

// One pose animation: its key times and the transitions it owns.
class danPoseAnim
{
public:
    danPoseAnim() = default;
    // Gives every transition back to the manager of the process.
    ~danPoseAnim();
    danPoseAnim(const danPoseAnim&) = delete;
    danPoseAnim& operator=(const danPoseAnim&) = delete;

    // Named after data's id, keyed by the times of data's poses (30 frames
    // per second); skeleton and entry are kept (not owned).
    void setup(danPoseSkeleton* skeleton, const dliPoseAnim& entry, const dliPoseAnimData& data);
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    danPoseSkeleton* getSkeleton() const { return m_skeleton; }
    const dliPoseAnim* getSource() const { return m_source; }
    uint32_t getKeyCount() const { return m_keyTimes.size(); }
    float getKeyTime(uint32_t index) const { return m_keyTimes[index]; }

    const CommonCore::tvVector<danPoseAnimTransition*>& getTransitions() const { return m_transitions; }
    // The first transition into the animation of that name, or null.
    const danPoseAnimTransition* findTransition(const char* target) const;
    // Gives every transition back to the manager of the process (nothing
    // without one: then there are none), or to manager.
    void clearTransitions();
    void clearTransitions(danAnimationManager& manager);
    // Attaches a library transition from this animation; null when the
    // manager has no record to give.
    danPoseAnimTransition* addTransition(const dliPoseTransition& entry);
    // A new transition into target, sampled every 1/steps of a key segment;
    // null when no record can be had or it holds more than pairLimit pairs
    // (0xFFFFFFFF: no limit).
    danPoseAnimTransition* computeTransition(const danPoseAnim& target, int32_t steps, uint32_t pairLimit);

private:
    danPoseAnimTransition* newTransition(const danPoseAnim* target, const char* name);

    CommonCore::tvString m_name;
    CommonCore::tvVector<float> m_keyTimes;
    danPoseSkeleton* m_skeleton = nullptr;
    const dliPoseAnim* m_source = nullptr;
    CommonCore::tvVector<danPoseAnimTransition*> m_transitions;
};

} // namespace Tarvel
