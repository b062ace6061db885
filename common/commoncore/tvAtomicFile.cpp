// tvAtomicFile.cpp
#include "common/commoncore/tvAtomicFile.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvError.h"
#include "platform/win32/plFile.h"

#include <mutex>

namespace CommonCore
{
namespace
{
// Largest piece handed to one system write, which takes 32-bit counts.
constexpr uint64_t c_writePiece = 1u << 30;

// Targets whose failure has been reported and that have not been saved
// since, by the checksum of their path: a file that keeps failing (settings
// saved again and again into a folder that cannot be written) is reported
// once, not at every save. A fixed ring, so that the bookkeeping takes no
// memory of its own; the oldest entry makes room.
constexpr uint32_t c_reportedSlots = 32;
std::mutex s_reportedLock;
uint32_t s_reported[c_reportedSlots] = {}; // 0: a free slot
uint32_t s_reportedNext = 0;

uint32_t reportKey(const char* path)
{
    const uint32_t key = tvCRC32::computeString(path);
    return key != 0 ? key : 1;
}

// True when the target was not marked yet (its failure is to be reported).
bool markReported(const char* path)
{
    const uint32_t key = reportKey(path);
    std::lock_guard<std::mutex> lock(s_reportedLock);
    for (uint32_t slot : s_reported)
    {
        if (slot == key)
            return false;
    }
    s_reported[s_reportedNext] = key;
    s_reportedNext = (s_reportedNext + 1) % c_reportedSlots;
    return true;
}

void clearReported(const char* path)
{
    const uint32_t key = reportKey(path);
    std::lock_guard<std::mutex> lock(s_reportedLock);
    for (uint32_t& slot : s_reported)
    {
        if (slot == key)
            slot = 0;
    }
}

// A UTF-16 path as UTF-8; empty when it does not convert.
tvString narrowPath(const char16_t* path)
{
    tvString out;
    if (path == nullptr)
        return out;
    size_t units = 0;
    while (path[units] != 0)
        ++units;
    // At most three bytes per UTF-16 unit, plus the terminator.
    const size_t size = units * 3 + 1;
    if (size > UINT32_MAX || !out.resize(uint32_t(size)))
        return tvString();
    const size_t length = Platform::plUtf16ToUtf8(path, out.getBuffer(), size);
    out.forceLen(uint32_t(length));
    return out;
}
} // namespace

tvAtomicFile::~tvAtomicFile() { discard(); }

bool tvAtomicFile::open(const char16_t* path)
{
    const tvString narrow = narrowPath(path);
    return open(narrow.c_str());
}

bool tvAtomicFile::open(const char* path)
{
    if (m_file != nullptr)
        return false;
    m_path = path != nullptr ? path : "";
    m_error = 0;
    m_failedStep = nullptr;
    if (m_path.empty())
    {
        failStep("naming the file", Platform::plErrorInvalidName);
        report();
        return false;
    }
    // A protected file stays protected: renaming over it would bypass what
    // its owner asked for.
    const uint32_t attributes = Platform::plGetFileAttributes(m_path.c_str());
    if (attributes != Platform::plInvalidFileAttributes && (attributes & Platform::plFileAttributeReadOnly) != 0)
    {
        failStep("replacing the write-protected file", Platform::plErrorAccessDenied);
        report();
        return false;
    }
    m_temporaryPath = m_path;
    m_temporaryPath += c_temporarySuffix;
    m_file = Platform::plCreateFile(m_temporaryPath.c_str(), Platform::plFileAccessWrite, 0,
                                    Platform::plFileCreation::CreateAlways, 0);
    if (m_file == nullptr)
    {
        failStep("creating the temporary file", Platform::plGetLastFileError());
        report();
        return false;
    }
    return true;
}

bool tvAtomicFile::write(const void* data, uint64_t size)
{
    if (m_file == nullptr || m_failedStep != nullptr)
        return false;
    if (data == nullptr && size != 0)
        return failStep("writing", Platform::plErrorInvalidParameter);
    const char* bytes = static_cast<const char*>(data);
    for (uint64_t done = 0; done < size;)
    {
        const uint32_t piece = uint32_t(size - done < c_writePiece ? size - done : c_writePiece);
        uint32_t written = 0;
        if (!Platform::plWriteFile(m_file, bytes + done, piece, &written))
            return failStep("writing", Platform::plGetLastFileError());
        // A device that takes less than it was given has run out of room.
        if (written != piece)
            return failStep("writing", Platform::plErrorDiskFull);
        done += piece;
    }
    return true;
}

void tvAtomicFile::fail(uint32_t error)
{
    if (m_file != nullptr)
        failStep("writing the contents", error);
}

bool tvAtomicFile::commit()
{
    if (m_file == nullptr)
        return false;
    if (m_failedStep == nullptr && !Platform::plFlushFileBuffers(m_file))
        failStep("flushing to the device", Platform::plGetLastFileError());
    // The close is checked even after a failure: the handle goes either way.
    if (!Platform::plCloseFile(m_file) && m_failedStep == nullptr)
        failStep("closing", Platform::plGetLastFileError());
    m_file = nullptr;
    if (m_failedStep == nullptr &&
        !Platform::plMoveFile(m_temporaryPath.c_str(), m_path.c_str(), Platform::plMoveFileReplaceExisting))
        failStep("renaming over the old file", Platform::plGetLastFileError());
    if (m_failedStep == nullptr)
    {
        clearReported(getPath());
        return true;
    }
    Platform::plDeleteFile(m_temporaryPath.c_str());
    report();
    return false;
}

void tvAtomicFile::discard()
{
    if (m_file == nullptr)
        return;
    Platform::plCloseFile(m_file);
    m_file = nullptr;
    Platform::plDeleteFile(m_temporaryPath.c_str());
}

bool tvAtomicFile::s_writeFile(const char* path, const void* data, uint64_t size)
{
    tvAtomicFile file;
    if (!file.open(path))
        return false;
    file.write(data, size);
    return file.commit();
}

bool tvAtomicFile::s_writeFile(const char16_t* path, const void* data, uint64_t size)
{
    return s_writeFile(narrowPath(path).c_str(), data, size);
}

bool tvAtomicFile::failStep(const char* step, uint32_t error)
{
    if (m_failedStep == nullptr)
    {
        m_failedStep = step;
        m_error = error;
    }
    return false;
}

void tvAtomicFile::report() const
{
    if (!markReported(getPath()))
        return;
    TV_WARNING_MSG("%s was not saved: %s failed (system error %u); the previous file is kept", getPath(),
                   m_failedStep != nullptr ? m_failedStep : "saving", m_error);
}

} // namespace CommonCore
