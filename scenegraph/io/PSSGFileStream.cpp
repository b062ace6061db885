// PSSGFileStream.cpp
#include "scenegraph/io/PSSGFileStream.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// The location prefix every "file" location starts with.
constexpr size_t c_locationPrefixLength = 5; // "file:"

// The buffer the buffered layer asks for: the sector size of the volume
// that holds the file, so that whole buffers are whole sectors.
uint64_t sectorSizeFor(const char* fileName, const char* location)
{
    char path[PFileStream::c_maxPathLength + 1];
    uint32_t bytesPerSector = 0;
    if (fileName != nullptr && PFileStream::s_joinPath(fileName, location, path, sizeof(path)) &&
        Platform::plGetBytesPerSector(path, &bytesPerSector) && bytesPerSector > 0)
        return bytesPerSector;
    return PBufferedStream::c_minimumCapacity;
}

PStream* openFileEntry(const char* fileName, const char* location, bool, int32_t direction, void*)
{
    return PFileStream::create(fileName, location, direction);
}
} // namespace

PResourceType PFileStream::s_resourceType("file", &openFileEntry, nullptr, nullptr);

void* PFileStream::operator new(size_t size) { return PMalloc(size); }

void PFileStream::operator delete(void* block) { PFree(block); }

PFileStream::PFileStream(const char* fileName, const char* location, int32_t mode)
    : PBufferedSeekableStream(fileName, location, mode, sectorSizeFor(fileName, location), false)
{
    if (fileName != nullptr)
        open(fileName, location, mode);
}

PFileStream::~PFileStream()
{
    if (m_file != nullptr)
        close();
}

PStream* PFileStream::create(const char* fileName, const char* location, int32_t mode)
{
    void* memory = PMalloc(sizeof(PFileStream));
    if (memory == nullptr)
        return nullptr;
    // The class's operator delete gives the block back to the engine heap.
    return ::new (memory) PFileStream(fileName, location, mode);
}

bool PFileStream::s_joinPath(const char* fileName, const char* location, char* path, size_t size)
{
    if (fileName == nullptr || path == nullptr || size == 0)
        return false;
    path[0] = 0;
    if (location == nullptr)
    {
        const size_t length = std::strlen(fileName);
        if (length >= size || length > c_maxPathLength)
            return false;
        std::memcpy(path, fileName, length + 1);
        return true;
    }
    // Skip "file:" (or whatever shorter text there is).
    const char* folder = location;
    for (size_t i = 0; i < c_locationPrefixLength && *folder != 0; ++i)
        ++folder;
    if (const char* colon = std::strchr(folder, ':'); colon != nullptr && colon > folder)
        folder = colon - 1; // a drive letter: file:///C:/x and file:C:/x both give C:/x
    else if (folder[0] == '/' && folder[1] == '/')
        folder += 2;
    size_t length = 0;
    if (*folder == 0)
        length = static_cast<size_t>(CommonCore::tvSnprintf(path, size, "%s", fileName));
    else
        length = static_cast<size_t>(CommonCore::tvSnprintf(path, size, "%s%c%s", folder, '\\', fileName));
    const size_t wanted = *folder == 0 ? std::strlen(fileName) : std::strlen(folder) + 1 + std::strlen(fileName);
    if (length != wanted || wanted >= size || wanted > c_maxPathLength)
    {
        path[0] = 0;
        return false;
    }
    return true;
}

bool PFileStream::open(const char* fileName, const char* location, int32_t mode)
{
    if (m_file != nullptr)
        close();
    m_filled = 0;
    m_position = 0;
    m_pending = 0;
    m_size = 0;
    m_ioError = PE_RESULT_NO_ERROR;
    m_direction = mode;
    if (fileName == nullptr)
    {
        m_openStatus = PE_RESULT_NULL_POINTER_ARGUMENT;
        return false;
    }
    char path[c_maxPathLength + 1];
    // Only the two directions exist; anything else must not create a file.
    if ((mode != PSTREAM_INPUT && mode != PSTREAM_OUTPUT) || !s_joinPath(fileName, location, path, sizeof(path)))
    {
        m_openStatus = PE_RESULT_INVALID_ARGUMENT;
        return false;
    }
    m_openStatus = PE_RESULT_FILE_DOES_NOT_EXIST;
    // One UTF-16 unit per byte is always enough, plus the terminator.
    char16_t widePath[c_maxPathLength + 1];
    Platform::plUtf8ToUtf16(path, widePath, c_maxPathLength + 1);

    if (mode == PSTREAM_INPUT)
    {
        m_file = Platform::plCreateFileW(widePath, Platform::plFileAccessRead, Platform::plFileAccessRead,
                                         Platform::plFileCreation::OpenExisting, 0);
        if (m_file == nullptr)
            return false;
        uint64_t size = 0;
        if (!Platform::plGetFileSize(m_file, &size))
        {
            Platform::plCloseFile(m_file);
            m_file = nullptr;
            return false;
        }
        m_size = size;
        m_openStatus = PE_RESULT_NO_ERROR;
        return true;
    }

    // The file is replaced as a whole when the stream closes: what is written
    // goes to a temporary file beside it, and a failed save leaves the old
    // file as it was. A write-protected file is refused here, as before.
    if (m_replacement.open(widePath))
    {
        m_file = m_replacement.getHandle();
        m_openStatus = PE_RESULT_NO_ERROR;
        return true;
    }
    if (Platform::plGetFileAttributes(path) != Platform::plInvalidFileAttributes)
        m_openStatus = PE_RESULT_FILE_WRITE_PROTECTED;
    return false;
}

