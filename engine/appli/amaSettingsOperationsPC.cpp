// amaSettingsOperationsPC.cpp
#include "engine/appli/amaSettingsOperationsPC.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "engine/appli/FWGraphicConfig.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/appli/aprPlayerProfile.h"
#include "platform/win32/plFile.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// Moves the player's profile and the display choices between memory and disk, as operations whose
// run() answers 0 or 1. The constructors copy the folder text and the values, and the profile
// operations also hold a reference, so run() needs nothing from the caller. Saving copies the
// profile's bytes under its lock and then writes the copy; loading reads the whole file into a
// buffer and hands it to the profile. The graphics operation rewrites an existing configuration
// record.
constexpr const char* c_copySource = "Appli\\AppliProfiles\\aprSaveManagerHelperPC";
} // namespace

// ---- The profile operations ---------------------------------------------------------------

amaProfileSettingsOperation::amaProfileSettingsOperation(const char* name, aprPlayerProfile* profile,
                                                         const char16_t* savesFolder)
    : uthAsyncOperation(name), m_profile(profile), m_savesFolder(savesFolder != nullptr ? savesFolder : u"")
{
    // Keeps the profile alive until the destructor's release, even if the caller drops its own
    // reference while the operation is still running.
    if (m_profile != nullptr)
        m_profile->addReference();
}

amaProfileSettingsOperation::~amaProfileSettingsOperation()
{
    if (m_profile != nullptr)
        m_profile->release();
}

std::u16string amaProfileSettingsOperation::profilePath() const { return m_savesFolder + u"\\" + c_profileFileName; }

int32_t amaSaveProfileSettingsOperation::run()
{
    if (m_profile == nullptr)
        return 1;
    // A copy taken under the lock: the profile may change while we write.
    m_profile->getLock().lock();
    uint32_t size = 0;
    // The bytes belong to the profile, so the pointer is used only while the lock is held. An
    // empty profile leaves size 0 and copy null.
    const uint8_t* data = m_profile->getSerializedData(&size);
    void* copy = size != 0 ? CommonCore::memoryAlloc(size, __FILE__, __LINE__, c_copySource) : nullptr;
    if (copy != nullptr)
        std::memcpy(copy, data, size);
    // Unlocked before any disk work, so a slow write does not hold up other users of the profile.
    m_profile->getLock().unlock();

    // A folder that cannot be made shows as a file that cannot be written,
    // which the writer reports with the file's path.
    (void)amaEnvironmentPC::s_createFolderChain(m_savesFolder.c_str());
    const bool saved = CommonCore::tvAtomicFile::s_writeFile(profilePath().c_str(), copy, size);
    CommonCore::memoryFree(copy, __FILE__, __LINE__);
    return saved ? 0 : 1;
}

int32_t amaLoadProfileSettingsOperation::run()
{
    if (m_profile == nullptr)
        return 1;
    Platform::plFileHandle file = Platform::plCreateFileW(profilePath().c_str(), Platform::plFileAccessRead, 0,
                                                          Platform::plFileCreation::OpenExisting, 0);
    // A file that cannot be opened leaves the profile as it was; the failures further down replace
    // its data with nothing.
    if (file == nullptr)
        return 1;
    uint64_t size = 0;
    uint8_t* data = nullptr;
    uint32_t read = 0;
    // An oversized file is treated as unreadable rather than allocated.
    bool whole = Platform::plGetFileSize(file, &size) && size != 0 && size <= c_maxProfileBytes;
    if (whole)
    {
        data = static_cast<uint8_t*>(CommonCore::memoryAlloc(size, __FILE__, __LINE__, c_copySource));
        // A short read counts as failure: 60 bytes read of a 100-byte file make whole false, so
        // the partial data never reaches the profile.
        whole = data != nullptr && Platform::plReadFile(file, data, uint32_t(size), &read) && read == size;
    }
    Platform::plCloseFile(file);
    if (whole)
        m_profile->setSerializedData(data, uint32_t(size));
    else
        m_profile->setSerializedData(nullptr, 0);
    // Freed only after the profile has been given the bytes.
    CommonCore::memoryFree(data, __FILE__, __LINE__);
    return whole ? 0 : 1;
}

// ---- Saving the graphics settings ------------------------------------------------------------

amaSaveGraphicsSettingsOperation::amaSaveGraphicsSettingsOperation(const char16_t* configurationFolder, int32_t width,
                                                                   int32_t height, int32_t monitor, int32_t mode,
                                                                   int32_t textureQuality)
    : uthAsyncOperation("SaveGraphicsSettingsOperation"),
      m_configurationFolder(configurationFolder != nullptr ? configurationFolder : u""), m_width(width),
      m_height(height), m_monitor(monitor), m_mode(mode), m_textureQuality(textureQuality)
{
}

int32_t amaSaveGraphicsSettingsOperation::run()
{
    // The editor keeps its own window: its choices are not the player's.
    if (CommonCore::getApplicationType() != CommonCore::tvApplicationType_Game)
        return 0;
    FWGraphicConfig record;
    // The stored record is read first so that the fields not set below keep their values. When it
    // cannot be read, nothing is written and the answer is still 0.
    if (!readGraphicConfig(record, m_configurationFolder.c_str()))
        return 0;
    record.m_width = m_width;
    record.m_height = m_height;
    record.m_monitor = m_monitor;
    // The record holds a windowed value rather than the display mode, so the mode is converted
    // first.
    record.m_windowed = FWWindowedFromDisplayMode(m_mode);
    record.m_textureQuality = m_textureQuality;
    // A failed write is reported by the writer; the operation's answer stays 0.
    (void)writeGraphicConfig(record, m_configurationFolder.c_str());
    return 0;
}
} // namespace Tarvel
