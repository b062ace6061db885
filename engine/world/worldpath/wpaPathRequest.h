// wpaPathRequest.h
// The type identity of the navigation's path requests ("PATHNODE_REQUEST"):
// an element type under PBase that files never create, used only to tell
// these objects apart.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
class wpaPathRequest
{
public:
    TV_EXPORT static PSSG::PElement s_element;
};

} // namespace Tarvel
