// PSSGABTriangleTree.cpp
#include "scenegraph/geometry/PSSGABTriangleTree.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// Deeper nodes are not split: real meshes stay far above it, and a crafted
// one must not recurse the stack away.
constexpr uint32_t c_maxSplitDepth = 128;

void subtract(const float* a, const float* b, float* out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
void cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector comes out as NaN, since 1 / 0 is infinity and 0 times that is NaN. A triangle with
// v1 or v2 equal to v0 thus gets a NaN plane, for which both sign tests in intersectSegment are
// false, so it is not hit.
void normalise(float* v)
{
    const float scale = 1.0f / std::sqrt(dot(v, v));
    v[0] *= scale;
    v[1] *= scale;
    v[2] *= scale;
}

// The plane (n, n . point) scaled by 1 / (n . toward - n . point), so that it
// reads 0 through point and 1 at toward.
void weightPlane(float* plane, const float* n, const float* point, const float* toward)
{
    // With n = (2, 0, 0), point at x = 1 and toward at x = 3, w is 2 and the scale 1 / (6 - 2), so
    // the plane reads 0.5 * x - 0.5: 0 at point and 1 at toward. Flipping n flips the scale as
    // well, so the direction of n does not matter.
    const float w = dot(n, point);
    const float scale = 1.0f / (dot(n, toward) - w);
    plane[0] = n[0] * scale;
    plane[1] = n[1] * scale;
    plane[2] = n[2] * scale;
    plane[3] = w * scale;
}

// For 5, 1, 3: the lower of the first pair is 1, the higher, 5, is capped by 3 to 3, and the
// larger of 1 and 3 is the median, 3.
float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Linear search, run for the triangles of each leaf reached, so the cost of a query grows with the
// length of the excluded list.
bool isExcluded(uint32_t triangle)
{
    for (uint32_t i = 0; i < PABTriangleTree::s_queryExcludedCount; ++i)
    {
        if (PABTriangleTree::s_queryExcluded[i] == triangle)
            return true;
    }
    return false;
}

// Reads the segment from the static query fields, so startQuery must have filled them first.
bool queryHitsBox(const PABTriangleTreeNode* node)
{
    return Extra::rayHitsBox(node->m_boundsMin, node->m_boundsMax, PABTriangleTree::s_queryStart,
                             PABTriangleTree::s_queryDirection);
}
} // namespace

// ---- PABTriangle --------------------------------------------------------------------

void PABTriangle::set(const float* v0, const float* v1, const float* v2)
{
    // Plane 0 carries the triangle with a unit normal. Plane 1 is 0 along the edge V0-V1 and 1 at
    // V2, plane 2 is 0 along V1-V2 and 1 at V0. They yield the weights of V2 and V0 directly, and
    // V1 has the rest up to 1.
    float e1[3], e2[3], e3[3], n[3], a[3], b[3], side[3];
    subtract(v1, v0, e1);
    subtract(v2, v0, e2);
    subtract(v2, v1, e3);
    std::memcpy(a, e1, sizeof(a));
    std::memcpy(b, e2, sizeof(b));
    // The edges are brought to length 1 before the cross product, so its size depends on the angle
    // between them and not on the size of the triangle.
    normalise(a);
    normalise(b);
    cross(a, b, n);
    normalise(n);
    std::memcpy(m_planes[0], n, sizeof(n));
    m_planes[0][3] = dot(n, v0);
    // The cross product of an edge with the normal lies in the triangle's plane, at right angles
    // to that edge. Its sign is free because weightPlane corrects it.
    cross(e1, n, side);
    weightPlane(m_planes[1], side, v0, v2);
    cross(e3, n, side);
    weightPlane(m_planes[2], side, v1, v0);
}

