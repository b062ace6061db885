// wacCutscene.cpp
#include "engine/world/worldactor/wacCutscene.h"

namespace Tarvel
{
PSSG::PElement wacCutscene::s_element("Cutscene", &PSSG::PObject::s_create<wacCutscene>, &PSSG::PObject::s_element,
                                      nullptr, 0, 0);
PSSG::PElement wacCutscene::s_gameElement("GAMECUTSCENE", nullptr, nullptr, nullptr, 0, 0);

const PSSG::PElement* wacCutscene::getElement() const { return &s_element; }

bool wacCutscene::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
