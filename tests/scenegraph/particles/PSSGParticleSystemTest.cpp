// The particle module and the construction of particle systems: the
// module's registrations, particle segment sets split into packets, the
// wiring of particle networks, and whole systems under emitter nodes.
#include "scenegraph/particles/PSSGParticleSystem.h"

#include "tests/scenegraph/particles/PSSGParticleTestSupport.h"

#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <string>
#include <vector>

namespace
{
using namespace ParticleTest;

// Collects debug output while recordTrace is installed as the print hook. The hook receives only
// the text and no context, so the lines have to land in a variable at namespace scope; a test
// clears it before installing the hook.
std::vector<std::string> g_trace;
// The text is copied into a std::string, so an entry stays valid whatever the caller does with its
// buffer afterwards.
void recordTrace(const char* text) { g_trace.emplace_back(text); }

// Adds two shortcuts to the particle fixture. The tests go from the bottom up: registrations, then
// segment sets, then networks, then whole systems under nodes, so the first failing test usually
// points at the layer to look at.
class PSSGParticleSystemTest : public ParticleFixture
{
protected:
    // Modifier 0 is the one registered as particleRotatedQuadExplode. Its inputs also serve as the
    // streams of the test template, which is why the simulation can feed all of them.
    PModifier* quad() { return PParticleModifiers::get(0); }
    // The cast is unchecked: the set must come from one of the particle segment set builders,
    // which put a render data source in as segment 0.
    PRenderDataSource* sourceOf(const PSegmentSet* set) { return static_cast<PRenderDataSource*>(set->getSegment(0)); }
};

TEST_F(PSSGParticleSystemTest, TheModuleRegistersItsTypesAndModifiersInOrderAndRemovesThem)
{
    // The order is part of the check, as entry i must be what getRenderType(i) returns. A name too
    // many does not compile; one too few leaves a null at the end of the array.
    const char* const names[PParticleSystem::c_renderTypeCount] = {
        "ParticlePosition",
        "ParticleLocalPosition",
        "ParticlePrevPosition",
        "ParticleVelocity",
        "ParticleSize",
        "ParticleColor",
        "ParticleLifetime",
        "ParticleTextureFrame",
        "ParticleUVTileScaleOffset",
        "ParticleQuadPosition",
        "ParticleQuadColor",
        "ParticleQuadTexture0",
        "ParticleQuadTexture1",
        "ParticleScreenSpaceAngle",
        "ParticleScreenSpaceAngularVelocity",
        "ParticleEmissionPointIndex",
        "TextureAnimSpeed",
        "ParticleLocalSpaceQuat",
        "ParticleLocalSpaceQuatVelocity",
        "ParticleLocalSpaceMatRight",
        "ParticleLocalSpaceMatUp",
        "ParticleLocalSpaceMatAt",
        "ParticleLocalSpaceMatPos",
        "ParticleLocalSpaceTransposedMat1",
        "ParticleLocalSpaceTransposedMat2",
        "ParticleLocalSpaceTransposedMat3",
    };
    for (uint32_t i = 0; i < PParticleSystem::c_renderTypeCount; ++i)
    {
        EXPECT_STREQ(names[i], PParticleSystem::getRenderType(i)->getName());
        // The index and the registered name must lead to the same descriptor object, not just to
        // two of equal name.
        EXPECT_EQ(PParticleSystem::getRenderType(i), PRenderDataType::find(names[i]));
    }
    // One past the last index answers null and does not read beyond the table.
    EXPECT_EQ(nullptr, PParticleSystem::getRenderType(PParticleSystem::c_renderTypeCount));
    const char* const modifiers[3] = {"particleRotatedQuadExplode", "particleQuaternionExpand",
                                      "particleQuaternionExpandTranspose"};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(PParticleModifiers::get(i), PNamedSemantic<PModifier>::find(modifiers[i]));
    EXPECT_EQ(20, PParticleModifierBehavior::s_element.getPoolGrowth());
    // The size has to be that of the emitter node itself; one taken over from a base class could
    // be too small for it.
    EXPECT_EQ(int32_t(sizeof(PParticleEmitterNode)), PParticleEmitterNode::s_element.getObjectSize());
    // A second start keeps what the first registered.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PParticleSystem::initialise());

    // SetUp and the line above started the module twice, yet a single terminate removes every
    // name: starts are not counted.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PParticleSystem::terminate());
    for (const char* name : names)
        EXPECT_EQ(nullptr, PRenderDataType::find(name)) << name;
    for (const char* name : modifiers)
        EXPECT_EQ(nullptr, PNamedSemantic<PModifier>::find(name)) << name;
    // Another descriptor holding one of the names refuses the start.
    PRenderDataType impostor("ParticleSize");
    // The name can be taken only because terminate has just freed it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, impostor.registerObject());
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, PParticleSystem::initialise());
    // The impostor lives on the stack, so it has to leave the registry before the test returns.
    PNamedSemantic<PRenderDataType>::unregisterObject(&impostor);
    // With the name free again the same call succeeds, so a refused start does not block a later
    // one. It also leaves the module running, as TearDown expects to find it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PParticleSystem::initialise());
}

