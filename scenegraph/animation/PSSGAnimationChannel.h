// PSSGAnimationChannel.h
// A keyed value track: PAnimationChannel pairs a block of key times with a
// block of key values (both PAnimationChannelDataBlock objects, which several
// channels may share). A shared block must be made private
// (makeDataBlocksPrivate) before its keys are edited, or every channel that
// links it changes too.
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

// The keys of one kind of value. The storage holds count x width words, key i
// at word i x width, followed by max(width, 4) spare zero words, so that a
// four-word read of the last key stays inside the block; it is 16-byte
// aligned, which keeps rotation keys aligned too.
class TV_EXPORT PAnimationChannelDataBlock : public PObject
{
public:
    // Largest key count a block takes: far above any real track, and a
    // corrupt count must not reach the heap's fatal out-of-memory path.
    static constexpr uint32_t c_maxKeyCount = 1u << 24;

    PAnimationChannelDataBlock(PDatabase* database, const char* name);
    // Frees the keys.
    ~PAnimationChannelDataBlock() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Sets the key type when one is given, then resizes to count keys: the
    // first min(old, new) keys are kept, new keys are zero. 7 when the block
    // has no key type, 3 for a count above c_maxKeyCount, 13 out of memory
    // (the old keys are kept).
    PResult allocateKeys(const PAnimationKeyDataType* keyType, uint32_t count);

    const PAnimationKeyDataType* getKeyType() const { return m_keyType; }
    uint32_t getKeyCount() const { return m_keyCount; }
    // Words per key; 0 without a key type.
    uint32_t getKeyWidth() const;
    // The key storage (null before allocateKeys); key i starts at word
    // i x getKeyWidth().
    uint32_t* getKeys() { return m_keys; }
    const uint32_t* getKeys() const { return m_keys; }
    // The storage read as floats (the time block's view).
    float* getKeysAsFloats() { return reinterpret_cast<float*>(m_keys); }
    const float* getKeysAsFloats() const { return reinterpret_cast<const float*>(m_keys); }
    // Key index, or null out of range.
    uint32_t* getKey(uint32_t index);

    // Reads "keyCount", the optional "keyType" (aliases resolved) and, with
    // a key type, the "KEYS" child. 6 for a missing count, an unknown key
    // type, a missing KEYS element or a count the rest of the file cannot
    // hold; the parser's errors otherwise.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object base, then the key type, count and keys. 13 out of memory.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    static bool registerSerialization();

    // "ANIMATIONCHANNELDATABLOCK": keyCount, keyType.
    static PElement s_element;
    static int32_t s_keyCountIndex;
    static int32_t s_keyTypeIndex;

private:
    friend class PAnimationChannel;
    uint32_t* m_keys = nullptr; // owned, engine heap, 16-byte aligned
    const PAnimationKeyDataType* m_keyType = nullptr;
    uint32_t m_keyCount = 0;
};

// A track: times in the time block (key type "Time", ascending), one value
// key per time in the value block. Every channel is on one process-wide
// registry (initialiseRegistry before the first channel is made), so that
// makeDataBlocksPrivate can tell whether a block is shared.
class TV_EXPORT PAnimationChannel : public PObject
{
public:
    // Joins the channel registry.
    PAnimationChannel(PDatabase* database, const char* name);
    // Releases both block links and leaves the registry.
    ~PAnimationChannel() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    // 22 (with a trace) when both blocks are there and their key counts
    // differ.
    PResult fixup() override;
    // Both block links through the handler.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    PAnimationChannelDataBlock* getTimeBlock() const { return m_timeBlock; }
    PAnimationChannelDataBlock* getValueBlock() const { return m_valueBlock; }
    // Link the block through handler (null: the link resolver's handler).
    PResult setTimeBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler = nullptr);
    PResult setValueBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler = nullptr);
    // Value key index, or null without a value block or out of range.
    const uint32_t* getValueKey(uint32_t index) const;

    // Clones each block that another channel also links into database
    // (null: this channel's) and re-links this channel to the copy; blocks
    // used by this channel alone stay. The clone's failure code.
    PResult makeDataBlocksPrivate(PDatabase* database);

    // Removes time and value key index: 3 out of range, 7 without blocks.
    PResult removeKey(uint32_t index);
    // Removes the listed keys (indices ascending, count of them) from both
    // blocks; with shrink the blocks are reallocated to the new count.
    // 1 for a null list with a count, 3 for an index out of range or a list
    // that is not ascending (nothing changes), 7 without blocks.
    PResult removeKeys(const uint32_t* indices, uint32_t count, bool shrink);
    // Keeps the keys in [start, end], the ends sampled when they fall
    // between keys, and moves the kept times to begin at 0. 7 when a block
    // is missing or empty, 3 when start > end.
    PResult crop(float start, float end);
    // Removes the keys in (start, end] and moves later keys back by
    // end - start. 7 when a block is missing or empty.
    PResult cut(float start, float end);
    // First and last time key: 7 when the time block is missing or empty.
    PResult getTimeRange(float* first, float* last) const;

    // ---- Sampling --------------------------------------------------------
    // Key count of the time block (0 without one).
    uint32_t getTimeKeyCount() const;
    // The binary search on the time block: the last key at or before time
    // (see findKeyBinary); -1 without keys (fraction then untouched).
    int32_t findKey(float time, float* fraction) const;
    // The hinted search from hint; -1 without keys.
    int32_t findKeyFromHint(float time, uint32_t hint, float* fraction) const;
    // Samples at time with the binary search, the fraction unclamped (a
    // time before the first key extrapolates). Zeros without keys, without
    // blocks or without a value key type.
    void evaluate(float time, float value[4]) const;
    // As evaluate with the hinted search; hint receives the found index
    // (unchanged without keys).
    void evaluateFromHint(float time, float value[4], uint32_t* hint) const;
    // Blends value keys index and index + 1 (a missing key counts as
    // absent) by fraction.
    void evaluateAtKey(uint32_t index, float fraction, float value[4]) const;

    // Reads "timeBlock" and "valueBlock" as link requests (6 when either is
    // missing), then the object base.
    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // ---- Registry (process-wide) -----------------------------------------
    // Creates the registry's recursive lock: 0, 13 when it cannot be made.
    // A second call keeps the lock (0).
    static PResult initialiseRegistry();
    // Closes the lock; the channels still listed stay listed.
    static void terminateRegistry();
    // Channels currently listed (tests and statistics).
    static uint32_t getRegistryCount();

    static bool registerSerialization();

    // "ANIMATIONCHANNEL": timeBlock, valueBlock.
    static PElement s_element;
    static int32_t s_timeBlockIndex;
    static int32_t s_valueBlockIndex;

private:
    // True when a channel other than this one links block (registry lock
    // held).
    bool isBlockShared(const PAnimationChannelDataBlock* block) const;

    PAnimationChannel* m_registryNext = nullptr;
    PAnimationChannel* m_registryPrevious = nullptr;
    PAnimationChannelDataBlock* m_timeBlock = nullptr;  // link
    PAnimationChannelDataBlock* m_valueBlock = nullptr; // link
};

} // namespace PSSG
