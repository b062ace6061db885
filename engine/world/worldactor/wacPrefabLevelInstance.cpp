// wacPrefabLevelInstance.cpp
#include "engine/world/worldactor/wacPrefabLevelInstance.h"

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvResourceHandler.h"

namespace Tarvel
{
PSSG::PElement wacPrefabLevelInstance::s_element("PrefabLevelInstance",
                                                 &PSSG::PObject::s_create<wacPrefabLevelInstance>,
                                                 &PSSG::PNode::s_element, nullptr, 0, 0);

void wacPrefabLevelInstance::reportDependencies(CommonCore::tvResourceHandler& collector) const
{
    if (getAncestorName()[0] == 0)
        return;
    const CommonCore::tvFileName fileName(getAncestorName());
    collector.registerResource(CommonCore::tvFileNameRef(fileName));
}

} // namespace Tarvel