TEST_F(PSSGParticleSystemTest, TheSegmentSetIsSplitIntoPacketsOfTheCapacity)
{
    struct Case
    {
        uint32_t m_capacity;
        std::vector<uint32_t> m_packets;
    };
    // The packet size is 4096 throughout. 10000 leaves a remainder of 10000 - 2 * 4096 = 1808 as a
    // short last packet, 8192 divides evenly and must not end in an empty packet, and 100 is less
    // than one packet and stays whole.
    for (const Case& c : {Case{10000, {4096, 4096, 1808}}, Case{8192, {4096, 4096}}, Case{100, {100}}})
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PSegmentSet* set = PParticleSystem::createParticleSegmentSet(m_database, m_template.getModifier(), c.m_capacity,
                                                                     4096, &result);
        ASSERT_NE(nullptr, set) << result;
        PRenderDataSource* source = sourceOf(set);
        ASSERT_EQ(uint32_t(c.m_packets.size()), source->getPacketCount());
        const uint32_t* sizes = source->getPacketList(0);
        for (uint32_t p = 0; p < c.m_packets.size(); ++p)
            EXPECT_EQ(c.m_packets[p], sizes[p]) << c.m_capacity << " packet " << p;
        ASSERT_EQ(6u, source->getStreamCount());
        // Transient objects are left out of a saved file. The source, its streams and their blocks
        // are marked so, while the segment set that holds them is not.
        EXPECT_TRUE(source->isTransient());
        EXPECT_FALSE(set->isTransient());
        for (uint32_t s = 0; s < 6; ++s)
        {
            const PRenderStream* stream = source->getStream(s);
            // The set gets one stream for each input of the modifier, in the order of the inputs.
            EXPECT_EQ(simulationStreams()[s].m_renderType, stream->getRenderType());
            // Each stream refers to packet list 0, so the sizes checked above hold for all six and
            // every stream is split at the same particles.
            EXPECT_EQ(0u, source->getPacketSource(s));
            EXPECT_TRUE(stream->isTransient());
            const PDataBlock* block = stream->getDataBlock();
            EXPECT_TRUE(block->isTransient());
            EXPECT_FALSE(block->isAutomaticBind());
            EXPECT_EQ(c.m_capacity, block->getElementCount());
            const auto* bytes = static_cast<const uint8_t*>(block->getData());
            // The blocks must start zeroed because a particle counts as ended when its second
            // lifetime float is 0, the value a reset writes. A new set thus begins without live
            // particles.
            EXPECT_TRUE(std::all_of(bytes, bytes + block->getSize(), [](uint8_t b) { return b == 0; }));
        }
    }
    // The result starts out as success, so the check below passes only if the failing call really
    // wrote its error.
    PResult result = PE_RESULT_NO_ERROR;
    // No split exists for a packet size of zero, so the call is refused and returns no set.
    EXPECT_EQ(nullptr, PParticleSystem::createParticleSegmentSet(m_database, m_template.getModifier(), 10, 0, &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);

    // A point-sprite set has no packets and nothing transient.
    PSegmentSet* sprites =
        PParticleSystem::createParticlePointSpriteSegmentSet(m_database, m_template.getModifier(), 50);
    ASSERT_NE(nullptr, sprites);
    EXPECT_EQ(0u, sourceOf(sprites)->getPacketCount());
    EXPECT_EQ(PE_PRIMITIVE_POINTSPRITE, sourceOf(sprites)->getPrimitive());
    EXPECT_FALSE(sourceOf(sprites)->isTransient());
}

