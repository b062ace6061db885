// ginGameObjectHandle.h
// How the gameplay library hands one of its objects (a game actor, a game
// component, any other game object) to the engine: the object's address,
// which the engine only passes back through the game interface.
#pragma once

namespace TarvelGame
{
struct ginGameObjectHandle
{
    void* m_object = nullptr;
};
} // namespace TarvelGame
