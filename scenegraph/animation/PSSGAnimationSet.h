// PSSGAnimationSet.h
// Animation sets: the animations that can drive one hierarchy, their target
// node names, the slot table (one slot per key data type and node that the
// animations drive) and the per-animation bindings that map channels to
// slots, with the lookups behind them. A binding whose run count is 0 could
// not place every channel and must not be used by its consumers.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationHierarchyNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PAnimationKeyDataType;
class PAnimationSet;

// One slot of a set's slot table, 24 bytes as the asset report counts them.
struct PAnimationSlot
{
    const PAnimationKeyDataType* m_keyType; // null only in a table that failed to load
    uint32_t m_nodeIndex;
    uint32_t m_flags; // copy of the key type's flags
    // Entry p holds the number of the slot at position p when the slots are
    // grouped by node (nodes ascending, slot numbers ascending within one).
    uint32_t m_nodeCentricReIndex;
    uint32_t m_reserved;
};
static_assert(sizeof(PAnimationSlot) == 24, "slot records are 24 bytes");

// Key ids are bit positions in a 32-bit mask and node indices fill the low
// 24 bits of a slot key.
constexpr uint32_t c_animationMaxKeyTypeIds = 32;
constexpr uint32_t c_animationMaxNodes = 1u << 24;

// The key under which a slot is sorted and indexed.
constexpr uint32_t makeAnimationSlotKey(uint32_t keyTypeId, uint32_t nodeIndex) { return keyTypeId << 24 | nodeIndex; }

// A (key type, node) pair that a channel or constant channel targets.
struct PAnimationSlotUse
{
    const PAnimationKeyDataType* m_keyType; // null: the use is ignored
    int32_t m_nodeIndex;                    // -1: the target is not a node name
};

// The slot table with its lookup index. Changed under the owning set's
// database write lock; lookups may run under a read lock.
class TV_EXPORT PAnimationSlotTable
{
public:
    PAnimationSlotTable() = default;
    ~PAnimationSlotTable();
    PAnimationSlotTable(const PAnimationSlotTable&) = delete;
    PAnimationSlotTable& operator=(const PAnimationSlotTable&) = delete;

    // Recomputes the table from every use (uses without a key type, with a
    // node outside [0, nodeCount) or a key id of 32 or more are skipped):
    // one slot per distinct pair, sorted by slot key, with the node-centric
    // re-index. The index is dropped. 13 when memory runs out (old table
    // kept).
    PResult rebuild(const PAnimationSlotUse* uses, uint32_t useCount, uint32_t nodeCount);

    // Takes a table read from a file (PMalloc'd, ownership passes in every
    // case). A table that would mislead later lookups (a null key type, a
    // node index not below nodeCount, keys not strictly ascending, a
    // re-index that is not a permutation of the slot numbers) is freed and
    // the table left empty, so that the owner rebuilds it; false then.
    bool adoptLoaded(PAnimationSlot* slots, uint32_t count, uint32_t nodeCount);

    // True when every slot passes the checks of adoptLoaded.
    static bool isConsistent(const PAnimationSlot* slots, uint32_t count, uint32_t nodeCount);

    // Builds the key index: 13 when memory runs out (lookups then scan).
    PResult buildIndex();
    bool hasIndex() const { return m_indexBuilt; }
    // Frees the slots and the index.
    void clear();

    // The slot number for (key type, node): through the index when built,
    // else by scanning; -1 when absent.
    int32_t findSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex) const;

    uint32_t getCount() const { return m_count; }
    const PAnimationSlot* getSlots() const { return m_slots; }

private:
    struct IndexEntry
    {
        uint32_t m_key;
        uint32_t m_slot;
    };
    void freeIndex();

    PAnimationSlot* m_slots = nullptr; // PMalloc'd
    uint32_t m_count = 0;
    IndexEntry* m_index = nullptr; // sorted by key, PMalloc'd
    bool m_indexBuilt = false;
};

// One entry of a set: an animation held directly or through a link, and the
// name ("database#animation") by which a streamed entry finds it again.
struct PStreamableAnimation
{
    enum ReferenceType : uint32_t
    {
        c_linked = 0, // m_animation is a link
        c_byName = 1, // m_animation is a plain pointer filled from m_name
    };
    PAnimationBase* m_animation;
    uint32_t m_referenceType;
    char* m_name; // string heap, or null

    // The part after the first '#', the whole name without one, else the
    // animation's object name; null when there is neither.
    const char* getName() const;
};

