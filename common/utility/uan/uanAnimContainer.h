// uanAnimContainer.h
// The animation container base: one animation with a channel prepared for
// each of its channels, the object it is bound to and the observers told of
// its end. The channels point into the animation's key arrays, so the
// animation must outlive the container (or be replaced through
// setAnimation before it goes). Evaluating the channels (sampling a bone or
// a pose) is not available yet: those operations answer false.
//
// The base does not notify its observers: the class that owns the
// container's life does that in its destructor, while the container is
// still whole.
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utility/uan/tviAnimContainer.h"
#include "common/utility/uan/uanAnimChannel.h"

#include <cstdint>

namespace PSSG
{
class PNode;
struct PAnimationChannelInfo;
} // namespace PSSG

namespace Tarvel
{
class uanAnimContainer : public tviAnimContainer
{
public:
    // Empty: no animation, no channels, no observers, nothing bound.
    uanAnimContainer() = default;
    // Frees the channels and the observer list (observers are not told).
    ~uanAnimContainer() override;

    // Binds the root node of object (getRootNodeOfObject); false and
    // nothing bound when it has none.
    bool bindObject(PSSG::PObject* object) override;
    void unbindObject() override;
    // Keyed channels first, then constant ones; false (and empty) when a
    // channel cannot be read from the animation.
    bool setAnimation(PSSG::PAnimationBase* animation) override;
    PSSG::PAnimationBase* getAnimation() const override { return m_animation; }
    // 0 without animation or when it cannot tell its range.
    float getStartTime() const override;
    float getEndTime() const override;
    uint32_t getChannelCount() const override { return m_channels.size(); }
    const tviAnimChannel* getChannel(uint32_t index) const override;
    const char* getChannelTargetName(uint32_t index) const override;
    int32_t findChannel(const char* targetName, uint32_t kind) const override;
    // The channel's own evaluation (not available yet: false).
    bool sampleChannel(uint32_t index, float time, float (&value)[4]) const override;
    // Not available yet: false, transform unchanged.
    bool sampleBoneLocal(const char* boneName, float time, float (&transform)[16]) const override;
    bool sampleBoneModel(const char* boneName, float time, float (&transform)[16]) const override;
    bool samplePose(float time) override;
    PSSG::PObject* getBoundObject() const override { return m_boundObject; }
    bool isBound() const override { return m_boundObject != nullptr; }
    bool addObserver(tviAnimContainerObserver* observer) override;
    bool removeObserver(tviAnimContainerObserver* observer) override;

    // 19: the node that animating object means: the object itself when it
    // is a node, else the node attached to it as user data; null for none.
    virtual PSSG::PNode* getRootNodeOfObject(PSSG::PObject* object) const;

    // The node bindObject found, or null.
    PSSG::PNode* getBoundNode() const { return m_boundNode; }
    uint32_t getObserverCount() const { return m_observers.size(); }

protected:
    // Takes the most recently added observer off the list; null when none
    // is left. Lets an owner tell them last-added first while each one may
    // still remove others.
    tviAnimContainerObserver* takeLastObserver();

private:
    // The channel record of index: keyed channels, then constant ones.
    bool readChannelInfo(uint32_t index, PSSG::PAnimationChannelInfo& info) const;
    void freeChannels();

    PSSG::PAnimationBase* m_animation = nullptr; // not owned
    CommonCore::tvVector<uanAnimChannel> m_channels;
    // The layouts the channels' records point at, one per channel; sized
    // before the channels are read and never grown while they point in.
    CommonCore::tvVector<uanAnimKeyDataType> m_keyTypes;
    CommonCore::tvVector<tviAnimContainerObserver*> m_observers; // not owned
    PSSG::PObject* m_boundObject = nullptr;                      // not owned
    PSSG::PNode* m_boundNode = nullptr;
};

} // namespace Tarvel
