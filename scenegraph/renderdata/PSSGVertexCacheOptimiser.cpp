// PSSGVertexCacheOptimiser.cpp
#include "scenegraph/renderdata/PSSGVertexCacheOptimiser.h"

#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// Below this score a candidate from the cache's neighbourhood is not worth
// taking, and every primitive left is looked at instead.
constexpr float c_candidateThreshold = 0.1f;
// Lower than any score a primitive can have (an emitted one has -1).
constexpr float c_noScore = -2.0f;
// Marks that no candidate is known. It always travels with c_noScore, which is below the threshold
// and so forces a full scan before the value could be used as a primitive number.
constexpr uint32_t c_none = 0xFFFFFFFFu;

// A list of count 32-bit entries from the engine heap, or null.
uint32_t* allocateIndices(uint32_t count)
{
    // A zero count still asks for one entry, so a null result means that the heap refused. The
    // entries are not initialised.
    return static_cast<uint32_t*>(PMalloc(size_t(count == 0 ? 1 : count) * sizeof(uint32_t)));
}

// Owns engine-heap blocks until it goes out of scope.
class PHeapBlocks
{
public:
    // The simulation keeps plain pointers into these blocks, so this object has to outlive every
    // use of it. Early returns in optimise rely on this destructor for their cleanup.
    ~PHeapBlocks()
    {
        for (uint32_t i = 0; i < m_count; ++i)
            PFree(m_blocks[i]);
    }
    // count elements of T (at least one); null when the heap refuses.
    template <typename T>
    T* take(size_t count)
    {
        // Gives raw memory and runs no constructor, so T has to be a plain type that the caller
        // fills before reading.
        T* block = static_cast<T*>(PMalloc((count == 0 ? 1 : count) * sizeof(T)));
        if (block != nullptr)
            m_blocks[m_count++] = block;
        return block;
    }

private:
    // One optimise run takes 13 blocks: two primitive lists, ten arrays in allocate and the
    // dropped vertices. Code that takes more has to keep the total within these slots.
    void* m_blocks[16];
    uint32_t m_count = 0;
};

// The working state of one optimise run: per vertex its cache position, its
// score and its primitives not yet emitted (in primitive order); per kept
// primitive its vertices, its score and whether it was emitted.
class PCacheSimulation
{
public:
    PCacheSimulation(uint32_t cacheSize, uint32_t primitiveSize) : m_cacheSize(cacheSize), m_primitiveSize(primitiveSize)
    {
    }

    // Takes all ten arrays before testing any; those obtained before a refusal are freed by
    // blocks. The arrays hold no meaningful values until start has run.
    bool allocate(PHeapBlocks& blocks, uint32_t vertexCount, uint32_t primitiveCount)
    {
        m_cachePositions = blocks.take<int32_t>(vertexCount);
        m_vertexScores = blocks.take<float>(vertexCount);
        m_setStarts = blocks.take<uint32_t>(size_t(vertexCount) + 1);
        m_valences = blocks.take<uint32_t>(vertexCount);
        m_setEntries = blocks.take<uint32_t>(size_t(primitiveCount) * m_primitiveSize);
        m_primitiveVertices = blocks.take<uint32_t>(size_t(primitiveCount) * m_primitiveSize);
        m_primitiveScores = blocks.take<float>(primitiveCount);
        m_emitted = blocks.take<uint8_t>(primitiveCount);
        m_cache = blocks.take<int32_t>(m_cacheSize);
        m_positionScores = blocks.take<float>(m_cacheSize);
        return m_cachePositions != nullptr && m_vertexScores != nullptr && m_setStarts != nullptr &&
               m_valences != nullptr && m_setEntries != nullptr && m_primitiveVertices != nullptr &&
               m_primitiveScores != nullptr && m_emitted != nullptr && m_cache != nullptr &&
               m_positionScores != nullptr;
    }

