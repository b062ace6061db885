// aprSaveManagerPC.cpp
#include "engine/appli/aprSaveManagerPC.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvMemoryStream.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plSystem.h"

#include <cstring>
#include <string>

namespace Tarvel
{
namespace
{
// Stores save games as files in the saves folder of the PC environment and passes the settings
// operations on to that environment. A save gets its name in createSavedGame; writing, reading and
// deleting turn that name into a path through s_buildSavePath and fail when there is none. Listing
// goes the other way: it finds the files by pattern, takes each name from the file name and reads
// just the header through readSaveFile. The file operations report 0 for success and 1 for
// failure. The one state the helper's functions share is the static clock that names are made
// from.
constexpr const char* c_allocationSource = "Appli\\AppliProfiles\\aprSaveManagerPC";
constexpr const char16_t* c_extension = u".zsav";
// Bytes read from each file when the saves are listed.
constexpr uint32_t c_headerBytes = uint32_t(aprSaveHeader::c_size);
// A whole save is read in chunks of this size.
constexpr uint32_t c_readChunk = 1u << 20;
// A numbered save name taken this many times in one second gives up.
constexpr uint32_t c_maxNameSuffix = 1000;

const char16_t* savesFolder()
{
    // The cast of a null instance gives null as well, so a missing environment and one of another
    // kind both end in a null folder.
    const auto* environment = dynamic_cast<const amaEnvironmentPC*>(amaEnvironment::s_instance);
    return environment != nullptr ? environment->getSavesFolder() : nullptr;
}

std::string narrowPath(const char16_t* path)
{
    // One UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for its two
    // units), so three per unit plus the terminator is enough room. The string is then cut to the
    // count the conversion returns.
    std::string narrow(CommonCore::tvWcslen(path) * 3 + 1, '\0');
    narrow.resize(Platform::plUtf16ToUtf8(path, narrow.data(), narrow.size()));
    return narrow;
}

// Null for a game that is not a PC save or has an empty name. s_buildSavePath refuses a null name,
// so callers pass the result on unchecked.
const char16_t* nameOf(const aprSavedGame& game)
{
    const auto* pc = dynamic_cast<const aprSavedGamePC*>(&game);
    return pc != nullptr && !pc->m_name.isEmpty() ? pc->m_name.c_str() : nullptr;
}

bool fileExists(const char16_t* name)
{
    // A name that yields no path counts as not taken. The attributes are read whatever the entry
    // is, so a folder of that name counts as taken too.
    char16_t path[aprSaveManagerHelperPC::c_pathSize];
    return aprSaveManagerHelperPC::s_buildSavePath(name, path, false) &&
           Platform::plGetFileAttributes(narrowPath(path).c_str()) != Platform::plInvalidFileAttributes;
}
} // namespace

// ---- Allocation on the engine heap ----------------------------------------------------

void* aprSavedGamePC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_allocationSource); }
void aprSavedGamePC::operator delete(void* block) noexcept { TV_FREE(block); }
void* aprSaveManagerHelperPC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_allocationSource); }
void aprSaveManagerHelperPC::operator delete(void* block) noexcept { TV_FREE(block); }
void* aprSaveManagerPC::operator new(size_t size) noexcept { return TV_ALLOC(size, c_allocationSource); }
void aprSaveManagerPC::operator delete(void* block) noexcept { TV_FREE(block); }

// ---- Paths and names ------------------------------------------------------------------------

bool aprSaveManagerHelperPC::s_buildSavePath(const char16_t* name, char16_t* out, bool createFolders)
{
    const char16_t* folder = savesFolder();
    // A save without a name has no file: writing one under a made-up name
    // would let every such save overwrite the last.
    if (folder == nullptr || out == nullptr || name == nullptr || name[0] == 0)
        return false;
    if (createFolders && !amaEnvironmentPC::s_createFolderChain(folder))
        return false;
    // The separator is added only when the folder does not end in one, so "C:\Saves" and
    // "C:\Saves\" give the same path.
    std::u16string path(folder);
    if (path.empty() || (path.back() != u'\\' && path.back() != u'/'))
        path += u'\\';
    path += name;
    path += c_extension;
    // The added 1 is the terminator. With a folder of 200 units and no closing separator, 200 + 1
    // + name + 5 + 1 must stay within 260, which leaves 53 units for the name. A longer path is
    // refused, never cut, as a cut one could name another file.
    if (path.size() + 1 > c_pathSize)
        return false;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return true;
}

