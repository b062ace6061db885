/*
 * Tests how a modifier network instance binds network inputs to source streams, compiles, runs and
 * survives saving and loading. A typical test fills a render data source, adds it to an instance,
 * sets the network and then the shader, whose wanted render types lead to binding and compiling. A
 * run goes through prepareParameters, startProcessing and finishProcessing in that order, and its
 * results are read from the dynamic streams, the dynamic index source or, for writeback, the
 * source itself. The base fixture supplies the parameter allocator and scratch memory for these
 * runs, and a derived one adds a skinned and morphed mesh.
 */
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"

#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGThreadPool.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace MaterialTest;

// Finds modifiers by their registered name, so it is of use only after SetUp has called
// registerAll.
PModifier* modifier(const char* name) { return PNamedSemantic<PModifier>::find(name); }

// The process of the test's morph modifier: the base plus each target's
// difference to it by its weight (weights 1 to 3 of the constant block).
uint64_t morphProcess(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs,
                      PModifierProcessContext*)
{
    // Reads the constant block as four floats, so the parameter must hold at least that many. The
    // first one belongs to the base and is skipped by the loop below.
    const auto* weights = static_cast<const float*>(constants);
    // Treats the float3 streams as one flat run of floats, which requires the inputs and the
    // output to be tightly packed.
    for (uint32_t i = 0; i < count * 3; ++i)
    {
        const float base = static_cast<const float*>(inputs[0])[i];
        float value = base;
        // With base 1, targets 8, 15 and 22 and weights 0.5, 0.25 and 0, the value is 1 + 3.5 +
        // 3.5 + 0 = 8. The difference is taken to the base and not to the running value, so the
        // order of the targets has no influence.
        for (uint32_t t = 1; t < 4; ++t)
            value += weights[t] * (static_cast<const float*>(inputs[t])[i] - base);
        static_cast<float*>(outputs[0])[i] = value;
    }
    // Reports no counts, unlike passPacket further down, which returns the sizes it produced.
    return 0;
}

// A run's scratch area, aligned as the workers' are.
class Scratch
{
public:
    // The 128 extra bytes pay for the rounding in get, which skips at most 127, so a full scratch
    // budget still follows the aligned address.
    Scratch() : m_bytes(PModifierNetworkInstance::c_scratchBudget + 128) {}
    void* get()
    {
        // Rounds up to a multiple of 128: an address of 1000 becomes 1024, and 1024 stays 1024.
        // The vector is not resized later, so repeated calls return the same address.
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_bytes.data());
        return reinterpret_cast<void*>((base + 127) / 128 * 128);
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Describes one stream for makeSource: how an element is stored and what it means to a modifier or
// shader.
struct StreamKind
{
    uint32_t m_dataType;
    const PRenderDataType* m_renderType;
};

class PSSGModifierNetworkInstanceTest : public MaterialFixture
{
protected:
    // Work memory is set up once for the suite and shared by its tests, so counts taken from it
    // may already include chunks from an earlier test.
    static void SetUpTestSuite()
    {
        MaterialFixture::SetUpTestSuite();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PModifierNetworkInstance::s_initialiseWorkMemory());
    }
    static void TearDownTestSuite()
    {
        // Undoes SetUpTestSuite in reverse order.
        PModifierNetworkInstance::s_terminateWorkMemory();
        MaterialFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // Hooks and built-in modifiers are put in place per test, before a body looks up modifiers
        // or render types by name.
        PModifierNetworkInstance::s_installModifierHooks();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::registerAll());
        // Gives 1048576 bytes for parameter blocks, enough for the 230000 bytes that
        // hugeParameters asks for.
        m_allocator.init(1 << 20);
    }
    void TearDown() override
    {
        // Matches the registration in SetUp, so the next test can register again.
        PBuiltInModifiers::unregisterAll();
        MaterialFixture::TearDown();
    }

    // Serves the types that are looked up by name here, such as "ScreenVertex", next to those
    // reached through statics like s_vertex.
    static const PRenderDataType* renderType(const char* name) { return PNamedSemantic<PRenderDataType>::find(name); }

    // A shader instance whose group reads the given render types.
    PShaderInstance* makeShader(const char* name, std::initializer_list<const PRenderDataType*> inputs)
    {
        // Group and shader instance go into the same database, so the group gets a name derived
        // from the shader's.
        const std::string groupName = std::string(name) + "group";
        PShaderGroup* group = makeGroup(m_database, groupName.c_str(), {});
        uint32_t index = 0;
        // The running index follows the order of the list, and the tests rely on it: the first
        // type listed is the one getStream(0) of the instance serves.
        for (const PRenderDataType* input : inputs)
        {
            PShaderStreamDefinition definition;
            // Declares float3 for whatever type is asked for, even "ScreenVertex", whose produced
            // elements are read as four floats in the transform test.
            definition.set(tvTag(input->getName()), uint8_t(PDATATYPE_FLOAT3), input, index++, true);
            group->getStreamDefinitions().push_back(definition);
        }
        // Preset to an error so that the check below passes only if create reports success itself.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader = PShaderInstance::create(group, m_database, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        return shader;
    }

    // A source whose streams share one interleaved block (interleaved) or
    // have a block each.
    PRenderDataSource* makeSource(const char* name, std::initializer_list<StreamKind> streams, uint32_t elements,
                                  bool interleaved)
    {
        // The list order becomes the stream order, and tests address streams by that position
        // afterwards. All streams get the same element count, even where a test uses fewer.
        PRenderDataSource* source = make<PRenderDataSource>(name);
        std::vector<PDataBlockStreamCode> codes;
        // The stream code wants a non-const render type while StreamKind holds a const one, hence
        // the cast.
        for (const StreamKind& kind : streams)
            codes.push_back({kind.m_dataType, const_cast<PRenderDataType*>(kind.m_renderType)});
        if (interleaved)
        {
            // Creates the whole layout in one call, with the streams sharing a block and differing
            // in their offsets.
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      source->createInterleavedStreams(uint32_t(codes.size()), codes.data(), elements));
            return source;
        }
        // Streams must exist before their blocks can be set up one at a time in the loop.
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(uint32_t(codes.size()), false));
        for (uint32_t i = 0; i < codes.size(); ++i)
        {
            // Gives the stream a block of its own, so the element count of one block can later be
            // changed without touching the others.
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      source->getStream(i)->getDataBlock()->initSingleStream(
                          elements, type(PDataTypeCode(codes[i].m_dataTypeCode)), codes[i].m_renderType));
        }
        return source;
    }

    // Element i of a stream, as floats or bytes.
    template <typename T>
    static T* element(const PRenderStream* stream, uint32_t i)
    {
        // Offset and stride make this work for both layouts. With offset 12 and stride 60, element
        // 2 starts at byte 12 + 2 * 60 = 132. Neither the index nor T is checked against the
        // stream.
        const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
        return reinterpret_cast<T*>(static_cast<uint8_t*>(stream->getDataBlock()->getData()) + definition->m_offset +
                                    size_t(i) * definition->m_stride);
    }
    // Takes a plain function pointer, so callers pass lambdas without captures and must spell out
    // T, because it cannot be deduced from a lambda. More components than an element holds would
    // run into the neighbouring data.
    template <typename T>
    static void fill(const PRenderStream* stream, uint32_t count, uint32_t components, T (*value)(uint32_t, uint32_t))
    {
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < components; ++c)
                element<T>(stream, i)[c] = value(i, c);
    }

    // The count is set before the entries are. An empty list gives a network with no entries,
    // which the binding test fills by hand. Modifiers are handed over as pointers, so the caller
    // keeps them alive while the network is run.
    PModifierNetwork* makeNetwork(const char* name, std::initializer_list<PModifier*> modifiers)
    {
        auto* network = make<PModifierNetwork>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(uint32_t(modifiers.size())));
        uint32_t entry = 0;
        for (PModifier* m : modifiers)
            EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifier(entry++, m));
        return network;
    }

    // Parameters, start and finish of one run; the bytes of every dynamic
    // stream afterwards.
    std::vector<std::vector<uint8_t>> process(PModifierNetworkInstance& instance, void* scratch)
    {
        // An identity view lets the transform test expect its input positions back unchanged.
        const PModifierView view{PMatrix4::identity()};
        // Moves the allocator on before parameters are taken from it, so repeated calls do not
        // keep filling the same generation.
        m_allocator.nextGeneration();
        EXPECT_TRUE(instance.prepareParameters(&view, &m_allocator));
        bool isPacket = true;
        const int32_t frame = 0;
        // Here the caller supplies the scratch memory; the mesh test passes null instead once the
        // jobs are active.
        EXPECT_TRUE(instance.startProcessing(scratch, &frame, &isPacket));
        // The run must be finished before the stream bytes are copied.
        EXPECT_TRUE(instance.finishProcessing());
        return dynamicBytes(instance);
    }

    // Copies the bytes out, so the result of one run can be compared with that of a later run into
    // the same block.
    static std::vector<std::vector<uint8_t>> dynamicBytes(const PModifierNetworkInstance& instance)
    {
        std::vector<std::vector<uint8_t>> streams;
        for (uint32_t d = 0; d < instance.getDynamicStreamCount(); ++d)
        {
            const PRenderStream* stream = instance.getDynamicStream(d);
            // Asking for bytes gives the address of element 0 with the stream's offset already
            // applied.
            const uint8_t* first = element<uint8_t>(stream, 0);
            // Copies maximum element count times stride, for example 10000 * 16 = 160000 bytes.
            // This fits streams that lie one behind the other in the block; for interleaved ones
            // the range would run past the end by the stream's offset.
            streams.emplace_back(first, first + size_t(instance.getCompileResults().m_maxElementCount) *
                                                    stream->getStreamDefinition()->m_stride);
        }
        return streams;
    }

    // Holds the blocks made by prepareParameters, which must stay valid until the run that uses
    // them is finished.
    PGenerationAllocator m_allocator;
    Scratch m_scratch;
};