    // Takes the kept primitives (their vertices, primitive after primitive)
    // and builds the vertex sets and the first scores.
    void start(const uint32_t* vertices, uint32_t primitiveCount, uint32_t vertexCount)
    {
        // May be smaller than the count given to allocate, because primitives with a repeated
        // vertex are left out by then.
        m_primitiveCount = primitiveCount;
        m_vertexCount = vertexCount;
        std::memcpy(m_primitiveVertices, vertices, size_t(primitiveCount) * m_primitiveSize * sizeof(uint32_t));
        std::memset(m_valences, 0, size_t(vertexCount) * sizeof(uint32_t));
        // First pass of a counting sort: how many primitives use each vertex. Triangles 0 1 2 and
        // 2 1 3 give the valences 1, 2, 2, 1.
        for (size_t i = 0; i < size_t(primitiveCount) * m_primitiveSize; ++i)
            ++m_valences[vertices[i]];
        uint32_t running = 0;
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            // The running sum gives each vertex its own range in m_setEntries: valences 1, 2, 2, 1
            // start at 0, 1, 3 and 5. The valence is then zeroed to serve as the fill cursor of
            // the next loop, which brings it back to its full count.
            m_setStarts[v] = running;
            running += m_valences[v];
            m_valences[v] = 0;
            m_cachePositions[v] = -1;
        }
        m_setStarts[vertexCount] = running;
        for (uint32_t p = 0; p < primitiveCount; ++p)
        {
            for (uint32_t k = 0; k < m_primitiveSize; ++k)
            {
                const uint32_t v = vertices[size_t(p) * m_primitiveSize + k];
                // Primitives are visited in ascending order, so each set is sorted by primitive
                // number. In the example vertex 1 gets the entries 0 and 1 at places 1 and 2.
                m_setEntries[m_setStarts[v] + m_valences[v]++] = p;
            }
            m_emitted[p] = 0;
        }
        for (uint32_t i = 0; i < m_cacheSize; ++i)
        {
            m_cache[i] = -1;
            // Position scores depend only on the slot and the cache size, so they are computed
            // once and the power function is not called for them during the run.
            m_positionScores[i] = PVertexCacheOptimiser::positionScore(i, m_cacheSize);
        }
        // Needs the final valences and the cleared cache positions, and must precede the primitive
        // scores, which are sums of these values.
        for (uint32_t v = 0; v < vertexCount; ++v)
            m_vertexScores[v] = vertexScore(v);
        for (uint32_t p = 0; p < primitiveCount; ++p)
            m_primitiveScores[p] = primitiveScore(p);
    }

    // Emits every primitive into out (their vertices in slot order).
    void run(uint32_t* out)
    {
        uint32_t candidate = c_none;
        float candidateScore = c_noScore;
        for (uint32_t emitted = 0; emitted < m_primitiveCount; ++emitted)
        {
            uint32_t choice = candidate;
            // Also true in the first round and whenever no cached vertex has primitives left. The
            // scan starts from the candidate's own score, so the candidate stands unless something
            // beats it. An unemitted primitive has a positive score, so the scan finds one when
            // there is no candidate.
            if (candidateScore < c_candidateThreshold)
            {
                float best = candidateScore;
                for (uint32_t p = 0; p < m_primitiveCount; ++p)
                {
                    // The strict comparison lets the lowest primitive number win a tie, which
                    // keeps the result repeatable.
                    if (m_emitted[p] == 0 && m_primitiveScores[p] > best)
                    {
                        best = m_primitiveScores[p];
                        choice = p;
                    }
                }
            }
            const uint32_t* vertices = &m_primitiveVertices[size_t(choice) * m_primitiveSize];
            std::memcpy(out + size_t(emitted) * m_primitiveSize, vertices, m_primitiveSize * sizeof(uint32_t));
            m_emitted[choice] = 1;
            m_primitiveScores[choice] = -1.0f;
            // All removals come before the first touch. While the primitive was still in a set, a
            // rescore would overwrite its -1, and scores would be built from valences that are too
            // high.
            for (uint32_t k = 0; k < m_primitiveSize; ++k)
                removeFromSet(vertices[k], choice);
            // The last vertex touched ends in slot 0: with room in the cache, emitting 0 1 2
            // leaves 2, 1, 0 at the front.
            for (uint32_t k = 0; k < m_primitiveSize; ++k)
                touch(vertices[k]);

            candidate = c_none;
            candidateScore = c_noScore;
            // Filled slots are contiguous from the front, so the first -1 ends the search.
            for (uint32_t slot = 0; slot < m_cacheSize && m_cache[slot] >= 0; ++slot)
            {
                const uint32_t v = uint32_t(m_cache[slot]);
                for (uint32_t i = 0; i < m_valences[v]; ++i)
                {
                    const uint32_t p = m_setEntries[m_setStarts[v] + i];
                    // Emitted primitives are no longer in any set and need no test here. On a tie
                    // the first one found stays, which favours the most recently used vertex.
                    if (m_primitiveScores[p] > candidateScore)
                    {
                        candidateScore = m_primitiveScores[p];
                        candidate = p;
                    }
                }
            }
        }
    }

