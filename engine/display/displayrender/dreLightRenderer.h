// dreLightRenderer.h
// The lighting pass's part in the hot reload of shader databases: reading
// its lighting set-up ("pp_lighting.pgz" resources) again once shader groups
// changed, and its per-frame light lists. The renderer installs its light
// renderer in s_instance; without one nothing is refreshed. Main thread only.
#pragma once

namespace Tarvel
{
class dreProbeCollector;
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
    // The current level's four light channels for the frame.
    void setLightChannels(const float channels[4])
    {
        for (int i = 0; i < 4; ++i)
            m_lightChannels[i] = channels[i];
    }
    const float* getLightChannels() const { return m_lightChannels; }
    // The cubemaps and probe volumes collected for the frame (not owned; the
    // collecting task's, valid for the frame), or null.
    void setFrameProbes(const dreProbeCollector* probes) { m_frameProbes = probes; }
    const dreProbeCollector* getFrameProbes() const { return m_frameProbes; }

    // The light renderer of the render manager (not owned), or null.
    static inline dreLightRenderer* s_instance = nullptr;

private:
    float m_lightChannels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const dreProbeCollector* m_frameProbes = nullptr;
};

} // namespace Tarvel
