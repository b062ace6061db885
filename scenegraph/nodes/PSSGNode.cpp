// PSSGNode.cpp
#include "scenegraph/nodes/PSSGNode.h"

#include "scenegraph/nodes/PSSGInteropMatrix.h"

#include "common/commoncore/tvReflectionTemplates.h"

#include "scenegraph/core/PSSGCloneLinkHandler.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstddef>
#include <cstring>

namespace PSSG
{
namespace
{
// Floats of the TRANSFORM and BOUNDINGBOX elements.
constexpr uint32_t c_transformFloatCount = 16;
// Minimum x, y, z, then maximum x, y, z; the w of both corners is not stored, and loading sets it
// to 0.
constexpr uint32_t c_boundsFloatCount = 6;

// Nesting of node loads on this thread: node elements load their children
// recursively, and a corrupt file must not run the stack out.
thread_local int32_t t_nodeLoadDepth = 0;

const PDataTypeInfo* floatType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT]; }

// Reads count floats of the current element (which must be type) and moves
// the parser past its end tag, onto what follows. 6 for another element.
PResult readFloatElement(PParser& parser, const PElement* type, float* values, uint32_t count)
{
    // The null test matters: the current element is itself null on a data block, so a null type
    // would otherwise match one.
    if (type == nullptr || parser.getCurrentElement() != type)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const PResult result = parser.readData(floatType(), values, count);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return leaveElement(parser);
}

PResult writeFloatElement(PParser& parser, const PElement* type, const float* values, uint32_t count)
{
    // The type comes from a lookup by name, so a failed lookup ends here before any tag is
    // written.
    if (type == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    // The first failure is kept and returned; the steps after it are skipped, so no end tag
    // follows data that could not be written.
    PResult result = parser.beginElement(type);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(floatType(), values, count);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(type);
    return result;
}

const PElement* transformElement() { return PElement::tokeniseElement("TRANSFORM"); }
const PElement* boundingBoxElement() { return PElement::tokeniseElement("BOUNDINGBOX"); }

// A node type's load leaves the parser on the first child element it does
// not read (or on the end tag): whatever is left of the element is passed
// over here, so the reader goes on after it.
PResult loadFunction(PObject& object, PParser& parser)
{
    // The cast is unchecked, so this may be registered only for element types whose objects are
    // PNodes. load is virtual: a derived class reads its own attributes and elements, and what it
    // leaves unread is handled below.
    const PResult result = static_cast<PNode&>(object).load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (;;)
    {
        const PElement* current = parser.getCurrentElement();
        if (current == &PElement::s_endOfElement)
            return PE_RESULT_NO_ERROR;
        // A start tag is passed over whole; anything else (a data block) is
        // stepped over.
        if ((current != nullptr && !skipElement(parser)) || !parser.nextElement(true))
            return readFailure(parser);
    }
}
// Needs no counterpart to the skipping in loadFunction; the virtual call lets a derived class
// write its attributes ahead of the node's.
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PNode&>(object).save(parser); }

// Returns sum + scale * row over all four components, w included; compose builds each result row
// from three of these.
PVector4 scaleAdd(const PVector4& sum, float scale, const PVector4& row)
{
    return PVector4{sum.x + scale * row.x, sum.y + scale * row.y, sum.z + scale * row.z, sum.w + scale * row.w};
}

// The handler of a node cloning pass: while the subtree is being copied,
// links to nodes of the source database wait, so that links between nodes
// of the subtree end on the copies; once the flag is cleared, resolving
// links to nodes that were not copied keeps the original targets.
class PNodeCloneLinkHandler : public PCloneLinkHandler
{
public:
    PNodeCloneLinkHandler(PDatabase* source, PDatabase* target) : PCloneLinkHandler(source, target) {}
    bool shouldClone(const PElement* type) override
    {
        // Answers for NODE and every element type derived from it, but only while the flag is set;
        // clone() clears the flag before it resolves the links.
        return m_cloning && type != nullptr && type->isTypeOf(&PNode::s_element);
    }
    void setCloning(bool cloning) { m_cloning = cloning; }

private:
    bool m_cloning = false;
};

// Ties each attribute name in the file to the static index that load and save hand to the parser,
// and to the kind load checks for before reading. A new attribute needs an entry here as well as
// its index.
PAttributeDefinition s_nodeAttributes[] = {
    {"nodeMask", &PNode::s_nodeMaskIndex, PE_ATTRIBUTE_KIND_INT},
    {"nickname", &PNode::s_nicknameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"userProperties", &PNode::s_userPropertiesIndex, PE_ATTRIBUTE_KIND_STRING},
    {"isEnabled", &PNode::s_isEnabledIndex, PE_ATTRIBUTE_KIND_INT},
};
} // namespace

