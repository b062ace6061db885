// wacDummy.h
// The editor's dummy node (element "DUMMY"): a placeholder scene node with
// no data of its own that the editor places as a handle (markers, control
// points). It is transient, so a database never saves it, and it has a
// default bounding box of +-5 that gives it a pickable size. The editor
// activates it when it is added to a running level and draws its box.
#pragma once

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
struct amaDrawOptions;

class wacDummy : public PSSG::PNode
{
public:
    // Half the edge of the dummy's bounding box.
    static constexpr float c_halfExtent = 5.0f;
    // The colour of the editor's box (RGBA, 0-255).
    static constexpr float c_editorColour[4] = {50.0f, 200.0f, 0.0f, 255.0f};

    wacDummy(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    bool isEditorActivated() const override { return true; }

    // Element "DUMMY" (parent "NODE"), with its create function.
    static PSSG::PElement s_element;
    // Registers s_element into the process-wide registry; before the primes.
    static void s_registerElementType();

    // Editor drawing callbacks of the main-object table (main thread only):
    // the box drawing queues the node's local box placed by its global
    // matrix; false when object is not a dummy or no debug-draw manager is
    // reachable. The other one draws nothing.
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawBox(PSSG::PObject* object, const amaDrawOptions* options);
};

} // namespace Tarvel
