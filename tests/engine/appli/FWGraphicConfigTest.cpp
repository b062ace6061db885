// The graphics configuration file and the card presets: what a damaged file
// falls back to, where keys may stand, what is written back, and how a card
// is looked up.
#include "engine/appli/FWGraphicConfig.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Checks the reading and writing of the graphics configuration and the lookup of a card's preset,
// each test working in its own temporary folder. Text goes through parseGraphicConfig directly, or
// through a file that writeGraphicConfig makes and readGraphicConfig reads back, and records are
// compared as a whole with sameRecord. This text holds just the keys a parse needs to succeed;
// texture quality, video memory and the command list switch may be absent and keep their defaults.
constexpr const char* c_complete = "VIDEOADAPTER=1\nMONITOR=2\nWINDOWED=0\nRESX=1920\nRESY=1080\n"
                                   "REFRESHRATE=60\nVSYNC=3\n";

class FWGraphicConfigTest : public testing::Test
{
protected:
    std::u16string folder16(const std::string& relative) const
    {
        // An empty name stands for the root folder itself.
        const std::string path = relative.empty() ? m_folder.root() : m_folder.path(relative);
        // Each byte becomes one char16_t, which fits a folder path in plain ASCII.
        return std::u16string(path.begin(), path.end());
    }
    std::string readText(const std::string& relative) const
    {
        std::ifstream in(m_folder.path(relative));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Tarvel::uprTestFolder m_folder;
};

// Compares field by field, so a field added to the record must be added here too, or the fallback
// and round-trip tests will not notice when it is lost.
bool sameRecord(const FWGraphicConfig& a, const FWGraphicConfig& b)
{
    return a.m_adapter == b.m_adapter && a.m_monitor == b.m_monitor && a.m_width == b.m_width &&
           a.m_height == b.m_height && a.m_refreshRate == b.m_refreshRate && a.m_windowed == b.m_windowed &&
           a.m_swapInterval == b.m_swapInterval && a.m_textureQuality == b.m_textureQuality &&
           a.m_videoMemory == b.m_videoMemory && a.m_useCommandLists == b.m_useCommandLists;
}
} // namespace

TEST_F(FWGraphicConfigTest, IncompleteTextFallsBackToEveryDefault)
{
    const std::string longPadding(16384, ' ');
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"zero width", "VIDEOADAPTER=1\nMONITOR=0\nWINDOWED=1\nRESX=0\nRESY=720\nREFRESHRATE=0\nVSYNC=1\n"},
        {"no VSYNC", "VIDEOADAPTER=1\nMONITOR=0\nWINDOWED=1\nRESX=640\nRESY=720\nREFRESHRATE=0\n"},
        {"key without equals", "VIDEOADAPTER 1\nMONITOR=0\nWINDOWED=1\nRESX=640\nRESY=720\nREFRESHRATE=0\nVSYNC=1\n"},
        // Only the first 16384 bytes count: the keys behind them are not seen.
        {"keys past the limit", longPadding + c_complete},
    };
    for (const auto& entry : cases)
    {
        FWGraphicConfig record;
        // Two fields are set to values that are not defaults, so the comparison below shows that a
        // failed parse resets the record and does not merely leave it alone.
        record.m_width = 99;
        record.m_windowed = 0;
        EXPECT_FALSE(parseGraphicConfig(record, entry.text.c_str())) << entry.name;
        EXPECT_TRUE(sameRecord(record, FWGraphicConfig())) << entry.name;
        EXPECT_EQ(record.m_windowed, 2) << entry.name;
    }
}

TEST_F(FWGraphicConfigTest, KeysStandAnywhereAndSkipBlanksAndEqualsSigns)
{
    FWGraphicConfig record;
    // Line breaks are not needed between keys, and leading junk is passed over. After a key, any
    // run of blanks and equals signs is skipped, so "RESY==  600" reads 600 and "RESX= =1920"
    // reads 1920.
    ASSERT_TRUE(parseGraphicConfig(record, "junk VSYNC=2 RESY==  600\nREFRESHRATE=75 RESX= =1920\n"
                                           "WINDOWED=1 MONITOR=1 VIDEOADAPTER=abc USECMDLIST=0 VIDEOMEMORY=512"));
    EXPECT_EQ(record.m_width, 1920);
    EXPECT_EQ(record.m_height, 600);
    EXPECT_EQ(record.m_adapter, 0); // no digits read as 0
    EXPECT_EQ(record.m_swapInterval, 2);
    EXPECT_EQ(record.m_refreshRate, 75);
    // TEXTUREQUALITY is not in the text: the parse still succeeds and the field keeps -1, meaning
    // not set.
    EXPECT_EQ(record.m_textureQuality, -1);
    EXPECT_EQ(record.m_useCommandLists, 0);
    EXPECT_EQ(record.m_videoMemory, 512);

    // Numbers past 32 bits stop at the limits rather than wrapping round to
    // a size that looks valid (2^32 + 920 would read 920).
    ASSERT_TRUE(parseGraphicConfig(record, "VIDEOADAPTER=0 MONITOR=0 WINDOWED=1 RESX=4294968216 "
                                           "RESY=-4294966696 REFRESHRATE=0 VSYNC=1"));
    EXPECT_EQ(record.m_width, INT32_MAX);
    // Wrapped to 32 bits, -4294966696 would read as 600, a believable height. A number stopped at
    // a limit still counts as read, so the parse returns true.
    EXPECT_EQ(record.m_height, INT32_MIN);
}

