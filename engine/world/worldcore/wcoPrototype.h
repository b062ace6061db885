// wcoPrototype.h
// Prototypes: detached, editable pictures of the persistent values of one
// reflected object, as a tree of nodes whose values are kept in their binary
// form in one storage block per prototype. They are built from objects,
// edited, compared (a difference keeps what one has that another lacks or
// holds differently), patched, cloned and turned into objects. Nodes come
// from three process-wide pools that must exist (createPrototypePools) while
// any prototype lives; a prototype serves one thread at a time.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvUniquePtr.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace Tarvel
{
using CommonCore::tvQualifiedReflectedType;
using CommonCore::tvReflectedClassType;
using CommonCore::tvReflectedField;
using CommonCore::tvReflectedTypeRegistry;

class Prototype;
class ClassPrototype;
class ContainerPrototype;
class PrototypeValueNode;
class ReflectionCreatedObjects;

// Creates the node pools that do not exist yet: 0 when all three exist
// afterwards, else 13 (out of memory).
TV_EXPORT PSSG::PResult createPrototypePools();
// Destroys the three pools; no prototype may be alive.
TV_EXPORT void destroyPrototypePools();

enum PrototypeNodeKind : uint32_t
{
    PrototypeNodeValue = 0,
    PrototypeNodeClass = 1,
    PrototypeNodeContainer = 2,
};

class PrototypeNode
{
public:
    // Destroys the children or entries, then returns the node to its pool.
    virtual void destroy() = 0;
    // A copy of this node in target (same registry): with deep, of its whole
    // subtree. Null on failure (nothing is left in target then).
    virtual PrototypeNode* clone(Prototype& target, bool deep) const = 0;
    // Appends this subtree's values to storage and points the nodes there.
    virtual bool repack(PSSG::PMemoryStream& storage) = 0;
    virtual PrototypeNodeKind kind() const = 0;

    Prototype& getOwner() const { return *m_owner; }
    const tvQualifiedReflectedType& getType() const { return *m_type; }
    // The field this node fills in its parent class node; null for the root
    // and container entries.
    const tvReflectedField* getField() const { return m_field; }

    // This node as its kind; null for another kind.
    ClassPrototype* asClass();
    ContainerPrototype* asContainer();
    PrototypeValueNode* asValue();

protected:
    PrototypeNode(Prototype& owner, const tvQualifiedReflectedType& type, const tvReflectedField* field)
        : m_owner(&owner), m_type(&type), m_field(field)
    {
    }
    ~PrototypeNode() = default;

private:
    friend class ClassPrototype;
    Prototype* m_owner;
    const tvQualifiedReflectedType* m_type; // owned elsewhere (field, argument, root)
    const tvReflectedField* m_field;
};

// The node kind that holds a value of qualified type type.
TV_EXPORT PrototypeNodeKind prototypeKindOf(const tvQualifiedReflectedType& type);
// A new node of the kind type needs, owned by owner's tree once attached;
// null without pools or memory.
TV_EXPORT PrototypeNode* createPrototypeNode(Prototype& owner, const tvQualifiedReflectedType& type,
                                             const tvReflectedField* field);

class PrototypeValueNode final : public PrototypeNode
{
public:
    PrototypeValueNode(Prototype& owner, const tvQualifiedReflectedType& type, const tvReflectedField* field)
        : PrototypeNode(owner, type, field)
    {
    }

    void destroy() override;
    PrototypeNode* clone(Prototype& target, bool deep) const override;
    bool repack(PSSG::PMemoryStream& storage) override;
    PrototypeNodeKind kind() const override { return PrototypeNodeValue; }

    // Appends one encoded value from in (the type's codec copy) to the
    // storage and points the node at it.
    TV_EXPORT bool readFrom(PSSG::PStream& in);
    // Copies other's bytes (other must hold a value of the same type hash).
    TV_EXPORT bool copyFrom(const PrototypeValueNode& other);
    void set(uint32_t length, uint32_t offset)
    {
        m_length = length;
        m_offset = offset;
    }
    // Same length and, for a value, the same bytes.
    TV_EXPORT bool equals(const PrototypeValueNode& other) const;
    // 0: no value yet.
    uint32_t getLength() const { return m_length; }
    uint32_t getOffset() const { return m_offset; }
    // The value's bytes in the owner's storage; null without a value.
    TV_EXPORT const uint8_t* bytes() const;

private:
    uint32_t m_length = 0;
    uint32_t m_offset = 0;
};

class ClassPrototype final : public PrototypeNode
{
public:
    ClassPrototype(Prototype& owner, const tvQualifiedReflectedType& type, const tvReflectedField* field)
        : PrototypeNode(owner, type, field)
    {
    }

    void destroy() override;
    PrototypeNode* clone(Prototype& target, bool deep) const override;
    bool repack(PSSG::PMemoryStream& storage) override;
    PrototypeNodeKind kind() const override { return PrototypeNodeClass; }

    bool isPointer() const { return getType().m_pointer; }
    const tvReflectedClassType* getStaticClass() const;
    // The pointee's class for a pointer node; null: null pointer or not set.
    const tvReflectedClassType* getDynamicType() const { return m_dynamicType; }
    // The dynamic type when set, else the static class.
    const tvReflectedClassType* effectiveClass() const;
    // Pointer nodes only: type (or null) must be registered in the owner's
    // registry and be or derive from the static class. Clears the children.
    TV_EXPORT bool setDynamicType(const tvReflectedClassType* type);
    // An unknown hash sets no type.
    TV_EXPORT bool setDynamicTypeByHash(uint32_t hash);

    // By field name (looked up in the effective class, then its bases; the
    // field must be persistent and have no child yet). Null on failure.
    TV_EXPORT PrototypeNode* createChild(const char* fieldName);
    TV_EXPORT PrototypeValueNode* createValue(const char* fieldName);
    TV_EXPORT ClassPrototype* createClass(const char* fieldName);
    TV_EXPORT ContainerPrototype* createContainer(const char* fieldName);
    TV_EXPORT PrototypeNode* getChild(const char* fieldName) const;
    TV_EXPORT PrototypeValueNode* getValue(const char* fieldName) const;
    TV_EXPORT ClassPrototype* getClass(const char* fieldName) const;
    TV_EXPORT ContainerPrototype* getContainer(const char* fieldName) const;
    TV_EXPORT PrototypeValueNode* getOrCreateValue(const char* fieldName);
    TV_EXPORT ClassPrototype* getOrCreateClass(const char* fieldName);
    TV_EXPORT ContainerPrototype* getOrCreateContainer(const char* fieldName);
    TV_EXPORT bool removeChild(const char* fieldName);
    // By field: the field's owner must be the effective class or one of its
    // bases, and the field persistent.
    TV_EXPORT PrototypeNode* createChild(const tvReflectedField& field);
    // Takes an existing node (of the same prototype) as a child; refused for
    // a field outside the hierarchy or one that has a child already.
    TV_EXPORT bool attachChild(PrototypeNode* child);
    void reserveChildren(uint32_t count) { m_children.reserve(count); }
    TV_EXPORT void clearChildren();

    uint32_t getChildCount() const { return m_children.size(); }
    PrototypeNode* getChildAt(uint32_t index) const { return m_children[index]; }

private:
    bool acceptsField(const tvReflectedField& field) const;
    PrototypeNode* createTyped(const char* fieldName, PrototypeNodeKind kind);

    const tvReflectedClassType* m_dynamicType = nullptr;
    CommonCore::tvBufferedVector<PrototypeNode*, 3> m_children;
};

class ContainerPrototype final : public PrototypeNode
{
public:
    struct Entry
    {
        uint32_t m_index;
        PrototypeNode* m_node;
    };

    ContainerPrototype(Prototype& owner, const tvQualifiedReflectedType& type, const tvReflectedField* field)
        : PrototypeNode(owner, type, field)
    {
    }

    void destroy() override;
    PrototypeNode* clone(Prototype& target, bool deep) const override;
    bool repack(PSSG::PMemoryStream& storage) override;
    PrototypeNodeKind kind() const override { return PrototypeNodeContainer; }

    // The qualified type of element index; null without template arguments.
    TV_EXPORT const tvQualifiedReflectedType* elementType(uint32_t index) const;
    // Null when index exists already (or the element has another kind, for
    // the typed forms).
    TV_EXPORT PrototypeNode* createEntry(uint32_t index);
    TV_EXPORT PrototypeValueNode* createValueEntry(uint32_t index);
    TV_EXPORT ClassPrototype* createClassEntry(uint32_t index);
    TV_EXPORT ContainerPrototype* createContainerEntry(uint32_t index);
    TV_EXPORT PrototypeNode* getEntry(uint32_t index) const;
    TV_EXPORT PrototypeValueNode* getValueEntry(uint32_t index) const;
    TV_EXPORT ClassPrototype* getClassEntry(uint32_t index) const;
    TV_EXPORT ContainerPrototype* getContainerEntry(uint32_t index) const;
    TV_EXPORT PrototypeValueNode* getOrCreateValueEntry(uint32_t index);
    TV_EXPORT ClassPrototype* getOrCreateClassEntry(uint32_t index);
    TV_EXPORT ContainerPrototype* getOrCreateContainerEntry(uint32_t index);
    TV_EXPORT bool removeEntry(uint32_t index);
    // Removes the entries of the template-argument group holding index (both
    // halves of a pair); true when any was removed.
    TV_EXPORT bool removeGroup(uint32_t index);
    // node's qualified type must be the element type of index.
    TV_EXPORT bool attachEntry(uint32_t index, PrototypeNode* node);
    TV_EXPORT void clearEntries();

    // Entries in ascending index order.
    const CommonCore::tvVector<Entry>& getEntries() const { return m_entries; }

private:
    uint32_t lowerBound(uint32_t index) const;
    PrototypeNode* createTypedEntry(uint32_t index, PrototypeNodeKind kind);

    CommonCore::tvVector<Entry> m_entries;
};

class Prototype
{
public:
    // An empty prototype (no root) of type, whose types come from registry.
    TV_EXPORT Prototype(const tvReflectedTypeRegistry& registry, const tvReflectedClassType& type);
    TV_EXPORT ~Prototype();
    Prototype(const Prototype&) = delete;
    Prototype& operator=(const Prototype&) = delete;

    const tvReflectedClassType& type() const { return *m_class; }
    const tvReflectedTypeRegistry& getRegistry() const { return *m_registry; }
    // The class with the pointer flag: the root always describes a pointer.
    const tvQualifiedReflectedType& getRootType() const { return m_rootType; }
    ClassPrototype* getRoot() const { return m_root; }
    PSSG::PMemoryStream& getStorage() { return *m_storage; }

    // Null when a root exists, or dynamicClass (may be null) is not a
    // registered class that is or derives from the prototype's class.
    TV_EXPORT ClassPrototype* createRoot(const tvReflectedClassType* dynamicClass);
    // Takes root (of this prototype) as the root; false when one exists.
    TV_EXPORT bool adoptRoot(ClassPrototype* root);
    TV_EXPORT void destroyRoot();
    // A deep copy; null on failure.
    TV_EXPORT CommonCore::tvUniquePtr<Prototype> clone() const;
    // Moves every value into a fresh storage block in tree order.
    TV_EXPORT bool compact();

    // The prototype of object's persistent values; null on failure.
    TV_EXPORT static CommonCore::tvUniquePtr<Prototype> fromObject(void* object, const tvReflectedClassType& type);
    // Creates a new object from the root with its class's factory
    // (factoryContext passed through). A root without a dynamic type gives
    // null and success; no root fails. On failure *result is null and every
    // object made on the way has been given back to its factory.
    TV_EXPORT bool instantiate(void* factoryContext, void** result) const;
    // As instantiate, after checking that classHash names the prototype's
    // class or one of its bases in the registry.
    TV_EXPORT bool instantiateChecked(void* factoryContext, void** result, uint32_t classHash) const;
    // Writes the root's values into object, whose class must be the root's
    // dynamic type. created, when given, records every object made for a
    // pointer on the way.
    TV_EXPORT bool applyTo(void* factoryContext, void* object, const tvReflectedClassType& type,
                           ReflectionCreatedObjects* created = nullptr) const;

    // Reads object data (the serializer's value format) into the prototype:
    // without a root, a root pointer value; with one, the root's class data.
    TV_EXPORT bool readObjectData(PSSG::PStream& in);

private:
    const tvReflectedTypeRegistry* m_registry;
    const tvReflectedClassType* m_class;
    CommonCore::tvUniquePtr<PSSG::PMemoryStream> m_storage;
    tvQualifiedReflectedType m_rootType;
    ClassPrototype* m_root = nullptr;
};

// What prototype a has that b lacks or holds differently.
class PrototypeDiff
{
public:
    PrototypeDiff(const Prototype& a, const Prototype& b) : m_a(a), m_b(b) {}
    // The difference (without a root when nothing differs); null on failure.
    TV_EXPORT CommonCore::tvUniquePtr<Prototype> compute();

    struct PathElement
    {
        PrototypeNode* m_node;
        PrototypeNode* m_result;
        uint32_t m_index;
    };

private:
    bool compare(PrototypeNode& a, PrototypeNode& b, const tvQualifiedReflectedType& type, uint32_t depth);
    bool compareClassData(ClassPrototype& a, ClassPrototype& b, uint32_t depth);
    bool materialise();

    const Prototype& m_a;
    const Prototype& m_b;
    Prototype* m_result = nullptr;
    CommonCore::tvVector<PathElement> m_path;
};

// Lays a difference over a target prototype.
class PrototypePatch
{
public:
    PrototypePatch(Prototype& target, const Prototype& difference) : m_target(target), m_difference(difference) {}
    TV_EXPORT bool apply();

private:
    bool merge(PrototypeNode& target, PrototypeNode& difference, uint32_t depth);

    Prototype& m_target;
    const Prototype& m_difference;
};
inline ClassPrototype* PrototypeNode::asClass()
{
    return kind() == PrototypeNodeClass ? static_cast<ClassPrototype*>(this) : nullptr;
}
inline ContainerPrototype* PrototypeNode::asContainer()
{
    return kind() == PrototypeNodeContainer ? static_cast<ContainerPrototype*>(this) : nullptr;
}
inline PrototypeValueNode* PrototypeNode::asValue()
{
    return kind() == PrototypeNodeValue ? static_cast<PrototypeValueNode*>(this) : nullptr;
}
} // namespace Tarvel
