// uioTrace.cpp
#include "common/utility/uio/uioTrace.h"

#include "common/commoncore/tvMemory.h"
#include "common/utility/uio/uioAtomicFile.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <mutex>

namespace Tarvel
{
namespace
{
// Guards s_records and s_count; s_running is atomic so that it can be tested without taking this
// lock.
std::mutex s_lock;
std::atomic<bool> s_running{false};
uioTraceRecord* s_records = nullptr; // c_capacity records, under s_lock
uint32_t s_count = 0;

// The caller holds s_lock, so no thread can be storing a record while the array is freed.
void freeRecords()
{
    CommonCore::memoryFree(s_records, __FILE__, __LINE__);
    s_records = nullptr;
    s_count = 0;
    s_running.store(false, std::memory_order_release);
}
} // namespace

bool uioTrace::s_start()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_records != nullptr)
        return true;
    s_records = static_cast<uioTraceRecord*>(
        CommonCore::memoryAlloc(sizeof(uioTraceRecord) * c_capacity, __FILE__, __LINE__, "uioTrace"));
    s_count = 0;
    // Set last, so that a thread that sees the flag finds the array and the count ready.
    s_running.store(s_records != nullptr, std::memory_order_release);
    return s_records != nullptr;
}

bool uioTrace::s_isRunning() { return s_running.load(std::memory_order_acquire); }

void uioTrace::s_addRecord(double start, double end, const char* label, const char* secondLabel, int32_t kind)
{
    if (!s_isRunning())
        return;
    std::lock_guard<std::mutex> guard(s_lock);
    // Tested again under the lock, because the trace may have been stopped since the unlocked test
    // above.
    if (s_records == nullptr || s_count == c_capacity)
        return;
    // Only the label pointers are stored; the text must still exist when s_format reads it.
    s_records[s_count++] = uioTraceRecord{start, end, label, secondLabel, kind};
}

uint32_t uioTrace::s_getRecordCount()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_count;
}

void uioTrace::s_format(CommonCore::tvString& out)
{
    std::lock_guard<std::mutex> guard(s_lock);
    out.clear();
    CommonCore::tvString line;
    for (uint32_t i = 0; i < s_count; ++i)
    {
        const uioTraceRecord& record = s_records[i];
        // The duration is worked out here: kind 2 from 1.5 to 1.75 with label "Load" gives 2,
        // 1.500000, 1.750000, 0.250000, Load and an empty last column, separated by tabs.
        line.format("%d\t%.6f\t%.6f\t%.6f\t%s\t%s\n", record.m_kind, record.m_start, record.m_end,
                    record.m_end - record.m_start, record.m_label != nullptr ? record.m_label : "",
                    record.m_secondLabel != nullptr ? record.m_secondLabel : "");
        out += line;
    }
}

bool uioTrace::s_saveAndStop(uioFileSystemInterface* fileSystem, const char* fileName, const char* folderName)
{
    if (!s_isRunning())
        return false;
    CommonCore::tvString text;
    // s_format and s_stop each take s_lock themselves, so it must not be held here: a std::mutex
    // cannot be locked twice by one thread.
    s_format(text);
    bool written = false;
    if (fileSystem != nullptr && fileName != nullptr && folderName != nullptr)
    {
        const uioEResult made = fileSystem->makeDirectory(folderName);
        CommonCore::tvString path(folderName);
        path += "/";
        path += fileName;
        path += ".txt";
        // A folder left by an earlier trace is as good as a new one. Folder "trace" and file name
        // "load" give "trace/load.txt".
        written = (made == UIO_SUCCESS || made == UIO_ERROR_ALREADY_EXISTS) &&
                  uioWriteFileAtomically(fileSystem, path.c_str(), text.c_str(), text.len());
    }
    s_stop();
    return written;
}

void uioTrace::s_stop()
{
    std::lock_guard<std::mutex> guard(s_lock);
    freeRecords();
}

// The clock is read only while a trace runs; otherwise the scope costs the atomic test alone.
uioTraceScope::uioTraceScope(const char* label, int32_t kind)
    : m_label(label), m_kind(kind), m_start(uioTrace::s_isRunning() ? PSSG::PSSGOS::getElapsedTime() : 0.0)
{
}

uioTraceScope::~uioTraceScope()
{
    if (uioTrace::s_isRunning())
        uioTrace::s_addRecord(m_start, PSSG::PSSGOS::getElapsedTime(), m_label, nullptr, m_kind);
}

} // namespace Tarvel