// Follows three neighbouring blocks through allocation and release, using addresses and the number
// of free blocks to see where memory is placed and when pieces are joined.
TEST_F(PSSGModifierNetworkInstanceTest, WorkMemoryIsFirstFitAndMergesWhatTouches)
{
    // Remembered because earlier tests may have added chunks; the last check compares against it.
    const uint32_t chunks = PModifierNetworkInstance::s_getWorkChunkCount();
    // A request for nothing yields null and takes no unit.
    EXPECT_EQ(nullptr, PModifierNetworkInstance::s_allocateWorkMemory(0));
    void* a = PModifierNetworkInstance::s_allocateWorkMemory(100);
    void* b = PModifierNetworkInstance::s_allocateWorkMemory(256);
    void* c = PModifierNetworkInstance::s_allocateWorkMemory(128);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, c);
    // Sizes and addresses both go by units of 128 bytes, which is what makes the distances checked
    // next exact.
    for (void* block : {a, b, c})
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 128);
    EXPECT_EQ(static_cast<uint8_t*>(a) + 128, b) << "100 bytes take one 128-byte unit";
    EXPECT_EQ(static_cast<uint8_t*>(b) + 256, c);
    // Taken while the three blocks are in use, so the checks below measure only what the releases
    // change.
    const uint32_t freeBlocks = PModifierNetworkInstance::s_getFreeWorkBlockCount();
    // The size is handed back by the caller, as the block itself is not asked for it; 100 bytes
    // stand for the same 128-byte unit as at allocation.
    PModifierNetworkInstance::s_freeWorkMemory(a, 100);
    EXPECT_EQ(freeBlocks + 1, PModifierNetworkInstance::s_getFreeWorkBlockCount());
    // Touches the free piece in front of it, so the two count as one. The block c still separates
    // them from the free rest.
    PModifierNetworkInstance::s_freeWorkMemory(b, 256);
    EXPECT_EQ(freeBlocks + 1, PModifierNetworkInstance::s_getFreeWorkBlockCount()) << "a and b merge";
    PModifierNetworkInstance::s_freeWorkMemory(c, 128);
    EXPECT_EQ(freeBlocks, PModifierNetworkInstance::s_getFreeWorkBlockCount()) << "and join the rest";
    // The released pieces add up to 128 + 256 + 128 = 512 bytes. A request for 384 fits at the old
    // address of a only because they were joined; the largest single piece had 256.
    EXPECT_EQ(a, PModifierNetworkInstance::s_allocateWorkMemory(384)) << "first fit";
    PModifierNetworkInstance::s_freeWorkMemory(a, 384);
    // More than a chunk can never be served; a chunk is still added.
    EXPECT_EQ(nullptr, PModifierNetworkInstance::s_allocateWorkMemory(PModifierNetworkInstance::c_workChunkSize + 1));
    // Allows two new chunks: one if the small requests found no room, and one for the oversized
    // request.
    EXPECT_LE(PModifierNetworkInstance::s_getWorkChunkCount(), chunks + 2);
}

