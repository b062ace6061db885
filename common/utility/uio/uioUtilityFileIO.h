// uioUtilityFileIO.h
// The file layer's module and its file-operation interface. Each kind of
// request comes as an asynchronous function that returns a new operation,
// of which the caller owns one reference (release it), and a synchronous twin
// that waits and returns the result code. The module owns the registered
// media drivers and file systems; it joins the utility-module list with the
// engine's other modules (in the engine's fixed order) and is stopped last.
#pragma once

#include "common/utility/uio/uioFileOperation.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;
class uioMediaDriver;
class uioMemoryCache;

class uioUtilityFileIO : public PSSG::PUtilityRegistration
{
public:
    static constexpr const char* c_name = "uioUtilityFileIO";
    static constexpr uint32_t c_order = 255;

    // The module, made on the first call.
    static uioUtilityFileIO& getInstance();

    // Creates the "Memory Cache" immediate driver and the memory-cache file
    // system on it, registers both and starts the I/O allocator. Nothing
    // when already started. 0, or 13 when memory runs out.
    PSSG::PResult start() override;
    // Stops the I/O allocator, stops every driver (each finishes what it has
    // queued), then shuts down and frees every driver and every file system.
    // Nothing unless started. 0.
    PSSG::PResult stop() override;
    bool isStarted() const { return m_started; }

    // Takes ownership of the driver (engine heap, freed at stop), calls its
    // initialize and starts its thread; returns the thread start's result.
    PSSG::PResult registerMediaDriver(uioMediaDriver* driver);
    // Takes ownership of the file system and calls its initialize.
    uioEResult registerFileSystem(uioFileSystemInterface* fileSystem);

    // Newest first; null when none.
    uioMediaDriver* getFirstMediaDriver() const { return m_drivers; }
    uioFileSystemInterface* getFirstFileSystem() const { return m_fileSystems; }
    // Null unless started.
    uioMemoryCache* getMemoryCache() const { return m_memoryCache; }

    // ---- The file-operation interface -----------------------------------
    // options may be null (priority 1, no callback). Asynchronous functions
    // return a new operation (null only when memory runs out); failures found
    // before the driver is reached complete it at once, on the calling
    // thread: 2 null path or file system, 7 null file, 3 read with neither
    // buffer nor callback, 12 a file system without a media driver. A file
    // without a driver of its own (memory-cache files) is served by its file
    // system's driver. Synchronous twins must not be called on a media
    // driver's thread (from a callback): they wait for that thread.

    // mode: uioEOpenMode; the opened file is the operation's m_openedFile.
    static uioFileOperation* openFileAsync(const uioOperationOptions* options, uioFileSystemInterface* fileSystem,
                                           const char* path, uint32_t mode, uint32_t shared);
    // *file: the open file, null on failure. 2 for a null output.
    static uioEResult openFile(const uioOperationOptions* options, uioFileSystemInterface* fileSystem, const char* path,
                               uint32_t mode, uint32_t shared, uioFile** file);
    // The byte range [baseOffset, baseOffset + size) of a shared parent;
    // completes at once (15 when the parent is not shared).
    static uioFileOperation* openSubFileAsync(const uioOperationOptions* options, uioFile* parent, uint64_t baseOffset,
                                              uint64_t size);
    static uioEResult openSubFile(const uioOperationOptions* options, uioFile* parent, uint64_t baseOffset,
                                  uint64_t size, uioFile** file);
    // The file is freed by the close whatever its result; never use it after.
    static uioFileOperation* closeFileAsync(const uioOperationOptions* options, uioFile* file);
    static uioEResult closeFile(const uioOperationOptions* options, uioFile* file);
    // offset UIO_CURRENT_POSITION reads at the current position. A null
    // buffer is asked of the callback; the count is the operation's
    // m_bytesRead.
    static uioFileOperation* readFileAsync(const uioOperationOptions* options, uioFile* file, void* buffer,
                                           uint64_t size, uint64_t offset);
    // bytesRead may be null.
    static uioEResult readFile(const uioOperationOptions* options, uioFile* file, void* buffer, uint64_t size,
                               uint64_t offset, uint64_t* bytesRead);
    // The data must stay valid until the operation completes.
    static uioFileOperation* writeFileAsync(const uioOperationOptions* options, uioFile* file, const void* data,
                                            uint64_t size);
    static uioEResult writeFile(const uioOperationOptions* options, uioFile* file, const void* data, uint64_t size);
    static uioEResult makeDirectory(const uioOperationOptions* options, uioFileSystemInterface* fileSystem,
                                    const char* path);
    static uioEResult getAttributes(const uioOperationOptions* options, uioFileSystemInterface* fileSystem,
                                    const char* path, uprFileAttributes* attributes);

    // ---- Direct functions, on the calling thread ------------------------
    static uioEResult getFileSize(uioFile* file, uint64_t* size);
    // origin: uioESeekOrigin. A sub-file outside [0, size] gives 14.
    static uioEResult seekFile(uioFile* file, int64_t offset, uint32_t origin);
    // 16 for a shared file that is not a sub-file.
    static uioEResult tellFile(uioFile* file, uint64_t* position);

    // Hands an operation to a driver: adds the driver's reference, sets the
    // operation's driver, calls onQueued, then queues it (the driver's thread
    // is woken when idle). Used by the functions above.
    static void submit(uioFileOperation* operation, uioMediaDriver* driver);

private:
    uioUtilityFileIO();
    ~uioUtilityFileIO() override;

    uioMediaDriver* m_drivers = nullptr;
    uioFileSystemInterface* m_fileSystems = nullptr;
    uioMemoryCache* m_memoryCache = nullptr;
    bool m_started = false;
};

} // namespace Tarvel