// The header of a binding block, kept on the animation's binding cache. The
// block is one 16-byte aligned PMalloc allocation: the header, the slot
// numbers of the channel records, the constant records, the run lengths,
// filler to m_recordOffset and then the channel records. destroy frees it.
struct TV_EXPORT PAnimationSetBinding : public PAnimationBinding
{
    PAnimationSet* m_set;
    uint16_t m_recordOffset; // from the start of the block, a multiple of 16
    uint16_t m_channelCount;
    uint16_t m_constantCount;
    uint16_t m_runCount; // 0: the binding must not be used
    int32_t m_moveTrackTranslationType;
    int32_t m_moveTrackTranslationIndex;
    int32_t m_moveTrackRotationType;
    int32_t m_moveTrackRotationIndex;

    // Takes animation out of m_set (the animation's database is unloading).
    void removeAnimation(PAnimationBase* animation) override;
    void destroy() override;

    // Channel record i's slot number, 4 bytes apart (the slot number then 2
    // unused bytes).
    uint16_t getChannelSlot(uint32_t i) const { return wordsAfterHeader()[2 * i]; }
    // Constant record i: slot number and constant-channel index.
    uint16_t getConstantSlot(uint32_t i) const { return wordsAfterHeader()[2 * (m_channelCount + i)]; }
    uint16_t getConstantIndex(uint32_t i) const { return wordsAfterHeader()[2 * (m_channelCount + i) + 1]; }
    // Run length i, i < m_runCount; the list ends with a 0.
    uint16_t getRunLength(uint32_t i) const { return wordsAfterHeader()[2 * (m_channelCount + m_constantCount) + i]; }

    const uint16_t* wordsAfterHeader() const { return reinterpret_cast<const uint16_t*>(this + 1); }
};
static_assert(sizeof(PAnimationSetBinding) == 48, "binding header layout");

// A 32-byte channel record of a binding, sorted by slot number.
struct PAnimationSetBindingRecord
{
    uint16_t m_channelIndex;
    uint8_t m_unused[6];
    const void* m_timeKeys;
    const void* m_valueKeys;
    uint32_t m_widthAndCount; // key width in words << 24 | key count
    uint32_t m_unused2;
};
static_assert(sizeof(PAnimationSetBindingRecord) == 32, "binding record layout");

inline const PAnimationSetBindingRecord* getBindingRecords(const PAnimationSetBinding* binding)
{
    return reinterpret_cast<const PAnimationSetBindingRecord*>(reinterpret_cast<const char*>(binding) +
                                                               binding->m_recordOffset);
}

// What the binding builder needs of one channel or constant channel.
struct PAnimationBindingChannel
{
    const PAnimationKeyDataType* m_keyType;
    int32_t m_nodeIndex; // -1: the target is not a node name of the set
    uint32_t m_keyCount;
    const void* m_timeKeys;
    const void* m_valueKeys;
};

// Reusable working memory of binding builds: grows to the largest need and
// is freed with the object. Not shared between threads.
class TV_EXPORT PAnimationBindingScratch
{
public:
    PAnimationBindingScratch() = default;
    ~PAnimationBindingScratch();
    PAnimationBindingScratch(const PAnimationBindingScratch&) = delete;
    PAnimationBindingScratch& operator=(const PAnimationBindingScratch&) = delete;
    // At least size bytes, 16-byte aligned; null when memory runs out.
    void* reserve(size_t size);

private:
    void* m_memory = nullptr;
    size_t m_size = 0;
};

// The block size for n channel records, m constant records and r runs: the
// header, the index areas rounded up to 16 bytes, and the records.
constexpr size_t getAnimationBindingSize(uint32_t n, uint32_t m, uint32_t r)
{
    return ((sizeof(PAnimationSetBinding) + 4 * size_t(n) + 4 * size_t(m) + 2 * ((size_t(r) + 2) & ~size_t(1)) + 15) &
            ~size_t(15)) +
           32 * size_t(n);
}

// Builds a binding of channels and constants against slots. Channels
// without a node are left out; a channel or constant whose (key type, node)
// has no slot, or a channel whose keys are not 16-byte aligned, makes the
// run count 0 (the block is still returned). Null when the block cannot be
// allocated or a count does not fit the 16-bit header fields. The caller
// owns the block (PFree). scratch may be null. Not thread-safe for one
// animation: the caller serialises builds of the same animation's cache.
TV_EXPORT PAnimationSetBinding* buildAnimationBinding(const PAnimationSlotTable& slots, PAnimationSet* set,
                                                      const PAnimationBindingChannel* channels, uint32_t channelCount,
                                                      const PAnimationBindingChannel* constants, uint32_t constantCount,
                                                      PAnimationBindingScratch* scratch);