// Checks the computed sizes, the batch length and the values on both sides of a batch boundary.
TEST_F(PSSGModifierNetworkInstanceTest, ScreenTransformOverTenThousandVerticesRunsInBatches)
{
    // Larger than one batch, so the run needs several: 4032, 4032 and the remaining 1936.
    constexpr uint32_t count = 10000;
    PModifierNetwork* network = makeNetwork("transform", {modifier("ScreenTransform")});
    PRenderDataSource* source = makeSource("source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, count, false);
    // Numbers the floats from 0 to 29999, which a float holds exactly, so a misplaced element is
    // noticed by its value.
    fill<float>(source->getStream(0), count, 3, [](uint32_t i, uint32_t c) { return float(i * 3 + c); });
    auto* instance = make<PModifierNetworkInstance>("instance");
    // The source and network are in place before the shader is set, because after setShader the
    // instance is expected to be bound and compiled.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(makeShader("shader", {renderType("ScreenVertex")})));
    ASSERT_TRUE(instance->isCompiled());
    ASSERT_EQ(1u, instance->getDynamicStreamCount());
    // The shader's one input is served by the produced stream and not by the source.
    EXPECT_EQ(instance->getDynamicStream(0), instance->getStream(0));
    EXPECT_EQ(count, instance->getCompileResults().m_maxElementCount);
    // Four floats per vertex take 16 bytes, so 10000 vertices need 160000.
    EXPECT_EQ(160000u, instance->getCompileResults().m_memorySizeForProcess);
    // 72 + 56, plus (16 + 16 + 4 + 4 + 155) taken down to 128: 256.
    EXPECT_EQ(256u, instance->getWorkBlockSize());

    // The batch length is known only after a run, which is why it is checked below and not with
    // the compile results.
    const auto streams = process(*instance, m_scratch.get());
    // (245712 - 256 - 19072 - 16 * (0 + 16 + 2)) / (2 * (16 + 12)), down to 8.
    EXPECT_EQ(4032u, instance->getLastBatchSize());
    EXPECT_EQ(count, instance->getLastElementCount());
    const auto* out = reinterpret_cast<const float*>(streams[0].data());
    // 4031 ends the first batch and 4032 begins the second, where a batch placed wrongly would
    // show. 9999 ends the shorter last batch.
    for (uint32_t i : {0u, 4031u, 4032u, 9999u})
    {
        // Output elements are four floats wide while the input has three, hence i * 4 against i *
        // 3. The fourth float must be 1.
        EXPECT_EQ(float(i * 3), out[i * 4]) << i;
        EXPECT_EQ(float(i * 3 + 2), out[i * 4 + 2]) << i;
        EXPECT_EQ(1.0f, out[i * 4 + 3]) << i;
    }
}

// The skinned and morphed mesh: a morph of four "SkinnableVertex" streams
// feeding "SkinLocal", drawn with Vertex and Normal. Positions and the morph
// targets are interleaved in one block, skinning data in blocks of their own.
class PSSGModifierNetworkInstanceMeshTest : public PSSGModifierNetworkInstanceTest
{
protected:
    // Element count of both sources; the loops that fill them run to the same number.
    static constexpr uint32_t c_count = 1000;

    PModifierNetworkInstance* makeMesh(const char* name)
    {
        // Created on the first call and reused later, so several meshes in one test would share
        // one modifier.
        if (m_morph == nullptr)
            m_morph = std::make_unique<PMorphModifier>("TestMorph", &morphProcess, 0, renderType("SkinnableVertex"),
                                                       PDATATYPE_FLOAT3, nullptr);
        const std::string prefix(name);
        PModifierNetwork* network = makeNetwork((prefix + "network").c_str(), {m_morph.get(), modifier("SkinLocal")});
        // Makes the second entry read the morphed positions from the first, so skinning works on
        // the morph's result and not on a source stream.
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setConnection(1, 0, 0, 0));
        const PRenderDataType* skinnable = renderType("SkinnableVertex");
        // The four position streams must come in this order, base first, because the morph's
        // inputs take matching streams in sequence.
        PRenderDataSource* shape = makeSource((prefix + "shape").c_str(),
                                              {{PDATATYPE_FLOAT3, skinnable},
                                               {PDATATYPE_FLOAT3, skinnable},
                                               {PDATATYPE_FLOAT3, skinnable},
                                               {PDATATYPE_FLOAT3, skinnable},
                                               {PDATATYPE_FLOAT3, renderType("SkinnableNormal")}},
                                              c_count, true);
        // Stream number, vertex and component all show in the value. For vertex 1 the x values are
        // 1 for the base, 8, 15 and 22 for the targets and 29 for the normal.
        for (uint32_t s = 0; s < 5; ++s)
            for (uint32_t i = 0; i < c_count; ++i)
                for (uint32_t c = 0; c < 3; ++c)
                    element<float>(shape->getStream(s), i)[c] = float(s * 7 + i % 13) + 0.25f * float(c);
        // Weights and indices get separate blocks, so the mesh mixes interleaved and single-stream
        // input in one run.
        PRenderDataSource* skinning = makeSource(
            (prefix + "skinning").c_str(),
            {{PDATATYPE_FLOAT4, &PRenderDataType::s_skinWeights}, {PDATATYPE_UCHAR4, &PRenderDataType::s_skinIndices}},
            c_count, false);
        for (uint32_t i = 0; i < c_count; ++i)
        {
            float* weights = element<float>(skinning->getStream(0), i);
            // The first two weights add up to 1: vertex 1 gets 0.25 and 0.75, and vertex 4 gets 0
            // and 1.
            weights[0] = float(i % 4) / 4.0f;
            weights[1] = 1.0f - weights[0];
            weights[2] = weights[3] = 0.0f;
            uint8_t* joints = element<uint8_t>(skinning->getStream(1), i);
            // Even vertices name joint 0 first and odd ones joint 1, so vertex 1 has its 0.25 on
            // joint 1 and its 0.75 on joint 0. The last two entries have weight 0.
            joints[0] = uint8_t(i % 2);
            joints[1] = uint8_t(1 - i % 2);
            joints[2] = joints[3] = 0;
        }
        // Two joints: one moved along x, one along y.
        PSkinNode* skin = make<PSkinNode>((prefix + "skin").c_str());
        // Room for both joints has to exist before setJoint fills the positions.
        EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setJointCount(2));
        for (uint32_t j = 0; j < 2; ++j)
        {
            PJointNode* joint = make<PJointNode>((prefix + "joint" + std::to_string(j)).c_str());
            PMatrix4 local = PMatrix4::identity();
            // The translation sits in the fourth row: 10 along x for joint 0 and 20 along y for
            // joint 1. With different axes, the share of each joint can be read from the result.
            local.m_rows[3] = PVector4{j == 0 ? 10.0f : 0.0f, j == 1 ? 20.0f : 0.0f, 0.0f, 1.0f};
            joint->setLocalMatrix(local);
            // The global matrix has to reflect the new local one before the skin gathers its joint
            // matrices.
            joint->updateGlobalMatrix();
            EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setJoint(j, joint, PLinkHandlerLinkResolver::s_singleton));
        }
        // Done once both joints are set and their global matrices are up to date.
        skin->updateJointMatrices();

        auto* instance = make<PModifierNetworkInstance>(name);
        // The order of adding gives the source numbers: the shape is source 0, which the binding
        // checks rely on, and the skinning data is source 1.
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(shape, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(skinning, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
        // Attaches the mesh to the skin that holds the two joints; the cloned mesh in the test is
        // added to the same skin in the same way.
        EXPECT_EQ(PE_RESULT_NO_ERROR, skin->addRenderInstance(instance));
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  instance->setShader(makeShader((prefix + "shader").c_str(),
                                                 {&PRenderDataType::s_vertex, &PRenderDataType::s_normal})));
        // Entry 0 belongs to the base and is not read by morphProcess. The targets get 0.5, 0.25
        // and 0.
        const float weights[4] = {0.0f, 0.5f, 0.25f, 0.0f};
        // The network has a single parameter, so index 0 below can only be the morph weights.
        EXPECT_EQ(1u, network->getShaderParameterCount());
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  instance->getParameterBlock().setVector4(0, weights, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
        return instance;
    }

    // Freed with the fixture object, which gtest destroys after TearDown, so the modifier outlives
    // the teardown of the networks that point to it.
    std::unique_ptr<PMorphModifier> m_morph;
};

