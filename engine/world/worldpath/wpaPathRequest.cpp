// wpaPathRequest.cpp
#include "engine/world/worldpath/wpaPathRequest.h"

#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
// Passes null as the creation function, so the element serves for identity alone.
PSSG::PElement wpaPathRequest::s_element("PATHNODE_REQUEST", nullptr, &PSSG::PBase::s_element, nullptr, 0, 0);

} // namespace Tarvel
