// wcoPrototype.cpp
#include "engine/world/worldcore/wcoPrototype.h"

#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "engine/world/worldcore/wcoSerialization.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <atomic>
#include <cstring>
#include <new>

using namespace CommonCore;

namespace Tarvel
{
namespace
{
// Trees read from streams come from outside; real ones are far shallower.
constexpr uint32_t c_maxDepth = 256;

// One pool for each kind of node, shared by all prototypes. A null pool makes newNode fail, so no
// node can be made before createPrototypePools has run or after destroyPrototypePools.
std::atomic<PSSG::PFreeListThreadSafe*> s_valuePool{nullptr};
std::atomic<PSSG::PFreeListThreadSafe*> s_classPool{nullptr};
std::atomic<PSSG::PFreeListThreadSafe*> s_containerPool{nullptr};

// T only supplies the block size, so a pool fits nodes of one kind. A pool that already exists is
// kept, which lets createPrototypePools be called again after a partial failure and fill in just
// the missing pools.
template <typename T>
void createPool(std::atomic<PSSG::PFreeListThreadSafe*>& pool, int32_t growth, const char* name)
{
    if (pool.load() != nullptr)
        return;
    // The free list brings its own operator new (the engine heap).
    const char* const why = "the prototype pools live until the reflection manager ends";
    PSSG::PKeptMemoryScope kept(why);
    PSSG::PFreeListThreadSafe* created = new PSSG::PFreeListThreadSafe(int32_t(sizeof(T)), growth, name, 0);
    if (created != nullptr)
        created->keepRunsFor(why);
    // Stored even when null: createPrototypePools detects a failure by finding a pool that is
    // still null.
    pool.store(created);
}

// The pointer is taken out before the delete, so a newNode that starts afterwards finds null and
// fails instead of using a deleted list. A second call deletes null, which does nothing.
void destroyPool(std::atomic<PSSG::PFreeListThreadSafe*>& pool) { delete pool.exchange(nullptr); }

// Builds the node in place in a pool block; null when the pool is missing or gives no block. The
// node refers to its type by address, as the comparison in attachEntry shows, so the type object
// must outlive the node.
template <typename T>
T* newNode(std::atomic<PSSG::PFreeListThreadSafe*>& pool, Prototype& owner, const tvQualifiedReflectedType& type,
           const tvReflectedField* field)
{
    PSSG::PFreeListThreadSafe* list = pool.load();
    void* block = list != nullptr ? list->allocate() : nullptr;
    return block != nullptr ? new (block) T(owner, type, field) : nullptr;
}

// Counterpart of newNode: because the node was built with placement new, its destructor is called
// by hand and the block then goes back to the pool. It must be the pool the node came from, and
// that pool must still exist.
template <typename T>
void deleteNode(std::atomic<PSSG::PFreeListThreadSafe*>& pool, T* node)
{
    node->~T();
    pool.load()->free(node);
}

// Only fundamental types carry a codec. For a class, a container or a missing type the answer is
// null, which the callers treat as a failed read or write.
const ValueCodec* codecOf(const tvQualifiedReflectedType& type)
{
    return type.m_type != nullptr && type.m_type->kind() == tvReflectedKindFundamental
               ? static_cast<const tvReflectedFundamentalType*>(type.m_type)->getCodec()
               : nullptr;
}

// Looks the class up by name hash and then compares addresses, so a class with the same name that
// belongs to another registry is refused.
bool isRegisteredClass(const tvReflectedTypeRegistry& registry, const tvReflectedClassType* type)
{
    return type != nullptr && findType(registry, type->getNameHash()) == type;
}

bool readU32(PSSG::PStream& in, uint32_t& value) { return in.read(&value, 4) == 4; }

// Appends length bytes to storage; offset receives where they start.
bool appendBytes(PSSG::PMemoryStream& storage, const uint8_t* bytes, uint32_t length, uint32_t& offset)
{
    if (!storage.seek(0, nullptr, PSSG::PSTREAM_SEEK_END))
        return false;
    offset = static_cast<uint32_t>(storage.getSize());
    return storage.write(bytes, length);
}

// ---- Reading object data into nodes ----------------------------------------

bool readNode(PrototypeNode& node, PSSG::PStream& in, uint32_t depth);

// Fields come base class first, then in the order of getField, and the stream must hold them in
// exactly that order. With two persistent fields in the base and three here, children 0 and 1 are
// the base's and 2 to 4 are this class's. On failure the children read so far stay in the node, so
// the caller should drop the tree.
bool readClassData(ClassPrototype& node, const tvReflectedClassType& type, PSSG::PStream& in, uint32_t depth)
{
    if (depth >= c_maxDepth)
        return false;
    if (type.getBase() != nullptr && !readClassData(node, *type.getBase(), in, depth + 1))
        return false;
    // An upper bound, since fields that are not persistent are skipped below: two children from
    // the base and three fields here reserve room for five.
    node.reserveChildren(node.getChildCount() + type.getFieldCount());
    for (uint32_t i = 0; i < type.getFieldCount(); ++i)
    {
        const tvReflectedField& field = *type.getField(i);
        if (!field.isPersistent())
            continue;
        // createChild refuses a field that already has a child, so reading into a node that was
        // filled before fails at the first repeated field.
        PrototypeNode* child = node.createChild(field);
        if (child == nullptr || !readNode(*child, in, depth + 1))
            return false;
    }
    return true;
}

// A pointer is stored as the name hash of the object's class followed by that class's fields. Hash
// 0 stands for a null pointer: nothing follows it, and the node keeps no dynamic type.
// setDynamicType refuses a class that is not derived from the pointer's declared class, so such a
// stream fails here.
bool readPointerData(ClassPrototype& node, PSSG::PStream& in, uint32_t depth)
{
    uint32_t hash = 0;
    if (!readU32(in, hash))
        return false;
    if (hash == 0)
        return true;
    tvReflectedType* found = findType(node.getOwner().getRegistry(), hash);
    const tvReflectedClassType* dynamicType = found != nullptr ? found->asClass() : nullptr;
    if (dynamicType == nullptr || !node.setDynamicType(dynamicType))
        return false;
    return readClassData(node, *dynamicType, in, depth + 1);
}

// Each kind of node has its own layout: a value is whatever its codec copies, a pointer is a class
// hash and fields, an embedded class is just fields because its type is fixed, and a container is
// a 32-bit count and its entries. The depth test ends the recursion on data nested too deeply.
bool readNode(PrototypeNode& node, PSSG::PStream& in, uint32_t depth)
{
    if (depth >= c_maxDepth)
        return false;
    switch (node.kind())
    {
    case PrototypeNodeValue:
        return node.asValue()->readFrom(in);
    case PrototypeNodeClass:
    {
        ClassPrototype& classNode = *node.asClass();
        if (classNode.isPointer())
            return readPointerData(classNode, in, depth);
        return classNode.getStaticClass() != nullptr &&
               readClassData(classNode, *classNode.getStaticClass(), in, depth + 1);
    }
    default:
    {
        ContainerPrototype& container = *node.asContainer();
        uint32_t n = 0;
        if (!readU32(in, n))
            return false;
        // The count is of entries, not of groups. In a container with two template arguments,
        // entries 0, 2 and 4 take the first type and 1, 3 and 5 the second, so three pairs are
        // stored as a count of 6.
        for (uint32_t i = 0; i < n; ++i)
        {
            PrototypeNode* entry = container.createEntry(i);
            if (entry == nullptr || !readNode(*entry, in, depth + 1))
                return false;
        }
        return true;
    }
    }
}

// ---- Writing nodes into objects ------------------------------------------------

bool writeNode(const PrototypeNode& node, void* address, const tvQualifiedReflectedType& type, void* factoryContext,
               ReflectionCreatedObjects* created, uint32_t depth);

// Writes only the fields that have a child node; the others keep what the object already holds.
// That is what lets a prototype with few fields be applied over an existing object. A failure
// stops at once and leaves the earlier fields written.
bool writeClassData(const ClassPrototype& node, void* address, void* factoryContext, ReflectionCreatedObjects* created,
                    uint32_t depth)
{
    for (uint32_t i = 0; i < node.getChildCount(); ++i)
    {
        const PrototypeNode& child = *node.getChildAt(i);
        const tvReflectedField& field = *child.getField();
        if (!writeNode(child, field.addressIn(address), field.getType(), factoryContext, created, depth + 1))
            return false;
    }
    return true;
}

// The type describes the memory at address and decides whether it is a pointer slot or the data
// itself. Pointers are handled before the switch, because they need an object created first, while
// the other kinds are written in place.
bool writeNode(const PrototypeNode& constNode, void* address, const tvQualifiedReflectedType& type,
               void* factoryContext, ReflectionCreatedObjects* created, uint32_t depth)
{
    if (depth >= c_maxDepth)
        return false;
    // The cast is only for the as... accessors; nothing below changes the node.
    PrototypeNode& node = const_cast<PrototypeNode&>(constNode);
    if (type.m_pointer)
    {
        ClassPrototype* classNode = node.asClass();
        if (classNode == nullptr)
            return false;
        void** slot = static_cast<void**>(address);
        const tvReflectedClassType* dynamicType = classNode->getDynamicType();
        if (dynamicType == nullptr)
        {
            *slot = nullptr;
            return true;
        }
        // The object is made by the factory of the dynamic class, not of the declared one. A class
        // without a factory cannot be created, which fails the whole write.
        const tvReflectedFactory* factory = dynamicType->getFactory();
        void* object = factory != nullptr ? factory->create(*dynamicType, factoryContext) : nullptr;
        if (object == nullptr)
            return false;
        // Recorded before its fields are written, so that a failure deeper down still finds this
        // object in the list that instantiate destroys.
        if (created != nullptr)
            created->add(object, *dynamicType);
        *slot = object;
        return writeClassData(*classNode, object, factoryContext, created, depth);
    }
    switch (node.kind())
    {
    case PrototypeNodeClass:
        return writeClassData(*node.asClass(), address, factoryContext, created, depth);
    case PrototypeNodeContainer:
    {
        const ContainerPrototype& container = *node.asContainer();
        const tvReflectedContainerAccessor* accessor = type.m_accessor;
        if (accessor == nullptr)
            return false;
        const tvVector<ContainerPrototype::Entry>& entries = container.getEntries();
        // Entries are sorted by index, so the last one gives the size: entries at 0, 2 and 5 make
        // a count of 6, with elements 1, 3 and 4 as gaps.
        uint32_t count = entries.size() == 0 ? 0 : entries.back().m_index + 1;
        const bool growable = !accessor->isFixedSize();
        // A growable container is reset and then filled by appending. A fixed one keeps its size
        // and the count is cut to it: with 4 elements and a count of 6, the entry at index 5 is
        // left out without an error.
        if (growable)
            accessor->reset(address, count);
        else if (count > accessor->count(address))
            count = accessor->count(address);
        uint32_t next = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            void* element = growable ? accessor->append(address) : accessor->elementAt(address, i);
            if (element == nullptr)
                return false;
            // next walks the sorted entries in step with i. With entries at 0 and 2, element 1
            // finds no match and stays as the container made it, and next still points at the
            // entry for 2.
            if (next < entries.size() && entries[next].m_index == i)
            {
                const PrototypeNode& entry = *entries[next++].m_node;
                if (!writeNode(entry, element, entry.getType(), factoryContext, created, depth + 1))
                    return false;
            }
            // Comes after the element's content is written, so the accessor is handed a finished
            // element. Gap elements are committed too; an element whose write failed is not.
            if (growable)
                accessor->commit(address, element);
        }
        return true;
    }
    default:
    {
        const PrototypeValueNode& value = *node.asValue();
        const ValueCodec* codec = codecOf(type);
        // Length 0 means that the node never received a value, so there is nothing a codec could
        // read.
        if (codec == nullptr || value.getLength() == 0)
            return false;
        // The stream covers just this value's bytes within the shared storage, so the codec is not
        // offered the value that follows. It is opened for input, which is why casting away const
        // is acceptable.
        PSSG::PMemoryStream in(const_cast<uint8_t*>(value.bytes()), value.getLength(), false, PSSG::PSTREAM_INPUT);
        return codec->read(address, type, nullptr, in);
    }
    }
}
} // namespace

