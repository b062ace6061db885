// tvReflectedType.h
// Run-time descriptions of the types that save games, prototypes and data
// streams are written and read with: fundamental values with their codecs,
// classes with a base and fields, and container templates. A registry is
// filled once on one thread through tvReflectedTypeBuilder and is read-only
// (from any thread) afterwards; a class is complete, with its dense field ids,
// only once the builder has moved past it or finished.
#pragma once

#include "common/commoncore/tvBufferedString.h"
#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <utility>

namespace Tarvel
{
class ClassPrototype;
}

namespace CommonCore
{
class tvReflectedType;
class tvReflectedClassType;
class tvReflectedField;
class tvReflectedContainerAccessor;
class tvReflectedFactory;
class tvReflectedTypeInfo;
class ValueCodec;
struct tvQualifiedReflectedType;

// The kind a type's kind() answers.
enum tvReflectedTypeKind : uint32_t
{
    tvReflectedKindFundamental = 0,
    tvReflectedKindClass = 1,
    tvReflectedKindContainer = 2,
};

// A field id or type index that was never given.
constexpr uint32_t c_reflectedInvalidId = 0xFFFFFFFFu;

// The (name hash, type) pairs of one registry in registration order; a
// type's index is its position. Owns its types (see tvDestroyReflectedTypes).
using tvReflectedTypeRegistry = tvVector<std::pair<uint32_t, tvReflectedType*>>;

// The build-time description of how a field, template argument or pointee
// uses a type. Template arguments are not stored here: the accessor yields
// their descriptions.
struct tvReflectedTypeDescription
{
    uint32_t m_nameHash = 0;
    const char* m_name = nullptr;
    bool m_const = false;
    bool m_pointer = false; // a pointer always points to a class
    bool m_pointeeConst = false;
    const tvReflectedContainerAccessor* m_accessor = nullptr; // required for containers
    bool m_enumAsString = false;
    bool m_bitFieldAsString = false;
    const tvEnumDesc<int32_t>* m_enumTable = nullptr;
};
static_assert(sizeof(tvReflectedTypeDescription) == 48, "accessors lay argument descriptions 48 bytes apart");

// How a field, template argument or pointee uses a registered type.
struct tvQualifiedReflectedType
{
    tvReflectedType* m_type = nullptr;
    bool m_const = false;
    bool m_pointer = false;
    bool m_pointeeConst = false;
    const tvReflectedContainerAccessor* m_accessor = nullptr;
    tvVector<tvQualifiedReflectedType> m_templateArguments; // one per argument of a container
    bool m_enumAsString = false;
    bool m_bitFieldAsString = false;
    const tvEnumDesc<int32_t>* m_enumTable = nullptr;
};

// Makes qualified from description, looking types up in registry: false when
// the type (or a template argument's) is not registered, when a pointer does
// not point to a class, or when a container has no accessor or no argument.
TV_EXPORT bool initFromDescription(tvQualifiedReflectedType& qualified, const tvReflectedTypeDescription& description,
                                   const tvReflectedTypeRegistry& registry);

// Appends type to registry and gives it its index: false (nothing changed)
// for a name hash of 0 or one already registered. The caller keeps a refused
// type.
TV_EXPORT bool add(tvReflectedTypeRegistry& registry, tvReflectedType* type);
// The type registered under nameHash; null when none.
TV_EXPORT tvReflectedType* findType(const tvReflectedTypeRegistry& registry, uint32_t nameHash);
// Deletes every type of registry and empties it.
TV_EXPORT void tvDestroyReflectedTypes(tvReflectedTypeRegistry& registry);

class tvReflectedType
{
public:
    TV_EXPORT tvReflectedType(uint32_t nameHash, const char* name);
    TV_EXPORT virtual ~tvReflectedType();
    tvReflectedType(const tvReflectedType&) = delete;
    tvReflectedType& operator=(const tvReflectedType&) = delete;

    virtual uint32_t kind() const = 0;

