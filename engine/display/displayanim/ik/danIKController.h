// danIKController.h
// The inverse-kinematics controller of a tree: it runs the effector
// controllers of an IK description of the animation library on the
// skeleton it builds. Only the element type and what its property table
// shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class danIKEffectorController;
class wcoClock;
class danSkeleton;

class TV_EXPORT danIKController final : public PSSG::PObject
{
public:
    danIKController(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // ---- The frame's steps (least forms) ----
    // Whether the frame's body batches take the controller.
    bool isActive() const { return m_enabled; }
    void postControllers(const wcoClock& frameTime) { (void)frameTime; }
    void postCamera(const wcoClock& frameTime) { (void)frameTime; }
    void finishPostCamera(const wcoClock& frameTime) { (void)frameTime; }

    // Element "IK_CONTROLLER" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "IKController".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    CommonCore::tvString m_descriptionId; // an IK description of the animation library
    bool m_enabled = false;
    uint32_t m_rootTranslationMode = 0; // a root-translation mode
    uint32_t m_rootAngleAxis = 0;       // an axis
    float m_deltaOfRoot = 0.0f;
    float m_deltaRootSmoothTime = 0.0f;
    float m_ratioSmoothTime = 0.0f;
    float m_angleSpeed = 0.0f;
    bool m_processInstant = false;
    bool m_createSkeleton = false;
    bool m_debugTarget = false;
    // Links, not owned.
    danSkeleton* m_skeleton = nullptr;
    danIKEffectorController* m_effectorController = nullptr;
    danIKEffectorController* m_debugTargetController = nullptr;
};

} // namespace Tarvel