// ---- Pools --------------------------------------------------------------------

PSSG::PResult createPrototypePools()
{
    createPool<PrototypeValueNode>(s_valuePool, 100, "PrototypeValueNode");
    createPool<ClassPrototype>(s_classPool, 50, "ClassPrototype");
    createPool<ContainerPrototype>(s_containerPool, 83, "ContainerPrototype");
    // On failure the pools that were made stay in place; destroyPrototypePools copes with the null
    // ones.
    const bool all =
        s_valuePool.load() != nullptr && s_classPool.load() != nullptr && s_containerPool.load() != nullptr;
    return all ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_OUT_OF_MEMORY;
}

// Every prototype must be gone before this runs, since deleteNode returns each node's block to its
// pool without testing whether the pool still exists.
void destroyPrototypePools()
{
    destroyPool(s_valuePool);
    destroyPool(s_classPool);
    destroyPool(s_containerPool);
}

// The pointer flag is tested first, so a pointer gives a class node whatever it points to. A
// missing type falls through to a value node, which has no codec and therefore fails when it is
// read.
PrototypeNodeKind prototypeKindOf(const tvQualifiedReflectedType& type)
{
    if (type.m_pointer || (type.m_type != nullptr && type.m_type->kind() == tvReflectedKindClass))
        return PrototypeNodeClass;
    if (type.m_type != nullptr && type.m_type->kind() == tvReflectedKindContainer)
        return PrototypeNodeContainer;
    return PrototypeNodeValue;
}

