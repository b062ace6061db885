// danElementBindings.h
// The links from the animation library's descriptions to the scene-graph
// element types that realise them: each tree and blender description type
// carries its element type under key 0 in its type registration's binding
// list, and each IK effector description type names the controller element
// type that runs it. The element types are found by name in the scene
// graph's registry, so the bindings are made after every animation element
// type is registered.
#pragma once

namespace PSSG
{
class PElement;
}

namespace Tarvel
{
class dliIKEffectorInfo;

// Binds the four description types and fills the effector-controller list.
// An element type missing from the registry leaves its binding empty and is
// reported through the error interface; answers false then. Binding again
// changes nothing. Main thread, at start-up.
bool danBindDescriptionElementTypes();

// The controller element type of an effector description: the pair whose
// effector type name equals the description's reflected type name exactly;
// null for a null description, a type without a pair, or before binding.
PSSG::PElement* danFindEffectorControllerType(const dliIKEffectorInfo* effector);

} // namespace Tarvel
