// dnoTerrainDefaultMaterialLibrary.cpp
#include "engine/display/displaynodes/terrain/dnoTerrainDefaultMaterialLibrary.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvTypeRegistration.h"

namespace Tarvel
{
namespace
{
using CommonCore::tvFieldRegistration;
using CommonCore::tvTypeRegistrationOf;

// Registers how a data library of terrain material files is read: the entry type "material" holds
// one file name in its "file" field, and the library type holds an array of such entries in
// "materials". The registrations are static objects that point at one another, and they are
// constructed in the order written, so a type stands above the fields that take its address. The
// entry type must also stand above the array that names it as its element type. Once the library
// is loaded, s_get reads it back from the library type's registration.
tvTypeRegistrationOf<dnoTerrainDefaultMaterialLibraryEntry> s_entryType("dnoTerrainDefaultMaterialLibraryEntry",
                                                                        "material", nullptr);
tvFieldRegistration s_file("file", &s_entryType, &CommonCore::tvLibFileNameType::s_instance, nullptr, nullptr,
                           CommonCore::tvFieldOffsetOf(&dnoTerrainDefaultMaterialLibraryEntry::m_file), false, nullptr,
                           nullptr, nullptr, nullptr, 0);

tvTypeRegistrationOf<dnoTerrainDefaultMaterialLibrary> s_libraryType("dnoTerrainDefaultMaterialLibrary",
                                                                     "dnoTerrainDefaultMaterialLibrary", nullptr);
// The entry type passed as the fourth argument is what tells the general array type which elements
// it holds.
tvFieldRegistration s_materials("materials", &s_libraryType, &CommonCore::tvLibArrayType::s_instance, &s_entryType,
                                nullptr, CommonCore::tvFieldOffsetOf(&dnoTerrainDefaultMaterialLibrary::m_materials),
                                false, nullptr, nullptr, nullptr, nullptr, 0);
} // namespace

const dnoTerrainDefaultMaterialLibrary* dnoTerrainDefaultMaterialLibrary::s_get()
{
    return static_cast<const dnoTerrainDefaultMaterialLibrary*>(s_libraryType.getLoadedData());
}

CommonCore::tvTypeRegistration& dnoTerrainDefaultMaterialLibrary::s_type() { return s_libraryType; }

} // namespace Tarvel