TEST_F(PSSGParticleSystemTest, APacketOfStreamsOffSixteenBytesIsTracedAndStillMade)
{
    // This modifier is never run. Only its one declared input matters, which takes three bytes per
    // particle.
    PUserModifier colours(nullptr, &copyProcess, nullptr, 0);
    ASSERT_EQ(PE_RESULT_NO_ERROR, colours.setName("colours"));
    colours.setInputCount(1);
    colours.setInput(0, {&PParticleSystem::s_particleColor, PDATATYPE_UCHAR3, 0});
    g_trace.clear();
    setDebugPrintHook(&recordTrace);
    // Five particles of three bytes make a packet of 15 bytes, one short of 16. The 20 particles
    // still come out as 20 / 5 = 4 packets.
    PSegmentSet* set = PParticleSystem::createParticleSegmentSet(m_database, &colours, 20, 5);
    // The hook is taken out before the first ASSERT, since a failing one returns from the test and
    // would leave it installed.
    setDebugPrintHook(nullptr);
    ASSERT_NE(nullptr, set);
    // All four packets are off the multiple, yet one line is expected: the warning is given for
    // the stream, not for each packet.
    ASSERT_EQ(1u, g_trace.size());
    EXPECT_EQ("Warning : Particle stream packet size (15) for ParticleColor is not multiple of 16.\n", g_trace[0]);
    EXPECT_EQ(4u, sourceOf(set)->getPacketCount());
}

TEST_F(PSSGParticleSystemTest, EachInputIsFedByTheNearestEarlierProducer)
{
    // A makes velocity and size (twice: the last one wins); B reads position
    // (made by the simulation only), velocity (by both) and size.
    PUserModifier a(nullptr, &copyProcess, nullptr, 0);
    PUserModifier b(nullptr, &copyProcess, nullptr, 0);
    ASSERT_EQ(PE_RESULT_NO_ERROR, a.setName("A"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, b.setName("B"));
    a.setInputCount(1);
    a.setInput(0, {&PParticleSystem::s_particlePosition, PDATATYPE_FLOAT3, 0});
    a.setOutputCount(3);
    a.setOutput(0, {&PParticleSystem::s_particleVelocity, PDATATYPE_FLOAT3, 0});
    a.setOutput(1, {&PParticleSystem::s_particleSize, PDATATYPE_FLOAT2, 0});
    a.setOutput(2, {&PParticleSystem::s_particleSize, PDATATYPE_FLOAT2, 0});
    b.setInputCount(3);
    b.setInput(0, {&PParticleSystem::s_particlePosition, PDATATYPE_FLOAT3, 0});
    b.setInput(1, {&PParticleSystem::s_particleVelocity, PDATATYPE_FLOAT3, 0});
    b.setInput(2, {&PParticleSystem::s_particleSize, PDATATYPE_FLOAT2, 0});
    b.setOutputCount(1);
    b.setOutput(0, {&PParticleSystem::s_particleQuadPosition, PDATATYPE_FLOAT3, 0});
    // The simulation goes in front as entry 0, so A becomes entry 1 and B entry 2;
    // getConnection(2, 1) below is B's velocity input. Looking back from B, A comes before the
    // simulation, and as A makes no position only that input of B reaches entry 0.
    PModifier* list[2] = {&a, &b};
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PModifierNetwork* network = PParticleSystem::createParticleNetwork(m_database, &m_template, list, 2,
                                                                       PMODIFIERNETWORK_LARGE_BATCHES, &result);
    ASSERT_NE(nullptr, network) << result;
    EXPECT_EQ(PMODIFIERNETWORK_LARGE_BATCHES, network->getStreamingStrategy());
    // The builder returns the network already prepared, so its connections can be read at once.
    EXPECT_TRUE(network->isPrepared());
    ASSERT_EQ(3u, network->getModifierCount());
    EXPECT_EQ(m_template.getModifier(), network->getModifier(0));
    // A's position comes from the simulation's output 0.
    EXPECT_EQ(0, network->getConnection(1, 0)->m_sourceEntry);
    EXPECT_EQ(0, network->getConnection(1, 0)->m_sourceOutput);
    // B: position from the simulation, velocity and size from A (its last
    // size output).
    EXPECT_EQ(0, network->getConnection(2, 0)->m_sourceEntry);
    EXPECT_EQ(1, network->getConnection(2, 1)->m_sourceEntry);
    EXPECT_EQ(0, network->getConnection(2, 1)->m_sourceOutput);
    EXPECT_EQ(1, network->getConnection(2, 2)->m_sourceEntry);
    EXPECT_EQ(2, network->getConnection(2, 2)->m_sourceOutput);

    // A network that prepares empty is not left in the database.
    PModifier* empty[1] = {nullptr};
    // With no template and only a null in the list, the network has no modifier to run. The count
    // is taken before the failing call and compared afterwards, so a network that was created and
    // then left behind would show.
    const uint32_t networks = m_database->getObjectCount(&PModifierNetwork::s_element);
    EXPECT_EQ(nullptr, PParticleSystem::createParticleNetwork(m_database, nullptr, empty, 1,
                                                              PMODIFIERNETWORK_REDUCE_LATENCY, &result));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, result);
    EXPECT_EQ(networks, m_database->getObjectCount(&PModifierNetwork::s_element));
}

