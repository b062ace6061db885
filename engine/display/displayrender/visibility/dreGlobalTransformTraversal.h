// dreGlobalTransformTraversal.h
// The renderer's walk that brings global matrices up to date: each node
// visited takes its parent's global matrix composed with its own local one
// (a root its local one), and a visible render node then refreshes what it
// derives from it. A compile node updates its model itself (the frame's
// compile tasks do it, or the walk in mode 0), so the walk never enters
// one. Leaving a level-of-detail render node, the walk makes the node's box
// the union of its children's. The level's update sets the phase before
// each use (what is being updated, for the profile views) and walks one
// subtree at a time.
//
// dreSaveTransformTraversal, walked by the same level tasks, keeps each
// animated graphic model's matrices as the previous frame's for the next
// frame's motion vectors.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstdint>

namespace Tarvel
{
class dnoGraphicModel;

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
    // The walk's modes: only mode 0 updates compile nodes itself; the
    // renderer walks in mode 3 and leaves them to its compile tasks.
    static constexpr int32_t c_modeCompile = 0;
    static constexpr int32_t c_modeRenderer = 3;

    PSSG::PTraversal::PTraversalContinueType preTraversalCallback(PSSG::PNode* node,
                                                                  PSSG::PTraversalContext* context) override;
    bool postTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;
    // Walks node's subtree (depth reset first, so that the walk stays below
    // node and leaves its siblings alone).
    void traverse(PSSG::PNode* node);
    // Readies the walk for a new frame as a new one would be: the next
    // traversal id, mode 3, phase finished, no visits counted.
    void prepare();

    int32_t getPhase() const { return m_phase; }
    void setPhase(int32_t phase) { m_phase = phase; }
    int32_t getMode() const { return m_mode; }
    void setMode(int32_t mode) { m_mode = mode; }
    // Nodes updated since construction.
    uint32_t getVisitCount() const { return m_visits; }

private:
    int32_t m_phase = PHASE_FINISHED;
    int32_t m_mode = c_modeRenderer;
    uint32_t m_visits = 0;
};

// The saving walk: every graphic model it meets whose node mask has bit
// 0x40 (its animation is active) copies the global matrix of each node of
// its render list into that node's previous-frame matrix, its skin nodes
// keep their skinning matrices as the previous frame's, and the graphic
// models attached to it do the same, recursively. The walk never descends
// below a graphic model: what moves with a model hangs on it as an
// attachment.
class TV_EXPORT dreSaveTransformTraversal : public dreGlobalTransformTraversal
{
public:
    PSSG::PTraversal::PTraversalContinueType preTraversalCallback(PSSG::PNode* node,
                                                                  PSSG::PTraversalContext* context) override;
    bool postTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    // The saving of one model and its attachments.
    static void s_saveModel(dnoGraphicModel& model);
    // Models saved since construction or prepare.
    uint32_t getSavedCount() const { return m_saved; }
    void prepare();

private:
    uint32_t m_saved = 0;
};

} // namespace Tarvel
