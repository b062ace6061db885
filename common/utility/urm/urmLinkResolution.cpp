// urmLinkResolution.cpp
#include "common/utility/urm/urmLinkResolution.h"

#include "common/commoncore/tvError.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstring>

using PSSG::PDatabase;
using PSSG::PDatabaseReadLock;
using PSSG::PDatabaseWriteLock;
using PSSG::PLinkRequestBase;
using PSSG::PLinkResolver;
using PSSG::PObject;
using PSSG::PResult;

namespace Tarvel
{
namespace urmLinkResolution
{
namespace
{
PLinkRequestBase* popFront(PLinkRequestBase** list)
{
    PLinkRequestBase* request = *list;
    if (request != nullptr)
    {
        *list = request->getNext();
        request->setNext(nullptr);
    }
    return request;
}

const char* textOf(const PLinkRequestBase* request)
{
    return request->m_linkText != nullptr ? request->m_linkText : "";
}

// True when text's database part (before the first '#') is exactly name.
bool namesDatabase(const char* text, const char* name, size_t nameLength)
{
    return std::strncmp(text, name, nameLength) == 0 && (text[nameLength] == '#' || text[nameLength] == '\0');
}

// Links request to the object objectName of database. A link that named a
// database alone and finds no "object" there is set to nothing and counts
// as made, as the scene-graph core treats it.
bool resolveAgainst(PLinkRequestBase* request, PDatabase* database, const char* objectName, bool defaulted)
{
    PObject* target = database->link(objectName);
    if (target == nullptr && !defaulted)
        return false;
    return PLinkResolver::makeLink(*request->getProxy(), request->m_source, target) == PSSG::PE_RESULT_NO_ERROR;
}

// The object part of a request's text; defaulted tells whether the text had
// none.
const char* objectNameOf(const PLinkRequestBase* request, bool* defaulted)
{
    const char* text = textOf(request);
    const char* hash = std::strchr(text, '#');
    *defaulted = hash == nullptr;
    return hash != nullptr ? hash + 1 : c_defaultObjectName;
}

// A resolved request gives back the pending use it held on its source
// database; the link itself lives on in the proxy (and in the core's record
// when link tracking is on).
void handleResolved(PLinkRequestBase* request)
{
    if (request->m_source != nullptr && request->m_source->getDatabase() != nullptr)
        (void)request->m_source->getDatabase()->releaseUse();
    delete request;
}

// Resolves every request of group against target; those it cannot are kept
// among the record's unresolved links.
void resolveGroupAgainst(PLinkRequestBase** group, PDatabase* target, urmLoadRecord* record)
{
    while (PLinkRequestBase* request = popFront(group))
    {
        bool defaulted = false;
        const char* object = objectNameOf(request, &defaulted);
        if (resolveAgainst(request, target, object, defaulted))
            handleResolved(request);
        else
            request->addElementToList(&record->m_unresolvedLinks);
    }
}

uint32_t countList(const PLinkRequestBase* list)
{
    uint32_t count = 0;
    for (; list != nullptr; list = list->getNext())
        ++count;
    return count;
}
} // namespace

bool splitLinkText(const char* text, char* databaseName, size_t size, const char** objectName)
{
    const char* hash = std::strchr(text, '#');
    const size_t length = hash != nullptr ? size_t(hash - text) : std::strlen(text);
    *objectName = hash != nullptr ? hash + 1 : c_defaultObjectName;
    if (length >= size)
    {
        if (size > 0)
            databaseName[0] = '\0';
        return false;
    }
    std::memcpy(databaseName, text, length);
    databaseName[length] = '\0';
    return true;
}

void insertOutgoing(urmLoadRecord* record, PLinkRequestBase* request)
{
    PLinkRequestBase* before = record->m_outgoingLinks;
    while (before != nullptr && std::strcmp(textOf(before), textOf(request)) <= 0)
        before = before->getNext();
    (void)request->insertBefore(&record->m_outgoingLinks, before);
}

void insertIncoming(urmLoadRecord* record, PLinkRequestBase* request)
{
    PLinkRequestBase* before = record->m_incomingLinks;
    while (before != nullptr && before->m_sourceDatabaseId >= request->m_sourceDatabaseId)
        before = before->getNext();
    (void)request->insertBefore(&record->m_incomingLinks, before);
}

void destroyList(PLinkRequestBase** list)
{
    while (PLinkRequestBase* request = popFront(list))
        delete request;
}

void reportLinks(urmLoadRecord* record, const char* label)
{
    while (PLinkRequestBase* request = popFront(&record->m_unresolvedLinks))
    {
        const char* sourceName = "unknown";
        if (request->m_source != nullptr && request->m_source->getDatabase() != nullptr &&
            request->m_source->getDatabase()->getName() != nullptr)
            sourceName = request->m_source->getDatabase()->getName();
        // Texts of any length are cut, never copied into a fixed buffer.
        TV_WARNING_MSG("Dropped %s of database %.255s: link \"%.255s\" could not be resolved", label, sourceName,
                       textOf(request));
        delete request;
    }
}

urmLinkStepResult resolveInternalLinks(urmLoadRecord* record)
{
    while (PLinkRequestBase* request = popFront(&record->m_internalLinks))
    {
        if (record->m_cancelled.load(std::memory_order_acquire))
        {
            delete request;
            return URM_LINK_CANCELLED;
        }
        PDatabase* database = request->m_source != nullptr ? request->m_source->getDatabase() : nullptr;
        bool defaulted = false;
        const char* objectName = objectNameOf(request, &defaulted);
        if (database != nullptr && resolveAgainst(request, database, objectName, false))
            handleResolved(request);
        else
            request->addElementToList(&record->m_unresolvedLinks);
    }
    if (record->m_unresolvedLinks != nullptr)
    {
        reportLinks(record, "internal links");
        return URM_LINK_FAILED;
    }
    return URM_LINK_DONE;
}

urmLinkStepResult resolveOutgoingLinks(urmLoadRecord* record)
{
    while (record->m_outgoingLinks != nullptr)
    {
        PLinkRequestBase* first = popFront(&record->m_outgoingLinks);
        char name[urmLinkResolver::c_databaseNameSize];
        const char* objectName = nullptr;
        const bool fits = splitLinkText(textOf(first), name, sizeof(name), &objectName);
        // The group: the run of requests into the same database.
        PLinkRequestBase* group = first;
        PLinkRequestBase* tail = first;
        if (fits)
        {
            const size_t nameLength = std::strlen(name);
            while (record->m_outgoingLinks != nullptr &&
                   namesDatabase(textOf(record->m_outgoingLinks), name, nameLength))
            {
                PLinkRequestBase* next = popFront(&record->m_outgoingLinks);
                tail->setNext(next);
                tail = next;
            }
        }
        if (record->m_cancelled.load(std::memory_order_acquire))
        {
            destroyList(&group);
            return URM_LINK_CANCELLED;
        }
        if (!fits)
        {
            // A database name this long is no file of ours: the link is
            // dropped and reported.
            tail->setNext(record->m_unresolvedLinks);
            record->m_unresolvedLinks = group;
            continue;
        }

        bool settled = false;
        for (int32_t attempt = 0; attempt < 2 && !settled; ++attempt)
        {
            const uint32_t bit = PLinkResolver::allocateRegistryReadBit();
            PSSG::PDatabaseRegistry* registry = PLinkResolver::lockRegistryForRead(bit);
            const uint32_t targetId = PLinkResolver::findDatabaseIdByName(registry, name);
            if (targetId == 0)
            {
                PLinkResolver::unlockRegistryForRead(bit);
                PLinkResolver::freeRegistryReadBit(bit);
                const int32_t priority = urmLinkResolver::getPriority(record);
                uint32_t id = 0;
                urmLoadRequest request;
                request.m_outDatabaseId = &id;
                request.m_priority = &priority;
                request.m_fileName = name;
                request.m_requester = record;
                request.m_parent = record;
                request.m_bindWhenLinked = true;
                const PResult started = urmLinkResolver::startLoad(request);
                if (started != PSSG::PE_RESULT_NO_ERROR && started != PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
                    break; // the group goes unresolved below
                continue;  // registered now: look again
            }
            if (targetId == record->m_databaseId)
            {
                // A link that names its own database by name.
                PLinkResolver::unlockRegistryForRead(bit);
                PLinkResolver::freeRegistryReadBit(bit);
                PDatabaseWriteLock own(record->m_databaseId, false);
                if (own.getDatabase() == nullptr)
                {
                    destroyList(&group);
                    return URM_LINK_CANCELLED;
                }
                resolveGroupAgainst(&group, own.getDatabase(), record);
                settled = true;
                continue;
            }

            urmLinkResolver::lockLoadingTable();
            if (urmLoadRecord* target = urmLinkResolver::findLoading(targetId))
            {
                bool parked = false;
                urmLinkResolver::lockIncomingLinks();
                while (PLinkRequestBase* request = popFront(&group))
                {
                    // A target that failed or is being unloaded will never
                    // take its waiting links: they are dropped at once.
                    if (!target->m_failed.load(std::memory_order_acquire) &&
                        !target->m_cancelled.load(std::memory_order_acquire))
                    {
                        insertIncoming(target, request);
                        parked = true;
                    }
                    else
                        request->addElementToList(&record->m_unresolvedLinks);
                }
                urmLinkResolver::unlockIncomingLinks();
                // Still under the table lock: the target cannot finish and be
                // freed before it knows this record waits for it.
                if (parked)
                    urmLinkResolver::addDependency(record, target, true);
                urmLinkResolver::unlockLoadingTable();
                PLinkResolver::unlockRegistryForRead(bit);
                PLinkResolver::freeRegistryReadBit(bit);
                settled = true;
                continue;
            }
            const bool cancelled = urmLinkResolver::findCancelled(targetId) != nullptr;
            urmLinkResolver::unlockLoadingTable();
            if (cancelled)
            {
                PLinkResolver::unlockRegistryForRead(bit);
                PLinkResolver::freeRegistryReadBit(bit);
                break;
            }

            // Loaded, or read and waiting to be fully linked: link now.
            PDatabaseReadLock targetLock(targetId, false);
            PLinkResolver::unlockRegistryForRead(bit);
            PLinkResolver::freeRegistryReadBit(bit);
            if (targetLock.getDatabase() == nullptr)
                break;
            PDatabaseWriteLock own(record->m_databaseId, false);
            if (own.getDatabase() == nullptr)
            {
                destroyList(&group);
                return URM_LINK_CANCELLED;
            }
            resolveGroupAgainst(&group, targetLock.getDatabase(), record);
            settled = true;
        }
        while (PLinkRequestBase* request = popFront(&group))
            request->addElementToList(&record->m_unresolvedLinks);
    }

    const uint32_t unresolved = countList(record->m_unresolvedLinks);
    if (unresolved != 0)
    {
        reportLinks(record, "outgoing links");
        PDatabaseWriteLock own(record->m_databaseId, false);
        if (own.getDatabase() == nullptr)
            return URM_LINK_CANCELLED;
        for (uint32_t i = 0; i < unresolved; ++i)
            (void)own.getDatabase()->releaseUse();
    }
    return URM_LINK_DONE;
}

urmLinkStepResult resolveIncomingLinks(urmLoadRecord* record, std::optional<PDatabaseWriteLock>& lock)
{
    const uint32_t ownId = record->m_databaseId;
    for (;;)
    {
        if (record->m_cancelled.load(std::memory_order_acquire))
            return URM_LINK_CANCELLED;
        if (!lock || lock->getDatabase() == nullptr)
            return URM_LINK_CANCELLED;
        urmLinkResolver::lockIncomingLinks();
        PLinkRequestBase* first = popFront(&record->m_incomingLinks);
        urmLinkResolver::unlockIncomingLinks();
        if (first == nullptr)
        {
            // Nothing may park here once the record has left the loading
            // table, so the last look and the move happen under its lock.
            urmLinkResolver::lockLoadingTable();
            urmLinkResolver::lockIncomingLinks();
            first = popFront(&record->m_incomingLinks);
            urmLinkResolver::unlockIncomingLinks();
            if (first == nullptr)
            {
                if (record->m_unresolvedLinks != nullptr)
                    reportLinks(record, "incoming links");
                if (record->m_cancelled.load(std::memory_order_acquire))
                {
                    urmLinkResolver::unlockLoadingTable();
                    return URM_LINK_CANCELLED;
                }
                if (record->m_failed.load(std::memory_order_acquire))
                {
                    urmLinkResolver::unlockLoadingTable();
                    return URM_LINK_FAILED;
                }
                urmLinkResolver::moveToLinked(record);
                urmLinkResolver::unlockLoadingTable();
                // The load's own pending use: the database may now be fully
                // linked.
                (void)lock->getDatabase()->releaseUse();
                return URM_LINK_DONE;
            }
            urmLinkResolver::unlockLoadingTable();
        }

        // The run of requests of the same source database.
        const uint32_t sourceId = first->m_sourceDatabaseId;
        PLinkRequestBase* group = first;
        PLinkRequestBase* tail = first;
        urmLinkResolver::lockIncomingLinks();
        while (record->m_incomingLinks != nullptr && record->m_incomingLinks->m_sourceDatabaseId == sourceId)
        {
            PLinkRequestBase* next = popFront(&record->m_incomingLinks);
            tail->setNext(next);
            tail = next;
        }
        urmLinkResolver::unlockIncomingLinks();

        // Write locks are taken in ascending id order, so two databases that
        // wait for each other's links cannot hold one lock each forever.
        std::optional<PDatabaseWriteLock> sourceLock;
        if (sourceId != ownId)
        {
            if (sourceId < ownId)
            {
                lock.reset();
                sourceLock.emplace(sourceId, false);
                lock.emplace(ownId, false);
                if (lock->getDatabase() == nullptr)
                {
                    destroyList(&group);
                    return URM_LINK_CANCELLED;
                }
            }
            else
                sourceLock.emplace(sourceId, false);
            if (sourceLock->getDatabase() == nullptr)
            {
                // The source database is gone, and its requests with it.
                destroyList(&group);
                continue;
            }
        }
        PDatabase* database = lock->getDatabase();
        PDatabase* source = nullptr;
        uint32_t dropped = 0;
        while (PLinkRequestBase* request = popFront(&group))
        {
            bool defaulted = false;
            const char* objectName = objectNameOf(request, &defaulted);
            if (resolveAgainst(request, database, objectName, defaulted))
                handleResolved(request);
            else
            {
                source = request->m_source != nullptr ? request->m_source->getDatabase() : source;
                ++dropped;
                request->addElementToList(&record->m_unresolvedLinks);
            }
        }
        // Reported before their uses go: the last use released may let the
        // source complete and go away, objects and all.
        if (dropped != 0)
            reportLinks(record, "incoming links");
        for (uint32_t i = 0; i < dropped && source != nullptr; ++i)
            (void)source->releaseUse();
    }
}

} // namespace urmLinkResolution

PResult urmLinkHandler::makeLink(PObject* source, const char* linkText, PSSG::PLinkProxyBase& proxy)
{
    if (source == nullptr || linkText == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    if (linkText[0] == '\0')
        return PSSG::PE_RESULT_NO_ERROR;
    PDatabase* database = source->getDatabase();
    if (database == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    if (linkText[0] == '#')
    {
        if (PObject* target = database->link(linkText + 1))
        {
            if (PLinkResolver::makeLink(proxy, source, target) == PSSG::PE_RESULT_NO_ERROR)
                return PSSG::PE_RESULT_NO_ERROR;
        }
        // The target may come later in the file.
        PLinkRequestBase* request = proxy.makeLinkRequest(source, linkText);
        if (request == nullptr)
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        request->addElementToList(&m_record->m_internalLinks);
        (void)database->addUse();
        return PSSG::PE_RESULT_NO_ERROR;
    }
    PLinkRequestBase* request = proxy.makeLinkRequest(source, linkText);
    if (request == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    urmLinkResolution::insertOutgoing(m_record, request);
    (void)database->addUse();
    return PSSG::PE_RESULT_NO_ERROR;
}

} // namespace Tarvel
