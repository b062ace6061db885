// dnoTerrain.h
// A terrain placed in a level (element "TERRAIN"): a scene object that the
// renderer always draws through its own list, never through a visibility
// zone. The hot reload asks it to reload the data of a changed scene file
// when it uses it, and to refresh itself after shader groups were replaced
// (called under the level's lock).
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"

namespace Tarvel
{
class TV_EXPORT dnoTerrain : public dnoSceneObject
{
public:
    dnoTerrain(PSSG::PDatabase* database, const char* name) : dnoSceneObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    bool isEditorActivated() const override { return true; }
    bool castsShadows() const override { return true; }

    // Reloads the terrain data of that file when the terrain uses it.
    virtual void refreshFile(const char*) {}
    virtual void refreshShaders() {}

    // Element "TERRAIN" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
