// wcoLogManager.cpp
#include "engine/world/worldcore/wcoLogManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvMemory.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plModule.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
constexpr const char* c_allocationTag = "World/WorldCore/wcoLogManager";
// The module path is read into a buffer this large before its name is taken.
constexpr size_t c_modulePathSize = 1024;

// Copies text into buffer, cut to size - 1 and always terminated.
void copyCut(char* buffer, size_t size, const char* text)
{
    // The zero-size test also keeps size - 1 below from wrapping round to a huge limit.
    if (buffer == nullptr || size == 0)
        return;
    // A null text counts as an empty one, so the buffer still receives its terminator.
    size_t length = text != nullptr ? std::strlen(text) : 0;
    // With a size of 8, a text of 13 characters keeps its first 7 and the terminator takes the
    // last place.
    if (length > size - 1)
        length = size - 1;
    if (length != 0)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Appends one text to a file, creating it when missing.
bool appendToFile(Platform::plFileHandle file, const char* text)
{
    // An empty text succeeds without touching the file. Otherwise a short write counts as a
    // failure, just like a refused one.
    const size_t length = std::strlen(text);
    if (length == 0)
        return true;
    uint32_t written = 0;
    return Platform::plWriteFile(file, text, static_cast<uint32_t>(length), &written) && written == length;
}

// Both channel modes open files through here and test the result for null.
Platform::plFileHandle openForAppend(const char* fileName)
{
    return Platform::plCreateFile(fileName, Platform::plFileAccessWrite | Platform::plFileAccessAppend, 0,
                                  Platform::plFileCreation::OpenAlways, 0);
}
} // namespace

// ---- wcoLogSink ---------------------------------------------------------------

void wcoLogSink::write(const char* text) { Platform::plOutputDebugString(text); }

// ---- wcoFileLogChannel ----------------------------------------------------------

void wcoFileLogChannel::open(const char* fileName, bool async)
{
    {
        // The lock is released before setAsync, which takes the same non-recursive mutex. The name
        // is stored first because asynchronous mode opens its file from it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_fileName.store(fileName, std::memory_order_release);
    }
    setAsync(async);
}

void wcoFileLogChannel::close()
{
    // Leaving asynchronous mode first closes any held file; the name is then cleared under a
    // second, separate hold of the lock.
    setAsync(false);
    std::lock_guard<std::mutex> guard(m_lock);
    m_fileName.store(nullptr, std::memory_order_release);
}

void wcoFileLogChannel::setAsync(bool async)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Relaxed order is enough here: m_async changes only in this method, under the lock.
    if (async == m_async.load(std::memory_order_relaxed))
        return;
    if (!async)
    {
        // Writes are made under the lock, so none is pending here.
        if (m_file != nullptr)
            Platform::plCloseFile(m_file);
        m_file = nullptr;
    }
    else
    {
        const char* fileName = m_fileName.load(std::memory_order_relaxed);
        // A file that cannot be opened leaves the channel dropping its texts.
        m_file = fileName != nullptr ? openForAppend(fileName) : nullptr;
    }
    m_async.store(async, std::memory_order_release);
}

void wcoFileLogChannel::write(const char* text)
{
    // A null text is ignored and not counted as dropped.
    if (text == nullptr)
        return;
    // Held across the whole open, append and close, so that neither another write nor a mode
    // change can come between the steps.
    std::lock_guard<std::mutex> guard(m_lock);
    const char* fileName = m_fileName.load(std::memory_order_relaxed);
    bool written = false;
    if (m_async.load(std::memory_order_relaxed))
    {
        written = m_file != nullptr && appendToFile(m_file, text);
    }
    else if (fileName != nullptr)
    {
        Platform::plFileHandle file = openForAppend(fileName);
        if (file != nullptr)
        {
            written = appendToFile(file, text);
            Platform::plCloseFile(file);
        }
    }
    if (!written)
        m_dropped.fetch_add(1, std::memory_order_relaxed);
}

// ---- wcoLogManager ------------------------------------------------------------------

std::atomic<wcoLogManager*> wcoLogManager::s_instance{nullptr};
// Static storage starts as zeros, so the name getters return empty texts until s_buildLogFileNames
// has run.
char wcoLogManager::s_baseName[c_fileNameSize] = {};
char wcoLogManager::s_startStamp[c_fileNameSize] = {};
char wcoLogManager::s_runName[c_fileNameSize] = {};
char wcoLogManager::s_engineFileName[c_fileNameSize] = {};

wcoLogManager::wcoLogManager() = default;

wcoLogManager* wcoLogManager::s_create()
{
    if (wcoLogManager* existing = s_getInstance())
        return existing;
    // The memory comes from the engine's allocator, hence the placement new here and the matching
    // destructor call and memoryFree in s_destroy.
    void* memory = CommonCore::memoryAlloc(sizeof(wcoLogManager), __FILE__, __LINE__, c_allocationTag);
    if (memory == nullptr)
        return nullptr;
    wcoLogManager* manager = new (memory) wcoLogManager();
    // The release store pairs with the acquire load in s_getInstance: a thread that sees the
    // pointer also sees the constructed object.
    s_instance.store(manager, std::memory_order_release);
    manager->restartClock();
    return manager;
}

