// dnoGraphicModel.h
// A graphic model places a model (a scene database file) in a level. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"

namespace Tarvel
{
class TV_EXPORT dnoGraphicModel final : public dnoStreamableNode<dnoGraphicModel, dnoSceneObject, false>
{
public:
    dnoGraphicModel(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}

    // Element "GRAPHICMODELNODE" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
