// dpaPatchRender.h
// The render node of a ground patch (element "PatchRender"): its box, the
// grid builder that lays out the patch's vertices and triangles, the
// segment set its mesh builder fills (with the mesh mask), and its
// material. The builder keeps its buffers within a fixed budget, so that a
// grid too large to draw fails instead of exhausting memory. Main thread or
// the write lock of the render's database.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstdint>

namespace PSSG
{
class PMaterial;
class PSegmentSet;
} // namespace PSSG

namespace Tarvel
{
// The grid of a patch as the builder lays it out: one vertex record each
// (position, colour, normal, texture coordinates) and three indices a
// triangle.
class TV_EXPORT dpaPatchGridBuilder
{
public:
    struct Vertex
    {
        float m_position[3];
        uint8_t m_colour[4];
        float m_normal[3];
        float m_texCoord[2];
    };
    // The most bytes the two buffers may take together.
    static constexpr uint64_t c_maxBufferBytes = uint64_t(1) << 30;

    dpaPatchGridBuilder() = default;
    ~dpaPatchGridBuilder();
    dpaPatchGridBuilder(const dpaPatchGridBuilder&) = delete;
    dpaPatchGridBuilder& operator=(const dpaPatchGridBuilder&) = delete;

    void setBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum);
    // Room for that many triangles and vertices, the buffers built so far
    // left as they were until finalise. False (nothing changed) when the
    // counts pass the 32-bit indices or the budget, or the memory cannot be
    // had.
    bool reserve(uint64_t triangles, uint64_t vertices);
    // The default normal (0, 0, 1) and texture coordinates (0, 0).
    uint32_t addVertex(float x, float y, float z, const uint8_t colour[4]);
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);
    // The reserved buffers become the builder's grid.
    void finalise();

    uint32_t getVertexCount() const { return m_vertexCount; }
    uint32_t getTriangleCount() const { return m_indexCount / 3; }
    const Vertex* getVertices() const { return m_vertices; }
    const uint32_t* getIndices() const { return m_indices; }
    const PSSG::PVector4& getBoxMin() const { return m_min; }
    const PSSG::PVector4& getBoxMax() const { return m_max; }

private:
    void freeBuffers(Vertex*& vertices, uint32_t*& indices);

    PSSG::PVector4 m_min{};
    PSSG::PVector4 m_max{};
    Vertex* m_vertices = nullptr;
    uint32_t* m_indices = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_indexCount = 0;
    // Being filled between reserve and finalise.
    Vertex* m_newVertices = nullptr;
    uint32_t* m_newIndices = nullptr;
    uint64_t m_newVertexCapacity = 0;
    uint64_t m_newIndexCapacity = 0;
    uint32_t m_newVertexCount = 0;
    uint32_t m_newIndexCount = 0;
};

class TV_EXPORT dpaPatchRender final : public PSSG::PRenderNode
{
public:
    dpaPatchRender(PSSG::PDatabase* database, const char* name) : PSSG::PRenderNode(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The node's copy, then the material and the mesh set.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    dpaPatchGridBuilder& getGridBuilder() { return m_grid; }
    const dpaPatchGridBuilder& getGridBuilder() const { return m_grid; }
    // The mesh builder's segment set and mask (not owned: the database's).
    void attachMesh(PSSG::PSegmentSet* set, uint32_t mask)
    {
        m_mesh = set;
        m_meshMask = mask;
    }
    PSSG::PSegmentSet* getMesh() const { return m_mesh; }
    uint32_t getMeshMask() const { return m_meshMask; }
    PSSG::PMaterial* getMaterial() const { return m_material; }
    void setMaterial(PSSG::PMaterial* material) { m_material = material; }

    static bool s_registerElementType();
    static PSSG::PElement s_element;

private:
    dpaPatchGridBuilder m_grid;
    PSSG::PSegmentSet* m_mesh = nullptr;
    uint32_t m_meshMask = 0;
    PSSG::PMaterial* m_material = nullptr;
};

} // namespace Tarvel
