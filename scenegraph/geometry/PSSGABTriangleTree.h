// PSSGABTriangleTree.h
// PABTriangleTree is a bounding-box tree over the triangles of one mesh,
// built at run time, that answers whether a line segment crosses the mesh
// and which triangle it crosses first. It keeps no vertices: each triangle
// is three planes (its own, and two that give barycentric weights), enough
// for a segment test in a handful of dot products. The tree is never saved
// (a loaded one is empty) and is not updated when the mesh changes.
//
// The query state is process-wide: one query runs at a time, on the thread
// that filled the state (picking runs on the main thread). The node pool is
// shared and safe for any thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PFreeListThreadSafe;
class PLinkHandler;
class PMesh;

// One triangle as three planes (x, y, z, w each): its own plane (unit normal,
// distance), then the planes that are 0 on edge V0 V1 and 1 at V2, and 0 on
// edge V1 V2 and 1 at V0.
struct TV_EXPORT PABTriangle
{
    float m_planes[3][4];

    void set(const float* v0, const float* v1, const float* v2);
    // Whether the segment p..q crosses the triangle (either face); the
    // fraction of the crossing along the segment (0 at p) and the weights of
    // V2 and V0 there.
    bool intersectSegment(const float* p, const float* q, float* fraction, float* weightV2, float* weightV0) const;
    bool crossesSegment(const float* p, const float* q) const;
};

struct TV_EXPORT PABTriangleTreeNode
{
    // Axis value of a leaf.
    static constexpr uint32_t c_leaf = 3;
    // Nodes with at most this many triangles are not split.
    static constexpr uint32_t c_maxLeafTriangles = 8;

    float m_boundsMin[4];
    float m_boundsMax[4];
    float m_leftMax;  // the left child's box ends here on the split axis
    float m_rightMin; // the right child's box starts here
    uint32_t m_splitAxis;
    uint32_t* m_triangleRun; // inside the root's index array
    uint32_t m_triangleCount;
    PABTriangleTreeNode* m_leftChild;
    PABTriangleTreeNode* m_rightChild;

    // Both corners at +FLT_MAX, no triangles, a leaf.
    void reset();
    // Splits the node along its longest axis at the median of the triangles'
    // middle coordinates, then the children; positions are x, y, z per
    // vertex. A node whose triangles all fall on one side stays a leaf. 13
    // when the pool has no node (the node stays a leaf); else 0.
    PResult split(const uint32_t* triangles, const float* positions);
    // True when the query segment crosses no triangle here; a nearer
    // crossing than *fraction is stored with its triangle.
    bool findNearestHit(uint32_t* triangle, float* fraction) const;
    // True when the query segment crosses no triangle here.
    bool isSegmentFree() const;
    // Gives both subtrees back to the pool; the node becomes a leaf.
    void releaseChildren();
    // Copies the subtree below source into this node (boxes, splits, runs
    // moved from sourceBase to base). False when the pool has no node.
    bool copyFrom(const PABTriangleTreeNode& source, const uint32_t* sourceBase, uint32_t* base);
};

class TV_EXPORT PABTriangleTree : public PObject
{
public:
    // Objects per growth of a database's pool.
    static constexpr int32_t c_poolGrowth = 20;
    // Nodes per run of the shared node pool.
    static constexpr int32_t c_nodeRun = 1000;

    PABTriangleTree(PDatabase* database, const char* name);
    // Frees the planes and the index array and gives the nodes back.
    ~PABTriangleTree() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // The object's copy, then a copy of the planes, indices and nodes; 13.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Builds the tree over the mesh's position triangles. 0; 5 for a mesh
    // without a usable position stream ("float3" or "half4" data held in
    // memory) or whose triangles name positions past its elements; 13 out of
    // memory. A tree built before is dropped first.
    PResult build(const PMesh* mesh);

    // The query the picker makes: sets the query state for the segment
    // start..end (x, y, z) and excluded (count entries, may be null), tests
    // the root box and walks the tree. True with the nearest triangle and
    // its fraction along the segment when it crosses one.
    bool findNearestHit(const float* start, const float* end, const uint32_t* excluded, uint32_t excludedCount,
                        uint32_t* triangle, float* fraction) const;
    // True when the segment crosses no triangle.
    bool isSegmentFree(const float* start, const float* end, const uint32_t* excluded, uint32_t excludedCount) const;

    const PABTriangleTreeNode& getRoot() const { return m_root; }
    const PABTriangle* getTrianglePlanes() const { return m_trianglePlanes; }
    uint32_t getTriangleCount() const { return m_root.m_triangleCount; }

    // The shared node pool "PABTriangleTreeNode": made when missing (its
    // failure only leaves trees unsplit), and destroyed with every node in
    // it; a tree that outlives its pool only forgets its nodes.
    static void initialiseNodePool();
    static void terminateNodePool();
    static PFreeListThreadSafe* getNodePool() { return s_nodePool; }

    // The query state read by the node walks.
    static const PABTriangle* s_queryTriangles;
    static uint32_t s_queryExcludedCount;
    static const uint32_t* s_queryExcluded;
    static float s_queryStart[4];
    static float s_queryEnd[4];
    static float s_queryDirection[4];

    // "PSSGABTRIANGLETREE" (parent "XXX"): no attributes of its own.
    static PElement s_element;

private:
    // Points the query state at this tree and the segment; false when the
    // segment misses the root box.
    bool startQuery(const float* start, const float* end, const uint32_t* excluded, uint32_t excludedCount) const;
    void release();

    PABTriangleTreeNode m_root; // its run owns the index array
    PABTriangle* m_trianglePlanes;
    uint32_t m_poolGeneration; // of the pool its nodes came from

    static PFreeListThreadSafe* s_nodePool;
    // Counts the pools destroyed, so that nodes of a pool that is gone are
    // never handed to a later one.
    static uint32_t s_poolGeneration;
};

} // namespace PSSG
