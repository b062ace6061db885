// danElementTypesTest.cpp
// The registration list against the element types it must register (name,
// class record, parent, factory, attributes), the property tables it puts on
// the global list (display name, properties and their kinds in order) and
// the value ranges of their enumeration properties.
#include "engine/display/displayanim/danElementTypes.h"

#include "common/utility/uan/uanFace.h"
#include "common/utility/uan/uanFaceSkinNode.h"
#include "common/utility/uan/uanMorphTarget.h"
#include "common/utility/uan/uanMorphTargetSet.h"
#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/controllers/danAnimationController.h"
#include "engine/display/displayanim/controllers/danAnimationSplit.h"
#include "engine/display/displayanim/controllers/danAnimationSplitter.h"
#include "engine/display/displayanim/controllers/danBodyPartBlender.h"
#include "engine/display/displayanim/controllers/danBodyPartTransition.h"
#include "engine/display/displayanim/controllers/danLipSyncBlender.h"
#include "engine/display/displayanim/controllers/danLipSyncController.h"
#include "engine/display/displayanim/controllers/danLipSyncPhonemController.h"
#include "engine/display/displayanim/controllers/danLipSyncPhonemControllerSet.h"
#include "engine/display/displayanim/controllers/danLipSyncPhonemTimer.h"
#include "engine/display/displayanim/controllers/danPostProcessOrientationController.h"
#include "engine/display/displayanim/controllers/danSlotWeightBlenderController.h"
#include "engine/display/displayanim/controllers/danSplitNetworkInstance.h"
#include "engine/display/displayanim/controllers/danSplittedAnimationSet.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/ik/danIKController.h"
#include "engine/display/displayanim/ik/danIKEffectorProcess.h"
#include "engine/display/displayanim/ik/danIKPlaneIntersectionController.h"
#include "engine/display/displayanim/ik/danIKRayCastController.h"
#include "engine/display/displayanim/ik/danIKTargetController.h"
#include "engine/display/displayanim/ik/danJoint.h"
#include "engine/display/displayanim/ik/danSkeleton.h"
#include "engine/world/worldactor/wacComponent.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace Tarvel;

namespace
{
// "name kind, name kind ..." of a list of (name, kind) pairs.
template <class F>
std::string describe(uint32_t count, F&& entry)
{
    // The entries are joined in index order, so a comparison with the result checks count, order,
    // names and kinds at once. The pairs ("joint", 1) and ("length", 3) give "joint 1, length 3".
    // A count of zero gives an empty text, which is what the rows with "" attributes expect.
    std::ostringstream text;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The callback returns its pair by value, so the binding owns the pair, but the name in it
        // is still a pointer into the registered record.
        const auto [name, kind] = entry(i);
        // The separator goes in front of the entries after the first, so none trails at the end. A
        // null name is replaced by a visible word because streaming a null char pointer is
        // undefined behaviour.
        text << (i != 0 ? ", " : "") << (name != nullptr ? name : "(null)") << ' ' << kind;
    }
    return text.str();
}

// The fixture holds no state of its own. What the tests share is the global registration, the
// element types and the list of property tables, which they look up but do not change. The objects
// they write to are locals.
class danElementTypesTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once before the first test of the suite, not once per test, so the
    // lookups by name and by record find the registered types in whatever order the tests run.
    static void SetUpTestSuite() { danRegisterAnimationElementTypes(); }
};

// One registration: the element name, the class's record (null for a
// sub-element without class), the parent's name ("" for the nameless root
// PBase, null for none), whether a factory makes objects, and the
// attributes as "name kind" (1 integer, 2 text, 3 float, 5 three floats,
// 6 four floats).
struct ElementRow
{
    // Serves both as the key of the lookup and as the label of the row in failure messages.
    const char* name;
    // Compared by address with the record found under the name. Null switches that one comparison
    // off; the parent, factory and attributes of the row are still checked.
    const PSSG::PElement* type;
    const char* parent;
    bool factory;
    // Compared as one string, so order, spacing and the ", " separator must be exactly what
    // describe() writes.
    const char* attributes;
};

