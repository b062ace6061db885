// Shader pass bindings: translation tables from a pass's own parameter,
// resource and stream indices to its group's definitions, their staleness
// check, pass selection by render key, and the group's device data keeping
// one pass record per group pass.
#include "scenegraph/shading/PSSGShaderPass.h"

#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderParameter.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/scenegraph/PSSGShaderGroupPassTestSupport.h"

#include <vector>

using namespace PSSG;

namespace
{
// Holds the group's definitions that pass tables are resolved against, with helpers that add
// buffers, resources and streams to a pass. The tables contain positions in m_parameters and
// m_streams, so the order set up here fixes the numbers that the tests expect.
class PShaderPassTest : public PassTest::PassFixture
{
protected:
    // The group's definitions: "diffuse" (constant, 16 bytes), "albedo"
    // (texture), "gloss" (constant, 4 bytes) and an unnamed constant.
    void SetUp() override
    {
        PassFixture::SetUp();
        m_parameters.resize(4);
        // Positions matter below: diffuse is 0, albedo 1, gloss 2 and the unnamed constant 3.
        m_parameters[0].setSlot("diffuse", 0, 16, PSHADERPARAM_CONSTANT);
        m_parameters[1].setSlot("albedo", 0, 0, PSHADERPARAM_TEXTURE);
        m_parameters[2].setSlot("gloss", 16, 4, PSHADERPARAM_CONSTANT);
        m_parameters[3].setSlot(CommonCore::tvTag(), 32, 16, PSHADERPARAM_CONSTANT);
        m_streams.resize(2);
        // The number is the data type, which must agree with the pass's stream as well as the
        // name.
        m_streams[0].set("position", 3, nullptr, 0, true);
        m_streams[1].set("uv", 2, nullptr, 0, true);
    }
    void TearDown() override
    {
        m_parameters.clear();
        m_streams.clear();
        PassFixture::TearDown();
    }
    PShaderGroupDefinitions group() const
    {
        // The result points into the two vectors, so it is valid until either of them is resized
        // or cleared. Tests ask for it anew at each call.
        return {m_parameters.data(), uint32_t(m_parameters.size()), m_streams.data(), uint32_t(m_streams.size())};
    }

    // A constant buffer of the pass read by the stages in stageMask, with
    // one parameter per (name, size) pair.
    static void addBuffer(PShaderGroupPass& pass, uint32_t stageMask,
                          const std::vector<std::pair<const char*, uint16_t>>& parameters)
    {
        PShaderConstantBufferDefinition buffer;
        buffer.m_bindId = PCONSTANTBUFFER_MATERIAL;
        buffer.m_cbSize = 256;
        // Bit n of the mask stands for stage n, so 0b01 is vertex, 0b10 is pixel and 0b11 is both.
        for (uint32_t stage = 0; stage < PShaderGroupPass::c_stageCount; ++stage)
            buffer.m_usedBy[stage] = ((stageMask >> stage) & 1u) != 0;
        // The parameter array has to be sized before its entries are written in the loop.
        buffer.setParameterCount(uint32_t(parameters.size()));
        uint16_t offset = 0;
        for (uint32_t i = 0; i < parameters.size(); ++i)
        {
            // A null name becomes an empty tag, which is how a test asks for an unnamed parameter.
            buffer.m_parameters[i].setSlot(parameters[i].first != nullptr ? CommonCore::tvTag(parameters[i].first)
                                                                          : CommonCore::tvTag(),
                                           offset, parameters[i].second, PSHADERPARAM_CONSTANT);
            // Each parameter starts 16 bytes after the previous one whatever its size. These
            // offsets need not equal the group's: gloss sits at 16 there, yet still matches when
            // it is placed at 0 here.
            offset = uint16_t(offset + 16);
        }
        pass.m_constantBuffers.push_back(std::move(buffer));
    }
    static void addResource(PShaderGroupPass& pass, uint32_t stage, const char* name, uint8_t type)
    {
        PShaderResourceDefinition resource;
        resource.m_name = name;
        resource.m_type = type;
        pass.m_resources[stage].push_back(std::move(resource));
    }
    static void addStream(PShaderGroupPass& pass, const char* name, uint8_t dataType)
    {
        PShaderStreamDefinition stream;
        stream.set(name != nullptr ? CommonCore::tvTag(name) : CommonCore::tvTag(), dataType, nullptr, 0, true);
        pass.m_streams.push_back(stream);
    }
    static std::vector<int32_t> table(const CommonCore::tvVector<int32_t>& values)
    {
        // Copied into a standard vector so that it can be compared with a literal list.
        return std::vector<int32_t>(values.begin(), values.end());
    }

