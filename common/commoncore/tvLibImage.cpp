// tvLibImage.cpp
#include "common/commoncore/tvLibImage.h"

#include "common/commoncore/tvMemory.h"

#include <algorithm>
#include <cstring>

namespace CommonCore
{
namespace
{
// Three bytes without a terminator, so they are copied and compared by size, never as a string.
const char s_magic[3] = {'K', 'L', 'I'};

// Copied bytewise because the address may be unaligned: the names before the data block can have
// any length, and nothing pads them.
uint64_t readWord(const uint8_t* at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void writeWord(uint8_t* at, uint64_t value) { std::memcpy(at, &value, sizeof(value)); }

uint32_t readU32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// How many offsets ahead the passes of s_instantiate ask for memory.
constexpr uint32_t c_prefetchDistance = 16;

// Asks for the block's word at offsets[index], when there is one and it lies
// inside the block. Always inlined: the compiler takes a function that only
// prefetches for one without effects and drops the calls.
__attribute__((always_inline)) inline void prefetchOffset(const uint8_t* data, uint64_t dataSize,
                                                          const uint8_t* offsets, uint32_t count, uint32_t index)
{
    // Near the end of the list the position looked ahead to no longer exists.
    if (index >= count)
        return;
    const uint64_t offset = readU32(offsets + uint64_t(index) * 4);
    if (offset < dataSize)
        __builtin_prefetch(data + offset);
}

// Sorted, duplicate-free data offsets of the given addresses; false when one
// lies outside the data or is not word-aligned.
struct OffsetList
{
    // Owned by the list; the destructor releases it on every return path of s_build.
    uint32_t* offsets = nullptr;
    uint32_t count = 0;
    ~OffsetList() { memoryFree(offsets, __FILE__, __LINE__); }
};
} // namespace

// The table opens with one 8-byte offset per source, counted from the start of the table itself.
// The offset is used unchecked, which relies on s_open having verified each one.
const char* tvLibImageView::sourceName(uint32_t index) const
{
    if (index >= header.sourceCount)
        return nullptr;
    const uint8_t* table = image + LIB_IMAGE_HEADER_SIZE;
    return reinterpret_cast<const char*>(table + readWord(table + uint64_t(index) * 8));
}

// Packs a block of records into one relocatable image: header, source names, data, then the
// offsets of pointers and of objects. Pointers become offsets from the start of the block and each
// object's first word becomes its class hash; s_instantiate reverses both. On any error the
// outputs stay null and 0.
tvLibImageError tvLibImage::s_build(const tvLibImageBuildDesc& desc, uint8_t*& outImage, uint32_t& outSize)
{
    outImage = nullptr;
    outSize = 0;
    if (!desc.data || desc.dataSize == 0 || (desc.slotCount && !desc.slots) ||
        (desc.instanceCount && !desc.instances) || (desc.sourceCount && !desc.sourceNames))
        return tvLibImageError::BadSizes;

    const uintptr_t base = reinterpret_cast<uintptr_t>(desc.data);
    const uint64_t dataSize = desc.dataSize;

    // Slot offsets, sorted and without duplicates: a slot rewritten twice would
    // have its offset taken for a pointer the second time.
    OffsetList slots;
    if (desc.slotCount)
        slots.offsets =
            static_cast<uint32_t*>(memoryAlloc(uint64_t(desc.slotCount) * 4, __FILE__, __LINE__, "LibImage"));
    for (uint32_t i = 0; i < desc.slotCount; ++i)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(desc.slots[i]);
        // Testing at < base first keeps the subtraction from wrapping. A slot may be the last word
        // of the block but may not reach past it, and alignment is measured from the block's
        // start, not from address 0.
        if (at < base || at - base + LIB_IMAGE_WORD_SIZE > dataSize || (at - base) % LIB_IMAGE_WORD_SIZE)
            return tvLibImageError::BadRelocation;
        slots.offsets[slots.count++] = static_cast<uint32_t>(at - base);
    }
    std::sort(slots.offsets, slots.offsets + slots.count);
    slots.count = static_cast<uint32_t>(std::unique(slots.offsets, slots.offsets + slots.count) - slots.offsets);

