// tvLibImage.h
// The binary form of a data library (".klb" files, and the image that reading
// XML builds in memory): a 64-byte header, the table of source-file names, the
// data block with every pointer stored as a 32-bit offset from the block's
// start, and the relocation table naming each pointer slot and polymorphic
// object. Nothing in an image is trusted: sizes, names and every offset are
// checked before a single pointer is restored, and a bad image gives an error.
#pragma once

#include <cstdint>

namespace CommonCore
{
constexpr uint32_t LIB_IMAGE_HEADER_SIZE = 64;
constexpr uint8_t LIB_IMAGE_VERSION = 2;
// Terminated version text of the manager that built the image.
constexpr uint32_t LIB_IMAGE_VERSION_TEXT_SIZE = 16;
// Pointer slots and object identities are 64-bit words; in the image each
// holds a 32-bit value zero-extended, so every one must be 8-byte aligned.
constexpr uint32_t LIB_IMAGE_WORD_SIZE = 8;

enum class tvLibImageError : int32_t
{
    None = 0,
    TooSmall,       // shorter than the header
    BadMagic,       // not "KLI"
    BadVersion,     // format version other than 2
    BadVersionText, // built by another manager version (or not terminated)
    BadSizes,       // header sizes disagree with each other or with the file
    BadNames,       // a source-name offset or text outside the name table
    BadRelocation,  // a relocation offset outside the data, misaligned, unordered or duplicated
    BadPointer,     // a pointer (stored, to be stored or held by a loaded field) outside the data block
    PointerToRoot,  // a pointer to the root object cannot be stored (it would read back as null)
    UnknownClass,   // a polymorphic object's class hash names no registered class
    BadRoot,        // the data block is smaller than the root class, or a polymorphic root lacks its identity
};

// Header as stored, little-endian, 64 bytes.
struct tvLibImageHeader
{
    char magic[3];
    uint8_t version;
    char versionText[LIB_IMAGE_VERSION_TEXT_SIZE];
    uint32_t rootHash;
    uint32_t sourceCount;
    uint32_t chunkCount;
    uint32_t namesSize;
    uint32_t dataSize;
    uint32_t slotCount;
    uint32_t instanceCount;
    uint32_t relocationSize; // 4 x (slotCount + instanceCount)
    uint8_t reserved[8];     // neither written nor read
    uint32_t swapSize;       // byte-order table; always 0
};
static_assert(sizeof(tvLibImageHeader) == LIB_IMAGE_HEADER_SIZE, "the header layout is part of the file format");

// A polymorphic object of the data being built and its class's type-name hash.
struct tvLibImageInstance
{
    void* address;
    uint32_t classHash;
};

// What an image is built from: the library's records as they lie in memory
// (normally an arena), the addresses of its pointer slots and polymorphic
// objects inside those records, and the names of the files it was read from.
struct tvLibImageBuildDesc
{
    const char* versionText = nullptr; // at most 15 characters (longer is cut)
    uint32_t rootHash = 0;
    uint32_t chunkCount = 0;
    const char* const* sourceNames = nullptr; // the main file first
    uint32_t sourceCount = 0;
    const uint8_t* data = nullptr; // the root object at its start
    uint32_t dataSize = 0;
    void* const* slots = nullptr; // any order, duplicates allowed
    uint32_t slotCount = 0;
    const tvLibImageInstance* instances = nullptr; // any order
    uint32_t instanceCount = 0;
};

// A checked image: header and names have been validated against the image size.
struct tvLibImageView
{
    const uint8_t* image = nullptr;
    uint64_t size = 0;
    tvLibImageHeader header{};

    const char* sourceName(uint32_t index) const; // null when index >= sourceCount
    const uint8_t* dataBlock() const { return image + LIB_IMAGE_HEADER_SIZE + header.namesSize; }
};

// Gives a polymorphic object its class identity from the class hash, leaving
// the object's (already relocated) field bytes alone; false for an unknown hash.
using tvLibIdentityFunction = bool (*)(void* object, uint32_t classHash, void* user);

class tvLibImage
{
public:
    // Builds an image; the source data is not modified. On success outImage is a
    // block of the core library's allocator (the caller frees it with memoryFree).
    static tvLibImageError s_build(const tvLibImageBuildDesc& desc, uint8_t*& outImage, uint32_t& outSize);

    // Checks the header (magic, version, version text when given), that the sizes
    // add up to exactly `size`, and every source name. Relocation offsets are
    // checked by s_instantiate, which walks them anyway.
    static tvLibImageError s_open(const uint8_t* image, uint64_t size, const char* versionText, tvLibImageView& out);

    // Copies the data block into a new block of the core library's allocator,
    // checks and applies every relocation, then gives each polymorphic object its
    // identity through `identity`. On any error nothing is kept and outData is null.
    static tvLibImageError s_instantiate(const tvLibImageView& view, tvLibIdentityFunction identity, void* user,
                                         void*& outData);

    static const char* s_errorName(tvLibImageError error);
};
} // namespace CommonCore