// The rows hold only addresses of the class records, so building this table reads nothing from
// them before registration has run. The order of the rows is free, since they are looked up one by
// one by name. A type added to the registration list is not noticed here until it gets a row.
const ElementRow c_elements[] = {
    {"ENTITYANIMATIONNETWORK", &danEntityNetworkInstance::s_element, "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", true,
     ""},
    {"NODEANIMATIONNETWORK", &danNodeNetworkInstance::s_element, "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", true, ""},
    {"SIMPLEEVENTCONTROLLER", &danEventController::s_element, "ANIMATIONEVENTCONTROLLER", true, ""},
    {"BLENDTREE", &danBlendTree::s_element, "COMPONENT", false, "type 1"},
    {"SIMPLEANIMBLENDTREE", &danSimpleAnimTree::s_element, "BLENDTREE", true, "danSimpleAnimTreeTempAttrib 1"},
    {"BODYPART_ANIMTREE", &danBodyPartAnimTree::s_element, "BLENDTREE", true, ""},
    {"MUTABLE_TIME_CONTROLLER", &danMutableTimeController::s_element, "TIMECONTROLLER", true, ""},
    {"DAN_RANGE_TIME_CONTROLLER", &danRangeTimeController::s_element, "TIMECONTROLLER", true, ""},
    {"danTimeController", &danTimeController::s_element, "TIMECONTROLLER", true, ""},
    {"DAN_ANIMATION_TIME_CONTROLLER", &danAnimationTimeController::s_element, "DAN_RANGE_TIME_CONTROLLER", true, ""},
    {"MORPHER", &uanMorpherInstance::s_element, "AnimationTargetFinderBase", true, ""},
    {"SHADERINSTANCEFINDER", &uanShaderInstanceFinder::s_element, "AnimationTargetFinderBase", true, ""},
    {"LIPSYNC_BLENDER", &danLipSyncBlender::s_element, "DAN_ANIMATION_BLENDER", true, ""},
    {"LIPSYNC_CONTROLLER", &danLipSyncController::s_element, "ANIMATIONWEIGHTEDBLENDERCONTROLLER", true, ""},
    {"LIPSYNC_PHONEM_CONTROLLER", &danLipSyncPhonemController::s_element, "ANIMATIONCONTROLLER", true, ""},
    {"LIPSYNC_PHONEM_CONTROLLERSET", &danLipSyncPhonemControllerSet::s_element, "XXX", true, ""},
    {"LIPSYNC_PHONEM_TIMER", &danLipSyncPhonemTimer::s_element, "TIMECONTROLLER", true, ""},
    {"DAN_ANIMATION_SPLIT", &danAnimationSplit::s_element, "XXX", true, ""},
    {"DAN_ANIMATION_SPLITTER", &danAnimationSplitter::s_element, "XXX", true, ""},
    {"SPLITANIMATIONNETWORK", &danSplitNetworkInstance::s_element, "ENTITYANIMATIONNETWORK", true, ""},
    {"DAN_BODYPART_BLENDER", &danBodyPartBlender::s_element, "ANIMATIONADDITIVEBLENDERCONTROLLER", true, ""},
    {"DAN_BODYPART_TRANSITION", &danBodyPartTransition::s_element, "", false, ""},
    {"DAN_ANIMATION_BLENDER", &danAnimationBlender::s_element, "ANIMATIONTRANSITIONCONTROLLER", true, ""},
    {"DAN_ANIMATION_CONTROLLER", &danAnimationController::s_element, "ANIMATIONCONTROLLER", true, ""},
    {"DAN_LOOK_AT", &danPostProcessOrientationController::s_element, "XXX", true, ""},
    {"DAN_SLOT_WEIGHT_BLENDER_CONTROLLER", &danSlotWeightBlenderController::s_element,
     "ANIMATIONWEIGHTEDBLENDERCONTROLLER", true, ""},
    {"DAN_SPLITTED_ANIMATION_SET", &danSplittedAnimationSet::s_element, "ANIMATIONSET", true, ""},
    {"ANIMATIONSWITCHBLENDERCONTROLLER", &PSSG::PAnimationSwitchBlenderController::s_element,
     "ANIMATIONWEIGHTEDBLENDERCONTROLLER", true, "timeController 2"},
    {"ANIMATIONTRANSITIONCONTROLLER", &PSSG::PAnimationTransitionController::s_element,
     "ANIMATIONWEIGHTEDBLENDERCONTROLLER", true, "timeController 2"},
    {"IK_CONTROLLER", &danIKController::s_element, "XXX", true, ""},
    {"IK_EFFECTOR_CONTROLLER", &danIKEffectorController::s_element, "XXX", true, ""},
    {"IK_EFFECTOR_PROCESS", &danIKEffectorProcess::s_element, "", false, ""},
    {"IK_PLANE_INTERSECTION_CONTROLLER", &danIKPlaneIntersectionController::s_element, "IK_EFFECTOR_CONTROLLER", true,
     ""},
    {"IK_RAY_CAST_CONTROLLER", &danIKRayCastController::s_element, "IK_EFFECTOR_CONTROLLER", true, ""},
    {"IK_TARGET_CONTROLLER", &danIKTargetController::s_element, "IK_EFFECTOR_CONTROLLER", true, ""},
    {"DAN_JOINT", &danJoint::s_element, "XXX", true, ""},
    {"DAN_SKELETON", &danSkeleton::s_element, "XXX", true, ""},
    {"FACESKINNODE", &uanFaceSkinNode::s_element, "SKINNODE", true, "constraintBoneCount 1, face 2"},
    {"FACE", &uanFace::s_element, "XXX", true, "constraintCount 1"},
    {"FACECONSTRAINT", nullptr, nullptr, false, "joint 1, positionBone 1, lookatBone 1, upAxis 5, length 3"},
    {"CONSTRAINTBONE", nullptr, nullptr, false, "bone 2"},
    {"MORPHTARGETSET", &uanMorphTargetSet::s_element, "XXX", true,
     "nickname 2, boneCount 1, boneName 2, boneFlag 2, targetCount 1"},
    {"MORPHTARGET", &uanMorphTarget::s_element, "", false, "boneCount 1, name 2"},
    {"MORPHTARGETBONE", nullptr, nullptr, false, ""},
    {"MORPHTARGET_BONE", nullptr, nullptr, false, "boneID 1, boneValue 6"},
};

