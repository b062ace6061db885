// plCrash.cpp
// Signal handlers stand in for the unhandled-exception filter. Everything
// here that runs inside a handler is async-signal-safe: atomics, sigaction,
// raise, alarm and posix_spawn (which neither takes the C heap's locks nor
// runs fork handlers).
#include "platform/win32/plCrash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <spawn.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace Platform
{
namespace
{
constexpr int c_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr size_t c_signalCount = sizeof(c_signals) / sizeof(c_signals[0]);
// Room for the filter's frames: it formats paths and writes the dump.
constexpr size_t c_alternateStackSize = 256 * 1024;

std::atomic<plUnhandledExceptionFilter> s_filter{nullptr};
std::atomic<plPurecallHandler> s_purecall{nullptr};
struct sigaction s_previous[c_signalCount];
bool s_installed = false;
std::terminate_handler s_previousTerminate = nullptr;
alignas(16) char s_mainStack[c_alternateStackSize];

size_t indexOf(int signal)
{
    for (size_t index = 0; index < c_signalCount; ++index)
        if (c_signals[index] == signal)
            return index;
    return c_signalCount;
}

uint32_t codeOf(int signal, const siginfo_t* info)
{
    switch (signal)
    {
    case SIGSEGV:
        return plExceptionAccessViolation;
    case SIGBUS:
        return plExceptionInPageError;
    case SIGILL:
        return plExceptionIllegalInstruction;
    case SIGFPE:
        return info != nullptr && info->si_code == FPE_INTDIV ? uint32_t(plExceptionIntegerDivideByZero)
                                                              : uint32_t(plExceptionFloatInvalidOperation);
    case SIGTRAP:
        return plExceptionBreakpoint;
    default:
        return plExceptionFatalAppExit;
    }
}

void* instructionOf(const void* context)
{
#if defined(__x86_64__)
    if (context != nullptr)
        return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context != nullptr)
        return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    return nullptr;
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // A filter that stalls (a lock held by the thread that faulted) must not
    // keep a crashed process alive.
    alarm(c_filterSeconds);
    plExceptionRecord record{};
    record.code = codeOf(signal, info);
    record.flags = signal == SIGABRT ? uint32_t(plExceptionNoncontinuable) : 0u;
    record.address = instructionOf(context);
    if (signal == SIGSEGV || signal == SIGBUS)
        record.information[1] = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    record.signal = signal;
    plExceptionPointers pointers{&record, context};
    const plUnhandledExceptionFilter filter = s_filter.load(std::memory_order_acquire);
    if (filter != nullptr)
        (void)filter(&pointers);
    alarm(0);

    // The previous handling of every crash signal follows: put it back and
    // let the fault happen again (a fault repeats when the handler returns;
    // a signal that was sent is sent again). All of them, so that the way
    // the process then ends (a sanitizer's abort after its report, say)
    // does not come back here and write a second dump of the same fault.
    for (size_t other = 0; other < c_signalCount; ++other)
        sigaction(c_signals[other], &s_previous[other], nullptr);
    if (indexOf(signal) >= c_signalCount)
        std::signal(signal, SIG_DFL);
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGTRAP)
        raise(signal);
    errno = savedErrno;
}

[[noreturn]] void onTerminate()
{
    // An uncaught exception: an abort, which reaches the filter.
    std::abort();
}

bool installStack(void* memory, size_t size)
{
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    return sigaltstack(&stack, nullptr) == 0;
}
} // namespace

plUnhandledExceptionFilter plSetUnhandledExceptionFilter(plUnhandledExceptionFilter filter)
{
    const plUnhandledExceptionFilter previous = s_filter.exchange(filter, std::memory_order_acq_rel);
    if (filter != nullptr && !s_installed)
    {
        (void)installStack(s_mainStack, sizeof(s_mainStack));
        struct sigaction action
        {
        };
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t index = 0; index < c_signalCount; ++index)
            sigaction(c_signals[index], &action, &s_previous[index]);
        s_previousTerminate = std::set_terminate(onTerminate);
        s_installed = true;
    }
    else if (filter == nullptr && s_installed)
    {
        for (size_t index = 0; index < c_signalCount; ++index)
            sigaction(c_signals[index], &s_previous[index], nullptr);
        std::set_terminate(s_previousTerminate);
        s_installed = false;
    }
    return previous;
}

plPurecallHandler plSetPurecallHandler(plPurecallHandler handler)
{
    return s_purecall.exchange(handler, std::memory_order_acq_rel);
}

bool plInstallThreadCrashStack()
{
    // One stack per thread, kept for the thread's life (a handler may run on
    // it until the thread ends).
    void* memory = std::malloc(c_alternateStackSize);
    if (memory == nullptr)
        return false;
    if (installStack(memory, c_alternateStackSize))
        return true;
    std::free(memory);
    return false;
}

bool plCreateProcess(const char* path, const char* const* arguments, uint32_t* processId)
{
    if (path == nullptr || path[0] != '/' || arguments == nullptr || arguments[0] == nullptr)
        return false;
    pid_t child = 0;
    // The child must not inherit the crash handling's blocked signals.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : c_signals)
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int result = posix_spawn(&child, path, nullptr, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        return false;
    if (processId != nullptr)
        *processId = uint32_t(child);
    return true;
}

uint32_t plGetCurrentProcessId() { return uint32_t(getpid()); }

void plWriteStandardOutput(const char* text)
{
    if (text == nullptr)
        return;
    size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = ::write(STDOUT_FILENO, text, left);
        if (written <= 0)
        {
            if (written < 0 && errno == EINTR)
                continue;
            return;
        }
        text += written;
        left -= size_t(written);
    }
}

size_t plFormatMessage(uint32_t error, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    static const struct
    {
        uint32_t code;
        const char* text;
    } c_texts[] = {
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {29, "The system cannot write to the specified device."},
        {87, "The parameter is incorrect."},
        {112, "There is not enough space on the disk."},
    };
    const char* text = "Unknown error";
    for (const auto& entry : c_texts)
        if (entry.code == error)
            text = entry.text;
    size_t length = std::strlen(text);
    if (length >= size)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return length;
}
} // namespace Platform

// A call of a pure virtual function lands here: the handler set, else an
// abort, both of which end in the filter.
extern "C" void __cxa_pure_virtual()
{
    if (Platform::plPurecallHandler handler = Platform::s_purecall.load(std::memory_order_acquire))
        handler();
    std::abort();
}
