// PSSGDatabaseFirstListed.h
// A look at the first object of one type in a database found by name: the
// object is only safe to read while the database is read-locked, so the
// caller's question runs inside the lock.
#pragma once

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"

#include <cstdint>

namespace PSSG
{
// Hands use the first object of type (and its derived types) of the
// registered database named name, cast to T (null when it has none), under
// a read lock of that database, and answers what use answers; use gets null
// when no database of that name is registered or it cannot be locked.
template <typename T, typename Use>
auto withFirstListedOfDatabase(const char* name, const PElement* type, Use use)
    -> decltype(use(static_cast<T*>(nullptr)))
{
    const uint32_t id = name != nullptr && name[0] != 0 ? PLinkResolver::findDatabaseIdByName(name) : 0;
    if (id == 0)
        return use(static_cast<T*>(nullptr));
    PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return use(static_cast<T*>(nullptr));
    PDatabaseListableIterator walk(lock.getDatabase(), type);
    return use(static_cast<T*>(walk.next()));
}

} // namespace PSSG