private:
    float vertexScore(uint32_t v) const
    {
        // A vertex with nothing left to emit must not reach valenceScore, where zero to a negative
        // power would be infinite.
        if (m_valences[v] == 0)
            return -1.0f;
        const int32_t position = m_cachePositions[v];
        const float cacheScore = position >= 0 ? m_positionScores[position] : 0.0f;
        return cacheScore + PVertexCacheOptimiser::valenceScore(m_valences[v]);
    }
    // Reads the stored vertex scores, so these have to be refreshed first, as rescore does.
    float primitiveScore(uint32_t p) const
    {
        float score = 0.0f;
        for (uint32_t k = 0; k < m_primitiveSize; ++k)
            score += m_vertexScores[m_primitiveVertices[size_t(p) * m_primitiveSize + k]];
        return score;
    }
    // New scores for v and for exactly the primitives it still has.
    void rescore(uint32_t v)
    {
        m_vertexScores[v] = vertexScore(v);
        for (uint32_t i = 0; i < m_valences[v]; ++i)
        {
            const uint32_t p = m_setEntries[m_setStarts[v] + i];
            m_primitiveScores[p] = primitiveScore(p);
        }
    }
    // Closes the gap and keeps the order of the remaining entries; the start of the set never
    // moves, only its count shrinks. Does nothing if p is not in the set.
    void removeFromSet(uint32_t v, uint32_t p)
    {
        uint32_t* set = &m_setEntries[m_setStarts[v]];
        const uint32_t count = m_valences[v];
        for (uint32_t i = 0; i < count; ++i)
        {
            if (set[i] == p)
            {
                std::memmove(set + i, set + i + 1, size_t(count - i - 1) * sizeof(uint32_t));
                --m_valences[v];
                return;
            }
        }
    }
    // Moves v to the front of the least-recently-used cache.
    void touch(uint32_t v)
    {
        uint32_t start = uint32_t(m_cachePositions[v]);
        if (m_cachePositions[v] < 0)
        {
            // A vertex from outside enters as if it stood in the last slot, so the whole cache
            // shifts by one and the occupant of that slot falls out.
            start = m_cacheSize - 1;
            const int32_t last = m_cache[start];
            if (last >= 0)
            {
                // The position is cleared before the rescore, because vertexScore reads it to
                // decide whether the cache share still counts.
                m_cachePositions[last] = -1;
                rescore(uint32_t(last));
            }
        }
        // Works from the back so that no slot is overwritten before it was copied. Touching vertex
        // 1 in a cache of 2, 1, 0 moves 2 to slot 1 and gives 1, 2, 0; slots behind the old
        // position do not change.
        for (uint32_t slot = start; slot > 0; --slot)
        {
            const int32_t moved = m_cache[slot - 1];
            m_cache[slot] = moved;
            if (moved >= 0)
            {
                m_cachePositions[moved] = int32_t(slot);
                rescore(uint32_t(moved));
            }
        }
        m_cache[0] = int32_t(v);
        m_cachePositions[v] = 0;
        // Needed even if v already stood in slot 0, since its valence has just dropped.
        rescore(v);
    }

    uint32_t m_cacheSize;
    uint32_t m_primitiveSize;
    uint32_t m_primitiveCount = 0;
    uint32_t m_vertexCount = 0;
    // Slot of each vertex in m_cache, or -1 outside it. The two arrays mirror each other and must
    // be changed together, as touch does.
    int32_t* m_cachePositions = nullptr;
    float* m_vertexScores = nullptr;
    uint32_t* m_setStarts = nullptr;
    uint32_t* m_valences = nullptr; // primitives left per vertex
    // The sets of all vertices back to back; the live part of the set of v begins at
    // m_setStarts[v] and has m_valences[v] entries.
    uint32_t* m_setEntries = nullptr;
    uint32_t* m_primitiveVertices = nullptr;
    float* m_primitiveScores = nullptr;
    uint8_t* m_emitted = nullptr;
    int32_t* m_cache = nullptr;
    float* m_positionScores = nullptr;
};

