// amaDebugManager.cpp
#include "engine/appli/amaDebugManager.h"

#include "engine/display/displayrender/draw/dreParticleStatistics.h"
#include "engine/display/displayrender/draw/dreRenderedMeshList.h"

#include <cstring>

namespace Tarvel
{
// The result tells only whether the name was recognised: both known names answer true whatever
// their report call achieves, and the comparison is case-sensitive.
bool amaDebugManager::runAction(const char* name)
{
    if (name == nullptr)
        return false;
    if (std::strcmp(name, "DumpXMLRenderedMeshs") == 0)
    {
        dreRenderedMeshListManager::s_requestCapture();
        return true;
    }
    if (std::strcmp(name, "DumpXMLRenderedParticles") == 0)
    {
        (void)dreParticleStatistics::s_writeReport();
        // The writer's own result is dropped, so a report that was not written still counts as an
        // action run.
        return true;
    }
    return false;
}

} // namespace Tarvel