// Take V0 = (0, 0, 0), V1 = (1, 0, 0), V2 = (0, 1, 0) and a segment from (0.25, 0.25, 1) to (0.25,
// 0.25, -3). Then g = 1, h = -3, m = 4 and x = (1, 1, 0), four times the crossing point. a is 1
// and b is 2, which gives fraction 0.25, V2 weight 0.25 and V0 weight 0.5.
bool PABTriangle::intersectSegment(const float* p, const float* q, float* fraction, float* weightV2,
                                   float* weightV0) const
{
    const float g = dot(m_planes[0], p) - m_planes[0][3];
    const float h = dot(m_planes[0], q) - m_planes[0][3];
    // Both on one side (a point on the plane counts as the positive side).
    if ((g < 0.0f) == (h < 0.0f))
        return false;
    // g and h are on different sides here, so m is the sum of their sizes and cannot be 0. The
    // range tests compare against m, and the divisions wait until the hit is certain.
    const float m = std::fabs(h - g);
    float x[3];
    for (uint32_t i = 0; i < 3; ++i)
        x[i] = h > 0.0f ? p[i] * h - q[i] * g : q[i] * g - p[i] * h;
    const float a = dot(m_planes[1], x) - m_planes[1][3] * m;
    // Written as a negated range so that a NaN, which fails both comparisons, is rejected too.
    if (!(a >= 0.0f && a <= m))
        return false;
    const float b = dot(m_planes[2], x) - m_planes[2][3] * m;
    // a + b <= m means that the weight left for V1 is not negative. Points on an edge count as
    // hits. The outputs are written only after this last test.
    if (!(b >= 0.0f && a + b <= m))
        return false;
    *fraction = std::fabs(g / m);
    *weightV2 = a / m;
    *weightV0 = b / m;
    return true;
}

bool PABTriangle::crossesSegment(const float* p, const float* q) const
{
    float fraction, weightV2, weightV0;
    return intersectSegment(p, q, &fraction, &weightV2, &weightV0);
}

// ---- PABTriangleTreeNode ---------------------------------------------------------------

void PABTriangleTreeNode::reset()
{
    // Minimum and maximum are both FLT_MAX, so this is a placeholder and not a usable box: build,
    // splitNode and copyFrom fill in the bounds afterwards.
    for (uint32_t i = 0; i < 4; ++i)
        m_boundsMin[i] = m_boundsMax[i] = FLT_MAX;
    m_leftMax = m_rightMin = 0.0f;
    m_splitAxis = c_leaf;
    // Pointers are dropped, not freed. Whoever owns the run or the children must release them
    // before calling reset.
    m_triangleRun = nullptr;
    m_triangleCount = 0;
    m_leftChild = m_rightChild = nullptr;
}

