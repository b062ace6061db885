// aprProfileManager.cpp
#include "engine/appli/aprProfileManager.h"

#include "engine/appli/aprSavedGame.h"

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
    for (aprSavedGame* game : m_savedGames)
        delete game;
    m_savedGames.clear();
}

void aprSaveManager::refreshSavedGames(aprPlayerProfile* profile)
{
    clearSavedGames();
    if (m_helper != nullptr)
        (void)m_helper->enumerateSaveFiles(profile, m_savedGames);
}

// ---- Achievement manager ------------------------------------------------------------

bool aprAchievementManager::getNameKey(const char* name, char16_t* buffer, uint32_t size) const
{
    if (name == nullptr || buffer == nullptr || size == 0)
        return false;
    if (size > c_nameKeySize)
        size = c_nameKeySize;
    static constexpr const char c_prefix[] = "#SERVICECONFIG_ACH_";
    static constexpr const char c_suffix[] = "_NAME";
    uint32_t length = 0;
    auto append = [&](char c, bool upper)
    {
        if (length + 1 < size)
            buffer[length++] = char16_t(uint8_t(upper && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    };
    for (const char* p = c_prefix; *p != 0; ++p)
        append(*p, false);
    for (const char* p = name; *p != 0; ++p)
        append(*p, true);
    for (const char* p = c_suffix; *p != 0; ++p)
        append(*p, false);
    buffer[length] = 0;
    return true;
}
} // namespace Tarvel
