/*
 * Builds chains of tasks that create or destroy render data for the objects of a database, or bind
 * a texture's mip levels in chunks. A request does the actual work in phases; bind tasks can
 * record it into command lists on worker threads, and one execute task at the chain's end then
 * plays the lists on the immediate context and runs phase 4. Each task holds a reference to its
 * request, and global counters of live tasks let the wait condition see when binding is finished.
 * Without a task manager the work runs at once on the calling thread.
 */
#include "common/utility/urm/urmBindTasks.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGBlockableLock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Tarvel
{
namespace
{
// Counts tasks that exist, not tasks that run: up in the constructor, down at the end of the
// destructor. A chain thus counts in full before its first submit, and at 0 each task has also let
// go of its request.
std::atomic<int32_t> s_bindTasksInFlight{0};
std::atomic<int32_t> s_unbindTasksInFlight{0};

constexpr uint32_t c_bindColour = 0xff00d8;
constexpr uint32_t c_noColour = 0xFFFFFFFFu;
const char* const c_unknownDatabase = "<unknown database>";

PSSG::PRenderContext* currentContext()
{
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    return device ? device->getThreadContext() : nullptr;
}

PSSG::PCommandList* newCommandList()
{
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    return device ? device->createCommandList("cmdBinding") : nullptr;
}

class urmBindObjectsTask : public uthTask
{
public:
    urmBindObjectsTask(PSSG::PRefCountedObject* request, PSSG::PCommandList* list, PSSG::PBindPhase phase,
                       int32_t affinity, int32_t priority)
        : uthTask("urmBindObjectsTask", c_bindColour, "Objects Binding"), m_request(request), m_list(list),
          m_phase(phase)
    {
        s_bindTasksInFlight.fetch_add(1);
        // Each task holds its own reference, so the request lives at least until the last task of
        // its chain is destroyed, whatever the starter does with its own reference.
        m_request->addRef();
        setAffinity(affinity);
        setPriority(priority);
    }
    ~urmBindObjectsTask() override
    {
        m_request->release();
        s_bindTasksInFlight.fetch_sub(1);
    }
    void doWork(uthTaskWorker*) override
    {
        PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
        PSSG::PRenderContext* context = currentContext();
        // The list belongs to the execute task; this task only records into
        // it.
        const bool record = m_list != nullptr && device != nullptr;
        if (record)
            device->beginRecording(context, m_list);
        m_request->bind(context, m_phase);
        if (record)
            device->endRecording(context, m_list);
    }

private:
    PSSG::PRefCountedObject* m_request;
    PSSG::PCommandList* m_list;
    PSSG::PBindPhase m_phase;
};

class ExecuteBindingTask : public uthTask
{
public:
    // Takes the lists over: they go into m_lists and the caller's vector is emptied, so each list
    // has one owner that will delete it if it is not executed.
    ExecuteBindingTask(PSSG::PRefCountedObject* request, CommonCore::tvVector<PSSG::PCommandList*>& lists,
                       int32_t priority)
        : uthTask("ExecuteBindingTask", c_noColour, nullptr), m_request(request)
    {
        s_bindTasksInFlight.fetch_add(1);
        m_request->addRef();
        m_lists.reserve(lists.size());
        for (uint32_t i = 0; i < lists.size(); ++i)
            m_lists.push_back(lists[i]);
        lists.clear();
        setAffinity(UTH_AFFINITY_ATTACHED);
        setPriority(priority);
    }
    ~ExecuteBindingTask() override
    {
        // Lists that never reached the device (the task was dropped, or ran
        // off the main thread) are still ours.
        for (uint32_t i = 0; i < m_lists.size(); ++i)
            delete m_lists[i];
        m_request->release();
        s_bindTasksInFlight.fetch_sub(1);
    }
    void doWork(uthTaskWorker*) override
    {
        PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
        if (device == nullptr)
            return;
        PSSG::PRenderContext* context = device->getThreadContext();
        // Leaving here keeps the lists in m_lists, so the destructor deletes them unexecuted, and
        // phase 4 does not run.
        if (context == nullptr || !device->isImmediateContext(context))
            return;
        // The context stays locked over both steps, so no thread that takes this lock can come
        // between the lists and phase 4.
        device->lockContext();
        device->executeCommandLists(context, m_lists.data(), m_lists.size());
        // The lists now belong to the device; if they stayed in m_lists, the destructor would
        // delete them as well.
        m_lists.clear();
        m_request->bind(context, PSSG::PBindPhase{4, -1});
        device->unlockContext();
    }

private:
    PSSG::PRefCountedObject* m_request;
    CommonCore::tvVector<PSSG::PCommandList*> m_lists;
};

class urmUnbindObjectsTask : public uthTask
{
public:
    urmUnbindObjectsTask(PSSG::PRefCountedObject* request, int32_t priority)
        : uthTask("urmUnbindObjectsTask", c_bindColour, "Objects Unbinding"), m_request(request)
    {
        s_unbindTasksInFlight.fetch_add(1);
        m_request->addRef();
        setAffinity(UTH_AFFINITY_WORKER);
        setPriority(priority);
    }
    ~urmUnbindObjectsTask() override
    {
        m_request->release();
        s_unbindTasksInFlight.fetch_sub(1);
    }
    void doWork(uthTaskWorker*) override { m_request->unbind(currentContext()); }

private:
    PSSG::PRefCountedObject* m_request;
};

// Without a task manager the tasks could never run (nor be freed): the work
// is done on the calling thread instead, in the order the chain would have.
bool haveTaskManager() { return uthTaskManager::s_get() != nullptr; }

// Keeps the caller's hand-over convention (a request at count 0 dies here)
// when the work ran inline.
void runInline(PSSG::PRefCountedObject* request, const PSSG::PBindPhase& phase)
{
    request->addRef();
    request->bind(currentContext(), phase);
    request->release();
}

class ObjectVisitor : public PSSG::PDatabaseObjectVisitor
{
public:
    ObjectVisitor(PSSG::PRenderInterface* renderInterface, PSSG::PRenderContext* context, const PSSG::PBindPhase& phase,
                  bool shaderGroups, bool clearEditorFlag)
        : m_renderInterface(renderInterface), m_context(context), m_phase(phase), m_shaderGroups(shaderGroups),
          m_clearEditorFlag(clearEditorFlag)
    {
    }
    bool visit(PSSG::PObject* object) override
    {
        uint8_t flags = m_renderInterface->getRenderFlags(object);
        // An object is bound only when bit 0x02 is set. When m_clearEditorFlag is on, bit 0x04 is
        // cleared and the others are kept: flags 0x07 are written back as 0x03.
        if ((flags & 0x02) == 0)
            return true;
        // Groups with this name ending are passed over unless the global switch is on.
        // m_shaderGroups spares objects of the other types the name test.
        if (m_shaderGroups && !PSSG::PRenderInterface::s_bindVsRtIndexShaderGroups &&
            CommonCore::tvStringUtil::endWith(object->getName(), "_VsRtIndex"))
            return true;
        if (m_clearEditorFlag)
            m_renderInterface->setRenderFlags(object, static_cast<uint8_t>(flags & ~0x04));
        m_renderInterface->createPlatformData(m_context, object, m_phase);
        return true;
    }

private:
    PSSG::PRenderInterface* m_renderInterface;
    PSSG::PRenderContext* m_context;
    PSSG::PBindPhase m_phase;
    bool m_shaderGroups;
    bool m_clearEditorFlag;
};

class UnbindVisitor : public PSSG::PDatabaseObjectVisitor
{
public:
    UnbindVisitor(PSSG::PRenderInterface* renderInterface, bool animations)
        : m_renderInterface(renderInterface), m_animations(animations)
    {
    }
    bool visit(PSSG::PObject* object) override
    {
        if (m_animations)
            m_renderInterface->releaseAnimationData(object);
        else
            m_renderInterface->destroyPlatformData(object);
        return true;
    }

private:
    PSSG::PRenderInterface* m_renderInterface;
    bool m_animations;
};

} // namespace

// ---- Requests ------------------------------------------------------------

urmBindRequest::urmBindRequest(uint32_t databaseId, bool usesCommandList)
    : PSSG::PRefCountedObject(usesCommandList ? 1 : 0), m_databaseId(databaseId)
{
    m_nameBuffer[0] = '\0';
}

const char* urmBindRequest::getName() const
{
    bool exists = false;
    PSSG::PDatabase* database = PSSG::PLinkResolver::tryWriteLock(m_databaseId, &exists);
    if (database == nullptr)
        return c_unknownDatabase;
    // Copied: the database may go away once its lock is released.
    const char* name = database->getName();
    // snprintf cuts a long name to the buffer's size and still terminates it. The buffer belongs
    // to the request, so the next call overwrites an earlier result.
    std::snprintf(m_nameBuffer, sizeof(m_nameBuffer), "%s", name ? name : "");
    database->getWriteLock().unlock();
    return m_nameBuffer;
}

// Called once per phase. Each call walks the same object types and hands the phase on to
// createPlatformData. When the lock yields no database, nothing is bound.
void urmBindRequest::bind(PSSG::PRenderContext* context, const PSSG::PBindPhase& phase)
{
    PSSG::PDatabaseReadLock lock(m_databaseId, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return;
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    if (renderInterface != nullptr)
    {
        // Shader groups first: the other objects' platform data refers to
        // them.
        static const char* const c_types[] = {"SHADERGROUP", "TEXTURE", "DATABLOCK", "RENDERINDEXSOURCE",
                                              "SHADERINSTANCE"};
        const bool editor = CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor;
        // The positions in c_types carry meaning: index 0 turns on the shader-group name test, and
        // 2 and 3 (DATABLOCK, RENDERINDEXSOURCE) have flag 0x04 cleared in the editor. Reordering
        // the table means changing these numbers too.
        for (uint32_t i = 0; i < sizeof(c_types) / sizeof(c_types[0]); ++i)
        {
            const PSSG::PElement* type = PSSG::PElement::tokeniseElement(c_types[i]);
            if (type == nullptr)
                continue;
            ObjectVisitor visitor(renderInterface, context, phase, i == 0, editor && (i == 2 || i == 3));
            database->forEachObjectOfType(type, visitor);
        }
    }
    // Reached once in either kind of chain: a split chain comes with phase 1 and a single task
    // with phase 3, while phases 2 and 4 skip it.
    if (phase.m_phase == 1 || phase.m_phase == 3)
    {
        const PSSG::PElement* animationSet = PSSG::PElement::tokeniseElement("ANIMATIONSET");
        if (animationSet != nullptr && database->getObjectCount(animationSet) != 0)
            PSSG::PLinkRequestBase::purgeMemory();
    }
}

// Unlike the bind request, this one keeps the database by pointer instead of by id, so the
// database must stay alive until unbind has released its lock. m_lock is null exactly when the
// database is.
urmUnbindRequest::urmUnbindRequest(PSSG::PDatabase* database, urmUnbindDoneCallback done, void* doneData)
    : PSSG::PRefCountedObject(0), m_database(database), m_lock(database ? &database->getWriteLock() : nullptr),
      m_done(done), m_doneData(doneData)
{
}

const char* urmUnbindRequest::getName() const
{
    const char* name = m_database ? m_database->getName() : nullptr;
    return name ? name : "";
}

void urmUnbindRequest::unbind(PSSG::PRenderContext* context)
{
    (void)context;
    if (m_database != nullptr)
    {
        m_lock->lock();
        PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
        if (renderInterface != nullptr)
        {
            // Shader groups twice: a group's second pass may hold data that
            // the first pass revealed.
            static const char* const c_types[] = {"SHADERGROUP", "SHADERGROUP",       "TEXTURE",       "CUBEMAPTEXTURE",
                                                  "DATABLOCK",   "RENDERINDEXSOURCE", "SHADERINSTANCE"};
            for (const char* name : c_types)
            {
                const PSSG::PElement* type = PSSG::PElement::tokeniseElement(name);
                if (type == nullptr)
                    continue;
                UnbindVisitor visitor(renderInterface, false);
                m_database->forEachObjectOfType(type, visitor);
            }
            if (const PSSG::PElement* animations = PSSG::PElement::tokeniseElement("ANIMATIONBASE"))
            {
                UnbindVisitor visitor(renderInterface, true);
                m_database->forEachObjectOfType(animations, visitor);
            }
        }
        m_lock->unlock();
    }
    // Called after the unlock, so the callback does not run under the lock taken above. It also
    // comes when there was no database, so whoever waits for it is still told.
    if (m_done != nullptr)
        m_done(m_doneData);
}

// ---- Wait condition ------------------------------------------------------

bool urmBindingWaitCondition::isDone()
{
    // Cancelling ends the wait only; tasks in flight go on. The counter covers the bind tasks of
    // all requests, so the wait can also last through chains that others have started.
    return m_cancelled || s_bindTasksInFlight.load(std::memory_order_acquire) == 0;
}

void urmBindingWaitCondition::wait() { urmLinkResolver::workWhileWaiting(1.0); }

bool urmBindingWaitCondition::requestCancel()
{
    m_cancelled = true;
    return true;
}

// ---- Chains --------------------------------------------------------------

void urmBindTasks::startBindTasks(PSSG::PRefCountedObject* request, int32_t priority, uthTask* successor)
{
    if (request == nullptr)
        return;
    if (!haveTaskManager())
    {
        // Phase 3 takes the place of phases 1 and 2, as in the single-task chain. No list is
        // recorded, so there is no execute step with its phase 4. The successor is submitted by
        // hand because no chain will release it.
        runInline(request, PSSG::PBindPhase{3, -1});
        if (successor != nullptr)
            successor->submit();
        return;
    }
    PSSG::PCommandList* list = request->getSetting() != 0 ? newCommandList() : nullptr;
    uthTask* first = nullptr;
    uthTask* last = nullptr;
    // The split chain runs phase 1 with attached affinity and phase 2 on a worker. addDependency
    // takes the waiting task first and the one it waits for second.
    if (!urmLinkResolver::isSingleTaskBinding())
    {
        first = new urmBindObjectsTask(request, nullptr, PSSG::PBindPhase{1, -1}, UTH_AFFINITY_ATTACHED, priority);
        last = new urmBindObjectsTask(request, list, PSSG::PBindPhase{2, -1}, UTH_AFFINITY_WORKER, priority);
        uthTask::addDependency(last, first);
    }
    else
    {
        first = new urmBindObjectsTask(request, list, PSSG::PBindPhase{3, -1}, UTH_AFFINITY_WORKER, priority);
        last = first;
    }
    if (list != nullptr)
    {
        CommonCore::tvVector<PSSG::PCommandList*> lists;
        lists.push_back(list);
        uthTask* execute = new ExecuteBindingTask(request, lists, priority);
        uthTask::addDependency(execute, last);
        // last moves on to the execute task, so a successor waits until the lists have been
        // played, not just recorded.
        last = execute;
    }
    if (successor != nullptr)
        uthTask::addDependency(successor, last);
    // Submitted after the links are made: once the first task runs, tasks of the chain may finish
    // and be freed, so a later addDependency could touch a dead task.
    first->submit();
}

// Returns chunk sizes in sub-images, one face after the other; they add up to faces * levels. With
// 6 mips, first resident level 2 and one face there are 4 levels. If the first two reach the bit
// limit and the third does not, the chunks are 1, 1, 2. Six such faces repeat this pattern six
// times, 24 sub-images in all.
CommonCore::tvVector<uint32_t> urmBindTasks::computeTextureChunks(const PSSG::PTextureBindInfo& info)
{
    CommonCore::tvVector<uint32_t> chunks;
    // A first resident level at or past the mip count leaves nothing to bind
    // (and would divide by zero below).
    if (info.m_firstResidentLevel >= info.m_mipCount)
        return chunks;
    const uint32_t levels = info.m_mipCount - info.m_firstResidentLevel;
    const uint64_t faces = info.m_faces == 0 ? 1 : info.m_faces;
    uint64_t remaining = faces * levels;
    const uint64_t block = PSSG::PTextureBindInfo::isBlockCompressed(info.m_texelFormat) ? 4 : 1;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such sizes are given as 0 and
    // raised to the minimum below.
    auto shifted = [](uint32_t size, uint32_t shift) -> uint64_t { return shift >= 32 ? 0 : (size >> shift); };
    uint32_t level = 0;
    while (remaining != 0)
    {
        level %= levels;
        const uint32_t shift = info.m_firstResidentLevel + level;
        uint64_t width = shifted(info.m_width, shift);
        uint64_t height = shifted(info.m_height, shift);
        // A small level still takes a whole block: a width of 256 shifted by 7 is 2, which counts
        // as 4 when block-compressed and stays 2 otherwise.
        width = width < block ? block : width;
        height = height < block ? block : height;
        const uint64_t bits = width * height * info.m_bitsPerTexel;
        // A level below the limit takes the rest of its face along, as the levels after it are no
        // larger. The count ends at the face's last level, so a chunk does not reach into the next
        // face.
        const uint32_t count = bits < c_chunkBitLimit ? levels - level : 1;
        level += count;
        const uint32_t subImages = remaining < count ? static_cast<uint32_t>(remaining) : count;
        remaining -= subImages;
        chunks.push_back(subImages);
    }
    return chunks;
}

bool urmBindTasks::bindTextureLevels(PSSG::PTextureBindRequest* request)
{
    if (request == nullptr)
        return false;
    const PSSG::PTextureBindInfo info = request->getTextureInfo();
    CommonCore::tvVector<uint32_t> chunks = computeTextureChunks(info);
    if (chunks.size() == 0)
    {
        TV_WARNING_MSG("texture %s has no resident mip level to bind (first %u of %u)", request->getName(),
                       info.m_firstResidentLevel, info.m_mipCount);
        return false;
    }
    if (!haveTaskManager())
    {
        runInline(request, PSSG::PBindPhase{1, -1});
        for (uint32_t i = 0; i < chunks.size(); ++i)
            runInline(request, PSSG::PBindPhase{2, static_cast<int32_t>(chunks[i])});
        return true;
    }
    constexpr int32_t c_priority = 2;
    uthTask* first = new urmBindObjectsTask(
        request, nullptr, PSSG::PBindPhase{1, -1},
        urmLinkResolver::isSingleTaskBinding() ? UTH_AFFINITY_WORKER : UTH_AFFINITY_ATTACHED, c_priority);
    uthTask* previous = first;
    CommonCore::tvVector<PSSG::PCommandList*> lists;
    for (uint32_t i = 0; i < chunks.size(); ++i)
    {
        // Each chunk is recorded by a task of its own and so gets its own list. lists keeps them
        // in chunk order, the order in which the execute task hands them to the device.
        PSSG::PCommandList* list = request->getSetting() != 0 ? newCommandList() : nullptr;
        if (list != nullptr)
            lists.push_back(list);
        // The phase carries the number of sub-images but no start index. Each chunk depends on the
        // one before it, so they are bound one after the other, in the order computed.
        uthTask* chunk = new urmBindObjectsTask(request, list, PSSG::PBindPhase{2, static_cast<int32_t>(chunks[i])},
                                                UTH_AFFINITY_WORKER, c_priority);
        uthTask::addDependency(chunk, previous);
        previous = chunk;
    }
    if (lists.size() != 0)
    {
        uthTask* execute = new ExecuteBindingTask(request, lists, c_priority);
        uthTask::addDependency(execute, previous);
    }
    first->submit();
    return true;
}

void urmBindTasks::startUnbindTask(PSSG::PRefCountedObject* request, int32_t priority)
{
    if (request == nullptr)
        return;
    if (!haveTaskManager())
    {
        // The reference pair gives a request at count 0 the same end that the destructor of an
        // unbind task would.
        request->addRef();
        request->unbind(currentContext());
        request->release();
        return;
    }
    (new urmUnbindObjectsTask(request, priority))->submit();
}

int32_t urmBindTasks::getBindTasksInFlight() { return s_bindTasksInFlight.load(std::memory_order_acquire); }

int32_t urmBindTasks::getUnbindTasksInFlight() { return s_unbindTasksInFlight.load(std::memory_order_acquire); }

} // namespace Tarvel
