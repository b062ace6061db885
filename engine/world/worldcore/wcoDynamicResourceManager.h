// wcoDynamicResourceManager.h
// Scene-graph databases made at run time for things the engine generates
// (the save game's thumbnails): each is named "wcoDynamicResourceManager"
// followed by a process-wide counter, kept in the manager's list and
// unloaded when it is given back or, at the latest, when the manager is
// destroyed. The operations take the manager's own lock, so any thread may
// call them; a database must not be given back while something still draws
// into it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <mutex>

namespace Tarvel
{
class TV_EXPORT wcoDynamicResourceManager
{
public:
    static constexpr const char* c_databaseNamePrefix = "wcoDynamicResourceManager";

    wcoDynamicResourceManager() = default;
    // Unloads every database still in the list.
    virtual ~wcoDynamicResourceManager();
    wcoDynamicResourceManager(const wcoDynamicResourceManager&) = delete;
    wcoDynamicResourceManager& operator=(const wcoDynamicResourceManager&) = delete;

    // A new, empty, loaded database: its id, or 0 (reported) when none can
    // be made.
    uint32_t createDatabase();
    // Unloads a database of the list and forgets it. False for an id that
    // is not (or no longer) in the list: a second release changes nothing.
    bool releaseDatabase(uint32_t id);
    bool ownsDatabase(uint32_t id) const;
    uint32_t getDatabaseCount() const;

private:
    mutable std::mutex m_lock;
    CommonCore::tvVector<uint32_t> m_databases;
};

} // namespace Tarvel
