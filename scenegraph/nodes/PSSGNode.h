// PSSGNode.h
// PNode, the base of every object with a place in a scene: a tree of parent,
// first child and next sibling, a local and a global transform, bounds, a
// node mask and the enabled and socketed flags. Matrices are row-vector
// (rows 0-2 the axes, row 3 the translation; a point times the matrix), and
// the global matrix is only as fresh as its last writer made it: call
// updateGlobalMatrix before reading it. Nodes link only to nodes of their own
// database; tree edits run under that database's write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace CommonCore
{
namespace Interop
{
// The plain forms in which the editor exchanges positions and matrices.
struct Vector3
{
    float x;
    float y;
    float z;
};
struct Matrix4
{
    float m[4][4]; // row-major, rows as in PSSG::PMatrix4
};
} // namespace Interop
} // namespace CommonCore

namespace PSSG
{
class PDatabase;
class PElement;
class PLinkHandler;
class PParser;
class PTraversal;
// Opaque per-level value of a traversal; nodes that pass something to their
// children cast it to their own type.
class PTraversalContext;

// Four floats, 16-byte aligned, as the node's rows and bounds are stored.
struct alignas(16) PVector4
{
    float x;
    float y;
    float z;
    float w;
};

// A 4 x 4 row-vector matrix: rows 0 to 2 are the x, y and z axes, row 3 the
// translation; the fourth column is (0, 0, 0, 1) when affine.
struct alignas(16) PMatrix4
{
    PVector4 m_rows[4];

    static PMatrix4 identity() { return PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
    // The identity moved by (x, y, z).
    static PMatrix4 translation(float x, float y, float z)
    {
        return PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
    }
    // local composed with parent: each axis row of local is taken in
    // parent's frame, its translation also moved by parent's row 3. local's
    // fourth column is ignored.
    TV_EXPORT static PMatrix4 compose(const PMatrix4& parent, const PMatrix4& local);
    // The affine inverse: the upper 3 x 3 inverted, the translation row
    // undone, the fourth column (0, 0, 0, 1). A singular matrix gives
    // non-finite values (the determinant's reciprocal is not checked).
    TV_EXPORT static PMatrix4 affineInverse(const PMatrix4& matrix);
    // The general inverse by cofactors (projections included). A singular
    // matrix gives non-finite values.
    TV_EXPORT static PMatrix4 inverse(const PMatrix4& matrix);
    // The point (x, y, z, 1) times this matrix; the fourth float of the
    // answer is 0, as bounds keep it.
    PVector4 transformPoint(float x, float y, float z) const
    {
        const PVector4* r = m_rows;
        return PVector4{x * r[0].x + y * r[1].x + z * r[2].x + r[3].x, x * r[0].y + y * r[1].y + z * r[2].y + r[3].y,
                        x * r[0].z + y * r[1].z + z * r[2].z + r[3].z, 0.0f};
    }
    PVector4 transformPoint(const PVector4& point) const { return transformPoint(point.x, point.y, point.z); }
};

// Corner k (0 to 7) of the box minimum..maximum: bit 0 takes x from the
// maximum, bit 1 y, bit 2 z. The fourth float is 0.
inline PVector4 boxCorner(const PVector4& minimum, const PVector4& maximum, uint32_t k)
{
    return PVector4{(k & 1) != 0 ? maximum.x : minimum.x, (k & 2) != 0 ? maximum.y : minimum.y,
                    (k & 4) != 0 ? maximum.z : minimum.z, 0.0f};
}

// Widens minimum..maximum to hold x, y and z of point.
inline void growBounds(PVector4& minimum, PVector4& maximum, const PVector4& point)
{
    minimum.x = point.x < minimum.x ? point.x : minimum.x;
    minimum.y = point.y < minimum.y ? point.y : minimum.y;
    minimum.z = point.z < minimum.z ? point.z : minimum.z;
    maximum.x = point.x > maximum.x ? point.x : maximum.x;
    maximum.y = point.y > maximum.y ? point.y : maximum.y;
    maximum.z = point.z > maximum.z ? point.z : maximum.z;
}

class TV_EXPORT PNode : public PObject
{
public:
    // The one node-mask bit that loading keeps: children of such a node are
    // not copied when it is cloned. The other bits belong to the consumers
    // (traversals, the world, the renderer) and are run-time state.
    static constexpr uint32_t c_nodeMaskDoNotCloneChildren = 0x4000000;
    // Objects per growth of a database's node pool.
    static constexpr int32_t c_poolGrowth = 20;