// Walks the rows and compares what the registry holds under the name with the expected record,
// parent, factory and attributes. The closing lookup uses a lower-case spelling of the registered
// DAN_LOOK_AT and must find nothing, so the lookup is case-sensitive.
TEST_F(danElementTypesTest, EveryRowIsRegisteredWithItsParentFactoryAndAttributes)
{
    for (const ElementRow& row : c_elements)
    {
        // The rows share the same check lines, so without the trace a failure would not tell which
        // element it belongs to.
        SCOPED_TRACE(row.name);
        const PSSG::PElement* type = PSSG::PElement::tokeniseElement(row.name);
        // Fatal, because the pointer is dereferenced below. It leaves the whole test, so the rows
        // after a missing element are not checked in that run.
        ASSERT_NE(nullptr, type);
        EXPECT_TRUE(row.type == nullptr || row.type == type);
        const PSSG::PElement* parent = type->getParent();
        // Null has to be tested before the empty string, as the next condition reads the first
        // character of the text.
        if (row.parent == nullptr)
        {
            EXPECT_EQ(nullptr, parent);
        }
        else if (*row.parent == 0)
        {
            // The root has no name to compare, so it is recognised by the address of its record.
            EXPECT_EQ(&PSSG::PBase::s_element, parent);
        }
        else
        {
            // Stops before getName() is called on a null parent. The parent is then compared by
            // name rather than by address, which lets a row name a parent whose class this table
            // does not mention, such as SKINNODE.
            ASSERT_NE(nullptr, parent);
            EXPECT_STREQ(row.parent, parent->getName());
        }
        // Only the presence of a factory is compared; it is not called, so no object is made here.
        EXPECT_EQ(row.factory, type->getCreateFunction() != nullptr);
        // The left side is a char pointer and the right a std::string, so the contents are
        // compared, not the addresses. Only attributes of the type itself are expected:
        // SIMPLEANIMBLENDTREE lists its one attribute and not the "type 1" of its parent
        // BLENDTREE.
        EXPECT_EQ(row.attributes, describe(uint32_t(type->getAttributeCountOfType()),
                                           [&](uint32_t i)
                                           {
                                               const PSSG::PAttributeDefinition& a = type->getAttributes()[i];
                                               return std::pair{a.m_name, a.m_kind};
                                           }));
    }
    // Names are matched exactly.
    EXPECT_EQ(nullptr, PSSG::PElement::tokeniseElement("dan_look_at"));
}

