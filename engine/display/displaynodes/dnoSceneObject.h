// dnoSceneObject.h
// The base of the objects placed in a level's scene that the renderer draws
// (graphic models, terrain, particle systems, patches, lightning): three
// visibility switches and the render-node collections that the render side
// has it join. The object keeps its render nodes registered in every joined
// collection exactly while it is visible, visible through the object that
// carries it and instantiated. It does not own the collections: the render
// side takes them back before either goes.
//
// Also what the streamable display nodes share: a streaming item that names
// the node's resource files and the node's streamable interface, which
// hands that item to the level's streaming. The item finds the streaming
// contexts that hold it through its node's level, so it tells them itself
// when it is switched or goes.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace PSSG
{
class PPropertyDefinition;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dnoGraphicModel;
class dpaEmitter;
class dreRenderNodeCollection;

class TV_EXPORT dnoSceneObject : public PSSG::PNode
{
public:
    // The reflected type "dnoSceneObject".
    static constexpr uint32_t c_reflectedTypeId = 0x2CAB8525u;

    // Visible, visible through its carrier, not instantiated, not pushed,
    // in no collection.
    dnoSceneObject(PSSG::PDatabase* database, const char* name);
    // Frees the collection vector only: the render side has taken its
    // collections back.
    ~dnoSceneObject() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override;

    // ---- Render nodes, in this order of virtual operations ------------------
    // Walks the object's subtree and registers its render nodes with list
    // (unregisters them): nested graphic models, particle systems and
    // terrain-instance roots are skipped (they push their own), hierarchical
    // LODs join the collection's LOD list instead of being entered, and a
    // level-of-detail render node is registered without its children.
    virtual void pushRenderNodes(dreRenderNodeCollection* list);
    virtual void popRenderNodes(dreRenderNodeCollection* list);
    // The shadow-collection query: whether the object also joins the shadow
    // render-node collection of a collection it is added to; the base: false.
    virtual bool castsShadows() const { return false; }
    // The object's particle or lightning emitter; the base has none.
    virtual dpaEmitter* getEmitter() const { return nullptr; }
    // Hooks of the objects with emitters; the base does nothing.
    virtual void setSettingsModified() {}
    virtual void forwardToEmitter(uint32_t /*message*/, void* /*first*/, void* /*second*/) {}

    // ---- Switches -------------------------------------------------------------
    bool isVisible() const { return m_visible; }
    bool isInheritedVisible() const { return m_inheritedVisibility; }
    bool isInstantiated() const { return m_instantiated; }
    bool isPushed() const { return m_pushed; }
    // Each stores its switch, then applies the visibility rule: pushed is
    // visible, visible through the carrier and instantiated together, and a
    // change of it pushes (pops) the render nodes to (from) every joined
    // collection.
    void setVisible(bool visible);
    void setInheritedVisibility(bool visible);
    void setInstantiated(bool instantiated);
    // Applies the rule without changing a switch.
    void updatePushed();

    // ---- Joined render-node collections ----------------------------------------
    // Appends list (no duplicate check); pushes into it at once when pushed.
    void joinCollection(dreRenderNodeCollection* list);
    // The first entry of list leaves (popped first when pushed), the last
    // entry taking its place; nothing when list was not joined.
    void leaveCollection(dreRenderNodeCollection* list);
    // Not instantiated any more: pops once from every collection when
    // pushed, then forgets every collection.
    void leaveAllCollections();
    void pushToAllCollections();
    void popFromAllCollections();
    // The given render nodes registered with (unregistered from) every
    // joined collection, without a walk.
    void pushRenderNodesToAllCollections(PSSG::PRenderNode* const* nodes, uint32_t count);
    void popRenderNodesFromAllCollections(PSSG::PRenderNode* const* nodes, uint32_t count);
    uint32_t getCollectionCount() const { return m_collections.size(); }
    dreRenderNodeCollection* getCollection(uint32_t index) const { return m_collections[index]; }

    // ---- Placement ---------------------------------------------------------------
    // Each also queues the node on its level's dirty transforms (none outside
    // a level). setGlobalMatrix keeps the local matrix in step with the
    // parent's current global matrix.
    void setLocalMatrix(const PSSG::PMatrix4& matrix);
    void setGlobalMatrix(const PSSG::PMatrix4& matrix);

    // ---- The level's visibility management ----------------------------------------
    // Hand the object to its level's occlusion manager (nothing outside a
    // level): created or cloned in the editor, created at run time (listed
    // outside the partitioning zones when it qualifies), registered again
    // after castsShadows changed.
    void onEditorCreation();
    void onEditorClone();
    void onRuntimeCreation();
    void updateZoneRegistration();

    // ---- Lookups ----------------------------------------------------------------------
    // object when it is a scene object, else null.
    static dnoSceneObject* s_asSceneObject(PSSG::PObject* object);
    // The scene object that owns a render node: its parent when that is a
    // scene object, else the owner that an emitter's user data on it names
    // when that is a scene object; null otherwise.
    static dnoSceneObject* s_findOwnerSceneObject(PSSG::PObject* object);
    // Hands visibility down to what a graphic model carries: every attached
    // scene object takes value as its inherited visibility, and attached
    // graphic models pass it on to their own attachments.
    static void propagateVisibilityToAttachments(dnoGraphicModel* model, bool value);

    // ---- Registration -------------------------------------------------------------
    // Declares "dnoSceneObject" (after "PNode") with its four switches, none
    // of them written by the serialisers.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);
    // The editor description "SceneObject".
    static PSSG::PPropertyDefinition& s_getPropertyDefinition();

    // Element "SCENEOBJECT" (abstract, parent "NODE").
    static PSSG::PElement s_element;

private:
    // The visibility rule.
    void applyVisibility();
    // The walk behind pushRenderNodes and popRenderNodes.
    void walkRenderNodes(dreRenderNodeCollection* list, bool push);

    bool m_visible = true;
    bool m_inheritedVisibility = true;
    bool m_instantiated = false;
    bool m_pushed = false;
    CommonCore::tvVector<dreRenderNodeCollection*> m_collections;
};

// The streaming item of a display node: the node's resource files.
class TV_EXPORT dnoStreamingResource final : public CommonCore::tvStreamingItem
{
public:
    explicit dnoStreamingResource(const PSSG::PNode& node) : m_node(node) {}
    // Leaves the contexts that hold the item.
    ~dnoStreamingResource() override;

    // Adds a resource file (an empty name adds nothing).
    void addResourceFile(const char* fileName);
    // The contexts of the node's level, or none.
    uint32_t getOwnerCount() const override;
    CommonCore::tvStreamingOwner* getOwner(uint32_t index) const override;

    // The node's own work when its files arrive (leave): each hook runs on
    // the node as the item's load (unload) step; without a hook the step
    // finishes at once.
    using StepHook = CommonCore::tvStreamStepResult (*)(PSSG::PNode& node);
    void setStepHooks(StepHook load, StepHook unload)
    {
        m_loadHook = load;
        m_unloadHook = unload;
    }
    // Takes the item out of every context of the node's level.
    void removeFromContexts();
    // The name of the first file, or null without one.
    const char* getFirstFileName() const;

protected:
    CommonCore::tvStreamStepResult loadStep() override;
    CommonCore::tvStreamStepResult unloadStep() override;

private:
    const PSSG::PNode& m_node;
    StepHook m_loadHook = nullptr;
    StepHook m_unloadHook = nullptr;
};

// The streamable interface a display node embeds: its one item goes to the
// zone items, or to the global items for the kinds that stay loaded with
// the level; the bounds are the node's local box and global matrix.
class TV_EXPORT dnoStreamablePart final : public wgaStreamableObject
{
public:
    dnoStreamablePart(PSSG::PNode& node, bool global) : m_node(node), m_item(node), m_global(global) {}

    void collectStreamingItems(CommonCore::tvStreamingItemList& global, CommonCore::tvStreamingItemList& zone) override;
    void getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world) override;
    dnoStreamingResource& getItem() { return m_item; }

private:
    PSSG::PNode& m_node;
    dnoStreamingResource m_item;
    bool m_global;
};

