// FWGraphicConfig.cpp
#include "engine/appli/FWGraphicConfig.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvCrt.h"
#include "engine/appli/FWApplication.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "platform/win32/plFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{
// Only the start of the file is read: the file is a dozen short lines, and
// anything past this is not ours.
constexpr uint32_t c_maxConfigBytes = 16384;
// Room of the full path, in UTF-16 units.
constexpr size_t c_maxPathUnits = 512;
// Room of one presets line, terminator included; a longer line goes on as
// the next one.
constexpr size_t c_presetLineSize = 512;
// Longest preset word that is read; longer words match nothing.
constexpr size_t c_maxPresetWord = 9;
// Bound of the presets file that is read; it lists a few hundred cards.
constexpr uint64_t c_maxPresetsBytes = 1u << 20;

const char16_t* configurationFolder(const char16_t* folder)
{
    if (folder != nullptr)
        return folder;
    if (const FWApplication* application = FWApplication::getApplication())
        return application->getStartupParameters().m_configurationFolder;
    return u"";
}

// "<folder>\graphicconfig.txt". False for an empty folder (no configuration
// folder is known yet: nothing is read or written, rather than a file in
// whatever folder is current) or a path that does not fit.
bool buildConfigPath(const char16_t* folder, char16_t* path)
{
    path[0] = u'\0';
    const size_t length = CommonCore::tvWcsnlen(folder, c_maxPathUnits);
    if (length == 0 || length + 1 >= c_maxPathUnits)
        return false;
    CommonCore::tvWcscpy(path, c_maxPathUnits, folder);
    path[length] = u'\\';
    path[length + 1] = u'\0';
    return CommonCore::tvWcscpy(path + length + 1, c_maxPathUnits - length - 1, c_graphicConfigFileName);
}

// The value after the first "KEY=" of text: blanks and equals signs skipped,
// then a decimal number read as atoi does. False when the key is missing.
bool readKey(const char* text, const char* key, int32_t& value)
{
    const char* found = std::strstr(text, key);
    if (found == nullptr)
        return false;
    const char* cursor = found + std::strlen(key);
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '=')
        ++cursor;
    // Out-of-range numbers stop at the 32-bit limits, as atoi's do on the
    // platform the files are written for, instead of wrapping to a
    // plausible-looking size.
    const long read = std::strtol(cursor, nullptr, 10);
    value = int32_t(std::clamp<long>(read, INT32_MIN, INT32_MAX));
    return true;
}

int32_t presetFromWord(const char* field)
{
    while (*field == ' ' || *field == '\t')
        ++field;
    size_t length = 0;
    while (field[length] != '\0' && field[length] != ' ' && field[length] != '\t' && field[length] != '\r')
        ++length;
    if (length == 0 || length > c_maxPresetWord)
        return FW_VENDOR_PRESET_NONE;
    char word[c_maxPresetWord + 1] = {};
    std::memcpy(word, field, length);
    static constexpr const char* c_names[] = {"Low", "Medium", "High", "Ultra"};
    for (int32_t i = 0; i < 4; ++i)
    {
        if (strcasecmp(word, c_names[i]) == 0)
            return FW_VENDOR_PRESET_LOW + i;
    }
    return FW_VENDOR_PRESET_NONE;
}

// One presets line (cut at its comment): the preset when its vendor and
// device match, else -1.
int32_t matchPresetLine(char* line, uint32_t vendorId, uint32_t deviceId)
{
    if (char* comment = std::strchr(line, ';'))
        *comment = '\0';
    char* fields[3] = {};
    uint32_t count = 0;
    char* save = nullptr;
    for (char* field = strtok_r(line, ",\n", &save); field != nullptr && count < 3;
         field = strtok_r(nullptr, ",\n", &save))
        fields[count++] = field;
    if (count < 3)
        return -1;
    const unsigned long vendor = std::strtoul(fields[0], nullptr, 16);
    const unsigned long device = std::strtoul(fields[1], nullptr, 16);
    if (vendor != vendorId || device != deviceId)
        return -1;
    return presetFromWord(fields[2]);
}
} // namespace

bool FWReadFileText(const char* path, uint64_t maxBytes, std::vector<char>& text)
{
    text.clear();
    Platform::plFileHandle file = path != nullptr ? Platform::plCreateFile(path, Platform::plFileAccessRead, 0,
                                                                           Platform::plFileCreation::OpenExisting, 0)
                                                  : nullptr;
    if (file == nullptr)
        return false;
    uint64_t fileSize = 0;
    bool read = Platform::plGetFileSize(file, &fileSize);
    const uint32_t wanted = uint32_t(fileSize < maxBytes ? fileSize : maxBytes);
    uint32_t got = 0;
    if (read)
    {
        text.assign(size_t(wanted) + 1, '\0');
        read = wanted == 0 || Platform::plReadFile(file, text.data(), wanted, &got);
    }
    Platform::plCloseFile(file);
    if (!read)
    {
        text.clear();
        return false;
    }
    text.resize(size_t(got) + 1);
    text[got] = '\0';
    return true;
}

int32_t FWWindowedFromDisplayMode(int32_t mode) { return mode == 0 ? 1 : mode == 2 ? 0 : 2; }