    struct Instance
    {
        uint32_t offset;
        uint32_t hash;
    };
    Instance* instances = nullptr;
    uint32_t instanceCount = 0;
    // Holds the pointer by reference, so it frees the array allocated after it was set up,
    // whichever return is taken.
    struct InstanceHolder
    {
        Instance*& p;
        ~InstanceHolder() { memoryFree(p, __FILE__, __LINE__); }
    } holder{instances};
    if (desc.instanceCount)
        instances = static_cast<Instance*>(
            memoryAlloc(uint64_t(desc.instanceCount) * sizeof(Instance), __FILE__, __LINE__, "LibImage"));
    for (uint32_t i = 0; i < desc.instanceCount; ++i)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(desc.instances[i].address);
        if (at < base || at - base + LIB_IMAGE_WORD_SIZE > dataSize || (at - base) % LIB_IMAGE_WORD_SIZE)
            return tvLibImageError::BadRelocation;
        instances[instanceCount++] = {static_cast<uint32_t>(at - base), desc.instances[i].classHash};
    }
    std::sort(instances, instances + instanceCount,
              [](const Instance& a, const Instance& b) { return a.offset < b.offset; });
    // Repeated slots are merged, but a repeated object is an error, as the two entries could name
    // different classes for one word.
    for (uint32_t i = 1; i < instanceCount; ++i)
        if (instances[i].offset == instances[i - 1].offset)
            return tvLibImageError::BadRelocation;
    // An object's identity word is never a pointer slot.
    for (uint32_t i = 0, s = 0; i < instanceCount; ++i)
    {
        // Both lists ascend, so s never moves back and the check takes one walk over each. With
        // slots 8 and 24 and objects 0 and 16, s stops at 8 and then at 24, and nothing clashes.
        while (s < slots.count && slots.offsets[s] < instances[i].offset)
            ++s;
        if (s < slots.count && slots.offsets[s] == instances[i].offset)
            return tvLibImageError::BadRelocation;
    }

    // An offset table of 8 bytes per source, then the terminated texts; a null name counts as an
    // empty one. Names "a" and "bc" need 16 + 2 + 3 = 21 bytes.
    uint64_t namesSize = uint64_t(desc.sourceCount) * 8;
    for (uint32_t i = 0; i < desc.sourceCount; ++i)
        namesSize += std::strlen(desc.sourceNames[i] ? desc.sourceNames[i] : "") + 1;
    const uint64_t relocationSize = uint64_t(slots.count + instanceCount) * 4;
    const uint64_t total = LIB_IMAGE_HEADER_SIZE + namesSize + dataSize + relocationSize;
    // The header stores these sizes in 32 bits, so larger ones are refused before the image is
    // allocated.
    if (total > UINT32_MAX || dataSize > UINT32_MAX)
        return tvLibImageError::BadSizes;

    uint8_t* image = static_cast<uint8_t*>(memoryAlloc(total, __FILE__, __LINE__, "LibImage"));
    tvLibImageHeader header;
    // Zeroing first leaves the version text terminated even when strncpy fills all the bytes it is
    // given, and gives unused bytes a fixed value.
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, s_magic, sizeof(s_magic));
    header.version = LIB_IMAGE_VERSION;
    if (desc.versionText)
        std::strncpy(header.versionText, desc.versionText, LIB_IMAGE_VERSION_TEXT_SIZE - 1);
    header.rootHash = desc.rootHash;
    header.sourceCount = desc.sourceCount;
    header.chunkCount = desc.chunkCount;
    header.namesSize = static_cast<uint32_t>(namesSize);
    header.dataSize = static_cast<uint32_t>(dataSize);
    header.slotCount = slots.count;
    header.instanceCount = instanceCount;
    header.relocationSize = static_cast<uint32_t>(relocationSize);
    header.swapSize = 0;
    std::memcpy(image, &header, sizeof(header));

    uint8_t* names = image + LIB_IMAGE_HEADER_SIZE;
    // The first text starts right behind the table. For "a" and "bc" the stored offsets are 16 and
    // 18. The lengths must be taken just as in the size sum above, or the texts would run into the
    // data.
    uint64_t textAt = uint64_t(desc.sourceCount) * 8;
    for (uint32_t i = 0; i < desc.sourceCount; ++i)
    {
        const char* name = desc.sourceNames[i] ? desc.sourceNames[i] : "";
        const size_t length = std::strlen(name) + 1;
        writeWord(names + uint64_t(i) * 8, textAt);
        std::memcpy(names + textAt, name, length);
        textAt += length;
    }

    // The data is copied first and rewritten in the copy, so the caller's
    // records stay usable (and a failure below leaves them untouched).
    uint8_t* data = names + namesSize;
    std::memcpy(data, desc.data, dataSize);
    uint8_t* relocation = data + dataSize;
    for (uint32_t i = 0; i < slots.count; ++i)
    {
        const uint32_t offset = slots.offsets[i];
        const uintptr_t target = static_cast<uintptr_t>(readWord(data + offset));
        uint64_t stored = 0;
        if (target != 0)
        {
            // The block's own start would be stored as 0, which already means null, so such a
            // pointer cannot be represented.
            if (target == base)
            {
                memoryFree(image, __FILE__, __LINE__);
                return tvLibImageError::PointerToRoot;
            }
            // A pointer just past the end is refused too. With the block at 0x1000, a pointer to
            // 0x1040 is stored as 0x40.
            if (target < base || target - base >= dataSize)
            {
                memoryFree(image, __FILE__, __LINE__);
                return tvLibImageError::BadPointer;
            }
            stored = target - base;
        }
        writeWord(data + offset, stored);
        std::memcpy(relocation + uint64_t(i) * 4, &offset, 4);
    }
    for (uint32_t i = 0; i < instanceCount; ++i)
    {
        // The hash fills a whole word whose upper half is 0; s_instantiate refuses a word with
        // anything there. Object offsets follow all slot offsets in the relocation list, each
        // group ascending, as the reader requires.
        writeWord(data + instances[i].offset, instances[i].hash);
        std::memcpy(relocation + uint64_t(slots.count + i) * 4, &instances[i].offset, 4);
    }

    // The image passes to the caller only here; every earlier return has freed it or never
    // allocated it.
    outImage = image;
    outSize = static_cast<uint32_t>(total);
    return tvLibImageError::None;
}

