/*
 * Checks modifiers on their own: the name registry, the writeback check, modifiers whose
 * definitions are set at run time, and the built-in set. The registry is one list shared by the
 * whole process, with the newest entry first, so each test has to take out what it put in, by an
 * explicit call or through a destructor. Lookups by name and findModifiersProducing() both read
 * that list, and the built-in compressors and decompressors stand in two further lists of their
 * own.
 */
#include "scenegraph/modifiers/PSSGModifier.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace PSSG;

uint64_t noProcess(const void*, uint32_t, const void* const*, void* const*, PModifierProcessContext*) { return 0; }

// The context is the vector that the caller handed to checkWriteback(), passed through as an
// untyped pointer. Messages are copied into strings, so they can be compared after the call.
void collect(const char* message, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(message);
}

using Registry = PNamedSemantic<PModifier>;

TEST(PSSGModifierTest, RegistryRefusesUnnamedAndDuplicatesAndFindsNewestFirst)
{
    PModifierStreamDefinition stream{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0};
    PModifier first("Skin", nullptr, noProcess, 1, 1, &stream, &stream, 0, nullptr, nullptr, 0);
    // Same name as first but a separate object. Its registration is refused, so it must not turn
    // up in the registry or in the producer list.
    PModifier second("Skin", nullptr, noProcess, 1, 1, &stream, &stream, 0, nullptr, nullptr, 0);
    PModifier other("Other", nullptr, noProcess, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
    PModifier unnamed(nullptr, nullptr, noProcess, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);

    EXPECT_EQ(PE_RESULT_NO_ERROR, first.registerObject());
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, second.registerObject());
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, unnamed.registerObject());
    EXPECT_EQ(PE_RESULT_NO_ERROR, other.registerObject());
    EXPECT_EQ(&first, Registry::find("Skin"));
    EXPECT_EQ(nullptr, Registry::find(nullptr));
    EXPECT_EQ(&other, Registry::getFirst()) << "newest first";

    PModifierListNode* list = nullptr;
    // Walks the registry and hands back a list that the caller releases with freeModifierList(),
    // which also sets the pointer to null. second outputs the same type but is not registered, so
    // the list has a single node.
    ASSERT_EQ(PE_RESULT_NO_ERROR, findModifiersProducing(&PRenderDataType::s_vertex, &list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(&first, list->m_modifier) << "one node per modifier, not per output";
    EXPECT_EQ(nullptr, list->m_next);
    freeModifierList(&list);
    EXPECT_EQ(nullptr, list);

    const PModifierStreamDefinition indices{&PRenderDataType::s_vertexIndex, PDATATYPE_UINT, 0xFFFFFFFF};
    // The constructor with an index output makes a packet modifier. 512 is its scratch size and 32
    // its state size, whereas the shorter constructor ends with the state size alone.
    PModifier packet("Cull", nullptr, noProcess, 1, 1, &stream, &stream, &indices, 0, nullptr, nullptr, nullptr, 4, 512,
                     32);
    EXPECT_TRUE(packet.isPacketModifier());
    EXPECT_FALSE(first.isPacketModifier());
    EXPECT_EQ(&indices, packet.getIndexOutput());
    EXPECT_EQ(512u, packet.getScratchSize());
    EXPECT_EQ(32u, packet.getStateSize());
    EXPECT_EQ(-1, packet.getReservedValue());

    // Unregistering takes the object, not the name. The name then finds nothing, which also shows
    // that the refused second did not slip in behind first.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Registry::unregisterObject(&first));
    EXPECT_EQ(nullptr, Registry::find("Skin"));
    // "other" leaves the registry through its destructor.
}

TEST(PSSGModifierTest, WritebackCheckReportsEachInconsistencyAndStillConstructs)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> inputIDs;
        std::vector<uint32_t> outputIDs;
        bool consistent;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no inputs", {}, {5}, false, {"Modifier (m) has no matching input stream for output writeback stream ID 5\n"}},
        {"duplicate output", {3}, {3, 3}, false, {"Modifier (m) has duplicate output writeback stream ID 3\n"}},
        {"duplicate input", {4, 4}, {4}, false, {"Modifier (m) has duplicate input writeback stream ID 4\n"}},
        {"matched", {0, 7}, {7, 0}, true, {}},
    };
    for (const Case& c : cases)
    {
        // Both vectors are filled before data() is taken, since growing them could move the
        // storage, and they are declared before the modifier so that they outlive it.
        std::vector<PModifierStreamDefinition> inputs, outputs;
        for (uint32_t id : c.inputIDs)
            inputs.push_back({nullptr, PDATATYPE_FLOAT3, id});
        for (uint32_t id : c.outputIDs)
            outputs.push_back({nullptr, PDATATYPE_FLOAT3, id});
        PModifier modifier("m", nullptr, noProcess, uint32_t(inputs.size()), uint32_t(outputs.size()), inputs.data(),
                           outputs.data(), 0, nullptr, nullptr, 0);
        std::vector<std::string> messages;
        EXPECT_EQ(c.consistent, modifier.checkWriteback(collect, &messages)) << c.what;
        EXPECT_EQ(c.messages, messages) << c.what;
        // An inconsistent modifier is reported but not altered: all its outputs are still there.
        EXPECT_EQ(uint32_t(outputs.size()), modifier.getOutputCount()) << c.what;
    }
}

