// dreVisibleZonesTest.cpp
// The visible-zone collection: the zones seen through portals, each once,
// and nothing behind a closed portal or without one.
#include "engine/display/displayrender/visibility/dreVisibleZones.h"

#include "tests/engine/world/wgaPortalTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class dreVisibleZonesTest : public wgaTest::PortalFixture
{
};

TEST_F(dreVisibleZonesTest, EachZoneSeenThroughPortalsIsCollectedOnce)
{
    wgaVisibilityZone* a = zone("a", 0);
    wgaVisibilityZone* b = zone("b", 2000);
    wgaVisibilityZone* c = zone("c", 4000);
    zone("alone", -2000);
    portal("p1", "a", "b", 1000, 0, 100);
    portal("p2", "a", "b", 1000, 0, -100);
    dnoPortal* door = portal("door", "b", "c", 3000);
    const PSSG::PMatrix4 view{{{1e-4f, 0, 0, 0}, {0, 1e-4f, 0, 0}, {0, 0, 5e-5f, 0}, {0, 0, 0.5f, 1}}};
    const PSSG::PVector4 camera{0, 0, -9000, 0};

    CommonCore::tvVector<wgaVisibilityZone*> zones;
    zones.push_back(c); // already collected: kept, not repeated
    collectVisibleZones(a, view, camera, zones);
    ASSERT_EQ(3u, zones.size());
    EXPECT_EQ(c, zones[0]);
    EXPECT_EQ(a, zones[1]);
    EXPECT_EQ(b, zones[2]);

    zones.clear();
    door->setOpen(false);
    collectVisibleZones(a, view, camera, zones);
    EXPECT_EQ(2u, zones.size());
    collectVisibleZones(nullptr, view, camera, zones);
    EXPECT_EQ(2u, zones.size());
}
} // namespace
