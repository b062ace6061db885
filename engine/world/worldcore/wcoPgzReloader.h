// wcoPgzReloader.h
// Hot reload of scene-graph database files (.pgz) that changed on disk while
// the engine runs: the file is loaded again as a second database, and its
// textures, shader groups, sounds and models are carried into the copy that
// the running levels use. The scene-graph, resource and level operations it
// drives come from the target that the engine installs (s_setTarget); without
// a target a change is ignored. Main thread only.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
} // namespace PSSG

namespace Tarvel
{
class dnoGraphicModelResources;
class dnoTerrain;

// The operations of the resource layer, the link resolver, the render
// interface, the application and the level manager that a reload calls, in
// one place so that the reload's order and conditions stay in the reloader.
// Defaults do nothing (and find nothing) unless said otherwise.
class wcoPgzReloadTarget
{
public:
    virtual ~wcoPgzReloadTarget() = default;

    // ---- Databases -------------------------------------------------------
    // The loaded database of that name, or null. The default asks the link
    // resolver's registry.
    virtual PSSG::PDatabase* findDatabase(const char* name);
    // The reading step: loads fileName as a new database registered under
    // databaseName and waits for the load. Null when the load failed. The
    // default is wcoPgzReloader::s_readDatabase.
    virtual PSSG::PDatabase* loadDatabase(const char* fileName, const char* databaseName);
    // Where the path resolver finds the file (its folder text); false when no
    // mounted entry knows it. The default asks the path resolver.
    virtual bool getFileLocation(const CommonCore::tvFileName& fileName, CommonCore::tvString& location);
    // Prepares a freshly loaded database by the kind of its content, as the
    // application does for every load.
    virtual void prepareDatabase(PSSG::PDatabase*) {}
    virtual bool hasRootNode(PSSG::PDatabase*) { return false; }
    // The resource manager keeps reloaded for that file from now on.
    virtual void replaceDatabase(const char* /*fileName*/, PSSG::PDatabase* /*reloaded*/) {}
    // Hands a copy that is not kept back to the link resolver and waits until
    // its operation completes (running queued tasks meanwhile).
    virtual void resolveDatabaseLinks(PSSG::PDatabase* /*reloaded*/) {}

    // ---- Locks -----------------------------------------------------------
    virtual void lockRenderContext() {}
    virtual void unlockRenderContext() {}
    // False when the database's exclusive lock cannot be had.
    virtual bool writeLock(PSSG::PDatabase*) { return false; }
    virtual void releaseWriteLock(PSSG::PDatabase*) {}

    // ---- Render resources (under the locks) --------------------------------
    // The database's first texture, or null.
    virtual PSSG::PObject* getFirstTexture(PSSG::PDatabase*) { return nullptr; }
    // Copies reloaded into loaded, marks it changed, refreshes its platform
    // object and those of the render objects using it, and re-submits it.
    virtual void carryTexture(PSSG::PObject* /*loaded*/, PSSG::PObject* /*reloaded*/) {}
    // The database's shader groups in database order.
    virtual void getShaderGroups(PSSG::PDatabase*, CommonCore::tvVector<PSSG::PObject*>&) {}
    virtual float getShaderGroupSortValue(PSSG::PObject*) { return 0.0f; }
    // Replaces loaded's data by reloaded's; false when that failed.
    virtual bool replaceShaderGroup(PSSG::PObject* /*loaded*/, PSSG::PObject* /*reloaded*/) { return false; }
    // Destroys the group's compiled program and refreshes its platform program.
    virtual void resetShaderProgram(PSSG::PObject* /*group*/) {}

    // ---- Levels ----------------------------------------------------------
    virtual void getLevelIds(CommonCore::tvVector<uint32_t>&) {}
    // The current level's id; false when there is none.
    virtual bool getCurrentLevelId(uint32_t& /*id*/) { return false; }
    // Takes the level's lock and gives its scene database, or null (the lock
    // is then not held).
    virtual PSSG::PDatabase* lockLevel(uint32_t /*id*/) { return nullptr; }
    virtual void unlockLevel(uint32_t /*id*/) {}
    // Rebinds the level database's render instances whose shader changed
    // (re-inserting them in the render lists first when sortChanged) and
    // refreshes their shader instances and those of linked databases.
    virtual void rebindChangedShaders(PSSG::PDatabase* /*levelDatabase*/, bool /*sortChanged*/) {}
    virtual void deleteAllPrecreatedAnimTrees(uint32_t /*levelId*/) {}
    // The resource records of the graphic models of the level database.
    virtual void getGraphicModels(PSSG::PDatabase* levelDatabase,
                                  CommonCore::tvVector<dnoGraphicModelResources*>& models);
    virtual void getTerrains(PSSG::PDatabase*, CommonCore::tvVector<dnoTerrain*>&) {}
};

class wcoPgzReloader
{
public:
    wcoPgzReloader() = delete;

    // Reloads the database of that file into the loaded copy. While
    // deferred, only queues a copy of the path (null queues an empty text).
    // A path that names no loaded database, that the path resolver does not
    // place, or that fails to load changes nothing.
    static void onFileChanged(const char* path);
    // When the value changes: stores it; on leaving deferral, reloads every
    // queued name in arrival order and frees the queue and its storage.
    static void setDeferred(bool deferred);
    static bool isDeferred() { return s_deferred; }
    static const CommonCore::tvVector<CommonCore::tvString>& getPendingFiles() { return s_pendingFiles; }

    // The target (not owned) that performs the reload's operations; null
    // switches reloading off.
    static void s_setTarget(wcoPgzReloadTarget* target) { s_target = target; }
    static wcoPgzReloadTarget* s_getTarget() { return s_target; }

    // The name under which the second copy of fileName loads: fileName when
    // no database has it, else fileName followed by 1, 2, ... False when the
    // target is missing or no free name is found within c_maxCopyNames tries.
    static bool s_findFreeDatabaseName(const char* fileName, CommonCore::tvString& name);
    // More copies of one file than any editor session makes; the bound only
    // keeps a broken registry from looping forever.
    static constexpr int32_t c_maxCopyNames = 10000;

    // Reads the file that the path resolver finds for fileName into a new
    // database registered as databaseName (source path fileName), through
    // the scene graph's database reader. Null when the file is missing,
    // larger than c_maxFileSize, the name is taken or the content does not
    // read; nothing stays registered then. Blocks until read.
    static PSSG::PDatabase* s_readDatabase(const char* fileName, const char* databaseName);
    // The whole-file budget of the file layer: no scene file comes near it.
    static constexpr uint64_t c_maxFileSize = uint64_t(256) << 20;

private:
    static void reload(const char* path);

    static inline bool s_deferred = false;
    static inline CommonCore::tvVector<CommonCore::tvString> s_pendingFiles;
    static inline wcoPgzReloadTarget* s_target = nullptr;
};

} // namespace Tarvel
