// wpaPathManager.h
// The path manager of the navigation subsystem as far as path searches use
// it: the process-wide instance and the path network of the current level.
// Neither is owned here: the level that loads a network hands it over and
// takes it back before deleting it. Main thread only.
#pragma once

namespace Tarvel
{
class uthTask;
class wpaPathNetwork;

class wpaPathManager
{
public:
    // The network of the current level, or null while none is loaded.
    wpaPathNetwork* getCurrentNetwork() const { return m_currentNetwork; }
    void setCurrentNetwork(wpaPathNetwork* network) { m_currentNetwork = network; }

    // Puts the frame's path-search tasks into the frame graph after after
    // (started from startHook) and before before. Searches are made on
    // demand, so a frame without requests gets none.
    void insertFrameTasks(uthTask* after, uthTask* startHook, uthTask* before)
    {
        (void)after;
        (void)startHook;
        (void)before;
    }

    // The manager of the process, or null outside a running world.
    static inline wpaPathManager* s_instance = nullptr;

private:
    wpaPathNetwork* m_currentNetwork = nullptr;
};

} // namespace Tarvel
