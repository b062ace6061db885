// amaUtilityModules.h
// The engine's utility modules, started and stopped with the scene-graph
// core. The engine hands the core one ordered list of them (see the .cpp),
// so their place in the core's module list never depends on the order in
// which static objects are built.
#pragma once

#include "scenegraph/os/PSSGUtilityRegistration.h"

namespace Tarvel
{
// The engine's own element types ("amaEngineElementTypes", priority 0: they
// are registered before any other module starts).
PSSG::PUtilityRegistration& amaEngineElementTypesModule();
// The mount "tvio:" of the engine's own files ("amaEngineStreams", priority
// 256: after the file layer and the path resolver it reads through).
PSSG::PUtilityRegistration& amaEngineStreamsModule();
} // namespace Tarvel
