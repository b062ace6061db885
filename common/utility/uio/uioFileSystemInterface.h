// uioFileSystemInterface.h
// The base of every file system: turns the file operations into work on one
// kind of storage and names the media driver that serves it. The driver
// calls the operations on its own thread; getSize, seek and tell are also
// called directly by users of non-shared files, which must not let them
// overlap that file's queued operations. Operations a file system does not
// support answer 12.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/utility/uio/uioFileOperation.h"

#include <cstdint>

namespace Tarvel
{
class uioFileReader;

class uioFileSystemInterface
{
public:
    // The size of the buffer of readers made by createReader.
    static constexpr uint32_t c_readerBufferSize = 32768;

    uioFileSystemInterface() = default;
    uioFileSystemInterface(const uioFileSystemInterface&) = delete;
    uioFileSystemInterface& operator=(const uioFileSystemInterface&) = delete;

    // File systems live on the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The order of these virtual operations is fixed: append new ones only.
    virtual ~uioFileSystemInterface() = default;
    // Called when the file system is registered. Base: 0.
    virtual uioEResult initialize();
    // Called when the file-layer module stops, before destruction.
    virtual void shutdown();
    virtual uioMediaDriver* getMediaDriver() = 0;
    // On success *file is a new uioFile owned by the file system until close;
    // on failure it is left null.
    virtual uioEResult open(const char* path, uint32_t mode, uint32_t shared, uioFile** file);
    // Frees the file (also when the system close fails).
    virtual uioEResult close(uioFile* file);
    virtual uioEResult getSize(uioFile* file, uint64_t* size);
    // origin: 0 start, 1 current position, 2 end.
    virtual uioEResult seek(uioFile* file, int64_t offset, uint32_t origin);
    virtual uioEResult tell(uioFile* file, uint64_t* position);
    // offset UIO_CURRENT_POSITION reads at the file's position (16 for a
    // shared file or with a slot); with a slot the read is started and its
    // count comes from waitOverlapped; otherwise the file position is kept.
    virtual uioEResult read(uioFile* file, void* buffer, uint64_t size, uint64_t offset, uint64_t* count,
                            uioOverlappedSlot* slot);
    // Waits for the slot's transfer and gives its byte count.
    virtual uioEResult waitOverlapped(uioFile* file, uioOverlappedSlot* slot, uint64_t* count);
    virtual uioEResult write(uioFile* file, const void* data, uint64_t size);
    virtual uioEResult makeDirectory(const char* path);
    virtual uioEResult getAttributes(const char* path, uprFileAttributes* attributes);
    // Length in characters of the native path, terminator not counted.
    virtual uint32_t getNativePathLength(const char* path, uint32_t length) = 0;
    // out holds at least getNativePathLength + 1 characters.
    virtual void buildNativePath(char* out, const char* path, uint32_t length) = 0;
    virtual void buildNativePathWide(char16_t* out, const char* path, uint32_t length);
    // Turns the separators into the native ones in place; returns the length.
    virtual uint32_t normaliseSeparators(char* path, uint32_t length) = 0;
    // The wide native path with every "\.\" reduced to "\".
    virtual CommonCore::tvUniString getFullPath(const char* path);
    // createReader when the file belongs to this file system, else null.
    virtual uioFileReader* createReaderFor(uioFile* file, uioEPriority priority, const char* name, const char* folder,
                                           bool readFlag);
    // A new reader over the file (buffer c_readerBufferSize bytes, the file's
    // unbuffered flag); null when the file belongs to another file system.
    // The reader does not own the file: close it through the reader.
    virtual uioFileReader* createReader(uioFile* file, uioEPriority priority, const char* name, const char* folder,
                                        bool readFlag);
    virtual uint32_t getSectorSize() = 0;
    virtual uioEResult readAtCurrent(uioFile* file, void* buffer, uint64_t size, uint64_t* count);
    virtual uioEResult readOverlapped(uioFile* file, void* buffer, uint64_t size, uint64_t offset,
                                      uioOverlappedSlot* slot);
    // Gives the file the next file number of this file system.
    virtual void assignFileNumber(uioFile* file);

    // Opens folder + "/" + name synchronously (not shared, no callback) and
    // makes a reader over it, reading for mode 0; null when the open fails.
    uioFileReader* openReader(const char* name, const char* folder, uint32_t mode, uioEPriority priority);
    // The narrow native path of path in out (for writers that replace files
    // through the atomic writer); false when there is none.
    bool getNativePathText(const char* path, CommonCore::tvString& out);

    uioFileSystemInterface* getNext() const { return m_next; }
    void setNext(uioFileSystemInterface* next) { m_next = next; }

protected:
    uioFileSystemInterface* m_next = nullptr; // the module's list of file systems
    uint64_t m_fileNumberCounter = 0;
    uioMediaDriver* m_mediaDriver = nullptr;
};

} // namespace Tarvel
