// danElementTypes.h
// The animation system's scene-graph element types, registered from one
// ordered list when the scene graph starts.
#pragma once

namespace Tarvel
{
// Registers every animation element type, puts their property tables on the
// global list and fixes the ranges of their enumeration properties. Answers
// false when a registration failed. Registering twice changes nothing.
bool danRegisterAnimationElementTypes();

} // namespace Tarvel
