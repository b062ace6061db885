// danBodyPartTransition.h
// One transition of a body-part blender: the animation it fades in, its
// animation type, weight, priority and how far it has gone. A record of its
// blender, never made by name. Only what its property table shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace PSSG
{
class PObject;
}

namespace Tarvel
{
class TV_EXPORT danBodyPartTransition final : public PSSG::PBase
{
public:
    danBodyPartTransition() = default;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_BODYPART_TRANSITION" (parent PBase); no factory.
    static PSSG::PElement s_element;
    // Property table "BodyPartTransition".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    PSSG::PObject* m_anim = nullptr; // the animation faded in; not owned
    uint32_t m_type = 0;             // its animation type (a slot of the library)
    float m_weight = 0.0f;
    uint32_t m_launchPriority = 0;
    bool m_isEnded = false;
    float m_currentTransitionTime = 0.0f; // seconds since the transition began
};

} // namespace Tarvel
