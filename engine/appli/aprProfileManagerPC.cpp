// aprProfileManagerPC.cpp
#include "engine/appli/aprProfileManagerPC.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tviProfileAPI.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "game/gamecore/gcoGameInterface.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// Connects the player profile, statistics and achievement services to the store that the
// environment holds. Store access goes through aprGetStoreProfile at the moment of each call, and
// without a store the call gives a default or does nothing. The statistics and achievement
// managers are chosen once, at creation, by createForStore, so the environment must exist by then
// for a store variant to be picked. The profile manager is one class for every store and keeps one
// reference to the active profile.
constexpr const char* c_profileSource = "Appli\\AppliProfiles\\aprProfileManagerPC";
constexpr const char* c_statsSource = "Appli\\AppliProfiles\\aprStatsManagerPC";
constexpr const char* c_achievementSource = "Appli\\AppliProfiles\\aprAchievementManagerPC";

// The name of an achievement identifier in a table ended by a null name; null
// when absent.
const char* achievementName(const CommonCore::tvEnumDesc<int32_t>* table, int32_t identifier)
{
    if (table == nullptr)
        return nullptr;
    // The first match wins if a value occurs twice. The table carries no length, so the null name
    // at its end is what stops the loop.
    for (; table->m_name != nullptr; ++table)
        if (table->m_value == identifier)
            return table->m_name;
    return nullptr;
}

// The variant of the environment's store type at this moment becomes the
// process's manager.
template <typename Base, typename NoStore, typename Steam, typename Other>
Base* createForStore()
{
    // The type is read only here; if it changes later, the manager already made stays in place. A
    // missing environment counts as no store, and so does a type that matches neither case below.
    const int32_t storeType =
        amaEnvironment::s_instance != nullptr ? amaEnvironment::s_instance->getStoreType() : int32_t(AMA_STORE_NONE);
    Base* manager = nullptr;
    if (storeType == AMA_STORE_STEAM)
        manager = new Steam();
    else if (storeType == AMA_STORE_OTHER)
        manager = new Other();
    else
        manager = new NoStore();
    // Only the pointer is replaced: an earlier manager is not deleted here, so its creator must
    // have dealt with it first.
    Base::s_instance = manager;
    return manager;
}
} // namespace

tviProfileAPI* aprGetStoreProfile()
{
    return amaEnvironment::s_instance != nullptr ? amaEnvironment::s_instance->getProfile() : nullptr;
}

// ---- Player profile ---------------------------------------------------------------------

void* aprPlayerProfilePC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_profileSource); }
// Pairs with TV_ALLOC above. The base class's release reaches this operator because the destructor
// is virtual, so the block goes back to the allocator it came from.
void aprPlayerProfilePC::operator delete(void* block) noexcept { TV_FREE(block); }

const char16_t* aprPlayerProfilePC::getUserName()
{
    tviProfileAPI* store = aprGetStoreProfile();
    // The fallback name covers two cases: no store at all, and a store that returns null for the
    // name.
    const char16_t* name = store != nullptr ? store->getUserName() : nullptr;
    return name != nullptr ? name : u"PC User";
}

bool aprPlayerProfilePC::isStoreReady(int32_t first, int32_t second, int32_t third)
{
    tviProfileAPI* store = aprGetStoreProfile();
    // With no store there is nothing to wait for, so the answer is ready.
    return store != nullptr ? store->hasStarted(first, second, third) : true;
}

void aprPlayerProfilePC::noteStoreValues(int32_t first, int32_t second, int32_t third)
{
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->noteValues(first, second, third);
}

// ---- Profile manager --------------------------------------------------------------------

void* aprProfileManagerPC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_profileSource); }
void aprProfileManagerPC::operator delete(void* block) noexcept { TV_FREE(block); }

aprProfileManagerPC* aprProfileManagerPC::s_create()
{
    auto* manager = new aprProfileManagerPC();
    s_instance = manager;
    return manager;
}

aprProfileManagerPC::~aprProfileManagerPC()
{
    // This gives up the manager's reference only; a profile that others still count lives on after
    // the manager.
    if (m_activeProfile != nullptr)
        m_activeProfile->release();
    m_activeProfile = nullptr;
}

