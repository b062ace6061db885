/*
 * Keeps the last error text for the whole process, reports failed assertions and routes debug
 * text. An error is raised in two steps: setFileAndLineAndFunction stores the place, then
 * setLastError builds the text in a per-thread buffer, copies it to the shared one under s_lock
 * and calls the user callback, if set, after the lock is released. Assertion text takes another
 * path, through debugPrint and its hook, while debugWrite goes to the current PDebugOutput. The
 * hooks and the output are atomics, so these paths do not take s_lock.
 */
#include "scenegraph/os/PSSGError.h"

#include "common/commoncore/tvCrt.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plDebugger.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

namespace PSSG
{
namespace
{
const char* const c_outOfRangeText = "PError::getErrorString: Result ID out of known result range";

// The shared state. A std::mutex is constant-initialised, so the state is
// usable from static initialisers of other files.
std::mutex s_lock;
char s_lastError[PError::c_lastErrorSize] = {};
const char* s_lastFile = nullptr;
uint32_t s_lastLine = 0;
const char* s_lastFunction = nullptr;
PErrorCallback s_userCallback = nullptr;
bool* s_lastInteractive = nullptr;
bool* s_lastBreakOnError = nullptr;

// A per-thread buffer of c_lastErrorSize bytes from the engine heap, made on
// first use and freed when the thread ends.
class ThreadBuffer
{
public:
    ~ThreadBuffer() { PFree(m_text); }
    char* get()
    {
        if (m_text == nullptr)
        {
            PKeptMemoryScope kept("a thread's error text lives as long as the thread");
            m_text = static_cast<char*>(PMalloc(PError::c_lastErrorSize));
        }
        return m_text;
    }

private:
    char* m_text = nullptr;
};

// Two buffers per thread, so that text returned by getLastError is not overwritten when the same
// thread raises a new error.
thread_local ThreadBuffer t_snapshot;
thread_local ThreadBuffer t_message;

// Appends the formatted text at length, cut to the buffer; answers the new
// length. A null format or a formatting error appends nothing.
size_t appendFormatted(char* buffer, size_t size, size_t length, const char* format, va_list args)
{
    if (length + 1 >= size)
        return length;
    int32_t written = CommonCore::tvVsnprintf(buffer + length, size - length, format, args);
    if (written < 0)
    {
        // Restores the terminator, so anything a failed call wrote behind length is cut off.
        buffer[length] = '\0';
        return length;
    }
    size_t added = static_cast<size_t>(written);
    // The formatter may answer the length it wanted rather than what fitted. With size 16, length
    // 10 and 20 characters wanted, added becomes 5 and the result 15, the index of the terminator.
    if (added > size - length - 1)
        added = size - length - 1;
    return length + added;
}

size_t appendFormatted(char* buffer, size_t size, size_t length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The va_list argument matches the overload above, which is preferred to the ellipsis, so this
    // does not call itself.
    length = appendFormatted(buffer, size, length, format, args);
    va_end(args);
    return length;
}

// The flag stands alone and is read relaxed. The hook is stored with release and loaded with
// acquire, so whatever was set up before installing it is visible to the thread that calls it.
std::atomic<bool> s_assertionBreak{true};
std::atomic<PAssertionBreakHook> s_assertionBreakHook{nullptr};

void defaultAssertionBreak()
{
    // Without a debugger the trap would end the process.
    if (Platform::plIsDebuggerPresent())
        Platform::plDebugBreak();
}

class PDefaultDebugOutput final : public PDebugOutput
{
public:
    void write(const char* text) override { Platform::plOutputDebugString(text); }
};

std::atomic<PDebugOutput*> s_currentOutput{nullptr};

// The "%%PVER%%" marker lets release tools find the version in a binary.
const char c_versionText[] = "%%PVER%%2.3.0.0 \"Ombral\"";
// Must equal the length of the marker, eight characters, because getVersionString skips this many
// to start at the version number.
constexpr size_t c_versionMarkerLength = 8;
} // namespace

// ---- PError ---------------------------------------------------------------

void PError::setFileAndLineAndFunction(const char* file, uint32_t line, const char* function)
{
    std::lock_guard<std::mutex> guard(s_lock);
    // The pointers are kept, not the text, so both strings must outlive their use; string literals
    // do. The place stays in force for later errors until it is set again.
    s_lastFile = file;
    s_lastLine = line;
    s_lastFunction = function;
}

bool PError::setLastError(const char* format, ...)
{
    const char* file;
    uint32_t line;
    const char* function;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        file = s_lastFile;
        line = s_lastLine;
        function = s_lastFunction;
    }

    // Formatted in this thread's buffer first, so that the lock is never
    // held while formatting or during the callback.
    char* message = t_message.get();
    message[0] = '\0';
    size_t length = 0;
    if (line != 0)
    {
        length = appendFormatted(message, c_lastErrorSize, 0, "%s(%u): %s:\n", file != nullptr ? file : "unknown", line,
                                 function != nullptr ? function : "unknown");
    }
    va_list args;
    va_start(args, format);
    length = appendFormatted(message, c_lastErrorSize, length, format, args);
    va_end(args);

