// The shadow split tables and the split-level rule, and which engine-
// constants record is current.
#include "scenegraph/render/PSSGEngineConstants.h"

#include <gtest/gtest.h>

#include <memory>

using namespace PSSG;

namespace
{
class PSSGEngineConstantsTest : public ::testing::Test
{
protected:
    // The tables are process-wide: every test starts and ends with the
    // ones a process starts with.
    void SetUp() override { resetShadowSplits(); }
    void TearDown() override { resetShadowSplits(); }
};

TEST_F(PSSGEngineConstantsTest, SplitLevelsFollowScaleAndSetting)
{
    struct Case
    {
        float scale;
        uint32_t setting;
        uint32_t level;
    };
    const Case cases[] = {
        {5.0f, 1, 2},   // v = 2500: H[2] = 2000 is not beyond it, H[3] = 6000 is
        {0.5f, 3, 3},   // v = 3000: no distance below split 3 is beyond it
        {2.0f, 0, 0},   // v = 0
        {0.5f, 0, 0},   // a small object at split 0 stays there
        {1.0f, 2, 2},   // scale 1 counts as small: v = 2000, D[1] = 1000 is not beyond
        {0.01f, 4, 1},  // v = 190: D[1] = 1000 is the first distance beyond
        {100.0f, 1, 4}, // v = 50000 passes every midpoint
        {3.0f, 5, 5},   // settings of 5 and more are not levels
        {3.0f, 7, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.level, splitLevel(c.scale, c.setting)) << "scale " << c.scale << " setting " << c.setting;
}

TEST_F(PSSGEngineConstantsTest, NewSplitDistancesMoveMidpointsAndWidths)
{
    const float distances[c_splitWidthCount] = {100.0f, 300.0f, 900.0f, 2700.0f, 8100.0f};
    setShadowSplits(distances);
    const float expectedDistances[c_splitDistanceCount] = {0.1f, 100.0f, 300.0f, 900.0f, 2700.0f, 8100.0f};
    const float expectedMidpoints[c_splitDistanceCount] = {0.0f, 50.05f, 200.0f, 600.0f, 1800.0f, 5400.0f};
    for (uint32_t i = 0; i < c_splitDistanceCount; ++i)
    {
        EXPECT_FLOAT_EQ(expectedDistances[i], getSplitDistance(i)) << i;
        EXPECT_FLOAT_EQ(expectedMidpoints[i], getSplitMidpoint(i)) << i;
    }
    for (uint32_t i = 0; i < c_splitWidthCount; ++i)
        EXPECT_FLOAT_EQ(2.0f * distances[i], getSplitWidth(i)) << i;
    EXPECT_EQ(0.0f, getSplitDistance(c_splitDistanceCount));
    EXPECT_EQ(0.0f, getSplitWidth(c_splitWidthCount));
    // The rule reads the new tables: v = 250.25 lies between H[2] and H[3].
    EXPECT_EQ(2u, splitLevel(5.0f, 1));

    resetShadowSplits();
    EXPECT_FLOAT_EQ(1000.0f, getSplitDistance(1));
    EXPECT_FLOAT_EQ(500.0f, getSplitMidpoint(1));
    EXPECT_FLOAT_EQ(2000.0f, getSplitWidth(0));
}

TEST_F(PSSGEngineConstantsTest, WorldScaleIsTheLongestAxis)
{
    PMatrix4 matrix = PMatrix4::identity();
    matrix.m_rows[0] = PVector4{2.0f, 0.0f, 0.0f, 0.0f};
    matrix.m_rows[1] = PVector4{0.0f, 0.0f, -3.0f, 0.0f};
    matrix.m_rows[3] = PVector4{100.0f, 200.0f, 300.0f, 1.0f}; // the translation plays no part
    EXPECT_FLOAT_EQ(3.0f, worldScaleOf(matrix));
    EXPECT_FLOAT_EQ(1.0f, worldScaleOf(PMatrix4::identity()));
}

TEST_F(PSSGEngineConstantsTest, TheLatestRecordIsCurrentUntilItGoes)
{
    EXPECT_EQ(nullptr, PEngineConstants::getCurrent());
    auto first = std::make_unique<PEngineConstants>();
    EXPECT_EQ(first.get(), PEngineConstants::getCurrent());
    auto second = std::make_unique<PEngineConstants>();
    EXPECT_EQ(second.get(), PEngineConstants::getCurrent());
    first.reset();
    EXPECT_EQ(second.get(), PEngineConstants::getCurrent()) << "an older record going leaves the current one";
    second.reset();
    EXPECT_EQ(nullptr, PEngineConstants::getCurrent());

    const PEngineConstants& defaults = PEngineConstants::getDefaults();
    EXPECT_EQ(nullptr, PEngineConstants::getCurrent()) << "the defaults never become current";
    EXPECT_EQ(512.0f, defaults.m_size);
    EXPECT_EQ(1.0f, defaults.m_last.w);
    EXPECT_EQ(-1.0f, defaults.m_register90[2]);
    EXPECT_FALSE(defaults.m_flag);
}

} // namespace
