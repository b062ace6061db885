// wgaLevelPrecachedResources.h
// A level's precached resources: a small database saved beside the level
// (".klr", compressed, with a text copy ".klrtxt") that lists by kind every
// resource file the level needs and the files of its layer databases. When
// the level loads and the file exists, one resource context per kind is made
// from it and loaded beside the level database, and the layer files are read
// into memory first, so that the database load takes them from there. The
// editor writes the file from a loaded level (buildLevelResourcesFile).
// Without the file the level loads as before and nothing is reported.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/io/PSSGStreamSource.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PMemoryStream;
}

namespace Tarvel
{
class uioFileSystemInterface;
class uthAsyncResult;
class wgaLevel;

// The kinds of precached files; the list objects carry these names.
enum wgaELevelResourceType : int32_t
{
    LEVEL_RESOURCE_PREFAB = 0,
    LEVEL_RESOURCE_CUTSCENE = 1,
    LEVEL_RESOURCE_TERRAIN = 2,
    LEVEL_RESOURCE_LEVEL_OBJECT = 3,
    LEVEL_RESOURCE_EDITABLE = 4,
    LEVEL_RESOURCE_STREAMING_INITIAL = 5,
    LEVEL_RESOURCE_COUNT = 6
};

// "PREFAB" ... "STREAMING_INITIAL", "COUNT"; "UNKNOWN" outside 0 to 6.
TV_EXPORT const char* wgaGetLevelResourceTypeName(int32_t type);

// One layer file read into memory before the level database loads.
struct wgaSPreloadedLayerStream
{
    CommonCore::tvString m_name;
    uint32_t m_checksum = 0;                 // CRC-32 of the name without terminator
    PSSG::PMemoryStream* m_stream = nullptr; // owns the file's bytes
};

class TV_EXPORT wgaLevelPrecachedResourcesManager
{
public:
    // Name of the list of layer files.
    static constexpr const char* c_layersListName = "LAYERS_LIST";
    // Suffix of the layer-stream source's name.
    static constexpr const char* c_streamSourceSuffix = "_sla";
    // The steps in which a load or unload of the list database is waited
    // for (ms); each ends as soon as the request is done.
    static constexpr uint32_t c_waitMs = 100;

    wgaLevelPrecachedResourcesManager();
    // Clears the preloaded streams; the contexts and the database must have
    // been unloaded with the level.
    ~wgaLevelPrecachedResourcesManager();
    wgaLevelPrecachedResourcesManager(const wgaLevelPrecachedResourcesManager&) = delete;
    wgaLevelPrecachedResourcesManager& operator=(const wgaLevelPrecachedResourcesManager&) = delete;

    // Derives the file names (".klr", ".klrtxt", the source name) from the
    // level's file name; owner gives the contexts and the level database.
    void setFileNames(wgaLevel* owner, const char* levelFileName);
    const char* getFileName() const { return m_fileName.c_str(); }
    const char* getTextFileName() const { return m_textFileName.c_str(); }
    const char* getSourceName() const { return m_sourceName.c_str(); }

    // Whether the path resolver knows the ".klr" file of that level file.
    static bool s_hasFile(const char* levelFileName);

    // Loads the ".klr" database (when not loaded yet) and makes one context
    // per kind listed in it, acquiring its files. False when the database
    // failed to load.
    bool setup();
    // Reads the files of "LAYERS_LIST" into memory and registers the stream
    // source that hands them to the database loads. False without the list.
    bool loadPreloadedLayerStreams();
    // Unregisters the stream source and frees the streams (after each load
    // of the level database).
    void clearPreloadedLayerStreams();
    // loadContexts on a thread of its own; waitParallelLoad joins it.
    void startParallelLoad();
    void waitParallelLoad();
    // Loads the precached contexts in their fixed order at priority 0,
    // without acquiring, and waits for them; always true.
    bool loadContexts();
    // Unloads and destroys the contexts, then unloads the database.
    void unload();

    // Writes the ".klr" (compressed binary) and ".klrtxt" (text) files of the
    // loaded level beside the level file, in the folder of the level
    // database's source path of fileSystem (null: the working directory).
    // 0; 14 without a level database; 13 when the list database cannot be
    // made; else the first failed save's code (the editor shows it).
    PSSG::PResult buildLevelResourcesFile(uioFileSystemInterface* fileSystem = nullptr);

    uint32_t getDatabaseId() const { return m_databaseId; }
    uint32_t getContextId(int32_t type) const
    {
        return type >= 0 && type < LEVEL_RESOURCE_COUNT ? m_contextIds[type] : 0;
    }
    uint32_t getPreloadedStreamCount() const { return m_layerStreams.size(); }
    const wgaSPreloadedLayerStream& getPreloadedStream(uint32_t index) const { return m_layerStreams[index]; }
    bool isStreamSourceRegistered() const { return m_sourceRegistered; }

    // The stream of a preloaded layer file: equal checksum, then equal
    // length, then equal bytes; null with withContent clear or no match.
    PSSG::PMemoryStream* findPreloadedStream(const char* fileName, bool withContent) const;

    // The list database of a file through the link resolver: started, then
    // polled every c_waitMs. 0 with id set (18 from the start counts as
    // success: the database is loaded already); the start's code, or 9 when
    // the load failed or gave no database (id 0 then).
    static PSSG::PResult s_loadListDatabase(const char* fileName, uint32_t& id);
    // Releases a list database and waits until its unload completed.
    static void s_unloadListDatabase(uint32_t id);

private:
    static PSSG::PMemoryStream* s_lookup(void* userData, const char* fileName, bool withContent);
    int32_t runContextLoads();

    uthAsyncResult* m_pendingListLoad = nullptr;
    wgaLevel* m_level = nullptr;
    uint32_t m_databaseId = 0;
    CommonCore::tvFileName m_fileName;
    CommonCore::tvFileName m_textFileName;
    uint32_t m_contextIds[LEVEL_RESOURCE_COUNT] = {};
    uthAsyncResult* m_pendingLoads[LEVEL_RESOURCE_COUNT] = {};
    CommonCore::tvVector<wgaSPreloadedLayerStream> m_layerStreams;
    CommonCore::tvString m_sourceName;
    PSSG::PStreamSource m_streamSource;
    bool m_sourceRegistered = false;
};

} // namespace Tarvel
