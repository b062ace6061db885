// BenchWorldSupport.h
// The start of the engine's world for a benchmark, as the application's
// start-up makes it: the file layer, the scene graph, the main thread, the
// task manager on every logical processor, the level manager and the engine
// service interface. Once per process; nothing is stopped afterwards.
#pragma once

#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/init/PSSGInitialise.h"

namespace BenchWorldSupport
{
// False when the scene graph does not start.
inline bool start()
{
    (void)Tarvel::uioUtilityFileIO::getInstance();
    if (PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
        return false;
    Tarvel::amaRecordMainThread();
    Tarvel::uthTaskManager* manager = Tarvel::uthTaskManager::s_get();
    if (manager != nullptr && manager->getThreadCount() == 0)
        (void)Tarvel::amaInitializeTaskManager(manager, 0, nullptr, nullptr, nullptr, nullptr);
    Tarvel::wgaLevelManager::s_create();
    Tarvel::appTarvelInterface::s_create(nullptr);
    return true;
}
} // namespace BenchWorldSupport