// One table: the element, the display name and "property kind" in order (0
// text, 1 link, 2 integer, 3 float, 4 vector, 5 four floats, 8 matrix, 9
// bool, 10 enumeration).
struct TableRow
{
    // The key of the lookup: tables are found by the address of the element record, not by a name.
    const PSSG::PElement* type;
    // Differs from the element name in many rows. DAN_LOOK_AT, for example, is shown as "LookAt".
    const char* displayName;
    const char* properties;
};

// A row lists the properties of the type's own table only. IKTargetController, for example, does
// not repeat Enable, Ratio, Effector and Process of its parent IKEffectorController. Moving,
// renaming or retyping a property in a table means changing its row here.
const TableRow c_tables[] = {
    {&uanMorpherInstance::s_element, "Morpher",
     "MorphTargetSet 1, UseDebugResult 9, UseDebugWeights 9, DebugResult 5, Weights 3, Bones 1"},
    {&danJoint::s_element, "Joint",
     "Parent 10, Name 0, NodeFilter 0, Node 10, Object 1, InitialTranslation 4, InitialRotation 5, InitialScale 3"},
    {&danSkeleton::s_element, "Skeleton", "Root 1, RootFilter 0, Joints 1, JointFilter 0"},
    {&danBlendTree::s_element, "BlendTree",
     "TimeController 1, IsReady 9, Enabled 9, Binded 9, TaskMask 0, Rebind 9, GlobalNodeRef 1, "
     "Static_FilterNullBlend 9, DebugDraw 9, DebugDrawAnimation 9"},
    {&danSimpleAnimTree::s_element, "SimpleAnimBlendTree",
     "CurrentAnim_Name 0, CurrentAnim_Time 3, CurrentAnim_Speed 3, CurrentAnim_Loop 9, CurrentAnim_Start 3, "
     "CurrentAnim_End 3, CurrentAnim_Length 3, RestartAnimation 9, UseEmbeddedAnimationSet 9, NetworkInstance 1"},
    {&danMutableTimeController::s_element, "MutableTimeCtrl", "Time 3, ParentType 10, Parent 1, Delta 3"},
    {&danRangeTimeController::s_element, "RangeTimeCtrl",
     "Parent 1, _BaseTime 3, _Speed 3, _Min 3, _Max 3, _Loop 9, Time 3, SliceTime 3"},
    {&danLipSyncBlender::s_element, "LipSyncBlender",
     "SoundAnimName 0, BaseAnimName 0, CurrentTime 3, CurrentLength 3"},
    {&danLipSyncController::s_element, "LipSyncController", "LastKey 2, TotalKey 2, GeneralRatio 3"},
    {&danAnimationSplit::s_element, "Split",
     "NetworkInstance 1, TargetBlender 1, BodyPartBlender 1, AnimationBlender 1, TargetIndex 2, TargetName 0"},
    {&danAnimationSplitter::s_element, "Splitter", "Split 1"},
    {&danBodyPartAnimTree::s_element, "BodyPartAnimTree",
     "AnimationSet 0, LogAnimation 9, LogMoveTrack 9, LogMoveTrackDelta 9, Splitter 1, IKController 1, LookAt 1, "
     "DebugDrawSources 9, DebugDrawIK 9, DebugDrawLipSync 9, LoadStreamAnims 9, UnloadStreamAnims 9, "
     "AnimNameFilter 0, LaunchAnim 10, LaunchLoop 9, LaunchBlend 3, LaunchDuration 3, LaunchOffset 3, "
     "LaunchSpeed 3, LaunchType 10, LaunchPriority 2, LaunchStart 9, LaunchStop 9, LaunchSkip 9, LipSyncRatio 3, "
     "BodyPartBlocked 0, ReplaceFallbackLipsync 9, NextFrameNoBlend 9, TaskMask 0"},
    {&danBodyPartBlender::s_element, "BodyPartBlender", "Active 9, Transition 1"},
    {&danBodyPartTransition::s_element, "BodyPartTransition",
     "Anim 1, Type 10, Weight 3, LaunchPriority 2, IsEnded 9, CurrTransitionTime 3"},
    {&danPostProcessOrientationController::s_element, "LookAt",
     "Enabled 9, Site0 0, Site1 0, Site2 0, Site3 0, Site4 0, Site5 0, Site6 0"},
    {&danIKController::s_element, "IKController",
     "DescId 0, Enabled 9, RootTransMode 10, RootAngleAxis 10, DeltaOfRoot 3, DeltaRootSmoothTime 3, "
     "RatioSmoothTime 3, AngleSpeed 3, ProcessInstant 9, CreateSkeleton 9, Skeleton 1, EffectorCtrl 1, "
     "DebugTarget 9, DebugTargetController 1"},
    {&danIKEffectorController::s_element, "IKEffectorController", "Enable 9, Ratio 3, Effector 10, Process 1"},
    {&danIKEffectorProcess::s_element, "IKEffectorProcess",
     "Mode 10, Target 10, Axis 10, Sign 10, Joint1 10, Min1 3, Max1 3, Joint2 10, Min2 3, Max2 3"},
    {&danIKRayCastController::s_element, "IKRayCastController",
     "Target 0, GroundCheckMin 3, GroundCheckMax 3, ProjLower 3, ProjUpper 3, ProjAxis 10, TargetTransSpeed 3, "
     "TargetAngleSpeed 3, CenterLocal 8, EndLocal 8"},
    {&danIKTargetController::s_element, "IKTargetController",
     "TargetName 0, Target 1, EndPosition 4, EndRotation 4, TargetPosition 4, TargetRotation 4"},
    {&uanFaceSkinNode::s_element, "FaceSkinNode", "Face 1, ConstraintBoneCount 2, ConstraintBone 1"},
    {&uanMorphTargetSet::s_element, "MorphTargetSet", "Targets 1, Bones 0"},
    {&uanFace::s_element, "Face", "ConstraintCount 2"},
    {&uanMorphTarget::s_element, "MorphTarget", "Bones 5"},
};

