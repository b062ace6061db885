// danIKEffectorController.h
// The effector controller of one IK effector: it solves its joint chain
// towards the target with its processes; the base of the ray-cast, target
// and plane-intersection controllers. Only the element type and what its
// property table shows so far; "Effector" is an index into its joints.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class danIKEffectorProcess;

class TV_EXPORT danIKEffectorController : public PSSG::PObject
{
public:
    danIKEffectorController(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "IK_EFFECTOR_CONTROLLER" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "IKEffectorController".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    bool m_enable = false;
    float m_ratio = 0.0f;
    uint32_t m_effector = 0;
    danIKEffectorProcess* m_process = nullptr; // the first process; not owned
    PSSG::PObject* m_target = nullptr;         // the scene object aimed at; not owned
};

} // namespace Tarvel
