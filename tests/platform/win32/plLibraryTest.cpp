// Plug-in module names map to absolute paths in the plug-in folder and
// nothing else: no folders, no climbing out, no search path.
#include "platform/win32/plLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Platform
{
namespace
{
// The library folder is process-wide, so it is set back to null after each test to keep one test's
// folder out of the next.
class LibraryPathTest : public ::testing::Test
{
protected:
    void TearDown() override { plSetLibraryFolder(nullptr); }
};
} // namespace

TEST_F(LibraryPathTest, ModuleNamesMapToSharedObjectsInTheFolder)
{
    plSetLibraryFolder("/opt/ombral/lib/");
    struct Case
    {
        const char* name;
        const char* path; // null: refused
    };
    // A .dll ending is dropped whatever its case, then the rest gets a lib prefix and a .so
    // ending; a name without the ending is taken whole. A bare .dll leaves no name to load.
    // Separators of either kind and drive letters are refused.
    const Case cases[] = {
        {"Game.dll", "/opt/ombral/lib/libGame.so"},
        {"SteamProfile.DLL", "/opt/ombral/lib/libSteamProfile.so"},
        {"GameServerDO", "/opt/ombral/lib/libGameServerDO.so"},
        {"", nullptr},
        {".dll", nullptr},
        {"../Game.dll", nullptr},
        {"sub/Game.dll", nullptr},
        {"C:\\Game.dll", nullptr},
        {"/usr/lib/Game.dll", nullptr},
    };
    for (const Case& c : cases)
    {
        // Filled beforehand to show that a refused call empties the buffer instead of leaving old
        // text in it.
        char path[256] = "unchanged";
        EXPECT_EQ(plGetLibraryPath(c.name, path, sizeof(path)), c.path != nullptr) << c.name;
        EXPECT_STREQ(path, c.path ? c.path : "") << c.name;
    }
    char path[256];
    EXPECT_FALSE(plGetLibraryPath(nullptr, path, sizeof(path)));
}

TEST_F(LibraryPathTest, APathThatDoesNotFitIsRefused)
{
    plSetLibraryFolder("/lib");
    // The path has 15 characters, and sizeof adds the terminator, so 16 bytes just fit and 15 do
    // not. The folder is given without a trailing slash here, and the slash is added when the path
    // is built.
    char exact[sizeof("/lib/libGame.so")];
    EXPECT_TRUE(plGetLibraryPath("Game.dll", exact, sizeof(exact)));
    char tooSmall[sizeof("/lib/libGame.so") - 1];
    EXPECT_FALSE(plGetLibraryPath("Game.dll", tooSmall, sizeof(tooSmall)));
    EXPECT_STREQ(tooSmall, "");
    EXPECT_FALSE(plGetLibraryPath("Game.dll", nullptr, 10));
}

TEST_F(LibraryPathTest, DefaultFolderIsThisBinarysFolder)
{
    char folder[4096];
    ASSERT_GT(plGetLibraryFolder(folder, sizeof(folder)), 0u);
    EXPECT_EQ(folder[0], '/');
    // This test binary is linked with the loader, so its folder is the one.
    std::string self(folder);
    char exe[4096];
    plSetLibraryFolder("/elsewhere");
    ASSERT_GT(plGetLibraryFolder(exe, sizeof(exe)), 0u);
    EXPECT_STREQ(exe, "/elsewhere");
    plSetLibraryFolder("");
    ASSERT_GT(plGetLibraryFolder(exe, sizeof(exe)), 0u);
    EXPECT_EQ(self, exe);
    char small[4];
    // A short buffer gets a truncated folder: 4 bytes hold 3 characters and the terminator, and
    // the result counts only the characters.
    EXPECT_EQ(plGetLibraryFolder(small, sizeof(small)), 3u);
}

TEST_F(LibraryPathTest, AMissingLibraryGivesNoHandleAndAReason)
{
    plSetLibraryFolder("/nonexistent-folder");
    EXPECT_EQ(plLoadLibrary("Game.dll"), nullptr);
    EXPECT_NE(std::strlen(plGetLibraryError()), 0u);
    // This name is refused by the path mapping, while the one above maps well but has no file;
    // both must leave an error text.
    EXPECT_EQ(plLoadLibrary("../Game.dll"), nullptr);
    EXPECT_NE(std::strlen(plGetLibraryError()), 0u);
    EXPECT_FALSE(plFreeLibrary(nullptr));
    EXPECT_EQ(plGetProcAddress(nullptr, "ginInit"), nullptr);
}
} // namespace Platform
