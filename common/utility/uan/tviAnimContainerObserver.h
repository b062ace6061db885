// tviAnimContainerObserver.h
// What an animation container tells the objects that watch it: that it goes
// away. Both libraries are built from this header; an observer registers
// with tviAnimContainer::addObserver and must not touch the container after
// the notification.
#pragma once

namespace Tarvel
{
class tviAnimContainer;

class tviAnimContainerObserver
{
public:
    tviAnimContainerObserver() = default;
    tviAnimContainerObserver(const tviAnimContainerObserver&) = delete;
    tviAnimContainerObserver& operator=(const tviAnimContainerObserver&) = delete;

    // 0.
    virtual ~tviAnimContainerObserver() = default;
    // 1: container is being destroyed; it is still whole during the call.
    virtual void containerDestroyed(tviAnimContainer* container) = 0;
};

} // namespace Tarvel