// Copies row to row without transposing, so the translation stays in m[3][0] to m[3][2].
CommonCore::Interop::Matrix4 toInteropMatrix(const PMatrix4& matrix)
{
    CommonCore::Interop::Matrix4 result;
    for (int32_t row = 0; row < 4; ++row)
    {
        result.m[row][0] = matrix.m_rows[row].x;
        result.m[row][1] = matrix.m_rows[row].y;
        result.m[row][2] = matrix.m_rows[row].z;
        result.m[row][3] = matrix.m_rows[row].w;
    }
    return result;
}

PMatrix4 fromInteropMatrix(const CommonCore::Interop::Matrix4& matrix)
{
    PMatrix4 result;
    for (int32_t row = 0; row < 4; ++row)
        result.m_rows[row] = PVector4{matrix.m[row][0], matrix.m[row][1], matrix.m[row][2], matrix.m[row][3]};
    return result;
}

// ---- PMatrix4 -----------------------------------------------------------------

PMatrix4 PMatrix4::compose(const PMatrix4& parent, const PMatrix4& local)
{
    // Vectors are rows here, so the result is local times parent: a point goes through the local
    // matrix first. Local's w column is not read; it is taken as 0 for the axis rows and 1 for the
    // translation row.
    const PVector4& p0 = parent.m_rows[0];
    const PVector4& p1 = parent.m_rows[1];
    const PVector4& p2 = parent.m_rows[2];
    PMatrix4 result;
    for (int32_t row = 0; row < 4; ++row)
    {
        const PVector4& a = local.m_rows[row];
        // Only the translation row starts from the parent's translation; axis rows are directions
        // and must not be moved. With a parent that scales by 2 and sits at (10, 0, 0), a local
        // translation of (1, 0, 0) gives 10 + 1 * 2 = 12 in x.
        PVector4 sum = row == 3 ? parent.m_rows[3] : PVector4{0, 0, 0, 0};
        sum = scaleAdd(sum, a.x, p0);
        sum = scaleAdd(sum, a.y, p1);
        result.m_rows[row] = scaleAdd(sum, a.z, p2);
    }
    return result;
}

// Inverts a matrix made of three axis rows and a translation row. The w column is not read and is
// taken as 0, 0, 0, 1, so a projection needs inverse() instead. The axis rows must be linearly
// independent, because their determinant is divided by.
PMatrix4 PMatrix4::affineInverse(const PMatrix4& matrix)
{
    const PVector4& a = matrix.m_rows[0];
    const PVector4& b = matrix.m_rows[1];
    const PVector4& c = matrix.m_rows[2];
    const PVector4& t = matrix.m_rows[3];
    // Cofactor columns: the cross products of the axis rows.
    const float bc[3] = {b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x};
    const float ca[3] = {c.y * a.z - c.z * a.y, c.z * a.x - c.x * a.z, c.x * a.y - c.y * a.x};
    const float ab[3] = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    // The triple product a . (b x c), which reuses the first cofactor column. It is negative for a
    // mirroring matrix, and the inverse still comes out right.
    const float determinant = a.x * bc[0] + a.y * bc[1] + a.z * bc[2];
    // The reciprocal refined by two Newton-Raphson steps, as the estimate it
    // stands for was.
    float reciprocal = 1.0f / determinant;
    // Each step computes 2r - d * r * r, which leaves an exact reciprocal unchanged: for d = 4 and
    // r = 0.25 it gives 0.5 - 0.25 = 0.25.
    reciprocal = 2.0f * reciprocal - determinant * reciprocal * reciprocal;
    reciprocal = 2.0f * reciprocal - determinant * reciprocal * reciprocal;

    PMatrix4 result;
    // The cross products become columns, not rows: component row of bc, ca and ab goes into one
    // result row. For a matrix that scales x by 2, bc is (1, 0, 0) and the determinant 2, so the
    // first row becomes (0.5, 0, 0).
    for (int32_t row = 0; row < 3; ++row)
        result.m_rows[row] = PVector4{bc[row] * reciprocal, ca[row] * reciprocal, ab[row] * reciprocal, 0.0f};
    const PVector4& r0 = result.m_rows[0];
    const PVector4& r1 = result.m_rows[1];
    const PVector4& r2 = result.m_rows[2];
    // The inverse translation is the negated translation taken through the inverted axes, so the
    // three rows above must be complete first. With x scaled by 2 and a translation of (6, 0, 0),
    // x becomes -(6 * 0.5) = -3.
    result.m_rows[3] = PVector4{-(t.x * r0.x + t.y * r1.x + t.z * r2.x), -(t.x * r0.y + t.y * r1.y + t.z * r2.y),
                                -(t.x * r0.z + t.y * r1.z + t.z * r2.z), 1.0f};
    return result;
}

