// tvLibImageFuzz.cpp
// libFuzzer entry for data-library images (".klb" caches): every input is
// handed to the library manager's instantiate, as a cache read from disk is,
// which checks the image, copies and relocates its data block, gives every
// polymorphic object its class, checks every pointer field and publishes the
// library. A library that loads is then used as a game and an editor would:
// saved back to XML (every field of every record read) and, for the keyed
// test libraries, searched through its key trees; then it is unloaded. A
// crash, a leak or an out-of-bounds access is a fault of the image checks; a
// refused image is not.
#include "common/commoncore/tvKeyedIndex.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "fuzz/tvLibFuzzManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>

namespace
{
using namespace tvLibManagerTest;

// Every node of a key tree in order, and a search for each of a few keys.
void searchTree(const CommonCore::tvIntrusiveRBTree& tree, bool textKeys)
{
    for (CommonCore::tvIntrusiveRBNode* node = tree.first(); !tree.isSentinel(node); node = tree.next(node))
    {
    }
    if (textKeys)
        for (const char* text : {"alpha", "beta", "first", "second", ""})
            CommonCore::tvKeyedIndex::findText(tree, text);
    else
        for (int32_t key : {-1, 0, 3, 7})
            CommonCore::tvKeyedIndex::findInteger(tree, key);
}

void useLibrary(tvLibFuzz::MemoryLibraryManager& manager)
{
    const CommonCore::tvLibraryInstance* instance = manager.findInstanceByName("fuzz.kli");
    if (instance == nullptr)
        return;
    manager.saveLibraryXml(instance->type, "saved.kli", "fuzz");
    if (instance->type == &s_chunkedType)
    {
        const auto* root = static_cast<const TestChunked*>(instance->data);
        searchTree(root->m_chunks.m_index, true);
        searchTree(root->m_aliases, true);
        CommonCore::tvLibKeyedVectorType::s_findText(root->m_chunks, s_chunkType, true, chunkName, "beta");
    }
    else if (instance->type == &s_shelfType)
    {
        const auto* root = static_cast<const TestShelf*>(instance->data);
        searchTree(root->m_bins.m_index, false);
        CommonCore::tvLibKeyedVectorType::s_findInteger(root->m_bins, s_binType, false, binNode, 3);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    tvLibFuzz::MemoryLibraryManager manager;
    if (manager.instantiate("fuzz.kli", data, uint32_t(size)))
        useLibrary(manager);
    manager.unloadAll();
    return 0;
}
