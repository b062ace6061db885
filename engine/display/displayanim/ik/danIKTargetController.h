// danIKTargetController.h
// The effector controller that moves its effector to a named target
// object. Only the element type and what its property table shows so far;
// the vectors hold four floats of which three are used.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayanim/ik/danIKEffectorController.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danIKTargetController final : public danIKEffectorController
{
public:
    danIKTargetController(PSSG::PDatabase* database, const char* name) : danIKEffectorController(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "IK_TARGET_CONTROLLER" (parent "IK_EFFECTOR_CONTROLLER").
    static PSSG::PElement s_element;
    // Property table "IKTargetController".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    CommonCore::tvString m_targetName;
    PSSG::PObject* m_targetObject = nullptr; // not owned
    float m_endPosition[4] = {};
    float m_endRotation[4] = {};
    float m_targetPosition[4] = {};
    float m_targetRotation[4] = {};
};

} // namespace Tarvel
