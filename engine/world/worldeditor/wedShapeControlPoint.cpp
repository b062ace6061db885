// wedShapeControlPoint.cpp
#include "engine/world/worldeditor/wedShapeControlPoint.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"

namespace Tarvel
{
// Defines the editor's control point node type and the callbacks that draw it. The element ties
// the type name to a creation function and to the dummy's element as parent, and type tests go
// through it. The two visible callbacks differ only in the size and colour they pass to
// drawMarker, which checks the object's type, fetches the debug-draw manager and queues a marker
// at the node's global matrix.
PSSG::PElement wedShapeControlPoint::s_element("SHAPECONTROLPOINT", &PSSG::PObject::s_create<wedShapeControlPoint>,
                                               &wacDummy::s_element, nullptr, 0, 0);

wedShapeControlPoint::wedShapeControlPoint(PSSG::PDatabase* database, const char* name) : wacDummy(database, name)
{
    // A cube around the node's origin: 30 to each side, so 60 along an edge.
    setBounds(PSSG::PVector4{-c_halfExtent, -c_halfExtent, -c_halfExtent, -c_halfExtent},
              PSSG::PVector4{c_halfExtent, c_halfExtent, c_halfExtent, c_halfExtent});
}

const PSSG::PElement* wedShapeControlPoint::getElement() const { return &s_element; }

bool wedShapeControlPoint::isTypeOf(const PSSG::PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

void wedShapeControlPoint::s_registerElementType() { PSSG::PElement::s_register(s_element); }

namespace
{
bool drawMarker(PSSG::PObject* object, float size, const float colour[4])
{
    // This test must come before the static_cast below, which does no check of its own and would
    // be undefined for an object of another type.
    if (object == nullptr || !object->isTypeOf(&wedShapeControlPoint::s_element))
        return false;
    dtoDebugDrawManager* manager = dtoDebugDrawManager::s_getInstance();
    if (manager == nullptr)
        return false;
    const wedShapeControlPoint* point = static_cast<const wedShapeControlPoint*>(object);
    return manager->drawAtTransform(point->getGlobalMatrix(), size, colour, 0);
}
} // namespace

// Shares the callback signature but queues no marker, so it returns false whatever the object is.
bool drawShapeControlPointNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

bool drawShapeControlPoint(PSSG::PObject* object, const amaDrawOptions*)
{
    return drawMarker(object, wedShapeControlPoint::c_markerSize, wedShapeControlPoint::c_markerColour);
}

bool drawShapeControlPointSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    return drawMarker(object, wedShapeControlPoint::c_selectedMarkerSize, wedShapeControlPoint::c_selectedMarkerColour);
}

} // namespace Tarvel
