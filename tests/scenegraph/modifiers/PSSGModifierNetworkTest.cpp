/*
 * Builds networks of modifiers, connects outputs to the inputs of later entries, and checks what
 * the network stores, refuses, derives, saves and clones. A network is filled in a fixed order:
 * the entry count, then the modifiers, then the connections, after which prepareModifiers() works
 * out input records, memory offsets, writebacks and the parameter list that the tests read back.
 * The fixture keeps the built-in modifiers registered for the whole suite, because tests and
 * loaded files both refer to modifiers by name. The last tests let the library pick the modifiers,
 * from wanted streams or from its built-in set.
 */
#include "scenegraph/modifiers/PSSGModifierNetwork.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <string>
#include <vector>

namespace
{
using namespace AnimDataTest;

// Ignores its arguments and returns 0. The tests look at counts, sizes and tables and do not run a
// modifier, so the constructors just need a function of this signature.
uint64_t noProcess(const void*, uint32_t, const void* const*, void* const*, PModifierProcessContext*) { return 0; }

class PModifierNetworkTest : public AnimDataFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base fixture comes up before the modifiers are registered, and the teardown runs in
        // the reverse order, so the modifiers are gone before the base takes down what it set up.
        AnimDataFixture::SetUpTestSuite();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::registerAll());
    }
    static void TearDownTestSuite()
    {
        PBuiltInModifiers::unregisterAll();
        AnimDataFixture::TearDownTestSuite();
    }

    // "Skin" feeding "WorldScreenTransform", as skinned meshes are drawn.
    PModifierNetwork* makeSkinNetwork(const char* name)
    {
        auto* network = make<PModifierNetwork>(name);
        // The order matters: setModifier() needs the entry to exist, and setConnection() answers
        // PE_RESULT_INSUFFICIENT_DATA for an entry that has no modifier yet. The checks are
        // EXPECT_ because gtest's ASSERT_ macros return without a value and do not compile in a
        // function that returns a pointer.
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(2));
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifier(0, PNamedSemantic<PModifier>::find("Skin")));
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setModifier(1, PNamedSemantic<PModifier>::find("WorldScreenTransform")));
        // Arguments are entry, input, source entry, source output: input 0 of the transform (entry
        // 1) reads output 0 of Skin (entry 0).
        EXPECT_EQ(PE_RESULT_NO_ERROR, network->setConnection(1, 0, 0, 0));
        return network;
    }

    PDatabase* loadNetworks(const std::string& networks)
    {
        // The counter gives each call within a test its own name, networks0.pssg, then
        // networks1.pssg and so on. The result is null when the file is refused, which is what the
        // malformed cases look for.
        const std::string name = "networks" + std::to_string(m_files++) + ".pssg";
        return load(name.c_str(),
                    bytesOf(xmlFile("<LIBRARY type=\"MODIFIERNETWORK\" >\n" + networks + "</LIBRARY>\n")));
    }

    int32_t m_files = 0;
};

// Compares what a reload or a clone has to keep. An ASSERT_ in here leaves just this function, so
// the calling test carries on after a fatal mismatch.
void expectSameNetwork(const PModifierNetwork& expected, const PModifierNetwork& actual)
{
    // Fatal, because the loop below indexes both networks with the expected count.
    ASSERT_EQ(expected.getModifierCount(), actual.getModifierCount());
    EXPECT_EQ(expected.getStreamingStrategy(), actual.getStreamingStrategy());
    EXPECT_EQ(expected.isPrepared(), actual.isPrepared());
    for (uint32_t e = 0; e < expected.getModifierCount(); ++e)
    {
        // Compared by address: a network refers to the registered modifier object, so a network
        // read back from a file must end up at the same object, found by its name.
        ASSERT_EQ(expected.getModifier(e), actual.getModifier(e)) << e;
        for (uint32_t i = 0; i < expected.getModifier(e)->getInputCount(); ++i)
        {
            // For an open input m_sourceEntry is -1 and m_sourceOutput holds the index of its
            // network input record once prepared, so this pair also compares the numbering of the
            // network inputs.
            EXPECT_EQ(expected.getConnection(e, i)->m_sourceEntry, actual.getConnection(e, i)->m_sourceEntry);
            EXPECT_EQ(expected.getConnection(e, i)->m_sourceOutput, actual.getConnection(e, i)->m_sourceOutput);
        }
    }
    EXPECT_EQ(expected.getNetworkInputCount(), actual.getNetworkInputCount());
    EXPECT_EQ(expected.getOutputCount(), actual.getOutputCount());
}

