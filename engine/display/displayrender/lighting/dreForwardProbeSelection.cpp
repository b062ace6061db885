// dreForwardProbeSelection.cpp
#include "engine/display/displayrender/lighting/dreForwardProbeSelection.h"

#include "common/commoncore/tvVector.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// The point inside the node's local bounds once brought into its local
// space, bounds included.
bool pointInsideNode(const PSSG::PNode& node, const PSSG::PVector4& point)
{
    // Bringing the point into the node's space keeps the test axis-aligned, so a rotated or scaled
    // node needs no case of its own.
    const PSSG::PVector4 p = PSSG::PMatrix4::affineInverse(node.getGlobalMatrix()).transformPoint(point);
    const PSSG::PVector4& lo = node.getBoundsMin();
    const PSSG::PVector4& hi = node.getBoundsMax();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// A cubemap answers through its own isPointInside; other nodes are tested against their local
// bounds.
bool pointInside(const PSSG::PNode& node, const PSSG::PVector4& point)
{
    if (node.isTypeOf(&dnoCubemap::s_element))
        return static_cast<const dnoCubemap&>(node).isPointInside(point);
    return pointInsideNode(node, point);
}

// The selection of one batch. Object: the candidate type; Value: its sort
// value; Slot: the output record with its object array in Member.
template <typename Object, typename Value, typename Params, typename Slot, typename Member, typename Order>
void selectBatch(const PBTreeNodeForRenderList* items, PSSG::PNode* const* candidates, const Params* params,
                 uint32_t candidateCount, Slot* output, int32_t maxPerObject, bool pointMode,
                 const PSSG::PElement& type, Member member, Object* Value::*object, Order order)
{
    if (output == nullptr)
        return;
    // A negative limit must become 0 before it turns unsigned: -1 converted directly would be
    // 4294967295 and would no longer bound the writes below.
    const uint32_t limit = maxPerObject > 0 ? uint32_t(maxPerObject) : 0;
    // If either array is null the items are still walked, so each record in use gets a count of 0
    // and keeps no stale one.
    const uint32_t count = candidates != nullptr && params != nullptr ? candidateCount : 0;
    uint32_t slot = 0;
    for (const PBTreeNodeForRenderList* item = items; item != nullptr; item = item->m_right)
    {
        const PSSG::PVisibleRenderNode* node =
            item->m_renderInstance != nullptr ? item->m_renderInstance->getRenderNode() : nullptr;
        if (node == nullptr)
            continue;
        // The index advances only past the node test, which keeps the records packed: of three
        // items whose second has no node, the first and third take slots 0 and 1. The output needs
        // room for one record per item with a node.
        Slot& record = output[slot++];
        PSSG::Extra::POrientedBox box{};
        PSSG::PVector4 point{0.0f, 0.0f, 0.0f, 1.0f};
        if (pointMode)
        {
            // The item's place in the world: the translation of its world
            // matrix (a particle system is drawn about its node's origin).
            const PSSG::PVector4& t = node->getGlobalMatrix().m_rows[3];
            point = PSSG::PVector4{t.x, t.y, t.z, 1.0f};
        }
        else
            PSSG::Extra::transformBoundingBox(&box, node->getBoundsMin(), node->getBoundsMax(),
                                              node->getGlobalMatrix());
        // Freed after each item, as the selection of one item is short.
        CommonCore::tvVector<Value> kept;
        for (uint32_t j = 0; j < count; ++j)
        {
            PSSG::PNode* candidate = candidates[j];
            // Unsuitable candidates are passed over in place, so j goes on matching a candidate
            // with its own parameter record.
            if (candidate == nullptr || !candidate->isTypeOf(&type))
                continue;
            // Box mode reads the bounds from the parameter record, while point mode asks the node
            // itself.
            const bool keep =
                pointMode ? pointInside(*candidate, point) : PSSG::Extra::orientedBoxesOverlap(params[j].bounds, box);
            if (keep)
            {
                // The cast holds because both callers pass the element of the same class they name
                // as Object.
                auto* found = static_cast<Object*>(candidate);
                kept.push_back(Value{found, found->getPriority(), params[j].weight});
            }
        }
        // The whole kept set is sorted before the cut, so the limit drops the lowest ranked. The
        // sort is not stable: candidates equal in priority and weight may come out in either
        // order.
        std::sort(kept.begin(), kept.end(), order);
        // With 9 kept and a limit of 6, 6 are written. A record without an array gets 0, so its
        // count never covers objects that were not stored.
        const uint32_t written = record.*member != nullptr ? std::min(kept.size(), limit) : 0;
        for (uint32_t i = 0; i < written; ++i)
            (record.*member)[i] = kept[i].*object;
        record.count = written;
    }
}
} // namespace

dreForwardCubemapSelectionTask::dreForwardCubemapSelectionTask()
    : dreForwardProbeSelectionTaskBase("dreForwardCubemapSelectionTask", "Forward Cubemap Selection Task")
{
}

void dreForwardCubemapSelectionTask::doWork(uthTaskWorker*)
{
    // Only the object and sort value types are named; the rest is deduced. The two member pointers
    // tell the shared routine which array to fill and which field to copy from.
    selectBatch<dnoCubemap, dreCubemapSelectionSortValue>(
        m_items, m_candidates, m_params, m_candidateCount, m_output, m_maxPerObject, m_pointMode, dnoCubemap::s_element,
        &dreCubemapSelectionData::cubemaps, &dreCubemapSelectionSortValue::cubemap, dreCubemapSortOrder);
}

dreForwardLightProbeVolumeSelectionTask::dreForwardLightProbeVolumeSelectionTask()
    : dreForwardProbeSelectionTaskBase("dreForwardLightProbeVolumeSelectionTask",
                                       "Forward LightProbeVolume Selection Task")
{
}

void dreForwardLightProbeVolumeSelectionTask::doWork(uthTaskWorker*)
{
    // At equal priority this order puts the larger weight first: weights 2 and 5 come out as 5, 2,
    // where the cubemap order gives 2, 5.
    selectBatch<dnoLightProbeVolume, dreLightProbeVolumeSelectionSortValue>(
        m_items, m_candidates, m_params, m_candidateCount, m_output, m_maxPerObject, m_pointMode,
        dnoLightProbeVolume::s_element, &dreLightProbeVolumeSelectionData::volumes,
        &dreLightProbeVolumeSelectionSortValue::volume, dreLightProbeVolumeSortOrder);
}

} // namespace Tarvel
