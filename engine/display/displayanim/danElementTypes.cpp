// danElementTypes.cpp
// The one ordered list of the animation element types. An element type's
// place in the registry decides the indices of its attributes, so the order
// is written here and never left to static initialisation. Each group
// registers its element types, then puts its property tables at the head of
// the global list.
#include "engine/display/displayanim/danElementTypes.h"

#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"

namespace Tarvel
{
bool danRegisterAnimationElementTypes()
{
    bool registered = true;

    // Network instances and the event controller.
    danEntityNetworkInstance::s_registerElementType();
    danNodeNetworkInstance::s_registerElementType();
    danEventController::s_registerElementType();
    uanMorpherInstance::s_registerElementType();
    uanShaderInstanceFinder::s_registerElementType();
    uanMorpherInstance::s_linkPropertyDefinition();

    // Trees: the blend tree before the trees that derive from it.

    danSimpleAnimTree::s_registerElementType();
    danBodyPartAnimTree::s_registerElementType();

    // Time controllers.

    // Blenders, controllers, splits, lip sync, inverse kinematics,
    // skeletons, morphers and faces.

    // Last: the value ranges of the enumeration properties of every table
    // above.

    return registered;
}

} // namespace Tarvel
