// urmResourceOperations.h
// The asynchronous load and unload of a resource context, and the helpers
// that level loading and hot reload use. An operation collects the records
// of its entries while the context starts them, then waits for them on a
// thread of its own (or inline when it collected none); its completion sets
// the context's state under the context's lock.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace Tarvel
{
class urmDatabaseProxy;
struct urmLoadRecord;
class urmResourceManager;
struct urmUnloadRecord;

// The steps in which the operations wait for their records (a record that
// becomes done ends the step at once).
constexpr uint32_t c_urmOperationPollMs = 10;
constexpr uint32_t c_urmUniqueCopyPollMs = 100;

class urmLoadOperation : public uthAsyncOperation
{
public:
    // contextId 0 or an id naming no context: the operation has no context.
    urmLoadOperation(urmResourceManager& manager, uint32_t contextId);
    ~urmLoadOperation() override;

    // An entry's load joined or started: the operation waits for record and
    // then hands it to proxy. Called under the proxy lock.
    void addItem(urmLoadRecord* record, urmDatabaseProxy* proxy);
    uint32_t getItemCount() const { return m_items.size(); }

    // Waits for every record; 1 when any failed, else 0.
    int32_t run() override;

private:
    struct Item
    {
        urmLoadRecord* record;
        urmDatabaseProxy* proxy;
    };
    urmResourceManager& m_manager;
    uint32_t m_contextId;
    CommonCore::tvVector<Item> m_items; // each holds one entry reference
    uint32_t m_processed = 0;           // items that run has handed back
};

class urmUnloadOperation : public uthAsyncOperation
{
public:
    urmUnloadOperation(urmResourceManager& manager, uint32_t contextId);
    // Releases the unload records it still holds.
    ~urmUnloadOperation() override;

    // Takes over the caller's reference of record.
    void addItem(urmUnloadRecord* record);
    uint32_t getItemCount() const { return m_items.size(); }
    uint32_t getContextId() const { return m_contextId; }

    // Waits for every unload record and releases it; 0.
    int32_t run() override;

private:
    urmResourceManager& m_manager;
    uint32_t m_contextId;
    CommonCore::tvVector<urmUnloadRecord*> m_items; // one reference each
};

// out := base, or base followed by 1, 2, ... until no database of the link
// resolver has that name.
void urmMakeUniqueName(const char* base, CommonCore::tvString& out);
// Loads a copy of file under a unique name at priority 1, waits for it
// (polling every 100 ms) and sets databaseId. 0; 9 when the load failed;
// the loader's code when no load could be started (24 without a loader).
PSSG::PResult urmLoadUniqueCopy(uint32_t& databaseId, const char* file, const void* requester);

} // namespace Tarvel
