// danAnimationSplitter.h
// The splitter of a body-part tree: it hands each launch to the splits
// whose body parts it covers. Only the element type and what its property
// table shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class danAnimationSplit;

class TV_EXPORT danAnimationSplitter final : public PSSG::PObject
{
public:
    danAnimationSplitter(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_ANIMATION_SPLITTER" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "Splitter".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    danAnimationSplit* m_split = nullptr; // the first split; not owned
};

} // namespace Tarvel
