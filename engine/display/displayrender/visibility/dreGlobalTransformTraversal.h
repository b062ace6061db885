// dreGlobalTransformTraversal.h
// The renderer's walk that brings global matrices up to date: each node
// visited takes its parent's global matrix composed with its own local one.
// The level's update sets the phase before each use (what is being
// updated, for the profile views) and walks one subtree at a time.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT dreGlobalTransformTraversal : public PSSG::PTraversal
{
public:
    // What the walk is updating.
    enum ePhase : int32_t
    {
        PHASE_DIRTY = 0,
        PHASE_ANIMATED = 1,
        PHASE_TRANSIENT = 2,
        PHASE_FINISHED = 3,
    };

    PSSG::PTraversal::PTraversalContinueType preTraversalCallback(PSSG::PNode* node,
                                                                  PSSG::PTraversalContext* context) override;
    // Walks node's subtree (depth reset first, so that the walk stays below
    // node and leaves its siblings alone).
    void traverse(PSSG::PNode* node);

    int32_t getPhase() const { return m_phase; }
    void setPhase(int32_t phase) { m_phase = phase; }
    // Nodes updated since construction.
    uint32_t getVisitCount() const { return m_visits; }

private:
    int32_t m_phase = PHASE_FINISHED;
    uint32_t m_visits = 0;
};

} // namespace Tarvel
