// danSplitNetworkInstance.h
// The network instance of one split of a body-part tree: an entity's
// instance that evaluates the split's part of the skeleton. Only the
// element type so far: it updates like its base.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danSplitNetworkInstance final : public danEntityNetworkInstance
{
public:
    danSplitNetworkInstance(PSSG::PDatabase* database, const char* name) : danEntityNetworkInstance(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "SPLITANIMATIONNETWORK" (parent "ENTITYANIMATIONNETWORK").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