    std::vector<PShaderParameterDefinition> m_parameters;
    std::vector<PShaderStreamDefinition> m_streams;
};

// A match needs the name plus the size, kind or data type to agree; an entry without a match keeps
// its place in the table as -1.
TEST_F(PShaderPassTest, TablesMapPassEntriesToTheGroupsDefinitions)
{
    PShaderGroupPass groupPass;
    // Vertex and pixel read the first buffer, only pixel the second; the
    // size of "diffuse" in the second does not fit the group's.
    addBuffer(groupPass, 0b11, {{"diffuse", 16}, {"gloss", 4}, {"missing", 4}});
    // The null name should find the group's unnamed constant.
    addBuffer(groupPass, 0b10, {{"diffuse", 12}, {nullptr, 16}});
    addResource(groupPass, PShaderGroupPass::c_pixel, "albedo", PSHADERPARAM_TEXTURE);
    addResource(groupPass, PShaderGroupPass::c_pixel, "diffuse", PSHADERPARAM_TEXTURE); // type differs
    addResource(groupPass, PShaderGroupPass::c_compute, "albedo", PSHADERPARAM_TEXTURE);
    addStream(groupPass, "uv", 2);
    addStream(groupPass, "position", 4); // data type differs
    addStream(groupPass, nullptr, 3);

    PShaderPass pass;
    pass.setGroupPass(&groupPass);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.buildTables(group()));
    // diffuse finds 0, gloss finds 2 and missing has no definition, giving 0, 2, -1.
    EXPECT_EQ((std::vector<int32_t>{0, 2, -1}), table(pass.getStageTable(PShaderGroupPass::c_vertex)));
    // The pixel table runs through both buffers in order: 0, 2, -1 from the first, then -1 because
    // diffuse has 12 bytes against the group's 16, then 3 for the unnamed constant.
    EXPECT_EQ((std::vector<int32_t>{0, 2, -1, -1, 3}), table(pass.getStageTable(PShaderGroupPass::c_pixel)));
    // Compute has a resource but reads no constant buffer, so its stage table stays empty:
    // resources do not appear in these tables.
    for (uint32_t stage : {PShaderGroupPass::c_hull, PShaderGroupPass::c_domain, PShaderGroupPass::c_geometry,
                           PShaderGroupPass::c_compute})
        EXPECT_TRUE(pass.getStageTable(stage).empty()) << "stage " << stage;
    EXPECT_TRUE(pass.getStageTable(6).empty());
    // One table serves the resources of all stages, pixel before compute. The pixel's diffuse is a
    // texture while the group's is a constant, hence the -1 between the two albedo entries.
    EXPECT_EQ((std::vector<int32_t>{1, -1, 1}), table(pass.getResourceTable()));
    // uv is the group's stream 1. position differs in data type, 4 against 3, and the group has no
    // unnamed stream.
    EXPECT_EQ((std::vector<int32_t>{1, -1, -1}), table(pass.getStreamTable()));

    PShaderPass copy;
    // The argument is the destination here: pass is copied into copy.
    pass.copy(copy);
    EXPECT_EQ(table(pass.getStageTable(PShaderGroupPass::c_pixel)),
              table(copy.getStageTable(PShaderGroupPass::c_pixel)));
    EXPECT_EQ(table(pass.getResourceTable()), table(copy.getResourceTable()));
    EXPECT_EQ(table(pass.getStreamTable()), table(copy.getStreamTable()));
}

