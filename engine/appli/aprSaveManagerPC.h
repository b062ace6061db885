// aprSaveManagerPC.h
// The PC's save manager: save games are ".zsav" files in the environment's
// saves folder, reached through the storage object aprSaveManagerHelperPC,
// and the profile and graphics settings go through the environment's three
// settings operations. Save names follow the kind: "save_DD-MM-YYYY_HH-MM-SS"
// for a new numbered save (with "_2", "_3"... when a save of that second is
// already there), "autosave1" to "autosave3" and "quicksave". A save is
// written to a temporary file beside it and renamed over it once complete,
// so a failed write leaves the previous save as it was.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvUniString.h"
#include "engine/appli/aprProfileManager.h"
#include "engine/appli/aprSavedGame.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{
struct plSystemTime;
}

namespace Tarvel
{
// The local time a numbered save's name is made from.
struct aprSaveTime
{
    uint32_t year, month, day, hour, minute, second;
};

// A listed save of the PC: its file name without folder and extension.
class TV_EXPORT aprSavedGamePC : public aprSavedGame
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CommonCore::tvUniString m_name;
};

class TV_EXPORT aprSaveManagerHelperPC : public aprSaveManagerHelper
{
public:
    // Room of a save path in UTF-16 units, terminator included.
    static constexpr uint32_t c_pathSize = 260;
    // Largest save file read whole: larger ones count as unreadable.
    static constexpr uint64_t c_maxSaveBytes = 512ull << 20;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    int32_t writeSaveFile(aprPlayerProfile* profile, const CommonCore::tvMemoryStream& data,
                          const aprSavedGame& game) override;
    int32_t readSaveFile(aprPlayerProfile* profile, CommonCore::tvMemoryStream& data, const aprSavedGame& game,
                         uint32_t byteCount) override;
    aprSavedGame* createSavedGame(uint32_t kind) override;
    int32_t deleteSaveFile(const aprSavedGame& game) override;
    int32_t enumerateSaveFiles(aprPlayerProfile* profile, std::vector<aprSavedGame*>& games) override;

    // "<saves folder>\<name>.zsav" into out (c_pathSize units), creating the
    // folders when asked. False without a PC environment or a name, when a
    // folder cannot be made, or when the path does not fit.
    static bool s_buildSavePath(const char16_t* name, char16_t* out, bool createFolders);
    // The base name of a save kind for a local time; "" for another kind.
    static CommonCore::tvUniString s_makeSaveName(uint32_t kind, const aprSaveTime& time);

    // Where new saves take their local time: the platform's clock unless a
    // test puts a fixed clock in (null puts the platform's back).
    using LocalTimeSource = void (*)(Platform::plSystemTime* time);
    static void s_setLocalTimeSource(LocalTimeSource source);

private:
    static LocalTimeSource s_localTime;
};

class TV_EXPORT aprSaveManagerPC : public aprSaveManager
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Makes the manager the process's (aprSaveManager::s_instance).
    static aprSaveManagerPC* s_create();

    aprSaveManagerPC();

    // Saves are always kept on the PC.
    bool hasStorage() const { return true; }

    uthAsyncResult* startSaveProfileSettings(aprPlayerProfile* profile) override;
    uthAsyncResult* startLoadProfileSettings(aprPlayerProfile* profile) override;
    uthAsyncResult* startSaveGraphicsSettings(int32_t width, int32_t height, int32_t monitor, int32_t mode,
                                              int32_t textureQuality) override;

    // For the editor: the position of the listed save of that name, or -1
    // (always -1 outside the editor).
    int32_t getSavedGameID(const char16_t* name) const;
};
} // namespace Tarvel