// Takes one run with caller-supplied scratch as the reference, checks a vertex of it by hand, and
// then demands the same bytes from a weights object and from two meshes running at once on the
// pool.
TEST_F(PSSGModifierNetworkInstanceMeshTest, SkinnedAndMorphedMeshGivesTheSameStreamsInlineAndOnThePool)
{
    PModifierNetworkInstance* instance = makeMesh("mesh");
    ASSERT_TRUE(instance->isCompiled());
    ASSERT_EQ(2u, instance->getDynamicStreamCount());
    EXPECT_EQ(&PRenderDataType::s_vertex, instance->getStream(0)->getRenderType());
    EXPECT_EQ(&PRenderDataType::s_normal, instance->getStream(1)->getRenderType());
    // The four morph inputs take the four "SkinnableVertex" streams in order.
    for (uint32_t l = 0; l < 4; ++l)
    {
        EXPECT_EQ(0, instance->getNetworkInputBinding(l).m_source) << l;
        EXPECT_EQ(int32_t(l), instance->getNetworkInputBinding(l).m_stream) << l;
    }
    // Kept as the reference for the byte comparisons in the rest of the test.
    const auto inlineStreams = process(*instance, m_scratch.get());

    // Vertex 1: the base 1 morphed by 0.5 * 7 + 0.25 * 14 to 8 in x, skinned
    // with weight 0.25 on joint 1 (+20 in y) and 0.75 on joint 0 (+10 in x).
    const float* position = reinterpret_cast<const float*>(inlineStreams[0].data()) + 3;
    EXPECT_FLOAT_EQ(8.0f + 0.75f * 10.0f, position[0]);
    // The base y of 1.25 is morphed by 3.5 + 3.5 to 8.25, and joint 1 adds 0.25 * 20 = 5, giving
    // 13.25.
    EXPECT_FLOAT_EQ(8.25f + 0.25f * 20.0f, position[1]);

    // The same weights from a weights object: the targets take the stored
    // weights in order.
    auto* weights = make<PMorphModifierWeightsUserDataObject>("weights");
    // There is one weight per target and none for the base, so entry 0 here plays the part of
    // entry 1 in the parameter set by makeMesh. The third is not written and has to count as 0 for
    // the results to agree.
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->setWeightCount(3));
    weights->getWeights()[0] = 0.5f;
    weights->getWeights()[1] = 0.25f;
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addUserData(weights));
    // Compares whole streams byte for byte, so even a small change in rounding would fail.
    EXPECT_EQ(inlineStreams, process(*instance, m_scratch.get()));

    // Remembered so that the process-wide setting can be put back at the end of the test.
    const int32_t workers = PThreadPool::getWorkerCountSetting();
    // Set before the jobs are initialised, so they start with two workers.
    PThreadPool::setWorkerCountSetting(2);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PModifierNetworkInstance::s_initialiseJobs());
    ASSERT_TRUE(PModifierNetworkInstance::s_jobsActive());
    // A copy of the mesh, drawn by the same skin, runs beside it: both are
    // in flight at once.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* other = static_cast<PModifierNetworkInstance*>(
        PLinkHandlerLinkResolver::s_singleton.cloneObject(instance, nullptr, &result));
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_TRUE(other->isCompiled());
    // Two runs in flight need separate output blocks, or one would overwrite the other. The
    // network, in contrast, is shared between them.
    ASSERT_NE(instance->getDynamicBlock(), other->getDynamicBlock());
    EXPECT_EQ(instance->getNetwork(), other->getNetwork());
    EXPECT_EQ(PE_RESULT_NO_ERROR, static_cast<PSkinNode*>(m_database->link("meshskin"))->addRenderInstance(other));
    for (PModifierNetworkInstance* mesh : {instance, other})
    {
        // Clears the results of the earlier runs, so the comparison below cannot succeed on
        // leftover bytes.
        std::memset(mesh->getDynamicBlock()->getData(), 0, mesh->getDynamicBlock()->getSize());
        const PModifierView view{PMatrix4::identity()};
        // No new generation is started between the two meshes, since the parameters of the first
        // are still in use while the second is prepared.
        ASSERT_TRUE(mesh->prepareParameters(&view, &m_allocator));
        // Set to true beforehand, so the false expected after the call shows that startProcessing
        // wrote it.
        bool isPacket = true;
        ASSERT_TRUE(mesh->startProcessing(nullptr, &view, &isPacket));
        EXPECT_FALSE(isPacket);
    }
    // Finished in the opposite order of starting, so completion must not depend on which run began
    // first.
    EXPECT_TRUE(other->finishProcessing());
    EXPECT_TRUE(instance->finishProcessing());
    EXPECT_EQ(inlineStreams, dynamicBytes(*instance));
    EXPECT_EQ(inlineStreams, dynamicBytes(*other));
    // Jobs end first, then the pool goes, and the saved worker count is put back, leaving later
    // tests with the state they expect.
    PModifierNetworkInstance::s_terminateJobs();
    PThreadPool::destroyStripedPool();
    PThreadPool::setWorkerCountSetting(workers);
    EXPECT_FALSE(PModifierNetworkInstance::s_jobsActive());
}

// Suits tests that are about binding, sizes or refusal, where no output values are looked at.
uint64_t noProcess(const void*, uint32_t, const void* const*, void* const*, PModifierProcessContext*) { return 0; }

// A constant block larger than the whole scratch budget.
void* hugeParameters(PModifierNetworkInstance*, const PModifierView*, PGenerationAllocator* allocator, uint32_t* size)
{
    *size = 230000;
    // The size written above and the block returned here have to agree, as the instance learns of
    // the constants through these two.
    return allocator->allocate(*size);
}

