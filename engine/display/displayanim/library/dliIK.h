// dliIK.h
// The inverse-kinematics set-ups of the animation library: the joints the
// solver may move, parent constraints, and the effectors with their solving
// steps. Effectors and solving steps are polymorphic records (the element
// name picks the type, without regard to case); getTypeRegistration gives
// the concrete type. Vectors are three floats kept in four. Records belong
// to the loaded library.
#pragma once

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibPointerValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/display/displayanim/library/danLibraryEnums.h"

#include <cstdint>

namespace Tarvel
{
struct dliIKSkeletonJointInfo
{
    CommonCore::tvLibString m_node;

    static CommonCore::tvTypeRegistration& s_type();
};

// A node and the node that constrains it.
struct dliIKConstraintInfo
{
    CommonCore::tvLibString m_node;
    CommonCore::tvLibString m_parent;

    static CommonCore::tvTypeRegistration& s_type();
};

// Base of the solving steps (itself a usable "dliIKEffectorProcessInfo").
class dliIKEffectorProcessInfo
{
public:
    dliIKEffectorProcessInfo() = default;
    explicit dliIKEffectorProcessInfo(CommonCore::tvKeepFieldsTag) {}
    virtual ~dliIKEffectorProcessInfo();
    virtual CommonCore::tvTypeRegistration* getTypeRegistration() const;

    static CommonCore::tvTypeRegistration& s_type();

    CommonCore::tvLibString m_joint;
    danEIKTarget m_target;
    danEAxis m_axis;     // NONE when absent
    danEAxisSign m_sign; // ANY when absent
    float m_min;         // degrees, -180 when absent
    float m_max;         // degrees, 180 when absent
};

// The solving steps without fields of their own.
#define DLI_IK_PROCESS_STEP(name)                                                                                      \
    class name : public dliIKEffectorProcessInfo                                                                       \
    {                                                                                                                  \
    public:                                                                                                            \
        name() = default;                                                                                              \
        explicit name(CommonCore::tvKeepFieldsTag tag) : dliIKEffectorProcessInfo(tag) {}                              \
        ~name() override;                                                                                              \
        CommonCore::tvTypeRegistration* getTypeRegistration() const override;                                          \
        static CommonCore::tvTypeRegistration& s_type();                                                               \
    }
DLI_IK_PROCESS_STEP(dliIKEffectorProcessInfo_ANGLE);
DLI_IK_PROCESS_STEP(dliIKEffectorProcessInfo_ORIENT);
DLI_IK_PROCESS_STEP(dliIKEffectorProcessInfo_PLACE);
DLI_IK_PROCESS_STEP(dliIKEffectorProcessInfo_PLACE_ORIENT);
#undef DLI_IK_PROCESS_STEP

// A two-bone triangle step.
class dliIKEffectorProcessInfo_TRIANGLE : public dliIKEffectorProcessInfo
{
public:
    dliIKEffectorProcessInfo_TRIANGLE() = default;
    explicit dliIKEffectorProcessInfo_TRIANGLE(CommonCore::tvKeepFieldsTag tag) : dliIKEffectorProcessInfo(tag) {}
    ~dliIKEffectorProcessInfo_TRIANGLE() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();

    CommonCore::tvLibString m_child;
    float m_minChild; // degrees, -180 when absent
    float m_maxChild; // degrees, 180 when absent
};

// Base of the effectors (itself a usable "effector").
class dliIKEffectorInfo
{
public:
    dliIKEffectorInfo() = default;
    explicit dliIKEffectorInfo(CommonCore::tvKeepFieldsTag) {}
    virtual ~dliIKEffectorInfo();
    virtual CommonCore::tvTypeRegistration* getTypeRegistration() const;

    uint32_t getProcessCount() const { return m_processes.m_count; }
    const dliIKEffectorProcessInfo* getProcess(uint32_t index) const
    {
        return static_cast<const dliIKEffectorProcessInfo*>(m_processes.m_data[index]);
    }

