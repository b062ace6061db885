// wacPrefabTree.cpp
// The tree nodes' element bookkeeping, compile and patch operations, the
// building of a prefab from level objects, cloning, and the links of
// instance elements to their prefab assets. Files: wacPrefabElementFile.cpp.
#include "engine/world/worldactor/wacPrefabTree.h"

#include "common/commoncore/tvCrt.h"
#include "engine/physic/phActorComponentRigidBody.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"

#include <cstring>

namespace Tarvel
{
namespace
{
using PSSG::PResult;

// The asset of the loaded prefab database named name (read-locked while it
// is looked up), or null when it is not loaded or holds none.
wacPrefabAsset* findLoadedAsset(const char* name)
{
    // Keeps a tree of prefab elements: m_root heads the hierarchy, while m_elements is a flat
    // registry that holds what createElement makes and serves the searches by id, object and
    // index. Adding or removing an element raises m_dirty, and compile lowers it once the root has
    // synchronised. Level objects enter through addObject, which captures their values as patches
    // on new elements; whole assets enter as nested instances. Such an instance finds its asset by
    // database name, takes its ancestor from the asset's root and becomes stale. The destructor
    // releases the links to objects and assets before it destroys the elements.
    if (name == nullptr || name[0] == 0)
        return nullptr;
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(name);
    if (id == 0)
        return nullptr;
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PDatabase* database = lock.getDatabase();
    PSSG::PObject* object = database != nullptr ? database->link(wacPrefabAsset::c_assetName) : nullptr;
    return object != nullptr && object->isTypeOf(&wacPrefabAsset::s_element) ? static_cast<wacPrefabAsset*>(object)
                                                                             : nullptr;
}

// Gives an empty string, not null, for a missing object, database or name, so callers can pass the
// result straight to strcmp.
const char* databaseNameOf(const PSSG::PObject* object)
{
    const PSSG::PDatabase* database = object != nullptr ? object->getDatabase() : nullptr;
    return database != nullptr && database->getName() != nullptr ? database->getName() : "";
}
} // namespace

// ---- wacPrefabTree -----------------------------------------------------------------

wacPrefabTree::wacPrefabTree(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
    // The root comes straight from s_allocate, not from createElement, so it is not in m_elements:
    // the searches by id, object or index do not see it. It stays null when the allocation fails,
    // which is why later methods test it.
    m_root = static_cast<wacPrefabInstance*>(wacPrefabElement::s_allocate(WAC_PREFAB_ELEMENT_INSTANCE));
    if (m_root != nullptr)
    {
        m_root->m_tree = this;
        m_root->m_inInstanceTree = m_instanceMode;
    }
}

wacPrefabTree::~wacPrefabTree()
{
    // Links go first, while the elements that hold them still exist. Called from a destructor,
    // this virtual call runs this class's version, not an override.
    releaseElementLinks();
    // The root owns the elements placed in the tree; each leaves the
    // registry as it goes. What is left were never given a parent: nothing
    // else owns them.
    wacPrefabElement::s_destroy(m_root);
    m_root = nullptr;
    // Only elements without parent: one with a parent goes with it.
    for (uint32_t i = m_elements.size(); i-- > 0;)
    {
        if (i >= m_elements.size() || m_elements[i]->getParent() != nullptr)
            continue;
        wacPrefabElement* orphan = m_elements[i];
        m_elements[i] = m_elements[m_elements.size() - 1];
        m_elements.pop_back();
        wacPrefabElement::s_destroy(orphan);
        // Destroying an orphan can take its children out of the registry too, so the scan restarts
        // at the new end. With 5 entries left, i becomes 5 and the loop's decrement makes it 4,
        // the last valid index.
        i = m_elements.size();
    }
    m_elements.destroy();
}

const PSSG::PElement* wacPrefabTree::getElement() const { return &s_element; }

bool wacPrefabTree::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wacPrefabTree::removeAllUserData()
{
    releaseElementLinks();
    PSSG::PNode::removeAllUserData();
}

void wacPrefabTree::releaseElementLinks()
{
    if (m_root != nullptr)
        m_root->releaseLinks();
    // The registry also holds elements without a parent, which the walk down from the root cannot
    // reach.
    for (uint32_t i = 0; i < m_elements.size(); ++i)
        m_elements[i]->setObject(nullptr);
}

wacPrefabElement* wacPrefabTree::createElement(const char* name, wacEPrefabElementKind kind, bool makeId)
{
    wacPrefabElement* element = wacPrefabElement::s_allocate(kind);
    if (element == nullptr)
        return nullptr;
    element->m_tree = this;
    element->m_inInstanceTree = m_instanceMode;
    // The id is made before the element is registered, so the uniqueness search in makeElementId
    // compares it with the other elements only.
    if (!m_instanceMode && makeId && name != nullptr)
        makeElementId(element->m_id, name);
    // Doubles the capacity with a floor of 8: 0 becomes 8, 8 becomes 16.
    if (m_elements.size() == m_elements.capacity())
        m_elements.reserve(m_elements.capacity() * 2 < 8 ? 8 : m_elements.capacity() * 2);
    m_elements.push_back(element);
    m_dirty = true;
    return element;
}

// The last entry fills the gap, so indices taken earlier no longer hold: removing index 1 of 4
// moves the element of index 3 there. With an empty registry the membership test is skipped and
// the element is destroyed directly.
bool wacPrefabTree::destroyElement(wacPrefabElement* element)
{
    if (m_elements.size() != 0)
    {
        const uint32_t index = indexOfElement(element);
        if (index == c_notFound)
            return false;
        m_elements[index] = m_elements[m_elements.size() - 1];
        m_elements.pop_back();
        m_dirty = true;
    }
    wacPrefabElement::s_destroy(element);
    return true;
}

// With the name "wheel$12" and m_nextIdIndex at 7, the last '$' cuts the base to "wheel" and the
// id becomes "wheel$7"; if that is taken, "wheel$8" is tried. A name without '$' is used whole,
// and an empty one gives "$7". The counter moves on after a rejected number as well.
void wacPrefabTree::makeElementId(wacPrefabElement::Text& target, const char* name)
{
    if (name == nullptr)
        return;
    const char* dollar = std::strrchr(name, '$');
    const uint32_t baseLength = dollar != nullptr ? uint32_t(dollar - name) : uint32_t(std::strlen(name));
    for (;;)
    {
        // At most 9 digits follow the '$'.
        char number[12];
        (void)CommonCore::tvSnprintf(number, sizeof(number), "%u", m_nextIdIndex % 1000000000u);
        target = wacPrefabElement::Text(name, baseLength);
        target += "$";
        target += number;
        ++m_nextIdIndex;
        if (findElementById(target.c_str()) == nullptr)
            return;
    }
}

// Reaches only the tree and its root. Elements made by createElement copy the mode when they are
// created, so those already registered keep the flag they got then.
void wacPrefabTree::setInstanceMode(bool instanceMode)
{
    m_instanceMode = instanceMode;
    if (m_root != nullptr)
        m_root->m_inInstanceTree = instanceMode;
}

// An empty id is not refused: it matches the first registered element whose own id is empty.
wacPrefabElement* wacPrefabTree::findElementById(const char* id) const
{
    for (uint32_t i = 0; id != nullptr && i < m_elements.size(); ++i)
        if (std::strcmp(m_elements[i]->getId(), id) == 0)
            return m_elements[i];
    return nullptr;
}

// Null is refused up front, since it would otherwise match the first element that has no object.
wacPrefabElement* wacPrefabTree::findElementByObject(const void* object) const
{
    for (uint32_t i = 0; object != nullptr && i < m_elements.size(); ++i)
        if (m_elements[i]->getObject() == object)
            return m_elements[i];
    return nullptr;
}

uint32_t wacPrefabTree::indexOfElement(const wacPrefabElement* element) const
{
    for (uint32_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i] == element)
            return i;
    return c_notFound;
}