// The new node belongs to the owner prototype but hangs in no tree yet: the caller must attach it
// or destroy it.
PrototypeNode* createPrototypeNode(Prototype& owner, const tvQualifiedReflectedType& type,
                                   const tvReflectedField* field)
{
    switch (prototypeKindOf(type))
    {
    case PrototypeNodeClass:
        return newNode<ClassPrototype>(s_classPool, owner, type, field);
    case PrototypeNodeContainer:
        return newNode<ContainerPrototype>(s_containerPool, owner, type, field);
    default:
        return newNode<PrototypeValueNode>(s_valuePool, owner, type, field);
    }
}

// ---- Value nodes ----------------------------------------------------------------

void PrototypeValueNode::destroy() { deleteNode(s_valuePool, this); }

// Worked out afresh on each call, because the node stores an offset rather than an address: the
// buffer may move when storage grows, and compact replaces it. Do not keep the result across a
// write to the storage.
const uint8_t* PrototypeValueNode::bytes() const
{
    if (m_length == 0)
        return nullptr;
    return static_cast<const uint8_t*>(getOwner().getStorage().getBuffer()) + m_offset;
}

bool PrototypeValueNode::readFrom(PSSG::PStream& in)
{
    const ValueCodec* codec = codecOf(getType());
    PSSG::PMemoryStream& storage = getOwner().getStorage();
    if (codec == nullptr || !storage.seek(0, nullptr, PSSG::PSTREAM_SEEK_END))
        return false;
    // The new bytes go to the end and the node is only pointed at them once the codec succeeds.
    // With 40 bytes stored and 12 copied, the node gets offset 40 and length 12. Bytes it used
    // before stay behind, unused, until compact.
    const uint32_t offset = static_cast<uint32_t>(storage.getSize());
    uint32_t length = 0;
    if (!codec->copy(storage, in, getType(), length))
        return false;
    set(length, offset);
    return true;
}

bool PrototypeValueNode::copyFrom(const PrototypeValueNode& other)
{
    // An empty source is refused rather than copied as empty, and the types must match by name
    // hash because the bytes are meaningful only to the codec of their own type.
    if (other.m_length == 0 || other.getType().m_type == nullptr || getType().m_type == nullptr ||
        other.getType().m_type->getNameHash() != getType().m_type->getNameHash())
        return false;
    // other may live in this very storage: copy its bytes out first.
    tvVector<uint8_t> copy;
    copy.resize(other.m_length);
    std::memcpy(copy.data(), other.bytes(), other.m_length);
    uint32_t offset = 0;
    if (!appendBytes(getOwner().getStorage(), copy.data(), other.m_length, offset))
        return false;
    set(other.m_length, offset);
    return true;
}

// Compares the stored bytes, not the types, so it is meant for nodes of the same field or element.
// Two nodes without a value count as equal.
bool PrototypeValueNode::equals(const PrototypeValueNode& other) const
{
    return m_length == other.m_length && (m_length == 0 || std::memcmp(bytes(), other.bytes(), m_length) == 0);
}

// An empty value cannot be cloned, and that makes the deep clone of any tree containing it fail.
// The registries must be the same, because the copy goes on using the source's type and field
// objects. A value has no children, so the deep flag is ignored.
PrototypeNode* PrototypeValueNode::clone(Prototype& target, bool) const
{
    if (&target.getRegistry() != &getOwner().getRegistry() || m_length == 0)
        return nullptr;
    auto* copy = newNode<PrototypeValueNode>(s_valuePool, target, getType(), getField());
    if (copy == nullptr)
        return nullptr;
    uint32_t offset = 0;
    if (!appendBytes(target.getStorage(), bytes(), m_length, offset))
    {
        copy->destroy();
        return nullptr;
    }
    copy->set(m_length, offset);
    return copy;
}