CommonCore::tvUniString aprSaveManagerHelperPC::s_makeSaveName(uint32_t kind, const aprSaveTime& time)
{
    switch (kind)
    {
    case APR_SAVE_NUMBERED:
    {
        // The clock text "hh:mm:ss on dd/mm/yyyy", its date part first, the
        // separators made file-name safe.
        char clock[64];
        // The cuts below count on two digits for hour, minute and second: the time then fills
        // positions 0 to 7 and the date starts at 12. "09:05:07 on 03/11/2024" becomes
        // "save_03-11-2024_09-05-07".
        CommonCore::tvSnprintf(clock, sizeof(clock), "%02d:%02d:%02d on %02d/%02d/%02d", int(time.hour),
                               int(time.minute), int(time.second), int(time.day), int(time.month), int(time.year));
        const std::string text(clock);
        std::string name = "save_" + text.substr(12) + "_" + text.substr(0, 8);
        for (char& c : name)
            if (c == ':' || c == '/')
                c = '-';
        char16_t wide[64];
        Platform::plUtf8ToUtf16(name.c_str(), wide, 64);
        return CommonCore::tvUniString(wide);
    }
    // These kinds have one fixed name each, so a new save of the kind replaces the file of the
    // last one.
    case APR_SAVE_AUTO1:
        return CommonCore::tvUniString(u"autosave1");
    case APR_SAVE_AUTO2:
        return CommonCore::tvUniString(u"autosave2");
    case APR_SAVE_AUTO3:
        return CommonCore::tvUniString(u"autosave3");
    case APR_SAVE_QUICK:
        return CommonCore::tvUniString(u"quicksave");
    // An unknown kind gets an empty name, which s_buildSavePath later refuses, so such a game can
    // be created but not written.
    default:
        return CommonCore::tvUniString();
    }
}

// ---- Storage ------------------------------------------------------------------------------

aprSaveManagerHelperPC::LocalTimeSource aprSaveManagerHelperPC::s_localTime = &Platform::plGetLocalTime;

void aprSaveManagerHelperPC::s_setLocalTimeSource(LocalTimeSource source)
{
    s_localTime = source != nullptr ? source : &Platform::plGetLocalTime;
}

aprSavedGame* aprSaveManagerHelperPC::createSavedGame(uint32_t kind)
{
    auto* game = new aprSavedGamePC();
    // The class's operator new is noexcept and may return null, in which case no constructor has
    // run; the test is therefore needed.
    if (game == nullptr)
        return nullptr;
    game->m_kind = kind;
    Platform::plSystemTime now{};
    s_localTime(&now);
    game->m_name = s_makeSaveName(kind, {now.year, now.month, now.day, now.hour, now.minute, now.second});
    // Only numbered saves look for a free name; the fixed names are meant to be written over.
    if (kind == APR_SAVE_NUMBERED && !game->m_name.isEmpty() && fileExists(game->m_name.c_str()))
    {
        // A second numbered save within the same second must not replace
        // the first: the next free "_N" suffix.
        const std::u16string base(game->m_name.c_str());
        // Counting starts at 2 because the name without a suffix is the first save. If "save_X"
        // and "save_X_2" exist, the loop stops at "save_X_3".
        for (uint32_t suffix = 2; suffix <= c_maxNameSuffix; ++suffix)
        {
            char number[16];
            CommonCore::tvSnprintf(number, sizeof(number), "_%u", suffix);
            std::u16string candidate = base;
            // The suffix holds only an underscore and digits, so each char widens to the same
            // UTF-16 unit.
            for (const char* p = number; *p != 0; ++p)
                candidate += char16_t(*p);
            if (!fileExists(candidate.c_str()))
            {
                game->m_name = candidate.c_str();
                break;
            }
        }
    }
    return game;
}