bool aprProfileManagerPC::createActiveProfile()
{
    aprPlayerProfile* profile = new aprPlayerProfilePC();
    // The class's operator new is noexcept, so a null block from it makes the new expression null
    // instead of throwing. The previous profile then stays active.
    if (profile == nullptr)
        return false;
    // The creator's reference is the manager's.
    aprPlayerProfile* previous = m_activeProfile;
    // The member is switched before the old profile is released, so it never points at a profile
    // that the release has destroyed. Callers of getActiveProfile hold no reference and must not
    // keep the old pointer past this call.
    m_activeProfile = profile;
    if (previous != nullptr)
        previous->release();
    return true;
}

int32_t aprProfileManagerPC::getStoreUserValue(int32_t first, int32_t second)
{
    tviProfileAPI* store = aprGetStoreProfile();
    return store != nullptr ? store->getUserValue(first, second) : aprProfileManager::getStoreUserValue(first, second);
}

void aprProfileManagerPC::update(const wcoClock& clock)
{
    aprProfileManager::update(clock);
    if (m_notifyAchievements)
    {
        // The PC's achievement managers have nothing to do on this notice.
        m_notifyAchievements = false;
    }
}

// ---- Statistics -------------------------------------------------------------------------

void* aprStatsManagerPC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_statsSource); }
void aprStatsManagerPC::operator delete(void* block) noexcept { TV_FREE(block); }

aprStatsManager* aprStatsManagerPC::s_create()
{
    return createForStore<aprStatsManager, aprStatsManagerPC, aprStatsManagerPIS, aprStatsManagerPIM>();
}

void aprStatsManagerPIS::sendTelemetry(int32_t event, int32_t first, int32_t second)
{
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->sendTelemetryEvent(event, first, second, 0);
}

void aprStatsManagerPIS::s_buildUsageRecord(int32_t controllerType, const char* languageCode, int32_t displayMode,
                                            int32_t videoMemoryMB, int32_t record[4])
{
    // Controllers by family: keyboard and mouse 0, the Xbox family 1, the
    // PlayStation family 2.
    switch (controllerType)
    {
    case 1:
    case 3:
    case 5:
        record[0] = 1;
        break;
    case 2:
    case 4:
    case 6:
        record[0] = 2;
        break;
    default:
        record[0] = 0;
        break;
    }
    static constexpr const char* c_languages[] = {"eng", "fra", "ger", "spa", "ita", "ptb", "chn", "pol", "rus"};
    // 9 is one past the last table index and means that no language matched; a null code keeps it
    // too, as the loop then never runs.
    record[1] = 9;
    // Comparing the terminator as well makes the match exact: "ger" gives 2, while "germ" differs
    // at the fourth byte and stays at 9. Case matters.
    for (int32_t index = 0; index < 9 && languageCode != nullptr; ++index)
        // Four bytes: the code and its terminator.
        if (std::strncmp(languageCode, c_languages[index], 4) == 0)
        {
            record[1] = index;
            break;
        }
    // Mode 1 stays 1, modes 2 and 3 both become 2, and any other mode becomes 0.
    record[2] = displayMode == 1 ? 1 : (displayMode == 2 || displayMode == 3 ? 2 : 0);
    record[3] = videoMemoryMB;
}

void aprStatsManagerPIS::sendUsageRecord()
{
    tviProfileAPI* store = aprGetStoreProfile();
    if (store == nullptr)
        return;
    const int32_t controller =
        gumGuiManager::s_instance != nullptr ? gumGuiManager::s_instance->getControllerType() : 0;
    const char* language = amaEnvironment::s_instance != nullptr ? amaEnvironment::s_instance->getTextLanguage() : "";
    int32_t mode = 0;
    int32_t videoMemory = 0;
    // Without a current window the display mode and the video memory are both reported as 0.
    if (const FWWindow* window = FWWindow::getCurrent())
    {
        mode = window->getDisplaySettings().m_mode;
        videoMemory = window->getDisplaySettings().m_videoMemoryMB;
    }
    int32_t record[4] = {};
    s_buildUsageRecord(controller, language, mode, videoMemory, record);
    store->setUsageRecord(record);
}

