// amaApplicationConfig.h
// The application configuration: the switches and values that shape the
// start-up, read first from "appconfig.txt" in the boot folder and then from
// the command line, so that an option on the command line overrides the
// file. Both are lists of arguments separated by blanks, tabs or line breaks
// (double quotes group words; a line starting with '#' or ';' in the file is
// a comment). An argument starting with '-' is an option ("-nomusic",
// "-lang=fra"); any other argument names the level to load. Unknown or
// malformed options are reported and skipped. Written on the main thread
// before the start-up thread exists; read-only afterwards.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
// The on/off options.
enum amaEConfigSwitch : int32_t
{
    AMA_SWITCH_STEREO = 0,       // "-stereo"
    AMA_SWITCH_SURROUND,         // "-surround"
    AMA_SWITCH_NO_COMMAND_LIST,  // "-nocmdlist": no driver command lists
    AMA_SWITCH_NO_RT_INDEX,      // "-nortindexinvs"
    AMA_SWITCH_NO_STREAMING_TEX, // "-nostreamingtexture"
    AMA_SWITCH_QUICK_BOOT,       // "-quickboot": no splash sequence
    AMA_SWITCH_NO_MUSIC,         // "-nomusic"
    AMA_SWITCH_NO_VIBRATIONS,    // "-novibrations"
    AMA_SWITCH_NO_FONT_MIP,      // "-nofontmip"
    AMA_SWITCH_AUTO_FIX_LOC,     // "-autofixloc"
    AMA_SWITCH_LOC_CHECK,        // "-loccheck": check the texts, then end
    AMA_SWITCH_EXIT_AFTER_INIT,  // "-exitafterinit": start up, then end
    AMA_SWITCH_GAME_SETUP,       // "-gamesetup": the game's configuration set-up
    AMA_SWITCH_DIRECT_LOAD,      // "-directload": level states load directly
    AMA_SWITCH_FORCE_LIPSYNC,    // "-forcelipsync": the forced lip-sync voices
    AMA_SWITCH_CRASH_REPORT,     // "-crashreport"
    AMA_SWITCH_BORDERLESS,       // "-borderless": borderless full screen by default
    AMA_SWITCH_MESSAGE_TRACE,    // "-msgtrace": the window's message trace
    AMA_SWITCH_DEBUG_FAST,       // "-debugfast"
    AMA_SWITCH_NO_POST_START,    // "-nopoststart": no environment post-start step
    AMA_SWITCH_FORCE_XML_LIBS,   // "-forcexmllibraries": data libraries from XML, never from caches
    AMA_SWITCH_SHORT_INTRO,      // "-shortintro": the splash is the loading image alone
    AMA_SWITCH_COUNT
};

// Which languages' texts load ("-onelang", "-alllang", "-defaultlang").
enum amaELanguageMode : int32_t
{
    AMA_LANGUAGE_ONE = 0,
    AMA_LANGUAGE_ALL = 1,
    AMA_LANGUAGE_DEFAULT = 2,
};

class TV_EXPORT amaApplicationConfig
{
public:
    static constexpr const char* c_fileName = "appconfig.txt";
    // Longest level name, language code and argument kept, without the
    // terminator; longer values are refused.
    static constexpr uint32_t c_maxLevelName = 259;
    static constexpr uint32_t c_maxLanguage = 15;
    static constexpr uint32_t c_maxArgument = 511;

    amaApplicationConfig() = default;

    // The process's configuration, which the application reads at start-up
    // and the start-up sequence consults.
    static amaApplicationConfig& s_get();
    // Back to the defaults (a new start-up in the same process).
    void reset() { *this = amaApplicationConfig(); }

    // Reads and applies the file at path. False when it cannot be read (the
    // configuration is then unchanged); bad options are reported and skipped.
    bool readFile(const char* path);
    // Applies the arguments of a text (the file's form).
    void applyText(const char* text, size_t size);
    // Applies an argument list (the command line's form). Null entries are
    // skipped.
    void applyArguments(int32_t count, const char* const* arguments);
    // Applies one argument; false when it was refused (reported).
    bool applyArgument(const char* argument);

    bool isSet(amaEConfigSwitch which) const;
    void set(amaEConfigSwitch which, bool on);

    int32_t getSoundDevice() const { return m_soundDevice; }              // "-sounddev=N", -1 = default
    int32_t getDeviceSetting() const { return m_deviceSetting; }          // "-devicesetting=N"
    int32_t getDLLConfiguration() const { return m_dllConfiguration; }    // "-dllconfig=N"
    int32_t getDLLChoice() const { return m_dllChoice; }                  // "-dllchoice=N"
    bool getSteamDumps() const { return m_steamDumps; }                   // "-steamdumps=0|1", on
    bool getTerminateAtShutdown() const { return m_terminateAtShutdown; } // "-terminate=0|1", on
    amaELanguageMode getLanguageMode() const { return m_languageMode; }
    // "" when not given.
    const char* getTextLanguage() const { return m_textLanguage; }   // "-lang=xxx"
    const char* getVoiceLanguage() const { return m_voiceLanguage; } // "-voice=xxx"
    const char* getLevelName() const { return m_levelName; }

    void setTerminateAtShutdown(bool terminate) { m_terminateAtShutdown = terminate; }

private:
    bool m_switches[AMA_SWITCH_COUNT] = {};
    int32_t m_soundDevice = -1;
    int32_t m_deviceSetting = 0;
    int32_t m_dllConfiguration = 3; // release
    int32_t m_dllChoice = 0;        // the game library
    bool m_steamDumps = true;
    bool m_terminateAtShutdown = true;
    amaELanguageMode m_languageMode = AMA_LANGUAGE_ONE;
    char m_textLanguage[c_maxLanguage + 1] = {};
    char m_voiceLanguage[c_maxLanguage + 1] = {};
    char m_levelName[c_maxLevelName + 1] = {};
};

} // namespace Tarvel
