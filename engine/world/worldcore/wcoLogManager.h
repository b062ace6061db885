// wcoLogManager.h
// The engine's log service: numbers the frames, keeps the clock behind the
// "f%04i - %7.3fs - %.3fs - " prefix of log lines and error records, builds
// the run's log file names, and passes every log record and error text to the
// debugger output. No log file is written: the file-log channels exist for
// the switches that reach them but nothing opens them.
//
// One manager per process (s_create / s_destroy on the main thread); every
// other member may be called from any thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGError.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Platform
{
struct plSystemTime;
struct plFileObject;
} // namespace Platform

namespace Tarvel
{
struct wcoErrorInfo;

// The log manager's scene-graph message output. It passes the text on to the
// debugger output unchanged, as the scene graph's own default does, so that
// nothing is lost while the log manager owns the output.
class wcoLogSink final : public PSSG::PDebugOutput
{
public:
    void write(const char* text) override;
};

// A file-log channel. Synchronous mode appends each text to the file on its
// own (open, append, close); asynchronous mode keeps the file open between
// writes. Nothing opens a channel in this engine: a closed channel drops
// what it is given and counts it. Any thread may write; writes are
// serialised by the channel's lock.
class TV_EXPORT wcoFileLogChannel
{
public:
    wcoFileLogChannel() = default;
    ~wcoFileLogChannel() { close(); }
    wcoFileLogChannel(const wcoFileLogChannel&) = delete;
    wcoFileLogChannel& operator=(const wcoFileLogChannel&) = delete;

    // Remembers the file name (not copied: it must outlive the channel) and
    // switches to the given mode.
    void open(const char* fileName, bool async);
    // Back to synchronous mode, which holds no file open; forgets the name.
    void close();
    // Nothing when the mode does not change.
    void setAsync(bool async);
    bool isAsync() const { return m_async.load(std::memory_order_acquire); }
    bool isOpen() const { return m_fileName.load(std::memory_order_acquire) != nullptr; }
    // Appends the text to the file; dropped (and counted) while no file name
    // is set or the file cannot be opened.
    void write(const char* text);
    // Texts that could not be written.
    uint32_t getDroppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    std::mutex m_lock; // guards m_file and the writes
    std::atomic<const char*> m_fileName{nullptr};
    std::atomic<bool> m_async{false};
    std::atomic<uint32_t> m_dropped{0};
    Platform::plFileObject* m_file = nullptr; // kept open in asynchronous mode only
};

class TV_EXPORT wcoLogManager
{
public:
    // Size of the class-wide file-name buffers.
    static constexpr size_t c_fileNameSize = 256;
    // Size of the prefix buffer of an error record.
    static constexpr size_t c_prefixSize = 50;
    // The frame number shown in prefixes wraps to 0 here (four digits).
    static constexpr int32_t c_frameNumberWrap = 10000;

    using wcoLogCallback = void (*)(const char* text);

    // Creates the manager, starts its clock and makes its sink the scene
    // graph's message output. Null (and nothing else happens) when memory
    // runs out. Main thread only; a second call returns the existing manager.
    static wcoLogManager* s_create();
    // Destroys the manager when there is one. Main thread only.
    static void s_destroy();
    // Forgets the manager without destroying it, for an exit that must not
    // reach it any more.
    static void s_clearInstance();
    // The manager, or null before s_create and after s_destroy.
    static wcoLogManager* s_getInstance() { return s_instance.load(std::memory_order_acquire); }

    virtual ~wcoLogManager();
    wcoLogManager(const wcoLogManager&) = delete;
    wcoLogManager& operator=(const wcoLogManager&) = delete;

    // Starts the clock again and takes the scene-graph message output back.
    void restartClock();
    // Clears the logs switch, closes the channels and gives the scene-graph
    // message output back to its default.
    void shutdown();
    void closeFileLogs();

    // ---- Prefix and clock ------------------------------------------------
    // Formats "f%04i - %7.3fs - %.3fs - " (frame, seconds since the start,
    // seconds between the two latest clock updates) into buffer, cut to
    // size - 1. Returns the characters written (0 for a null or empty buffer).
    int32_t formatLinePrefix(char* buffer, size_t size, bool updateClockFirst);
    void updateClock();
    int32_t getFrameNumber() const { return m_frameNumber.load(std::memory_order_relaxed); }
    // The application's per-frame step: 9999 is followed by 0.
    void incrementFrameNumber();