TEST_F(PModifierNetworkTest, BuiltInChainRoundTripsByteIdenticallyAndClones)
{
    PModifierNetwork* network = makeSkinNetwork("skinTransform");
    // Set to something other than the default PMODIFIERNETWORK_REDUCE_LATENCY, so that a strategy
    // lost in saving or cloning shows up as a difference.
    network->setStreamingStrategy(PMODIFIERNETWORK_LARGE_BATCHES);
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->prepareModifiers());
    // Skin's four inputs are open; the transform's one input is fed.
    EXPECT_EQ(4u, network->getNetworkInputCount());
    EXPECT_EQ(5u, network->getTotalInputCount());
    // Outputs of every entry count, fed onwards or not: two float3 from Skin (12 + 12 bytes) and
    // one float4 from the transform (16 bytes), 40 bytes per element.
    EXPECT_EQ(3u, network->getOutputCount());
    EXPECT_EQ(12u + 12u + 16u, network->getOutputElementSizeTotal());
    EXPECT_EQ(0, network->getChainSource(1)) << "through Skin's input 0";

    const std::vector<char> xml = save(m_database, false);
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(std::string::npos, text.find("streamingStrategy=\"LARGE_BATCHES\"")) << text;
    EXPECT_NE(std::string::npos, text.find("<MODIFIERNETWORKENTRY name=\"WorldScreenTransform\"")) << text;

    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const std::vector<char> bytes = save(m_database, binary);
        PDatabase* copy = load(binary ? "network.bin.pssg" : "network.xml.pssg", bytes);
        ASSERT_NE(nullptr, copy);
        // The cast checks nothing at run time, so the element comparison below is what proves that
        // the linked object is a PModifierNetwork.
        auto* read = static_cast<PModifierNetwork*>(copy->link("skinTransform"));
        ASSERT_NE(nullptr, read);
        ASSERT_EQ(&PModifierNetwork::s_element, read->getElement());
        expectSameNetwork(*network, *read);
        EXPECT_EQ(bytes, save(copy, binary)) << "the reloaded database saves the same bytes";
    }

    // Made after the saves above, so the database written and compared there does not yet hold a
    // second network.
    auto* clone = make<PModifierNetwork>("clone");
    // The clone is not prepared here, yet it has to match the prepared original, so cloneData()
    // must carry the prepared state across.
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->cloneData(clone, &PLinkHandlerLinkResolver::s_singleton));
    expectSameNetwork(*network, *clone);
}

