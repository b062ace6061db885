// The debug-draw queue's lines: by index pairs or consecutive points, taken
// through a transform when given, dropped with the frame; outlined surfaces
// at full opacity, segments with a colour per end.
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
    // Read in pairs: 0 to 2, then 2 to 1. The order differs from that of the points, so a line
    // built from consecutive points would fail the checks below.
    const uint16_t indices[4] = {0, 2, 2, 1};
    const PMatrix4 moved = PMatrix4::translation(0, 0, 5);
    manager.drawLines(1, points, colours, indices, 4, &moved, 0);
    manager.drawLines(1, points, colours, nullptr, 3, nullptr, 0);
    // Four indices make two lines and three loose points make one.
    ASSERT_EQ(3u, manager.getLineCount());
    EXPECT_EQ(2.0f, manager.getLine(0)->m_to.y);
    // Point 0 lies at z 0, so the 5 can come only from the translation.
    EXPECT_EQ(5.0f, manager.getLine(0)->m_from.z);
    EXPECT_EQ(1.0f, manager.getLine(1)->m_fromColour.z);
    EXPECT_EQ(1.0f, manager.getLine(1)->m_toColour.y);
    // Without indices the third point has no partner.
    EXPECT_EQ(1.0f, manager.getLine(2)->m_to.x);
    // An index equal to the count gives null, not a stale line.
    EXPECT_EQ(nullptr, manager.getLine(3));
    manager.clearFrame();
    EXPECT_EQ(0u, manager.getLineCount());
}

TEST(dtoDebugDrawManagerTest, OutlinedSurfacesAreOpaqueAndSegmentsCarryBothColours)
{
    dtoDebugDrawManager manager;
    // Colour components run to 255 here. An alpha of 30 is kept well away from 255 so that a
    // raised alpha shows at once.
    const float translucent[4] = {255, 255, 0, 30};
    const float other[4] = {0, 50, 140, 255};
    const PVector4 corners[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    const PMatrix4 identity = PMatrix4::identity();
    // Each kind drawn filled (mode 0) and outlined (mode 2).
    const struct
    {
        int32_t m_kind;
        // True for the flat-sided kinds, whose alpha is raised to 255 when outlined; the round
        // kinds keep the caller's alpha in both modes.
        bool m_surface;
    } kinds[] = {{dtoDebugDrawPrimitive::KIND_BOX, true},      {dtoDebugDrawPrimitive::KIND_QUAD, true},
                 {dtoDebugDrawPrimitive::KIND_TRIANGLE, true}, {dtoDebugDrawPrimitive::KIND_SPHERE, false},
                 {dtoDebugDrawPrimitive::KIND_CIRCLE, false},  {dtoDebugDrawPrimitive::KIND_HEMISPHERE, false}};
    for (const auto& kind : kinds)
    {
        for (int32_t mode : {0, 2})
        {
            switch (kind.m_kind)
            {
            case dtoDebugDrawPrimitive::KIND_BOX:
                ASSERT_TRUE(manager.drawBox(identity, corners[0], corners[2], translucent, mode));
                break;
            case dtoDebugDrawPrimitive::KIND_QUAD:
                ASSERT_TRUE(manager.drawQuad(corners, translucent, mode));
                break;
            case dtoDebugDrawPrimitive::KIND_TRIANGLE:
                ASSERT_TRUE(manager.drawTriangle(identity, corners, translucent, mode));
                break;
            case dtoDebugDrawPrimitive::KIND_SPHERE:
                ASSERT_TRUE(manager.drawSphere(corners[1], 2.0f, translucent, mode));
                break;
            case dtoDebugDrawPrimitive::KIND_CIRCLE:
                ASSERT_TRUE(manager.drawCircle(identity, 2.0f, translucent, mode));
                break;
            default:
                ASSERT_TRUE(manager.drawHemisphere(identity, 2.0f, translucent, mode));
                break;
            }
            // A new primitive goes to the end of the queue, so the last index is the one just
            // drawn. The ASSERT around each draw call stops the test before a refused draw could
            // leave an older primitive here.
            const dtoDebugDrawPrimitive* drawn = manager.getPrimitive(manager.getPrimitiveCount() - 1);
            EXPECT_EQ(kind.m_kind, drawn->m_kind);
            EXPECT_EQ(mode, drawn->m_flag);
            EXPECT_EQ(mode == 2 && kind.m_surface ? 255.0f : 30.0f, drawn->m_colour[3]) << kind.m_kind << " " << mode;
        }
    }
    // Boxes took indices 0 and 1, one per mode, so index 2 is the filled quad. Reordering the
    // kinds table moves it.
    const dtoDebugDrawPrimitive* quad = manager.getPrimitive(2);
    EXPECT_EQ(1.0f, quad->m_points[2].x);
    EXPECT_EQ(1.0f, quad->m_points[3].y) << "a quad keeps its four corners";

    // A segment takes no mode; its two colours are kept apart, the first for the start and the
    // second for the end.
    ASSERT_TRUE(manager.drawSegment(corners[0], corners[2], translucent, other));
    const dtoDebugDrawPrimitive* segment = manager.getPrimitive(manager.getPrimitiveCount() - 1);
    EXPECT_EQ(dtoDebugDrawManager::c_modeOutline, segment->m_flag) << "lines always carry the outline bit";
    EXPECT_EQ(30.0f, segment->m_colour[3]);
    EXPECT_EQ(140.0f, segment->m_endColour[2]);
    EXPECT_EQ(1.0f, segment->m_points[1].y);
}
} // namespace