TEST(PSSGModifierTest, UserModifierOwnsItsDefinitions)
{
    // The string heap is created before the first PUserModifier. The tests above use PModifier
    // with literal names and do without it.
    PStringHeap2::s_create();
    {
        // The block bounds the modifier's life, so the lookup after it can show that the
        // destructor unregistered it. Without a name, or after setName(nullptr), it goes by
        // "unnamedModifier".
        PUserModifier modifier(nullptr, noProcess, nullptr, 0);
        EXPECT_STREQ("unnamedModifier", modifier.getName());
        ASSERT_EQ(PE_RESULT_NO_ERROR, modifier.setName("Deform"));
        EXPECT_STREQ("Deform", modifier.getName());
        EXPECT_EQ(PE_RESULT_NO_ERROR, modifier.setName(nullptr));
        EXPECT_STREQ("unnamedModifier", modifier.getName());
        ASSERT_EQ(PE_RESULT_NO_ERROR, modifier.setName("Deform"));

        // The counts make the slots and must come before the definitions. With 2 inputs the valid
        // indices are 0 and 1, so setting 2 is refused, as is output 1 of a single output.
        ASSERT_EQ(PE_RESULT_NO_ERROR, modifier.setInputCount(2));
        ASSERT_EQ(PE_RESULT_NO_ERROR, modifier.setOutputCount(1));
        const PModifierStreamDefinition normal{&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0};
        EXPECT_EQ(PE_RESULT_NO_ERROR, modifier.setInput(1, normal));
        EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, modifier.setInput(2, normal));
        EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, modifier.setOutput(1, normal));
        EXPECT_EQ(nullptr, modifier.getInputs()[0].m_renderType) << "new entries are zeroed";
        EXPECT_EQ(&PRenderDataType::s_normal, modifier.getInputs()[1].m_renderType);
        EXPECT_EQ(PDATATYPE_FLOAT3, modifier.getInputs()[1].m_dataType);

        ASSERT_EQ(PE_RESULT_NO_ERROR, modifier.setParameterCount(1));
        PShaderParameterDefinition parameter;
        EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, modifier.setParameter(1, parameter));
        EXPECT_EQ(PE_RESULT_NO_ERROR, modifier.setParameter(0, parameter));

        const PModifierStreamDefinition indices{&PRenderDataType::s_vertexIndex, PDATATYPE_USHORT, 0xFFFF};
        // An index output belongs to packet modifiers. On a vertex modifier both calls fail, each
        // with its own code.
        EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, modifier.useIndexOutput(true)) << "a vertex modifier";
        EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, modifier.setIndexOutput(indices));

        ASSERT_EQ(PE_RESULT_NO_ERROR, modifier.registerObject());
        EXPECT_EQ(&modifier, Registry::find("Deform"));
    }
    EXPECT_EQ(nullptr, Registry::find("Deform")) << "destruction unregisters";

    PUserModifier packet(nullptr, noProcess, nullptr, 16, nullptr, 4, 256);
    EXPECT_TRUE(packet.isPacketModifier());
    EXPECT_EQ(nullptr, packet.getIndexOutput());
    // A packet modifier built this way starts without an index output. useIndexOutput(true)
    // switches it on before setIndexOutput() fills it, and useIndexOutput(false) makes
    // getIndexOutput() null again.
    EXPECT_EQ(PE_RESULT_NO_ERROR, packet.useIndexOutput(true));
    const PModifierStreamDefinition indices{&PRenderDataType::s_vertexIndex, PDATATYPE_USHORT, 0xFFFF};
    EXPECT_EQ(PE_RESULT_NO_ERROR, packet.setIndexOutput(indices));
    EXPECT_EQ(0xFFFFu, packet.getIndexOutput()->m_writebackStreamID);
    EXPECT_EQ(PE_RESULT_NO_ERROR, packet.useIndexOutput(false));
    EXPECT_EQ(nullptr, packet.getIndexOutput());
}

