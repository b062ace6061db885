/*
 * Describes classes at run time as lists of fields with offsets, and uses these descriptions to
 * create, copy, read, write and destroy objects whose C++ type the caller need not know. A
 * registration given a registry enters itself there on construction; the registry keys it by name
 * hash and, when it can be constructed as a polymorphic class, by the first word of a probe
 * object. Object operations walk the base chain and pass each field's address to its field
 * registration, which works on the value. Child lists are built on demand from the hash tree and
 * are stale after an add or remove until linkHierarchy runs.
 */
#include "common/commoncore/tvTypeRegistration.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvLoadTimeLinks.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "platform/win32/plDebug.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// The heap blocks of createInstance and of large identity probes are 16-byte
// aligned; classes needing more cannot be placed in them.
constexpr uint32_t kMaxObjectAlignment = 16;

void* defaultAlloc(uint64_t size, const char* file, uint32_t line, const char* tag)
{
    return memoryAlloc(size, file, line, tag);
}

void defaultRelease(void* block, const char* file, uint32_t line) { memoryFree(block, file, line); }

// The format must take a string, a 32-bit hash and a string, in that order. A message without a
// second name still ends in %s and passes an empty text for it.
void reportRegistration(const char* format, const char* a, uint32_t hash, const char* b)
{
    char text[512];
    tvSnprintf(text, sizeof(text), format, a != nullptr ? a : "", hash, b != nullptr ? b : "");
    Platform::plOutputDebugString(text);
}

// Compares instead of subtracting, because a 64-bit difference cut to int32_t can lose its
// meaning: 0x100000000 minus 0 would become 0 and read as equal.
int32_t compareUnsigned(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Walks over the base chain pass the same instance pointer for each class, so a base field's
// offset counts from the start of the whole object. A registered base must therefore lie at offset
// 0 of its derived class.
uint8_t* fieldAddress(void* instance, const tvFieldRegistration* field)
{
    return static_cast<uint8_t*>(instance) + field->getOffset();
}

const uint8_t* fieldAddress(const void* instance, const tvFieldRegistration* field)
{
    return static_cast<const uint8_t*>(instance) + field->getOffset();
}
} // namespace

// ---------------------------------------------------------------------------
// tvTypeRegistration

tvTypeRegistration::tvTypeRegistration(const char* className, const char* elementName, uint32_t size,
                                       uint32_t alignment, tvTypeConstructFunction construct,
                                       tvTypeConstructFunction keepFields, tvTypeRegistration* base, bool isAbstract,
                                       const char* ownFileExtension, tvTypeLoadHook loadHook, void* elementBinding,
                                       tvTypeRegistry* registry)
    : m_className(className), m_elementName(elementName), m_ownFileExtension(ownFileExtension),
      m_hash(tvNameHash(className)), m_size(size), m_alignment(alignment), m_isAbstract(isAbstract),
      m_polymorphic(construct != nullptr && keepFields != nullptr),
      m_construct(keepFields != nullptr ? construct : nullptr),
      m_keepFields(construct != nullptr ? keepFields : nullptr), m_loadHook(loadHook), m_base(base),
      m_elementBinding(elementBinding)
{
    // The back pointers must be set before add runs, because the tree comparisons reach a class's
    // hash and identity through them.
    m_hashNode.m_type = this;
    m_identityNode.m_type = this;
    if (registry != nullptr)
        registry->add(*this);
}

tvTypeRegistration::~tvTypeRegistration()
{
    if (m_registry != nullptr)
        m_registry->remove(*this);
}

bool tvTypeRegistration::addField(tvFieldRegistration* field)
{
    if (field == nullptr)
        return false;
    // Set before the checks, so a refused field still knows its class.
    field->m_owner = this;
    // A value that starts outside the object would be written outside it.
    if (field->m_offset >= m_size)
        return false;
    // Holds the address of the pointer to patch, so inserting at the head needs no special case.
    // With offsets 8 and 24 listed, a field at 16 stops at the link that leads to 24 and is put in
    // front of it.
    tvFieldRegistration** link = &m_firstField;
    while (*link != nullptr && (*link)->m_offset < field->m_offset)
        link = &(*link)->m_next;
    if (*link != nullptr && (*link)->m_offset == field->m_offset)
        return false;
    field->m_next = *link;
    *link = field;
    field->m_listed = true;
    return true;
}