// ---- Names ---------------------------------------------------------------

// The hash of the animation-name index: 1973, then h * 33 + byte over all 8
// bits of each byte (length 0: up to the terminator).
TV_EXPORT uint32_t hashAnimationName(const char* text, uint32_t length = 0);

// An entry name's animation part: after the first '#', the whole text
// without one; null for null.
TV_EXPORT const char* getAnimationNamePart(const char* entryName);

// True when the entry name's database part (before the first '#', or the
// whole name) equals the first bytes of databaseName, ignoring ASCII case;
// only the part's length is compared, so "anims#run" matches "animsX".
TV_EXPORT bool animationEntryMatchesDatabase(const char* entryName, const char* databaseName);

// Equality of key words as floats: +0 equals -0 and a NaN equals nothing.
TV_EXPORT bool animationKeysEqual(const float* a, const float* b, size_t wordCount);

// Lookup of entry names by their animation part. Built over the entries'
// name texts; a null text (an empty entry) is never found.
class TV_EXPORT PAnimationNameIndex
{
public:
    PAnimationNameIndex() = default;
    ~PAnimationNameIndex();
    PAnimationNameIndex(const PAnimationNameIndex&) = delete;
    PAnimationNameIndex& operator=(const PAnimationNameIndex&) = delete;

    // Indexes names[0..count) (animation parts, as getAnimationNamePart
    // gives them): 13 when memory runs out.
    PResult build(const char* const* names, uint32_t count);
    void clear();
    bool isBuilt() const { return m_built; }

    // The entry whose name is exactly the given text (length 0: up to the
    // terminator). Built: hash lookup, then the bytes compared, so that two
    // names sharing a hash are told apart. Not built: the first entry whose
    // name equals the text ignoring case over its length with no further
    // characters. -1 when none.
    int32_t find(const char* const* names, uint32_t count, const char* text, uint32_t length) const;

private:
    struct Entry
    {
        uint32_t m_hash;
        uint32_t m_index;
    };
    Entry* m_entries = nullptr; // sorted by hash, then index
    uint32_t m_count = 0;
    bool m_built = false;
};

// Lookup of node names: core name hash, then the exact text; in
// hashed-names mode the hash alone decides.
class TV_EXPORT PAnimationNodeNameIndex
{
public:
    PAnimationNodeNameIndex() = default;
    ~PAnimationNodeNameIndex();
    PAnimationNodeNameIndex(const PAnimationNodeNameIndex&) = delete;
    PAnimationNodeNameIndex& operator=(const PAnimationNodeNameIndex&) = delete;

    // 13 when memory runs out; null names are not indexed.
    PResult build(const char* const* names, uint32_t count, bool hashedNames);
    void clear();
    bool isBuilt() const { return m_built; }
    // The node index or -1; not built: the texts compared in order.
    int32_t find(const char* const* names, uint32_t count, const char* name) const;
    // The node index whose name has the core name hash, or -1.
    int32_t findHash(const char* const* names, uint32_t count, uint32_t hash) const;

private:
    struct Entry
    {
        uint32_t m_hash;
        uint32_t m_index;
    };
    Entry* m_entries = nullptr;
    uint32_t m_count = 0;
    bool m_built = false;
    bool m_hashedNames = false;
};

// ---- The set -----------------------------------------------------------------

// The animations that can drive one hierarchy, their target node names, the
// slot table and the per-animation bindings. Changed under its database's
// write lock. Bindings live on each animation's binding cache, which has no
// lock: getBinding for one animation must not run on two threads at once.
class TV_EXPORT PAnimationSet : public PAnimationHierarchyNode
{
public:
    // Largest entry and node counts a file may ask for.
    static constexpr uint32_t c_maxEntries = 1u << 20;
    static constexpr uint32_t c_maxNodes = c_animationMaxNodes;

    // Also creates the transient default animation in the set's database.
    PAnimationSet(PDatabase* database, const char* name);
    // Empties every entry and frees names, indexes and the slot table.
    ~PAnimationSet() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Empties every entry (pointer cleared or link released), frees names.
    void removeAllUserData() override;
    // Builds the indexes, rebuilds a set without slots and binds every
    // entry's animation. The rebuild's error.
    PResult fixup() override;
    // Entries (re-linked through handler) and node names; the clone's fix-up
    // builds its indexes and slots.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Hierarchy node: the outputs are the entries' animations ------
    int32_t getOutputCount() const override;
    // The entry's animation, or the default for an empty entry; null out of
    // range.
    PObject* getOutput(int32_t index) const override;
    int32_t getInputCount() const override;
    // 2 (animation).
    int32_t getOutputType() const override;
    // The output's object name: 3 out of range, 1 for a null buffer, 17
    // when size cannot hold the name and its terminator.
    PResult getOutputName(int32_t index, char* buffer, uint32_t size) const override;
    // enter, then leave when enter agreed; false when it did not.
    bool visit(PAnimationHierarchyNodeVisitor& visitor, PAnimationHierarchyNode* context) override;
    // Rebuilds indexes and (with force, or without slots) entries and slots.
    // The slot rebuild's error.
    virtual PResult rebuild(bool force);