TEST_F(PSSGParticleSystemTest, AQuadSystemUnderAnEmitterNodeHasItsInstancesAndBehaviours)
{
    auto* root = make<PNode>("root");
    PModifier* list[1] = {quad()};
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PNode* node = PParticleSystem::createQuadParticleEmitterNode(
        m_database, root, &m_template, list, 1, PMODIFIERNETWORK_LARGE_BATCHES, 10000, 4096, nullptr, &result);
    ASSERT_NE(nullptr, node) << result << PError::getLastError();
    EXPECT_EQ(root, node->getParent());
    EXPECT_STREQ("particleNode", node->getName());
    EXPECT_TRUE(node->isTypeOf(&PParticleEmitterNode::s_element));
    // This builder marks even the node as transient, while the nodes from the builders in the next
    // test are not.
    EXPECT_TRUE(node->isTransient());
    auto* emitter = static_cast<PParticleEmitterNode*>(node);
    ASSERT_EQ(1u, emitter->getRenderInstanceCount());
    auto* instance = static_cast<PParticleModifierNetworkInstance*>(emitter->getFirstRenderInstance());
    ASSERT_TRUE(instance->isTypeOf(&PParticleModifierNetworkInstance::s_element));
    EXPECT_TRUE(instance->isTransient());
    ASSERT_NE(nullptr, instance->getNetwork());
    EXPECT_TRUE(instance->getNetwork()->isTransient());
    // Modifier 0 is the template's simulation, so the caller's list begins at index 1.
    EXPECT_EQ(quad(), instance->getNetwork()->getModifier(1));
    // The quad's six inputs are all fed by the simulation.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(0, instance->getNetwork()->getConnection(1, i)->m_sourceEntry) << i;
    const PRenderDataSource* source = instance->getSource(0);
    ASSERT_NE(nullptr, source);
    // The particle source supplies the indices as well; in the instanced systems of the next test
    // the geometry does that.
    EXPECT_EQ(source, instance->getIndices());
    // 10000 particles in packets of 4096 need three packets, the last one with 1808.
    EXPECT_EQ(3u, source->getPacketCount());

    // The behaviour comes from the template and is transient; its box points
    // into the instance's state.
    PParticleModifierBehavior* behaviour = instance->getBehaviour();
    ASSERT_NE(nullptr, behaviour);
    EXPECT_TRUE(behaviour->isTransient());
    EXPECT_EQ(instance, behaviour->getOwnerObject());
    EXPECT_STREQ("testSimulation", behaviour->getBehaviorName());
    ASSERT_EQ(2u, behaviour->getElementCount());
    EXPECT_EQ(&PParticleSystem::s_particleLifetime, behaviour->getBehaviorElement(1)->m_renderType);
    // Elements keep the order of s_elementTemplates: element 0 is the position entry, whose second
    // group of values is {5, 6, 7, 8}, and element 1 is the lifetime entry.
    EXPECT_EQ(5.0f, behaviour->getBehaviorElement(0)->m_emissionValue2[0]);
    EXPECT_EQ(0u, behaviour->getBehaviorElement(0)->m_dataType);
    // The emitter interface must find this very object through the node.
    EXPECT_EQ(behaviour, emitter->getEmitterInterface().getBehaviour());
    EXPECT_NE(nullptr, instance->getBounds());
}

