// danBodyPartBlender.h
// The blender of one split of a body-part tree: it lays the animation
// blenders of its slots over each other and runs their transitions. Only
// the element type and what its property table shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class danBodyPartTransition;

class TV_EXPORT danBodyPartBlender final : public PSSG::PAnimationAdditiveBlenderController
{
public:
    danBodyPartBlender(PSSG::PDatabase* database, const char* name)
        : PSSG::PAnimationAdditiveBlenderController(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_BODYPART_BLENDER" (parent "ANIMATIONADDITIVEBLENDERCONTROLLER").
    static PSSG::PElement s_element;
    // Property table "BodyPartBlender".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    bool m_active = false;
    danBodyPartTransition* m_transition = nullptr; // the current transition; not owned
};

} // namespace Tarvel