// The profile plays no part in where the save goes. The saves folder is created here when needed,
// as the path is built with createFolders set.
int32_t aprSaveManagerHelperPC::writeSaveFile(aprPlayerProfile*, const CommonCore::tvMemoryStream& data,
                                              const aprSavedGame& game)
{
    char16_t path[c_pathSize];
    if (!s_buildSavePath(nameOf(game), path, true))
        return 1;
    // A temporary file beside the save ("<name>.zsav.tmp", which the listing
    // does not match) renamed over it once complete: a failed write keeps
    // the previous save.
    return CommonCore::tvAtomicFile::s_writeFile(path, data.getBuffer(), data.getDataSize()) ? 0 : 1;
}

// A byteCount of 0 reads the whole file, up to c_maxSaveBytes; any other count must be there in
// full, so a shorter file fails. The stream's earlier content is dropped once the file is open and
// its size accepted.
int32_t aprSaveManagerHelperPC::readSaveFile(aprPlayerProfile*, CommonCore::tvMemoryStream& data,
                                             const aprSavedGame& game, uint32_t byteCount)
{
    char16_t path[c_pathSize];
    if (!s_buildSavePath(nameOf(game), path, false))
        return 1;
    Platform::plFileHandle file =
        Platform::plCreateFileW(path, Platform::plFileAccessRead, 0, Platform::plFileCreation::OpenExisting, 0);
    if (file == nullptr)
        return 1;
    uint64_t count = byteCount;
    if (count == 0)
    {
        // Starting from 0 keeps a failed size query that leaves the value alone from being logged
        // as a file that is too large.
        uint64_t size = 0;
        if (!Platform::plGetFileSize(file, &size) || size == 0 || size > c_maxSaveBytes)
        {
            if (size > c_maxSaveBytes)
                TV_ERROR_MSG("Save file '%s' is too large to read (%llu bytes)", narrowPath(path).c_str(),
                             static_cast<unsigned long long>(size));
            Platform::plCloseFile(file);
            return 1;
        }
        count = size;
    }
    data.freeBuffer();
    // Room for the whole file and the byte the stream keeps free behind it.
    data.resize(uint32_t(count + 1));
    bool whole = true;
    uint64_t done = 0;
    uint8_t* chunk = static_cast<uint8_t*>(TV_ALLOC(c_readChunk, c_allocationSource));
    while (whole && done < count)
    {
        // The last chunk is just the remainder: a file of 2.5 MB is read as 1 MB, 1 MB and 0.5 MB.
        // Fewer bytes than asked for end the loop as a failure, so a read that returns nothing
        // cannot repeat forever.
        const uint32_t want = uint32_t(count - done < c_readChunk ? count - done : c_readChunk);
        uint32_t read = 0;
        whole = Platform::plReadFile(file, chunk, want, &read) && read == want && data.write(chunk, read);
        done += read;
    }
    TV_FREE(chunk);
    Platform::plCloseFile(file);
    // After a failure here the stream may hold part of the file, so callers must go by the result.
    // On success it is rewound for reading from the start.
    if (!whole)
        return 1;
    (void)data.seek(0);
    return 0;
}

int32_t aprSaveManagerHelperPC::deleteSaveFile(const aprSavedGame& game)
{
    char16_t path[c_pathSize];
    if (!s_buildSavePath(nameOf(game), path, false))
        return 1;
    return Platform::plDeleteFile(narrowPath(path).c_str()) ? 0 : 1;
}

