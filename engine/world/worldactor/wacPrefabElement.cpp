// wacPrefabElement.cpp
// The element pools and the ancestors and patches of every element kind:
// binding to the ancestor, synchronisation, versions, the patch queries and
// edits, capture from the made objects and its filters, and the moves of
// patches into the ancestor. Files: wacPrefabElementFile.cpp; instantiation:
// wacPrefabInstantiate.cpp.
#include "engine/world/worldactor/wacPrefabElement.h"

#include "common/commoncore/tvStringUtil.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/physic/phActorComponentRigidBody.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldactor/wacPrefabTree.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
using CommonCore::tvUniquePtr;
using PSSG::PResult;

// The pools, in the order they are made and destroyed: element, node,
// entity, component, instance. Most grow by 10 blocks at a time; nodes and
// instances are larger and more numerous per prefab, so they grow by fewer.
enum PoolIndex : uint32_t
{
    // The values index s_pools as well as the specs table in s_createPools, so a new pool needs
    // its entry at the same position in both.
    POOL_ELEMENT,
    POOL_NODE,
    POOL_ENTITY,
    POOL_COMPONENT,
    POOL_INSTANCE,
    POOL_COUNT,
};
// The constructor arguments of one pool; m_size is in bytes, m_growth in blocks.
struct PoolSpec
{
    const char* m_name;
    int32_t m_size;
    int32_t m_growth;
};
// Null until s_createPools runs. An entry can outlive s_destroyPools when elements of that pool
// are still in use.
PSSG::PFreeListThreadSafe* s_pools[POOL_COUNT] = {};

// Must agree with the class that s_allocate constructs for the same kind, since the block size of
// a pool is the size of that class. Kinds without a case of their own use the plain element.
PoolIndex poolOf(wacEPrefabElementKind kind)
{
    switch (kind)
    {
    case WAC_PREFAB_ELEMENT_NODE:
        return POOL_NODE;
    case WAC_PREFAB_ELEMENT_INSTANCE:
        return POOL_INSTANCE;
    case WAC_PREFAB_ELEMENT_ENTITY:
        return POOL_ENTITY;
    case WAC_PREFAB_ELEMENT_COMPONENT:
        return POOL_COMPONENT;
    default:
        return POOL_ELEMENT;
    }
}

// The "LightBehavior" component ancestors that drive a light's intensity.
constexpr const char* c_lightBehaviourPrefix = "LightBehavior";
// The length leaves out the terminating zero, which makes the test a prefix match:
// "LightBehaviorPulse" passes.
constexpr uint32_t c_lightBehaviourLength = 13;

// The first 13 characters are "LightBehavior", in any case.
bool startsWithLightBehaviour(const char* id)
{
    if (id == nullptr)
        return false;
    // A shorter id ends the loop at its own terminating zero, because zero differs from the prefix
    // letter there. "Light" stops at i = 5, zero against 'b', so nothing behind the end of the id
    // is read.
    for (uint32_t i = 0; i < c_lightBehaviourLength; ++i)
    {
        const char a = id[i] >= 'A' && id[i] <= 'Z' ? char(id[i] - 'A' + 'a') : id[i];
        const char b = c_lightBehaviourPrefix[i] >= 'A' && c_lightBehaviourPrefix[i] <= 'Z'
                           ? char(c_lightBehaviourPrefix[i] - 'A' + 'a')
                           : c_lightBehaviourPrefix[i];
        if (a != b)
            return false;
    }
    return true;
}

// A prototype may exist without a root. Both cases give null here, so the helpers below accept a
// missing prototype and an empty one alike.
ClassPrototype* rootOf(const Prototype* prototype) { return prototype != nullptr ? prototype->getRoot() : nullptr; }

// Zero also stands for no prototype or no root, which lets callers use it as the test for a patch
// that holds nothing.
uint32_t fieldCount(const Prototype* prototype)
{
    ClassPrototype* root = rootOf(prototype);
    return root != nullptr ? root->getChildCount() : 0;
}

// The value node of a field, or null (none, or a container or class).
PrototypeValueNode* valueOf(const Prototype* prototype, const char* name)
{
    ClassPrototype* root = rootOf(prototype);
    return root != nullptr ? root->getValue(name) : nullptr;
}

// Counts a field of any shape, including the containers and classes for which valueOf gives null.
// A field can therefore exist here and still have no value to compare or copy.
bool hasField(const Prototype* prototype, const char* name)
{
    ClassPrototype* root = rootOf(prototype);
    return root != nullptr && root->getChild(name) != nullptr;
}

void removeField(Prototype* prototype, const char* name)
{
    if (ClassPrototype* root = rootOf(prototype))
        (void)root->removeChild(name);
}

// The value of a field when it is of the given type and length.
const uint8_t* typedValue(const Prototype* prototype, const char* name, uint32_t typeHash, uint32_t length)
{
    PrototypeValueNode* value = valueOf(prototype, name);
    // Type and length are both checked before the bytes are handed out, because the callers read a
    // fixed number of them without a further test.
    if (value == nullptr || value->getType().m_type == nullptr || value->getType().m_type->getNameHash() != typeHash ||
        value->getLength() != length)
        return nullptr;
    return value->bytes();
}

// The answer is no for a true value and also for an absent field or one of another type. A no
// alone does not mean that the value is true.
bool isFalseBool(const Prototype* prototype, const char* name)
{
    const uint8_t* bytes = typedValue(prototype, name, wcoHashBool, 1);
    return bytes != nullptr && bytes[0] == 0;
}