// Searches the own list and not those of the bases. A field that is not found leaves the list and
// the field unchanged.
void tvTypeRegistration::removeField(tvFieldRegistration* field)
{
    for (tvFieldRegistration** link = &m_firstField; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == field)
        {
            *link = field->m_next;
            field->m_next = nullptr;
            field->m_listed = false;
            return;
        }
    }
}

tvFieldRegistration* tvTypeRegistration::findField(const char* name) const
{
    for (const tvTypeRegistration* type = this; type != nullptr; type = type->m_base)
    {
        for (tvFieldRegistration* field = type->m_firstField; field != nullptr; field = field->m_next)
        {
            // Fields without class names are passed over even when the name matches. Since the own
            // list comes first, a listed field here hides a base's listed field of the same name.
            if (field->m_classNames != nullptr && tvStringUtil::isEqual(field->m_name, name))
                return field;
        }
    }
    return nullptr;
}

uint32_t tvTypeRegistration::countListedFields() const
{
    uint32_t count = 0;
    for (const tvFieldRegistration* field = m_firstField; field != nullptr; field = field->m_next)
    {
        if (field->m_classNames != nullptr)
            ++count;
    }
    return count;
}

tvFieldRegistration* tvTypeRegistration::listedField(uint32_t index) const
{
    for (tvFieldRegistration* field = m_firstField; field != nullptr; field = field->m_next)
    {
        // The order of the two tests matters: index counts down for listed fields alone. For index
        // 1 over listed, unlisted, listed, the first lowers it to 0, the second leaves it, and the
        // third is returned.
        if (field->m_classNames != nullptr && index-- == 0)
            return field;
    }
    return nullptr;
}

PSSG::PElement* tvTypeRegistration::findElementType(int32_t key) const { return findBoundElement(this, key); }

// Compares registrations by address, not by name: a second registration of the same class name is
// a different class here, and a null candidate gives false.
bool tvTypeRegistration::isKindOf(const tvTypeRegistration* candidate) const
{
    for (const tvTypeRegistration* type = this; type != nullptr; type = type->m_base)
    {
        if (type == candidate)
            return true;
    }
    return false;
}

// Tests a class before its children and finishes one child's subtree before the next sibling. It
// trusts the child links as they stand, so the caller must have them up to date.
tvTypeRegistration* tvTypeRegistration::findChildByElementName(tvTypeRegistration* type, const char* name)
{
    if (tvStringUtil::isEqualI(type->m_elementName, name))
        return type;
    for (tvTypeRegistration* child = type->m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        if (tvTypeRegistration* found = findChildByElementName(child, name))
            return found;
    }
    return nullptr;
}

tvTypeRegistration* tvTypeRegistration::findByElementName(const char* name)
{
    if (m_registry != nullptr)
        m_registry->linkHierarchy();
    return findChildByElementName(this, name);
}

const tvTypeRegistration* tvTypeRegistration::dynamicType(const void* instance) const
{
    // Without a dispatch table the first bytes of an object are ordinary data, and looking them up
    // as an identity could match by chance.
    if (!isPolymorphic())
        return this;
    return m_registry != nullptr ? m_registry->findByObject(instance) : nullptr;
}

void* tvTypeRegistration::createInstance(const char* file, uint32_t line) const
{
    if (m_isAbstract || m_size == 0 || m_alignment > kMaxObjectAlignment)
        return nullptr;
    // An object that no lookup could recognise would be destroyed as the
    // wrong class later.
    if (m_construct != nullptr && m_identity == 0)
        return nullptr;
    tvTypeAllocFunction alloc = m_registry != nullptr ? m_registry->getAlloc() : &defaultAlloc;
    void* instance = alloc(m_size, file, line, m_className);
    if (instance == nullptr)
        return nullptr;
    // Zeroed first so that bytes no field covers are never left as heap fill.
    std::memset(instance, 0, m_size);
    // Must follow the memset, which would wipe the identity word, and precede initInstance, so
    // that registered defaults replace whatever the constructor left in those fields.
    if (m_construct != nullptr)
        m_construct(instance);
    initInstance(instance);
    return instance;
}

