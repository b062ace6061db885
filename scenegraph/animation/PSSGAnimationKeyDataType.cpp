/*
 * Holds the table of built-in key data types and the searches over the list they join when
 * registered. Registration walks the table in order, and the lookups by id, flags and name then
 * walk the resulting list, while getBuiltIn reads the table directly and needs no registration.
 * The flag words serve both to select a type and to resolve an alias to its real type. Key
 * comparison uses only the type's id and the pair's number.
 */
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"

namespace PSSG
{
namespace
{
// Registration order decides list order (newest first), which decides the
// answers of findByName for aliases and of findByFlags on ties; the ids are
// fixed per type and do not follow this order ("RotationHalf" is id 2).
PAnimationKeyDataType s_builtIn[PAnimationKeyDataType::c_builtInCount] = {
    {"Time", 1, 0, 0},
    {"Rotation", 4, PANIMKEY_ROTATION, 1},
    {"RotationBlendPi", 4, PANIMKEY_ROTATION | PANIMKEY_BLEND_PI, 3},
    {"RotationBlendPiTargetPi", 4, PANIMKEY_ROTATION | PANIMKEY_BLEND_PI | PANIMKEY_TARGET_PI, 4},
    {"RotationHalf", 2, PANIMKEY_ROTATION | PANIMKEY_HALF, 2},
    {"RotationHalfBlendPi", 2, PANIMKEY_ROTATION | PANIMKEY_HALF | PANIMKEY_BLEND_PI, 5},
    {"RotationHalfBlendPiTargetPi", 2, PANIMKEY_ROTATION | PANIMKEY_HALF | PANIMKEY_BLEND_PI | PANIMKEY_TARGET_PI, 6},
    {"Translation", 3, PANIMKEY_TRANSLATION, 7},
    {"TranslationHalf", 2, PANIMKEY_TRANSLATION | PANIMKEY_HALF, 8},
    {"Scale", 3, PANIMKEY_SCALE, 9},
    {"ScaleHalf", 2, PANIMKEY_SCALE | PANIMKEY_HALF, 10},
    {"ShaderInstanceParameter", 4, 0, 11},
    {"ShaderInstanceFloatParameter", 1, 0, 12},
    {"LightColor", 4, 0, 13},
    {"CameraFov", 1, 0, 14},
    {"CameraZNear", 1, 0, 15},
    {"CameraZFar", 1, 0, 16},
    {"CameraLeft", 1, PANIMKEY_CAMERA_LEFT, 17},
    {"CameraRight", 1, PANIMKEY_CAMERA_RIGHT, 18},
    {"CameraTop", 1, PANIMKEY_CAMERA_TOP, 19},
    {"CameraBottom", 1, PANIMKEY_CAMERA_BOTTOM, 20},
    {"MorphTargetWeight1", 1, PANIMKEY_MORPH_WEIGHT, 21},
    {"MorphTargetWeight2", 2, PANIMKEY_MORPH_WEIGHT, 22},
    {"MorphTargetWeight3", 3, PANIMKEY_MORPH_WEIGHT, 23},
    {"MorphTargetWeight4", 4, PANIMKEY_MORPH_WEIGHT, 24},
    {"Contact", 1, 0, 25},
    {"RotationPi", 4, PANIMKEY_ALIAS | PANIMKEY_ROTATION | PANIMKEY_BLEND_PI, 26},
    {"RotationPiHalf", 2, PANIMKEY_ALIAS | PANIMKEY_ROTATION | PANIMKEY_HALF | PANIMKEY_BLEND_PI, 27},
};

uint32_t sortKey(const PAnimationKeyDataTypeKey& key)
{
    uint32_t index = key.m_type != nullptr ? static_cast<uint32_t>(key.m_type->getIndex()) : 0;
    // The id fills the top 8 bits and the number the lower 24, so id 7 with number 5 gives
    // 0x07000005. Numbers must stay below 0x1000000, or they run into the id bits and disturb the
    // order.
    return (index << 24) | key.m_number;
}
} // namespace

PAnimationKeyDataType* PAnimationKeyDataType::findByIndex(int32_t index)
{
    for (PAnimationKeyDataType* type = getFirst(); type != nullptr; type = type->getNext())
    {
        if (type->m_index == index)
            return type;
    }
    return nullptr;
}

PAnimationKeyDataType* PAnimationKeyDataType::findByFlags(uint32_t required, uint32_t forbidden)
{
    PAnimationKeyDataType* best = nullptr;
    for (PAnimationKeyDataType* type = getFirst(); type != nullptr; type = type->getNext())
    {
        if ((type->m_flags & required) != required || (type->m_flags & forbidden) != 0)
            continue;
        // The strict comparison keeps the earlier type on a tie. With the built-in types
        // registered, requiring ROTATION and forbidding HALF and ALIAS leaves 0x1, 0x11 and 0x31,
        // and RotationBlendPiTargetPi wins with 0x31. Plain Rotation is found only if BLEND_PI is
        // forbidden as well. An alias outranks these through its high bit unless ALIAS is
        // forbidden.
        if (best == nullptr || type->m_flags > best->m_flags)
            best = type;
    }
    return best;
}

PAnimationKeyDataType* PAnimationKeyDataType::findByName(const char* name)
{
    PAnimationKeyDataType* found = find(name);
    if (found == nullptr || (found->m_flags & PANIMKEY_ALIAS) == 0)
        return found;
    // RotationPi has flags 0x100011, so the target is 0x11, which is RotationBlendPi. The match
    // below is exact, and because the target lacks the alias bit, an alias can never resolve to
    // itself or to another alias.
    const uint32_t target = found->m_flags & ~static_cast<uint32_t>(PANIMKEY_ALIAS);
    for (PAnimationKeyDataType* type = getFirst(); type != nullptr; type = type->getNext())
    {
        if (type->m_flags == target)
            return type;
    }
    return nullptr;
}

int32_t PAnimationKeyDataType::compareKeys(const PAnimationKeyDataTypeKey& first,
                                           const PAnimationKeyDataTypeKey& second)
{
    const uint32_t a = sortKey(first);
    const uint32_t b = sortKey(second);
    // The values are compared rather than subtracted, since an unsigned difference can wrap or
    // exceed the signed result.
    if (a > b)
        return -1;
    if (a < b)
        return 1;
    return 0;
}

PAnimationKeyDataType* PAnimationKeyDataType::getBuiltIn(uint32_t position)
{
    // The position is not the id: position 2 is RotationBlendPi with id 3, and position 4 is
    // RotationHalf with id 2. Use findByIndex to look up an id.
    return position < c_builtInCount ? &s_builtIn[position] : nullptr;
}

PResult PAnimationKeyDataType::registerBuiltInTypes()
{
    for (PAnimationKeyDataType& type : s_builtIn)
    {
        PResult result = type.registerObject();
        // Types registered before the failure stay registered; nothing is rolled back here.
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationKeyDataType::unregisterBuiltInTypes()
{
    // The result of each removal is ignored, so the loop goes through the whole table whatever it
    // returns.
    for (PAnimationKeyDataType& type : s_builtIn)
        unregisterObject(&type);
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
