// PSSGAnimationSlotTable.cpp
// The machinery under animation sets: slot tables, binding blocks and the
// name lookups. The set object itself is in PSSGAnimationSet.cpp.
#include "scenegraph/animation/PSSGAnimationSet.h"

#include "common/commoncore/tvHashedName.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// Every key and binding block is read four floats at a time, so blocks keep
// the 16-byte alignment of the engine heap.
constexpr size_t c_bindingAlignment = 16;

// Letters are folded by range test rather than through the locale, so bytes outside A to Z,
// including those of multi-byte text, compare exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when a[0..length) equals b[0..length) ignoring ASCII case; stops at a
// terminator in either text (a mismatch unless both end together).
bool equalIgnoringCase(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
        if (a[i] == '\0')
            return true;
    }
    return true;
}

// A negative index turns into a huge unsigned number here, so the callers' single test against
// c_animationMaxKeyTypeIds rejects it as well. The type must not be null.
uint32_t keyTypeId(const PAnimationKeyDataType* type) { return static_cast<uint32_t>(type->getIndex()); }
} // namespace

// ---- Slot table --------------------------------------------------------------

PAnimationSlotTable::~PAnimationSlotTable() { clear(); }

// Dropping the built flag sends findSlot back to its linear scan, so lookups still work until
// buildIndex runs again.
void PAnimationSlotTable::freeIndex()
{
    PFree(m_index);
    m_index = nullptr;
    m_indexBuilt = false;
}

// The index goes together with the slots because its entries hold positions in that array.
void PAnimationSlotTable::clear()
{
    freeIndex();
    PFree(m_slots);
    m_slots = nullptr;
    m_count = 0;
}

