// PSSGDX11RenderListDraw.cpp
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"

#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/nodes/PSSGCamera.h"

namespace PSSG
{
namespace
{
// The previous frame's camera in the renderer's camera sets.
constexpr uint32_t c_previousCamera = 10;
} // namespace

PViewData makeViewData(const PCamera& camera)
{
    PViewData view;
    view.m_near = camera.getProjection().m_nearPlane;
    view.m_far = camera.getProjection().m_farPlane;
    view.m_projection = camera.getProjectionMatrix();
    view.m_camera = camera.getWorldMatrix();
    view.m_view = camera.getViewMatrix();
    // One sub-view covers the whole view, so the culling matrix and the drawing matrix below are
    // the same view-projection.
    view.m_subViewCount = 1;
    view.m_subViews[0].m_culling = camera.getViewProjectionMatrix();
    view.m_subViews[0].m_viewProjection = camera.getViewProjectionMatrix();
    return view;
}

PViewRecord makeViewRecord(const PCameraSet& views)
{
    PViewRecord record;
    if (views.m_cameraCount == 0)
        return record;
    record.m_first = makeViewData(views.m_cameras[0]);
    // Index 10 exists only from a count of 11 on. With 11 cameras the second view comes from index
    // 10, with 10 cameras it repeats the first.
    record.m_second =
        views.m_cameraCount > c_previousCamera ? makeViewData(views.m_cameras[c_previousCamera]) : record.m_first;
    return record;
}

// Each command list keeps one state, made on the first call and reused afterwards. While it is
// open a further call gets null, so endRenderList must come before the next begin.
PRenderListState* PDX11CommandList::beginRenderList(const PCameraSet& views, uint64_t passMask)
{
    if (m_renderListState == nullptr)
        m_renderListState = new PRenderListState();
    PRenderListState* state = m_renderListState;
    if (state->m_open)
        return nullptr;
    state->m_view = makeViewRecord(views);
    state->m_passMask = passMask;
    state->m_draw = PDrawContext(this);
    // Must follow the assignment above, which replaces the whole context. The pointer leads into
    // the same heap object.
    state->m_draw.m_view = &state->m_view;
    state->m_draw.m_renderFlags = passMask;
    state->m_open = true;
    return state;
}

void PDX11CommandList::endRenderList(PRenderListState* state)
{
    // Null, another list's state and a second end are ignored.
    if (state == nullptr || state != m_renderListState || !state->m_open)
        return;
    state->m_draw.setPassList(nullptr);
    state->m_draw.m_view = nullptr;
    state->m_open = false;
}

} // namespace PSSG
