// PSSGAnimation.h
// Animations map target names to keyed value tracks. PAnimationBase is the
// interface every kind of animation answers (the keyed PAnimation here, the
// packed PAnimationCompact); PAnimation holds links to channels plus constant
// channels; PAnimationEventList holds timed events. In hashed-names mode
// (process-wide, set once at start-up) target names are kept only as their
// seed-1973 hash, and animations can no longer be saved.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PAnimationBase;
class PAnimationChannel;
class PAnimationKeyDataType;
class PElement;
class PLinkHandler;
class PParser;
struct PAnimationCompactStatistics;

// What an animation tells about one of its channels. For a constant channel
// the key count is 0, the times are null and the values point at the
// constant's four words.
struct PAnimationChannelInfo
{
    const PAnimationKeyDataType* m_keyType;
    const char* m_targetName; // null in hashed-names mode
    uint32_t m_targetHash;    // the name's hash in hashed-names mode, else 0
    uint32_t m_keyCount;
    const float* m_times;     // key-count floats, or null
    const uint32_t* m_values; // key count x key width words (plus slack), or null
};

// Hears of an animation's life. Listeners are owned by whoever adds them and
// must be removed (or outlive the animation).
class PAnimationListener
{
public:
    virtual ~PAnimationListener() = default;
    // The animation's links are resolved (after load or clone).
    virtual void animationFixedUp(PAnimationBase* animation) = 0;
    // The animation's database is being unloaded.
    virtual void animationGoingAway(PAnimationBase* animation) = 0;

private:
    friend class PAnimationBase;
    PAnimationListener* m_next = nullptr;
    PAnimationListener* m_previous = nullptr;
    PAnimationBase* m_owner = nullptr; // the animation whose own list holds it
};

// One entry of an animation's binding cache: what an animation set made of
// this animation's channels. The set's code derives from it; the animation
// owns the entries it holds and frees them through destroy.
class PAnimationBinding
{
public:
    virtual ~PAnimationBinding() = default;
    // The animation's database is unloading: drop the animation from the set
    // that made this binding.
    virtual void removeAnimation(PAnimationBase* animation) = 0;
    // Frees this binding (the maker decides how it was allocated).
    virtual void destroy() = 0;

    PAnimationBinding* m_next = nullptr;
};

// Move-track types ("root motion" channel kinds), as files name them.
enum PAnimationMoveTrackType : int32_t
{
    PANIM_MOVETRACK_NONE = 0,
    PANIM_MOVETRACK_CONSTANT = 1,
    PANIM_MOVETRACK_LINEAR = 2,
    PANIM_MOVETRACK_UNDEFINED = 3,
};

// The interface of every animation, with the move track (the translation and
// rotation channels of the target that carries root motion) and listeners.
class TV_EXPORT PAnimationBase : public PObject
{
public:
    PAnimationBase(PDatabase* database, const char* name);
    // Detaches listeners, frees the binding cache and the move-track name.
    ~PAnimationBase() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Tells the global listeners, then the own ones: 0.
    PResult fixup() override;
    // The object base, then the move-track name and fields. 13 out of
    // memory.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Channel enumeration -------------------------------------------
    virtual bool hasData() const = 0;
    // 7 when the range cannot be told.
    virtual PResult getTimeRange(float* start, float* end) const = 0;
    virtual uint32_t getChannelCount() const = 0;
    // Zeroes info for an index out of range.
    virtual void getChannel(uint32_t index, PAnimationChannelInfo& info) const = 0;
    virtual uint32_t getConstantChannelCount() const = 0;
    virtual void getConstantChannel(uint32_t index, PAnimationChannelInfo& info) const = 0;
    // Adds this animation's memory use and channel counts to report.
    virtual void gatherStatistics(PAnimationCompactStatistics& report) const = 0;

    // ---- Listeners -----------------------------------------------------
    // Under the animation's lock. A listener is on at most one list.
    void addListener(PAnimationListener* listener);
    void removeListener(PAnimationListener* listener);
    // The list every animation tells, added to without a lock at start-up.
    static void addGlobalListener(PAnimationListener* listener);
    static void removeGlobalListener(PAnimationListener* listener);
    // The database is unloading: every listener hears animationGoingAway,
    // own listeners are detached, every binding removes this animation from
    // its set, and the binding cache is freed.
    void notifyUnload();

