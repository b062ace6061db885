// PSSGDX11RenderListDraw.h
// The drawing of sorted render-list entries on a command list: the render
// state that beginRenderList opens (a draw context over the list with the
// view record of the frame's cameras and the passes to draw), which the
// caller's instance drawer draws through, copying each entry's per-node
// value into it first.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/render/PSSGEngineConstants.h"

#include <cstdint>

namespace PSSG
{
class PCamera;
struct PCameraSet;

struct TV_EXPORT PRenderListState
{
    PDrawContext m_draw;
    PViewRecord m_view;
    uint64_t m_passMask = 0;
    bool m_open = false;

    // The per-node value of a render-list entry: its squared camera
    // distance over its node's squared scale.
    void setNodeValue(float distanceRatio) { m_draw.m_lodDistanceSquared = distanceRatio; }
};

// A camera as one view of a view record: its depth range, projection,
// world and view matrices, and itself as the one sub-view.
TV_EXPORT PViewData makeViewData(const PCamera& camera);
// The set's first camera, and as second view the previous frame's camera
// (index 10) when the set holds it, else the first again. Identities for an
// empty set.
TV_EXPORT PViewRecord makeViewRecord(const PCameraSet& views);

} // namespace PSSG
