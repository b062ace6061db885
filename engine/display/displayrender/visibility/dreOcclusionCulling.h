// dreOcclusionCulling.h
// The camera-side culling helpers that the zones' octree walks use: the
// slab between the camera and its near plane (a box that meets it holds
// the camera's eye side, so it is visible whatever its projection), the
// reprojection of the previous frame's downscaled depth into the
// occlusion buffer, and the conservative occlusion test of a box against
// that buffer. The box test and the near box are pure readers of their
// inputs: culling tasks call them on any thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PLightNode;
class PNode;
class PRenderContext;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreDeferredRenderer;
struct dreDebugVisibilityPath;
class dreRenderList;
class dreRenderNodeCollection;
class dreRenderObjectCollection;
class uthTask;
class wgaOcclusionManager;

// An oriented box: minimum..maximum in its own space, placed in the world
// by an affine matrix (rows 0 to 2 the axes, row 3 the position).
struct dreCameraNearBox
{
    PSSG::PVector4 m_minimum;
    PSSG::PVector4 m_maximum;
    PSSG::PMatrix4 m_placement = PSSG::PMatrix4::identity();
};

// Reversed depth of a buffer of texels: 1 is the near plane, 0 the far
// plane, and 0 also marks a texel without information (larger is nearer).
// Texel (0, 0) is the top-left of the screen; rows follow each other
// m_rowPitch floats apart (0: m_width). Owned by the caller.
struct dreOcclusionBuffer
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    const float* m_depths = nullptr;
    uint32_t m_rowPitch = 0;

    uint32_t pitch() const { return m_rowPitch != 0 ? m_rowPitch : m_width; }
    float at(uint32_t x, uint32_t y) const { return m_depths[y * pitch() + x]; }
};

class TV_EXPORT dreOcclusionCulling
{
public:
    // The texels of level 0 of a 32-bit float texture (a read-back copy or
    // the occlusion buffer), rows at the level's pitch. Null depths for a
    // null texture, another format or data too short: such a buffer
    // occludes nothing.
    static dreOcclusionBuffer viewTexture(const PSSG::PTexture* texture);
    // The same texels for writing when the rows follow each other without
    // a gap, else null.
    static float* writableTexels(PSSG::PTexture* texture);

    // The texel value below which the hole fill counts a texel as empty,
    // from the camera the buffer is reprojected to.
    static float emptyThreshold(const PSSG::PCamera& current);

    // Rebuilds the occlusion buffer (occlusion, width x height floats, row
    // by row) for the camera current: cleared to 0, then, when source is
    // not null, source (rendered with previous, of the same size) is
    // scattered into it and its small holes are filled (work: the same
    // size, the fill's intermediate). Without a source nothing will be
    // occluded. The caller skips this altogether while the culling camera
    // is a frozen capture, so that the buffer keeps its last contents.
    static void reproject(const dreOcclusionBuffer* source, const PSSG::PCamera& previous, const PSSG::PCamera& current,
                          float* occlusion, float* work, uint32_t width, uint32_t height);
    // The same on textures, the reprojection task's body once the renderer
    // has handed over its read-back (null for none) and that copy's camera:
    // occlusion and work are float textures of one size without row gaps.
    // False, with nothing written, when occlusion or work is not such a
    // texture; true otherwise (occlusion all 0 when source is null or of
    // another size).
    static bool reproject(const PSSG::PTexture* source, const PSSG::PCamera& previous, const PSSG::PCamera& current,
                          PSSG::PTexture* occlusion, PSSG::PTexture* work);
    // The scatter alone: every texel of source taken through previous to
    // current, the largest value per destination texel kept one float
    // step toward 0. occlusion must hold source's size and start cleared.
    static void scatter(const dreOcclusionBuffer& source, const PSSG::PCamera& previous, const PSSG::PCamera& current,
                        float* occlusion);
    // The fill alone: holes of up to two texels across in occlusion are
    // given the farthest value of their neighbours above threshold, where
    // the filled neighbourhood is solid; work receives the intermediate.
    static void fillHoles(float* occlusion, float* work, uint32_t width, uint32_t height, float threshold);

    // True when the box minimum..maximum, taken through clip (the
    // view-projection from the box's space, row vectors, depth -w..w),
    // is certainly hidden behind occlusion; false when it is visible or
    // the test cannot decide. A null buffer answers false.
    static bool isBoxOccluded(const PSSG::PMatrix4& clip, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                              const dreOcclusionBuffer* occlusion);

    // The slab from the camera to its near plane, as wide and high as the
    // near plane's rectangle.
    static dreCameraNearBox makeCameraNearBox(const PSSG::PCamera& camera);
    // Whether the near box and the box minimum..maximum placed by placement
    // overlap (touching counts).
    static bool intersectsCameraNearBox(const dreCameraNearBox& nearBox, const PSSG::PVector4& minimum,
                                        const PSSG::PVector4& maximum, const PSSG::PMatrix4& placement);

    // ---- The frame's visibility tasks ----------------------------------------
    // Zone collection and occlusion culling between start and zonesFinished
    // ("visibleZonesCollectFinished"); answers the first task of the
    // visibility part (the zones task, or hlodBarrier when culling is off).
    uthTask* addZoneAndOcclusionTasks(uthTask* start, uthTask* hlodBarrier, uthTask* zonesFinished,
                                      dreDeferredRenderer* renderer, PSSG::PRenderContext* context,
                                      CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                      CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths,
                                      PSSG::PDatabase* database, wgaOcclusionManager* occlusion,
                                      const PSSG::PCamera& camera, bool renderTransient, bool culling,
                                      bool uploadOcclusionBuffer, bool capturedCamera);
    // The visible-object collection into lists between startAfter and
    // finishBefore.
    void addCollectVisibleObjectsTasks(uthTask* startAfter, uthTask* finishBefore, dreRenderList& lists,
                                       CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                       const dreRenderNodeCollection* global, uint32_t chunkSize,
                                       const PSSG::PCamera& camera, uint64_t extraPassBits);
    // The light, cubemap and light-probe-volume collection: each made task
    // waits for start, and finish (when not null) waits for it.
    uthTask* addCollectVisibleLightsTask(uthTask* start, uthTask* finish,
                                         CommonCore::tvVector<PSSG::PLightNode*>& visibleLights,
                                         const CommonCore::tvVector<PSSG::PLightNode*>& addedLights,
                                         const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                         const PSSG::PCamera& camera, uint64_t frameCounter, bool directLights,
                                         bool bakedLights, const float* channelFactors, uint32_t channelCount,
                                         float screenArea, float minDistance);
    uthTask* addCollectVisibleCubemapsTask(uthTask* start, CommonCore::tvVector<PSSG::PNode*>& visibleCubemaps,
                                           const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                           const PSSG::PCamera& camera);
    uthTask* addCollectVisibleLightProbeVolumesTask(
        uthTask* start, CommonCore::tvVector<PSSG::PNode*>& visibleVolumes,
        const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera);
};

} // namespace Tarvel
