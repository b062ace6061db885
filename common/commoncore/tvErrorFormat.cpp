// tvErrorFormat.cpp
// The formatting companions of the error functions. Every library formats on
// its own side (in the C locale, through tvCrt) and hands the finished text
// to its error functions, which may forward it to the engine.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"

#include <cstdarg>
#include <cstddef>

namespace CommonCore
{
namespace
{
// Per-thread text of formatErrorMessage and TV_EDITOR_MESSAGE_BOX.
constexpr size_t c_messageBufferSize = 4096;
thread_local char t_messageBuffer[c_messageBufferSize];
} // namespace

const char* formatErrorMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    tvVsnprintf(t_messageBuffer, sizeof(t_messageBuffer), format, args);
    va_end(args);
    return t_messageBuffer;
}

tvDialogResult TV_EDITOR_MESSAGE_BOX(tvMessageBoxButtons buttons, tvMessageBoxIcon icon, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    tvVsnprintf(t_messageBuffer, sizeof(t_messageBuffer), format, args);
    va_end(args);
    return editorMessageBox(t_messageBuffer, buttons, icon);
}
} // namespace CommonCore
