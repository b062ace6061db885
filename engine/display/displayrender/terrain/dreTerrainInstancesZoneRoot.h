// dreTerrainInstancesZoneRoot.h
// The root node of one zone of a terrain's tree or undergrowth instances
// (element "TERRAININSTANCESZONEROOT"): a scene object under its terrain
// that the occlusion manager places in visibility zones on its own.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"

namespace Tarvel
{
class TV_EXPORT dreTerrainInstancesZoneRoot final : public dnoSceneObject
{
public:
    dreTerrainInstancesZoneRoot(PSSG::PDatabase* database, const char* name) : dnoSceneObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    bool castsShadows() const override { return true; }

    // Element "TERRAININSTANCESZONEROOT" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
