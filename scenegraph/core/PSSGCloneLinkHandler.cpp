// PSSGCloneLinkHandler.cpp
#include "scenegraph/core/PSSGCloneLinkHandler.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGError.h"

namespace PSSG
{
PCloneLinkHandler::PCloneLinkHandler(PDatabase* sourceDatabase, PDatabase* targetDatabase)
    : m_records(static_cast<int32_t>(sizeof(PClonedObjectRecord)), c_recordGrowth, "PClonedObjectRecord"),
      m_sourceDatabase(sourceDatabase), m_targetDatabase(targetDatabase)
{
}

// Frees both lists through members that are still alive, since m_records itself is destroyed only
// after this body ends.
PCloneLinkHandler::~PCloneLinkHandler()
{
    // The sources of the requests may be gone (a failed pass): nothing of
    // them is touched here.
    while (m_requests != nullptr)
    {
        PCloneLinkRequestBase* request = m_requests;
        // Unlinking moves m_requests on to the next request, which is what ends the loop, and it
        // has to come before the delete.
        request->removeElementFromList(&m_requests);
        delete request;
    }
    while (m_clones != nullptr)
    {
        PClonedObjectRecord* record = m_clones;
        // The next pointer is read before the record goes back to the pool, whose block must not
        // be read after that.
        m_clones = record->m_next;
        m_records.free(record);
    }
}

PResult PCloneLinkHandler::link(PObject* source, PObject* target, PLinkProxyBase& proxy)
{
    // A null target, or a handler without a source database, fails this test and is linked at once
    // by the resolver.
    if (target != nullptr && m_sourceDatabase != nullptr && target->getDatabase() == m_sourceDatabase &&
        shouldClone(target->getElement()))
    {
        // The type is checked now: a deferred link of the wrong type would
        // only fail at the end of the pass, far from its cause.
        const PResult typeResult = checkLinkTargetType(source, target, proxy);
        if (typeResult != PE_RESULT_NO_ERROR)
            return typeResult;
        PCloneLinkRequestBase* request = proxy.makeCloneLinkRequest(source, target);
        if (request == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        request->addElementToList(&m_requests);
        return PE_RESULT_NO_ERROR;
    }
    return PLinkResolver::makeLink(proxy, source, target);
}

PResult PCloneLinkHandler::recordClone(PObject* original, PObject* copy)
{
    PClonedObjectRecord* record = static_cast<PClonedObjectRecord*>(m_records.allocate());
    if (record == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    record->m_next = nullptr;
    record->m_original = original;
    record->m_copy = copy;
    *m_clonesTail = record;
    // The tail holds the address of the last m_next, or of m_clones while the list is empty, so
    // appending needs no walk and keeps the order of copying that the fix-ups rely on.
    m_clonesTail = &record->m_next;
    ++m_cloneCount;
    return PE_RESULT_NO_ERROR;
}

PObject* PCloneLinkHandler::cloneObject(PObject* object, PDatabase* database, PResult* result)
{
    if (m_failed)
    {
        if (result != nullptr)
            *result = PE_RESULT_UNKNOWN_ERROR;
        return nullptr;
    }
    // A recorded copy is answered whatever database is asked for, so an object reached twice in a
    // pass is not copied twice here.
    if (PObject* copy = findClone(object))
    {
        if (result != nullptr)
            *result = PE_RESULT_NO_ERROR;
        return copy;
    }
    return PLinkHandler::cloneObject(object, database, result);
}

void PCloneLinkHandler::cloneFailed(PObject* copy)
{
    // Objects that the failed copy owned may go with it, and they are not
    // known here: after a failure no deferred link is made and no record
    // answered.
    m_failed = true;
    // Clearing the pointer keeps findClone from handing out the destroyed copy. The record stays
    // and m_cloneCount does not go down.
    for (PClonedObjectRecord* record = m_clones; record != nullptr; record = record->m_next)
    {
        if (record->m_copy == copy)
            record->m_copy = nullptr;
    }
}

PObject* PCloneLinkHandler::findClone(const PObject* original) const
{
    if (original == nullptr)
        return nullptr;
    for (const PClonedObjectRecord* record = m_clones; record != nullptr; record = record->m_next)
    {
        if (record->m_original == original)
            return record->m_copy;
    }
    return nullptr;
}

uint32_t PCloneLinkHandler::getDeferredLinkCount() const
{
    return static_cast<uint32_t>(PCloneLinkRequestBase::countElements(m_requests));
}

PResult PCloneLinkHandler::resolveLinks()
{
    if (m_failed)
    {
        PError::setLastError("Cloning failed: the links of the copies are not made");
        return PE_RESULT_UNKNOWN_ERROR;
    }
    // Runs until the queue is empty rather than over a fixed set, because copying a target can
    // queue further links. With A' waiting for B, copying B may queue B' to C in front of it; A'
    // is linked to B' first, and the next turn takes B' to C.
    while (m_requests != nullptr)
    {
        PCloneLinkRequestBase* request = m_requests;
        PObject* target = request->m_target;
        bool found = false;
        for (const PClonedObjectRecord* record = m_clones; record != nullptr; record = record->m_next)
        {
            if (record->m_original == target)
            {
                target = record->m_copy;
                found = true;
                break;
            }
        }
        if (!found && shouldClone(target->getElement()))
        {
            // Copied on demand into the database of the copy that links to it.
            PResult cloneResult = PE_RESULT_NO_ERROR;
            // The request stays queued during this call. New requests may now precede it, so it is
            // later unlinked by itself, not popped as the head.
            PObject* copy = target->cloneObject(request->m_source->getDatabase(), this, &cloneResult, nullptr);
            if (copy == nullptr)
                return cloneResult != PE_RESULT_NO_ERROR ? cloneResult : PE_RESULT_UNKNOWN_ERROR;
            target = copy;
        }
        // On failure the request is still in the list, and the destructor deletes it.
        const PResult result = PLinkResolver::makeLink(*request->getProxy(), request->m_source, target);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        request->removeElementFromList(&m_requests);
        delete request;
    }
    PCloneLinkRequestBase::purgeMemory();
    // Fix-up waits until every link is made because it may follow them: PTimeController::fixup,
    // for one, checks the parent chain for a loop.
    for (const PClonedObjectRecord* record = m_clones; record != nullptr; record = record->m_next)
    {
        if (record->m_copy == nullptr)
            continue;
        const PResult result = record->m_copy->fixup();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
