// tvFactoryContext.h
// What the reflection readers hand to the factories of reflected classes as
// their context (the void* of tvReflectedFactory::create): the scene-graph
// database in which the factory of a scene-graph object class creates its
// objects, and the owner record that the factories of the gameplay
// library's classes read: a game actor is made for the entity being built,
// a game component for the component being built. A null context, or one without a database, is valid: factories of
// plain classes ignore it and scene-graph factories then create nothing.
#pragma once

namespace PSSG
{
class PDatabase;
}

namespace CommonCore
{
struct tvFactoryContext
{
    PSSG::PDatabase* m_database = nullptr; // not owned
    void* m_ownerEntity = nullptr;         // the engine's tviEntity being built, or null
    void* m_ownerComponent = nullptr;      // the engine's tviComponent being built, or null
};

// The database of a factory context, or null for a null context.
inline PSSG::PDatabase* getFactoryDatabase(const void* context)
{
    return context != nullptr ? static_cast<const tvFactoryContext*>(context)->m_database : nullptr;
}
} // namespace CommonCore
