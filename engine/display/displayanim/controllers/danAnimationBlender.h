// danAnimationBlender.h
// The blender of one animation type of a split: it plays the animations
// launched in its slot and cross-fades between them. Only the element type
// so far; the lip-sync blender derives from it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danAnimationBlender : public PSSG::PAnimationTransitionController
{
public:
    danAnimationBlender(PSSG::PDatabase* database, const char* name)
        : PSSG::PAnimationTransitionController(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_ANIMATION_BLENDER" (parent "ANIMATIONTRANSITIONCONTROLLER").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
