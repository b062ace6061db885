// aprSavedGame.h
// One saved game as the save manager lists it, and the fixed 168-byte header
// that every save file starts with. Listing reads only that header; the game
// data and the screenshot that follow it are the save operations' business.
//
// Header layout (version 10; numbers big-endian except the save kind):
//   0 magic and version 0xABCD000A, 4 build text (30 bytes, terminated),
//   34 two unused bytes, 36 save data version, 40 time of saving (FILETIME,
//   64-bit), 48 the save description (112 bytes), 160 payload size,
//   164 save kind (little-endian).
// Version 9 headers (0xABCD0009) are read and converted.
#pragma once

#include "common/commoncore/tvDate.h"
#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
// The save description the gameplay library fills, in host byte order. The
// engine reads only the full-installation flag.
struct aprSaveDescription
{
    char16_t m_displayText[30];
    uint32_t m_value60;
    char m_levelName[30];
    uint8_t m_unused94[2];
    uint32_t m_value96;
    uint32_t m_value100;
    uint32_t m_value104;
    uint8_t m_fullInstallation;
    uint8_t m_unused109[3];
};
static_assert(sizeof(aprSaveDescription) == 112, "the description is stored as it stands");

// Save kinds of the header and of the file names.
enum aprESaveKind : uint32_t
{
    APR_SAVE_NUMBERED = 0,
    APR_SAVE_AUTO1 = 1,
    APR_SAVE_AUTO2 = 2,
    APR_SAVE_AUTO3 = 3,
    APR_SAVE_QUICK = 4,
};

// The header's values in host order.
struct aprSaveHeader
{
    static constexpr size_t c_size = 168;
    static constexpr uint32_t c_magic = 0xABCD000Au;
    static constexpr uint32_t c_magicVersion9 = 0xABCD0009u;
    static constexpr uint32_t c_saveDataVersion = 6;
    static constexpr size_t c_buildTextSize = 30;

    uint32_t m_magic = 0;
    char m_buildText[32] = {};
    uint32_t m_saveDataVersion = 0;
    uint64_t m_fileTime = 0;
    aprSaveDescription m_description = {};
    uint32_t m_payloadSize = 0;
    uint32_t m_kind = 0;

    // Decodes the first bytes of a save file. False (magic and size 0) when
    // fewer than c_size bytes are given or the magic is neither version.
    bool read(const uint8_t* bytes, size_t size);
    // Encodes the header in file byte order into c_size bytes.
    void write(uint8_t* bytes) const;
};

// One listed save. The PC form adds its file name.
class TV_EXPORT aprSavedGame
{
public:
    aprSavedGame() = default;
    virtual ~aprSavedGame() = default;
    aprSavedGame(const aprSavedGame&) = delete;
    aprSavedGame& operator=(const aprSavedGame&) = delete;

    // Fills the entry from a header; a header that is not valid marks the
    // entry invalid with time 0.
    void setFromHeader(const aprSaveHeader& header, bool valid);

    aprSaveDescription m_description = {};
    // The time of saving as a local date.
    CommonCore::tvDate m_date;
    uint32_t m_thumbnail = 0;
    uint32_t m_saveDataVersion = 0;
    bool m_tooNew = false;
    bool m_invalid = false;
    uint64_t m_fileTime = 0;
    uint32_t m_kind = APR_SAVE_NUMBERED;
};

// The calendar fields of a local FILETIME (100-ns units since 1601-01-01).
TV_EXPORT CommonCore::tvDate aprDateFromFileTime(uint64_t fileTime);
} // namespace Tarvel
