// danLibraryTypes.h
// Registration of the animation libraries' record types with the
// data-library class registry, from one ordered list (bases before the
// types derived from them). The registrations are static objects that stay
// out of every registry until this runs, so their place never depends on
// the order of static initialisation.
#pragma once

namespace CommonCore
{
class tvTypeRegistry;
}

namespace Tarvel
{
// Registers every record type of the animation libraries and of the look-at
// morpher library into registry (null: the global one) and links the class
// hierarchy. Answers false when a type could not be registered (reported by
// the registry). Registering again changes nothing.
bool danRegisterLibraryTypes(CommonCore::tvTypeRegistry* registry = nullptr);

} // namespace Tarvel
