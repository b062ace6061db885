#include "platform/win32/plDebug.h"

#include <cstdio>
#include <pthread.h>

namespace Platform
{
namespace
{
// Recursive: a sink may itself write debugger output or replace the sink.
pthread_mutex_t s_debugMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
plDebugOutputSink s_sink = nullptr;
void* s_sinkUser = nullptr;
plMessageBoxHandler s_messageBoxHandler = nullptr;
void* s_messageBoxUser = nullptr;

plMbResult defaultMessageBox(const char* text, const char* caption, uint32_t flags, void*)
{
    std::fprintf(stderr, "[message box] %s\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return plDefaultMessageBoxAnswer(flags);
}
} // namespace

void plOutputDebugString(const char* text)
{
    if (text == nullptr)
        return;
    // The lock is held across the sink so that lines from several threads
    // never interleave inside one sink call.
    pthread_mutex_lock(&s_debugMutex);
    if (s_sink != nullptr)
    {
        s_sink(text, s_sinkUser);
    }
    else
    {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
    pthread_mutex_unlock(&s_debugMutex);
}

void plSetDebugOutputSink(plDebugOutputSink sink, void* user)
{
    pthread_mutex_lock(&s_debugMutex);
    s_sink = sink;
    s_sinkUser = sink != nullptr ? user : nullptr;
    pthread_mutex_unlock(&s_debugMutex);
}

plMbResult plMessageBox(void*, const char* text, const char* caption, uint32_t flags)
{
    pthread_mutex_lock(&s_debugMutex);
    plMessageBoxHandler handler = s_messageBoxHandler != nullptr ? s_messageBoxHandler : defaultMessageBox;
    void* user = s_messageBoxUser;
    pthread_mutex_unlock(&s_debugMutex);
    // Called outside the lock: a handler may print debugger output or wait.
    return handler(text, caption, flags, user);
}

void plSetMessageBoxHandler(plMessageBoxHandler handler, void* user)
{
    pthread_mutex_lock(&s_debugMutex);
    s_messageBoxHandler = handler;
    s_messageBoxUser = handler != nullptr ? user : nullptr;
    pthread_mutex_unlock(&s_debugMutex);
}

plMbResult plDefaultMessageBoxAnswer(uint32_t flags)
{
    switch (flags & 0xF)
    {
    case plMbOkCancel:
        return plMbResult::Ok;
    case plMbAbortRetryIgnore:
        return plMbResult::Ignore;
    case plMbYesNoCancel:
    case plMbYesNo:
        return plMbResult::Yes;
    case plMbRetryCancel:
        return plMbResult::Cancel;
    default:
        return plMbResult::Ok;
    }
}

} // namespace Platform
