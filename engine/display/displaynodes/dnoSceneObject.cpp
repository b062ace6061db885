// dnoSceneObject.cpp
// The scene-object base, the streaming part of the display nodes, and the
// element records of the streamable kinds.
#include "engine/display/displaynodes/dnoSceneObject.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoPolygonShape.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayparticle/dpaEmitterForeignUserData.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/nodes/PSSGTraversal.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstddef>

namespace Tarvel
{
// ---- dnoSceneObject ---------------------------------------------------------------

PSSG::PElement dnoSceneObject::s_element("SCENEOBJECT", nullptr, &PSSG::PNode::s_element, nullptr, 0, 0);

namespace
{
// Linked into the chain of class records while the library loads.
const CommonCore::tvReflectedTypeInfoOf<dnoSceneObject> s_typeInfo(dnoSceneObject::c_reflectedTypeId);
// Abstract: the element type has no create function, so this makes nothing.
const wcoSceneGraphFactoryOf<dnoSceneObject> s_factory;

// The walk behind pushRenderNodes and popRenderNodes: it stays inside the
// start object's subtree.
class RenderNodeWalk final : public PSSG::PTraversal
{
public:
    RenderNodeWalk(dnoSceneObject* start, dreRenderNodeCollection* list, bool push)
        : m_start(start), m_list(list), m_push(push)
    {
    }
    // The callback needs no traversal context because start object, collection and direction sit
    // in the members, hence the nullptr. The walk's result is dropped: it runs for its
    // registrations alone.
    void run() { (void)traverseDepthFirstRecurse(m_start, nullptr); }

