// dreShadowCasterCollector.cpp
// The shadow-caster collection of the frame and its entry points on the
// occlusion-culling object.
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/visibility/dreCullingBatchSplit.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/display/displayrender/visibility/dreVisibleObjectCollection.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>
#include <cmath>

namespace Tarvel
{
namespace
{
// The camera's far plane is cut here for the volumes: a farther one only
// loses precision.
constexpr float c_maxVolumeFar = 300000.0f;
// The LOD selection measures to the nearest box point with this node bit.
constexpr uint32_t c_nearestPointBit = 1u << 15;

// Points and directions share this type, so the caller decides which one a value is: direction()
// ignores the translation row of a matrix, project() applies it and divides by w.
struct V3
{
    float x, y, z;
};
V3 sub(const V3& a, const V3& b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 add(const V3& a, const V3& b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 scale(const V3& a, float s) { return V3{a.x * s, a.y * s, a.z * s}; }
float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero-length input comes back as the zero vector instead of dividing by zero.
V3 unit(const V3& a)
{
    const float length = std::sqrt(dot(a, a));
    return length > 0.0f ? scale(a, 1.0f / length) : V3{0.0f, 0.0f, 0.0f};
}
V3 of(const PSSG::PVector4& v) { return V3{v.x, v.y, v.z}; }
// d goes into w with the sign of dot(n, p) for a point p on the plane, so the side test for a
// point q is dot(n, q) - w, not plus w.
PSSG::PVector4 plane(const V3& n, float d) { return PSSG::PVector4{n.x, n.y, n.z, d}; }
// A direction (w = 0) times the upper 3 x 3 of m.
V3 direction(const PSSG::PMatrix4& m, const V3& v)
{
    // Vectors are rows multiplied from the left: each component scales one matrix row, and row 3,
    // the translation, is left out.
    const PSSG::PVector4* r = m.m_rows;
    return V3{v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
              v.x * r[0].z + v.y * r[1].z + v.z * r[2].z};
}
// The point (x, y, z, 1) through the full matrix, divided by w.
V3 project(const PSSG::PMatrix4& m, float x, float y, float z)
{
    const PSSG::PVector4* r = m.m_rows;
    const float w = x * r[0].w + y * r[1].w + z * r[2].w + r[3].w;
    // A w of exactly zero gives the factor 0, so the result is the origin rather than an infinity.
    const float inv = w != 0.0f ? 1.0f / w : 0.0f;
    return V3{(x * r[0].x + y * r[1].x + z * r[2].x + r[3].x) * inv,
              (x * r[0].y + y * r[1].y + z * r[2].y + r[3].y) * inv,
              (x * r[0].z + y * r[1].z + z * r[2].z + r[3].z) * inv};
}

// The frustum's faces by corner (bit 0: x = +1, bit 1: y = +1, bit 2: z = +1
// in device coordinates) and its edges as (corner, corner, face, face).
constexpr uint32_t c_faces[6][3] = {{0, 2, 3}, {4, 5, 7}, {0, 1, 5}, {2, 3, 6}, {0, 2, 4}, {1, 3, 7}};
// The last two numbers of an entry index c_faces and must name the two faces that share the edge,
// because the silhouette search compares their flags. The first entry joins corners 0 and 1, which
// differ only in x, and lies on face 0 (z = -1) and face 2 (y = -1).
constexpr uint32_t c_edges[12][4] = {{0, 1, 0, 2}, {0, 2, 0, 4}, {2, 3, 0, 3}, {1, 3, 0, 5},
                                     {0, 4, 2, 4}, {1, 5, 2, 5}, {4, 5, 2, 1}, {2, 6, 3, 4},
                                     {4, 6, 4, 1}, {3, 7, 3, 5}, {6, 7, 3, 1}, {5, 7, 1, 5}};

// The plane through a face, its normal turned away from the centroid.
PSSG::PVector4 facePlane(const V3& p0, const V3& p1, const V3& p2, const V3& centroid)
{
    // The winding of the three corners does not matter, since the next test settles the sign of
    // the normal.
    V3 n = unit(cross(sub(p1, p0), sub(p2, p0)));
    // A positive value puts the centroid on the normal's side, so the normal points inward and is
    // flipped. Afterwards points inside the frustum give negative distances to each face.
    if (dot(n, centroid) - dot(n, p0) > 0.0f)
        n = scale(n, -1.0f);
    // d is taken after the possible flip; computed earlier it would carry the wrong sign for a
    // flipped normal.
    return plane(n, dot(n, p0));
}

// A silhouette plane's normal turned so that the edge's midpoint lies on
// its outer side of the centroid.
V3 awayFrom(const V3& n, const V3& midpoint, const V3& centroid)
{
    // The centroid lies inside the frustum, so the direction from it to the edge's midpoint points
    // outward. This makes the order of the cross product's operands irrelevant to the callers.
    return dot(n, sub(midpoint, centroid)) >= 0.0f ? n : scale(n, -1.0f);
}

bool seenBy(const PSSG::PRenderNode& node, const PSSG::PMatrix4& viewProjection)
{
    // With row vectors the node's matrix comes first: local box to world, then world to the view's
    // clip space. The box can therefore be tested with its untransformed bounds.
    const PSSG::PMatrix4 clip = PSSG::multiplyMatrices(node.getGlobalMatrix(), viewProjection);
    return PSSG::Extra::tvFrustum::testTransformedBox(node.getBoundsMin(), node.getBoundsMax(), clip);
}
} // namespace

// ---- dreShadowCasterCollector ---------------------------------------------------------------

void dreShadowCasterCollector::appendShadowCandidates(const dreRenderObjectCollection& set, uint32_t a, uint32_t b)
{
    const dreRenderNodeCollection& list = set.getShadowRenderNodes();
    // One word serves the whole call. With a = 0xFFF and b = 0 it is 0x000FFF: each view has to
    // test the node and none knows it visible yet.
    const dreCullingShadowFlags flags = s_flags(a, b);
    for (uint32_t i = 0; i < list.getRenderNodeCount(); ++i)
    {
        // Both vectors grow together, so index i of one belongs to index i of the other; the jobs
        // later rely on this by offsetting both pointers equally.
        m_nodes.push_back(list.getRenderNode(i));
        m_flags.push_back(flags);
    }
}

bool dreShadowCasterCollector::s_isShadowCaster(const PSSG::PRenderInstance* instance)
{
    const PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
    const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
    return group != nullptr && (group->getUnionMask() & c_shadowCasterPassMask) != 0;
}

bool dreShadowCasterCollector::s_isRenderNodeShadowCaster(const PSSG::PRenderNode* node)
{
    if (node == nullptr || (node->getNodeMask() & PSSG::PLODRenderNode::c_maskNoShadow) != 0)
        return false;
    // The node's own instances are tried first, and the first caster among them ends the search
    // before the levels are walked.
    for (const PSSG::PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
        if (s_isShadowCaster(instance))
            return true;
    // The type test has to precede the static_cast below; a node of another type has no levels to
    // look at.
    if (!node->isTypeOf(&PSSG::PLODRenderNode::s_element))
        return false;
    const auto* lod = static_cast<const PSSG::PLODRenderNode*>(node);
    for (uint32_t level = 0; level < PSSG::PLODRenderNode::c_levelCount; ++level)
    {
        const PSSG::PLODLevel& entries = lod->getLevel(level);
        // The recursion applies the full test to each child, so null children and those with the
        // no-shadow bit do not count, and a nested level-of-detail node is searched in turn.
        for (uint32_t i = 0; i < entries.m_renderNodes.size(); ++i)
            if (s_isRenderNodeShadowCaster(entries.m_renderNodes[i]))
                return true;
    }
    return false;
}

// ---- Caster volumes ---------------------------------------------------------------------------

void dreShadowCasterVolumes::compute(const PSSG::PMatrix4& space, const PSSG::PCamera& camera,
                                     const dreShadowCasterViews& views, uint32_t count)
{
    // The output arrays hold nine views, so a larger count is cut here before it is used as an
    // index bound.
    count = std::min(count, dreShadowCasterViews::c_maxViews);
    const PSSG::PMatrix4 toSpace = PSSG::PMatrix4::inverse(space);
    // The far plane and the world matrix are changed below, so the work is done on a copy and the
    // caller's camera stays as it was.
    PSSG::PCamera copy = camera;
    // Camera to world, then world to the target space: the frustum corners and the resulting
    // planes are expressed in that space.
    copy.setWorldMatrix(PSSG::multiplyMatrices(camera.getWorldMatrix(), toSpace));
    // A far plane of 1000000 becomes 300000, while one of 50000 is kept. The projection has to be
    // rebuilt before updateMatrices, whose view-projection is inverted below.
    if (copy.getProjection().m_farPlane >= c_maxVolumeFar)
    {
        copy.getProjection().m_farPlane = c_maxVolumeFar;
        copy.updateProjection();
    }
    copy.updateMatrices();

    const PSSG::PMatrix4 fromClip = PSSG::PMatrix4::inverse(copy.getViewProjectionMatrix());
    V3 corners[8];
    V3 centroid{0.0f, 0.0f, 0.0f};
    // Each corner number encodes its signs as c_faces and c_edges expect: k = 5 is binary 101, so
    // x = +1, y = -1, z = +1.
    for (uint32_t k = 0; k < 8; ++k)
    {
        corners[k] =
            project(fromClip, (k & 1) != 0 ? 1.0f : -1.0f, (k & 2) != 0 ? 1.0f : -1.0f, (k & 4) != 0 ? 1.0f : -1.0f);
        centroid = add(centroid, corners[k]);
    }
    centroid = scale(centroid, 1.0f / 8.0f);
    PSSG::PVector4 faces[6];
    for (uint32_t f = 0; f < 6; ++f)
        faces[f] = facePlane(corners[c_faces[f][0]], corners[c_faces[f][1]], corners[c_faces[f][2]], centroid);

    for (uint32_t i = 0; i < count; ++i)
    {
        // A view adds at most one plane per face and one per edge, 6 + 12 = 18, which is the size
        // of its row in m_planes.
        PSSG::PVector4* out = m_planes[i];
        uint32_t n = 0;
        // The pointer refers to this object's own array, so a plain copy of the struct would still
        // read the planes of its source.
        m_pointers[i] = out;
        const PSSG::PCamera& view = views.m_cameras[i];
        const PSSG::PVector4* world = view.getWorldMatrix().m_rows;
        // Records which faces were kept; the edge loop needs the flags of all six, so it can only
        // run after the face loop has finished.
        bool taken[6] = {};
        if (!view.getProjection().m_isPerspective)
        {
            // The direction back toward the light: the planes facing away
            // from it stay, the silhouette edges are swept along it.
            const V3 light = unit(direction(toSpace, of(world[2])));
            // With light = (0, 1, 0), a bottom face with normal (0, -1, 0) gives -1 and is kept,
            // while a top face gives +1 and is dropped, which leaves the volume open toward the
            // light. Casters above the frustum therefore stay inside it.
            for (uint32_t f = 0; f < 6; ++f)
                if (dot(of(faces[f]), light) < 0.0f)
                {
                    taken[f] = true;
                    out[n++] = faces[f];
                }
            for (const auto& e : c_edges)
            {
                // An edge belongs to the silhouette only when exactly one of its two faces was
                // kept. For an upright box lit from straight above, only the bottom is kept and
                // its four edges qualify, so the volume has five planes.
                if (taken[e[2]] == taken[e[3]])
                    continue;
                const V3& a = corners[e[0]];
                const V3& b = corners[e[1]];
                // The plane contains both the edge and the light direction, so its normal is
                // perpendicular to the two. Faces parallel to the light, which the strict
                // comparison above leaves out, come back through these planes.
                const V3 normal = awayFrom(unit(cross(light, sub(a, b))), scale(add(a, b), 0.5f), centroid);
                out[n++] = plane(normal, dot(normal, a));
            }
        }
        else
        {
            // For a perspective view the light is a point, the translation row of its world
            // matrix, brought into the same space as the faces.
            const PSSG::PVector4 p = toSpace.transformPoint(world[3]);
            const V3 light = of(p);
            // A negative distance means the light is on the inner side of this face, so the face
            // still bounds the casters. A face with the light on or beyond its outer side is
            // dropped to let in casters between the light and the frustum.
            for (uint32_t f = 0; f < 6; ++f)
                if (dot(of(faces[f]), light) - faces[f].w < 0.0f)
                {
                    taken[f] = true;
                    out[n++] = faces[f];
                }
            // A light inside the frustum: the frustum itself bounds the casters.
            if (n != 6)
                for (const auto& e : c_edges)
                {
                    if (taken[e[2]] == taken[e[3]])
                        continue;
                    const V3& a = corners[e[0]];
                    const V3& b = corners[e[1]];
                    // The plane passes through the light and both ends of the edge, which is why
                    // its d may be taken from the light's position.
                    const V3 normal = awayFrom(unit(cross(sub(a, light), sub(a, b))), scale(add(a, b), 0.5f), centroid);
                    out[n++] = plane(normal, dot(normal, light));
                }
        }
        m_counts[i] = n;
    }
    // Views past count get zero planes, so results of an earlier call with more views cannot
    // linger; excludes() then rejects nothing for them.
    for (uint32_t i = count; i < dreShadowCasterViews::c_maxViews; ++i)
    {
        m_pointers[i] = m_planes[i];
        m_counts[i] = 0;
    }
}

bool dreShadowCasterVolumes::excludes(uint32_t view, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                                      const PSSG::PMatrix4& world) const
{
    const uint32_t count = m_counts[view];
    if (count == 0)
        return false;
    PSSG::PVector4 corners[8];
    // The corners are moved by world, so the planes must have been computed in the space that
    // world leads to. The split task passes the identity as space, which matches the nodes' global
    // matrices.
    for (uint32_t k = 0; k < 8; ++k)
        corners[k] = world.transformPoint(PSSG::boxCorner(minimum, maximum, k));
    const PSSG::PVector4* planes = m_pointers[view];
    for (uint32_t p = 0; p < count; ++p)
    {
        const PSSG::PVector4& q = planes[p];
        uint32_t k = 0;
        // Stops at the first corner on the inner side. For the plane (1, 0, 0, 5), a box with x
        // from 6 to 8 has all corners at 1 or more and is excluded; one from 4 to 8 has corners at
        // -1 and is not. A corner exactly on the plane counts as outside.
        while (k < 8 && q.x * corners[k].x + q.y * corners[k].y + q.z * corners[k].z - q.w >= 0.0f)
            ++k;
        if (k == 8)
            return true;
    }
    // A box can lie outside the volume near one of its corners without being beyond a single
    // plane. It is then kept, which costs an extra caster but loses no shadow.
    return false;
}

// ---- The occlusion-culling object's entry points ------------------------------------------------

void dreOcclusionCulling::computeShadowCasterVolumes(const PSSG::PMatrix4& space, const PSSG::PCamera& camera,
                                                     const dreShadowCasterViews& views, uint32_t count,
                                                     dreShadowCasterVolumes& volumes)
{
    volumes.compute(space, camera, views, count);
}

void dreOcclusionCulling::addShadowZoneCullingTasks(uthTask* start, uthTask* finish,
                                                    CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                                    wgaOcclusionManager* occlusion, const PSSG::PCamera& camera,
                                                    const dreShadowCasterViews& views, bool renderTransient,
                                                    bool culling)
{
    // The fixed collections go into collector 0, so at least one has to exist. The resize comes
    // before the reference below is taken, as growing the vector later could invalidate it.
    if (entries.size() == 0)
        entries.resize(1);
    dreShadowCasterCollector& first = entries[0];
    // The mask sets twelve view bits although at most nine views exist; the caster test loops over
    // the real views only, so the spare bits have no effect.
    const uint32_t all = dreShadowCasterCollector::c_viewMask;
    if (!culling)
    {
        if (occlusion != nullptr)
        {
            // Without culling no zone is walked, so the global collection is appended here in
            // place of the zones' own candidates.
            first.appendShadowCandidates(occlusion->getGlobal(), all, 0);
            if (renderTransient)
                first.appendShadowCandidates(occlusion->getTransients(), all, 0);
            first.appendShadowCandidates(occlusion->getNoOcclusion(), all, 0);
        }
        // No zone task is created on this path, so the two are linked directly to keep finish
        // behind start.
        if (start != nullptr && finish != nullptr)
            start->addSuccessor(finish);
        return;
    }
    if (occlusion != nullptr)
    {
        if (renderTransient)
            first.appendShadowCandidates(occlusion->getTransients(), all, 0);
        first.appendShadowCandidates(occlusion->getNoOcclusion(), all, 0);
        first.appendShadowCandidates(occlusion->getOutsidePartitioningZones(), all, 0);
    }
    // The task copies the camera but keeps references to the visible zones, the collectors and the
    // views, so these must stay alive and in place until it has run.
    uthTask* task = new dreZoneCullingForShadowsTask(m_visibleZones, entries, camera, views, finish);
    if (start != nullptr)
        start->addSuccessor(task);
    if (finish != nullptr)
        task->addSuccessor(finish);
}

uthTask* dreOcclusionCulling::addShadowBatchSplitTask(uthTask* start, uthTask* finish, const PSSG::PCamera& camera,
                                                      const dreShadowCasterViews& views,
                                                      const CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                                      const dreShadowCasterTargets& targets, uint32_t batchSize,
                                                      uint32_t chunkSize, uint32_t viewFilter)
{
    // The volumes, views and collectors are held by reference, and the volumes and views are
    // handed on to the collect tasks. They must outlive those tasks, not just this one.
    uthTask* task = new dreSplitRenderNodesIntoShadowBatches(m_shadowVolumes, camera, views, entries, targets,
                                                             batchSize, chunkSize, viewFilter);
    m_logNextShadowCollect = false;
    if (start != nullptr)
        start->addSuccessor(task);
    // This must be the first successor the task gets: its doWork reads successor 0 as the task
    // that has to wait for the merge.
    if (finish != nullptr)
        task->addSuccessor(finish);
    return task;
}

// ---- dreZoneCullingForShadowsTask ---------------------------------------------------------------

dreZoneCullingForShadowsTask::dreZoneCullingForShadowsTask(const CommonCore::tvVector<dreVisibleZone>& zones,
                                                           CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                                           const PSSG::PCamera& camera,
                                                           const dreShadowCasterViews& views, uthTask* finish)
    : uthTask("dreZoneCullingForShadowsTask", 0xFF4959, "Shadow Zone Culling Task"), m_zones(zones), m_entries(entries),
      m_camera(camera), m_views(views), m_finish(finish)
{
    setPriority(c_dreSpawnerPriority);
    setAffinity(UTH_AFFINITY_WORKER);
}

void dreZoneCullingForShadowsTask::doWork(uthTaskWorker*)
{
    // Each zone receives the whole array of collectors and the same finish task; entries without a
    // zone are passed over.
    for (const dreVisibleZone& zone : m_zones)
        if (zone.m_zone != nullptr)
            (void)zone.m_zone->startShadowCulling(m_entries, m_camera, m_views, m_views.m_count, m_finish);
}

// ---- dreSplitRenderNodesIntoShadowBatches -------------------------------------------------------

dreSplitRenderNodesIntoShadowBatches::dreSplitRenderNodesIntoShadowBatches(
    dreShadowCasterVolumes& volumes, const PSSG::PCamera& camera, const dreShadowCasterViews& views,
    const CommonCore::tvVector<dreShadowCasterCollector>& entries, const dreShadowCasterTargets& targets,
    uint32_t batchSize, uint32_t chunkSize, uint32_t viewFilter)
    : uthTask("dreSplitRenderNodesIntoShadowBatches", 0xFF00DC, "Split Render Nodes Into Shadow Batches"),
      m_volumes(volumes), m_camera(camera), m_views(views), m_entries(entries), m_targets(targets),
      m_batchSize(batchSize), m_chunkSize(chunkSize), m_viewFilter(viewFilter)
{
    setPriority(c_dreSpawnerPriority);
}

void dreSplitRenderNodesIntoShadowBatches::s_addJobs(CommonCore::tvVector<dreCullingBatch>& batches,
                                                     CommonCore::tvVector<dreShadowCullingJob>& jobs,
                                                     PSSG::PRenderNode* const* nodes,
                                                     const dreCullingShadowFlags* flags, uint32_t count,
                                                     uint32_t capacity)
{
    // A shadow candidate costs one unit whatever its views; capacity 0 is
    // taken as 1 so that the first batch is filled too.
    dreAddCullingJobs(batches, jobs, count, 1, std::max(capacity, 1u),
                      [&](uint32_t first, uint32_t taken) {
                          // A job points into the collector's two arrays instead of copying them.
                          // The collectors must not be appended to or cleared until the collect
                          // tasks are done, since growth could move the arrays.
                          return dreShadowCullingJob{nodes + first, flags + first, taken};
                      });
}

void dreSplitRenderNodesIntoShadowBatches::doWork(uthTaskWorker*)
{
    // The volumes have to be ready before the collect tasks run, as these only read them. The
    // identity as space leaves the planes in world space.
    m_volumes.compute(PSSG::PMatrix4::identity(), m_camera, m_views, m_views.m_count);
    CommonCore::tvVector<dreCullingBatch>& batches = *m_targets.m_batches;
    CommonCore::tvVector<dreShadowCullingJob>& jobs = *m_targets.m_jobs;
    // All jobs are added before the first task is created, because the tasks keep pointers into
    // the job vector and later growth could move it. Batches run across collectors: with a batch
    // size of 100, collectors of 250 and 70 candidates give batches of 100, 100, 100 and 20.
    for (const dreShadowCasterCollector& entry : m_entries)
        s_addJobs(batches, jobs, entry.getNodes(), entry.getFlags(), entry.getCount(), m_batchSize);

    // Read before further successors are added below, while index 0 still is the task the caller
    // linked.
    uthTask* finish = getSuccessorCount() != 0 ? getSuccessor(0) : nullptr;
    const uint64_t frame = dreRenderNodeCollection::s_getCurrentRenderFrame();
    // Created ahead of the loop so that each collect task can be linked to it. The same frame
    // number goes to the merge and to the collect tasks.
    uthTask* merge = new dreMergeRenderListsTask(*m_targets.m_casterList, m_chunkSize, batches, false, nullptr,
                                                 PSSG::PCamera(), true, frame);
    for (const dreCullingBatch& batch : batches)
    {
        // A batch the pool could not serve is not collected this frame.
        if (batch.m_renderList == nullptr)
            continue;
        uthTask* task =
            new dreCollectShadowCastersTask(batch.m_renderList, jobs.data() + batch.m_firstJob, batch.m_jobCount,
                                            m_camera, m_views, m_volumes, frame, m_viewFilter);
        addSuccessor(task);
        task->addSuccessor(merge);
    }
    // The merge also follows this task directly, so it is still reached when there are no
    // candidates and hence no collect tasks.
    addSuccessor(merge);
    if (finish != nullptr)
        merge->addSuccessor(finish);
}

// ---- dreCollectShadowCastersTask ----------------------------------------------------------------

dreCollectShadowCastersTask::dreCollectShadowCastersTask(dreRenderList* list, const dreShadowCullingJob* jobs,
                                                         uint32_t jobCount, const PSSG::PCamera& camera,
                                                         const dreShadowCasterViews& views,
                                                         const dreShadowCasterVolumes& volumes, uint64_t frame,
                                                         uint32_t viewFilter)
    : uthTask("dreCollectShadowCastersTask", 0xD67FFF, "Collect Shadow Casters Task"), m_list(list), m_jobs(jobs),
      m_jobCount(jobCount), m_camera(camera), m_views(views), m_volumes(volumes), m_frame(frame),
      m_viewFilter(viewFilter)
{
    setPriority(c_dreSpawnerPriority);
    setAffinity(UTH_AFFINITY_ANY);
}

uint32_t dreCollectShadowCastersTask::s_casterViews(const PSSG::PRenderNode& node, dreCullingShadowFlags flags,
                                                    const SView* views, uint32_t viewCount,
                                                    const dreShadowCasterVolumes& volumes)
{
    // This comes before the flag word is read, so a hidden or non-casting node is dropped even in
    // views that already know it visible.
    if ((node.getNodeMask() & c_skipMask) != 0)
        return 0;
    // A node mask of 0x180 has bits 7 and 8 set, which gives class 3: it passes a threshold of 2
    // but not one of 3. Class 0 passes no threshold, since the comparison below is strict.
    const uint32_t size = s_sizeClass(node);
    uint32_t taken = 0;
    for (uint32_t i = 0; i < viewCount; ++i)
    {
        const uint32_t bit = 1u << i;
        if (views[i].m_threshold >= size)
            continue;
        // A known-visible bit skips the frustum and volume tests but not the size test above. With
        // flags 0x2001, view 1 (bit 13) is taken directly and view 0 (bit 0) has to be tested.
        if ((flags & (bit << dreShadowCasterCollector::c_maxViews)) != 0)
            taken |= bit;
        else if ((flags & bit) != 0 && seenBy(node, views[i].m_viewProjection) &&
                 !volumes.excludes(i, node.getBoundsMin(), node.getBoundsMax(), node.getGlobalMatrix()))
            taken |= bit;
    }
    return taken;
}

void dreCollectShadowCastersTask::doWork(uthTaskWorker*)
{
    if (m_list == nullptr)
        return;
    const uint32_t count = std::min(m_views.m_count, dreShadowCasterViews::c_maxViews);
    SView views[dreShadowCasterViews::c_maxViews];
    // The matrices and thresholds are gathered once per batch instead of once per node.
    for (uint32_t i = 0; i < count; ++i)
    {
        views[i].m_viewProjection = m_views.m_cameras[i].getViewProjectionMatrix();
        // A skipped view keeps its index, so the bits in the render list still match the view
        // numbers. Its threshold of 0xFFFFFFFF is above the largest class, 7, and rejects each
        // node.
        const bool skipped = m_views.m_skip[i] || (m_viewFilter & (1u << i)) == 0;
        views[i].m_threshold = skipped ? 0xFFFFFFFFu : m_views.m_minSizeClass[i];
    }
    if (count == 0)
        return;
    dreRenderListView view(m_list, m_views.m_cameras[0], true);
    view.m_viewPassMask = dreRenderListView::kShadowPassMask;
    const double time = PSSG::PSSGOS::getElapsedTime();
    // Level-of-detail selection measures from the main camera, not from the shadow view, so one
    // level serves all shadow views of a node.
    const PSSG::PVector4& position = m_camera.getWorldMatrix().m_rows[3];
    const float lodScale = dreCollectVisibleObjectsTask::s_lodScale();
    for (uint32_t j = 0; j < m_jobCount; ++j)
    {
        const dreShadowCullingJob& job = m_jobs[j];
        for (uint32_t k = 0; k < job.m_count; ++k)
        {
            // Fetches the next node early, because its mask is read as soon as its turn comes; the
            // bound keeps the read inside this job.
            if (k + 1 < job.m_count)
                __builtin_prefetch(job.m_nodes[k + 1]);
            PSSG::PRenderNode* node = job.m_nodes[k];
            if (node == nullptr)
                continue;
            const uint32_t bits = s_casterViews(*node, job.m_flags[k], views, count, m_volumes);
            if (bits == 0)
                continue;
            // The stamp is exchanged only once a view has taken the node. The previous value tells
            // whether the node was already stamped in this frame.
            const uint64_t previous = node->exchangeFrameStamp(m_frame);
            if (!node->isTypeOf(&PSSG::PLODRenderNode::s_element))
            {
                view.addRenderNode(node, bits);
                continue;
            }
            auto* lod = static_cast<PSSG::PLODRenderNode*>(node);
            // An older stamp means the level has not been chosen under this frame's stamp yet, so
            // it is updated here; otherwise the existing choice is reused.
            if (previous != m_frame)
                lod->updateLod((node->getNodeMask() & c_nearestPointBit) != 0, position, time, lodScale);
            const int32_t level = dreCollectVisibleObjectsTask::s_drawnLevel(*lod);
            // A negative level means there is nothing to draw, and the cast to unsigned below
            // would turn it into a huge index.
            if (level < 0)
                continue;
            // A level's shadow children are the last of its nodes.
            const PSSG::PLODLevel& drawn = lod->getLevel(uint32_t(level));
            const uint32_t total = drawn.m_renderNodes.size();
            // The minimum keeps total - shadows from wrapping below zero. With five nodes and two
            // shadow children the loop visits indices 3 and 4.
            const uint32_t shadows = std::min<uint32_t>(drawn.m_shadowCount, total);
            for (uint32_t c = total - shadows; c < total; ++c)
            {
                PSSG::PRenderNode* child = drawn.m_renderNodes[c];
                // Children inherit the parent's view bits without their own size, frustum or
                // volume test; only the skip bits are checked for each child.
                if (child != nullptr && (child->getNodeMask() & c_skipMask) == 0)
                    view.addRenderNode(child, bits);
            }
        }
    }
}

} // namespace Tarvel
