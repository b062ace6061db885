// wacComponent.h
// The base of the components an entity carries (triggers, zone lists, ...):
// a scene-graph object whose owner link holds its entity once it joins one
// of its own database. The entity calls onEntityChanged when the component
// joins (null: nothing before) or leaves it, and onRootNodeChanged when the
// entity's root node changes. A new component is transient (not saved)
// until a file or the editor says otherwise. Destroying a component takes
// it out of its entity's list.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class wacEntity;

class TV_EXPORT wacComponent : public PSSG::PObject
{
public:
    wacComponent(PSSG::PDatabase* database, const char* name);
    ~wacComponent() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The entity that holds the component, or null.
    wacEntity* getEntity() const;
    // The component after this one in its entity's list, or null.
    wacComponent* getNext() const { return m_next; }

    // The entity changed: previous is the one left (null when the component
    // joined one).
    virtual void onEntityChanged(wacEntity* previous) { (void)previous; }
    // The entity's root node changed; previous may be null.
    virtual void onRootNodeChanged(PSSG::PNode* previous) { (void)previous; }

    // Element "COMPONENT" (parent "XXX"): "ComponentType", declared for the
    // files, not read or written by the base.
    static PSSG::PElement s_element;

private:
    friend class wacEntity;
    wacComponent* m_next = nullptr;
};

// A component that the gameplay library fills in (its data lives beside the
// engine's): element "GAMECOMPONENT" under "COMPONENT".
class TV_EXPORT wacGameComponent : public wacComponent
{
public:
    using wacComponent::wacComponent;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    static PSSG::PElement s_element;
    // The gameplay library's sub-element "GAMECOMPONENTDLL".
    static PSSG::PElement s_dllElement;
};

// One entry of the engine-wide component-type table: the components of an
// entity are found by these fixed indices, which are part of the engine's
// vocabulary and never change.
struct wacElementTableEntry
{
    int32_t m_index;
    const PSSG::PElement* m_element;
};

// The element type recorded under a component-type index, or null. The
// table is constant data (defined with the engine's registration list), so
// it answers before the engine's entry functions and before the scene graph
// starts.
TV_EXPORT const PSSG::PElement* wacFindComponentType(int32_t index);

} // namespace Tarvel