// A user modifier of count outputs, each "Vertex" float3, and one input.
std::unique_ptr<PUserModifier> wideModifier(const char* name, uint32_t outputs,
                                            PModifierParameterFunction parameters = nullptr)
{
    // Constants come only from the function passed in; with the default null, the modifier has
    // none.
    auto made = std::make_unique<PUserModifier>(parameters, &noProcess, nullptr, 0);
    EXPECT_EQ(PE_RESULT_NO_ERROR, made->setName(name));
    // Counts are set before the entries they make room for.
    made->setInputCount(1);
    made->setInput(0, {&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0});
    made->setOutputCount(outputs);
    // The outputs carry s_normal, so a shader that reads normals finds something to match.
    for (uint32_t o = 0; o < outputs; ++o)
        made->setOutput(o, {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0});
    return made;
}

// Each case fails in setShader while adding the source and setting the network still succeed, so
// the refusal can be pinned on the matching of streams.
TEST_F(PSSGModifierNetworkInstanceTest, BindingAnswersSevenOrFiveForWhatItCannotMatch)
{
    // Used twice in the first case, which gives 2 * 20 = 40 outputs.
    auto wide = wideModifier("Wide", 20);
    // One source stream and one shader input are enough to describe a case; the expected code
    // tells the kinds of failure apart.
    struct Case
    {
        const char* m_name;
        std::vector<PModifier*> m_modifiers;
        const PRenderDataType* m_sourceType;
        const PRenderDataType* m_shaderType;
        PResult m_expected;
    };
    const Case cases[] = {
        // 40 output records: more than the matching marks hold.
        {"wide",
         {wide.get(), wide.get()},
         &PRenderDataType::s_vertex,
         &PRenderDataType::s_normal,
         PE_RESULT_INVALID_ARGUMENT},
        // The transform's "Vertex" input finds no stream.
        {"noinput",
         {modifier("ScreenTransform")},
         &PRenderDataType::s_normal,
         renderType("ScreenVertex"),
         PE_RESULT_INSUFFICIENT_INFORMATION},
        // Nothing produces or holds "ST".
        {"noshaderinput",
         {modifier("ScreenTransform")},
         &PRenderDataType::s_vertex,
         &PRenderDataType::s_st,
         PE_RESULT_INSUFFICIENT_INFORMATION},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        const std::string name(test.m_name);
        // Created empty and filled in the loop below, because makeNetwork takes an initializer
        // list and the case holds a vector.
        PModifierNetwork* network = makeNetwork((name + "network").c_str(), {});
        ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(uint32_t(test.m_modifiers.size())));
        for (uint32_t e = 0; e < test.m_modifiers.size(); ++e)
            ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(e, test.m_modifiers[e]));
        auto* instance = make<PModifierNetworkInstance>((name + "instance").c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(makeSource((name + "source").c_str(),
                                                                     {{PDATATYPE_FLOAT3, test.m_sourceType}}, 4, false),
                                                          nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
        // The shader brings the last piece needed for matching, so this is the call that returns
        // the error.
        EXPECT_EQ(test.m_expected, instance->setShader(makeShader((name + "shader").c_str(), {test.m_shaderType})));
        EXPECT_FALSE(instance->isCompiled());
    }
}

// Covers two properties of setNetwork: which input bindings outlive a change of network, and which
// networks an instance for several copies accepts.
TEST_F(PSSGModifierNetworkInstanceTest, ANewNetworkKeepsTheBindingsThatFitAndMultiInstancesRefusePackets)
{
    PRenderDataSource* source = makeSource("source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, 4, false);
    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(makeNetwork("transform", {modifier("ScreenTransform")}), true));
    // Binds without a shader, so that there is a binding to keep when the network is replaced.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->bindNetworkInputs());
    // False is passed here, where the other calls pass true; input 0 keeps its stream.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(makeNetwork("skin", {modifier("SkinVertex")}), false));
    ASSERT_EQ(3u, instance->getModifierInputCount());
    EXPECT_EQ(0, instance->getNetworkInputBinding(0).m_stream) << "kept";
    // Inputs that the old network did not have begin unbound, shown by -1 for both source and
    // stream.
    EXPECT_EQ(-1, instance->getNetworkInputBinding(1).m_source);
    EXPECT_EQ(-1, instance->getNetworkInputBinding(2).m_stream);

    PModifier* culler = modifier("CullTriUShortWSUntex");
    ASSERT_NE(nullptr, culler);
    auto* multi = make<PModifierNetworkMultiInstance>("multi");
    PModifierNetwork* transform = makeNetwork("multitransform", {modifier("ScreenTransform")});
    ASSERT_EQ(PE_RESULT_NO_ERROR, multi->setNetwork(transform, true));
    // The refusal must leave the network set before in place, as the next line checks.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, multi->setNetwork(makeNetwork("cull", {culler}), true));
    EXPECT_EQ(transform, multi->getNetwork());
}

// Going from three streams to one must remove the surplus streams from the database while the
// shared block stays the same object.
TEST_F(PSSGModifierNetworkInstanceTest, ShrinkingTheDynamicStreamsReleasesThemAndKeepsTheBlock)
{
    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setDynamicStreamCount(3));
    // Remembered so the later check can tell a kept block from a newly created one.
    PDataBlock* block = instance->getDynamicBlock();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(3u, block->getStreamCount());
    EXPECT_TRUE(block->isTransient());
    // Copied into a string, because the stream that owns the name is gone by the time it is looked
    // up.
    const std::string gone = instance->getDynamicStream(2)->getName();
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setDynamicStreamCount(1));
    EXPECT_EQ(1u, instance->getDynamicStreamCount());
    EXPECT_EQ(block, instance->getDynamicBlock());
    EXPECT_EQ(1u, block->getStreamCount());
    EXPECT_EQ(nullptr, m_database->link(gone.c_str()));
    // With one stream left, index 0 is the last valid one.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, instance->setDynamicStreamId(1, 0));
}

