// amaEnvironmentPC.cpp
#include "engine/appli/amaEnvironmentPC.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/commoncore/tviProfileAPI.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "engine/appli/amaSettingsOperationsPC.h"
#include "engine/appli/appPluginLibrary.h"
#include "platform/win32/plDebugger.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plShell.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>
#include <new>
#include <vector>

// The engine's service tables (wcoCommon.cpp, wcoMemoryInterface.cpp), which
// the profile library receives.
extern "C" CommonCore::tvMemoryInterface* tviGetMemoryInterface();
extern "C" CommonCore::tvErrorInterface* tviGetErrorInterface();

namespace Tarvel
{
namespace
{
constexpr const char* c_allocationSource = "Appli\\AppliMain\\amaEnvironmentPC";
// The editor's data sources, relative to its working folder.
constexpr const char16_t* c_dataSourceRelative = u"\\..\\..\\Data\\DataSource";

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Windows primary language numbers of the product's languages.
struct amaSystemLanguage
{
    // The language without its country: the low bits of a Windows language identifier.
    uint32_t m_primary;
    const char* m_code;
};
// Each code here must also be in the product's language table, because selectLanguage looks it up
// there before using it. The country plays no part: 22 stands for Portuguese of any country and
// gives "ptb".
constexpr amaSystemLanguage c_systemLanguages[] = {
    {4, "chn"}, {7, "ger"}, {9, "eng"}, {10, "spa"}, {12, "fra"}, {16, "ita"}, {21, "pol"}, {22, "ptb"}, {25, "rus"},
};
} // namespace

// ---- Creation ----------------------------------------------------------------------

amaEnvironmentPC* amaEnvironmentPC::s_create()
{
    // The object is built in a block from the engine's allocator, so it must be released through
    // s_destroy and not with delete.
    void* block = CommonCore::memoryAlloc(sizeof(amaEnvironmentPC), __FILE__, __LINE__, c_allocationSource);
    if (block == nullptr)
    {
        s_instance = nullptr;
        return nullptr;
    }
    auto* environment = new (block) amaEnvironmentPC();
    // Set only after the constructor has returned: code that runs during construction cannot reach
    // the environment through s_instance yet.
    s_instance = environment;
    return environment;
}

void amaEnvironmentPC::s_destroy()
{
    // Gives null when there is no environment or when it is of another class. As the base
    // destructor clears s_instance, a second call ends here.
    auto* environment = dynamic_cast<amaEnvironmentPC*>(s_instance);
    if (environment == nullptr)
        return;
    // The counterpart of the placement new in s_create: the destructor runs by hand, then the
    // block goes back to the allocator it came from.
    environment->~amaEnvironmentPC();
    CommonCore::memoryFree(environment, __FILE__, __LINE__);
}

amaEnvironmentPC::amaEnvironmentPC()
{
    // The folders come first because registerFileSystems roots the user's file system at
    // m_userDataFolder.
    setUpFolders();
    registerFileSystems();
    m_debuggerPresent = Platform::plIsDebuggerPresent();
}

amaEnvironmentPC::~amaEnvironmentPC()
{
    // The order matters: the profile is shut down, then the library's own close function is
    // called, and only then is the library released, since the code of both calls lives in it.
    if (m_profile != nullptr)
    {
        m_profile->shutdown();
        if (auto close =
                reinterpret_cast<tviCloseProfileAPI>(appGetPluginSymbol(m_profileModule, c_closeProfileAPIName)))
            close();
        m_profile = nullptr;
    }
    // The library stays mapped: the release only drops our reference.
    if (m_profileModule != nullptr)
        appReleasePluginLibrary(m_profileModule);
    m_profileModule = nullptr;
}

const char16_t* amaEnvironmentPC::textOf(const CommonCore::tvUniString& text)
{
    // A string object may hold a null pointer, so callers get an empty text in its place.
    return text.c_str() != nullptr ? text.c_str() : u"";
}

void amaEnvironmentPC::setUpFolders()
{
    char16_t working[c_maxWorkingFolder] = {};
    const size_t workingLength = Platform::plGetCurrentDirectoryW(working, c_maxWorkingFolder);
    // A length of 0 or one that does not fit the buffer counts as no answer, and the working
    // folder stays unset.
    if (workingLength != 0 && workingLength < c_maxWorkingFolder)
        m_workingFolder = working;

    char16_t documents[c_maxPath] = {};
    if (Platform::plGetDocumentsFolderW(documents, c_maxPath))
    {
        size_t length = CommonCore::tvWcslen(documents);
        // One trailing separator is dropped since one is added below: "D:\Docs\" becomes "D:\Docs"
        // before "\" and the game's folder name follow. A path that is a lone separator is kept as
        // it is.
        if (length > 1 && isSeparator(documents[length - 1]))
            documents[--length] = u'\0';
        m_documentsFolder = documents;
        m_gameFolder = documents;
        m_gameFolder += u"\\";
        m_gameFolder += c_gameFolderName;
        m_configurationFolder = m_gameFolder;
        m_savesFolder = m_gameFolder;
    }
    else
    {
        // Without a documents folder everything stays beside the program.
        m_documentsFolder = u".";
        m_gameFolder = u".";
        m_configurationFolder = u".\\Saves";
        m_savesFolder = u".\\Saves";
    }

    if (CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor)
    {
        // The ".." parts are resolved against the working folder: from "C:\Game\Tools\Bin" the
        // result is "C:\Game\Data\DataSource". If that fails, the folder stays unset.
        CommonCore::tvUniString source = m_workingFolder;
        source += c_dataSourceRelative;
        char16_t canonical[c_maxWorkingFolder] = {};
        if (Platform::plPathCanonicalizeW(canonical, c_maxWorkingFolder, source.c_str()))
            m_dataSourceFolder = canonical;
    }

    // The whole chain: unlike on Windows, the documents folder itself may
    // not exist yet. A failure is left to the first write there.
    m_userDataFolder = m_gameFolder;
    s_createFolderChain(getUserDataFolder());
}

void amaEnvironmentPC::registerFileSystems()
{
    PSSG::PKeptMemoryScope kept("the file layer keeps its registered driver and file systems until the process ends");
    uioUtilityFileIO& files = uioUtilityFileIO::getInstance();
    m_mediaDriver = new uioPriorityMediaDriver("HDD");
    // Without a driver both file systems stay null, and mountFolders then refuses every mount.
    if (m_mediaDriver == nullptr)
        return;
    files.registerMediaDriver(m_mediaDriver);
    CommonCore::tvUniString userRoot = m_userDataFolder;
    userRoot += u"\\";
    // Index 0 gets no root and serves the working folder; index 1 is rooted at the user data
    // folder, with a closing separator. Callers of getFileSystem rely on this order.
    m_fileSystems[0] = new uioFileSystem(m_mediaDriver, nullptr);
    m_fileSystems[1] = new uioFileSystem(m_mediaDriver, userRoot.c_str());
    for (uioFileSystemInterface* fileSystem : m_fileSystems)
    {
        if (fileSystem != nullptr)
            files.registerFileSystem(fileSystem);
    }
}

// ---- Region and store ----------------------------------------------------------------

int32_t amaEnvironmentPC::s_getStoreType(const char* regionCode)
{
    // The match is exact: "PIS" gives the Steam store, while "pis", an empty text or an unknown
    // code gives none.
    if (regionCode == nullptr)
        return AMA_STORE_NONE;
    if (std::strcmp(regionCode, "PIM") == 0)
        return AMA_STORE_OTHER;
    if (std::strcmp(regionCode, "PIS") == 0)
        return AMA_STORE_STEAM;
    return AMA_STORE_NONE;
}

bool amaEnvironmentPC::readRegionConfig(const CommonCore::tvXmlElement* root)
{
    const CommonCore::tvXmlElement* section = root != nullptr ? root->findChildElement("regionConfigPC") : nullptr;
    if (section == nullptr)
        return false;
    // Without a "region" element the region code and the store type keep their earlier values.
    if (const CommonCore::tvXmlElement* region = section->findChildElement("region"))
    {
        char code[c_maxAppIdText + 1] = {};
        // Any result but 0 means the text could not be read. The code is then emptied, which also
        // sets the store type to none.
        if (region->getText(code, uint32_t(sizeof(code))) != 0)
            code[0] = '\0';
        setRegionCode(code);
        m_storeType = s_getStoreType(code);
    }
    if (const CommonCore::tvXmlElement* appId = section->findChildElement("appId"))
    {
        char text[c_maxAppIdText + 1] = {};
        int32_t value = 0;
        // An "appId" whose text is not a number leaves the application id as it was; only a
        // missing element sets it to -1.
        if (appId->getText(text, uint32_t(sizeof(text))) == 0 && CommonCore::tvStringUtil::readInteger(text, value))
            m_applicationId = value;
    }
    else
    {
        m_applicationId = -1;
    }
    return true;
}

// The region configuration has to be applied before this call, since the store type picks the
// library and the application id is passed to the profile's start.
void amaEnvironmentPC::loadProfileAPI()
{
    if (m_profileLoaded)
        return;
    // Set before the attempt, so that a load that fails is not tried again by a later call.
    m_profileLoaded = true;
    const char* library = m_storeType == AMA_STORE_STEAM   ? c_steamProfileLibrary
                          : m_storeType == AMA_STORE_OTHER ? c_otherStoreProfileLibrary
                                                           : nullptr;
    if (library == nullptr)
    {
        // A product without a store needs no profile and counts as ready, so start-up goes on.
        // When a store is named, the early returns below do not set this flag.
        m_profileReady = true;
        return;
    }
    m_profileModule = appLoadPluginLibrary(library);
    if (m_profileModule == nullptr)
        return;
    auto create = reinterpret_cast<tviCreateProfileAPI>(appGetPluginSymbol(m_profileModule, c_createProfileAPIName));
    if (create == nullptr)
    {
        TV_LOG_MSG("%s has no %s: no store profile", library, c_createProfileAPIName);
        // The module handle is kept on this path too; the destructor releases it.
        return;
    }
    m_profile = create(tviGetMemoryInterface(), tviGetErrorInterface());
    if (m_profile == nullptr)
        return;
    // The engine keeps no memory statistics object yet, so the profile gets
    // none (setMemoryStatistics) once ready.
    m_profileReady = m_profile->start(m_applicationId);
    TV_LOG_MSG("Store profile from %s: %s", library, m_profileReady ? "ready" : "not started");
}

// ---- Language ------------------------------------------------------------------------------

const char* amaEnvironmentPC::s_languageCodeFromSystem(uint32_t primaryLanguage)
{
    for (const amaSystemLanguage& language : c_systemLanguages)
    {
        if (language.m_primary == primaryLanguage)
            return language.m_code;
    }
    return nullptr;
}

// The store's language comes first, and the user interface language of Windows is asked only when
// the store gives none. If neither is a language of the product, code stays empty.
void amaEnvironmentPC::selectLanguage(char* code, size_t size)
{
    if (code == nullptr || size == 0)
        return;
    code[0] = '\0';
    const char* chosen = nullptr;
    if (m_profile != nullptr && !m_languages.empty())
    {
        std::vector<const char*> names;
        names.reserve(m_languages.size());
        for (const amaLanguageEntry& entry : m_languages)
            names.push_back(entry.m_storeName);
        // The answer is a position in names, which has the order of m_languages: with the
        // product's table, 2 means "german" and so "ger". A negative or too large index counts as
        // no choice.
        const int32_t index = m_profile->findCurrentLanguage(names.data(), uint32_t(names.size()));
        if (index >= 0 && size_t(index) < m_languages.size())
            chosen = m_languages[size_t(index)].m_code;
    }
    if (chosen == nullptr)
    {
        // The mask strips the country: 0x0407 (German, Germany) & 0x1FF is 7, which gives "ger".
        // Japanese, 0x0411, gives 17, which is not in the table; the null then passes through
        // findLanguage and nothing is chosen.
        const char* system = s_languageCodeFromSystem(Platform::plGetUserDefaultUILanguage() & 0x1FF);
        if (const amaLanguageEntry* entry = findLanguage(system))
            chosen = entry->m_code;
    }
    if (chosen == nullptr)
        return;
    // One byte is kept for the terminator, so a code that does not fit is cut: "fra" needs a size
    // of 4.
    const size_t length = strnlen(chosen, size - 1);
    std::memcpy(code, chosen, length);
    code[length] = '\0';
}

// ---- Settings operations -------------------------------------------------------------------------

namespace
{
// Normal thread priority of uthAsyncOperation::startThread.
constexpr int32_t c_normalPriority = 1;

// The operation is also the result object the caller gets to follow the work. Null comes back when
// there was no operation to start.
uthAsyncResult* start(uthAsyncOperation* operation)
{
    if (operation != nullptr)
        uthAsyncOperation::startThread(operation, 0, c_normalPriority);
    return operation;
}
} // namespace

// Profile settings are written to and read from the saves folder, so this and
// startLoadProfileSettings must go on naming the same one.
uthAsyncResult* amaEnvironmentPC::startSaveProfileSettings(aprPlayerProfile* profile) const
{
    return start(new amaSaveProfileSettingsOperation(profile, getSavesFolder()));
}

uthAsyncResult* amaEnvironmentPC::startLoadProfileSettings(aprPlayerProfile* profile) const
{
    return start(new amaLoadProfileSettingsOperation(profile, getSavesFolder()));
}

// Graphics settings belong to the configuration folder and involve no player profile.
uthAsyncResult* amaEnvironmentPC::startSaveGraphicsSettings(int32_t width, int32_t height, int32_t monitor,
                                                            int32_t mode, int32_t textureQuality) const
{
    return start(
        new amaSaveGraphicsSettingsOperation(getConfigurationFolder(), width, height, monitor, mode, textureQuality));
}

// ---- Folders ---------------------------------------------------------------------------------

bool amaEnvironmentPC::s_createFolderChain(const char16_t* path)
{
    // Counting stops one past the limit, so a path that is too long is recognised and refused
    // without being read to its end.
    const size_t length = CommonCore::tvWcsnlen(path, c_maxPath + 1);
    if (path == nullptr || length == 0 || length > c_maxPath)
        return false;
    // The drive ("C:") or the root is never created; a leading dot or a
    // leading separator starts the first component at once.
    size_t start = length >= 2 && path[1] == u':' ? 2 : 0;
    while (start < length && isSeparator(path[start]))
        ++start;
    char16_t partial[c_maxPath + 1] = {};
    std::memcpy(partial, path, length * sizeof(char16_t));
    // The loop runs to length itself, so that the last component is created without a closing
    // separator. For "C:\Docs\Game" the start is 3; "C:\Docs" is created at i = 7 and the whole
    // path at i = 12.
    for (size_t i = start; i <= length; ++i)
    {
        if (i != length && !isSeparator(path[i]))
            continue;
        // A separator right after another one, or at the end of the path, closes no new component.
        // A path that is only a root, such as "C:\", creates nothing.
        if (i == start || isSeparator(path[i - 1]))
            continue;
        // The copy is cut at this separator for the call and mended afterwards, so that the next
        // round sees the longer path.
        partial[i] = u'\0';
        // One UTF-16 unit takes at most three bytes in UTF-8, so the longest accepted path fits.
        char folder[(c_maxPath + 1) * 3] = {};
        Platform::plUtf16ToUtf8(partial, folder, sizeof(folder));
        // A folder that exists already is the normal case for the upper levels. Any other error
        // ends the chain, and the folders created up to then remain.
        if (!Platform::plCreateDirectory(folder) && Platform::plGetLastFileError() != Platform::plErrorAlreadyExists)
            return false;
        if (i != length)
            partial[i] = path[i];
    }
    return true;
}
} // namespace Tarvel