int32_t FWDisplayModeFromWindowed(int32_t windowed) { return windowed == 0 ? 2 : windowed == 1 ? 0 : 1; }

void resetGraphicConfig(FWGraphicConfig& record) { record = FWGraphicConfig(); }

bool parseGraphicConfig(FWGraphicConfig& record, const char* text)
{
    FWGraphicConfig read;
    char limited[c_maxConfigBytes + 1];
    const size_t length = text != nullptr ? strnlen(text, c_maxConfigBytes) : 0;
    std::memcpy(limited, text != nullptr ? text : "", length);
    limited[length] = '\0';

    const bool complete =
        readKey(limited, "VIDEOADAPTER=", read.m_adapter) && readKey(limited, "MONITOR=", read.m_monitor) &&
        readKey(limited, "WINDOWED=", read.m_windowed) && readKey(limited, "RESX=", read.m_width) &&
        readKey(limited, "RESY=", read.m_height) && readKey(limited, "REFRESHRATE=", read.m_refreshRate) &&
        readKey(limited, "VSYNC=", read.m_swapInterval);
    // A zero resolution is what a half-written file holds: treated as none.
    if (!complete || read.m_width == 0 || read.m_height == 0)
    {
        resetGraphicConfig(record);
        return false;
    }
    if (!readKey(limited, "TEXTUREQUALITY=", read.m_textureQuality))
        read.m_textureQuality = -1;
    if (!readKey(limited, "USECMDLIST=", read.m_useCommandLists))
        read.m_useCommandLists = 1;
    if (!readKey(limited, "VIDEOMEMORY=", read.m_videoMemory))
        read.m_videoMemory = 0;
    record = read;
    return true;
}

bool readGraphicConfig(FWGraphicConfig& record, const char16_t* folder)
{
    char16_t path[c_maxPathUnits];
    char path8[c_maxPathUnits * 3];
    std::vector<char> text;
    if (!buildConfigPath(configurationFolder(folder), path) ||
        Platform::plUtf16ToUtf8(path, path8, sizeof(path8)) == 0 || !FWReadFileText(path8, c_maxConfigBytes, text))
    {
        resetGraphicConfig(record);
        return false;
    }
    return parseGraphicConfig(record, text.data());
}

bool writeGraphicConfig(const FWGraphicConfig& record, const char16_t* folder)
{
    const char16_t* configFolder = configurationFolder(folder);
    char16_t path[c_maxPathUnits];
    if (!buildConfigPath(configFolder, path))
        return false;
    Tarvel::amaEnvironmentPC::s_createFolderChain(configFolder);

    char text[2048];
    int32_t length =
        CommonCore::tvSnprintf(text, sizeof(text),
                               "VIDEOADAPTER=%-6d     // 0 : AutoDetect / 1 : First graphic card\n"
                               "MONITOR=%-6d          // 0 : First monitor\n"
                               "WINDOWED=%-6d         // 0 : Fullscreen / 1 : Windowed / 2 : Windowed Fullscreen\n"
                               "RESX=%-6d             // In pixels\n"
                               "RESY=%-6d             // In pixels\n"
                               "REFRESHRATE=%-6d      // In Hz / 0 : AutoDetect \n"
                               "VSYNC=%-6d            // 0 : no vsync / 1-4 : number of vsync to wait \n"
                               "VIDEOMEMORY=%-6d      // In MB / 0 : AutoDetect\n",
                               record.m_adapter, record.m_monitor, record.m_windowed, record.m_width, record.m_height,
                               record.m_refreshRate, record.m_swapInterval, record.m_videoMemory);
    if (record.m_textureQuality != -1)
        length += CommonCore::tvSnprintf(text + length, sizeof(text) - size_t(length),
                                         "TEXTUREQUALITY=%-6d   // 0 : Medium / 1 : High / 2 : Ultra\n",
                                         record.m_textureQuality);
    length += CommonCore::tvSnprintf(text + length, sizeof(text) - size_t(length),
                                     "USECMDLIST=%-6d       // Activate driver command list / 0 : Off / 1 : On\n",
                                     record.m_useCommandLists);

    return CommonCore::tvAtomicFile::s_writeFile(path, text, uint64_t(length));
}

int32_t findVendorPreset(uint32_t vendorId, uint32_t deviceId, const char* path)
{
    std::vector<char> text;
    if (!FWReadFileText(path != nullptr ? path : c_vendorPresetsPath, c_maxPresetsBytes, text))
        return FW_VENDOR_PRESET_NONE;

    // Lines as a line reader with a 512-byte buffer gives them: a longer line
    // goes on as the next one.
    int32_t preset = FW_VENDOR_PRESET_NONE;
    const char* cursor = text.data();
    const char* end = cursor + text.size() - 1;
    while (cursor < end)
    {
        size_t length = 0;
        while (cursor + length < end && length < c_presetLineSize - 1)
        {
            if (cursor[length++] == '\n')
                break;
        }
        char line[c_presetLineSize];
        std::memcpy(line, cursor, length);
        line[length] = '\0';
        cursor += length;
        const int32_t found = matchPresetLine(line, vendorId, deviceId);
        if (found >= 0)
        {
            preset = found;
            break;
        }
    }
    return preset;
}
