// danIKEffectorProcess.h
// One solving step of an effector controller: how it moves which joints
// towards which target, with their angle limits. A record of its
// controller, never made by name. Only what its property table shows so
// far; "Joint1" and "Joint2" are indices into the controller's joints.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danIKEffectorProcess final : public PSSG::PBase
{
public:
    danIKEffectorProcess() = default;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "IK_EFFECTOR_PROCESS" (parent PBase); no factory.
    static PSSG::PElement s_element;
    // Property table "IKEffectorProcess".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    uint32_t m_mode = 0;   // an IK process type
    uint32_t m_target = 0; // an IK target
    uint32_t m_axis = 0;   // an axis
    uint32_t m_sign = 0;   // an axis sign
    uint32_t m_joint1 = 0;
    float m_min1 = 0.0f;
    float m_max1 = 0.0f;
    uint32_t m_joint2 = 0;
    float m_min2 = 0.0f;
    float m_max2 = 0.0f;
};

} // namespace Tarvel