    // ---- Binding cache (animation sets) --------------------------------
    // Takes ownership of binding.
    void addBinding(PAnimationBinding* binding);
    PAnimationBinding* getFirstBinding() const { return m_bindings; }
    // Frees every binding (the channel layout changed).
    void freeBindingCache();

    // ---- Move track ----------------------------------------------------
    // Stores a copy of the text (or its hash); null clears. 13 out of memory
    // (the old name kept).
    PResult setMoveTrackTargetName(const char* name);
    const char* getMoveTrackTargetName() const { return m_moveTrackTargetName; }
    uint32_t getMoveTrackTargetHash() const { return m_moveTrackTargetHash; }
    int32_t getMoveTrackTranslationType() const { return m_moveTrackTranslationType; }
    int32_t getMoveTrackTranslationIndex() const { return m_moveTrackTranslationIndex; }
    int32_t getMoveTrackRotationType() const { return m_moveTrackRotationType; }
    int32_t getMoveTrackRotationIndex() const { return m_moveTrackRotationIndex; }
    void setMoveTrack(int32_t translationType, int32_t translationIndex, int32_t rotationType, int32_t rotationIndex);
    // Type 1 gives the constant channel at the stored index, type 2 the
    // channel; anything else (or an index out of range) a zero record.
    void getMoveTrackChannels(PAnimationChannelInfo& translation, PAnimationChannelInfo& rotation) const;
    // Looks the move track up when either type is still undefined: the
    // move-track target, else "Move_Track_a-node", then "Move_Track-node".
    void resolveMoveTrack();
    // The first channel (then constant channel) with exactly keyType and
    // that target name; false when none.
    bool findChannelByTarget(const char* targetName, const PAnimationKeyDataType* keyType, uint32_t* index,
                             bool* isConstant) const;

    // ---- Names ---------------------------------------------------------
    // Process-wide; set once at start-up, before any animation exists.
    static void setHashedNames(bool hashed);
    static bool useHashedNames();
    // The seed-1973 hash of a target name (0 for null).
    static uint32_t hashTargetName(const char* name);
    // True when the record's target is name (hashes in hashed-names mode).
    static bool isTarget(const PAnimationChannelInfo& info, const char* name);
    // Move-track type by name (-1 when unknown) and name by type
    // ("UNKNOWN" when unknown).
    static int32_t moveTrackTypeFromName(const char* name);
    static const char* moveTrackTypeName(int32_t type);

    // Reads and writes the base's attributes (the move track); part of the
    // derived classes' load and save. 6 for a malformed value.
    PResult loadBase(PParser& parser);
    PResult saveBase(PParser& parser);

    // "ANIMATIONBASE": moveTrackTargetName, moveTrackTranslationIndex,
    // moveTrackRotationIndex, moveTrackTranslationType, moveTrackRotationType.
    static PElement s_element;
    static int32_t s_moveTrackTargetNameIndex;
    static int32_t s_moveTrackTranslationIndexIndex;
    static int32_t s_moveTrackRotationIndexIndex;
    static int32_t s_moveTrackTranslationTypeIndex;
    static int32_t s_moveTrackRotationTypeIndex;

private:
    // Both found for name: true (the four fields set).
    bool lookUpMoveTrack(const char* name, uint32_t hash);
    void detachListeners();

    PAnimationBinding* m_bindings = nullptr; // owned
    int32_t m_moveTrackTranslationType = PANIM_MOVETRACK_UNDEFINED;
    int32_t m_moveTrackTranslationIndex = -1;
    int32_t m_moveTrackRotationType = PANIM_MOVETRACK_UNDEFINED;
    int32_t m_moveTrackRotationIndex = -1;
    char* m_moveTrackTargetName = nullptr; // string heap, null in hashed-names mode
    uint32_t m_moveTrackTargetHash = 0;
    PAnimationListener* m_listeners = nullptr;
    PCriticalSection m_listenerLock;
};

