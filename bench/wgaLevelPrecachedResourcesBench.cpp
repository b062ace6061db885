// Loading one level through the level operation without (arg 0) and with
// (arg 1) its precached-resources file, in the same run: two copies of the
// same small level with a layer in a file of its own, whose level objects
// need 64 small texture databases; the second copy's ".klr" was built from a
// load of it, so its contexts load beside the level database and its layer
// comes from memory. Each iteration loads, initialises and unloads the level
// (the unload is not timed).
#include "bench/BenchWorldSupport.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "tests/engine/world/wgaLevelFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr int kTextures = 64;

// Both the files on disk and the resources asked for by TextureAdder take their names from here,
// so the two cannot drift apart.
std::string textureName(int i) { return "bench_tex_" + std::to_string(i) + ".pgz"; }

// Every level's level-objects context needs the textures.
class TextureAdder : public wgaEngineEventListener
{
public:
    // The category and id are tested first because event.data is cast without a check, and only
    // for this event is it treated as a resource context.
    void onEngineEvent(const tviEvent& event) override
    {
        if (event.category != WGA_EVENT_CATEGORY_LEVEL || event.id != wgaLevel::EVENT_LEVEL_OBJECTS_CONTEXT)
            return;
        auto* context = static_cast<urmResourceContext*>(event.data);
        for (int i = 0; i < kTextures; ++i)
            (void)context->addResource(CommonCore::tvFileNameRef(CommonCore::tvFileName(textureName(i).c_str())));
    }
};

// Blocks until the operation ends and gives back its result, read before the release. A null
// operation yields 0, which the callers that load a level treat as failure because they need an id
// above zero.
int32_t finish(uthAsyncResult* operation)
{
    if (operation == nullptr)
        return 0;
    operation->wait();
    const int32_t result = operation->getResult();
    operation->release();
    return result;
}

// Set-up for both variants. The constructor returns early when a checked step fails and leaves
// m_ready false; only its last statement can set it, so m_ready has to be tested before the levels
// are used.
struct BenchWorld
{
    std::string m_root;
    uioImmediateMediaDriver* m_driver = nullptr;
    uioFileSystem* m_fileSystem = nullptr;
    TextureAdder m_adder;
    bool m_ready = false;

    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(m_root + "/level/" + name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    BenchWorld()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, which
        // afterwards holds the name of the new folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "wgaBenchXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/level");
        if (!BenchWorldSupport::start())
            return;
        m_driver = new uioImmediateMediaDriver("bench");
        m_driver->initialize();
        const std::u16string root16(m_root.begin(), m_root.end());
        m_fileSystem = new uioFileSystem(m_driver, root16.c_str());
        for (const char* sky : {"tx_sky_moon_mask.pgz", "engine_default_cloud_shadow_mask.pgz",
                                "tx_cloud_night_00_top_diff.pgz", "tx_cloud_night_00_pano_diff.pgz"})
        {
            std::string bytes;
            if (wgaTest::writeTextureDatabase(sky, bytes))
                write(sky, bytes);
        }
        for (int i = 0; i < kTextures; ++i)
        {
            std::string bytes;
            if (wgaTest::writeTextureDatabase(textureName(i).c_str(), bytes))
                write(textureName(i), bytes);
        }
        // Both copies come from the same writer and differ only in name. "benchklr" becomes
        // benchklr.kle plus the layer file benchklr-2.kla.
        for (const char* level : {"benchplain", "benchklr"})
        {
            wgaTest::LevelFiles files;
            if (!wgaTest::writeLevelFiles((std::string(level) + ".kle").c_str(), true, files))
                return;
            write(std::string(level) + ".kle", files.m_level);
            write(std::string(level) + "-2.kla", files.m_layer2);
        }
        auto* directory = new uprDirectory(3000, m_fileSystem, "<bench data>");
        if (directory->addRoot("level") != PSSG::PE_RESULT_NO_ERROR)
            return;
        // The loads below pass bare file names, so the folder has to be known to the resolver
        // first.
        uprPathResolver::addEntry(directory);
        // The second copy's ".klr", built from a load of it.
        const int32_t id = finish(wgaLevelManager::s_instance->loadAndInitializeLevel(
            "benchklr.kle", CommonCore::tvInitialStreamingZones(), 63));
        if (id <= 0)
            return;
        // The resources file is built while the level is still loaded, since findLevel looks it up
        // by id. The outcome is stored rather than acted on, so the level is unloaded even when
        // the build fails.
        const bool built =
            wgaLevelManager::s_instance->findLevel(uint32_t(id))->buildLevelResourcesFile(m_fileSystem) ==
            PSSG::PE_RESULT_NO_ERROR;
        (void)finish(wgaLevelManager::s_instance->unloadLevel(uint32_t(id), false, 0));
        (void)uprPathResolver::refresh();
        // Both sides are checked: if the plain level had such a file too, or the other one lacked
        // it, the two arguments would measure the same kind of load.
        m_ready = built && wgaLevelManager::hasPrecachedResourcesFile("benchklr.kle") &&
                  !wgaLevelManager::hasPrecachedResourcesFile("benchplain.kle");
    }
};

// A failed set-up is not tried again: later calls return the same object with m_ready still false.
BenchWorld& world()
{
    static BenchWorld* s_world = new BenchWorld(); // lives until the process ends
    return *s_world;
}

void BM_LoadLevel(benchmark::State& state)
{
    // Fetched before the loop, so writing the files and building the ".klr" are not timed.
    BenchWorld& bench = world();
    if (!bench.m_ready)
    {
        state.SkipWithError("the benchmark level could not be set up");
        return;
    }
    const char* name = state.range(0) != 0 ? "benchklr.kle" : "benchplain.kle";
    // Dereferenced only after the m_ready test, because a set-up that stopped early may not have
    // got as far as using the level manager.
    wgaLevelManager& levels = *wgaLevelManager::s_instance;
    for (auto _ : state)
    {
        // The zones and the value 63 are the same as in the load that built the ".klr", so only
        // the level name differs between the variants.
        const int32_t id = finish(levels.loadAndInitializeLevel(name, CommonCore::tvInitialStreamingZones(), 63));
        // The clock stops as soon as the load is finished. The unload that follows is still
        // needed, so that the next iteration loads the level afresh.
        state.PauseTiming();
        if (id <= 0)
        {
            // Without a valid id there is nothing to unload, so the loop is left here.
            state.SkipWithError("the level did not load");
            break;
        }
        (void)finish(levels.unloadLevel(uint32_t(id), false, 0));
        state.ResumeTiming();
    }
}
// Wall time counts the periods in which this thread only waits in finish(), which its CPU time
// would leave out.
BENCHMARK(BM_LoadLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
