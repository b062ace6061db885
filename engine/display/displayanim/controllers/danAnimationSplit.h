// danAnimationSplit.h
// One split of a body-part tree: the part of the skeleton that its own
// network instance animates, with its blenders. Only the element type and
// what its property table shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class danAnimationBlender;
class danBodyPartBlender;

class TV_EXPORT danAnimationSplit final : public PSSG::PObject
{
public:
    danAnimationSplit(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_ANIMATION_SPLIT" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "Split".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    // Links, not owned.
    PSSG::PObject* m_networkInstance = nullptr;
    PSSG::PObject* m_targetBlender = nullptr;
    danBodyPartBlender* m_bodyPartBlender = nullptr;
    danAnimationBlender* m_animationBlender = nullptr;
    uint32_t m_targetIndex = 0;
    CommonCore::tvString m_targetName;
};

} // namespace Tarvel