    uint32_t getNameHash() const { return m_nameHash; }
    // Never null: a type read with an empty name answers "".
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    const tvReflectedTypeRegistry* getRegistry() const { return m_registry; }
    // Dense index in the registry; c_reflectedInvalidId before registration.
    uint32_t getIndex() const { return m_index; }

    tvReflectedClassType* asClass();
    const tvReflectedClassType* asClass() const;

private:
    friend bool add(tvReflectedTypeRegistry&, tvReflectedType*);

    uint32_t m_nameHash;
    tvBufferedString<32> m_name;
    const tvReflectedTypeRegistry* m_registry = nullptr;
    uint32_t m_index = c_reflectedInvalidId;
};

class tvReflectedFundamentalType : public tvReflectedType
{
public:
    using tvReflectedType::tvReflectedType;
    uint32_t kind() const override { return tvReflectedKindFundamental; }

    // The codec every stored value of this type goes through; not owned.
    const ValueCodec* getCodec() const { return m_codec; }
    void setCodec(const ValueCodec* codec) { m_codec = codec; }

private:
    const ValueCodec* m_codec = nullptr;
};

class tvReflectedContainerType : public tvReflectedType
{
public:
    using tvReflectedType::tvReflectedType;
    uint32_t kind() const override { return tvReflectedKindContainer; }
};

// Converts stored data of an older class version: called with the stored
// version, the class's node in a prototype of current types (to fill) and
// its node in the prototype of the stored types (to read by field name).
using tvReflectedConversionFunction = void (*)(uint32_t storedVersion, Tarvel::ClassPrototype& newNode,
                                               Tarvel::ClassPrototype& oldNode);

class tvReflectedClassType : public tvReflectedType
{
public:
    // base, factory and resolver may be null (no base, cannot be created,
    // not polymorphic); factory and resolver are static objects, not owned.
    TV_EXPORT tvReflectedClassType(uint32_t nameHash, const char* name, tvReflectedClassType* base,
                                   const tvReflectedFactory* factory, const tvReflectedTypeInfo* resolver);
    // Deletes the class's fields.
    TV_EXPORT ~tvReflectedClassType() override;
    uint32_t kind() const override { return tvReflectedKindClass; }

    uint32_t getVersion() const { return m_version; }
    void setVersion(uint32_t version) { m_version = version; }
    tvReflectedConversionFunction getConversion() const { return m_conversion; }
    void setConversion(tvReflectedConversionFunction conversion) { m_conversion = conversion; }
    tvReflectedClassType* getBase() const { return m_base; }
    const tvReflectedFactory* getFactory() const { return m_factory; }
    const tvReflectedTypeInfo* getResolver() const { return m_resolver; }
    // One past the last field id of this class and its bases.
    uint32_t getFieldIdEnd() const { return m_fieldIdEnd; }
    // Own fields in registration order.
    uint32_t getFieldCount() const { return m_fields.size(); }
    tvReflectedField* getField(uint32_t index) const { return m_fields[index]; }

    // The field named name (exact), own fields first, then (withBases) the
    // base's and so on; null when none.
    TV_EXPORT tvReflectedField* findField(const char* name, bool withBases) const;
    TV_EXPORT tvReflectedField* findFieldById(uint32_t id) const;
    // The field at offset, own fields first, then the bases'.
    TV_EXPORT tvReflectedField* findFieldByOffset(uint32_t offset) const;
    // True when candidate is this class or one of its bases.
    TV_EXPORT bool isKindOf(const tvReflectedClassType* candidate) const;
    // True when this class or one of its bases has nameHash.
    TV_EXPORT bool derivesFrom(uint32_t nameHash) const;
    // The instance's most-derived registered class: this class without a
    // resolver; null when the resolver's hash is 0 or not registered.
    TV_EXPORT tvReflectedClassType* dynamicType(const void* instance) const;

