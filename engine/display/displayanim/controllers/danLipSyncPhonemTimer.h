// danLipSyncPhonemTimer.h
// The clock of a phoneme controller: the time within its phoneme. Only the
// element type so far: it answers the time of its base.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danLipSyncPhonemTimer final : public PSSG::PTimeController
{
public:
    danLipSyncPhonemTimer(PSSG::PDatabase* database, const char* name) : PSSG::PTimeController(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LIPSYNC_PHONEM_TIMER" (parent "TIMECONTROLLER").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
