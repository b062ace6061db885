// aprProfileManager.cpp
#include "engine/appli/aprProfileManager.h"

#include "common/commoncore/tvStringUtil.h"
#include "engine/appli/aprSavedGame.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelState.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <cstring>

namespace Tarvel
{
// ---- Save manager ------------------------------------------------------------------

aprSaveManager::~aprSaveManager()
{
    clearSavedGames();
    delete m_helper;
    m_helper = nullptr;
}

void aprSaveManager::clearSavedGames()
{
    // The vector holds raw owning pointers, so clearing it alone would leak the entries.
    for (aprSavedGame* game : m_savedGames)
        delete game;
    m_savedGames.clear();
}

void aprSaveManager::refreshSavedGames(aprPlayerProfile* profile)
{
    // The storage appends to the list, so without this step each refresh would list the saves
    // twice. Pointers taken earlier from getSavedGames are dead from here on, and without a helper
    // the list stays empty.
    clearSavedGames();
    if (m_helper != nullptr)
        (void)m_helper->enumerateSaveFiles(profile, m_savedGames);
}

namespace
{
// The name of a level's state: the level file's name without extension, and
// "_pre_resources" for the state before the resources.
CommonCore::tvString levelStateName(const wgaLevel& level, bool properState)
{
    // For a file named harbour.lvl this gives "harbour", or "harbour_pre_resources" before the
    // resources. The two names let both phases of one level live in the same database.
    CommonCore::tvString name(level.getFileName());
    CommonCore::tvStringUtil::removeExtension(name);
    if (!properState)
        name += "_pre_resources";
    return name;
}

wgaLevelState* findLevelState(PSSG::PDatabase& database, const char* name)
{
    PSSG::PObject* object = database.link(name);
    // The name may belong to an object of another type; that counts as not found, which keeps the
    // cast valid.
    return object != nullptr && object->isTypeOf(&wgaLevelState::s_element) ? static_cast<wgaLevelState*>(object)
                                                                            : nullptr;
}
} // namespace

int32_t aprSaveManager::storeLevelState(wgaLevel* level, PSSG::PDatabase* database, bool properState)
{
    if (level == nullptr || database == nullptr)
        return 1;
    const CommonCore::tvString name = levelStateName(*level, properState);
    wgaLevelState* state = findLevelState(*database, name.c_str());
    // A state already there is written over, so storing twice does not add a second object.
    if (state == nullptr)
        state = static_cast<wgaLevelState*>(database->createAndAddObject(&wgaLevelState::s_element, name.c_str()));
    if (state == nullptr)
        return 2;
    return state->writeLevelState(level, properState ? 1 : 0) ? 0 : 3;
}

int32_t aprSaveManager::restoreLevelState(wgaLevel* level, PSSG::PDatabase* database, bool properState)
{
    if (level == nullptr || database == nullptr)
        return 1;
    wgaLevelState* state = findLevelState(*database, levelStateName(*level, properState).c_str());
    if (state == nullptr)
        return 2;
    return state->readLevelState(level, properState ? 1 : 0) ? 0 : 3;
}

// ---- Achievement manager ------------------------------------------------------------

bool aprAchievementManager::getNameKey(const char* name, char16_t* buffer, uint32_t size) const
{
    if (name == nullptr || buffer == nullptr || size == 0)
        return false;
    // A larger buffer is not used beyond this size, while a smaller one shortens the key further.
    if (size > c_nameKeySize)
        size = c_nameKeySize;
    static constexpr const char c_prefix[] = "#SERVICECONFIG_ACH_";
    static constexpr const char c_suffix[] = "_NAME";
    uint32_t length = 0;
    auto append = [&](char c, bool upper)
    {
        // The + 1 keeps one unit back for the terminator, so with size 129 the length stops at 128
        // and later characters are dropped. The uint8_t cast stops a negative char from widening
        // to 0xFFxx. Only a to z change case.
        if (length + 1 < size)
            buffer[length++] = char16_t(uint8_t(upper && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    };
    for (const char* p = c_prefix; *p != 0; ++p)
        append(*p, false);
    for (const char* p = name; *p != 0; ++p)
        append(*p, true);
    for (const char* p = c_suffix; *p != 0; ++p)
        append(*p, false);
    // The name "first_win" ends as "#SERVICECONFIG_ACH_FIRST_WIN_NAME". Prefix and suffix take 19
    // and 5 units, so a name of up to 104 characters fits uncut in the full size. A cut key still
    // counts as success.
    buffer[length] = 0;
    return true;
}
} // namespace Tarvel