bool isZeroUnsigned(const Prototype* prototype, const char* name)
{
    const uint8_t* bytes = typedValue(prototype, name, wcoHashUnsignedInt, 4);
    // Comparing single bytes needs neither alignment nor a byte order.
    return bytes != nullptr && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// A tag is stored as its text: a 32-bit length and the characters.
bool isEmptyTag(const Prototype* prototype, const char* name)
{
    // An empty tag is just its length word, four zero bytes. A tag with characters is longer than
    // 4 and already fails the length test in typedValue.
    const uint8_t* bytes = typedValue(prototype, name, wcoHashTag, 4);
    return bytes != nullptr && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// A null name, which the callers in this code pass to mean all patches, matches no single field.
bool isName(const char* name, const char* pseudo) { return name != nullptr && std::strcmp(name, pseudo) == 0; }

// The reflected types the filters test.
constexpr uint32_t c_rigidBodyTypeId = phActorComponentRigidBody::c_reflectedTypeId;
constexpr uint32_t c_lightNodeTypeId = PSSG::PLightNode::c_reflectedTypeId;
} // namespace

// ---- Pools ------------------------------------------------------------------------

PResult wacPrefabElement::s_createPools()
{
    // The rows follow PoolIndex. Each size is that of the most derived class placed in the pool,
    // so a block always fits the object s_allocate builds in it.
    const PoolSpec specs[POOL_COUNT] = {
        {"wacPrefabElement", int32_t(sizeof(wacPrefabElement)), 10},
        {"wacPrefabNode", int32_t(sizeof(wacPrefabNode)), 7},
        {"wacPrefabEntity", int32_t(sizeof(wacPrefabEntity)), 10},
        {"wacPrefabComponent", int32_t(sizeof(wacPrefabComponent)), 10},
        {"wacPrefabInstance", int32_t(sizeof(wacPrefabInstance)), 6},
    };
    // Only missing pools are made, so a repeated call keeps a pool that still has live elements,
    // including one that s_destroyPools left standing.
    for (uint32_t i = 0; i < POOL_COUNT; ++i)
        if (s_pools[i] == nullptr)
            s_pools[i] = new PSSG::PFreeListThreadSafe(specs[i].m_size, specs[i].m_growth, specs[i].m_name, 0);
    // Every pool must be there: an element of a missing one could not be
    // made later.
    return s_havePools() ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_OUT_OF_MEMORY;
}

void wacPrefabElement::s_destroyPools()
{
    for (PSSG::PFreeListThreadSafe* pool : s_pools)
        if (pool != nullptr)
            pool->purgeMemory();
    for (PSSG::PFreeListThreadSafe*& pool : s_pools)
    {
        // A pool whose elements are still alive (a prefab database that was
        // never unloaded) is kept: its elements would otherwise live in
        // freed memory.
        if (pool == nullptr || pool->getInUseCount() != 0)
            continue;
        delete pool;
        // The null entry makes s_allocate answer null from now on and lets s_createPools build the
        // pool again.
        pool = nullptr;
    }
}

// True only for the complete set: a single missing pool counts as having none.
bool wacPrefabElement::s_havePools()
{
    for (PSSG::PFreeListThreadSafe* pool : s_pools)
        if (pool == nullptr)
            return false;
    return true;
}

// Makes an element in the pool of its kind. Null means an unknown kind, a missing pool or a failed
// pool allocation. The object lives in a pool block and must go back through s_destroy, not
// through delete.
wacPrefabElement* wacPrefabElement::s_allocate(wacEPrefabElementKind kind)
{
    // This test has to come before poolOf, whose default case would send an unknown kind to the
    // plain element pool. The unsigned cast also catches negative values.
    if (uint32_t(kind) >= WAC_PREFAB_ELEMENT_KIND_COUNT)
        return nullptr;
    PSSG::PFreeListThreadSafe* pool = s_pools[poolOf(kind)];
    void* block = pool != nullptr ? pool->allocate() : nullptr;
    if (block == nullptr)
        return nullptr;
    // The constructed class must match the pool chosen by poolOf, otherwise a larger object would
    // be built in a smaller block.
    switch (kind)
    {
    case WAC_PREFAB_ELEMENT_NODE:
        return new (block) wacPrefabNode();
    case WAC_PREFAB_ELEMENT_INSTANCE:
        return new (block) wacPrefabInstance();
    case WAC_PREFAB_ELEMENT_ENTITY:
        return new (block) wacPrefabEntity();
    case WAC_PREFAB_ELEMENT_COMPONENT:
        return new (block) wacPrefabComponent();
    default:
        return new (block) wacPrefabElement();
    }
}

void wacPrefabElement::s_destroy(wacPrefabElement* element)
{
    if (element == nullptr)
        return;
    // The pool is looked up while the element is still alive, because kind() may not be asked once
    // the destructor has run.
    PSSG::PFreeListThreadSafe* pool = s_pools[poolOf(element->kind())];
    element->~wacPrefabElement();
    if (pool != nullptr)
        pool->free(element);
}

// The database was given the address of m_nameReservation, which lies inside this element, so the
// name must be released before the memory goes back to the pool.
wacPrefabElement::~wacPrefabElement() { releaseObjectName(); }

// The tree gets the first chance to destroy the child; without a tree, or when it answers false,
// the child goes straight back to its pool. The pointer is not taken out of the parent's list or
// slot here, so callers do that themselves or are being destroyed.
void wacPrefabElement::destroyChild(wacPrefabElement* child)
{
    if (child == nullptr)
        return;
    if (m_tree == nullptr || !m_tree->destroyElement(child))
        s_destroy(child);
}

// ---- Names -------------------------------------------------------------------------

void wacPrefabElement::reserveObjectName()
{
    // Only nodes, entities and components in an instance tree reserve a name, and only a non-empty
    // one. In every other case m_nameReserved stays as it is, and a later release has nothing to
    // undo.
    const wacEPrefabElementKind own = kind();
    if (!m_inInstanceTree || m_nameReserved || m_objectName.isEmpty() || m_tree == nullptr ||
        m_tree->getDatabase() == nullptr ||
        (own != WAC_PREFAB_ELEMENT_NODE && own != WAC_PREFAB_ELEMENT_ENTITY && own != WAC_PREFAB_ELEMENT_COMPONENT))
        return;
    m_nameReservation = PSSG::PObjectHashEntry();
    // The record points into the text of m_objectName. That text must not change while the name is
    // reserved, which is why both setters release first and reserve again at the end.
    m_nameReservation.m_name = m_objectName.c_str();
    // A refused reservation is not reported: the element keeps its name in m_objectName, but the
    // database does not hold it for this element.
    m_nameReserved = m_tree->getDatabase()->reserveName(&m_nameReservation) == PSSG::PE_RESULT_NO_ERROR;
}

void wacPrefabElement::releaseObjectName()
{
    if (!m_nameReserved)
        return;
    // The database needs the filled record to find the entry, so it is released before the record
    // is blanked below.
    if (m_tree != nullptr && m_tree->getDatabase() != nullptr)
        (void)m_tree->getDatabase()->releaseName(&m_nameReservation);
    m_nameReservation = PSSG::PObjectHashEntry();
    m_nameReserved = false;
}

// Sets a name without marking it as a patch and without making the element stale. Synchronisation
// uses it for names that follow the ancestor or the id; a deliberate rename goes through
// setObjectNamePatch.
void wacPrefabElement::setObjectName(const char* value, bool stripSuffix)
{
    releaseObjectName();
    const char* source = value != nullptr ? value : "";
    // The index where the suffix tag begins, or a negative value for none. An index of 5 keeps the
    // first five characters; an index of 0 leaves an empty name.
    const int32_t suffix = stripSuffix ? CommonCore::tvStringUtil::findSuffixTag(source) : -1;
    if (suffix >= 0)
        m_objectName = Text(source, uint32_t(suffix));
    else
        m_objectName = source;
    reserveObjectName();
}

// Keeps the text whole, suffix tag included. The patched flag stops synchronizeBase from replacing
// the name with the ancestor's, and the stale flag makes the next synchronisation pass the change
// on through the version.
void wacPrefabElement::setObjectNamePatch(const char* value)
{
    releaseObjectName();
    m_objectName = value != nullptr ? value : "";
    m_objectNamePatched = true;
    reserveObjectName();
    m_stale = true;
}

// ---- Prototypes -----------------------------------------------------------------------

const CommonCore::tvReflectedClassType* wacPrefabElement::s_classOf(const Prototype* prototype)
{
    if (prototype == nullptr)
        return nullptr;
    ClassPrototype* root = prototype->getRoot();
    const CommonCore::tvReflectedClassType* dynamic = root != nullptr ? root->getDynamicType() : nullptr;
    // The class recorded in the root is more exact than the declared type of the prototype, so it
    // wins when there is one.
    return dynamic != nullptr ? dynamic : &prototype->type();
}

// A null prototype derives from nothing, so the filters can ask without a test of their own.
bool wacPrefabElement::s_derivesFrom(const Prototype* prototype, uint32_t typeId)
{
    const CommonCore::tvReflectedClassType* type = s_classOf(prototype);
    return type != nullptr && type->derivesFrom(typeId);
}

void wacPrefabElement::setPatch(tvUniquePtr<Prototype> prototype)
{
    // Assigning the pointer that is already held is skipped. A null prototype clears the patch,
    // and m_objectKind then keeps its last value because there is no class to judge by.
    if (prototype.get() != m_patch.get())
        m_patch = static_cast<tvUniquePtr<Prototype>&&>(prototype);
    // Classes derived from PObject are scene objects, all others game objects. For an element with
    // an ancestor, synchronizeBase later replaces this with the ancestor's kind.
    if (rootOf(m_patch.get()) != nullptr)
        m_objectKind = s_derivesFrom(m_patch.get(), PSSG::PObject::c_reflectedTypeId) ? WAC_PREFAB_OBJECT_SCENEOBJECT
                                                                                      : WAC_PREFAB_OBJECT_GAMEOBJECT;
}

// Makes an empty patch of the element's own class when there is none. Such a patch has no fields
// yet, so hasPatchBase still reports nothing for it.
bool wacPrefabElement::ensurePatch()
{
    if (m_patch)
        return true;
    // An element that was not synchronised yet has no effective prototype, so the class comes from
    // the ancestor's. With neither, the class is unknown and the call fails.
    const Prototype* source = m_effective != nullptr  ? m_effective
                              : m_ancestor != nullptr ? m_ancestor->m_effective
                                                      : nullptr;
    const CommonCore::tvReflectedClassType* type = s_classOf(source);
    if (type == nullptr || source == nullptr)
        return false;
    // The root is created with the dynamic class, so that fields of a derived class find their
    // place in the patch.
    auto patch = CommonCore::tvMakeUnique<Prototype>(source->getRegistry(), source->type());
    if (!patch || patch->createRoot(type) == nullptr)
        return false;
    // The member is set only after the root exists; a failure above leaves the element without a
    // patch instead of with a rootless one.
    m_patch = static_cast<tvUniquePtr<Prototype>&&>(patch);
    return true;
}

void wacPrefabElement::takeAncestorOf(wacPrefabElement* ancestor)
{
    // A null ancestor clears the pointer but leaves the id, so the element still counts as derived
    // from an ancestor and pairList can match it by that id.
    if (ancestor != nullptr && std::strcmp(getAncestorId(), ancestor->getId()) != 0)
        m_ancestorId = ancestor->getId();
    m_ancestor = ancestor;
}

// ---- Binding and synchronisation ------------------------------------------------------

bool wacPrefabElement::bindAncestors() { return m_ancestor == nullptr || m_ancestor->isUpToDate(true); }

// Gives two results. A false answer means the ancestor is out of date and the caller must give up;
// null with a true answer means there is nothing to pair, because there is no ancestor or it is of
// another kind. The kind test is what makes the callers' static casts valid.
const wacPrefabElement* wacPrefabElement::ancestorToPair(bool& answer) const
{
    answer = m_ancestor == nullptr || m_ancestor->isUpToDate(true);
    return answer && m_ancestor != nullptr && m_ancestor->kind() == kind() ? m_ancestor : nullptr;
}

// Binds a single child slot to its counterpart in the ancestor. The slot is taken by reference
// because an empty one is filled here with a new child.
bool wacPrefabElement::pairSlot(wacPrefabElement*& slot, wacPrefabElement* ancestorChild)
{
    // Without a counterpart the slot is left alone, and a child this element added itself stays.
    if (ancestorChild == nullptr)
        return true;
    if (slot != nullptr)
        slot->m_ancestor = ancestorChild;
    else
    {
        slot = m_tree != nullptr ? m_tree->createElement(ancestorChild->getId(), ancestorChild->kind(), true) : nullptr;
        if (slot == nullptr)
            return false;
        // The parent is set before the recursion, and the ancestor before bindAncestors, which
        // pairs the grandchildren against it.
        slot->m_parent = this;
        slot->takeAncestorOf(ancestorChild);
    }
    return slot->bindAncestors();
}

// Matches children by ancestor id, creates the missing ones at the end of the list and drops those
// whose ancestor is gone. Existing matches keep their patches, since only their ancestor pointer
// changes.
bool wacPrefabElement::pairList(CommonCore::tvVector<wacPrefabElement*>& own,
                                const CommonCore::tvVector<wacPrefabElement*>& ancestors)
{
    // All bindings are cleared first: a child whose pointer is still null after the matching loop
    // is one whose ancestor has disappeared.
    for (uint32_t i = 0; i < own.size(); ++i)
        own[i]->m_ancestor = nullptr;
    bool result = true;
    for (uint32_t a = 0; a < ancestors.size(); ++a)
    {
        wacPrefabElement* ancestor = ancestors[a];
        wacPrefabElement* child = nullptr;
        // The first child with the id wins. Children with no ancestor id are local additions and
        // are not meant to match.
        for (uint32_t i = 0; i < own.size() && child == nullptr; ++i)
            if (std::strcmp(own[i]->getAncestorId(), ancestor->getId()) == 0)
                child = own[i];
        if (child == nullptr)
        {
            // When creation fails, the function returns before the removal loop. The pairing is
            // incomplete then, and children not reached yet would look as if their ancestor had
            // left.
            child = m_tree != nullptr ? m_tree->createElement(ancestor->getId(), ancestor->kind(), true) : nullptr;
            if (child == nullptr)
                return false;
            child->m_parent = this;
            child->m_ancestorId = ancestor->getId();
            own.push_back(child);
        }
        child->m_ancestor = ancestor;
        // The call stands before the old result, so the remaining descendants are still bound
        // after one has failed.
        result = child->bindAncestors() && result;
    }
    // The children whose ancestor left the prefab go with it.
    for (uint32_t i = own.size(); i-- > 0;)
    {
        wacPrefabElement* child = own[i];
        // An empty ancestor id marks a child added at this level, which stays although nothing is
        // bound to it.
        if (child->m_ancestorId.isEmpty() || child->m_ancestor != nullptr)
            continue;
        // The last child fills the gap, so the order of the list can change. Going from the end
        // means the moved child was already checked: with A, B, C and A gone, C and B are passed
        // first, and the list becomes C, B.
        own[i] = own[own.size() - 1];
        own.pop_back();
        destroyChild(child);
    }
    return result;
}

// Rebuilds the effective prototype of this element alone. It is a merged copy when there are an
// ancestor and a patch, the ancestor's own prototype when there is no patch, and the patch itself
// when there is no ancestor. Only the merged copy is owned; in the other cases m_effective is a
// borrowed pointer.
bool wacPrefabElement::synchronizeBase()
{
    m_ownedEffective.reset();
    m_effective = nullptr;
    bool result = true;
    if (m_ancestor != nullptr)
    {
        if (m_patch)
        {
            // Nothing to merge into: the element stays stale and its version does not move, so the
            // next check asks for synchronisation again.
            if (m_ancestor->m_effective == nullptr)
                return false;
            // The ancestor's prototype is shared with its other descendants, so the patch is
            // applied to a clone.
            tvUniquePtr<Prototype> merged = m_ancestor->m_effective->clone();
            // A failed apply makes the result false, but the merge is still stored and the version
            // still advances below.
            result = merged && PrototypePatch(*merged, *m_patch).apply();
            m_ownedEffective = static_cast<tvUniquePtr<Prototype>&&>(merged);
            m_effective = m_ownedEffective.get();
        }
        else
            m_effective = m_ancestor->m_effective;
        if (!m_objectNamePatched)
        {
            if (m_inInstanceTree)
            {
                // In an instance tree the name may differ from the ancestor's by its suffix tag
                // alone. A name with another stem is outdated and is cleared; an equal stem is
                // kept with its tag.
                if (!m_objectName.isEmpty() &&
                    !CommonCore::tvStringUtil::isEqualIgnoringSuffixTag(getObjectName(), m_ancestor->getObjectName()))
                    setObjectName("", true);
            }
            else
                setObjectName(m_ancestor->getObjectName(), true);
        }
        // Remembers which state of the ancestor was merged. isUpToDate compares this number, and
        // it is also what reveals that a borrowed prototype has been rebuilt.
        m_ancestorVersion = m_ancestor->m_version;
        m_objectKind = m_ancestor->m_objectKind;
    }
    else
    {
        if (m_patch)
            m_effective = m_patch.get();
        // The top of a chain has nobody to inherit a name from and falls back on its id.
        if (m_objectName.isEmpty())
            setObjectName(getId(), true);
        // Without an ancestor the name counts as this element's own, so asking for any patch at
        // all answers yes.
        m_objectNamePatched = true;
    }
    // The new number no longer matches what the descendants remembered, which makes them out of
    // date without touching them.
    ++m_version;
    m_stale = false;
    return result;
}

bool wacPrefabElement::synchronize(bool) { return synchronizeBase(); }

bool wacPrefabElement::isUpToDate(bool) const
{
    if (m_stale)
        return false;
    // Looks only at the direct ancestor's version. Whether that ancestor is itself current is
    // asked separately, in bindAncestors and ancestorToPair.
    return m_ancestor == nullptr || m_ancestor->m_version == m_ancestorVersion;
}

// ---- Patch queries and edits ---------------------------------------------------------

bool wacPrefabElement::hasPatchBase(const char* name) const
{
    // The name patch is a flag beside the prototype, so it has to be asked for in addition to the
    // field count.
    if (s_isAll(name))
        return fieldCount(m_patch.get()) != 0 || m_objectNamePatched;
    if (isName(name, c_nameField))
        return m_objectNamePatched;
    // A plain element has no matrix. For nodes, wacPrefabNode::hasPatch answers this name before
    // it gets here.
    if (isName(name, c_matrixField))
        return false;
    return hasField(m_patch.get(), name);
}

bool wacPrefabElement::hasPatch(const char* name, bool) const { return hasPatchBase(name); }

// Removes one field, the name or everything. It returns true even when there was nothing to
// remove, so the result does not say whether anything changed; m_stale is set only on a real
// change.
bool wacPrefabElement::removePatchBase(const char* name)
{
    if (m_patch)
    {
        if (s_isAll(name))
        {
            m_patch.reset();
            m_stale = true;
        }
        else if (!isName(name, c_nameField) && !isName(name, c_matrixField) && hasField(m_patch.get(), name))
        {
            removeField(m_patch.get(), name);
            // A patch without fields is dropped whole, so the next synchronisation can borrow the
            // ancestor's prototype instead of cloning it for nothing.
            if (fieldCount(m_patch.get()) == 0)
                m_patch.reset();
            m_stale = true;
        }
    }
    // Stands outside the test of m_patch, because a name can be patched on an element without any
    // field patch. The old text stays until synchronizeBase replaces or clears it.
    if (m_objectNamePatched && (s_isAll(name) || isName(name, c_nameField)))
    {
        m_objectNamePatched = false;
        m_stale = true;
    }
    return true;
}

bool wacPrefabElement::removePatch(const char* name, bool) { return removePatchBase(name); }

bool wacPrefabElement::patchEqualsBase(const char* name) const
{
    // Without an ancestor there is nothing to be equal to. Answering false keeps
    // dropRedundantPatches from throwing away the values of the top element.
    if (m_ancestor == nullptr)
        return false;
    // A name that is not patched follows the ancestor and so counts as equal.
    if (isName(name, c_nameField))
        return !m_objectNamePatched || std::strcmp(getObjectName(), m_ancestor->getObjectName()) == 0;
    // The matrix is no field of the prototype; wacPrefabNode::patchEqualsAncestor compares it
    // after this has answered true.
    if (isName(name, c_matrixField) || !m_patch)
        return true;
    // Both sides need a value node. A container or class field has none, so it counts as different
    // and its patch is kept.
    auto fieldEquals = [this](const char* field)
    {
        PrototypeValueNode* own = valueOf(m_patch.get(), field);
        PrototypeValueNode* theirs = valueOf(m_ancestor->m_effective, field);
        return own != nullptr && theirs != nullptr && own->equals(*theirs);
    };
    if (!s_isAll(name))
        return fieldEquals(name);
    // Walks the patched fields only: what the patch does not hold is inherited and cannot differ.
    // The first difference settles the answer.
    ClassPrototype* root = rootOf(m_patch.get());
    for (uint32_t i = 0; root != nullptr && i < root->getChildCount(); ++i)
    {
        const CommonCore::tvReflectedField* field = root->getChildAt(i)->getField();
        if (field == nullptr || !fieldEquals(field->getName()))
            return false;
    }
    return m_objectNamePatched ? patchEqualsBase(c_nameField) : true;
}

bool wacPrefabElement::patchEqualsAncestor(const char* name) const { return patchEqualsBase(name); }

// Moves patch values one level up, into this element, without changing the descendant;
// pushPatchesToAncestor removes them there afterwards.
bool wacPrefabElement::takePatchBase(const wacPrefabElement& descendant, const char* name)
{
    // Only a direct descendant of the same kind may hand over its patch. The name alone is
    // refused; it travels only together with all patches.
    if (descendant.kind() != kind() || descendant.m_ancestor != this || isName(name, c_nameField))
        return false;
    if (s_isAll(name))
    {
        bool result = true;
        if (descendant.m_patch)
        {
            // The descendant's values win over those already patched here, and fields it does not
            // mention keep theirs.
            result = ensurePatch() && PrototypePatch(*m_patch, *descendant.m_patch).apply();
            // Set whatever the outcome, since a failed apply may have changed some fields already.
            m_stale = true;
        }
        if (descendant.m_objectNamePatched)
            setObjectNamePatch(descendant.getObjectName());
        return result;
    }
    // Accepted without doing anything, so that wacPrefabNode::takePatchFrom can go on and move the
    // matrix itself.
    if (isName(name, c_matrixField))
        return true;
    PrototypeValueNode* source = valueOf(descendant.m_patch.get(), name);
    // A missing field, or one without a value node, cannot be handed over singly. The source is
    // tested first, so that no empty patch is made for it.
    if (source == nullptr || !ensurePatch())
        return false;
    PrototypeValueNode* target = m_patch->getRoot()->getOrCreateValue(name);
    if (target == nullptr || !target->copyFrom(*source))
        return false;
    m_stale = true;
    return true;
}

bool wacPrefabElement::takePatchFrom(const wacPrefabElement& descendant, const char* name)
{
    return takePatchBase(descendant, name);
}

bool wacPrefabElement::pushPatchesToAncestor(const char* name, bool)
{
    if (m_ancestor == nullptr)
        return false;
    // A patch the ancestor refused stays here: it would be lost otherwise.
    const bool taken = m_ancestor->takePatchFrom(*this, name);
    // Removal goes without recursion, because only this element's own patch was taken; the
    // children push theirs in the overrides.
    if (taken)
        (void)removePatch(name, false);
    return taken;
}

bool wacPrefabElement::dropRedundantPatches(bool)
{
    // All or nothing: one field that differs keeps the entire patch, including the fields that
    // repeat the ancestor's value.
    if (hasPatch(nullptr, false) && patchEqualsAncestor(nullptr))
        (void)removePatch(nullptr, false);
    return true;
}

// Rebinds the element to its ancestor's ancestor. If it derives from "b", and "b" derives from
// "a", it afterwards has the id "a" and points at that element. It fails when the direct ancestor
// has no ancestor id.
bool wacPrefabElement::skipAncestorLevel()
{
    if (m_ancestor == nullptr || m_ancestor->m_ancestorId.isEmpty())
        return false;
    // The id must be read before the pointer below moves on, as both come from the old ancestor.
    m_ancestorId = m_ancestor->getAncestorId();
    m_ancestor = m_ancestor->m_ancestor;
    return true;
}

// Forgets the made object without destroying it.
void wacPrefabElement::clearObjects() { m_object = nullptr; }

void wacPrefabElement::releaseLinks()
{
    // The database's name table is about to go: the record is dropped, not
    // unlinked.
    m_nameReservation = PSSG::PObjectHashEntry();
    m_nameReserved = false;
}

// ---- Copies ---------------------------------------------------------------------------------

void wacPrefabElement::copyBase(const wacPrefabElement& source)
{
    m_ancestorId = source.getAncestorId();
    m_ancestor = source.m_ancestor;
    // The clone gives the copy a patch of its own, so later edits do not reach the source.
    if (source.m_patch)
        m_patch = source.m_patch->clone();
    // A patched but empty name is not worth keeping as a patch; the copy then follows its
    // ancestor's name.
    m_objectNamePatched = source.m_objectNamePatched && !source.m_objectName.isEmpty();
    if (!m_objectNamePatched)
        setObjectName("", false);
    else if (m_inInstanceTree && m_tree != nullptr && m_tree->getDatabase() != nullptr)
    {
        // The source may live in the same database and hold its name there, so the copy asks for a
        // unique one. Its suffix tag is kept, unlike outside an instance tree, where names are
        // stored without one.
        PSSG::PDatabaseUniqueNameHelper unique(m_tree->getDatabase(), source.getObjectName());
        setObjectName(unique.getText(), false);
    }
    else
        setObjectName(source.getObjectName(), true);
    m_objectKind = source.m_objectKind;
    // The effective prototype, the version and the made object are not copied, so the copy must be
    // synchronised before it is used.
    m_stale = true;
}

void wacPrefabElement::copyFrom(const wacPrefabElement& source) { copyBase(source); }

wacPrefabElement* wacPrefabElement::copyChild(const wacPrefabElement& sourceChild)
{
    if (m_tree == nullptr)
        return nullptr;
    // A child without an id of its own is created under its ancestor's id.
    const char* name = !sourceChild.m_id.isEmpty() ? sourceChild.getId() : sourceChild.getAncestorId();
    wacPrefabElement* child = m_tree->createElement(name, sourceChild.kind(), true);
    if (child == nullptr)
        return nullptr;
    // The child knows its parent from here on, but the caller still has to put it into its list or
    // slot. Null means no tree or a failed creation.
    child->m_parent = this;
    child->copyFrom(sourceChild);
    return child;
}

// ---- Capture ---------------------------------------------------------------------------------

void wacPrefabElement::captureBase()
{
    // A stale element's effective prototype no longer describes what the object was made from, and
    // comparing against it would record differences nobody made.
    if (m_object == nullptr || m_stale)
        return;
    if (PSSG::PObject* object = getSceneObject())
    {
        // A rigid body's shape description follows its physics actor only
        // when asked: the capture reads the current one.
        if (object->isTypeOf(&phActorComponentRigidBody::s_element))
            static_cast<phActorComponentRigidBody*>(object)->refreshShapeDescription();
        const char* name = object->getName() != nullptr ? object->getName() : "";
        // The name is captured here and not through the difference, from which
        // s_filterCapturedPatch removes it. This marks the element stale, but the capture goes on
        // because that test lies behind it.
        if (std::strcmp(name, getObjectName()) != 0)
            setObjectNamePatch(name);
    }
    // Supplies only the class by which the object is read. An element with neither prototype
    // cannot be captured.
    const Prototype* typed = m_effective != nullptr ? m_effective : m_patch.get();
    const CommonCore::tvReflectedClassType* type = s_classOf(typed);
    if (type == nullptr)
        return;
    tvUniquePtr<Prototype> captured = Prototype::fromObject(m_object, *type);
    if (!captured)
        return;
    // The comparison is with the effective prototype, not with the ancestor's, so values already
    // patched do not show up again. If the patch set 5 and the object now holds 7, the difference
    // is 7 and replaces the 5 in the patch.
    tvUniquePtr<Prototype> difference;
    if (m_effective != nullptr)
        difference = PrototypeDiff(*captured, *m_effective).compute();
    else
        difference = captured->clone();
    if (!difference)
        return;
    // The common filter runs first and the editor's works on what it leaves; the count that
    // decides is the one after the last filter.
    uint32_t count = s_filterCapturedPatch(difference.get());
    if (wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor)
        count = s_filterEditorPatch(difference.get(), this, captured.get());
    if (count == 0)
        return;
    // Asked for only once something has survived the filters, so that an unchanged element does
    // not get an empty patch.
    if (!ensurePatch())
        return;
    (void)PrototypePatch(*m_patch, *difference).apply();
    m_stale = true;
}

void wacPrefabElement::capturePatches(bool) { captureBase(); }

// ---- Filters ----------------------------------------------------------------------------------

uint32_t wacPrefabElement::s_filterCapturedPatch(Prototype* difference)
{
    if (rootOf(difference) == nullptr)
        return 0;
    // captureBase and wacPrefabNode::capturePatches keep the name and the matrix outside the
    // prototype; left in, they would be recorded twice.
    removeField(difference, c_nameField);
    if (s_derivesFrom(difference, PSSG::PNode::c_reflectedTypeId))
    {
        removeField(difference, c_matrixField);
        removeField(difference, "nodeMask");
    }
    if (s_derivesFrom(difference, dnoGraphicModel::c_reflectedTypeId))
    {
        // The bounds of a model do not become a patch.
        removeField(difference, "boundsMin");
        removeField(difference, "boundsMax");
    }
    // The number of fields left, zero when the whole difference was filtered away.
    return fieldCount(difference);
}

uint32_t wacPrefabElement::s_filterEditorPatch(Prototype* difference, const wacPrefabElement* element,
                                               const Prototype* captured)
{
    (void)captured;
    if (rootOf(difference) == nullptr || element == nullptr)
        return 0;
    if (s_derivesFrom(difference, dnoGraphicModel::c_reflectedTypeId))
    {
        static const char* const c_thresholds[] = {"lodThreshold0", "lodThreshold1", "lodThreshold2", "lodThreshold3"};
        // Set when the difference contains at least one threshold; missing is set when one of
        // those has no counterpart in the effective prototype.
        bool held = false;
        bool missing = false;
        for (const char* threshold : c_thresholds)
            if (hasField(difference, threshold))
            {
                held = true;
                missing = missing || !hasField(element->m_effective, threshold);
            }
        // Thresholds the model computes itself are no designer's change.
        const PSSG::PObject* model = element->getSceneObject();
        bool overridden = false;
        if (model != nullptr && element->m_effective != nullptr)
        {
            const Prototype* overrides = captured;
            // Both tests are needed, because isFalseBool also says no to an absent field. Only a
            // field that is present and not false counts as an override.
            overridden = overrides != nullptr && !isFalseBool(overrides, "LODOverrideAutoValues") &&
                         hasField(overrides, "LODOverrideAutoValues");
        }
        // The four go together. With lodThreshold1 in the difference, no such field in the
        // effective prototype and no override, all are removed; had the effective prototype held
        // lodThreshold1 already, the change would stay.
        if (held && missing && !overridden)
            for (const char* threshold : c_thresholds)
                removeField(difference, threshold);
    }
    // The captured intensity of a light under a light behaviour is a passing value of that
    // behaviour, so it is kept out of the patch.
    if (s_derivesFrom(difference, c_lightNodeTypeId) && hasField(difference, "intensity"))
    {
        const wacPrefabElement* parent = element->m_parent;
        if (parent != nullptr && parent->kind() == WAC_PREFAB_ELEMENT_ENTITY &&
            static_cast<const wacPrefabEntity*>(parent)->hasLightBehaviour())
            removeField(difference, "intensity");
    }
    // The cast does no harm to the constness: with isPatch false the element is not touched.
    s_filterDefaultValues(difference, const_cast<wacPrefabElement*>(element), false);
    return fieldCount(difference);
}

// Drops fields that only state a default. It serves a captured difference, with isPatch false, and
// the element's own loaded patch, with isPatch true.
void wacPrefabElement::s_filterDefaultValues(Prototype* prototype, wacPrefabElement* element, bool isPatch)
{
    if (rootOf(prototype) == nullptr)
        return;
    if (s_derivesFrom(prototype, c_rigidBodyTypeId))
    {
        // Only the false value goes; a true one is a real setting and stays. The tests below work
        // the same way for an empty tag and a zero.
        if (isFalseBool(prototype, "blockingDynamic"))
            removeField(prototype, "blockingDynamic");
        if (isEmptyTag(prototype, "blockingDynamicZonePencil"))
            removeField(prototype, "blockingDynamicZonePencil");
    }
    if (s_derivesFrom(prototype, c_lightNodeTypeId))
    {
        if (isFalseBool(prototype, "isDisabledByQualitySettings"))
            removeField(prototype, "isDisabledByQualitySettings");
        if (isZeroUnsigned(prototype, "minAllowedSplit"))
            removeField(prototype, "minAllowedSplit");
    }
    if (s_derivesFrom(prototype, dnoParticleSystem::c_reflectedTypeId))
        removeField(prototype, "emissionPointLocalMatrices");
    // Here the prototype is the element's own patch. If nothing is left it is freed, so prototype
    // must not be used after this point.
    if (isPatch && element != nullptr)
    {
        if (fieldCount(element->m_patch.get()) == 0)
            element->m_patch.reset();
        element->m_stale = true;
    }
}

void wacPrefabElement::cleanLoadedPatch()
{
    // Applies to the elements of level instances only; other trees keep their patches as loaded.
    if (m_tree == nullptr || !m_tree->isTypeOf(&wacPrefabLevelInstance::s_element) || !m_patch)
        return;
    (void)removePatch("shadowOverrideAutoValues", false);
    (void)removePatch("splitShadowNormal", false);
    // Removing the last field drops the patch itself, so it is tested again before each further
    // step.
    if (m_patch)
        for (const char* field :
             {"LODOverrideAutoValues", "lodThreshold0", "lodThreshold1", "lodThreshold2", "lodThreshold3"})
            (void)removePatch(field, false);
    if (m_patch)
        s_filterDefaultValues(m_patch.get(), this, true);
}

// ---- Placement ----------------------------------------------------------------------------------

wacPrefabElement* wacPrefabElement::findEnclosingNode() const
{
    // Starts at the parent and passes over entities and components. The result is a node or an
    // instance, which is why callers may cast it to wacPrefabNode.
    for (wacPrefabElement* up = m_parent; up != nullptr; up = up->m_parent)
        if (up->kind() == WAC_PREFAB_ELEMENT_NODE || up->kind() == WAC_PREFAB_ELEMENT_INSTANCE)
            return up;
    return nullptr;
}

// Multiplies the local matrices upwards until an element with an owner node, which is the origin.
// With a node moved 2 along x below that origin and another moved 3 inside it, the inner one gives
// 5.
PSSG::PMatrix4 wacPrefabElement::matrixInPrefab() const
{
    const bool isNode = kind() == WAC_PREFAB_ELEMENT_NODE || kind() == WAC_PREFAB_ELEMENT_INSTANCE;
    const auto* node = isNode ? static_cast<const wacPrefabNode*>(this) : nullptr;
    if (node != nullptr && node->getOwnerNode() != nullptr)
        return PSSG::PMatrix4::identity();
    const wacPrefabElement* enclosing = findEnclosingNode();
    // With nothing enclosing it the element is itself the origin, and its own local matrix is left
    // out.
    if (enclosing == nullptr)
        return PSSG::PMatrix4::identity();
    // Entities and components have no matrix and take over the placement of the element around
    // them.
    const PSSG::PMatrix4 local = node != nullptr ? node->getLocalMatrix() : PSSG::PMatrix4::identity();
    // Row vectors: the local matrix first, then the enclosing element's.
    return PSSG::PMatrix4::compose(enclosing->matrixInPrefab(), local);
}

// ---- Node ----------------------------------------------------------------------------------------

bool wacPrefabNode::s_matricesDiffer(const PSSG::PMatrix4& a, const PSSG::PMatrix4& b)
{
    for (int32_t row = 0; row < 4; ++row)
    {
        // The four components of a row are read as an array starting at x, which relies on them
        // lying next to each other in memory.
        const float* x = &a.m_rows[row].x;
        const float* y = &b.m_rows[row].x;
        for (int32_t column = 0; column < 4; ++column)
        {
            const float delta = x[column] - y[column];
            // A difference of exactly the tolerance still counts as equal. This keeps rounding in
            // the matrix products from looking like a move.
            if (delta > c_matrixTolerance || delta < -c_matrixTolerance)
                return true;
        }
    }
    return false;
}

// Must run after the enclosing element's own synchronisation, whose m_placementMatrix it reads.
// The instance keeps that order by synchronising itself before its children.
void wacPrefabNode::synchronizeMatrices()
{
    // A patched matrix belongs to this element and is left alone; otherwise the ancestor's local
    // matrix is taken over.
    if (m_ancestor != nullptr && !m_matrixPatched)
    {
        const bool nodeAncestor =
            m_ancestor->kind() == WAC_PREFAB_ELEMENT_NODE || m_ancestor->kind() == WAC_PREFAB_ELEMENT_INSTANCE;
        if (nodeAncestor)
            m_localMatrix = static_cast<const wacPrefabNode*>(m_ancestor)->m_localMatrix;
    }
    // An enclosing element that has an owner node is the frame itself and adds nothing. Below
    // another one the placements add up: enclosed at 10 along x with a local 2, the placement is
    // 12.
    const wacPrefabElement* enclosing = findEnclosingNode();
    const auto* node = static_cast<const wacPrefabNode*>(enclosing);
    // Row vectors: a point goes through the local matrix first, then the
    // enclosing element's placement (its frame relative to the instance
    // node).
    if (node != nullptr && node->m_ownerNode == nullptr)
        m_placementMatrix = PSSG::PMatrix4::compose(node->m_placementMatrix, m_localMatrix);
    else
        m_placementMatrix = m_localMatrix;
}

bool wacPrefabNode::synchronize(bool)
{
    // On failure the matrices keep their last state, as the element is still stale or badly
    // merged.
    if (!synchronizeBase())
        return false;
    synchronizeMatrices();
    return true;
}

bool wacPrefabNode::hasPatch(const char* name, bool recursive) const
{
    // A root instance reports no patches of its own, and removePatch and capturePatches leave it
    // alone in the same way.
    if (isRootInstance())
        return false;
    (void)recursive;
    // The matrix patch is a flag beside the prototype, like the name, so hasPatchBase does not
    // know of it.
    if (m_matrixPatched && (s_isAll(name) || isName(name, c_matrixField)))
        return true;
    return hasPatchBase(name);
}

bool wacPrefabNode::removePatch(const char* name, bool)
{
    if (isRootInstance())
        return true;
    (void)removePatchBase(name);
    // removePatchBase ignores the matrix, so its flag is cleared here, for the matrix name and for
    // all patches.
    if (m_matrixPatched && (s_isAll(name) || isName(name, c_matrixField)))
    {
        m_matrixPatched = false;
        const bool nodeAncestor = m_ancestor != nullptr && (m_ancestor->kind() == WAC_PREFAB_ELEMENT_NODE ||
                                                            m_ancestor->kind() == WAC_PREFAB_ELEMENT_INSTANCE);
        m_localMatrix = !m_ancestorId.isEmpty() && nodeAncestor
                            ? static_cast<const wacPrefabNode*>(m_ancestor)->m_placementMatrix
                            : PSSG::PMatrix4::identity();
        m_stale = true;
    }
    return true;
}

bool wacPrefabNode::patchEqualsAncestor(const char* name) const
{
    if (m_ancestor == nullptr)
        return false;
    // For the matrix name alone this answers true, which leaves the decision to the comparison
    // below.
    if (!patchEqualsBase(name))
        return false;
    if (m_matrixPatched && (s_isAll(name) || isName(name, c_matrixField)))
    {
        const bool nodeAncestor =
            m_ancestor->kind() == WAC_PREFAB_ELEMENT_NODE || m_ancestor->kind() == WAC_PREFAB_ELEMENT_INSTANCE;
        if (!nodeAncestor ||
            s_matricesDiffer(m_localMatrix, static_cast<const wacPrefabNode*>(m_ancestor)->m_placementMatrix))
            return false;
    }
    return true;
}

void wacPrefabNode::capturePatches(bool)
{
    if (isRootInstance())
        return;
    // captureBase may set m_stale itself, so the state is read beforehand. The placement matrix
    // can be compared with the object only if the element was synchronised before the capture.
    const bool wasStale = m_stale;
    captureBase();
    if (wasStale || m_object == nullptr || m_objectKind != WAC_PREFAB_OBJECT_SCENEOBJECT || m_ownerNode != nullptr)
        return;
    auto* object = static_cast<PSSG::PObject*>(m_object);
    if (!object->isTypeOf(&PSSG::PNode::s_element))
        return;
    const PSSG::PMatrix4& moved = static_cast<PSSG::PNode*>(object)->getLocalMatrix();
    // An object that has not moved beyond the tolerance must not get a matrix patch, which would
    // cut it off from later moves of its ancestor.
    if (!s_matricesDiffer(moved, m_placementMatrix))
        return;
    // With the enclosing placement at 10 along x and the object moved to 15, the inverse leaves a
    // local 5, from which synchronizeMatrices arrives at 15 again.
    const auto* enclosing = static_cast<const wacPrefabNode*>(findEnclosingNode());
    // The made node is a child of the instance node: its local matrix is
    // the placement; the element keeps it relative to its enclosing element.
    if (enclosing == nullptr || enclosing->m_ownerNode != nullptr)
        setLocalMatrix(moved);
    else
        setLocalMatrix(PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(enclosing->m_placementMatrix), moved));
}

