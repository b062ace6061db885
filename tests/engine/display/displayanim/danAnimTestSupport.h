// danAnimTestSupport.h
// What the animation tests share: a clock that stands where the test puts
// it, and the recording gameplay library loaded through the game manager
// (events reach its game interface; see tests/plugins/RecordingGame).
#pragma once

#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "platform/win32/plLibrary.h"
#include "plugins/RecordingGame.h"
#include "scenegraph/animation/PSSGTimeController.h"

namespace danTest
{
// A clock that stands where the test puts it.
class FixedClock final : public PSSG::PTimeController
{
public:
    FixedClock(PSSG::PDatabase* database, const char* name) : PSSG::PTimeController(database, name) {}
    float evaluateTime() const override { return m_time; }
    float m_time = 0.0f;
};

// Loads the recording gameplay library; its log, or null. Unload it with
// unloadRecordingGame once the level that uses it is gone.
inline RecordingGameLog* loadRecordingGame()
{
    Tarvel::wgaGameManagerPC* manager = Tarvel::wgaGameManagerPC::s_create();
    Platform::plSetLibraryFolder(OMBRAL_TEST_PLUGIN_FOLDER);
    manager->changeDLLConfiguration(1, 1);
    manager->setEngineInterface(Tarvel::appTarvelInterface::s_getInstance());
    manager->loadGameServerDLL();
    return static_cast<RecordingGameLog*>(manager->getGameData());
}

inline void unloadRecordingGame()
{
    Tarvel::wgaGameManagerPC::s_destroy();
    Platform::plSetLibraryFolder(nullptr);
}
} // namespace danTest
