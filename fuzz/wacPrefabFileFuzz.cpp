// wacPrefabFileFuzz.cpp
// libFuzzer entry for prefab files as the engine reads them: a ".kpf" (one
// gzip stream around the binary form) or a ".kpftxt" (the XML form), each
// read into a database whose prefab trees are then compiled, instantiated
// into the same database and saved again in both forms. The reflection
// registry is there, so stored patches are read too. A crash, a leak or an
// out-of-bounds access is a reader fault; a refused file is not.
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace PSSG;

// The most a compressed input may inflate to: far above any fuzz input's
// worth of prefab, far below what would strain the run.
constexpr uint64_t c_maxInflated = uint64_t(16) << 20;

bool setUpOnce()
{
    PSSGFuzz::setUp();
    Tarvel::wcoReflectionManager* reflection = Tarvel::wcoReflectionManager::s_create();
    PSSGFuzz::require(reflection != nullptr, "reflection manager");
    reflection->initialise();
    return true;
}

// The plain bytes of a compressed input (empty when it breaks or grows past
// the bound).
std::string inflate(const uint8_t* data, size_t size)
{
    std::string plain;
    auto* wrapped = new PMemoryStream(const_cast<uint8_t*>(data), size, false, PSTREAM_INPUT);
    auto* stream = new PInflateStream(wrapped);
    if (stream == nullptr)
    {
        delete wrapped;
        return plain;
    }
    char piece[4096];
    for (;;)
    {
        const uint64_t count = stream->read(piece, sizeof(piece));
        if (count == 0)
            break;
        plain.append(piece, size_t(count));
        if (plain.size() > c_maxInflated)
        {
            plain.clear();
            break;
        }
    }
    if (stream->getIoError() != PE_RESULT_NO_ERROR)
        plain.clear();
    delete stream;
    return plain;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_ready = setUpOnce();
    (void)s_ready;
    std::string plain;
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B)
        plain = inflate(data, size);
    else
        plain.assign(reinterpret_cast<const char*>(data), size);
    if (plain.empty())
        return 0;
    PResult result = PE_RESULT_NO_ERROR;
    std::unique_ptr<PDatabase> database(PDatabaseReadWrite::loadFromMemory(plain.data(), plain.size(), &result));
    if (database == nullptr)
        return 0;
    // Gathered first: instantiating adds objects to the database's lists.
    std::vector<Tarvel::wacPrefabTree*> trees;
    forEachListed<Tarvel::wacPrefabTree>(database.get(), &Tarvel::wacPrefabTree::s_element,
                                         [&trees](Tarvel::wacPrefabTree* tree) { trees.push_back(tree); });
    for (Tarvel::wacPrefabTree* tree : trees)
    {
        (void)tree->compile(true);
        if (tree->isTypeOf(&Tarvel::wacPrefabLevelInstance::s_element))
        {
            auto* instance = static_cast<Tarvel::wacPrefabLevelInstance*>(tree);
            if (instance->instantiate())
                (void)instance->uninstantiate();
        }
    }
    for (bool binary : {true, false})
    {
        PMemoryStream out(4096, PSTREAM_OUTPUT);
        (void)PDatabaseReadWrite::save(database.get(), &out, binary, nullptr, nullptr, -1);
    }
    return 0;
}
