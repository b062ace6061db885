// wexZoneWalk.h
// The walk of the render tasks through visibility zones: from a start zone
// it follows every open portal whose box the view reaches, narrowing the
// view to the portal's opening, into the zone on the other side. A zone is
// never entered again while it is on the current path, so a walk through a
// cycle of zones ends; a zone reached by two paths is visited once on each.
// Runs where the zones are not changed meanwhile (the render set-up);
// nothing is allocated but the growth of the path record.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class dnoPortal;
class wgaVisibilityZone;

namespace WorldExtra
{
// One crossing of a portal: the zone it led into.
struct wexZonePathEntry
{
    wgaVisibilityZone* m_zone = nullptr;
};

// What a walk records of its crossings, in walk order: every portal crossed
// and, for each, the zone entered.
struct wexZonePath
{
    CommonCore::tvVector<dnoPortal*> m_portals;
    CommonCore::tvVector<wexZonePathEntry> m_entries;
};

class TV_EXPORT wexZoneWalker
{
public:
    explicit wexZoneWalker(const PSSG::PVector4& cameraPosition) : m_cameraPosition(cameraPosition) {}
    virtual ~wexZoneWalker() = default;

    // One zone reached with view (a view-projection, row vectors) through
    // cameFrom (null for the start zone). False: the zone's portals are not
    // followed.
    virtual bool visitZone(wgaVisibilityZone* zone, const PSSG::PMatrix4& view, dnoPortal* cameFrom,
                           wexZonePath* path) = 0;

    // Enters zone and walks on through its portals. path (may be null)
    // records the crossings.
    void walk(wgaVisibilityZone* zone, const PSSG::PMatrix4& view, dnoPortal* cameFrom, wexZonePath* path);

    // What each portal's narrowing is given: the camera's world position.
    const PSSG::PVector4& getCameraPosition() const { return m_cameraPosition; }

private:
    PSSG::PVector4 m_cameraPosition;
};

// True when all sixteen entries of the matrix are finite.
TV_EXPORT bool isFiniteMatrix(const PSSG::PMatrix4& matrix);

} // namespace WorldExtra
} // namespace Tarvel
