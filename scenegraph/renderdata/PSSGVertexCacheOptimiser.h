// PSSGVertexCacheOptimiser.h
// Two index-list tools for meshes about to be drawn. PVertexCacheOptimiser
// reorders the primitives of a list so that neighbours reuse recently used
// vertices: a greedy, score-driven choice over a simulated least-recently-
// used cache. PVertexCompactor renumbers the vertices in order of first use
// and packs the vertex streams to match. Both work on a copy of the list:
// construct, fill with setIndex, run, read back with getIndex. Neither is
// shared between threads.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PRenderStream;

// The working copy of an index list that both tools share: indexCount
// entries (0 each) on the engine heap, or none when the heap refuses (the
// tools then answer 13).
class TV_EXPORT PIndexListCopy
{
public:
    explicit PIndexListCopy(uint32_t indexCount);
    ~PIndexListCopy();
    PIndexListCopy(const PIndexListCopy&) = delete;
    PIndexListCopy& operator=(const PIndexListCopy&) = delete;

    // Ignored for a position outside the list.
    void setIndex(uint32_t position, uint32_t value);
    // 0xFFFFFFFF for a position outside the list.
    uint32_t getIndex(uint32_t position) const;
    uint32_t getIndexCount() const { return m_indexCount; }

protected:
    // The largest entry (entries equal to skipped left out when skip is
    // set; 0 when none is left): 17 for an empty list, 13 without the list,
    // 3 when it reaches PVertexCacheOptimiser::c_maxVertexCount.
    PResult findLargestIndex(bool skip, uint32_t skipped, uint32_t* largest) const;

    uint32_t* m_indices; // engine heap
    uint32_t m_indexCount;
};

class TV_EXPORT PVertexCacheOptimiser : public PIndexListCopy
{
public:
    // The most vertices either tool will track (largest index + 1): a list
    // read from a file may name any 32-bit index, and the per-vertex tables
    // must not follow it to any size. Real meshes stay far below.
    static constexpr uint32_t c_maxVertexCount = 1u << 24;
    // Vertices per primitive the optimiser handles (lines to five-point patches).
    static constexpr uint32_t c_minPrimitiveSize = 2;
    static constexpr uint32_t c_maxPrimitiveSize = 5;

    // An empty list of indexCount indices (0 each); nothing is allocated
    // when the list cannot be (optimise then answers 13). primitiveSize is
    // clamped to 2..5.
    PVertexCacheOptimiser(uint32_t cacheSize, uint32_t indexCount, uint32_t primitiveSize);

    // Reorders the primitives (index count / primitive size of them; the
    // trailing indices stay where they are). Primitives that use a vertex
    // twice are not scored: they follow the reordered ones in their list
    // order, so the list stays a permutation of its primitives. 0; 17 for an
    // empty list; 3 when the largest index reaches c_maxVertexCount; 13 out
    // of memory. The list is written only once everything is allocated.
    PResult optimise();

    // The score of a cache position for a cache of cacheSize slots:
    // (1 - position / cacheSize)^2.06, times 1.1 below position 4, in single
    // precision. 0 outside the cache.
    static float positionScore(uint32_t position, uint32_t cacheSize);
    // 2 x valence^-1.5, the bonus of vertices with few primitives left.
    static float valenceScore(uint32_t valence);

private:
    uint32_t m_primitiveSize;
    uint32_t m_cacheSize;
};

class TV_EXPORT PVertexCompactor : public PIndexListCopy
{
public:
    // An empty list of indexCount indices.
    explicit PVertexCompactor(uint32_t indexCount);
    ~PVertexCompactor();
    // Entries equal to it are left alone; 0xFFFFFFFF (no restart) by default.
    void setRestartIndex(uint32_t restartIndex) { m_restartIndex = restartIndex; }

    // Renumbers the vertices 0, 1, 2 ... in order of first use and records
    // the old number of each new one. 0; 17 for an empty list; 3 when the
    // largest index reaches PVertexCacheOptimiser::c_maxVertexCount; 13 out
    // of memory (nothing changes).
    PResult compact();
    // Moves element getOldIndex(i) of stream to element i for every new
    // vertex i, at the stream's stride, and tells its block that its data
    // changed. Elements past the new vertex count are not touched. 0; 7
    // before a successful compact; 1 for a null stream; 3 when an old index
    // lies at or past the stream's element count, or the stream reaches past
    // its block's data (nothing is touched then); 13 out of memory.
    PResult reorderStream(PRenderStream* stream) const;
    // 3 when reorderStream would refuse stream for its range, else 0.
    PResult checkStream(const PRenderStream* stream) const;

    uint32_t getNewVertexCount() const { return m_newVertexCount; }
    // The old vertex number of new vertex i; 0xFFFFFFFF out of range.
    uint32_t getOldIndex(uint32_t index) const
    {
        return m_oldIndices != nullptr && index < m_newVertexCount ? m_oldIndices[index] : 0xFFFFFFFFu;
    }

private:
    uint32_t m_restartIndex;
    uint32_t* m_oldIndices; // engine heap; null before compact
    uint32_t m_oldIndexCount;
    uint32_t m_newVertexCount;
    uint32_t m_largestOldIndex; // of the last compact
};

} // namespace PSSG
