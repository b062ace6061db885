// dreShadowLightSelection.h
// The frame's choice of shadow lights: up to five of the visible lights,
// scored by how close the shadow reference position lies to what they
// light, fill the shadow renderer's slots. A light keeps its slot while it
// keeps being chosen; shadows fade in and out rather than switch, and the
// slots are ordered so that a cascaded light (five splits) comes first.
// One task a frame on a worker; it alone writes the slots while it runs.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"

#include <cstdint>

namespace PSSG
{
class PLightNode;
}

namespace Tarvel
{

class TV_EXPORT dreShadowLightSelectionTask : public uthTask
{
public:
    static constexpr int32_t c_priority = 4;
    static constexpr float c_noScore = 3.4028235e38f;

    // What one frame's selection reads and writes (nothing is owned).
    struct Input
    {
        dreShadowRenderer::SShadowLightSlot* m_slots = nullptr; // five
        CommonCore::tvVector<PSSG::PLightNode*>* m_visibleLights = nullptr;
        CommonCore::tvVector<PSSG::PLightNode*>* m_forcedShadowLights = nullptr;
        float m_referencePosition[4] = {};
        PSSG::PLightNode* m_forcedLight = nullptr;
        int32_t m_maxSlots = 5;
        float m_fadeInStep = 0.0f;
        float m_fadeOutStep = 0.0f;
        uint64_t m_frameStamp = 0;
        bool m_forceAllShadows = false;
        bool m_shadowsDisabled = false;
        bool m_reset = false;
        // Set to 1 when more than one light wants cascades this frame.
        uint8_t* m_multipleCascadedLights = nullptr;
    };

    explicit dreShadowLightSelectionTask(const Input& input);
    void doWork(uthTaskWorker* worker) override;

    // The whole selection, on the calling thread.
    static void s_select(const Input& input);
    // The light's score against the reference position (lower is better;
    // not divided by its influence): the squared distance from the lit
    // cone over its end radius for a perspective shadow, -1 for an
    // orthogonal one. false for a light of any other shadow type.
    static bool s_score(const PSSG::PLightNode& light, const float referencePosition[3], float& score);

private:
    Input m_input;
};

} // namespace Tarvel
