// uanAnimContainer.cpp
#include "common/utility/uan/uanAnimContainer.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
namespace
{
// An animation's channels as the channel records read them: its keyed
// channels are the first list, its constant channels the second. The key
// layouts go to the container's array, one per channel, at the channel's
// place.
class AnimationChannelSource final : public uanAnimChannelSource
{
public:
    // Keeps a reference and a pointer only, so both must outlive the source, and keyTypes needs
    // room for the keyed plus the constant channels.
    AnimationChannelSource(const PSSG::PAnimationBase& animation, uanAnimKeyDataType* keyTypes)
        : m_animation(animation), m_keyTypes(keyTypes)
    {
    }

    bool readFirstListChannel(uint32_t index, uanAnimChannelRecord& record) const override
    {
        if (index >= m_animation.getChannelCount())
            return false;
        PSSG::PAnimationChannelInfo info{};
        m_animation.getChannel(index, info);
        fill(info, m_keyTypes[index], record);
        return true;
    }
    bool readSecondListChannel(uint32_t index, uanAnimChannelRecord& record) const override
    {
        if (index >= m_animation.getConstantChannelCount())
            return false;
        PSSG::PAnimationChannelInfo info{};
        m_animation.getConstantChannel(index, info);
        // Constant layouts lie behind the keyed ones: with 5 keyed channels, constant channel 2
        // uses slot 7.
        fill(info, m_keyTypes[m_animation.getChannelCount() + index], record);
        return true;
    }
    uint32_t getFirstListLength() const override { return m_animation.getChannelCount(); }
    uint32_t getSecondListLength() const override { return m_animation.getConstantChannelCount(); }

private:
    // A channel without key type keeps a record without layout. A value is
    // one 32-bit word per component (half-precision keys pack two halves
    // in a word and are handed on as words).
    static void fill(const PSSG::PAnimationChannelInfo& info, uanAnimKeyDataType& keyType, uanAnimChannelRecord& record)
    {
        // Clears what an earlier animation left, so a channel without key type ends with a null
        // m_keyDataType, for which the channel reports 0 flags and 0 components.
        record = uanAnimChannelRecord();
        if (info.m_keyType != nullptr)
        {
            keyType.m_componentCount = uint32_t(info.m_keyType->getSize());
            keyType.m_flags = info.m_keyType->getFlags();
            record.m_keyDataType = &keyType;
        }
        // Only one member of the union is set, so whoever reads the name must ask for the same
        // useHashedNames mode to know which one holds it.
        if (PSSG::PAnimationBase::useHashedNames())
            record.m_targetName.m_hash = info.m_targetHash;
        else
            record.m_targetName.m_text = info.m_targetName;
        record.m_keyCount = info.m_keyCount;
        record.m_keyTimes = info.m_times;
        record.m_keyValues = reinterpret_cast<const float*>(info.m_values);
    }

    const PSSG::PAnimationBase& m_animation;
    uanAnimKeyDataType* m_keyTypes;
};
} // namespace

uanAnimContainer::~uanAnimContainer()
{
    freeChannels();
    m_observers.destroy();
}

void uanAnimContainer::freeChannels()
{
    // Channels go before the layouts, so no record is left pointing at a freed layout.
    m_channels.destroy();
    m_keyTypes.destroy();
}

bool uanAnimContainer::bindObject(PSSG::PObject* object)
{
    // The node is looked up before any member changes, so a failed call leaves an earlier binding
    // as it was.
    PSSG::PNode* node = getRootNodeOfObject(object);
    if (node == nullptr)
        return false;
    m_boundObject = object;
    m_boundNode = node;
    return true;
}

void uanAnimContainer::unbindObject()
{
    m_boundObject = nullptr;
    m_boundNode = nullptr;
}

// Drops the old channels, then builds one record for each channel of the new animation. Null is a
// valid way to clear the container and returns true. After a failure the container has no
// animation and no channels; the previous ones do not come back.
bool uanAnimContainer::setAnimation(PSSG::PAnimationBase* animation)
{
    freeChannels();
    m_animation = animation;
    if (animation == nullptr)
        return true;
    const uint32_t keyed = animation->getChannelCount();
    const uint32_t constant = animation->getConstantChannelCount();
    const uint32_t count = keyed + constant;
    // An unsigned sum that wrapped is smaller than either addend, which the first test catches.
    // The second caps both lists together at twice the limit of one list, before anything is
    // allocated.
    if (count < keyed || count > 2 * PSSG::PAnimation::c_maxChannels)
    {
        m_animation = nullptr;
        return false;
    }
    // The records point into m_keyTypes: it gets its final size first.
    m_keyTypes.resize(count);
    m_channels.resize(count);
    // The source can be a local: the records keep pointers into m_keyTypes and the animation's
    // arrays, none to the source itself.
    const AnimationChannelSource source(*animation, m_keyTypes.data());
    for (uint32_t i = 0; i < count; ++i)
    {
        // With 5 keyed and 2 constant channels, i = 4 reads keyed channel 4 and i = 5 reads
        // constant channel 0.
        const bool fromFirstList = i < keyed;
        if (!m_channels[i].readRecord(&source, fromFirstList ? i : i - keyed, fromFirstList))
        {
            freeChannels();
            m_animation = nullptr;
            return false;
        }
    }
    return true;
}

