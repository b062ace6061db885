// wcoReflectionManager.h
// Owns the engine's registry of reflected types: the core and math types,
// the engine's own classes and the gameplay library's, described once at the
// end of the asynchronous start-up and read-only (from any thread) until the
// application exits. The serializer and the prototypes use it as the current
// registry.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"

#include <cstdint>

namespace Tarvel
{
// What the gameplay library offers the build: it describes its own classes
// with the builder (after every engine type, so its bases can be engine
// classes).
class wcoGameTypeSource
{
public:
    virtual void registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder) = 0;

protected:
    ~wcoGameTypeSource() = default;
};

class wcoReflectionManager
{
public:
    // Creates the manager with an empty registry (nothing when one exists).
    TV_EXPORT static wcoReflectionManager* s_create();
    // Deletes every type and the manager; nothing without a manager.
    TV_EXPORT static void s_destroy();
    TV_EXPORT static wcoReflectionManager* s_instance;

    // Creates the prototype node pools, then builds the registry.
    TV_EXPORT void initialise();
    // Destroys the prototype node pools.
    TV_EXPORT void shutdown();
    // Describes every type: core and math types, the scene graph's, the
    // engine's registration list in its fixed order, then the game's.
    TV_EXPORT void build();

    // The registered class of an object's type-information object; null for
    // none, an unknown hash or a type that is not a class.
    TV_EXPORT const CommonCore::tvReflectedClassType* getClass(const CommonCore::tvReflectedTypeInfo* info) const;
    TV_EXPORT const char* getClassName(const CommonCore::tvReflectedTypeInfo* info) const;
    template <typename T>
    const CommonCore::tvReflectedClassType* getObjectClass(const T& object) const
    {
        return getClass(object.reflectedTypeInfo());
    }

    const CommonCore::tvReflectedTypeRegistry& getRegistry() const { return m_registry; }

    // Where the gameplay library's types come from (the game interface);
    // null while no gameplay library is loaded.
    TV_EXPORT static void s_setGameTypeSource(wcoGameTypeSource* source);

private:
    wcoReflectionManager() = default;
    ~wcoReflectionManager();

    CommonCore::tvReflectedTypeRegistry m_registry;
};
} // namespace Tarvel
