/*
 * Spells out the name tables of the animation library enumerations and wraps each one in a value
 * type that field registrations point at. A null name closes every table; the value beside it is
 * zero, except in the body-part index table, where it is NONE (7). The tables are constant data,
 * so the value types at the end can take them during static initialisation.
 */
#include "engine/display/displayanim/library/danLibraryEnums.h"

#include "common/commoncore/tvLibEnumValueType.h"

namespace Tarvel
{
using Entry = CommonCore::tvEnumDesc<uint32_t>;

// Row order matters where two names share a value: "X" stands before "+X", so the value 2 is
// written back as "X", while both names read as 2.
const Entry s_danEAxisEnumDict[] = {
    {"X", danEAxis_X},        {"+X", danEAxis_X},       {"-X", danEAxis_MINUS_X}, {"Y", danEAxis_Y},
    {"+Y", danEAxis_Y},       {"-Y", danEAxis_MINUS_Y}, {"Z", danEAxis_Z},        {"+Z", danEAxis_Z},
    {"-Z", danEAxis_MINUS_Z}, {"NONE", danEAxis_NONE},  {nullptr, danEAxis_NONE},
};

const Entry s_danEAxisSignEnumDict[] = {
    {"ANY", danEAxisSign_ANY},
    {"+", danEAxisSign_PLUS},
    {"-", danEAxisSign_MINUS},
    {nullptr, danEAxisSign_ANY},
};

// These values are bits that combine: LEGS with ARMS gives 1 | 4 = 5. ALLPARTS leaves out 0x40, so
// a mask that covers everything has to name LOD_HIGH as well. No name here stands for 0, hence the
// plain 0 in the last row.
const Entry s_danEBodyPartEnumDict[] = {
    {"LEGS", danEBodyPart_LEGS},         {"CHEST", danEBodyPart_CHEST},       {"ARMS", danEBodyPart_ARMS},
    {"HEAD", danEBodyPart_HEAD},         {"FACE", danEBodyPart_FACE},         {"MOUTH", danEBodyPart_MOUTH},
    {"ALLPARTS", danEBodyPart_ALLPARTS}, {"LOD_HIGH", danEBodyPart_LOD_HIGH}, {nullptr, 0},
};

// An index turns into its mask bit as 1u << index, so HEAD (3) gives 8. NONE must be tested before
// such a shift: 1u << 7 is 0x80, a bit that ALLPARTS contains.
const Entry s_danEBodyPartIndexEnumDict[] = {
    {"LEGS", danEBodyPartIndex_LEGS},         {"CHEST", danEBodyPartIndex_CHEST}, {"ARMS", danEBodyPartIndex_ARMS},
    {"HEAD", danEBodyPartIndex_HEAD},         {"FACE", danEBodyPartIndex_FACE},   {"MOUTH", danEBodyPartIndex_MOUTH},
    {"LOD_HIGH", danEBodyPartIndex_LOD_HIGH}, {"NONE", danEBodyPartIndex_NONE},   {nullptr, danEBodyPartIndex_NONE},
};

const Entry s_danEBlendModeEnumDict[] = {
    {"OVERRIDE", danEBlendMode_OVERRIDE},
    {"ADDITIVE", danEBlendMode_ADDITIVE},
    {nullptr, danEBlendMode_OVERRIDE},
};

const Entry s_danEMorphemeBlendBaseEnumDict[] = {
    {"BEFORE", danEMorphemeBlendBase_BEFORE},
    {"AFTER", danEMorphemeBlendBase_AFTER},
    {nullptr, danEMorphemeBlendBase_BEFORE},
};

const Entry s_danEIKTargetEnumDict[] = {
    {"CENTER", danEIKTarget_CENTER},
    {"END", danEIKTarget_END},
    {nullptr, danEIKTarget_CENTER},
};

const Entry s_danEIKProcessTypeEnumDict[] = {
    {"NONE", danEIKProcessType_NONE},     {"ANGLE", danEIKProcessType_ANGLE}, {"TRIANGLE", danEIKProcessType_TRIANGLE},
    {"ORIENT", danEIKProcessType_ORIENT}, {nullptr, danEIKProcessType_NONE},
};

const Entry s_danEIKRootTranslationModeEnumDict[] = {
    {"NONE", danEIKRootTranslationMode_NONE},       {"ZERO", danEIKRootTranslationMode_ZERO},
    {"MIN", danEIKRootTranslationMode_MIN},         {"MAX", danEIKRootTranslationMode_MAX},
    {"AVERAGE", danEIKRootTranslationMode_AVERAGE}, {nullptr, danEIKRootTranslationMode_NONE},
};

const CommonCore::tvLibEnumType c_danEAxisType(s_danEAxisEnumDict, false);
const CommonCore::tvLibEnumType c_danEAxisSignType(s_danEAxisSignEnumDict, false);
// The only flag set of the group, since its values are bits that may be joined; the others pass
// false and hold one value at a time.
const CommonCore::tvLibEnumType c_danEBodyPartType(s_danEBodyPartEnumDict, true);
const CommonCore::tvLibEnumType c_danEBodyPartIndexType(s_danEBodyPartIndexEnumDict, false);
const CommonCore::tvLibEnumType c_danEBlendModeType(s_danEBlendModeEnumDict, false);
const CommonCore::tvLibEnumType c_danEMorphemeBlendBaseType(s_danEMorphemeBlendBaseEnumDict, false);
const CommonCore::tvLibEnumType c_danEIKTargetType(s_danEIKTargetEnumDict, false);
const CommonCore::tvLibEnumType c_danEIKProcessTypeType(s_danEIKProcessTypeEnumDict, false);
const CommonCore::tvLibEnumType c_danEIKRootTranslationModeType(s_danEIKRootTranslationModeEnumDict, false);

} // namespace Tarvel
