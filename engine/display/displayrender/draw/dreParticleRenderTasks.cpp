// dreParticleRenderTasks.cpp
#include "engine/display/displayrender/draw/dreParticleRenderTasks.h"

namespace Tarvel
{
dreParticlesGeometryTaskSpawner::dreParticlesGeometryTaskSpawner(const char* name, const dreRenderList* renderLists,
                                                                 bool opaque,
                                                                 PSSG::PDX11DynamicGeometryBuffer* geometry,
                                                                 const PSSG::PCamera& camera)
    : uthTask(name, 0x317AF7, "Spawn Particle Geometry Tasks"), m_renderLists(renderLists), m_opaque(opaque),
      m_geometry(geometry), m_camera(camera)
{
    setPriority(c_dreSpawnerPriority);
}

void dreParticlesGeometryTaskSpawner::doWork(uthTaskWorker*) {}

dreParticlesGeometrySynchroTask::dreParticlesGeometrySynchroTask(PSSG::PDX11DynamicGeometryBuffer* geometry)
    : uthTask("dreDynamicGeometrySynchroTask"), m_geometry(geometry)
{
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void dreParticlesGeometrySynchroTask::doWork(uthTaskWorker*) {}

dreParticlesCommandListTaskSpawner::dreParticlesCommandListTaskSpawner(const char* name,
                                                                       const dreRenderList* renderLists,
                                                                       const dreViewSet* views, float renderScale,
                                                                       float timeOfDay, bool opaque)
    : dreCommandListTaskSpawner(name, renderLists, views, renderScale), m_timeOfDay(timeOfDay), m_opaque(opaque)
{
}

void dreParticlesCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreRenderParticlesTask::dreRenderParticlesTask(const char* name, const dreViewSet& views, float renderScale,
                                               bool opaque)
    : uthTask(name), m_views(views), m_renderScale(renderScale), m_opaque(opaque)
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void dreRenderParticlesTask::doWork(uthTaskWorker*) {}

} // namespace Tarvel
