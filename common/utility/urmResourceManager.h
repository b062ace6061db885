// urmResourceManager.h
// The resource manager's entry points that the engine's resource-registration
// proxies call: the synchronous load of one database file, a resource
// context that queues files for a later load, and a resource list that names
// them. The resource layer installs its manager in s_instance at start-up;
// until it does, synchronous loads are skipped.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"

namespace Tarvel
{
class urmResourceEntry;

class urmResourceManager
{
public:
    virtual ~urmResourceManager() = default;
    // Loads one database file at once into the global synchronous-loading
    // context; returns when the load ended.
    virtual void synchronousLoading(CommonCore::tvFileNameRef name) = 0;

    // The manager of the process (not owned), or null before the resource
    // layer started.
    static inline urmResourceManager* s_instance = nullptr;
};

// A set of resources loaded together (a level's prefabs, an animation
// refresh).
class urmResourceContext
{
public:
    virtual ~urmResourceContext() = default;
    // Appends the resource entry of the file, looked up or created in the
    // resource manager, to the context's list; empty names are ignored.
    virtual void addResource(CommonCore::tvFileNameRef name) = 0;
};

// A list of resource entries named by file.
class urmResourceList
{
public:
    virtual ~urmResourceList() = default;
    // The entry of the file, looked up or created; null when none can be had.
    virtual urmResourceEntry* findEntry(CommonCore::tvFileNameRef name) = 0;

    CommonCore::tvVector<urmResourceEntry*> m_entries; // in order of registration
};

} // namespace Tarvel