bool wacPrefabNode::takePatchFrom(const wacPrefabElement& descendant, const char* name)
{
    // Also proves that the descendant is of this element's kind, which the cast below depends on.
    if (!takePatchBase(descendant, name))
        return false;
    if (s_isAll(name) || isName(name, c_matrixField))
    {
        const auto& node = static_cast<const wacPrefabNode&>(descendant);
        // When all patches are taken, a missing matrix patch is no failure. When the matrix is
        // asked for by name, it is.
        if (node.m_matrixPatched)
            setLocalMatrix(node.m_localMatrix);
        else if (isName(name, c_matrixField))
            return false;
    }
    return true;
}

// Records the matrix as a patch. The placement matrix follows only at the next synchronisation.
void wacPrefabNode::setLocalMatrix(const PSSG::PMatrix4& matrix)
{
    m_localMatrix = matrix;
    m_matrixPatched = true;
    m_stale = true;
}

void wacPrefabNode::copyFrom(const wacPrefabElement& source)
{
    copyBase(source);
    // An element that is not a node has no matrix to offer, so the copy then keeps its own.
    if (source.kind() == WAC_PREFAB_ELEMENT_NODE || source.kind() == WAC_PREFAB_ELEMENT_INSTANCE)
    {
        const auto& node = static_cast<const wacPrefabNode&>(source);
        m_localMatrix = node.m_localMatrix;
        m_matrixPatched = node.m_matrixPatched;
    }
}

