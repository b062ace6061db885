// wcoSerialization.h
// The reflection serializer: any reflected object becomes a self-describing
// binary stream (a type table, then values that carry no names), and such a
// stream is read back into the running program's objects even when its types
// have changed since: stored classes and fields are matched to current ones
// by hash and name, and whatever does not match is skipped. Integers in
// streams are little-endian; every failure is a false result.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace Tarvel
{
class Prototype;
using CommonCore::tvQualifiedReflectedType;
using CommonCore::tvReflectedClassType;
using CommonCore::tvReflectedField;
using CommonCore::tvReflectedType;
using CommonCore::tvReflectedTypeRegistry;

// Collects the types that an object uses, one list per kind, each in
// first-added order without duplicates.
class TypeCollector
{
public:
    // Adds type and, for a class, its base and the types of all its fields
    // (with their template arguments).
    TV_EXPORT void addType(tvReflectedType* type);
    // Adds the prototype's class, then every dynamic class of its class nodes
    // that differs from the node's static class.
    TV_EXPORT void addPrototype(const Prototype& prototype);
    // Adds type, then the dynamic class of every non-null pointer of object
    // whose dynamic class differs from the pointer's static class. False
    // when a dynamic class cannot be found (the object cannot be written).
    TV_EXPORT bool addObject(void* object, const tvReflectedClassType& type);

    const CommonCore::tvVector<tvReflectedType*>& getFundamentals() const { return m_fundamentals; }
    const CommonCore::tvVector<tvReflectedType*>& getClasses() const { return m_classes; }
    const CommonCore::tvVector<tvReflectedType*>& getContainers() const { return m_containers; }

private:
    CommonCore::tvVector<tvReflectedType*> m_fundamentals;
    CommonCore::tvVector<tvReflectedType*> m_classes;
    CommonCore::tvVector<tvReflectedType*> m_containers;
};

// Writes a collector's types as the table that precedes the data.
class TypeTableWriter
{
public:
    TypeTableWriter(PSSG::PStream& out, const TypeCollector& types) : m_out(out), m_types(types) {}
    TV_EXPORT bool write();

private:
    PSSG::PStream& m_out;
    const TypeCollector& m_types;
};

// Writes values as the walk visits them: fundamental values through their
// codecs, container element counts and pointer dynamic-class hashes.
class BinaryReflectionWriter : public CommonCore::tvReflectionVisitor
{
public:
    explicit BinaryReflectionWriter(PSSG::PStream& out) : tvReflectionVisitor(true), m_out(out) {}

    bool visitFundamental(void* value, const tvQualifiedReflectedType& type) override;
    bool beginContainer(void* value, const tvQualifiedReflectedType& type) override;
    bool visitPointer(void* pointee, const tvQualifiedReflectedType& type,
                      const tvReflectedClassType* dynamicClass) override;

private:
    PSSG::PStream& m_out;
};

// [type table][u32 root dynamic class hash (0: null)][root class data].
TV_EXPORT bool serializeObject(void* object, const tvReflectedClassType& type, PSSG::PStream& out);

// Reads one type table into a list of stored types of its own (owned by the
// caller, who destroys it with tvDestroyReflectedTypes whatever the result).
class ReflectionDeserializer
{
public:
    // A type slot to fill once the whole table is read.
    struct TypeReference
    {
        tvReflectedType** m_slot;
        uint32_t m_hash;
    };

    ReflectionDeserializer(PSSG::PStream& in, tvReflectedTypeRegistry& stored) : m_in(in), m_stored(stored) {}
    // False on a short read, a hash of 0 or repeated, a reference to a type
    // the table lacks, a qualified type nested too deep or a class whose
    // base chain loops.
    TV_EXPORT bool read();

private:
    bool readHeader(tvReflectedType*& type, bool isClass, bool isContainer);
    bool readQualifiedType(tvQualifiedReflectedType& type, uint32_t depth);

    PSSG::PStream& m_in;
    tvReflectedTypeRegistry& m_stored;
    CommonCore::tvVector<TypeReference> m_references;
};

struct FieldMatch
{
    bool m_resolved = false;
    const tvReflectedField* m_current = nullptr; // receives the stored values; null: skip them
};

struct ClassMatch
{
    tvReflectedClassType* m_stored = nullptr;
    const tvReflectedClassType* m_current = nullptr;
    FieldMatch* m_fields = nullptr; // one per stored field, in stored order
    bool m_needsConversion = false;
    bool m_hierarchyNeedsConversion = false;
};

// Matches stored types to current ones. Building gives stored fundamental
// types the current codecs and stored fields the current accessors and enum
// tables, so the stored types can then decode the data.
class MatchTable
{
public:
    MatchTable(tvReflectedTypeRegistry& stored, const tvReflectedTypeRegistry& current)
        : m_stored(stored), m_current(current)
    {
    }
    TV_EXPORT void build();
    // The match of a stored type; null when it has none.
    TV_EXPORT const ClassMatch* classMatch(const tvReflectedType* storedType) const;
    // The first match whose stored class has hash; null when none.
    TV_EXPORT const ClassMatch* findByHash(uint32_t hash) const;
    tvReflectedTypeRegistry& getStored() const { return m_stored; }

private:
    tvReflectedTypeRegistry& m_stored;
    const tvReflectedTypeRegistry& m_current;
    CommonCore::tvVector<int32_t> m_index;
    CommonCore::tvVector<ClassMatch> m_classMatches;
    CommonCore::tvVector<FieldMatch> m_fieldMatches;
};

// The objects that one read creates, each with the current class whose
// factory made it, so that a failed read can give every one of them back
// whether or not the objects that point at them own them.
class ReflectionCreatedObjects
{
public:
    ReflectionCreatedObjects() = default;
    ReflectionCreatedObjects(const ReflectionCreatedObjects&) = delete;
    ReflectionCreatedObjects& operator=(const ReflectionCreatedObjects&) = delete;
    // Forgets the objects (a read that succeeded hands them to its caller).
    ~ReflectionCreatedObjects() = default;

    TV_EXPORT void add(void* object, const tvReflectedClassType& type);
    // Gives back every recorded object: first each pointer inside them that
    // holds another of them is cleared (a destructor that owns its pointees
    // must not free those a second time), then each is destroyed by its
    // class's factory, newest first. The record is empty afterwards.
    TV_EXPORT void destroyAll();
    // Forgets the recorded objects without destroying them.
    void forget() { m_objects.clear(); }
    uint32_t count() const { return m_objects.size(); }

private:
    struct Created
    {
        void* m_object;
        const tvReflectedClassType* m_type;
    };
    CommonCore::tvVector<Created> m_objects;
};

// Reads values described by stored types into current objects.
class ReflectionObjectReader
{
public:
    TV_EXPORT ReflectionObjectReader(const MatchTable& matches, void* factoryContext,
                                     CommonCore::tvReflectionReadContext* readContext, PSSG::PStream& in);
    // Creates the root object of wanted's stored class into *result (null
    // for a stored null root). On failure *result is null and every object
    // the read created, the root and the pointees below it, is given back
    // to its factory.
    TV_EXPORT bool readRoot(void** result, const tvReflectedClassType& wanted);
    TV_EXPORT bool readValue(void* address, const tvQualifiedReflectedType& storedType);
    TV_EXPORT bool skipValue(const tvQualifiedReflectedType& storedType);

    const MatchTable& getMatches() const { return m_matches; }
    PSSG::PStream& getStream() const { return m_in; }
    void* getFactoryContext() const { return m_factoryContext; }
    // Every object this reader created so far (conversions add theirs).
    ReflectionCreatedObjects& getCreatedObjects() { return m_created; }

private:
    bool readValueAt(void* address, const tvQualifiedReflectedType& storedType, uint32_t depth);
    bool skipValueAt(const tvQualifiedReflectedType& storedType, uint32_t depth);
    bool readPointer(void** slot, const tvQualifiedReflectedType& storedType, uint32_t depth);
    bool readClass(void* address, tvReflectedClassType& storedClass, uint32_t depth);
    bool skipClass(const tvReflectedClassType& storedClass, uint32_t depth);
    bool readContainer(void* address, const tvQualifiedReflectedType& storedType, uint32_t depth);
    tvReflectedClassType* storedClassOf(uint32_t hash) const;

    const MatchTable& m_matches;
    void* m_factoryContext;
    CommonCore::tvReflectionReadContext* m_readContext;
    PSSG::PStream& m_in;
    PSSG::PMemoryStream m_scratch;
    ReflectionCreatedObjects m_created;
};

// Reads a stream written by serializeObject into a new object of wanted's
// class (or a class derived from it). references, when given, receives the
// address of every reference read, for the caller to resolve; on failure the
// ones added by this read are dropped again, *result is null and the created
// root has been destroyed through its factory.
TV_EXPORT bool readObject(void** result, const tvReflectedClassType& wanted, PSSG::PStream& in,
                          CommonCore::tvVector<CommonCore::tvReference*>* references);
} // namespace Tarvel
