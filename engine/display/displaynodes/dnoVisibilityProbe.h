// dnoVisibilityProbe.h
// A visibility probe (element "VISIBILITYPROBE"): a marker node that level
// designers place to name a point of interest for visibility. It carries
// nothing beyond the node's transform and a fixed box reaching 1.8 m below
// its origin and 0.2 m above; the editor draws it as a pin and picks it
// under the portal filter. Probes come from their element's pool.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
struct amaDrawOptions;

class TV_EXPORT dnoVisibilityProbe final : public PSSG::PNode
{
public:
    // Objects the element's pool grows by.
    static constexpr int32_t c_poolGrowth = 20;

    // The box (-20, -20, -180)..(20, 20, 20).
    dnoVisibilityProbe(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The pin in (255, 255, 200). Main thread; nothing elsewhere.
    void drawEditor();
    // The pin in (200, 255, 255), selected, and the box.
    void drawEditorSelected();
    // A square of half-edge 20 around the node's position with a short
    // pyramid above it (20) and a long one below (180): twelve lines, the
    // draw flags 2, ORed with 1 when selected.
    void drawPin(const float colour[3], bool selected);

    // The hooks of the editor's main-object table.
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditorSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Registers the element with its pool.
    static void s_registerElementType();

    // Element "VISIBILITYPROBE" (parent "NODE").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
