// wacGroupObject.h
// A group of objects the editor keeps together: a scene-graph object with no
// data of its own here; the entities subsystem fills it in.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class TV_EXPORT wacGroupObject : public PSSG::PObject
{
public:
    wacGroupObject(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "GroupObject" (parent "XXX").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