// The entries are reached through their base record and cast down without a check at run time, so
// the index must be below m_propertyCount and the entry must really be a PPropertyAccessor.
const PSSG::PPropertyAccessor& accessorOf(const PSSG::PPropertyDefinition& definition, uint32_t i)
{
    return *static_cast<const PSSG::PPropertyAccessor*>(definition.m_properties[i]);
}

// Compares the listed tables with the rows, then checks three types that must have none.
// danIKPlaneIntersectionController is the telling one: its parent has a table, yet the lookup must
// return null, so a definition is not inherited from the parent type.
TEST_F(danElementTypesTest, EveryTableIsListedWithItsPropertiesInOrder)
{
    for (const TableRow& row : c_tables)
    {
        SCOPED_TRACE(row.displayName);
        const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(row.type);
        // Fatal, as the definition is dereferenced in the checks that follow.
        ASSERT_NE(nullptr, definition);
        EXPECT_STREQ(row.displayName, definition->m_description);
        // One comparison covers the number of properties, their order, names and kinds. A property
        // inserted in the middle shows up as two differing strings, not as a run of shifted
        // mismatches.
        EXPECT_EQ(row.properties, describe(definition->m_propertyCount,
                                           [&](uint32_t i)
                                           {
                                               const PSSG::PPropertyAccessor& p = accessorOf(*definition, i);
                                               return std::pair{p.m_name, p.m_kind};
                                           }));
    }
    // The element types without a table of their own have none.
    for (const PSSG::PElement* type : {&danAnimationBlender::s_element, &danIKPlaneIntersectionController::s_element,
                                       &PSSG::PAnimationTransitionController::s_element})
        EXPECT_EQ(nullptr, PSSG::PPropertyDefinition::s_findDefinition(type)) << type->getName();
}
// Finds a property by its name in the type's own table, so a property of a parent has to be asked
// for with the parent's record.
const PSSG::PPropertyAccessor& propertyOf(const PSSG::PElement& type, const char* name)
{
    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&type);
    // A type without a table is turned into a null record, so the one check below covers both a
    // missing table and a missing name.
    const PSSG::PPropertyRecord* record = definition != nullptr ? definition->findOwnProperty(name) : nullptr;
    EXPECT_NE(nullptr, record) << name;
    return *static_cast<const PSSG::PPropertyAccessor*>(record);
}

