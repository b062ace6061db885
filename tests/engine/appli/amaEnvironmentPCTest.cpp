// The PC environment: the region section decides store and application
// identifier, the store's profile library is opened by name from the
// engine's folder (or the profile is ready without one), the language falls
// back to the user interface's, and the user folders are made whole.
#include "engine/appli/amaEnvironmentPC.h"

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/commoncore/tviProfileAPI.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plLibrary.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace Tarvel;

namespace
{
// Sets an environment variable for the scope; null unsets it.
class ScopedVariable
{
public:
    // Keeps the name as a pointer, so the text must outlive the object; the callers here pass
    // literals.
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied into a string because the pointer from getenv may become invalid
        // once the variable is changed. An unset variable leaves the optional empty, which is
        // different from a variable set to "".
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        // Puts back the old value or the unset state, so nested scopes must end in reverse order.
        // They do when the objects are locals.
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The environment, the library folder, the file system and the process variables are global to the
// process, so the fixture redirects them for each test and puts them back afterwards.
class amaEnvironmentPCTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = m_folder.root();
        // With HOME at the test folder and XDG_DOCUMENTS_DIR unset, the documents folder becomes
        // Documents below the test folder, and the user's real one is not touched.
        m_home.emplace("HOME", m_root.c_str());
        m_documents.emplace("XDG_DOCUMENTS_DIR", nullptr);
        // Remembers whether this test started the file system, so that TearDown does not stop one
        // that was already running.
        m_startedFiles = !uioUtilityFileIO::getInstance().isStarted();
        if (m_startedFiles)
        {
            ASSERT_EQ(uioUtilityFileIO::getInstance().start(), 0);
        }
    }
    void TearDown() override
    {
        // Several tests have already destroyed the environment when this runs, so the call must
        // also cope with no instance being there.
        amaEnvironmentPC::s_destroy();
        EXPECT_EQ(amaEnvironment::s_instance, nullptr);
        Platform::plSetLibraryFolder(nullptr);
        if (m_startedFiles)
            uioUtilityFileIO::getInstance().stop();
        m_documents.reset();
        m_home.reset();
    }

    // A region configuration with a PC section holding the given children
    // (null: no such child).
    static void applyRegion(amaEnvironmentPC& environment, const char* region, const char* appId)
    {
        // The document is a local and goes away when this helper returns, so whatever the
        // environment keeps, such as the region code, must not depend on it.
        CommonCore::tvXmlDocument document{CommonCore::tvFileName("regionconfig.xml")};
        auto* root = new CommonCore::tvXmlElement("regionConfigRoot");
        auto* section = new CommonCore::tvXmlElement("regionConfigPC");
        document.appendChild(root);
        root->appendChild(section);
        for (const auto& [name, text] : {std::pair{"region", region}, std::pair{"appId", appId}})
        {
            // Null leaves the element out, while an empty text still creates it. The case table in
            // the first test uses both.
            if (text == nullptr)
                continue;
            auto* child = new CommonCore::tvXmlElement(name);
            child->addText(text);
            section->appendChild(child);
        }
        EXPECT_TRUE(environment.applyRegionConfig(&document));
    }

    // Declared first and therefore destroyed last, so the folder outlives the variables that point
    // into it.
    uprTestFolder m_folder;
    std::string m_root;
    std::optional<ScopedVariable> m_home;
    std::optional<ScopedVariable> m_documents;
    bool m_startedFiles = false;
};
} // namespace

