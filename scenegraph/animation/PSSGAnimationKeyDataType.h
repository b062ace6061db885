// PSSGAnimationKeyDataType.h
// The kinds of value an animation channel can hold (time, rotation, half-
// precision translation, camera planes, morph weights ...), as named
// descriptors. The 28 built-in types have fixed ids 0 to 27, which the
// animation code uses as sort keys and bit positions; they are findable only
// after registerBuiltInTypes, which the scene-graph initialisation runs.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGNamedSemantic.h"

#include <cstdint>

namespace PSSG
{
// Flag bits of a key data type.
enum PAnimationKeyDataTypeFlags : uint32_t
{
    PANIMKEY_ROTATION = 0x1,
    PANIMKEY_SCALE = 0x2,
    PANIMKEY_TRANSLATION = 0x4,
    PANIMKEY_HALF = 0x8, // 16-bit halves, two per word
    PANIMKEY_BLEND_PI = 0x10,
    PANIMKEY_TARGET_PI = 0x20,
    PANIMKEY_CAMERA_LEFT = 0x400,
    PANIMKEY_CAMERA_RIGHT = 0x800,
    PANIMKEY_CAMERA_TOP = 0x1000,
    PANIMKEY_CAMERA_BOTTOM = 0x2000,
    PANIMKEY_MORPH_WEIGHT = 0x4000,
    PANIMKEY_ALIAS = 0x100000, // the name stands for the type with these flags minus this bit
};

class PAnimationKeyDataType;

// A (key data type, number) pair as the animation code sorts them.
struct PAnimationKeyDataTypeKey
{
    const PAnimationKeyDataType* m_type; // null sorts as id 0
    uint32_t m_number;
};

class TV_EXPORT PAnimationKeyDataType : public PNamedSemantic<PAnimationKeyDataType>
{
public:
    // Built-in types, at most 32 because ids serve as bit positions.
    static constexpr uint32_t c_builtInCount = 28;

    constexpr PAnimationKeyDataType(const char* name, int32_t size, uint32_t flags, int32_t index)
        : PNamedSemantic<PAnimationKeyDataType>(name), m_size(size), m_flags(flags), m_index(index)
    {
    }

    // Size of one key value in 32-bit words.
    int32_t getSize() const { return m_size; }
    uint32_t getFlags() const { return m_flags; }
    // The id by which the animation code refers to the type.
    int32_t getIndex() const { return m_index; }

    // The first registered type with that id, else null.
    static PAnimationKeyDataType* findByIndex(int32_t index);
    // Of the registered types whose flags hold every required bit and no
    // forbidden one, the one with the largest flags (the first in list order
    // on a tie); null when none qualifies.
    static PAnimationKeyDataType* findByFlags(uint32_t required, uint32_t forbidden);
    // As find, but an alias is replaced by the first type in list order whose
    // flags are the alias's without PANIMKEY_ALIAS; null when there is none.
    static PAnimationKeyDataType* findByName(const char* name);
    // Orders pairs by (id << 24) | number, unsigned: -1 when the first key
    // is larger, 1 when smaller, 0 when equal, so that a sort puts larger
    // keys first.
    static int32_t compareKeys(const PAnimationKeyDataTypeKey& first, const PAnimationKeyDataTypeKey& second);

    // The built-in types in registration order (ids are their own).
    static PAnimationKeyDataType* getBuiltIn(uint32_t position);
    // Registers the built-in types in their fixed order; the first non-zero
    // result stops it and is returned (18 when one is registered already).
    static PResult registerBuiltInTypes();
    // Unregisters every built-in type. Always 0.
    static PResult unregisterBuiltInTypes();

private:
    int32_t m_size;
    uint32_t m_flags;
    int32_t m_index;
};

} // namespace PSSG
