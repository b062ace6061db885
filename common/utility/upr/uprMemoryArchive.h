// uprMemoryArchive.h
// A pack archive whose .kpk image has been read into memory and is served by
// the file layer's memory cache. The entry owns the image from a successful
// open on; the image must not change while the entry lives.
#pragma once

#include "common/utility/upr/uprArchive.h"

namespace Tarvel
{
class uprMemoryArchive : public uprArchive
{
public:
    // The file system is the file layer's memory cache (null when the file
    // layer has not started; open then fails).
    uprMemoryArchive(uint32_t priority, const char* label);
    // Runs the archive's teardown, then frees the image.
    ~uprMemoryArchive() override;

    // memoryBlock: size bytes from the engine heap (CommonCore::memoryAlloc);
    // ownership passes to this call: kept on success, freed on failure. The
    // table folder/<name>.ktc is read from tableFileSystem. 9 on any failure.
    PSSG::PResult open(void* memoryBlock, uint64_t size, const char* archiveName, const char* folder,
                       uioFileSystemInterface* tableFileSystem);

private:
    void* m_memoryBlock = nullptr;
};

} // namespace Tarvel
