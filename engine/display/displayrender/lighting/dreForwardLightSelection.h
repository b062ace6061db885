// dreForwardLightSelection.h
// The lights of forward-shaded objects: for every node of a render-list
// chunk the task picks, from the frame's visible light parameters, the
// lights that reach the node's bounds and orders them (shadow casters
// first, then by strength at the object) into the node's slots. Tasks of
// one list write disjoint records and only read the light parameters.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/lighting/dreLightParams.h"

#include <cstdint>

namespace PSSG
{
class PLightNode;
class PVisibleRenderNode;
} // namespace PSSG

namespace Tarvel
{
struct PBTreeNodeForRenderList;

// The lights chosen for one forward object.
struct dreLightSelectionData
{
    const dreLightParams** lights = nullptr; // the object's slots
    uint32_t count = 0;
};

// One candidate light of an object.
struct dreForwardLightParamsSortValue
{
    const dreLightParams* light = nullptr;
    float value = 0.0f;
    bool hasShadow = false;
    bool cascaded = false;
    bool directionalKind = false;
};

// The forward limits: lights per object, and how many of them may carry a
// shadow (the slots ordered shadow casters first).
constexpr uint32_t c_dreForwardMaxLights = 12;
constexpr uint32_t c_dreForwardPrimaryLights = 5;

// "dreForwardLightSelectionTask".
class TV_EXPORT dreForwardLightSelectionTask final : public uthTask
{
public:
    dreForwardLightSelectionTask();
    // chunk: the first node of the chunk, its nodes chained by m_right.
    void setInput(const PBTreeNodeForRenderList* chunk, const dreLightParams* lights, uint32_t lightCount,
                  const PSSG::PLightNode* forcedShadowLight);
    // selections: the record of the chunk's first node, one per node after it.
    void setOutput(dreLightSelectionData* selections, uint32_t maxLights, uint32_t primaryCount);
    void doWork(uthTaskWorker* worker) override;

    // Writes the lights of node into slots (the maximum of them at most);
    // the number written.
    uint32_t selectForwardLights(const dreLightParams** slots, const PSSG::PVisibleRenderNode& node) const;

    // The cone from apex along axis (any length), range long, with
    // cosHalfAngle, reaches the box minimum..maximum.
    static bool s_coneIntersectsBox(const PSSG::PVector4& apex, const PSSG::PVector4& axis, float range,
                                    float cosHalfAngle, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum);

private:
    const PBTreeNodeForRenderList* m_chunk = nullptr;
    const dreLightParams* m_lights = nullptr;
    uint32_t m_lightCount = 0;
    const PSSG::PLightNode* m_forcedShadowLight = nullptr;
    dreLightSelectionData* m_selections = nullptr;
    uint32_t m_maxLights = c_dreForwardMaxLights;
    uint32_t m_primaryCount = c_dreForwardPrimaryLights;
};

} // namespace Tarvel