TEST(PSSGModifierTest, BuiltInModifiersRegisterInOneOrderWithTheirLists)
{
    // Another test in the same process may have registered the types already. They are registered
    // here just when absent, and removed at the end under the same condition, so a foreign
    // registration stays intact.
    const bool ownTypes = PRenderDataType::find("ScreenVertex") == nullptr;
    if (ownTypes)
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PRenderDataType::registerBuiltInTypes());
    }
    // Runs after the types are registered, because the modifiers' streams are compared below with
    // the objects that PRenderDataType::find() returns.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::registerAll());
    EXPECT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::registerAll()) << "a second run changes nothing";

    const char* const order[] = {"ScreenTransform",
                                 "ScreenTransform4f",
                                 "objectToWorldNormals",
                                 "WorldScreenTransform",
                                 "Skin",
                                 "SkinLocal",
                                 "SkinLocalTangent",
                                 "SkinLocalTangentComp",
                                 "SkinVertex",
                                 "SkinVertexLocal",
                                 "SkinToScreenTransform",
                                 "Float1ToHalf1",
                                 "Float4ToHalf4",
                                 "Float1ToUByte1",
                                 "Float4ToShort4",
                                 "UByte1ToFloat1",
                                 "Half4ToFloat4",
                                 "Float3To11_11_10",
                                 "11_11_10ToFloat3",
                                 "CullTriUShortWSTex",
                                 "CullTriUIntLSUntex"};
    // Position of each name above within the built-in table, pairwise: "Float4ToHalf4" is at 14,
    // "CullTriUIntLSUntex" at 52. The names are samples, so the positions skip from 11 to 14 and
    // from 15 to 26.
    const uint32_t positions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 26, 27, 42, 43, 44, 45, 52};
    for (size_t i = 0; i < std::size(order); ++i)
    {
        PModifier* modifier = PBuiltInModifiers::get(positions[i]);
        ASSERT_NE(nullptr, modifier) << order[i];
        EXPECT_STREQ(order[i], modifier->getName());
        EXPECT_EQ(modifier, Registry::find(order[i]));
    }
    EXPECT_EQ(nullptr, PBuiltInModifiers::get(PBuiltInModifiers::c_count));
    uint32_t listed = 0;
    for (PModifier* m = Registry::getFirst(); m != nullptr; m = m->getNext())
        ++listed;
    // Equal to the table size although registerAll() ran twice, so the second run added nothing.
    // The count also needs a registry that held no other modifiers.
    EXPECT_EQ(PBuiltInModifiers::c_count, listed);
    EXPECT_STREQ("CullTriUIntLSUntex", Registry::getFirst()->getName());

    uint32_t compressors = 0, decompressors = 0;
    for (auto* m = PStreamCompressionModifier::getFirstCompressor(); m != nullptr; m = m->getNextInList())
        ++compressors;
    for (auto* m = PStreamCompressionModifier::getFirstDecompressor(); m != nullptr; m = m->getNextInList())
        ++decompressors;
    // Positions 11 to 26 are 16 compressors and "Float3To11_11_10" at 43 makes 17. Likewise 27 to
    // 42 and "11_11_10ToFloat3" at 44 are the 17 decompressors.
    EXPECT_EQ(17u, compressors);
    EXPECT_EQ(17u, decompressors);

    // The render types of the vertex modifiers are the registered objects.
    const PModifier* skin = Registry::find("Skin");
    EXPECT_EQ(PRenderDataType::find("SkinnableVertex"), skin->getInputs()[0].m_renderType);
    EXPECT_EQ(PRenderDataType::find("WorldNormal"), skin->getOutputs()[1].m_renderType);
    PModifierListNode* list = nullptr;
    ASSERT_EQ(PE_RESULT_NO_ERROR, findModifiersProducing(PRenderDataType::find("ScreenVertex"), &list));
    std::vector<std::string> producers;
    for (PModifierListNode* node = list; node != nullptr; node = node->m_next)
        producers.push_back(node->m_modifier->getName());
    freeModifierList(&list);
    // Newest first, so the table order comes out reversed: positions 10, 3, 1, 0.
    EXPECT_EQ((std::vector<std::string>{"SkinToScreenTransform", "WorldScreenTransform", "ScreenTransform4f",
                                        "ScreenTransform"}),
              producers);

    // Has to empty the registry and both compression lists, and comes before the render types go,
    // since the modifiers' streams point at them.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::unregisterAll());
    EXPECT_EQ(nullptr, Registry::getFirst());
    EXPECT_EQ(nullptr, PStreamCompressionModifier::getFirstCompressor());
    EXPECT_EQ(nullptr, PStreamCompressionModifier::getFirstDecompressor());
    if (ownTypes)
        PRenderDataType::unregisterBuiltInTypes();
}
} // namespace
