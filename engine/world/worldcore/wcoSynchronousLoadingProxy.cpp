// wcoSynchronousLoadingProxy.cpp
#include "engine/world/worldcore/wcoSynchronousLoadingProxy.h"

#include "common/utility/urm/urmResourceManager.h"

namespace Tarvel
{
void wcoSynchronousLoadingProxy::registerResource(CommonCore::tvFileNameRef name)
{
    // An empty name can name no database; loading it would only fail later.
    if (name.c_str() == nullptr || name.c_str()[0] == '\0')
        return;
    // Outside the editor the manager loads nothing and says so (9); a file it
    // cannot find is reported by the manager itself.
    urmResourceManager::s_utilityResourceManager.synchronousLoading(name);
}

} // namespace Tarvel
