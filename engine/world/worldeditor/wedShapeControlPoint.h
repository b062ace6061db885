// wedShapeControlPoint.h
// The node the editor places for each control point of a shape being edited:
// a dummy node with a larger box and its own debug-draw marker (yellow, or
// orange and slightly larger when selected). It carries no data; position
// and orientation are the node's. The drawing callbacks run on the main
// thread only, where the debug-draw manager is reachable.
#pragma once

#include "engine/world/worldactor/wacDummy.h"

namespace Tarvel
{
struct amaDrawOptions;

class wedShapeControlPoint : public wacDummy
{
public:
    // Half the edge of the bounding box, large enough to pick at a distance.
    static constexpr float c_halfExtent = 30.0f;
    // Marker sizes and colours (RGBA, 0-255) of the two drawing passes.
    static constexpr float c_markerSize = 30.0f;
    static constexpr float c_selectedMarkerSize = 32.0f;
    static constexpr float c_markerColour[4] = {250.0f, 250.0f, 80.0f, 255.0f};
    static constexpr float c_selectedMarkerColour[4] = {255.0f, 144.0f, 0.0f, 255.0f};

    wedShapeControlPoint(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // "SHAPECONTROLPOINT", derived from the dummy; objects from the type's
    // pool or the engine heap, given back to where they came from.
    static PSSG::PElement s_element;
    // Registers s_element into the process-wide registry (the dummy's type
    // must be registered too); before the primes.
    static void s_registerElementType();
};

// Editor drawing callbacks of the control point (main thread only). They
// queue one marker at the node's global matrix; false when object is not a
// control point or no debug-draw manager is reachable.
bool drawShapeControlPointNothing(PSSG::PObject* object, const amaDrawOptions* options);
bool drawShapeControlPoint(PSSG::PObject* object, const amaDrawOptions* options);
bool drawShapeControlPointSelected(PSSG::PObject* object, const amaDrawOptions* options);

} // namespace Tarvel
