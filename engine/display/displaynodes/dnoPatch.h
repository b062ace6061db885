// dnoPatch.h
// A patch: a streamed piece of ground geometry. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node. Its baked data
// lives in an editable resource of its own ("ter-<level>-<layer>-<version>
// .pgz").
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldgame/wgaEditableObject.h"

namespace Tarvel
{
class TV_EXPORT dnoPatch final : public dnoStreamableNode<dnoPatch, dnoSceneObject, false>
{
public:
    static constexpr const char* c_resourceFormat = "ter-%s-%u-%u%s";

    dnoPatch(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    wgaEditableResource& getEditableResource() { return m_resource; }
    // Called while its level registers resources: the streamed file joins
    // the patch's streaming item (the item holds no file here yet).
    virtual void registerStreamedFile() {}

    // Element "PATCH" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    wgaEditableResource m_resource{c_resourceFormat};
};

} // namespace Tarvel
