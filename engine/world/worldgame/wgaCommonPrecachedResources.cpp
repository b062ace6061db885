// wgaCommonPrecachedResources.cpp
#include "engine/world/worldgame/wgaCommonPrecachedResources.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioAtomicFile.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <cstring>
#include <string>
#include <vector>

namespace Tarvel
{
// Finds the files that the resource lists of four levels share and saves them as one list
// database. s_build drives the steps: each level's list database is loaded, collect copies its
// file names out, s_intersect keeps the names found in all four, and s_write builds a new database
// from them and stores it on disk. The names travel as copies, so the later steps don't need the
// source databases locked. The first level in this table supplies the candidates, so its list also
// sets the order of the intersection.
const char* const wgaCommonPrecachedResources::c_levelNames[c_levelCount] = {
    "lvl_01_continent_city", "lvl_02_south_city", "lvl_07_east_city", "lvl_08_west_city"};

namespace
{
// The checksum must be computed from exactly this name. s_intersect compares checksums first, so a
// stale one would make equal names miss each other.
struct wgaNamedFile
{
    std::string m_name;
    uint32_t m_checksum;
};

// Every file of the six kind lists of a list database, in kind order.
void collect(uint32_t databaseId, std::vector<wgaNamedFile>& files)
{
    // Held until the function returns, because the list objects read below belong to the database.
    // The std::string copies in files outlive it.
    PSSG::PDatabaseReadLock lock(databaseId, true);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return;
    for (int32_t type = 0; type < LEVEL_RESOURCE_COUNT; ++type)
    {
        PSSG::PObject* object = database->link(wgaGetLevelResourceTypeName(type));
        // A level may lack a list for some kind; that kind then adds nothing. The type test must
        // precede the cast below, since link finds objects by name only.
        if (object == nullptr || !object->isTypeOf(&urmLevelFilesList::s_element))
            continue;
        const auto* list = static_cast<const urmLevelFilesList*>(object);
        for (uint32_t i = 0; i < list->getFileCount(); ++i)
        {
            // A std::string can't be built from a null pointer, so a null name is taken as the
            // empty name.
            const char* name = list->getFile(i).c_str() != nullptr ? list->getFile(i).c_str() : "";
            files.push_back({name, CommonCore::tvCRC32::computeString(name)});
        }
    }
}
} // namespace

void wgaCommonPrecachedResources::s_intersect(const CommonCore::tvVector<CommonCore::tvFileName>* lists, uint32_t count,
                                              CommonCore::tvVector<CommonCore::tvFileName>& common)
{
    // Nothing is cleared here: common keeps what it held, and matches are appended to it.
    if (lists == nullptr || count == 0)
        return;
    std::vector<std::vector<wgaNamedFile>> named(count);
    for (uint32_t l = 0; l < count; ++l)
        for (uint32_t i = 0; i < lists[l].size(); ++i)
        {
            const char* name = lists[l][i].c_str() != nullptr ? lists[l][i].c_str() : "";
            named[l].push_back({name, CommonCore::tvCRC32::computeString(name)});
        }
    // Only names of the first list can be common to all, so the others are just searched. With
    // lists {a, b, c}, {c, a} and {a, c, d}, a and c are appended in that order, while b fails at
    // the second list and the third is never searched for it. A name repeated in the first list is
    // appended each time.
    for (const wgaNamedFile& file : named[0])
    {
        bool everywhere = true;
        for (uint32_t l = 1; l < count && everywhere; ++l)
        {
            bool found = false;
            // The checksum cheaply rules out most names; the text comparison decides, so two names
            // with the same checksum aren't confused. Upper and lower case count as different.
            for (const wgaNamedFile& other : named[l])
                if (other.m_checksum == file.m_checksum && other.m_name == file.m_name)
                {
                    found = true;
                    break;
                }
            everywhere = found;
        }
        if (everywhere)
            common.push_back(CommonCore::tvFileName(file.m_name.c_str()));
    }
}

bool wgaCommonPrecachedResources::s_write(const char* databaseName,
                                          const CommonCore::tvVector<CommonCore::tvFileName>& names,
                                          uioFileSystemInterface* fileSystem)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(databaseName, c_folder, &result);
    if (id == 0 || result != PSSG::PE_RESULT_NO_ERROR)
        return false; // a database of that name is still loaded, or no memory
    // Stays false when the database or list is missing or the save fails. The file step is then
    // skipped, but control still reaches the unload below.
    bool written = false;
    // Declared outside the lock's block so the saved bytes survive it: the file is written after
    // the database lock is released.
    PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
    {
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PDatabase* database = lock.getDatabase();
        auto* list = database != nullptr ? static_cast<urmLevelFilesList*>(
                                               database->createAndAddObject(&urmLevelFilesList::s_element, c_listName))
                                         : nullptr;
        // A file without the list would look like a list of nothing in
        // common: the operation fails instead.
        if (list != nullptr)
        {
            list->addFiles(names, false);
            database->markLoaded();
            written = PSSG::PDatabaseReadWrite::save(database, &stream, false, nullptr, nullptr, -1) ==
                      PSSG::PE_RESULT_NO_ERROR;
        }
    }
    if (written)
    {
        CommonCore::tvString path(c_folder);
        path += "/";
        CommonCore::tvString fileName(databaseName);
        CommonCore::tvStringUtil::changeExtension(fileName, ".klrtxt");
        path += fileName.c_str();
        uioFileSystem workingDirectory(nullptr, nullptr);
        // The local file system serves only when the caller passes null.
        uioFileSystemInterface* target = fileSystem != nullptr ? fileSystem : &workingDirectory;
        // The folder is made when missing (an existing one answers an error
        // that changes nothing).
        (void)target->makeDirectory("data");
        (void)target->makeDirectory(c_folder);
        written = uioWriteFileAtomically(target, path.c_str(), stream.getBuffer(), stream.getSize());
    }
    // Unloaded whatever happened, so that the next run can make it again.
    (void)PSSG::PLinkResolver::unload(id);
    return written;
}

