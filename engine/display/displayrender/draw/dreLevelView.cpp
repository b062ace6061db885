// dreLevelView.cpp
#include "engine/display/displayrender/draw/dreLevelView.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/draw/dreRenderNodeTree.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// Gathers the render instances of a whole level into a chain and later executes recorded command
// lists into the owner's targets. Collection holds the level lock while it walks the scene, splits
// the instances into a height-sorted list and a plain one, and appends both to the chain after the
// lock is released. Rendering does not touch the level: it binds and clears the targets, then runs
// the set it is given. The recording between the two is the caller's work, so
// collectRenderInstances has to come before the draws are recorded and render after.
PSSG::PCameraNode* levelCameraNode(const wgaLevel* level)
{
    PSSG::PNode* root = level != nullptr ? level->getSceneRoot() : nullptr;
    return root != nullptr ? PSSG::Extra::findCamera(root, true) : nullptr;
}
} // namespace

void dreLevelView::getLevelCamera(PSSG::PCamera& camera) const
{
    // The output is reset first, so each early return below leaves a default camera and not the
    // caller's old values.
    camera = PSSG::PCamera();
    if (m_levelId == 0)
        return;
    wgaLevelLock lock(m_levelId);
    PSSG::PCameraNode* node = levelCameraNode(lock.getLevel());
    if (node == nullptr)
        return;
    // The inverse matrix is refreshed before the camera is built from the node, so that the copy
    // does not start from a stale transform.
    node->updateInverseGlobalMatrix();
    camera = PSSG::PCamera(*node);
}

void dreLevelView::collectRenderInstances(dreRenderNodeTree& chain)
{
    if (m_levelId == 0)
        return;
    // Both lists are local and are filled under the lock, while sorting and appending happen after
    // it, which keeps the time the level is locked short.
    CommonCore::tvVector<PSortZWorldRenderInstance> sorted;
    CommonCore::tvVector<PSSG::PRenderInstance*> plain;
    {
        wgaLevelLock lock(m_levelId);
        wgaLevel* level = lock.getLevel();
        PSSG::PCameraNode* node = levelCameraNode(level);
        // This also covers a missing level, because levelCameraNode returns null for one. The uses
        // of level below therefore need no check of their own.
        if (node == nullptr)
            return;
        node->updateInverseGlobalMatrix();
        // The camera is stored before the occlusion manager is checked. A level without that
        // manager still updates the view's camera but adds nothing to the chain.
        m_camera = PSSG::PCamera(*node);
        wgaOcclusionManager* occlusion = level->getOcclusionManager();
        if (occlusion == nullptr)
            return;
        const dreRenderObjectCollection* groups[] = {&occlusion->getGlobal(), &occlusion->getTransients(),
                                                     &occlusion->getNoOcclusion()};
        for (const dreRenderObjectCollection* group : groups)
        {
            const dreRenderNodeCollection& nodes = group->getRenderNodes();
            const uint32_t count = nodes.getRenderNodeCount();
            for (uint32_t i = 0; i < count; ++i)
            {
                PSSG::PRenderNode* renderNode = nodes.getRenderNode(i);
                if (renderNode == nullptr)
                    continue;
                // The matrix must be brought up to date before its translation is read as the
                // height below.
                renderNode->updateGlobalMatrix();
                if ((renderNode->getNodeMask() & c_skippedNodeMask) != 0)
                    continue;
                // Row 3 holds the translation, so z is the node's world height. A node at (5, 2,
                // 30) gives 30 to each of its instances.
                const float height = renderNode->getGlobalMatrix().m_rows[3].z;
                for (PSSG::PRenderInstance* instance = renderNode->getFirstRenderInstance(); instance != nullptr;
                     instance = instance->getNextInNode())
                {
                    const PSSG::PShaderInstance* shader = instance->getShader();
                    const PSSG::PShaderGroup* shaderGroup = shader != nullptr ? shader->getShaderGroup() : nullptr;
                    if (shaderGroup == nullptr)
                        continue;
                    // The mask combines the passes of the group, so one matching bit is enough: a
                    // group with bits 15 and 31 set goes to the sorted list, one with only bit 15
                    // to the plain list.
                    if ((shaderGroup->getUnionMask() & c_sortedPassMask) != 0)
                        sorted.push_back(PSortZWorldRenderInstance{instance, dreRenderListKeys::z(height)});
                    else
                        plain.push_back(instance);
                }
            }
        }
    }
    // Heights 30, 4 and 12 enter the chain as 4, 12, 30. The sort is not stable, so instances with
    // equal keys may come in either order.
    std::sort(sorted.begin(), sorted.end(),
              [](const PSortZWorldRenderInstance& a, const PSortZWorldRenderInstance& b)
              { return a.m_zKey < b.m_zKey; });
    // Each instance enters once: appending a node's whole tail for each of
    // its instances would draw the later ones several times.
    for (const PSortZWorldRenderInstance& entry : sorted)
        chain.appendRenderInstance(entry.m_renderInstance);
    for (PSSG::PRenderInstance* instance : plain)
        chain.appendRenderInstance(instance);
}

bool dreLevelView::render(PSSG::PRenderContext* context, dreCommandListSet& set)
{
    // A null context and a deferred list both give null here, and both are refused before any
    // state is changed.
    auto* screen = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(context);
    if (screen == nullptr || m_colourTarget == nullptr)
    {
        TV_ERROR_MSG("Level view: %s; nothing drawn.",
                     m_colourTarget == nullptr ? "no colour target is set" : "the context is not the screen's");
        return false;
    }
    // Only slot 0 is filled; the remaining colour slots are null.
    PSSG::PRenderTarget* colours[PSSG::PRenderTargets::c_colourCount] = {m_colourTarget};
    screen->setRenderTargets(m_depthTarget, colours, PSSG::PDepthSelection{});
    PSSG::PRenderRect viewport;
    viewport.m_width = int32_t(m_colourTarget->getWidth());
    viewport.m_height = int32_t(m_colourTarget->getHeight());
    screen->setViewportRect(viewport);
    // The colour has to be set before clear, which uses it. Clearing in turn precedes the set's
    // execution, or it would wipe out what the set drew.
    screen->setClearColor(m_clearColour[0], m_clearColour[1], m_clearColour[2], m_clearColour[3]);
    // Bit 0 colour, bit 1 depth.
    screen->clear(m_depthTarget != nullptr ? 3u : 1u);
    set.execute(screen);
    return true;
}

} // namespace Tarvel
