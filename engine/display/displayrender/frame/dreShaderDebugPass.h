// dreShaderDebugPass.h
// The debug visualisations that draw the scene with special shaders
// (wireframe, overdraw, LOD colouring, ...) rewrite the debug-kind passes of
// the engine's default shader groups with one pass of the device's
// "debugpass" group, chosen by a debug index that the shaders also read from
// the render constants. Groups of other files, and groups loaded after a
// change, keep the debug passes their files define until the next change.
// One instance, made by the start-up right after the common display and
// destroyed right before it. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"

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
    // without one) and the device whose render-context lock guards the
    // rewrites.
    void init(PSSG::PRenderInterface* device);
    // The same with a debug group of the caller's (null: none).
    void init(PSSG::PRenderInterface* device, PSSG::PShaderGroup* debugGroup);
    // Selects the debug index: the same index does nothing; a new one is
    // kept, written into the render constants, and its pass of the debug
    // group is copied into every debug-kind pass of the default shader
    // groups, which are then rebound (once per such pass). Without a debug
    // group (before init, or "debugpass" did not load) or for an index not
    // below its pass count the request is reported and nothing changes.
    void setDebugMode(uint32_t index);

    PSSG::PShaderGroup* getDebugGroup() const { return m_debugGroup; }
    uint32_t getDebugIndex() const { return m_debugIndex; }

protected:
    // Re-creates group's device objects from its new pass state on the
    // device's immediate context; the caller holds the render-context lock.
    virtual void rebind(PSSG::PShaderGroup* group);

private:
    PSSG::PShaderGroup* m_debugGroup = nullptr; // not owned
    uint32_t m_debugIndex = 0;
    PSSG::PRenderInterface* m_device = nullptr; // not owned
};

} // namespace Tarvel
