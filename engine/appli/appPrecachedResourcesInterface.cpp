// appPrecachedResourcesInterface.cpp
// The service interface's tool operation over the levels' precached
// resources.
#include "engine/appli/appTarvelInterface.h"

#include "engine/world/worldgame/wgaCommonPrecachedResources.h"

namespace Tarvel
{
bool appTarvelInterface::buildCommonPrecachedResources() { return wgaCommonPrecachedResources::s_build(); }
} // namespace Tarvel