    // Decides for each node whether the walk registers it and whether it goes below it. The start
    // object is exempt from the first test: a graphic model's own walk starts at the model itself,
    // and without node != m_start it would skip its whole subtree and register nothing.
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*) override
    {
        // These push their own render nodes.
        if (node != m_start &&
            (node->isTypeOf(&dnoGraphicModel::s_element) || node->isTypeOf(&dnoParticleSystem::s_element) ||
             node->isTypeOf(&dreTerrainInstancesZoneRoot::s_element)))
            return PE_TRAVERSAL_SKIP_CHILDREN;
        // Skipping the children here keeps the render nodes below the LOD from being registered
        // one by one next to the LOD's own entry. Push and pop have to take the same branch, or
        // the collection would keep entries that no pop reaches.
        if (node->isTypeOf(&dnoHierarchicalLOD::s_element))
        {
            auto* lod = static_cast<dnoHierarchicalLOD*>(node);
            (void)(m_push ? m_list->addHierarchicalLOD(lod) : m_list->removeHierarchicalLOD(lod));
            return PE_TRAVERSAL_SKIP_CHILDREN;
        }
        if (node->isTypeOf(&PSSG::PRenderNode::s_element))
        {
            auto* renderNode = static_cast<PSSG::PRenderNode*>(node);
            if (m_push)
                m_list->registerRenderNode(renderNode);
            else
                m_list->unregisterRenderNode(renderNode);
            // A level-of-detail node owns the choice among its children.
            return node->isTypeOf(&PSSG::PLODRenderNode::s_element) ? PE_TRAVERSAL_SKIP_CHILDREN
                                                                    : PE_TRAVERSAL_CONTINUE;
        }
        // Plain grouping nodes register nothing but are entered, so a render node is found at
        // whatever depth it hangs below them.
        return PE_TRAVERSAL_CONTINUE;
    }

private:
    dnoSceneObject* m_start;
    dreRenderNodeCollection* m_list;
    bool m_push;
};

// Null both for an object outside a level and for a level that has no manager, so the callers
// below need just one test.
wgaOcclusionManager* occlusionManagerOf(const PSSG::PObject* object)
{
    wgaLevel* level = wgaLevel::s_getLevelFromObject(object);
    return level != nullptr ? level->getOcclusionManager() : nullptr;
}

// Queues a moved node with its level. The level is looked up on each call, so a node outside a
// level is simply not queued.
void markDirty(PSSG::PNode* node)
{
    if (wgaLevel* level = wgaLevel::s_getLevelFromObject(node))
        level->addDirtyGlobalTransform(node);
}

// ---- The editor description "SceneObject" ----

const dnoSceneObject& sceneObject(const PSSG::PBase* object) { return *static_cast<const dnoSceneObject*>(object); }

// The getter is a template argument, so each switch gets a plain function of the signature the
// accessor stores, and one body serves all four. value has to point at a bool, as PE_PROPERTY_BOOL
// declares.
template <bool (dnoSceneObject::*c_get)() const>
int32_t getSwitch(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = (sceneObject(object).*c_get)();
    return 0;
}

// Goes through setVisible instead of writing the member, so an edit also pushes or pops the render
// nodes.
int32_t setVisibleProperty(PSSG::PBase* object, const void* value, uint32_t)
{
    static_cast<dnoSceneObject*>(object)->setVisible(*static_cast<const bool*>(value));
    return 0;
}

int32_t getMatrix(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<PSSG::PMatrix4*>(value) = sceneObject(object).getLocalMatrix();
    return 0;
}

// Uses the scene object's own setter, which queues the node as dirty; PNode's setter alone would
// leave out that step.
int32_t setMatrix(PSSG::PBase* object, const void* value, uint32_t)
{
    static_cast<dnoSceneObject*>(object)->setLocalMatrix(*static_cast<const PSSG::PMatrix4*>(value));
    return 0;
}

int32_t getGlobalMatrixProperty(void* value, const PSSG::PBase* object, uint32_t)
{
    // Reading the property may recompute the matrix, which changes the node, hence the const_cast.
    // The update comes first so that the value includes parent moves that have not reached this
    // node yet.
    auto* node = const_cast<dnoSceneObject*>(&sceneObject(object));
    node->updateGlobalMatrix();
    *static_cast<PSSG::PMatrix4*>(value) = node->getGlobalMatrix();
    return 0;
}

int32_t setGlobalMatrixProperty(PSSG::PBase* object, const void* value, uint32_t)
{
    static_cast<dnoSceneObject*>(object)->setGlobalMatrix(*static_cast<const PSSG::PMatrix4*>(value));
    return 0;
}

// Statics of one source file are built from top to bottom: the accessors come first, then the
// table of their addresses, then the definition that takes the table. Keep that order when adding
// a property.
PSSG::PPropertyAccessor s_visibleProperty("Visible", PSSG::PE_PROPERTY_BOOL, &dnoSceneObject::s_element,
                                          &getSwitch<&dnoSceneObject::isVisible>, &setVisibleProperty);
// The null setter makes this switch readable only through the property, as with Instantiated and
// Pushed below. Their values come from the carrier, the render side and the visibility rule.
PSSG::PPropertyAccessor s_inheritedProperty("InheritedVisibility", PSSG::PE_PROPERTY_BOOL, &dnoSceneObject::s_element,
                                            &getSwitch<&dnoSceneObject::isInheritedVisible>, nullptr);
PSSG::PPropertyAccessor s_instantiatedProperty("Instantiated", PSSG::PE_PROPERTY_BOOL, &dnoSceneObject::s_element,
                                               &getSwitch<&dnoSceneObject::isInstantiated>, nullptr);
PSSG::PPropertyAccessor s_pushedProperty("Pushed", PSSG::PE_PROPERTY_BOOL, &dnoSceneObject::s_element,
                                         &getSwitch<&dnoSceneObject::isPushed>, nullptr);
PSSG::PPropertyAccessor s_matrixProperty("Matrix", PSSG::PE_PROPERTY_MATRIX, &dnoSceneObject::s_element, &getMatrix,
                                         &setMatrix);
PSSG::PPropertyAccessor s_globalMatrixProperty("GlobalMatrix", PSSG::PE_PROPERTY_MATRIX, &dnoSceneObject::s_element,
                                               &getGlobalMatrixProperty, &setGlobalMatrixProperty);
PSSG::PPropertyRecord* const s_properties[] = {&s_visibleProperty, &s_inheritedProperty, &s_instantiatedProperty,
                                               &s_pushedProperty,  &s_matrixProperty,    &s_globalMatrixProperty};
// The count is taken from the table, so a new entry is picked up without a second edit: six
// pointers of 8 bytes give 48 / 8 = 6.
PSSG::PPropertyDefinition s_definition(&dnoSceneObject::s_element, "SceneObject",
                                       uint32_t(sizeof(s_properties) / sizeof(s_properties[0])), s_properties);
} // namespace

dnoSceneObject::dnoSceneObject(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}

// Nothing is popped here. During destruction a virtual popRenderNodes would resolve to this
// class's version and miss a derived override, so leaveAllCollections has to run while the object
// is still whole.
dnoSceneObject::~dnoSceneObject() { m_collections.destroy(); }

const PSSG::PElement* dnoSceneObject::getElement() const { return &s_element; }

