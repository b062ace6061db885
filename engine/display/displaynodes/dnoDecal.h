// dnoDecal.h
// A decal projects textures onto what lies inside its box. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
class TV_EXPORT dnoDecal final : public dnoStreamableNode<dnoDecal, PSSG::PRenderNode, false>
{
public:
    dnoDecal(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}

    // Element "Decal" (parent "RENDERNODE").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