// Reads from the owner's current storage and writes to the new one, then switches the offset. From
// here until compact swaps the storages, the offset refers to a block that the owner does not use
// yet, so bytes must not be called on this node in between.
bool PrototypeValueNode::repack(PSSG::PMemoryStream& storage)
{
    if (m_length == 0)
        return true;
    uint32_t offset = 0;
    if (!appendBytes(storage, bytes(), m_length, offset))
        return false;
    m_offset = offset;
    return true;
}

// ---- Class nodes ------------------------------------------------------------------

void ClassPrototype::destroy()
{
    // The children go first, as this node holds the only list of them and is itself destroyed by
    // the next line.
    clearChildren();
    deleteNode(s_classPool, this);
}

const tvReflectedClassType* ClassPrototype::getStaticClass() const
{
    return getType().m_type != nullptr ? getType().m_type->asClass() : nullptr;
}

// For a pointer without a dynamic type this gives the declared class, although there is no object
// to hold fields. acceptsField tests for that case separately.
const tvReflectedClassType* ClassPrototype::effectiveClass() const
{
    return m_dynamicType != nullptr ? m_dynamicType : getStaticClass();
}

// Only a pointer can change its class. The checks come before anything is touched, so a refused
// type leaves the node as it was. An accepted one drops all children, even when it equals the
// current type, and null turns the node into a null pointer.
bool ClassPrototype::setDynamicType(const tvReflectedClassType* type)
{
    if (!isPointer())
        return false;
    if (type != nullptr && (!isRegisteredClass(getOwner().getRegistry(), type) || getStaticClass() == nullptr ||
                            !type->isKindOf(getStaticClass())))
        return false;
    clearChildren();
    m_dynamicType = type;
    return true;
}

bool ClassPrototype::setDynamicTypeByHash(uint32_t hash)
{
    tvReflectedType* found = findType(getOwner().getRegistry(), hash);
    return setDynamicType(found != nullptr ? found->asClass() : nullptr);
}

void ClassPrototype::clearChildren()
{
    for (PrototypeNode* child : m_children)
        child->destroy();
    m_children.clear();
}

// Accepts a field that is persistent, belongs to the node's class or one of its bases, and has no
// child yet. A null pointer accepts none, so its dynamic type must be set before children are
// added. Fields are compared by address, not by name.
bool ClassPrototype::acceptsField(const tvReflectedField& field) const
{
    const tvReflectedClassType* type = effectiveClass();
    if (type == nullptr || !field.isPersistent() || (isPointer() && m_dynamicType == nullptr))
        return false;
    if (field.getOwner() == nullptr || !type->isKindOf(field.getOwner()))
        return false;
    for (const PrototypeNode* child : m_children)
    {
        if (child->getField() == &field)
            return false;
    }
    return true;
}

// The new child is owned by this node, and the returned pointer is only for use. Null means either
// that the field was refused or that no node could be allocated.
PrototypeNode* ClassPrototype::createChild(const tvReflectedField& field)
{
    if (!acceptsField(field))
        return nullptr;
    PrototypeNode* child = createPrototypeNode(getOwner(), field.getType(), &field);
    if (child != nullptr)
        m_children.push_back(child);
    return child;
}

PrototypeNode* ClassPrototype::createChild(const char* fieldName)
{
    const tvReflectedClassType* type = effectiveClass();
    const tvReflectedField* field = type != nullptr ? type->findField(fieldName, true) : nullptr;
    return field != nullptr ? createChild(*field) : nullptr;
}

// The kind is checked before anything is created, so asking for the wrong kind leaves no stray
// child behind.
PrototypeNode* ClassPrototype::createTyped(const char* fieldName, PrototypeNodeKind kind)
{
    const tvReflectedClassType* type = effectiveClass();
    const tvReflectedField* field = type != nullptr ? type->findField(fieldName, true) : nullptr;
    if (field == nullptr || prototypeKindOf(field->getType()) != kind)
        return nullptr;
    return createChild(*field);
}

PrototypeValueNode* ClassPrototype::createValue(const char* fieldName)
{
    PrototypeNode* node = createTyped(fieldName, PrototypeNodeValue);
    return node != nullptr ? node->asValue() : nullptr;
}

ClassPrototype* ClassPrototype::createClass(const char* fieldName)
{
    PrototypeNode* node = createTyped(fieldName, PrototypeNodeClass);
    return node != nullptr ? node->asClass() : nullptr;
}

ContainerPrototype* ClassPrototype::createContainer(const char* fieldName)
{
    PrototypeNode* node = createTyped(fieldName, PrototypeNodeContainer);
    return node != nullptr ? node->asContainer() : nullptr;
}

// Searches by name in the order in which children were attached, and the first match wins. A null
// name finds nothing.
PrototypeNode* ClassPrototype::getChild(const char* fieldName) const
{
    if (fieldName == nullptr)
        return nullptr;
    for (PrototypeNode* child : m_children)
    {
        if (std::strcmp(child->getField()->getName(), fieldName) == 0)
            return child;
    }
    return nullptr;
}

PrototypeValueNode* ClassPrototype::getValue(const char* fieldName) const
{
    PrototypeNode* node = getChild(fieldName);
    return node != nullptr ? node->asValue() : nullptr;
}

ClassPrototype* ClassPrototype::getClass(const char* fieldName) const
{
    PrototypeNode* node = getChild(fieldName);
    return node != nullptr ? node->asClass() : nullptr;
}

ContainerPrototype* ClassPrototype::getContainer(const char* fieldName) const
{
    PrototypeNode* node = getChild(fieldName);
    return node != nullptr ? node->asContainer() : nullptr;
}

// If the field is of another kind, createValue refuses it as well and the result is null; an
// existing child is not replaced.
PrototypeValueNode* ClassPrototype::getOrCreateValue(const char* fieldName)
{
    PrototypeValueNode* node = getValue(fieldName);
    return node != nullptr ? node : createValue(fieldName);
}

