// wpaPathRequest.h
// The type identities of the navigation's path requests ("PATHNODE_REQUEST")
// and path manager ("PathManager"): element types under PBase that files never
// create, used only to tell these objects apart.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
class wpaPathRequest
{
public:
    TV_EXPORT static PSSG::PElement s_element;
    // The path manager's type identity (it is no scene-graph object).
    TV_EXPORT static PSSG::PElement s_pathManagerElement;
};

} // namespace Tarvel