// Both cases compile first and then change one thing, so the later failure can be traced to that
// change.
TEST_F(PSSGModifierNetworkInstanceTest, CompileRefusesStreamsThatDoNotHoldWhatTheBindingsSay)
{
    // Exactly one of the two flags is set per case, which keeps the causes apart.
    struct Case
    {
        const char* m_name;
        bool m_shortNormals; // the second block holds fewer elements than the first
        bool m_wrongType;    // the normal input is bound to a float4 stream
    };
    for (const Case& test : {Case{"short", true, false}, Case{"type", false, true}})
    {
        SCOPED_TRACE(test.m_name);
        const std::string name(test.m_name);
        PModifierNetwork* network =
            makeNetwork((name + "network").c_str(), {modifier("ScreenTransform"), modifier("objectToWorldNormals")});
        // The third stream has the render type the normal input wants but another data type. It
        // gives the "type" case something to bind to, while the initial compile succeeds without
        // it.
        PRenderDataSource* source = makeSource((name + "source").c_str(),
                                               {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                {PDATATYPE_FLOAT3, &PRenderDataType::s_normal},
                                                {PDATATYPE_FLOAT4, &PRenderDataType::s_normal}},
                                               100, false);
        auto* instance = make<PModifierNetworkInstance>((name + "instance").c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  instance->setShader(
                      makeShader((name + "shader").c_str(), {renderType("ScreenVertex"), renderType("WorldNormal")})));
        ASSERT_TRUE(instance->isCompiled());
        // Drops the compiled state, so the call to compile below has to look at the changed
        // streams.
        instance->invalidateStreams();
        // Positions still have 100 elements while the normals now claim 50, so the two inputs no
        // longer cover the same vertices.
        if (test.m_shortNormals)
            source->getStream(1)->getDataBlock()->setElementCount(50);
        if (test.m_wrongType)
        {
            // Points input 1 at stream 2 of source 0, the float4 one, where the modifier expects
            // float3.
            ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetworkInputBinding(1, 0, 2));
        }
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, instance->compile());
        EXPECT_FALSE(instance->isCompiled());
    }
}

// Compiling succeeds here; the refusal comes when the run is started, once the size of the
// constants is known.
TEST_F(PSSGModifierNetworkInstanceTest, ARunWhoseSmallestBatchCannotFitTheScratchIsRefused)
{
    // The transform test takes 19072 bytes off 245712 before it divides by the vertex size. With
    // 230000 bytes of constants, 15712 remain, which is less than that.
    auto big = wideModifier("BigConstants", 1, &hugeParameters);
    PModifierNetwork* network = makeNetwork("network", {big.get()});
    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              instance->addSource(makeSource("source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, 64, false),
                                  nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(makeShader("shader", {&PRenderDataType::s_normal})));
    const PModifierView view{PMatrix4::identity()};
    // Passes because the allocator has room for the block; the limit that fails is that of the
    // scratch area.
    ASSERT_TRUE(instance->prepareParameters(&view, &m_allocator));
    bool isPacket = true;
    EXPECT_FALSE(instance->startProcessing(m_scratch.get(), &view, &isPacket));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "scratch"));
    // A refused start leaves nothing to finish, and finishProcessing reports that too.
    EXPECT_FALSE(instance->finishProcessing());
}

// A packet modifier that passes each packet's vertices and indices through,
// the indices moved by the elements produced before the packet.
// The work memory the pass-through packet modifier asks for (and fills).
uint32_t s_passScratch = 64;

// Answers per packet how much comes out: as many vertices and indices as went in, plus the work
// memory. The second packet of the test below gives 4, 6 and s_passScratch.
PResult passSizes(PModifierNetworkInstance*, const void* const*, const uint32_t* sizes, PModifierPacketSizes* result)
{
    *result = {sizes[0], sizes[1], s_passScratch};
    return PE_RESULT_NO_ERROR;
}

uint64_t passPacket(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                    PModifierProcessContext* context)
{
    // Writes the whole amount asked for, so the run must really supply that much memory and not
    // just accept the request.
    std::memset(context->m_scratch, 0xAB, s_passScratch);
    // A float3 vertex takes 12 bytes, and count is the number of vertices in this packet.
    std::memcpy(outputs[0], inputs[0], size_t(count) * 12);
    const auto* in = static_cast<const uint16_t*>(inputs[1]);
    auto* out = static_cast<uint16_t*>(outputs[1]);
    // Loops over the packet's index count, which differs from its vertex count. The second packet
    // comes after 3 vertices, so its indices 0, 1, 2, 2, 1, 3 become 3, 4, 5, 5, 4, 6. Sums have
    // to stay within 16 bits.
    for (uint32_t i = 0; i < context->m_inputSizes[1]; ++i)
        out[i] = uint16_t(in[i] + context->m_firstElement);
    // Packs two counts into one value, vertices in the low and indices in the high 32 bits. For
    // the second packet these are 4 and 6.
    return uint64_t(count) | (uint64_t(context->m_inputSizes[1]) << 32);
}

