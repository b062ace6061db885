// uioAtomicFile.h
// Writes a whole file so that readers only ever see the old file or the
// complete new one: the bytes go to "<path>.tmp" beside the target, every
// write and the close are checked, and only then is the temporary file
// renamed over the target. On any failure the temporary file is removed and
// an older target stays as it was.
#pragma once

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;

// Appended to the target's name while it is being written.
constexpr const char* UIO_ATOMIC_TEMPORARY_SUFFIX = ".tmp";

// path is relative to the file system's root. True when the complete file is
// in place; false for a null file system or path, null data with a size, or
// any failed step.
bool uioWriteFileAtomically(uioFileSystemInterface* fileSystem, const char* path, const void* data, uint64_t size);

} // namespace Tarvel
