// amaEnvironment.h
// The engine's environment singleton: where the data and the user's files
// are (the two file systems), which region and store the product runs for
// (read from "regionconfig.xml"), the store's profile object and the
// languages the product offers. The platform's class derives from it and
// fills what only the platform knows (amaEnvironmentPC on PC). Created
// first of all by the application's constructor and destroyed by its
// destructor, on the main thread.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CommonCore
{
class tvXmlDocument;
class tvXmlElement;
} // namespace CommonCore

namespace Tarvel
{
class amaApplicationConfig;
class tviProfileAPI;
class uioFileSystemInterface;

// Store types of getStoreType.
enum amaEStoreType : int32_t
{
    AMA_STORE_NONE = -1,
    AMA_STORE_STEAM = 0, // region code "PIS"
    AMA_STORE_OTHER = 1, // region code "PIM"
};

// A language the product offers: the engine's code ("eng") and the name the
// store gives it ("english").
struct amaLanguageEntry
{
    const char* m_code;
    const char* m_storeName;
};

class TV_EXPORT amaEnvironment
{
public:
    static constexpr const char* c_regionConfigFile = "regionconfig.xml";
    static constexpr const char* c_regionConfigRoot = "regionConfigRoot";
    // Longest region code kept, without the terminator.
    static constexpr size_t c_maxRegionCode = 31;
    static constexpr size_t c_maxLanguageCode = 15;
    // Mount priorities: higher answers first.
    static constexpr uint32_t c_regionFolderPriority = 4000;
    static constexpr uint32_t c_dataFolderPriority = 3000;
    static constexpr uint32_t c_localFolderPriority = 5000;

    // The process's environment, or null.
    static inline amaEnvironment* s_instance = nullptr;

    amaEnvironment();
    virtual ~amaEnvironment();
    amaEnvironment(const amaEnvironment&) = delete;
    amaEnvironment& operator=(const amaEnvironment&) = delete;

    // Mounts the region's sources, reads "regionconfig.xml" through the path
    // resolver and hands its root element to readRegionConfig, then calls
    // onRegionConfigRead. False when the file or its "regionConfigRoot" root
    // is missing (nothing changes); a file that is there but does not parse
    // or lacks the root is reported (a warning), since the store it would
    // name then gets no profile library.
    bool loadRegionConfig();
    // The same for a document already read (not owned).
    bool applyRegionConfig(const CommonCore::tvXmlDocument* document);

    // ---- The platform's part ------------------------------------------------
    // The platform's section of the region configuration; false when absent.
    virtual bool readRegionConfig(const CommonCore::tvXmlElement* root);
    // Right after the region configuration was read.
    virtual void onRegionConfigRead() {}
    // Loads the store's profile library once the region is known.
    virtual void loadProfileAPI() {}
    // False while the store's profile cannot be used; start-up stops then.
    virtual bool isProfileReady() const { return true; }
    // The start-up language's engine code into code (size bytes, always
    // terminated); "" when none could be chosen.
    virtual void selectLanguage(char* code, size_t size);
    virtual const char* getPlatformName() const { return ""; }
    // Once a frame on the main thread.
    virtual void update() {}
    // After the start-up has completed.
    virtual void postStart() {}
    // Before the application's managers are destroyed.
    virtual void shutdown() {}

    // ---- Data sources ---------------------------------------------------------
    // Mounts the loose data folders of the working folder ("data",
    // "datawin32", "datapc", "datapchighres"; "dataeditor" and "temp" in the
    // editor) at priority 3000 and "datalocal" at 5000. Packs are not
    // supported: without a "data" folder nothing is mounted and the answer
    // is false.
    bool mountDataSources();
    // Mounts "loc\<text>\data" and "loc\<voice>\voices" of the current
    // languages when they exist. False unless both languages are set.
    bool mountLocalisation();
    bool isMounted() const { return m_mounted; }

    // ---- Languages ----------------------------------------------------------------
    // Engine codes ("eng"); "" until set. A code longer than 15 characters is
    // refused (false).
    bool setTextLanguage(const char* code);
    bool setVoiceLanguage(const char* code);
    const char* getTextLanguage() const { return m_textLanguage; }
    const char* getVoiceLanguage() const { return m_voiceLanguage; }
    // The voice language that goes with a text language: "eng" unless the
    // region names another.
    const char* getVoiceLanguageFor(const char* textCode) const;

    // ---- State ------------------------------------------------------------------
    // The application configuration (appconfig.txt and the command line).
    amaApplicationConfig& getApplicationConfig();
    // 0: the working folder's files, 1: the user's files; null before the
    // platform made them (not owned: the file layer owns them).
    uioFileSystemInterface* getFileSystem(uint32_t index) const { return index < 2 ? m_fileSystems[index] : nullptr; }
    bool isDebuggerPresent() const { return m_debuggerPresent; }
    // Editor sessions that never pick meshes (batch tools) leave the
    // databases they load without triangle trees.
    bool skipsEditorIntersectionTrees() const { return m_skipEditorIntersectionTrees; }
    void setSkipEditorIntersectionTrees(bool skip) { m_skipEditorIntersectionTrees = skip; }
    const char* getRegionCode() const { return m_regionCode; }
    // The publisher whose logo the splash shows ("pellard": none); empty
    // unless the region's configuration names one.
    const char* getPublisherVideoText() const { return m_publisherVideoText; }
    void setPublisherVideoText(const char* text);
    tviProfileAPI* getProfile() const { return m_profile; }
    int32_t getStoreType() const { return m_storeType; }
    const std::vector<amaLanguageEntry>& getLanguages() const { return m_languages; }
    // The entry whose engine code is code, or null.
    const amaLanguageEntry* findLanguage(const char* code) const;

protected:
    void setRegionCode(const char* code);
    // Mounts a loose-folder source over the working folder's file system
    // with the folders that exist; false (nothing mounted) when none does.
    bool mountFolders(const char* label, uint32_t priority, const char* const* folders, size_t count);

    uioFileSystemInterface* m_fileSystems[2] = {};
    bool m_debuggerPresent = false;
    bool m_skipEditorIntersectionTrees = false;
    char m_regionCode[c_maxRegionCode + 1] = {};
    char m_publisherVideoText[c_maxRegionCode + 1] = {};
    tviProfileAPI* m_profile = nullptr;
    int32_t m_storeType = AMA_STORE_NONE;
    std::vector<amaLanguageEntry> m_languages;
    bool m_mounted = false;
    // Priority of the next loose-folder source of a language.
    uint32_t m_nextFolderPriority = c_dataFolderPriority;
    char m_textLanguage[c_maxLanguageCode + 1] = {};
    char m_voiceLanguage[c_maxLanguageCode + 1] = {};
};
} // namespace Tarvel