// ---- Instance -----------------------------------------------------------------------------------

wacPrefabInstance::~wacPrefabInstance()
{
    releaseAssetLink();
    // The instance owns its children; the list is released only after each of them is destroyed.
    for (uint32_t i = 0; i < m_children.size(); ++i)
        destroyChild(m_children[i]);
    m_children.destroy();
}

void wacPrefabInstance::setAncestorName(const char* name)
{
    m_ancestorName = CommonCore::tvFileName(name != nullptr ? name : "");
}

void wacPrefabInstance::clearObjects()
{
    m_object = nullptr;
    for (uint32_t i = 0; i < m_children.size(); ++i)
        m_children[i]->clearObjects();
}

bool wacPrefabInstance::bindAncestors()
{
    bool answer = true;
    const auto* ancestor = static_cast<const wacPrefabInstance*>(ancestorToPair(answer));
    if (ancestor == nullptr)
        return answer;
    // A name of its own wins; the ancestor's is adopted only while none was set.
    if (m_ancestorName.c_str() == nullptr)
        m_ancestorName = ancestor->m_ancestorName;
    return pairList(m_children, ancestor->m_children);
}

bool wacPrefabInstance::synchronize(bool recursive)
{
    // The root is read after the compilation, so that the element binds to the root the asset has
    // then. The result of compile is not looked at; an unusable root shows up in the steps below.
    if (m_asset != nullptr)
    {
        (void)m_asset->compile(false);
        m_ancestor = m_asset->getRoot();
    }
    // The element itself comes before its children, because their merge and placement build on its
    // result.
    if (!wacPrefabNode::synchronize(recursive))
        return false;
    if (!recursive)
        return true;
    // Pairing may create and destroy children, so it has to be finished before the loop below
    // walks the list.
    if (!bindAncestors())
        return false;
    bool result = true;
    for (uint32_t i = 0; i < m_children.size(); ++i)
        result = m_children[i]->synchronize(true) && result;
    return result;
}