// Sends two packets of different size through the pass-through modifier and checks the sizes from
// compiling, the joined indices, the draw information, a run into caller memory and a run with
// very large work memory.
TEST_F(PSSGModifierNetworkInstanceTest, APacketNetworkRunsPacketByPacketIntoTheIndexSource)
{
    // Lives on the stack of the test, and the network refers to it by address, so it has to remain
    // in scope for the runs below.
    PUserModifier pass(nullptr, &passPacket, nullptr, 0, &passSizes, PE_PRIMITIVE_TRIANGLES, 0);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.setName("PassPackets"));
    pass.setInputCount(2);
    pass.setInput(0, {&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0});
    pass.setInput(1, {&PRenderDataType::s_vertexIndex, PDATATYPE_USHORT, 0});
    pass.setOutputCount(2);
    pass.setOutput(0, {&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0});
    pass.setOutput(1, {&PRenderDataType::s_vertexIndex, PDATATYPE_USHORT, 0});
    // The index stream is named as index output, which gives the instance a dynamic index source
    // besides its vertex stream.
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.useIndexOutput(true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.setIndexOutput({&PRenderDataType::s_vertexIndex, PDATATYPE_USHORT, 0}));

    // Both streams get 9 elements because makeSource uses one count for all. The packets use 3 + 4
    // = 7 vertices and 3 + 6 = 9 indices.
    PRenderDataSource* source = makeSource(
        "source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}, {PDATATYPE_USHORT, &PRenderDataType::s_vertexIndex}},
        9, false);
    fill<float>(source->getStream(0), 7, 3, [](uint32_t i, uint32_t c) { return float(i * 10 + c); });
    // Indices count from the start of their own packet: the first three belong to packet 0 and the
    // other six to packet 1.
    const uint16_t indices[9] = {0, 1, 2, 0, 1, 2, 2, 1, 3};
    std::memcpy(element<uint16_t>(source->getStream(1), 0), indices, sizeof(indices));
    // Room for two packets and two size lists has to exist before the lists are filled.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPackets(2, 2));
    const uint32_t vertices[2] = {3, 4};
    const uint32_t counts[2] = {3, 6};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketList(0, vertices));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketList(1, counts));
    // Connects streams and lists: stream 0 is divided by the vertex counts and stream 1 by the
    // index counts.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(0, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(1, 1));

    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(makeNetwork("network", {&pass}), true));
    // Already present once the network is set, before a shader is given.
    ASSERT_NE(nullptr, instance->getDynamicIndexSource());
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(makeShader("shader", {&PRenderDataType::s_vertex})));
    ASSERT_TRUE(instance->isCompiled());
    const PModifierNetworkCompileResults& results = instance->getCompileResults();
    // The totals are sums over the packets, 3 + 4 and 3 + 6, while the packet output sizes are
    // those of the larger packet, 4 and 6.
    EXPECT_EQ(2u, results.m_packetCount);
    EXPECT_EQ(7u, results.m_maxElementCount);
    EXPECT_EQ(9u, results.m_indexCount);
    EXPECT_EQ(-16, results.m_indexCountForProcess) << "16-bit indices: raised to 8s and negated";
    EXPECT_EQ(4u, results.m_maxPacketOutputSize);
    EXPECT_EQ(6u, results.m_maxPacketIndexOutputSize);

    // Seven float3 vertices need 84 bytes, so 16 must be refused.
    std::vector<uint8_t> tooSmall(16);
    EXPECT_FALSE(
        instance->processInto(m_scratch.get(), tooSmall.data(), uint32_t(tooSmall.size()), nullptr, 0, nullptr));
    const auto streams = process(*instance, m_scratch.get());
    EXPECT_EQ(7u, instance->getLastElementCount());
    EXPECT_EQ(9u, instance->getLastIndexCount());
    const auto* out = reinterpret_cast<const float*>(streams[0].data());
    // Vertex 6 is the last one of the second packet; its x was filled with 6 * 10.
    EXPECT_EQ(60.0f, out[6 * 3]);
    const auto* produced = static_cast<const uint16_t*>(instance->getDynamicIndexSource()->getData());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 5, 4, 6}), std::vector<uint16_t>(produced, produced + 9));
    PRenderIndexSource* indexSource = nullptr;
    uint32_t primitive = 0;
    uint32_t count = 0;
    // The count returned is that of the vertices; the index count is read from the index source
    // below.
    EXPECT_TRUE(instance->getDrawInfo(&indexSource, &primitive, &count));
    EXPECT_EQ(instance->getDynamicIndexSource(), indexSource);
    EXPECT_EQ(uint32_t(PE_PRIMITIVE_TRIANGLES), primitive);
    EXPECT_EQ(7u, count);
    EXPECT_EQ(9u, indexSource->getCount());
    // Highest index after renumbering, one less than the 7 vertices.
    EXPECT_EQ(6u, indexSource->getMaximumIndex());

    // Memory handed to processInto serves that run only: the next run into
    // the instance's own memory shows that memory again, whatever the caller
    // does with its own.
    std::vector<uint8_t> vertexMemory(results.m_memorySizeForProcess);
    // Holds 16 entries to match the index count raised to 16 at compile time. Filling it with
    // 0xFFFF makes entries written by the run stand out.
    std::vector<uint16_t> indexMemory(16, 0xFFFF);
    // Sizes are given in bytes, so 16 indices of two bytes make 32.
    ASSERT_TRUE(instance->processInto(m_scratch.get(), vertexMemory.data(), uint32_t(vertexMemory.size()),
                                      indexMemory.data(), uint32_t(indexMemory.size() * 2), nullptr));
    ASSERT_TRUE(instance->finishProcessing());
    // For this run the index source shows the caller's memory instead of its own.
    EXPECT_EQ(indexMemory.data(), indexSource->getData());
    EXPECT_EQ(5u, indexMemory[6]);
    process(*instance, m_scratch.get());
    // Overwrites the caller's memory after the next ordinary run; if the index source still
    // pointed there, the values below would be 0xFFFF.
    std::fill(indexMemory.begin(), indexMemory.end(), uint16_t(0xFFFF));
    const auto* own = static_cast<const uint16_t*>(indexSource->getData());
    EXPECT_NE(static_cast<const void*>(indexMemory.data()), static_cast<const void*>(own));
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 5, 4, 6}), std::vector<uint16_t>(own, own + 9));

    // Work memory beyond the scratch budget (the renumbering of a very large
    // packet needs that much) is taken for the run.
    s_passScratch = PModifierNetworkInstance::c_scratchBudget + 4096;
    // The sizes are asked for when compiling, so the new value of s_passScratch takes effect only
    // after the old results are dropped and compiled again.
    instance->invalidateStreams();
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->compile());
    EXPECT_EQ(s_passScratch, instance->getCompileResults().m_maxTemporaryBufferSize);
    // More work memory must not change the result; the vertices are the same as in the first run.
    EXPECT_EQ(streams, process(*instance, m_scratch.get()));
    // Restores the shared value for later users of the modifier.
    s_passScratch = 64;
}

// Saves compiled instances and loads them in both formats, then edits the text form to see what
// happens when stored results are absent or contradict the data.
TEST_F(PSSGModifierNetworkInstanceTest, TheFileFormRoundTripsAndStoredResultsAreChecked)
{
    constexpr uint32_t count = 100;
    PModifierNetwork* network = makeNetwork("transform", {modifier("ScreenTransform")});
    PRenderDataSource* source = makeSource("source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, count, false);
    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
    PShaderInstance* shader = makeShader("shader", {renderType("ScreenVertex")});
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader));
    ASSERT_TRUE(instance->isCompiled());
    auto* multi = make<PModifierNetworkMultiInstance>("multi");
    // Differs from the default use of one instance, so the 3 read back later shows that the count
    // is stored.
    multi->setInstanceCount(3);
    ASSERT_EQ(PE_RESULT_NO_ERROR, multi->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, multi->setNetwork(network, true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, multi->setShader(shader));
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // Checks against the copy's own objects below, since links within the file must lead to
        // objects in the loaded database.
        PDatabase* copy = roundTrip(m_database, binary, binary ? "copy.pssg" : "copy.xml");
        ASSERT_NE(nullptr, copy) << PError::getLastError();
        auto* loaded = static_cast<PModifierNetworkInstance*>(copy->link("instance"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_TRUE(loaded->isCompiled());
        EXPECT_EQ(count, loaded->getCompileResults().m_maxElementCount);
        ASSERT_EQ(1u, loaded->getDynamicStreamCount());
        EXPECT_EQ(loaded->getDynamicStream(0), loaded->getStream(0));
        EXPECT_EQ(copy->link("transform"), loaded->getNetwork());
        auto* loadedMulti = static_cast<PModifierNetworkMultiInstance*>(copy->link("multi"));
        ASSERT_NE(nullptr, loadedMulti);
        EXPECT_EQ(&PModifierNetworkMultiInstance::s_element, loadedMulti->getElement());
        EXPECT_EQ(3u, loadedMulti->getInstanceCount());
        EXPECT_TRUE(loadedMulti->isCompiled());
    }
    // The text form is taken once and then altered in separate strings, so the cases do not build
    // on each other.
    const std::string file = text(save(m_database, false));
    // Without its compile element an instance compiles when it settles.
    const size_t begin = file.find("<MODIFIERNETWORKINSTANCECOMPILE");
    // Both searches return the first match, so begin and end enclose the same element as long as
    // these elements are not nested.
    const size_t end = file.find("</MODIFIERNETWORKINSTANCECOMPILE>");
    ASSERT_NE(std::string::npos, begin);
    ASSERT_NE(std::string::npos, end);
    std::string uncompiled = file;
    // The length runs from the opening tag to the end of the closing one: the position of the
    // closing tag plus its own length, minus begin.
    uncompiled.erase(begin, end + std::strlen("</MODIFIERNETWORKINSTANCECOMPILE>") - begin);
    PDatabase* fresh = loadText(uncompiled);
    ASSERT_NE(nullptr, fresh);
    EXPECT_TRUE(static_cast<PModifierNetworkInstance*>(fresh->link("instance"))->isCompiled());
    // Stored results that disagree with the data leave the instance
    // uncompiled: it never runs on them.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"maxElementCount=\"100\"", "maxElementCount=\"90\""},
          {"uniqueInputElementSize=\"12\"", "uniqueInputElementSize=\"16\""}})
    {
        SCOPED_TRACE(to);
        // Both stored numbers follow from the source: 100 elements, and 12 bytes for a float3
        // vertex. Changing either one makes the file disagree with its own data.
        PDatabase* corrupt = loadText(replaced(file, from, to));
        ASSERT_NE(nullptr, corrupt);
        auto* refused = static_cast<PModifierNetworkInstance*>(corrupt->link("instance"));
        ASSERT_NE(nullptr, refused);
        EXPECT_FALSE(refused->isCompiled());
        // Compiling again must report the same disagreement instead of quietly replacing the
        // results.
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, refused->compile());
    }
}