TEST_F(PSSGParticleSystemTest, EveryEmitterNodeBuilderMakesItsKindOfNodeAndInstance)
{
    auto* root = make<PNode>("root");
    // The geometry gets no streams, because the instanced cases only check that this same object
    // ends up as the source of the indices.
    PRenderDataSource* geometry = make<PRenderDataSource>("geometry");
    PModifier* list[1] = {quad()};
    using Builder =
        PNode* (*)(PDatabase*, PNode*, PParticleSystemTemplate*, PModifier* const*, PRenderDataSource*, PResult*);
    // One row for each builder. The lambdas capture nothing, which is what lets them convert to
    // the plain function pointer Builder, and each ignores the arguments its builder has no use
    // for, such as the geometry in the quad row.
    struct Case
    {
        const char* m_name;
        Builder m_build;
        const PElement* m_node;
        const PElement* m_instance;
    };
    // The builder of the plain quad emitter node is not listed, since the test before this one
    // covers it.
    const Case cases[] = {
        {"quad visible",
         [](PDatabase* d, PNode* p, PParticleSystemTemplate* t, PModifier* const* m, PRenderDataSource*, PResult* r)
         {
             return PParticleSystem::createQuadVisibleParticleEmitterNode(d, p, t, m, 1, PMODIFIERNETWORK_LARGE_BATCHES,
                                                                          100, 64, nullptr, r);
         },
         &PVisibleParticleEmitterNode::s_element, &PParticleModifierNetworkInstance::s_element},
        {"point sprite",
         [](PDatabase* d, PNode* p, PParticleSystemTemplate* t, PModifier* const*, PRenderDataSource*, PResult* r)
         {
             // An empty modifier list is accepted here: the template's simulation alone makes up
             // the network.
             return PParticleSystem::createPointSpriteParticleEmitterNode(
                 d, p, t, nullptr, 0, PMODIFIERNETWORK_LARGE_BATCHES, 100, nullptr, r);
         },
         &PParticleEmitterNode::s_element, &PParticleModifierNetworkInstance::s_element},
        {"point sprite visible",
         [](PDatabase* d, PNode* p, PParticleSystemTemplate* t, PModifier* const*, PRenderDataSource*, PResult* r)
         {
             return PParticleSystem::createPointSpriteVisibleParticleEmitterNode(
                 d, p, t, nullptr, 0, PMODIFIERNETWORK_LARGE_BATCHES, 100, nullptr, r);
         },
         &PVisibleParticleEmitterNode::s_element, &PParticleModifierNetworkInstance::s_element},
        {"instanced",
         [](PDatabase* d, PNode* p, PParticleSystemTemplate* t, PModifier* const*, PRenderDataSource* g, PResult* r)
         {
             return PParticleSystem::createInstancedParticleEmitterNode(
                 d, p, t, nullptr, 0, PMODIFIERNETWORK_LARGE_BATCHES, g, 100, nullptr, r);
         },
         &PParticleEmitterNode::s_element, &PParticleModifierNetworkInstanceInstancedGeometry::s_element},
        {"instanced visible",
         [](PDatabase* d, PNode* p, PParticleSystemTemplate* t, PModifier* const*, PRenderDataSource* g, PResult* r)
         {
             return PParticleSystem::createInstancedVisibleParticleEmitterNode(
                 d, p, t, nullptr, 0, PMODIFIERNETWORK_LARGE_BATCHES, g, 100, nullptr, r);
         },
         &PVisibleParticleEmitterNode::s_element, &PParticleModifierNetworkInstanceInstancedGeometry::s_element},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PNode* node = c.m_build(m_database, root, &m_template, list, geometry, &result);
        ASSERT_NE(nullptr, node) << result << PError::getLastError();
        // The element is compared for identity and not with isTypeOf, so a node of a derived type
        // would not pass for the expected one.
        EXPECT_EQ(c.m_node, node->getElement());
        EXPECT_FALSE(node->isTransient());
        // This cast and the one on the instance are unchecked. They rely on both kinds of emitter
        // node deriving from PVisibleRenderNode, and on the instanced geometry class deriving from
        // the plain network instance.
        auto* visible = static_cast<PVisibleRenderNode*>(node);
        ASSERT_EQ(1u, visible->getRenderInstanceCount());
        auto* instance = static_cast<PParticleModifierNetworkInstance*>(visible->getFirstRenderInstance());
        EXPECT_EQ(c.m_instance, instance->getElement());
        // The test never calls createBehaviours: these builders do that step themselves, unlike
        // buildQuadParticleSystem, after which the caller makes the behaviours.
        EXPECT_NE(nullptr, instance->getBehaviour());
        if (c.m_instance == &PParticleModifierNetworkInstanceInstancedGeometry::s_element)
        {
            // The particles and the geometry draw together, whatever their
            // sizes; the geometry gives the indices.
            EXPECT_EQ(2u, instance->getSourceCount());
            EXPECT_EQ(geometry, instance->getIndices());
        }
    }
}

} // namespace
