// dreFrameRenderStatistics.h
// What the frame's render tasks drew, pass by pass: each task resets its
// render context's draw statistics, draws, and adds them into its pass's
// record here. The passes are the statistics passes of the command-list
// tasks; the eighth record exists but no pass counts into it. Written by
// the render tasks one after the other under the render-context lock.
#pragma once

#include "scenegraph/render/PSSGRenderContext.h"

#include <cstdint>

namespace Tarvel
{
struct dreFrameRenderStatistics
{
    enum Pass : int32_t
    {
        PASS_GBUFFER = 0,
        PASS_SHADOW = 1,
        PASS_FORWARD_OPAQUE_LIT = 2,
        PASS_FORWARD_OPAQUE_UNLIT = 3,
        PASS_FORWARD_ALPHA_LIT = 4,
        PASS_FORWARD_ALPHA_UNLIT = 5,
        PASS_ALPHA_LDR = 6,
        PASS_NOT_RECORDED = 7,
        PASS_COUNT = 8,
    };

    // Adds statistics into pass's record; pass 7 and a pass outside 0..7
    // add nothing.
    void add(int32_t pass, const PSSG::PRenderStatistics& statistics)
    {
        if (pass >= 0 && pass < PASS_NOT_RECORDED)
            m_passes[pass].add(statistics);
    }
    // What context drew since its statistics were last reset.
    void add(int32_t pass, const PSSG::PRenderContext& context) { add(pass, context.getStatistics()); }
    // Every record back to zero (the start of a frame).
    void reset()
    {
        for (PSSG::PRenderStatistics& record : m_passes)
            record = PSSG::PRenderStatistics();
    }

    PSSG::PRenderStatistics m_passes[PASS_COUNT];
};

} // namespace Tarvel
