// danSplitNetworkInstance.cpp
#include "engine/display/displayanim/controllers/danSplitNetworkInstance.h"

namespace Tarvel
{
// Defines the type element of the split network: its name, its factory and the entity network's
// element as its parent.
PSSG::PElement danSplitNetworkInstance::s_element("SPLITANIMATIONNETWORK",
                                                  &PSSG::PObject::s_create<danSplitNetworkInstance>,
                                                  &danEntityNetworkInstance::s_element, nullptr, 0, 0);

} // namespace Tarvel