ClassPrototype* ClassPrototype::getOrCreateClass(const char* fieldName)
{
    ClassPrototype* node = getClass(fieldName);
    return node != nullptr ? node : createClass(fieldName);
}

ContainerPrototype* ClassPrototype::getOrCreateContainer(const char* fieldName)
{
    ContainerPrototype* node = getContainer(fieldName);
    return node != nullptr ? node : createContainer(fieldName);
}

// A removed field no longer takes part in writing, so an object made or changed afterwards keeps
// its own value there. The value's bytes stay in storage until compact.
bool ClassPrototype::removeChild(const char* fieldName)
{
    for (uint32_t i = 0; i < m_children.size(); ++i)
    {
        if (fieldName != nullptr && std::strcmp(m_children[i]->getField()->getName(), fieldName) == 0)
        {
            m_children[i]->destroy();
            m_children.remove(i);
            return true;
        }
    }
    return false;
}

// On success this node takes over the child; on failure it still belongs to the caller, who must
// destroy it. Both must have the same owner prototype, because a child's value bytes are looked up
// in its owner's storage.
bool ClassPrototype::attachChild(PrototypeNode* child)
{
    if (child == nullptr || child->getField() == nullptr || &child->getOwner() != &getOwner() ||
        !acceptsField(*child->getField()))
        return false;
    m_children.push_back(child);
    return true;
}

PrototypeNode* ClassPrototype::clone(Prototype& target, bool deep) const
{
    if (&target.getRegistry() != &getOwner().getRegistry())
        return nullptr;
    // The root's type is a member of its prototype, so a cloned root must refer to the target's
    // own copy; the source's would vanish with the source. Types of other nodes come from the
    // reflection data and can be shared.
    const bool isRoot = getOwner().getRoot() == this;
    auto* copy = newNode<ClassPrototype>(s_classPool, target, isRoot ? target.getRootType() : getType(), getField());
    if (copy == nullptr)
        return nullptr;
    // Set before any child is attached, since a pointer without a dynamic type accepts no fields.
    // A shallow copy ends here with its class known and no children, which is the form materialise
    // uses for the nodes leading to a difference.
    copy->m_dynamicType = m_dynamicType;
    if (!deep)
        return copy;
    copy->reserveChildren(m_children.size());
    for (const PrototypeNode* child : m_children)
    {
        PrototypeNode* childCopy = child->clone(target, true);
        if (childCopy == nullptr || !copy->attachChild(childCopy))
        {
            // A child that could not be attached is not yet in the copy's list, so it is destroyed
            // separately; the copy then takes the earlier children with it.
            if (childCopy != nullptr)
                childCopy->destroy();
            copy->destroy();
            return nullptr;
        }
    }
    return copy;
}

bool ClassPrototype::repack(PSSG::PMemoryStream& storage)
{
    for (PrototypeNode* child : m_children)
    {
        if (!child->repack(storage))
            return false;
    }
    return true;
}

// ---- Container nodes ---------------------------------------------------------------

void ContainerPrototype::destroy()
{
    clearEntries();
    deleteNode(s_containerPool, this);
}

// The template arguments repeat over the entries. With two arguments, index 4 gives the first type
// and index 5 the second; with one, every index gives the same type. Null when the container type
// has no arguments.
const tvQualifiedReflectedType* ContainerPrototype::elementType(uint32_t index) const
{
    const uint32_t arguments = getType().m_templateArguments.size();
    return arguments != 0 ? &getType().m_templateArguments[index % arguments] : nullptr;
}

