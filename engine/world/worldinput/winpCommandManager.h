// winpCommandManager.h
// The command manager of the input subsystem, reduced for now to what the
// localisation check asks of it: whether an input command can be shown for
// an input preset. One instance (s_instance), set by whoever creates it;
// main thread only.
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace Tarvel
{
class winpCommandManager
{
public:
    // Answers of checkCommandForPreset.
    enum eCheck : int32_t
    {
        eCheck_Ok = 0,          // the command can be shown for the preset
        eCheck_NoCondition = 1, // the command has no condition with the preset
        eCheck_NotACommand = 2, // not a command used in the input library
    };
    // Preset and mode pairs the localisation check asks about.
    static constexpr int32_t c_modeKeyboardMouse = 3;
    static constexpr int32_t c_modePad = 4;
    static constexpr int32_t c_presetPad = -1;

    // The instance, or null while none exists. Borrowed: its creator owns it.
    static winpCommandManager* s_instance;

    virtual ~winpCommandManager() = default;

    // Whether command (an index from the game interface, -1 when the name is
    // unknown) can be shown for preset in mode; outText, when not null, gets
    // the text that stands for it. flag is passed as false by every caller
    // so far. This reduced manager knows no command: eCheck_NotACommand.
    virtual int32_t checkCommandForPreset(int32_t command, CommonCore::tvString* outText, int32_t preset, int32_t mode,
                                          bool flag);
};

} // namespace Tarvel
