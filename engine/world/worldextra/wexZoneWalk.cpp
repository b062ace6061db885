// wexZoneWalk.cpp
#include "engine/world/worldextra/wexZoneWalk.h"

#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <cmath>

namespace Tarvel
{
namespace WorldExtra
{
// Recursive walk from zone to zone through open portals, with the finiteness test that keeps a
// degenerate view from being carried on. walk marks a zone while it is on the current path, hands
// it to visitZone, and calls itself for each neighbour with the view narrowed to the portal
// between them. The mark is kept in the zone itself, so two walks over the same zones must not run
// at once.
bool isFiniteMatrix(const PSSG::PMatrix4& matrix)
{
    for (const PSSG::PVector4& row : matrix.m_rows)
    {
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w))
            return false;
    }
    return true;
}

void wexZoneWalker::walk(wgaVisibilityZone* zone, const PSSG::PMatrix4& view, dnoPortal* cameFrom, wexZonePath* path)
{
    if (zone == nullptr || zone->isBeingTraversed())
        return;
    zone->setBeingTraversed(true);
    if (visitZone(zone, view, cameFrom, path))
    {
        // The list is read by index: a visitor may not change it, but the
        // count is read afresh each time all the same.
        for (uint32_t i = 0; i < zone->getPortalCount(); ++i)
        {
            dnoPortal* portal = zone->getPortal(i);
            if (portal == nullptr || portal == cameFrom || !portal->isOpen())
                continue;
            const PSSG::PMatrix4 boxToClip = PSSG::PMatrix4::compose(view, portal->getGlobalMatrix());
            if (!PSSG::Extra::tvFrustum::testTransformedBox(portal->getBoundsMin(), portal->getBoundsMax(), boxToClip))
                continue;
            PSSG::PMatrix4 narrowed;
            portal->narrowFrustum(view, m_cameraPosition, narrowed);
            // Whichever end of the portal is not zone is the far side.
            wgaVisibilityZone* other = portal->getZone(0) == zone ? portal->getZone(1) : portal->getZone(0);
            if (!isFiniteMatrix(narrowed) || other == nullptr || other->isBeingTraversed())
                continue;
            if (path != nullptr)
            {
                // Each grows to twice its capacity, at least eight entries.
                path->m_portals.push_back(portal);
                path->m_entries.push_back(wexZonePathEntry{other});
            }
            walk(other, narrowed, portal, path);
        }
    }
    // The mark is also cleared when visitZone answers false. Returning early between the two
    // setBeingTraversed calls would leave the zone closed to later walks.
    zone->setBeingTraversed(false);
}

} // namespace WorldExtra
} // namespace Tarvel
