// wgaPortalTestSupport.h
// A test level of visibility zones and the portals that join them: each
// zone on a box shape of the canonical size, each portal a box named after
// the zones it joins.
#pragma once

#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <string>

namespace wgaTest
{
class PortalFixture : public StreamingFixture
{
protected:
    // A zone whose box shape is centred at (x, 0, 0).
    Tarvel::wgaVisibilityZone* zone(const char* name, float x)
    {
        auto* zone = add<Tarvel::wgaVisibilityZone>(&Tarvel::wgaVisibilityZone::s_element, name);
        const std::string shapeName = std::string(name) + "Shape";
        auto* shape = add<Tarvel::dnoBoxShape>(&Tarvel::dnoBoxShape::s_element, shapeName.c_str(), sceneRoot());
        shape->setLocalMatrix(PSSG::PMatrix4::translation(x, 0, 0));
        shape->updateGlobalMatrix();
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, zone->setShape(shape));
        return zone;
    }
    // A portal at (x, y, z) joining the zones named first and second.
    Tarvel::dnoPortal* portal(const char* name, const char* first, const char* second, float x = 0, float y = 0,
                              float z = 0)
    {
        auto* portal = add<Tarvel::dnoPortal>(&Tarvel::dnoPortal::s_element, name, sceneRoot());
        portal->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
        portal->updateGlobalMatrix();
        portal->setZoneName(0, first);
        portal->setZoneName(1, second);
        return portal;
    }
};
} // namespace wgaTest