TEST_F(PModifierNetworkTest, ConnectionsAreCheckedBeforeTheyAreStored)
{
    PModifierNetwork* network = makeSkinNetwork("checked");
    // Growing the count keeps entries 0 and 1 with their connection, which the check for source
    // entry 0 after the loop relies on.
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(3)); // entry 2 empty
    struct Case
    {
        uint32_t m_entry, m_input;
        int32_t m_sourceEntry, m_sourceOutput;
        PResult m_result;
    };
    const Case cases[] = {
        {3, 0, -1, 0, PE_RESULT_ARGUMENT_OUT_OF_RANGE}, // no such entry
        {2, 0, -1, 0, PE_RESULT_INSUFFICIENT_DATA},     // entry without modifier
        {1, 1, 0, 0, PE_RESULT_ARGUMENT_OUT_OF_RANGE},  // the transform has one input
        {1, 0, 5, 0, PE_RESULT_ARGUMENT_OUT_OF_RANGE},  // no such source
        {1, 0, -2, 0, PE_RESULT_ARGUMENT_OUT_OF_RANGE},
        {1, 0, 0, 2, PE_RESULT_ARGUMENT_OUT_OF_RANGE}, // Skin has two outputs
        {1, 0, 1, 0, PE_RESULT_INVALID_ARGUMENT},      // itself
        {0, 2, 1, 0, PE_RESULT_INVALID_ARGUMENT},      // float4 input from a float3 output (and later)
        {0, 0, 1, 0, PE_RESULT_INVALID_ARGUMENT},      // a later entry
        {0, 3, 0, 0, PE_RESULT_INVALID_ARGUMENT},      // uchar4 input from a float3 output
    };
    // The cases share one network and run in sequence. That works because a refused call leaves
    // the stored connection as it was.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_result, network->setConnection(c.m_entry, c.m_input, c.m_sourceEntry, c.m_sourceOutput))
            << c.m_entry << " " << c.m_input << " <- " << c.m_sourceEntry << ":" << c.m_sourceOutput;
    }
    EXPECT_EQ(0, network->getConnection(1, 0)->m_sourceEntry) << "refused connections change nothing";
    // With source entry -1 there is no source modifier whose outputs could bound the last
    // argument, so 7 is accepted. The call also breaks the link to Skin, which gives
    // connectByRenderType() below something to restore.
    EXPECT_EQ(PE_RESULT_NO_ERROR, network->setConnection(1, 0, -1, 7)) << "a network input";

    // By render type: Skin's world vertices feed the transform's.
    const PRenderDataType* worldVertex = network->getModifier(0)->getOutputs()[0].m_renderType;
    ASSERT_NE(nullptr, worldVertex);
    // Finds the output and the input by the type they carry, so it must arrive at the same 0:0
    // pair that makeSkinNetwork() set by number.
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->connectByRenderType(1, 0, worldVertex));
    EXPECT_EQ(0, network->getConnection(1, 0)->m_sourceEntry);
    EXPECT_EQ(0, network->getConnection(1, 0)->m_sourceOutput);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, network->connectByRenderType(1, 0, &PRenderDataType::s_skinWeights))
        << "neither side carries the type";
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, network->connectByRenderType(1, 1, &PRenderDataType::s_vertex));
    // Entry 2 still has no modifier, and the answer is the same code that setConnection() gives
    // for it.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, network->connectByRenderType(2, 1, &PRenderDataType::s_vertex));
}

TEST_F(PModifierNetworkTest, PrepareDropsEmptyTailAndRefusesEmptyHead)
{
    PModifierNetwork* tail = makeSkinNetwork("tail");
    // A null modifier empties the entry but leaves the count at 2; it is prepareModifiers() that
    // cuts the count down to 1.
    ASSERT_EQ(PE_RESULT_NO_ERROR, tail->setModifier(1, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, tail->prepareModifiers());
    EXPECT_EQ(1u, tail->getModifierCount());
    EXPECT_TRUE(tail->isPrepared());

    PModifierNetwork* head = makeSkinNetwork("head");
    // Entry 1 still holds the transform, but with nothing in entry 0 the network is cut at the
    // first gap. That leaves no entries, and unlike the empty tail it is an error.
    ASSERT_EQ(PE_RESULT_NO_ERROR, head->setModifier(0, nullptr));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, head->prepareModifiers());
    EXPECT_EQ(0u, head->getModifierCount());
    EXPECT_FALSE(head->isPrepared());

    auto* empty = make<PModifierNetwork>("empty");
    // A network without entries prepares without an error and still is not prepared, so callers
    // have to ask isPrepared() and not rely on the result alone.
    EXPECT_EQ(PE_RESULT_NO_ERROR, empty->prepareModifiers());
    EXPECT_FALSE(empty->isPrepared());
}

