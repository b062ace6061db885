// urmLoader.h
// The loader as the resource manager sees it: the pipeline that reads
// database files on workers and the unloading of databases. The manager
// owns no load or unload record; it holds them through this interface, which
// the loading pipeline implements and installs with
// urmResourceManager::setLoader before the manager is initialised.
#pragma once

#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace Tarvel
{
// A load under way (the pipeline's record); opaque here.
struct urmLoadRecord;
// A database being unloaded; opaque here.
struct urmUnloadRecord;

class urmLoader
{
public:
    virtual ~urmLoader() = default;

    // Called by urmResourceManager::initialize / terminate.
    virtual PSSG::PResult initialize() = 0;
    virtual void terminate() = 0;

    // Starts, or joins, the load of the database file name at priority
    // (0..3) with requester as one requester of the record; databaseName,
    // when not null, names the new database instead of the file name (a
    // unique copy). Returns 0 with
    // *record set (the record stays valid until the requester is removed),
    // 18 with *databaseId set when the database is loaded already, or an
    // error code with neither set. Any thread.
    virtual PSSG::PResult startLoad(urmLoadRecord** record, uint32_t* databaseId, const char* name,
                                    const char* databaseName, int32_t priority, const void* requester, bool readFlag,
                                    bool bindWhenLinked) = 0;
    // Adds requester to a record under way at priority (raising the record's
    // priority when it is higher).
    virtual void addRequester(urmLoadRecord* record, const void* requester, int32_t priority) = 0;
    // Removes requester; the record may be freed afterwards.
    virtual void removeRequester(urmLoadRecord* record, const void* requester) = 0;
    // True once the record has finished, loaded or failed (read without a
    // lock: written after a fence).
    virtual bool isDone(const urmLoadRecord* record) = 0;
    // True when the finished load failed (its database was deleted).
    virtual bool hasFailed(const urmLoadRecord* record) = 0;
    // The id of the record's database (0 while it has none).
    virtual uint32_t getDatabaseId(const urmLoadRecord* record) = 0;

    // Drops one reference of the database (only when waiter is null) and
    // unloads it when nothing holds it. *out receives an unload record with
    // one reference for the caller, or null when nothing is unloading. 0.
    virtual PSSG::PResult releaseDatabase(urmUnloadRecord** out, uint32_t databaseId, urmUnloadRecord* waiter) = 0;
    // True once the unload and every unload that it waits for are done.
    virtual bool isUnloadDone(const urmUnloadRecord* record) = 0;
    // Drops one reference of an unload record.
    virtual void releaseUnloadRecord(urmUnloadRecord* record) = 0;

    // Wait at most milliseconds for a record and return as soon as it is
    // done: true when it is. These defaults look every millisecond; a loader
    // that signals its records wakes the waiter at once.
    virtual bool waitDone(const urmLoadRecord* record, uint32_t milliseconds)
    {
        return pollEveryMillisecond([&] { return isDone(record); }, milliseconds);
    }
    virtual bool waitUnloadDone(const urmUnloadRecord* record, uint32_t milliseconds)
    {
        return pollEveryMillisecond([&] { return isUnloadDone(record); }, milliseconds);
    }

private:
    template <typename Done>
    static bool pollEveryMillisecond(Done done, uint32_t milliseconds)
    {
        for (uint32_t waited = 0; !done(); ++waited)
        {
            if (waited == milliseconds)
                return false;
            PSSG::PSSGOS::sleep(1);
        }
        return true;
    }
};

} // namespace Tarvel
