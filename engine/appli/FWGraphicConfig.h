// FWGraphicConfig.h
// The user's display choices kept in "graphicconfig.txt" in the
// configuration folder, and the quality preset that
// "boot/datapc/gfxcard_vendor_presets.txt" gives a graphics card. The window
// reads the configuration once when it is created and rewrites it when it
// applies display settings; a damaged or missing file is never an error, the
// defaults stand in for it and the next write makes it whole again.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>
#include <vector>

// The configuration file's record, with the defaults that hold when the file
// cannot be read.
struct FWGraphicConfig
{
    int32_t m_adapter = 0;         // VIDEOADAPTER: 0 the default adapter, n the n-th of the window's list
    int32_t m_monitor = 0;         // MONITOR: output index on that adapter
    int32_t m_width = 0;           // RESX: pixels; 0 takes the monitor's size
    int32_t m_height = 0;          // RESY
    int32_t m_refreshRate = 0;     // REFRESHRATE: Hz; 0 any
    int32_t m_windowed = 2;        // WINDOWED: 0 exclusive full screen, 1 windowed, 2 borderless
    int32_t m_swapInterval = 1;    // VSYNC: vertical blanks to wait, 0 to 4
    int32_t m_textureQuality = -1; // TEXTUREQUALITY: 0 medium, 1 high, 2 ultra, -1 not given
    int32_t m_videoMemory = 0;     // VIDEOMEMORY: MB; 0 detect
    int32_t m_useCommandLists = 1; // USECMDLIST: driver command lists, 0 off, 1 on
};

// Quality presets of a graphics card.
enum FWVendorPreset : int32_t
{
    FW_VENDOR_PRESET_NONE = 0,
    FW_VENDOR_PRESET_LOW = 1,
    FW_VENDOR_PRESET_MEDIUM = 2,
    FW_VENDOR_PRESET_HIGH = 3,
    FW_VENDOR_PRESET_ULTRA = 4,
};

// WINDOWED of the file for a display mode (0 windowed gives 1, 2 exclusive
// full screen gives 0, any other 2), and the display mode for WINDOWED (0
// gives 2, 1 gives 0, any other 1).
TV_EXPORT int32_t FWWindowedFromDisplayMode(int32_t mode);
TV_EXPORT int32_t FWDisplayModeFromWindowed(int32_t windowed);

// The configuration file's name inside the configuration folder.
inline constexpr const char16_t* c_graphicConfigFileName = u"graphicconfig.txt";
// The presets file, relative to the working folder.
inline constexpr const char* c_vendorPresetsPath = "boot/datapc/gfxcard_vendor_presets.txt";

// Sets the defaults of the record.
TV_EXPORT void resetGraphicConfig(FWGraphicConfig& record);

// Reads "<folder>\graphicconfig.txt". True when every required key is there
// and the resolution is not 0; otherwise the record holds the defaults.
// A null folder is the application's configuration folder; an empty one
// (none known) reads nothing.
TV_EXPORT bool readGraphicConfig(FWGraphicConfig& record, const char16_t* folder = nullptr);
// Reads the configuration from text (at most its first 16384 bytes count),
// as readGraphicConfig does from the file.
TV_EXPORT bool parseGraphicConfig(FWGraphicConfig& record, const char* text);

// Writes the record to "<folder>\graphicconfig.txt" through the atomic
// writer, creating the missing folders first. False when the file could not
// be written (reported once, with its path; the old file stays) or the
// folder is empty.
TV_EXPORT bool writeGraphicConfig(const FWGraphicConfig& record, const char16_t* folder = nullptr);

// The preset of the card with these identifiers from the presets file (null
// path: the file relative to the working folder); 0 without a file or a
// matching line.
TV_EXPORT int32_t findVendorPreset(uint32_t vendorId, uint32_t deviceId, const char* path = nullptr);

// Reads at most maxBytes of the file at path (8-bit, relative to the working
// folder or absolute) into text with a terminating zero. False, text empty,
// when it cannot be opened or read.
TV_EXPORT bool FWReadFileText(const char* path, uint64_t maxBytes, std::vector<char>& text);
