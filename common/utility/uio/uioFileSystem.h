// uioFileSystem.h
// The operating system's files below a root folder, served by one media
// driver (the engine puts its game-data and user-files file systems on the
// "HDD" driver). Paths are relative to the root and use either separator;
// names are found whatever their case on disk (see plFile.h). A file opened
// in mode 2 is cut after its furthest written byte when it is closed.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/utility/uio/uioFileSystemInterface.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystem : public uioFileSystemInterface
{
public:
    // The sector size used when the system reports none.
    static constexpr uint32_t c_defaultSectorSize = 4096;
    // Reads and writes are single system calls with a 32-bit count.
    static constexpr uint64_t c_maxTransfer = 2147483647;

    // root: a UTF-16 folder or null (".\": the current directory). A root
    // starting with '.' is relative to the current directory, read each time
    // a native path is built; a backslash is appended to a root that does
    // not end with a separator. driver is not owned.
    uioFileSystem(uioMediaDriver* driver, const char16_t* root);
    ~uioFileSystem() override;

    uioMediaDriver* getMediaDriver() override { return m_mediaDriver; }
    // mode: uioEOpenMode. 4 for a missing file; 5 when a file to be written
    // exists but cannot be written.
    uioEResult open(const char* path, uint32_t mode, uint32_t shared, uioFile** file) override;
    // Cuts a rewrite-mode file after its furthest write, closes, frees. 0;
    // 1 when the cut or the system close failed (the file is freed anyway).
    uioEResult close(uioFile* file) override;
    uioEResult getSize(uioFile* file, uint64_t* size) override;
    // 13 when the system refuses the parameter (a position before the start).
    uioEResult seek(uioFile* file, int64_t offset, uint32_t origin) override;
    uioEResult tell(uioFile* file, uint64_t* position) override;
    uioEResult waitOverlapped(uioFile* file, uioOverlappedSlot* slot, uint64_t* count) override;
    uioEResult write(uioFile* file, const void* data, uint64_t size) override;
    // 2 null path, 4 / 10 missing parent, 11 exists, 1 other failures.
    uioEResult makeDirectory(const char* path) override;
    uioEResult getAttributes(const char* path, uprFileAttributes* attributes) override;
    uint32_t getNativePathLength(const char* path, uint32_t length) override;
    void buildNativePath(char* out, const char* path, uint32_t length) override;
    void buildNativePathWide(char16_t* out, const char* path, uint32_t length) override;
    uint32_t normaliseSeparators(char* path, uint32_t length) override;
    uint32_t getSectorSize() override { return m_sectorSize; }
    // 17 above c_maxTransfer; 13 for a misaligned unbuffered read.
    uioEResult readAtCurrent(uioFile* file, void* buffer, uint64_t size, uint64_t* count) override;
    uioEResult readOverlapped(uioFile* file, void* buffer, uint64_t size, uint64_t offset,
                              uioOverlappedSlot* slot) override;

    const char* getRoot() const { return m_root.c_str(); }
    bool isRootRelative() const { return m_relativeRoot != 0; }

private:
    // The native path as narrow text in out (terminator included); false when
    // it cannot be built, or when path holds a ".." component (it could leave
    // the root).
    bool buildNativePathString(CommonCore::tvString& out, const char* path, uint32_t length);

    uint32_t m_sectorSize = c_defaultSectorSize;
    CommonCore::tvString m_root;        // narrow (UTF-8)
    CommonCore::tvUniString m_rootWide; // UTF-16
    uint32_t m_rootLength = 0;          // characters
    uint8_t m_relativeRoot = 0;
};

} // namespace Tarvel
