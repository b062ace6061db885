// danSlotWeightBlenderController.h
// A weighted blender whose weights are given per animation slot. Only the
// element type so far: it blends like its base.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danSlotWeightBlenderController final : public PSSG::PAnimationWeightedBlenderController
{
public:
    danSlotWeightBlenderController(PSSG::PDatabase* database, const char* name)
        : PSSG::PAnimationWeightedBlenderController(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_SLOT_WEIGHT_BLENDER_CONTROLLER" (parent "ANIMATIONWEIGHTEDBLENDERCONTROLLER").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
