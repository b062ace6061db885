// danBlendTree.h
// The base of the animation trees: components that drive the nodes of the
// model they animate. A graphic model keeps the trees made for it, and the
// editor has each of them draw itself with the selection of the entity
// that the model places.
#pragma once

#include "engine/world/worldactor/wacComponent.h"

namespace Tarvel
{
class TV_EXPORT danBlendTree : public wacComponent
{
public:
    danBlendTree(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}

    // Draws what the tree shows in the editor (main thread); the base has
    // nothing to show.
    virtual void drawEditor() {}
};

} // namespace Tarvel
