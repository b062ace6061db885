// urmBindTasks.h
// Binding creates the GPU-side platform data of a loaded database's objects
// (or of a streamed texture's mip levels) and unbinding destroys it before
// the database goes away. Both run as task-manager tasks: main-thread work
// on the immediate context, the rest on workers recording into deferred
// command lists that one main-thread task executes afterwards. A request is
// shared by its tasks through its reference count: hand it over with a
// count of 0 (or keep your own reference and release it after the call).
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PBlockableLock;
} // namespace PSSG

namespace Tarvel
{
class uthTask;

// Bind of a whole database (made by the loader once the database and all it
// links to are linked). The uses-command-list flag is the request's
// setting.
class urmBindRequest : public PSSG::PRefCountedObject
{
public:
    urmBindRequest(uint32_t databaseId, bool usesCommandList);
    // The database's name when its write lock could be taken at once, else
    // "<unknown database>".
    const char* getName() const override;
    // Creates the platform data of every shader group, texture, data block,
    // index source and shader instance that has some; nothing when the
    // database is gone.
    void bind(PSSG::PRenderContext* context, const PSSG::PBindPhase& phase) override;
    uint32_t getDatabaseId() const { return m_databaseId; }

private:
    uint32_t m_databaseId;
    mutable char m_nameBuffer[256];
};

// Called once an unbind has finished, with the pointer given to the request
// (the unloader queues the database's unload job there).
using urmUnbindDoneCallback = void (*)(void* userData);

// Unbind of a whole database that has already left the registry.
class urmUnbindRequest : public PSSG::PRefCountedObject
{
public:
    // database must outlive the request; done may be null.
    urmUnbindRequest(PSSG::PDatabase* database, urmUnbindDoneCallback done, void* doneData);
    const char* getName() const override;
    // Destroys the platform data of the database's bound objects under its
    // write lock, then calls the completion callback.
    void unbind(PSSG::PRenderContext* context) override;

private:
    PSSG::PDatabase* m_database;
    PSSG::PBlockableLock* m_lock;
    urmUnbindDoneCallback m_done;
    void* m_doneData;
};

// Follows the bind tasks in flight for the engine service interface.
class urmBindingWaitCondition : public uthAsyncResult
{
public:
    // True when no bind task is in flight or the wait was cancelled.
    bool isDone() override;
    // One step only: runs queued tasks for 1 ms on a task-manager thread,
    // then returns, done or not.
    void wait() override;
    bool requestCancel() override;
    int32_t getResult() override { return 0; }

private:
    bool m_cancelled = false;
};

class urmBindTasks
{
public:
    // Above this many bits a mip level binds in a chunk of its own.
    static constexpr uint64_t c_chunkBitLimit = 0x400000;

    // Builds and submits the bind chain of a whole database at the task
    // priority given; successor (may be null) waits for the chain's end.
    static void startBindTasks(PSSG::PRefCountedObject* request, int32_t priority, uthTask* successor);
    // Builds and submits the chunked bind chain of a texture. False (nothing
    // submitted) for a texture without resident levels.
    static bool bindTextureLevels(PSSG::PTextureBindRequest* request);
    // An unbind task on the workers at the priority given (3 for the
    // interface's unbind, 2 for a database release).
    static void startUnbindTask(PSSG::PRefCountedObject* request, int32_t priority = 3);

    // The sub-image count of each chunk of a texture, in bind order; empty
    // when the texture has no resident level.
    static CommonCore::tvVector<uint32_t> computeTextureChunks(const PSSG::PTextureBindInfo& info);

    // Bind and execute tasks made and not yet destroyed.
    static int32_t getBindTasksInFlight();
    static int32_t getUnbindTasksInFlight();
    // Whether a database binds in one worker task or in a main-thread and a
    // worker part is the loader's setting
    // (urmLinkResolver::setSingleTaskBinding).
};

} // namespace Tarvel
