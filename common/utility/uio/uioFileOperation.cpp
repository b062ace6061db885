/*
 * Carries a file request from its creation to its completion. The operation keeps its own copies
 * of the options and path, so a driver can work from it later on another thread. The driver may
 * ask the callback for a read buffer, and ends by calling complete, which stores the result,
 * raises the done flag and then runs the callback. Waiters poll that flag and may read the result
 * once it is set.
 */
#include "common/utility/uio/uioFileOperation.h"

#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>

namespace Tarvel
{
namespace
{
// Indexed by uioEResult, so a new code needs its text at the same position: code 4 gives "File not
// found."
const char* const s_resultTexts[] = {
    "Success.",
    "Unknown error.",
    "NULL pointer passed as argument.",
    "NULL callback passed as argument.",
    "File not found.",
    "File write-protected",
    "File stats failed.",
    "Invalid file handle.",
    "Invalid async result object.",
    "Reached maximum number of file handles that can be opened at the same time.",
    "Path not found.",
    "The object already exists.",
    "Operation not supported by this filesystem.",
    "Alignment error.",
    "Seeking out of bounds.",
    "This operation needs a shared file handle.",
    "This operation doesn't support shared file handles.",
    "This read is over 4GB",
    "This write is over 4GB",
    "This seek is over 4GB",
};

// How long wait sleeps between looks at the done flag.
constexpr uint32_t c_waitPollMilliseconds = 100;
} // namespace

const char* uioGetResultText(uint32_t code)
{
    // The bound follows the table: with 20 texts, 19 gives the last one and 20 gives null.
    return code < sizeof(s_resultTexts) / sizeof(s_resultTexts[0]) ? s_resultTexts[code] : nullptr;
}

// ---- uioFile ----------------------------------------------------------------

uioFile::uioFile() : m_handle(reinterpret_cast<void*>(~uintptr_t(0))) {}

void* uioFile::operator new(size_t size) noexcept { return PSSG::PMemorySystem::allocate(size, 16); }

void uioFile::operator delete(void* block) { PSSG::PMemorySystem::free(block); }

// Both the constructor's all-ones value and null count as not set.
bool uioFile::isHandleSet() const { return m_handle != reinterpret_cast<void*>(~uintptr_t(0)) && m_handle != nullptr; }

// ---- uioFileOperation -------------------------------------------------------

uioFileOperation::uioFileOperation(const uioOperationOptions* options, uioEOperationKind kind)
    : m_options(options != nullptr ? *options : uioOperationOptions()), m_kind(kind)
{
}

uioFileOperation::~uioFileOperation() = default;

void* uioFileOperation::operator new(size_t size) noexcept { return PSSG::PMemorySystem::allocate(size, 16); }

void uioFileOperation::operator delete(void* block) { PSSG::PMemorySystem::free(block); }

bool uioFileOperation::isDone()
{
    // Sequentially consistent: pollers read the flag without a lock.
    return m_done.load(std::memory_order_seq_cst) != 0;
}

void uioFileOperation::wait()
{
    // Because complete raises the flag before it runs onCompleted, wait can return while the
    // callback is still running.
    while (!isDone())
        PSSG::PSSGOS::sleep(c_waitPollMilliseconds);
}

bool uioFileOperation::setPath(const char* path)
{
    m_path = path;
    m_hasPath = path != nullptr;
    // Null and empty paths have nothing to copy and succeed; for others a null string afterwards
    // means the copy failed.
    return path == nullptr || path[0] == 0 || m_path.c_str() != nullptr;
}

void uioFileOperation::complete(uioEResult result)
{
    m_result = result;
    // A sequentially consistent store is a full fence: the result is
    // visible before the flag that pollers read without a lock.
    m_done.store(1, std::memory_order_seq_cst);
    if (m_options.callback != nullptr)
        m_options.callback->onCompleted(this, &m_options.userData);
}

void uioFileOperation::notifyQueued()
{
    if (m_options.callback != nullptr)
        m_options.callback->onQueued(this, &m_options.userData);
}

const char* uioFileOperation::getPath() const
{
    if (!m_hasPath)
        return nullptr;
    // An empty path may be held as a null string; returning "" keeps null for "no path given".
    return m_path.c_str() != nullptr ? m_path.c_str() : "";
}

bool uioFileOperation::requestReadBuffer()
{
    if (m_options.callback == nullptr)
        return false;
    // The answer goes through a local, so a refused request leaves m_buffer unchanged.
    void* buffer = nullptr;
    if (!m_options.callback->provideReadBuffer(this, &buffer, &m_options.userData) || buffer == nullptr)
        return false;
    m_buffer = buffer;
    return true;
}

} // namespace Tarvel
