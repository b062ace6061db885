// dviVideoPlayerManager.h
// The video player manager's per-frame update (decoding and presenting the
// playing videos' frames). Main thread only.
#pragma once

namespace Tarvel
{
class dviVideoPlayerManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dviVideoPlayerManager* s_instance = nullptr;

    virtual ~dviVideoPlayerManager() = default;
    virtual void update() {}
};

} // namespace Tarvel