// Builds one slot per distinct pair of key id and node, however often the uses repeat it. For uses
// (id 1, node 0), (id 1, node 2), (id 2, node 0) and (id 1, node 0) again, the masks become 6, 0
// and 2 and the count 3. The slots come out as (1,0), (1,2), (2,0). Uses without a type, or with a
// node or id out of range, are dropped without an error.
PResult PAnimationSlotTable::rebuild(const PAnimationSlotUse* uses, uint32_t useCount, uint32_t nodeCount)
{
    if (nodeCount > c_animationMaxNodes)
        nodeCount = c_animationMaxNodes;
    // Per node, the mask of key ids that target it; per id, the type seen.
    uint32_t* masks = nullptr;
    if (nodeCount > 0)
    {
        // With no nodes masks stays null. That works because the range test in the loop below then
        // rejects every use before masks is indexed.
        masks = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * nodeCount));
        if (masks == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memset(masks, 0, sizeof(uint32_t) * nodeCount);
    }
    const PAnimationKeyDataType* seen[c_animationMaxKeyTypeIds] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; i < useCount; ++i)
    {
        const PAnimationSlotUse& use = uses[i];
        // The sign is tested before the cast, and nodeCount has already been clamped, so an
        // accepted node is a valid index into masks.
        if (use.m_keyType == nullptr || use.m_nodeIndex < 0 || static_cast<uint32_t>(use.m_nodeIndex) >= nodeCount)
            continue;
        const uint32_t id = keyTypeId(use.m_keyType);
        if (id >= c_animationMaxKeyTypeIds)
            continue;
        // One bit per id in a 32-bit mask: c_animationMaxKeyTypeIds must not exceed 32, or this
        // shift becomes undefined.
        const uint32_t bit = 1u << id;
        uint32_t& mask = masks[use.m_nodeIndex];
        // Only a newly set bit counts, which makes count the exact number of slots to allocate and
        // fill below.
        if ((mask & bit) == 0)
        {
            mask |= bit;
            ++count;
        }
        if (seen[id] == nullptr)
            seen[id] = use.m_keyType;
    }

    PAnimationSlot* slots = nullptr;
    uint32_t* nextPosition = nullptr;
    if (count > 0)
    {
        slots = static_cast<PAnimationSlot*>(PMalloc(sizeof(PAnimationSlot) * count));
        nextPosition = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * nodeCount));
        if (slots == nullptr || nextPosition == nullptr)
        {
            PFree(slots);
            PFree(nextPosition);
            PFree(masks);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        // Each node's slots follow each other in node order.
        uint32_t position = 0;
        for (uint32_t node = 0; node < nodeCount; ++node)
        {
            // A running sum gives each node the first position of its group in the node-ordered
            // list. In the example above the nodes hold 2, 0 and 1 slots, so they start at 0, 2
            // and 2.
            nextPosition[node] = position;
            position += static_cast<uint32_t>(std::popcount(masks[node]));
        }
        // Filled id by id and node by node, which already is the order of
        // the slot key; the sort keeps that true whatever the ids.
        uint32_t written = 0;
        for (uint32_t id = 0; id < c_animationMaxKeyTypeIds; ++id)
        {
            if (seen[id] == nullptr)
                continue;
            // The registered type of that id stands for every alias of it.
            const PAnimationKeyDataType* type = PAnimationKeyDataType::findByIndex(static_cast<int32_t>(id));
            if (type == nullptr)
                type = seen[id];
            for (uint32_t node = 0; node < nodeCount; ++node)
            {
                if ((masks[node] & (1u << id)) == 0)
                    continue;
                // The re-index stays 0 for now, since it must hold positions in the sorted order.
                // Every counted bit belongs to an id recorded in seen, so written ends equal to
                // count.
                slots[written++] = PAnimationSlot{type, node, type->getFlags(), 0, 0};
            }
        }
        std::sort(slots, slots + count,
                  [](const PAnimationSlot& a, const PAnimationSlot& b)
                  {
                      return makeAnimationSlotKey(keyTypeId(a.m_keyType), a.m_nodeIndex) <
                             makeAnimationSlotKey(keyTypeId(b.m_keyType), b.m_nodeIndex);
                  });
        // The re-index stored in slot p does not describe slot p: it is entry p of a separate
        // list, grouped by node, that shares the array. In the example, slot 0 (node 0) goes to
        // position 0, slot 1 (node 2) to position 2 and slot 2 (node 0) to position 1, so the
        // stored list reads 0, 2, 1.
        for (uint32_t k = 0; k < count; ++k)
            slots[nextPosition[slots[k].m_nodeIndex]++].m_nodeCentricReIndex = k;
    }
    PFree(nextPosition);
    PFree(masks);
    // The old table is released only after every allocation has succeeded, so an out-of-memory
    // result leaves it as it was. This also discards the index; buildIndex has to be called again
    // to get the fast lookup back.
    clear();
    m_slots = slots;
    m_count = count;
    return PE_RESULT_NO_ERROR;
}

// Checks the rules that rebuild establishes, for tables that come from elsewhere: valid types and
// nodes, strictly ascending keys, and a re-index that lists the slots node by node.
bool PAnimationSlotTable::isConsistent(const PAnimationSlot* slots, uint32_t count, uint32_t nodeCount)
{
    if (count == 0)
        return true;
    if (slots == nullptr)
        return false;
    uint32_t previousKey = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PAnimationSlot& slot = slots[i];
        // These range tests must come before the second loop, which uses the re-index values as
        // subscripts into named and slots.
        if (slot.m_keyType == nullptr || slot.m_nodeIndex >= nodeCount || slot.m_nodeIndex >= c_animationMaxNodes ||
            keyTypeId(slot.m_keyType) >= c_animationMaxKeyTypeIds || slot.m_nodeCentricReIndex >= count)
            return false;
        const uint32_t key = makeAnimationSlotKey(keyTypeId(slot.m_keyType), slot.m_nodeIndex);
        // Equal keys fail too, so a pair of key id and node can occur only once. The first slot is
        // exempt because its key may be 0.
        if (i > 0 && key <= previousKey)
            return false;
        previousKey = key;
    }
    // The re-index must name every slot once and list them grouped by node,
    // nodes ascending: consumers walk a node's slots through it.
    auto* named = static_cast<uint8_t*>(PMalloc(count));
    // Without the work array the re-index cannot be checked, so the table counts as inconsistent.
    if (named == nullptr)
        return false;
    std::memset(named, 0, count);
    bool consistent = true;
    for (uint32_t p = 0; p < count && consistent; ++p)
    {
        const uint32_t slot = slots[p].m_nodeCentricReIndex;
        // There are count entries, each below count, so if none repeats, every slot is named
        // exactly once.
        consistent = named[slot] == 0;
        named[slot] = 1;
        if (consistent && p > 0)
        {
            const uint32_t previous = slots[p - 1].m_nodeCentricReIndex;
            const uint32_t previousNode = slots[previous].m_nodeIndex;
            const uint32_t node = slots[slot].m_nodeIndex;
            // Within one node the slots must ascend as well. With slots 0 and 2 on node 0 and slot
            // 1 on node 2, the list 0, 2, 1 passes while 2, 0, 1 fails at its second entry.
            consistent = previousNode < node || (previousNode == node && previous < slot);
        }
    }
    PFree(named);
    if (!consistent)
        return false;
    return true;
}

