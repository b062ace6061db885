// dnoParticleSystem.h
// A particle system places a particle effect in a level. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"

namespace Tarvel
{
class TV_EXPORT dnoParticleSystem final : public dnoStreamableNode<dnoParticleSystem, dnoSceneObject, false>
{
public:
    dnoParticleSystem(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    // Element "PARTICLESYSTEM" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
