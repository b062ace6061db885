// The debug-draw queue's lines: by index pairs or consecutive points, taken
// through a transform when given, dropped with the frame.
#include "engine/display/displaytool/dtoDebugDrawManager.h"

#include <gtest/gtest.h>

namespace
{
using namespace Tarvel;
using PSSG::PMatrix4;
using PSSG::PVector4;

TEST(dtoDebugDrawManagerTest, LinesQueueByIndexPairsOrPointPairs)
{
    dtoDebugDrawManager manager;
    const PVector4 points[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 2, 0, 1}};
    const PVector4 colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const uint16_t indices[4] = {0, 2, 2, 1};
    const PMatrix4 moved = PMatrix4::translation(0, 0, 5);
    manager.drawLines(1, points, colours, indices, 4, &moved, 0);
    manager.drawLines(1, points, colours, nullptr, 3, nullptr, 0);
    ASSERT_EQ(3u, manager.getLineCount());
    EXPECT_EQ(2.0f, manager.getLine(0)->m_to.y);
    EXPECT_EQ(5.0f, manager.getLine(0)->m_from.z);
    EXPECT_EQ(1.0f, manager.getLine(1)->m_fromColour.z);
    EXPECT_EQ(1.0f, manager.getLine(1)->m_toColour.y);
    // Without indices the third point has no partner.
    EXPECT_EQ(1.0f, manager.getLine(2)->m_to.x);
    EXPECT_EQ(nullptr, manager.getLine(3));
    manager.clearFrame();
    EXPECT_EQ(0u, manager.getLineCount());
}
} // namespace