bool dnoSceneObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const CommonCore::tvReflectedTypeInfo* dnoSceneObject::reflectedTypeInfo() const { return &s_typeInfo; }

uint32_t dnoSceneObject::getReflectedTypeId() const { return c_reflectedTypeId; }

// Shared by both directions, so a pop visits the nodes a push visited as long as the subtree has
// not changed in between. Whoever adds or removes render nodes while the object is pushed has to
// register or unregister them separately.
void dnoSceneObject::walkRenderNodes(dreRenderNodeCollection* list, bool push)
{
    if (list == nullptr)
        return;
    RenderNodeWalk walk(this, list, push);
    walk.run();
}

void dnoSceneObject::pushRenderNodes(dreRenderNodeCollection* list) { walkRenderNodes(list, true); }

void dnoSceneObject::popRenderNodes(dreRenderNodeCollection* list) { walkRenderNodes(list, false); }

// Keeps m_pushed equal to the AND of the three switches. A new object has true, true, false, so it
// is not pushed. setInstantiated(true) makes the rule true and pushes once; setVisible(false) then
// pops once, and a following setInheritedVisibility(false) changes nothing.
void dnoSceneObject::applyVisibility()
{
    const bool pushed = m_visible && m_inheritedVisibility && m_instantiated;
    // Pushes and pops pair up because of this return: setting a switch to the value it already has
    // must not register the nodes a second time.
    if (pushed == m_pushed)
        return;
    // Stored before the walk, so an override of pushRenderNodes or popRenderNodes that asks
    // isPushed sees the new state.
    m_pushed = pushed;
    if (pushed)
        pushToAllCollections();
    else
        popFromAllCollections();
}

void dnoSceneObject::setVisible(bool visible)
{
    m_visible = visible;
    applyVisibility();
}

void dnoSceneObject::setInheritedVisibility(bool visible)
{
    m_inheritedVisibility = visible;
    applyVisibility();
}

void dnoSceneObject::setInstantiated(bool instantiated)
{
    m_instantiated = instantiated;
    applyVisibility();
}

void dnoSceneObject::updatePushed() { applyVisibility(); }

// A collection joined while the object is not pushed is just remembered, and the next push reaches
// it. Joining the same one twice stores two entries, so it is pushed twice and needs two leaves.
void dnoSceneObject::joinCollection(dreRenderNodeCollection* list)
{
    m_collections.push_back(list);
    if (m_pushed)
        pushRenderNodes(list);
}

void dnoSceneObject::leaveCollection(dreRenderNodeCollection* list)
{
    for (uint32_t i = 0; i < m_collections.size(); ++i)
    {
        if (m_collections[i] != list)
            continue;
        // Only this collection is popped. m_pushed stays as it is, because it describes the
        // object's state towards all joined collections, and the others keep their nodes.
        if (m_pushed)
            popRenderNodes(list);
        // The order of the entries carries no meaning, so the gap is filled from the end: leaving
        // A in [A, B, C] gives [C, B]. The return that follows ends the loop after one entry, so a
        // duplicate stays joined.
        m_collections.removeDontPreserveOrder(i);
        return;
    }
}

void dnoSceneObject::leaveAllCollections()
{
    // Cleared even when nothing is pushed, so that a later setVisible(true) cannot turn the rule
    // true. The object shows again only after it is joined to a collection and
    // setInstantiated(true) is called.
    m_instantiated = false;
    if (m_pushed)
    {
        m_pushed = false;
        popFromAllCollections();
    }
    // Has to follow the pop, which runs over this very vector; cleared earlier, the collections
    // would keep the object's render nodes.
    m_collections.clear();
}

// Neither reads nor sets m_pushed. Calling it directly on an object that is already pushed
// registers the nodes again, so switch changes go through applyVisibility instead.
void dnoSceneObject::pushToAllCollections()
{
    for (uint32_t i = 0; i < m_collections.size(); ++i)
        pushRenderNodes(m_collections[i]);
}

void dnoSceneObject::popFromAllCollections()
{
    for (uint32_t i = 0; i < m_collections.size(); ++i)
        popRenderNodes(m_collections[i]);
}

// For render nodes that come into being while the object is in its collections. It bypasses the
// virtual pushRenderNodes and does not test m_pushed, so the caller checks isPushed first. An
// empty array or no joined collection does nothing.
void dnoSceneObject::pushRenderNodesToAllCollections(PSSG::PRenderNode* const* nodes, uint32_t count)
{
    for (uint32_t i = 0; i < m_collections.size(); ++i)
        for (uint32_t n = 0; n < count; ++n)
            m_collections[i]->registerRenderNode(nodes[n]);
}