// One linked channel of an animation.
struct PAnimationChannelEntry
{
    PAnimationChannel* m_channel; // link
    char* m_targetName;           // string heap, null in hashed-names mode
    uint32_t m_targetHash;
};

// One channel whose value holds for the whole constant range.
struct PAnimationConstantChannel
{
    float m_value[4];
    char* m_targetName; // as in PAnimationChannelEntry
    uint32_t m_targetHash;
    const PAnimationKeyDataType* m_keyType;
};

// The keyed animation: channels (linked PAnimationChannel objects) and
// constant channels, each under a target name.
class TV_EXPORT PAnimation : public PAnimationBase
{
public:
    // Largest channel counts a file may ask for.
    static constexpr uint32_t c_maxChannels = 1u << 20;

    PAnimation(PDatabase* database, const char* name);
    // Releases the channel links and frees names and arrays.
    ~PAnimation() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    bool hasData() const override;
    PResult getTimeRange(float* start, float* end) const override;
    uint32_t getChannelCount() const override { return m_channelCount; }
    void getChannel(uint32_t index, PAnimationChannelInfo& info) const override;
    uint32_t getConstantChannelCount() const override { return m_constantChannelCount; }
    void getConstantChannel(uint32_t index, PAnimationChannelInfo& info) const override;
    void gatherStatistics(PAnimationCompactStatistics& report) const override;

    // Null out of range.
    PAnimationChannel* getChannelObject(uint32_t index) const;
    const PAnimationChannelEntry* getChannelEntry(uint32_t index) const;
    const PAnimationConstantChannel* getConstantChannelEntry(uint32_t index) const;

    // Resize the arrays: kept entries stay, new ones are empty, dropped
    // ones lose link and name. 3 above c_maxChannels, 13 out of memory (old
    // array kept). Both free the binding cache.
    PResult setChannelCount(uint32_t count);
    PResult setConstantChannelCount(uint32_t count);
    // 1 for a null channel, 3 out of range.
    PResult setChannel(uint32_t index, PAnimationChannel* channel, PLinkHandler* handler);
    // 1 for a null argument, 3 when the array cannot grow; the link's error.
    PResult addChannel(PAnimationChannel* channel, const char* targetName);
    // 1 for null, 3 out of range, 13 out of memory.
    PResult setChannelTargetName(uint32_t index, const char* name);
    PResult setConstantChannelTargetName(uint32_t index, const char* name);
    // 3 out of range.
    PResult setChannelTargetNameHash(uint32_t index, uint32_t hash);
    PResult setConstantChannelTargetNameHash(uint32_t index, uint32_t hash);
    // 1 for null, 3 out of range.
    PResult setConstantChannelValue(uint32_t index, const float value[4]);
    PResult setConstantChannelKeyType(uint32_t index, const PAnimationKeyDataType* keyType);
    // 3 unless start <= end.
    PResult setConstantChannelTimeRange(float start, float end);
    // 21 unless the range is set (start <= end).
    PResult getConstantChannelTimeRange(float* start, float* end) const;
    bool hasConstantChannelTimeRange() const { return m_constantEndTime >= m_constantStartTime; }
    // The last entry moves into the hole (order is not kept). 19 when the
    // index is out of range or the channel not held.
    PResult removeChannel(uint32_t index);
    PResult removeChannelObject(const PAnimationChannel* channel);
    // 3 out of range.
    PResult removeConstantChannel(uint32_t index);
    // The channel operations on every channel (made private first); the
    // first channel error. Without channels crop answers 0 and cut 7.
    PResult crop(float start, float end);
    PResult cut(float start, float end);

    // 6 for a missing count or attribute, a wrong child element, an unknown
    // key type or a count the rest of the file cannot hold.
    PResult load(PParser& parser);
    // 9 in hashed-names mode, before anything is written.
    PResult save(PParser& parser);

    // Registers load and save of the animation types of this file (and of
    // channels and blocks) with the database reader and writer, and derives
    // PAnimationBase from "XXX". False when the table is full.
    static bool registerSerialization();

