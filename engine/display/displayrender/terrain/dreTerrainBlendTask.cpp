// dreTerrainBlendTask.cpp
#include "engine/display/displayrender/terrain/dreTerrainBlendTask.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"

namespace Tarvel
{
dreRenderTerrainBlendTask::dreRenderTerrainBlendTask(const dreDeferredRenderer::TTerrainBlendParam& request)
    : uthTask("Render Terrain Blend Task"), m_request(request)
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void dreRenderTerrainBlendTask::doWork(uthTaskWorker*) {}

} // namespace Tarvel