bool wgaCommonPrecachedResources::s_build(uioFileSystemInterface* fileSystem)
{
    // 1. Load the lists.
    uint32_t ids[c_levelCount] = {};
    for (uint32_t l = 0; l < c_levelCount; ++l)
    {
        // The precision cuts a level name at 128 characters, so with ".klr" and the terminator at
        // most 133 bytes are needed.
        char name[c_maxLevelNameLength + 8];
        (void)CommonCore::tvSnprintf(name, sizeof(name), "%.128s.klr", c_levelNames[l]);
        // One list that fails to load ends the build, because an intersection of fewer lists could
        // name files that the absent level doesn't use.
        if (wgaLevelPrecachedResourcesManager::s_loadListDatabase(name, ids[l]) != PSSG::PE_RESULT_NO_ERROR ||
            ids[l] == 0)
            return false;
    }
    // 2. Collect; 3. intersect.
    CommonCore::tvVector<CommonCore::tvFileName> lists[c_levelCount];
    for (uint32_t l = 0; l < c_levelCount; ++l)
    {
        std::vector<wgaNamedFile> files;
        collect(ids[l], files);
        for (const wgaNamedFile& file : files)
            lists[l].push_back(CommonCore::tvFileName(file.m_name.c_str()));
    }
    CommonCore::tvVector<CommonCore::tvFileName> common;
    s_intersect(lists, c_levelCount, common);
    for (auto& list : lists)
        list.destroy();
    // 4. Write.
    const bool written = s_write(c_databaseName, common, fileSystem);
    common.destroy();
    if (!written)
        return false;
    // 5. Release.
    for (uint32_t& id : ids)
    {
        // The names were copied by collect, so nothing built above still points into these
        // databases.
        wgaLevelPrecachedResourcesManager::s_unloadListDatabase(id);
        id = 0;
    }
    return true;
}

} // namespace Tarvel
