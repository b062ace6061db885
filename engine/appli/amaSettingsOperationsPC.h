// amaSettingsOperationsPC.h
// The PC's three settings operations, each run on a thread of its own at
// normal priority: saving and loading the player profile's settings block
// as "default.profile64" in the saves folder, and saving the graphics
// settings into graphicconfig.txt. The folders are taken when the operation
// is made, so the thread never reaches the environment. Each reports only
// through its result: 0 done, 1 failed.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utilitythreading/uthAsyncOperation.h"

#include <cstdint>
#include <string>

namespace Tarvel
{
class aprPlayerProfile;

// The profile file's name in the saves folder.
inline constexpr const char16_t* c_profileFileName = u"default.profile64";

// What the two profile operations share: a counted reference to the
// profile, held until the operation is destroyed, and the saves folder.
class TV_EXPORT amaProfileSettingsOperation : public uthAsyncOperation
{
public:
    ~amaProfileSettingsOperation() override;

protected:
    amaProfileSettingsOperation(const char* name, aprPlayerProfile* profile, const char16_t* savesFolder);
    // "<saves folder>\default.profile64".
    std::u16string profilePath() const;

    aprPlayerProfile* m_profile;
    std::u16string m_savesFolder;
};

// Writes a copy of the profile's settings block, taken under its lock, to
// the profile file, creating the saves folder when missing.
class TV_EXPORT amaSaveProfileSettingsOperation : public amaProfileSettingsOperation
{
public:
    amaSaveProfileSettingsOperation(aprPlayerProfile* profile, const char16_t* savesFolder)
        : amaProfileSettingsOperation("SaveProfileSettingsOperation", profile, savesFolder)
    {
    }
    int32_t run() override;
};

// Reads the profile file whole and hands its bytes to the profile. A missing
// file leaves the profile untouched; an empty, short or unreadable one hands
// it nothing. 1 in all three cases.
class TV_EXPORT amaLoadProfileSettingsOperation : public amaProfileSettingsOperation
{
public:
    // Largest profile file that is read: a settings block is kilobytes.
    static constexpr uint64_t c_maxProfileBytes = 64u << 20;

    amaLoadProfileSettingsOperation(aprPlayerProfile* profile, const char16_t* savesFolder)
        : amaProfileSettingsOperation("LoadProfileSettingsOperation", profile, savesFolder)
    {
    }
    int32_t run() override;
};

// In the standalone game only: when graphicconfig.txt of the configuration
// folder reads, sets resolution, monitor, display mode and texture quality
// in it and writes it back. Always 0.
class TV_EXPORT amaSaveGraphicsSettingsOperation : public uthAsyncOperation
{
public:
    amaSaveGraphicsSettingsOperation(const char16_t* configurationFolder, int32_t width, int32_t height,
                                     int32_t monitor, int32_t mode, int32_t textureQuality);
    int32_t run() override;

private:
    std::u16string m_configurationFolder;
    int32_t m_width;
    int32_t m_height;
    int32_t m_monitor;
    int32_t m_mode;
    int32_t m_textureQuality;
};
} // namespace Tarvel