// Own modifiers whose sizes, writeback IDs and parameters show each table.
TEST_F(PModifierNetworkTest, PrepareDerivesOffsetsWritebacksPacketsAndParameters)
{
    // The first two definitions are equal but separate objects, and the third differs in one
    // number, 16 instead of 0. The list is therefore shown to compare contents and not addresses.
    PShaderParameterDefinition parameters[3];
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              parameters[0].set(CommonCore::tvTag("scale"), PSHADERPARAM_CONSTANT, 3, 0, 16, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              parameters[1].set(CommonCore::tvTag("scale"), PSHADERPARAM_CONSTANT, 3, 0, 16, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              parameters[2].set(CommonCore::tvTag("scale"), PSHADERPARAM_CONSTANT, 3, 16, 16, nullptr));

    // ID 7 stands on input 0 and on output 1, which makes the one writeback expected below. ID 0
    // also occurs on both sides, at the normal and the colour, and makes none.
    const PModifierStreamDefinition firstIn[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 7},
                                                 {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0}};
    const PModifierStreamDefinition firstOut[] = {{&PRenderDataType::s_color, PDATATYPE_UCHAR4, 0},
                                                  {&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 7}};
    const PModifierStreamDefinition chainIn[] = {{nullptr, PDATATYPE_FLOAT3, 0}};
    const PModifierStreamDefinition chainOut[] = {{nullptr, PDATATYPE_FLOAT4, 0}};
    const PModifierStreamDefinition indices{&PRenderDataType::s_vertexIndex, PDATATYPE_UINT, 0xFFFFFFFF};
    // The last argument is the state size. 5 and 17 are deliberately no multiples of 16, so the
    // rounding of the offsets becomes visible.
    PModifier first("NetTestFirst", nullptr, noProcess, 2, 2, firstIn, firstOut, 1, &parameters[0], nullptr, 5);
    PModifier chain("NetTestChain", nullptr, noProcess, 1, 1, chainIn, chainOut, 2, &parameters[1], nullptr, 17);
    // The longer constructor takes an index output and makes a packet modifier. Its last two
    // arguments are the scratch size, 100, and the state size, 0.
    PModifier packet("NetTestPacket", nullptr, noProcess, 1, 1, chainIn, chainOut, &indices, 0, nullptr, nullptr,
                     nullptr, 4, 100, 0);

    auto* network = make<PModifierNetwork>("own");
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(0, &first));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(1, &chain));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(2, &packet));
    // The same modifier object may fill several entries; each entry gets its own state offset,
    // connection and output.
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(3, &chain));
    // This feeds chain from output 1 of first, a float3 like chain's input. Entries 2 and 3 are
    // left unconnected, so their inputs become network inputs.
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setConnection(1, 0, 0, 1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->prepareModifiers());

    // Network inputs: first's two, the packet's and the last chain's.
    ASSERT_EQ(4u, network->getNetworkInputCount());
    EXPECT_EQ(2u, network->getNetworkInputs()[2].m_entry);
    // The four records are numbered in entry order: 0 and 1 for first, 2 for the packet, 3 for the
    // last chain. Entry 1 is fed from inside and has no record, hence 4 records for 5 inputs.
    EXPECT_EQ(3, network->getConnection(3, 0)->m_sourceOutput) << "the record's index goes into the connection";
    EXPECT_EQ(5u, network->getTotalInputCount());
    // 5 -> 16, 17 -> 32, 0, 17.
    const uint32_t stateOffsets[] = {0, 16, 48, 48};
    // Scratch is rounded up like state: the packet's 100 bytes become 112, so entry 3 starts at
    // 112 although it needs none itself.
    const uint32_t scratchOffsets[] = {0, 0, 0, 112};
    for (uint32_t e = 0; e < 4; ++e)
    {
        EXPECT_EQ(stateOffsets[e], network->getEntry(e)->m_stateOffset) << e;
        EXPECT_EQ(scratchOffsets[e], network->getEntry(e)->m_scratchOffset) << e;
    }
    // The last chain starts at 48 and takes 17 bytes rounded to 32, which ends the state at 80.
    EXPECT_EQ(80u, network->getStateSizeTotal());
    EXPECT_EQ(112u, network->getScratchSizeTotal());
    EXPECT_EQ(2, network->getFirstPacketEntry());
    EXPECT_EQ(1u, network->getPacketEntryCount());
    // The network hands out the address of the modifier's own index definition, not of a copy, so
    // the definition has to live as long as it is used.
    EXPECT_EQ(&indices, network->getPacketIndexOutput());
    EXPECT_EQ(0, network->getChainSource(1));
    EXPECT_EQ(-1, network->getChainSource(2)) << "only entries before the packet modifier";
    ASSERT_EQ(5u, network->getOutputCount());
    EXPECT_EQ(4u + 12u + 16u + 16u + 16u, network->getOutputElementSizeTotal());
    ASSERT_EQ(1u, network->getWritebackCount());
    // The record pairs a network input with an output: what first writes to output 1 belongs to
    // the stream read through network input 0, both under ID 7.
    EXPECT_EQ(0u, network->getWritebacks()[0].m_networkInput);
    EXPECT_EQ(1u, network->getWritebacks()[0].m_output);
    // The same parameter twice is kept once; another slot is another one.
    ASSERT_EQ(2u, network->getShaderParameterCount());
    EXPECT_EQ(&parameters[0], network->getShaderParameter(0));
    EXPECT_EQ(&parameters[2], network->getShaderParameter(1));
    network->setModifierCount(0); // before the modifiers go
}

