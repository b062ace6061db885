// uanMorphTargetSet.h
// A set of morph targets over named bones, attached as user data to the
// object whose morpher instance blends them. A file lists its bones as
// "MORPHTARGETBONE" sub-elements. Only the element types and what the
// property table shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class uanMorphTarget;

class TV_EXPORT uanMorphTargetSet final : public PSSG::PObject
{
public:
    uanMorphTargetSet(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "MORPHTARGETSET" (parent "XXX").
    static PSSG::PElement s_element;
    // Sub-element "MORPHTARGETBONE" read by its owner: no class, no parent.
    static PSSG::PElement s_boneElement;
    // Property table "MorphTargetSet".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    uanMorphTarget* m_targets = nullptr; // the first target; not owned
    CommonCore::tvString m_bones;        // the bone names
};

} // namespace Tarvel