namespace
{
// Gives null without a pool as well as when the pool has no memory. The callers reset the node
// before using it.
PABTriangleTreeNode* takeNode()
{
    PFreeListThreadSafe* pool = PABTriangleTree::getNodePool();
    return pool != nullptr ? static_cast<PABTriangleTreeNode*>(pool->allocate()) : nullptr;
}

// Null is accepted, which lets the failure paths pass on whatever they got. For a real node the
// pool must still exist.
void giveNode(PABTriangleTreeNode* node)
{
    if (node != nullptr)
        PABTriangleTree::getNodePool()->free(node);
}

// Splits across the longest side of the box at the median of the triangles' middle corners,
// reorders the run in place and recurses. m_splitAxis stays c_leaf until both children are
// complete, so an early return leaves a valid leaf holding its whole run.
PResult splitNode(PABTriangleTreeNode& node, const uint32_t* triangles, const float* positions, uint32_t depth)
{
    node.m_splitAxis = PABTriangleTreeNode::c_leaf;
    const uint32_t n = node.m_triangleCount;
    if (n <= PABTriangleTreeNode::c_maxLeafTriangles || depth >= c_maxSplitDepth)
        return PE_RESULT_NO_ERROR;

    const float extent[3] = {node.m_boundsMax[0] - node.m_boundsMin[0], node.m_boundsMax[1] - node.m_boundsMin[1],
                             node.m_boundsMax[2] - node.m_boundsMin[2]};
    // Strict comparisons let the lower axis win a tie: extents 2, 5, 5 choose axis 1.
    uint32_t axis = extent[0] < extent[1] ? 1 : 0;
    axis = extent[axis] < extent[2] ? 2 : axis;
    // Fetches one corner's position on the chosen axis. The indices are widened to size_t before
    // multiplying, so large meshes do not wrap at 32 bits.
    auto coordinate = [&](uint32_t triangle, uint32_t corner)
    { return positions[size_t(triangles[3 * size_t(triangle) + corner]) * 3 + axis]; };

    float* middles = static_cast<float*>(PMalloc(size_t(n) * sizeof(float)));
    if (middles == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t t = node.m_triangleRun[i];
        // A triangle's middle corner decides its side: if it is at or above the split, at least
        // two corners are, which is the same rule the partition below counts out.
        middles[i] = median3(coordinate(t, 0), coordinate(t, 1), coordinate(t, 2));
    }
    // Only the element at n / 2 has to be in its sorted place, so no full sort is needed. The
    // scratch array is reordered, not the triangle run.
    std::nth_element(middles, middles + n / 2, middles + n);
    const float split = middles[n / 2];
    PFree(middles);
    // Both limits start at the split and are pushed outwards by triangles that straddle it, so the
    // two child boxes may overlap.
    node.m_leftMax = node.m_rightMin = split;

    PABTriangleTreeNode* left = takeNode();
    PABTriangleTreeNode* right = left != nullptr ? takeNode() : nullptr;
    // right is also null when left could not be had, so one test covers both failures.
    if (right == nullptr)
    {
        giveNode(left);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    for (PABTriangleTreeNode* child : {left, right})
    {
        // Pool nodes arrive unset. Each child starts with the parent's whole box, of which only
        // one side on the split axis is cut later.
        child->reset();
        std::memcpy(child->m_boundsMin, node.m_boundsMin, sizeof(node.m_boundsMin));
        std::memcpy(child->m_boundsMax, node.m_boundsMax, sizeof(node.m_boundsMax));
    }

    // Front cursor i, back cursor j; the corners are looked at in the order
    // V1, V2, V0.
    const uint32_t order[3] = {1, 2, 0};
    uint32_t* run = node.m_triangleRun;
    uint32_t i = 0;
    uint32_t j = n;
    // Entries before i belong left, those from j on belong right, and those between have not been
    // looked at. The loop ends when nothing lies between.
    while (i < j)
    {
        const uint32_t t = run[i];
        uint32_t k = 0;
        for (uint32_t corner : order)
            k += coordinate(t, corner) >= split ? 1 : 0;
        // Zero or one corner at or above the split goes left. With the split at 5, corners 2, 3, 9
        // give k = 1, and m_leftMax rises to 9 so that the left box still holds the whole
        // triangle.
        if (k <= 1)
        {
            for (uint32_t corner : order)
            {
                if (k == 1 && coordinate(t, corner) >= split)
                {
                    node.m_leftMax = std::max(node.m_leftMax, coordinate(t, corner));
                    break;
                }
            }
            ++i;
        }
        else
        {
            // The mirror case: corners 2, 7, 8 with the split at 5 give k = 2, and the one low
            // corner pulls m_rightMin down to 2. With k = 3 nothing sticks out.
            for (uint32_t corner : order)
            {
                if (k == 2 && coordinate(t, corner) < split)
                {
                    node.m_rightMin = std::min(node.m_rightMin, coordinate(t, corner));
                    break;
                }
            }
            // The entry swapped in from the back has not been examined yet, so i stays where it
            // is.
            std::swap(run[i], run[--j]);
        }
    }
    const uint32_t leftCount = i;
    const uint32_t rightCount = n - i;
    // Happens when the split cannot separate anything: if all middle corners are at 4, the split
    // is 4 and every triangle goes right. Recursing would repeat the same work, so the node stays
    // a leaf.
    if (leftCount == 0 || rightCount == 0)
    {
        giveNode(left);
        giveNode(right);
        return PE_RESULT_NO_ERROR;
    }
    // The children own no array of their own; their runs are adjacent slices of the parent's, and
    // so in the end of the root's.
    left->m_triangleRun = run;
    left->m_triangleCount = leftCount;
    left->m_boundsMax[axis] = node.m_leftMax;
    right->m_triangleRun = run + (n - rightCount);
    right->m_triangleCount = rightCount;
    right->m_boundsMin[axis] = node.m_rightMin;
    node.m_leftChild = left;
    node.m_rightChild = right;
    node.m_splitAxis = axis;
    // The right side is split even if the left ran out of memory. The first failure is reported,
    // while the affected subtree simply stays unsplit.
    const PResult leftResult = splitNode(*left, triangles, positions, depth + 1);
    const PResult rightResult = splitNode(*right, triangles, positions, depth + 1);
    return leftResult != PE_RESULT_NO_ERROR ? leftResult : rightResult;
}
} // namespace

PResult PABTriangleTreeNode::split(const uint32_t* triangles, const float* positions)
{
    return splitNode(*this, triangles, positions, 0);
}

// Returns true when nothing was hit, the opposite of the tree's method of the same name. triangle
// and fraction hold the best hit so far and are shared by the whole recursion, so fraction must
// start above any possible hit.
bool PABTriangleTreeNode::findNearestHit(uint32_t* triangle, float* fraction) const
{
    if (m_splitAxis == c_leaf)
    {
        bool free = true;
        for (uint32_t i = 0; i < m_triangleCount; ++i)
        {
            const uint32_t t = m_triangleRun[i];
            if (isExcluded(t))
                continue;
            float hit, weightV2, weightV0;
            if (!PABTriangleTree::s_queryTriangles[t].intersectSegment(
                    PABTriangleTree::s_queryStart, PABTriangleTree::s_queryEnd, &hit, &weightV2, &weightV0))
                continue;
            free = false;
            // Strict, so of two hits at the same fraction the first one found stays.
            if (*fraction > hit)
            {
                *fraction = hit;
                *triangle = t;
            }
        }
        return free;
    }
    const bool leftFree = !queryHitsBox(m_leftChild) || m_leftChild->findNearestHit(triangle, fraction);
    // Evaluated as a separate statement: joined to the line above by &&, a hit on the left would
    // skip the right child, which may hold a nearer one.
    const bool rightFree = !queryHitsBox(m_rightChild) || m_rightChild->findNearestHit(triangle, fraction);
    return leftFree && rightFree;
}

// Any hit settles the answer, so the search stops at the first one instead of comparing fractions.
bool PABTriangleTreeNode::isSegmentFree() const
{
    if (m_splitAxis == c_leaf)
    {
        for (uint32_t i = 0; i < m_triangleCount; ++i)
        {
            const uint32_t t = m_triangleRun[i];
            if (!isExcluded(t) &&
                PABTriangleTree::s_queryTriangles[t].crossesSegment(PABTriangleTree::s_queryStart,
                                                                    PABTriangleTree::s_queryEnd))
                return false;
        }
        return true;
    }
    for (const PABTriangleTreeNode* child : {m_leftChild, m_rightChild})
    {
        if (queryHitsBox(child) && !child->isSegmentFree())
            return false;
    }
    return true;
}

// Children are emptied before they go back to the pool, as their own pointers are lost afterwards.
// Triangle runs are not freed here because they point into the root's array.
void PABTriangleTreeNode::releaseChildren()
{
    for (PABTriangleTreeNode* child : {m_leftChild, m_rightChild})
    {
        if (child != nullptr)
        {
            child->releaseChildren();
            giveNode(child);
        }
    }
    m_leftChild = m_rightChild = nullptr;
    m_splitAxis = c_leaf;
}

bool PABTriangleTreeNode::copyFrom(const PABTriangleTreeNode& source, const uint32_t* sourceBase, uint32_t* base)
{
    std::memcpy(m_boundsMin, source.m_boundsMin, sizeof(m_boundsMin));
    std::memcpy(m_boundsMax, source.m_boundsMax, sizeof(m_boundsMax));
    m_leftMax = source.m_leftMax;
    m_rightMin = source.m_rightMin;
    m_splitAxis = source.m_splitAxis;
    m_triangleCount = source.m_triangleCount;
    // The run keeps its offset within the new array: a source run 12 entries after sourceBase
    // starts 12 entries after base.
    m_triangleRun = source.m_triangleRun != nullptr ? base + (source.m_triangleRun - sourceBase) : nullptr;
    m_leftChild = m_rightChild = nullptr;
    if (source.m_leftChild == nullptr || source.m_rightChild == nullptr)
    {
        m_splitAxis = c_leaf;
        return true;
    }
    m_leftChild = takeNode();
    m_rightChild = m_leftChild != nullptr ? takeNode() : nullptr;
    // The node becomes a leaf again, so the partial copy can still be walked and released.
    if (m_rightChild == nullptr)
    {
        giveNode(m_leftChild);
        m_leftChild = nullptr;
        m_splitAxis = c_leaf;
        return false;
    }
    // Both are reset before either is copied. If the left copy fails, && skips the right one,
    // which must by then be a leaf with null children for releaseChildren to handle.
    m_leftChild->reset();
    m_rightChild->reset();
    return m_leftChild->copyFrom(*source.m_leftChild, sourceBase, base) &&
           m_rightChild->copyFrom(*source.m_rightChild, sourceBase, base);
}

// ---- PABTriangleTree ------------------------------------------------------------------

PElement PABTriangleTree::s_element("PSSGABTRIANGLETREE", &PObject::s_create<PABTriangleTree>, &PObject::s_element,
                                    nullptr, 0, 0);
// One pool serves the nodes of all trees; only the roots are stored in the trees themselves.
PFreeListThreadSafe* PABTriangleTree::s_nodePool = nullptr;
// Counts pool terminations, so that a tree can tell whether its nodes came from the current pool.
uint32_t PABTriangleTree::s_poolGeneration = 0;
// The query fields from here on are shared by all trees and read throughout the recursion, so only
// one query may run at a time.
const PABTriangle* PABTriangleTree::s_queryTriangles = nullptr;
uint32_t PABTriangleTree::s_queryExcludedCount = 0;
const uint32_t* PABTriangleTree::s_queryExcluded = nullptr;
float PABTriangleTree::s_queryStart[4] = {};
float PABTriangleTree::s_queryEnd[4] = {};
float PABTriangleTree::s_queryDirection[4] = {};

void PABTriangleTree::initialiseNodePool()
{
    if (s_nodePool == nullptr)
        s_nodePool = new PFreeListThreadSafe(int32_t(sizeof(PABTriangleTreeNode)), c_nodeRun, "PABTriangleTreeNode",
                                             c_nodeRun);
}

void PABTriangleTree::terminateNodePool()
{
    delete s_nodePool;
    s_nodePool = nullptr;
    // Marks nodes handed out earlier as belonging to a pool that is gone, even if a new pool is
    // created later.
    ++s_poolGeneration;
}

PABTriangleTree::PABTriangleTree(PDatabase* database, const char* name)
    : PObject(database, name), m_trianglePlanes(nullptr), m_poolGeneration(s_poolGeneration)
{
    m_root.reset();
}

PABTriangleTree::~PABTriangleTree() { release(); }

void PABTriangleTree::release()
{
    PFree(m_trianglePlanes);
    m_trianglePlanes = nullptr;
    // The root's run is the one allocation behind the runs of all nodes, so it is freed once,
    // here.
    PFree(m_root.m_triangleRun);
    // A tree built in generation 0 and released after a termination sees 1 and leaves its child
    // pointers alone, because the nodes went with the old pool. This must precede the reset, which
    // forgets the children.
    if (m_poolGeneration == s_poolGeneration && s_nodePool != nullptr)
        m_root.releaseChildren();
    m_root.reset();
    // The emptied tree now belongs to the current pool and can be built again.
    m_poolGeneration = s_poolGeneration;
}

const PElement* PABTriangleTree::getElement() const { return &s_element; }

bool PABTriangleTree::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

PResult PABTriangleTree::build(const PMesh* mesh)
{
    if (mesh == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    const PRenderStream* stream = mesh->getStream(mesh->getPositionStream());
    const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
    if (block == nullptr || definition == nullptr || block->getData() == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    const uint32_t code = definition->m_dataType->m_code;
    if (code != PDATATYPE_FLOAT3 && code != PDATATYPE_HALF4)
        return PE_RESULT_INVALID_ARGUMENT;
    // The positions are read packed from the stream's start: they must lie
    // inside the block, and every triangle must name one of them.
    const uint32_t vertexCount = block->getElementCount();
    const uint32_t elementSize = definition->m_dataType->m_elementSize;
    // Computed in 64 bits so that the sum cannot wrap. At offset 16, 100 elements of 12 bytes need
    // a block of at least 1216 bytes.
    if (uint64_t(definition->m_offset) + uint64_t(vertexCount) * elementSize > block->getSize())
        return PE_RESULT_INVALID_ARGUMENT;
    const uint32_t triangleCount = mesh->getTriangleCount();
    const uint32_t* triangles = mesh->getPositionTriangles();
    if (triangleCount > 0 && triangles == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    for (size_t i = 0; i < size_t(triangleCount) * 3; ++i)
    {
        if (triangles[i] >= vertexCount)
            return PE_RESULT_INVALID_ARGUMENT;
    }

    // Comes after all checks, so a refused mesh leaves the previous tree in place. From here on a
    // failure leaves the tree empty.
    release();
    // The extra element keeps each request above zero bytes for an empty mesh, so that null can
    // only mean a lack of memory.
    float* positions = static_cast<float*>(PMalloc((size_t(vertexCount) + 1) * 3 * sizeof(float)));
    m_trianglePlanes = static_cast<PABTriangle*>(PMalloc((size_t(triangleCount) + 1) * sizeof(PABTriangle)));
    uint32_t* run = static_cast<uint32_t*>(PMalloc((size_t(triangleCount) + 1) * sizeof(uint32_t)));
    if (positions == nullptr || m_trianglePlanes == nullptr || run == nullptr)
    {
        PFree(positions);
        // The run is not yet attached to the root, so release would not free it; the planes
        // already are a member and are left to release.
        PFree(run);
        release();
        return PE_RESULT_OUT_OF_MEMORY;
    }
    const uint8_t* data = static_cast<const uint8_t*>(block->getData()) + definition->m_offset;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        float* position = positions + size_t(v) * 3;
        if (code == PDATATYPE_FLOAT3)
        {
            std::memcpy(position, data + size_t(v) * 12, 12);
        }
        else
        {
            uint16_t halves[4];
            float values[4];
            // Four halves are read and widened, and only the first three values are kept as the
            // position.
            std::memcpy(halves, data + size_t(v) * 8, 8);
            PHalf::toFloat4(halves, values);
            std::memcpy(position, values, 12);
        }
    }
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t* corners = triangles + 3 * size_t(t);
        m_trianglePlanes[t].set(positions + size_t(corners[0]) * 3, positions + size_t(corners[1]) * 3,
                                positions + size_t(corners[2]) * 3);
        // The run starts as 0, 1, 2 and so on, and splitting reorders only this list. The planes
        // stay in mesh order, so the numbers a query reports are the mesh's triangle numbers.
        run[t] = t;
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Starts inside out so that the first vertex sets both limits. Without vertices it stays
        // so, but then there are no triangles either and startQuery refuses the tree.
        m_root.m_boundsMin[i] = FLT_MAX;
        m_root.m_boundsMax[i] = -FLT_MAX;
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            m_root.m_boundsMin[i] = std::min(m_root.m_boundsMin[i], positions[size_t(v) * 3 + i]);
            m_root.m_boundsMax[i] = std::max(m_root.m_boundsMax[i], positions[size_t(v) * 3 + i]);
        }
    }
    m_root.m_triangleRun = run;
    m_root.m_triangleCount = triangleCount;
    // A subtree that found no memory stays a larger leaf: the tree still
    // answers every query.
    m_root.split(triangles, positions);
    // Queries use only the planes and the boxes, so the unpacked positions are not kept.
    PFree(positions);
    return PE_RESULT_NO_ERROR;
}

PResult PABTriangleTree::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PABTriangleTree* copy = static_cast<PABTriangleTree*>(clone);
    copy->release();
    // A source that was not built gives an empty clone, which counts as success.
    if (m_trianglePlanes == nullptr)
        return PE_RESULT_NO_ERROR;
    const uint32_t count = m_root.m_triangleCount;
    copy->m_trianglePlanes = static_cast<PABTriangle*>(PMalloc((size_t(count) + 1) * sizeof(PABTriangle)));
    uint32_t* run = static_cast<uint32_t*>(PMalloc((size_t(count) + 1) * sizeof(uint32_t)));
    if (copy->m_trianglePlanes == nullptr || run == nullptr)
    {
        PFree(run);
        copy->release();
        return PE_RESULT_OUT_OF_MEMORY;
    }
    std::memcpy(copy->m_trianglePlanes, m_trianglePlanes, size_t(count) * sizeof(PABTriangle));
    if (m_root.m_triangleRun != nullptr)
        std::memcpy(run, m_root.m_triangleRun, size_t(count) * sizeof(uint32_t));
    const bool copied = copy->m_root.copyFrom(m_root, m_root.m_triangleRun, run);
    // Attached before the result is looked at, so that release also frees the run when the copy
    // failed.
    copy->m_root.m_triangleRun = run;
    if (!copied)
    {
        copy->release();
        return PE_RESULT_OUT_OF_MEMORY;
    }
    return PE_RESULT_NO_ERROR;
}

