// PSSGObject.cpp
#include "scenegraph/core/PSSGObject.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>

namespace PSSG
{
namespace
{
// The one placeholder text; objects compare their name against its address.
const char s_objectBeingLoaded[] = "objectBeingLoaded";

// Process-wide pool of user-data list elements (growth 100: objects rarely
// carry more than a few links, but loads add thousands at once).
constexpr int32_t c_userDataPoolGrowth = 100;
PFreeListThreadSafe* s_userDataPool = nullptr;
// Held only while the pool is created or deleted; allocateUserDataElement and freeUserDataElement
// read the pool pointer without it. terminateUserDataPool must therefore not run while another
// thread still adds or removes links.
PCriticalSectionSemaphore s_userDataPoolLock;

PUserDataListElement* allocateUserDataElement()
{
    // The pool is made on first use when the scene-graph initialisation has not done it yet; a
    // failure there surfaces as a null element, which the addUserData methods turn into 13.
    if (s_userDataPool == nullptr && PObject::initialiseUserDataPool() != PE_RESULT_NO_ERROR)
        return nullptr;
    return static_cast<PUserDataListElement*>(s_userDataPool->allocate());
}

void freeUserDataElement(PUserDataListElement* element)
{
    // After terminateUserDataPool the pool pointer is null and the element is simply dropped
    // instead of being handed back.
    if (element != nullptr && s_userDataPool != nullptr)
        s_userDataPool->free(element);
}

// True when the link of element must go through the link resolver: it
// crosses databases (the resolver counts it) or records are kept.
bool isResolverLink(const PObject* owner, const PUserDataListElement* element)
{
    return element->m_object != nullptr &&
           (element->m_object->getDatabase() != owner->getDatabase() || PLinkResolver::getLinkTracking());
}

// Undoes the link of an element that is about to be freed.
void releaseUserDataLink(PObject* owner, PUserDataListElement* element)
{
    if (isResolverLink(owner, element))
    {
        // The proxy wraps the address of the element's own slot, so the element must stay
        // allocated until the resolver is done; both callers free it only after this function
        // returns.
        PLinkProxy<PObject> proxy(&element->m_object);
        (void)PLinkResolver::releaseLink(owner, proxy);
    }
    element->m_object = nullptr;
}
} // namespace

// ---- PBase ------------------------------------------------------------------

const PElement* PBase::getElement() const { return &s_element; }

bool PBase::isTypeOf(const PElement* type) const { return type != nullptr && getElement()->isTypeOf(type); }

PBase::~PBase() = default;

void* PBase::operator new(size_t size) { return PMalloc(size); }

// There is no header in front of a plain PBase, so the pointer goes back to the heap unchanged.
// PObject needs its own pair because its blocks begin 16 bytes earlier; the virtual destructor
// makes a delete through a PBase pointer pick the operator of the object's real class.
void PBase::operator delete(void* memory) { PFree(memory); }

// ---- Object blocks ----------------------------------------------------------

void* PObjectDetail::allocateObjectBlock(PFreeList* pool, size_t size)
{
    // A pool sized for a smaller class (object size not yet set, or set too
    // small) must not be written past its blocks: such objects use the heap.
    const size_t need = size + PObject::c_blockHeaderSize;
    void* block = nullptr;
    // The header counts towards the block: an object of 200 bytes needs 216, so a pool with
    // 208-byte blocks is passed over.
    if (pool != nullptr && static_cast<size_t>(pool->getElementSize()) >= need)
        block = pool->allocate();
    else
        pool = nullptr;
    // Reached both when the pool was unsuitable and when a suitable pool had nothing left to give.
    if (block == nullptr)
    {
        // The header must name the block's real origin, since operator delete trusts nothing else:
        // a heap block marked with a pool would be returned to that pool.
        pool = nullptr;
        block = PMalloc(need);
        if (block == nullptr)
            return nullptr;
    }
    *static_cast<PFreeList**>(block) = pool;
    return block;
}

void* PObject::operator new(size_t size)
{
    void* block = PObjectDetail::allocateObjectBlock(nullptr, size);
    return block != nullptr ? static_cast<char*>(block) + c_blockHeaderSize : nullptr;
}

void PObject::operator delete(void* memory)
{
    if (memory == nullptr)
        return;
    // Valid only for memory that came through allocateObjectBlock, as operator new and s_create
    // do; for any other pointer the 16 bytes in front are not a pool header.
    char* block = static_cast<char*>(memory) - c_blockHeaderSize;
    PFreeList* pool = *reinterpret_cast<PFreeList**>(block);
    if (pool != nullptr)
        pool->free(block);
    else
        PFree(block);
}

// ---- PObject ----------------------------------------------------------------

PObject::PObject(PDatabase* database, const char* name)
    : m_database(database), m_userData(nullptr), m_ownerObject(nullptr), m_isTransient(false)
{
    // The initialiser list has already set m_database, which the uniqueness test in storeName
    // reads.
    m_nameBuffer[0] = 0;
    storeName(name, true);
}

PObject::~PObject()
{
    // Inside a destructor the virtual call reaches PObject's own version, so a derived class has
    // to release its additional links in its own destructor. The links go first, while the object
    // is still in its database.
    removeAllUserData();
    if (m_database != nullptr)
        m_database->removeObject(this);
    // The index entry points at this text without owning it, so the name may be freed only once
    // removeObject has taken the entry out.
    freeName(m_hashEntry.m_name);
    m_hashEntry.m_name = nullptr;
}

const PElement* PObject::getElement() const { return &s_element; }

// Goes through the virtual getElement, so the test uses the type of the real class even when
// called through a PObject pointer; a null type answers false.
bool PObject::isTypeOf(const PElement* type) const { return type != nullptr && getElement()->isTypeOf(type); }

PResult PObject::fixup() { return PE_RESULT_NO_ERROR; }

const CommonCore::tvReflectedTypeInfo* PObject::reflectedTypeInfo() const { return nullptr; }

uint32_t PObject::getReflectedTypeId() const { return 0; }

bool PObject::isEditorActivated() const { return false; }

const char* PObject::getObjectBeingLoadedName() { return s_objectBeingLoaded; }

void PObject::freeName(const char* name) const
{
    if (name != m_nameBuffer && name != s_objectBeingLoaded)
        freeText(name);
}

PResult PObject::storeName(const char* name, bool withTest)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (withTest && m_database != nullptr && m_database->link(name) != nullptr)
        return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;

