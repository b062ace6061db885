/*
 * Checks two sets of lookups: element types known by an 8-bit code and a name, and render data
 * types kept in a list and found by name. The element type tests link their own nodes behind a
 * fixed built-in table and take them out again, because the registry is shared by the whole
 * process. The render data type tests run in a fixture that registers the built-in list before
 * each test and unregisters it afterwards. Objects a test registers itself live on its stack, so
 * they have to leave the list before the test returns.
 */
#include "scenegraph/core/PSSGRenderDataType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace PSSG;

TEST(PDataTypeInfo, LookupsByNameAndCode)
{
    struct Case
    {
        const char* name;
        uint8_t code;
        uint16_t componentSize;
        uint16_t componentCount;
        uint32_t elementSize;
        uint8_t baseCode;
    };
    // The element size is component size times count: float3 is 4 x 3 = 12 and NULL is 0 x 1 = 0.
    // A packed type such as uchar4packednorm counts as a single component of 4 bytes, not as four
    // of one byte.
    const Case cases[] = {
        {"float3", 2, 4, 3, 12, 0},  {"float4x4", 30, 4, 16, 64, 0},
        {"ushort", 12, 2, 1, 2, 12}, {"uchar4packednorm", 37, 4, 1, 4, 4},
        {"half2", 25, 2, 2, 4, 24},  {"shortun4", 35, 2, 4, 8, 32},
        {"NULL", 39, 0, 1, 0, 39},   {"10_10_10_2", 38, 4, 1, 4, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDataTypeInfo::findCodeByName(c.name), c.code);
        const PDataTypeInfo* info = PDataTypeInfo::findByCode(c.code);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->m_name, c.name);
        EXPECT_EQ(info->m_componentSize, c.componentSize);
        EXPECT_EQ(info->m_componentCount, c.componentCount);
        EXPECT_EQ(info->m_elementSize, c.elementSize);
        EXPECT_EQ(info->m_baseCode, c.baseCode);
    }
    // Names are exact and case-sensitive; no match and null give 40.
    EXPECT_EQ(PDataTypeInfo::findCodeByName("Float3"), PDATATYPE_NONE);
    EXPECT_EQ(PDataTypeInfo::findCodeByName(""), PDATATYPE_NONE);
    EXPECT_EQ(PDataTypeInfo::findCodeByName(nullptr), PDATATYPE_NONE);
    EXPECT_EQ(PDataTypeInfo::findByCode(PDATATYPE_NONE), nullptr);
    // 200 lies in the range of registered codes but nothing holds it at this point; 1000 is more
    // than an 8-bit code can express.
    EXPECT_EQ(PDataTypeInfo::findByCode(200), nullptr);
    EXPECT_EQ(PDataTypeInfo::findByCode(1000), nullptr);

    // Every row is indexed by its own code and is consistent with itself.
    for (uint32_t code = 0; code < PDATATYPE_NONE; ++code)
    {
        const PDataTypeInfo& row = PDataTypeInfo::s_builtIn[code];
        EXPECT_EQ(row.m_code, code);
        EXPECT_EQ(row.m_elementSize, uint32_t(row.m_componentSize) * row.m_componentCount) << row.m_name;
        // This also proves the names unique: two rows with one name would both look up to the same
        // code, and one of them would fail.
        EXPECT_EQ(PDataTypeInfo::findCodeByName(row.m_name), code);
    }
}

