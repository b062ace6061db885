// danSkeleton.h
// A skeleton element: the joints that an IK controller works on, found
// under a root node. Only the element type and what its property table
// shows so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class danJoint;

class TV_EXPORT danSkeleton final : public PSSG::PObject
{
public:
    danSkeleton(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_SKELETON" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "Skeleton".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    PSSG::PObject* m_root = nullptr; // not owned
    CommonCore::tvString m_rootFilter;
    danJoint* m_joints = nullptr; // the first joint; not owned
    CommonCore::tvString m_jointFilter;
};

} // namespace Tarvel
