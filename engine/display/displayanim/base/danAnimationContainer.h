// danAnimationContainer.h
// The engine's animation container: the one that animation trees make for
// the gameplay library (danCreateContainer) and own in their container
// vector. It tells its observers of its end, last added first, and finds the
// node to animate from entities and components too. Its memory comes from
// the scene graph's allocator; delete it through its virtual destructor.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utility/uan/uanAnimContainer.h"

#include <cstddef>

namespace Tarvel
{
class TV_EXPORT danAnimationContainer final : public uanAnimContainer
{
public:
    danAnimationContainer() = default;
    // Tells every observer, the last added first, then frees the base.
    ~danAnimationContainer() override;

    PSSG::PAnimationBase* getAnimation() const override { return uanAnimContainer::getAnimation(); }
    // A node: itself; an entity: its root node; a component of an entity:
    // that entity's root node; anything else: the node attached as user
    // data (null for none).
    PSSG::PNode* getRootNodeOfObject(PSSG::PObject* object) const override;

    // The scene graph's allocator (the engine heap).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory) noexcept;
};

} // namespace Tarvel