float uanAnimContainer::getStartTime() const
{
    float start = 0.0f;
    float end = 0.0f;
    // The null test comes first, so getTimeRange is called only on a real animation. It reports
    // both ends at once, hence the unused variable.
    return m_animation != nullptr && m_animation->getTimeRange(&start, &end) == PSSG::PE_RESULT_NO_ERROR ? start : 0.0f;
}

float uanAnimContainer::getEndTime() const
{
    float start = 0.0f;
    float end = 0.0f;
    return m_animation != nullptr && m_animation->getTimeRange(&start, &end) == PSSG::PE_RESULT_NO_ERROR ? end : 0.0f;
}

const tviAnimChannel* uanAnimContainer::getChannel(uint32_t index) const
{
    // The pointer leads into m_channels, so it is valid only until the next setAnimation or the
    // end of the container.
    return index < m_channels.size() ? &m_channels[index] : nullptr;
}

bool uanAnimContainer::readChannelInfo(uint32_t index, PSSG::PAnimationChannelInfo& info) const
{
    if (m_animation == nullptr || index >= m_channels.size())
        return false;
    // Asks the animation again instead of using the stored record, which holds either the name or
    // its hash but not both. The split must match the order in which setAnimation filled
    // m_channels.
    const uint32_t keyed = m_animation->getChannelCount();
    if (index < keyed)
        m_animation->getChannel(index, info);
    else
        m_animation->getConstantChannel(index - keyed, info);
    return true;
}

const char* uanAnimContainer::getChannelTargetName(uint32_t index) const
{
    PSSG::PAnimationChannelInfo info{};
    return readChannelInfo(index, info) ? info.m_targetName : nullptr;
}

// Searches in channel order and returns the first match, so a keyed channel wins over a constant
// one with the same target and kind.
int32_t uanAnimContainer::findChannel(const char* targetName, uint32_t kind) const
{
    if (targetName == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_channels.size(); ++i)
    {
        PSSG::PAnimationChannelInfo info{};
        // Each bit of kind must be set in the channel's flags, while extra bits are allowed: kind
        // 1 accepts flags 1, 3 and 17, and kind 0 accepts any channel. The cheap flag test runs
        // before the name comparison.
        if (readChannelInfo(i, info) && (m_channels[i].getFlags() & kind) == kind &&
            PSSG::PAnimationBase::isTarget(info, targetName))
            return int32_t(i);
    }
    return -1;
}

bool uanAnimContainer::sampleChannel(uint32_t index, float time, float (&value)[4]) const
{
    return index < m_channels.size() && m_channels[index].evaluate(time, value);
}

bool uanAnimContainer::sampleBoneLocal(const char*, float, float (&)[16]) const { return false; }

bool uanAnimContainer::sampleBoneModel(const char*, float, float (&)[16]) const { return false; }

bool uanAnimContainer::samplePose(float) { return false; }

bool uanAnimContainer::addObserver(tviAnimContainerObserver* observer)
{
    if (observer == nullptr)
        return false;
    // Refusing duplicates lets removeObserver stop at its first hit and still be sure that the
    // observer is gone.
    for (const tviAnimContainerObserver* added : m_observers)
    {
        if (added == observer)
            return false;
    }
    m_observers.push_back(observer);
    return true;
}

bool uanAnimContainer::removeObserver(tviAnimContainerObserver* observer)
{
    for (uint32_t i = 0; i < m_observers.size(); ++i)
    {
        if (m_observers[i] == observer)
        {
            m_observers.remove(i);
            return true;
        }
    }
    return false;
}

tviAnimContainerObserver* uanAnimContainer::takeLastObserver()
{
    if (m_observers.empty())
        return nullptr;
    // The observer leaves the list before the caller gets it, so if it then calls removeObserver
    // on itself, that call just returns false.
    tviAnimContainerObserver* observer = m_observers.back();
    m_observers.pop_back();
    return observer;
}

PSSG::PNode* uanAnimContainer::getRootNodeOfObject(PSSG::PObject* object) const
{
    if (object == nullptr)
        return nullptr;
    // The type test must come before the cast, because object may be something other than a node.
    // For those, the user data is looked up under the node element, and a null answer passes
    // through as null.
    if (object->isTypeOf(&PSSG::PNode::s_element))
        return static_cast<PSSG::PNode*>(object);
    return static_cast<PSSG::PNode*>(object->getUserData(&PSSG::PNode::s_element));
}

} // namespace Tarvel