bool wacPrefabInstance::isUpToDate(bool recursive) const
{
    // A changed asset makes the instance out of date even if the version it remembers still
    // matches.
    if (m_asset != nullptr && (m_asset->isDirty() || !m_asset->getRoot()->isUpToDate(true)))
        return false;
    if (!wacPrefabElement::isUpToDate(recursive))
        return false;
    for (uint32_t i = 0; recursive && i < m_children.size(); ++i)
        if (!m_children[i]->isUpToDate(true))
            return false;
    return true;
}

bool wacPrefabInstance::hasPatch(const char* name, bool recursive) const
{
    if (wacPrefabNode::hasPatch(name, recursive))
        return true;
    for (uint32_t i = 0; recursive && i < m_children.size(); ++i)
        if (m_children[i]->hasPatch(name, true))
            return true;
    return false;
}

bool wacPrefabInstance::removePatch(const char* name, bool recursive)
{
    (void)wacPrefabNode::removePatch(name, recursive);
    for (uint32_t i = 0; recursive && i < m_children.size(); ++i)
        (void)m_children[i]->removePatch(nullptr, true);
    return true;
}

void wacPrefabInstance::capturePatches(bool recursive)
{
    wacPrefabNode::capturePatches(recursive);
    for (uint32_t i = 0; recursive && i < m_children.size(); ++i)
        m_children[i]->capturePatches(true);
}

