// aprSavedGame.cpp
#include "engine/appli/aprSavedGame.h"

#include "platform/win32/plSystem.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// FILETIME units per second and days from 1601-01-01 to 2000-01-01.
constexpr uint64_t c_ticksPerSecond = 10000000ull;
// This is 399 years of 365 days plus 96 leap days, since 1700, 1800 and 1900 had none.
constexpr uint64_t c_daysTo2000 = 145731;

uint32_t readBig32(const uint8_t* p)
{
    // Each byte is widened before its shift: left as a promoted int, a first byte of 0x80 or more
    // would be shifted into the sign bit. Working byte by byte also makes the result independent
    // of host order and alignment.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t readBig64(const uint8_t* p) { return uint64_t(readBig32(p)) << 32 | readBig32(p + 4); }
uint32_t readLittle32(const uint8_t* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
void writeBig32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}
void writeBig64(uint8_t* p, uint64_t value)
{
    writeBig32(p, uint32_t(value >> 32));
    writeBig32(p + 4, uint32_t(value));
}
void writeLittle32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The description from its file form; descriptionSize is 112 (version 10) or
// 104 (version 9, without the value at 104 and the flag).
void readDescription(const uint8_t* p, size_t descriptionSize, aprSaveDescription& out)
{
    // The reset gives the value at 104 and the flag their zeros when the shorter form leaves them
    // unread.
    out = aprSaveDescription{};
    for (size_t unit = 0; unit < 30; ++unit)
        out.m_displayText[unit] = char16_t(uint16_t(p[unit * 2]) << 8 | p[unit * 2 + 1]);
    out.m_value60 = readBig32(p + 60);
    std::memcpy(out.m_levelName, p + 64, sizeof(out.m_levelName));
    // A name that fills all 30 bytes in the file loses its last one here, so the text always ends
    // inside the array.
    out.m_levelName[sizeof(out.m_levelName) - 1] = 0;
    std::memcpy(out.m_unused94, p + 94, sizeof(out.m_unused94));
    out.m_value96 = readBig32(p + 96);
    out.m_value100 = readBig32(p + 100);
    // In a version 9 header the description starts at 48 and ends at 152, where the flag sits.
    // Reading on from offset 104 would take the flag and the payload size for description fields.
    if (descriptionSize == sizeof(aprSaveDescription))
    {
        out.m_value104 = readBig32(p + 104);
        out.m_fullInstallation = p[108];
        std::memcpy(out.m_unused109, p + 109, sizeof(out.m_unused109));
    }
}

void writeDescription(uint8_t* p, const aprSaveDescription& description)
{
    std::memset(p, 0, sizeof(aprSaveDescription));
    for (size_t unit = 0; unit < 30; ++unit)
    {
        p[unit * 2] = uint8_t(description.m_displayText[unit] >> 8);
        p[unit * 2 + 1] = uint8_t(description.m_displayText[unit]);
    }
    writeBig32(p + 60, description.m_value60);
    std::memcpy(p + 64, description.m_levelName, sizeof(description.m_levelName));
    std::memcpy(p + 94, description.m_unused94, sizeof(description.m_unused94));
    writeBig32(p + 96, description.m_value96);
    writeBig32(p + 100, description.m_value100);
    writeBig32(p + 104, description.m_value104);
    p[108] = description.m_fullInstallation;
    std::memcpy(p + 109, description.m_unused109, sizeof(description.m_unused109));
}
} // namespace

bool aprSaveHeader::read(const uint8_t* bytes, size_t size)
{
    *this = aprSaveHeader{};
    // The full 168 bytes are asked for with either version, although the last field of version 9
    // ends at 164.
    if (bytes == nullptr || size < c_size)
        return false;
    const uint32_t magic = readBig32(bytes);
    if (magic == c_magic)
    {
        std::memcpy(m_buildText, bytes + 4, c_buildTextSize);
        m_saveDataVersion = readBig32(bytes + 36);
        m_fileTime = readBig64(bytes + 40);
        readDescription(bytes + 48, sizeof(aprSaveDescription), m_description);
        m_payloadSize = readBig32(bytes + 160);
        m_kind = readLittle32(bytes + 164);
    }
    else if (magic == c_magicVersion9)
    {
        // Version 9: a 32-byte build text, a 104-byte description, the flag at
        // 152, the size at 156 and the kind at 160; no save data version.
        std::memcpy(m_buildText, bytes + 4, 32);
        // Zero is never above c_saveDataVersion, so setFromHeader does not mark a converted header
        // as too new.
        m_saveDataVersion = 0;
        m_fileTime = readBig64(bytes + 40);
        readDescription(bytes + 48, 104, m_description);
        m_description.m_value104 = 0;
        m_description.m_fullInstallation = bytes[152];
        m_payloadSize = readBig32(bytes + 156);
        m_kind = readLittle32(bytes + 160);
    }
    else
    {
        return false;
    }
    // Version 9 can fill all 32 bytes of the text, so the terminator has to be set after the copy.
    m_buildText[sizeof(m_buildText) - 1] = 0;
    // The source version is not kept: a converted header is the same as a version 10 one to
    // callers, and write stores it as such.
    m_magic = c_magic;
    return true;
}

void aprSaveHeader::write(uint8_t* bytes) const
{
    std::memset(bytes, 0, c_size);
    writeBig32(bytes, c_magic);
    // The limit is 29 characters. A longer text from version 9 is cut there, and byte 33 keeps the
    // zero from the memset as its terminator.
    const size_t textLength = strnlen(m_buildText, c_buildTextSize - 1);
    std::memcpy(bytes + 4, m_buildText, textLength);
    writeBig32(bytes + 36, m_saveDataVersion);
    writeBig64(bytes + 40, m_fileTime);
    writeDescription(bytes + 48, m_description);
    writeBig32(bytes + 160, m_payloadSize);
    writeLittle32(bytes + 164, m_kind);
}

// An invalid entry still takes the description, data version and kind from the header; just its
// time and date are replaced by empty ones.
void aprSavedGame::setFromHeader(const aprSaveHeader& header, bool valid)
{
    m_description = header.m_description;
    m_saveDataVersion = header.m_saveDataVersion;
    m_tooNew = header.m_saveDataVersion > aprSaveHeader::c_saveDataVersion;
    m_invalid = !valid;
    m_fileTime = valid ? header.m_fileTime : 0;
    m_kind = header.m_kind;
    uint64_t local = 0;
    // This uses the m_fileTime set above, so it must come after it. The conversion is skipped for
    // an invalid header, and a failed one also leaves the default date. m_fileTime itself keeps
    // the unconverted time.
    m_date = valid && Platform::plFileTimeToLocalFileTime(m_fileTime, &local) ? aprDateFromFileTime(local)
                                                                              : CommonCore::tvDate();
}

CommonCore::tvDate aprDateFromFileTime(uint64_t fileTime)
{
    const uint64_t seconds = fileTime / c_ticksPerSecond;
    const uint64_t days = seconds / 86400;
    CommonCore::tvDate date;
    // The calendar of tvDate starts in 2000; earlier times have no date.
    if (days < c_daysTo2000)
        return date;
    // Days count from 1 here: 145731 whole days since 1601 give day 1, which is 1 January 2000.
    // The remainder is the second within the day, 0 to 86399.
    date.computeYMDHMS(uint32_t(days - c_daysTo2000 + 1), uint32_t(seconds % 86400));
    return date;
}
} // namespace Tarvel
