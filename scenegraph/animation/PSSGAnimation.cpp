// PSSGAnimation.cpp
#include "scenegraph/animation/PSSGAnimation.h"

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGCompactAnimation.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace PSSG
{
// The attribute tables below take the addresses of these variables, and attributeIndex() reads
// them back through m_index. They start at zero, which is also what attributeIndex() returns for
// an attribute it cannot find.
int32_t PAnimationBase::s_moveTrackTargetNameIndex = 0;
int32_t PAnimationBase::s_moveTrackTranslationIndexIndex = 0;
int32_t PAnimationBase::s_moveTrackRotationIndexIndex = 0;
int32_t PAnimationBase::s_moveTrackTranslationTypeIndex = 0;
int32_t PAnimationBase::s_moveTrackRotationTypeIndex = 0;
int32_t PAnimation::s_channelCountIndex = 0;
int32_t PAnimation::s_constantChannelCountIndex = 0;
int32_t PAnimation::s_constantChannelStartTimeIndex = 0;
int32_t PAnimation::s_constantChannelEndTimeIndex = 0;
int32_t PAnimation::s_channelRefChannelIndex = 0;
int32_t PAnimation::s_channelRefTargetNameIndex = 0;
int32_t PAnimation::s_constantChannelValueIndex = 0;
int32_t PAnimation::s_constantChannelTargetNameIndex = 0;
int32_t PAnimation::s_constantChannelKeyTypeIndex = 0;
int32_t PAnimationEventList::s_eventCountIndex = 0;
int32_t PAnimationEventList::s_eventTimeIndex = 0;
int32_t PAnimationEventList::s_eventIdIndex = 0;

namespace
{
// Smallest size of a child element (CHANNELREF, CONSTANTCHANNEL,
// ANIMATIONEVENT) in either file form: counts of children the rest of the
// file cannot hold are corrupt.
constexpr uint64_t c_minChildElementBytes = 4;
// The statistics count animations at this frame rate.
constexpr float c_statisticsFrameRate = 30.0f;
// Bytes the statistics charge per channel entry and per constant channel.
constexpr uint64_t c_channelEntryBytes = 192;
constexpr uint64_t c_constantChannelBytes = 32;
// Target names tried for the move track when the animation names none.
const char* const c_defaultMoveTrackTargets[] = {"Move_Track_a-node", "Move_Track-node"};

// Used in both directions: loading turns the text into the value, saving turns the value into the
// text. A spelling changed here would no longer match files already written.
const CommonCore::tvEnumDesc<int32_t> s_moveTrackTypes[] = {{"CONSTANT", PANIM_MOVETRACK_CONSTANT},
                                                            {"LINEAR", PANIM_MOVETRACK_LINEAR},
                                                            {"UNDEFINED", PANIM_MOVETRACK_UNDEFINED},
                                                            {"NONE", PANIM_MOVETRACK_NONE},
                                                            {nullptr, -1}};

// The names in these tables are spelled again in the attributeIndex() calls of the load and save
// functions, so both places must change together.
PAttributeDefinition s_baseAttributes[] = {
    {"moveTrackTargetName", &PAnimationBase::s_moveTrackTargetNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"moveTrackTranslationIndex", &PAnimationBase::s_moveTrackTranslationIndexIndex, PE_ATTRIBUTE_KIND_INT},
    {"moveTrackRotationIndex", &PAnimationBase::s_moveTrackRotationIndexIndex, PE_ATTRIBUTE_KIND_INT},
    {"moveTrackTranslationType", &PAnimationBase::s_moveTrackTranslationTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"moveTrackRotationType", &PAnimationBase::s_moveTrackRotationTypeIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_animationAttributes[] = {
    {"channelCount", &PAnimation::s_channelCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"constantChannelCount", &PAnimation::s_constantChannelCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"constantChannelStartTime", &PAnimation::s_constantChannelStartTimeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"constantChannelEndTime", &PAnimation::s_constantChannelEndTimeIndex, PE_ATTRIBUTE_KIND_FLOAT},
};
PAttributeDefinition s_channelRefAttributes[] = {
    {"channel", &PAnimation::s_channelRefChannelIndex, PE_ATTRIBUTE_KIND_STRING},
    {"targetName", &PAnimation::s_channelRefTargetNameIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_constantChannelAttributes[] = {
    {"value", &PAnimation::s_constantChannelValueIndex, PE_ATTRIBUTE_KIND_FLOAT4},
    {"targetName", &PAnimation::s_constantChannelTargetNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"keyType", &PAnimation::s_constantChannelKeyTypeIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_eventListAttributes[] = {
    {"eventCount", &PAnimationEventList::s_eventCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_eventAttributes[] = {
    {"animationEventTime", &PAnimationEventList::s_eventTimeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"animationEventId", &PAnimationEventList::s_eventIdIndex, PE_ATTRIBUTE_KIND_INT},
};
// Takes the table by reference so that the length is known at compile time and follows the table
// when rows are added.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// The global index of an attribute as the registered type of that element
// holds it: files follow the registry, whichever record carries the name.
int32_t attributeIndex(const char* element, const char* attribute)
{
    const PElement* type = PElement::tokeniseElement(element);
    const PAttributeDefinition* definition = type != nullptr ? type->findAttribute(attribute) : nullptr;
    // An unknown element, an unknown attribute and a definition without an index variable all give
    // 0.
    return definition != nullptr && definition->m_index != nullptr ? *definition->m_index : 0;
}

// Compares the element's name rather than its address, and is false when the parser stands on no
// element.
bool isElement(const PParser& parser, const char* name)
{
    const PElement* current = parser.getCurrentElement();
    return current != nullptr && current->getName() != nullptr && std::strcmp(current->getName(), name) == 0;
}

// The kind is tested first: an attribute stored as another kind counts as absent, and the caller's
// default stays in *value. loadBase() relies on this for its -1 indices.
bool getInt(PParser& parser, int32_t index, int32_t* value)
{
    return parser.getAttributeKind(index) == PE_ATTRIBUTE_KIND_INT && parser.getAttribute(index, value);
}

// Same rule as getInt(): an attribute of integer kind is not converted, it is refused.
bool getFloat(PParser& parser, int32_t index, float* value)
{
    return parser.getAttributeKind(index) == PE_ATTRIBUTE_KIND_FLOAT && parser.getAttribute(index, value);
}

// Stores a target name in the form the mode asks for: false out of memory
// (the old name kept).
bool storeTargetName(const char* name, char*& text, uint32_t& hash)
{
    // In hashed mode the text is dropped and the hash is the whole identity of the target. A null
    // name gives hash 0, which resolveMoveTrack() takes as no name.
    if (PAnimationBase::useHashedNames())
    {
        freeText(text);
        text = nullptr;
        hash = PAnimationBase::hashTargetName(name);
        return true;
    }
    // The copy is made before the old text is freed, so a failed allocation changes nothing. A
    // null name is no failure: it clears the entry.
    char* copy = name != nullptr ? copyText(name) : nullptr;
    if (name != nullptr && copy == nullptr)
        return false;
    freeText(text);
    text = copy;
    // In text mode the hash is not consulted; zeroing it leaves the entry with one form of the
    // name.
    hash = 0;
    return true;
}

// Gives up the link held in the slot, then clears the slot. It takes the slot itself, not a copy
// of the pointer, because the proxy is built on the slot's address. An empty slot returns at once,
// so calling this twice on one slot is fine.
void releaseChannel(PObject* source, PAnimationChannel*& slot)
{
    if (slot == nullptr)
        return;
    PLinkProxy<PAnimationChannel> proxy(&slot);
    PLinkResolver::releaseLink(source, proxy);
    slot = nullptr;
}

// One list for the whole process, heard for every animation. The functions here take no lock
// around it, so callers must keep changes to it apart from a running fixup() or notifyUnload().
PAnimationListener* s_globalListeners = nullptr;

// Plain functions for the serialisation registry. The casts hold because registerSerialization()
// pairs each function with the element of the class it casts to.
PResult loadAnimation(PObject& object, PParser& parser) { return static_cast<PAnimation&>(object).load(parser); }
PResult saveAnimation(PObject& object, PParser& parser) { return static_cast<PAnimation&>(object).save(parser); }
PResult loadEvents(PObject& object, PParser& parser) { return static_cast<PAnimationEventList&>(object).load(parser); }
PResult saveEvents(PObject& object, PParser& parser) { return static_cast<PAnimationEventList&>(object).save(parser); }
} // namespace

// ---- PAnimationBase ----------------------------------------------------------

PElement PAnimationBase::s_element("ANIMATIONBASE", nullptr, &PObject::s_element, s_baseAttributes,
                                   countOf(s_baseAttributes), 0);

// The lock is set up here because addListener(), fixup() and the destructor use it without
// checking.
PAnimationBase::PAnimationBase(PDatabase* database, const char* name) : PObject(database, name)
{
    m_listenerLock.initialize();
}

// The lock goes last because detachListeners() still takes it. Listeners are detached silently
// here: animationGoingAway() is sent by notifyUnload(), which has to run earlier if they are to
// hear of it.
PAnimationBase::~PAnimationBase()
{
    detachListeners();
    freeBindingCache();
    freeText(m_moveTrackTargetName);
    m_moveTrackTargetName = nullptr;
    m_listenerLock.terminate();
}

const PElement* PAnimationBase::getElement() const { return &s_element; }

bool PAnimationBase::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

// Choose the mode before names are stored. Switching does not convert existing entries, and
// isTarget() would then compare a form of the name that they do not hold.
void PAnimationBase::setHashedNames(bool hashed)
{
    // One process-wide flag for every kind of animation.
    PAnimationCompact::setHashedNames(hashed);
}

bool PAnimationBase::useHashedNames() { return PAnimationCompact::useHashedNames(); }

// A null name maps to 0, so that value stands for no target.
uint32_t PAnimationBase::hashTargetName(const char* name) { return name != nullptr ? CommonCore::tvNameHash(name) : 0; }

// In hashed mode equal hashes count as equal names; two names with the same hash cannot be told
// apart. A null name is no target in either mode.
bool PAnimationBase::isTarget(const PAnimationChannelInfo& info, const char* name)
{
    if (name == nullptr)
        return false;
    if (useHashedNames())
        return info.m_targetHash == hashTargetName(name);
    return info.m_targetName != nullptr && std::strcmp(info.m_targetName, name) == 0;
}

int32_t PAnimationBase::moveTrackTypeFromName(const char* name) { return getEnumValue(s_moveTrackTypes, name); }

const char* PAnimationBase::moveTrackTypeName(int32_t type) { return getEnumName(s_moveTrackTypes, type); }

// Tells the global listeners first, then the animation's own. The own listeners are called with
// the lock held, so a callback must not add or remove a listener of this animation: that would
// take the same lock and change the list being walked.
PResult PAnimationBase::fixup()
{
    for (PAnimationListener* listener = s_globalListeners; listener != nullptr; listener = listener->m_next)
        listener->animationFixedUp(this);
    m_listenerLock.lock();
    for (PAnimationListener* listener = m_listeners; listener != nullptr; listener = listener->m_next)
        listener->animationFixedUp(this);
    m_listenerLock.unlock();
    return PE_RESULT_NO_ERROR;
}

// Copies the move track, both its target and its resolved channels. Listeners and bindings stay
// with the original. The clone must be a PAnimationBase, since the cast is not checked.
PResult PAnimationBase::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationBase* copy = static_cast<PAnimationBase*>(clone);
    if (m_moveTrackTargetName != nullptr)
    {
        // Copied before the clone's old name is freed, so running out of memory leaves that name
        // in place.
        char* name = copyText(m_moveTrackTargetName);
        if (name == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        freeText(copy->m_moveTrackTargetName);
        copy->m_moveTrackTargetName = name;
    }
    copy->m_moveTrackTargetHash = m_moveTrackTargetHash;
    copy->setMoveTrack(m_moveTrackTranslationType, m_moveTrackTranslationIndex, m_moveTrackRotationType,
                       m_moveTrackRotationIndex);
    return PE_RESULT_NO_ERROR;
}

// The links and the owner live in the listener itself, so it can be in one animation's list at a
// time. One that already has an owner is ignored and must be removed there first.
void PAnimationBase::addListener(PAnimationListener* listener)
{
    if (listener == nullptr || listener->m_owner != nullptr)
        return;
    m_listenerLock.lock();
    listener->m_owner = this;
    listener->m_previous = nullptr;
    listener->m_next = nullptr;
    // Appended, so listeners hear in the order they were added.
    PAnimationListener** slot = &m_listeners;
    // Remembers the last node passed, because the list is doubly linked and the new tail needs its
    // predecessor.
    PAnimationListener* previous = nullptr;
    while (*slot != nullptr)
    {
        previous = *slot;
        slot = &(*slot)->m_next;
    }
    listener->m_previous = previous;
    *slot = listener;
    m_listenerLock.unlock();
}

// m_owner already proves that the listener is in this list, so it can be unlinked without a
// search. A listener of another animation is left alone.
void PAnimationBase::removeListener(PAnimationListener* listener)
{
    if (listener == nullptr || listener->m_owner != this)
        return;
    m_listenerLock.lock();
    // Without a predecessor the listener is the head, and the list has to start at its successor.
    if (listener->m_previous != nullptr)
        listener->m_previous->m_next = listener->m_next;
    else
        m_listeners = listener->m_next;
    if (listener->m_next != nullptr)
        listener->m_next->m_previous = listener->m_previous;
    listener->m_next = listener->m_previous = nullptr;
    // Clearing the owner is what lets addListener() accept the listener again.
    listener->m_owner = nullptr;
    m_listenerLock.unlock();
}

// A global listener gets no m_owner. The test here refuses listeners attached to an animation; a
// duplicate is found by the walk to the end of the list.
void PAnimationBase::addGlobalListener(PAnimationListener* listener)
{
    if (listener == nullptr || listener->m_owner != nullptr)
        return;
    PAnimationListener** slot = &s_globalListeners;
    PAnimationListener* previous = nullptr;
    while (*slot != nullptr)
    {
        if (*slot == listener)
            return;
        previous = *slot;
        slot = &(*slot)->m_next;
    }
    listener->m_previous = previous;
    listener->m_next = nullptr;
    *slot = listener;
}

// Searches by address, since there is no owner to show that the listener is in the list. A null or
// unlisted pointer matches no entry and changes nothing.
void PAnimationBase::removeGlobalListener(PAnimationListener* listener)
{
    for (PAnimationListener* entry = s_globalListeners; entry != nullptr; entry = entry->m_next)
    {
        if (entry != listener)
            continue;
        if (listener->m_previous != nullptr)
            listener->m_previous->m_next = listener->m_next;
        else
            s_globalListeners = listener->m_next;
        if (listener->m_next != nullptr)
            listener->m_next->m_previous = listener->m_previous;
        listener->m_next = listener->m_previous = nullptr;
        return;
    }
}

// Empties the list without telling the listeners. They are not freed, as the animation does not
// own them; with links and owner cleared, they can be added elsewhere.
void PAnimationBase::detachListeners()
{
    m_listenerLock.lock();
    PAnimationListener* listener = m_listeners;
    m_listeners = nullptr;
    while (listener != nullptr)
    {
        // Read before the links are cleared, or the rest of the list would be lost.
        PAnimationListener* next = listener->m_next;
        listener->m_next = listener->m_previous = nullptr;
        listener->m_owner = nullptr;
        listener = next;
    }
    m_listenerLock.unlock();
}

// The order matters: listeners are told while still attached, then detached; bindings then let go
// of this animation before the cache destroys them.
void PAnimationBase::notifyUnload()
{
    for (PAnimationListener* listener = s_globalListeners; listener != nullptr; listener = listener->m_next)
        listener->animationGoingAway(this);
    m_listenerLock.lock();
    for (PAnimationListener* listener = m_listeners; listener != nullptr; listener = listener->m_next)
        listener->animationGoingAway(this);
    m_listenerLock.unlock();
    detachListeners();
    // The loop reads m_next after the call, so removeAnimation() must not destroy the binding or
    // change that link.
    for (PAnimationBinding* binding = m_bindings; binding != nullptr; binding = binding->m_next)
        binding->removeAnimation(this);
    freeBindingCache();
}

// Puts the binding at the front of the list. From then on the animation destroys it in
// freeBindingCache(). It must not be in the list already: adding the current head again would link
// it to itself.
void PAnimationBase::addBinding(PAnimationBinding* binding)
{
    if (binding == nullptr)
        return;
    binding->m_next = m_bindings;
    m_bindings = binding;
}

// Destroys the bindings made for this animation. Edits to channel counts, links, targets and key
// types call it first, so that no binding outlives the layout it was made for.
void PAnimationBase::freeBindingCache()
{
    PAnimationBinding* binding = m_bindings;
    // The list is detached before anything is destroyed, so code reached from destroy() finds an
    // empty cache.
    m_bindings = nullptr;
    while (binding != nullptr)
    {
        // The binding may be gone after destroy(), so its successor is read first.
        PAnimationBinding* next = binding->m_next;
        binding->destroy();
        binding = next;
    }
}

// Changes the target but not the channels already resolved. resolveMoveTrack() looks again while
// at least one of the two types is undefined, so reset them with setMoveTrack() when the new
// target should take effect.
PResult PAnimationBase::setMoveTrackTargetName(const char* name)
{
    return storeTargetName(name, m_moveTrackTargetName, m_moveTrackTargetHash) ? PE_RESULT_NO_ERROR
                                                                               : PE_RESULT_OUT_OF_MEMORY;
}

// Stores the values unchecked; indices are range-checked when getChannel() or getConstantChannel()
// reads them. A type and its index belong together, because the type says which array the index
// refers to.
void PAnimationBase::setMoveTrack(int32_t translationType, int32_t translationIndex, int32_t rotationType,
                                  int32_t rotationIndex)
{
    m_moveTrackTranslationType = translationType;
    m_moveTrackTranslationIndex = translationIndex;
    m_moveTrackRotationType = rotationType;
    m_moveTrackRotationIndex = rotationIndex;
}

// Turns the stored types and indices into channel data. Both results are cleared first, so a
// negative index, or a type other than constant or linear, gives an empty info.
void PAnimationBase::getMoveTrackChannels(PAnimationChannelInfo& translation, PAnimationChannelInfo& rotation) const
{
    const struct
    {
        int32_t m_type;
        int32_t m_index;
        PAnimationChannelInfo* m_info;
    } tracks[2] = {{m_moveTrackTranslationType, m_moveTrackTranslationIndex, &translation},
                   {m_moveTrackRotationType, m_moveTrackRotationIndex, &rotation}};
    for (const auto& track : tracks)
    {
        *track.m_info = PAnimationChannelInfo{};
        if (track.m_index < 0)
            continue;
        // The same index means different channels in the two arrays: index 2 is the third constant
        // channel when the type is constant, and the third keyed channel when it is linear.
        if (track.m_type == PANIM_MOVETRACK_CONSTANT)
            getConstantChannel(uint32_t(track.m_index), *track.m_info);
        else if (track.m_type == PANIM_MOVETRACK_LINEAR)
            getChannel(uint32_t(track.m_index), *track.m_info);
    }
}

// Looks for one translation and one rotation channel on the same target. Keyed channels are
// searched before constant ones, so an animated part wins over a fixed one. If keyed channel 3
// rotates the target and constant channel 0 places it, the result is rotation linear 3 and
// translation constant 0.
bool PAnimationBase::lookUpMoveTrack(const char* name, uint32_t hash)
{
    int32_t translationType = PANIM_MOVETRACK_UNDEFINED;
    int32_t translationIndex = -1;
    int32_t rotationType = PANIM_MOVETRACK_UNDEFINED;
    int32_t rotationIndex = -1;
    const uint32_t counts[2] = {getChannelCount(), getConstantChannelCount()};
    for (int32_t group = 0; group < 2; ++group)
    {
        // The index test ends the search once both parts are found, which also skips the constant
        // group when the keyed one was enough.
        for (uint32_t i = 0; i < counts[group] && (translationIndex < 0 || rotationIndex < 0); ++i)
        {
            PAnimationChannelInfo info{};
            if (group == 0)
                getChannel(i, info);
            else
                getConstantChannel(i, info);
            // With a name, isTarget() follows the current mode. With a null name the hash is
            // compared, and that matches nothing unless hashed names are in use.
            const bool named = name != nullptr ? isTarget(info, name) : (useHashedNames() && info.m_targetHash == hash);
            if (!named || info.m_keyType == nullptr)
                continue;
            const uint32_t flags = info.m_keyType->getFlags();
            const int32_t type = group == 0 ? PANIM_MOVETRACK_LINEAR : PANIM_MOVETRACK_CONSTANT;
            // A key type that carries both flags counts as neither, because the move track needs a
            // separate channel for each part.
            const bool isRotation = (flags & PANIMKEY_ROTATION) != 0 && (flags & PANIMKEY_TRANSLATION) == 0;
            const bool isTranslation = (flags & PANIMKEY_TRANSLATION) != 0 && (flags & PANIMKEY_ROTATION) == 0;
            // The first match of each part is kept; later channels of the same sort on this target
            // are passed over.
            if (isRotation && rotationIndex < 0)
            {
                rotationIndex = int32_t(i);
                rotationType = type;
            }
            else if (isTranslation && translationIndex < 0)
            {
                translationIndex = int32_t(i);
                translationType = type;
            }
        }
    }
    // Half a result is discarded: the move track keeps its old values unless both parts were
    // found.
    if (translationIndex < 0 || rotationIndex < 0)
        return false;
    setMoveTrack(translationType, translationIndex, rotationType, rotationIndex);
    return true;
}

// Fills in the move track when it is not yet known. An explicit target, as text or as hash, is the
// sole candidate: if its lookup fails, the default names are not tried.
void PAnimationBase::resolveMoveTrack()
{
    // The type "NONE" counts as decided and stops the search. If just one type is undefined, both
    // parts are looked up again and replaced together.
    if (m_moveTrackTranslationType != PANIM_MOVETRACK_UNDEFINED && m_moveTrackRotationType != PANIM_MOVETRACK_UNDEFINED)
        return;
    if (m_moveTrackTargetName != nullptr)
    {
        lookUpMoveTrack(m_moveTrackTargetName, 0);
        return;
    }
    if (useHashedNames() && m_moveTrackTargetHash != 0)
    {
        lookUpMoveTrack(nullptr, m_moveTrackTargetHash);
        return;
    }
    // The defaults are tried in table order, and the first target with both parts is taken.
    for (const char* name : c_defaultMoveTrackTargets)
    {
        if (lookUpMoveTrack(name, 0))
            return;
    }
}

// Finds the first channel with this target and key type, keyed channels before constant ones. Key
// types are compared by address, so pass the same object that the channels refer to. When nothing
// matches, the outputs stay untouched.
bool PAnimationBase::findChannelByTarget(const char* targetName, const PAnimationKeyDataType* keyType, uint32_t* index,
                                         bool* isConstant) const
{
    const uint32_t counts[2] = {getChannelCount(), getConstantChannelCount()};
    for (int32_t group = 0; group < 2; ++group)
    {
        for (uint32_t i = 0; i < counts[group]; ++i)
        {
            PAnimationChannelInfo info{};
            if (group == 0)
                getChannel(i, info);
            else
                getConstantChannel(i, info);
            if (info.m_keyType != keyType || !isTarget(info, targetName))
                continue;
            if (index != nullptr)
                *index = i;
            // The index counts within its own group, so it needs this flag: index 2 with true
            // means the third constant channel.
            if (isConstant != nullptr)
                *isConstant = group == 1;
            return true;
        }
    }
    return false;
}

// Reads the move track attributes of the current element. Each is optional: absent indices stay -1
// and absent types stay undefined, which lets resolveMoveTrack() search later.
PResult PAnimationBase::loadBase(PParser& parser)
{
    const char* target = getTextAttribute(parser, attributeIndex("ANIMATIONBASE", "moveTrackTargetName"));
    int32_t translationIndex = -1;
    int32_t rotationIndex = -1;
    getInt(parser, attributeIndex("ANIMATIONBASE", "moveTrackTranslationIndex"), &translationIndex);
    getInt(parser, attributeIndex("ANIMATIONBASE", "moveTrackRotationIndex"), &rotationIndex);
    int32_t translationType = PANIM_MOVETRACK_UNDEFINED;
    int32_t rotationType = PANIM_MOVETRACK_UNDEFINED;
    if (const char* text = getTextAttribute(parser, attributeIndex("ANIMATIONBASE", "moveTrackTranslationType")))
        translationType = moveTrackTypeFromName(text);
    if (const char* text = getTextAttribute(parser, attributeIndex("ANIMATIONBASE", "moveTrackRotationType")))
        rotationType = moveTrackTypeFromName(text);
    // An empty name counts as no name. Storing it would make resolveMoveTrack() search for an
    // empty target and skip the defaults.
    if (target != nullptr && target[0] != '\0')
    {
        const PResult result = setMoveTrackTargetName(target);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Set after the name, so a failure to store the name leaves the old channels in place.
    setMoveTrack(translationType, translationIndex, rotationType, rotationIndex);
    return PE_RESULT_NO_ERROR;
}

// Writes what loadBase() reads. After the first failed write the others are skipped and that error
// is returned.
PResult PAnimationBase::saveBase(PParser& parser)
{
    PResult result = PE_RESULT_NO_ERROR;
    // Without a name the attribute is left out, and loading then leaves the target unset.
    if (m_moveTrackTargetName != nullptr)
        result = parser.writeAttribute(attributeIndex("ANIMATIONBASE", "moveTrackTargetName"), PE_ATTRIBUTE_KIND_STRING,
                                       m_moveTrackTargetName);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(attributeIndex("ANIMATIONBASE", "moveTrackTranslationIndex"),
                                       PE_ATTRIBUTE_KIND_INT, &m_moveTrackTranslationIndex);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(attributeIndex("ANIMATIONBASE", "moveTrackRotationIndex"), PE_ATTRIBUTE_KIND_INT,
                                       &m_moveTrackRotationIndex);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(attributeIndex("ANIMATIONBASE", "moveTrackTranslationType"),
                                       PE_ATTRIBUTE_KIND_STRING, moveTrackTypeName(m_moveTrackTranslationType));
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(attributeIndex("ANIMATIONBASE", "moveTrackRotationType"),
                                       PE_ATTRIBUTE_KIND_STRING, moveTrackTypeName(m_moveTrackRotationType));
    return result;
}

// ---- PAnimation --------------------------------------------------------------

PElement PAnimation::s_element("ANIMATION", &PObject::s_create<PAnimation>, &PAnimationBase::s_element,
                               s_animationAttributes, countOf(s_animationAttributes), 0);
// This element and the next have no creation function and no parent: they are not objects of their
// own. PAnimation::load() and save() handle them as children of the animation.
PElement PAnimation::s_channelRefElement("CHANNELREF", nullptr, nullptr, s_channelRefAttributes,
                                         countOf(s_channelRefAttributes), 0);
PElement PAnimation::s_constantChannelElement("CONSTANTCHANNEL", nullptr, nullptr, s_constantChannelAttributes,
                                              countOf(s_constantChannelAttributes), 0);
PElement PAnimation::s_keysElement("KEYS", nullptr, nullptr, nullptr, 0, 0);

PAnimation::PAnimation(PDatabase* database, const char* name) : PAnimationBase(database, name) {}

// The links are released before the arrays are freed, because each link refers to a slot inside
// m_channels. Channel objects are not destroyed here, while the target names are owned by the
// entries and freed with them.
PAnimation::~PAnimation()
{
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        releaseChannel(this, m_channels[i].m_channel);
        freeText(m_channels[i].m_targetName);
    }
    for (uint32_t i = 0; i < m_constantChannelCount; ++i)
        freeText(m_constantChannels[i].m_targetName);
    PFree(m_channels);
    PFree(m_constantChannels);
    m_channels = nullptr;
    m_constantChannels = nullptr;
    m_channelCount = m_constantChannelCount = 0;
}

const PElement* PAnimation::getElement() const { return &s_element; }

bool PAnimation::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

// Drops the links to the channels but keeps the entries and their target names, so the channel
// count does not change. getTimeRange() fails afterwards while there are entries without a
// channel.
void PAnimation::removeAllUserData()
{
    PAnimationBase::removeAllUserData();
    for (uint32_t i = 0; i < m_channelCount; ++i)
        releaseChannel(this, m_channels[i].m_channel);
}

// Null means either an index out of range or an entry whose channel is not linked.
PAnimationChannel* PAnimation::getChannelObject(uint32_t index) const
{
    return index < m_channelCount ? m_channels[index].m_channel : nullptr;
}

// The pointer leads into the array and is stale once the channel count changes.
const PAnimationChannelEntry* PAnimation::getChannelEntry(uint32_t index) const
{
    return index < m_channelCount ? &m_channels[index] : nullptr;
}

// As with getChannelEntry(), do not keep the pointer across a change of the constant channel
// count.
const PAnimationConstantChannel* PAnimation::getConstantChannelEntry(uint32_t index) const
{
    return index < m_constantChannelCount ? &m_constantChannels[index] : nullptr;
}

// Constant channels alone do not count as data; they need a time range to last for.
bool PAnimation::hasData() const { return m_channelCount != 0 || hasConstantChannelTimeRange(); }

// Joins the ranges of all channels and the range of the constant channels. Channels over 0 to 2
// and 0.5 to 3 with a constant range of 0 to 4 give 0 to 4. One entry without a channel, or a
// channel without a range, fails the whole call and leaves the outputs untouched.
PResult PAnimation::getTimeRange(float* start, float* end) const
{
    // Start from an inverted range, so that the first real range replaces both ends.
    float first = FLT_MAX;
    float last = -FLT_MAX;
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        float channelFirst = 0.0f;
        float channelLast = 0.0f;
        const PAnimationChannel* channel = m_channels[i].m_channel;
        if (channel == nullptr || channel->getTimeRange(&channelFirst, &channelLast) != PE_RESULT_NO_ERROR)
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        first = std::min(first, channelFirst);
        last = std::max(last, channelLast);
    }
    if (m_channelCount == 0 && !hasConstantChannelTimeRange())
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    if (hasConstantChannelTimeRange())
    {
        first = std::min(first, m_constantStartTime);
        last = std::max(last, m_constantEndTime);
    }
    // Reached with an inverted range when the sources report one; it is flattened to 0 to 0, so
    // callers do not get a negative length.
    if (first > last)
        first = last = 0.0f;
    if (start != nullptr)
        *start = first;
    if (end != nullptr)
        *end = last;
    return PE_RESULT_NO_ERROR;
}

// Describes a channel without copying its keys: the pointers in the info lead into the entry and
// its data blocks, and are good for as long as those stay unchanged. An index out of range gives
// an empty info.
void PAnimation::getChannel(uint32_t index, PAnimationChannelInfo& info) const
{
    info = PAnimationChannelInfo{};
    if (index >= m_channelCount)
        return;
    const PAnimationChannelEntry& entry = m_channels[index];
    info.m_targetName = entry.m_targetName;
    info.m_targetHash = entry.m_targetHash;
    const PAnimationChannel* channel = entry.m_channel;
    // The target is already filled in at this point, but the key type stays null.
    // lookUpMoveTrack() tests for that before it reads the flags.
    if (channel == nullptr || channel->getValueBlock() == nullptr)
        return;
    const PAnimationChannelDataBlock* values = channel->getValueBlock();
    const PAnimationChannelDataBlock* times = channel->getTimeBlock();
    info.m_keyType = values->getKeyType();
    info.m_values = values->getKeys();
    info.m_times = times != nullptr ? times->getKeysAsFloats() : nullptr;
    // Samplers walk the times and values side by side: never report more
    // keys than both blocks hold.
    const uint32_t timeCount = times != nullptr && times->getKeys() != nullptr ? times->getKeyCount() : 0;
    // With 31 times and 30 values the info reports 30 keys; without a time block it reports 0,
    // even if values exist.
    const uint32_t valueCount = values->getKeys() != nullptr ? values->getKeyCount() : 0;
    info.m_keyCount = std::min(timeCount, valueCount);
}

// Gives a constant channel the same form as a keyed one. The times and the key count are not set,
// so code that loops over keys must treat constants separately.
void PAnimation::getConstantChannel(uint32_t index, PAnimationChannelInfo& info) const
{
    info = PAnimationChannelInfo{};
    if (index >= m_constantChannelCount)
        return;
    const PAnimationConstantChannel& entry = m_constantChannels[index];
    info.m_keyType = entry.m_keyType;
    info.m_targetName = entry.m_targetName;
    info.m_targetHash = entry.m_targetHash;
    // The field is typed for raw key words, so the four floats are passed through a cast and must
    // be read as floats again. The pointer leads to the entry itself.
    info.m_values = reinterpret_cast<const uint32_t*>(entry.m_value);
}

// Adds the size and make-up of this animation to a report. A data block shared by several channels
// is counted once for each of them, so the total can exceed the memory in use.
void PAnimation::gatherStatistics(PAnimationCompactStatistics& report) const
{
    size_t ownBytes = 0;
    accumulateSize(sizeof(PAnimation), ownBytes);
    uint64_t bytes = ownBytes;
    uint64_t keyBytes = 0;
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        bytes += c_channelEntryBytes;
        const PAnimationChannelEntry& entry = m_channels[i];
        if (entry.m_targetName != nullptr)
        {
            bytes += std::strlen(entry.m_targetName) + 1;
            // The callback is optional. It receives the targets of keyed channels; constant
            // channels add to the byte count but are not passed on.
            if (report.m_addName != nullptr)
                report.m_addName(report.m_nameContext, entry.m_targetName);
        }
        const PAnimationChannel* channel = entry.m_channel;
        if (channel == nullptr)
            continue;
        size_t objectBytes = 0;
        channel->accumulateSize(sizeof(PAnimationChannel), objectBytes);
        const PAnimationChannelDataBlock* const blocks[2] = {channel->getTimeBlock(), channel->getValueBlock()};
        for (const PAnimationChannelDataBlock* block : blocks)
        {
            if (block == nullptr)
                continue;
            block->accumulateSize(sizeof(PAnimationChannelDataBlock), objectBytes);
            // The key width counts four-byte words: 30 keys of width 4 take 30 * 4 * 4 = 480
            // bytes. The cast keeps the product in 64 bits.
            keyBytes += uint64_t(block->getKeyCount()) * block->getKeyWidth() * 4;
        }
        bytes += objectBytes;
        const PAnimationChannelDataBlock* values = channel->getValueBlock();
        const PAnimationKeyDataType* type = values != nullptr ? values->getKeyType() : nullptr;
        if (type == nullptr)
            continue;
        const uint32_t flags = type->getFlags();
        const bool half = (flags & PANIMKEY_HALF) != 0;
        int32_t kind = -1;
        // The tests run in order, so a type with several of these flags is counted once, as
        // rotation first, then translation, then scale.
        if ((flags & PANIMKEY_ROTATION) != 0)
            kind = half ? PAnimationCompactStatistics::KIND_ROTATION_HALF : PAnimationCompactStatistics::KIND_ROTATION;
        else if ((flags & PANIMKEY_TRANSLATION) != 0)
            kind = half ? PAnimationCompactStatistics::KIND_TRANSLATION_HALF
                        : PAnimationCompactStatistics::KIND_TRANSLATION;
        else if ((flags & PANIMKEY_SCALE) != 0)
            kind = half ? PAnimationCompactStatistics::KIND_SCALE_HALF : PAnimationCompactStatistics::KIND_SCALE;
        else if (CommonCore::tvStringUtil::isEqual(type->getName(), "MorphTargetWeight1"))
            kind = PAnimationCompactStatistics::KIND_MORPH_WEIGHT;
        // Channels of other key types stay at -1: their bytes are counted, but they belong to no
        // kind.
        if (kind >= 0)
        {
            ++report.m_kindChannels[kind];
            report.m_kindKeys[kind] += values->getKeyCount();
        }
    }
    for (uint32_t i = 0; i < m_constantChannelCount; ++i)
    {
        bytes += c_constantChannelBytes;
        if (m_constantChannels[i].m_targetName != nullptr)
            bytes += std::strlen(m_constantChannels[i].m_targetName) + 1;
    }
    report.m_bytes += bytes + keyBytes;
    report.m_keyBytes = keyBytes;
    report.m_channels += m_channelCount;
    report.m_constantChannels += m_constantChannelCount;
    float start = 0.0f;
    float end = 0.0f;
    // Adding 0.5 before the cast rounds to the nearest frame: a length of 0.99 gives 29.7 + 0.5 =
    // 30.2, so 30 frames. Without a valid range the frame count stays as it was.
    if (getTimeRange(&start, &end) == PE_RESULT_NO_ERROR)
        report.m_frames = int32_t((end - start) * c_statisticsFrameRate + 0.5f);
}

// Resizes the channel array, keeping the leading entries and adding empty ones. Going from 5 to 3
// keeps entries 0 to 2 and releases 3 and 4. Bindings are dropped even if the count stays the
// same.
PResult PAnimation::setChannelCount(uint32_t count)
{
    if (count > c_maxChannels)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    if (count == m_channelCount)
        return PE_RESULT_NO_ERROR;
    PAnimationChannelEntry* entries = nullptr;
    if (count != 0)
    {
        // The new array is allocated before the old one is touched, so running out of memory
        // leaves the channels intact.
        entries = static_cast<PAnimationChannelEntry*>(PMalloc(sizeof(PAnimationChannelEntry) * count));
        if (entries == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // Zero bytes make an empty entry: no link, no name, hash 0. releaseChannel() and the name
        // functions rely on the null pointers.
        std::memset(entries, 0, sizeof(PAnimationChannelEntry) * count);
    }
    const uint32_t kept = std::min(count, m_channelCount);
    for (uint32_t i = 0; i < kept; ++i)
    {
        // A link is a registered slot: move it through the handler rather
        // than copy the pointer.
        PAnimationChannel* channel = m_channels[i].m_channel;
        // This clears the slot, which is why the channel was remembered beforehand.
        releaseChannel(this, m_channels[i].m_channel);
        if (channel != nullptr)
        {
            PLinkProxy<PAnimationChannel> proxy(&entries[i].m_channel);
            PLinkHandlerLinkResolver::s_singleton.link(this, channel, proxy);
        }
        // The text itself is not copied: ownership passes to the new entry, so the old array is
        // freed without freeing these names.
        entries[i].m_targetName = m_channels[i].m_targetName;
        entries[i].m_targetHash = m_channels[i].m_targetHash;
    }
    // Entries beyond the new count have nowhere to go; their links and names must be given up
    // before the array is.
    for (uint32_t i = kept; i < m_channelCount; ++i)
    {
        releaseChannel(this, m_channels[i].m_channel);
        freeText(m_channels[i].m_targetName);
    }
    PFree(m_channels);
    m_channels = entries;
    m_channelCount = count;
    return PE_RESULT_NO_ERROR;
}

// Like setChannelCount(), but constant channels hold no links, so the kept entries can be moved as
// plain bytes.
PResult PAnimation::setConstantChannelCount(uint32_t count)
{
    if (count > c_maxChannels)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    if (count == m_constantChannelCount)
        return PE_RESULT_NO_ERROR;
    PAnimationConstantChannel* entries = nullptr;
    if (count != 0)
    {
        entries = static_cast<PAnimationConstantChannel*>(PMalloc(sizeof(PAnimationConstantChannel) * count));
        if (entries == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memset(entries, 0, sizeof(PAnimationConstantChannel) * count);
    }
    const uint32_t kept = std::min(count, m_constantChannelCount);
    // The copy takes over the name pointers of the kept entries. With nothing kept, one of the
    // arrays may be null, and memcpy must not be given a null pointer even for zero bytes.
    if (kept != 0)
        std::memcpy(entries, m_constantChannels, sizeof(PAnimationConstantChannel) * kept);
    // The kept names now belong to the new array, so the freeing starts behind them.
    for (uint32_t i = kept; i < m_constantChannelCount; ++i)
        freeText(m_constantChannels[i].m_targetName);
    PFree(m_constantChannels);
    m_constantChannels = entries;
    m_constantChannelCount = count;
    return PE_RESULT_NO_ERROR;
}

// Links a channel into an existing entry; the entry's target name is set separately. A null
// channel is refused, so this cannot be used to empty a slot.
PResult PAnimation::setChannel(uint32_t index, PAnimationChannel* channel, PLinkHandler* handler)
{
    if (channel == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_channelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    PLinkProxy<PAnimationChannel> proxy(&m_channels[index].m_channel);
    // A null handler means the ordinary link resolver. Passing another one lets the caller decide
    // how the link is made, as cloneData() does with the handler it receives.
    return (handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton)->link(this, channel, proxy);
}

// Appends one entry and fills it in two steps. Both can fail, and a failure of either removes the
// entry again.
PResult PAnimation::addChannel(PAnimationChannel* channel, const char* targetName)
{
    if (channel == nullptr || targetName == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint32_t index = m_channelCount;
    if (index >= c_maxChannels || setChannelCount(index + 1) != PE_RESULT_NO_ERROR)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PResult result = setChannel(index, channel, &PLinkHandlerLinkResolver::s_singleton);
    if (result == PE_RESULT_NO_ERROR)
        result = setChannelTargetName(index, targetName);
    // Shrinking to the old count also releases the link and the name that the new entry may
    // already hold, so no half-filled entry stays behind.
    if (result != PE_RESULT_NO_ERROR)
        setChannelCount(index);
    return result;
}

// A null name is refused here, although storeTargetName() would take it as a request to clear the
// entry. In hashed mode just the hash of the name is kept.
PResult PAnimation::setChannelTargetName(uint32_t index, const char* name)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_channelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    PAnimationChannelEntry& entry = m_channels[index];
    return storeTargetName(name, entry.m_targetName, entry.m_targetHash) ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

PResult PAnimation::setConstantChannelTargetName(uint32_t index, const char* name)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_constantChannelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The target is part of what a binding was made for, so the cache is dropped before the name
    // changes.
    freeBindingCache();
    PAnimationConstantChannel& entry = m_constantChannels[index];
    return storeTargetName(name, entry.m_targetName, entry.m_targetHash) ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

// Sets the hash alone and leaves the text as it is. It affects matching in hashed mode; otherwise
// isTarget() compares the text.
PResult PAnimation::setChannelTargetNameHash(uint32_t index, uint32_t hash)
{
    if (index >= m_channelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    m_channels[index].m_targetHash = hash;
    return PE_RESULT_NO_ERROR;
}

// The same for a constant channel: the hash counts in hashed mode, and the text stays untouched.
PResult PAnimation::setConstantChannelTargetNameHash(uint32_t index, uint32_t hash)
{
    if (index >= m_constantChannelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    m_constantChannels[index].m_targetHash = hash;
    return PE_RESULT_NO_ERROR;
}

// Copies four floats, whatever the key type uses of them. The bindings are kept, as target, type
// and count do not change. An info fetched earlier points at this array and sees the new value.
PResult PAnimation::setConstantChannelValue(uint32_t index, const float value[4])
{
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_constantChannelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    std::memcpy(m_constantChannels[index].m_value, value, sizeof(float) * 4);
    return PE_RESULT_NO_ERROR;
}

// The key type is kept by pointer and must outlive the animation. Unlike a new value, a new type
// changes how the four floats are read, so the bindings are dropped.
PResult PAnimation::setConstantChannelKeyType(uint32_t index, const PAnimationKeyDataType* keyType)
{
    if (keyType == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_constantChannelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    m_constantChannels[index].m_keyType = keyType;
    return PE_RESULT_NO_ERROR;
}

PResult PAnimation::setConstantChannelTimeRange(float start, float end)
{
    // Written as a negated comparison so that NaN is refused too: a comparison with NaN is false.
    // Equal ends are allowed.
    if (!(start <= end))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_constantStartTime = start;
    m_constantEndTime = end;
    return PE_RESULT_NO_ERROR;
}

// Either output may be null when the caller needs one end. Without a range both stay untouched.
PResult PAnimation::getConstantChannelTimeRange(float* start, float* end) const
{
    if (!hasConstantChannelTimeRange())
        return PE_RESULT_UNINITIALIZED_DATA;
    if (start != nullptr)
        *start = m_constantStartTime;
    if (end != nullptr)
        *end = m_constantEndTime;
    return PE_RESULT_NO_ERROR;
}

// Fills the gap with the last entry instead of moving the rest up, so the order changes. Removing
// index 1 of 4 puts the former entry 3 at index 1 and leaves 3 entries. An index kept from before
// the call may therefore name another channel.
PResult PAnimation::removeChannel(uint32_t index)
{
    if (index >= m_channelCount)
        return PE_RESULT_OBJECT_NOT_FOUND;
    freeBindingCache();
    const uint32_t last = m_channelCount - 1;
    releaseChannel(this, m_channels[index].m_channel);
    freeText(m_channels[index].m_targetName);
    // Cleared because the entry may itself be the last one, in which case nothing is moved into
    // it.
    m_channels[index].m_targetName = nullptr;
    if (index != last)
    {
        // Remembered first, since releasing the last slot clears it. The link then has to be made
        // anew for the slot at the removed index, as a link belongs to its slot.
        PAnimationChannel* moved = m_channels[last].m_channel;
        releaseChannel(this, m_channels[last].m_channel);
        if (moved != nullptr)
        {
            PLinkProxy<PAnimationChannel> proxy(&m_channels[index].m_channel);
            PLinkHandlerLinkResolver::s_singleton.link(this, moved, proxy);
        }
        m_channels[index].m_targetName = m_channels[last].m_targetName;
        m_channels[index].m_targetHash = m_channels[last].m_targetHash;
        // The name now belongs to the filled gap; leaving it here as well would give it two
        // owners.
        m_channels[last].m_targetName = nullptr;
    }
    // The array is not made smaller; the unused slot at its end is just left empty.
    m_channels[last] = PAnimationChannelEntry{};
    m_channelCount = last;
    return PE_RESULT_NO_ERROR;
}

// Removes the first entry that uses this channel. A channel used by several entries needs one call
// for each. A null pointer is reported as not found.
PResult PAnimation::removeChannelObject(const PAnimationChannel* channel)
{
    for (uint32_t i = 0; channel != nullptr && i < m_channelCount; ++i)
    {
        if (m_channels[i].m_channel == channel)
            return removeChannel(i);
    }
    return PE_RESULT_OBJECT_NOT_FOUND;
}

// Fills the gap with the last entry, as removeChannel() does, so the order is not kept. Without
// links a plain assignment is enough to move it.
PResult PAnimation::removeConstantChannel(uint32_t index)
{
    if (index >= m_constantChannelCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freeBindingCache();
    const uint32_t last = m_constantChannelCount - 1;
    freeText(m_constantChannels[index].m_targetName);
    if (index != last)
        m_constantChannels[index] = m_constantChannels[last];
    // The assignment above copied the name pointer, so the old last entry has to forget it.
    m_constantChannels[last] = PAnimationConstantChannel{};
    m_constantChannelCount = last;
    return PE_RESULT_NO_ERROR;
}

// Limits the keyed channels to the given range; constant channels and their time range are not
// changed. An animation without channels succeeds. If a channel fails, those before it stay
// cropped.
PResult PAnimation::crop(float start, float end)
{
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        PAnimationChannel* channel = m_channels[i].m_channel;
        if (channel == nullptr)
            continue;
        // A block that stays shared is edited in place: the edit still
        // applies, only the other channels see it too.
        channel->makeDataBlocksPrivate(getDatabase());
        const PResult result = channel->crop(start, end);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// Applies the channels' cut() in the manner of crop(), but an animation without channels is an
// error here. Channels before a failing one stay cut.
PResult PAnimation::cut(float start, float end)
{
    if (m_channelCount == 0)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        PAnimationChannel* channel = m_channels[i].m_channel;
        if (channel == nullptr)
            continue;
        // As in crop(), the blocks are separated first so that other channels sharing them are not
        // cut as well.
        channel->makeDataBlocksPrivate(getDatabase());
        const PResult result = channel->cut(start, end);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// Copies entries, names and constants into the clone. The handler is required here, because the
// channels are linked rather than copied directly. After a failure the clone is partly filled, but
// its counts fit its arrays, so it can be destroyed normally.
PResult PAnimation::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PAnimationBase::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimation* copy = static_cast<PAnimation*>(clone);
    // Both arrays get their final size first: the links made below belong to slots that must not
    // move afterwards.
    result = copy->setChannelCount(m_channelCount);
    if (result == PE_RESULT_NO_ERROR)
        result = copy->setConstantChannelCount(m_constantChannelCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        const PAnimationChannelEntry& entry = m_channels[i];
        PAnimationChannelEntry& target = copy->m_channels[i];
        PLinkProxy<PAnimationChannel> proxy(&target.m_channel);
        // The clone is named as the source of the link, so that its own destructor can release it.
        result = handler->link(copy, entry.m_channel, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // The assignment inside the condition stores the copy and tests it for failure at once. An
        // entry without text is skipped, which is the normal case with hashed names.
        if (entry.m_targetName != nullptr && (target.m_targetName = copyText(entry.m_targetName)) == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        target.m_targetHash = entry.m_targetHash;
    }
    for (uint32_t i = 0; i < m_constantChannelCount; ++i)
    {
        const PAnimationConstantChannel& entry = m_constantChannels[i];
        PAnimationConstantChannel& target = copy->m_constantChannels[i];
        std::memcpy(target.m_value, entry.m_value, sizeof(entry.m_value));
        // The key type is shared by pointer, whereas the name below gets its own copy, because
        // each animation frees its own names.
        target.m_keyType = entry.m_keyType;
        target.m_targetHash = entry.m_targetHash;
        if (entry.m_targetName != nullptr && (target.m_targetName = copyText(entry.m_targetName)) == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    // Copied when one is set, so a clone does not gain a range that the original lacks.
    if (hasConstantChannelTimeRange())
        copy->setConstantChannelTimeRange(m_constantStartTime, m_constantEndTime);
    return PE_RESULT_NO_ERROR;
}

// Reads the attributes first, then exactly the announced number of CHANNELREF children, then the
// CONSTANTCHANNEL children, in the order save() writes them. An error ends the load with the
// entries read so far still in place.
PResult PAnimation::load(PParser& parser)
{
    int32_t channelCount = 0;
    // This count is required; the constant channel count below may be absent and is then 0.
    if (!getInt(parser, attributeIndex("ANIMATION", "channelCount"), &channelCount))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    int32_t constantCount = 0;
    // Together the two counts must fit into what is left: 300 channels and 200 constants need at
    // least 500 * 4 = 2000 bytes. The sum is formed in 64 bits, so it cannot wrap.
    getInt(parser, attributeIndex("ANIMATION", "constantChannelCount"), &constantCount);
    // Every channel is a child element further on: counts the rest of the
    // file cannot hold are corrupt and must not size the arrays.
    if (channelCount < 0 || constantCount < 0 || uint32_t(channelCount) > c_maxChannels ||
        uint32_t(constantCount) > c_maxChannels ||
        (uint64_t(channelCount) + uint64_t(constantCount)) * c_minChildElementBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    float start = 0.0f;
    float end = 0.0f;
    // Both ends have to be present; a single one is ignored and the range stays as it was.
    if (getFloat(parser, attributeIndex("ANIMATION", "constantChannelStartTime"), &start) &&
        getFloat(parser, attributeIndex("ANIMATION", "constantChannelEndTime"), &end))
    {
        m_constantStartTime = start;
        m_constantEndTime = end;
    }
    // The arrays are sized before the children are read, so the loops below can store by index and
    // the slots keep their addresses.
    PResult result = setChannelCount(uint32_t(channelCount));
    if (result == PE_RESULT_NO_ERROR)
        result = setConstantChannelCount(uint32_t(constantCount));
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Looked up once before the loop, since attributeIndex() searches by name on each call.
    const int32_t channelIndex = attributeIndex("CHANNELREF", "channel");
    const int32_t channelTargetIndex = attributeIndex("CHANNELREF", "targetName");
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        // The children must come in this order and number; another element here means that the
        // counts and the contents disagree.
        if (!isElement(parser, "CHANNELREF"))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const char* channel = getTextAttribute(parser, channelIndex);
        const char* target = getTextAttribute(parser, channelTargetIndex);
        // Both attributes must be present, but the target may be empty: save() writes an empty
        // text for an entry without a name.
        if (channel == nullptr || target == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        result = setChannelTargetName(i, target);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        PLinkProxy<PAnimationChannel> proxy(&m_channels[i].m_channel);
        // Passes the channel's reference text and the slot that is to receive the link. The array
        // has its final size by now, so the slot stays where it is.
        result = parser.requestLink(this, channel, proxy);
        // Leaves this child so that the next round finds its successor as the current element.
        if (result == PE_RESULT_NO_ERROR)
            result = leaveElement(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }

    const int32_t valueIndex = attributeIndex("CONSTANTCHANNEL", "value");
    const int32_t constantTargetIndex = attributeIndex("CONSTANTCHANNEL", "targetName");
    const int32_t keyTypeIndex = attributeIndex("CONSTANTCHANNEL", "keyType");
    for (uint32_t i = 0; i < m_constantChannelCount; ++i)
    {
        if (!isElement(parser, "CONSTANTCHANNEL"))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // All four components are required; a value of another kind is refused rather than
        // widened.
        if (parser.getAttributeKind(valueIndex) != PE_ATTRIBUTE_KIND_FLOAT4 || !parser.getAttribute(valueIndex, value))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const char* target = getTextAttribute(parser, constantTargetIndex);
        const char* typeName = getTextAttribute(parser, keyTypeIndex);
        if (target == nullptr || typeName == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Without a known key type the four floats could not be interpreted, so an unknown name
        // fails the load.
        const PAnimationKeyDataType* type = PAnimationKeyDataType::findByName(typeName);
        if (type == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // The results of these two calls can be ignored: the index is within the count and neither
        // pointer is null, which are their sole causes of failure.
        setConstantChannelValue(i, value);
        setConstantChannelKeyType(i, type);
        result = setConstantChannelTargetName(i, target);
        if (result == PE_RESULT_NO_ERROR)
            result = leaveElement(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Further children beyond the two announced groups are skipped, not treated as corrupt.
    return skipRestOfElement(parser);
}

// Writes the attributes first, then the children, in the order load() expects. The first failed
// write ends the work and is returned.
PResult PAnimation::save(PParser& parser)
{
    // Only hashes are kept: the names cannot be written back.
    if (useHashedNames())
        return PE_RESULT_UNKNOWN_ERROR;
    const int32_t channelCount = int32_t(m_channelCount);
    const int32_t constantCount = int32_t(m_constantChannelCount);
    PResult result =
        parser.writeAttribute(attributeIndex("ANIMATION", "channelCount"), PE_ATTRIBUTE_KIND_INT, &channelCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(attributeIndex("ANIMATION", "constantChannelCount"), PE_ATTRIBUTE_KIND_INT,
                                       &constantCount);
    // Both ends are written or neither, because load() ignores a single one.
    if (result == PE_RESULT_NO_ERROR && hasConstantChannelTimeRange())
    {
        result = parser.writeAttribute(attributeIndex("ANIMATION", "constantChannelStartTime"), PE_ATTRIBUTE_KIND_FLOAT,
                                       &m_constantStartTime);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(attributeIndex("ANIMATION", "constantChannelEndTime"),
                                           PE_ATTRIBUTE_KIND_FLOAT, &m_constantEndTime);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = saveBase(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    const PElement* channelRef = PElement::tokeniseElement("CHANNELREF");
    const PElement* constantChannel = PElement::tokeniseElement("CONSTANTCHANNEL");
    // The element types are needed just for children that exist: an animation without constant
    // channels can be saved although that type is unknown.
    if ((m_channelCount != 0 && channelRef == nullptr) || (m_constantChannelCount != 0 && constantChannel == nullptr))
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const int32_t channelIndex = attributeIndex("CHANNELREF", "channel");
    const int32_t channelTargetIndex = attributeIndex("CHANNELREF", "targetName");
    for (uint32_t i = 0; i < m_channelCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        PLinkProxy<PAnimationChannel> proxy(&m_channels[i].m_channel);
        // A missing name is written as empty text because load() demands the attribute.
        const char* target = m_channels[i].m_targetName != nullptr ? m_channels[i].m_targetName : "";
        result = parser.beginElement(channelRef);
        // The channel is written as a link through its slot, not as a name held by the entry.
        // load() reads it back as text and asks the parser to resolve it.
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeLinkAttribute(channelIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(channelTargetIndex, PE_ATTRIBUTE_KIND_STRING, target);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    const int32_t valueIndex = attributeIndex("CONSTANTCHANNEL", "value");
    const int32_t constantTargetIndex = attributeIndex("CONSTANTCHANNEL", "targetName");
    const int32_t keyTypeIndex = attributeIndex("CONSTANTCHANNEL", "keyType");
    for (uint32_t i = 0; i < m_constantChannelCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PAnimationConstantChannel& entry = m_constantChannels[i];
        const char* target = entry.m_targetName != nullptr ? entry.m_targetName : "";
        const char* typeName = entry.m_keyType != nullptr ? entry.m_keyType->getName() : "";
        result = parser.beginElement(constantChannel);
        // Attributes go between beginElement() and endEmptyElement(); each step runs only if the
        // one before it succeeded.
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(valueIndex, PE_ATTRIBUTE_KIND_FLOAT4, entry.m_value);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(constantTargetIndex, PE_ATTRIBUTE_KIND_STRING, target);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(keyTypeIndex, PE_ATTRIBUTE_KIND_STRING, typeName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// Also registers the channels, data blocks and event lists, so one call covers the animation
// types. The chain stops at the first failure, and types behind it are not registered.
bool PAnimation::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadAnimation, &saveAnimation) &&
           PAnimationChannel::registerSerialization() && PAnimationChannelDataBlock::registerSerialization() &&
           PAnimationEventList::registerSerialization();
}

// ---- PAnimationChannelCursor -------------------------------------------------

PAnimationChannelCursor::PAnimationChannelCursor(PAnimation* animation)
    : m_animation(animation), m_channelCount(animation != nullptr ? animation->getChannelCount() : 0),
      m_constantChannelCount(animation != nullptr ? animation->getConstantChannelCount() : 0)
{
}

// The cursor runs over keyed and constant channels, and getGroupIndex() is used as the index
// within the current group. Past the end, or without an animation, the info comes back empty.
void PAnimationChannelCursor::getInfo(PAnimationChannelInfo& info) const
{
    info = PAnimationChannelInfo{};
    if (m_animation == nullptr || !isValid())
        return;
    if (isConstant())
        m_animation->getConstantChannel(getGroupIndex(), info);
    else
        m_animation->getChannel(getGroupIndex(), info);
}

// Removes the channel under the cursor without moving the cursor. The last entry of the group
// takes the freed index, so a loop that advances after a removal would step over it.
PResult PAnimationChannelCursor::removeCurrent()
{
    if (m_animation == nullptr || !isValid())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    const PResult result = isConstant() ? m_animation->removeConstantChannel(getGroupIndex())
                                        : m_animation->removeChannel(getGroupIndex());
    // The cursor keeps its own copies of the counts from construction, so they must be read again
    // after a removal or its end would be wrong.
    m_channelCount = m_animation->getChannelCount();
    m_constantChannelCount = m_animation->getConstantChannelCount();
    return result;
}

// ---- PAnimationEventList -----------------------------------------------------

PElement PAnimationEventList::s_element("ANIMATIONEVENTLIST", &PObject::s_create<PAnimationEventList>,
                                        &PObject::s_element, s_eventListAttributes, countOf(s_eventListAttributes), 0);
// Events are plain records inside the list. Their element has no creation function, and the list
// reads and writes them itself.
PElement PAnimationEventList::s_eventElement("ANIMATIONEVENT", nullptr, nullptr, s_eventAttributes,
                                             countOf(s_eventAttributes), 0);

PAnimationEventList::PAnimationEventList(PDatabase* database, const char* name) : PObject(database, name) {}

PAnimationEventList::~PAnimationEventList()
{
    PFree(m_events);
    m_events = nullptr;
}

const PElement* PAnimationEventList::getElement() const { return &s_element; }

bool PAnimationEventList::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

// Resizes the list, keeping the leading events. New ones have time 0 and id 0, so after growing a
// list they need to be set, and the list sorted, before it is searched by time.
PResult PAnimationEventList::setEventCount(uint32_t count)
{
    if (count > c_maxEvents)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (count == m_eventCount)
        return PE_RESULT_NO_ERROR;
    PAnimationEvent* events = nullptr;
    if (count != 0)
    {
        // Allocated before the old array is freed: on failure the list keeps its events.
        events = static_cast<PAnimationEvent*>(PMalloc(sizeof(PAnimationEvent) * count));
        if (events == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memset(events, 0, sizeof(PAnimationEvent) * count);
        const uint32_t kept = std::min(count, m_eventCount);
        // An empty list may have a null array, which must not be passed to memcpy.
        if (kept != 0)
            std::memcpy(events, m_events, sizeof(PAnimationEvent) * kept);
    }
    PFree(m_events);
    m_events = events;
    m_eventCount = count;
    return PE_RESULT_NO_ERROR;
}

// The pointer is good until the count changes, which also happens in addEvent().
const PAnimationEvent* PAnimationEventList::getEvent(uint32_t index) const
{
    return index < m_eventCount ? &m_events[index] : nullptr;
}

// Replaces the event without moving it. If its time changes the order, call sortEvents() before
// using forEachEventInRange().
PResult PAnimationEventList::setEvent(uint32_t index, const PAnimationEvent& event)
{
    if (index >= m_eventCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_events[index] = event;
    return PE_RESULT_NO_ERROR;
}

// Inserts by time into a list that is already sorted. An event goes behind those of equal time:
// adding time 2 to 1, 2, 2, 3 puts it at position 3.
PResult PAnimationEventList::addEvent(const PAnimationEvent& event)
{
    const uint32_t count = m_eventCount;
    uint32_t position = 0;
    while (position < count && m_events[position].m_time <= event.m_time)
        ++position;
    // The list must grow before the tail is moved, since the move needs the extra slot at the end.
    // The position found above stays right because existing events keep their places.
    const PResult result = setEventCount(count + 1);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Source and target overlap by all but one event, so memmove is needed. When appending, the
    // length is 0 and nothing moves.
    std::memmove(&m_events[position + 1], &m_events[position], sizeof(PAnimationEvent) * (count - position));
    m_events[position] = event;
    return PE_RESULT_NO_ERROR;
}

// Puts the events in ascending time, as forEachEventInRange() needs them. The sort is stable, so
// events of equal time keep their order, in line with addEvent(). An empty list is reported as an
// error.
PResult PAnimationEventList::sortEvents()
{
    if (m_eventCount == 0)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    std::stable_sort(m_events, m_events + m_eventCount,
                     [](const PAnimationEvent& a, const PAnimationEvent& b) { return a.m_time < b.m_time; });
    return PE_RESULT_NO_ERROR;
}

// Calls back for the events from one time to another, both ends included, and expects ascending
// times. A start after the end means a wrapped range: with events at 0.05, 0.5 and 0.95, going
// from 0.9 to 0.1 reports 0.95 and then 0.05.
PResult PAnimationEventList::forEachEventInRange(float from, float to, EventCallback callback, void* user) const
{
    if (callback == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // No time has passed, so nothing is reported, not even an event at exactly this time.
    if (from == to)
        return PE_RESULT_NO_ERROR;
    // Finds the first event not before the start; both cases below go on from there.
    uint32_t i = 0;
    while (i < m_eventCount && m_events[i].m_time < from)
        ++i;
    if (from < to)
    {
        for (; i < m_eventCount && m_events[i].m_time <= to; ++i)
            callback(m_events[i], user);
        return PE_RESULT_NO_ERROR;
    }
    // The range wraps around the end of the cycle.
    for (; i < m_eventCount; ++i)
        callback(m_events[i], user);
    // The second part begins again at the first event and ends at the target time, so the events
    // come in playing order.
    for (uint32_t j = 0; j < m_eventCount && m_events[j].m_time <= to; ++j)
        callback(m_events[j], user);
    return PE_RESULT_NO_ERROR;
}

// Events hold no links or owned text, so after sizing the clone they can be copied as bytes.
PResult PAnimationEventList::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationEventList* copy = static_cast<PAnimationEventList*>(clone);
    result = copy->setEventCount(m_eventCount);
    if (result == PE_RESULT_NO_ERROR && m_eventCount != 0)
        std::memcpy(copy->m_events, m_events, sizeof(PAnimationEvent) * m_eventCount);
    return result;
}

// Reads the announced number of events in file order and does not sort them; sortEvents() is there
// for files whose times are not ascending.
PResult PAnimationEventList::load(PParser& parser)
{
    int32_t count = 0;
    // The count is checked against the rest of the file before it sizes the array: 1000 events
    // need at least 4000 bytes left.
    if (!getInt(parser, attributeIndex("ANIMATIONEVENTLIST", "eventCount"), &count) || count < 0 ||
        uint32_t(count) > c_maxEvents || uint64_t(count) * c_minChildElementBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PResult result = setEventCount(uint32_t(count));
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const int32_t timeIndex = attributeIndex("ANIMATIONEVENT", "animationEventTime");
    const int32_t idIndex = attributeIndex("ANIMATIONEVENT", "animationEventId");
    for (uint32_t i = 0; i < m_eventCount; ++i)
    {
        if (!isElement(parser, "ANIMATIONEVENT"))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PAnimationEvent event{0.0f, 0};
        int32_t id = 0;
        // Both attributes are required, and each must have its declared kind.
        if (!getFloat(parser, timeIndex, &event.m_time) || !getInt(parser, idIndex, &id))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Files have a signed integer kind, while ids are unsigned. The bits survive both ways:
        // the largest 32-bit id is saved as -1 and becomes the same id again here.
        event.m_id = uint32_t(id);
        m_events[i] = event;
        result = leaveElement(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return skipRestOfElement(parser);
}

// Writes the count and the object's base data before the children, as load() reads them.
PResult PAnimationEventList::save(PParser& parser)
{
    const int32_t count = int32_t(m_eventCount);
    PResult result =
        parser.writeAttribute(attributeIndex("ANIMATIONEVENTLIST", "eventCount"), PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    const PElement* eventElement = PElement::tokeniseElement("ANIMATIONEVENT");
    // The event type must be known when there are events to write; an empty list does not need it.
    if (result == PE_RESULT_NO_ERROR && m_eventCount != 0 && eventElement == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const int32_t timeIndex = attributeIndex("ANIMATIONEVENT", "animationEventTime");
    const int32_t idIndex = attributeIndex("ANIMATIONEVENT", "animationEventId");
    for (uint32_t i = 0; i < m_eventCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const int32_t id = int32_t(m_events[i].m_id);
        result = parser.beginElement(eventElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(timeIndex, PE_ATTRIBUTE_KIND_FLOAT, &m_events[i].m_time);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(idIndex, PE_ATTRIBUTE_KIND_INT, &id);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// PAnimation::registerSerialization() calls this as its last step, so programs that register
// animations get event lists too.
bool PAnimationEventList::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadEvents, &saveEvents);
}

} // namespace PSSG
