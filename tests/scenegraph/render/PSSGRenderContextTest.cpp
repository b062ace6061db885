// PSSGRenderContextTest.cpp
// Adding one draw-statistics record into another: counters sum, the
// minimum keeps the smaller (an empty record's 1 changes nothing), the
// maximum the larger.
#include "scenegraph/render/PSSGRenderContext.h"

#include <gtest/gtest.h>

using namespace PSSG;

TEST(PRenderStatistics, AddSumsCountersAndKeepsTheExtremes)
{
    PRenderStatistics total;
    EXPECT_EQ(1.0f, total.m_minAlpha);
    PRenderStatistics first;
    first.m_draws = 2, first.m_dispatches = 1, first.m_vertices = 30, first.m_instances = 4;
    first.m_minAlpha = 0.5f, first.m_maxInstances = 3;
    PRenderStatistics second;
    second.m_draws = 5, second.m_vertices = 12, second.m_instances = 7, second.m_maxInstances = 6;
    total.add(first);
    total.add(second);
    total.add(PRenderStatistics());
    EXPECT_EQ(7u, total.m_draws);
    EXPECT_EQ(1u, total.m_dispatches);
    EXPECT_EQ(42u, total.m_vertices);
    EXPECT_EQ(11u, total.m_instances);
    EXPECT_EQ(0.5f, total.m_minAlpha);
    EXPECT_EQ(6u, total.m_maxInstances);
}