// Full 4x4 inverse by cofactors, which also honours the w column that affineInverse ignores. It
// costs far more multiplications, and the matrix must have a determinant other than zero.
PMatrix4 PMatrix4::inverse(const PMatrix4& matrix)
{
    // Reads the matrix as 16 floats in row order, m[4 * row + column], which relies on the four
    // rows lying back to back without padding.
    const float* m = &matrix.m_rows[0].x;
    float inv[16];
    // inv receives the cofactors already transposed: inv[0], inv[4], inv[8] and inv[12] belong to
    // the first row of m. Keep that layout when touching a term, since the determinant below
    // depends on it.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands the determinant along the first row of m, using the first column of inv; this works
    // only while inv is still undivided.
    const float reciprocal = 1.0f / (m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12]);
    PMatrix4 result;
    for (int32_t row = 0; row < 4; ++row)
        result.m_rows[row] = PVector4{inv[4 * row] * reciprocal, inv[4 * row + 1] * reciprocal,
                                      inv[4 * row + 2] * reciprocal, inv[4 * row + 3] * reciprocal};
    return result;
}

// ---- PNode --------------------------------------------------------------------

int32_t PNode::s_nodeMaskIndex = 0;
int32_t PNode::s_nicknameIndex = 0;
int32_t PNode::s_userPropertiesIndex = 0;
int32_t PNode::s_isEnabledIndex = 0;
// Having the object's element as parent makes a node also count as an object in isTypeOf. The
// creation function is what loadChildren looks for before it tries to load a child of this type.
PElement PNode::s_element("NODE", &PObject::s_create<PNode>, &PObject::s_element, s_nodeAttributes,
                          int32_t(sizeof(s_nodeAttributes) / sizeof(s_nodeAttributes[0])), 0);

// A new node has no parent or children, identity matrices and a box of zero size at the origin. It
// starts enabled, which is also what load assumes when the attribute is absent.
PNode::PNode(PDatabase* database, const char* name)
    : PObject(database, name), m_userProperties(nullptr), m_nickname(nullptr), m_firstChild(nullptr),
      m_nextSibling(nullptr), m_matrix(PMatrix4::identity()),
      m_globalMatrix(PMatrix4::identity()), m_boundsMin{0, 0, 0, 0}, m_boundsMax{0, 0, 0, 0}, m_nodeMask(0),
      m_dirtyTransform(0), m_isEnabled(true), m_isSocketed(false)
{
}

// Destroys the whole subtree with the node. The derived part of this object is already gone here,
// so virtual calls on it reach PNode's own versions.
PNode::~PNode()
{
    // Leaving the parent first tells the ancestors once, for the subtree as a whole; the deletions
    // below then send their notices no higher than this node.
    if (PNode* parent = getParent())
        parent->removeChild(this);
    if (m_firstChild != nullptr)
    {
        // Every node of the subtree drops its outgoing links first, so that no
        // node is left pointing at a sibling that is already gone.
        removeAllUserData();
        // A walk in depth-first order without a stack: down to the first child, else on to the
        // next sibling, else up until a sibling is found. With children A (holding A1) and B it
        // visits A, A1 and B, then climbs back to this node and stops.
        for (PNode* node = m_firstChild; node != nullptr && node != this;)
        {
            node->removeAllUserData();
            if (node->m_firstChild != nullptr)
            {
                node = node->m_firstChild;
                continue;
            }
            // The test for this node comes first, so the climb never follows a sibling of the node
            // being destroyed.
            while (node != this && node->m_nextSibling == nullptr)
                node = node->getParent();
            if (node != this)
                node = node->m_nextSibling;
        }
        // Then the subtree goes from the leaves up, without recursion: each
        // node deleted is a leaf and leaves its parent's list as it goes.
        PNode* node = this;
        for (;;)
        {
            if (node->m_firstChild != nullptr)
            {
                node = node->m_firstChild;
                continue;
            }
            if (node == this)
                break;
            // The parent must be read before the delete. The child's destructor takes it off the
            // parent's list, so the next round finds the next child there, or a parent that has
            // become a leaf itself.
            PNode* parent = node->getParent();
            delete node;
            node = parent;
        }
    }
    // The node owns both texts; they are copies made by setNickname and setUserProperties.
    freeText(m_nickname);
    freeText(m_userProperties);
    m_nickname = nullptr;
    m_userProperties = nullptr;
}

const PElement* PNode::getElement() const { return &s_element; }

bool PNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// ---- Virtual operations ---------------------------------------------------------

PResult PNode::setParent(PNode* parent)
{
    // The parent is kept as the object's owner. The child lists are not touched, so a caller has
    // to link or unlink the node itself, as addChild and removeChild do.
    setOwnerObject(parent);
    return PE_RESULT_NO_ERROR;
}