// Checks the layout of an image and fills a view of it without copying the image, so the bytes
// must outlive the view. Slots, stored pointers and objects are left for s_instantiate to check.
// After an error the view is empty.
tvLibImageError tvLibImage::s_open(const uint8_t* image, uint64_t size, const char* versionText, tvLibImageView& out)
{
    out = tvLibImageView();
    if (!image || size < LIB_IMAGE_HEADER_SIZE)
        return tvLibImageError::TooSmall;
    tvLibImageHeader header;
    std::memcpy(&header, image, sizeof(header));
    if (std::memcmp(header.magic, s_magic, sizeof(s_magic)) != 0)
        return tvLibImageError::BadMagic;
    if (header.version != LIB_IMAGE_VERSION)
        return tvLibImageError::BadVersion;
    // The terminator is looked for before strcmp reads the text. A null versionText skips the
    // comparison but not this test.
    if (!std::memchr(header.versionText, 0, LIB_IMAGE_VERSION_TEXT_SIZE))
        return tvLibImageError::BadVersionText;
    if (versionText && std::strcmp(header.versionText, versionText) != 0)
        return tvLibImageError::BadVersionText;

    // 64-bit sums: no header field can wrap the total around to the file size.
    const uint64_t relocationSize = (uint64_t(header.slotCount) + header.instanceCount) * 4;
    if (header.relocationSize != relocationSize || header.swapSize != 0 || header.dataSize == 0 ||
        header.sourceCount == 0)
        return tvLibImageError::BadSizes;
    const uint64_t total = uint64_t(LIB_IMAGE_HEADER_SIZE) + header.namesSize + header.dataSize + relocationSize;
    // The size must match exactly, so both a truncated image and one with extra bytes at the end
    // are refused.
    if (total != size)
        return tvLibImageError::BadSizes;

    const uint8_t* names = image + LIB_IMAGE_HEADER_SIZE;
    const uint64_t tableSize = uint64_t(header.sourceCount) * 8;
    // The table has to fit into the names before any of its entries is read.
    if (tableSize > header.namesSize)
        return tvLibImageError::BadNames;
    for (uint32_t i = 0; i < header.sourceCount; ++i)
    {
        const uint64_t at = readWord(names + uint64_t(i) * 8);
        // A text must start behind the table and end within the names. The range tests come first,
        // so the length given to memchr cannot wrap below zero.
        if (at < tableSize || at >= header.namesSize || !std::memchr(names + at, 0, header.namesSize - at))
            return tvLibImageError::BadNames;
    }

    out.image = image;
    out.size = size;
    out.header = header;
    return tvLibImageError::None;
}

