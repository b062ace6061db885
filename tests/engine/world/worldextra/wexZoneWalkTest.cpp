// wexZoneWalkTest.cpp
// The zone walk over a test level of box zones joined by portals: each zone
// once per path, cycles that end, the portals that are passed (closed, out
// of view, narrowed to nothing, half linked), a visitor that stops, the
// path record, and a destroyed portal that no walk meets again.
#include "engine/world/worldextra/wexZoneWalk.h"

#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"

#include "tests/engine/world/wgaPortalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Tarvel;
using WorldExtra::wexZonePath;
using WorldExtra::wexZoneWalker;

namespace
{
// An orthographic view of +-10000 units on x and y, depth 0..1 over
// -10000..10000 on z.
PSSG::PMatrix4 wideView()
{
    return PSSG::PMatrix4{{{1e-4f, 0, 0, 0}, {0, 1e-4f, 0, 0}, {0, 0, 5e-5f, 0}, {0, 0, 0.5f, 1}}};
}
const PSSG::PVector4 c_camera{0, 0, -9000, 0};

// Records each visit as "zone" or "zone<portal".
class RecordingWalker final : public wexZoneWalker
{
public:
    RecordingWalker() : wexZoneWalker(c_camera) {}
    bool visitZone(wgaVisibilityZone* zone, const PSSG::PMatrix4& view, dnoPortal* cameFrom, wexZonePath*) override
    {
        m_visits.push_back(std::string(zone->getName()) + (cameFrom != nullptr ? "<" : "") +
                           (cameFrom != nullptr ? cameFrom->getName() : ""));
        m_views.push_back(view);
        return m_refuse == nullptr || !m_refuse(zone);
    }
    std::vector<std::string> m_visits;
    std::vector<PSSG::PMatrix4> m_views;
    std::function<bool(wgaVisibilityZone*)> m_refuse;
};

class wexZoneWalkTest : public wgaTest::PortalFixture
{
protected:
    std::vector<std::string> walkFrom(wgaVisibilityZone* start, wexZonePath* path = nullptr,
                                      RecordingWalker* walker = nullptr)
    {
        RecordingWalker own;
        RecordingWalker& used = walker != nullptr ? *walker : own;
        used.walk(start, wideView(), nullptr, path);
        return used.m_visits;
    }
};

using Visits = std::vector<std::string>;

TEST_F(wexZoneWalkTest, TwoZonesJoinedByTwoPortalsAreVisitedOncePerPath)
{
    wgaVisibilityZone* a = zone("a", 0);
    wgaVisibilityZone* b = zone("b", 2000);
    dnoPortal* p1 = portal("p1", "a", "b", 1000, 500);
    dnoPortal* p2 = portal("p2", "b", "a", 1000, -500);

    wexZonePath path;
    RecordingWalker walker;
    EXPECT_EQ((Visits{"a", "b<p1", "b<p2"}), walkFrom(a, &path, &walker));
    ASSERT_EQ(2u, path.m_portals.size());
    EXPECT_EQ(p1, path.m_portals[0]);
    EXPECT_EQ(p2, path.m_portals[1]);
    ASSERT_EQ(2u, path.m_entries.size());
    EXPECT_EQ(b, path.m_entries[0].m_zone);
    EXPECT_EQ(b, path.m_entries[1].m_zone);
    EXPECT_FALSE(a->isBeingTraversed());
    EXPECT_FALSE(b->isBeingTraversed());

    // The zone behind a portal is seen through the portal's narrowed view.
    PSSG::PMatrix4 narrowed;
    p1->narrowFrustum(wideView(), c_camera, narrowed);
    EXPECT_EQ(0, std::memcmp(&narrowed, &walker.m_views[1], sizeof(narrowed)));

    // From the other side, the same.
    EXPECT_EQ((Visits{"b", "a<p1", "a<p2"}), walkFrom(b));
}

TEST_F(wexZoneWalkTest, ACycleOfZonesEndsWhereThePathWouldReturn)
{
    wgaVisibilityZone* a = zone("a", 0);
    zone("b", 2000);
    zone("c", -2000);
    // One behind the other, so that each is seen through the others.
    portal("ab", "a", "b", 0, 0, 1000);
    portal("bc", "b", "c", 0, 0, 2000);
    portal("ca", "c", "a", 0, 0, 3000);
    EXPECT_EQ((Visits{"a", "b<ab", "c<bc", "c<ca", "b<bc"}), walkFrom(a));
}

TEST_F(wexZoneWalkTest, PortalsThatArePassed)
{
    struct Case
    {
        const char* m_what;
        std::function<void(dnoPortal*)> m_change;
    };
    const Case cases[] = {
        {"closed", [](dnoPortal* p) { p->setOpen(false); }},
        {"out of view",
         [](dnoPortal* p)
         {
             p->setLocalMatrix(PSSG::PMatrix4::translation(20000, 0, 0));
             p->updateGlobalMatrix();
         }},
        {"narrowed to no width",
         [](dnoPortal* p) {
             p->setBounds(PSSG::PVector4{0, -200, -200, 0}, PSSG::PVector4{0, 200, 200, 0});
         }},
        {"linked to one zone only", [](dnoPortal* p) { p->setZoneName(1, "nowhere"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        wgaVisibilityZone* a = zone("a", 0);
        zone("b", 2000);
        dnoPortal* p1 = portal("p1", "a", "b", 1000, 500);
        dnoPortal* p2 = portal("p2", "a", "b", 1000, -500);
        c.m_change(p1);
        EXPECT_EQ((Visits{"a", "b<p2"}), walkFrom(a));
        for (PSSG::PObject* object :
             {static_cast<PSSG::PObject*>(p1), static_cast<PSSG::PObject*>(p2), m_database->link("a"),
              m_database->link("b"), m_database->link("aShape"), m_database->link("bShape")})
            delete object;
    }

    // A visitor that refuses a zone keeps the walk out of its portals.
    wgaVisibilityZone* a = zone("a", 0);
    zone("b", 2000);
    portal("p1", "a", "b", 1000);
    RecordingWalker walker;
    walker.m_refuse = [a](wgaVisibilityZone* z) { return z == a; };
    EXPECT_EQ((Visits{"a"}), walkFrom(a, nullptr, &walker));
}

TEST_F(wexZoneWalkTest, ADestroyedPortalLeavesBothZones)
{
    wgaVisibilityZone* a = zone("a", 0);
    wgaVisibilityZone* b = zone("b", 2000);
    dnoPortal* p1 = portal("p1", "a", "b", 1000, 500);
    portal("p2", "a", "b", 1000, -500);
    ASSERT_EQ(2u, a->getPortalCount());
    delete p1;
    ASSERT_EQ(1u, a->getPortalCount());
    ASSERT_EQ(1u, b->getPortalCount());
    EXPECT_STREQ("p2", a->getPortal(0)->getName());
    EXPECT_STREQ("p2", b->getPortal(0)->getName());
    EXPECT_EQ((Visits{"a", "b<p2"}), walkFrom(a));
}
} // namespace
