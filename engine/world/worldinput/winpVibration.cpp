// winpVibration.cpp
#include "engine/world/worldinput/winpVibration.h"

namespace Tarvel
{
// Defines the scene-graph element that identifies winpVibration, with PObject's element as parent
// and s_create as its factory; both overrides answer from it.
PSSG::PElement winpVibration::s_element("VIBRATION", &PSSG::PObject::s_create<winpVibration>, &PSSG::PObject::s_element,
                                        nullptr, 0, 0);

const PSSG::PElement* winpVibration::getElement() const { return &s_element; }

bool winpVibration::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