    PNode(PDatabase* database, const char* name);
    // Leaves the parent, releases the links of the whole subtree and then
    // destroys the subtree from the leaves up; frees nickname and user
    // properties.
    ~PNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Operations of the object base that nodes provide -----------------
    // Loads from the parser positioned on the node's start tag: attributes,
    // the object base, TRANSFORM, BOUNDINGBOX, then the node children (put
    // in front one by one, so they end up in reverse file order). Leaves the
    // parser on the node's end tag or on the first child element that is not
    // a node, where a derived class reads its own elements; the registered
    // load function passes over whatever is left. 6 when TRANSFORM or
    // BOUNDINGBOX is missing or out of order, or node elements nest deeper
    // than the readers accept; parser and child errors are passed on.
    virtual PResult load(PParser& parser);
    // Writes attributes, TRANSFORM, BOUNDINGBOX and every child element; the
    // first error.
    virtual PResult save(PParser& parser);
    // Copies the object base's part, this node's data and (unless the mask
    // says otherwise) its subtree through handler into clone, a node of the
    // same type; children are copied into clone's database and attached in
    // the same order. Derived classes call their base's version first. 1 for
    // a null or non-node clone; the first failure otherwise.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    // The run-time reset: keeps only c_nodeMaskDoNotCloneChildren of the mask.
    virtual void resetRuntimeState();

    // ---- Node virtual operations, in this order ----------------------------
    // Stores the parent in the owner-object field; 0.
    virtual PResult setParent(PNode* parent);
    // The context a traversal hands to this node's children; a plain node
    // passes its own on.
    virtual PTraversalContext* getChildTraversalContext(PTraversalContext* context);
    // Called on every node a traversal visits, after its pre callback.
    virtual void traversalVisit(PTraversal* traversal, PTraversalContext* context);
    // Called on the parent and each ancestor, nearest first, after child has
    // been linked under parent.
    virtual void childAdded(PNode* parent, PNode* child);
    // The same after child has been unlinked from parent.
    virtual void childRemoved(PNode* parent, PNode* child);

    // ---- Tree --------------------------------------------------------------
    // Puts child in front of this node's children (leaving its old parent
    // first). 5 when the two are of different databases; 1 for null; 5 when
    // child is this node or one of its ancestors (a tree cannot hold itself).
    PResult addChild(PNode* child);
    // Links child right after existing. 5 when existing is not this node's
    // child, child is of another database, or child would become its own
    // ancestor; 1 for null.
    PResult insertChildAfter(PNode* existing, PNode* child);
    // Appends child after the last child (addChild when there is none).
    PResult addChildLast(PNode* child);
    // True when child was in this node's list and is now removed (its parent
    // and next sibling cleared, the notifications sent); false, and no
    // notification, otherwise.
    bool removeChild(PNode* child);
    // Moves this node to the front (back) of its parent's list. 0 without a
    // parent or when already there; 17 when the parent's list does not hold
    // this node.
    PResult moveToFirstChild();
    PResult moveToLastChild();

    // The parent is kept in the object base's owner-object field.
    PNode* getParent() const { return static_cast<PNode*>(getOwnerObject()); }
    PNode* getFirstChild() const { return m_firstChild; }
    PNode* getNextSibling() const { return m_nextSibling; }
    // The last child, or null.
    PNode* getLastChild() const;

    // ---- Transform and bounds ----------------------------------------------
    const PMatrix4& getLocalMatrix() const { return m_matrix; }
    PMatrix4& getLocalMatrix() { return m_matrix; }
    const PMatrix4& getGlobalMatrix() const { return m_globalMatrix; }
    PMatrix4& getGlobalMatrix() { return m_globalMatrix; }
    void setLocalMatrix(const PMatrix4& matrix) { m_matrix = matrix; }
    void setGlobalMatrix(const PMatrix4& matrix) { m_globalMatrix = matrix; }
    // Recomputes every ancestor's global matrix from the root down, then
    // this node's: the parent's global composed with the local matrix, or a
    // copy of the local matrix at a root.
    void updateGlobalMatrix();

    const PVector4& getBoundsMin() const { return m_boundsMin; }
    const PVector4& getBoundsMax() const { return m_boundsMax; }
    // Stores x, y, z of each corner (the fourth floats stay 0).
    void setBounds(const PVector4& minimum, const PVector4& maximum);

    // ---- Flags, mask, texts ------------------------------------------------
    uint32_t getNodeMask() const { return m_nodeMask; }
    void setNodeMask(uint32_t mask) { m_nodeMask = mask; }
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    bool isSocketed() const { return m_isSocketed; }
    void setSocketed(bool socketed) { m_isSocketed = socketed; }
    // Written only by the world's dirty-transform list.
    uint8_t getDirtyTransformMark() const { return m_dirtyTransform; }
    void setDirtyTransformMark(uint8_t mark) { m_dirtyTransform = mark; }