// The enumeration properties with a value table and the range computed
// from it at start-up, unsigned; the animation-type table is still the
// initial one (no library loaded), which spans 0 to 0xFFFFFFFF.
struct RangeRow
{
    const PSSG::PElement* type;
    const char* property;
    // Unsigned like the accessor's field, so an upper limit of 0xFFFFFFFF is the bit pattern of -1
    // and not a negative number.
    uint32_t minimum;
    uint32_t maximum;
};

// The first two rows expect the same span, that of the initial animation-type table, and hold only
// as long as nothing in the process has loaded a library before this test. The others are small
// fixed ranges with both ends included, such as 0 to 1 for ParentType.
const RangeRow c_ranges[] = {
    {&danBodyPartTransition::s_element, "Type", 0, 0xFFFFFFFFu},
    {&danBodyPartAnimTree::s_element, "LaunchType", 0, 0xFFFFFFFFu},
    {&danMutableTimeController::s_element, "ParentType", 0, 1},
    {&danIKController::s_element, "RootTransMode", 0, 4},
    {&danIKController::s_element, "RootAngleAxis", 0, 6},
    {&danIKEffectorProcess::s_element, "Mode", 0, 3},
    {&danIKEffectorProcess::s_element, "Target", 0, 1},
    {&danIKEffectorProcess::s_element, "Axis", 0, 6},
    {&danIKEffectorProcess::s_element, "Sign", 0, 2},
    {&danIKRayCastController::s_element, "ProjAxis", 0, 6},
};

