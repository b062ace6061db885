// wacComponent.h
// The base of the components an entity carries (triggers, zone lists,
// animation trees, game components, ...): a scene-graph object whose owner
// link holds its entity once it joins one of its own database. The entity
// calls onEntityChanged when the component joins (null: nothing before) or
// leaves it, and onRootNodeChanged when the entity's root node changes. A
// new component is transient (not saved) until a file or the editor says
// otherwise; it is cloned with its entity while clonedWithEntity is set,
// even when transient. Destroying a component takes it out of its entity's
// list.
// Components are also found by kind: the component kind table gives each
// kind number (0 to 29) one element type, fixed for the gameplay library.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/utility/uan/tviComponent.h"
#include "common/utility/uan/tviEntity.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PNode;
class PParser;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class wacEntity;
class wgaLevel;

// One entry of the component kind table: the components of an entity are
// found by these fixed kinds, which are part of the gameplay library's
// vocabulary and never change.
struct wacElementTableEntry
{
    int32_t m_index;
    const PSSG::PElement* m_element;
};

// The table's size: kinds run from 0 to c_wacElementTableSize - 1.
constexpr int32_t c_wacElementTableSize = 30;

class TV_EXPORT wacComponent : public PSSG::PObject
{
public:
    wacComponent(PSSG::PDatabase* database, const char* name);
    ~wacComponent() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The reflected type "wacComponent" (parent "PObject"); a component
    // class without a reflected type of its own answers it.
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("wacComponent");
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }

    // The component's kind record in the component kind table (the entry
    // of its own element type), or null when its type has no kind.
    virtual const wacElementTableEntry* getElementTableEntry() const;
    // A level's resource steps; the base names nothing and is ready.
    virtual void registerResources(CommonCore::tvResourceHandler& handler) { (void)handler; }
    virtual bool initializeResources() { return true; }
    // The entity changed: previous is the one left (null when the component
    // joined one).
    virtual void onEntityChanged(wacEntity* previous) { (void)previous; }
    // The entity's root node changed; previous may be null.
    virtual void onRootNodeChanged(PSSG::PNode* previous) { (void)previous; }
    // Keeps a pointer of the caller's (not owned). True.
    virtual bool setOwnerData(void* data)
    {
        m_ownerData = data;
        return true;
    }
    // The component's box, when it has one (the base has none: false).
    virtual bool getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum, tviEBoundingBoxType type);

    // The entity that holds the component, or null.
    wacEntity* getEntity() const;
    // The component after this one in its entity's list, or null.
    wacComponent* getNext() const { return m_next; }
    void* getOwnerData() const { return m_ownerData; }
    // The level of the component's database, or null.
    wgaLevel* getComponentLevel() const;
    bool isClonedWithEntity() const { return m_clonedWithEntity; }
    void setClonedWithEntity(bool cloned) { m_clonedWithEntity = cloned; }

    // Element "COMPONENT" (parent "XXX"): "ComponentType", declared for the
    // files, not read or written by the base.
    static PSSG::PElement s_element;

private:
    friend class wacEntity;
    wacComponent* m_next = nullptr;
    void* m_ownerData = nullptr;
    bool m_clonedWithEntity = true;
};

// A component that carries one game component of the gameplay library
// (kind 1): loaded, saved, cloned and told of its entity through the game
// interface, like an entity's game object. Without the gameplay library or
// without a carried game component every forwarding does nothing.
class TV_EXPORT wacGameComponent : public wacComponent, public tviComponent
{
public:
    using wacComponent::wacComponent;
    // The carried game component is destroyed through the game interface.
    ~wacGameComponent() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The reflected type "wacGameComponent" (parent "wacComponent").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("wacGameComponent");
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // The user data goes, then release(false).
    void removeAllUserData() override;
    // 9 without the game interface when there is a game component to copy.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    const wacElementTableEntry* getElementTableEntry() const override;
    void registerResources(CommonCore::tvResourceHandler& handler) override;
    // False without game component.
    bool initializeResources() override;
    void onEntityChanged(wacEntity* previous) override;
    void onRootNodeChanged(PSSG::PNode* previous) override;
    // The game component hears of the release, then the user data goes.
    virtual void release(bool flag);

    // ---- tviComponent ----------------------------------------------------------
    void getHandle(void*& handle) const override { handle = const_cast<wacGameComponent*>(this); }
    void setGameComponent(void* const* gameComponent) override;
    void* const* getGameComponentSlot() const override { return &m_gameComponent; }
    const char* getComponentName() const override { return getName(); }
    const char* getGameClassName() const override;
    void setSaved(bool saved) override { setIsTransient(!saved); }
    bool isSaved() const override { return !isTransient(); }
    PSSG::PDatabase* getComponentDatabase() const override { return getDatabase(); }
    wgaLevel* getLevel() const override { return getComponentLevel(); }
    tviEntity* getEntityInterface() const override;

    void* getGameComponent() const { return m_gameComponent; }
    // Whether the carried game component is of gameClass; false without one
    // or without the gameplay library.
    bool isOfGameClass(const char* gameClass) const;

    // The object's attributes, then an optional "GAMECOMPONENTDLL" (15
    // without the gameplay library, 6 without its "Type").
    PSSG::PResult load(PSSG::PParser& parser);
    // 15 when a game component is carried but the gameplay library is gone.
    PSSG::PResult save(PSSG::PParser& parser);
    // Announces "GAMECOMPONENT" and "GAMECOMPONENTDLL" to a writer's schema.
    static void s_addSchemaElements(PSSG::PParser& writer);

    // Element "GAMECOMPONENT" (parent "COMPONENT"):
    // "wacGameComponentTempAttrib", declared, never read or written.
    static PSSG::PElement s_element;
    // The gameplay library's sub-element "GAMECOMPONENTDLL": "Type", the game
    // class.
    static PSSG::PElement s_dllElement;
    static void s_registerElementType();

private:
    void* m_gameComponent = nullptr;
};

// The element type of a component kind, or null (kinds 0 and 3, kinds
// outside 0 to 29, kinds whose classes are not part of this build). The
// table is constant data defined with the engine's registration list, so it
// answers before the engine starts.
TV_EXPORT const PSSG::PElement* wacFindComponentType(int32_t index);
// The kind record of exactly type, or null.
TV_EXPORT const wacElementTableEntry* wacFindComponentKind(const PSSG::PElement* type);

} // namespace Tarvel
