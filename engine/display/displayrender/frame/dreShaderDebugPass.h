// dreShaderDebugPass.h
// The debug visualisations that draw the scene with special shaders
// (wireframe, overdraw, LOD colouring, ...) rewrite the debug-kind passes of
// the engine's shader groups with one pass of the device's "debugpass"
// group, chosen by a debug index that the shaders also read from the render
// constants. One instance, made by the start-up right after the common
// display and destroyed right before it. Main thread only.
#pragma once

#include <cstdint>

namespace PSSG
{
class PRenderInterface;
class PShaderGroup;
} // namespace PSSG

namespace Tarvel
{
class dreShaderDebugPass
{
public:
    static inline dreShaderDebugPass* s_instance = nullptr;
    // Makes the instance (null when the allocation fails); an existing one
    // is kept.
    static dreShaderDebugPass* s_create();
    static void s_destroy();

    virtual ~dreShaderDebugPass() = default;

    // Takes the device's "debugpass" shader group (none on a device
    // without one).
    void init(PSSG::PRenderInterface* device);
    // Selects the debug index: a new index is kept and written into the
    // render constants, where the shaders read it; the same index does
    // nothing.
    void setDebugMode(uint32_t index);

    PSSG::PShaderGroup* getDebugGroup() const { return m_debugGroup; }
    uint32_t getDebugIndex() const { return m_debugIndex; }
    bool isInitialised() const { return m_initialised; }

private:
    PSSG::PShaderGroup* m_debugGroup = nullptr; // not owned
    uint32_t m_debugIndex = 0;
    bool m_initialised = false;
};

} // namespace Tarvel
