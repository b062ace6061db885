// smaSoundManager.cpp
#include "engine/sound/smaSoundManager.h"

#include "common/utilitythreading/uthTask.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"

namespace Tarvel
{
namespace
{
// Marks the decoder's start or end of streaming for the frame; the decoding
// itself runs on the decoder's own thread.
class smaOggDecodingTask : public uthTask
{
public:
    smaOggDecodingTask(const char* name, const uthTask* follows) : uthTask(name)
    {
        setPriority(UTH_PRIORITY_HIGHEST);
        // The affinity is read once here, so follows must have its final affinity before this task
        // is made.
        setAffinity(follows->getAffinity());
    }
    void doWork(uthTaskWorker*) override {}
};

// Hangs a new task behind follows as its successor. With a null follows no task is made, so either
// end of the decoding can be left out.
void addAfter(const char* name, uthTask* follows)
{
    if (follows != nullptr)
        follows->addSuccessor(new smaOggDecodingTask(name, follows));
}
} // namespace

void smaSoundManager::addOggDecodingTasks(uthTask* startAfter, uthTask* stopAfter)
{
    addAfter("sfmOggStartDecodingTask", startAfter);
    addAfter("sfmOggStopDecodingTask", stopAfter);
}

// Copies both distances into the manager, so the getters keep the old values until this is called
// again.
void smaSoundManager::applyListenerSettings()
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    m_listenerDistance = settings != nullptr ? settings->m_listener.m_distance : 0.0f;
    m_zoneDetectionDistance = settings != nullptr ? settings->m_listener.m_zoneDetectionDistance : 0.0f;
}

// Reads the settings library at each call, so the result can differ from the distance that
// applyListenerSettings stored earlier.
float smaSoundManager::s_getSettingsListenerDistance()
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    return settings != nullptr ? settings->m_listener.m_distance : 0.0f;
}

} // namespace Tarvel