// The counterpart has to get the same nodes while they still exist, since the collections are
// handed their pointers.
void dnoSceneObject::popRenderNodesFromAllCollections(PSSG::PRenderNode* const* nodes, uint32_t count)
{
    for (uint32_t i = 0; i < m_collections.size(); ++i)
        for (uint32_t n = 0; n < count; ++n)
            m_collections[i]->unregisterRenderNode(nodes[n]);
}

// The qualified call reaches the base setter; unqualified, the function would call itself without
// end.
void dnoSceneObject::setLocalMatrix(const PSSG::PMatrix4& matrix)
{
    PSSG::PNode::setLocalMatrix(matrix);
    markDirty(this);
}

// Places the node in world space by deriving the local matrix that gives the wanted result. With a
// parent moved to x = 10 and a wanted x = 12, the local matrix gets x = 2. Without a parent, local
// and global are the same.
void dnoSceneObject::setGlobalMatrix(const PSSG::PMatrix4& matrix)
{
    if (PSSG::PNode* parent = getParent())
    {
        // The inverse is taken from the parent's global matrix, so that has to be current; a stale
        // one would put the node off by the parent's pending move. The parent's matrix also has to
        // be invertible, which a zero scale on an axis is not.
        parent->updateGlobalMatrix();
        // Row vectors: global = local x parent, so local = global x parent^-1.
        PSSG::PNode::setLocalMatrix(
            PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(parent->getGlobalMatrix()), matrix));
    }
    else
        PSSG::PNode::setLocalMatrix(matrix);
    // Stored at once so that getGlobalMatrix returns the new placement before the level works
    // through its dirty transforms. Marking the node dirty is still needed for what depends on it.
    PSSG::PNode::setGlobalMatrix(matrix);
    markDirty(this);
}

void dnoSceneObject::onEditorCreation()
{
    if (wgaOcclusionManager* manager = occlusionManagerOf(this))
        manager->onObjectCreated(this);
}

void dnoSceneObject::onEditorClone()
{
    if (wgaOcclusionManager* manager = occlusionManagerOf(this))
        manager->onObjectCloned(this);
}

void dnoSceneObject::onRuntimeCreation()
{
    if (wgaOcclusionManager* manager = occlusionManagerOf(this))
        manager->addTransientObject(this);
}

void dnoSceneObject::updateZoneRegistration()
{
    if (wgaOcclusionManager* manager = occlusionManagerOf(this))
        manager->refreshObject(this);
}

// The element test stands in for a dynamic_cast: static_cast checks nothing itself, so the type is
// settled first. Null gives null, so callers can pass a lookup's result straight in.
dnoSceneObject* dnoSceneObject::s_asSceneObject(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&s_element) ? static_cast<dnoSceneObject*>(object) : nullptr;
}

dnoSceneObject* dnoSceneObject::s_findOwnerSceneObject(PSSG::PObject* object)
{
    if (object == nullptr)
        return nullptr;
    // getParent exists on nodes only, so the object's type is tested before the cast. A parent
    // that is a scene object wins, and the user data is consulted only when there is none.
    if (object->isTypeOf(&PSSG::PNode::s_element))
        if (dnoSceneObject* parent = s_asSceneObject(static_cast<PSSG::PNode*>(object)->getParent()))
            return parent;
    // The data is looked up by its element type, which is what justifies the cast to that class.
    // The owner it names is checked again, since it need not be a scene object.
    const auto* data =
        static_cast<const dpaEmitterForeignUserData*>(object->getUserData(&dpaEmitterForeignUserData::s_element));
    return data != nullptr ? s_asSceneObject(data->getOwner()) : nullptr;
}

// Goes down the attachment tree depth first and hands every level the same value; an attached
// model's own visible switch is not mixed in. The recursion has no guard, so models must not be
// attached in a circle.
void dnoSceneObject::propagateVisibilityToAttachments(dnoGraphicModel* model, bool value)
{
    if (model == nullptr)
        return;
    for (uint32_t i = 0; i < model->getAttachmentCount(); ++i)
    {
        // One attachment can pass both tests: a graphic model takes the value for itself as a
        // scene object and then passes it on. A null attachment passes neither.
        PSSG::PNode* attached = model->getAttachedNode(i);
        if (dnoSceneObject* object = s_asSceneObject(attached))
            object->setInheritedVisibility(value);
        if (attached != nullptr && attached->isTypeOf(&dnoGraphicModel::s_element))
            propagateVisibilityToAttachments(static_cast<dnoGraphicModel*>(attached), value);
    }
}