// Reads a float before writing the one at the same index, so it also works when input and output
// are the same memory. It expects packed float3 data and knows nothing of offsets or strides.
uint64_t doubleProcess(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                       PModifierProcessContext*)
{
    for (uint32_t i = 0; i < count * 3; ++i)
        static_cast<float*>(outputs[0])[i] = 2.0f * static_cast<const float*>(inputs[0])[i];
    return 0;
}

// A user modifier that reads "Vertex" as float3 and writes it back into the
// same stream as outputType.
std::unique_ptr<PUserModifier> writebackModifier(const char* name, uint32_t outputType)
{
    // Both definitions have 1 in their last field, where the modifiers without writeback have 0.
    auto made = std::make_unique<PUserModifier>(nullptr, &doubleProcess, nullptr, 0);
    EXPECT_EQ(PE_RESULT_NO_ERROR, made->setName(name));
    made->setInputCount(1);
    made->setInput(0, {&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 1});
    made->setOutputCount(1);
    made->setOutput(0, {&PRenderDataType::s_vertex, outputType, 1});
    return made;
}

// The source interleaves positions with normals, so writing the doubled positions back must step
// over the normals in between.
TEST_F(PSSGModifierNetworkInstanceTest, AWritebackOutputReplacesItsInterleavedSourceStream)
{
    const auto made = writebackModifier("Twice", PDATATYPE_FLOAT3);
    PUserModifier& twice = *made;
    // The modifier itself accepts the pair of float3 input and float3 output before a network uses
    // it.
    ASSERT_TRUE(twice.checkWriteback());

    constexpr uint32_t count = 20;
    PRenderDataSource* source = makeSource(
        "source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}, {PDATATYPE_FLOAT3, &PRenderDataType::s_normal}},
        count, true);
    // Component 2 of vertex i holds i + 2, so after the run 2 * (i + 2) is expected there.
    fill<float>(source->getStream(0), count, 3, [](uint32_t i, uint32_t c) { return float(i + c); });
    // A constant mark; a write that ignored the stride would replace some of these with other
    // values.
    fill<float>(source->getStream(1), count, 3, [](uint32_t, uint32_t) { return -1.0f; });
    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(makeNetwork("network", {&twice}), true));
    // The shader asks only for normals, which the network does not produce, so the result of the
    // modifier can be seen only in the source.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setShader(makeShader("shader", {&PRenderDataType::s_normal})));
    ASSERT_EQ(1u, instance->getWritebackStreamCount());
    // The writeback stream shares the block of the source stream and has no storage of its own.
    EXPECT_EQ(source->getStream(0)->getDataBlock(), instance->getWritebackStream(0)->getDataBlock());
    EXPECT_EQ(source->getStream(1), instance->getStream(0)) << "the shader reads the normals straight";
    EXPECT_EQ(count, instance->getCompileResults().m_maxElementCount);
    // The returned bytes are ignored, as the outcome lies in the source's block.
    process(*instance, m_scratch.get());
    for (uint32_t i : {0u, 7u, count - 1})
    {
        EXPECT_EQ(2.0f * float(i + 2), element<float>(source->getStream(0), i)[2]) << i;
        EXPECT_EQ(-1.0f, element<float>(source->getStream(1), i)[0]) << "the interleaved normals stay";
    }
}

// Checks that the refusal happens before a run, and that an attempt to run anyway changes nothing
// in the source.
TEST_F(PSSGModifierNetworkInstanceTest, AWritebackOutputWiderThanItsSourceStreamIsRefused)
{
    // Read as float3, written back as float4: every element would spill into
    // the next, the last past the source block.
    const auto widen = writebackModifier("Widen", PDATATYPE_FLOAT4);
    // Sixteen float3 vertices fill 192 bytes, while sixteen float4 results would need 256.
    PRenderDataSource* source = makeSource(
        "source", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}, {PDATATYPE_FLOAT3, &PRenderDataType::s_normal}}, 16,
        false);
    // A known value at the end of the first vertex, compared again at the end of the test.
    element<float>(source->getStream(0), 0)[2] = 2.0f;
    auto* instance = make<PModifierNetworkInstance>("instance");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(makeNetwork("network", {widen.get()}), true));
    // The writeback stream is already recorded when the network is set; the types are refused
    // later, in setShader.
    ASSERT_EQ(1u, instance->getWritebackStreamCount());
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, instance->setShader(makeShader("shader", {&PRenderDataType::s_normal})));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "writeback"));
    ASSERT_FALSE(instance->isCompiled());
    const PModifierView view{PMatrix4::identity()};
    // An instance that is not compiled refuses both steps of a run, so the process function does
    // not get to write.
    EXPECT_FALSE(instance->prepareParameters(&view, &m_allocator));
    bool isPacket = true;
    EXPECT_FALSE(instance->startProcessing(m_scratch.get(), &view, &isPacket));
    EXPECT_EQ(2.0f, element<float>(source->getStream(0), 0)[2]) << "the source is left as it was";
}

} // namespace