TEST_F(PModifierNetworkTest, MalformedNetworksAreRefused)
{
    const std::string good = "<MODIFIERNETWORK modifierCount=\"1\" id=\"n\" >\n"
                             "<MODIFIERNETWORKENTRY name=\"ScreenTransform\" >\n"
                             "<MODIFIERNETWORKCONNECTION modifier=\"-1\" stream=\"0\" />\n"
                             "</MODIFIERNETWORKENTRY>\n</MODIFIERNETWORK>\n";
    PDatabase* loaded = loadNetworks(good);
    ASSERT_NE(nullptr, loaded) << "the fixture itself loads";
    auto* network = static_cast<PModifierNetwork*>(loaded->link("n"));
    ASSERT_NE(nullptr, network);
    // Nobody calls prepareModifiers() here, so loading has to prepare the network. The missing
    // strategy attribute leaves the default.
    EXPECT_TRUE(network->isPrepared());
    EXPECT_EQ(PMODIFIERNETWORK_REDUCE_LATENCY, network->getStreamingStrategy());

    // Ends inside the open second entry, so each case below can add its own single connection and
    // the closing tags. Skin gets its four connections, one per input, so a refusal comes from the
    // added one.
    const std::string twoEntries = "<MODIFIERNETWORKENTRY name=\"Skin\" >\n"
                                   "<MODIFIERNETWORKCONNECTION modifier=\"-1\" stream=\"0\" />\n"
                                   "<MODIFIERNETWORKCONNECTION modifier=\"-1\" stream=\"0\" />\n"
                                   "<MODIFIERNETWORKCONNECTION modifier=\"-1\" stream=\"0\" />\n"
                                   "<MODIFIERNETWORKCONNECTION modifier=\"-1\" stream=\"0\" />\n"
                                   "</MODIFIERNETWORKENTRY>\n"
                                   "<MODIFIERNETWORKENTRY name=\"WorldScreenTransform\" >\n";
    // In turn: no count, a negative count, a huge count, fewer entries than counted, an unknown
    // modifier name, fewer connections than the modifier has inputs, and a connection without its
    // stream.
    const char* const bad[] = {
        "<MODIFIERNETWORK id=\"n\" >\n</MODIFIERNETWORK>\n",
        "<MODIFIERNETWORK modifierCount=\"-1\" id=\"n\" >\n</MODIFIERNETWORK>\n",
        "<MODIFIERNETWORK modifierCount=\"2000000000\" id=\"n\" >\n</MODIFIERNETWORK>\n",
        "<MODIFIERNETWORK modifierCount=\"1\" id=\"n\" >\n</MODIFIERNETWORK>\n",
        "<MODIFIERNETWORK modifierCount=\"1\" id=\"n\" >\n<MODIFIERNETWORKENTRY name=\"NoSuchModifier\" >\n"
        "</MODIFIERNETWORKENTRY>\n</MODIFIERNETWORK>\n",
        "<MODIFIERNETWORK modifierCount=\"1\" id=\"n\" >\n<MODIFIERNETWORKENTRY name=\"ScreenTransform\" >\n"
        "</MODIFIERNETWORKENTRY>\n</MODIFIERNETWORK>\n",
        "<MODIFIERNETWORK modifierCount=\"1\" id=\"n\" >\n<MODIFIERNETWORKENTRY name=\"ScreenTransform\" >\n"
        "<MODIFIERNETWORKCONNECTION modifier=\"-1\" />\n</MODIFIERNETWORKENTRY>\n</MODIFIERNETWORK>\n",
    };
    for (const char* network : bad)
        EXPECT_EQ(nullptr, loadNetworks(network)) << network;
    // Connections the network refuses would silently become network inputs:
    // to itself, to a missing entry, a missing output, a negative entry.
    const char* const badConnections[] = {
        "modifier=\"1\" stream=\"0\"",
        "modifier=\"5\" stream=\"0\"",
        "modifier=\"0\" stream=\"2\"",
        "modifier=\"-7\" stream=\"0\"",
    };
    for (const char* connection : badConnections)
    {
        const std::string file = "<MODIFIERNETWORK modifierCount=\"2\" id=\"n\" >\n" + twoEntries +
                                 "<MODIFIERNETWORKCONNECTION " + connection +
                                 " />\n</MODIFIERNETWORKENTRY>\n</MODIFIERNETWORK>\n";
        EXPECT_EQ(nullptr, loadNetworks(file)) << connection;
    }
    // Output 1 of Skin is its normal, not its vertex, but both are float3. A connection is judged
    // by data type, so this one loads.
    const std::string fine = "<MODIFIERNETWORK modifierCount=\"2\" id=\"n\" >\n" + twoEntries +
                             "<MODIFIERNETWORKCONNECTION modifier=\"0\" stream=\"1\" />\n"
                             "</MODIFIERNETWORKENTRY>\n</MODIFIERNETWORK>\n";
    EXPECT_NE(nullptr, loadNetworks(fine));
}