bool wacPrefabTree::compile(bool force)
{
    if (m_root == nullptr)
        return false;
    // The flag alone is not enough: linkAsset and relinkAsset mark an instance stale without
    // raising m_dirty, so the root is asked as well.
    if (!force && !m_dirty && m_root->isUpToDate(true))
        return true;
    const bool result = m_root->synchronize(true);
    // After a failed synchronisation m_dirty keeps its value, so a dirty tree is tried again by
    // the next compile, even an unforced one.
    if (result)
        m_dirty = false;
    return result;
}

bool wacPrefabTree::clearPatches(bool compileAfter)
{
    bool result = m_root != nullptr && m_root->removePatch(nullptr, true);
    // compile stands first in the && so that it runs even when the removal failed; the answer is
    // true only when both succeeded.
    if (compileAfter)
        result = compile(false) && result;
    return result;
}

bool wacPrefabTree::pushPatchesToAsset(bool compileAfter)
{
    bool result = m_root != nullptr && m_root->pushPatchesToAncestor(nullptr, true);
    // The order matters as in clearPatches: the compile must not be skipped because the push
    // failed.
    if (compileAfter)
        result = compile(false) && result;
    return result;
}

// Goes through the virtual clearPatches, so an override of that takes effect here too.
bool wacPrefabTree::clearPatchesAndRebuild() { return clearPatches(true); }

