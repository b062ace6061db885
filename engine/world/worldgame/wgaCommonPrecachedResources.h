// wgaCommonPrecachedResources.h
// A tool operation: finds the resource files that the four city levels all
// precache (read from their ".klr" files) and writes them as one shared list,
// "COMMON_RESOURCES" in the text database
// "data/level/temp_common_level_precached_resources.klrtxt".
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;

class TV_EXPORT wgaCommonPrecachedResources
{
public:
    static constexpr uint32_t c_levelCount = 4;
    // The levels, in this order; each name is cut to 128 characters and
    // followed by ".klr".
    static const char* const c_levelNames[c_levelCount];
    static constexpr uint32_t c_maxLevelNameLength = 128;
    static constexpr const char* c_databaseName = "temp_common_level_precached_resources.klr";
    static constexpr const char* c_listName = "COMMON_RESOURCES";
    static constexpr const char* c_folder = "data/level";

    // Loads the four lists, intersects them and writes the result into
    // c_folder of fileSystem (null: the working directory), then unloads the
    // lists and the written database. False at the first failing step: a
    // list that cannot be loaded (those loaded before it stay loaded), or a
    // result database or list that cannot be made or written.
    static bool s_build(uioFileSystemInterface* fileSystem = nullptr);

    // The names of the first list that every other list holds too (same
    // CRC-32 and same text); none when a list is empty.
    static void s_intersect(const CommonCore::tvVector<CommonCore::tvFileName>* lists, uint32_t count,
                            CommonCore::tvVector<CommonCore::tvFileName>& common);
    // Step 4 on its own: writes names as c_listName of a new database
    // databaseName, saved in text form into c_folder, then unloads it.
    static bool s_write(const char* databaseName, const CommonCore::tvVector<CommonCore::tvFileName>& names,
                        uioFileSystemInterface* fileSystem);
};

} // namespace Tarvel
