// PSSGExtraNodeQueries.h
// Queries over a tree of nodes: the world-space box of a subtree's render
// nodes, the first usable camera of a subtree with its view brought up to
// date, and the nodes whose box holds the centre of a camera's near plane.
// The bounds run as two traversals and take two fresh traversal ids; the
// other queries walk the tree in pre-order without recursion.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
class PCameraNode;

namespace Extra
{
// Recomputes every global matrix of node's subtree (node's own from its
// parent's global matrix as it stands), then writes the box of the eight
// transformed corners of every render node's local box into minimum and
// maximum; (0, 0, 0, 0) for both when the subtree has no render node. 0.
TV_EXPORT PResult computeTreeBounds(PNode* node, PVector4* minimum, PVector4* maximum);

// The first enabled camera node in root's subtree (root first, then
// pre-order) whose camera is perspective, or of either kind with
// acceptOrthographic; its global matrix and view matrices are brought up to
// date. Null when none qualifies.
TV_EXPORT PCameraNode* findCamera(PNode* root, bool acceptOrthographic);

// Appends to nodes every node of root's subtree (camera's topmost ancestor
// when root is null) whose local box holds, on or inside its faces, the
// centre of camera's near plane (its position moved back along its global
// z axis by the near-plane distance). 0; 1 for a null camera; 13 when the
// list cannot grow.
TV_EXPORT PResult collectNodesAtNearPlane(PCameraNode* camera, CommonCore::tvVector<PNode*>& nodes, PNode* root);

// The node after node in a pre-order walk of root's subtree (first child,
// else next sibling, else the next sibling of the nearest ancestor below
// root that has one); null at the end.
TV_EXPORT PNode* nextInPreOrder(PNode* node, PNode* root);
// Classifies a render node of an instanced model by its name: "_lodN" (N 0
// to 3) followed by the end of the name or "-node" gives true and the mask
// 1 << N; "_shd" with digits 0 to 3 followed by the end or "-node" gives
// false (a shadow-only mesh) and the digits' bits, or 0x8000000F without
// digits (every level); any other name gives true and 1. Unlike the graphic
// model's rule, a marker at the end of the name counts.
TV_EXPORT bool classifyLodName(const char* name, uint32_t* mask);

} // namespace Extra
} // namespace PSSG