// Turns an opened image into live records in one newly allocated block. The view is only read, so
// the same image can be instantiated again. Its sizes are taken as s_open checked them and are not
// compared with the image again here.
tvLibImageError tvLibImage::s_instantiate(const tvLibImageView& view, tvLibIdentityFunction identity, void* user,
                                          void*& outData)
{
    outData = nullptr;
    if (!view.image)
        return tvLibImageError::TooSmall;
    const tvLibImageHeader& header = view.header;
    const uint64_t dataSize = header.dataSize;
    // Overwritten at once by the copy: taken as a reallocation of nothing,
    // which the heap does not fill with its pattern.
    uint8_t* data =
        static_cast<uint8_t*>(dataSize != 0 ? memoryRealloc(nullptr, dataSize, __FILE__, __LINE__, "LibData")
                                            : memoryAlloc(dataSize, __FILE__, __LINE__, "LibData"));
    std::memcpy(data, view.dataBlock(), dataSize);
    const uint8_t* relocation = view.dataBlock() + dataSize;

    // Used for every error after the allocation, so outData stays null and the copy is released.
    auto fail = [&](tvLibImageError error)
    {
        memoryFree(data, __FILE__, __LINE__);
        return error;
    };

    // One pass checks and applies each slot: strictly ascending offsets are
    // word-aligned and distinct, and every stored target lies inside the block.
    // Each pass below reads the block at ascending but scattered offsets,
    // far more of it than the caches hold: the words a few steps ahead are
    // asked for early, so that the misses overlap instead of queueing (an
    // offset not yet checked is only kept inside the block).
    const uintptr_t base = reinterpret_cast<uintptr_t>(data);
    uint64_t next = 0;
    for (uint32_t i = 0; i < header.slotCount; ++i)
    {
        prefetchOffset(data, dataSize, relocation, header.slotCount, i + c_prefetchDistance);
        const uint64_t offset = readU32(relocation + uint64_t(i) * 4);
        // With 8-byte words, a slot at 16 sets next to 24, so a second 16 or an overlapping 20
        // fails. A repeated slot would otherwise have its finished pointer read as an offset.
        if (offset < next || offset % LIB_IMAGE_WORD_SIZE || offset + LIB_IMAGE_WORD_SIZE > dataSize)
            return fail(tvLibImageError::BadRelocation);
        next = offset + LIB_IMAGE_WORD_SIZE;
        uint8_t* slot = data + offset;
        const uint64_t target = readWord(slot);
        // Tested before the base is added, while the word is still an offset. 0 passes and stays
        // null.
        if (target >= dataSize)
            return fail(tvLibImageError::BadPointer);
        if (target != 0)
            writeWord(slot, base + target);
    }

    const uint8_t* instances = relocation + uint64_t(header.slotCount) * 4;
    // Object offsets form their own ascending list, so the lower bound starts again from 0.
    next = 0;
    uint32_t slot = 0;
    for (uint32_t i = 0; i < header.instanceCount; ++i)
    {
        prefetchOffset(data, dataSize, instances, header.instanceCount, i + c_prefetchDistance);
        const uint64_t offset = readU32(instances + uint64_t(i) * 4);
        if (offset < next || offset % LIB_IMAGE_WORD_SIZE || offset + LIB_IMAGE_WORD_SIZE > dataSize)
            return fail(tvLibImageError::BadRelocation);
        next = offset + LIB_IMAGE_WORD_SIZE;
        while (slot < header.slotCount && readU32(relocation + uint64_t(slot) * 4) < offset)
            ++slot;
        // The slot pass has already turned such a word into an address, so it could no longer hold
        // a class hash.
        if (slot < header.slotCount && readU32(relocation + uint64_t(slot) * 4) == offset)
            return fail(tvLibImageError::BadRelocation);
        if (readWord(data + offset) > UINT32_MAX)
            return fail(tvLibImageError::UnknownClass);
    }
    // Identities last, once every offset is known to be sound.
    for (uint32_t i = 0; i < header.instanceCount; ++i)
    {
        prefetchOffset(data, dataSize, instances, header.instanceCount, i + c_prefetchDistance);
        // The hash is read out before the call, because the callback receives the object's address
        // and may overwrite that word. If a later object fails, the block is freed although
        // earlier objects were already handed over, so the callback must not rely on addresses it
        // has kept.
        uint8_t* object = data + readU32(instances + uint64_t(i) * 4);
        const uint32_t hash = static_cast<uint32_t>(readWord(object));
        // A missing callback is an error only when the image has objects; plain data loads without
        // one.
        if (!identity || !identity(object, hash, user))
            return fail(tvLibImageError::UnknownClass);
    }
    // The caller now owns the block, and all records lie in this single allocation.
    outData = data;
    return tvLibImageError::None;
}

const char* tvLibImage::s_errorName(tvLibImageError error)
{
    switch (error)
    {
    case tvLibImageError::None:
        return "none";
    case tvLibImageError::TooSmall:
        return "too small";
    case tvLibImageError::BadMagic:
        return "bad magic";
    case tvLibImageError::BadVersion:
        return "bad version";
    case tvLibImageError::BadVersionText:
        return "bad version text";
    case tvLibImageError::BadSizes:
        return "bad sizes";
    case tvLibImageError::BadNames:
        return "bad names";
    case tvLibImageError::BadRelocation:
        return "bad relocation";
    case tvLibImageError::BadPointer:
        return "bad pointer";
    case tvLibImageError::PointerToRoot:
        return "pointer to root";
    case tvLibImageError::UnknownClass:
        return "unknown class";
    case tvLibImageError::BadRoot:
        return "bad root object";
    }
    // Reached only by a value outside the cases above. The switch has no default, so compilers can
    // warn when a new error has no name. All results are string literals and are not to be freed.
    return "unknown";
}
} // namespace CommonCore
