// dreGraphicOptions.h
// The graphics options as the frame applies them: which options changed
// since they were last applied (one bit per option), the vertical-sync
// setting and the brightness factor. The frame announces each changed option
// as an engine event, applies them and clears the changes. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvel
{
class dreGraphicOptions
{
public:
    // Change bits and the event id (category 7) the frame sends for each, in
    // the order the events go out.
    static constexpr uint32_t c_changeBits[] = {0x800, 0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100, 0x200};
    static constexpr uint32_t c_changeBitCount = sizeof(c_changeBits) / sizeof(c_changeBits[0]);

    // The options of the process (not owned), or null.
    static inline dreGraphicOptions* s_instance = nullptr;

    virtual ~dreGraphicOptions() = default;

    uint32_t getChangedFlags() const { return m_changed; }
    void markChanged(uint32_t flags) { m_changed |= flags; }
    void clearChanged() { m_changed = 0; }
    bool getVSync() const { return m_vsync; }
    void setVSync(bool vsync) { m_vsync = vsync; }
    float getBrightness() const { return m_brightness; }
    void setBrightness(float brightness) { m_brightness = brightness; }
    // Hands the changed options to the renderer.
    virtual void apply() {}

private:
    uint32_t m_changed = 0;
    bool m_vsync = true;
    float m_brightness = 1.0f;
};

} // namespace Tarvel
