// danAnimationContainer.cpp
#include "engine/display/displayanim/base/danAnimationContainer.h"

#include "common/utility/uan/tviAnimContainerObserver.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGMemorySystem.h"

namespace Tarvel
{
// Ties an animation container to the engine's scene: it finds the root node for a node, entity or
// component, takes its memory from the PSSG allocator, and tells the remaining observers when it
// is destroyed.
danAnimationContainer::~danAnimationContainer()
{
    // Taken off the list one at a time: an observer may remove another one
    // while it is told.
    while (tviAnimContainerObserver* observer = takeLastObserver())
        observer->containerDestroyed(this);
}

PSSG::PNode* danAnimationContainer::getRootNodeOfObject(PSSG::PObject* object) const
{
    if (object == nullptr)
        return nullptr;
    if (object->isTypeOf(&PSSG::PNode::s_element))
        return static_cast<PSSG::PNode*>(object);
    if (object->isTypeOf(&wacEntity::s_element))
        return static_cast<const wacEntity*>(object)->getRootNode();
    if (object->isTypeOf(&wacComponent::s_element))
    {
        // A component without an entity falls through to the base class; an entity's root node is
        // returned as it is, even when null.
        if (const wacEntity* entity = static_cast<const wacComponent*>(object)->getEntity())
            return entity->getRootNode();
    }
    return uanAnimContainer::getRootNodeOfObject(object);
}

// Being noexcept, this may return null, and the new expression then yields null without running
// the constructor.
void* danAnimationContainer::operator new(size_t size) noexcept { return PSSG::PMalloc(size); }

void danAnimationContainer::operator delete(void* memory) noexcept { PSSG::PFree(memory); }

} // namespace Tarvel