    static CommonCore::tvTypeRegistration& s_type();

    CommonCore::tvLibString m_joint;
    CommonCore::tvLibString m_tag;
    CommonCore::tvLibPtrArrayValue m_processes; // dliIKEffectorProcessInfo and derived, in order
};

class dliIKRayCastEffectorInfo : public dliIKEffectorInfo
{
public:
    dliIKRayCastEffectorInfo() = default;
    explicit dliIKRayCastEffectorInfo(CommonCore::tvKeepFieldsTag tag) : dliIKEffectorInfo(tag) {}
    ~dliIKRayCastEffectorInfo() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();

    float m_center[4];
    float m_end[4];
    float m_projUpper;                // 50 when absent
    float m_projLower;                // -50 when absent
    danEAxis m_projAxis;              // -Z when absent
    float m_groundCheckMin;           // 5 when absent
    float m_groundCheckMax;           // 30 when absent
    bool m_projLocal;                 // false when absent
    float m_targetTransSpeed;         // 300 when absent
    float m_targetAngleSpeed;         // 360 when absent
    float m_rootTranslationEndWeight; // 0.5 when absent
    bool m_allowRootTranslation;      // true when absent
    CommonCore::tvLibString m_target; // "" when absent
};

class dliIKTargetEffectorInfo : public dliIKEffectorInfo
{
public:
    dliIKTargetEffectorInfo() = default;
    explicit dliIKTargetEffectorInfo(CommonCore::tvKeepFieldsTag tag) : dliIKEffectorInfo(tag) {}
    ~dliIKTargetEffectorInfo() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();

    float m_endTranslation[4];
    float m_endRotation[4];
    float m_targetTranslation[4];
    float m_targetRotation[4];
    CommonCore::tvLibString m_nickname;
};

// A point given in a joint's space.
struct dliIKPlaneIntersectionEffectorInfo_JointPoint
{
    CommonCore::tvLibString m_joint;
    float m_localPos[4];

    static CommonCore::tvTypeRegistration& s_type();
};

class dliIKPlaneIntersectionEffectorInfo : public dliIKEffectorInfo
{
public:
    dliIKPlaneIntersectionEffectorInfo() = default;
    explicit dliIKPlaneIntersectionEffectorInfo(CommonCore::tvKeepFieldsTag tag) : dliIKEffectorInfo(tag) {}
    ~dliIKPlaneIntersectionEffectorInfo() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    uint32_t getPointCount() const { return m_chain.m_count; }
    const dliIKPlaneIntersectionEffectorInfo_JointPoint& getPoint(uint32_t index) const
    {
        return static_cast<const dliIKPlaneIntersectionEffectorInfo_JointPoint*>(m_chain.m_data)[index];
    }

    static CommonCore::tvTypeRegistration& s_type();

    CommonCore::tvLibArrayValue m_chain; // dliIKPlaneIntersectionEffectorInfo_JointPoint
    danEAxis m_orientAxis;               // Z when absent
    bool m_forceOnPlane;                 // true when absent
};

// An inverse-kinematics set-up.
struct dliIKDescription
{
    CommonCore::tvLibTextKey m_id;
    float m_contactSmoothTime;                       // 0.3 when absent
    float m_rootTranslationSmoothTime;               // 0.5 when absent
    float m_globalZSmoothTime;                       // 0.07 when absent
    danEIKRootTranslationMode m_rootTranslationMode; // MIN when absent
    CommonCore::tvLibString m_root;
    CommonCore::tvLibArrayValue m_joints;       // dliIKSkeletonJointInfo
    CommonCore::tvLibArrayValue m_constraints;  // dliIKConstraintInfo
    CommonCore::tvLibPtrArrayValue m_effectors; // dliIKEffectorInfo and derived

    uint32_t getEffectorCount() const { return m_effectors.m_count; }
    const dliIKEffectorInfo* getEffector(uint32_t index) const
    {
        return static_cast<const dliIKEffectorInfo*>(m_effectors.m_data[index]);
    }

    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
