// dreTerrainBlendTask.h
// "Render Terrain Blend Task": draws one terrain-blend request of the frame
// (the terrain's blend image for a camera of its own) on the screen's
// context and hands the copy of the drawn target to the requester. The
// drawing grows with the terrain instancing; until then the task takes its
// place in the frame graph and the request's result stays unset.
#pragma once

#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

namespace Tarvel
{
class TV_EXPORT dreRenderTerrainBlendTask : public uthTask
{
public:
    explicit dreRenderTerrainBlendTask(const dreDeferredRenderer::TTerrainBlendParam& request);
    void doWork(uthTaskWorker* worker) override;

    const dreDeferredRenderer::TTerrainBlendParam& getRequest() const { return m_request; }

private:
    dreDeferredRenderer::TTerrainBlendParam m_request;
};

} // namespace Tarvel
