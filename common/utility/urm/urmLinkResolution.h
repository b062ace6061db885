// urmLinkResolution.h
// How the loading pipeline links a database it reads: links are collected
// in the database's load record instead of being resolved by the scene-graph
// core, then resolved in three steps on the loader worker (inside the
// database, into other databases, and from databases that waited for this
// one). Only an unresolved link inside the database fails a load; links to
// other databases that cannot be made are logged and dropped.
#pragma once

#include "common/utility/urm/urmLoadingPipeline.h"
#include "scenegraph/core/PSSGLinkProxy.h"

#include <cstddef>
#include <optional>

namespace PSSG
{
class PDatabaseWriteLock;
}

namespace Tarvel
{
// Handed to the database reader for every link it reads.
class urmLinkHandler : public PSSG::PNamedLinkHandler
{
public:
    explicit urmLinkHandler(urmLoadRecord* record) : m_record(record) {}
    // 1 for a null source or text, 0 for an empty text (no link), 13 when a
    // request cannot be made.
    PSSG::PResult makeLink(PSSG::PObject* source, const char* linkText, PSSG::PLinkProxyBase& proxy) override;

    urmLoadRecord* m_record;
};

// Results of the steps: done, failed, cancelled (or the database is gone).
enum urmLinkStepResult : int32_t
{
    URM_LINK_DONE = 0,
    URM_LINK_FAILED = 1,
    URM_LINK_CANCELLED = 2,
};

namespace urmLinkResolution
{
// Object names of links that name a database alone.
constexpr const char* c_defaultObjectName = "object";

// Splits a link text at its first '#': the database part goes to
// databaseName (false, with "" there, when it does not fit in size bytes);
// *objectName points into text after the '#', or at c_defaultObjectName
// when there is none.
bool splitLinkText(const char* text, char* databaseName, size_t size, const char** objectName);

// Under the database's write lock (held by the caller).
urmLinkStepResult resolveInternalLinks(urmLoadRecord* record);
// With the record's database not locked; never fails a load.
urmLinkStepResult resolveOutgoingLinks(urmLoadRecord* record);
// lock holds the write lock of the record's database; it may be released
// and taken again while another database's lock is taken in id order.
urmLinkStepResult resolveIncomingLinks(urmLoadRecord* record, std::optional<PSSG::PDatabaseWriteLock>& lock);
// Destroys every unresolved request, logging each with the label.
void reportLinks(urmLoadRecord* record, const char* label);

// Inserts into the sorted lists (the caller holds the list's lock).
void insertOutgoing(urmLoadRecord* record, PSSG::PLinkRequestBase* request);
void insertIncoming(urmLoadRecord* record, PSSG::PLinkRequestBase* request);
// Destroys every request of a list.
void destroyList(PSSG::PLinkRequestBase** list);
} // namespace urmLinkResolution

} // namespace Tarvel
