// amaEngineStreams.cpp
// The mount "tvio:" through which the scene graph opens the engine's own
// files: a file is found by its name through the path resolver (the data
// folders and packs the environment mounted), whatever folder the mount
// names. The database loader opens sub-layer files this way, and the link
// resolver searches it first for the databases that links name. Started
// with the scene graph (from the engine's module list), removed with its
// stop.
#include "engine/appli/amaUtilityModules.h"

#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/xml/ctXmlFileStream.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

namespace Tarvel
{
namespace
{
constexpr const char* c_mount = "tvio:";

PSSG::PStream* openEngineFile(const char* fileName, const char*, bool, int32_t direction, void*)
{
    // The engine's files are read only.
    if (fileName == nullptr || direction != PSSG::PSTREAM_INPUT)
        return nullptr;
    uioFileReader* reader = uprPathResolver::openStream(fileName);
    return reader != nullptr ? new CommonCore::ctXmlFileStream(reader) : nullptr;
}

PSSG::PResourceType s_engineFiles(c_mount, &openEngineFile, nullptr, nullptr);

class amaEngineStreams final : public PSSG::PUtilityRegistration
{
public:
    // After the file layer and the path resolver.
    amaEngineStreams() : PSSG::PUtilityRegistration("amaEngineStreams", 256) {}

    PSSG::PResult start() override
    {
        s_engineFiles.registerType();
        return PSSG::PLinkResolver::addSearchFolder(c_mount, true);
    }
    PSSG::PResult stop() override
    {
        s_engineFiles.unregisterType();
        return PSSG::PE_RESULT_NO_ERROR;
    }
};

} // namespace

PSSG::PUtilityRegistration& amaEngineStreamsModule()
{
    static amaEngineStreams s_module;
    return s_module;
}
} // namespace Tarvel
