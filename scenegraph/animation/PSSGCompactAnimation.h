// PSSGCompactAnimation.h
// PAnimationCompact holds a whole animation in three flat arrays: the key
// words (every channel's times and values), one record per animated channel
// and one per constant channel. Every record read from a file is checked
// against the key array before the animation is used, so a channel's times
// and values always lie inside it; a channel whose key type name is unknown
// keeps a null key type and is skipped by the consumers.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PAnimationKeyDataType;
class PElement;
class PLinkHandler;
class PParser;

// What an animation tells about one of its channels (and how a compact
// animation is filled). For a constant channel the key count is 1, there
// are no times and the values are the four words of the constant.
struct PAnimationCompactChannelInfo
{
    const PAnimationKeyDataType* m_keyType; // null when its name was unknown
    const char* m_targetName;               // null in hashed-name mode
    uint32_t m_targetHash;                  // the name's hash in hashed-name mode, else 0
    uint32_t m_keyCount;
    const float* m_times;     // key-count floats, or null
    const uint32_t* m_values; // key count x key type size words
};

// One animated channel of the key array.
struct PAnimationCompactChannel
{
    const PAnimationKeyDataType* m_keyType; // null when its name was unknown
    char* m_targetName;                     // string heap copy; null in hashed-name mode
    uint32_t m_targetHash;                  // set in hashed-name mode
    uint32_t m_keyCount;
    uint32_t m_timeStartIndex;  // word index of the first time
    uint32_t m_valueStartIndex; // word index of the first value
};

// One channel whose value never changes.
struct PAnimationCompactConstantChannel
{
    uint32_t m_value[4];
    const PAnimationKeyDataType* m_keyType;
    char* m_targetName; // as in PAnimationCompactChannel
    uint32_t m_targetHash;
};

// Counters that statistics add to (one record may collect many animations).
struct PAnimationCompactStatistics
{
    uint64_t m_bytes;
    uint64_t m_keyBytes; // set, not added: the last animation's key bytes
    int32_t m_frames;    // set: the last animation's frames at 30 per second
    uint32_t m_channels;
    uint32_t m_constantChannels;
    // Channel and key counts per kind: translation, rotation, scale, their
    // half-precision forms, and morph-target weights.
    enum Kind
    {
        KIND_TRANSLATION,
        KIND_ROTATION,
        KIND_SCALE,
        KIND_TRANSLATION_HALF,
        KIND_ROTATION_HALF,
        KIND_SCALE_HALF,
        KIND_MORPH_WEIGHT,
        KIND_COUNT
    };
    uint32_t m_kindChannels[KIND_COUNT];
    uint64_t m_kindKeys[KIND_COUNT];
    // Called once per channel with its target name, when names are texts.
    void (*m_addName)(void* context, const char* name);
    void* m_nameContext;
};

// The animation-base part (move track) is kept here because the animation
// base class is not part of this library yet; the element type still
// derives from "ANIMATIONBASE" (see registerSerialization).
class TV_EXPORT PAnimationCompact : public PObject
{
public:
    // Largest arrays a file may ask for: far above any real animation, and
    // a corrupt count must not reach the heap's fatal out-of-memory path.
    static constexpr uint32_t c_maxKeyWords = 1u << 26;
    static constexpr uint32_t c_maxChannels = 1u << 20;
    // Move-track types: "NONE", "CONSTANT", "LINEAR", "UNDEFINED".
    static constexpr int32_t c_moveTrackUndefined = 3;

    PAnimationCompact(PDatabase* database, const char* name);
    // Resets, then the object base.
    ~PAnimationCompact() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Frees every target name and the three arrays; counts 0, minimum time
    // 0, maximum time -1 (an empty range).
    void reset();

    // ---- Animation queries -------------------------------------------------
    bool hasValidRange() const { return m_maxTime >= m_minTime; }
    // 0.
    PResult getTimeRange(float* minimum, float* maximum) const;
    uint32_t getChannelCount() const { return m_channelCount; }
    uint32_t getConstantChannelCount() const { return m_constantChannelCount; }
    // False (info untouched) for an index out of range.
    bool getChannel(uint32_t index, PAnimationCompactChannelInfo& info) const;
    bool getConstantChannel(uint32_t index, PAnimationCompactChannelInfo& info) const;
    // Adds this animation to record.
    void gatherStatistics(PAnimationCompactStatistics& record) const;

    uint32_t getKeyWordCount() const { return m_keyWordCount; }
    const uint32_t* getKeys() const { return m_keys; }
    const PAnimationCompactChannel* getChannelRecord(uint32_t index) const
    {
        return index < m_channelCount ? &m_channels[index] : nullptr;
    }

