// danJoint.h
// One joint of a skeleton element: the node it stands for and its initial
// pose. Only the element type and what its property table shows so far;
// "Parent" and "Node" are indices into the choice lists that the class
// builds when they are read.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danJoint final : public PSSG::PObject
{
public:
    danJoint(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "DAN_JOINT" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "Joint".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    uint32_t m_parentChoice = 0;
    PSSG::PObject* m_parent = nullptr; // the parent joint's scene object; not owned
    CommonCore::tvString m_jointName;
    CommonCore::tvString m_nodeFilter;
    uint32_t m_nodeChoice = 0;
    PSSG::PObject* m_object = nullptr; // the node; not owned
    float m_initialTranslation[4] = {};
    float m_initialRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // a quaternion
    float m_initialScale = 1.0f;
};

} // namespace Tarvel
