// dinTextManager.cpp
#include "engine/display/displayinterface/dinTextManager.h"

#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/draw/dreDynamicGeometryTasks.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <cstring>
#include <mutex>

namespace Tarvel
{
void dinTextPrinter::lock()
{
    while (m_spinLock.test_and_set(std::memory_order_acquire))
    {
    }
}

void dinTextPrinter::unlock() { m_spinLock.clear(std::memory_order_release); }

void dinTextPrinter::clearFrame()
{
    lock();
    m_items.clear();
    unlock();
}

void dinTextPrinter::releaseStorage()
{
    lock();
    m_items.clear();
    m_items.shrink_to_fit();
    unlock();
}

void dinTextManager::addText(dinTextPrinter* printer, float x, float y, const char* text, const float colour[4],
                             int32_t value, const float secondColour[4], int32_t flag, const float transform[16])
{
    if (printer == nullptr || text == nullptr || text[0] == '\0')
        return;
    dinTextItem item;
    item.m_x = x;
    item.m_y = y;
    item.m_text = text;
    std::memcpy(item.m_colour, colour, sizeof(item.m_colour));
    item.m_value = value;
    std::memcpy(item.m_secondColour, secondColour, sizeof(item.m_secondColour));
    item.m_flag = flag;
    std::memcpy(item.m_transform, transform, sizeof(item.m_transform));
    printer->lock();
    printer->m_items.push_back(std::move(item));
    printer->unlock();
}

void dinTextManager::addText(float x, float y, const char* text, const float colour[4], int32_t value,
                             const float secondColour[4], int32_t flag, const float transform[16])
{
    addText(&s_getDebugPrinter(), x, y, text, colour, value, secondColour, flag, transform);
}

dinTextPrinter& dinTextManager::s_getDebugPrinter()
{
    static dinTextPrinter s_printer(c_debugLineHeight);
    return s_printer;
}

void dinTextManager::s_nextFrame() { s_frames.fetch_add(1, std::memory_order_relaxed); }

namespace
{
// A step of the frame's text tasks. Every step runs on a worker thread at
// the default priority; the drawing one takes the render-context lock, as
// anything off the main thread that reaches the screen's context must.
class dinTextFrameTask : public uthTask
{
public:
    dinTextFrameTask(const char* name, bool locksContext) : uthTask(name), m_locksContext(locksContext)
    {
        setPriority(UTH_PRIORITY_DEFAULT);
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override
    {
        if (!m_locksContext)
            return;
        if (PSSG::PRenderInterface* device = PSSG::PRenderInterface::s_renderInterface)
            PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    }

private:
    bool m_locksContext;
};

// The text's geometry spawner and synchro: the dynamic-geometry tasks on
// the text's own lists, under the text's lock so that the lists do not
// change while the batches are cut or completed. Both run on workers; the
// synchro reaches the screen's context only under the render-context lock.
std::mutex s_textGeometryLock;

class dinTextGeometryTaskSpawner : public dreDynamicGeometryTaskSpawner
{
public:
    dinTextGeometryTaskSpawner()
        : dreDynamicGeometryTaskSpawner("dinTextGeometryTaskSpawner", nullptr, nullptr, PSSG::PCamera())
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    // The text keeps no render list of its own yet: the barrier and the
    // ordering still hold.
    void doWork(uthTaskWorker* worker) override { startTaskLocked(worker, s_textGeometryLock, nullptr, 0); }
};

class dinTextGeometrySynchroTask : public dreDynamicGeometrySynchroTask
{
public:
    dinTextGeometrySynchroTask() : dreDynamicGeometrySynchroTask(nullptr, nullptr)
    {
        setPriority(UTH_PRIORITY_DEFAULT);
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker* worker) override
    {
        std::lock_guard<std::mutex> lock(s_textGeometryLock);
        if (PSSG::PRenderInterface* device = PSSG::PRenderInterface::s_renderInterface)
        {
            PSSG::PRenderContextLock contextLock(device, PSSG::PSSGOS::getCurrentThreadID());
            render(worker, nullptr);
        }
        else
            render(worker, nullptr);
    }
};
} // namespace

uthTask* dinTextManager::s_createTextTasks(uthTask* start)
{
    uthTask* spawner = new dinTextGeometryTaskSpawner();
    uthTask* synchro = new dinTextGeometrySynchroTask();
    uthTask* render = new dinTextFrameTask("Render Text Task", true);
    uthTask::addDependency(spawner, start);
    uthTask::addDependency(synchro, spawner);
    uthTask::addDependency(render, synchro);
    return render;
}

} // namespace Tarvel
