// danLibraryEnums.h
// The enumerations that the animation libraries write by name, with their
// name tables (ended by a null name). Several names may share a value ("X"
// and "+X"): a lookup takes the first that matches, exactly or without
// letter case, and a value is written as its first name in table order. The
// value types that read and write these fields live with the tables.
#pragma once

#include "common/commoncore/tvEnumDesc.h"

#include <cstdint>

namespace CommonCore
{
class tvLibEnumType;
}

namespace Tarvel
{
// A joint axis; the negative axes are one below their positive ones.
enum danEAxis : uint32_t
{
    danEAxis_NONE = 0,
    danEAxis_MINUS_X = 1,
    danEAxis_X = 2,
    danEAxis_MINUS_Y = 3,
    danEAxis_Y = 4,
    danEAxis_MINUS_Z = 5,
    danEAxis_Z = 6,
};

// The rotation direction an IK step may take.
enum danEAxisSign : uint32_t
{
    danEAxisSign_ANY = 0,
    danEAxisSign_PLUS = 1,
    danEAxisSign_MINUS = 2,
};

// Body-part bits of a 32-bit mask. ALLPARTS is every bit but LOD_HIGH (-65).
enum danEBodyPart : uint32_t
{
    danEBodyPart_LEGS = 1u << 0,
    danEBodyPart_CHEST = 1u << 1,
    danEBodyPart_ARMS = 1u << 2,
    danEBodyPart_HEAD = 1u << 3,
    danEBodyPart_FACE = 1u << 4,
    danEBodyPart_MOUTH = 1u << 5,
    danEBodyPart_LOD_HIGH = 1u << 6,
    danEBodyPart_ALLPARTS = 0xFFFFFFBFu,
};

// The bit index of each body part; NONE is past the last.
enum danEBodyPartIndex : uint32_t
{
    danEBodyPartIndex_LEGS = 0,
    danEBodyPartIndex_CHEST = 1,
    danEBodyPartIndex_ARMS = 2,
    danEBodyPartIndex_HEAD = 3,
    danEBodyPartIndex_FACE = 4,
    danEBodyPartIndex_MOUTH = 5,
    danEBodyPartIndex_LOD_HIGH = 6,
    danEBodyPartIndex_NONE = 7,
};

// How a blender's result combines with what lies below it. There is no 1.
enum danEBlendMode : uint32_t
{
    danEBlendMode_OVERRIDE = 0,
    danEBlendMode_ADDITIVE = 2,
};

// Which gap a lip-sync blend ratio applies to.
enum danEMorphemeBlendBase : uint32_t
{
    danEMorphemeBlendBase_BEFORE = 0,
    danEMorphemeBlendBase_AFTER = 1,
};

// What an IK solving step aims at.
enum danEIKTarget : uint32_t
{
    danEIKTarget_CENTER = 0,
    danEIKTarget_END = 1,
};

enum danEIKProcessType : uint32_t
{
    danEIKProcessType_NONE = 0,
    danEIKProcessType_ANGLE = 1,
    danEIKProcessType_TRIANGLE = 2,
    danEIKProcessType_ORIENT = 3,
};

enum danEIKRootTranslationMode : uint32_t
{
    danEIKRootTranslationMode_NONE = 0,
    danEIKRootTranslationMode_ZERO = 1,
    danEIKRootTranslationMode_MIN = 2,
    danEIKRootTranslationMode_MAX = 3,
    danEIKRootTranslationMode_AVERAGE = 4,
};

// Name tables in table order.
extern const CommonCore::tvEnumDesc<uint32_t> s_danEAxisEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEAxisSignEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEBodyPartEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEBodyPartIndexEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEBlendModeEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEMorphemeBlendBaseEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEIKTargetEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEIKProcessTypeEnumDict[];
extern const CommonCore::tvEnumDesc<uint32_t> s_danEIKRootTranslationModeEnumDict[];

// The field value types of the tables above (danEBodyPart as a flag set).
extern const CommonCore::tvLibEnumType c_danEAxisType;
extern const CommonCore::tvLibEnumType c_danEAxisSignType;
extern const CommonCore::tvLibEnumType c_danEBodyPartType;
extern const CommonCore::tvLibEnumType c_danEBodyPartIndexType;
extern const CommonCore::tvLibEnumType c_danEBlendModeType;
extern const CommonCore::tvLibEnumType c_danEMorphemeBlendBaseType;
extern const CommonCore::tvLibEnumType c_danEIKTargetType;
extern const CommonCore::tvLibEnumType c_danEIKProcessTypeType;
extern const CommonCore::tvLibEnumType c_danEIKRootTranslationModeType;

} // namespace Tarvel