    // ---- Filling -----------------------------------------------------------
    // Resets and lays the channels out in one key array: each channel's
    // times start on a multiple of 4 words, its values after the times
    // rounded up to 4, and 4 spare words end the array. Target names are
    // copied (or hashed). 1 for a null array with a non-zero count, 3 when
    // the layout exceeds c_maxKeyWords or the counts c_maxChannels, 13 out of
    // memory (the animation is then empty).
    PResult fill(const PAnimationCompactChannelInfo* channels, uint32_t channelCount,
                 const PAnimationCompactChannelInfo* constantChannels, uint32_t constantChannelCount, float minTime,
                 float maxTime);
    // Where fill puts a channel of keyCount keys of valueWords words each,
    // with running at the current end: the time and value start indices;
    // running advances past the values. False when the indices would pass
    // 32 bits.
    static bool layoutChannel(uint64_t& running, uint32_t keyCount, uint32_t valueWords, uint32_t* timeStart,
                              uint32_t* valueStart);

    // ---- Move track (animation-base part) ----------------------------------
    int32_t getMoveTrackTranslationType() const { return m_moveTrackTranslationType; }
    int32_t getMoveTrackRotationType() const { return m_moveTrackRotationType; }
    int32_t getMoveTrackTranslationIndex() const { return m_moveTrackTranslationIndex; }
    int32_t getMoveTrackRotationIndex() const { return m_moveTrackRotationIndex; }
    const char* getMoveTrackTargetName() const { return m_moveTrackTargetName; }
    // 13 when the copy fails (the old name is then kept).
    PResult setMoveTrack(const char* targetName, int32_t translationType, int32_t translationIndex,
                         int32_t rotationType, int32_t rotationIndex);

    // ---- Files and copies --------------------------------------------------
    // Reads the element the parser stands on. 6 for a missing, out-of-order
    // or malformed child, a negative count, counts the rest of the file
    // cannot hold, or a channel whose times or values lie outside the key
    // array; 13 out of memory; the parser's errors otherwise. On failure the
    // animation is left empty.
    PResult load(PParser& parser);
    // 7 in hashed-name mode once a channel has to be written (the key block
    // is written before).
    PResult save(PParser& parser);
    // The object clone, then own copies of the arrays and names. 13 out of
    // memory.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Hashed-name mode (process-wide, set at start-up) ------------------
    // In this mode target names are kept as their seed-1973 hash only, and
    // animations cannot be saved.
    static void setHashedNames(bool hashed);
    static bool useHashedNames();

    // Hands load and save to the database reader and writer and derives the
    // type from the catalogue's "ANIMATIONBASE" record. Call after the
    // catalogue is registered and before the primes are made; false when
    // the table is full.
    static bool registerSerialization();

    // "ANIMATIONCOMPACT": channelCount, constantChannelCount, keyCount,
    // minTime, maxTime.
    static PElement s_element;
    static int32_t s_channelCountIndex;
    static int32_t s_constantChannelCountIndex;
    static int32_t s_keyCountIndex;
    static int32_t s_minTimeIndex;
    static int32_t s_maxTimeIndex;
    // "ANIMATIONCOMPACT_KEYS": a block of key-word-count floats.
    static PElement s_keysElement;
    // "ANIMATIONCOMPACT_CHANNELDATA": keyTypeName, targetName, keyCount,
    // timeStartIndex, valueStartIndex.
    static PElement s_channelDataElement;
    static int32_t s_channelKeyTypeNameIndex;
    static int32_t s_channelTargetNameIndex;
    static int32_t s_channelKeyCountIndex;
    static int32_t s_channelTimeStartIndex;
    static int32_t s_channelValueStartIndex;
    // "ANIMATIONCOMPACT_CONSTANTCHANNELDATA": keyTypeName, targetName; a
    // block of 4 floats.
    static PElement s_constantChannelDataElement;
    static int32_t s_constantKeyTypeNameIndex;
    static int32_t s_constantTargetNameIndex;

private:
    // Allocates the three arrays for the counts (zero-filled): 13 out of
    // memory, with everything reset.
    PResult allocate(uint32_t channelCount, uint32_t constantChannelCount, uint32_t keyWordCount);
    // True when every channel's times and values lie inside the key array.
    bool checkLayout() const;
    PResult loadContent(PParser& parser);
    PResult loadMoveTrack(PParser& parser);
    PResult saveMoveTrack(PParser& parser);

    float m_minTime;
    float m_maxTime;
    uint32_t m_channelCount;
    uint32_t m_constantChannelCount;
    uint32_t m_keyWordCount;
    PAnimationCompactChannel* m_channels;                 // owned, engine heap
    PAnimationCompactConstantChannel* m_constantChannels; // owned, engine heap
    uint32_t* m_keys;                                     // owned, engine heap
    // Move track of the animation base.
    int32_t m_moveTrackTranslationType;
    int32_t m_moveTrackTranslationIndex;
    int32_t m_moveTrackRotationType;
    int32_t m_moveTrackRotationIndex;
    char* m_moveTrackTargetName; // string heap, or null
};

} // namespace PSSG
