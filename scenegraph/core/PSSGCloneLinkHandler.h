// PSSGCloneLinkHandler.h
// The link handler of one cloning pass: it remembers which object was copied
// to which copy, defers every link into the database being copied until the
// pass is over, and then points each deferred link at the copy of its
// target (copying the target on demand when the subclass wants objects of
// its type copied) or at the target itself. Call resolveLinks once after
// the top-level PObject::cloneObject; a handler lives for one pass on one
// thread, and the caller holds the write locks of the databases involved.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PObject;

// Which object was copied to which copy; from the handler's own pool.
struct PClonedObjectRecord
{
    PClonedObjectRecord* m_next;
    PObject* m_original;
    PObject* m_copy;
};

class PCloneLinkHandler : public PLinkHandler
{
public:
    // Growth of the record pool: a pass copies a subtree, rarely more than
    // a hundred objects.
    static constexpr int32_t c_recordGrowth = 100;

    // sourceDatabase: where the objects being copied live; targetDatabase:
    // where the copies go (may be the same).
    TV_EXPORT PCloneLinkHandler(PDatabase* sourceDatabase, PDatabase* targetDatabase);
    // Deletes the deferred links still queued and the records.
    TV_EXPORT ~PCloneLinkHandler() override;

    // Defers a link whose target lies in the source database and is of a
    // type shouldClone accepts (13 when no request can be made); links any
    // other at once through the link resolver and answers its result.
    TV_EXPORT PResult link(PObject* source, PObject* target, PLinkProxyBase& proxy) override;
    // Remembers that copy is the copy of original: 13 without memory.
    TV_EXPORT PResult recordClone(PObject* original, PObject* copy) override;
    // The copy made of object during this pass, else a new copy in database
    // made with this handler. Null with *result set after a failed copy in
    // this pass (9), or when the copy fails.
    TV_EXPORT PObject* cloneObject(PObject* object, PDatabase* database, PResult* result) override;
    TV_EXPORT void cloneFailed(PObject* copy) override;

    // Whether an object of type that is linked but has no copy yet is copied
    // when the deferred links are resolved.
    virtual bool shouldClone(const PElement* type) = 0;

    // Points every deferred link at the copy of its target (copying it now
    // when shouldClone accepts its type, else at the target itself), then
    // fixes up every copy in the order they were made. The first failing
    // link or fix-up stops it with its result (the links not yet made stay
    // queued); 9 when a copy of this pass failed (no link is touched then).
    TV_EXPORT PResult resolveLinks();

    // The copy of original made during this pass, or null.
    TV_EXPORT PObject* findClone(const PObject* original) const;
    // Copies made so far.
    uint32_t getCloneCount() const { return m_cloneCount; }
    // Deferred links not yet made.
    TV_EXPORT uint32_t getDeferredLinkCount() const;

    PDatabase* getSourceDatabase() const { return m_sourceDatabase; }
    PDatabase* getTargetDatabase() const { return m_targetDatabase; }

private:
    PFreeListCounted m_records;
    PDatabase* m_sourceDatabase;
    PDatabase* m_targetDatabase;
    PCloneLinkRequestBase* m_requests = nullptr; // newest first
    PClonedObjectRecord* m_clones = nullptr;     // in the order copies were made
    PClonedObjectRecord** m_clonesTail = &m_clones;
    uint32_t m_cloneCount = 0;
    bool m_failed = false; // a copy of this pass was destroyed
};

} // namespace PSSG
