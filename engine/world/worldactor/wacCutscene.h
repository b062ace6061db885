// wacCutscene.h
// A cutscene of the gameplay library's cutscene system, kept in a scene-graph
// database of its own (element "Cutscene"): the engine object gives it a
// name and a place, and carries the gameplay library's cutscene object (the
// game cutscene), which it creates, loads, saves and destroys through the
// game interface; the gameplay library holds it through tviCutscene. On disk
// a cutscene database is a compressed binary ".pgz" beside its XML ".ptxt"
// twin. Main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/utility/uan/tviCutscene.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class TV_EXPORT wacCutscene : public PSSG::PObject, public tviCutscene
{
public:
    // The base name of new cutscene databases, and their source path.
    static constexpr const char* c_defaultName = "cutscene";
    static constexpr const char* c_newFolder = "temp";
    static constexpr const char* c_binaryExtension = ".pgz";
    static constexpr const char* c_textExtension = ".ptxt";

    wacCutscene(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    // The game cutscene is destroyed through the game interface.
    ~wacCutscene() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The operation after the object's: the game cutscene (null for none).
    virtual void getGameCutscene(void*& gameCutscene) const { gameCutscene = m_gameCutscene; }

    // ---- tviCutscene -----------------------------------------------------------
    // The object's own renaming stays reachable beside the cutscene's name.
    using PSSG::PObject::setName;
    void getHandle(void*& handle) const override { handle = const_cast<wacCutscene*>(this); }
    const CommonCore::tvString& getNameString() const override { return m_name; }
    void setName(const CommonCore::tvString& name) override { m_name = name; }
    bool save(const char* path) override;

    // The name as the editor's "CutsceneName" reads and writes it.
    const char* getCutsceneName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    void setCutsceneName(const char* name) { m_name = name != nullptr ? name : ""; }
    void* getGameCutscene() const { return m_gameCutscene; }

    // The editor's save: the cutscene takes the file name of path (without
    // extension) as its name, the database becomes "<name>.pgz" in the
    // path's folder (lower case, '/' separators), and it is written there
    // compressed as binary, then as "<name>.ptxt" in XML. True for an empty
    // path (nothing written) and when both files were written.
    bool saveCompressedDatabase(const char* path);

    // A new cutscene database ("cutscene", or name, made unique among the
    // loaded databases; source path "temp") holding a cutscene with its game
    // cutscene: its id, or 0 with *result (may be null) set to the failure:
    // 17 for a name too long, 13 when the cutscene cannot be made, 15
    // without the gameplay library's cinematic interface or game cutscene
    // (the database made stays). Ids and codes share no range, so a failure
    // never passes for a database.
    static uint32_t s_createNewCutscene(const char* name, PSSG::PResult* result = nullptr);
    // Loads the file of path into a new resource context "cutscene"
    // (*contextId); *databaseId is the loaded database. False for an empty
    // path or when loading or the lookup fails.
    static bool s_loadDatabase(const char* path, uint32_t* contextId, uint32_t* databaseId);
    // The loaded database named name with the extension ".pgz"; false when
    // it is not loaded (nothing is loaded here).
    static bool s_findDatabase(const char* name, uint32_t* databaseId);
    // Tells the gameplay library's cinematic interface about the (first)
    // cutscene of database, which takes the database's file name without
    // extension as its name.
    static void s_announceCutscenes(PSSG::PDatabase* database);

    // The object's attributes, then an optional "GAMECUTSCENE" (15 without
    // the gameplay library, 6 without its "Type").
    PSSG::PResult load(PSSG::PParser& parser);
    // 15 when a game cutscene is carried but the gameplay library is gone.
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "Cutscene" (parent "XXX"), and the gameplay library's
    // sub-element "GAMECUTSCENE" ("Type": the game cutscene's class).
    static PSSG::PElement s_element;
    static PSSG::PElement s_gameElement;
    // Registers both with the cutscene's loading.
    static void s_registerElementTypes();

private:
    CommonCore::tvString m_name;
    void* m_gameCutscene = nullptr;
};

} // namespace Tarvel
