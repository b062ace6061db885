// gumGuiManager.h
// The GUI manager as far as the frame drives it: the GUI scale (the
// reference layout's size over the window's) and the adaptation to a new
// window size. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvel
{
class gumGuiManager
{
public:
    // The manager of the process (not owned), or null.
    static inline gumGuiManager* s_instance = nullptr;

    virtual ~gumGuiManager() = default;

    void setGuiScale(float x, float y)
    {
        m_scale[0] = x;
        m_scale[1] = y;
    }
    float getGuiScaleX() const { return m_scale[0]; }
    float getGuiScaleY() const { return m_scale[1]; }
    virtual void onResize(int32_t, int32_t) {}
    // Whether the GUI takes input (off while the free camera moves).
    void setInputEnabled(bool enabled) { m_inputEnabled = enabled; }
    bool isInputEnabled() const { return m_inputEnabled; }
    // Builds every shown text again from the localisation (after a text
    // language change).
    virtual void refreshTexts() {}
    // The kind of controller the GUI shows prompts for (0 to 7).
    void setControllerType(int32_t type) { m_controllerType = type; }
    int32_t getControllerType() const { return m_controllerType; }

private:
    float m_scale[2] = {1.0f, 1.0f};
    bool m_inputEnabled = true;
    int32_t m_controllerType = 0;
};

} // namespace Tarvel