// Changes the group pass in three ways after the tables were built. Each must be reported until
// buildTables runs again, because stale tables no longer line up with the pass's entries.
TEST_F(PShaderPassTest, CheckReportsTablesTheDefinitionsOutgrew)
{
    PShaderGroupPass groupPass;
    addBuffer(groupPass, 0b01, {{"diffuse", 16}});
    PShaderPass pass;
    EXPECT_EQ(PE_RESULT_NO_ERROR, pass.check()) << "nothing to check without a group pass";
    pass.setGroupPass(&groupPass);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.buildTables(group()));
    EXPECT_EQ(PE_RESULT_NO_ERROR, pass.check());

    // The pass now has one stream, while the stream table was built for none.
    addStream(groupPass, "uv", 2);
    EXPECT_EQ(PE_RESULT_INVALID_LINK, pass.check());
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.buildTables(group()));
    EXPECT_EQ(PE_RESULT_NO_ERROR, pass.check());

    addResource(groupPass, PShaderGroupPass::c_domain, "albedo", PSHADERPARAM_TEXTURE);
    EXPECT_EQ(PE_RESULT_INVALID_LINK, pass.check());
    // Rebuilt so that the next mismatch can come from the stage flag alone.
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.buildTables(group()));

    // No buffer is added; geometry merely starts to read the existing one, so its table needs one
    // entry where it had none.
    groupPass.m_constantBuffers[0].m_usedBy[PShaderGroupPass::c_geometry] = true;
    EXPECT_EQ(PE_RESULT_INVALID_LINK, pass.check());
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass.buildTables(group()));
    EXPECT_EQ(PE_RESULT_NO_ERROR, pass.check());
}

// Runs one set of cases through selectPasses and again through the group's device data, which have
// to agree.
TEST_F(PShaderPassTest, PassesAreSelectedByTheirMasksAgainstTheKey)
{
    // The flag picks which of the two masks filters the key before it is compared with the passes.
    struct Case
    {
        const char* name;
        uint64_t key;
        bool flag;
        uint64_t expected; // one bit per pass below
    };
    // The flagged mask drops key bits 2, 3, 17, 19, 21 and 48, the plain
    // one bits 10, 32 and 49. Pass 0: bit 2. Pass 1: bit 10. Pass 2: bits 2
    // and 10, read through the flagged mask (bit 2 goes). Pass 3: bit 17.
    // Pass 4: bit 32. Pass 5: bit 63.
    const uint64_t masks[] = {1ull << 2, 1ull << 10, (1ull << 10) | (1ull << 2), 1ull << 17, 1ull << 32, 1ull << 63};
    // With every key bit set, the flagged mask removes bits 2 and 17, which leaves passes 1, 2, 4
    // and 5: 0b110110. The plain mask removes bits 10 and 32, which leaves passes 0, 3 and 5:
    // 0b101001. Pass 2 is missing from the plain result because its bit 2 was already taken away
    // and bit 10 is all it has left.
    const Case cases[] = {
        {"bit 2, flagged: masked away", 1ull << 2, true, 0},
        {"bit 2, plain: the reduced pass lost it", 1ull << 2, false, 0b000001},
        {"bit 10, plain: masked away", 1ull << 10, false, 0},
        {"bit 10, flagged", 1ull << 10, true, 0b000110},
        {"bit 17, plain", 1ull << 17, false, 0b001000},
        {"bit 17, flagged: masked away", 1ull << 17, true, 0},
        {"bit 32, flagged", 1ull << 32, true, 0b010000},
        {"bit 32, plain: masked away", 1ull << 32, false, 0},
        {"top bit", 1ull << 63, false, 0b100000},
        {"every bit, flagged", ~0ull, true, 0b110110},
        {"every bit, plain", ~0ull, false, 0b101001},
        {"empty key", 0, false, 0},
    };
    // The unique pointers own the passes and the second list holds their addresses. Those
    // addresses stay valid while the first vector grows, because each pass is allocated
    // separately.
    std::vector<std::unique_ptr<PShaderGroupPass>> passes;
    std::vector<const PShaderGroupPass*> pointers;
    for (uint64_t mask : masks)
    {
        passes.push_back(std::make_unique<PShaderGroupPass>());
        passes.back()->setPassConfigMask(mask);
        pointers.push_back(passes.back().get());
    }
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, selectPasses(masks, 6, c.key, c.flag)) << c.name;
    }
    // Having no passes is valid, even with a null mask array, and selects nothing.
    EXPECT_EQ(0u, selectPasses(nullptr, 0, ~0ull, false));

    // The group's device data answers the same through its pass records.
    PShaderGroupData data(nullptr, nullptr);
    // Creates one record per pass, in the same order, so bit i of a result belongs to pointers[i].
    ASSERT_EQ(PE_RESULT_NO_ERROR, data.update(pointers.data(), uint32_t(pointers.size()), group()));
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, data.getEnabledPasses(c.key, c.flag)) << c.name;
        for (uint32_t i = 0; i < pointers.size(); ++i)
            EXPECT_EQ(((c.expected >> i) & 1u) != 0, data.isPassEnabled(c.key, i, c.flag)) << c.name << " " << i;
    }
    // Index 64 is past the six records and past the top bit of a 64-bit mask, so it has to give
    // false even for a full key.
    EXPECT_FALSE(data.isPassEnabled(~0ull, 64, false));
}

