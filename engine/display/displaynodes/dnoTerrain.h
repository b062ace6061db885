// dnoTerrain.h
// A terrain placed in a level (element "TERRAIN"): a scene object that the
// renderer always draws through its own list, never through a visibility
// zone. The hot reload asks it to reload the data of a changed scene file
// when it uses it, and to refresh itself after shader groups were replaced
// (called under the level's lock). Its baked data lives in an editable
// resource of its own beside the level ("terrain-<level>-<layer>-<version>
// .pgz"); its materials load with the level's terrain context, before the
// level's other objects name their files.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldgame/wgaEditableObject.h"

namespace CommonCore
{
class tvResourceHandler;
}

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

    static constexpr const char* c_resourceFormat = "terrain-%s-%u-%u%s";

    wgaEditableResource& getEditableResource() { return m_resource; }
    // Names the terrain's material files to handler (the level's terrain
    // context); none here yet.
    virtual void registerMaterials(CommonCore::tvResourceHandler&) const {}
    // Names its other files (its baked resource; none without a version).
    virtual void registerResources(CommonCore::tvResourceHandler& handler) const
    {
        m_resource.registerResourceOf(handler, *this);
    }
    // Binds what loaded; true when the terrain can be drawn.
    virtual bool initializeResources()
    {
        m_resource.bindDatabaseOf(*this);
        return true;
    }

    // Reloads the terrain data of that file when the terrain uses it.
    virtual void refreshFile(const char*) {}
    virtual void refreshShaders() {}

    // Element "TERRAIN" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    wgaEditableResource m_resource{c_resourceFormat};
};

} // namespace Tarvel