TEST(PDataTypeInfo, RegisteredTypesGetCodesAndAreFoundAfterTheBuiltIns)
{
    PDataTypeInfo custom{"myType", 4, 2, 8, PDATATYPE_FLOAT, 0};
    PDataTypeInfo shadow{"float", 4, 1, 4, PDATATYPE_FLOAT, 0}; // cannot hide a built-in name
    // Registration links these stack nodes into the shared registry, so both must be unregistered
    // before the test returns, or the list would point at dead memory.
    PDataTypeNode customNode;
    PDataTypeNode shadowNode;
    ASSERT_EQ(PDataTypeInfo::registerType(&customNode, &custom), PE_RESULT_NO_ERROR);
    ASSERT_EQ(PDataTypeInfo::registerType(&shadowNode, &shadow), PE_RESULT_NO_ERROR);
    EXPECT_GE(customNode.m_code, PDATATYPE_FIRST_REGISTERED);
    // Registration writes the chosen code into both the node and the type, so either one can be
    // used to look the type up.
    EXPECT_EQ(custom.m_code, customNode.m_code);
    EXPECT_NE(shadowNode.m_code, customNode.m_code);

    EXPECT_EQ(PDataTypeInfo::findCodeByName("myType"), customNode.m_code);
    EXPECT_EQ(PDataTypeInfo::findByCode(customNode.m_code), &custom);
    // The built-in table wins over a registered type of the same name, although the shadow type
    // did get a code of its own.
    EXPECT_EQ(PDataTypeInfo::findCodeByName("float"), PDATATYPE_FLOAT);
    EXPECT_EQ(PDataTypeInfo::findNode(&custom), &customNode);
    EXPECT_EQ(PDataTypeInfo::findNodeByName("myType"), &customNode);

    // Refusals change nothing.
    EXPECT_EQ(PDataTypeInfo::registerType(nullptr, &custom), PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_EQ(PDataTypeInfo::registerType(&customNode, nullptr), PE_RESULT_NULL_POINTER_ARGUMENT);
    const uint8_t code = customNode.m_code;
    // A node that is already listed is refused and keeps its code; linking it a second time would
    // upset the chain it is part of.
    EXPECT_EQ(PDataTypeInfo::registerType(&customNode, &custom), PE_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(customNode.m_code, code);

    PDataTypeInfo::unregisterType(&customNode);
    PDataTypeInfo::unregisterType(&customNode); // not listed any more: nothing
    EXPECT_EQ(customNode.m_next, nullptr);
    EXPECT_EQ(PDataTypeInfo::findByCode(code), nullptr);
    EXPECT_EQ(PDataTypeInfo::findCodeByName("myType"), PDATATYPE_NONE);
    // Unlike findCodeByName, this search covers registered nodes only, so the shadow type is found
    // under a name that otherwise leads to the built-in float.
    EXPECT_EQ(PDataTypeInfo::findNodeByName("float"), &shadowNode);
    PDataTypeInfo::unregisterType(&shadowNode);
    EXPECT_EQ(PDataTypeInfo::findNodeByName("float"), nullptr);
}

TEST(PDataTypeInfo, RegistryNeverHandsOutABuiltInCode)
{
    // 8-bit codes leave 215 for registered types; past them a code would
    // wrap into 0..40 and shadow "float" and its kin.
    constexpr size_t c_available = 256 - PDATATYPE_FIRST_REGISTERED;
    // One entry more than there are codes, for the registration that must fail. Both vectors get
    // their full size up front because the registry keeps element addresses, which a growing
    // vector would move.
    std::vector<PDataTypeInfo> infos(c_available + 1, PDataTypeInfo{"t", 1, 1, 1, PDATATYPE_UCHAR, 0});
    std::vector<PDataTypeNode> nodes(c_available + 1);
    std::set<uint32_t> codes;
    for (size_t i = 0; i < c_available; ++i)
    {
        ASSERT_EQ(PDataTypeInfo::registerType(&nodes[i], &infos[i]), PE_RESULT_NO_ERROR) << i;
        EXPECT_GE(nodes[i].m_code, PDATATYPE_FIRST_REGISTERED);
        codes.insert(nodes[i].m_code);
    }
    // A set drops duplicates, so a size of 215 shows that no code was given out twice.
    EXPECT_EQ(codes.size(), c_available);
    EXPECT_EQ(PDataTypeInfo::registerType(&nodes[c_available], &infos[c_available]), PE_RESULT_UNABLE_TO_ALLOCATE);
    EXPECT_EQ(PDataTypeInfo::findByCode(PDATATYPE_FLOAT), &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT]);

    // A freed code is handed out again.
    const uint8_t freed = nodes[7].m_code;
    // Every other registered code is still taken, so the freed one is the only code left and the
    // check below does not depend on the order of the search.
    PDataTypeInfo::unregisterType(&nodes[7]);
    ASSERT_EQ(PDataTypeInfo::registerType(&nodes[c_available], &infos[c_available]), PE_RESULT_NO_ERROR);
    EXPECT_EQ(nodes[c_available].m_code, freed);
    EXPECT_EQ(PDataTypeInfo::findByCode(freed), &infos[c_available]);

    // This includes nodes[7], which is out of the list already; removing it again does nothing.
    for (PDataTypeNode& node : nodes)
        PDataTypeInfo::unregisterType(&node);
    EXPECT_EQ(PDataTypeInfo::findByCode(freed), nullptr);
}

class PRenderDataTypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unregistering first gives an empty list even if something else in the process registered
        // the built-ins before; otherwise the registration below would be refused for a duplicate
        // name.
        PRenderDataType::unregisterBuiltInTypes();
        ASSERT_EQ(PRenderDataType::registerBuiltInTypes(), PE_RESULT_NO_ERROR);
    }
    void TearDown() override { PRenderDataType::unregisterBuiltInTypes(); }
};

