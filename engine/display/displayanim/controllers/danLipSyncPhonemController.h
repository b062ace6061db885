// danLipSyncPhonemController.h
// The animation controller that samples one phoneme animation of a voiced
// line. Only the element type so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danLipSyncPhonemController final : public PSSG::PAnimationController
{
public:
    danLipSyncPhonemController(PSSG::PDatabase* database, const char* name) : PSSG::PAnimationController(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LIPSYNC_PHONEM_CONTROLLER" (parent "ANIMATIONCONTROLLER").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