    // Null when unset.
    const char* getNickname() const { return m_nickname; }
    const char* getUserProperties() const { return m_userProperties; }
    // Copies text (null clears). 13 when the copy fails; the old nickname is
    // then kept.
    PResult setNickname(const char* text);
    // Frees the old text and stores a copy; null when text is null or the
    // copy cannot be made.
    void setUserProperties(const char* text);

    // ---- Cloning -----------------------------------------------------------
    // A copy of this node and (unless the mask says otherwise) its subtree in
    // database (this node's when null), made with a clone link handler that
    // copies linked nodes of the subtree: links between nodes of the subtree
    // end on the copies, other links keep their targets. Null on failure,
    // with *result (may be null) set; a copy whose links cannot be resolved
    // is destroyed.
    PNode* clone(PDatabase* database = nullptr, PResult* result = nullptr) override;

    // ---- Editor accessors --------------------------------------------------
    CommonCore::Interop::Matrix4 getLocalMatrixEditor() const;
    CommonCore::Interop::Matrix4 getGlobalMatrixEditor() const;
    // Overwrite one matrix only; the other is left as it is.
    void setLocalMatrixEditor(const CommonCore::Interop::Matrix4& matrix);
    void setGlobalMatrixEditor(const CommonCore::Interop::Matrix4& matrix);
    // x, y, z of row 3.
    CommonCore::Interop::Vector3 getLocalPositionEditor() const;
    CommonCore::Interop::Vector3 getGlobalPositionEditor() const;
    // Writes row 3 of the local matrix (its fourth float kept), then sets the
    // global matrix from the parent's current global matrix (not refreshed).
    void setLocalPositionEditor(const CommonCore::Interop::Vector3& position);
    // The affine inverse of the global matrix.
    CommonCore::Interop::Matrix4 getInverseGlobalMatrixEditor() const;
    void getBoundingBoxEditor(CommonCore::Interop::Vector3& minimum, CommonCore::Interop::Vector3& maximum) const;

    // ---- Reflection ----------------------------------------------------------
    // One field of the reflected type "PNode", for the scene graph's
    // reflection set-up: name, type name, byte offset in the node and whether
    // the reflection's prototype and difference lookups may find it.
    struct ReflectedField
    {
        const char* m_name;
        const char* m_typeName;
        uint32_t m_offset;
        bool m_isReflected;
    };
    // The fields in their registered order; count receives 9.
    static const ReflectedField* getReflectedFields(uint32_t& count);
    // The reflected type "PNode": its fixed identifier and class record.
    static constexpr uint32_t c_reflectedTypeId = 0x0F197F14u;
    static const CommonCore::tvReflectedTypeInfo& s_getReflectedTypeInfo();
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override;

    // ---- Registration ------------------------------------------------------
    // Hands load and save of "NODE" (and every node type without functions
    // of its own, which then reach the virtual load and save) to the
    // database reader and writer. False when the table is full.
    static bool registerSerialization();
    // Announces "NODE", "TRANSFORM", "BOUNDINGBOX" and "ROOTNODE" to a
    // writer's schema.
    static void addSchemaElements(PParser& parser);

    // Element "NODE" (parent "XXX"): "nodeMask", "nickname",
    // "userProperties", "isEnabled".
    static PElement s_element;
    // Global attribute indices, given out when the type is registered.
    static int32_t s_nodeMaskIndex;
    static int32_t s_nicknameIndex;
    static int32_t s_userPropertiesIndex;
    static int32_t s_isEnabledIndex;

private:
    // Unlinks child from this node's list without notifications; false when
    // it is not there.
    bool unlinkChild(PNode* child);
    // True when node is this node or one of its ancestors.
    bool isSelfOrAncestor(const PNode* node) const;
    // childAdded / childRemoved on this node and each ancestor.
    void notifyChildAdded(PNode* child);
    void notifyChildRemoved(PNode* child);
    PResult loadChildren(PParser& parser);

    char* m_userProperties; // string heap, or null
    char* m_nickname;       // string heap, or null
    PNode* m_firstChild;
    PNode* m_nextSibling;
    PMatrix4 m_matrix;       // local transform
    PMatrix4 m_globalMatrix; // as fresh as its last writer made it
    PVector4 m_boundsMin;    // fourth float 0
    PVector4 m_boundsMax;    // fourth float 0
    uint32_t m_nodeMask;
    uint8_t m_dirtyTransform; // the world's "already queued" mark
    bool m_isEnabled;
    bool m_isSocketed;
};

} // namespace PSSG
