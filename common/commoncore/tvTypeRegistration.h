// tvTypeRegistration.h
// Registrations of the classes whose objects live in data libraries: each
// class describes its name, XML element name, size, base and stored fields,
// and a registry finds classes by their case-blind name hash, by name and by
// the identity (dispatch-table word) of an instance. Lookups compare hashes
// only, so registering warns when two different names share a hash; the
// first registration of a hash always wins.
//
// Registration order: registrations are static objects that add themselves
// to their registry while the program initialises. That order decides
// nothing but which of two colliding classes wins, and collisions are
// reported, so no explicit list is needed here.
#pragma once

#include "common/commoncore/tvIntrusiveRBTree.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace PSSG
{
class PElement;
}

namespace CommonCore
{
class tvFieldRegistration;
class tvTypeRegistry;
class tvTypeRegistration;
class tvLibValueReader;
class tvLibValueWriter;
class tvLibTextPool;
class tvLibPointerSlots;

// Receives every polymorphic object that readInstance reads with recording
// on (the load context keeps a map from object to class).
class tvTypeInstanceRecorder
{
public:
    virtual void recordInstance(void* instance, const tvTypeRegistration* type) = 0;

protected:
    ~tvTypeInstanceRecorder() = default;
};

// Argument of the constructor that every registered polymorphic class
// provides: it gives the object its class identity and must leave every
// field's bytes as they are (no member initialisers on registered fields,
// no writes). Loaded library images rely on it.
struct tvKeepFieldsTag
{
};

// Objects larger than this are probed for their identity in a heap block
// instead of a stack area.
constexpr uint32_t TV_TYPE_IDENTITY_PROBE_SIZE = 2048;

// What registering a class into a registry did.
enum class tvTypeRegisterResult : int32_t
{
    Registered = 0,
    // The same class name (ignoring case) was registered before: dropped.
    Duplicate,
    // A different class name with the same hash was registered before: this
    // class stays out of the hash tree and cannot be found. Reported.
    HashCollision,
    // Another class already has this identity: this class stays out of the
    // identity tree. Reported.
    IdentityCollision,
    // The identity could not be probed (no memory for a large class, or an
    // alignment above 16): the class has no identity. Reported.
    NoIdentity,
};

// Called by the data-library manager with a loaded root object and the
// arena of its load.
using tvTypeLoadHook = void (*)(void* object, void* arena);
// Constructs an object in place (default or keep-fields constructor).
using tvTypeConstructFunction = void (*)(void* address);
// Object memory of createInstance/destroyInstance: the data-library manager
// installs its own. A null result is an allocation failure.
using tvTypeAllocFunction = void* (*)(uint64_t size, const char* file, uint32_t line, const char* tag);
using tvTypeReleaseFunction = void (*)(void* block, const char* file, uint32_t line);

// One registered class. Not copyable: it is linked into registry trees.
class tvTypeRegistration
{
public:
    // Stores the description and, when registry is not null, registers into
    // it (see registerResult()). construct and keepFields are both null for a
    // class that is not polymorphic, both set for one that is.
    tvTypeRegistration(const char* className, const char* elementName, uint32_t size, uint32_t alignment,
                       tvTypeConstructFunction construct, tvTypeConstructFunction keepFields, tvTypeRegistration* base,
                       bool isAbstract, const char* ownFileExtension, tvTypeLoadHook loadHook, void* elementBinding,
                       tvTypeRegistry* registry);
    // Leaves its registry's trees.
    ~tvTypeRegistration();
    tvTypeRegistration(const tvTypeRegistration&) = delete;
    tvTypeRegistration& operator=(const tvTypeRegistration&) = delete;

    const char* getClassName() const { return m_className; }
    const char* getElementName() const { return m_elementName; }
    uint32_t getHash() const { return m_hash; }
    uint32_t getSize() const { return m_size; }
    uint32_t getAlignment() const { return m_alignment; }
    tvTypeRegistration* getBase() const { return m_base; }
    bool isAbstract() const { return m_isAbstract; }
    // True when instances carry a dispatch table (also for classes that are
    // abstract in C++ and so have no constructor and no identity).
    bool isPolymorphic() const { return m_polymorphic; }
    // True when objects can be constructed and recognised by identity.
    bool hasIdentity() const { return m_identity != 0; }
    // The first machine word of every instance; 0 without one.
    uintptr_t getIdentity() const { return m_identity; }
    const char* getOwnFileExtension() const { return m_ownFileExtension; }
    tvTypeLoadHook getLoadHook() const { return m_loadHook; }
    tvTypeRegistry* getRegistry() const { return m_registry; }
    tvTypeRegisterResult getRegisterResult() const { return m_registerResult; }

