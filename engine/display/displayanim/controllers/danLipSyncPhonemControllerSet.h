// danLipSyncPhonemControllerSet.h
// The set of phoneme controllers of a lip-sync controller, one per
// phoneme. Only the element type so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danLipSyncPhonemControllerSet final : public PSSG::PObject
{
public:
    danLipSyncPhonemControllerSet(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LIPSYNC_PHONEM_CONTROLLERSET" (parent "XXX").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
