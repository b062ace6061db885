// urmResourceManager.h
// Groups the databases that the engine loads into numbered resource contexts
// and loads, unloads and forgets them context by context. There is one
// manager, s_utilityResourceManager, started and stopped with the scene
// graph's utility modules; a context should be unloaded before it is
// destroyed, since destroying forgets its databases without unloading them.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uio/uioOperationListener.h"
#include "common/utility/urm/urmResourceContext.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"
#include "scenegraph/render/PSSGTextureStreaming.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace Tarvel
{
class uthAsyncResult;
class urmDatabaseProxy;
class urmLoader;
class urmStreamingContext;
class urmUnloadOperation;

// The scene graph's texture streaming reaches the manager through its
// resource-manager interface, which the manager installs while it runs.
class urmResourceManager : public PSSG::PResourceManagerInterface
{
public:
    // Zeroes everything; unloads are deferred until endDeferredUnloads.
    urmResourceManager();
    // Frees the deferred list and what terminate left behind.
    ~urmResourceManager() override;
    urmResourceManager(const urmResourceManager&) = delete;
    urmResourceManager& operator=(const urmResourceManager&) = delete;

    // Module operations; the link resolver must run. initialize: 0, the
    // loader's own error, or the link resolver's when the internal database
    // "urmResourceManager_internalDB" that holds the entries cannot be made
    // (an internal database left by a half-ended terminate is kept); the
    // manager becomes the scene graph's resource-manager interface.
    // terminate: hands the interface back to what it was before; 0 with the
    // internal database unloaded, or 9 when contexts or entries are left (the
    // manager then stays half-ended: not initialised, the rest in place).
    // Nothing (0) when not initialised.
    PSSG::PResult initialize();
    PSSG::PResult terminate();
    bool isInitialized() const { return m_initialized; }

    // The loader that reads and unloads databases (not owned); install it
    // before initialize. Without one, loads of missing files fail and
    // releasing a database unloads nothing.
    void setLoader(urmLoader* loader) { m_loader = loader; }
    urmLoader* getLoader() const { return m_loader; }

    // A new empty context; ids start at 1 and are never reused. When the
    // context cannot be made the id is still taken, and 0 is returned (an id
    // naming no context would be mistaken for a live one).
    uint32_t createContext(const char* name);
    // The newest context of that name (case-sensitive; null equals "").
    bool findContext(const char* name, uint32_t& id);
    // Unloads nothing: forgets the context and purges entries that no
    // context holds any more. 19 for an id naming no context. Must not be
    // called while an unload of the context is deferred: that unload is
    // dropped (its operation completes with nothing to do).
    PSSG::PResult destroyContext(uint32_t id);
    // A context "clone" with the same files; an empty one for an unknown id.
    uint32_t cloneContext(uint32_t id);
    // The context, locked, or null. Do not call the list-writing operations
    // (create, find, destroy, get/findContextIds) while holding a context.
    urmResourceContext* lockContext(uint32_t id);
    void unlockContext(urmResourceContext* context);

    // Holds a context's lock for a scope; get() may be null.
    class ContextLock
    {
    public:
        ContextLock(urmResourceManager& manager, uint32_t id) : m_manager(manager), m_context(manager.lockContext(id))
        {
        }
        ~ContextLock() { m_manager.unlockContext(m_context); }
        ContextLock(const ContextLock&) = delete;
        ContextLock& operator=(const ContextLock&) = delete;
        urmResourceContext* get() const { return m_context; }
        urmResourceContext* operator->() const { return m_context; }

    private:
        urmResourceManager& m_manager;
        urmResourceContext* m_context;
    };

    // Loads every file of the context. The caller owns one reference of the
    // result (release it); its result code is 0, or 1 when a load failed.
    // When nothing has to wait the load completes before this returns.
    uthAsyncResult* loadContext(uint32_t id, uioEPriority priority, bool addWanted, bool readFlag);
    // Unloads the databases of the context that no loaded context wants.
    // deferred (while unloads are deferred): the unload starts at the next
    // processDeferredUnloads. The caller owns one reference of the result.
    uthAsyncResult* unloadContext(uint32_t id, bool deferred);
    // loadContext without taking wanted references (unloadContextPreserving
    // took them).
    uthAsyncResult* loadPreservedContext(uint32_t id, uioEPriority priority);
    // Takes keepId's wanted references, then unloads unloadId at once: the
    // files that both name stay loaded.
    uthAsyncResult* unloadContextPreserving(uint32_t unloadId, uint32_t keepId);
    // Starts every deferred unload in deferral order. Main thread, once per
    // frame after the previous frame completed.
    void processDeferredUnloads();
    // Unloads from now on start at once; runs the deferred ones.
    void endDeferredUnloads();
    // Deferred unloads not yet started.
    uint32_t getDeferredUnloadCount() const { return m_deferredUnloads.size(); }
    // Load and unload operations of this manager not yet freed (a caller
    // may drop its reference while the operation still runs). The manager
    // must outlive them.
    int32_t getLiveOperationCount() const { return m_liveOperations.load(std::memory_order_acquire); }

    // The current database of the file's entry (0 when it has none) and 0;
    // for a file that has no entry, the link resolver's database of that
    // name without loading (its result code).
    PSSG::PResult getDatabase(uint32_t& id, const char* name);
    // A hot reload's new database becomes the entry's current one; nothing
    // for a file without entry.
    void addReloadedDatabase(const char* name, uint32_t databaseId);

    // Editor only: loads the file now into the growing context
    // "global synchronous loading". 0, or 9 outside the editor, for a file
    // the path resolver does not know, or when the load failed.
    PSSG::PResult synchronousLoading(CommonCore::tvFileNameRef name);
    void unloadSynchronousLoadingContext();
    uint32_t getSynchronousContextId() const { return m_synchronousContextId; }
    // The same for any context: on success contextId names a new context
    // holding the earlier files and this one; the old context is unloaded
    // and destroyed after the new one loaded.
    static PSSG::PResult s_synchronousLoading(CommonCore::tvFileNameRef name, const char* contextName,
                                              uint32_t& contextId);
    // Unloads the context at once, waits, then destroys it.
    static void s_synchronousUnloadContext(uint32_t id);

    // At most *count context ids (newest first) into ids (may be null);
    // *count := the number walked. findContextIds counts only contexts whose
    // name contains text.
    void getContextIds(uint32_t* ids, uint32_t* count);
    void findContextIds(uint32_t* ids, uint32_t* count, const char* text);
    // Appends the current database id of every entry that has one.
    void getLoadedDatabaseIds(CommonCore::tvVector<uint32_t>& ids);

    // The entry of the file with one new reference, made in the internal
    // database when missing; takes the internal database's write lock. Null
    // with *result (may be null) set when none can be had: 4 for an empty
    // name, 21 when the manager has no internal database (never initialised,
    // or ended), 13 without memory.
    urmDatabaseProxy* getOrCreateProxy(const char* name, PSSG::PResult* result = nullptr);
    // The entry of the file without a new reference, or null.
    urmDatabaseProxy* findProxy(const char* name);
    // Number of entries alive.
    uint32_t getProxyCount();
    // The internal database that holds the entries; 0 when there is none.
    uint32_t getInternalDatabaseId() const { return m_internalDatabaseId; }

    // The entry lock: guards the entries' database ids and load records.
    static void lockProxies() { s_proxyLock.lock(); }
    static void unlockProxies() { s_proxyLock.unlock(); }

    // A streaming context of the world's streaming (null without memory);
    // destroy it with destroyStreamingContext (null is ignored).
    urmStreamingContext* createStreamingContext(const char* name);
    void destroyStreamingContext(urmStreamingContext* context);

    // ---- The scene graph's resource-manager interface ---------------------
    // A texture streaming context over the manager's loader for every
    // texture that could start; null when none could (or without loader).
    PSSG::PTextureStreamingContext* createTextureStreamingContext(PSSG::PStreamedTexture* const* textures,
                                                                  uint32_t count, int32_t mode) override;
    // Asks the context to release its databases (after its loads when they
    // still run); null is ignored.
    void releaseTextureStreamingContext(PSSG::PTextureStreamingContext* context) override;
    // Binds a texture's resident mip levels in chunks.
    void bindTextureLevels(PSSG::PTextureBindRequest* request) override;
    // Unbinds on a worker at task priority 3.
    void startUnbindTask(PSSG::PRefCountedObject* request) override;

    // The manager of the process.
    static urmResourceManager s_utilityResourceManager;
    // The utility module "urmResourceManager" that starts and stops
    // s_utilityResourceManager with the scene-graph core (registered by the
    // engine's list).
    static PSSG::PUtilityRegistration& s_getModule();

private:
    friend class urmResourceContext;
    friend class urmLoadOperation;
    friend class urmUnloadOperation;

    // Starts an unload operation on a thread of its own, or inline when it
    // holds nothing to wait for.
    static void startOperation(class uthAsyncOperation* operation, bool hasItems);
    void purgeProxies();
    // Holds the internal database's write lock for a scope; get() is null
    // when the manager has no internal database.
    class InternalDatabaseLock
    {
    public:
        explicit InternalDatabaseLock(const urmResourceManager& manager);
        InternalDatabaseLock(const InternalDatabaseLock&) = delete;
        InternalDatabaseLock& operator=(const InternalDatabaseLock&) = delete;
        PSSG::PDatabase* get() const { return m_lock ? m_lock->getDatabase() : nullptr; }

    private:
        std::optional<PSSG::PDatabaseWriteLock> m_lock;
    };

    // The entry of that name in the internal database, whose write lock the
    // caller holds (database), or null.
    static urmDatabaseProxy* findProxyLocked(PSSG::PDatabase* database, const char* name);
    // Every entry of the internal database (write or read locked by the
    // caller) to visit, until it answers false.
    template <typename Visit>
    static void forEachProxy(PSSG::PDatabase* database, Visit visit);
    urmResourceContext* findContextLocked(uint32_t id) const;

    // Lock order, outermost first: m_contextsLock, a context's lock, the
    // internal database's write lock, s_proxyLock.
    std::shared_mutex m_contextsLock;
    urmResourceContext* m_contexts = nullptr; // newest first
    std::atomic<uint32_t> m_nextContextId{0};
    uint32_t m_synchronousContextId = 0;
    CommonCore::tvVector<urmUnloadOperation*> m_deferredUnloads; // one reference each
    bool m_initialized = false;
    bool m_deferUnloads = true;
    urmLoader* m_loader = nullptr;
    std::atomic<int32_t> m_liveOperations{0};
    // The interface installed before initialize, given back by terminate.
    PSSG::PResourceManagerInterface* m_previousInterface = nullptr;

    // The database that owns the entries (found by their file names,
    // case-sensitive); 0 while the manager has none.
    uint32_t m_internalDatabaseId = 0;

    static PSSG::PCriticalSectionSemaphore s_proxyLock;
};

} // namespace Tarvel