// Takes over the slots array whatever the outcome: it is kept, or freed when the check fails or
// the count is 0. The caller must have allocated it with PMalloc and must not use it after a false
// result.
bool PAnimationSlotTable::adoptLoaded(PAnimationSlot* slots, uint32_t count, uint32_t nodeCount)
{
    // The previous table goes first, so a rejected array leaves this one empty instead of
    // restoring the old contents.
    clear();
    if (!isConsistent(slots, count, nodeCount))
    {
        PFree(slots);
        return false;
    }
    m_slots = count > 0 ? slots : nullptr;
    m_count = count;
    if (count == 0)
        PFree(slots);
    return true;
}

// Builds a list of key and slot number, sorted by key, for the binary search in findSlot. If
// memory runs out the built flag stays false and findSlot keeps scanning.
PResult PAnimationSlotTable::buildIndex()
{
    freeIndex();
    if (m_count > 0)
    {
        m_index = static_cast<IndexEntry*>(PMalloc(sizeof(IndexEntry) * m_count));
        if (m_index == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < m_count; ++i)
        {
            const PAnimationSlot& slot = m_slots[i];
            const uint32_t id = slot.m_keyType != nullptr ? keyTypeId(slot.m_keyType) : 0;
            m_index[i] = IndexEntry{makeAnimationSlotKey(id, slot.m_nodeIndex), i};
        }
        std::sort(m_index, m_index + m_count,
                  [](const IndexEntry& a, const IndexEntry& b)
                  { return a.m_key < b.m_key || (a.m_key == b.m_key && a.m_slot < b.m_slot); });
    }
    m_indexBuilt = true;
    return PE_RESULT_NO_ERROR;
}