TEST_F(amaEnvironmentPCTest, RegionSectionSetsStoreTypeAndApplicationId)
{
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(amaEnvironment::s_instance, environment);
    EXPECT_STREQ(environment->getPlatformName(), "PC");

    // The rows run in order on one environment, and some depend on the row before. " 12 34 " gives
    // 1234 because spaces are skipped, and "4.5" and "4,5" then keep that 1234 while the store
    // still changes. A missing appId does not keep the 7 before it but gives -1. The region must
    // match exactly: "PIS " with a space and "pis" in small letters both give no store.
    const struct
    {
        const char* region;
        const char* appId;
        int32_t storeType;
        int32_t applicationId;
    } cases[] = {
        {"PIS", "480", AMA_STORE_STEAM, 480},
        {"PIM", " 12 34 ", AMA_STORE_OTHER, 1234},
        // A point or a comma leaves the identifier as it was.
        {"PIS", "4.5", AMA_STORE_STEAM, 1234},
        {"PIS", "4,5", AMA_STORE_STEAM, 1234},
        {"PIS ", "7", AMA_STORE_NONE, 7},
        {"pis", nullptr, AMA_STORE_NONE, -1},
        {"", "8", AMA_STORE_NONE, 8},
    };
    for (const auto& entry : cases)
    {
        applyRegion(*environment, entry.region, entry.appId);
        EXPECT_EQ(environment->getStoreType(), entry.storeType) << '"' << entry.region << '"';
        // The region code is kept as written, even when it names no known store.
        EXPECT_STREQ(environment->getRegionCode(), entry.region);
        EXPECT_EQ(environment->getApplicationId(), entry.applicationId) << (entry.appId ? entry.appId : "none");
    }

    // Without the PC section nothing changes.
    CommonCore::tvXmlDocument document{CommonCore::tvFileName("regionconfig.xml")};
    auto* root = new CommonCore::tvXmlElement("regionConfigRoot");
    document.appendChild(root);
    EXPECT_FALSE(environment->readRegionConfig(root));
    // The 8 comes from the last row of the table, so a changed last row needs a change here too.
    EXPECT_EQ(environment->getApplicationId(), 8);
    CommonCore::tvXmlDocument wrongRoot{CommonCore::tvFileName("regionconfig.xml")};
    wrongRoot.appendChild(new CommonCore::tvXmlElement("somethingElse"));
    // A document with a different root element is refused as a whole.
    EXPECT_FALSE(environment->applyRegionConfig(&wrongRoot));
}

TEST_F(amaEnvironmentPCTest, NoStoreIsReadyAtOnceAndAMissingLibraryIsNot)
{
    {
        amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
        ASSERT_NE(environment, nullptr);
        // Being ready is the result of loadProfileAPI, even when there is no store and so no
        // library to open.
        EXPECT_FALSE(environment->isProfileReady());
        environment->loadProfileAPI();
        EXPECT_TRUE(environment->isProfileReady());
        EXPECT_EQ(environment->getProfileModule(), nullptr);
        // The second half needs a new environment, since this one is already ready and would hide
        // the failed load.
        amaEnvironmentPC::s_destroy();
    }
    // This folder is never created, so the store's library cannot be found in it.
    Platform::plSetLibraryFolder((m_root + "/no-libraries").c_str());
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    applyRegion(*environment, "PIS", "480");
    environment->loadProfileAPI();
    // With a store chosen, a library that fails to open leaves the profile not ready. That differs
    // from the case above, where no store was chosen and no module was needed.
    EXPECT_FALSE(environment->isProfileReady());
    EXPECT_EQ(environment->getProfile(), nullptr);
}

