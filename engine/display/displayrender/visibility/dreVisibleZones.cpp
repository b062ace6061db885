// dreVisibleZones.cpp
#include "engine/display/displayrender/visibility/dreVisibleZones.h"

#include "engine/world/worldextra/wexZoneWalk.h"

namespace Tarvel
{
namespace
{
class VisibleZoneCollector final : public WorldExtra::wexZoneWalker
{
public:
    VisibleZoneCollector(const PSSG::PVector4& cameraPosition, CommonCore::tvVector<wgaVisibilityZone*>& zones)
        : wexZoneWalker(cameraPosition), m_zones(zones)
    {
    }
    bool visitZone(wgaVisibilityZone* zone, const PSSG::PMatrix4&, dnoPortal*, WorldExtra::wexZonePath*) override
    {
        for (uint32_t i = 0; i < m_zones.size(); ++i)
        {
            if (m_zones[i] == zone)
                return true;
        }
        m_zones.push_back(zone);
        return true;
    }

private:
    CommonCore::tvVector<wgaVisibilityZone*>& m_zones;
};
} // namespace

void collectVisibleZones(wgaVisibilityZone* start, const PSSG::PMatrix4& viewProjection,
                         const PSSG::PVector4& cameraPosition, CommonCore::tvVector<wgaVisibilityZone*>& zones)
{
    VisibleZoneCollector collector(cameraPosition, zones);
    collector.walk(start, viewProjection, nullptr, nullptr);
}

} // namespace Tarvel