TEST_F(PRenderDataTypeTest, BuiltInsAreRegisteredInTheirFixedOrder)
{
    std::vector<std::string> names;
    for (PRenderDataType* type = PRenderDataType::getFirst(); type != nullptr; type = type->getNext())
    {
        names.push_back(type->getName());
        EXPECT_FALSE(type->isAuxiliary());
    }
    // Asserted before names is indexed, since front, back and [1] need a list that is long enough.
    ASSERT_EQ(names.size(), PRenderDataType::c_builtInCount);
    EXPECT_EQ(names.front(), "NULL");
    EXPECT_EQ(names[1], "PreviousFrameVertex");
    EXPECT_EQ(names.back(), "ScreenVertex");
    EXPECT_EQ(PRenderDataType::getFirst(), &PRenderDataType::s_null);

    EXPECT_EQ(PRenderDataType::find("Normal"), &PRenderDataType::s_normal);
    EXPECT_EQ(PRenderDataType::find("BindingMatrices")->getName(), std::string("BindingMatrices"));
    EXPECT_EQ(PRenderDataType::find("normal"), nullptr);
    EXPECT_EQ(PRenderDataType::find(nullptr), nullptr);
    // Compared by identity only: never findable by name.
    EXPECT_EQ(PRenderDataType::find("VertexIndexWithRestart"), nullptr);
    // The count itself is the first index past the end, and it gives null rather than an entry.
    EXPECT_EQ(PRenderDataType::getBuiltIn(PRenderDataType::c_builtInCount), nullptr);
}

TEST_F(PRenderDataTypeTest, RegistrationRefusalsLeaveTheListUnchanged)
{
    PRenderDataType duplicate("Normal");
    PRenderDataType nameless(nullptr);
    EXPECT_EQ(duplicate.registerObject(), PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(nameless.registerObject(), PE_RESULT_INSUFFICIENT_DATA);
    EXPECT_EQ(PRenderDataType::find("Normal"), &PRenderDataType::s_normal);
    // The count is taken from the list itself, so a refused object that was linked all the same
    // would show up as one element too many.
    EXPECT_EQ(PSimpleListElement<PRenderDataType>::countElements(PRenderDataType::getFirst()),
              PRenderDataType::c_builtInCount);
    // Registering the built-ins twice is refused at the first one.
    EXPECT_EQ(PRenderDataType::registerBuiltInTypes(), PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);

    // A module's own type, auxiliary, comes first until it leaves.
    PRenderDataType particle("ParticleSize", 1);
    // A new object goes in front of the built-ins, which is why getFirst no longer gives the NULL
    // type until this one is unregistered.
    ASSERT_EQ(particle.registerObject(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(PRenderDataType::getFirst(), &particle);
    EXPECT_TRUE(PRenderDataType::find("ParticleSize")->isAuxiliary());
    EXPECT_EQ(PRenderDataType::unregisterObject(&particle), PE_RESULT_NO_ERROR);
    EXPECT_EQ(PRenderDataType::find("ParticleSize"), nullptr);
}

TEST(PRenderDataType, DisplayNames)
{
    // This object is neither registered nor the built-in one, so its display name UV2 can only
    // come from the text of its name.
    PRenderDataType lightMap("LightMapST");
    EXPECT_STREQ(PRenderDataType::getDisplayName(nullptr), "NULL");
    EXPECT_STREQ(PRenderDataType::getDisplayName(&PRenderDataType::s_st), "UV");
    EXPECT_STREQ(PRenderDataType::getDisplayName(&lightMap), "UV2");
    EXPECT_STREQ(PRenderDataType::getDisplayName(&PRenderDataType::s_vertex), "Vertex");
}
