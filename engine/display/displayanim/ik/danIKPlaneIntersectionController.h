// danIKPlaneIntersectionController.h
// The effector controller that keeps its effector on a plane defined by
// points of its joints. Only the element type so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayanim/ik/danIKEffectorController.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danIKPlaneIntersectionController final : public danIKEffectorController
{
public:
    danIKPlaneIntersectionController(PSSG::PDatabase* database, const char* name)
        : danIKEffectorController(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "IK_PLANE_INTERSECTION_CONTROLLER" (parent "IK_EFFECTOR_CONTROLLER").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