// Matches by key id and not by type pointer, so an alias that shares the id of a registered type
// finds the same slot. Answers -1 when there is none.
int32_t PAnimationSlotTable::findSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex) const
{
    if (keyType == nullptr || nodeIndex >= c_animationMaxNodes)
        return -1;
    const uint32_t id = keyTypeId(keyType);
    if (id >= c_animationMaxKeyTypeIds)
        return -1;
    // The node and id limits are checked before this so that both fit the ranges the combined key
    // is made for.
    const uint32_t key = makeAnimationSlotKey(id, nodeIndex);
    if (m_indexBuilt)
    {
        const IndexEntry* end = m_index + m_count;
        const IndexEntry* found = std::lower_bound(static_cast<const IndexEntry*>(m_index), end, key,
                                                   [](const IndexEntry& entry, uint32_t k) { return entry.m_key < k; });
        return (found != end && found->m_key == key) ? static_cast<int32_t>(found->m_slot) : -1;
    }
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const PAnimationSlot& slot = m_slots[i];
        if (slot.m_keyType != nullptr && makeAnimationSlotKey(keyTypeId(slot.m_keyType), slot.m_nodeIndex) == key)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// ---- Bindings ----------------------------------------------------------------

void PAnimationSetBinding::destroy()
{
    // The object was placed into a PMalloc block that also holds its trailing arrays, so
    // destructor and release are separate steps and delete must not be used. Nothing may touch the
    // binding afterwards.
    this->~PAnimationSetBinding();
    PFree(this);
}

PAnimationBindingScratch::~PAnimationBindingScratch() { PFree(m_memory); }

// Returns memory owned by this object, valid until a larger request replaces it or the object
// dies. Growing does not carry the old contents over.
void* PAnimationBindingScratch::reserve(size_t size)
{
    if (size <= m_size && m_memory != nullptr)
        return m_memory;
    // The new block is obtained before the old one is freed, so a failed request leaves the
    // existing buffer usable. A size of 0 still asks for one byte.
    void* memory = PMalloc(size > 0 ? size : 1, c_bindingAlignment);
    if (memory == nullptr)
        return nullptr;
    PFree(m_memory);
    m_memory = memory;
    m_size = size;
    return m_memory;
}

// Packs everything into one block: the header, a pair of 16-bit words per channel, a pair per
// constant, the run lengths, and the records at m_recordOffset. Entries with a negative node are
// left out without complaint, whereas one that has a node but no slot marks the whole binding
// unusable. Null means a limit was exceeded or memory ran out. Otherwise the caller owns the
// result and releases it with destroy.
PAnimationSetBinding* buildAnimationBinding(const PAnimationSlotTable& slots, PAnimationSet* set,
                                            const PAnimationBindingChannel* channels, uint32_t channelCount,
                                            const PAnimationBindingChannel* constants, uint32_t constantCount,
                                            PAnimationBindingScratch* scratch)
{
    // 1-2: count what has a node, and the distinct key ids among channels.
    uint32_t n = 0;
    // Collects distinct ids as bits; their number r becomes the expected number of runs in step 7.
    uint32_t idMask = 0;
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        if (channels[i].m_nodeIndex < 0)
            continue;
        ++n;
        if (channels[i].m_keyType != nullptr && keyTypeId(channels[i].m_keyType) < c_animationMaxKeyTypeIds)
            idMask |= 1u << keyTypeId(channels[i].m_keyType);
    }
    uint32_t m = 0;
    for (uint32_t i = 0; i < constantCount; ++i)
    {
        if (constants[i].m_nodeIndex >= 0)
            ++m;
    }
    const uint32_t r = static_cast<uint32_t>(std::popcount(idMask));
    // Indices and counts live in 16-bit fields.
    if (n > UINT16_MAX || m > UINT16_MAX || channelCount > UINT16_MAX + 1u || constantCount > UINT16_MAX + 1u)
        return nullptr;
    const size_t size = getAnimationBindingSize(n, m, r);
    // The records fill the end of the block. Their offset is stored in 16 bits, and each channel
    // and constant takes a four-byte pair ahead of them, so this limit is reached long before the
    // separate limit of 65535 entries.
    const size_t recordOffset = size - sizeof(PAnimationSetBindingRecord) * n;
    if (recordOffset > UINT16_MAX)
        return nullptr;

    // 3: the block and its header.
    void* block = PMalloc(size, c_bindingAlignment);
    if (block == nullptr)
        return nullptr;
    // The fill matters beyond the header: run lengths are counted up from zero, and the second
    // word of each channel pair is not written later.
    std::memset(block, 0, size);
    auto* binding = new (block) PAnimationSetBinding();
    binding->m_set = set;
    binding->m_recordOffset = static_cast<uint16_t>(recordOffset);
    binding->m_moveTrackTranslationType = 3;
    binding->m_moveTrackTranslationIndex = -1;
    binding->m_moveTrackRotationType = 3;
    binding->m_moveTrackRotationIndex = -1;

    // Records are gathered and sorted in working memory: the scratch buffer
    // when given, else a temporary.
    struct Gathered
    {
        PAnimationSetBindingRecord m_record;
        uint16_t m_slot;
        const PAnimationKeyDataType* m_keyType;
    };
    // Used only when the caller passes no scratch; its destructor frees the memory on every return
    // path.
    PAnimationBindingScratch temporary;
    PAnimationBindingScratch& work = scratch != nullptr ? *scratch : temporary;
    auto* gathered = static_cast<Gathered*>(work.reserve(sizeof(Gathered) * (n > 0 ? n : 1)));
    if (gathered == nullptr)
    {
        binding->destroy();
        return nullptr;
    }

    // 4: place each channel with a node.
    bool failed = false;
    uint32_t placed = 0;
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        const PAnimationBindingChannel& channel = channels[i];
        if (channel.m_nodeIndex < 0)
            continue;
        const int32_t slot = slots.findSlot(channel.m_keyType, static_cast<uint32_t>(channel.m_nodeIndex));
        // The key arrays must be 16-byte aligned because they are read four floats at a time. The
        // key count is limited to 24 bits because it shares a word with the type's size.
        if (slot < 0 || slot > UINT16_MAX || reinterpret_cast<uintptr_t>(channel.m_timeKeys) % 16 != 0 ||
            reinterpret_cast<uintptr_t>(channel.m_valueKeys) % 16 != 0 || channel.m_keyCount >= (1u << 24))
        {
            failed = true;
            continue;
        }
        Gathered& entry = gathered[placed++];
        entry = Gathered{};
        entry.m_record.m_channelIndex = static_cast<uint16_t>(i);
        entry.m_record.m_timeKeys = channel.m_timeKeys;
        entry.m_record.m_valueKeys = channel.m_valueKeys;
        // Size in the top 8 bits, key count in the lower 24: a size of 4 with 30 keys gives
        // 0x0400001E. The type cannot be null here, since findSlot answers -1 for a null type and
        // such a channel was rejected above.
        entry.m_record.m_widthAndCount = static_cast<uint32_t>(channel.m_keyType->getSize()) << 24 | channel.m_keyCount;
        entry.m_slot = static_cast<uint16_t>(slot);
        entry.m_keyType = channel.m_keyType;
    }

    // 5: sorted by slot number (stable, so channels of one slot keep order).
    std::stable_sort(gathered, gathered + placed,
                     [](const Gathered& a, const Gathered& b) { return a.m_slot < b.m_slot; });
    auto* words = reinterpret_cast<uint16_t*>(binding + 1);
    auto* records = reinterpret_cast<PAnimationSetBindingRecord*>(reinterpret_cast<char*>(binding) + recordOffset);
    for (uint32_t i = 0; i < placed; ++i)
    {
        // Pair i and record i describe the same channel, so the two arrays must keep the same
        // order.
        words[2 * i] = gathered[i].m_slot;
        records[i] = gathered[i].m_record;
    }
    binding->m_channelCount = static_cast<uint16_t>(placed);

    // 6: constants with a node.
    uint32_t constantsPlaced = 0;
    for (uint32_t i = 0; i < constantCount; ++i)
    {
        const PAnimationBindingChannel& constant = constants[i];
        if (constant.m_nodeIndex < 0)
            continue;
        const int32_t slot = slots.findSlot(constant.m_keyType, static_cast<uint32_t>(constant.m_nodeIndex));
        if (slot < 0 || slot > UINT16_MAX)
        {
            failed = true;
            continue;
        }
        // Counts placed constants instead of using i, so skipped ones leave no gap. The second
        // word keeps the position in the caller's constants array.
        uint16_t* pair = words + 2 * (placed + constantsPlaced);
        pair[0] = static_cast<uint16_t>(slot);
        pair[1] = static_cast<uint16_t>(i);
        ++constantsPlaced;
    }
    binding->m_constantCount = static_cast<uint16_t>(constantsPlaced);

    // 7: run lengths, a run ending where the key type changes; 0 closes the
    // list (the block is zero-filled). More runs than distinct ids cannot
    // happen with registered types; should it, the binding is unusable.
    if (r > 0)
    {
        // Slots are ordered by key id first, so sorting by slot has already brought channels of
        // one type together. Channels of ids 1, 1 and 2 give the run lengths 2, 1 and the closing
        // 0.
        uint16_t* runs = words + 2 * (placed + constantsPlaced);
        uint32_t runCount = 0;
        for (uint32_t i = 0; i < placed; ++i)
        {
            if (i == 0 || gathered[i].m_keyType != gathered[i - 1].m_keyType)
            {
                if (runCount == r)
                {
                    failed = true;
                    break;
                }
                ++runCount;
            }
            ++runs[runCount - 1];
        }
        // Fewer runs than ids means that some type lost all its channels in step 4.
        if (runCount != r)
            failed = true;
    }
    // 8: a binding that could not place everything is marked unusable.
    binding->m_runCount = failed ? 0 : static_cast<uint16_t>(r);
    return binding;
}

