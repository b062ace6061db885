// wcoCommonCoreReflectedTypes.h
// The reflected fundamental types of the core and math libraries with their
// binary codecs, and the three container types. Their names and hashes are
// constants shared by every library that registers types, so stored data
// written by one build is read by another. Registered first into any registry.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
class tvReflectedField;
class ValueCodec;
} // namespace CommonCore

namespace Tarvel
{
// Fixed name hashes of the core types.
enum wcoCoreTypeHash : uint32_t
{
    wcoHashBool = 0x396d5338,
    wcoHashChar = 0x21736043,
    wcoHashUnsignedChar = 0x232df07e,
    wcoHashShort = 0x0cd529bc,
    wcoHashUnsignedShort = 0x19e90239,
    wcoHashInt = 0x1b5dca17,
    wcoHashUnsignedInt = 0x1f9ab881,
    wcoHashInt64 = 0x2553f23d,
    wcoHashUInt64 = 0x24435b10,
    wcoHashFloat = 0x36705c5c,
    wcoHashDouble = 0x14f04f15,
    wcoHashWChar = 0x1d24a76c,
    wcoHashVector3 = 0x373d8b8e,
    wcoHashVector4 = 0x2851ce1e,
    wcoHashPoint3 = 0x07812f19,
    wcoHashQuat = 0x0e4f7c02,
    wcoHashMatrix3 = 0x3056aa4d,
    wcoHashMatrix4 = 0x21b12c4a,
    wcoHashTransform3 = 0x3b374507,
    wcoHashPMatrix4 = 0x2a1de8ff,
    wcoHashString = 0x325487a8,
    wcoHashUniString = 0x37925d99,
    wcoHashFileName = 0x1c8125d0,
    wcoHashTag = 0x2a97bac3,
    wcoHashReference = 0x144df4ea,
    wcoHashColor = 0x1e57ae05,
    wcoHashColorRGBA = 0x38709e45,
    wcoHashVector = 0x076c059d,
    wcoHashStdPair = 0x25c38bfb,
    wcoHashStaticArray = 0x0d6bfa3d,
};

// Describes the 27 fundamental types (each with its codec) and then the
// containers "tvVector", "stdPair" and "tvStaticArray", and finishes. A hash
// already in the builder's registry is skipped by the builder.
TV_EXPORT void registerCoreTypes(CommonCore::tvReflectedTypeBuilder& builder);

// The codec registered for a core type hash; null for any other hash.
TV_EXPORT const CommonCore::ValueCodec* getCoreTypeCodec(uint32_t nameHash);

// A float read or written through a reflected field of instance: the field's
// type must be "float", or a container whose element type at index is
// "float" (index is used only for containers, and must be below the
// container's count). False for anything else.
TV_EXPORT bool getReflectedFloat(const CommonCore::tvReflectedField& field, const void* instance, uint32_t index,
                                 float& value);
TV_EXPORT bool setReflectedFloat(const CommonCore::tvReflectedField& field, void* instance, uint32_t index,
                                 float value);
} // namespace Tarvel
