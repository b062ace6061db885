// LibraryHeapLeakCheck.cpp
// In the sanitizer build this program, which reaches the engine only through
// the libraries it opens by name, ends by counting the engine heap's blocks
// still in use, as every other test program does: blocks that the engine or
// a plug-in leaves behind fail the program. The heap's statistics are found
// by their exported names.
#include "scenegraph/os/PSSGMemoryPoison.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>

namespace
{
class LibraryHeapLeakEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Opened here, before any test, so that the blocks of the engine's
        // own start are in the baseline; the tests get the same handle.
        void* engine = dlopen(OMBRAL_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(engine, nullptr) << dlerror();
        m_getHeap = reinterpret_cast<HeapGetter>(dlsym(engine, "_ZN4PSSG13PMemorySystem5s_getEv"));
        m_getCount = reinterpret_cast<CountGetter>(dlsym(engine, "_ZNK4PSSG13PMemorySystem18getAllocationCountEv"));
        m_getKept = reinterpret_cast<KeptGetter>(dlsym(engine, "_ZN4PSSG15PKeptBlockCountEv"));
        ASSERT_NE(m_getHeap, nullptr) << dlerror();
        ASSERT_NE(m_getCount, nullptr) << dlerror();
        ASSERT_NE(m_getKept, nullptr) << dlerror();
        m_baseline = blocksInUse();
    }
    void TearDown() override
    {
        if (m_getHeap == nullptr || m_getCount == nullptr || m_getKept == nullptr)
            return;
        const uint64_t left = blocksInUse();
        if (left > m_baseline)
            ADD_FAILURE() << left - m_baseline << " engine-heap blocks are still in use after the tests";
    }

private:
    using HeapGetter = void* (*)();
    using CountGetter = uint64_t (*)(const void*);
    using KeptGetter = uint64_t (*)();

    uint64_t blocksInUse() const
    {
        const void* heap = m_getHeap();
        return heap != nullptr ? m_getCount(heap) - m_getKept() : 0;
    }

    HeapGetter m_getHeap = nullptr;
    CountGetter m_getCount = nullptr;
    KeptGetter m_getKept = nullptr;
    uint64_t m_baseline = 0;
};

// Installed by static initialisation, before main runs the tests.
const bool s_installed = []
{
    if (!PSSG::c_heapPoisoning)
        return false;
    testing::AddGlobalTestEnvironment(new LibraryHeapLeakEnvironment);
    return true;
}();
} // namespace