    // "ANIMATION": channelCount, constantChannelCount,
    // constantChannelStartTime, constantChannelEndTime.
    static PElement s_element;
    static int32_t s_channelCountIndex;
    static int32_t s_constantChannelCountIndex;
    static int32_t s_constantChannelStartTimeIndex;
    static int32_t s_constantChannelEndTimeIndex;
    // "CHANNELREF": channel, targetName.
    static PElement s_channelRefElement;
    static int32_t s_channelRefChannelIndex;
    static int32_t s_channelRefTargetNameIndex;
    // "CONSTANTCHANNEL": value, targetName, keyType.
    static PElement s_constantChannelElement;
    static int32_t s_constantChannelValueIndex;
    static int32_t s_constantChannelTargetNameIndex;
    static int32_t s_constantChannelKeyTypeIndex;
    // "KEYS": raw key data of a block.
    static PElement s_keysElement;

private:
    float m_constantStartTime = 0.0f;
    float m_constantEndTime = -1.0f;
    uint32_t m_channelCount = 0;
    PAnimationChannelEntry* m_channels = nullptr; // owned, engine heap
    uint32_t m_constantChannelCount = 0;
    PAnimationConstantChannel* m_constantChannels = nullptr; // owned, engine heap
};

// Walks an animation's channels, then its constant channels.
class TV_EXPORT PAnimationChannelCursor
{
public:
    explicit PAnimationChannelCursor(PAnimation* animation);
    bool isValid() const { return m_index < m_channelCount + m_constantChannelCount; }
    void next() { ++m_index; }
    bool isConstant() const { return m_index >= m_channelCount; }
    // Index within the current group.
    uint32_t getGroupIndex() const { return isConstant() ? m_index - m_channelCount : m_index; }
    void getInfo(PAnimationChannelInfo& info) const;
    // Removes the current item; the cursor then stands on the item that
    // moved into its place. The removal's result.
    PResult removeCurrent();

private:
    PAnimation* m_animation;
    uint32_t m_channelCount;
    uint32_t m_constantChannelCount;
    uint32_t m_index = 0;
};

// One timed event.
struct PAnimationEvent
{
    float m_time;
    uint32_t m_id;
};

// Timed events, kept in ascending time order by addEvent and sortEvents.
class TV_EXPORT PAnimationEventList : public PObject
{
public:
    static constexpr uint32_t c_maxEvents = 1u << 20;
    // Called for each event forEachEventInRange finds.
    using EventCallback = void (*)(const PAnimationEvent& event, void* user);

    PAnimationEventList(PDatabase* database, const char* name);
    ~PAnimationEventList() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    uint32_t getEventCount() const { return m_eventCount; }
    // Keeps the first min(old, count), zero-fills the rest. 3 above
    // c_maxEvents, 13 out of memory (old array kept).
    PResult setEventCount(uint32_t count);
    // Null out of range.
    const PAnimationEvent* getEvent(uint32_t index) const;
    // 3 out of range.
    PResult setEvent(uint32_t index, const PAnimationEvent& event);
    // Inserts after the last event not later than it. 13 out of memory.
    PResult addEvent(const PAnimationEvent& event);
    // 7 when empty.
    PResult sortEvents();
    // Calls callback for the events in [from, to]; from > to wraps around
    // the end of the cycle. 1 without callback.
    PResult forEachEventInRange(float from, float to, EventCallback callback, void* user) const;

    // 6 for a missing count or attribute, a wrong child or a count the rest
    // of the file cannot hold.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    static bool registerSerialization();

    // "ANIMATIONEVENTLIST": eventCount.
    static PElement s_element;
    static int32_t s_eventCountIndex;
    // "ANIMATIONEVENT": animationEventTime, animationEventId.
    static PElement s_eventElement;
    static int32_t s_eventTimeIndex;
    static int32_t s_eventIdIndex;

private:
    uint32_t m_eventCount = 0;
    PAnimationEvent* m_events = nullptr; // owned, engine heap
};

} // namespace PSSG