// ---- Names -------------------------------------------------------------------

uint32_t hashAnimationName(const char* text, uint32_t length)
{
    // Multiplies by 33 and adds each byte, wrapping at 32 bits: "a" gives 1973 * 33 + 97 = 65206.
    // Case counts. The unsigned cast keeps bytes above 127 from depending on whether char is
    // signed.
    uint32_t hash = 1973;
    if (text == nullptr)
        return hash;
    // A length of 0 means the text runs to its terminator; with any other length no terminator is
    // needed.
    if (length == 0)
        length = static_cast<uint32_t>(std::strlen(text));
    for (uint32_t i = 0; i < length; ++i)
        hash = hash * 33u + static_cast<unsigned char>(text[i]);
    return hash;
}

const char* getAnimationNamePart(const char* entryName)
{
    if (entryName == nullptr)
        return nullptr;
    // The first mark decides: "a#b#c" gives "b#c", and a name without a mark is returned whole.
    // The result points into entryName and lives only as long as it does.
    const char* mark = std::strchr(entryName, '#');
    return mark != nullptr ? mark + 1 : entryName;
}

bool animationEntryMatchesDatabase(const char* entryName, const char* databaseName)
{
    if (entryName == nullptr || databaseName == nullptr)
        return false;
    const char* mark = std::strchr(entryName, '#');
    const size_t length = mark != nullptr ? static_cast<size_t>(mark - entryName) : std::strlen(entryName);
    return equalIgnoringCase(entryName, databaseName, length);
}

