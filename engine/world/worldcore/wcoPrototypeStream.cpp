// wcoPrototypeStream.cpp
#include "engine/world/worldcore/wcoPrototypeStream.h"

#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGStream.h"

using namespace CommonCore;

namespace Tarvel
{
namespace
{
// Saves prototypes to a stream, and loads them back through the class descriptions saved with
// them. Writing puts a type table first, then the node tree, then the value bytes that the tree's
// value nodes point into by offset and length. Reading rebuilds the stored types in their own
// registry, fills a prototype of those types and then converts it node by node into a second
// prototype of current types. The same conversion serves single objects read through the object
// reader. The depth limit bounds the recursion of reading and converting: levels 0 to 255 pass,
// level 256 fails.
constexpr uint32_t c_maxDepth = 256;

// A short read counts as failure, so value must not be used after a false return.
bool readU32(PSSG::PStream& in, uint32_t& value) { return in.read(&value, 4) == 4; }
bool writeU32(PSSG::PStream& out, uint32_t value) { return out.write(&value, 4); }

// Walks the tree for the classes that pointers actually hold. These can differ from the declared
// ones, so the declared field types alone would not lead to them.
void addPrototypeNode(TypeCollector& collector, PrototypeNode& node)
{
    if (ClassPrototype* classNode = node.asClass())
    {
        // readNode looks up a pointer's class hash among the stored types and fails if it is
        // absent, so each such class has to get into the table.
        if (classNode->getDynamicType() != nullptr && classNode->getDynamicType() != classNode->getStaticClass())
            collector.addType(const_cast<tvReflectedClassType*>(classNode->getDynamicType()));
        for (uint32_t i = 0; i < classNode->getChildCount(); ++i)
            addPrototypeNode(collector, *classNode->getChildAt(i));
    }
    else if (ContainerPrototype* container = node.asContainer())
    {
        for (const ContainerPrototype::Entry& entry : container->getEntries())
            addPrototypeNode(collector, *entry.m_node);
    }
}

// Every value must lie inside the data block it was read with.
bool valuesInside(PrototypeNode& node, uint64_t size)
{
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 with length 0x20
    // would give 0x10 and pass for a small block.
    if (PrototypeValueNode* value = node.asValue())
        return uint64_t(value->getOffset()) + value->getLength() <= size;
    if (ClassPrototype* classNode = node.asClass())
    {
        for (uint32_t i = 0; i < classNode->getChildCount(); ++i)
        {
            if (!valuesInside(*classNode->getChildAt(i), size))
                return false;
        }
        return true;
    }
    for (const ContainerPrototype::Entry& entry : node.asContainer()->getEntries())
    {
        if (!valuesInside(*entry.m_node, size))
            return false;
    }
    return true;
}

// Reads size bytes into storage in pieces, so a corrupt size runs into the
// end of the stream rather than into one huge allocation.
bool readData(PSSG::PStream& in, PSSG::PMemoryStream& storage, uint32_t size)
{
    uint8_t piece[4096];
    for (uint32_t done = 0; done < size;)
    {
        // A size of 10000 is read as 4096, 4096 and 1808 bytes. done never passes size, so the
        // subtraction can't wrap.
        const uint32_t count = size - done < sizeof(piece) ? size - done : uint32_t(sizeof(piece));
        if (in.read(piece, count) != count || !storage.write(piece, count))
            return false;
        done += count;
    }
    return true;
}

// Declared ahead because it and convertClassData call each other. Depth grows only on the step
// into a child or an entry, not on the call between the two for the same node.
bool convertNodeAt(const MatchTable& matches, PrototypeNode& target, const PrototypeNode& stored,
                   const tvQualifiedReflectedType& storedType, uint32_t depth);

bool convertClassData(const MatchTable& matches, ClassPrototype& target, const ClassPrototype& storedConst,
                      const tvReflectedClassType* storedClass, uint32_t depth)
{
    // runConverters takes the stored node as non-const, hence the cast.
    ClassPrototype& stored = const_cast<ClassPrototype&>(storedConst);
    // An upper bound: stored fields without a current counterpart add no child.
    target.reserveChildren(target.getChildCount() + stored.getChildCount());
    for (uint32_t i = 0; i < stored.getChildCount(); ++i)
    {
        const PrototypeNode& child = *stored.getChildAt(i);
        const tvReflectedField& field = *child.getField();
        // The field may belong to a base class, so the match is looked up by the field's owner and
        // not by storedClass. The field's index then selects its entry in that owner's match.
        const ClassMatch* ownerMatch = matches.classMatch(field.getOwner());
        const tvReflectedField* current =
            ownerMatch != nullptr ? ownerMatch->m_fields[field.getIndex()].m_current : nullptr;
        if (current == nullptr)
            continue;
        PrototypeNode* converted = target.createChild(*current);
        // A field that the target can't create is dropped and the conversion goes on, whereas a
        // child that fails to convert ends it all.
        if (converted == nullptr)
            continue;
        if (!convertNodeAt(matches, *converted, child, field.getType(), depth + 1))
            return false;
    }
    // Converters run after the matched fields have been carried over, so they find those values in
    // target and can still read the old ones from stored.
    const ClassMatch* match = matches.classMatch(storedClass);
    if (match != nullptr && match->m_hierarchyNeedsConversion)
        runConverters(matches, target, *match->m_current, stored);
    return true;
}

bool convertNodeAt(const MatchTable& matches, PrototypeNode& target, const PrototypeNode& stored,
                   const tvQualifiedReflectedType& storedType, uint32_t depth)
{
    // A target of another kind fails the whole conversion; the casts below rely on both nodes
    // being of the same kind.
    if (depth >= c_maxDepth || target.kind() != stored.kind())
        return false;
    PrototypeNode& storedNode = const_cast<PrototypeNode&>(stored);
    if (storedType.m_pointer)
    {
        // For a pointer the class comes from the node itself, as the declared type may be only a
        // base of it. The target gets the current counterpart before its children are made.
        const tvReflectedClassType* dynamicStored = storedNode.asClass()->getDynamicType();
        const ClassMatch* match = matches.classMatch(dynamicStored);
        // A class that is gone or no longer derives: the pointer becomes null.
        if (dynamicStored == nullptr || match == nullptr || !target.asClass()->setDynamicType(match->m_current))
            return true;
        return convertClassData(matches, *target.asClass(), *storedNode.asClass(), dynamicStored, depth);
    }
    switch (stored.kind())
    {
    case PrototypeNodeClass:
        return convertClassData(matches, *target.asClass(), *storedNode.asClass(),
                                storedType.m_type != nullptr ? storedType.m_type->asClass() : nullptr, depth);
    case PrototypeNodeContainer:
    {
        ContainerPrototype& container = *target.asContainer();
        for (const ContainerPrototype::Entry& entry : storedNode.asContainer()->getEntries())
        {
            // Entries keep their stored index. One that the target can't create is left out
            // without failing the rest.
            PrototypeNode* converted = container.createEntry(entry.m_index);
            if (converted == nullptr)
                continue;
            if (!convertNodeAt(matches, *converted, *entry.m_node, entry.m_node->getType(), depth + 1))
                return false;
        }
        return true;
    }
    default:
        return target.asValue()->copyFrom(*storedNode.asValue());
    }
}
} // namespace

// ---- Writing -----------------------------------------------------------------

void TypeCollector::addPrototype(const Prototype& prototype)
{
    // The prototype's own class is added even when there is no root, because its hash is written
    // in either case and read() must find it.
    addType(const_cast<tvReflectedClassType*>(&prototype.type()));
    if (prototype.getRoot() != nullptr)
        addPrototypeNode(*this, *prototype.getRoot());
}

// Nodes carry no tag for their kind; the reader knows it from the types. A value is length and
// offset, a class is a child count followed by field id and node for each child, and a container
// is an entry count followed by index and node. A pointer puts its class hash ahead of the child
// count. A non-pointer class with one value child thus takes 4 + 4 + 8 = 16 bytes. Any change here
// needs the same change in readNode.
bool PrototypeWriter::writeNode(const PrototypeNode& constNode)
{
    PrototypeNode& node = const_cast<PrototypeNode&>(constNode);
    if (PrototypeValueNode* value = node.asValue())
        return writeU32(m_out, value->getLength()) && writeU32(m_out, value->getOffset());
    if (ClassPrototype* classNode = node.asClass())
    {
        if (classNode->isPointer())
        {
            const tvReflectedClassType* dynamicType = classNode->getDynamicType();
            // Hash 0 stands for a null pointer. The child count still follows it.
            if (!writeU32(m_out, dynamicType != nullptr ? dynamicType->getNameHash() : 0))
                return false;
        }
        if (!writeU32(m_out, classNode->getChildCount()))
            return false;
        for (uint32_t i = 0; i < classNode->getChildCount(); ++i)
        {
            const PrototypeNode& child = *classNode->getChildAt(i);
            if (!writeU32(m_out, child.getField()->getId()) || !writeNode(child))
                return false;
        }
        return true;
    }
    const ContainerPrototype& container = *node.asContainer();
    if (!writeU32(m_out, container.getEntries().size()))
        return false;
    for (const ContainerPrototype::Entry& entry : container.getEntries())
    {
        if (!writeU32(m_out, entry.m_index) || !writeNode(*entry.m_node))
            return false;
    }
    return true;
}

// The order is class hash, one byte for the root, node tree, data size, data. Without a root it
// ends after the first five bytes.
bool PrototypeWriter::write()
{
    const uint8_t hasRoot = m_prototype.getRoot() != nullptr ? 1 : 0;
    if (!writeU32(m_out, m_prototype.type().getNameHash()) || !m_out.write(&hasRoot, 1))
        return false;
    if (hasRoot == 0)
        return true;
    if (!writeNode(*m_prototype.getRoot()))
        return false;
    PSSG::PMemoryStream& storage = const_cast<Prototype&>(m_prototype).getStorage();
    const uint32_t size = static_cast<uint32_t>(storage.getSize());
    // The size is written even when it is 0, since the reader expects it after each tree.
    return writeU32(m_out, size) && (size == 0 || m_out.write(storage.getBuffer(), size));
}

bool writePrototype(Prototype& prototype, PSSG::PStream& out)
{
    // Compacting comes first, so that the offsets in the tree and the bytes after it describe the
    // same storage. If it fails, nothing has been written.
    if (!prototype.compact())
        return false;
    TypeCollector types;
    types.addPrototype(prototype);
    return TypeTableWriter(out, types).write() && PrototypeWriter(prototype, out).write();
}

// ---- Reading -----------------------------------------------------------------

bool PrototypeReader::readNode(PrototypeNode& node, uint32_t depth)
{
    if (depth >= c_maxDepth)
        return false;
    if (PrototypeValueNode* value = node.asValue())
    {
        uint32_t length = 0;
        uint32_t offset = 0;
        if (!readU32(m_in, length) || !readU32(m_in, offset))
            return false;
        value->set(length, offset);
        return true;
    }
    if (ClassPrototype* classNode = node.asClass())
    {
        if (classNode->isPointer())
        {
            uint32_t hash = 0;
            if (!readU32(m_in, hash))
                return false;
            tvReflectedType* found = hash != 0 ? findType(m_matches.getStored(), hash) : nullptr;
            // Hash 0 sets a null pointer. An unknown hash, one that names no class, or a class the
            // pointer refuses fails the read.
            if ((hash != 0 && (found == nullptr || found->asClass() == nullptr)) ||
                !classNode->setDynamicType(found != nullptr ? found->asClass() : nullptr))
                return false;
        }
        uint32_t count = 0;
        if (!readU32(m_in, count))
            return false;
        // Taken after the dynamic type is set, because the field ids of a pointer's children are
        // looked up in the class it holds.
        const tvReflectedClassType* type = classNode->effectiveClass();
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t id = 0;
            // A node without a class is accepted with a count of 0 only.
            if (!readU32(m_in, id) || type == nullptr)
                return false;
            const tvReflectedField* field = type->findFieldById(id);
            PrototypeNode* child = field != nullptr ? classNode->createChild(*field) : nullptr;
            // Unlike in conversion, a field that can't be found or created is an error here:
            // without its type, the length of its data in the stream is unknown.
            if (child == nullptr || !readNode(*child, depth + 1))
                return false;
        }
        return true;
    }
    ContainerPrototype& container = *node.asContainer();
    uint32_t count = 0;
    if (!readU32(m_in, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t index = 0;
        if (!readU32(m_in, index))
            return false;
        PrototypeNode* entry = container.createEntry(index);
        if (entry == nullptr || !readNode(*entry, depth + 1))
            return false;
    }
    return true;
}

// Works in two stages: a prototype of the stored types is filled from the stream, then converted
// into a new one of current types. Only the second is returned; the first is freed on return.
tvUniquePtr<Prototype> PrototypeReader::read()
{
    uint32_t hash = 0;
    if (!readU32(m_in, hash) || hash == 0)
        return nullptr;
    tvReflectedType* found = findType(m_matches.getStored(), hash);
    if (found == nullptr || found->asClass() == nullptr)
        return nullptr;
    const tvReflectedClassType& storedClass = *found->asClass();
    auto stored = tvMakeUnique<Prototype>(m_matches.getStored(), storedClass);
    uint8_t hasRoot = 0;
    if (m_in.read(&hasRoot, 1) != 1)
        return nullptr;
    if (hasRoot != 0)
    {
        ClassPrototype* root = stored->createRoot(nullptr);
        uint32_t size = 0;
        // The values can be checked only at the end, because the tree comes before the data whose
        // size limits them.
        if (root == nullptr || !readNode(*root, 0) || !readU32(m_in, size) ||
            !readData(m_in, stored->getStorage(), size) || !valuesInside(*root, stored->getStorage().getSize()))
            return nullptr;
    }
    // A stored class without a current match gives null, even if its data was read without error.
    const ClassMatch* match = m_matches.classMatch(&storedClass);
    if (match == nullptr)
        return nullptr;
    auto result = tvMakeUnique<Prototype>(*match->m_current->getRegistry(), *match->m_current);
    if (!convertPrototype(m_matches, *result, *stored))
        return nullptr;
    return result;
}

tvUniquePtr<Prototype> readPrototype(PSSG::PStream& in, const tvReflectedTypeRegistry& current)
{
    // The stored types live only for this call. The result is built on the current registry and so
    // can outlive them.
    tvReflectedTypeRegistry stored;
    tvUniquePtr<Prototype> result;
    if (ReflectionDeserializer(in, stored).read())
    {
        MatchTable matches(stored, current);
        matches.build();
        result = PrototypeReader(matches, in).read();
    }
    // Runs after the reader, its stored prototype and the match table are gone, as they refer to
    // these types. It also clears what a failed type table read left behind.
    tvDestroyReflectedTypes(stored);
    return result;
}

// ---- Conversion -----------------------------------------------------------------

bool convertPrototype(const MatchTable& matches, Prototype& target, const Prototype& stored)
{
    // Classes are compared by name hash because the two prototypes take their types from different
    // registries.
    if (stored.type().getNameHash() != target.type().getNameHash() || target.getRoot() != nullptr)
        return false;
    // A stored prototype without a root is a success and leaves target empty.
    if (stored.getRoot() == nullptr)
        return true;
    ClassPrototype* root = target.createRoot(nullptr);
    return root != nullptr && convertNodeAt(matches, *root, *stored.getRoot(), stored.getRootType(), 0);
}

// storedType must describe stored, since its pointer flag decides whether the class is taken from
// the node or from the type.
bool convertNode(const MatchTable& matches, PrototypeNode& target, const PrototypeNode& stored,
                 const tvQualifiedReflectedType& storedType)
{
    return convertNodeAt(matches, target, stored, storedType, 0);
}

// Each class is judged on its own: if only the middle one of three classes in a hierarchy is
// older, only its function is called. It gets the stored version of that class, but the whole
// target and stored nodes.
void runConverters(const MatchTable& matches, ClassPrototype& target, const tvReflectedClassType& current,
                   ClassPrototype& stored)
{
    for (const tvReflectedClassType* type = &current; type != nullptr; type = type->getBase())
    {
        const ClassMatch* match = matches.findByHash(type->getNameHash());
        if (match != nullptr && match->m_needsConversion && type->getConversion() != nullptr)
            type->getConversion()(match->m_stored->getVersion(), target, stored);
    }
}

// The object's data is read from the stream in its stored layout before anything is converted.
// address is handed to applyTo only once the conversion has succeeded, so an earlier failure
// leaves the object as it was.
bool readConvertedClass(ReflectionObjectReader& reader, void* address, tvReflectedClassType& storedClass,
                        const ClassMatch& match)
{
    const MatchTable& matches = reader.getMatches();
    Prototype stored(matches.getStored(), storedClass);
    if (stored.createRoot(&storedClass) == nullptr || !stored.readObjectData(reader.getStream()))
        return false;
    if (match.m_current->getRegistry() == nullptr)
        return false;
    Prototype target(*match.m_current->getRegistry(), *match.m_current);
    return convertPrototype(matches, target, stored) &&
           target.applyTo(reader.getFactoryContext(), address, *match.m_current, &reader.getCreatedObjects());
}
} // namespace Tarvel