PStream* PFileStream::openForDatabase(const char* fileName, PDatabase* database)
{
    if (fileName == nullptr)
        return nullptr;
    auto openThrough = [fileName](const char* location) -> PStream*
    {
        PStream* stream = PResourceType::openStream(fileName, location, true, PSTREAM_INPUT);
        if (stream != nullptr && !stream->isOpen())
        {
            stream->close();
            delete stream;
            stream = nullptr;
        }
        return stream;
    };
    if (database != nullptr && database->getSourcePath() != nullptr && database->getSourcePath()[0] != 0)
    {
        if (PStream* stream = openThrough(database->getSourcePath()))
            return stream;
    }
    if (std::strchr(fileName, '/') == nullptr && std::strchr(fileName, '\\') == nullptr)
    {
        char directory[1024];
        if (PSSGOS::getCurrentDirectory(directory, sizeof(directory)) != PE_RESULT_NO_ERROR)
            return nullptr;
        char location[1024 + c_locationPrefixLength + 1];
        if (CommonCore::tvSnprintf(location, sizeof(location), "file:%s", directory) >=
            static_cast<int>(sizeof(location)))
            return nullptr;
        return openThrough(location);
    }
    return openThrough("file:");
}

uint64_t PFileStream::tellRaw()
{
    uint64_t position = 0;
    if (m_file == nullptr || !Platform::plSetFilePointer(m_file, 0, Platform::plFileCurrent, &position))
        return 0;
    return position;
}

bool PFileStream::skipDirect(uint64_t count)
{
    if (m_file == nullptr || count > static_cast<uint64_t>(INT64_MAX))
        return false;
    return Platform::plSetFilePointer(m_file, static_cast<int64_t>(count), Platform::plFileCurrent, nullptr);
}

bool PFileStream::writeDirect(const void* source, uint64_t count)
{
    if (count > c_maxRawTransfer || !m_replacement.isOpen())
        return false;
    if (!m_replacement.write(source, count))
    {
        setIoError(PE_RESULT_UNKNOWN_ERROR);
        PError::setLastError("Writing the file \"%s\" failed (system error %u)", getName(),
                             m_replacement.getLastError());
        return false;
    }
    return true;
}

bool PFileStream::closeDirect()
{
    if (m_file == nullptr)
        return true;
    if (!m_replacement.isOpen())
    {
        const bool closed = Platform::plCloseFile(m_file);
        m_file = nullptr;
        return closed;
    }
    m_file = nullptr;
    // A stream that moved back ends where it stands, as a rewritten file
    // does; a write the buffered layer could not pass on fails the save.
    if (!Platform::plSetEndOfFile(m_replacement.getHandle()))
        m_replacement.fail(Platform::plGetLastFileError());
    else if (m_ioError != PE_RESULT_NO_ERROR)
        m_replacement.fail(Platform::plErrorWriteFault);
    return m_replacement.commit();
}

void PFileStream::discard()
{
    if (!m_replacement.isOpen())
        return;
    m_filled = 0;
    m_position = 0;
    m_pending = 0;
    m_file = nullptr;
    m_replacement.discard();
}

bool PFileStream::s_finishWrite(PStream* stream, bool keep)
{
    if (stream == nullptr)
        return false;
    if (!keep)
    {
        if (PFileStream* file = dynamic_cast<PFileStream*>(stream))
            file->discard();
    }
    const bool closed = stream->close();
    delete stream;
    return keep && closed;
}

uint64_t PFileStream::readRaw(void* buffer, uint64_t count)
{
    if (count > c_maxRawTransfer || m_file == nullptr || buffer == nullptr)
        return 0;
    // A system read may deliver less than asked without being at the end;
    // callers take a short answer for the end of the file, so keep reading.
    unsigned char* destination = static_cast<unsigned char*>(buffer);
    uint64_t total = 0;
    while (total < count)
    {
        uint32_t got = 0;
        if (!Platform::plReadFile(m_file, destination + total, static_cast<uint32_t>(count - total), &got))
        {
            setIoError(PE_RESULT_UNKNOWN_ERROR);
            PError::setLastError("Reading the file \"%s\" failed after %u bytes", getName(),
                                 static_cast<uint32_t>(total));
            break;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool PFileStream::seekRaw(uint64_t position)
{
    if (m_file == nullptr || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    return Platform::plSetFilePointer(m_file, static_cast<int64_t>(position), Platform::plFileBegin, nullptr);
}

} // namespace PSSG
