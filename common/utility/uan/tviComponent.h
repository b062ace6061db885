// tviComponent.h
// The interface of an engine game component as the gameplay library sees
// it: the engine component that carries one game component of the library.
// Both libraries are built from this one header and the gameplay library
// calls an operation by its place in the table: never reorder, insert or
// remove one.
#pragma once

namespace PSSG
{
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
class tviEntity;
class wgaLevel;

class tviComponent
{
public:
    tviComponent() = default;
    tviComponent(const tviComponent&) = delete;
    tviComponent& operator=(const tviComponent&) = delete;

    // 0: writes the engine component into handle.
    virtual void getHandle(void*& handle) const = 0;
    // 1: stores *gameComponent (null pointer or null handle: none).
    virtual void setGameComponent(void* const* gameComponent) = 0;
    // 2: the address of the stored game component.
    virtual void* const* getGameComponentSlot() const = 0;
    // 3: the component's name.
    virtual const char* getComponentName() const = 0;
    // 4: the game class of the carried game component; null without one or
    // without the gameplay library.
    virtual const char* getGameClassName() const = 0;
    // 5, 6: whether the component is written with its level.
    virtual void setSaved(bool saved) = 0;
    virtual bool isSaved() const = 0;
    // 7, 8: the owning database and its level (null when absent).
    virtual PSSG::PDatabase* getComponentDatabase() const = 0;
    virtual wgaLevel* getLevel() const = 0;
    // 9: the owning entity's interface, or null.
    virtual tviEntity* getEntityInterface() const = 0;
    // 10.
    virtual ~tviComponent() = default;
};

} // namespace Tarvel