PSSG::PResult wacPrefabTree::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = PSSG::PNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Guards the cast below. A clone of another type gets the same result code as a null one.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    auto* copy = static_cast<wacPrefabTree*>(clone);
    copy->m_dirty = true;
    copy->setInstanceMode(m_instanceMode);
    // Lets the copy go on numbering where the source stands, instead of searching from 0 through
    // ids already in use.
    copy->m_nextIdIndex = m_nextIdIndex;
    if (copy->m_root != nullptr && m_root != nullptr)
        copy->m_root->copyFrom(*m_root);
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- Building a prefab from level objects ------------------------------------------------

wacPrefabElement* wacPrefabTree::captureObject(void* object, uint32_t typeId, wacPrefabElement* parent)
{
    // The steps that can fail come before createElement, so a null result leaves no half-made
    // element in the registry. The new element only gets its parent set here; the caller places it
    // with addChild, setRootNode, addComponent or a similar call.
    wcoReflectionManager* manager = wcoReflectionManager::s_instance;
    if (object == nullptr || manager == nullptr)
        return nullptr;
    // A rigid body's shape description follows its physics actor only when
    // asked: the capture reads the current one.
    if (typeId == phActorComponentRigidBody::c_reflectedTypeId)
    {
        auto* sceneObject = static_cast<PSSG::PObject*>(object);
        if (sceneObject->isTypeOf(&phActorComponentRigidBody::s_element))
            static_cast<phActorComponentRigidBody*>(sceneObject)->refreshShapeDescription();
    }
    CommonCore::tvReflectedType* found = CommonCore::findType(manager->getRegistry(), typeId);
    const CommonCore::tvReflectedClassType* type = found != nullptr ? found->asClass() : nullptr;
    if (type == nullptr)
        return nullptr;
    CommonCore::tvUniquePtr<Prototype> captured = Prototype::fromObject(object, *type);
    if (!captured)
        return nullptr;
    const char* name = nullptr;
    wacEPrefabElementKind kind = WAC_PREFAB_ELEMENT_OBJECT;
    if (type->derivesFrom(PSSG::PObject::c_reflectedTypeId))
    {
        auto* sceneObject = static_cast<PSSG::PObject*>(object);
        name = sceneObject->getName();
        // A level instance is itself a node, so the plain node test has to come last, or an
        // instance would be captured as a mere node. An object that matches none of the tests
        // keeps the general object kind.
        if (sceneObject->isTypeOf(&wacPrefabLevelInstance::s_element))
            kind = WAC_PREFAB_ELEMENT_INSTANCE;
        else if (sceneObject->isTypeOf(&wacEntity::s_element))
            kind = WAC_PREFAB_ELEMENT_ENTITY;
        else if (sceneObject->isTypeOf(&wacComponent::s_element))
            kind = WAC_PREFAB_ELEMENT_COMPONENT;
        else if (sceneObject->isTypeOf(&PSSG::PNode::s_element))
            kind = WAC_PREFAB_ELEMENT_NODE;
    }
    else
    {
        gcoGameInterface* game = wacGame::s_get();
        // The parent's kind selects the name lookup: below an entity the object is taken as a game
        // actor, below a component as a game component. With another parent, or none, the capture
        // ends with null.
        if (parent != nullptr && parent->kind() == WAC_PREFAB_ELEMENT_ENTITY)
            name = wacGame::getGameActorName(game, object);
        else if (parent != nullptr && parent->kind() == WAC_PREFAB_ELEMENT_COMPONENT)
            name = wacGame::getGameComponentName(game, object);
        else
            return nullptr;
    }
    wacPrefabElement* element = createElement(name != nullptr ? name : "", kind, true);
    if (element == nullptr)
        return nullptr;
    element->setParent(parent);
    // The cast to an rvalue hands the captured values over, so captured must not be used after
    // this line.
    element->setPatch(static_cast<CommonCore::tvUniquePtr<Prototype>&&>(captured));
    if (kind == WAC_PREFAB_ELEMENT_NODE)
        element->setLocalMatrix(static_cast<PSSG::PNode*>(object)->getLocalMatrix());
    return element;
}

