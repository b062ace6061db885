// dreLightRenderer.h
// The lighting pass's part in the hot reload of shader databases: reading
// its lighting set-up ("pp_lighting.pgz" resources) again once shader groups
// changed, and its per-frame light lists. The renderer installs its light
// renderer in s_instance; without one nothing is refreshed. Main thread only.
#pragma once

namespace Tarvel
{
class wgaLevel;

class dreLightRenderer
{
public:
    virtual ~dreLightRenderer() = default;

    virtual void refresh() = 0;
    // Empties the per-frame light lists before a frame renders.
    virtual void resetFrameLights() {}
    // Takes the lights of level for the frame.
    virtual void updateLights(wgaLevel*) {}

    // The light renderer of the render manager (not owned), or null.
    static inline dreLightRenderer* s_instance = nullptr;
};

} // namespace Tarvel
