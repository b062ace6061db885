// winpCommandManager.h
// The command manager of the input subsystem, reduced for now to what the
// localisation check and the frame ask of it: whether an input command can
// be shown for an input preset, the per-frame update, the input owners and
// whether the window takes input. One instance (s_instance), set by whoever
// creates it; main thread only.
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace Tarvel
{
class wcoClock;

// One input owner: who may consume the commands of an input channel. Its
// first operation takes two values that the owner interprets.
struct winpInputOwner
{
    int32_t m_first = 0;
    int32_t m_second = 0;
    uint32_t m_calls = 0;

    void set(int32_t first, int32_t second)
    {
        m_first = first;
        m_second = second;
        ++m_calls;
    }
};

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

    // Input owner records; owner 9 is set every game frame.
    static constexpr int32_t c_inputOwnerCount = 11;

    virtual ~winpCommandManager() = default;

    // Per-frame update with the frame-time record.
    virtual void update(const wcoClock&) {}
    // Null outside 0..c_inputOwnerCount-1.
    winpInputOwner* getInputOwner(int32_t index)
    {
        return index >= 0 && index < c_inputOwnerCount ? &m_inputOwners[index] : nullptr;
    }
    // Whether the application window takes input this frame.
    void setWindowInput(bool active) { m_windowInput = active; }
    bool hasWindowInput() const { return m_windowInput; }
    // The free camera's own input (on while the free camera is used).
    void setFreeCamInput(bool enabled) { m_freeCamInput = enabled; }
    bool hasFreeCamInput() const { return m_freeCamInput; }
    // The input mode of a channel: two values the channel interprets.
    // Channels outside 0..c_channelCount-1 are ignored (null).
    static constexpr int32_t c_channelCount = 4;
    void setInputMode(int32_t channel, int32_t first, int32_t second)
    {
        if (channel >= 0 && channel < c_channelCount)
            m_inputModes[channel] = {first, second};
    }
    const winpInputOwner* getInputMode(int32_t channel) const
    {
        return channel >= 0 && channel < c_channelCount ? &m_inputModes[channel] : nullptr;
    }

    // Whether command (an index from the game interface, -1 when the name is
    // unknown) can be shown for preset in mode; outText, when not null, gets
    // the text that stands for it. flag is passed as false by every caller
    // so far. This reduced manager knows no command: eCheck_NotACommand.
    virtual int32_t checkCommandForPreset(int32_t command, CommonCore::tvString* outText, int32_t preset, int32_t mode,
                                          bool flag);

private:
    winpInputOwner m_inputOwners[c_inputOwnerCount];
    bool m_windowInput = false;
    bool m_freeCamInput = false;
    winpInputOwner m_inputModes[c_channelCount];
};

} // namespace Tarvel
