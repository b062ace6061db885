// wgaLevelPrecachedResources.h
// A level's precached resources: the resource lists a level writes after
// it loaded (".klr") so that the next load can start every file at once,
// beside the level database. Here no level has such a file yet: the level
// loads without them, and each step finds nothing to do.
#pragma once

#include "common/commoncore/tvFileName.h"

namespace Tarvel
{
class wgaLevelPrecachedResourcesManager
{
public:
    // Derives the resource-list file names from the level's file name.
    void setFileNames(const char* levelFileName) { m_levelFileName.set(levelFileName); }
    // Whether the path resolver knows the level's resource-list file.
    static bool s_hasFile(const char* /*levelFileName*/) { return false; }

    // Loads the resource-list database and makes the precached contexts;
    // false when there is none.
    bool setup() { return false; }
    // The layer streams preloaded from the lists, loaded and emptied.
    void loadPreloadedLayerStreams() {}
    void clearPreloadedLayerStreams() {}
    // The precached contexts load beside the level database.
    void startParallelLoad() {}
    void waitParallelLoad() {}
    // Loads the precached contexts in their fixed order.
    void loadContexts() {}
    // Unloads the precached contexts and the resource-list database.
    void unload() {}

private:
    CommonCore::tvFileName m_levelFileName;
};

} // namespace Tarvel
