// urmDatabaseProxy.h
// The resource entry: one per database file name, shared by every resource
// context that names the file. Entries are objects of the resource manager's
// own internal database ("DATABASEPROXY", named by the file name), so that
// they are found by name like any other object. An entry counts the context
// slots that hold it (referenceCount) and the loaded contexts that want its
// database (wantedCount), and keeps the ids of the databases loaded for the
// file; those ids and the current load record change only under
// urmResourceManager::s_proxyLock.
#pragma once

#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGObject.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PElement;
}

namespace Tarvel
{
class urmLoadOperation;
struct urmLoadRecord;
class urmResourceManager;
class urmUnloadOperation;

class urmDatabaseProxy : public PSSG::PObject
{
public:
    // Objects of the type grow their pool by this many at a time.
    static constexpr int32_t c_poolGrowth = 20;

    // Made through the internal database (PDatabase::createObject); name is
    // the bare lower-case file name. The entry serves the process's manager
    // until setManager names another.
    urmDatabaseProxy(PSSG::PDatabase* database, const char* name);
    urmDatabaseProxy(const urmDatabaseProxy&) = delete;
    urmDatabaseProxy& operator=(const urmDatabaseProxy&) = delete;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The manager whose loader loads and releases the file.
    void setManager(urmResourceManager& manager) { m_manager = &manager; }

    // The database file name (the object name); never null.
    const char* getName() const
    {
        const char* name = PSSG::PObject::getName();
        return name != nullptr ? name : "";
    }
    // One more context slot (or streaming holder) holds the entry; returns
    // the entry itself.
    urmDatabaseProxy* addReference();
    // One holder fewer. The entry is not deleted here: the manager's purge
    // deletes entries whose count reached 0.
    void releaseReference();
    int32_t getReferenceCount() const { return m_referenceCount.load(std::memory_order_acquire); }
    int32_t getWantedCount() const { return m_wantedCount.load(std::memory_order_acquire); }
    void addWanted() { m_wantedCount.fetch_add(1, std::memory_order_acq_rel); }
    // Never below 0: an unload without a matching load must not leave the
    // count negative, which would keep every later unload from happening.
    void releaseWanted();

    // The current database (the last loaded for the file), 0 when none.
    // Takes the proxy lock.
    uint32_t getCurrentDatabaseId() const;
    // Copy of every database id loaded for the file, oldest first.
    void getDatabaseIds(CommonCore::tvVector<uint32_t>& ids) const;
    // A hot reload's new database becomes the current one.
    void appendDatabaseId(uint32_t id);
    // True while a load of the file is under way.
    bool isLoading() const;

    // Starts (or joins) the load of the file for operation when nothing is
    // loaded for it yet; a database that exists already is recorded at once.
    void startLoad(urmLoadOperation* operation, int32_t priority, bool readFlag);
    // Records the finished load's database, when record is the entry's
    // current load. A failed load records nothing, so that the next request
    // loads the file again.
    void onLoadFinished(urmLoadRecord* record);
    // When no loaded context wants the database any more, releases every
    // database of the file and hands their unload records to operation.
    void startUnload(urmUnloadOperation* operation);
    // Releases every database of the file whatever the wanted count, and
    // forgets their ids; for an entry that no context holds any more.
    void releaseDatabases();

    // Registers "DATABASEPROXY" (no attributes, nothing stored in files).
    // Part of the engine's ordered start-up list; the manager's initialize
    // registers it too when the start-up has not. Always true.
    static bool registerElementTypes();

    static PSSG::PElement s_element; // "DATABASEPROXY"

private:
    // Releases every id under the proxy lock; unload records go to operation
    // (null: released at once).
    void releaseDatabasesLocked(urmUnloadOperation* operation);

    urmResourceManager* m_manager;
    std::atomic<int32_t> m_wantedCount{0};
    std::atomic<int32_t> m_referenceCount{0};
    CommonCore::tvVector<uint32_t> m_databaseIds; // under the proxy lock
    urmLoadRecord* m_loadRecord = nullptr;        // under the proxy lock
};

} // namespace Tarvel
