// dnoHierarchicalLOD.h
// A hierarchical level-of-detail group (element "HIERARCHICALLOD"): the
// graphic models, probes and lights below it (and nested groups) are drawn
// through the group's own list instead of through visibility zones. Here a
// group keeps the one list of its registered members; switching between
// the near and far forms belongs to the renderer.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/dreRenderedMeshList.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class TV_EXPORT dnoHierarchicalLOD final : public PSSG::PNode
{
public:
    dnoHierarchicalLOD(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    const dreRenderedMeshListSet& getMembers() const { return m_members; }

    // The nearest group at or above node, or null.
    static dnoHierarchicalLOD* s_findGroup(const PSSG::PNode* node);
    // A member type (graphic model, cubemap, light-probe volume, light,
    // group) with a group at or above it.
    static bool s_isManagedObject(const PSSG::PObject* object);
    // A managed object joins (leaves) the list of the nearest group above it
    // (a group itself: the group above it, else its own).
    static void s_registerObject(PSSG::PNode* node);
    static void s_unregisterObject(PSSG::PNode* node);

    // Element "HIERARCHICALLOD" (parent "NODE").
    static PSSG::PElement s_element;

private:
    static dnoHierarchicalLOD* groupOf(const PSSG::PNode* node);

    dreRenderedMeshListSet m_members;
};

} // namespace Tarvel