wacPrefabElement* wacPrefabTree::addObject(PSSG::PObject* object)
{
    if (object == nullptr || m_root == nullptr)
        return nullptr;
    // A level instance is not captured value by value: the content of its root is copied into a
    // nested instance element.
    if (object->isTypeOf(&wacPrefabLevelInstance::s_element))
    {
        wacPrefabInstance* source = static_cast<wacPrefabLevelInstance*>(object)->getRoot();
        if (source == nullptr)
            return nullptr;
        // Elements of an instance tree carry no id, so the ancestor's id then serves as the base
        // for the new one.
        const char* name = source->getId()[0] != 0 ? source->getId() : source->getAncestorId();
        auto* element = static_cast<wacPrefabInstance*>(createElement(name, WAC_PREFAB_ELEMENT_INSTANCE, true));
        if (element == nullptr)
            return nullptr;
        element->copyFrom(*source);
        (void)m_root->addChild(element);
        // An asset that came with the copy is kept; only a named but unresolved one is looked up
        // among the loaded databases.
        if (element->getAncestorName()[0] != 0 && element->getAsset() == nullptr)
            if (wacPrefabAsset* asset = findLoadedAsset(element->getAncestorName()))
                element->linkAsset(asset);
        return element;
    }
    wacPrefabElement* element = captureObject(object, object->getReflectedTypeId(), m_root);
    if (element == nullptr)
        return nullptr;
    (void)m_root->addChild(element);
    // Only an entity has parts to gather; for other objects the single element is the whole
    // result.
    if (element->kind() != WAC_PREFAB_ELEMENT_ENTITY || !object->isTypeOf(&wacEntity::s_element))
        return element;
    auto* entity = static_cast<wacEntity*>(object);
    auto* entityElement = static_cast<wacPrefabEntity*>(element);
    gcoGameInterface* game = wacGame::s_get();
    if (PSSG::PNode* rootNode = entity->getRootNode())
        entityElement->setRootNode(captureObject(rootNode, rootNode->getReflectedTypeId(), element));
    if (void* gameObject = entity->getGameObject())
        entityElement->setGameActor(captureObject(gameObject, wacGame::getReflectedTypeId(game, gameObject), element));
    for (wacComponent* component = entity->getFirstComponent(); component != nullptr;
         component = entity->getNextComponent(component))
    {
        // Transient components stay out of the prefab. One that cannot be captured is skipped
        // below without giving up the others.
        if (component->isTransient())
            continue;
        wacPrefabElement* captured = captureObject(component, component->getReflectedTypeId(), element);
        if (captured == nullptr)
            continue;
        entityElement->addComponent(captured);
        if (!component->isTypeOf(&wacGameComponent::s_element) || captured->kind() != WAC_PREFAB_ELEMENT_COMPONENT)
            continue;
        // The parent passed on is captured, not element: captureObject needs a parent of component
        // kind to look up a game component's name.
        if (void* gameComponent = static_cast<wacGameComponent*>(component)->getGameComponent())
            static_cast<wacPrefabComponent*>(captured)->setGameComponent(
                captureObject(gameComponent, wacGame::getReflectedTypeId(game, gameComponent), captured));
    }
    return element;
}

wacPrefabElement* wacPrefabTree::addAssetAsInstance(wacPrefabAsset* asset)
{
    if (asset == nullptr || asset->getRoot() == nullptr || m_root == nullptr)
        return nullptr;
    auto* element =
        static_cast<wacPrefabInstance*>(createElement(asset->getRoot()->getId(), WAC_PREFAB_ELEMENT_INSTANCE, true));
    if (element == nullptr)
        return nullptr;
    (void)m_root->addChild(element);
    // Also supplies the ancestor name, from the asset's database, when the element has none yet.
    element->linkAsset(asset);
    return element;
}