    // ---- Entries ------------------------------------------------------
    uint32_t getAnimationCount() const { return m_entryCount; }
    // Null out of range.
    const PStreamableAnimation* getEntry(uint32_t index) const;
    // The entry's animation or the default; null out of range.
    PAnimationBase* getAnimation(uint32_t index) const;
    PAnimation* getDefaultAnimation() const { return m_defaultAnimation; }
    // 13 out of memory (old entries kept), 3 above c_maxEntries.
    PResult setAnimationCount(uint32_t count);
    // 1 for null, 3 out of range; the link's error.
    PResult setAnimation(uint32_t index, PAnimationBase* animation, const char* name, uint32_t referenceType,
                         PLinkHandler* handler);
    // Replaces the entry of that name, else appends.
    PResult addAnimation(PAnimationBase* animation, const char* name, uint32_t referenceType);
    // 19 when no entry holds it; the last entry moves into its place.
    PResult removeAnimation(PAnimationBase* animation);
    // Empties the entry holding animation (kept in place). 19 when none.
    PResult clearAnimation(PAnimationBase* animation);
    // -1 when absent or the default.
    int32_t indexOfAnimation(const PAnimationBase* animation) const;
    PAnimationBase* containsAnimation(PAnimationBase* animation) const;
    // length 0: up to the terminator. -1 when none.
    int32_t indexOfName(const char* name, uint32_t length = 0) const;
    PAnimationBase* getAnimationByName(const char* name, uint32_t length = 0) const;
    // Re-creates other's entries here (missing or transient animations
    // leave empty entries).
    PResult copyEntriesFrom(const PAnimationSet& other);
    // Copies animation (an entry of source) with its channels and blocks
    // into database, adds the copy's target names this set lacks (unless
    // this is source) and appends the copy as a linked entry. The copy, or
    // null (not in source, a failed copy, no memory).
    PAnimationBase* cloneAnimationInto(PAnimationBase* animation, PAnimationSet* source, PDatabase* database);

    // ---- Node names ---------------------------------------------------
    uint32_t getNodeCount() const { return m_nodeCount; }
    // Null out of range.
    const char* getNodeName(uint32_t index) const;
    // 13 out of memory, 3 above c_maxNodes.
    PResult setNodeCount(uint32_t count);
    // 3 out of range, 1 for null, 13 when the copy cannot be made.
    PResult setNodeName(uint32_t index, const char* name);
    PResult addNodeName(const char* name);
    int32_t indexOfNode(const char* name) const;
    // The node index of a channel's target (by hash in hashed-names mode).
    int32_t indexOfTarget(const PAnimationChannelInfo& info) const;
    // Appends the animation's target names that are not node names yet.
    PResult addNodeNamesFromAnimation(const PAnimationBase* animation);
    // Keeps only names that a keyed entry targets (the last used name fills
    // each hole). Nothing in hashed-names mode.
    PResult removeUnusedNodeNames();

