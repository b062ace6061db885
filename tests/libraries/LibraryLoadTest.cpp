// The three libraries load by file name as the engine loads its plug-ins,
// export what the others look up, and the plug-ins accept the engine's heap.
#include "common/commoncore/tvMemory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
void* openLibrary(const char* path)
{
    // Never really unloaded: objects made by a library may outlive a close.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle;
}
} // namespace

TEST(LibraryLoad, PluginsBindToTheEngineHeap)
{
    void* engine = openLibrary(OMBRAL_ENGINE_LIBRARY);
    ASSERT_NE(engine, nullptr);
    using Getter = CommonCore::tvMemoryInterface* (*)();
    auto getMemory = reinterpret_cast<Getter>(dlsym(engine, "tviGetMemoryInterface"));
    ASSERT_NE(getMemory, nullptr);
    CommonCore::tvMemoryInterface* memory = getMemory();
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(dlsym(engine, "tviGetErrorInterface"), nullptr);

    void* block = memory->alloc(100, __FILE__, __LINE__, "Test");
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(memory->isValidAllocatedMemory(block));
    memory->free(block, __FILE__, __LINE__);

    for (const char* path : {OMBRAL_GAME_LIBRARY, OMBRAL_STEAMPROFILE_LIBRARY})
    {
        void* plugin = openLibrary(path);
        ASSERT_NE(plugin, nullptr);
        using Binder = void (*)(CommonCore::tvMemoryInterface*);
        auto bind = reinterpret_cast<Binder>(dlsym(plugin, "tvBindEngineMemory"));
        ASSERT_NE(bind, nullptr) << path;
        bind(memory);
        // Errors forward the same way.
        EXPECT_NE(dlsym(plugin, "tvBindEngineErrors"), nullptr) << path;
        // Internals stay hidden: the core's functions are not exported.
        EXPECT_EQ(dlsym(plugin, "_ZN10CommonCore11memoryAllocEmPKcjS1_"), nullptr) << path;
        dlclose(plugin);
    }
    dlclose(engine);
}

// The engine's scene graph starts with its assertion break on: the break
// itself traps only while a debugger is attached.
TEST(LibraryLoad, TheAssertionBreakIsOnWhenTheEngineLoads)
{
    void* engine = openLibrary(OMBRAL_ENGINE_LIBRARY);
    ASSERT_NE(engine, nullptr);
    auto getAssertionBreak = reinterpret_cast<bool (*)()>(dlsym(engine, "_ZN4PSSG17getAssertionBreakEv"));
    ASSERT_NE(getAssertionBreak, nullptr) << dlerror();
    EXPECT_TRUE(getAssertionBreak());
}
