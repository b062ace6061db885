// wcoContextLoadingProxy.cpp
#include "engine/world/worldcore/wcoContextLoadingProxy.h"

#include "common/utility/urm/urmResourceContext.h"

namespace Tarvel
{
// Passes each name straight on to the caller's context and keeps nothing itself.
void wcoContextLoadingProxy::registerResource(CommonCore::tvFileNameRef name) { m_context.addResource(name); }

} // namespace Tarvel
