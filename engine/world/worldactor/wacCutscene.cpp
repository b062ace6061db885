// wacCutscene.cpp
#include "engine/world/worldactor/wacCutscene.h"

#include "common/commoncore/tvFileName.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstring>

namespace Tarvel
{
namespace
{
using PSSG::PResult;

// Joins a cutscene object in a scene database to its counterpart in the gameplay library, and
// creates, loads, finds and saves the databases that hold such objects. A new cutscene gets its
// counterpart at once from the cinematic interface; one read from a file gets it in load, and
// s_announceCutscenes later presents the pair to that interface. Saving to a path renames the
// cutscene and its database after the file, then writes a compressed file and a text twin.
// s_findDatabase relies on that naming, since it searches for the name with the binary extension.
int32_t s_typeIndex = 0;
PSSG::PAttributeDefinition s_gameAttributes[] = {
    {"Type", &s_typeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Longest database name, terminator included.
constexpr size_t c_maxDatabaseName = 256;
// Names tried before a new cutscene database gives up.
constexpr uint32_t c_nameAttempts = 100000;

// Accepts a null game, so callers can pass the result of wacGame::s_get() straight in and test
// only the interface they get back.
pciCinematicInterface* cinematics(gcoGameInterface* game)
{
    return game != nullptr ? game->getCinematicInterface() : nullptr;
}

// The last component of path ('/' or '\' separators).
const char* fileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    // The result points into path itself, which lets saveCompressedDatabase use the distance
    // between the two as the folder's length.
    return last != nullptr ? last + 1 : path;
}

// text without what follows its last '.'.
CommonCore::tvString withoutExtension(const char* text)
{
    // Only the last dot counts: "intro.part1.xml" gives "intro.part1", and a text without a dot is
    // kept whole.
    const char* dot = std::strrchr(text, '.');
    return dot != nullptr ? CommonCore::tvString(text, uint32_t(dot - text)) : CommonCore::tvString(text);
}
} // namespace

PSSG::PElement wacCutscene::s_element("Cutscene", &PSSG::PObject::s_create<wacCutscene>, &PSSG::PObject::s_element,
                                      nullptr, 0, 0);
// Has no create function, since it only wraps the game data inside a cutscene's element and never
// becomes an object.
PSSG::PElement wacCutscene::s_gameElement("GAMECUTSCENE", nullptr, nullptr, s_gameAttributes, 1, 0);

void wacCutscene::s_registerElementTypes()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(s_gameElement);
    (void)PSSG::PObjectSerialization::registerMembers<wacCutscene>(&s_element);
}

wacCutscene::~wacCutscene()
{
    // The counterpart belongs to this object but was made by the gameplay library, so it is
    // destroyed through the game interface and not with delete.
    gcoGameInterface* game = wacGame::s_get();
    if (game != nullptr && m_gameCutscene != nullptr)
        wacGame::destroyGameObject(game, m_gameCutscene);
    m_gameCutscene = nullptr;
}

const PSSG::PElement* wacCutscene::getElement() const { return &s_element; }

bool wacCutscene::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

bool wacCutscene::save(const char* path)
{
    // Writing to a path is reserved for the editor; any other application type gets false and
    // nothing is changed.
    if (wcoPlatform::getApplicationType() != CommonCore::tvApplicationType_Editor)
        return false;
    return saveCompressedDatabase(path);
}

// ---- Files ---------------------------------------------------------------------------

PResult wacCutscene::load(PSSG::PParser& parser)
{
    PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    // Covers two exits: a failed base load returns its error, and a cutscene without a game
    // sub-element is finished here and is valid without a counterpart.
    if (result != PSSG::PE_RESULT_NO_ERROR || parser.getCurrentElement() != &s_gameElement)
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
    gcoGameInterface* game = wacGame::s_get();
    if (game == nullptr)
        return PSSG::PE_RESULT_DLL_NOT_LOADED;
    const char* className = PSSG::getTextAttribute(parser, s_typeIndex);
    if (className == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // Only the class name is passed, not this object; the cinematic interface learns which
    // cutscene the counterpart belongs to in s_announceCutscenes.
    m_gameCutscene = wacGame::createGameCutscene(game, className);
    if (!parser.nextElement(true))
        return PSSG::readFailure(parser);
    if (m_gameCutscene != nullptr)
    {
        wgaGameParser reader(&parser, wgaGameParser::c_reading);
        wacGame::exchangeGameObject(game, m_gameCutscene, reader);
    }
    // From inside "GAMECUTSCENE" past its end, then to the cutscene's end.
    result = PSSG::leaveRestOfElement(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PResult wacCutscene::save(PSSG::PParser& parser)
{
    PResult result = PSSG::PObjectSerialization::saveBase(*this, parser);
    // A cutscene without a counterpart is written without the sub-element, matching the early exit
    // in load.
    if (result != PSSG::PE_RESULT_NO_ERROR || m_gameCutscene == nullptr)
        return result;
    gcoGameInterface* game = wacGame::s_get();
    if (game == nullptr)
        return PSSG::PE_RESULT_DLL_NOT_LOADED;
    const char* className = wacGame::getTypeName(game, m_gameCutscene);
    result = parser.beginElement(&s_gameElement);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result =
            parser.writeAttribute(s_typeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, className != nullptr ? className : "");
    // The data and the closing of the element follow only when the opening and its attribute
    // succeeded, so the first error is the one returned.
    if (result == PSSG::PE_RESULT_NO_ERROR)
    {
        wgaGameParser writer(&parser, wgaGameParser::c_writing);
        wacGame::exchangeGameObject(game, m_gameCutscene, writer);
        result = parser.endElement(&s_gameElement);
    }
    return result;
}

bool wacCutscene::saveCompressedDatabase(const char* path)
{
    // An empty path counts as nothing to do and succeeds, before the database is even looked at.
    if (path == nullptr || path[0] == 0)
        return true;
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return false;
    const char* file = fileNameOf(path);
    // The name is taken over before any file is written, so it stays changed when a later step
    // fails. For "Data\Cut\Intro.xml" it is "Intro", with its case kept, while the 9 characters
    // before it become the folder "data/cut/".
    m_name = withoutExtension(file);
    // The folder: lower case, '/' separators, up to its last '/'.
    CommonCore::tvString folder(path, uint32_t(file - path));
    // The buffer can be null for a path without a folder, hence the test in the loop. Only the
    // letters A to Z are lowered; other characters stay as they are.
    char* text = folder.getBuffer();
    for (uint32_t i = 0; text != nullptr && text[i] != 0; ++i)
    {
        if (text[i] == '\\')
            text[i] = '/';
        else if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = char(text[i] - 'A' + 'a');
    }
    CommonCore::tvString binaryName = m_name;
    binaryName += c_binaryExtension;
    CommonCore::tvString textName = m_name;
    textName += c_textExtension;
    // If the name is already taken, the source path is left as it was; the files are written in
    // either case.
    if (PSSG::PLinkResolver::changeDatabaseName(database, binaryName.c_str()) !=
        PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
        (void)database->setSourcePath(folder.c_str() != nullptr ? folder.c_str() : "");
    // The files go into the folder without its final separator.
    const CommonCore::tvString directory(folder.c_str() != nullptr ? folder.c_str() : "",
                                         folder.len() != 0 ? folder.len() - 1 : 0);
    // For the folder "data/cut/" this is "data/cut". Without a folder it is an empty text, and the
    // length test above keeps the subtraction from going below zero.
    const char* target = directory.c_str() != nullptr ? directory.c_str() : "";
    // The text twin is only written once the compressed file is.
    if (WorldExtra::saveDatabaseCompressed(database, true, binaryName.c_str(), target) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    if (WorldExtra::saveDatabase(database, false, textName.c_str(), target) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    (void)uprPathResolver::refresh();
    return true;
}

// ---- Cutscene databases ------------------------------------------------------------------

uint32_t wacCutscene::s_createNewCutscene(const char* name, PResult* result)
{
    PResult ignored = PSSG::PE_RESULT_NO_ERROR;
    // Binding to a local when the caller passes no result lets every step below report its status
    // without a null test.
    PResult& status = result != nullptr ? *result : ignored;
    status = PSSG::PE_RESULT_NO_ERROR;
    const char* base = name != nullptr && name[0] != 0 ? name : c_defaultName;
    char databaseName[c_maxDatabaseName];
    status = PSSG::PLinkResolver::makeUniqueDatabaseName(databaseName, base, sizeof(databaseName), c_nameAttempts);
    if (status != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(databaseName, c_newFolder, &status);
    if (id == 0 || status != PSSG::PE_RESULT_NO_ERROR)
    {
        // An id of 0 can come with a status that still says no error, so one is set here;
        // otherwise the caller would get 0 with a success code.
        if (status == PSSG::PE_RESULT_NO_ERROR)
            status = PSSG::PE_RESULT_OUT_OF_MEMORY;
        return 0;
    }
    // The lock lasts until the function returns, so the object is created, added and given its
    // counterpart under one write lock.
    PSSG::PDatabaseWriteLock lock(id, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
    {
        status = PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        return 0;
    }
    PSSG::PObject* object = database->createObject(&s_element, base, nullptr);
    // An object whose name is missing is treated like a failed allocation. Deleting a null pointer
    // does nothing, so both cases share the branch.
    if (object == nullptr || object->getName() == nullptr)
    {
        delete object;
        status = PSSG::PE_RESULT_OUT_OF_MEMORY;
        return 0;
    }
    // Until this succeeds the object belongs to this function and has to be deleted on failure;
    // afterwards the database holds it, so the later exit does not delete it.
    status = database->addObject(object);
    if (status != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return 0;
    }
    auto* cutscene = static_cast<wacCutscene*>(object);
    cutscene->setCutsceneName(base);
    pciCinematicInterface* cinematic = cinematics(wacGame::s_get());
    // A missing game, a missing cinematic interface and a refused creation all end as null here
    // and are reported with the same error.
    cutscene->m_gameCutscene = cinematic != nullptr ? cinematic->createCutscene(cutscene) : nullptr;
    if (cutscene->m_gameCutscene == nullptr)
    {
        status = PSSG::PE_RESULT_DLL_NOT_LOADED;
        return 0;
    }
    // Comes last, so a database whose cutscene got no counterpart is never marked as loaded by
    // this function.
    database->markLoaded();
    return id;
}

bool wacCutscene::s_loadDatabase(const char* path, uint32_t* contextId, uint32_t* databaseId)
{
    if (path == nullptr || path[0] == 0 || contextId == nullptr || databaseId == nullptr)
        return false;
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    *contextId = resources.createContext(c_defaultName);
    // Only the file name is used; the folder part of path plays no role in the request or in the
    // lookup by the same name below.
    const CommonCore::tvFileName file(fileNameOf(path));
    {
        // The block ends the context lock before the load starts, so the lock is not held during
        // the wait.
        urmResourceManager::ContextLock context(resources, *contextId);
        if (context.get() == nullptr ||
            context.get()->addResource(CommonCore::tvFileNameRef(file)) != PSSG::PE_RESULT_NO_ERROR)
            return false;
    }
    uthAsyncResult* loading = resources.loadContext(*contextId, UIO_PRIORITY_HIGH, true, false);
    if (loading == nullptr)
        return false;
    // Blocks the calling thread until the load has ended. The result must be read before release,
    // after which the object may no longer be used.
    loading->wait();
    const bool loaded = loading->getResult() == 0;
    loading->release();
    if (!loaded)
        return false;
    // databaseId is written only on success, while contextId is set before the first step that can
    // fail, so after a failed load it still names the context made here.
    uint32_t id = 0;
    if (resources.getDatabase(id, file.c_str()) != PSSG::PE_RESULT_NO_ERROR || id == 0)
        return false;
    *databaseId = id;
    return true;
}

bool wacCutscene::s_findDatabase(const char* name, uint32_t* databaseId)
{
    if (name == nullptr || databaseId == nullptr)
        return false;
    // Any extension is replaced, so "Intro" and "Intro.xml" lead to the same database, under the
    // name that saveCompressedDatabase gives it.
    CommonCore::tvString fileName = withoutExtension(name);
    fileName += c_binaryExtension;
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(fileName.c_str());
    if (id == 0)
        return false;
    *databaseId = id;
    return true;
}

void wacCutscene::s_announceCutscenes(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    wacCutscene* first = nullptr;
    // The walk visits every listed cutscene, and the test keeps the first; any others are neither
    // renamed nor announced.
    PSSG::forEachListed<wacCutscene>(database, &s_element,
                                     [&first](wacCutscene* cutscene)
                                     {
                                         if (first == nullptr)
                                             first = cutscene;
                                     });
    if (first == nullptr)
        return;
    const char* name = database->getName() != nullptr ? database->getName() : "";
    // The database's file name replaces the stored object name, so a file renamed on disk brings
    // its new name along. This happens before the announcement, so the interface sees the final
    // name.
    first->setName(withoutExtension(fileNameOf(name)));
    if (pciCinematicInterface* cinematic = cinematics(wacGame::s_get()))
        cinematic->onCutsceneLoaded(first->m_gameCutscene, first);
}

} // namespace Tarvel