    // The old text is released only after the new one is stored, so name may point into the
    // object's present name.
    const char* previous = m_hashEntry.m_name;
    // Compared by address: the same text from another buffer is treated as an ordinary name and
    // copied into the object.
    if (name == s_objectBeingLoaded)
    {
        m_hashEntry.m_name = s_objectBeingLoaded;
    }
    else
    {
        const size_t size = strlen(name) + 1;
        // The size includes the terminating zero: 47 characters give 48 and fit the buffer, 48
        // characters give 49 and go to the string heap.
        if (size <= sizeof(m_nameBuffer))
        {
            // The old inline name is overwritten here, so it is not freed below.
            memmove(m_nameBuffer, name, size);
            m_hashEntry.m_name = m_nameBuffer;
        }
        else
        {
            char* copy = copyText(name);
            // Nothing has been changed yet, so on failure the object keeps its previous name.
            if (copy == nullptr)
                return PE_RESULT_OUT_OF_MEMORY;
            m_hashEntry.m_name = copy;
        }
    }
    // The pointers are equal when an inline name replaced an inline one, or the placeholder
    // replaced itself; then there is nothing to free.
    if (previous != m_hashEntry.m_name)
        freeName(previous);
    return PE_RESULT_NO_ERROR;
}

PResult PObject::setNameBeforeAdd(const char* name)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The name is the key of the index entry, so changing it in place would leave the entry at a
    // position that no longer matches its key. Objects already indexed have to use setName.
    if (isInNameIndex())
        return PE_RESULT_INVALID_ARGUMENT;
    return storeName(name, false);
}

