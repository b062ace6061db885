// Meshes for picking and drawing: welding a segment set of about a million
// corners into a mesh (beside a peer that welds the same data with the
// standard hash map), building its triangle tree and answering segment
// queries (beside a brute-force test of every triangle), and converting and
// vertex-cache optimising a million-triangle list (the cache-miss ratio of
// a 32-entry cache before and after is reported as counters).
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using namespace PSSG;

// Quads per side of each of the four segments: 4 x 204^2 x 2 triangles x 3
// corners is 998,784 corners.
constexpr uint32_t c_side = 204;
// Four segments of 205 x 205 vertices hold 168,100 source vertices between them, while their
// triangles name 998,784 corners, so a source vertex is met about six times on average while
// welding.
constexpr uint32_t c_segments = 4;

// The first call initialises the library and creates the database; later calls return the same
// pointer. The segment set, meshes, trees and index sources of these benchmarks are all created in
// it.
PDatabase* benchDatabase()
{
    static PDatabase* s_database = []
    {
        // Must come before the database is created. Sitting in the static's initialiser, it runs
        // once here, whichever benchmark asks first.
        PSSG::initialize();
        PResult result = PE_RESULT_NO_ERROR;
        return PLinkResolver::findDatabase(PLinkResolver::createDatabase("meshBench", nullptr, &result));
    }();
    return s_database;
}