// Compares each vertex with those before it, so 4 7 4 is found at the third entry. Quadratic, but
// size is a primitive's vertex count and not the list length.
bool hasRepeatedVertex(const uint32_t* vertices, uint32_t size)
{
    for (uint32_t i = 1; i < size; ++i)
    {
        for (uint32_t j = 0; j < i; ++j)
        {
            if (vertices[i] == vertices[j])
                return true;
        }
    }
    return false;
}
} // namespace

// ---- PIndexListCopy ------------------------------------------------------------

PIndexListCopy::PIndexListCopy(uint32_t indexCount)
    : m_indices(indexCount > 0 ? allocateIndices(indexCount) : nullptr), m_indexCount(indexCount)
{
    // After a refused allocation m_indexCount keeps its value while m_indices is null;
    // findLargestIndex uses that pair to tell an empty list from a failed one.
    if (m_indices != nullptr)
        std::memset(m_indices, 0, size_t(indexCount) * sizeof(uint32_t));
}

PIndexListCopy::~PIndexListCopy() { PFree(m_indices); }

void PIndexListCopy::setIndex(uint32_t position, uint32_t value)
{
    // A position outside the list, or a list without memory, is ignored silently.
    if (m_indices != nullptr && position < m_indexCount)
        m_indices[position] = value;
}

uint32_t PIndexListCopy::getIndex(uint32_t position) const
{
    // The value returned for a bad position can also be a stored index, so it does not prove an
    // error by itself.
    return m_indices != nullptr && position < m_indexCount ? m_indices[position] : 0xFFFFFFFFu;
}