// Checks two kinds of enumeration: those with a value table, whose limits must match the rows, and
// choice lists, which must have neither table nor limit.
TEST_F(danElementTypesTest, EveryTabledEnumerationHasTheRangeOfItsTable)
{
    for (const RangeRow& row : c_ranges)
    {
        SCOPED_TRACE(row.property);
        const PSSG::PPropertyAccessor& property = propertyOf(*row.type, row.property);
        // A table must be present as well as the right limits, since a null table is what marks a
        // choice list in the second loop.
        EXPECT_NE(nullptr, property.m_enumTable);
        EXPECT_EQ(row.minimum, property.m_enumMinimum);
        EXPECT_EQ(row.maximum, property.m_enumMaximum);
    }
    // Choice lists have no table and no limit.
    for (const auto& [type, name] :
         {std::pair{&danJoint::s_element, "Parent"}, std::pair{&danJoint::s_element, "Node"},
          std::pair{&danBodyPartAnimTree::s_element, "LaunchAnim"},
          std::pair{&danIKEffectorController::s_element, "Effector"},
          std::pair{&danIKEffectorProcess::s_element, "Joint1"}, std::pair{&danIKEffectorProcess::s_element, "Joint2"}})
    {
        // The names in the list above differ in length, but std::pair deduces a plain char pointer
        // for them. The entries therefore have one common type, which the braced list needs.
        const PSSG::PPropertyAccessor& property = propertyOf(*type, name);
        EXPECT_EQ(nullptr, property.m_enumTable) << name;
        // No limit is expressed by equal ends, so the two are compared with each other. The test
        // below pins the actual values for Node, which are 0 and 0.
        EXPECT_EQ(property.m_enumMinimum, property.m_enumMaximum) << name;
    }
}

// The accessors of the least classes read back what was written, kind by
// kind; choice-list enumerations have no value table and no limit; links
// are read-only; the face skin node's count resizes its joint list.
TEST_F(danElementTypesTest, TheAccessorsReadAndWriteTheirMembers)
{
    // The objects in this test are plain locals made with a null first argument. The accessors
    // belong to the type and hold no object, so the object is passed in with each call.
    danIKRayCastController ray(nullptr, "ray");
    const PSSG::PPropertyAccessor& target = propertyOf(danIKRayCastController::s_element, "Target");
    // The last argument is the element index, 0 for a property with a single value. The write is a
    // fatal check because the text read back means nothing if it failed.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, target.setText(&ray, "foot_l", 0));
    const char* text = nullptr;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, target.getText(&text, &ray, 0));
    EXPECT_STREQ("foot_l", text);
    const PSSG::PPropertyAccessor& speed = propertyOf(danIKRayCastController::s_element, "TargetAngleSpeed");
    float value = 0.0f;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, speed.setFloat(&ray, 2.5f, 0));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, speed.getFloat(&value, &ray, 0));
    // Exact comparison is fine here: 2.5 has an exact binary form, so a value stored and returned
    // unchanged is equal to the bit.
    EXPECT_EQ(2.5f, value);
    // A float read as text is refused, nothing called.
    EXPECT_EQ(PSSG::PE_RESULT_OBJECT_OF_WRONG_TYPE, speed.getText(&text, &ray, 0));
    // The matrix goes through the raw setter and getter, which take the address of the sixteen
    // floats.
    const PSSG::PPropertyAccessor& matrix = propertyOf(danIKRayCastController::s_element, "EndLocal");
    // Filled with -4 to 11, sixteen different values, so a swapped, transposed or dropped element
    // changes the comparison. They are small whole numbers and therefore exact as floats.
    float written[16];
    for (int i = 0; i < 16; ++i)
        written[i] = float(i) - 4.0f;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, matrix.m_setter(&ray, written, 0));
    float read[16] = {};
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, matrix.m_getter(read, &ray, 0));
    // Compares all 64 bytes, so the matrix has to come back bit for bit.
    EXPECT_EQ(0, std::memcmp(written, read, sizeof(read)));

    danJoint joint(nullptr, "joint");
    const PSSG::PPropertyAccessor& rotation = propertyOf(danJoint::s_element, "InitialRotation");
    // Starts as zeros, so the 1 expected in the last component can only have come from the getter.
    float quaternion[4] = {};
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, rotation.m_getter(quaternion, &joint, 0));
    EXPECT_EQ(1.0f, quaternion[3]); // identity until written
    const PSSG::PPropertyAccessor& node = propertyOf(danJoint::s_element, "Node");
    EXPECT_EQ(nullptr, node.m_enumTable);
    EXPECT_EQ(0u, node.m_enumMinimum);
    EXPECT_EQ(0u, node.m_enumMaximum);
    uint32_t choice = 0;
    // The value 7 lies outside the limits 0 and 0 just checked and must still be accepted and read
    // back: for a choice list, equal limits do not restrict what can be written.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node.setEnum(&joint, 7, 0));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node.getEnum(&choice, &joint, 0));
    EXPECT_EQ(7u, choice);
    // A link is read-only by having no setter at all, so code that calls m_setter directly has to
    // test it first.
    EXPECT_EQ(nullptr, propertyOf(danJoint::s_element, "Object").m_setter);

    uanFaceSkinNode skin(nullptr, "skin");
    const PSSG::PPropertyAccessor& count = propertyOf(uanFaceSkinNode::s_element, "ConstraintBoneCount");
    const PSSG::PPropertyAccessor& bones = propertyOf(uanFaceSkinNode::s_element, "ConstraintBone");
    // Writing the count is what sizes the joint list; the checks below see the effect through the
    // class itself and through the separate ConstraintBone property.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, count.setUnsigned(&skin, 3, 0));
    EXPECT_EQ(3u, skin.getFaceJointCount());
    uint32_t elements = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, bones.getElementCount(&elements, &skin));
    EXPECT_EQ(3u, elements);
    // Set to a non-null address on purpose. The null expected after the read then shows that the
    // getter wrote its result and did not just leave the variable alone.
    const PSSG::PBase* bone = &skin;
    // With three elements the valid indices are 0 to 2. Index 2 succeeds and gives null, as no
    // joint has been linked yet, while index 3, equal to the count, is refused as out of range.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, bones.m_getter(&bone, &skin, 2));
    EXPECT_EQ(nullptr, bone);
    EXPECT_EQ(PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE, bones.m_getter(&bone, &skin, 3));
    EXPECT_EQ(PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE, count.setUnsigned(&skin, uanFaceSkinNode::c_maxFaceJoints + 1, 0));
    // A refused count must leave the old one in place, so the list still has the three elements
    // set earlier.
    EXPECT_EQ(3u, skin.getFaceJointCount());
}