// The offsets of the switches: offsetof is only conditionally supported for
// a class with virtual functions, but single inheritance without virtual
// bases lays every member out at a fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void dnoSceneObject::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    const CommonCore::tvReflectedTypeDescription boolType{wcoHashBool, "bool"};
    CommonCore::tvReflectedClassStep& step = builder.beginClass(
        c_reflectedTypeId, "dnoSceneObject", PSSG::PNode::c_reflectedTypeId, &s_factory, &s_typeInfo);
    // One row per switch, so the loop below treats all four alike. A field that could not be added
    // is left out of the setPersistent call, because the builder then has no new current field to
    // mark.
    const struct
    {
        const char* m_name;
        size_t m_offset;
    } fields[] = {
        {"visible", offsetof(dnoSceneObject, m_visible)},
        {"inheritedVisibility", offsetof(dnoSceneObject, m_inheritedVisibility)},
        {"instantiated", offsetof(dnoSceneObject, m_instantiated)},
        {"pushed", offsetof(dnoSceneObject, m_pushed)},
    };
    // Run-time state: never written or read by the serialisers.
    for (const auto& field : fields)
        if (!step.addField(field.m_name, uint32_t(field.m_offset), boolType).currentFieldFailed())
            step.getCurrentField()->setPersistent(false);
}
#pragma GCC diagnostic pop

PSSG::PPropertyDefinition& dnoSceneObject::s_getPropertyDefinition() { return s_definition; }

// ---- Streaming ----------------------------------------------------------------------

dnoStreamingResource::~dnoStreamingResource() { notifyRemoved(); }

void dnoStreamingResource::addResourceFile(const char* fileName)
{
    addEntry(urmStreamingContext::acquireEntryInterface(urmResourceManager::s_utilityResourceManager,
                                                        CommonCore::tvFileNameRef(fileName)));
}

// The context list is looked up through the node on each call and not kept, so the answer follows
// the node's level. Outside a level there is no list and the count is 0.
uint32_t dnoStreamingResource::getOwnerCount() const
{
    const wgaStreamingContextList* contexts = wgaStreamingContextList::s_getFromObject(&m_node);
    return contexts != nullptr ? contexts->count() : 0;
}

// index has to be below getOwnerCount; it is passed on to the list unchecked here.
CommonCore::tvStreamingOwner* dnoStreamingResource::getOwner(uint32_t index) const
{
    const wgaStreamingContextList* contexts = wgaStreamingContextList::s_getFromObject(&m_node);
    return contexts != nullptr ? contexts->getContext(index) : nullptr;
}

// Asks every context to drop the item, whether or not that context holds it. Null entries in the
// list are passed over.
void dnoStreamingResource::removeFromContexts()
{
    const wgaStreamingContextList* contexts = wgaStreamingContextList::s_getFromObject(&m_node);
    for (uint32_t i = 0; contexts != nullptr && i < contexts->count(); ++i)
        if (urmStreamingContext* context = contexts->getContext(i))
            context->removeMember(this);
}

// An item can have entries and still hold null in the first one, so both are tested, the count
// first because getEntry(0) needs an entry.
const char* dnoStreamingResource::getFirstFileName() const
{
    return getEntryCount() != 0 && getEntry(0) != nullptr ? getEntry(0)->getName() : nullptr;
}

// The item keeps its node as const, while a hook may change it. The cast is valid because the
// embedding dnoStreamablePart is built from a non-const node.
CommonCore::tvStreamStepResult dnoStreamingResource::loadStep()
{
    return m_loadHook != nullptr ? m_loadHook(const_cast<PSSG::PNode&>(m_node)) : CommonCore::tvStreamStep_Finished;
}

CommonCore::tvStreamStepResult dnoStreamingResource::unloadStep()
{
    return m_unloadHook != nullptr ? m_unloadHook(const_cast<PSSG::PNode&>(m_node)) : CommonCore::tvStreamStep_Finished;
}

void dnoStreamablePart::collectStreamingItems(CommonCore::tvStreamingItemList& global,
                                              CommonCore::tvStreamingItemList& zone)
{
    (m_global ? global : zone).m_items.push_back(&m_item);
}

