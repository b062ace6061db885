// wexSceneNodes.h
// Free functions over scene-graph nodes that the camera manager, picking,
// the GUI map, the statistics views, the engine service interface, the input
// commands and the graphic models share: placing a node by a global matrix,
// boxes in world or parent space, finding nodes by name, describing an
// object for lists, preparing and releasing the render data of a graphic
// model, and naming enumeration values. Matrices are row-vector (rows 0 to 2
// the scaled axes, row 3 the translation): global = local x parent global.
// Callers hold the write lock of the database whose nodes they change. Only
// the camera direction is exported (the editor asks it); the rest serves the
// engine itself.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
class PRenderDataSource;
class PRenderStreamInstance;
class PVisibleRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dnoGraphicModel;

namespace WorldExtra
{
// ---- Placement --------------------------------------------------------------------
// With a parent: the parent's global matrix is brought up to date and the
// local matrix becomes matrix x inverse(parent global); without one the local
// matrix becomes matrix. The node's own global matrix is not touched.
void setGlobalMatrix(PSSG::PNode* node, const PSSG::PMatrix4& matrix);
// The same without refreshing the parent, and the node's global matrix
// becomes matrix as well.
void setNodeGlobalMatrix(PSSG::PNode* node, const PSSG::PMatrix4& matrix);
// Replaces (adds offset to) the translation of the node's global matrix and
// applies setNodeGlobalMatrix.
void setNodeGlobalPosition(PSSG::PNode* node, const PSSG::PVector4& position);
void translateNodeGlobal(PSSG::PNode* node, const PSSG::PVector4& offset);
// The negated z axis (row 2) of node's global matrix, normalised; (0, 0, 0)
// for a null node or a degenerate axis.
TV_EXPORT CommonCore::Interop::Vector3 getCameraWorldForwardDirectionInterop(const PSSG::PNode* node);

// Every global matrix of node's subtree again: node's own from its parent's
// global matrix as it stands (its local matrix without a parent), then each
// descendant's local x parent global.
void updateSubtreeGlobalMatrices(PSSG::PNode* node);

// ---- Boxes --------------------------------------------------------------------------
// The axis-aligned box around the eight corners of minimum..maximum taken
// through matrix.
void transformBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                  PSSG::PVector4& outMinimum, PSSG::PVector4& outMaximum);
// node's local box in world space (its global matrix brought up to date
// first), and in its own frame.
void nodeWorldBox(PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum);
void nodeBoxInOwnFrame(const PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum);
// The box, in node's own frame (its inverse global matrix with the fourth
// column forced to (0, 0, 0, 1)), of every enabled visible render node of
// node's subtree (node first, then breadth first), after the subtree's
// global matrices were recomputed; the zero box when none contributes.
void subtreeRenderBox(PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum);

// ---- Lookups ------------------------------------------------------------------------
// Depth first (node, then each child subtree in sibling order), the first
// node whose name equals text ignoring ASCII case / begins with text
// ignoring case / ends with text (case-sensitive). Null for a null node or
// text.
PSSG::PNode* findNodeByName(PSSG::PNode* node, const char* text);
PSSG::PNode* findNodeByPrefix(PSSG::PNode* node, const char* text);
PSSG::PNode* findNodeBySuffix(PSSG::PNode* node, const char* text);
// Whether node is one of the sibling list that starts at first or in one of
// their subtrees.
bool isInSubtree(const PSSG::PNode* first, const PSSG::PNode* node);

// What lists show of an object: its name and its database's name, each cut
// to c_maxNameLength characters, and the database id; empty names and id 0
// for no object.
struct wexObjectNameRecord
{
    static constexpr uint32_t c_maxNameLength = 100;
    char m_objectName[c_maxNameLength + 1] = {};
    char m_databaseName[c_maxNameLength + 1] = {};
    uint32_t m_databaseId = 0;
};
wexObjectNameRecord objectNameRecord(const PSSG::PObject* object);

// ---- Render data of models -------------------------------------------------------------
// A new render-stream instance of database, named uniquely from baseName,
// reading source through the link resolver, attached to renderNode. Null
// with *result (may be null) set when it cannot be made, added, given the
// source or attached; the instance is then destroyed again.
PSSG::PRenderStreamInstance* createRenderStreamInstance(PSSG::PDatabase* database, const char* baseName,
                                                        PSSG::PVisibleRenderNode* renderNode,
                                                        PSSG::PRenderDataSource* source, PSSG::PResult* result);
// Every render-stream instance of every render node of model's render list
// that reads a source of another database than its node reads a transient
// clone of it in the node's database instead.
void localiseRenderData(dnoGraphicModel* model);
// Every render-stream instance of every render node of model's render list
// lets go of its sources; a source of the node's database is destroyed
// (each instance reads a copy of its own there). Below a customised model a transient
// source of its customisation database goes the same way; the stored ones
// there are the layer's customisation and stay.
void releaseRenderData(dnoGraphicModel* model);

// ---- Enumerations ------------------------------------------------------------------------
// The kind of an enumerated value: defined by the gameplay library (0), none
// (5), or a local name table (any other kind).
struct wexEnumValueType
{
    static constexpr int32_t c_kindGame = 0;
    static constexpr int32_t c_kindNone = 5;
    int32_t m_kind = c_kindNone;
    const CommonCore::tvEnumDesc<int32_t>* m_table = nullptr;
};
// The name of value: none for kind 5; asked from the gameplay library for
// kind 0 (none without it); else the local table's name (none without a
// table or for a value it does not hold).
const char* enumValueName(const wexEnumValueType& type, int32_t value);

} // namespace WorldExtra
} // namespace Tarvel
