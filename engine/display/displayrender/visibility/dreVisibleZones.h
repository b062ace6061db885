// dreVisibleZones.h
// The render tasks' collection of the visibility zones a camera sees: the
// camera's zone and every zone reached from it through portals that the
// view (narrowed portal by portal) reaches. Runs in the render set-up,
// while the zones are not changed.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class wgaVisibilityZone;

// Appends to zones each zone seen from start (null: none) that zones does
// not hold yet, in the order the zone walk first reaches them.
TV_EXPORT void collectVisibleZones(wgaVisibilityZone* start, const PSSG::PMatrix4& viewProjection,
                                   const PSSG::PVector4& cameraPosition,
                                   CommonCore::tvVector<wgaVisibilityZone*>& zones);

} // namespace Tarvel