    // ---- Stored type tables ----------------------------------------------
    // A stream's type table is read into classes of its own; their base,
    // field-id end and fields come from the stream, not from a builder.
    void setStoredBase(tvReflectedClassType* base) { m_base = base; }
    void setStoredFieldIdEnd(uint32_t end) { m_fieldIdEnd = end; }
    // Takes ownership of field and makes it the next own field.
    TV_EXPORT void appendStoredField(tvReflectedField* field);

private:
    friend class tvReflectedClassStep;

    uint32_t m_version = 1;
    tvReflectedConversionFunction m_conversion = nullptr;
    tvVector<tvReflectedField*> m_fields;
    tvReflectedClassType* m_base;
    const tvReflectedTypeInfo* m_resolver;
    const tvReflectedFactory* m_factory;
    uint32_t m_fieldIdEnd = 0;
};

class tvReflectedField
{
public:
    TV_EXPORT tvReflectedField(const char* name, uint32_t offset);
    tvReflectedField(const tvReflectedField&) = delete;
    tvReflectedField& operator=(const tvReflectedField&) = delete;

    // Never null: a field read with an empty name answers "".
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    const tvQualifiedReflectedType& getType() const { return m_type; }
    uint32_t getOffset() const { return m_offset; }
    // Only persistent fields get an id and are written and read.
    bool isPersistent() const { return m_persistent; }
    void setPersistent(bool persistent) { m_persistent = persistent; }
    const tvReflectedClassType* getOwner() const { return m_owner; }
    uint32_t getIndex() const { return m_index; }
    // c_reflectedInvalidId for a field that is not persistent.
    uint32_t getId() const { return m_id; }

    // For stored type tables: the id as stored, and the qualified type to
    // fill from the stream (and to complete from the matching current field).
    void setStoredId(uint32_t id) { m_id = id; }
    tvQualifiedReflectedType& getStoredType() { return m_type; }

    void* addressIn(void* instance) const { return static_cast<char*>(instance) + m_offset; }
    const void* addressIn(const void* instance) const { return static_cast<const char*>(instance) + m_offset; }

private:
    friend class tvReflectedClassType;
    friend class tvReflectedClassStep;

    tvBufferedString<32> m_name;
    tvQualifiedReflectedType m_type;
    uint32_t m_offset;
    bool m_persistent = true;
    const tvReflectedClassType* m_owner = nullptr;
    uint32_t m_index = c_reflectedInvalidId;
    uint32_t m_id = c_reflectedInvalidId;
};

// instance + the field's offset.
inline void* fieldAddress(const tvReflectedField& field, void* instance) { return field.addressIn(instance); }

class tvReflectedTypeBuilder;

// The open description of one class; addField calls chain. Ending the step
// (the builder's next begin or finish) hands out the class's field ids.
class tvReflectedClassStep
{
public:
    tvReflectedClassStep(tvReflectedTypeBuilder& builder, tvReflectedClassType* type);
    ~tvReflectedClassStep();
    tvReflectedClassStep(const tvReflectedClassStep&) = delete;
    tvReflectedClassStep& operator=(const tvReflectedClassStep&) = delete;

    // Adds a field unless its type cannot be described or its name or offset
    // repeats one of the class or its bases (then it is dropped and the class
    // keeps its other fields).
    TV_EXPORT tvReflectedClassStep& addField(const char* name, uint32_t offset,
                                             const tvReflectedTypeDescription& description);
    // The field added last (null when there is none yet); it may be adjusted,
    // for example made not persistent, until the next addField.
    tvReflectedField* getCurrentField() const { return m_currentField; }
    bool currentFieldFailed() const { return m_currentFieldFailed; }
    tvReflectedClassType* getClass() const { return m_class; }

private:
    void discardFailedField();

