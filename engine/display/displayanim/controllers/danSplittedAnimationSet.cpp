// danSplittedAnimationSet.cpp
#include "engine/display/displayanim/controllers/danSplittedAnimationSet.h"

namespace Tarvel
{
// Defines the type element of the split's animation set: its name, its factory and the element of
// PAnimationSet as its parent.
PSSG::PElement danSplittedAnimationSet::s_element("DAN_SPLITTED_ANIMATION_SET",
                                                  &PSSG::PObject::s_create<danSplittedAnimationSet>,
                                                  &PSSG::PAnimationSet::s_element, nullptr, 0, 0);

} // namespace Tarvel