// Four groups of three colours, chosen by the low two bits of an index.
TEST_F(danElementTypesTest, TheLookAtDebugColoursAreChosenByTheLowTwoBits)
{
    // An index above 3 is used so that the masking matters: 5 is 101 in binary, its low two bits
    // are 01, and group 1 is expected.
    const float(&group)[3][4] = danPostProcessOrientationController::s_debugColourGroup(5);
    // Compares addresses, so the function must return a reference into the table itself and not a
    // copy with equal colours.
    EXPECT_EQ(&danPostProcessOrientationController::c_debugColours[1], &group);
    // Three components per colour on a scale up to 255, not 0 to 1. The fourth is left out here
    // and checked against zero in the loop.
    const float expected[4][3][3] = {{{11, 95, 51}, {153, 176, 45}, {9, 129, 134}},
                                     {{131, 18, 27}, {196, 25, 98}, {227, 113, 18}},
                                     {{36, 37, 69}, {40, 80, 153}, {101, 51, 125}},
                                     {{125, 103, 40}, {241, 160, 45}, {246, 217, 62}}};
    for (int g = 0; g < 4; ++g)
        for (int c = 0; c < 3; ++c)
        {
            // The group and colour numbers are added to the messages because the twelve colours
            // share these check lines. Exact comparison works since the components are small whole
            // numbers.
            const float* colour = danPostProcessOrientationController::c_debugColours[g][c];
            EXPECT_EQ(expected[g][c][0], colour[0]) << g << ' ' << c;
            EXPECT_EQ(expected[g][c][1], colour[1]) << g << ' ' << c;
            EXPECT_EQ(expected[g][c][2], colour[2]) << g << ' ' << c;
            EXPECT_EQ(0.0f, colour[3]) << g << ' ' << c;
        }
}
} // namespace
