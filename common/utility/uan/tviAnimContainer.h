// tviAnimContainer.h
// The interface of an animation container: one animation that can be
// evaluated on its own, outside a tree's network, to read its channels or
// sample a bone or a whole pose. The gameplay library gets containers from
// a tree (tviAnimTree::createContainer) and gives them back to the same
// tree; it never deletes one itself. Both libraries are built from this one
// header and call an operation by its place in the table: never reorder,
// insert or remove one.
#pragma once

#include <cstdint>

namespace PSSG
{
class PAnimationBase;
class PObject;
} // namespace PSSG

namespace Tarvel
{
class tviAnimChannel;
class tviAnimContainerObserver;

class tviAnimContainer
{
public:
    tviAnimContainer() = default;
    tviAnimContainer(const tviAnimContainer&) = delete;
    tviAnimContainer& operator=(const tviAnimContainer&) = delete;

    // 0: tells the observers, then frees the container's channels.
    virtual ~tviAnimContainer() = default;

    // 1: binds the container to the object it animates (a node, or an object
    // that leads to one); false when no node can be found (nothing bound).
    virtual bool bindObject(PSSG::PObject* object) = 0;
    // 2: forgets the bound object.
    virtual void unbindObject() = 0;
    // 3: the animation to evaluate; prepares one channel per channel of the
    // animation. Null empties the container. False when the channels cannot
    // be prepared (the container is then empty).
    virtual bool setAnimation(PSSG::PAnimationBase* animation) = 0;
    // 4: the animation evaluated, or null.
    virtual PSSG::PAnimationBase* getAnimation() const = 0;
    // 5, 6: the animation's time range in seconds; 0 without animation.
    virtual float getStartTime() const = 0;
    virtual float getEndTime() const = 0;
    // 7: the prepared channels: keyed ones first, then constant ones.
    virtual uint32_t getChannelCount() const = 0;
    // 8: channel index, or null out of range. Owned by the container.
    virtual const tviAnimChannel* getChannel(uint32_t index) const = 0;
    // 9: the target name of channel index, or null (out of range, or names
    // kept only as hashes).
    virtual const char* getChannelTargetName(uint32_t index) const = 0;
    // 10: the first channel whose target is targetName and whose kind
    // (tviAnimChannel::getFlags bits 0 to 3) has every bit of kind; -1 when
    // none.
    virtual int32_t findChannel(const char* targetName, uint32_t kind) const = 0;
    // 11: the value of channel index at time (seconds); false when it
    // cannot be evaluated (value unchanged).
    virtual bool sampleChannel(uint32_t index, float time, float (&value)[4]) const = 0;
    // 12: the local transform (column-major 4x4) of bone boneName at time;
    // false when the animation does not drive it (transform unchanged).
    virtual bool sampleBoneLocal(const char* boneName, float time, float (&transform)[16]) const = 0;
    // 13: the same in the bound object's model space (composed up the bound
    // hierarchy); false without bound object.
    virtual bool sampleBoneModel(const char* boneName, float time, float (&transform)[16]) const = 0;
    // 14: applies the pose at time to the bound hierarchy; false when
    // nothing is bound or the pose cannot be evaluated.
    virtual bool samplePose(float time) = 0;
    // 15: the object given to bindObject, or null.
    virtual PSSG::PObject* getBoundObject() const = 0;
    // 16: whether an object is bound.
    virtual bool isBound() const = 0;
    // 17: adds observer (not owned) to the ones told of the container's
    // end; false for null, an observer already added, or without memory.
    virtual bool addObserver(tviAnimContainerObserver* observer) = 0;
    // 18: removes observer; false when it was not added.
    virtual bool removeObserver(tviAnimContainerObserver* observer) = 0;
};

} // namespace Tarvel
