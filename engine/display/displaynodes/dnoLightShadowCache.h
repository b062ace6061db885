// dnoLightShadowCache.h
// The mesh side of a light's baked shadow cache: it gathers the triangles of
// render instances that the light's shadow camera can see, welds them into
// compact vertex and index arrays, builds one cache render node from each
// such set in the light's cache database, and tears the render data of such
// a node down again. It knows nothing of levels or files.
// Indices are kept in 32 bits from collection to welding, so that meshes of
// more than 65536 vertices keep their triangles; a triangle that names an
// element past the end of one of its streams is skipped.
// The arrays live for one bake; the caller holds the cache database's write
// lock while nodes are made or torn down.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PRenderInstance;
class PShaderInstance;
class PVisibleRenderNode;
} // namespace PSSG

namespace Tarvel
{
// A texture coordinate of the collection: u, v and eight bytes of zero, so
// that entry k of the coordinates sits beside position k.
struct dnoShadowCacheTexCoord
{
    float m_u = 0.0f;
    float m_v = 0.0f;
    uint32_t m_padding[2] = {};
};

// A welded vertex: x, y, z, u, v (u and v are 0 for opaque geometry). Its
// 20 bytes are the weld key as they stand: vertices merge only when all five
// floats are bitwise equal (0.0 and -0.0 stay apart).
struct dnoShadowCacheVertex
{
    float m_x;
    float m_y;
    float m_z;
    float m_u;
    float m_v;
};
static_assert(sizeof(dnoShadowCacheVertex) == 20, "the weld key is the record's 20 bytes");

using dnoShadowCachePositions = CommonCore::tvVector<PSSG::PVector4>;
using dnoShadowCacheTexCoords = CommonCore::tvVector<dnoShadowCacheTexCoord>;
using dnoShadowCacheVertices = CommonCore::tvVector<dnoShadowCacheVertex>;
using dnoShadowCacheIndices = CommonCore::tvVector<uint32_t>;

class TV_EXPORT dnoLightShadowCache
{
public:
    // The shader databases of the cache nodes and the group bound in each.
    static constexpr const char* c_opaqueShaderFile = "def_shadowcache.pgz";
    static constexpr const char* c_alphaShaderFile = "def_shadowcache_alpha.pgz";
    static constexpr const char* c_techniqueName = "TechMain";
    // The parameter that makes a render instance alpha-tested.
    static constexpr const char* c_opacityTextureName = "OpacityTexture";
    // Above this many welded vertices a node takes "uint" indices.
    static constexpr uint32_t c_maxShortIndexVertices = 65535;

    // Appends the triangles of instance that the light can use (world
    // positions, with their texture coordinates in the same order): a
    // stream instance, not a modifier network's, over sources that draw a
    // triangle list with data in a "Vertex" and an "ST" stream and no
    // "SkinWeights" stream. Each stream is read through its own offset and
    // stride. A triangle is dropped when a vertex has a negative clip w,
    // when all three lie beyond one clip plane, when it faces away
    // (negative signed area after projection) or when an index lies past a
    // stream's element count. Anything that does not qualify adds nothing.
    static void collectTriangles(dnoShadowCachePositions& positions, dnoShadowCacheTexCoords& texCoords,
                                 const PSSG::PRenderInstance* instance, const PSSG::PMatrix4& world,
                                 const PSSG::PMatrix4& viewProjection);

    // Welds the first count positions (and, for an alpha-tested set, their
    // texture coordinates) into vertices and indices, appended to both.
    // False when the weld's table runs out of memory (the arrays then hold
    // what was welded so far).
    static bool weldVertices(dnoShadowCacheVertices& vertices, dnoShadowCacheIndices& indices,
                             const dnoShadowCachePositions& positions, const dnoShadowCacheTexCoords& texCoords,
                             uint32_t count, bool alphaTested);

    // A cache node in database: an index source ("uint" above
    // c_maxShortIndexVertices vertices, else "ushort"), a data source with a
    // "float3" "Vertex" stream (and a "float2" "ST" stream for an
    // alpha-tested set), the node "shadowCache", its render instance "rsi"
    // and a shader instance bound to "TechMain" of the opaque or alpha
    // shader file (none when that database is not loaded). A source shader
    // instance makes the set alpha-tested and hands its "OpacityTexture" on.
    // Null when the node's objects cannot be made (what was made is deleted)
    // or the arrays are empty.
    static PSSG::PVisibleRenderNode* createCacheNode(PSSG::PDatabase* database, const dnoShadowCacheVertices& vertices,
                                                     const dnoShadowCacheIndices& indices,
                                                     PSSG::PShaderInstance* sourceShader);

    // Releases the device buffers of the node's sources and deletes their
    // blocks and the sources, then the node's render instances; the caller
    // deletes the node. Nothing for null.
    static void destroyCacheRenderData(PSSG::PVisibleRenderNode* node);
};

} // namespace Tarvel
