// wexDatabaseUtils.h
// Database helpers of the editor side of the world: saving a database as a
// gzip-compressed file beside the level, the form in which the editor keeps
// the databases it rebakes (light data, navigation meshes, layer resources).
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
TV_EXPORT PSSG::PResult saveDatabaseCompressed(uint32_t databaseId, bool binary, const char* fileName,
                                               const char* folder, uioFileSystemInterface* fileSystem = nullptr);
} // namespace WorldExtra

} // namespace Tarvel
