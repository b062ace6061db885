// dreTerrainBlendTask.h
// "dreRenderTerrainBlendTask": draws, from straight above, the terrain's
// blend weights over one undergrowth zone into a small target of its own
// ("rtTerrainBlend_%d" of the request's index) on the screen's context,
// then starts the copy of that target into the requester's texture, which
// the processor reads once the copy has landed.
#pragma once

#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"

namespace PSSG
{
class PShaderInstance;
class PShaderGroup;
} // namespace PSSG

namespace Tarvel
{
class TV_EXPORT dreRenderTerrainBlendTask : public dreRenderTask
{
public:
    // The pass of the blend node's draw (bit 35).
    static constexpr uint64_t c_blendPassMask = uint64_t(1) << 35;

    explicit dreRenderTerrainBlendTask(const dreDeferredRenderer::TTerrainBlendParam& request);
    // A request the base does not render (no device or targets, not the
    // screen's worker) is answered as a failed copy.
    void doWork(uthTaskWorker* worker) override;
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

    const dreDeferredRenderer::TTerrainBlendParam& getRequest() const { return m_request; }

    // The index of "RingPos" in shader's group (-1 without one). Kept per
    // group: a shader reload gives the blend node a new group whose layout
    // may differ. Called on the screen's thread only.
    static int32_t s_ringPosIndex(const PSSG::PShaderInstance* shader);
    // After a shader reload: the cached index goes (any thread).
    static void s_resetRingPosCache();

private:
    dreDeferredRenderer::TTerrainBlendParam m_request;
    bool m_rendered = false;
};

} // namespace Tarvel