// By default the children are traversed with the very context their parent was given.
PTraversalContext* PNode::getChildTraversalContext(PTraversalContext* context) { return context; }

void PNode::traversalVisit(PTraversal*, PTraversalContext*) {}

// Called on the direct parent and on every node above it; the first argument is the direct parent,
// the second the child.
void PNode::childAdded(PNode*, PNode*) {}

void PNode::childRemoved(PNode*, PNode*) {}

// Keeps just the bit that load accepts from a file and clears all others.
void PNode::resetRuntimeState() { m_nodeMask &= c_nodeMaskDoNotCloneChildren; }

// ---- Tree ---------------------------------------------------------------------------

bool PNode::isSelfOrAncestor(const PNode* node) const
{
    // Climbs from this node to the root, so the cost is the depth of the node. A null argument
    // matches nothing and gives false.
    for (const PNode* walk = this; walk != nullptr; walk = walk->getParent())
    {
        if (walk == node)
            return true;
    }
    return false;
}

void PNode::notifyChildAdded(PNode* child)
{
    // Goes from the direct parent up to the root, passing this as the parent at each level. The
    // next parent is read after the hook returns, so a hook must not delete the node it is called
    // on.
    for (PNode* node = this; node != nullptr; node = node->getParent())
        node->childAdded(this, child);
}

void PNode::notifyChildRemoved(PNode* child)
{
    for (PNode* node = this; node != nullptr; node = node->getParent())
        node->childRemoved(this, child);
}

bool PNode::unlinkChild(PNode* child)
{
    // link points at the pointer that leads to the current child, so the first child needs no
    // special case. To take B out of A, B, C, link is the address of A's sibling pointer, which is
    // then set to C.
    for (PNode** link = &m_firstChild; *link != nullptr; link = &(*link)->m_nextSibling)
    {
        if (*link == child)
        {
            *link = child->m_nextSibling;
            // The sibling pointer is cleared but the parent is left alone: the reordering methods
            // rely on the node keeping its parent, and removeChild clears it itself.
            child->m_nextSibling = nullptr;
            return true;
        }
    }
    return false;
}

