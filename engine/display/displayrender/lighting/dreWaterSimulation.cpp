// dreWaterSimulation.cpp
#include "engine/display/displayrender/lighting/dreWaterSimulation.h"

namespace Tarvel
{

void dreWaterSimulation::bindResources(urmResourceContext*) {}

int32_t dreWaterSimulation::init(PSSG::PRenderInterface*) { return 0; }

} // namespace Tarvel