    tvReflectedTypeBuilder& m_builder;
    tvReflectedClassType* m_class;
    tvReflectedField* m_currentField = nullptr;
    bool m_currentFieldFailed = false;
};

// Fills a registry: one open description at a time; begin* and finish end
// the open one. A refused type (hash 0 or repeated, fundamental without a
// codec) is deleted when its description ends.
class tvReflectedTypeBuilder
{
public:
    explicit tvReflectedTypeBuilder(tvReflectedTypeRegistry& registry) : m_registry(registry) {}
    // Finishes the open description.
    TV_EXPORT ~tvReflectedTypeBuilder();
    tvReflectedTypeBuilder(const tvReflectedTypeBuilder&) = delete;
    tvReflectedTypeBuilder& operator=(const tvReflectedTypeBuilder&) = delete;

    // Opens a fundamental type; set its codec on the result before the next
    // call. It is registered when its description ends.
    TV_EXPORT tvReflectedFundamentalType& beginFundamental(uint32_t nameHash, const char* name);
    TV_EXPORT void beginContainer(uint32_t nameHash, const char* name);
    // Opens a class with the registered class baseHash as its base (0: none).
    TV_EXPORT tvReflectedClassStep& beginClass(uint32_t nameHash, const char* name, uint32_t baseHash,
                                               const tvReflectedFactory* factory, const tvReflectedTypeInfo* resolver);
    TV_EXPORT void finish();

    tvReflectedTypeRegistry& getRegistry() const { return m_registry; }
    // True when the open description has been refused.
    bool failed() const { return m_failed; }

private:
    tvReflectedTypeRegistry& m_registry;
    tvReflectedFundamentalType* m_openFundamental = nullptr;
    tvReflectedClassStep* m_openClass = nullptr;
    tvReflectedType* m_current = nullptr;
    bool m_failed = false;
};

// Everything that walks objects. Each operation but the destructor answers
// false to stop the walk; the base answers true to all.
class tvReflectionVisitor
{
public:
    explicit tvReflectionVisitor(bool persistentOnly = true) : m_persistentOnly(persistentOnly) {}
    virtual ~tvReflectionVisitor() = default;

    virtual bool visitFundamental(void*, const tvQualifiedReflectedType&) { return true; }
    virtual bool endFundamental(void*, const tvQualifiedReflectedType&) { return true; }
    virtual bool beginClass(void*, const tvQualifiedReflectedType&) { return true; }
    virtual bool endClass(void*, const tvQualifiedReflectedType&) { return true; }
    virtual bool beginContainer(void*, const tvQualifiedReflectedType&) { return true; }
    virtual bool endContainer(void*, const tvQualifiedReflectedType&) { return true; }
    virtual bool beginField(void*, const tvReflectedField&, void* /*owner*/, const tvReflectedClassType&)
    {
        return true;
    }
    virtual bool endField(void*, const tvReflectedField&, void* /*owner*/, const tvReflectedClassType&) { return true; }
    // pointee and dynamicClass are null for a null pointer.
    virtual bool visitPointer(void* /*pointee*/, const tvQualifiedReflectedType&,
                              const tvReflectedClassType* /*dynamicClass*/)
    {
        return true;
    }

    bool isPersistentOnly() const { return m_persistentOnly; }

private:
    bool m_persistentOnly;
};

// Walks instance as if reached through a pointer to type (so the root's
// dynamic type is used). False when the visitor stops or a pointee's dynamic
// type is not registered.
TV_EXPORT bool walkObject(tvReflectionVisitor& visitor, void* instance, const tvReflectedClassType& type);
TV_EXPORT bool walkValue(tvReflectionVisitor& visitor, void* value, const tvQualifiedReflectedType& type);
// Walks the base's fields, then the class's own.
TV_EXPORT bool walkClass(tvReflectionVisitor& visitor, void* instance, const tvReflectedClassType& type);

inline tvReflectedClassType* tvReflectedType::asClass()
{
    return kind() == tvReflectedKindClass ? static_cast<tvReflectedClassType*>(this) : nullptr;
}
inline const tvReflectedClassType* tvReflectedType::asClass() const
{
    return kind() == tvReflectedKindClass ? static_cast<const tvReflectedClassType*>(this) : nullptr;
}
} // namespace CommonCore
