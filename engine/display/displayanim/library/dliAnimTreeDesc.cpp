/*
 * Describes to the library loader how slots, blenders and trees are laid out: which fields a
 * record has, where they sit, and what fills an absent one. The registrations are static objects
 * built from top to bottom, so each type stands above its fields and above any type that names it
 * as base or element. The accessors at the end hand these objects out, statically by class or
 * virtually by record, and danRegisterLibraryTypes uses the static ones to put them in a registry.
 */
#include "engine/display/displayanim/library/dliAnimTreeDesc.h"

#include "common/commoncore/tvLibEnumValueType.h"
#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"

namespace Tarvel
{
namespace
{
using namespace danLibraryFields;

Type<dliSlotDesc> s_slotType("dliSlotDesc", "slot");
Id s_slotId("id", &s_slotType, &dliSlotDesc::m_id);

using Part = dliBodyPartBlenderDesc;
Type<Part> s_partType("dliBodyPartBlenderDesc", "part");
Required s_partMask("mask", &s_partType, &Part::m_mask, &c_danEBodyPartType);
// The default is written through a uint32_t pointer, which fits because danEBlendMode has uint32_t
// as its underlying type.
Optional s_partBlendMode("blendMode", &s_partType, &Part::m_blendMode, &c_danEBlendModeType,
                         &enumDefault<danEBlendMode_OVERRIDE>);
Optional s_partInclude("include", &s_partType, &Part::m_include, c_bool, &trueDefault);
// The default is given as a fraction of integers, 1 / 10, and yields 0.1 seconds.
Optional s_partFadeIn("fadeInDuration", &s_partType, &Part::m_fadeInDuration, c_float, &floatDefault<1, 10>);
Optional s_partFadeOut("fadeOutDuration", &s_partType, &Part::m_fadeOutDuration, c_float, &floatDefault<1, 10>);

Type<dliBaseBlenderDesc> s_baseBlenderType("dliBaseBlenderDesc", "baseBlender");
Required s_blenderSlot("slot", &s_baseBlenderType, &dliBaseBlenderDesc::m_slot, c_string);
// Body parts are stored by value in one block, all of the type s_partType, which is why
// getBodyPart can index the data directly.
Required s_blenderBodyParts("bodyParts", &s_baseBlenderType, &dliBaseBlenderDesc::m_bodyParts, c_array, &s_partType);

// Naming the base here is what ties the reflected type to dliBaseBlenderDesc; it must match the
// C++ base class.
Type<dliAnimBlenderDesc> s_animBlenderType("dliAnimBlenderDesc", "animBlender", &s_baseBlenderType);
Required s_sourceCount("sourceCount", &s_animBlenderType, &dliAnimBlenderDesc::m_sourceCount, c_int32);

Type<dliLipSyncBlenderDesc> s_lipSyncBlenderType("dliLipSyncBlenderDesc", "lipSyncBlender", &s_baseBlenderType);

Type<dliAnimTreeDesc> s_treeType("dliAnimTreeDesc", "animTree");
Id s_treeId("id", &s_treeType, &dliAnimTreeDesc::m_id);
// Unlike the body parts, blenders are held through pointers, since one tree may mix base,
// animation and lip-sync blenders of different sizes.
Required s_treeBlenders("blenders", &s_treeType, &dliAnimTreeDesc::m_blenders, c_polymorphicArray, &s_baseBlenderType);

// Registers no fields of its own; the type exists so that its element name selects a distinct
// class.
Type<dliSimpleAnimTreeDesc> s_simpleTreeType("dliSimpleAnimTreeDesc", "simpleAnimTree", &s_treeType);

Type<dliBodyPartDesc> s_bodyPartTreeType("dliBodyPartDesc", "bodyPartTree", &s_treeType);
Required s_useLookAt("useLookAt", &s_bodyPartTreeType, &dliBodyPartDesc::m_useLookAt, c_bool);
Required s_useMoveTrack("useMoveTrack", &s_bodyPartTreeType, &dliBodyPartDesc::m_useMoveTrack, c_bool);
Optional s_moveTrackNickname("moveTrackNickname", &s_bodyPartTreeType, &dliBodyPartDesc::m_moveTrackNickname, c_string,
                             &emptyText);
} // namespace

// Slots and parts have no virtual functions, so their type is reachable only through the class,
// not from a record.
CommonCore::tvTypeRegistration& dliSlotDesc::s_type() { return s_slotType; }
CommonCore::tvTypeRegistration& dliBodyPartBlenderDesc::s_type() { return s_partType; }

dliBaseBlenderDesc::~dliBaseBlenderDesc() = default;
// Each derived class overrides this with its own registration. Without the override, a record
// would report its base type to callers that hold a base pointer.
CommonCore::tvTypeRegistration* dliBaseBlenderDesc::getTypeRegistration() const { return &s_baseBlenderType; }
CommonCore::tvTypeRegistration& dliBaseBlenderDesc::s_type() { return s_baseBlenderType; }

dliAnimBlenderDesc::~dliAnimBlenderDesc() = default;
CommonCore::tvTypeRegistration* dliAnimBlenderDesc::getTypeRegistration() const { return &s_animBlenderType; }
CommonCore::tvTypeRegistration& dliAnimBlenderDesc::s_type() { return s_animBlenderType; }

dliLipSyncBlenderDesc::~dliLipSyncBlenderDesc() = default;
CommonCore::tvTypeRegistration* dliLipSyncBlenderDesc::getTypeRegistration() const { return &s_lipSyncBlenderType; }
CommonCore::tvTypeRegistration& dliLipSyncBlenderDesc::s_type() { return s_lipSyncBlenderType; }

dliAnimTreeDesc::~dliAnimTreeDesc() = default;
CommonCore::tvTypeRegistration* dliAnimTreeDesc::getTypeRegistration() const { return &s_treeType; }
CommonCore::tvTypeRegistration& dliAnimTreeDesc::s_type() { return s_treeType; }

dliSimpleAnimTreeDesc::~dliSimpleAnimTreeDesc() = default;
CommonCore::tvTypeRegistration* dliSimpleAnimTreeDesc::getTypeRegistration() const { return &s_simpleTreeType; }
CommonCore::tvTypeRegistration& dliSimpleAnimTreeDesc::s_type() { return s_simpleTreeType; }

dliBodyPartDesc::~dliBodyPartDesc() = default;
CommonCore::tvTypeRegistration* dliBodyPartDesc::getTypeRegistration() const { return &s_bodyPartTreeType; }
CommonCore::tvTypeRegistration& dliBodyPartDesc::s_type() { return s_bodyPartTreeType; }

} // namespace Tarvel
