// Baking one light's shadow cache over a scene of about a million
// triangles: collecting the triangles the light sees from four render nodes
// and welding them with the cache's ordered table, beside a peer that
// collects the same triangles and welds them with std::unordered_map over
// the same 20-byte vertices.
#include "engine/display/displaynodes/dnoLightShadowCache.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "BenchRenderSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
using namespace PSSG;
using namespace Tarvel;

// Four grids of c_side x c_side quads: 4 x 354^2 x 2 = 1,002,528 triangles.
constexpr uint32_t c_side = 354;
// Each grid is 40 units wide, so four of them cover x from -80 to 80.
constexpr uint32_t c_nodes = 4;

struct Scene
{
    std::vector<PRenderInstance*> m_instances;
    PMatrix4 m_viewProjection;
};

// One grid facing the light 100 units in front of it, nodes side by side.
PRenderInstance* makeGrid(PDatabase* database, uint32_t n)
{
    // The order here fixes the stream numbers used below: 0 holds positions, three floats each,
    // and 1 texture coordinates, two floats each.
    const Extra::PStreamDescriptor streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
    // A side of 354 quads needs 355 vertices, so a grid has 355 x 355 = 126,025 vertices and 354 x
    // 354 x 6 = 751,896 indices. That is too many vertices for 16-bit indices.
    const uint32_t row = c_side + 1;
    const std::string name = "grid" + std::to_string(n);
    PRenderDataSource* source = Extra::createRenderDataSource(database, name.c_str(), row * row, c_side * c_side * 6,
                                                              PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, 2, streams);
    auto* xyz = static_cast<float*>(Extra::getStreamData(source, 0));
    auto* st = static_cast<float*>(Extra::getStreamData(source, 1));
    for (uint32_t y = 0; y < row; ++y)
        for (uint32_t x = 0; x < row; ++x)
        {
            const uint32_t k = y * row + x;
            // Grid 0 runs from -80 to -40, grid 1 from -40 to 0, and so on. Neighbours therefore
            // have equal positions along their common edge, which a weld by position can merge
            // across nodes.
            xyz[3 * k] = -80.0f + 40.0f * float(n) + 40.0f * float(x) / float(c_side);
            xyz[3 * k + 1] = -20.0f + 40.0f * float(y) / float(c_side);
            xyz[3 * k + 2] = -100.0f;
            // Texture coordinates run from 0 to 1 on every grid. At a common edge the left grid
            // has 1 and the right one 0, so those vertices stay apart once texture coordinates
            // count.
            st[2 * k] = float(x) / float(c_side);
            st[2 * k + 1] = float(y) / float(c_side);
        }
    auto* indices = static_cast<uint32_t*>(Extra::getIndexData(source));
    for (uint32_t y = 0; y < c_side; ++y)
        for (uint32_t x = 0; x < c_side; ++x)
        {
            const uint32_t a = y * row + x;
            uint32_t* quad = indices + 6 * (y * c_side + x);
            // Both triangles wind counter-clockwise as seen from the light, which looks down
            // negative z. The first quad gets 0, 1, 355 and 1, 356, 355, sharing two corners.
            const uint32_t corners[6] = {a, a + 1, a + row, a + 1, a + row + 1, a + row};
            std::memcpy(quad, corners, sizeof(corners));
        }
    auto* node = static_cast<PRenderNode*>(
        database->createAndAddObject(&PRenderNode::s_element, ("node" + std::to_string(n)).c_str(), nullptr));
    auto* instance = static_cast<PRenderStreamInstance*>(
        node->createRenderInstance(&PRenderStreamInstance::s_element, ("rsi" + std::to_string(n)).c_str()));
    instance->addSource(source, nullptr);
    instance->setIndices(nullptr, source);
    return instance;
}

const Scene& benchScene()
{
    // Built on the first call and then reused by both benchmarks. They call it before their loops,
    // so building the scene is not timed.
    static const Scene s_scene = []
    {
        PSSG::initialize();
        PDatabase* database = BenchRender::createDatabase("lightBakeBench");
        Scene scene;
        for (uint32_t n = 0; n < c_nodes; ++n)
            scene.m_instances.push_back(makeGrid(database, n));
        // The light's shadow camera: a 90-degree cone reaching 1000 units.
        scene.m_viewProjection =
            BenchRender::perspectiveCamera(1.0f, 1000.0f, PMatrix4::identity(), 90.0f, 1.0f).getViewProjectionMatrix();
        return scene;
    }();
    return s_scene;
}