// The item is passed by address, so it has to stay where it is while a context holds it; its
// destructor takes it out again.
void dnoAnnounceToGlobalContext(const PSSG::PNode& node, dnoStreamingResource& item)
{
    if (wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(&node))
        streaming->editorAddToGlobalContext(&item);
}

// Each step can fail and returns null, leaving no half-made node behind. type has to be the
// element of a node class, since the created object is cast to PNode without a test.
PSSG::PNode* dnoCreateUnderTransientRoot(PSSG::PDatabase* database, const PSSG::PElement* type, const char* name,
                                         const char* defaultBase)
{
    wgaLevel* level = database != nullptr ? wgaLevel::s_getLevelFromDatabase(database) : nullptr;
    PSSG::PNode* root = level != nullptr ? level->getTransientRoot() : nullptr;
    if (root == nullptr || root->getDatabase() == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper unique(database, name != nullptr ? name : defaultBase);
    PSSG::PObject* object =
        unique.getText() != nullptr ? root->getDatabase()->createAndAddObject(type, unique, nullptr) : nullptr;
    if (object == nullptr)
        return nullptr;
    auto* node = static_cast<PSSG::PNode*>(object);
    // A node that gets no parent would stay in the database with nothing leading to it, so it is
    // deleted before null is returned.
    if (root->addChild(node) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete node;
        return nullptr;
    }
    node->setIsTransient(false);
    return node;
}

// The box is in the node's own space, so it means something only together with world. The global
// matrix is read as last computed, with no update here.
void dnoStreamablePart::getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world)
{
    minimum = m_node.getBoundsMin();
    maximum = m_node.getBoundsMax();
    world = m_node.getGlobalMatrix();
}

// ---- The streamable kinds -----------------------------------------------------------

PSSG::PElement dpaEmitterForeignUserData::s_element("EMITTER_FOREIGNUSERDATA",
                                                    &PSSG::PObject::s_create<dpaEmitterForeignUserData>,
                                                    &PSSG::PObject::s_element, nullptr, 0, 0);

void dnoRegisterSceneObjectElementTypes()
{
    PSSG::PElement* const types[] = {&dnoSceneObject::s_element,
                                     &dnoShape::s_element,
                                     &dnoBoxShape::s_element,
                                     &dnoCylinderShape::s_element,
                                     &dnoDecal::s_element,
                                     &dnoDynamicWeather::s_element,
                                     &dnoGraphicModel::s_element,
                                     &dnoParticleSystem::s_element,
                                     &dnoPatch::s_element,
                                     &dnoFxLightning::s_element,
                                     &dpaEmitterForeignUserData::s_element};
    for (PSSG::PElement* type : types)
        PSSG::PElement::s_register(*type);
    // The polygon shape and the names of its data children.
    dnoPolygonShape::s_registerElementTypes();
    // The particle system's emission points and its settings object.
    dnoParticleSystem::s_registerElementTypes();
    // The graphic model's own elements, its attachments and summaries.
    (void)dnoGraphicModel::s_registerElementTypes();
    // The lightning's settings and end-point nodes, and the patch's render.
    (void)dnoFxLightning::s_registerElementTypes();
    (void)dnoPatch::s_registerElementTypes();
    // The placed scene objects come from pools of their databases.
    constexpr int32_t c_poolGrowth = 20;
    // The slot size has to be that of the concrete class, since whole objects are built in the
    // slots; a further pooled kind needs its own line with its own sizeof. The pools of these four
    // kinds grow by 20.
    dnoGraphicModel::s_element.setPoolParameters(int32_t(sizeof(dnoGraphicModel)), c_poolGrowth);
    dnoParticleSystem::s_element.setPoolParameters(int32_t(sizeof(dnoParticleSystem)), c_poolGrowth);
    dnoPatch::s_element.setPoolParameters(int32_t(sizeof(dnoPatch)), c_poolGrowth);
    dnoFxLightning::s_element.setPoolParameters(int32_t(sizeof(dnoFxLightning)), c_poolGrowth);
    // The terrain brings its own growth value. Its element is not in the table above; only its
    // pool is set here.
    dnoTerrain::s_element.setPoolParameters(int32_t(sizeof(dnoTerrain)), dnoTerrain::c_poolGrowth);
    PSSG::PPropertyDefinition::s_link(&s_definition);
    dnoDecal::s_linkPropertyDefinition();
    dnoDynamicWeather::s_linkPropertyDefinition();
}

} // namespace Tarvel