void tvTypeRegistration::destroyInstance(void* instance, const char* file, uint32_t line) const
{
    if (instance == nullptr)
        return;
    // Destruction starts from the most-derived class, whichever registration
    // it was called through.
    const tvTypeRegistration* type = this;
    if (isPolymorphic() && m_registry != nullptr)
    {
        const tvTypeRegistration* found = m_registry->findByObject(instance);
        // An unknown or unrelated class falls back to this one. That happens for a duplicate
        // registration, whose objects carry the identity of the class entered first.
        if (found != nullptr && found->isKindOf(this))
            type = found;
    }
    // Runs from the most-derived class towards the root, the reverse of the order in which
    // initInstance sets defaults.
    for (; type != nullptr; type = type->m_base)
    {
        for (const tvFieldRegistration* field = type->m_firstField; field != nullptr; field = field->m_next)
            field->destroy(fieldAddress(instance, field));
    }
    tvTypeReleaseFunction release = m_registry != nullptr ? m_registry->getRelease() : &defaultRelease;
    release(instance, file, line);
}

void tvTypeRegistration::initInstance(void* instance) const
{
    // Recurses to the root first, so the defaults of the bases are in place before a derived class
    // sets its own.
    if (m_base != nullptr)
        m_base->initInstance(instance);
    for (const tvFieldRegistration* field = m_firstField; field != nullptr; field = field->m_next)
        field->setDefault(fieldAddress(instance, field));
}

// Bytes that no field covers, such as the dispatch word, are not copied: target keeps its own
// identity. Both pointers must be valid objects of this class or of one derived from it.
void tvTypeRegistration::copyInstance(const void* source, void* target, bool partial) const
{
    if (m_base != nullptr)
        m_base->copyInstance(source, target, false);
    for (const tvFieldRegistration* field = m_firstField; field != nullptr; field = field->m_next)
    {
        if (partial && (field->m_flags & TV_FIELD_FLAG_KEEP_ON_PARTIAL_COPY) != 0)
            continue;
        field->copy(fieldAddress(source, field), fieldAddress(target, field));
    }
}

bool tvTypeRegistration::restoreIdentity(void* instance) const
{
    // Asks for the constructor, not for m_identity, so a class that was never entered into a
    // registry can be restored too.
    if (m_keepFields == nullptr || instance == nullptr)
        return false;
    // Called through the stored function pointer: the compiler cannot treat
    // the loaded bytes as dead before the constructor starts.
    m_keepFields(instance);
    return true;
}

bool tvTypeRegistration::readInstance(void* instance, tvLibValueReader& reader, tvLibTextPool& pool,
                                      tvLibPointerSlots& slots, uint32_t options,
                                      tvTypeInstanceRecorder* recorder) const
{
    // The null recorder keeps the bases from recording the same address again under their own
    // class: one object gives one record, for the class the read was started on.
    if (m_base != nullptr && !m_base->readInstance(instance, reader, pool, slots, options, nullptr))
        return false;
    // By now the base fields are read and the own ones are not. A failing base field thus leaves
    // the object unrecorded, while a failing own field leaves it recorded.
    if (recorder != nullptr && m_keepFields != nullptr)
        recorder->recordInstance(instance, this);
    for (const tvFieldRegistration* field = m_firstField; field != nullptr; field = field->m_next)
    {
        if (!field->read(fieldAddress(instance, field), reader, pool, slots, options))
            return false;
    }
    return true;
}

