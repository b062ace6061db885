// dpaPatchRender.cpp
#include "engine/display/displayparticle/dpaPatchRender.h"

#include "common/commoncore/tvMemory.h"

#include <limits>

namespace Tarvel
{
// Registers the "PatchRender" node type and implements the grid builder that each node carries.
// The builder works with two pairs of buffers: reserve allocates a new pair, addVertex and
// addTriangle fill it, and finalise frees the old pair and puts the new one in its place, so
// readers see the previous grid until then. Cloning a node shares its mesh and material by pointer
// and leaves the grid behind.
PSSG::PElement dpaPatchRender::s_element("PatchRender", &PSSG::PObject::s_create<dpaPatchRender>,
                                         &PSSG::PRenderNode::s_element, nullptr, 0, 0);

bool dpaPatchRender::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    return true;
}

PSSG::PResult dpaPatchRender::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PRenderNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dpaPatchRender*>(clone);
    copy->m_material = m_material;
    copy->m_mesh = m_mesh;
    copy->m_meshMask = m_meshMask;
    return PSSG::PE_RESULT_NO_ERROR;
}

dpaPatchGridBuilder::~dpaPatchGridBuilder()
{
    // Both pairs go, so a builder destroyed between reserve and finalise does not leak the
    // half-filled one.
    freeBuffers(m_vertices, m_indices);
    freeBuffers(m_newVertices, m_newIndices);
}

void dpaPatchGridBuilder::freeBuffers(Vertex*& vertices, uint32_t*& indices)
{
    if (vertices != nullptr)
        CommonCore::memoryFree(vertices, __FILE__, __LINE__);
    if (indices != nullptr)
        CommonCore::memoryFree(indices, __FILE__, __LINE__);
    vertices = nullptr;
    indices = nullptr;
}

void dpaPatchGridBuilder::setBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    m_min = minimum;
    m_max = maximum;
}

bool dpaPatchGridBuilder::reserve(uint64_t triangles, uint64_t vertices)
{
    constexpr uint64_t c_maxCount = std::numeric_limits<uint32_t>::max();
    // Counts checked one by one before any product: none of them can wrap.
    if (triangles > c_maxCount / 3 || vertices > c_maxCount)
        return false;
    const uint64_t indexBytes = triangles * 3 * sizeof(uint32_t);
    const uint64_t vertexBytes = vertices * sizeof(Vertex);
    // A triangle takes 12 bytes and a vertex 36: 1,000,000 triangles with 500,000 vertices need
    // 12,000,000 + 18,000,000 = 30,000,000 bytes, well within the budget.
    if (indexBytes + vertexBytes > c_maxBufferBytes)
        return false;
    auto* newVertices = static_cast<Vertex*>(vertexBytes != 0 ? TV_ALLOC(vertexBytes, "dpaPatchGridBuilder") : nullptr);
    auto* newIndices = static_cast<uint32_t*>(indexBytes != 0 ? TV_ALLOC(indexBytes, "dpaPatchGridBuilder") : nullptr);
    // A null buffer is a failure only when bytes were asked for; a count of zero keeps null on
    // purpose.
    if ((vertexBytes != 0 && newVertices == nullptr) || (indexBytes != 0 && newIndices == nullptr))
    {
        freeBuffers(newVertices, newIndices);
        return false;
    }
    // An earlier unfinished pair is dropped only once both allocations have succeeded.
    freeBuffers(m_newVertices, m_newIndices);
    m_newVertices = newVertices;
    m_newIndices = newIndices;
    m_newVertexCapacity = vertices;
    m_newIndexCapacity = triangles * 3;
    m_newVertexCount = 0;
    m_newIndexCount = 0;
    return true;
}

uint32_t dpaPatchGridBuilder::addVertex(float x, float y, float z, const uint8_t colour[4])
{
    // A full buffer stores nothing, and the answer is then the count, an index that no vertex has.
    if (m_newVertexCount >= m_newVertexCapacity)
        return m_newVertexCount;
    Vertex& vertex = m_newVertices[m_newVertexCount];
    vertex = Vertex{{x, y, z}, {colour[0], colour[1], colour[2], colour[3]}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}};
    return m_newVertexCount++;
}

void dpaPatchGridBuilder::addTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    // A triangle goes in whole or not at all. The sum cannot wrap, since the budget keeps the
    // capacity below 2^28 indices.
    if (m_newIndexCount + 3 > m_newIndexCapacity)
        return;
    m_newIndices[m_newIndexCount++] = a;
    m_newIndices[m_newIndexCount++] = b;
    m_newIndices[m_newIndexCount++] = c;
}

void dpaPatchGridBuilder::finalise()
{
    // Pointers taken earlier from getVertices or getIndices dangle from here on. Without a reserve
    // before it, this leaves an empty grid.
    freeBuffers(m_vertices, m_indices);
    m_vertices = m_newVertices;
    m_indices = m_newIndices;
    m_vertexCount = m_newVertexCount;
    m_indexCount = m_newIndexCount;
    m_newVertices = nullptr;
    m_newIndices = nullptr;
    m_newVertexCapacity = 0;
    m_newIndexCapacity = 0;
    m_newVertexCount = 0;
    m_newIndexCount = 0;
}

} // namespace Tarvel