// Both passes use this as their entry check and size their per-vertex tables from the result. On
// failure largest is not written.
PResult PIndexListCopy::findLargestIndex(bool skip, uint32_t skipped, uint32_t* largest) const
{
    if (m_indexCount == 0)
        return PE_RESULT_INSUFFICIENT_DATA;
    if (m_indices == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Also the result when every entry is skipped, so a list of nothing but the skipped value
    // succeeds with 0.
    uint32_t found = 0;
    for (uint32_t i = 0; i < m_indexCount; ++i)
    {
        if ((!skip || m_indices[i] != skipped) && m_indices[i] > found)
            found = m_indices[i];
    }
    if (found >= PVertexCacheOptimiser::c_maxVertexCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    *largest = found;
    return PE_RESULT_NO_ERROR;
}

// ---- PVertexCacheOptimiser ----------------------------------------------------

PVertexCacheOptimiser::PVertexCacheOptimiser(uint32_t cacheSize, uint32_t indexCount, uint32_t primitiveSize)
    : PIndexListCopy(indexCount),
      m_primitiveSize(primitiveSize < c_minPrimitiveSize   ? c_minPrimitiveSize
                      : primitiveSize > c_maxPrimitiveSize ? c_maxPrimitiveSize
                                                           : primitiveSize),
      m_cacheSize(cacheSize == 0 ? 1 : cacheSize)
{
}

// Falls from 1 at the front towards 0 at the back, with a tenth added for slots 0 to 3. For a
// cache of 32, slot 0 gives 1.1 and slot 16 gives 0.5 to the power 2.06, about 0.24.
float PVertexCacheOptimiser::positionScore(uint32_t position, uint32_t cacheSize)
{
    if (cacheSize == 0 || position >= cacheSize)
        return 0.0f;
    // The most recent vertices score alike: the last three triangle corners
    // are equally likely to be reused.
    constexpr uint32_t c_flatPositions = 4;
    const float score = std::pow(1.0f - float(position) * (1.0f / float(cacheSize)), 2.06f);
    return position < c_flatPositions ? score * 1.1f : score;
}

// Favours vertices with few primitives left, so that they are finished early: 1 left gives 2.0, 4
// left give 0.25. The valence must not be 0.
float PVertexCacheOptimiser::valenceScore(uint32_t valence)
{
    return 2.0f * std::pow(float(valence), -1.5f);
}

// Reorders the primitives in place and keeps the vertex order inside each. The list is written
// only after every allocation has succeeded, so a failure leaves it unchanged.
PResult PVertexCacheOptimiser::optimise()
{
    uint32_t largest = 0;
    // Nothing is skipped: every entry counts as a vertex, with no restart value.
    const PResult checked = findLargestIndex(false, 0, &largest);
    if (checked != PE_RESULT_NO_ERROR)
        return checked;
    const uint32_t vertexCount = largest + 1;
    // Rounds down. With 8 indices and triangles, 2 primitives are ordered and the last 2 indices
    // stay where they are.
    const uint32_t primitiveCount = m_indexCount / m_primitiveSize;

    PHeapBlocks blocks;
    uint32_t* kept = blocks.take<uint32_t>(size_t(primitiveCount) * m_primitiveSize);
    uint32_t* dropped = blocks.take<uint32_t>(primitiveCount);
    PCacheSimulation simulation(m_cacheSize, m_primitiveSize);
    if (kept == nullptr || dropped == nullptr || !simulation.allocate(blocks, vertexCount, primitiveCount))
        return PE_RESULT_OUT_OF_MEMORY;

    uint32_t keptCount = 0;
    uint32_t droppedCount = 0;
    for (uint32_t p = 0; p < primitiveCount; ++p)
    {
        const uint32_t* vertices = &m_indices[size_t(p) * m_primitiveSize];
        // Such a primitive takes no part in the simulation, so the entries of a vertex set are
        // distinct primitives.
        if (hasRepeatedVertex(vertices, m_primitiveSize))
        {
            dropped[droppedCount++] = p;
            continue;
        }
        std::memcpy(&kept[size_t(keptCount) * m_primitiveSize], vertices, m_primitiveSize * sizeof(uint32_t));
        ++keptCount;
    }

    // The dropped primitives keep their list order after the emitted ones;
    // they are read from the list before it is overwritten.
    uint32_t* droppedVertices = blocks.take<uint32_t>(size_t(droppedCount) * m_primitiveSize);
    if (droppedVertices == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    for (uint32_t d = 0; d < droppedCount; ++d)
        std::memcpy(&droppedVertices[size_t(d) * m_primitiveSize], &m_indices[size_t(dropped[d]) * m_primitiveSize],
                    m_primitiveSize * sizeof(uint32_t));

    simulation.start(kept, keptCount, vertexCount);
    // Writes over the start of the list; this works because the simulation reads its own copy of
    // the kept vertices.
    simulation.run(m_indices);
    // Kept and dropped primitives add up to primitiveCount, so this fills exactly the gap left
    // behind the emitted ones.
    std::memcpy(&m_indices[size_t(keptCount) * m_primitiveSize], droppedVertices,
                size_t(droppedCount) * m_primitiveSize * sizeof(uint32_t));
    return PE_RESULT_NO_ERROR;
}

// ---- PVertexCompactor -----------------------------------------------------------

PVertexCompactor::PVertexCompactor(uint32_t indexCount)
    : PIndexListCopy(indexCount), m_restartIndex(0xFFFFFFFFu), m_oldIndices(nullptr), m_oldIndexCount(0),
      m_newVertexCount(0), m_largestOldIndex(0)
{
}

PVertexCompactor::~PVertexCompactor() { PFree(m_oldIndices); }

// Renumbers vertices in order of first use and records where each came from, for reorderStream.
// The indices 7 3 7 9 become 0 1 0 2, with old indices 7, 3, 9 and a new vertex count of 3.
PResult PVertexCompactor::compact()
{
    uint32_t largest = 0;
    // The restart index is left out, as it names no vertex and would inflate the tables or fail
    // the range check.
    const PResult checked = findLargestIndex(true, m_restartIndex, &largest);
    if (checked != PE_RESULT_NO_ERROR)
        return checked;
    const uint32_t tableSize = largest + 1;
    uint32_t* map = allocateIndices(tableSize);
    uint32_t* oldIndices = allocateIndices(tableSize);
    if (map == nullptr || oldIndices == nullptr)
    {
        PFree(map);
        PFree(oldIndices);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Filling bytes with 0xFF makes each entry 0xFFFFFFFF, the mark for an old index not met yet.
    std::memset(map, 0xFF, size_t(tableSize) * sizeof(uint32_t));
    std::memset(oldIndices, 0xFF, size_t(tableSize) * sizeof(uint32_t));

    uint32_t next = 0;
    for (uint32_t i = 0; i < m_indexCount; ++i)
    {
        const uint32_t old = m_indices[i];
        // Restart entries stay in the list unchanged and use up no new vertex number.
        if (old == m_restartIndex)
            continue;
        if (map[old] == 0xFFFFFFFFu)
        {
            map[old] = next;
            oldIndices[next++] = old;
        }
        m_indices[i] = map[old];
    }
    PFree(map);
    PFree(m_oldIndices);
    // The earlier table is replaced only now, so a compact that failed above leaves the previous
    // result usable.
    m_oldIndices = oldIndices;
    // This is the table's length, largest old index plus one; only its first m_newVertexCount
    // entries hold old indices.
    m_oldIndexCount = tableSize;
    m_newVertexCount = next;
    m_largestOldIndex = largest;
    return PE_RESULT_NO_ERROR;
}

PResult PVertexCompactor::checkStream(const PRenderStream* stream) const
{
    const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
    if (block == nullptr || definition == nullptr || block->getData() == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    if (m_newVertexCount == 0)
        return PE_RESULT_NO_ERROR;
    // Every element moved, at the largest old index, must lie inside the data.
    const uint64_t end = uint64_t(definition->m_offset) + uint64_t(m_largestOldIndex) * definition->m_stride +
                         definition->m_dataType->m_elementSize;
    if (m_largestOldIndex >= block->getElementCount() || end > block->getSize())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return PE_RESULT_NO_ERROR;
}

// Moves the elements of one stream to match the indices rewritten by compact, which must have
// succeeded before. Every call permutes the data again, so a stream should pass through once per
// compact.
PResult PVertexCompactor::reorderStream(PRenderStream* stream) const
{
    if (m_oldIndices == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    if (stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult check = checkStream(stream);
    if (check != PE_RESULT_NO_ERROR)
        return check;
    PDataBlock* block = stream->getDataBlock();
    const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
    const uint32_t elementSize = definition->m_dataType->m_elementSize;
    // The extra byte keeps the request above zero when there are no vertices to move.
    uint8_t* temporary = static_cast<uint8_t*>(PMalloc(size_t(m_newVertexCount) * elementSize + 1));
    if (temporary == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    uint8_t* data = static_cast<uint8_t*>(block->getData()) + definition->m_offset;
    // Gathers through a temporary, because moving in place could overwrite an element that is
    // still needed: with old indices 2, 0 the first write would destroy element 0 before it was
    // read.
    for (uint32_t i = 0; i < m_newVertexCount; ++i)
        std::memcpy(temporary + size_t(i) * elementSize, data + size_t(m_oldIndices[i]) * definition->m_stride,
                    elementSize);
    // Writes only the element's bytes at each stride, so other streams interleaved in the block
    // are untouched and need their own call. Elements past the new vertex count keep their old
    // contents.
    for (uint32_t i = 0; i < m_newVertexCount; ++i)
        std::memcpy(data + size_t(i) * definition->m_stride, temporary + size_t(i) * elementSize, elementSize);
    PFree(temporary);
    // The bytes were changed through the raw data pointer, so the block is marked explicitly here.
    block->markDirty(PRenderDeviceBound::c_dirtyCreate);
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