bool animationKeysEqual(const float* a, const float* b, size_t wordCount)
{
    for (size_t i = 0; i < wordCount; ++i)
    {
        // Compared as floats and not as bytes: 0 and -0 are equal, while a NaN makes the keys
        // differ even from themselves.
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

PAnimationNameIndex::~PAnimationNameIndex() { clear(); }

void PAnimationNameIndex::clear()
{
    PFree(m_entries);
    m_entries = nullptr;
    m_count = 0;
    m_built = false;
}

// Stores hashes and positions but not the names, so find must be given the same array, and the
// index must be rebuilt when a name changes. On an allocation failure find falls back to scanning.
PResult PAnimationNameIndex::build(const char* const* names, uint32_t count)
{
    clear();
    if (count > 0)
    {
        m_entries = static_cast<Entry*>(PMalloc(sizeof(Entry) * count));
        if (m_entries == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // An empty entry has no text to find it by.
        if (names[i] != nullptr)
            m_entries[m_count++] = Entry{hashAnimationName(names[i]), i};
    }
    // Ties are ordered by position, so among duplicate names find meets the lowest one first.
    std::sort(m_entries, m_entries + m_count,
              [](const Entry& a, const Entry& b)
              { return a.m_hash < b.m_hash || (a.m_hash == b.m_hash && a.m_index < b.m_index); });
    m_built = true;
    return PE_RESULT_NO_ERROR;
}

int32_t PAnimationNameIndex::find(const char* const* names, uint32_t count, const char* text, uint32_t length) const
{
    if (text == nullptr)
        return -1;
    if (length == 0)
        length = static_cast<uint32_t>(std::strlen(text));
    if (m_built)
    {
        const uint32_t hash = hashAnimationName(text, length);
        const Entry* end = m_entries + m_count;
        const Entry* at = std::lower_bound(static_cast<const Entry*>(m_entries), end, hash,
                                           [](const Entry& entry, uint32_t h) { return entry.m_hash < h; });
        // A matching hash is only a candidate: names that collide differ in
        // their bytes.
        for (; at != end && at->m_hash == hash; ++at)
        {
            const char* name = at->m_index < count ? names[at->m_index] : nullptr;
            // The terminator check rejects longer names that merely begin with the text: "walk"
            // does not match "walkFast".
            if (name != nullptr && std::strncmp(name, text, length) == 0 && name[length] == '\0')
                return static_cast<int32_t>(at->m_index);
        }
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = names[i];
        if (name != nullptr && equalIgnoringCase(name, text, length) && std::strlen(name) == length)
            return static_cast<int32_t>(i);
    }
    return -1;
}

PAnimationNodeNameIndex::~PAnimationNodeNameIndex() { clear(); }

void PAnimationNodeNameIndex::clear()
{
    PFree(m_entries);
    m_entries = nullptr;
    m_count = 0;
    m_built = false;
}

// hashedNames is kept for find, where it decides whether an equal hash alone settles a match.
PResult PAnimationNodeNameIndex::build(const char* const* names, uint32_t count, bool hashedNames)
{
    clear();
    if (count > 0)
    {
        m_entries = static_cast<Entry*>(PMalloc(sizeof(Entry) * count));
        if (m_entries == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (names[i] != nullptr)
            m_entries[m_count++] = Entry{CommonCore::tvNameHash(names[i]), i};
    }
    std::sort(m_entries, m_entries + m_count,
              [](const Entry& a, const Entry& b)
              { return a.m_hash < b.m_hash || (a.m_hash == b.m_hash && a.m_index < b.m_index); });
    m_hashedNames = hashedNames;
    m_built = true;
    return PE_RESULT_NO_ERROR;
}

int32_t PAnimationNodeNameIndex::find(const char* const* names, uint32_t count, const char* name) const
{
    if (name == nullptr)
        return -1;
    if (!m_built)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (names[i] != nullptr && std::strcmp(names[i], name) == 0)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    const uint32_t hash = CommonCore::tvNameHash(name);
    const Entry* end = m_entries + m_count;
    const Entry* at = std::lower_bound(static_cast<const Entry*>(m_entries), end, hash,
                                       [](const Entry& entry, uint32_t h) { return entry.m_hash < h; });
    for (; at != end && at->m_hash == hash; ++at)
    {
        // In this mode the hash is the whole identity: the first entry with that hash is returned
        // without comparing text.
        if (m_hashedNames)
            return static_cast<int32_t>(at->m_index);
        if (at->m_index < count && names[at->m_index] != nullptr && std::strcmp(names[at->m_index], name) == 0)
            return static_cast<int32_t>(at->m_index);
    }
    return -1;
}

// With only a hash there is no text to compare, so names that collide cannot be told apart. Both
// routes return the lowest position with that hash, the scan by its order and the index by its
// sort.
int32_t PAnimationNodeNameIndex::findHash(const char* const* names, uint32_t count, uint32_t hash) const
{
    if (!m_built)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (names[i] != nullptr && CommonCore::tvNameHash(names[i]) == hash)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    const Entry* end = m_entries + m_count;
    const Entry* at = std::lower_bound(static_cast<const Entry*>(m_entries), end, hash,
                                       [](const Entry& entry, uint32_t h) { return entry.m_hash < h; });
    return (at != end && at->m_hash == hash) ? static_cast<int32_t>(at->m_index) : -1;
}

} // namespace PSSG