PResult PObject::setName(const char* name)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (m_database == nullptr)
        return storeName(name, false);
    const PObject* holder = m_database->link(name);
    // The object already holds this name in the index, so it is neither re-indexed nor are
    // listeners told.
    if (holder == this)
        return PE_RESULT_NO_ERROR;
    if (holder != nullptr)
        return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;

    // The entry must leave the index under its old key before the text changes; it is put back
    // under the new key below.
    m_database->removeObject(this);

    // Keep the old name for the listeners: an inline name is overwritten by
    // the store, so it is copied aside; a heap name is freed only afterwards.
    char inlineCopy[sizeof(m_nameBuffer)];
    const char* oldName = m_hashEntry.m_name;
    if (oldName == m_nameBuffer)
    {
        memcpy(inlineCopy, m_nameBuffer, sizeof(inlineCopy));
        oldName = inlineCopy;
    }

    // Stored without the test (done above) and without freeing the old name.
    const char* heldName = m_hashEntry.m_name;
    // storeName releases whatever name it finds in this field, so the field is emptied for the
    // call. heldName keeps the old pointer, both for restoring it and for freeing it at the end.
    m_hashEntry.m_name = nullptr;
    PResult result = storeName(name, false);
    if (result != PE_RESULT_NO_ERROR)
    {
        // Only a long name can fail, so an inline old name is still intact.
        // The object goes back under its old name rather than staying out of
        // the index, where the database would never destroy it.
        m_hashEntry.m_name = heldName;
        m_database->addObject(this);
        return result;
    }

    result = m_database->addObject(this);
    // Listeners find the new name on the object and get the old one as an argument. That text is
    // valid only during the call: it is either the stack copy or a heap block freed just below.
    if (oldName != nullptr && oldName != s_objectBeingLoaded)
        m_database->notifyRenamed(this, oldName);
    if (heldName != m_nameBuffer)
        freeName(heldName);
    // When addObject fails the new name is kept; only a failed store brings the old one back.
    return result;
}

void PObject::accumulateSize(size_t baseSize, size_t& total) const
{
    // Adds to the running total, so one total can gather many objects. With a baseSize of 200 the
    // name "tree" brings it up by 205; an inline name is counted too, on top of baseSize.
    total += baseSize;
    if (m_hashEntry.m_name != nullptr)
        total += strlen(m_hashEntry.m_name) + 1;
}

PObject* PObject::fromListLink(PDatabaseListLink* link)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Steps back from the member to the object around it. The link must belong to an object: the
    // list also holds sentinels, which have no object around them, so m_isSentinel has to be
    // tested first.
    return reinterpret_cast<PObject*>(reinterpret_cast<char*>(link) - offsetof(PObject, m_listLink));
#pragma GCC diagnostic pop
}

PObject* PObject::fromHashEntry(PObjectHashEntry* entry)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The same step back for the name index; the entry must be some object's m_hashEntry, not a
    // freestanding key.
    return reinterpret_cast<PObject*>(reinterpret_cast<char*>(entry) - offsetof(PObject, m_hashEntry));
#pragma GCC diagnostic pop
}

// ---- User data --------------------------------------------------------------

