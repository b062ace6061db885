// danAnimationController.h
// The animation controller of one input of an animation blender: it
// samples the animation that a player plays. Only the element type so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danAnimationController final : public PSSG::PAnimationController
{
public:
    danAnimationController(PSSG::PDatabase* database, const char* name) : PSSG::PAnimationController(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_ANIMATION_CONTROLLER" (parent "ANIMATIONCONTROLLER").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
