// The engine opens its plug-ins by module name from its own folder: loaded
// through libEngine.so, "Game.dll" is the libGame.so built beside it.
#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(PluginFolder, TheEngineOpensTheGameplayLibraryBesideItself)
{
    void* engine = dlopen(OMBRAL_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(engine, nullptr) << dlerror();
    // Tarvel::appLoadPluginLibrary(const char*)
    using Load = void* (*)(const char*);
    auto load = reinterpret_cast<Load>(dlsym(engine, "_ZN6Tarvel20appLoadPluginLibraryEPKc"));
    ASSERT_NE(load, nullptr);

    void* game = load("Game.dll");
    ASSERT_NE(game, nullptr);
    EXPECT_NE(dlsym(game, "ginInit"), nullptr);
    EXPECT_NE(dlsym(game, "ginClose"), nullptr);
    EXPECT_NE(dlsym(game, "ginDestroy"), nullptr);
    // The very file the build made, already in the process.
    void* built = dlopen(OMBRAL_GAME_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(built, game);
    if (built != nullptr)
        dlclose(built);

    // No bare name reaches the loader's search path.
    EXPECT_EQ(load("../lib/Game.dll"), nullptr);
    EXPECT_EQ(load("NoSuchLibrary.dll"), nullptr);
    dlclose(engine);
}