void wcoLogManager::s_destroy()
{
    // The pointer is withdrawn before destruction, so later s_getInstance calls return null.
    // Threads that fetched it earlier must have finished with the manager by now.
    wcoLogManager* manager = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    if (manager == nullptr)
        return;
    manager->~wcoLogManager();
    CommonCore::memoryFree(manager, __FILE__, __LINE__);
}

// After this s_destroy finds nothing to do: the destructor does not run, and the sink stays
// registered if it was.
void wcoLogManager::s_clearInstance() { s_instance.store(nullptr, std::memory_order_release); }

wcoLogManager::~wcoLogManager()
{
    m_logsEnabled.store(false, std::memory_order_relaxed);
    closeChannels();
    // Our sink dies with us: the scene graph must not keep writing to it.
    if (PSSG::getDebugOutput() == &m_sink)
        PSSG::resetDebugOutput();
}

// Ticks are kept relative to the start, so until the first updateClock a prefix shows 0.000 for
// both times.
void wcoLogManager::startClock()
{
    m_startTicks.store(Platform::plQueryPerformanceCounter(), std::memory_order_relaxed);
    m_previousTicks.store(0, std::memory_order_relaxed);
    m_currentTicks.store(0, std::memory_order_relaxed);
}

void wcoLogManager::restartClock()
{
    startClock();
    PSSG::setDebugOutput(&m_sink);
}

// The manager stays usable afterwards: records and error texts still reach the debugger output.
// The output is reset only while it is our sink, so one installed by someone else is left alone.
void wcoLogManager::shutdown()
{
    m_logsEnabled.store(false, std::memory_order_relaxed);
    closeChannels();
    if (PSSG::getDebugOutput() == &m_sink)
        PSSG::resetDebugOutput();
}

void wcoLogManager::closeFileLogs() { closeChannels(); }

void wcoLogManager::closeChannels()
{
    // The exchange lets just one of several callers do the closing, and logText stops passing
    // texts on before the channels change mode.
    if (m_fileLogsOpen.exchange(false, std::memory_order_acq_rel))
    {
        m_channels[0].setAsync(false);
        m_channels[1].setAsync(false);
    }
}

// The exchange hands back the old current value, which becomes the previous one: updates at ticks
// 100 and 250 leave previous 100 and current 250.
void wcoLogManager::updateClock()
{
    const int64_t now = Platform::plQueryPerformanceCounter() - m_startTicks.load(std::memory_order_relaxed);
    // Two threads updating at once may each see the other's value as the
    // previous one; the pair is only ever shown, never relied on.
    m_previousTicks.store(m_currentTicks.exchange(now, std::memory_order_relaxed), std::memory_order_relaxed);
}