    // The loaded library block published by the data-library manager, or
    // null. Not owned.
    void* getLoadedData() const { return m_loadedData; }
    void setLoadedData(void* data) { m_loadedData = data; }
    void* getElementBinding() const { return m_elementBinding; }
    void setElementBinding(void* binding) { m_elementBinding = binding; }
    // The scene-graph element type bound to this class under key: the first
    // pair with that key in the binding record's list (tvElementBinding);
    // null without a binding record or without such a pair.
    PSSG::PElement* findElementType(int32_t key) const;

    // Own fields in ascending offset order (the base's are not included).
    tvFieldRegistration* getFirstField() const { return m_firstField; }
    // Links field into the own field list by offset; false (and not linked)
    // when a field with that offset is already listed.
    bool addField(tvFieldRegistration* field);
    // Unlinks field from the own field list (a field being destroyed).
    void removeField(tvFieldRegistration* field);
    // The first field with a class-name list whose name equals name,
    // searching this class and then its bases; null when none.
    tvFieldRegistration* findField(const char* name) const;
    // Own fields having a class-name list, and the index-th of them (null
    // when index is out of range).
    uint32_t countListedFields() const;
    tvFieldRegistration* listedField(uint32_t index) const;

    // Derived classes, filled by the registry's linkHierarchy.
    tvTypeRegistration* getFirstChild() const { return m_firstChild; }
    tvTypeRegistration* getNextSibling() const { return m_nextSibling; }

    // True when candidate is this class or one of its bases.
    bool isKindOf(const tvTypeRegistration* candidate) const;
    // This class or the first derived class (depth first) whose element name
    // equals name ignoring case; null when none.
    tvTypeRegistration* findByElementName(const char* name);
    // The most-derived class of instance for a polymorphic class, else this.
    const tvTypeRegistration* dynamicType(const void* instance) const;

    // A new default instance: zeroed memory, the default constructor for a
    // polymorphic class, then every field's default, base fields first.
    // Null for an abstract class, a class without identity or aligned beyond
    // 16 bytes, or when the allocation fails.
    void* createInstance(const char* file, uint32_t line) const;
    // Destroys the fields of instance's most-derived class and of its bases
    // (the C++ destructor is not run: fields belong to their registrations)
    // and releases the memory. A null instance is ignored.
    void destroyInstance(void* instance, const char* file, uint32_t line) const;
    // Writes every field's default, base fields first.
    void initInstance(void* instance) const;
    // Copies every field from source into target, base fields first; with
    // partial set, fields flagged to be kept are left alone (bases always
    // copy in full).
    void copyInstance(const void* source, void* target, bool partial) const;
    // Gives an object whose bytes were loaded from a library image its class
    // identity through the keep-fields constructor; the field bytes stay.
    // False for a class without identity (nothing is written then).
    bool restoreIdentity(void* instance) const;
    // Reads the base chain's fields and then the own fields; the first
    // failing field fails the read (fields read before it keep their
    // values). With a recorder, a polymorphic instance is recorded as an
    // object of this class first.
    bool readInstance(void* instance, tvLibValueReader& reader, tvLibTextPool& pool, tvLibPointerSlots& slots,
                      uint32_t options, tvTypeInstanceRecorder* recorder) const;
    // Writes the base chain's fields and then the own fields; false at the
    // first failing field. With openElement, they go into a new element named
    // by the element name (closed again, also after a failure); without it,
    // into the writer's current element.
    bool writeInstance(const void* instance, tvLibValueWriter& writer, bool openElement = false) const;
    // tvFieldRegistration::listedClassesValid over the own and base fields.
    bool listedClassesValid() const;
    // tvFieldRegistration::isConstructible over the own and base fields.
    bool isConstructible() const;

protected:
    // For registrations that know more than the constructors say.
    void setPolymorphic(bool polymorphic) { m_polymorphic = polymorphic; }

private:
    friend class tvTypeRegistry;

    // The links of the hash tree and of the identity tree, each with the
    // registration that holds it.
    struct TreeNode : tvIntrusiveRBNode
    {
        tvTypeRegistration* m_type = nullptr;
    };
    static tvTypeRegistration* fromNode(const tvIntrusiveRBNode* node)
    {
        return static_cast<const TreeNode*>(node)->m_type;
    }
    static tvTypeRegistration* findChildByElementName(tvTypeRegistration* type, const char* name);
    TreeNode m_hashNode;
    TreeNode m_identityNode;