// Four grids of c_side x c_side quads side by side along x, each with its
// own vertices (so the seams weld), positions and texture coordinates.
PSegmentSet* benchSegmentSet()
{
    // Built on the first call and shared afterwards, so the library's welding and the peer read
    // the very same streams and indices.
    static PSegmentSet* s_set = []
    {
        PDatabase* database = benchDatabase();
        // The order here fixes the stream numbers used everywhere else: 0 is the three-float
        // position, 1 the two-float texture coordinate. The peer's element sizes of 12 and 8 bytes
        // depend on it too.
        const Extra::PStreamDescriptor streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                    {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
        // A row of 204 quads needs 205 vertices, so each segment gets 42,025 vertices and 204 x
        // 204 x 6 = 249,696 indices.
        const uint32_t row = c_side + 1;
        const uint32_t vertices = row * row;
        const uint32_t indices = c_side * c_side * 6;
        PSegmentSet* set = static_cast<PSegmentSet*>(
            database->createAndAddObject(&PSegmentSet::s_element, "benchSet", nullptr));
        set->setSegmentCount(c_segments);
        for (uint32_t s = 0; s < c_segments; ++s)
        {
            const std::string name = "benchSegment" + std::to_string(s);
            // The index type has to stay PDATATYPE_UINT: the fill below and the peer both go
            // through uint32_t pointers.
            PRenderDataSource* source = Extra::createRenderDataSource(
                database, name.c_str(), vertices, indices, PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, 2, streams, nullptr);
            float* position = static_cast<float*>(Extra::getStreamData(source, 0));
            float* st = static_cast<float*>(Extra::getStreamData(source, 1));
            for (uint32_t y = 0; y < row; ++y)
            {
                for (uint32_t x = 0; x < row; ++x)
                {
                    const uint32_t v = y * row + x;
                    // Coordinates with fractions, as exported meshes have them.
                    position[3 * v] = float(s * c_side + x) * 0.731f + float(y) * 0.013f;
                    position[3 * v + 1] = float(y) * 0.917f;
                    // Heights take one of five values from 0 to 1; x = 1, y = 0 gives 7 % 5 = 2
                    // and so 0.5. The query segments rely on this range, as they run from z = 10
                    // to z = -10.
                    position[3 * v + 2] = float((x * 7 + y * 13) % 5) * 0.25f;
                    // The divisor covers all four segments, so one texture range spans the whole
                    // grid: segment 1 starts at 204 / 816 = 0.25.
                    st[2 * v] = float(s * c_side + x) / float(c_segments * c_side);
                    st[2 * v + 1] = float(y) / float(c_side);
                }
            }
            uint32_t* out = static_cast<uint32_t*>(Extra::getIndexData(source));
            for (uint32_t y = 0; y < c_side; ++y)
            {
                for (uint32_t x = 0; x < c_side; ++x)
                {
                    const uint32_t v = y * row + x;
                    // Both triangles share the diagonal from v + 1 to v + row and wind the same
                    // way. The first quad is 0, 1, 205 and 205, 1, 206. Indices restart at 0 in
                    // every segment.
                    const uint32_t quad[6] = {v, v + 1, v + row, v + row, v + 1, v + row + 1};
                    std::memcpy(out, quad, sizeof(quad));
                    out += 6;
                }
            }
            set->setSegment(s, source);
        }
        return set;
    }();
    return s_set;
}

PMesh* weld(const char* name)
{
    PResult result = PE_RESULT_NO_ERROR;
    return PMesh::createFromSegmentSet(benchSegmentSet(), benchDatabase(), name, &PRenderDataType::s_vertex, &result,
                                       true);
}

// The streams are released by a call on the mesh itself, so that call has to come before the
// delete.
void destroy(PMesh* mesh)
{
    mesh->destroyStreams();
    delete mesh;
}

void BM_WeldSegmentSetIntoMesh(benchmark::State& state)
{
    // Fetched before the loop although weld() asks for it again: the first call builds the grids,
    // and that must not fall into the timed part.
    PSegmentSet* set = benchSegmentSet();
    uint32_t vertices = 0;
    for (auto _ : state)
    {
        PMesh* mesh = weld("benchMesh");
        vertices = mesh->getVertexCount();
        // Destruction is timed as well, which matches the peer, whose maps and vectors also die
        // inside its loop.
        destroy(mesh);
    }
    // Items are corners, not source vertices, and the peer counts them the same way, so the two
    // rates compare directly. The cast comes first so that the product is formed in 64 bits.
    const int64_t corners = int64_t(c_segments) * c_side * c_side * 6;
    state.SetItemsProcessed(state.iterations() * corners);
    state.counters["vertices"] = vertices;
    benchmark::DoNotOptimize(set);
}
BENCHMARK(BM_WeldSegmentSetIntoMesh)->Unit(benchmark::kMillisecond);

// The peer: the same welding with std::unordered_map over the value bytes,
// first per stream, then over the corner tuples.
void BM_WeldPeerStdUnorderedMap(benchmark::State& state)
{
    PSegmentSet* set = benchSegmentSet();
    size_t vertices = 0;
    for (auto _ : state)
    {
        // Each map gives a distinct value a dense number in order of first sight: the map's size
        // before the insertion is offered as the number, and emplace returns the existing entry if
        // the value is already there. remap then holds that number for every source vertex, with
        // the segments laid end to end.
        std::unordered_map<std::string, uint32_t> values[2];
        std::vector<uint32_t> remap[2];
        for (uint32_t k = 0; k < 2; ++k)
        {
            // Values are compared as raw bytes, so two floats weld only when their bits agree; 0.0
            // and -0.0 stay apart.
            const uint32_t size = k == 0 ? 12 : 8;
            for (uint32_t s = 0; s < c_segments; ++s)
            {
                PRenderDataSource* source = static_cast<PRenderDataSource*>(set->getSegment(s));
                const char* data = static_cast<const char*>(Extra::getStreamData(source, k));
                const uint32_t count = source->getStream(k)->getDataBlock()->getElementCount();
                for (uint32_t i = 0; i < count; ++i)
                    remap[k].push_back(
                        values[k].emplace(std::string(data + size_t(i) * size, size), uint32_t(values[k].size()))
                            .first->second);
            }
        }
        std::unordered_map<uint64_t, uint32_t> tuples;
        std::vector<uint32_t> corners;
        // Turns a segment's own index into a position in remap. Segment 0 starts at 0, segment 1
        // at 42,025, and so on.
        uint32_t base = 0;
        for (uint32_t s = 0; s < c_segments; ++s)
        {
            PRenderDataSource* source = static_cast<PRenderDataSource*>(set->getSegment(s));
            const uint32_t* indices = static_cast<const uint32_t*>(Extra::getIndexData(source));
            const uint32_t count = source->getIndexSource()->getCount();
            for (uint32_t i = 0; i < count; ++i)
            {
                // The position number fills the upper 32 bits and the texture coordinate number
                // the lower 32, so two corners become one vertex only if both numbers match.
                // Position 3 with coordinate 5 gives 0x0000000300000005.
                const uint64_t key = uint64_t(remap[0][base + indices[i]]) << 32 | remap[1][base + indices[i]];
                corners.push_back(tuples.emplace(key, uint32_t(tuples.size())).first->second);
            }
            // Stream 0 can stand for both streams because a segment's streams have the same number
            // of elements. The segments must be visited in the order in which remap was filled.
            base += source->getStream(0)->getDataBlock()->getElementCount();
        }
        vertices = tuples.size();
        benchmark::DoNotOptimize(corners.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(c_segments) * c_side * c_side * 6);
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_WeldPeerStdUnorderedMap)->Unit(benchmark::kMillisecond);

PMesh* benchMesh()
{
    static PMesh* s_mesh = weld("benchTreeMesh");
    return s_mesh;
}

// Shared by both query benchmarks, so the peer tests exactly the triangles that the tree holds. It
// is built on first use, which each of them triggers ahead of its loop.
PABTriangleTree* benchTree()
{
    static PABTriangleTree* s_tree = []
    {
        PABTriangleTree* tree = static_cast<PABTriangleTree*>(
            benchDatabase()->createAndAddObject(&PABTriangleTree::s_element, "benchTree", nullptr));
        tree->build(benchMesh());
        return tree;
    }();
    return s_tree;
}

void BM_BuildTriangleTree(benchmark::State& state)
{
    PMesh* mesh = benchMesh();
    // A tree of its own, so that the shared query tree is left alone. The same object is rebuilt
    // in every iteration, and creating and deleting it stay outside the timing.
    PABTriangleTree* tree = static_cast<PABTriangleTree*>(
        benchDatabase()->createAndAddObject(&PABTriangleTree::s_element, "benchBuiltTree", nullptr));
    for (auto _ : state)
        tree->build(mesh);
    state.SetItemsProcessed(state.iterations() * mesh->getTriangleCount());
    delete tree;
}
BENCHMARK(BM_BuildTriangleTree)->Unit(benchmark::kMillisecond);

// Vertical segments over the whole grid, from above to below.
std::vector<float> querySegments(uint32_t count)
{
    // The fixed seed makes every call return the same sequence, so the brute-force peer's 100
    // segments are the first 100 of the tree's 100,000.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, float(c_segments * c_side) * 0.731f);
    std::uniform_real_distribution<float> y(0.0f, float(c_side) * 0.917f);
    std::vector<float> segments;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float px = x(random), py = y(random);
        // Six floats per segment, start then end, which is why the callers index with 6 * i and 6
        // * i + 3. The small slant in x and y keeps the segments from being exactly vertical. Rows
        // shift by 0.013 per unit of y, so a segment near the grid's edge can miss.
        segments.insert(segments.end(), {px, py, 10.0f, px + 0.5f, py + 0.25f, -10.0f});
    }
    return segments;
}

void BM_TriangleTreeSegmentQueries(benchmark::State& state)
{
    PABTriangleTree* tree = benchTree();
    const uint32_t count = uint32_t(state.range(0));
    const std::vector<float> segments = querySegments(count);
    uint32_t hits = 0;
    for (auto _ : state)
    {
        // Cleared on each pass, so the counter reports the hits of one pass rather than a sum over
        // iterations.
        hits = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t triangle = 0;
            float fraction = 0;
            hits += tree->findNearestHit(&segments[6 * i], &segments[6 * i + 3], nullptr, 0, &triangle, &fraction);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_TriangleTreeSegmentQueries)->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: every triangle's planes against every segment.
void BM_BruteForceSegmentQueries(benchmark::State& state)
{
    PABTriangleTree* tree = benchTree();
    const uint32_t count = uint32_t(state.range(0));
    const std::vector<float> segments = querySegments(count);
    const PABTriangle* triangles = tree->getTrianglePlanes();
    const uint32_t triangleCount = tree->getTriangleCount();
    uint32_t hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            // 2 lies beyond the end of any segment and means that nothing was hit. A segment hit
            // at 0.47 and 0.49 ends with 0.47 and adds one hit; one that keeps 2 adds none.
            float nearest = 2.0f, fraction, a, b;
            for (uint32_t t = 0; t < triangleCount; ++t)
            {
                if (triangles[t].intersectSegment(&segments[6 * i], &segments[6 * i + 3], &fraction, &a, &b) &&
                    fraction < nearest)
                    nearest = fraction;
            }
            hits += nearest <= 1.0f;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["hits"] = hits;
}
// Each segment costs a test of every triangle, hence 100 segments instead of 100,000. Compare
// items per second with the tree's benchmark, not the times.
BENCHMARK(BM_BruteForceSegmentQueries)->Arg(100)->Unit(benchmark::kMillisecond);

// A grid of about a million triangles as rows of strips, the way exporters
// often write them: one strip per row, joined by restarts.
constexpr uint32_t c_gridSide = 708; // 708^2 x 2 = 1,002,528 triangles

PRenderIndexSource* gridStrip(const char* name)
{
    PRenderIndexSource* source = static_cast<PRenderIndexSource*>(
        benchDatabase()->createAndAddObject(&PRenderIndexSource::s_element, name, nullptr));
    const uint32_t row = c_gridSide + 1;
    std::vector<uint32_t> values;
    for (uint32_t y = 0; y < c_gridSide; ++y)
    {
        // A row alternates between its upper and lower vertices: 2 x 709 = 1,418 indices, which
        // make 1,416 triangles, two for each of the 708 quads.
        for (uint32_t x = 0; x < row; ++x)
            values.insert(values.end(), {y * row + x, (y + 1) * row + x});
        // Ends the row's strip; without it the next row would be joined on by stray triangles. The
        // grid has 709 x 709 = 502,681 vertices, so no real index can equal this value.
        values.push_back(0xFFFFFFFFu);
    }
    source->setFormat(&PDataTypeInfo::s_builtIn[PDATATYPE_UINT], uint32_t(values.size()), PE_PRIMITIVE_TRIANGLESTRIP);
    std::memcpy(source->getData(), values.data(), values.size() * 4);
    // Has to name the same value as the one pushed after each row, and be set before the source is
    // converted, or the markers would count as vertices.
    source->setPrimitiveRestart(true, 0xFFFFFFFFu);
    return source;
}

// Misses per triangle of a 32-entry least-recently-used cache.
double cacheMissRatio(const PRenderIndexSource* source)
{
    // The front is the most recently used vertex. A hit is taken out and put back at the front; a
    // miss with 32 entries present first drops the last one.
    std::vector<uint32_t> cache;
    uint64_t misses = 0;
    for (uint32_t i = 0; i < source->getCount(); ++i)
    {
        const uint32_t v = source->readIndex(i);
        auto it = std::find(cache.begin(), cache.end(), v);
        if (it == cache.end())
        {
            ++misses;
            if (cache.size() == 32)
                cache.pop_back();
        }
        else
        {
            cache.erase(it);
        }
        cache.insert(cache.begin(), v);
    }
    // Takes the source to be a triangle list with at least one triangle. The result is at most 3,
    // when every corner misses.
    return double(misses) / double(source->getCount() / 3);
}

void BM_ConvertStripsToTriangleList(benchmark::State& state)
{
    uint32_t triangles = 0;
    for (auto _ : state)
    {
        // The conversion changes the source in place, so each iteration needs a fresh strip;
        // building and deleting it are kept off the clock.
        state.PauseTiming();
        PRenderIndexSource* source = gridStrip("benchStrip");
        state.ResumeTiming();
        source->convertPrimitive(PE_PRIMITIVE_TRIANGLES, nullptr);
        triangles = source->getCount() / 3;
        state.PauseTiming();
        delete source;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * triangles);
}
BENCHMARK(BM_ConvertStripsToTriangleList)->Unit(benchmark::kMillisecond);

void BM_OptimiseVertexCacheOfTriangleList(benchmark::State& state)
{
    uint32_t triangles = 0;
    double before = 0, after = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        PRenderIndexSource* source = gridStrip("benchList");
        source->convertPrimitive(PE_PRIMITIVE_TRIANGLES, nullptr);
        // Shuffled triangles: the order a cache optimiser has to repair.
        std::vector<uint32_t> list(static_cast<uint32_t*>(source->getData()),
                                   static_cast<uint32_t*>(source->getData()) + source->getCount());
        std::mt19937 random(11);
        // A Fisher-Yates shuffle over whole triangles: the last one not yet placed is swapped with
        // one picked from those up to and including itself. The three corners move together, so
        // the triangles and their winding survive and just their order changes.
        for (uint32_t t = uint32_t(list.size() / 3); t > 1; --t)
        {
            const uint32_t other = random() % t;
            std::swap_ranges(&list[3 * (t - 1)], &list[3 * (t - 1)] + 3, &list[3 * other]);
        }
        std::memcpy(source->getData(), list.data(), list.size() * 4);
        // Measured on the shuffled list with the timer stopped, since the simulated cache is slow
        // next to the work being timed.
        before = cacheMissRatio(source);
        state.ResumeTiming();
        source->optimiseVertexCache();
        state.PauseTiming();
        after = cacheMissRatio(source);
        triangles = source->getCount() / 3;
        delete source;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * triangles);
    state.counters["missesBefore"] = before;
    state.counters["missesAfter"] = after;
}
// One iteration, as each also needs an untimed shuffle and two cache simulations over about three
// million indices.
BENCHMARK(BM_OptimiseVertexCacheOfTriangleList)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