// At 10,000,000 ticks a second, frame 7 with current 25,000,000 and previous 24,500,000 gives
// "f0007 -   2.500s - 0.050s - ", 28 characters.
int32_t wcoLogManager::formatLinePrefix(char* buffer, size_t size, bool updateClockFirst)
{
    if (updateClockFirst)
        updateClock();
    if (buffer == nullptr || size == 0)
        return 0;
    const double frequency = static_cast<double>(Platform::plQueryPerformanceFrequency());
    const int64_t current = m_currentTicks.load(std::memory_order_relaxed);
    const int64_t previous = m_previousTicks.load(std::memory_order_relaxed);
    const float sinceStart = static_cast<float>(static_cast<double>(current) / frequency);
    const float sinceUpdate = static_cast<float>(static_cast<double>(current - previous) / frequency);
    const int32_t written =
        CommonCore::tvSnprintf(buffer, size, "f%04i - %7.3fs - %.3fs - ", m_frameNumber.load(std::memory_order_relaxed),
                               static_cast<double>(sinceStart), static_cast<double>(sinceUpdate));
    if (written < 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    // A count that reaches size means the text was cut, so the result becomes what fits before the
    // terminator: 28 characters for a buffer of 10 return 9.
    return static_cast<size_t>(written) < size ? written : static_cast<int32_t>(size - 1);
}

void wcoLogManager::incrementFrameNumber()
{
    // Only the main thread advances the frame; others merely read it.
    const int32_t next = (m_frameNumber.load(std::memory_order_relaxed) + 1) % c_frameNumberWrap;
    m_frameNumber.store(next, std::memory_order_relaxed);
}

void wcoLogManager::logRecord(int32_t, const wcoErrorInfo& info, int32_t)
{
    // Prefix, message and a line break as one write, so that lines of several
    // threads never interleave.
    char line[wcoErrorInfo::c_prefixSize + wcoErrorInfo::c_messageSize + 2];
    // The bounded length stops the read at the end of the field even if it holds no terminator.
    size_t length = strnlen(info.prefix, wcoErrorInfo::c_prefixSize - 1);
    std::memcpy(line, info.prefix, length);
    const size_t messageLength = strnlen(info.message, wcoErrorInfo::c_messageSize - 1);
    std::memcpy(line + length, info.message, messageLength);
    length += messageLength;
    // The empty case is tested first, because messageLength - 1 would wrap. A message that already
    // ends its line gets no second break.
    if (messageLength == 0 || info.message[messageLength - 1] != '\n')
        line[length++] = '\n';
    // At worst both fields fill all but their last byte; with the break and this terminator that
    // makes c_prefixSize + c_messageSize bytes, two less than the array holds.
    line[length] = '\0';
    Platform::plOutputDebugString(line);
}

void wcoLogManager::logErrorText(const char* text) { Platform::plOutputDebugString(text); }

void wcoLogManager::logText(const char* text, int32_t)
{
    // The acquire load pairs with the exchange in closeChannels. Only the first channel receives
    // these texts.
    if (text == nullptr || !m_fileLogsOpen.load(std::memory_order_acquire))
        return;
    m_channels[0].write(text);
}

void wcoLogManager::callLogCallback(const char* text)
{
    // The pointer is read once into a local, so a callback cleared by another thread between the
    // test and the call cannot turn it into a null call.
    if (wcoLogCallback callback = m_logCallback.load(std::memory_order_acquire))
        callback(text);
}

// Enabling only records the switch; disabling also closes the channels.
void wcoLogManager::setFileLogsEnabled(bool enabled)
{
    if (m_fileLogsEnabled.exchange(enabled, std::memory_order_acq_rel) == enabled)
        return;
    if (!enabled)
        closeChannels();
}

void wcoLogManager::setAsyncFileLogs(bool async)
{
    if (m_asyncFileLogs.exchange(async, std::memory_order_acq_rel) == async)
        return;
    // With the channels closed only the preference is recorded.
    if (m_fileLogsOpen.load(std::memory_order_acquire))
    {
        m_channels[0].setAsync(async);
        m_channels[1].setAsync(async);
    }
}

void wcoLogManager::s_buildLogFileNames()
{
    char path[c_modulePathSize];
    // On failure the path is made empty, which gives an empty base name and the run name
    // "_<stamp>".
    if (Platform::plGetModuleFileName(nullptr, path, sizeof(path)) == 0)
        path[0] = '\0';
    s_buildLogFileNames(path);
}

void wcoLogManager::s_buildLogFileNames(const char* executablePath)
{
    const char* name = executablePath != nullptr ? executablePath : "";
    // The name restarts after every separator, so the last one wins: "C:\Games\tv.win.exe" leaves
    // "tv.win.exe", and the cut at the first dot below leaves "tv".
    for (const char* cursor = name; *cursor != '\0'; ++cursor)
    {
        if (*cursor == '/' || *cursor == '\\' || *cursor == ':')
            name = cursor + 1;
    }
    copyCut(s_baseName, sizeof(s_baseName), name);
    if (char* dot = std::strchr(s_baseName, '.'))
        *dot = '\0';
    // The stamp has to be ready before the run name that is built from it.
    s_formatDateTimeStamp(s_startStamp, sizeof(s_startStamp));
    CommonCore::tvSnprintf(s_runName, sizeof(s_runName), "%s_%s", s_baseName, s_startStamp);
}

void wcoLogManager::s_formatDateTimeStamp(char* buffer, size_t size)
{
    Platform::plSystemTime time{};
    Platform::plGetLocalTime(&time);
    s_formatDateTimeStamp(buffer, size, time);
}

void wcoLogManager::s_formatDateTimeStamp(char* buffer, size_t size, const Platform::plSystemTime& time)
{
    if (buffer == nullptr || size == 0)
        return;
    // The OS layer's text is "hh:mm:ss on dd/mm/yyyy": its two halves become
    // "dd-mm-yyyy" and "hh-mm-ss", fit for a file name.
    char text[64];
    PSSG::PSSGOS::formatTimeString(text, sizeof(text), time);
    // The separator is four characters long, hence the + 4 below. Without it the date stays empty
    // and the whole text is taken as the time.
    char* separator = std::strstr(text, " on ");
    const char* datePart = "";
    if (separator != nullptr)
    {
        *separator = '\0';
        datePart = separator + 4;
    }
    // The terminator written over the separator ends this loop after the time half: "14:07:09"
    // becomes "14-07-09".
    for (char* cursor = text; *cursor != '\0'; ++cursor)
    {
        if (*cursor == ':')
            *cursor = '-';
    }
    char date[32];
    copyCut(date, sizeof(date), datePart);
    for (char* cursor = date; *cursor != '\0'; ++cursor)
    {
        if (*cursor == '/')
            *cursor = '-';
    }
    // The halves are swapped here, putting the date before the time.
    CommonCore::tvSnprintf(buffer, size, "%s_%s", date, text);
}

} // namespace Tarvel
