// cdCommonDisplay.h
// The engine singleton that knows the engine's default display data: the
// render manager lets it add its files to the "engine" resource context
// first and initialises it first once the context has loaded. Made and
// destroyed by the start-up and shut-down sequences. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PShaderGroup;
}

namespace Tarvel
{
class urmResourceContext;

class cdCommonDisplay
{
public:
    static inline cdCommonDisplay* s_instance = nullptr;
    // Makes the instance (null when the allocation fails); an existing one
    // is kept.
    static cdCommonDisplay* s_create();
    static void s_destroy();

    virtual ~cdCommonDisplay() = default;

    // The engine's default shader databases, in order; the first is also
    // the error fallback.
    static constexpr uint32_t c_defaultShaderFileCount = 103;
    static const char* const c_defaultShaderFiles[c_defaultShaderFileCount];
    // Appends every shader group of each default shader database that is
    // loaded (under that database's read lock) to out, in list order.
    static void s_gatherShaderGroups(CommonCore::tvVector<PSSG::PShaderGroup*>& out);

    // Adds the default display files to context (none are kept yet).
    void bindResources(urmResourceContext* context);
    // After the context has loaded: 0, or the error that leaves the
    // renderer without its default data.
    int32_t initResources();

    // The process-wide switch that selects the technique variants with the
    // vertex shader's render-target index ("_VsRtIndex"); off at start.
    static void s_setVertexShaderRenderTargetIndex(bool on) { s_vertexShaderRenderTargetIndex = on; }
    static bool s_isVertexShaderRenderTargetIndex() { return s_vertexShaderRenderTargetIndex; }

private:
    static inline bool s_vertexShaderRenderTargetIndex = false;
};

} // namespace Tarvel