bool tvTypeRegistration::writeInstance(const void* instance, tvLibValueWriter& writer, bool openElement) const
{
    // Nothing has been opened when this fails, so it may return at once; after this point each
    // path has to reach the close below.
    if (openElement && !writer.openElement(m_elementName))
        return false;
    // The base is told not to open an element, so its fields land beside the own ones instead of
    // in a nested element.
    bool written = m_base == nullptr || m_base->writeInstance(instance, writer, false);
    // A failure ends the loop through the flag rather than a return, so that an opened element
    // still gets closed.
    for (const tvFieldRegistration* field = m_firstField; written && field != nullptr; field = field->m_next)
        written = field->write(fieldAddress(instance, field), writer);
    if (openElement && !writer.closeElement())
        written = false;
    return written;
}

// One field that cannot be constructed, here or in a base, decides the result; a chain without
// fields gives true.
bool tvTypeRegistration::isConstructible() const
{
    for (const tvTypeRegistration* type = this; type != nullptr; type = type->m_base)
    {
        for (const tvFieldRegistration* field = type->m_firstField; field != nullptr; field = field->m_next)
        {
            if (!field->isConstructible())
                return false;
        }
    }
    return true;
}

bool tvTypeRegistration::listedClassesValid() const
{
    for (const tvTypeRegistration* type = this; type != nullptr; type = type->m_base)
    {
        for (const tvFieldRegistration* field = type->m_firstField; field != nullptr; field = field->m_next)
        {
            if (!field->listedClassesValid())
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// tvTypeRegistry

tvTypeRegistry::tvTypeRegistry() : m_alloc(&defaultAlloc), m_release(&defaultRelease) {}

tvTypeRegistry::~tvTypeRegistry()
{
    // Registrations that outlive the registry must not reach back into it.
    for (tvIntrusiveRBNode* node = m_hashTree.first(); !m_hashTree.isSentinel(node); node = m_hashTree.next(node))
        tvTypeRegistration::fromNode(node)->m_registry = nullptr;
    for (tvIntrusiveRBNode* node = m_identityTree.first(); !m_identityTree.isSentinel(node);
         node = m_identityTree.next(node))
        tvTypeRegistration::fromNode(node)->m_registry = nullptr;
    m_hashTree.clear();
    m_identityTree.clear();
}

tvTypeRegistry& tvTypeRegistry::global()
{
    // A function-local static exists before the first registration that asks for it, whatever
    // order the source files initialise in. Static registrations that take it as their default
    // argument finish construction later and so are destroyed earlier, while it is still there to
    // leave.
    static tvTypeRegistry s_registry;
    return s_registry;
}

tvTypeRegisterResult tvTypeRegistry::add(tvTypeRegistration& type)
{
    // A class belongs to one registry at a time: a repeated add, even to another registry, changes
    // nothing and gives the first result again.
    if (type.m_registry != nullptr)
        return type.m_registerResult;
    // Set whatever the outcome below, so a class that loses a collision still uses this registry's
    // object memory.
    type.m_registry = this;
    m_hierarchyLinked = false;
    tvTypeRegisterResult result = tvTypeRegisterResult::Registered;

    const uint32_t hash = type.m_hash;
    tvIntrusiveRBNode* existing =
        m_hashTree.find([hash](const tvIntrusiveRBNode* node)
                        { return compareUnsigned(hash, tvTypeRegistration::fromNode(node)->m_hash); });
    if (existing != nullptr)
    {
        const tvTypeRegistration* first = tvTypeRegistration::fromNode(existing);
        // Equal hashes alone cannot tell a repeated class from a clash, so the names decide: a
        // repeat is dropped silently, a clash is reported. Neither enters the hash tree.
        if (tvStringUtil::isEqualI(first->m_className, type.m_className))
        {
            result = tvTypeRegisterResult::Duplicate;
        }
        else
        {
            result = tvTypeRegisterResult::HashCollision;
            reportRegistration("Data-library class \"%s\" has the name hash 0x%08X of class \"%s\": it is not "
                               "registered\n",
                               type.m_className, hash, first->m_className);
        }
    }
    else
    {
        // The failed find above guarantees that the hash is new, which keeps the tree at one class
        // per hash.
        m_hashTree.insert(&type.m_hashNode, [hash](const tvIntrusiveRBNode* node)
                          { return compareUnsigned(hash, tvTypeRegistration::fromNode(node)->m_hash); });
        type.m_inHashTree = true;
    }

    // Tests the constructor and not isPolymorphic: tvTypeRegistrationOf sets that flag after the
    // base constructor, and so after this call. Classes abstract in C++ are polymorphic but have
    // no constructor to probe with. A class refused by the hash tree is still probed.
    if (type.m_keepFields != nullptr)
    {
        // The identity is the first machine word that the class's constructor
        // writes. The keep-fields constructor is used because it has no side
        // effects (it allocates nothing, so the probe needs no destructor).
        void* probe = nullptr;
        alignas(16) uint8_t stackArea[TV_TYPE_IDENTITY_PROBE_SIZE];
        // A class smaller than a pointer has no whole word to read, and one aligned beyond 16 fits
        // neither area; both take the no-identity path. Otherwise 2048 bytes still use the stack
        // and 2049 go to the heap.
        if (type.m_alignment > kMaxObjectAlignment || type.m_size < sizeof(uintptr_t))
            probe = nullptr;
        else if (type.m_size <= TV_TYPE_IDENTITY_PROBE_SIZE)
            probe = stackArea;
        else
            // The core heap, not the object memory: the data-library manager's
            // may give nothing (the standalone game).
            probe = memoryAlloc(type.m_size, __FILE__, __LINE__, "tvTypeRegistration");
        if (probe == nullptr)
        {
            // An earlier duplicate or hash collision stays the result, though the failed probe is
            // reported in either case.
            if (result == tvTypeRegisterResult::Registered)
                result = tvTypeRegisterResult::NoIdentity;
            reportRegistration("Data-library class \"%s\" (hash 0x%08X) has no identity: its objects cannot be "
                               "created or recognised%s\n",
                               type.m_className, hash, "");
        }
        else
        {
            // Clears leftover bytes, so the word read below comes from the constructor. If it
            // writes nothing there the identity is 0, which hasIdentity treats as none.
            std::memset(probe, 0, type.m_size);
            type.m_keepFields(probe);
            uintptr_t identity = 0;
            std::memcpy(&identity, probe, sizeof(identity));
            if (probe != stackArea)
                memoryFree(probe, __FILE__, __LINE__);
            // Stored even if another class turns out to hold the same word. createInstance then
            // still works for this class, but findByObject returns the one that entered first.
            type.m_identity = identity;

            tvIntrusiveRBNode* same = m_identityTree.find(
                [identity](const tvIntrusiveRBNode* node)
                { return compareUnsigned(identity, tvTypeRegistration::fromNode(node)->m_identity); });
            if (same != nullptr)
            {
                // For a duplicate name the shared identity is no news, so neither the result nor
                // the debug output mentions it.
                if (result == tvTypeRegisterResult::Registered)
                {
                    result = tvTypeRegisterResult::IdentityCollision;
                    reportRegistration("Data-library class \"%s\" (hash 0x%08X) has the identity of class \"%s\": "
                                       "its objects are not recognised\n",
                                       type.m_className, hash, tvTypeRegistration::fromNode(same)->m_className);
                }
            }
            else
            {
                m_identityTree.insert(
                    &type.m_identityNode, [identity](const tvIntrusiveRBNode* node)
                    { return compareUnsigned(identity, tvTypeRegistration::fromNode(node)->m_identity); });
                type.m_inIdentityTree = true;
            }
        }
    }
    type.m_registerResult = result;
    return result;
}

// A class that lost a collision to this one is not entered in its place; it stays unfindable in
// that tree until it is itself removed and added again.
void tvTypeRegistry::remove(tvTypeRegistration& type)
{
    if (type.m_registry != this)
        return;
    // The flags tell which trees hold the class. Erasing a node that was never inserted would work
    // on links that belong to no tree.
    if (type.m_inHashTree)
        m_hashTree.erase(&type.m_hashNode);
    if (type.m_inIdentityTree)
        m_identityTree.erase(&type.m_identityNode);
    type.m_inHashTree = false;
    type.m_inIdentityTree = false;
    type.m_registry = nullptr;
    // Child lists may still contain this class; clearing the flag makes the next linkHierarchy
    // rebuild them without it.
    m_hierarchyLinked = false;
}

tvTypeRegistration* tvTypeRegistry::findByName(const char* className) const
{
    tvTypeRegistration* type = findByHash(tvNameHash(className));
    // Hashes ignore case and more (characters 32 apart): a class found under
    // another name is not this one.
    if (type == nullptr || !tvStringUtil::isEqualI(type->m_className, className))
        return nullptr;
    return type;
}

tvTypeRegistration* tvTypeRegistry::findByHash(uint32_t hash) const
{
    tvIntrusiveRBNode* node =
        m_hashTree.find([hash](const tvIntrusiveRBNode* other)
                        { return compareUnsigned(hash, tvTypeRegistration::fromNode(other)->m_hash); });
    return node != nullptr ? tvTypeRegistration::fromNode(node) : nullptr;
}

tvTypeRegistration* tvTypeRegistry::findByObject(const void* instance) const
{
    if (instance == nullptr)
        return nullptr;
    uintptr_t identity = 0;
    // Reads a full pointer from the start of the object, so instance must begin with its dispatch
    // word. The match is exact: an object of an unregistered derived class gives null, not its
    // nearest registered base.
    std::memcpy(&identity, instance, sizeof(identity));
    tvIntrusiveRBNode* node =
        m_identityTree.find([identity](const tvIntrusiveRBNode* other)
                            { return compareUnsigned(identity, tvTypeRegistration::fromNode(other)->m_identity); });
    return node != nullptr ? tvTypeRegistration::fromNode(node) : nullptr;
}

void tvTypeRegistry::linkHierarchy()
{
    if (m_hierarchyLinked)
        return;
    // Relinking after a registration came or went starts from empty lists.
    for (tvIntrusiveRBNode* node = m_hashTree.first(); !m_hashTree.isSentinel(node); node = m_hashTree.next(node))
    {
        tvTypeRegistration* type = tvTypeRegistration::fromNode(node);
        type->m_firstChild = nullptr;
        type->m_nextSibling = nullptr;
        // The base may be missing from this hash tree, for instance after a name collision, and
        // the walk would then never clear its list.
        if (type->m_base != nullptr)
            type->m_base->m_firstChild = nullptr;
    }
    // Needs its own pass: clearing and linking in one would wipe children already attached to a
    // base visited later.
    for (tvIntrusiveRBNode* node = m_hashTree.first(); !m_hashTree.isSentinel(node); node = m_hashTree.next(node))
    {
        tvTypeRegistration* type = tvTypeRegistration::fromNode(node);
        if (type->m_base == nullptr)
            continue;
        // Each class goes to the front, which turns the ascending walk around: hashes 10, 20 and
        // 30 under one base end as 30, 20, 10.
        type->m_nextSibling = type->m_base->m_firstChild;
        type->m_base->m_firstChild = type;
    }
    m_hierarchyLinked = true;
}

bool tvTypeRegistry::listedClassesValid()
{
    linkHierarchy();
    // Classes refused by the hash tree are not visited here; their fields are checked only where a
    // visited class has them as a base.
    for (tvIntrusiveRBNode* node = m_hashTree.first(); !m_hashTree.isSentinel(node); node = m_hashTree.next(node))
    {
        if (!tvTypeRegistration::fromNode(node)->listedClassesValid())
            return false;
    }
    return true;
}

// destroyInstance takes the release function in force at that moment, so an object has to be
// destroyed under the pair that created it. Blocks from alloc must be 16-byte aligned, because
// createInstance accepts classes up to that alignment.
void tvTypeRegistry::setObjectMemory(tvTypeAllocFunction alloc, tvTypeReleaseFunction release)
{
    // Each null is replaced separately, so passing just one function pairs it with the core heap's
    // counterpart.
    m_alloc = alloc != nullptr ? alloc : &defaultAlloc;
    m_release = release != nullptr ? release : &defaultRelease;
}

} // namespace CommonCore
