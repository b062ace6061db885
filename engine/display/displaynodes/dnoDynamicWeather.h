// dnoDynamicWeather.h
// The dynamic weather: particles drawn around the camera. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which stays loaded with the level (the global streaming context).
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
class TV_EXPORT dnoDynamicWeather final : public dnoStreamableNode<dnoDynamicWeather, PSSG::PVisibleRenderNode, true>
{
public:
    dnoDynamicWeather(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}

    // Element "DynamicWeather" (parent "VISIBLERENDERNODE").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
