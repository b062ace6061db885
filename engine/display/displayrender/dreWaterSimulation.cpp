// dreWaterSimulation.cpp
#include "engine/display/displayrender/dreWaterSimulation.h"

namespace Tarvel
{

// Empty hooks: nothing is bound, and init returns 0 at once.
void dreWaterSimulation::bindResources(urmResourceContext*) {}

int32_t dreWaterSimulation::init(PSSG::PRenderInterface*) { return 0; }

} // namespace Tarvel
