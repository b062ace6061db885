// uanFace.h
// The face of a face skin node: the constraints that aim its joints at
// bones. A file holds its constraints as "FACECONSTRAINT" sub-elements.
// Only the element types and what the property table shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT uanFace final : public PSSG::PObject
{
public:
    uanFace(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "FACE" (parent "XXX").
    static PSSG::PElement s_element;
    // Sub-element "FACECONSTRAINT" read by its owner: no class, no parent.
    static PSSG::PElement s_constraintElement;
    // Property table "Face".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    uint32_t m_constraintCount = 0;
};

} // namespace Tarvel