TEST_F(PModifierNetworkTest, NetworksForStreamsAddOneProducerPerMissingType)
{
    auto* source = make<PRenderDataSource>("mesh");
    const PDataBlockStreamCode streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                            {PDATATYPE_FLOAT3, &PRenderDataType::s_normal}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(2, streams, 3));
    const PRenderDataType* screen = PNamedSemantic<PModifier>::find("ScreenTransform")->getOutputs()[0].m_renderType;
    const PRenderDataType* worldNormal =
        PNamedSemantic<PModifier>::find("objectToWorldNormals")->getOutputs()[0].m_renderType;
    ASSERT_NE(nullptr, screen);
    ASSERT_NE(nullptr, worldNormal);

    auto* network = make<PModifierNetwork>("forShader");
    const PRenderDataType* wanted[] = {&PRenderDataType::s_vertex, screen, worldNormal};
    // The last two numbers are the count of wanted types and the limit on modifiers. Of the three
    // types the mesh already carries one, so two producers fit within 4, while the same request
    // with a limit of 1 fails below.
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->createForStreams(*source, wanted, 3, 4));
    ASSERT_EQ(2u, network->getModifierCount()) << "the carried vertex stream needs nothing";
    // Several registered modifiers output the screen type, so the producer is chosen by whether
    // its input is among the mesh's streams.
    EXPECT_STREQ("ScreenTransform", network->getModifier(0)->getName()) << "the one whose input the mesh has";
    EXPECT_STREQ("objectToWorldNormals", network->getModifier(1)->getName());
    EXPECT_EQ(2u, network->getNetworkInputCount());

    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, network->createForStreams(*source, wanted, 3, 1));
    // No registered modifier outputs this type and the mesh does not carry it, so the request
    // cannot be met whatever the limit.
    const PRenderDataType* unmade[] = {&PRenderDataType::s_lightMapST};
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, network->createForStreams(*source, unmade, 1, 2));
}

TEST_F(PModifierNetworkTest, BuiltInNetworksAreMadeInTheInternalDatabase)
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifierNetworks::create());
    PModifierNetwork* light = PBuiltInModifierNetworks::get(1);
    PModifierNetwork* skinLight = PBuiltInModifierNetworks::get(4);
    ASSERT_NE(nullptr, light);
    ASSERT_NE(nullptr, skinLight);
    EXPECT_STREQ("transformLight", light->getName());
    EXPECT_EQ(1u, light->getModifierCount()) << "the empty second entry is dropped";
    ASSERT_EQ(2u, skinLight->getModifierCount());
    EXPECT_STREQ("WorldScreenTransform", skinLight->getModifier(1)->getName());
    EXPECT_EQ(0, skinLight->getConnection(1, 0)->m_sourceEntry);
    // Index 9 is the last built-in network; index 10 gives null instead of reading past the table.
    EXPECT_TRUE(PBuiltInModifierNetworks::get(9)->isPrepared());
    EXPECT_EQ(nullptr, PBuiltInModifierNetworks::get(10));

    // A second run finds the names taken: the failure is reported, not
    // passed over.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, PBuiltInModifierNetworks::create());
    // After the failed run the table reads null, even for a network the first run had made.
    EXPECT_EQ(nullptr, PBuiltInModifierNetworks::get(0));
    // The table is cleared before the internal database, which holds the networks, is destroyed,
    // so no entry is left pointing at a network that is gone.
    PBuiltInModifierNetworks::clear();
    PDatabase::destroyInternalDatabase();
}

} // namespace
