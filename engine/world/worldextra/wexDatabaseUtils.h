// wexDatabaseUtils.h
// Database helpers of the world: the synchronous load of a whole database
// through a file system (the boot databases of the splash screen), and, for
// the editor, saving a database as a gzip-compressed file beside the level,
// the form in which it keeps the databases it rebakes (light data,
// navigation meshes, layer resources).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;

namespace WorldExtra
{
// Writes database databaseId (read-locked meanwhile) in its binary or XML
// form, gzip-compressed, as "<folder>/<fileName>" of fileSystem (null: the
// working directory). The file is replaced only by a complete one. 0; 1 for
// a null file name; 14 when the database cannot be read-locked; 11 when
// the file cannot be written (with the editor's message naming it).
// The synchronous load of "<folder>/<fileName>" of fileSystem as the
// database named fileName: *out = its id. A database of that name that
// already exists is the answer (result 18 counts as success). 0; 1 for a
// null argument; 10 when the file cannot be opened or read (the reason in
// PError); else the load's result. *out is untouched on failure.
TV_EXPORT PSSG::PResult loadDatabaseFromFileSystem(const char* fileName, const char* folder,
                                                   uioFileSystemInterface* fileSystem, uint32_t* out);

TV_EXPORT PSSG::PResult saveDatabaseCompressed(uint32_t databaseId, bool binary, const char* fileName,
                                               const char* folder, uioFileSystemInterface* fileSystem = nullptr);
} // namespace WorldExtra

} // namespace Tarvel
