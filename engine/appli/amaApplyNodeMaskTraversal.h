// amaApplyNodeMaskTraversal.h
// The walk that sets, clears or assigns bits of the node mask over a node
// and its whole subtree; a particle system's particle render node, which
// lives outside the scene tree, takes the same change with it. The hide bits
// it writes are read without a lock by a frame's collection tasks: run it on
// the main thread, outside a frame's 3-D part.
#pragma once

#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstdint>

namespace Tarvel
{
class amaApplyNodeMaskTraversal : public PSSG::PTraversal
{
public:
    // The operation byte: 1 sets the mask's bits, 0 clears them, any other
    // value assigns the mask as the whole word.
    static constexpr uint8_t c_clear = 0;
    static constexpr uint8_t c_set = 1;
    static constexpr uint8_t c_assign = 2;

    amaApplyNodeMaskTraversal(uint8_t operation, uint32_t mask) : m_operation(operation), m_mask(mask) {}

    // Applies the operation to node and every node below it, breadth first
    // (the siblings of node are left alone); a null node changes nothing.
    // 1 when the walk completed.
    int32_t run(PSSG::PNode* node);
    // Applies the operation to node (and to its particle render node when it
    // is a particle system); always continues.
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    // The operation on one mask word.
    static uint32_t s_apply(uint8_t operation, uint32_t word, uint32_t mask);

private:
    void applyTo(PSSG::PNode* node) const;

    uint8_t m_operation;
    uint32_t m_mask;
};

} // namespace Tarvel
