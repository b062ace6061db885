// winpVibration.h
// A vibration pattern for the pads, stored in level databases: a scene-graph
// object whose data the input subsystem reads.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class TV_EXPORT winpVibration : public PSSG::PObject
{
public:
    winpVibration(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "VIBRATION" (parent "XXX").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
