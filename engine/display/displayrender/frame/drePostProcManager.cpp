// drePostProcManager.cpp
#include "engine/display/displayrender/frame/drePostProcManager.h"

#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevelProperties.h"

#include <algorithm>
#include <cstring>

namespace Tarvel
{

int32_t drePostProcManager::init() { return 0; }

// The post-process's own files come with its passes.
void drePostProcManager::bindResources(urmResourceContext*) {}

void drePostProcManager::onResourcesLoaded() {}

void drePostProcManager::initOnMainThread(PSSG::PRenderInterface*) {}

void drePostProcManager::update(const wcoClock&) {}

void drePostProcManager::releaseResources() {}

void drePostProcManager::createResources(PSSG::PRenderInterface*) {}

void drePostProcManager::updateFromNightDay(const dreNightDayManager*) {}

void drePostProcManager::onEngineEvent(const tviEvent&) {}

void drePostProcManager::updateGUI(const wcoClock&) {}

// ---- The frame's passes -------------------------------------------------------------

void drePostProcManager::renderCameraMotion(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::downscaleDepth(PSSG::PRenderContext*, float) {}

void drePostProcManager::renderSSAO(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::prepareLighting(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::renderFog(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::tonemap(PSSG::PRenderContext*, const dreViewSet&, float, dreRenderTargetManager*) {}

void drePostProcManager::renderPostProcessChain(PSSG::PRenderContext*, dreRenderTargetManager*, const dreViewSet&,
                                                float, bool, float, bool, bool)
{
}

void drePostProcManager::gatherFrameSources(const wgaLevelProperties*, const PSSG::PVector4&, PSSG::PDatabase*,
                                            PSSG::PRenderContext*)
{
}

void drePostProcManager::computeFogVectors(const PSSG::PVector4&, bool, float vectors[5][4]) const
{
    for (uint32_t v = 0; v < 5; ++v)
        for (uint32_t i = 0; i < 4; ++i)
            vectors[v][i] = 0.0f;
}

uint32_t drePostProcManager::s_debugIndexOfMode(int32_t mode)
{
    switch (mode)
    {
    case 2:
        return 1;
    case 15:
        return 2;
    case 16:
        return 3;
    case 27:
        return 4;
    case 22:
    case 23:
        return 5;
    case 19:
        return 6;
    case 21:
        return 7;
    case 24:
        return 8;
    case 25:
        return 9;
    case 18:
        return 10;
    default:
        return 0;
    }
}

void drePostProcManager::setVisualizeDebug(int32_t mode, int32_t)
{
    m_visualizeDebug = mode;
    if (dreShaderDebugPass* pass = dreShaderDebugPass::s_instance)
        pass->setDebugMode(s_debugIndexOfMode(mode));
}

void drePostProcManager::s_collectZones(PSSG::PDatabase* database, const PSSG::PVector4& point,
                                        CommonCore::tvVector<wgaUberPostProcessZoneComponent*>& out)
{
    out.clear();
    if (database == nullptr)
        return;
    PSSG::forEachListed<wgaUberPostProcessZoneComponent>(
        database, &wgaUberPostProcessZoneComponent::s_element,
        [&](wgaUberPostProcessZoneComponent* zone)
        {
            const wacEntity* entity = zone->getEntity();
            const PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
            if (zone->isDisabled() || root == nullptr || !root->isTypeOf(&dnoShape::s_element))
                return;
            if (static_cast<const dnoShape*>(root)->containsPoint(point))
                out.push_back(zone);
        });
    std::stable_sort(out.begin(), out.end(),
                     [](const wgaUberPostProcessZoneComponent* a, const wgaUberPostProcessZoneComponent* b)
                     { return a->getPriority() > b->getPriority(); });
}

} // namespace Tarvel
