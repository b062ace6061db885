/*
 * Registers the inverse-kinematics records of the animation library: each field ties a name in the
 * data to a struct member, a value type and, where optional, a default. The registrations are
 * static objects initialised from top to bottom, so a record type stands before the fields and
 * lists that refer to it. A description is the outermost record; it holds joints, constraints and
 * effectors, and an effector holds its solving steps. Other code reaches a registration through
 * s_type, or through the virtual getTypeRegistration when it holds only a base pointer to an
 * effector or step.
 */
#include "engine/display/displayanim/library/dliIK.h"

#include "common/commoncore/tvLibEnumValueType.h"
#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"

namespace Tarvel
{
namespace
{
using namespace danLibraryFields;

// Takes the type's own name first and then the element name, here "joint". The field below is
// bound to the struct by a member pointer, so renaming m_node without changing it stops the build,
// whereas editing the text "node" compiles and changes the data format.
Type<dliIKSkeletonJointInfo> s_jointType("dliIKSkeletonJointInfo", "joint");
Required s_jointNode("node", &s_jointType, &dliIKSkeletonJointInfo::m_node, c_string);

Type<dliIKConstraintInfo> s_constraintType("dliIKConstraintInfo", "constraint");
Required s_constraintNode("node", &s_constraintType, &dliIKConstraintInfo::m_node, c_string);
Required s_constraintParent("parent", &s_constraintType, &dliIKConstraintInfo::m_parent, c_string);

using Process = dliIKEffectorProcessInfo;
// Holds the fields shared by the solving steps. The step types below pass this registration as
// their base instead of repeating the fields, so a field added here concerns them too.
Type<Process> s_processType("dliIKEffectorProcessInfo", "dliIKEffectorProcessInfo");
Required s_processJoint("joint", &s_processType, &Process::m_joint, c_string);
Required s_processTarget("target", &s_processType, &Process::m_target, &c_danEIKTargetType);
// The defaults for absent fields stand in the registrations alone: the class has no member
// initialisers, so code that builds a step by hand has to set these members itself.
Optional s_processAxis("axis", &s_processType, &Process::m_axis, &c_danEAxisType, &enumDefault<danEAxis_NONE>);
Optional s_processSign("sign", &s_processType, &Process::m_sign, &c_danEAxisSignType, &enumDefault<danEAxisSign_ANY>);
// Each bound has its own default. With neither given the range is -180 to 180 degrees, a full
// turn; with only min given as -30 it is -30 to 180.
Optional s_processMin("min", &s_processType, &Process::m_min, c_float, &floatDefault<-180>);
Optional s_processMax("max", &s_processType, &Process::m_max, c_float, &floatDefault<180>);

// These four types add no fields; what tells them apart is the class that the element name
// selects. The base registration given last has to agree with the C++ base class, because the
// shared fields are addressed through members of dliIKEffectorProcessInfo.
Type<dliIKEffectorProcessInfo_ANGLE> s_angleType("dliIKEffectorProcessInfo_ANGLE", "angle", &s_processType);
Type<dliIKEffectorProcessInfo_ORIENT> s_orientType("dliIKEffectorProcessInfo_ORIENT", "orient", &s_processType);
Type<dliIKEffectorProcessInfo_PLACE> s_placeType("dliIKEffectorProcessInfo_PLACE", "place", &s_processType);
Type<dliIKEffectorProcessInfo_PLACE_ORIENT> s_placeOrientType("dliIKEffectorProcessInfo_PLACE_ORIENT", "placeOrient",
                                                              &s_processType);
using Triangle = dliIKEffectorProcessInfo_TRIANGLE;
Type<Triangle> s_triangleType("dliIKEffectorProcessInfo_TRIANGLE", "triangle", &s_processType);
// The child joint has a range separate from the inherited min and max. A "triangle" that gives
// only joint, target and child ends up with -180 to 180 for both ranges.
Required s_triangleChild("child", &s_triangleType, &Triangle::m_child, c_string);
Optional s_triangleMinChild("minChild", &s_triangleType, &Triangle::m_minChild, c_float, &floatDefault<-180>);
Optional s_triangleMaxChild("maxChild", &s_triangleType, &Triangle::m_maxChild, c_float, &floatDefault<180>);

using Effector = dliIKEffectorInfo;
Type<Effector> s_effectorType("dliIKEffectorInfo", "effector");
Required s_effectorJoint("joint", &s_effectorType, &Effector::m_joint, c_string);
Required s_effectorTag("tag", &s_effectorType, &Effector::m_tag, c_string);
// The elements can be of different classes and sizes, so the list stores pointers. getProcess
// casts each one to dliIKEffectorProcessInfo, which holds only while the element type named here
// is that base.
Required s_effectorProcesses("processes", &s_effectorType, &Effector::m_processes, c_polymorphicArray, &s_processType);

using RayCast = dliIKRayCastEffectorInfo;
Type<RayCast> s_rayCastType("dliIKRayCastEffectorInfo", "rayCast", &s_effectorType);
Optional s_rayCenter("center", &s_rayCastType, &RayCast::m_center, c_vector3, &zeroVector);
Optional s_rayEnd("end", &s_rayCastType, &RayCast::m_end, c_vector3, &zeroVector);
// The two limits are independent: setting projUpper to 80 leaves projLower at -50.
Optional s_rayProjUpper("projUpper", &s_rayCastType, &RayCast::m_projUpper, c_float, &floatDefault<50>);
Optional s_rayProjLower("projLower", &s_rayCastType, &RayCast::m_projLower, c_float, &floatDefault<-50>);
// A default belongs to the field and not to the enum type. The same axis enum falls back to NONE
// in a solving step, to MINUS_Z here and to Z for a plane's orientAxis.
Optional s_rayProjAxis("projAxis", &s_rayCastType, &RayCast::m_projAxis, &c_danEAxisType,
                       &enumDefault<danEAxis_MINUS_Z>);
Optional s_rayGroundMin("groundCheckMin", &s_rayCastType, &RayCast::m_groundCheckMin, c_float, &floatDefault<5>);
Optional s_rayGroundMax("groundCheckMax", &s_rayCastType, &RayCast::m_groundCheckMax, c_float, &floatDefault<30>);
Optional s_rayProjLocal("projLocal", &s_rayCastType, &RayCast::m_projLocal, c_bool, &falseDefault);
Optional s_rayTransSpeed("targetTransSpeed", &s_rayCastType, &RayCast::m_targetTransSpeed, c_float, &floatDefault<300>);
Optional s_rayAngleSpeed("targetAngleSpeed", &s_rayCastType, &RayCast::m_targetAngleSpeed, c_float, &floatDefault<360>);
// Two arguments form a fraction, so <1, 2> gives 0.5; a single argument, as in floatDefault<360>,
// is the value itself.
Optional s_rayRootEndWeight("rootTranslationEndWeight", &s_rayCastType, &RayCast::m_rootTranslationEndWeight, c_float,
                            &floatDefault<1, 2>);
Optional s_rayAllowRoot("allowRootTranslation", &s_rayCastType, &RayCast::m_allowRootTranslation, c_bool, &trueDefault);
Optional s_rayTarget("target", &s_rayCastType, &RayCast::m_target, c_string, &emptyText);

using Target = dliIKTargetEffectorInfo;
Type<Target> s_targetType("dliIKTargetEffectorInfo", "target", &s_effectorType);
Optional s_targetEndTranslation("endTranslation", &s_targetType, &Target::m_endTranslation, c_vector3, &zeroVector);
Optional s_targetEndRotation("endRotation", &s_targetType, &Target::m_endRotation, c_vector3, &zeroVector);
Optional s_targetTargetTranslation("targetTranslation", &s_targetType, &Target::m_targetTranslation, c_vector3,
                                   &zeroVector);
Optional s_targetTargetRotation("targetRotation", &s_targetType, &Target::m_targetRotation, c_vector3, &zeroVector);
// The four vectors above become zero when absent, but the nickname has no default.
Required s_targetNickname("nickname", &s_targetType, &Target::m_nickname, c_string);

using Point = dliIKPlaneIntersectionEffectorInfo_JointPoint;
Type<Point> s_pointType("dliIKPlaneIntersectionEffectorInfo_JointPoint", "point");
Required s_pointJoint("joint", &s_pointType, &Point::m_joint, c_string);
Optional s_pointLocalPos("localPos", &s_pointType, &Point::m_localPos, c_vector3, &zeroVector);

using Plane = dliIKPlaneIntersectionEffectorInfo;
Type<Plane> s_planeType("dliIKPlaneIntersectionEffectorInfo", "planeIntersection", &s_effectorType);
// A plain array, unlike the list of solving steps: the points lie one after another and getPoint
// steps through them by the size of the point struct. They must therefore all be of exactly this
// type.
Required s_planeChain("chain", &s_planeType, &Plane::m_chain, c_array, &s_pointType);
Optional s_planeOrientAxis("orientAxis", &s_planeType, &Plane::m_orientAxis, &c_danEAxisType, &enumDefault<danEAxis_Z>);
Optional s_planeForceOnPlane("forceOnPlane", &s_planeType, &Plane::m_forceOnPlane, c_bool, &trueDefault);

using Description = dliIKDescription;
Type<Description> s_descriptionType("dliIKDescription", "IK");
Id s_descriptionId("id", &s_descriptionType, &Description::m_id);
// The smoothing defaults are 3/10 = 0.3, 1/2 = 0.5 and 7/100 = 0.07. The header repeats them
// beside the members, so a change here has to be made there as well.
Optional s_contactSmooth("contactSmoothTime", &s_descriptionType, &Description::m_contactSmoothTime, c_float,
                         &floatDefault<3, 10>);
Optional s_rootSmooth("rootTranslationSmoothTime", &s_descriptionType, &Description::m_rootTranslationSmoothTime,
                      c_float, &floatDefault<1, 2>);
Optional s_globalZSmooth("globalZSmoothTime", &s_descriptionType, &Description::m_globalZSmoothTime, c_float,
                         &floatDefault<7, 100>);
Optional s_rootMode("rootTranslationMode", &s_descriptionType, &Description::m_rootTranslationMode,
                    &c_danEIKRootTranslationModeType, &enumDefault<danEIKRootTranslationMode_MIN>);
Required s_root("root", &s_descriptionType, &Description::m_root, c_string);
Required s_joints("joints", &s_descriptionType, &Description::m_joints, c_array, &s_jointType);
Required s_constraints("constraints", &s_descriptionType, &Description::m_constraints, c_array, &s_constraintType);
// Joints and constraints above are stored by value; effectors go through pointers because the
// ray-cast, target and plane kinds add different members to the shared base.
Required s_effectors("effectors", &s_descriptionType, &Description::m_effectors, c_polymorphicArray, &s_effectorType);
} // namespace

// The registrations have internal linkage, so these accessors are how other source files get at
// them. Static initialisers in other files may run before this file's objects are constructed and
// should not depend on them.
CommonCore::tvTypeRegistration& dliIKSkeletonJointInfo::s_type() { return s_jointType; }
CommonCore::tvTypeRegistration& dliIKConstraintInfo::s_type() { return s_constraintType; }
CommonCore::tvTypeRegistration& dliIKPlaneIntersectionEffectorInfo_JointPoint::s_type() { return s_pointType; }
CommonCore::tvTypeRegistration& dliIKDescription::s_type() { return s_descriptionType; }

// The polymorphic records: destructor, type, registration.
#define DLI_POLYMORPHIC(name, registration)                                                                            \
    name::~name() = default;                                                                                           \
    CommonCore::tvTypeRegistration* name::getTypeRegistration() const { return &registration; }                        \
    CommonCore::tvTypeRegistration& name::s_type() { return registration; }
// Each entry must pair a class with its own registration, since getTypeRegistration reports that
// registration as the record's concrete type. A new effector or step class needs an entry too: the
// header only declares these three functions, and the program would not link without their
// definitions.
DLI_POLYMORPHIC(dliIKEffectorProcessInfo, s_processType)
DLI_POLYMORPHIC(dliIKEffectorProcessInfo_ANGLE, s_angleType)
DLI_POLYMORPHIC(dliIKEffectorProcessInfo_ORIENT, s_orientType)
DLI_POLYMORPHIC(dliIKEffectorProcessInfo_PLACE, s_placeType)
DLI_POLYMORPHIC(dliIKEffectorProcessInfo_PLACE_ORIENT, s_placeOrientType)
DLI_POLYMORPHIC(dliIKEffectorProcessInfo_TRIANGLE, s_triangleType)
DLI_POLYMORPHIC(dliIKEffectorInfo, s_effectorType)
DLI_POLYMORPHIC(dliIKRayCastEffectorInfo, s_rayCastType)
DLI_POLYMORPHIC(dliIKTargetEffectorInfo, s_targetType)
DLI_POLYMORPHIC(dliIKPlaneIntersectionEffectorInfo, s_planeType)
#undef DLI_POLYMORPHIC

} // namespace Tarvel