// Both benchmarks gather through this function, so they differ only in the weld. The four nodes
// append to the same two arrays, which run in parallel: entry k of each belongs to the same
// triangle corner.
void collect(const Scene& scene, dnoShadowCachePositions& positions, dnoShadowCacheTexCoords& texCoords)
{
    for (const PRenderInstance* instance : scene.m_instances)
        dnoLightShadowCache::collectTriangles(positions, texCoords, instance, PMatrix4::identity(),
                                              scene.m_viewProjection);
}

// There are three positions per triangle, hence the division. The counters are assigned, not added
// to, so repeated iterations do not inflate them.
void report(benchmark::State& state, uint32_t positions, uint32_t vertices)
{
    state.counters["triangles"] = double(positions / 3);
    state.counters["vertices"] = double(vertices);
}

void BM_LightBakeCollectAndWeld(benchmark::State& state)
{
    const Scene& scene = benchScene();
    // Argument 1 makes texture coordinates part of a vertex's identity; with 0 the position alone
    // decides.
    const bool alpha = state.range(0) != 0;
    for (auto _ : state)
    {
        // The containers are made anew in each iteration, so growing and freeing them is part of
        // the time, as in the peer.
        dnoShadowCachePositions positions;
        dnoShadowCacheTexCoords texCoords;
        collect(scene, positions, texCoords);
        dnoShadowCacheVertices vertices;
        dnoShadowCacheIndices indices;
        dnoLightShadowCache::weldVertices(vertices, indices, positions, texCoords, positions.size(), alpha);
        benchmark::DoNotOptimize(vertices.data());
        report(state, positions.size(), uint32_t(vertices.size()));
    }
}
BENCHMARK(BM_LightBakeCollectAndWeld)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: the same collection, welded with std::unordered_map keyed by
// the same 20 bytes.
void BM_LightBakeCollectAndWeldUnorderedMap(benchmark::State& state)
{
    const Scene& scene = benchScene();
    const bool alpha = state.range(0) != 0;
    for (auto _ : state)
    {
        dnoShadowCachePositions positions;
        dnoShadowCacheTexCoords texCoords;
        collect(scene, positions, texCoords);
        std::unordered_map<std::string_view, uint32_t> welded;
        std::vector<dnoShadowCacheVertex> vertices;
        // The map's keys are views into this vector, so it must never reallocate. At most one
        // vertex is added per position, so this reserve is enough; without it, growth would leave
        // the keys dangling.
        vertices.reserve(positions.size());
        std::vector<uint32_t> indices;
        indices.reserve(positions.size());
        for (uint32_t k = 0; k < positions.size(); ++k)
        {
            // With alpha off both texture coordinates are zero, so they cannot tell two vertices
            // apart. The comparison is by bytes, under which 0.0 and -0.0 would differ.
            const dnoShadowCacheVertex key{positions[k].x, positions[k].y, positions[k].z,
                                           alpha ? texCoords[k].m_u : 0.0f, alpha ? texCoords[k].m_v : 0.0f};
            // Added before the lookup because the view needs storage that outlives this pass of
            // the loop; the local key would not do.
            vertices.push_back(key);
            // The map's size before insertion is the new vertex's index. Corners A, B, C, B, D, C
            // give indices 0, 1, 2, 1, 3, 2 and leave four vertices.
            const auto inserted = welded.emplace(
                std::string_view(reinterpret_cast<const char*>(&vertices.back()), sizeof(key)), welded.size());
            // For a duplicate the map keeps its earlier key, which points to the first copy, so
            // the one just added can go and its slot is used again.
            if (!inserted.second)
                vertices.pop_back();
            indices.push_back(inserted.first->second);
        }
        benchmark::DoNotOptimize(vertices.data());
        report(state, positions.size(), uint32_t(vertices.size()));
    }
}
// The same two arguments as the cache's own benchmark, so the results pair up line by line.
BENCHMARK(BM_LightBakeCollectAndWeldUnorderedMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