// The tables are rebuilt when a pass's programs change and not when its definitions alone do, so a
// caller who edits definitions has to rely on check.
TEST_F(PShaderPassTest, GroupDataRebuildsTablesOnlyWhenProgramsChange)
{
    // setProgram takes an owner object, so the pass is a member of a holder and does not stand
    // alone.
    PassTest::PassHolder* holder = make<PassTest::PassHolder>("holder");
    PShaderGroupPass& groupPass = holder->m_pass;
    addBuffer(groupPass, 0b01, {{"diffuse", 16}});
    PShaderProgram* first = make<PShaderProgram>("first");
    PShaderProgram* second = make<PShaderProgram>("second");
    ASSERT_EQ(PE_RESULT_NO_ERROR, groupPass.setProgram(PShaderGroupPass::c_vertex, first, holder, nullptr));

    PShaderGroupData data(nullptr, nullptr);
    const PShaderGroupPass* passes[] = {&groupPass};
    ASSERT_EQ(PE_RESULT_NO_ERROR, data.update(passes, 1, group()));
    ASSERT_EQ(1u, data.getPassCount());
    PShaderPass* pass = data.getPass(0);
    EXPECT_EQ(first, pass->getProgram(PShaderGroupPass::c_vertex));
    EXPECT_EQ((std::vector<int32_t>{0}), table(pass->getStageTable(0)));

    // Same programs: the stale tables stay (check tells).
    addBuffer(groupPass, 0b01, {{"gloss", 4}});
    // The pass now has two vertex parameters but the recorded table still has one entry, which
    // check reports.
    ASSERT_EQ(PE_RESULT_NO_ERROR, data.update(passes, 1, group()));
    EXPECT_EQ(PE_RESULT_INVALID_LINK, data.getPass(0)->check());

    // A new vertex program: recorded and the tables rebuilt.
    ASSERT_EQ(PE_RESULT_NO_ERROR, groupPass.setProgram(PShaderGroupPass::c_vertex, second, holder, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, data.update(passes, 1, group()));
    EXPECT_EQ(second, data.getPass(0)->getProgram(PShaderGroupPass::c_vertex));
    // The rebuilt table covers both buffers: diffuse at 0 and gloss at 2.
    EXPECT_EQ((std::vector<int32_t>{0, 2}), table(data.getPass(0)->getStageTable(0)));
    EXPECT_EQ(PE_RESULT_NO_ERROR, data.getPass(0)->check());

    // Fewer passes drop the records; no program object means no binding.
    ASSERT_EQ(PE_RESULT_NO_ERROR, data.update(passes, 0, group()));
    // Once the records are gone, asking for one gives null.
    EXPECT_EQ(0u, data.getPassCount());
    EXPECT_EQ(nullptr, data.getPass(0));
}

// The four outputs are the two inputs, their product and their difference: 0.5 * 1000 = 500 and
// 1000 - 0.5 = 999.5.
TEST(PShaderPassConstants, DepthRangeConstants)
{
    float out[4] = {};
    makeDepthRangeConstants(0.5f, 1000.0f, out);
    EXPECT_FLOAT_EQ(0.5f, out[0]);
    EXPECT_FLOAT_EQ(1000.0f, out[1]);
    EXPECT_FLOAT_EQ(500.0f, out[2]);
    EXPECT_FLOAT_EQ(999.5f, out[3]);
}

} // namespace