// Gives the position of the first entry whose index is not below the one asked for, or the size
// when there is none. For entries 0, 2 and 5, asking for 3 tests position 1 (2, too low), then
// position 2 (5), and returns 2, which is also where an entry 3 would be inserted.
uint32_t ContainerPrototype::lowerBound(uint32_t index) const
{
    uint32_t low = 0;
    uint32_t high = m_entries.size();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (m_entries[middle].m_index < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

PrototypeNode* ContainerPrototype::getEntry(uint32_t index) const
{
    const uint32_t position = lowerBound(index);
    return position < m_entries.size() && m_entries[position].m_index == index ? m_entries[position].m_node : nullptr;
}

bool ContainerPrototype::attachEntry(uint32_t index, PrototypeNode* node)
{
    // The type is compared by address, so the node must have been made from this container type's
    // own template argument. An equal type held elsewhere is refused.
    if (node == nullptr || &node->getOwner() != &getOwner() || &node->getType() != elementType(index))
        return false;
    const uint32_t position = lowerBound(index);
    if (position < m_entries.size() && m_entries[position].m_index == index)
        return false;
    // Inserting at this position keeps the entries sorted and unique. lowerBound, the element
    // count in writeNode and the paired walk in PrototypeDiff all rely on that order.
    m_entries.insert(position, Entry{index, node});
    return true;
}

PrototypeNode* ContainerPrototype::createEntry(uint32_t index)
{
    const tvQualifiedReflectedType* type = elementType(index);
    if (type == nullptr || getEntry(index) != nullptr)
        return nullptr;
    PrototypeNode* node = createPrototypeNode(getOwner(), *type, nullptr);
    if (node != nullptr && !attachEntry(index, node))
    {
        node->destroy();
        return nullptr;
    }
    return node;
}

// The kind allowed depends on the index. In a container with value keys and class elements, a
// class entry is refused at index 4 and accepted at index 5.
PrototypeNode* ContainerPrototype::createTypedEntry(uint32_t index, PrototypeNodeKind kind)
{
    const tvQualifiedReflectedType* type = elementType(index);
    return type != nullptr && prototypeKindOf(*type) == kind ? createEntry(index) : nullptr;
}

PrototypeValueNode* ContainerPrototype::createValueEntry(uint32_t index)
{
    PrototypeNode* node = createTypedEntry(index, PrototypeNodeValue);
    return node != nullptr ? node->asValue() : nullptr;
}

ClassPrototype* ContainerPrototype::createClassEntry(uint32_t index)
{
    PrototypeNode* node = createTypedEntry(index, PrototypeNodeClass);
    return node != nullptr ? node->asClass() : nullptr;
}

ContainerPrototype* ContainerPrototype::createContainerEntry(uint32_t index)
{
    PrototypeNode* node = createTypedEntry(index, PrototypeNodeContainer);
    return node != nullptr ? node->asContainer() : nullptr;
}

PrototypeValueNode* ContainerPrototype::getValueEntry(uint32_t index) const
{
    PrototypeNode* node = getEntry(index);
    return node != nullptr ? node->asValue() : nullptr;
}

ClassPrototype* ContainerPrototype::getClassEntry(uint32_t index) const
{
    PrototypeNode* node = getEntry(index);
    return node != nullptr ? node->asClass() : nullptr;
}

ContainerPrototype* ContainerPrototype::getContainerEntry(uint32_t index) const
{
    PrototypeNode* node = getEntry(index);
    return node != nullptr ? node->asContainer() : nullptr;
}

PrototypeValueNode* ContainerPrototype::getOrCreateValueEntry(uint32_t index)
{
    PrototypeValueNode* node = getValueEntry(index);
    return node != nullptr ? node : createValueEntry(index);
}

ClassPrototype* ContainerPrototype::getOrCreateClassEntry(uint32_t index)
{
    ClassPrototype* node = getClassEntry(index);
    return node != nullptr ? node : createClassEntry(index);
}

ContainerPrototype* ContainerPrototype::getOrCreateContainerEntry(uint32_t index)
{
    ContainerPrototype* node = getContainerEntry(index);
    return node != nullptr ? node : createContainerEntry(index);
}

// Leaves a gap instead of moving later entries down. Removing 1 from entries 0, 1 and 2 leaves 0
// and 2, so a growable container is still written with three elements.
bool ContainerPrototype::removeEntry(uint32_t index)
{
    const uint32_t position = lowerBound(index);
    if (position >= m_entries.size() || m_entries[position].m_index != index)
        return false;
    m_entries[position].m_node->destroy();
    m_entries.remove(position);
    return true;
}

bool ContainerPrototype::removeGroup(uint32_t index)
{
    const uint32_t arguments = getType().m_templateArguments.size();
    if (arguments == 0)
        return false;
    // Rounds down to the start of the group: with two arguments, index 5 gives 4, and entries 4
    // and 5 are removed together so that the types of the others still line up.
    const uint32_t first = index - index % arguments;
    bool removed = false;
    // removeEntry stands first in the expression so that it runs for each index; the other way
    // round, the first success would skip the rest.
    for (uint32_t i = first; i < first + arguments; ++i)
        removed = removeEntry(i) || removed;
    return removed;
}

void ContainerPrototype::clearEntries()
{
    for (Entry& entry : m_entries)
        entry.m_node->destroy();
    m_entries.clear();
}

// A shallow copy is an empty container of the same type. Entries keep their indices in a deep
// copy, gaps included.
PrototypeNode* ContainerPrototype::clone(Prototype& target, bool deep) const
{
    if (&target.getRegistry() != &getOwner().getRegistry())
        return nullptr;
    auto* copy = newNode<ContainerPrototype>(s_containerPool, target, getType(), getField());
    if (copy == nullptr || !deep)
        return copy;
    for (const Entry& entry : m_entries)
    {
        PrototypeNode* entryCopy = entry.m_node->clone(target, true);
        if (entryCopy == nullptr || !copy->attachEntry(entry.m_index, entryCopy))
        {
            if (entryCopy != nullptr)
                entryCopy->destroy();
            copy->destroy();
            return nullptr;
        }
    }
    return copy;
}

bool ContainerPrototype::repack(PSSG::PMemoryStream& storage)
{
    for (Entry& entry : m_entries)
    {
        if (!entry.m_node->repack(storage))
            return false;
    }
    return true;
}

// ---- Prototypes ------------------------------------------------------------------------

Prototype::Prototype(const tvReflectedTypeRegistry& registry, const tvReflectedClassType& type)
    : m_registry(&registry), m_class(&type),
      m_storage(tvMakeUnique<PSSG::PMemoryStream>(uint64_t(256), int32_t(PSSG::PSTREAM_OUTPUT)))
{
    // The root is typed as a pointer to the class, so it can hold a derived class as its dynamic
    // type, and writeNode creates the object through a factory as for any other pointer.
    m_rootType.m_type = const_cast<tvReflectedClassType*>(&type);
    m_rootType.m_pointer = true;
}

Prototype::~Prototype() { destroyRoot(); }

void Prototype::destroyRoot()
{
    if (m_root != nullptr)
        m_root->destroy();
    m_root = nullptr;
}

// A prototype has at most one root, so a second call fails. Without a class the root stands for a
// null pointer and accepts no fields until a dynamic type is set.
ClassPrototype* Prototype::createRoot(const tvReflectedClassType* dynamicClass)
{
    if (m_root != nullptr)
        return nullptr;
    if (dynamicClass != nullptr && (!isRegisteredClass(*m_registry, dynamicClass) || !dynamicClass->isKindOf(m_class)))
        return nullptr;
    ClassPrototype* root = newNode<ClassPrototype>(s_classPool, *this, m_rootType, nullptr);
    if (root == nullptr)
        return nullptr;
    m_root = root;
    if (dynamicClass != nullptr && !root->setDynamicType(dynamicClass))
    {
        destroyRoot();
        return nullptr;
    }
    return root;
}

// Takes ownership of a root that was created for this very prototype, as its values live in this
// storage. On failure the caller still owns it.
bool Prototype::adoptRoot(ClassPrototype* root)
{
    if (m_root != nullptr || root == nullptr || &root->getOwner() != this)
        return false;
    m_root = root;
    return true;
}

tvUniquePtr<Prototype> Prototype::clone() const
{
    auto copy = tvMakeUnique<Prototype>(*m_registry, *m_class);
    if (m_root == nullptr)
        return copy;
    PrototypeNode* root = m_root->clone(*copy, true);
    if (root == nullptr)
        return nullptr;
    copy->m_root = root->asClass();
    return copy;
}

bool Prototype::compact()
{
    // Nodes read their old bytes while writing into the new block, so the old
    // block stays until every node has moved.
    auto fresh = tvMakeUnique<PSSG::PMemoryStream>(m_storage->getSize() > 0 ? m_storage->getSize() : uint64_t(16),
                                                   int32_t(PSSG::PSTREAM_OUTPUT));
    if (m_root != nullptr && !m_root->repack(*fresh))
        return false;
    // From here the offsets written by repack match the storage again. Only bytes that nodes still
    // use were copied: a 12-byte value read three times leaves 36 bytes in storage, and 12 after
    // this swap.
    m_storage = static_cast<tvUniquePtr<PSSG::PMemoryStream>&&>(fresh);
    return true;
}

bool Prototype::readObjectData(PSSG::PStream& in)
{
    // Without a root the stream starts with the class hash, which sets the root's dynamic type.
    // With a typed root it holds only the fields, and with a root that is a null pointer nothing
    // is read at all.
    if (m_root == nullptr)
    {
        ClassPrototype* root = createRoot(nullptr);
        return root != nullptr && readNode(*root, in, 0);
    }
    if (m_root->getDynamicType() == nullptr)
        return true;
    return readClassData(*m_root, *m_root->getDynamicType(), in, 1);
}

tvUniquePtr<Prototype> Prototype::fromObject(void* object, const tvReflectedClassType& type)
{
    if (type.getRegistry() == nullptr)
        return nullptr;
    PSSG::PMemoryStream data(256, PSSG::PSTREAM_OUTPUT);
    // The object is written to memory in the binary form and read back into nodes, so the layout
    // made by the writer and the one expected by readNode must change together.
    BinaryReflectionWriter writer(data);
    if (!walkObject(writer, object, type))
        return nullptr;
    PSSG::PMemoryStream in(data.getBuffer(), data.getSize(), false, PSSG::PSTREAM_INPUT);
    auto prototype = tvMakeUnique<Prototype>(*type.getRegistry(), type);
    if (!prototype->readObjectData(in))
        return nullptr;
    return prototype;
}

bool Prototype::instantiate(void* factoryContext, void** result) const
{
    *result = nullptr;
    if (m_root == nullptr)
        return false;
    // A write that fails half-way gives back the root and everything made
    // below it, owned by the root or not.
    ReflectionCreatedObjects created;
    // result serves as the pointer slot that the root's type describes. A root without a dynamic
    // type therefore succeeds and leaves null in it, so callers must test the pointer as well as
    // the return value.
    if (writeNode(*m_root, result, m_rootType, factoryContext, &created, 0))
    {
        // The objects now belong to the caller, so the record lets go of them.
        created.forget();
        return true;
    }
    *result = nullptr;
    created.destroyAll();
    return false;
}

bool Prototype::instantiateChecked(void* factoryContext, void** result, uint32_t classHash) const
{
    *result = nullptr;
    tvReflectedType* found = findType(*m_registry, classHash);
    const tvReflectedClassType* wanted = found != nullptr ? found->asClass() : nullptr;
    // The check uses the class that the prototype was declared with, not the root's dynamic type,
    // which may be a class derived from it.
    if (m_root == nullptr || wanted == nullptr || !m_class->isKindOf(wanted))
        return false;
    return instantiate(factoryContext, result);
}

bool Prototype::applyTo(void* factoryContext, void* object, const tvReflectedClassType& type,
                        ReflectionCreatedObjects* created) const
{
    // The type must be exactly the root's dynamic type; a base or derived class is refused.
    // Objects created for pointer fields go into created when it is given, and a failure leaves
    // the fields written so far in the object.
    if (m_root == nullptr || m_root->getDynamicType() != &type || object == nullptr)
        return false;
    return writeClassData(*m_root, object, factoryContext, created, 0);
}

// ---- Differences -------------------------------------------------------------------------

tvUniquePtr<Prototype> PrototypeDiff::compute()
{
    ClassPrototype* rootA = m_a.getRoot();
    ClassPrototype* rootB = m_b.getRoot();
    if (&m_a.getRegistry() != &m_b.getRegistry() || rootA == nullptr || rootB == nullptr ||
        rootA->getDynamicType() == nullptr || rootB->getDynamicType() == nullptr)
        return nullptr;
    auto result = tvMakeUnique<Prototype>(m_a.getRegistry(), m_a.type());
    m_result = result.get();
    m_path.clear();
    // The path runs from the root to the node being compared, each step paired with its copy in
    // the result, null until one is needed. Copies are made only when a difference turns up, so
    // two equal trees give a prototype without a root, which PrototypePatch::apply accepts as
    // nothing to do.
    m_path.push_back({rootA, nullptr, 0});
    const bool ok = compare(*rootA, *rootB, m_a.getRootType(), 0);
    m_path.clear();
    m_result = nullptr;
    if (!ok)
        return nullptr;
    return result;
}

// Walks only the children of a: a field missing from b counts as a difference, while one found
// only in b is not recorded. The result thus holds a's values, ready to be merged into b.
bool PrototypeDiff::compareClassData(ClassPrototype& a, ClassPrototype& b, uint32_t depth)
{
    for (uint32_t i = 0; i < a.getChildCount(); ++i)
    {
        PrototypeNode& child = *a.getChildAt(i);
        // Pushed before the comparison, because materialise copies the last node of the path.
        m_path.push_back({&child, nullptr, i});
        PrototypeNode* other = b.getChild(child.getField()->getName());
        const bool ok = other != nullptr ? compare(child, *other, child.getType(), depth + 1) : materialise();
        m_path.pop_back();
        if (!ok)
            return false;
    }
    return true;
}

bool PrototypeDiff::compare(PrototypeNode& a, PrototypeNode& b, const tvQualifiedReflectedType& type, uint32_t depth)
{
    // Nesting that is too deep is an error and makes compute return null; two nodes of different
    // kinds are an ordinary difference.
    if (depth >= c_maxDepth || a.kind() != b.kind())
        return depth < c_maxDepth && materialise();
    if (type.m_pointer)
    {
        ClassPrototype& classA = *a.asClass();
        ClassPrototype& classB = *b.asClass();
        if (classA.getDynamicType() != classB.getDynamicType())
            return materialise();
        return classA.getDynamicType() == nullptr || compareClassData(classA, classB, depth);
    }
    switch (a.kind())
    {
    case PrototypeNodeClass:
        return compareClassData(*a.asClass(), *b.asClass(), depth);
    case PrototypeNodeContainer:
    {
        const tvVector<ContainerPrototype::Entry>& entriesA = a.asContainer()->getEntries();
        const tvVector<ContainerPrototype::Entry>& entriesB = b.asContainer()->getEntries();
        uint32_t j = 0;
        for (const ContainerPrototype::Entry& entry : entriesA)
        {
            // Both lists are sorted, so j only moves forward. With entries 0 and 2 in a and 0, 1
            // and 2 in b, b's entry 1 is passed over without being recorded, and the entries at 2
            // are compared with each other.
            while (j < entriesB.size() && entriesB[j].m_index < entry.m_index)
                ++j;
            m_path.push_back({entry.m_node, nullptr, entry.m_index});
            const bool both = j < entriesB.size() && entriesB[j].m_index == entry.m_index;
            const bool ok =
                both ? compare(*entry.m_node, *entriesB[j].m_node, entry.m_node->getType(), depth + 1) : materialise();
            m_path.pop_back();
            if (!ok)
                return false;
        }
        return true;
    }
    default:
        return a.asValue()->equals(*b.asValue()) || materialise();
    }
}

bool PrototypeDiff::materialise()
{
    uint32_t first = 0;
    // Copies exist from the root down to some point, so the search stops at the first step without
    // one. After one difference in a class, a second field of the same class finds the root and
    // the class copied, and only the field is added.
    while (first < m_path.size() && m_path[first].m_result != nullptr)
        ++first;
    if (first == m_path.size())
        return true;
    if (first == 0)
    {
        ClassPrototype* root = m_result->createRoot(m_a.getRoot()->getDynamicType());
        if (root == nullptr)
            return false;
        m_path[0].m_result = root;
        first = 1;
    }
    for (uint32_t i = first; i < m_path.size(); ++i)
    {
        // The last node is where the trees differ and is cloned with everything below it. The
        // nodes above it are only links to it and are cloned without children, so that equal
        // siblings stay out of the result.
        const bool last = i + 1 == m_path.size();
        PrototypeNode* node = m_path[i].m_node->clone(*m_result, last);
        if (node == nullptr)
            return false;
        PrototypeNode& parent = *m_path[i - 1].m_result;
        const bool attached =
            parent.kind() == PrototypeNodeClass
                ? parent.asClass()->attachChild(node)
                : parent.kind() == PrototypeNodeContainer && parent.asContainer()->attachEntry(m_path[i].m_index, node);
        if (!attached)
        {
            node->destroy();
            return false;
        }
        m_path[i].m_result = node;
    }
    return true;
}

// ---- Patches -----------------------------------------------------------------------------

bool PrototypePatch::apply()
{
    if (&m_target.getRegistry() != &m_difference.getRegistry() || m_target.getRoot() == nullptr)
        return false;
    // A difference without a root means that compute found the trees equal.
    if (m_difference.getRoot() == nullptr)
        return true;
    return merge(*m_target.getRoot(), *m_difference.getRoot(), 0);
}

// Values are copied into the target's own storage, so the difference can be destroyed afterwards.
// There is no undo: a failure part of the way leaves the target with the changes made until then.
bool PrototypePatch::merge(PrototypeNode& target, PrototypeNode& difference, uint32_t depth)
{
    if (depth >= c_maxDepth || target.kind() != difference.kind())
        return false;
    switch (difference.kind())
    {
    case PrototypeNodeClass:
    {
        ClassPrototype& t = *target.asClass();
        ClassPrototype& d = *difference.asClass();
        if (d.isPointer())
        {
            // Called only when the classes differ, because setDynamicType drops all children. With
            // equal classes the target keeps the fields that the difference does not mention.
            if (d.getDynamicType() != t.getDynamicType() && !t.setDynamicType(d.getDynamicType()))
                return false;
            // The difference asks for a null pointer here, which has no fields to merge.
            if (d.getDynamicType() == nullptr)
                return true;
        }
        t.reserveChildren(t.getChildCount() + d.getChildCount());
        for (uint32_t i = 0; i < d.getChildCount(); ++i)
        {
            PrototypeNode& child = *d.getChildAt(i);
            PrototypeNode* own = t.getChild(child.getField()->getName());
            if (own == nullptr)
                own = t.createChild(*child.getField());
            if (own == nullptr || !merge(*own, child, depth + 1))
                return false;
        }
        return true;
    }
    case PrototypeNodeContainer:
    {
        ContainerPrototype& t = *target.asContainer();
        // Entries are added or merged by index and not removed, so an entry that only the target
        // has survives the patch.
        for (const ContainerPrototype::Entry& entry : difference.asContainer()->getEntries())
        {
            PrototypeNode* own = t.getEntry(entry.m_index);
            if (own == nullptr)
                own = t.createEntry(entry.m_index);
            if (own == nullptr || !merge(*own, *entry.m_node, depth + 1))
                return false;
        }
        return true;
    }
    default:
        // Fails when the difference holds no value or the types do not match, and that ends the
        // whole patch.
        return target.asValue()->copyFrom(*difference.asValue());
    }
}
} // namespace Tarvel
