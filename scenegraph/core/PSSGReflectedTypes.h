// PSSGReflectedTypes.h
// The scene graph's part of the engine's reflected types: PObjectHashEntry,
// the name entry through which reflected fields refer to scene-graph
// objects, stored as its name text (a little-endian 32-bit length and the
// bytes without terminator), and the field registrations of the scene-graph
// classes. Registered once, while the reflection registry is built.
//
// A name read into an entry is a string-heap block that the entry's holder
// owns; an empty name is the shared empty text instead, never null, so that
// writing it back always has a text. A read replaces the entry's name
// without freeing it (the entry may point at an object's own buffer): free
// names that reads stored with freeReflectedName, which knows the shared
// empty text.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
class ValueCodec;
} // namespace CommonCore

namespace PSSG
{
struct PObjectHashEntry;

// The key under which the registry files "PSSG::PObjectHashEntry"; stored
// type tables name the type by it, so it never changes.
constexpr uint32_t c_objectHashEntryTypeKey = 0x15F9F17Au;
constexpr const char* c_objectHashEntryTypeName = "PSSG::PObjectHashEntry";

// Describes PObjectHashEntry with its codec, then the reflected fields of
// the scene-graph classes in their fixed order (bases first). Call once per
// registry build, after the core types.
TV_EXPORT void registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder);

// The codec of PObjectHashEntry values: read, write and copy of the stored
// name; get and set are refused (false).
TV_EXPORT const CommonCore::ValueCodec& getObjectHashEntryCodec();

// The text an entry holds after reading an empty name.
TV_EXPORT const char* getEmptyReflectedName();

// Frees the name that a read stored in entry (a string-heap block) and
// leaves the entry without a name (null, which writes as an empty name);
// the shared empty text is not freed.
TV_EXPORT void freeReflectedName(PObjectHashEntry& entry);

} // namespace PSSG
