// dreTraversalRefreshObjectVisibility.h
// The walk that refreshes the editor visibility of a level's main objects
// from the application's debug-display flags: helpers as the helper refresh
// treats them (debug drawing, bit 0, allows every kind to show), the editor
// hide bit (0x40000) of the render nodes of the types that have it
// refreshed, and of particle systems' particle render nodes by their type's
// visibility filter. It reads the flags word through its pointer at every
// node, never a copy. Run breadth first from a level's scene root under the
// level's lock, on the main thread, outside a frame's 3-D part (the
// collection tasks read the node masks without a lock).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT dreTraversalRefreshObjectVisibility : public PSSG::PTraversal
{
public:
    // debugDisplayFlags: the application's flags word (null reads as 0);
    // not owned, it must outlive the walk.
    explicit dreTraversalRefreshObjectVisibility(const uint32_t* debugDisplayFlags)
        : m_debugDisplayFlags(debugDisplayFlags)
    {
    }

    // Walks breadth first from root (null: nothing); 1 when the walk
    // completed.
    int32_t run(PSSG::PNode* root);
    // Refreshes node when it is a root-node object with a definition;
    // always continues.
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    const uint32_t* getDebugDisplayFlags() const { return m_debugDisplayFlags; }
    // Walks run so far in the process (diagnostics and tests).
    static uint32_t s_getRunCount() { return s_runCount; }

private:
    const uint32_t* m_debugDisplayFlags;
    static inline uint32_t s_runCount = 0;
};

} // namespace Tarvel