    // ---- Slots and bindings -------------------------------------------
    PResult rebuildSlots();
    int32_t findSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex) const;
    uint32_t getSlotCount() const { return m_slots.getCount(); }
    const PAnimationSlot* getSlots() const { return m_slots.getSlots(); }
    const PAnimationSlotTable& getSlotTable() const { return m_slots; }
    // The cached binding of animation for this set, else a new one put in
    // front of the animation's cache. Null when it cannot be allocated.
    // Callers serialise per animation (the cache has no lock).
    PAnimationSetBinding* getBinding(PAnimationBase* animation, PAnimationBindingScratch* scratch);

    // ---- Streamed entries ---------------------------------------------
    // Fills (or empties) every entry whose database part names database.
    PResult resolveEntries(PDatabase* database);
    PResult releaseEntries(PDatabase* database);
    // With an object of a database: resolves an empty entry from it and
    // binds; with null: empties the entry. 3 out of range.
    PResult setEntryDatabase(uint32_t index, PObject* objectOfDatabase);
    // For by-name entries only (others: 0, unchanged). Id 0 empties the
    // entry; otherwise an empty entry is resolved under a read lock of that
    // database and bound with scratch (may be null). 3 out of range, 19 when
    // the database cannot be locked.
    PResult setEntryDatabaseById(uint32_t index, uint32_t databaseId, PAnimationBindingScratch* scratch);
    // Fills the empty entry index with animation (its name and kind kept)
    // and binds it; an entry that holds an animation keeps it. 3 out of
    // range, 1 for null.
    PResult associateEntry(uint32_t index, PAnimationBase* animation);
    // Every by-name entry again from the databases registered now: the
    // database its link text names (the text before the first '#', the
    // whole text without one) holds the animation of its animation part, or
    // the entry is emptied when that database is not registered. Entries
    // that hold an animation keep it; entries naming this set's own
    // database are left alone. The first error.
    PResult resolveStreamedEntries(PAnimationBindingScratch* scratch);

    // ---- Target names through sets ------------------------------------
    // The text of a target: name itself outside hashed-names mode; in it,
    // the node name of that hash in the first set (cache order) that bound
    // animation and knows it; null when none does.
    static const char* getTargetText(const PAnimationBase* animation, const char* name, uint32_t hash);
    // The move-track target's text, as getTargetText.
    static const char* getMoveTrackTargetText(const PAnimationBase* animation);

    // ---- Tools --------------------------------------------------------
    // Re-links later channels to identical earlier data blocks. 0.
    PResult mergeIdenticalDataBlocks();

    // 6 for a missing count, a wrong required element or a count the rest
    // of the file cannot hold; a bad slot table is reported and rebuilt.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // Registers load and save with the database reader and writer.
    static bool registerSerialization();

    // "ANIMATIONSET": animationCount, nodeCount, version.
    static PElement s_element;
    static int32_t s_animationCountIndex;
    static int32_t s_nodeCountIndex;
    static int32_t s_versionIndex;
    // "ANIMATIONREF": animation (version 0 entries).
    static PElement s_animationRefElement;
    static int32_t s_animationRefIndex;
    // "NODEREF": node.
    static PElement s_nodeRefElement;
    static int32_t s_nodeRefIndex;
    // "SERIALIZABLEANIMATION": type, name.
    static PElement s_serializableAnimationElement;
    static int32_t s_typeIndex;
    static int32_t s_nameIndex;
    // "PAnimationSlotListIndexArray": KeyTypesCount, SlotsCount, and its
    // children "..._KeyType" (KeyTypeName) and "..._Slot" (KeyTypeIndex,
    // NodeIndex, Flags, NodeCentricReIndex).
    static PElement s_slotListElement;
    static int32_t s_keyTypesCountIndex;
    static int32_t s_slotsCountIndex;
    static PElement s_slotListKeyTypeElement;
    static int32_t s_keyTypeNameIndex;
    static PElement s_slotListSlotElement;
    static int32_t s_keyTypeIndexIndex;
    static int32_t s_nodeIndexIndex;
    static int32_t s_flagsIndex;
    static int32_t s_nodeCentricReIndexIndex;

private:
    // Stores type, name and animation into entry i (no checks).
    PResult storeEntry(uint32_t index, PAnimationBase* animation, const char* fullName, uint32_t referenceType,
                       PLinkHandler* handler);
    // Pointer cleared or link released; the name stays.
    void emptyEntry(uint32_t index);
    void freeEntryName(uint32_t index);
    // The resolving animation of an entry (the default for an empty one).
    PAnimationBase* resolved(uint32_t index) const { return getAnimation(index); }
    PResult buildNameIndex();
    PResult buildNodeIndex();
    void dropIndexes();
    // Removes entries that resolve to nothing (only without a default).
    PResult compactEntries();
    PResult loadEntries(PParser& parser, int32_t version);
    PResult loadSlotList(PParser& parser);
    PResult saveSlotList(PParser& parser);
    PResult resolveEntryFrom(uint32_t index, PDatabase* database);

    PAnimation* m_defaultAnimation = nullptr; // in the set's database, transient
    uint32_t m_entryCount = 0;
    PStreamableAnimation* m_entries = nullptr; // engine heap
    uint32_t m_nodeCount = 0;
    char** m_nodeNames = nullptr; // engine heap; texts in the string heap
    PAnimationNameIndex m_nameIndex;
    PAnimationNodeNameIndex m_nodeIndex;
    PAnimationSlotTable m_slots;
};

} // namespace PSSG
