// uioAtomicFile.h
// Writes a whole file of a file system so that readers only ever see the old
// file or the complete new one: the path is made native through the file
// system and handed to the one atomic writer (CommonCore::tvAtomicFile:
// temporary file beside the target, every write, the flush and the close
// checked, then renamed over the target). On any failure an older target
// stays as it was.
#pragma once

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;

// path is relative to the file system's root. True when the complete file is
// in place; false for a null file system or path, null data with a size, a
// path the file system refuses, or any failed step.
bool uioWriteFileAtomically(uioFileSystemInterface* fileSystem, const char* path, const void* data, uint64_t size);

} // namespace Tarvel
