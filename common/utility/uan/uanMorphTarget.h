// uanMorphTarget.h
// One morph target of a morph-target set: the values it gives to the
// set's bones, held by its set and never made by name. A file holds the
// values as "MORPHTARGET_BONE" sub-elements. Only the element types and what
// the property table shows so far (the first bone's value).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT uanMorphTarget final : public PSSG::PBase
{
public:
    uanMorphTarget() = default;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "MORPHTARGET" (parent PBase); no factory.
    static PSSG::PElement s_element;
    // Sub-element "MORPHTARGET_BONE" read by its owner: no class, no parent.
    static PSSG::PElement s_boneElement;
    // Property table "MorphTarget".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    float m_boneValue[4] = {};
};

} // namespace Tarvel