PResult PObject::initialiseUserDataPool()
{
    PCriticalSectionSemaphoreLock lock(&s_userDataPoolLock);
    // Tested again under the lock, because callers may arrive together after seeing a null
    // pointer; the later one finds the pool made and leaves it.
    if (s_userDataPool != nullptr)
        return PE_RESULT_NO_ERROR;
    {
        PKeptMemoryScope kept("the pool of user-data links lives until the scene graph is terminated");
        s_userDataPool = new PFreeListThreadSafe(static_cast<int32_t>(sizeof(PUserDataListElement)),
                                                 c_userDataPoolGrowth, "PUserDataListElement", 0);
    }
    if (s_userDataPool != nullptr)
        s_userDataPool->keepRunsFor("the pool of user-data links lives until the scene graph is terminated");
    return s_userDataPool != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

void PObject::terminateUserDataPool()
{
    PCriticalSectionSemaphoreLock lock(&s_userDataPoolLock);
    delete s_userDataPool;
    // With the pointer null again, a later addUserData would build a new pool.
    s_userDataPool = nullptr;
}

PResult PObject::addUserData(PObject* object)
{
    PUserDataListElement* element = allocateUserDataElement();
    if (element == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    element->m_next = nullptr;
    element->m_object = nullptr;
    // Walks to the last next field so that links keep the order in which they were added; the walk
    // also covers an empty list, where the field is m_userData itself. Its cost grows with the
    // list's length.
    PUserDataListElement** tail = &m_userData;
    while (*tail != nullptr)
        tail = &(*tail)->m_next;
    *tail = element;
    // A link inside the same database is a plain pointer store. One that crosses databases goes
    // through the resolver, and the element is already in the list by then, so a failure leaves an
    // empty element for purgeEmptyUserData to drop.
    if (object != nullptr && object->getDatabase() != m_database)
    {
        PLinkProxy<PObject> proxy(&element->m_object);
        return PLinkResolver::setLink(this, proxy, object);
    }
    element->m_object = object;
    return PE_RESULT_NO_ERROR;
}

PResult PObject::addUserData(PObject* object, PLinkHandler* handler)
{
    if (handler == nullptr)
        return addUserData(object);
    PUserDataListElement* element = allocateUserDataElement();
    if (element == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    element->m_next = nullptr;
    element->m_object = nullptr;
    PUserDataListElement** tail = &m_userData;
    while (*tail != nullptr)
        tail = &(*tail)->m_next;
    *tail = element;
    // Unlike the other overload, even a null object or one of the same database is passed on, so
    // the handler sees every link made this way.
    PLinkProxy<PObject> proxy(&element->m_object);
    return handler->link(this, object, proxy);
}

PObject* PObject::getFirstUserData() const { return m_userData != nullptr ? m_userData->m_object : nullptr; }

PObject* PObject::getNextUserData(const PObject* object) const
{
    for (const PUserDataListElement* element = m_userData; element != nullptr; element = element->m_next)
    {
        // The first match decides, and an unresolved element after it also answers null: in a list
        // of A, empty, B the call for A gives null, although B follows.
        if (element->m_object == object)
            return element->m_next != nullptr ? element->m_next->m_object : nullptr;
    }
    return nullptr;
}

PObject* PObject::getUserData(const PElement* type) const
{
    for (const PUserDataListElement* element = m_userData; element != nullptr; element = element->m_next)
    {
        // Unresolved elements are skipped here, unlike in getFirstUserData.
        if (element->m_object != nullptr && element->m_object->isTypeOf(type))
            return element->m_object;
    }
    return nullptr;
}

PResult PObject::removeUserData(const PObject* object)
{
    for (PUserDataListElement** link = &m_userData; *link != nullptr; link = &(*link)->m_next)
    {
        PUserDataListElement* element = *link;
        // A null object matches the first unresolved element, so removeUserData(nullptr) drops one
        // of those. Further links to the same object stay in the list.
        if (element->m_object == object)
        {
            *link = element->m_next;
            releaseUserDataLink(this, element);
            freeUserDataElement(element);
            return PE_RESULT_NO_ERROR;
        }
    }
    return PE_RESULT_OBJECT_NOT_FOUND;
}

void PObject::removeAllUserData()
{
    while (m_userData != nullptr)
    {
        PUserDataListElement* element = m_userData;
        // The head moves on before the element is released and freed, since its next pointer
        // cannot be read afterwards.
        m_userData = element->m_next;
        releaseUserDataLink(this, element);
        freeUserDataElement(element);
    }
}

void PObject::purgeEmptyUserData()
{
    PUserDataListElement** link = &m_userData;
    while (*link != nullptr)
    {
        PUserDataListElement* element = *link;
        if (element->m_object == nullptr)
        {
            *link = element->m_next;
            freeUserDataElement(element);
        }
        else
        {
            // Advances only past an element that is kept; after a removal the same field already
            // points at the following element, so runs of empty ones are all dropped.
            link = &element->m_next;
        }
    }
}

// ---- Cloning ----------------------------------------------------------------

PResult PObject::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (const PUserDataListElement* element = m_userData; element != nullptr; element = element->m_next)
    {
        // Unresolved links are not carried over: a list of A, empty, B gives the clone two
        // elements.
        if (element->m_object == nullptr)
            continue;
        const PResult result = clone->addUserData(element->m_object, handler);
        // Links copied so far remain on the clone; cloneObject gets rid of them by destroying it.
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    clone->m_isTransient = m_isTransient;
    return PE_RESULT_NO_ERROR;
}

PObject* PObject::clone(PDatabase* target, PResult* result)
{
    return cloneObject(target, &PLinkHandlerLinkResolver::s_singleton, result, nullptr);
}

PObject* PObject::cloneObject(PDatabase* target, PLinkHandler* handler, PResult* result, const char* name)
{
    PResult local = PE_RESULT_NO_ERROR;
    // Bound to the local when the caller wants no result, so the steps below can write and test
    // out without checking for null.
    PResult& out = result != nullptr ? *result : local;
    const PElement* type = getElement();
    if (type == nullptr || type->getCreateFunction() == nullptr)
    {
        out = PE_RESULT_INVALID_ARGUMENT;
        return nullptr;
    }
    if (target == nullptr)
        target = m_database;
    if (handler == nullptr)
        handler = &PLinkHandlerLinkResolver::s_singleton;
    // Possible only when the caller gave no target and this object has no database either.
    if (target == nullptr)
    {
        out = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }

    // name may point into this helper's text, so the helper has to live until createObject has
    // stored the name.
    PDatabaseUniqueNameHelper uniqueName(target, getName() != nullptr ? getName() : "clonedObject");
    if (name == nullptr)
        name = uniqueName.getText();
    if (name == nullptr)
    {
        out = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    // A name given by the caller is not made unique, so one already taken in target makes the
    // creation fail here.
    PObject* copy = target->createObject(type, name, &out);
    if (copy == nullptr)
        return nullptr;
    // The copy enters the database first because cloneData expects that. Each later step runs only
    // while out is 0, so the caller receives the first failure.
    out = target->addObject(copy);
    if (out == PE_RESULT_NO_ERROR)
        out = cloneData(copy, handler);
    if (out == PE_RESULT_NO_ERROR)
        out = handler->recordClone(this, copy);
    if (out != PE_RESULT_NO_ERROR)
    {
        // The handler may hold deferred links of the copy: it must drop them
        // before the copy goes.
        handler->cloneFailed(copy);
        // The destructor releases the links already made and takes the copy out of target again.
        delete copy;
        return nullptr;
    }
    // Links made at once are final: nothing else will fix the copy up.
    if (handler == &PLinkHandlerLinkResolver::s_singleton)
        (void)copy->fixup();
    return copy;
}

// ---- Element types ----------------------------------------------------------

int32_t PObject::s_idAttributeIndex = 0;

namespace
{
PAttributeDefinition s_objectAttributes[] = {
    {"id", &PObject::s_idAttributeIndex, PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

// Definitions in one source file are initialised in order, so the root exists before
// PObject::s_element names it as its parent.
PElement PBase::s_element(nullptr);
// The create function given here is what lets cloneObject copy a type; with none it answers 5.
PElement PObject::s_element("XXX", &PObject::s_create<PObject>, &PBase::s_element, s_objectAttributes, 1, 0);

} // namespace PSSG