TEST_F(amaEnvironmentPCTest, SteamLibraryGivesAStartedProfileAndTheLanguageFallsBack)
{
    Platform::plSetLibraryFolder(OMBRAL_GAME_LIBRARY_FOLDER);
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    // The region has to be applied before loadProfileAPI, because the store it names decides which
    // library is opened.
    applyRegion(*environment, "PIS", "480");
    environment->loadProfileAPI();
    ASSERT_TRUE(environment->isProfileReady());
    ASSERT_NE(environment->getProfile(), nullptr);
    EXPECT_NE(environment->getProfileModule(), nullptr);
    EXPECT_EQ(std::u16string(environment->getProfile()->getUserName()), u"PC User");
    EXPECT_TRUE(environment->getProfile()->hasStarted(0, 0, 0));

    // The offline store names no language: the user interface's decides,
    // and a language the product lacks gives none.
    const struct
    {
        const char* locale;
        const char* code;
    } cases[] = {{"de_DE.UTF-8", "ger"}, {"pt_BR", "ptb"}, {"C", "eng"}, {"ja_JP.UTF-8", ""}};
    for (const auto& entry : cases)
    {
        // LC_ALL overrides the other locale variables, so the machine's own settings do not
        // matter. The old value returns at the end of each pass.
        ScopedVariable all("LC_ALL", entry.locale);
        // The buffer starts with a text that no case expects, so the empty result for ja_JP shows
        // that selectLanguage wrote to it and did not just leave it alone.
        char code[8] = "xxx";
        environment->selectLanguage(code, sizeof(code));
        EXPECT_STREQ(code, entry.code) << entry.locale;
    }
    // Destruction shuts the profile down and closes it through the library.
    amaEnvironmentPC::s_destroy();
}

TEST_F(amaEnvironmentPCTest, FoldersComeFromTheDocumentsFolderOrStayBesideTheProgram)
{
    {
        amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
        // The expected text mixes separators because the game folder is joined on with a
        // backslash. On disk the same folder is Documents/Quenmoor, as checked below.
        const std::string game = m_root + "/Documents\\Quenmoor";
        // Widening byte by byte gives the right UTF-16 text for ASCII paths.
        EXPECT_EQ(std::u16string(environment->getGameFolder()), std::u16string(game.begin(), game.end()));
        EXPECT_EQ(std::u16string(environment->getSavesFolder()), std::u16string(environment->getGameFolder()));
        EXPECT_EQ(std::u16string(environment->getConfigurationFolder()), std::u16string(environment->getGameFolder()));
        // The whole chain exists, though the documents folder did not.
        EXPECT_TRUE(std::filesystem::is_directory(m_root + "/Documents/Quenmoor"));
        EXPECT_NE(environment->getFileSystem(0), nullptr);
        EXPECT_NE(environment->getFileSystem(1), nullptr);
        EXPECT_NE(std::u16string(environment->getWorkingFolder()), u"");
        amaEnvironmentPC::s_destroy();
    }
    // Unset until the end of the test body, after which HOME is the test folder again before
    // TearDown runs. The new environment below has to work out its folders without a home.
    ScopedVariable noHome("HOME", nullptr);
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    EXPECT_EQ(std::u16string(environment->getDocumentsFolder()), u".");
    // Without a documents folder the saves get a folder of their own, whereas above they share the
    // game folder.
    EXPECT_EQ(std::u16string(environment->getSavesFolder()), u".\\Saves");
}