bool wacPrefabInstance::pushPatchesToAncestor(const char* name, bool recursive)
{
    bool result = true;
    // The children push everything they have: the name selects a field of this element and means
    // nothing for them. The call comes first in the condition, so one refusal does not stop the
    // others.
    for (uint32_t i = 0; recursive && i < m_children.size(); ++i)
        result = m_children[i]->pushPatchesToAncestor(nullptr, true) && result;
    // A top instance pushes only for its children and keeps its own patch.
    if (m_parent == nullptr)
        return result;
    return wacPrefabElement::pushPatchesToAncestor(name, false) && result;
}

bool wacPrefabInstance::dropRedundantPatches(bool recursive)
{
    for (uint32_t i = 0; recursive && i < m_children.size(); ++i)
        (void)m_children[i]->dropRedundantPatches(true);
    // A top instance keeps its own values, even those that repeat the ancestor's.
    if (m_parent == nullptr)
        return true;
    return wacPrefabElement::dropRedundantPatches(false);
}

void wacPrefabInstance::copyFrom(const wacPrefabElement& source)
{
    wacPrefabNode::copyFrom(source);
    if (source.kind() != WAC_PREFAB_ELEMENT_INSTANCE)
        return;
    const auto& instance = static_cast<const wacPrefabInstance&>(source);
    m_ancestorName = instance.m_ancestorName;
    // A child that cannot be copied is left out without a report, so the copy may have fewer
    // children than the source. The link to the asset is not taken over either.
    for (uint32_t i = 0; i < instance.m_children.size(); ++i)
        if (wacPrefabElement* child = copyChild(*instance.m_children[i]))
            m_children.push_back(child);
}

