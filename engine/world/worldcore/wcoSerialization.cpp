// wcoSerialization.cpp
#include "engine/world/worldcore/wcoSerialization.h"

#include "engine/world/worldcore/wcoPrototypeStream.h"

#include "common/commoncore/tvReference.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniquePtr.h"
#include "scenegraph/os/PSSGStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace CommonCore;

namespace Tarvel
{
// Writes an object graph as a self-describing binary stream and reads it back into the classes of
// the running program, even when their fields have changed. serializeObject collects the types the
// graph uses, writes them as a table, then walks the object again to write its values. readObject
// works in a fixed order: ReflectionDeserializer rebuilds the stored types, MatchTable pairs them
// with the current ones, and ReflectionObjectReader reads values in the stored layout, skipping
// those without a counterpart. The stored types must outlive the match table and the reader, and a
// failed read destroys the objects it created.
static_assert(std::endian::native == std::endian::little, "reflected streams are little-endian");

namespace
{
// Nested qualified types in a table (containers of containers...) and
// nested values in the data (classes holding classes, pointers, elements)
// never go this deep in real data; deeper means a corrupt or cyclic stream.
constexpr uint32_t c_maxTypeDepth = 32;
// Chains of pointers use this up as well, at two levels per object: the root pointer is read at
// depth 0, its object at 1 and that object's own pointer fields at 2. Fields of a base class lie
// one level deeper.
constexpr uint32_t c_maxValueDepth = 256;

// The smallest encoding of a qualified type entry: hash, three flags,
// argument count and two flags.
constexpr uint64_t c_minQualifiedTypeBytes = 4 + 3 + 4 + 2;

template <typename T>
void deleteOwned(T* object)
{
    tvUniquePtr<T> owner(object);
}

bool readBytes(PSSG::PStream& in, void* buffer, uint64_t count)
{
    // A zero count succeeds without touching the stream; a short read counts as failure.
    return count == 0 || in.read(buffer, count) == count;
}
// The bytes go straight between stream and memory with no swapping, which is why the byte order is
// asserted above.
bool readU32(PSSG::PStream& in, uint32_t& value) { return readBytes(in, &value, 4); }
bool readFlag(PSSG::PStream& in, bool& flag)
{
    uint8_t byte = 0;
    if (!readBytes(in, &byte, 1))
        return false;
    // Any non-zero byte reads as true, although writeFlag only produces 0 and 1.
    flag = byte != 0;
    return true;
}
bool writeU32(PSSG::PStream& out, uint32_t value) { return out.write(&value, 4); }
bool writeFlag(PSSG::PStream& out, bool flag)
{
    const uint8_t byte = flag ? 1 : 0;
    return out.write(&byte, 1);
}

// Bytes left in a stream whose size is known.
uint64_t remainingBytes(PSSG::PStream& in)
{
    const uint64_t size = in.getSize();
    const uint64_t position = in.tell();
    // A position at or past the end gives 0 rather than a wrapped, huge unsigned difference.
    return size > position ? size - position : 0;
}

// A u32 length and that many characters, read in pieces so that a corrupt
// length runs into the end of the stream instead of into one huge block.
bool readName(PSSG::PStream& in, tvString& name)
{
    uint32_t n = 0;
    if (!readU32(in, n))
        return false;
    char piece[256];
    for (uint32_t done = 0; done < n;)
    {
        // A length of 600 arrives as pieces of 256, 256 and 88. Comparing n - done, not done plus
        // a piece, cannot overflow for lengths near the top of the range.
        const uint32_t count = n - done < sizeof(piece) ? n - done : uint32_t(sizeof(piece));
        if (!readBytes(in, piece, count))
            return false;
        name.peq(piece, count);
        done += count;
    }
    return true;
}

bool writeName(PSSG::PStream& out, const char* name)
{
    // The terminator is not stored; readName relies on the length alone.
    const uint32_t n = static_cast<uint32_t>(std::strlen(name));
    return writeU32(out, n) && (n == 0 || out.write(name, n));
}

template <typename T>
bool contains(const tvVector<T>& list, const T& value)
{
    for (const T& entry : list)
    {
        if (entry == value)
            return true;
    }
    return false;
}

void addQualified(TypeCollector& collector, const tvQualifiedReflectedType& type)
{
    // The recursion reaches types that appear only as arguments: a container of pointers to a
    // class adds both the container and the class.
    collector.addType(type.m_type);
    for (const tvQualifiedReflectedType& argument : type.m_templateArguments)
        addQualified(collector, argument);
}

// Adds the dynamic classes that differ from their pointers' static classes.
class DynamicTypeCollector : public tvReflectionVisitor
{
public:
    explicit DynamicTypeCollector(TypeCollector& collector) : tvReflectionVisitor(true), m_collector(collector) {}
    bool visitPointer(void* pointee, const tvQualifiedReflectedType& type,
                      const tvReflectedClassType* dynamicClass) override
    {
        // The static class is already collected through the field's type. A base pointer holding a
        // derived object also needs the derived class in the table, because the pointer is written
        // with that class's hash.
        if (pointee != nullptr && dynamicClass != type.m_type)
            m_collector.addType(const_cast<tvReflectedClassType*>(dynamicClass));
        return true;
    }

private:
    TypeCollector& m_collector;
};

bool writeQualifiedType(PSSG::PStream& out, const tvQualifiedReflectedType& type)
{
    // The order is a contract with readQualifiedType: the last two flags come after the nested
    // arguments. Hash 0 stands for no type, and the reader then leaves the type null.
    if (!writeU32(out, type.m_type != nullptr ? type.m_type->getNameHash() : 0) || !writeFlag(out, type.m_const) ||
        !writeFlag(out, type.m_pointer) || !writeFlag(out, type.m_pointeeConst) ||
        !writeU32(out, type.m_templateArguments.size()))
        return false;
    for (const tvQualifiedReflectedType& argument : type.m_templateArguments)
    {
        if (!writeQualifiedType(out, argument))
            return false;
    }
    return writeFlag(out, type.m_enumAsString) && writeFlag(out, type.m_bitFieldAsString);
}

bool writeHeader(PSSG::PStream& out, const tvReflectedType& type)
{
    return writeU32(out, type.getNameHash()) && writeName(out, type.getName());
}

bool compatible(const tvQualifiedReflectedType& stored, const tvQualifiedReflectedType& current)
{
    // Two missing types both give 0 and so agree. The const flags are not compared, so a field
    // that has only become const still matches.
    const uint32_t storedHash = stored.m_type != nullptr ? stored.m_type->getNameHash() : 0;
    const uint32_t currentHash = current.m_type != nullptr ? current.m_type->getNameHash() : 0;
    if (storedHash != currentHash || stored.m_pointer != current.m_pointer ||
        stored.m_templateArguments.size() != current.m_templateArguments.size() ||
        stored.m_enumAsString != current.m_enumAsString || stored.m_bitFieldAsString != current.m_bitFieldAsString)
        return false;
    for (uint32_t i = 0; i < stored.m_templateArguments.size(); ++i)
    {
        if (!compatible(stored.m_templateArguments[i], current.m_templateArguments[i]))
            return false;
    }
    return true;
}

// The stored type learns how the current program reaches and names values.
void takeOver(tvQualifiedReflectedType& stored, const tvQualifiedReflectedType& current)
{
    // Call this only after compatible has accepted the pair: the loop indexes current's arguments
    // by stored's count. Without the accessor readContainer could not fill the container.
    stored.m_accessor = current.m_accessor;
    stored.m_enumTable = current.m_enumTable;
    for (uint32_t i = 0; i < stored.m_templateArguments.size(); ++i)
        takeOver(stored.m_templateArguments[i], current.m_templateArguments[i]);
}

bool pointersReachClasses(const tvQualifiedReflectedType& type)
{
    // A pointer is encoded as a class hash followed by that class's fields, so one to a
    // fundamental or a container could not be read. Arguments are checked too, since containers
    // can hold pointers.
    if (type.m_pointer && (type.m_type == nullptr || type.m_type->asClass() == nullptr))
        return false;
    for (const tvQualifiedReflectedType& argument : type.m_templateArguments)
    {
        if (!pointersReachClasses(argument))
            return false;
    }
    return true;
}

const ValueCodec* codecOf(const tvQualifiedReflectedType& type)
{
    // The cast is unchecked: callers must have ruled out null types, classes and containers first.
    // The result is null for a stored type whose codec was never set.
    return static_cast<const tvReflectedFundamentalType*>(type.m_type)->getCodec();
}
} // namespace

// ---- Writing --------------------------------------------------------------

void TypeCollector::addType(tvReflectedType* type)
{
    // Null is normal here: it comes from a class without a base and from qualified types without a
    // type.
    if (type == nullptr)
        return;
    switch (type->kind())
    {
    case tvReflectedKindFundamental:
        if (!contains(m_fundamentals, type))
            m_fundamentals.push_back(type);
        return;
    case tvReflectedKindContainer:
        if (!contains(m_containers, type))
            m_containers.push_back(type);
        return;
    default:
        break;
    }
    if (contains(m_classes, type))
        return;
    // The class is listed before its base and fields are followed. Otherwise a class with a
    // pointer to itself, or two classes that refer to each other, would recurse without end.
    m_classes.push_back(type);
    const tvReflectedClassType* classType = type->asClass();
    addType(classType->getBase());
    // Fields that are not persistent are followed too, so the table can contain types that none of
    // its listed fields mention.
    for (uint32_t i = 0; i < classType->getFieldCount(); ++i)
        addQualified(*this, classType->getField(i)->getType());
}

bool TypeCollector::addObject(void* object, const tvReflectedClassType& type)
{
    // The declared class brings in everything reachable through static types. The walk then adds
    // the derived classes found behind pointers, each with its own base and field types.
    addType(const_cast<tvReflectedClassType*>(&type));
    DynamicTypeCollector visitor(*this);
    return walkObject(visitor, object, type);
}

bool TypeTableWriter::write()
{
    // Entries carry no kind of their own. The reader tells fundamentals, classes and containers
    // apart only by these counts and the order of the three loops, so both sides must change
    // together.
    if (!writeU32(m_out, m_types.getFundamentals().size()) || !writeU32(m_out, m_types.getClasses().size()) ||
        !writeU32(m_out, m_types.getContainers().size()))
        return false;
    for (const tvReflectedType* type : m_types.getFundamentals())
    {
        if (!writeHeader(m_out, *type))
            return false;
    }
    for (const tvReflectedType* type : m_types.getClasses())
    {
        const tvReflectedClassType& classType = *type->asClass();
        // The reader needs the number of field entries before the first one. The count uses the
        // same isPersistent test as the loop below; with five fields, two of them not persistent,
        // it is 3 and three entries follow.
        uint32_t persistent = 0;
        for (uint32_t i = 0; i < classType.getFieldCount(); ++i)
            persistent += classType.getField(i)->isPersistent() ? 1 : 0;
        const tvReflectedClassType* base = classType.getBase();
        // A base hash of 0 means no base. The base itself may come later in the table, as addType
        // lists a class before its base.
        if (!writeHeader(m_out, classType) || !writeU32(m_out, classType.getVersion()) ||
            !writeU32(m_out, base != nullptr ? base->getNameHash() : 0) ||
            !writeU32(m_out, classType.getFieldIdEnd()) || !writeU32(m_out, persistent))
            return false;
        for (uint32_t i = 0; i < classType.getFieldCount(); ++i)
        {
            const tvReflectedField& field = *classType.getField(i);
            if (field.isPersistent() && (!writeName(m_out, field.getName()) || !writeU32(m_out, field.getId()) ||
                                         !writeQualifiedType(m_out, field.getType())))
                return false;
        }
    }
    for (const tvReflectedType* type : m_types.getContainers())
    {
        if (!writeHeader(m_out, *type))
            return false;
    }
    return true;
}

bool BinaryReflectionWriter::visitFundamental(void* value, const tvQualifiedReflectedType& type)
{
    // A fundamental without a codec fails the whole write, since leaving the value out would shift
    // everything after it for the reader.
    const ValueCodec* codec = codecOf(type);
    return codec != nullptr && codec->write(value, type, m_out);
}

bool BinaryReflectionWriter::beginContainer(void* value, const tvQualifiedReflectedType& type)
{
    // The count goes ahead of the elements because readContainer has no end marker to look for.
    return type.m_accessor != nullptr && writeU32(m_out, type.m_accessor->count(value));
}

bool BinaryReflectionWriter::visitPointer(void* pointee, const tvQualifiedReflectedType&,
                                          const tvReflectedClassType* dynamicClass)
{
    // Stores the class the object really has, not the pointer's declared one, so that readPointer
    // can create the right class. 0 is a null pointer.
    return writeU32(m_out, pointee != nullptr ? dynamicClass->getNameHash() : 0);
}

bool serializeObject(void* object, const tvReflectedClassType& type, PSSG::PStream& out)
{
    TypeCollector types;
    // The table precedes the values, so the whole graph is walked once before anything is written
    // and once more for the values. The objects must not change in between: a pointer moved to an
    // object of another class could write a hash the table lacks. A failure part-way leaves the
    // bytes already written in the stream.
    if (!types.addObject(object, type) || !TypeTableWriter(out, types).write())
        return false;
    BinaryReflectionWriter writer(out);
    return walkObject(writer, object, type);
}

// ---- Type table -------------------------------------------------------------

bool ReflectionDeserializer::readHeader(tvReflectedType*& type, bool isClass, bool isContainer)
{
    uint32_t hash = 0;
    tvString name;
    if (!readU32(m_in, hash) || !readName(m_in, name))
        return false;
    // The new type is released to the caller, which has to give it an owner before its next step
    // that can fail.
    if (isClass)
        type = tvMakeUnique<tvReflectedClassType>(hash, name.c_str(), nullptr, nullptr, nullptr).release();
    else if (isContainer)
        type = tvMakeUnique<tvReflectedContainerType>(hash, name.c_str()).release();
    else
        type = tvMakeUnique<tvReflectedFundamentalType>(hash, name.c_str()).release();
    return true;
}

bool ReflectionDeserializer::readQualifiedType(tvQualifiedReflectedType& type, uint32_t depth)
{
    // With the 13-byte minimum, a claimed count of 100 arguments needs at least 1300 bytes left in
    // the stream. The product is formed in 64 bits so that a large count cannot wrap and pass the
    // test.
    uint32_t hash = 0;
    uint32_t arguments = 0;
    if (depth >= c_maxTypeDepth || !readU32(m_in, hash) || !readFlag(m_in, type.m_const) ||
        !readFlag(m_in, type.m_pointer) || !readFlag(m_in, type.m_pointeeConst) || !readU32(m_in, arguments))
        return false;
    // Each argument takes at least a few bytes: a count the rest of the
    // stream cannot hold is corrupt, and must not size an allocation.
    if (uint64_t(arguments) * c_minQualifiedTypeBytes > remainingBytes(m_in))
        return false;
    // The type may come later in the table, so the slot's address is kept and filled in once every
    // type has been read.
    if (hash != 0)
        m_references.push_back({&type.m_type, hash});
    // Sized once, before the recursion. m_references holds addresses of slots inside these
    // elements, and a later reallocation would leave them dangling.
    type.m_templateArguments.resize(arguments);
    for (tvQualifiedReflectedType& argument : type.m_templateArguments)
    {
        if (!readQualifiedType(argument, depth + 1))
            return false;
    }
    return readFlag(m_in, type.m_enumAsString) && readFlag(m_in, type.m_bitFieldAsString);
}

bool ReflectionDeserializer::read()
{
    uint32_t counts[3] = {};
    if (!readU32(m_in, counts[0]) || !readU32(m_in, counts[1]) || !readU32(m_in, counts[2]))
        return false;

    struct BaseReference
    {
        tvReflectedClassType* m_class;
        uint32_t m_hash;
    };
    // Bases are resolved apart from the other references because a base must also be a class and
    // is set through setStoredBase.
    tvVector<BaseReference> bases;
    for (uint32_t kind = 0; kind < 3; ++kind)
    {
        for (uint32_t i = 0; i < counts[kind]; ++i)
        {
            tvReflectedType* type = nullptr;
            if (!readHeader(type, kind == 1, kind == 2))
                return false;
            // Frees the type on every early return until the registry has accepted it.
            tvUniquePtr<tvReflectedType> owner(type);
            if (kind == 1)
            {
                auto* classType = type->asClass();
                uint32_t version = 0;
                uint32_t baseHash = 0;
                uint32_t fieldIdEnd = 0;
                uint32_t fieldCount = 0;
                if (!readU32(m_in, version) || !readU32(m_in, baseHash) || !readU32(m_in, fieldIdEnd) ||
                    !readU32(m_in, fieldCount))
                    return false;
                classType->setVersion(version);
                classType->setStoredFieldIdEnd(fieldIdEnd);
                if (baseHash != 0)
                    bases.push_back({classType, baseHash});
                for (uint32_t f = 0; f < fieldCount; ++f)
                {
                    tvString name;
                    uint32_t id = 0;
                    if (!readName(m_in, name) || !readU32(m_in, id))
                        return false;
                    auto* field = tvMakeUnique<tvReflectedField>(name.c_str(), 0u).release();
                    // The class takes the field over before the next read can fail. The qualified
                    // type is then read directly into the field, so the slot addresses recorded
                    // for it stay valid.
                    classType->appendStoredField(field);
                    field->setStoredId(id);
                    if (!readQualifiedType(field->getStoredType(), 0))
                        return false;
                }
            }
            if (!add(m_stored, type))
                return false;
            // From here the registry's clean-up deletes the type. Releasing before add succeeds
            // would leak it on failure; not releasing would delete it twice.
            owner.release();
        }
    }

    // Runs only after all types are registered, as references may point forward. A hash missing
    // from the table makes the whole stream invalid.
    for (const TypeReference& reference : m_references)
    {
        *reference.m_slot = findType(m_stored, reference.m_hash);
        if (*reference.m_slot == nullptr)
            return false;
    }
    for (const BaseReference& reference : bases)
    {
        tvReflectedType* base = findType(m_stored, reference.m_hash);
        if (base == nullptr || base->asClass() == nullptr)
            return false;
        reference.m_class->setStoredBase(base->asClass());
    }
    // A base chain that comes back to a class would make every walk loop.
    for (const BaseReference& reference : bases)
    {
        // A chain without repeats visits at most as many classes as there are stored types. With
        // three types, A based on B and B on A reaches step 4 and is rejected.
        uint32_t steps = 0;
        for (const tvReflectedClassType* type = reference.m_class; type != nullptr; type = type->getBase())
        {
            if (++steps > m_stored.size())
                return false;
        }
    }
    // A pointer must point to a class.
    for (const auto& entry : m_stored)
    {
        // This has to follow the resolving of references, since until then the field types are
        // still null. Entries that are not classes give null and are passed over.
        const tvReflectedClassType* classType = entry.second->asClass();
        for (uint32_t f = 0; classType != nullptr && f < classType->getFieldCount(); ++f)
        {
            if (!pointersReachClasses(classType->getField(f)->getType()))
                return false;
        }
    }
    return true;
}

// ---- Matching ---------------------------------------------------------------

void MatchTable::build()
{
    const uint32_t storedCount = m_stored.size();
    uint32_t classes = 0;
    uint32_t fields = 0;
    for (const auto& entry : m_stored)
    {
        // These totals are upper bounds: classes the program no longer has are counted too.
        if (const tvReflectedClassType* classType = entry.second->asClass())
        {
            ++classes;
            fields += classType->getFieldCount();
        }
    }
    // Indexed by a type's position in the stored registry, with -1 for no match. classMatch uses
    // it to avoid a search for every value read.
    m_index.resize(storedCount);
    for (int32_t& index : m_index)
        index = -1;
    m_classMatches.reserve(classes);
    // Reserved in full: each class match keeps a pointer into this store.
    m_fieldMatches.reserve(fields);

    for (uint32_t i = 0; i < storedCount; ++i)
    {
        tvReflectedType* stored = m_stored[i].second;
        tvReflectedType* current = findType(m_current, stored->getNameHash());
        if (stored->kind() == tvReflectedKindFundamental)
        {
            // Stored types borrow the current program's codec. A fundamental the program does not
            // know stays without one, and reading or skipping its values then fails.
            if (current != nullptr && current->kind() == tvReflectedKindFundamental)
                static_cast<tvReflectedFundamentalType*>(stored)->setCodec(
                    static_cast<tvReflectedFundamentalType*>(current)->getCodec());
            continue;
        }
        tvReflectedClassType* storedClass = stored->asClass();
        const tvReflectedClassType* currentClass = current != nullptr ? current->asClass() : nullptr;
        if (storedClass == nullptr || currentClass == nullptr)
            continue;

        // The fields of one class take a contiguous run. If the first matched class has 3 fields
        // and the next 2, the second run starts at 3 and fills slots 3 and 4.
        const uint32_t first = m_fieldMatches.size();
        for (uint32_t f = 0; f < storedClass->getFieldCount(); ++f)
            m_fieldMatches.push_back(FieldMatch());
        for (uint32_t f = 0; f < storedClass->getFieldCount(); ++f)
        {
            tvReflectedField& storedField = *storedClass->getField(f);
            FieldMatch& match = m_fieldMatches[first + f];
            if (match.m_resolved)
                continue;
            for (uint32_t g = 0; g < currentClass->getFieldCount(); ++g)
            {
                // Fields pair by name and encoding, not by id, so a reordered field still matches
                // while a renamed one does not. A stored field that finds no partner is skipped
                // when values are read.
                const tvReflectedField& currentField = *currentClass->getField(g);
                if (currentField.isPersistent() && std::strcmp(storedField.getName(), currentField.getName()) == 0 &&
                    compatible(storedField.getType(), currentField.getType()))
                {
                    takeOver(storedField.getStoredType(), currentField.getType());
                    match.m_current = &currentField;
                    break;
                }
            }
            match.m_resolved = true;
        }

        // A newer stored version is unknown to this program: no match.
        if (storedClass->getVersion() > currentClass->getVersion())
            continue;
        ClassMatch match;
        match.m_stored = storedClass;
        match.m_current = currentClass;
        match.m_fields = m_fieldMatches.data() + first;
        // Stored version 1 against current version 2 converts only if the current class supplies a
        // conversion; without one the fields are simply matched by name.
        match.m_needsConversion =
            storedClass->getVersion() < currentClass->getVersion() && currentClass->getConversion() != nullptr;
        // The size before the push is the position the match is about to take.
        m_index[i] = static_cast<int32_t>(m_classMatches.size());
        m_classMatches.push_back(match);
    }

    // A separate pass, because a base's match may be made after that of its derived class. A class
    // that needs no conversion itself is still marked when one of its bases does.
    for (ClassMatch& match : m_classMatches)
    {
        for (const tvReflectedClassType* type = match.m_stored; type != nullptr; type = type->getBase())
        {
            const ClassMatch* own = classMatch(type);
            if (own != nullptr && own->m_needsConversion)
            {
                match.m_hierarchyNeedsConversion = true;
                break;
            }
        }
    }
}

const ClassMatch* MatchTable::classMatch(const tvReflectedType* storedType) const
{
    if (storedType == nullptr)
        return nullptr;
    // Only meaningful for types of the stored registry, whose positions m_index follows.
    const uint32_t index = storedType->getIndex();
    if (index >= m_index.size() || m_index[index] < 0)
        return nullptr;
    return &m_classMatches[static_cast<uint32_t>(m_index[index])];
}

const ClassMatch* MatchTable::findByHash(uint32_t hash) const
{
    for (const ClassMatch& match : m_classMatches)
    {
        // Searches matches rather than stored types, so a class that is unknown to the program, or
        // stored in a newer version, is not found even though the table lists it.
        if (match.m_stored->getNameHash() == hash)
            return &match;
    }
    return nullptr;
}

// ---- Objects a read created ---------------------------------------------------

namespace
{
// The addresses of the objects a read created, sorted.
struct DetachState
{
    const tvVector<void*>& m_created;
};

// Clears, inside one value of a current type, every pointer that holds one
// of the created objects; pointees are not followed (each created object is
// visited on its own).
void detachValue(void* value, const tvQualifiedReflectedType& type, const DetachState& state);

bool detachElement(void* element, const tvQualifiedReflectedType& type, void* user)
{
    detachValue(element, type, *static_cast<const DetachState*>(user));
    return true;
}

void detachClass(void* instance, const tvReflectedClassType& type, const DetachState& state)
{
    if (type.getBase() != nullptr)
        detachClass(instance, *type.getBase(), state);
    for (uint32_t i = 0; i < type.getFieldCount(); ++i)
    {
        const tvReflectedField& field = *type.getField(i);
        detachValue(field.addressIn(instance), field.getType(), state);
    }
}

void detachValue(void* value, const tvQualifiedReflectedType& type, const DetachState& state)
{
    if (type.m_type == nullptr)
        return;
    if (type.m_pointer)
    {
        void** slot = static_cast<void**>(value);
        // Pointers to anything this read did not create are left as they are.
        if (std::binary_search(state.m_created.begin(), state.m_created.end(), *slot))
            *slot = nullptr;
        return;
    }
    // Classes and containers held by value can have pointers deeper inside. Fundamentals need
    // nothing, and a container without an accessor cannot be walked.
    if (type.m_type->kind() == tvReflectedKindClass)
        detachClass(value, *type.m_type->asClass(), state);
    else if (type.m_type->kind() == tvReflectedKindContainer && type.m_accessor != nullptr)
        type.m_accessor->forEach(value, type, &detachElement, const_cast<DetachState*>(&state));
}
} // namespace

void ReflectionCreatedObjects::add(void* object, const tvReflectedClassType& type)
{
    // The type must be the class whose factory made the object: destroyAll uses it both to find
    // the fields and to destroy the object.
    m_objects.push_back({object, &type});
}

void ReflectionCreatedObjects::destroyAll()
{
    // Works in two passes: first every pointer between the created objects is cleared, then each
    // object is destroyed. If A owns B, destroying A first would delete B through that pointer and
    // the loop would then destroy B again.
    tvVector<void*> addresses;
    addresses.reserve(m_objects.size());
    for (const Created& created : m_objects)
        addresses.push_back(created.m_object);
    std::sort(addresses.begin(), addresses.end());
    const DetachState state{addresses};
    for (const Created& created : m_objects)
        detachClass(created.m_object, *created.m_type, state);
    // Goes from the newest object to the oldest. The test comes before the decrement takes effect,
    // so an empty list runs no step.
    for (uint32_t i = m_objects.size(); i-- > 0;)
    {
        const tvReflectedFactory* factory = m_objects[i].m_type->getFactory();
        if (factory != nullptr)
            factory->destroy(m_objects[i].m_object);
    }
    m_objects.clear();
}

// ---- Reading values -------------------------------------------------------------

ReflectionObjectReader::ReflectionObjectReader(const MatchTable& matches, void* factoryContext,
                                               tvReflectionReadContext* readContext, PSSG::PStream& in)
    : m_matches(matches), m_factoryContext(factoryContext), m_readContext(readContext), m_in(in),
      m_scratch(256, PSSG::PSTREAM_OUTPUT)
{
}

tvReflectedClassType* ReflectionObjectReader::storedClassOf(uint32_t hash) const
{
    tvReflectedType* type = findType(m_matches.getStored(), hash);
    return type != nullptr ? type->asClass() : nullptr;
}

bool ReflectionObjectReader::readRoot(void** result, const tvReflectedClassType& wanted)
{
    *result = nullptr;
    // Fails when the table lacks the wanted class or the program cannot match it.
    const ClassMatch* match = m_matches.findByHash(wanted.getNameHash());
    if (match == nullptr)
        return false;
    // The root is treated as a stored pointer to the wanted class, so readPointer handles the
    // derived class, the creation and the bookkeeping. A stored null root succeeds with a null
    // result.
    tvQualifiedReflectedType root;
    root.m_type = match->m_stored;
    root.m_pointer = true;
    if (readPointer(result, root, 0))
    {
        // The objects are the caller's now.
        m_created.forget();
        return true;
    }
    *result = nullptr;
    // Covers objects at every level, including those finished before the error occurred.
    m_created.destroyAll();
    return false;
}

bool ReflectionObjectReader::readValue(void* address, const tvQualifiedReflectedType& storedType)
{
    // The depth count starts again at 0 here, as it does in skipValue; nested values inside the
    // call count on from there.
    return readValueAt(address, storedType, 0);
}

bool ReflectionObjectReader::skipValue(const tvQualifiedReflectedType& storedType)
{
    return skipValueAt(storedType, 0);
}

bool ReflectionObjectReader::readPointer(void** slot, const tvQualifiedReflectedType& storedType, uint32_t depth)
{
    // When the program no longer has the pointer's class, the value is still consumed to keep the
    // stream in step. This must happen before the hash is read, because skipValueAt reads it
    // itself.
    const ClassMatch* staticMatch = m_matches.classMatch(storedType.m_type);
    if (staticMatch == nullptr)
    {
        *slot = nullptr;
        return skipValueAt(storedType, depth);
    }
    uint32_t hash = 0;
    if (!readU32(m_in, hash))
        return false;
    *slot = nullptr;
    if (hash == 0)
        return true;
    // Without the class's stored layout the object's length is unknown, so the read cannot go on
    // past it.
    tvReflectedClassType* dynamicStored = storedClassOf(hash);
    if (dynamicStored == nullptr)
        return false;
    const ClassMatch* match = m_matches.classMatch(dynamicStored);
    // The object's class must still derive from the pointer's class in the current program. If a
    // stored Derived no longer inherits from Base, a Base pointer stays null and the object's
    // bytes are skipped.
    if (match != nullptr && match->m_current->isKindOf(staticMatch->m_current))
    {
        const tvReflectedFactory* factory = match->m_current->getFactory();
        // A factory may return null, as the scene-graph one does without a database. That is not
        // an error: the object is skipped and the slot stays null.
        void* object = factory != nullptr ? factory->create(*match->m_current, m_factoryContext) : nullptr;
        if (object != nullptr)
        {
            // Recorded before its values are read, so that a failure inside the object still finds
            // it for destruction.
            m_created.add(object, *match->m_current);
            *slot = object;
            tvQualifiedReflectedType pointee;
            // The values follow the layout of the object's own stored class, which can have more
            // fields than the pointer's class.
            pointee.m_type = dynamicStored;
            return readValueAt(object, pointee, depth + 1);
        }
    }
    // The hash is already consumed, so only the class's fields are left to skip.
    return skipClass(*dynamicStored, depth + 1);
}

bool ReflectionObjectReader::readValueAt(void* address, const tvQualifiedReflectedType& storedType, uint32_t depth)
{
    if (depth >= c_maxValueDepth || storedType.m_type == nullptr)
        return false;
    if (storedType.m_pointer)
        return readPointer(static_cast<void**>(address), storedType, depth);
    switch (storedType.m_type->kind())
    {
    case tvReflectedKindClass:
    {
        tvReflectedClassType& storedClass = *storedType.m_type->asClass();
        const ClassMatch* match = m_matches.classMatch(&storedClass);
        // A conversion anywhere in the hierarchy hands the whole object over. Otherwise readClass
        // goes on field by field, including for stored versions that are older but have no
        // conversion.
        if (match != nullptr && match->m_hierarchyNeedsConversion)
            return readConvertedClass(*this, address, storedClass, *match);
        return readClass(address, storedClass, depth);
    }
    case tvReflectedKindContainer:
        return readContainer(address, storedType, depth);
    default:
    {
        const ValueCodec* codec = codecOf(storedType);
        return codec != nullptr && codec->read(address, storedType, m_readContext, m_in);
    }
    }
}

bool ReflectionObjectReader::readClass(void* address, tvReflectedClassType& storedClass, uint32_t depth)
{
    if (depth >= c_maxValueDepth)
        return false;
    // Base fields come first in the stream. The same address serves the base, and each class level
    // looks up its own match.
    if (storedClass.getBase() != nullptr && !readClass(address, *storedClass.getBase(), depth + 1))
        return false;
    const ClassMatch* match = m_matches.classMatch(&storedClass);
    for (uint32_t f = 0; f < storedClass.getFieldCount(); ++f)
    {
        const tvReflectedField& field = *storedClass.getField(f);
        // Goes through the stored fields in stored order, whatever the current order is: the
        // stored type says how to decode and the current field says where to write. A class
        // without a match skips all its fields, and current fields missing from the stream keep
        // the values they had.
        const tvReflectedField* current = match != nullptr ? match->m_fields[f].m_current : nullptr;
        const bool ok = current != nullptr ? readValueAt(current->addressIn(address), field.getType(), depth + 1)
                                           : skipValueAt(field.getType(), depth + 1);
        if (!ok)
            return false;
    }
    return true;
}

bool ReflectionObjectReader::readContainer(void* address, const tvQualifiedReflectedType& storedType, uint32_t depth)
{
    uint32_t n = 0;
    if (!readU32(m_in, n))
        return false;
    const tvReflectedContainerAccessor* accessor = storedType.m_accessor;
    const uint32_t arguments = storedType.m_templateArguments.size();
    // No accessor means no matching current field supplied one. Elements without argument types
    // cannot be decoded, and the modulo below would divide by zero.
    if (accessor == nullptr || (arguments == 0 && n != 0))
        return false;
    const bool growable = !accessor->isFixedSize();
    uint32_t size = 0;
    if (growable)
    {
        // Elements may encode to nothing (classes without stored fields), so
        // n itself can be valid and large; only the reservation is capped.
        const uint64_t remaining = remainingBytes(m_in);
        // With 1000 elements claimed and 40 bytes left, 40 is passed; the loop still appends
        // further elements as long as they decode.
        accessor->reset(address, n < remaining ? n : static_cast<uint32_t>(remaining));
    }
    else
        size = accessor->count(address);
    for (uint32_t i = 0; i < n; ++i)
    {
        // The arguments repeat in turn. With two of them, elements 0, 2 and 4 have the first type
        // and 1, 3 and 5 the second, so n counts single elements, not pairs.
        const tvQualifiedReflectedType& element = storedType.m_templateArguments[i % arguments];
        if (!growable)
        {
            // Five stored elements for an array of three fill 0 to 2, and the last two are decoded
            // only to be passed over. Two stored elements leave the third as it was.
            const bool ok = i < size ? readValueAt(accessor->elementAt(address, i), element, depth + 1)
                                     : skipValueAt(element, depth + 1);
            if (!ok)
                return false;
            continue;
        }
        void* slot = accessor->append(address);
        if (slot == nullptr || !readValueAt(slot, element, depth + 1))
            return false;
        // Committed only once the element has been read completely; a failed element never gets
        // this far.
        accessor->commit(address, slot);
    }
    return true;
}

bool ReflectionObjectReader::skipClass(const tvReflectedClassType& storedClass, uint32_t depth)
{
    if (depth >= c_maxValueDepth)
        return false;
    // Must consume exactly what readClass would, base first and then the stored fields, or the
    // next value would start at the wrong byte.
    if (storedClass.getBase() != nullptr && !skipClass(*storedClass.getBase(), depth + 1))
        return false;
    for (uint32_t f = 0; f < storedClass.getFieldCount(); ++f)
    {
        if (!skipValueAt(storedClass.getField(f)->getType(), depth + 1))
            return false;
    }
    return true;
}

bool ReflectionObjectReader::skipValueAt(const tvQualifiedReflectedType& storedType, uint32_t depth)
{
    if (depth >= c_maxValueDepth || storedType.m_type == nullptr)
        return false;
    if (storedType.m_pointer)
    {
        uint32_t hash = 0;
        if (!readU32(m_in, hash))
            return false;
        if (hash == 0)
            return true;
        // The pointee was written along with the pointer and has to be skipped too. Its own class
        // decides the length, not the pointer's declared class.
        const tvReflectedClassType* dynamicStored = storedClassOf(hash);
        return dynamicStored != nullptr && skipClass(*dynamicStored, depth + 1);
    }
    switch (storedType.m_type->kind())
    {
    case tvReflectedKindClass:
        return skipClass(*storedType.m_type->asClass(), depth + 1);
    case tvReflectedKindContainer:
    {
        uint32_t n = 0;
        if (!readU32(m_in, n))
            return false;
        // Without argument types only an empty container can be passed over.
        const uint32_t arguments = storedType.m_templateArguments.size();
        if (arguments == 0)
            return n == 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!skipValueAt(storedType.m_templateArguments[i % arguments], depth + 1))
                return false;
        }
        return true;
    }
    default:
    {
        // A stored type the program does not know has no codec: its values
        // cannot even be measured.
        const ValueCodec* codec = codecOf(storedType);
        // The codec's copy is used because only the codec knows how long the value is. Rewinding
        // the scratch stream first lets each skipped value overwrite the last, so it does not grow
        // with their number.
        uint32_t byteCount = 0;
        return codec != nullptr && m_scratch.seek(0, nullptr, PSSG::PSTREAM_SEEK_SET) &&
               codec->copy(m_scratch, m_in, storedType, byteCount);
    }
    }
}

bool readObject(void** result, const tvReflectedClassType& wanted, PSSG::PStream& in,
                tvVector<tvReference*>* references)
{
    *result = nullptr;
    // The wanted class must be registered, because its registry is what the stored types are
    // matched against.
    if (wanted.getRegistry() == nullptr)
        return false;
    // The list may already hold entries from earlier reads. If it had 4 and this read raises it to
    // 7 before failing, it is cut back to those 4.
    const uint32_t referencesBefore = references != nullptr ? references->size() : 0;
    tvReflectedTypeRegistry stored;
    bool ok = ReflectionDeserializer(in, stored).read();
    if (ok)
    {
        MatchTable matches(stored, *wanted.getRegistry());
        matches.build();
        tvReflectionReadContext context{references};
        ReflectionObjectReader reader(matches, nullptr, &context, in);
        ok = reader.readRoot(result, wanted);
    }
    // References into an object that no longer exists must not be resolved.
    if (!ok && references != nullptr)
        references->resize(referencesBefore);
    // Needed on success and failure alike, as the table may have been read only in part. The
    // matches and the reader pointed into these types and are gone by now; the objects were made
    // from the current classes and do not depend on them.
    tvDestroyReflectedTypes(stored);
    return ok;
}
} // namespace Tarvel