// A node of type made under the transient root of database's level, named
// uniquely in database from name (null: defaultBase), saved with the level
// (not transient). Null outside a level or when it cannot be made.
TV_EXPORT PSSG::PNode* dnoCreateUnderTransientRoot(PSSG::PDatabase* database, const PSSG::PElement* type,
                                                   const char* name, const char* defaultBase);
// Hands item to the global context of the streaming manager of node's level,
// which streams it in (nothing outside a level).
TV_EXPORT void dnoAnnounceToGlobalContext(const PSSG::PNode& node, dnoStreamingResource& item);

// A display node of class Base (a node class with Base(database, name))
// with the streamable part embedded; Derived holds the element record;
// global: its item stays loaded with the level.
template <typename Derived, typename Base, bool c_global>
class dnoStreamableNode : public Base
{
public:
    dnoStreamableNode(PSSG::PDatabase* database, const char* name) : Base(database, name), m_streamable(*this, c_global)
    {
    }
    // The level's streaming forgets the node (its zones' manual objects),
    // then the item leaves its contexts.
    ~dnoStreamableNode() override { wgaStreamingManager::s_forgetObject(this); }
    const PSSG::PElement* getElement() const override { return &Derived::s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return Derived::s_element.isTypeOf(type); }
    wgaStreamableObject* getStreamable() { return &m_streamable; }
    dnoStreamingResource& getResources() { return m_streamable.getItem(); }
    // The editor's creation: dnoCreateUnderTransientRoot, then the item is
    // announced to the level's global streaming context.
    static Derived* s_editorCreate(PSSG::PDatabase* database, const char* name, const char* defaultBase)
    {
        auto* node =
            static_cast<Derived*>(dnoCreateUnderTransientRoot(database, &Derived::s_element, name, defaultBase));
        if (node != nullptr)
            dnoAnnounceToGlobalContext(*node, node->getResources());
        return node;
    }

private:
    dnoStreamablePart m_streamable;
};

// Registers the scene object, the shapes, the six streamable kinds and the
// emitters' user data through which render nodes find their scene object,
// and links the scene object's editor description; part of the engine's
// element-type list.
TV_EXPORT void dnoRegisterSceneObjectElementTypes();

} // namespace Tarvel