bool wacPrefabInstance::skipAncestorLevel()
{
    bool result = wacPrefabElement::skipAncestorLevel();
    // The children move up together with the instance, so that their ancestors stay inside the
    // prefab it is now bound to. They are all moved even after a failure.
    for (uint32_t i = 0; i < m_children.size(); ++i)
        result = m_children[i]->skipAncestorLevel() && result;
    return result;
}

bool wacPrefabInstance::addChild(wacPrefabElement* element)
{
    // An element that belongs to another parent is refused, as two owners would both destroy it.
    if (element == nullptr || (element->getParent() != nullptr && element->getParent() != this))
        return false;
    // Capacity doubles but starts at 8: 0 and 4 both become 8, and 8 becomes 16.
    if (m_children.size() == m_children.capacity())
        m_children.reserve(m_children.capacity() * 2 < 8 ? 8 : m_children.capacity() * 2);
    m_children.push_back(element);
    element->setParent(this);
    m_stale = true;
    return true;
}

bool wacPrefabInstance::removeChild(wacPrefabElement* element)
{
    // An inherited child cannot be removed at this level: the next pairing would find its ancestor
    // and create it again.
    if (element == nullptr || element->getAncestorId()[0] != 0)
        return false;
    for (uint32_t i = 0; i < m_children.size(); ++i)
    {
        if (m_children[i] != element)
            continue;
        // The last child takes the free place, so the order changes. The entry leaves the list
        // before the child is destroyed, and no dangling pointer remains.
        m_children[i] = m_children[m_children.size() - 1];
        m_children.pop_back();
        destroyChild(element);
        return true;
    }
    return false;
}

// ---- Entity -------------------------------------------------------------------------------------

wacPrefabEntity::~wacPrefabEntity()
{
    destroyChild(m_rootNode);
    destroyChild(m_gameActor);
    for (uint32_t i = 0; i < m_components.size(); ++i)
        destroyChild(m_components[i]);
    m_components.destroy();
}

// The entity becomes the owner and destroys the node in its destructor. Null leaves the slot
// empty.
void wacPrefabEntity::setRootNode(wacPrefabElement* element)
{
    m_rootNode = element;
    if (element != nullptr)
        element->setParent(this);
}

void wacPrefabEntity::setGameActor(wacPrefabElement* element)
{
    m_gameActor = element;
    if (element != nullptr)
        element->setParent(this);
}

void wacPrefabEntity::addComponent(wacPrefabElement* element)
{
    // Null is ignored, which lets copyFrom pass on the result of copyChild without a test.
    if (element == nullptr)
        return;
    m_components.push_back(element);
    element->setParent(this);
}

bool wacPrefabEntity::hasLightBehaviour() const
{
    // The ancestor id is compared, not the component's own id, so a component without an ancestor
    // does not count.
    for (uint32_t i = 0; i < m_components.size(); ++i)
        if (startsWithLightBehaviour(m_components[i]->getAncestorId()))
            return true;
    return false;
}

// Does for a loaded patch what s_filterEditorPatch does for a captured one. The components must
// already be in place, since they tell whether a behaviour drives the light.
void wacPrefabEntity::cleanLightIntensityPatch()
{
    if (m_tree == nullptr || !m_tree->isTypeOf(&wacPrefabLevelInstance::s_element) || m_rootNode == nullptr)
        return;
    const Prototype* patch = m_rootNode->getPatch();
    if (s_derivesFrom(patch, c_lightNodeTypeId) && hasField(patch, "intensity") && hasLightBehaviour())
        (void)m_rootNode->removePatch("intensity", true);
}

void wacPrefabEntity::clearObjects()
{
    m_object = nullptr;
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr)
            part->clearObjects();
    for (uint32_t i = 0; i < m_components.size(); ++i)
        m_components[i]->clearObjects();
}

