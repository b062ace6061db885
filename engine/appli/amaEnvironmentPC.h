// amaEnvironmentPC.h
// The PC environment: the folders the engine uses on a PC (working folder,
// the user's documents and the game's folder in them, configuration and
// saves folders, the editor's data sources), the file systems over the
// working folder and the user's folder, the PC section of the region
// configuration (store code and store application identifier), and the
// store-profile library with its profile object, which also helps choose the
// start-up language. The profile library is loaded by absolute path next to
// the engine and stays mapped; its object is shut down and closed when the
// environment is destroyed. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvUniString.h"
#include "engine/appli/amaEnvironment.h"

#include <cstdint>

namespace Tarvel
{
class aprPlayerProfile;
class uioMediaDriver;
class uthAsyncResult;

class TV_EXPORT amaEnvironmentPC : public amaEnvironment
{
public:
    // The product's folder in the user's documents.
    static constexpr const char16_t* c_gameFolderName = u"Quenmoor";
    // Longest path the folder rules handle, in UTF-16 units.
    static constexpr uint32_t c_maxPath = 260;
    // Room of the working folder, in UTF-16 units.
    static constexpr uint32_t c_maxWorkingFolder = 512;
    // Longest application identifier text that is read.
    static constexpr uint32_t c_maxAppIdText = 255;
    // The store-profile libraries by store type.
    static constexpr const char* c_steamProfileLibrary = "SteamProfile.dll";
    static constexpr const char* c_otherStoreProfileLibrary = "StoreProfile.dll";

    // Makes the environment the process's (amaEnvironment::s_instance): the
    // folders, the "HDD" media driver and the two file systems, registered
    // with the file layer. Null when memory runs out.
    static amaEnvironmentPC* s_create();
    // Destroys the process's environment when it is a PC one.
    static void s_destroy();

    // "PIM" gives 1, "PIS" gives 0, anything else (or null) -1; exact match.
    static int32_t s_getStoreType(const char* regionCode);
    // The engine language code of a Windows primary language number ("eng"
    // for 9), or null when the product has no such language.
    static const char* s_languageCodeFromSystem(uint32_t primaryLanguage);
    // Creates every missing folder of path, one component at a time, from
    // its drive or root. False when one cannot be created (an existing one
    // is fine) or the path is longer than c_maxPath.
    static bool s_createFolderChain(const char16_t* path);

    ~amaEnvironmentPC() override;

    // ---- amaEnvironment -------------------------------------------------------------
    // The "regionConfigPC" child: "region" sets the region code and store
    // type, "appId" the store application identifier (-1 without one; a
    // text with a point or comma leaves it unchanged). False, nothing
    // changed, without "regionConfigPC".
    bool readRegionConfig(const CommonCore::tvXmlElement* root) override;
    // Once: the store type's library, its profile object and the profile's
    // start, whose answer is the ready flag. Without a store the profile is
    // ready at once; a missing library or object leaves it not ready.
    void loadProfileAPI() override;
    bool isProfileReady() const override { return m_profileReady; }
    // The store's language when it names one of the product's, else the
    // user interface's language when the product has it, else "".
    void selectLanguage(char* code, size_t size) override;
    const char* getPlatformName() const override { return "PC"; }

    // ---- Folders (UTF-16, terminated; "" when unknown) ------------------------------
    const char16_t* getWorkingFolder() const { return textOf(m_workingFolder); }
    const char16_t* getUserDataFolder() const { return textOf(m_userDataFolder); }
    const char16_t* getDocumentsFolder() const { return textOf(m_documentsFolder); }
    const char16_t* getGameFolder() const { return textOf(m_gameFolder); }
    const char16_t* getConfigurationFolder() const { return textOf(m_configurationFolder); }
    const char16_t* getSavesFolder() const { return textOf(m_savesFolder); }
    const char16_t* getDataSourceFolder() const { return textOf(m_dataSourceFolder); }

    // ---- Settings operations ----------------------------------------------------
    // Each starts its operation on a thread of its own and answers it; the
    // caller owns one reference (wait or poll, then release). Null only when
    // memory runs out.
    uthAsyncResult* startSaveProfileSettings(aprPlayerProfile* profile) const;
    uthAsyncResult* startLoadProfileSettings(aprPlayerProfile* profile) const;
    uthAsyncResult* startSaveGraphicsSettings(int32_t width, int32_t height, int32_t monitor, int32_t mode,
                                              int32_t textureQuality) const;

    int32_t getApplicationId() const { return m_applicationId; }
    void* getProfileModule() const { return m_profileModule; }

protected:
    amaEnvironmentPC();

private:
    static const char16_t* textOf(const CommonCore::tvUniString& text);
    void setUpFolders();
    void registerFileSystems();

    // Registered with (and owned by) the file layer.
    uioMediaDriver* m_mediaDriver = nullptr;
    CommonCore::tvUniString m_workingFolder;
    CommonCore::tvUniString m_userDataFolder;
    CommonCore::tvUniString m_documentsFolder;
    CommonCore::tvUniString m_gameFolder;
    CommonCore::tvUniString m_configurationFolder;
    CommonCore::tvUniString m_savesFolder;
    CommonCore::tvUniString m_dataSourceFolder;
    bool m_profileReady = false;
    bool m_profileLoaded = false;
    void* m_profileModule = nullptr;
    int32_t m_applicationId = -1;
};
} // namespace Tarvel
