// wpaPathManager.h
// The path manager of the navigation subsystem as far as path searches use
// it: the process-wide instance and the path network of the current level.
// Neither is owned here: the level that loads a network hands it over and
// takes it back before deleting it. Main thread only.
#pragma once

namespace Tarvel
{
class wpaPathNetwork;

class wpaPathManager
{
public:
    // The network of the current level, or null while none is loaded.
    wpaPathNetwork* getCurrentNetwork() const { return m_currentNetwork; }
    void setCurrentNetwork(wpaPathNetwork* network) { m_currentNetwork = network; }

    // The manager of the process, or null outside a running world.
    static inline wpaPathManager* s_instance = nullptr;

private:
    wpaPathNetwork* m_currentNetwork = nullptr;
};

} // namespace Tarvel
