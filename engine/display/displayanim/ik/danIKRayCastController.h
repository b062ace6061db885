// danIKRayCastController.h
// The effector controller that places its effector on the ground found by
// a ray cast. Only the element type and what its property table shows so
// far; the matrices are rows X, Y, Z and position.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayanim/ik/danIKEffectorController.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danIKRayCastController final : public danIKEffectorController
{
public:
    danIKRayCastController(PSSG::PDatabase* database, const char* name) : danIKEffectorController(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "IK_RAY_CAST_CONTROLLER" (parent "IK_EFFECTOR_CONTROLLER").
    static PSSG::PElement s_element;
    // Property table "IKRayCastController".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    CommonCore::tvString m_target;
    float m_groundCheckMin = 0.0f;
    float m_groundCheckMax = 0.0f;
    float m_projectionLower = 0.0f;
    float m_projectionUpper = 0.0f;
    uint32_t m_projectionAxis = 0; // an axis
    float m_targetTranslationSpeed = 0.0f;
    float m_targetAngleSpeed = 0.0f;
    float m_centerLocal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_endLocal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

} // namespace Tarvel
