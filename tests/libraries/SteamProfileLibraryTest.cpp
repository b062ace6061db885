// The store-profile library as the engine opens it: its two exports by
// name, one profile object on the engine's heap, its operations by their
// table positions, and a close that frees it.
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tviProfileAPI.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

// Both libraries stay mapped after their close through RTLD_NODELETE. The engine hands out its
// memory and error interfaces, and the plug-in builds its profile from them.
TEST(SteamProfileLibrary, CreatesOneOfflineProfileOnTheEngineHeapAndClosesIt)
{
    void* engine = dlopen(OMBRAL_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(engine, nullptr) << dlerror();
    void* library = dlopen(OMBRAL_STEAMPROFILE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    using MemoryGetter = CommonCore::tvMemoryInterface* (*)();
    using ErrorGetter = CommonCore::tvErrorInterface* (*)();
    auto memory = reinterpret_cast<MemoryGetter>(dlsym(engine, "tviGetMemoryInterface"))();
    auto errors = reinterpret_cast<ErrorGetter>(dlsym(engine, "tviGetErrorInterface"))();
    auto create = reinterpret_cast<Tarvel::tviCreateProfileAPI>(dlsym(library, Tarvel::c_createProfileAPIName));
    auto close = reinterpret_cast<Tarvel::tviCloseProfileAPI>(dlsym(library, Tarvel::c_closeProfileAPIName));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(close, nullptr);

    // Asked before a profile exists, so the null result comes from the missing memory interface
    // and not from an earlier object.
    EXPECT_EQ(create(nullptr, errors), nullptr);
    Tarvel::tviProfileAPI* profile = create(memory, errors);
    ASSERT_NE(profile, nullptr);
    // A second create returns the same pointer, so callers share one profile and must not expect a
    // fresh state.
    EXPECT_EQ(create(memory, errors), profile);
    EXPECT_TRUE(memory->isValidAllocatedMemory(profile));

    EXPECT_FALSE(profile->hasStarted(0, 0, 0));
    EXPECT_TRUE(profile->start(480));
    EXPECT_TRUE(profile->hasStarted(0, 0, 0));
    const char* names[] = {"english", "french"};
    // The result would be an index into the names, 0 or 1 here; -1 says that neither is the
    // current language.
    EXPECT_EQ(profile->findCurrentLanguage(names, 2), -1);
    EXPECT_EQ(std::u16string(profile->getUserName()), u"PC User");
    EXPECT_EQ(profile->getAchievementCount(), 0u);
    // With no achievements defined, an unlock has nothing to match and reports false.
    EXPECT_FALSE(profile->unlockAchievement("ACH_ANY", 1.0));
    EXPECT_FALSE(profile->writeMiniDump(nullptr));
    profile->setCrashDumpComment(Tarvel::tviProfileAPI::CRASH_DUMP_START_LOADING, "Start Loading");
    profile->setCrashDumpComment(-1, "ignored");
    profile->shutdown();
    EXPECT_FALSE(profile->hasStarted(0, 0, 0));

    close();
    // Closing twice must be harmless, since the first close has already freed the profile.
    close();
    dlclose(library);
    dlclose(engine);
}