// Fills the shared query fields and tells whether the search is worth starting: false for an empty
// tree or a missed root box. The excluded list is kept by pointer, so it must stay valid until the
// query ends.
bool PABTriangleTree::startQuery(const float* start, const float* end, const uint32_t* excluded,
                                 uint32_t excludedCount) const
{
    for (uint32_t i = 0; i < 3; ++i)
    {
        s_queryStart[i] = start[i];
        s_queryEnd[i] = end[i];
        s_queryDirection[i] = end[i] - start[i];
    }
    s_queryStart[3] = s_queryEnd[3] = s_queryDirection[3] = 0.0f;
    s_queryTriangles = m_trianglePlanes;
    s_queryExcluded = excluded;
    // A null list counts as empty whatever count came with it, so isExcluded does not read through
    // it.
    s_queryExcludedCount = excluded != nullptr ? excludedCount : 0;
    return m_trianglePlanes != nullptr && m_root.m_triangleCount > 0 && queryHitsBox(&m_root);
}

bool PABTriangleTree::findNearestHit(const float* start, const float* end, const uint32_t* excluded,
                                     uint32_t excludedCount, uint32_t* triangle, float* fraction) const
{
    if (!startQuery(start, end, excluded, excludedCount))
        return false;
    float nearest = FLT_MAX;
    uint32_t found = 0;
    // True from the root means that nothing was hit. The caller's triangle and fraction are then
    // left untouched.
    if (m_root.findNearestHit(&found, &nearest))
        return false;
    *triangle = found;
    *fraction = nearest;
    return true;
}

bool PABTriangleTree::isSegmentFree(const float* start, const float* end, const uint32_t* excluded,
                                    uint32_t excludedCount) const
{
    // startQuery has to be evaluated first, as the root's search reads the fields it sets. A tree
    // that was not built or has no triangles leaves any segment free.
    return !startQuery(start, end, excluded, excludedCount) || m_root.isSegmentFree();
}

} // namespace PSSG
