// wgaAnimationLoader.h
// The animation loader: knows every loaded database that holds animation
// sets, registers the animation-set and lip-sync files with the start-up's
// resource contexts, and keeps the streamed entries of the sets associated
// with the animations of the databases loaded now. A streamed entry names its
// animation by a link text "file#animation" and is filled only while that
// file's database is loaded; before such a database goes away the gameplay
// library detaches the controllers that play its animations.
//
// Locks: the loader's lock guards only its list of sets. Every walk copies
// the list under it and then takes the databases' own locks one database at
// a time, never the loader's lock meanwhile; where both are held (a reload,
// the database hooks) the database's lock is taken first.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvResourceHandler.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <cstdint>

namespace PSSG
{
class PAnimationSet;
class PCriticalSectionSemaphore;
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
// One loaded database that holds at least one animation set.
struct wgaAnimSet
{
    uint32_t m_databaseId = 0;
    // The database's first set.
    PSSG::PAnimationSet* m_animSet = nullptr;
    // The database's name without its extension.
    CommonCore::tvString m_name;
};

// Loads each registered file at once into a growing resource context of the
// given name (the editor's way of seeing new files without a restart): the
// context id is the caller's and names the newest context afterwards. Loads
// nothing outside the editor and skips files that are loaded already.
class wgaSynchronousLoadingProxy : public CommonCore::tvResourceHandler
{
public:
    wgaSynchronousLoadingProxy(const char* contextName, uint32_t* contextId)
        : m_contextName(contextName), m_contextId(contextId)
    {
    }
    void registerResource(CommonCore::tvFileNameRef name) override;

private:
    const char* m_contextName;
    uint32_t* m_contextId;
};

class TV_EXPORT wgaAnimationLoader : public wgaEngineEventListener
{
public:
    // The loader of the process, or null before s_create and after s_destroy.
    static inline wgaAnimationLoader* s_instance = nullptr;
    static void s_create();
    static void s_destroy();

    // Unloads the editor contexts the refresh made.
    ~wgaAnimationLoader() override;

    // ---- Start-up registration --------------------------------------------------
    // Every ".kas" file the path resolver lists, each once, in listed order.
    void registerAnimSetFiles(CommonCore::tvResourceHandler& handler);
    // The same for "_lipsync.kan".
    void registerLipsyncFiles(CommonCore::tvResourceHandler& handler);

    // ---- The list of sets (database hooks) ------------------------------------
    // Appends the database's entry; nothing for a database without a set.
    void addAnimSetDatabase(PSSG::PDatabase* database);
    // Removes the first entry of the database, when it has a set.
    void removeAnimSetDatabase(PSSG::PDatabase* database);
    // The set of the first entry named name (no extension), case-sensitive;
    // null when none.
    PSSG::PAnimationSet* findAnimSetByName(const char* name);
    // The set of the first entry whose database is called name.
    PSSG::PAnimationSet* findAnimSetByDatabaseName(const char* name);
    // A copy of the list (tests and diagnostics).
    CommonCore::tvVector<wgaAnimSet> getAnimSets();

    // ---- The gameplay library's animation operations ----------------------------
    // Every controller of database playing a streamed entry of its set goes
    // back to the set's default animation. Nothing for null.
    void detachStreamedControllers(PSSG::PDatabase* database);
    // For every controller of database playing a streamed entry, detaches
    // the controllers of database from the database that holds the entry's
    // animation. Nothing for null.
    void detachStreamedAnimations(PSSG::PDatabase* database);
    // Re-resolves every streamed entry of every listed set from the
    // databases loaded now, on a worker ("UpdateAnimationStreamAssociationsTask");
    // blocks the caller until it ran.
    void updateStreamAssociations();
    // After the database of that name has loaded: every empty entry of every
    // listed set that names one of its animations takes it.
    void associateStreamedAnimations(const char* databaseName);
    // For a dialog file "dlg_<name>.pgz": the animation part of the entry
    // <name> of the set whose database is called databaseName. Null for null
    // or empty arguments, a dialog name of fewer than eight characters, no
    // such set or entry.
    const char* getDialogAnimationName(const char* databaseName, const char* dialogFileName);
    // The link text of the entry animationName of the set whose database is
    // called databaseName; null when either is missing or the entry has none.
    const char* getAnimationResource(const char* databaseName, const char* animationName);
    // The entry animationName of the set setName: false when either is
    // missing. A streamed entry registers its file with handler: the link
    // text before its '#' (the whole text when the only '#' is the first
    // character, or there is none).
    bool registerStreamedAnimation(CommonCore::tvResourceHandler& handler, const char* setName,
                                   const char* animationName);

    // ---- Editor -------------------------------------------------------------------
    // Refreshes the path resolver, then loads every animation-set file into
    // the "animset editor" context and what that left into "anim editor".
    // Loads nothing outside the editor.
    static void s_refreshResources();
    // Reloads the animation-set file of that loaded database in place.
    static void s_refreshAnimSet(const char* databaseName);
    // Files starting with name and ending with ".kas", "lipsync.kan"; dialog
    // files "dlg_*.pgz". out is resized and filled; unchanged when none.
    static void s_findAnimSets(const char* name, CommonCore::tvVector<CommonCore::tvString>& out);
    static void s_findAnimLipsync(const char* name, CommonCore::tvVector<CommonCore::tvString>& out);
    static void s_findDialogs(CommonCore::tvVector<CommonCore::tvString>& out);

    // Replaces the database called databaseName by a fresh load of its file.
    // A file without a set is unloaded again and the old database stays
    // loaded, renamed "oldDatabase".
    void reloadAnimSet(const char* databaseName);
    // The work of updateStreamAssociations, on the calling thread.
    void refreshAllAnimSets();

    uint32_t getAnimSetEditorContextId() const { return m_animSetEditorContextId; }
    uint32_t getAnimEditorContextId() const { return m_animEditorContextId; }

private:
    wgaAnimationLoader();

    PSSG::PCriticalSectionSemaphore* m_lock = nullptr;
    CommonCore::tvVector<wgaAnimSet> m_animSets;
    uint32_t m_animSetEditorContextId = 0;
    uint32_t m_animEditorContextId = 0;
};

} // namespace Tarvel
