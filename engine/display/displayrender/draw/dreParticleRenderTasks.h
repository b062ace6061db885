// dreParticleRenderTasks.h
// The frame's particle work on the render side: the geometry spawners that
// build the particles' vertices into the renderer's dynamic-geometry
// buffers, the task that hands a finished buffer to the device, the
// command-list spawners of the opaque and transparent particle passes and
// the two render tasks that play them on the screen's context. The
// geometry generation and the particle passes grow here; until then each
// task takes its place in the frame graph with its name and priority, and
// the frame's ordering holds around it.
#pragma once

#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"

namespace PSSG
{
class PDX11DynamicGeometryBuffer;
}

namespace Tarvel
{
class dreRenderList;

// "dreOpaqueParticlesGeometryTaskSpawner" (list kind 9) or
// "dreParticlesGeometryTaskSpawner" (the transparent kinds); priority 4.
class TV_EXPORT dreParticlesGeometryTaskSpawner : public uthTask
{
public:
    dreParticlesGeometryTaskSpawner(const char* name, const dreRenderList* renderLists, bool opaque,
                                    PSSG::PDX11DynamicGeometryBuffer* geometry, const PSSG::PCamera& camera);
    void doWork(uthTaskWorker* worker) override;

    bool isOpaque() const { return m_opaque; }

private:
    const dreRenderList* m_renderLists;
    bool m_opaque;
    PSSG::PDX11DynamicGeometryBuffer* m_geometry;
    PSSG::PCamera m_camera;
};

// "dreDynamicGeometrySynchroTask": the buffer's geometry goes to the device
// before anything draws from it (affinity 1).
class TV_EXPORT dreParticlesGeometrySynchroTask : public uthTask
{
public:
    explicit dreParticlesGeometrySynchroTask(PSSG::PDX11DynamicGeometryBuffer* geometry);
    void doWork(uthTaskWorker* worker) override;

private:
    PSSG::PDX11DynamicGeometryBuffer* m_geometry;
};

// "dreParticlesOpaqueCommandListTaskSpawner" or
// "dreParticlesCommandListTaskSpawner".
class TV_EXPORT dreParticlesCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreParticlesCommandListTaskSpawner(const char* name, const dreRenderList* renderLists, const dreViewSet* views,
                                       float renderScale, float timeOfDay, bool opaque);
    void doWork(uthTaskWorker* worker) override;

private:
    float m_timeOfDay;
    bool m_opaque;
};

// "dreRenderParticlesOpaqueTask" or "dreRenderParticlesTask" (priority 3,
// affinity 1).
class TV_EXPORT dreRenderParticlesTask : public uthTask
{
public:
    dreRenderParticlesTask(const char* name, const dreViewSet& views, float renderScale, bool opaque);
    void doWork(uthTaskWorker* worker) override;

private:
    dreViewSet m_views;
    float m_renderScale;
    bool m_opaque;
};

} // namespace Tarvel