void aprStatsManagerPIM::update(const wcoClock& clock)
{
    tviProfileAPI* store = aprGetStoreProfile();
    // While stopped or without a store the due time is left alone too.
    if (!m_running || store == nullptr)
        return;
    wcoClockState frame;
    clock.getState(frame);
    // startStats sets the due time to 0, so the first update with a game time above 0 stores at
    // once.
    if (frame.gameTime > m_nextStoreTime)
    {
        // The next due time counts from this frame and not from the missed one, so a long gap
        // leads to one store and not to a burst of them.
        m_nextStoreTime = frame.gameTime + c_storeInterval;
        store->storeStatistics(&frame, 0, 0);
    }
    if (store->updateStatisticsState(m_statisticsState))
    {
        // The count is the divisor below, so a store that reports no achievements sends no
        // completion event.
        const uint32_t count = store->getAchievementCount();
        if (count != 0)
        {
            // The product is formed in 64 bits so that it cannot wrap, and the division rounds
            // down: 7 of 30 gives 700 / 30 = 23. Only a full set reaches 100.
            const uint32_t percent = uint32_t(uint64_t(store->getUnlockedAchievementCount()) * 100 / count);
            store->sendTelemetryEvent(c_completionEvent, int32_t(percent), 0, 0);
        }
    }
}

void aprStatsManagerPIM::startStats()
{
    m_running = true;
    m_nextStoreTime = 0.0;
}

// Ends the periodic work in update only; the event methods below do not look at m_running and
// still send.
void aprStatsManagerPIM::stopStats() { m_running = false; }

// The three events use consecutive telemetry numbers starting at c_firstEvent, so changing that
// constant moves all of them.
void aprStatsManagerPIM::onEvent0(int32_t value)
{
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->sendTelemetryEvent(c_firstEvent, value, 0, 0);
}

void aprStatsManagerPIM::onEvent1(int32_t value)
{
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->sendTelemetryEvent(c_firstEvent + 1, value, 0, 0);
}

void aprStatsManagerPIM::onEvent2(int32_t value)
{
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->sendTelemetryEvent(c_firstEvent + 2, value, 0, 0);
}

// ---- Achievements -----------------------------------------------------------------------

void* aprAchievementManagerPC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_achievementSource); }
void aprAchievementManagerPC::operator delete(void* block) noexcept { TV_FREE(block); }

aprAchievementManager* aprAchievementManagerPC::s_create()
{
    return createForStore<aprAchievementManager, aprAchievementManagerPC, aprAchievementManagerPIS,
                          aprAchievementManagerPIM>();
}

bool aprAchievementManagerPIS::startAchievements(int32_t first, int32_t second, int32_t third)
{
    // The store's own result is not passed on: the start, and with it initialise, reports success
    // with or without a store.
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->startAchievements(first, second, third);
    return true;
}

void aprAchievementManagerPIS::update(const wcoClock&)
{
    // Store callbacks are run from here, so they depend on this manager being updated regularly.
    if (tviProfileAPI* store = aprGetStoreProfile())
        store->runCallbacks();
}

void aprAchievementManagerPIS::unlock(int32_t identifier)
{
    tviProfileAPI* store = aprGetStoreProfile();
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    // The name table belongs to the game, so both the engine and its game interface must exist
    // before an identifier can be turned into a name.
    gcoGameInterface* game = engine != nullptr ? engine->getGameInterface() : nullptr;
    if (store == nullptr || game == nullptr)
        return;
    // An identifier missing from the table is skipped silently, and the store's answer is dropped,
    // so the caller learns nothing of a failed unlock.
    if (const char* name = achievementName(game->getAchievementTable(), identifier))
        (void)store->unlockAchievement(name, 0.0);
}

void aprAchievementManagerPIM::unlock(int32_t identifier)
{
    tviProfileAPI* store = aprGetStoreProfile();
    if (store == nullptr)
        return;
    // This variant looks names up in its own static table, so it works without a game interface,
    // and it passes c_unlockProgress where the other variant passes 0.0.
    if (const char* name = achievementName(s_nameTable, identifier))
        (void)store->unlockAchievement(name, c_unlockProgress);
}
} // namespace Tarvel
