// wacDummy.cpp
#include "engine/world/worldactor/wacDummy.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"

namespace Tarvel
{
// Places an editor-only node in the scene: the constructor makes it transient and gives it a cube
// of bounds, and s_drawBox later hands those bounds, with the node's global matrix, to the
// debug-draw manager.
PSSG::PElement wacDummy::s_element("DUMMY", &PSSG::PObject::s_create<wacDummy>, &PSSG::PNode::s_element, nullptr, 0, 0);

wacDummy::wacDummy(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
    setIsTransient(true);
    setBounds(PSSG::PVector4{-c_halfExtent, -c_halfExtent, -c_halfExtent, -c_halfExtent},
              PSSG::PVector4{c_halfExtent, c_halfExtent, c_halfExtent, c_halfExtent});
}

const PSSG::PElement* wacDummy::getElement() const { return &s_element; }

bool wacDummy::isTypeOf(const PSSG::PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void wacDummy::s_registerElementType() { PSSG::PElement::s_register(s_element); }

bool wacDummy::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

bool wacDummy::s_drawBox(PSSG::PObject* object, const amaDrawOptions*)
{
    // The type test guards the static_cast below: a null object or one of another element leaves
    // here, so the cast only meets a wacDummy or a type derived from it.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    dtoDebugDrawManager* manager = dtoDebugDrawManager::s_getInstance();
    if (manager == nullptr)
        return false;
    const auto* dummy = static_cast<const wacDummy*>(object);
    return manager->drawBox(dummy->getGlobalMatrix(), dummy->getBoundsMin(), dummy->getBoundsMax(), c_editorColour, 2);
}

} // namespace Tarvel