bool wacPrefabEntity::bindAncestors()
{
    bool answer = true;
    const auto* ancestor = static_cast<const wacPrefabEntity*>(ancestorToPair(answer));
    if (ancestor == nullptr)
        return answer;
    // The slots themselves are passed, not copies, because pairing may fill them. All three steps
    // run even if an earlier one fails.
    bool result = pairSlot(m_rootNode, ancestor->m_rootNode);
    result = pairSlot(m_gameActor, ancestor->m_gameActor) && result;
    return pairList(m_components, ancestor->m_components) && result;
}

bool wacPrefabEntity::synchronize(bool recursive)
{
    // The entity is merged first, then paired and only then its parts are synchronised; pairing
    // can create parts that the loops below must also reach.
    if (!synchronizeBase())
        return false;
    if (!recursive)
        return true;
    if (!bindAncestors())
        return false;
    bool result = true;
    // The list holds copies of the two pointers, which is enough here because the slots are not
    // changed.
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr)
            result = part->synchronize(true) && result;
    for (uint32_t i = 0; i < m_components.size(); ++i)
        result = m_components[i]->synchronize(true) && result;
    return result;
}

bool wacPrefabEntity::isUpToDate(bool recursive) const
{
    if (!wacPrefabElement::isUpToDate(recursive))
        return false;
    if (!recursive)
        return true;
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr && !part->isUpToDate(true))
            return false;
    for (uint32_t i = 0; i < m_components.size(); ++i)
        if (!m_components[i]->isUpToDate(true))
            return false;
    return true;
}

bool wacPrefabEntity::hasPatch(const char* name, bool recursive) const
{
    if (hasPatchBase(name))
        return true;
    if (!recursive)
        return false;
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr && part->hasPatch(name, true))
            return true;
    for (uint32_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->hasPatch(name, true))
            return true;
    return false;
}

bool wacPrefabEntity::removePatch(const char* name, bool recursive)
{
    (void)removePatchBase(name);
    if (!recursive)
        return true;
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr)
            (void)part->removePatch(name, true);
    for (uint32_t i = 0; i < m_components.size(); ++i)
        (void)m_components[i]->removePatch(name, true);
    return true;
}

void wacPrefabEntity::capturePatches(bool recursive)
{
    captureBase();
    if (!recursive)
        return;
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr)
            part->capturePatches(true);
    for (uint32_t i = 0; i < m_components.size(); ++i)
        m_components[i]->capturePatches(true);
}

bool wacPrefabEntity::pushPatchesToAncestor(const char* name, bool recursive)
{
    bool result = true;
    if (recursive)
    {
        // Parts and components push all their patches before the entity pushes its own; the name
        // applies to the entity alone.
        for (wacPrefabElement* part : {m_rootNode, m_gameActor})
            if (part != nullptr)
                result = part->pushPatchesToAncestor(nullptr, true) && result;
        for (uint32_t i = 0; i < m_components.size(); ++i)
            result = m_components[i]->pushPatchesToAncestor(nullptr, true) && result;
    }
    return wacPrefabElement::pushPatchesToAncestor(name, false) && result;
}

bool wacPrefabEntity::dropRedundantPatches(bool recursive)
{
    if (recursive)
    {
        // The results of the parts are not used: a part whose patch still differs simply keeps it.
        for (wacPrefabElement* part : {m_rootNode, m_gameActor})
            if (part != nullptr)
                (void)part->dropRedundantPatches(true);
        for (uint32_t i = 0; i < m_components.size(); ++i)
            (void)m_components[i]->dropRedundantPatches(true);
    }
    return wacPrefabElement::dropRedundantPatches(false);
}

void wacPrefabEntity::copyFrom(const wacPrefabElement& source)
{
    copyBase(source);
    if (source.kind() != WAC_PREFAB_ELEMENT_ENTITY)
        return;
    const auto& entity = static_cast<const wacPrefabEntity&>(source);
    // An empty slot in the source is skipped, while a failed copy leaves the slot here empty.
    if (entity.m_rootNode != nullptr)
        setRootNode(copyChild(*entity.m_rootNode));
    if (entity.m_gameActor != nullptr)
        setGameActor(copyChild(*entity.m_gameActor));
    for (uint32_t i = 0; i < entity.m_components.size(); ++i)
        addComponent(copyChild(*entity.m_components[i]));
}

bool wacPrefabEntity::skipAncestorLevel()
{
    bool result = wacPrefabElement::skipAncestorLevel();
    // Every part is moved up, whatever the entity itself answered, so that the tree does not end
    // up bound to two different levels for lack of a try.
    for (wacPrefabElement* part : {m_rootNode, m_gameActor})
        if (part != nullptr)
            result = part->skipAncestorLevel() && result;
    for (uint32_t i = 0; i < m_components.size(); ++i)
        result = m_components[i]->skipAncestorLevel() && result;
    return result;
}

// ---- Component ------------------------------------------------------------------------------------

wacPrefabComponent::~wacPrefabComponent() { destroyChild(m_gameComponent); }

// Ownership passes to the component, whose destructor destroys the element.
void wacPrefabComponent::setGameComponent(wacPrefabElement* element)
{
    m_gameComponent = element;
    if (element != nullptr)
        element->setParent(this);
}

void wacPrefabComponent::clearObjects()
{
    m_object = nullptr;
    if (m_gameComponent != nullptr)
        m_gameComponent->clearObjects();
}

bool wacPrefabComponent::bindAncestors()
{
    bool answer = true;
    const auto* ancestor = static_cast<const wacPrefabComponent*>(ancestorToPair(answer));
    if (ancestor == nullptr)
        return answer;
    // The single child goes through the same slot pairing as the parts of an entity and is created
    // when only the ancestor has one.
    return pairSlot(m_gameComponent, ancestor->m_gameComponent);
}

bool wacPrefabComponent::synchronize(bool recursive)
{
    if (!synchronizeBase())
        return false;
    if (!recursive)
        return true;
    // Pairing comes before the last step because it may create the game component that is
    // synchronised there.
    if (!bindAncestors())
        return false;
    return m_gameComponent == nullptr || m_gameComponent->synchronize(true);
}

bool wacPrefabComponent::isUpToDate(bool recursive) const
{
    return wacPrefabElement::isUpToDate(recursive) &&
           (!recursive || m_gameComponent == nullptr || m_gameComponent->isUpToDate(true));
}

bool wacPrefabComponent::hasPatch(const char* name, bool recursive) const
{
    return hasPatchBase(name) || (recursive && m_gameComponent != nullptr && m_gameComponent->hasPatch(name, true));
}

bool wacPrefabComponent::removePatch(const char* name, bool recursive)
{
    (void)removePatchBase(name);
    if (recursive && m_gameComponent != nullptr)
        (void)m_gameComponent->removePatch(name, true);
    return true;
}

void wacPrefabComponent::capturePatches(bool recursive)
{
    captureBase();
    if (recursive && m_gameComponent != nullptr)
        m_gameComponent->capturePatches(true);
}

bool wacPrefabComponent::pushPatchesToAncestor(const char* name, bool recursive)
{
    bool result = true;
    // The child's outcome is kept and joined with the component's own below, so a refusal in
    // either is reported.
    if (recursive && m_gameComponent != nullptr)
        result = m_gameComponent->pushPatchesToAncestor(nullptr, true);
    return wacPrefabElement::pushPatchesToAncestor(name, false) && result;
}

bool wacPrefabComponent::dropRedundantPatches(bool recursive)
{
    if (recursive && m_gameComponent != nullptr)
        (void)m_gameComponent->dropRedundantPatches(true);
    return wacPrefabElement::dropRedundantPatches(false);
}

void wacPrefabComponent::copyFrom(const wacPrefabElement& source)
{
    copyBase(source);
    if (source.kind() == WAC_PREFAB_ELEMENT_COMPONENT)
        if (const wacPrefabElement* game = static_cast<const wacPrefabComponent&>(source).m_gameComponent)
            setGameComponent(copyChild(*game));
}

bool wacPrefabComponent::skipAncestorLevel()
{
    const bool result = wacPrefabElement::skipAncestorLevel();
    // The child's call stands before the result, so it is moved up even when the component itself
    // could not be.
    return (m_gameComponent == nullptr || m_gameComponent->skipAncestorLevel()) && result;
}

} // namespace Tarvel
