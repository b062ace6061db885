// danPoseAnim.cpp
#include "engine/display/displayanim/pose/danPoseAnim.h"

#include "common/commoncore/tvLibRecordValueType.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/library/dliPose.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// Key times are sampled at 30 frames per second; the factor is the float
// that the pose data were made with.
constexpr float c_secondsPerFrame = 0.033333335f;
} // namespace

// ---- Transitions ------------------------------------------------------------------------

void danPoseAnimTransition::start(const danPoseAnim* source, const danPoseAnim* target, const char* targetName)
{
    // A record keeps its old pairs until they are cleared, so this must come before it is reused
    // for another source and target.
    release();
    m_name = targetName != nullptr ? targetName : "";
    m_source = source;
    m_target = target;
}

// Replaces the name and the pairs but leaves m_source and m_target as start set them, so start has
// to come first for exportTo to write a source name.
void danPoseAnimTransition::setFromLibrary(const dliPoseTransition& entry)
{
    release();
    m_name = entry.m_to.c_str() != nullptr ? entry.m_to.c_str() : "";
    const auto* pairs = static_cast<const dliPoseTransitionPair*>(entry.m_pairs.m_data);
    m_fromTimes.reserve(entry.m_pairs.m_count);
    m_toKeys.reserve(entry.m_pairs.m_count);
    for (uint32_t i = 0; i < entry.m_pairs.m_count; ++i)
        addPair(pairs[i].m_fromTime, uint32_t(pairs[i].m_toKey));
}

// The two vectors grow in step: index i in both describes one pair, and getCount reads only the
// times.
void danPoseAnimTransition::addPair(float fromTime, uint32_t toKey)
{
    m_fromTimes.push_back(fromTime);
    m_toKeys.push_back(toKey);
}

// The texts are written before the result is checked, so a false return can leave entry partly
// filled. A transition without pairs still exports and returns true.
bool danPoseAnimTransition::exportTo(dliPoseTransition& entry) const
{
    CommonCore::tvLibSetText(entry.m_from, m_source != nullptr ? m_source->getName() : "");
    CommonCore::tvLibSetText(entry.m_to, getName());
    CommonCore::tvLibArrayType::s_resize(entry.m_pairs, dliPoseTransitionPair::s_type(), m_fromTimes.size());
    // A count that differs from the requested one means the resize failed; leaving here keeps the
    // loop from writing past the array.
    if (entry.m_pairs.m_count != m_fromTimes.size() || entry.m_from.c_str() == nullptr || entry.m_to.c_str() == nullptr)
        return false;
    auto* pairs = static_cast<dliPoseTransitionPair*>(entry.m_pairs.m_data);
    for (uint32_t i = 0; i < m_fromTimes.size(); ++i)
    {
        pairs[i].m_fromTime = m_fromTimes[i];
        // Reverses the cast in setFromLibrary, so a key of -1, held as 0xFFFFFFFF, is written as
        // -1 again.
        pairs[i].m_toKey = int32_t(m_toKeys[i]);
    }
    return true;
}

// Name, source and target stay as they are; only the pairs go.
void danPoseAnimTransition::release()
{
    m_fromTimes.clear();
    m_toKeys.clear();
}

// ---- Skeletons --------------------------------------------------------------------------

void danPoseSkeleton::setup(const dliSkeleton& skeleton)
{
    m_name = skeleton.m_id.c_str() != nullptr ? skeleton.m_id.c_str() : "";
    // Only the address is kept, so the library entry must outlive this object.
    m_source = &skeleton;
    m_animations.clear();
}

// ---- Pose animations --------------------------------------------------------------------

danPoseAnim::~danPoseAnim() { clearTransitions(); }

// Old transitions go back first, because they belong to the animation this object stood for. Name
// and keys come from data, not from entry. The skeleton's own list is not touched here;
// addAnimation does that.
void danPoseAnim::setup(danPoseSkeleton* skeleton, const dliPoseAnim& entry, const dliPoseAnimData& data)
{
    clearTransitions();
    m_skeleton = skeleton;
    m_source = &entry;
    m_name = data.m_id.c_str() != nullptr ? data.m_id.c_str() : "";
    m_keyTimes.clear();
    const auto* poses = static_cast<const dliPose*>(data.m_poses.m_data);
    m_keyTimes.reserve(data.m_poses.m_count);
    // Key i is pose i of data; frame 45, for example, becomes about 1.5 seconds.
    for (uint32_t i = 0; i < data.m_poses.m_count; ++i)
        m_keyTimes.push_back(poses[i].m_frame * c_secondsPerFrame);
}

// Linear search by exact, case-sensitive name; with several transitions of one name, the earliest
// attached wins.
const danPoseAnimTransition* danPoseAnim::findTransition(const char* target) const
{
    if (target == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_transitions.size(); ++i)
        if (std::strcmp(m_transitions[i]->getName(), target) == 0)
            return m_transitions[i];
    return nullptr;
}

void danPoseAnim::clearTransitions()
{
    if (danAnimationManager* manager = danAnimationManager::s_instance)
        clearTransitions(*manager);
}

void danPoseAnim::clearTransitions(danAnimationManager& manager)
{
    // Pointers handed out by addTransition, computeTransition or findTransition must not be used
    // after this.
    for (uint32_t i = 0; i < m_transitions.size(); ++i)
        manager.freePoseTransition(m_transitions[i]);
    m_transitions.clear();
}

// The record is not yet in m_transitions: the caller must attach it or free it, or
// clearTransitions will never return it.
danPoseAnimTransition* danPoseAnim::newTransition(const danPoseAnim* target, const char* name)
{
    danAnimationManager* manager = danAnimationManager::s_instance;
    danPoseAnimTransition* transition = manager != nullptr ? manager->allocatePoseTransition() : nullptr;
    if (transition != nullptr)
        transition->start(this, target, name);
    return transition;
}

danPoseAnimTransition* danPoseAnim::addTransition(const dliPoseTransition& entry)
{
    // The target is known by name only, so getTarget returns null for library transitions.
    danPoseAnimTransition* transition = newTransition(nullptr, entry.m_to.c_str());
    if (transition == nullptr)
        return nullptr;
    transition->setFromLibrary(entry);
    m_transitions.push_back(transition);
    return transition;
}

danPoseAnimTransition* danPoseAnim::computeTransition(const danPoseAnim& target, int32_t steps, uint32_t pairLimit)
{
    (void)steps;
    danPoseAnimTransition* transition = newTransition(&target, target.getName());
    if (transition == nullptr)
        return nullptr;
    // The pairs come from matching sampled poses, which these objects do not
    // hold yet: the transition is the empty one that every pair of
    // animations has.
    if (transition->getCount() > pairLimit)
    {
        // s_instance needs no null test: newTransition gives a record only when the manager
        // exists.
        danAnimationManager::s_instance->freePoseTransition(transition);
        return nullptr;
    }
    m_transitions.push_back(transition);
    return transition;
}

} // namespace Tarvel
