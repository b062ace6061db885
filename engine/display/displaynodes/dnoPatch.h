// dnoPatch.h
// A patch: a streamed piece of ground geometry. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"

namespace Tarvel
{
class TV_EXPORT dnoPatch final : public dnoStreamableNode<dnoPatch, dnoSceneObject, false>
{
public:
    dnoPatch(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    // Element "PATCH" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