// ---- wacPrefabAsset -------------------------------------------------------------------------

const PSSG::PElement* wacPrefabAsset::getElement() const { return &s_element; }

bool wacPrefabAsset::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult wacPrefabAsset::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = wacPrefabTree::cloneData(clone, handler);
    // Success of the base call proves that clone is not null and is a prefab tree. Copied
    // instances that still lack their asset are then resolved.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<wacPrefabAsset*>(clone)->linkNestedAssets();
    return result;
}

// Visits only the root's direct children, the depth that linkAsset accepts. An instance whose
// asset is not loaded stays unlinked, and a later call can pick it up.
void wacPrefabAsset::linkNestedAssets()
{
    wacPrefabInstance* root = getRoot();
    for (uint32_t i = 0; root != nullptr && i < root->getChildCount(); ++i)
    {
        wacPrefabElement* child = root->getChild(i);
        if (child->kind() != WAC_PREFAB_ELEMENT_INSTANCE)
            continue;
        auto* nested = static_cast<wacPrefabInstance*>(child);
        if (nested->getAncestorName()[0] == 0 || nested->getAsset() != nullptr)
            continue;
        if (wacPrefabAsset* asset = findLoadedAsset(nested->getAncestorName()))
            nested->linkAsset(asset);
    }
}

// ---- Instance elements and their assets -------------------------------------------------------

void wacPrefabInstance::linkAsset(wacPrefabAsset* asset)
{
    // Accepts the root itself, a direct child of the root or an element without parent. For root,
    // child, grandchild, the grandchild is refused because its parent has a parent.
    if (asset == nullptr || (m_parent != nullptr && m_parent->getParent() != nullptr))
        return;
    const char* databaseName = databaseNameOf(asset);
    if (m_ancestorName.c_str() == nullptr)
        setAncestorName(databaseName);
    // Set even when the names differ below, because the resolver link is requested either way and
    // releaseAssetLink undoes it only when this flag is set.
    m_assetLinked = true;
    // An asset already held is not replaced, and the names must match exactly, case included.
    // Taking the asset also takes its root as ancestor, hence the stale mark.
    if (m_asset == nullptr && std::strcmp(databaseName, getAncestorName()) == 0)
    {
        m_asset = asset;
        takeAncestorOf(asset->getRoot());
        m_stale = true;
    }
    if (m_tree != nullptr)
    {
        PSSG::PLinkProxy<wacPrefabAsset> proxy(&m_asset);
        (void)PSSG::PLinkResolver::makeLink(proxy, m_tree, asset);
    }
}

// For an instance that knows its ancestor's name but has no asset at present; a null argument
// means a search among the loaded databases. Unlike linkAsset it makes no resolver link. True says
// that an asset was at hand, even if its database name differs and it was not taken.
bool wacPrefabInstance::relinkAsset(wacPrefabAsset* asset)
{
    if (m_ancestorName.c_str() == nullptr || m_asset != nullptr)
        return false;
    if (asset == nullptr)
        asset = findLoadedAsset(getAncestorName());
    if (asset == nullptr)
        return false;
    if (std::strcmp(databaseNameOf(asset), getAncestorName()) == 0)
    {
        m_asset = asset;
        takeAncestorOf(asset->getRoot());
        m_stale = true;
    }
    return true;
}

void wacPrefabInstance::releaseAssetLink()
{
    // Makes a repeated call harmless: the flag is cleared at the first release, so the resolver is
    // not asked twice.
    if (!m_assetLinked)
        return;
    m_assetLinked = false;
    if (m_tree != nullptr)
    {
        PSSG::PLinkProxy<wacPrefabAsset> proxy(&m_asset);
        (void)PSSG::PLinkResolver::releaseLink(m_tree, proxy);
    }
    // Cleared only after the release, because the proxy handed to the resolver is built on this
    // very field.
    m_asset = nullptr;
}

void wacPrefabInstance::releaseLinks()
{
    wacPrefabElement::releaseLinks();
    releaseAssetLink();
    // Descends into nested instances only; the objects of other elements are dropped by the tree's
    // releaseElementLinks through its registry.
    for (uint32_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->kind() == WAC_PREFAB_ELEMENT_INSTANCE)
            m_children[i]->releaseLinks();
}

} // namespace Tarvel
