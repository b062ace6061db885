// wedStatsManager.h
// The editor statistics manager as far as the frame drives it: the per-level
// statistics taken at the end of each frame's animation, on the main thread.
#pragma once

namespace Tarvel
{
class wgaLevel;

class wedStatsManager
{
public:
    // The manager of the process (not owned), or null.
    static inline wedStatsManager* s_instance = nullptr;

    virtual ~wedStatsManager() = default;
    virtual bool initialise() { return true; }
    // level may be null.
    virtual void updateLevelStats(wgaLevel*) {}
};

} // namespace Tarvel
