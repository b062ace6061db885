// wacDummy.h
// The editor's dummy node: a scene-graph node with no data of its own that
// the editor places as a handle (markers, control points). It differs from a
// plain node only by its bounding box of +-5, which gives it a pickable size.
#pragma once

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class wacDummy : public PSSG::PNode
{
public:
    // Half the edge of the dummy's bounding box.
    static constexpr float c_halfExtent = 5.0f;

    wacDummy(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Dummy element type (abstract, derived from "NODE").
    static PSSG::PElement s_element;
    // Registers s_element into the process-wide registry; before the primes.
    static void s_registerElementType();
};

} // namespace Tarvel