// Puts the child in front of the list. The node must belong to the same database; one that already
// has a parent, even this one, is moved, and the old parents hear of its removal before the new
// ones hear of the addition.
PResult PNode::addChild(PNode* child)
{
    if (child == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // A node cannot hold itself or an ancestor: the tree would become a loop.
    if (child->getDatabase() != getDatabase() || isSelfOrAncestor(child))
        return PE_RESULT_INVALID_ARGUMENT;
    if (PNode* oldParent = child->getParent())
        oldParent->removeChild(child);
    // Has to follow the removal, which resets the child's sibling pointer and may change
    // m_firstChild when the child was already here.
    child->m_nextSibling = m_firstChild;
    m_firstChild = child;
    child->setParent(this);
    // Sent last, when the list and the parent link are both in place, so that a hook sees the
    // child in its new position.
    notifyChildAdded(child);
    return PE_RESULT_NO_ERROR;
}

PResult PNode::insertChildAfter(PNode* existing, PNode* child)
{
    if (existing == nullptr || child == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // existing must be a direct child of this node; deeper descendants are refused.
    if (existing->getParent() != this || child->getDatabase() != getDatabase() || isSelfOrAncestor(child))
        return PE_RESULT_INVALID_ARGUMENT;
    // Without this return the node would be unlinked and then made its own next sibling, an
    // endless list.
    if (child == existing)
        return PE_RESULT_NO_ERROR;
    if (PNode* oldParent = child->getParent())
        oldParent->removeChild(child);
    // Read only after the removal, since the child may have stood right behind existing. From E,
    // C, D the removal leaves E, D; the child then points at D and E at the child, which restores
    // E, C, D.
    child->m_nextSibling = existing->m_nextSibling;
    existing->m_nextSibling = child;
    child->setParent(this);
    notifyChildAdded(child);
    return PE_RESULT_NO_ERROR;
}

PResult PNode::addChildLast(PNode* child)
{
    PNode* last = getLastChild();
    // With no children, front and end are the same place; addChild also does the null check for
    // this case.
    if (last == nullptr)
        return addChild(child);
    // Already in place: nothing is moved and no notification goes out.
    if (last == child)
        return PE_RESULT_NO_ERROR;
    return insertChildAfter(last, child);
}

PNode* PNode::getLastChild() const
{
    // Follows the whole list, as no pointer to its end is kept; appending many children one by one
    // therefore takes quadratic time.
    PNode* last = m_firstChild;
    while (last != nullptr && last->m_nextSibling != nullptr)
        last = last->m_nextSibling;
    return last;
}

bool PNode::removeChild(PNode* child)
{
    // A node that is not a direct child is refused here, before its parent link is touched.
    if (child == nullptr || !unlinkChild(child))
        return false;
    // The parent link is cleared before the hooks run, so a hook learns the former parent from its
    // first argument and not from the child.
    child->setParent(nullptr);
    notifyChildRemoved(child);
    return true;
}

// Changes only the order among siblings: the parent stays the same and no notifications are sent.
// A node without a parent, or one already in front, counts as success.
PResult PNode::moveToFirstChild()
{
    PNode* parent = getParent();
    if (parent == nullptr || parent->m_firstChild == this)
        return PE_RESULT_NO_ERROR;
    if (!parent->unlinkChild(this))
        return PE_RESULT_INSUFFICIENT_DATA;
    // unlinkChild has just cleared the sibling pointer, so it is set afterwards, from the list as
    // it stands without this node.
    m_nextSibling = parent->m_firstChild;
    parent->m_firstChild = this;
    return PE_RESULT_NO_ERROR;
}

PResult PNode::moveToLastChild()
{
    PNode* parent = getParent();
    // A null sibling pointer means this node is already the last child.
    if (parent == nullptr || m_nextSibling == nullptr)
        return PE_RESULT_NO_ERROR;
    if (!parent->unlinkChild(this))
        return PE_RESULT_INSUFFICIENT_DATA;
    // Stops at the null pointer that ends the list, the place where this node is then hooked in.
    PNode** link = &parent->m_firstChild;
    while (*link != nullptr)
        link = &(*link)->m_nextSibling;
    *link = this;
    m_nextSibling = nullptr;
    return PE_RESULT_NO_ERROR;
}

// ---- Transform, bounds, texts -------------------------------------------------------

void PNode::updateGlobalMatrix()
{
    // Brings the global matrices up to date on the path from the root to this node only. Siblings
    // and descendants of this node keep their old ones until they are updated themselves.
    PNode* root = this;
    while (root->getParent() != nullptr)
        root = root->getParent();
    // Walk down from the root along the path to this node. The path is found
    // by repeatedly climbing from this node to the child of the last node
    // updated: O(depth^2) steps but no storage, and trees are shallow.
    root->m_globalMatrix = root->m_matrix;
    PNode* done = root;
    while (done != this)
    {
        PNode* next = this;
        // Climbs from this node to the child of done that lies on the path. For root R, then A,
        // then this node, the first round stops at A and the second at this node.
        while (next->getParent() != done)
            next = next->getParent();
        // Uses the parent's global matrix from the round before, which is why the path is worked
        // from the top down.
        next->m_globalMatrix = PMatrix4::compose(done->m_globalMatrix, next->m_matrix);
        done = next;
    }
}

void PNode::setBounds(const PVector4& minimum, const PVector4& maximum)
{
    // The w passed in is dropped and stored as 0, the same form load produces.
    m_boundsMin = PVector4{minimum.x, minimum.y, minimum.z, 0.0f};
    m_boundsMax = PVector4{maximum.x, maximum.y, maximum.z, 0.0f};
}

PResult PNode::setNickname(const char* text)
{
    char* copy = nullptr;
    if (text != nullptr)
    {
        // Copied before the old text is freed, so when memory runs out the node keeps its old
        // nickname, and text may even point at that nickname.
        copy = copyText(text);
        if (copy == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    freeText(m_nickname);
    m_nickname = copy;
    return PE_RESULT_NO_ERROR;
}

void PNode::setUserProperties(const char* text)
{
    // The old text is freed before the new one is copied, so text must not be the string this node
    // holds. No result is returned; a null copy simply leaves the node without user properties.
    freeText(m_userProperties);
    m_userProperties = text != nullptr ? copyText(text) : nullptr;
}

// ---- Loading and saving -------------------------------------------------------------

PResult PNode::load(PParser& parser)
{
    // Attributes first: the object base's load moves the parser on.
    int32_t mask = 0;
    // Only the do-not-clone-children bit is taken from the file. When the attribute is absent or
    // of another kind, the mask stays as it was.
    if (parser.getAttributeKind(s_nodeMaskIndex) == PE_ATTRIBUTE_KIND_INT &&
        parser.getAttribute(s_nodeMaskIndex, &mask))
        m_nodeMask = uint32_t(mask) & c_nodeMaskDoNotCloneChildren;
    const char* text = nullptr;
    if (parser.getAttributeKind(s_nicknameIndex) == PE_ATTRIBUTE_KIND_STRING &&
        parser.getAttribute(s_nicknameIndex, &text) && text != nullptr)
    {
        // A nickname that cannot be copied ends the load, whereas user properties have no result
        // to check.
        const PResult result = setNickname(text);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    text = nullptr;
    if (parser.getAttributeKind(s_userPropertiesIndex) == PE_ATTRIBUTE_KIND_STRING &&
        parser.getAttribute(s_userPropertiesIndex, &text) && text != nullptr)
        setUserProperties(text);
    // A missing attribute means enabled, which matches save: it writes the attribute only for a
    // disabled node.
    int32_t enabled = 1;
    if (parser.getAttributeKind(s_isEnabledIndex) == PE_ATTRIBUTE_KIND_INT)
        parser.getAttribute(s_isEnabledIndex, &enabled);
    m_isEnabled = enabled != 0;

    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    float transform[c_transformFloatCount];
    // TRANSFORM and then BOUNDINGBOX are required, in this order and ahead of the children;
    // anything else at either place is reported as corrupt data.
    result = readFloatElement(parser, transformElement(), transform, c_transformFloatCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The 16 floats come row by row, so values 12 to 14 are the translation.
    for (int32_t row = 0; row < 4; ++row)
        m_matrix.m_rows[row] =
            PVector4{transform[row * 4], transform[row * 4 + 1], transform[row * 4 + 2], transform[row * 4 + 3]};
    float bounds[c_boundsFloatCount];
    result = readFloatElement(parser, boundingBoxElement(), bounds, c_boundsFloatCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_boundsMin = PVector4{bounds[0], bounds[1], bounds[2], 0.0f};
    m_boundsMax = PVector4{bounds[3], bounds[4], bounds[5], 0.0f};

    // The outermost node sees a depth of 0, its children 1, and so on. The test comes before the
    // children are looked at, so a node at the limit is refused even if it has none.
    if (t_nodeLoadDepth >= PDatabaseReadWrite::c_maxElementDepth)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    ++t_nodeLoadDepth;
    // The result is held rather than returned at once, so that the counter goes down after a
    // failure too; otherwise later loads on this thread would start with less depth.
    result = loadChildren(parser);
    --t_nodeLoadDepth;
    return result;
}

PResult PNode::loadChildren(PParser& parser)
{
    PDatabase* database = getDatabase();
    for (;;)
    {
        // The node children end at the end tag or the first other element or
        // data; a derived class reads its own elements from there.
        const PElement* current = parser.getCurrentElement();
        // current is null on a data block, which ends the children as well.
        if (current == nullptr || current == &PElement::s_endOfElement || !current->isTypeOf(&PNode::s_element))
            return PE_RESULT_NO_ERROR;
        if (current->getCreateFunction() == nullptr)
        {
            // A node type whose class cannot make objects: no child to attach.
            if (!skipElement(parser))
                return readFailure(parser);
        }
        else
        {
            PObject* object = nullptr;
            // Creates the child and loads it, which comes back to PNode::load for its own
            // children. Any error from below ends the whole load.
            const PResult result = PDatabaseReadWrite::loadObject(database, parser, &object);
            if (result != PE_RESULT_NO_ERROR)
                return result;
            // An object that loads but turns out not to be a node is reported and left unattached,
            // and the loop goes on.
            if (object != nullptr && object->isTypeOf(&PNode::s_element))
            {
                // In front, without notifications: the list ends up in the
                // reverse of the file's order, which the first-match searches
                // over children are written for.
                PNode* child = static_cast<PNode*>(object);
                child->m_nextSibling = m_firstChild;
                m_firstChild = child;
                child->setParent(this);
            }
            else if (object != nullptr)
                debugPrint("PNode::load : Expected PNode, found %s whilst loading node children\n",
                           current->getName() != nullptr ? current->getName() : "");
        }
        // From the child's end tag onto what follows it.
        if (!parser.nextElement(true))
            return readFailure(parser);
    }
}

PResult PNode::save(PParser& parser)
{
    // Every step below runs only while result is free of errors, so the first failure is the one
    // returned.
    PResult result = PE_RESULT_NO_ERROR;
    // Values equal to the defaults are left out of the file. The mask is written whole, although
    // load takes back only one of its bits.
    if (m_nodeMask != 0)
    {
        const int32_t mask = int32_t(m_nodeMask);
        result = parser.writeAttribute(s_nodeMaskIndex, PE_ATTRIBUTE_KIND_INT, &mask);
    }
    if (result == PE_RESULT_NO_ERROR && m_nickname != nullptr)
        result = parser.writeAttribute(s_nicknameIndex, PE_ATTRIBUTE_KIND_STRING, m_nickname);
    if (result == PE_RESULT_NO_ERROR && m_userProperties != nullptr)
        result = parser.writeAttribute(s_userPropertiesIndex, PE_ATTRIBUTE_KIND_STRING, m_userProperties);
    if (result == PE_RESULT_NO_ERROR && !m_isEnabled)
    {
        const int32_t disabled = 0;
        result = parser.writeAttribute(s_isEnabledIndex, PE_ATTRIBUTE_KIND_INT, &disabled);
    }
    // The attributes come before this call, and the elements after it follow the order load
    // insists on: TRANSFORM, BOUNDINGBOX, children.
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // Writes all 16 floats starting from the first row's x, so the rows must lie back to back in
    // memory.
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloatElement(parser, transformElement(), &m_matrix.m_rows[0].x, c_transformFloatCount);
    if (result == PE_RESULT_NO_ERROR)
    {
        const float bounds[c_boundsFloatCount] = {m_boundsMin.x, m_boundsMin.y, m_boundsMin.z,
                                                  m_boundsMax.x, m_boundsMax.y, m_boundsMax.z};
        result = writeFloatElement(parser, boundingBoxElement(), bounds, c_boundsFloatCount);
    }
    // Goes through saveElement and not save, so that each child is written as an element of its
    // own type; the children follow in list order, front first.
    for (PNode* child = m_firstChild; child != nullptr && result == PE_RESULT_NO_ERROR; child = child->m_nextSibling)
        result = PObjectSerialization::saveElement(*child, parser);
    return result;
}

// The node is not standard-layout (it has virtual functions), but it has no
// virtual base, so every member lies at a fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const PNode::ReflectedField* PNode::getReflectedFields(uint32_t& count)
{
    // Links and values that are rebuilt at run time are kept out of the
    // prototype and difference lookups.
    static const ReflectedField s_fields[] = {
        {"firstChild", "PNode", uint32_t(offsetof(PNode, m_firstChild)), false},
        {"nextSibling", "PNode", uint32_t(offsetof(PNode, m_nextSibling)), false},
        {"nodeMask", "unsigned int", uint32_t(offsetof(PNode, m_nodeMask)), true},
        {"isEnabled", "bool", uint32_t(offsetof(PNode, m_isEnabled)), true},
        {"isSocketed", "bool", uint32_t(offsetof(PNode, m_isSocketed)), false},
        {"matrix", "PSSG::PMatrix4", uint32_t(offsetof(PNode, m_matrix)), true},
        {"globalMatrix", "PSSG::PMatrix4", uint32_t(offsetof(PNode, m_globalMatrix)), false},
        {"boundsMin", "Vector3", uint32_t(offsetof(PNode, m_boundsMin)), true},
        {"boundsMax", "Vector3", uint32_t(offsetof(PNode, m_boundsMax)), true},
    };
    // Follows the table by itself when a field is added. The table is static, so the returned
    // pointer stays valid for the life of the program.
    count = uint32_t(sizeof(s_fields) / sizeof(s_fields[0]));
    return s_fields;
}
#pragma GCC diagnostic pop

// Linked into the chain of class records while the library loads.
const CommonCore::tvReflectedTypeInfoOf<PNode> s_nodeTypeInfo(PNode::c_reflectedTypeId);

const CommonCore::tvReflectedTypeInfo& PNode::s_getReflectedTypeInfo() { return s_nodeTypeInfo; }

const CommonCore::tvReflectedTypeInfo* PNode::reflectedTypeInfo() const { return &s_getReflectedTypeInfo(); }

uint32_t PNode::getReflectedTypeId() const { return c_reflectedTypeId; }

bool PNode::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

void PNode::addSchemaElements(PParser& parser)
{
    parser.addSchemaElement(&s_element);
    parser.addSchemaElement(transformElement());
    parser.addSchemaElement(boundingBoxElement());
    // Looked up by name, so this source does not need the class behind that element.
    parser.addSchemaElement(PElement::tokeniseElement("ROOTNODE"));
}

// ---- Cloning ------------------------------------------------------------------------

PResult PNode::cloneData(PObject* clone, PLinkHandler* handler)
{
    // A clone that is not a node gets the same error as a null argument; the test has to precede
    // the cast below.
    if (clone == nullptr || handler == nullptr || !clone->isTypeOf(&PNode::s_element))
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PNode* copy = static_cast<PNode*>(clone);
    // Only the local matrix is copied. The global matrix depends on where the copy ends up, so it
    // keeps its own until updateGlobalMatrix or an editor setter changes it.
    copy->m_matrix = m_matrix;
    copy->m_boundsMin = m_boundsMin;
    copy->m_boundsMax = m_boundsMax;
    result = copy->setNickname(m_nickname);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->setUserProperties(m_userProperties);
    copy->m_isEnabled = m_isEnabled;
    // Copied before the early return, so a copy made without children also carries the bit and its
    // own clones leave theirs out too.
    copy->m_nodeMask = m_nodeMask;
    if ((m_nodeMask & c_nodeMaskDoNotCloneChildren) != 0)
        return PE_RESULT_NO_ERROR;

    // Children are copied first to last and kept in that order.
    PNode* previous = nullptr;
    for (PNode* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        PObject* object = handler->cloneObject(child, copy->getDatabase(), &result);
        // A null object without an error code is reported as lack of memory, so a caller never
        // sees success with a child missing for that reason.
        if (object == nullptr)
            return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
        // The handler may answer with an object of another database or one that is not a node. It
        // cannot be attached here, so it is passed over, and previous stays at the last child
        // attached.
        if (object->getDatabase() != copy->getDatabase() || !object->isTypeOf(&PNode::s_element))
            continue;
        PNode* childCopy = static_cast<PNode*>(object);
        // addChild puts nodes in front, so it serves only for the first copy; the rest go behind
        // the one before. Using it for all would turn A, B, C into C, B, A.
        result = previous == nullptr ? copy->addChild(childCopy) : copy->insertChildAfter(previous, childCopy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        previous = childCopy;
    }
    return PE_RESULT_NO_ERROR;
}

PNode* PNode::clone(PDatabase* database, PResult* result)
{
    // Without a target database the copy is made in the node's own.
    if (database == nullptr)
        database = getDatabase();
    PNodeCloneLinkHandler handler(getDatabase(), database);
    handler.setCloning(true);
    PResult code = PE_RESULT_NO_ERROR;
    PObject* copy = cloneObject(database, &handler, &code, nullptr);
    // Has to be cleared before resolveLinks, so that links leading out of the subtree fall back to
    // their original targets instead of waiting for copies.
    handler.setCloning(false);
    if (copy != nullptr)
    {
        // Runs after the whole subtree has been copied, since a link may lead to a node that is
        // copied later than the one holding it.
        code = handler.resolveLinks();
        if (code != PE_RESULT_NO_ERROR)
        {
            // A half-linked copy is of no use: it goes with its subtree.
            delete copy;
            copy = nullptr;
        }
    }
    // result is optional; a caller that passes null can still tell a failure by the null return.
    if (result != nullptr)
        *result = code;
    return static_cast<PNode*>(copy);
}

// ---- Editor accessors ---------------------------------------------------------------

CommonCore::Interop::Matrix4 PNode::getLocalMatrixEditor() const { return toInteropMatrix(m_matrix); }

// Returns the stored matrix without recomputing it, so it is only as recent as the last update.
CommonCore::Interop::Matrix4 PNode::getGlobalMatrixEditor() const { return toInteropMatrix(m_globalMatrix); }

// The global matrix is not touched; call updateGlobalMatrix to bring it in line.
void PNode::setLocalMatrixEditor(const CommonCore::Interop::Matrix4& matrix) { m_matrix = fromInteropMatrix(matrix); }

void PNode::setGlobalMatrixEditor(const CommonCore::Interop::Matrix4& matrix)
{
    // Leaves the local matrix as it is, so the next updateGlobalMatrix that passes through this
    // node replaces the value set here.
    m_globalMatrix = fromInteropMatrix(matrix);
}

CommonCore::Interop::Vector3 PNode::getLocalPositionEditor() const
{
    return CommonCore::Interop::Vector3{m_matrix.m_rows[3].x, m_matrix.m_rows[3].y, m_matrix.m_rows[3].z};
}

CommonCore::Interop::Vector3 PNode::getGlobalPositionEditor() const
{
    return CommonCore::Interop::Vector3{m_globalMatrix.m_rows[3].x, m_globalMatrix.m_rows[3].y,
                                        m_globalMatrix.m_rows[3].z};
}

// Moves the node within its parent's space and keeps its axes. Unlike setLocalMatrixEditor it
// refreshes the global matrix as well, but not those of the children.
void PNode::setLocalPositionEditor(const CommonCore::Interop::Vector3& position)
{
    m_matrix.m_rows[3].x = position.x;
    m_matrix.m_rows[3].y = position.y;
    m_matrix.m_rows[3].z = position.z;
    // Takes the parent's stored global matrix as it is, so that one must be current. With an
    // unrotated, unscaled parent at (10, 0, 0), a position of (1, 2, 3) gives a global one of (11,
    // 2, 3).
    if (PNode* parent = getParent())
        m_globalMatrix = PMatrix4::compose(parent->m_globalMatrix, m_matrix);
    else
        m_globalMatrix = m_matrix;
}

CommonCore::Interop::Matrix4 PNode::getInverseGlobalMatrixEditor() const
{
    // Uses the affine form, so the global matrix must have independent axis rows, and its w column
    // is ignored.
    return toInteropMatrix(PMatrix4::affineInverse(m_globalMatrix));
}

void PNode::getBoundingBoxEditor(CommonCore::Interop::Vector3& minimum, CommonCore::Interop::Vector3& maximum) const
{
    minimum = CommonCore::Interop::Vector3{m_boundsMin.x, m_boundsMin.y, m_boundsMin.z};
    maximum = CommonCore::Interop::Vector3{m_boundsMax.x, m_boundsMax.y, m_boundsMax.z};
}

} // namespace PSSG