TEST_F(amaEnvironmentPCTest, FolderChainCreatesWhatIsMissingAndStopsAtAFile)
{
    // Both kinds of separator appear in one path, and each must start a new level: a, then b, then
    // c.
    const std::string nested = m_root + "/a\\b/c";
    EXPECT_TRUE(amaEnvironmentPC::s_createFolderChain(std::u16string(nested.begin(), nested.end()).c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(m_root + "/a/b/c"));
    // Existing folders are fine.
    EXPECT_TRUE(amaEnvironmentPC::s_createFolderChain(std::u16string(nested.begin(), nested.end()).c_str()));

    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call uses it as a parent folder.
    std::ofstream(m_root + "/file") << "x";
    const std::string blocked = m_root + "/file/sub";
    EXPECT_FALSE(amaEnvironmentPC::s_createFolderChain(std::u16string(blocked.begin(), blocked.end()).c_str()));
    // One character beyond the limit and without a separator, so its length is what sets it apart.
    const std::u16string tooLong(amaEnvironmentPC::c_maxPath + 1, u'x');
    EXPECT_FALSE(amaEnvironmentPC::s_createFolderChain(tooLong.c_str()));
    EXPECT_FALSE(amaEnvironmentPC::s_createFolderChain(nullptr));
}

TEST_F(amaEnvironmentPCTest, RegionAndDataFoldersOfTheWorkingFolderAreMounted)
{
    std::filesystem::create_directories(m_root + "/work/data/engine");
    std::filesystem::create_directories(m_root + "/work/datapc");
    std::ofstream(m_root + "/work/data/engine/regionconfig.xml")
        << "<regionConfigRoot><regionConfigPC><region>PIS</region><appId>480</appId></regionConfigPC>"
           "</regionConfigRoot>";
    std::ofstream(m_root + "/work/datapc/default_gray.pgz") << "x";
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder is changed before the environment is created, so that the relative data
    // and datapc folders are the ones made above.
    std::filesystem::current_path(m_root + "/work");
    {
        amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
        ASSERT_TRUE(environment->loadRegionConfig());
        EXPECT_EQ(environment->getStoreType(), AMA_STORE_STEAM);
        EXPECT_EQ(environment->getApplicationId(), 480);
        // The same lookup fails before mounting and succeeds after it, which shows that
        // mountDataSources made the file reachable. The region file was already readable before
        // that.
        EXPECT_FALSE(uprPathResolver::fileExists(CommonCore::tvFileNameRef("default_gray.pgz")));
        EXPECT_TRUE(environment->mountDataSources());
        EXPECT_TRUE(uprPathResolver::fileExists(CommonCore::tvFileNameRef("default_gray.pgz")));
        // Mounting the localisation fails until the text and voice languages are set, and succeeds
        // at the end of this block.
        EXPECT_FALSE(environment->mountLocalisation());
        EXPECT_TRUE(environment->setTextLanguage("fra"));
        EXPECT_TRUE(environment->setVoiceLanguage(environment->getVoiceLanguageFor("fra")));
        // A code that is too long is refused and the earlier "fra" stays in place, as the next
        // line checks.
        EXPECT_FALSE(environment->setTextLanguage("a-code-that-is-too-long"));
        EXPECT_STREQ(environment->getTextLanguage(), "fra");
        EXPECT_TRUE(environment->mountLocalisation());
    }
    amaEnvironmentPC::s_destroy();
    // Drops the mounted folders, so that the second half cannot find the region file through them.
    uprPathResolver::terminate();
    std::filesystem::current_path(previous);

    // Without the file the region keeps its defaults.
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    EXPECT_FALSE(environment->loadRegionConfig());
    EXPECT_EQ(environment->getStoreType(), AMA_STORE_NONE);
    uprPathResolver::terminate();
}

// A region configuration that is there but does not parse names no store:
// the run goes on without the store's profile, and the log says why.
TEST_F(amaEnvironmentPCTest, ARegionConfigurationThatDoesNotParseIsReported)
{
    std::filesystem::create_directories(m_root + "/work/data/engine");
    std::ofstream(m_root + "/work/data/engine/regionconfig.xml")
        << "<regionConfigRoot>\n<regionConfigPC><region>PIS</region>\n</regionConfigRoot>";
    std::string output;
    // A lambda without captures is needed for a plain function pointer, so the string travels
    // through the user pointer. The sink is set before the log manager exists, so its first
    // messages are caught too.
    Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                   &output);
    ASSERT_NE(wcoLogManager::s_create(), nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root + "/work");
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    EXPECT_FALSE(environment->loadRegionConfig());
    EXPECT_EQ(environment->getStoreType(), AMA_STORE_NONE);
    std::filesystem::current_path(previous);
    amaEnvironmentPC::s_destroy();
    uprPathResolver::terminate();
    wcoLogManager::s_destroy();
    // Removed last, so messages from the shutdown steps are still collected. It must be gone
    // before the local string it writes to goes out of scope.
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_NE(output.find("XML file regionconfig.xml does not parse: line 3, column 3: mismatched tag"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("The region configuration regionconfig.xml could not be used"), std::string::npos) << output;
}
