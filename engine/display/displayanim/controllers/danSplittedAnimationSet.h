// danSplittedAnimationSet.h
// The animation set of one split of a body-part tree: the animations of
// the tree's set as that split sees them. Only the element type so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danSplittedAnimationSet final : public PSSG::PAnimationSet
{
public:
    danSplittedAnimationSet(PSSG::PDatabase* database, const char* name) : PSSG::PAnimationSet(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_SPLITTED_ANIMATION_SET" (parent "ANIMATIONSET").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