    const char* m_className;
    const char* m_elementName;
    const char* m_ownFileExtension;
    uint32_t m_hash;
    uint32_t m_size;
    uint32_t m_alignment;
    bool m_isAbstract;
    bool m_polymorphic;
    bool m_inHashTree = false;
    bool m_inIdentityTree = false;
    tvTypeRegisterResult m_registerResult = tvTypeRegisterResult::Registered;
    uintptr_t m_identity = 0;
    tvTypeConstructFunction m_construct;
    tvTypeConstructFunction m_keepFields;
    tvTypeLoadHook m_loadHook;
    tvFieldRegistration* m_firstField = nullptr;
    tvTypeRegistration* m_base;
    tvTypeRegistration* m_firstChild = nullptr;
    tvTypeRegistration* m_nextSibling = nullptr;
    void* m_loadedData = nullptr;
    void* m_elementBinding;
    tvTypeRegistry* m_registry = nullptr;
};

// A set of registered classes: the engine library and the gameplay library
// each have one (global() is this library's). Registration and
// linkHierarchy run on one thread at a time; lookups may run anywhere once
// registration is over.
class tvTypeRegistry
{
public:
    tvTypeRegistry();
    // Forgets the trees; registrations still alive are left alone.
    ~tvTypeRegistry();
    tvTypeRegistry(const tvTypeRegistry&) = delete;
    tvTypeRegistry& operator=(const tvTypeRegistry&) = delete;

    // This library's registry, created on first use.
    static tvTypeRegistry& global();

    // Enters the class into the hash tree and, when polymorphic, probes its
    // identity and enters it into the identity tree. Collisions and a failed
    // probe are reported through plOutputDebugString and the result.
    tvTypeRegisterResult add(tvTypeRegistration& type);
    // Takes the class out of both trees (for registrations that do not live
    // until exit).
    void remove(tvTypeRegistration& type);

    // The class with this name, or null. A class registered under another
    // name with the same hash is not returned.
    tvTypeRegistration* findByName(const char* className) const;
    // The class entered under hash, or null (hashes only, as library images
    // store them).
    tvTypeRegistration* findByHash(uint32_t hash) const;
    // The most-derived registered class of a polymorphic instance, or null.
    tvTypeRegistration* findByObject(const void* instance) const;
    // Links every class into its base's child list (in descending hash
    // order). Runs again only after a registration was added or removed.
    void linkHierarchy();
    // tvTypeRegistration::listedClassesValid over every registered class.
    bool listedClassesValid();

    // The object memory of createInstance/destroyInstance; null functions
    // restore the core library's heap.
    void setObjectMemory(tvTypeAllocFunction alloc, tvTypeReleaseFunction release);
    tvTypeAllocFunction getAlloc() const { return m_alloc; }
    tvTypeReleaseFunction getRelease() const { return m_release; }

private:
    tvIntrusiveRBTree m_hashTree;
    tvIntrusiveRBTree m_identityTree;
    bool m_hierarchyLinked = false;
    tvTypeAllocFunction m_alloc;
    tvTypeReleaseFunction m_release;
};

// The constructors of T as registration functions: null for a class that is
// not polymorphic or is abstract in C++.
template <typename T>
struct tvTypeConstructors
{
    static constexpr bool s_constructible = std::is_polymorphic_v<T> && !std::is_abstract_v<T>;
    static void construct(void* address) { ::new (address) T(); }
    static void keepFields(void* address) { ::new (address) T(tvKeepFieldsTag{}); }
    static tvTypeConstructFunction getConstruct()
    {
        if constexpr (s_constructible)
            return &construct;
        else
            return nullptr;
    }
    static tvTypeConstructFunction getKeepFields()
    {
        if constexpr (s_constructible)
            return &keepFields;
        else
            return nullptr;
    }
};

// The usual way to register a class: the size, alignment and constructors
// come from T, which must provide T() and T(tvKeepFieldsTag) when it is
// polymorphic and not abstract.
template <typename T>
class tvTypeRegistrationOf : public tvTypeRegistration
{
public:
    tvTypeRegistrationOf(const char* className, const char* elementName, tvTypeRegistration* base,
                         bool isAbstract = false, const char* ownFileExtension = nullptr,
                         tvTypeLoadHook loadHook = nullptr, void* elementBinding = nullptr,
                         tvTypeRegistry* registry = &tvTypeRegistry::global())
        : tvTypeRegistration(className, elementName, static_cast<uint32_t>(sizeof(T)),
                             static_cast<uint32_t>(alignof(T)), tvTypeConstructors<T>::getConstruct(),
                             tvTypeConstructors<T>::getKeepFields(), base, isAbstract, ownFileExtension, loadHook,
                             elementBinding, registry)
    {
        setPolymorphic(std::is_polymorphic_v<T>);
    }
};

} // namespace CommonCore