    // ---- Message entries --------------------------------------------------
    // Every log message and warning of the report function (level 0 for
    // types 0 and 2, 1 for type 1): its prefix and message go to the
    // debugger output as one line.
    void logRecord(int32_t level, const wcoErrorInfo& info, int32_t flags);
    // The error manager's report text of an assertion or error: to the
    // debugger output.
    void logErrorText(const char* text);
    // The same report text again, for the file logs: written to the channels
    // when they are open (never, in this engine).
    void logText(const char* text, int32_t flags);

    void setLogCallback(wcoLogCallback callback) { m_logCallback.store(callback, std::memory_order_release); }
    void callLogCallback(const char* text);

    // ---- Switches -----------------------------------------------------------
    // Kept for the global parameter "DEBUG\EnableLogsAndErrors"; no output
    // depends on it.
    void setLogsEnabled(bool enabled) { m_logsEnabled.store(enabled, std::memory_order_relaxed); }
    bool getLogsEnabled() const { return m_logsEnabled.load(std::memory_order_relaxed); }
    void setFileLogsEnabled(bool enabled);
    bool getFileLogsEnabled() const { return m_fileLogsEnabled.load(std::memory_order_relaxed); }
    bool areFileLogsOpen() const { return m_fileLogsOpen.load(std::memory_order_relaxed); }
    void setAsyncFileLogs(bool async);
    bool isAsyncFileLogs() const { return m_asyncFileLogs.load(std::memory_order_relaxed); }
    void setInterfaceFlag(bool value) { m_interfaceFlag.store(value, std::memory_order_relaxed); }
    bool getInterfaceFlag() const { return m_interfaceFlag.load(std::memory_order_relaxed); }

    const wcoFileLogChannel& getChannel(int32_t index) const { return m_channels[index != 0 ? 1 : 0]; }

    // ---- Log file names -----------------------------------------------------
    // Builds the base name (the executable's file name up to its first dot),
    // the start stamp and the run name "<base>_<stamp>". Main thread, once,
    // before anyone reads the names.
    static void s_buildLogFileNames();
    // The same for a given executable path (folders with '/' or '\' and a
    // drive are dropped); a null path gives an empty base name.
    static void s_buildLogFileNames(const char* executablePath);
    static const char* s_getLogBaseName() { return s_baseName; }
    static const char* s_getLogStartStamp() { return s_startStamp; }
    static const char* s_getLogRunName() { return s_runName; }
    // Never written: always the empty text.
    static const char* s_getLogEngineFileName() { return s_engineFileName; }
    // The local time now as "dd-mm-yyyy_hh-mm-ss", cut to size - 1.
    static void s_formatDateTimeStamp(char* buffer, size_t size);
    // The same for a given local time.
    static void s_formatDateTimeStamp(char* buffer, size_t size, const Platform::plSystemTime& time);

private:
    wcoLogManager();
    void startClock();
    void closeChannels();

    static std::atomic<wcoLogManager*> s_instance;
    static char s_baseName[c_fileNameSize];
    static char s_startStamp[c_fileNameSize];
    static char s_runName[c_fileNameSize];
    static char s_engineFileName[c_fileNameSize];

    // Any thread may report while the main thread switches: every field that
    // crosses threads is atomic.
    std::atomic<bool> m_logsEnabled{false};
    std::atomic<bool> m_fileLogsEnabled{false};
    std::atomic<bool> m_fileLogsOpen{false};
    std::atomic<bool> m_asyncFileLogs{true};
    std::atomic<bool> m_interfaceFlag{false};
    std::atomic<int64_t> m_startTicks{0};
    std::atomic<int64_t> m_previousTicks{0};
    std::atomic<int64_t> m_currentTicks{0};
    std::atomic<int32_t> m_frameNumber{0};
    std::atomic<wcoLogCallback> m_logCallback{nullptr};
    wcoLogSink m_sink;
    wcoFileLogChannel m_channels[2];
};

} // namespace Tarvel