    PErrorCallback callback;
    bool* interactive;
    bool* breakOnError;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        // length is at most c_lastErrorSize - 1, so the copy with its terminator fits s_lastError.
        std::memcpy(s_lastError, message, length + 1);
        callback = s_userCallback;
        interactive = s_lastInteractive;
        breakOnError = s_lastBreakOnError;
    }
    if (callback == nullptr)
        return true;
    // s_lock is not recursive, so a callback that asks for the last error would deadlock if it
    // were still held. The callback's answer becomes the result; without a callback the result is
    // true.
    return callback(message, file, line, function, interactive, breakOnError);
}

// The pointer belongs to the calling thread and its text changes at that thread's next call. The
// buffer is fetched before locking, so a first-use allocation does not happen under s_lock.
const char* PError::getLastError()
{
    char* snapshot = t_snapshot.get();
    std::lock_guard<std::mutex> guard(s_lock);
    std::memcpy(snapshot, s_lastError, std::strlen(s_lastError) + 1);
    return snapshot;
}

// Answers the full length even when the copy is cut: for a text of 10 characters and size 4, three
// characters and a terminator are stored and 10 is returned. A null buffer or size 0 only
// measures.
size_t PError::copyLastError(char* buffer, size_t size)
{
    std::lock_guard<std::mutex> guard(s_lock);
    size_t length = std::strlen(s_lastError);
    if (buffer != nullptr && size > 0)
    {
        size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, s_lastError, copied);
        buffer[copied] = '\0';
    }
    return length;
}

const char* PError::getErrorString(int32_t code)
{
    const char* text = getResultText(code);
    return text != nullptr ? text : c_outOfRangeText;
}

void PError::setCallback(PErrorCallback callback)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_userCallback = callback;
}

PErrorCallback PError::getCallback()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_userCallback;
}

void PError::setInteractivePointer(bool* interactive)
{
    std::lock_guard<std::mutex> guard(s_lock);
    // Only the pointer is stored, to be handed to the callback, so the bool must stay alive until
    // another pointer replaces it.
    s_lastInteractive = interactive;
}

void PError::setBreakOnErrorPointer(bool* breakOnError)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_lastBreakOnError = breakOnError;
}

// ---- Assertions -------------------------------------------------------------

void setAssertionBreak(bool enabled) { s_assertionBreak.store(enabled, std::memory_order_relaxed); }

bool getAssertionBreak() { return s_assertionBreak.load(std::memory_order_relaxed); }

void setAssertionBreakHook(PAssertionBreakHook hook) { s_assertionBreakHook.store(hook, std::memory_order_release); }

void PSSGAssertLocation(const char* file, uint32_t line)
{
    // The text ends without a line feed so that the message printed by PSSGAssertFailed follows on
    // the same line.
    debugPrint("\n%s(%u) :\nAssertion failed : ", file != nullptr ? file : "unknown", line);
}

int32_t PSSGAssertFailed(const char* format, ...)
{
    // Room is kept for the line feed and the terminator behind the message.
    constexpr size_t c_bufferSize = 16384;
    char buffer[c_bufferSize];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    // Given 16383 as the size, the result is at most 16382, so the line feed and terminator land
    // no further than the last index, 16383.
    size_t length = appendFormatted(buffer, c_bufferSize - 1, 0, format, args);
    va_end(args);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    debugPrint("%s\n", buffer);

    if (s_assertionBreak.load(std::memory_order_relaxed))
    {
        PAssertionBreakHook hook = s_assertionBreakHook.load(std::memory_order_acquire);
        // An installed hook replaces the debugger trap; it does not run in addition to it.
        if (hook != nullptr)
            hook();
        else
            defaultAssertionBreak();
    }
    return 1;
}

namespace
{
std::atomic<PDebugPrintHook> s_debugPrintHook{nullptr};
} // namespace

void debugPrint(const char* format, ...)
{
    // Loaded once, so the hook tested is the hook called even if another thread changes it
    // meanwhile. Without a hook the text is dropped before any formatting is done.
    const PDebugPrintHook hook = s_debugPrintHook.load(std::memory_order_acquire);
    if (hook == nullptr || format == nullptr)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    CommonCore::tvVsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    hook(buffer);
}

void setDebugPrintHook(PDebugPrintHook hook) { s_debugPrintHook.store(hook, std::memory_order_release); }

// ---- Debug output -----------------------------------------------------------

PDebugOutput* getDefaultDebugOutput()
{
    // Built in static storage and never destroyed: text written while other
    // statics are torn down at exit still has somewhere to go.
    alignas(PDefaultDebugOutput) static unsigned char s_storage[sizeof(PDefaultDebugOutput)];
    // A local static is initialised once even when several threads arrive together, so the object
    // is constructed a single time.
    static PDebugOutput* const s_default = new (s_storage) PDefaultDebugOutput();
    return s_default;
}

PDebugOutput* getDebugOutput()
{
    PDebugOutput* output = s_currentOutput.load(std::memory_order_acquire);
    return output != nullptr ? output : getDefaultDebugOutput();
}

// The output is not owned and must outlive its use. Passing null has the same effect as
// resetDebugOutput: getDebugOutput falls back to the default.
void setDebugOutput(PDebugOutput* output) { s_currentOutput.store(output, std::memory_order_release); }

void resetDebugOutput() { s_currentOutput.store(nullptr, std::memory_order_release); }

void debugWrite(const char* text) { getDebugOutput()->write(text); }

// ---- Version ----------------------------------------------------------------

const char* getVersionString() { return c_versionText + c_versionMarkerLength; }

} // namespace PSSG
