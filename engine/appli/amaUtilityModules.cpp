// amaUtilityModules.cpp
#include "engine/appli/amaUtilityModules.h"

#include "common/utility/uan/uanUtility.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthUtilityThreading.h"

#include <iterator>

namespace Tarvel
{
namespace
{
// Every module of the utility libraries has this priority; only the
// engine's element types come before them.
constexpr uint32_t c_libraryPriority = 255;

constexpr char c_physics[] = "uphUtilityPhysics";
constexpr char c_text[] = "uttText";
constexpr char c_indexSource[] = "IndexSource";

PSSG::PUtilityRegistration& threadingModule()
{
    // The engine's global task manager comes and goes with the core.
    static uthUtilityThreading s_module;
    return s_module;
}

PSSG::PUtilityRegistration& fileModule() { return uioUtilityFileIO::getInstance(); }

// The registration order. Modules of one priority stand in the core's list
// from the last registered to the first, so the file layer starts before the
// path resolver that mounts into it, and the element types (priority 0)
// start first of all.
const PSSG::PUtilityRegistration::Accessor c_modules[] = {
    &uanUtility::s_getModule,
    &uprPathResolver::s_getModule,
    &PSSG::placeholderUtilityModule<c_physics, c_libraryPriority>,
    &PSSG::placeholderUtilityModule<c_text, c_libraryPriority>,
    &threadingModule,
    &PSSG::placeholderUtilityModule<c_indexSource, c_libraryPriority>,
    &fileModule,
    &urmResourceManager::s_getModule,
    &amaEngineElementTypesModule,
    &amaEngineStreamsModule,
};

// Hands the list to the core when the engine is loaded: one pointer, set
// before anything can start the core.
struct amaModuleListSetter
{
    amaModuleListSetter()
    {
        PSSG::PUtilityRegistration::s_setProgramModules(c_modules, uint32_t(std::size(c_modules)));
    }
};
amaModuleListSetter s_setter;
} // namespace
} // namespace Tarvel