// Adds to games without clearing it and leaves the new objects to the caller. The result is 0 even
// without a folder or a match, so an empty list is no sign of an error.
int32_t aprSaveManagerHelperPC::enumerateSaveFiles(aprPlayerProfile* profile, std::vector<aprSavedGame*>& games)
{
    const char16_t* folder = savesFolder();
    if (folder == nullptr)
        return 0;
    std::u16string pattern(folder);
    if (pattern.empty() || (pattern.back() != u'\\' && pattern.back() != u'/'))
        pattern += u'\\';
    pattern += u"*";
    pattern += c_extension;
    Platform::plFindData found{};
    Platform::plFindHandle find = Platform::plFindFirstFile(narrowPath(pattern.c_str()).c_str(), &found);
    if (find == nullptr)
        return 0;
    do
    {
        // In a do-while, continue goes to the condition, so a skipped entry still moves on to the
        // next file.
        if ((found.attributes & Platform::plFileAttributeDirectory) != 0)
            continue;
        char16_t name[c_pathSize];
        Platform::plUtf8ToUtf16(found.name, name, c_pathSize);
        const size_t length = CommonCore::tvWcslen(name);
        const size_t extension = CommonCore::tvWcslen(c_extension);
        // A file called just ".zsav" would leave an empty name, for which no path can be built.
        if (length <= extension)
            continue;
        // Ends the name where the extension begins: "quicksave.zsav" has 14 units, so the
        // terminator goes to position 9.
        name[length - extension] = 0;
        auto* game = new aprSavedGamePC();
        if (game == nullptr)
            continue;
        game->m_name = name;
        CommonCore::tvMemoryStream header;
        aprSaveHeader decoded;
        // A file too short for a header, or one that cannot be opened, is left out. One whose
        // header reads in full but does not decode is still listed, with valid passed on as false.
        if (readSaveFile(profile, header, *game, c_headerBytes) == 0)
        {
            const bool valid = decoded.read(header.getBuffer(), header.getDataSize());
            game->setFromHeader(decoded, valid);
            games.push_back(game);
        }
        else
        {
            delete game;
        }
        header.freeBuffer();
    } while (Platform::plFindNextFile(find, &found));
    Platform::plFindClose(find);
    return 0;
}

// ---- Manager ------------------------------------------------------------------------------

aprSaveManagerPC* aprSaveManagerPC::s_create()
{
    auto* manager = new aprSaveManagerPC();
    s_instance = manager;
    return manager;
}

aprSaveManagerPC::aprSaveManagerPC() { m_helper = new aprSaveManagerHelperPC(); }

// Null when there is no PC environment, so a caller must test the result before waiting on it. The
// other two settings operations answer in the same way.
uthAsyncResult* aprSaveManagerPC::startSaveProfileSettings(aprPlayerProfile* profile)
{
    const auto* environment = dynamic_cast<const amaEnvironmentPC*>(amaEnvironment::s_instance);
    return environment != nullptr ? environment->startSaveProfileSettings(profile) : nullptr;
}

uthAsyncResult* aprSaveManagerPC::startLoadProfileSettings(aprPlayerProfile* profile)
{
    const auto* environment = dynamic_cast<const amaEnvironmentPC*>(amaEnvironment::s_instance);
    return environment != nullptr ? environment->startLoadProfileSettings(profile) : nullptr;
}

uthAsyncResult* aprSaveManagerPC::startSaveGraphicsSettings(int32_t width, int32_t height, int32_t monitor,
                                                            int32_t mode, int32_t textureQuality)
{
    const auto* environment = dynamic_cast<const amaEnvironmentPC*>(amaEnvironment::s_instance);
    return environment != nullptr ? environment->startSaveGraphicsSettings(width, height, monitor, mode, textureQuality)
                                  : nullptr;
}

int32_t aprSaveManagerPC::getSavedGameID(const char16_t* name) const
{
    if (CommonCore::getApplicationType() != CommonCore::tvApplicationType_Editor)
        return -1;
    // Entries that are not PC saves are passed over but still counted, so the result is an index
    // into m_savedGames itself and holds only while that list stays unchanged.
    for (size_t index = 0; index < m_savedGames.size(); ++index)
    {
        const auto* game = dynamic_cast<const aprSavedGamePC*>(m_savedGames[index]);
        if (game == nullptr)
            continue;
        // The pointer test settles the case where the caller passes the listed game's own string;
        // otherwise the text must match exactly as tvWcscmp compares it.
        if (game->m_name.c_str() == name || CommonCore::tvWcscmp(game->m_name.c_str(), name) == 0)
            return int32_t(index);
    }
    return -1;
}
} // namespace Tarvel