TEST_F(FWGraphicConfigTest, WritesIntoNewFoldersAndReadsBackTheSameRecord)
{
    // None of the three nested folders exists yet; the write has to create them all.
    const std::u16string folder = folder16("a/b/c");
    FWGraphicConfig written;
    ASSERT_TRUE(parseGraphicConfig(written, c_complete));
    EXPECT_EQ(written.m_textureQuality, -1);
    ASSERT_TRUE(writeGraphicConfig(written, folder.c_str()));
    const std::string text = readText("a/b/c/graphicconfig.txt");
    // A quality of -1 is left out of the file altogether, and its absence reads back as -1, which
    // keeps the round trip exact.
    EXPECT_EQ(text.find("TEXTUREQUALITY"), std::string::npos);
    // A reverse search from position 0 can match only at the very start, so this asks whether the
    // text begins with the key.
    EXPECT_EQ(text.rfind("VIDEOADAPTER=1      ", 0), 0u) << text;
    // The value fills a six-character field, then the comment follows.
    EXPECT_NE(text.find("USECMDLIST=1            // Activate driver command list / 0 : Off / 1 : On\n"),
              std::string::npos)
        << text;

    FWGraphicConfig read;
    ASSERT_TRUE(readGraphicConfig(read, folder.c_str()));
    EXPECT_TRUE(sameRecord(read, written));

    written.m_textureQuality = 2;
    ASSERT_TRUE(writeGraphicConfig(written, folder.c_str()));
    // Once the quality is set, its line does appear, and the read below brings the 2 back.
    EXPECT_NE(readText("a/b/c/graphicconfig.txt").find("TEXTUREQUALITY=2      "), std::string::npos);
    ASSERT_TRUE(readGraphicConfig(read, folder.c_str()));
    EXPECT_EQ(read.m_textureQuality, 2);

    // No folder known: nothing is read or written.
    EXPECT_FALSE(writeGraphicConfig(written, u""));
    EXPECT_FALSE(readGraphicConfig(read, u""));

    // A folder without the file reads as the defaults.
    read.m_width = 5;
    // The 5 set above must not survive: a failed read resets the record as a failed parse does.
    EXPECT_FALSE(readGraphicConfig(read, folder16("missing").c_str()));
    EXPECT_TRUE(sameRecord(read, FWGraphicConfig()));
}

TEST_F(FWGraphicConfigTest, PresetsMatchTheCardAndTheFirstLineDecides)
{
    // The first card is listed twice, and "high" must win over the later "Low". The lines also mix
    // upper and lower case, blanks around fields and a trailing comment with commas of its own,
    // none of which may disturb the match.
    m_folder.write("presets.txt", "; vendor, device, preset\n"
                                  "10DE, 1B80, high ; a comment, with commas\n"
                                  "10DE,1B80,Low\n"
                                  "1002,67DF,MEDIUM\n"
                                  "1002,6800,UltraPlusPlus\n"
                                  "8086,1234\n"
                                  "8086,5678,Ultra,extra\n");
    const std::string path = m_folder.path("presets.txt");
    const struct
    {
        uint32_t vendor;
        uint32_t device;
        int32_t preset;
    } cases[] = {
        {0x10DE, 0x1B80, FW_VENDOR_PRESET_HIGH},  {0x1002, 0x67DF, FW_VENDOR_PRESET_MEDIUM},
        {0x1002, 0x6800, FW_VENDOR_PRESET_NONE}, // word longer than nine characters
        {0x8086, 0x1234, FW_VENDOR_PRESET_NONE}, // two fields only
        {0x8086, 0x5678, FW_VENDOR_PRESET_ULTRA}, {0x1234, 0x0001, FW_VENDOR_PRESET_NONE},
    };
    // The vendor and device columns are hexadecimal, so a failure prints the device in the same
    // form as the table.
    for (const auto& entry : cases)
        EXPECT_EQ(findVendorPreset(entry.vendor, entry.device, path.c_str()), entry.preset) << std::hex << entry.device;
    // A missing table gives the same answer as a card that is not listed.
    EXPECT_EQ(findVendorPreset(0x10DE, 0x1B80, m_folder.path("none.txt").c_str()), FW_VENDOR_PRESET_NONE);
}
