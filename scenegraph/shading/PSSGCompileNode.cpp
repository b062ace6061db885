// PSSGCompileNode.cpp
#include "scenegraph/shading/PSSGCompileNode.h"

#include "common/commoncore/tvHashedName.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
namespace
{
// Table entries ahead of the one being computed that are touched so that
// their memory is loaded in time.
constexpr uint32_t c_prefetchDistance = 4;

// The index stores hashes made with length 0, while findNode may pass a length. Both forms must
// give one value for the same characters, or the binary search in findNode misses the node.
uint32_t nameHash(const char* name, uint32_t length) { return CommonCore::tvNameHash(name, length); }

// Whether node's name is name (its first length characters when length is
// not 0).
bool nameMatches(const PNode* node, const char* name, uint32_t length)
{
    const char* own = node->getName();
    if (own == nullptr)
        return false;
    // With a length, name need not end there: "wheel_fl" with length 5 matches a node called
    // "wheel", but not one called "wheel_fl", whose sixth character is not the terminating zero.
    if (length == 0)
        return std::strcmp(own, name) == 0;
    return std::strncmp(own, name, length) == 0 && own[length] == '\0' && std::memchr(name, '\0', length) == nullptr;
}

void refreshSkin(PNode* node)
{
    if (node->isTypeOf(&PSkinNode::s_element))
        static_cast<PSkinNode*>(node)->updateJointMatrices();
}
} // namespace

PElement PCompileNode::s_element("COMPILENODE", &PObject::s_create<PCompileNode>, &PNode::s_element, nullptr, 0, 0);

PCompileNode::PCompileNode(PDatabase* database, const char* name)
    : PNode(database, name), m_names(nullptr), m_nameCount(0), m_table(nullptr), m_tableCount(0), m_tracking(true),
      m_compiled(false)
{
}

PCompileNode::~PCompileNode()
{
    clearTables();
    m_attached.destroy();
    m_visibleRenderNodes.destroy();
}

const PElement* PCompileNode::getElement() const { return &s_element; }

bool PCompileNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Pointers and counts are reset together, so after a failed compile the loops and accessors find
// an empty table instead of freed memory. The attached list is not touched here; compile empties
// it itself.
void PCompileNode::clearTables()
{
    PFree(m_names);
    PFree(m_table);
    m_names = nullptr;
    m_table = nullptr;
    m_nameCount = 0;
    m_tableCount = 0;
    m_visibleRenderNodes.clear();
}

PResult PCompileNode::compile()
{
    clearTables();
    m_attached.clear();
    m_compiled = true;

    // Count the subtree (a nested compile node's model is its own).
    uint32_t count = 1;
    for (PNode* node = getFirstChild(); node != nullptr && node != this;)
    {
        // Nested compile nodes are counted here but get no table entry, so count is an upper
        // bound: children A and C, with B below A and C a compile node, give a count of 4 and a
        // table of 3.
        ++count;
        if (node->getFirstChild() != nullptr && !node->isTypeOf(&s_element))
        {
            node = node->getFirstChild();
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. Arriving back at this node ends
        // the walk, so this node's own siblings are never visited.
        while (node != this && node->getNextSibling() == nullptr)
            node = node->getParent();
        if (node != this)
            node = node->getNextSibling();
    }

    m_table = static_cast<TableEntry*>(PMalloc(sizeof(TableEntry) * size_t(count)));
    m_names = static_cast<NameEntry*>(PMalloc(sizeof(NameEntry) * size_t(count)));
    if (m_table == nullptr || m_names == nullptr)
    {
        // One of the two allocations may have succeeded; clearing both keeps a table from existing
        // without its name index.
        clearTables();
        return PE_RESULT_OUT_OF_MEMORY;
    }

    // Breadth first, the table itself serving as the queue: every parent
    // comes before its children, so one forward pass updates the model.
    m_table[0] = TableEntry{this, getParent()};
    m_tableCount = 1;
    for (uint32_t i = 0; i < m_tableCount; ++i)
    {
        PNode* node = m_table[i].m_node;
        if (i != 0 && node->isTypeOf(&s_element))
            continue;
        // The bound on count keeps the writes inside the allocation, which was sized by the walk
        // above. The outer loop sees the entries appended here because it reads m_tableCount again
        // on each turn.
        for (PNode* child = node->getFirstChild(); child != nullptr && m_tableCount < count;
             child = child->getNextSibling())
        {
            if (child->isTypeOf(&s_element))
                continue;
            m_table[m_tableCount++] = TableEntry{child, node};
        }
    }

    // A table entry adds at most one name, so the name array, allocated with the same count,
    // cannot overflow. The visible render nodes end up in breadth-first order as well.
    for (uint32_t i = 0; i < m_tableCount; ++i)
    {
        PNode* node = m_table[i].m_node;
        if (node->isTypeOf(&PVisibleRenderNode::s_element))
            m_visibleRenderNodes.push_back(static_cast<PVisibleRenderNode*>(node));
        // Skin nodes are found through the visible render nodes: their names
        // often repeat a mesh's.
        if (node->getName() != nullptr && !node->isTypeOf(&PSkinNode::s_element))
            m_names[m_nameCount++] = NameEntry{nameHash(node->getName(), 0), node};
    }
    // Stable: among equal names the first in breadth-first order stays
    // first, and only it is kept.
    std::stable_sort(m_names, m_names + m_nameCount,
                     [](const NameEntry& a, const NameEntry& b)
                     {
                         // Ordering by hash and then by text puts equal names side by side even
                         // when different names share a hash. The pass below compares only with
                         // the last name kept and depends on this: "a", "b", "a" under one hash
                         // sort to "a", "a", "b" and shrink to "a", "b".
                         if (a.m_hash != b.m_hash)
                             return a.m_hash < b.m_hash;
                         return std::strcmp(a.m_node->getName(), b.m_node->getName()) < 0;
                     });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_nameCount; ++i)
    {
        if (kept != 0 && m_names[kept - 1].m_hash == m_names[i].m_hash &&
            std::strcmp(m_names[kept - 1].m_node->getName(), m_names[i].m_node->getName()) == 0)
            continue;
        m_names[kept++] = m_names[i];
    }
    m_nameCount = kept;
    return PE_RESULT_NO_ERROR;
}

PNode* PCompileNode::findNode(const char* name, uint32_t length) const
{
    if (name == nullptr)
        return nullptr;
    const uint32_t hash = nameHash(name, length);
    // The first entry with the hash, then the names that share it.
    uint32_t low = 0;
    uint32_t high = m_nameCount;
    // Lower bound search: for hash 7 among 3, 7, 7, 9 the range shrinks from 0..4 to 0..2, 0..1
    // and then 1..1, so the scan starts at entry 1, the first 7. If the hash is absent, the scan
    // ends at once.
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (m_names[middle].m_hash < hash)
            low = middle + 1;
        else
            high = middle;
    }
    for (uint32_t i = low; i < m_nameCount && m_names[i].m_hash == hash; ++i)
    {
        // The node's present name is compared, not the one it had at compile time. A node renamed
        // since then is no longer returned for its old name, and the index does not lead to its
        // new name until the next compile, because the stored hash is still the old one.
        if (nameMatches(m_names[i].m_node, name, length))
            return m_names[i].m_node;
    }
    for (uint32_t i = 0; i < m_visibleRenderNodes.size(); ++i)
    {
        if (nameMatches(m_visibleRenderNodes[i], name, length))
            return m_visibleRenderNodes[i];
    }
    for (uint32_t i = 0; i < m_attached.size(); ++i)
    {
        PNode* root = m_attached[i];
        for (PNode* node = root; node != nullptr;)
        {
            // A compile node below an attached root answers from its own index, which also holds
            // its own name. When it finds nothing, the walk passes over its children, since they
            // belong to its model.
            if (node->isTypeOf(&s_element) && node != this)
            {
                if (PNode* found = static_cast<const PCompileNode*>(node)->findNode(name, length))
                    return found;
            }
            else if (nameMatches(node, name, length))
                return node;
            if (node->getFirstChild() != nullptr && !node->isTypeOf(&s_element))
            {
                node = node->getFirstChild();
                continue;
            }
            // Stopping at root keeps the search from running on into root's siblings, which are
            // not part of this attached subtree.
            while (node != root && node->getNextSibling() == nullptr)
                node = node->getParent();
            node = node != root ? node->getNextSibling() : nullptr;
        }
    }
    return nullptr;
}

void PCompileNode::updateTransforms()
{
    // Entry 0 is this node, whose global matrix must already be up to date. From entry 1 on, the
    // parent's matrix was written earlier in this same loop, so a changed table order would
    // compose with the previous update's matrices.
    for (uint32_t i = 1; i < m_tableCount; ++i)
    {
        // Near the end the index is held at the last entry: in a table of 10, entry 7 prefetches
        // entry 9, not 11. With an empty table the loop does not run, so the subtraction cannot
        // wrap.
        const uint32_t ahead = std::min(i + c_prefetchDistance, m_tableCount - 1);
        __builtin_prefetch(m_table[ahead].m_node);
        PNode* node = m_table[i].m_node;
        node->setGlobalMatrix(PMatrix4::compose(m_table[i].m_parent->getGlobalMatrix(), node->getLocalMatrix()));
    }
    // The attached roots hang below table nodes, so they have to wait until the table's matrices
    // are written.
    for (uint32_t i = m_attached.size(); i-- > 0;)
        updateAttachedSubtree(m_attached[i]);
    for (uint32_t i = 0; i < m_visibleRenderNodes.size(); ++i)
        refreshSkin(m_visibleRenderNodes[i]);
}

void PCompileNode::updateAttachedSubtree(PNode* root)
{
    for (PNode* node = root; node != nullptr;)
    {
        // The parent's matrix is current: for root it comes from the table pass, and below root
        // this depth-first walk has just written it.
        PNode* parent = node->getParent();
        node->setGlobalMatrix(parent != nullptr ? PMatrix4::compose(parent->getGlobalMatrix(), node->getLocalMatrix())
                                                : node->getLocalMatrix());
        // A compile node uses its own global matrix as it is, so that matrix must be set before
        // its updateTransforms runs. Its children are then done and the walk does not enter them.
        if (node->isTypeOf(&s_element))
            static_cast<PCompileNode*>(node)->updateTransforms();
        else
            refreshSkin(node);
        if (node->getFirstChild() != nullptr && !node->isTypeOf(&s_element))
        {
            node = node->getFirstChild();
            continue;
        }
        while (node != root && node->getNextSibling() == nullptr)
            node = node->getParent();
        node = node != root ? node->getNextSibling() : nullptr;
    }
}

PVisibleRenderNode* PCompileNode::getVisibleRenderNode(uint32_t index) const
{
    return index < m_visibleRenderNodes.size() ? m_visibleRenderNodes[index] : nullptr;
}

int32_t PCompileNode::findVisibleRenderNode(const PVisibleRenderNode* node) const
{
    for (uint32_t i = m_visibleRenderNodes.size(); i-- > 0;)
    {
        if (m_visibleRenderNodes[i] == node)
            return int32_t(i);
    }
    return -1;
}

int32_t PCompileNode::findAttached(const PNode* node) const
{
    for (uint32_t i = m_attached.size(); i-- > 0;)
    {
        if (m_attached[i] == node)
            return int32_t(i);
    }
    return -1;
}

// The search starts at node itself, so a child added directly under a nested compile node belongs
// to that one and not to this. A null node answers false.
bool PCompileNode::isNearestCompileNode(const PNode* node) const
{
    for (; node != nullptr; node = node->getParent())
    {
        if (node->isTypeOf(&s_element))
            return node == this;
    }
    return false;
}

bool PCompileNode::isInAttachedSubtree(const PNode* node) const
{
    // The climb ends at this node, so attached entries are looked for only strictly below it. The
    // cost is the depth times the length of the attached list.
    for (; node != nullptr && node != this; node = node->getParent())
    {
        if (findAttached(node) >= 0)
            return true;
    }
    return false;
}

bool PCompileNode::isCompiled(const PNode* node) const
{
    // A linear search, since the table is ordered by depth and not by node.
    for (uint32_t i = 0; i < m_tableCount; ++i)
    {
        if (m_table[i].m_node == node)
            return true;
    }
    return false;
}

void PCompileNode::childAdded(PNode* parent, PNode* child)
{
    PNode::childAdded(parent, child);
    // Before the first compilation (a load putting the model together) the
    // table will take every node; inside an attached subtree the walk of
    // that subtree reaches the new node already.
    if (!m_tracking || !m_compiled || !isNearestCompileNode(parent) || isInAttachedSubtree(parent) ||
        findAttached(child) >= 0)
        return;
    m_attached.push_back(child);
}

void PCompileNode::childRemoved(PNode* parent, PNode* child)
{
    PNode::childRemoved(parent, child);
    const int32_t index = findAttached(child);
    if (index >= 0)
    {
        // The last entry takes the freed place, so positions in the attached list must not be kept
        // across a removal.
        m_attached.removeDontPreserveOrder(uint32_t(index));
        return;
    }
    // A compiled node that leaves the model must leave the table too: it
    // may be destroyed next, and the update loop would write through it.
    if (m_compiled && isCompiled(child))
        compile();
}

PResult PCompileNode::load(PParser& parser)
{
    // The children have to be in place before compile flattens them; a failure of the base is
    // returned without compiling.
    const PResult result = PNode::load(parser);
    return result != PE_RESULT_NO_ERROR ? result : compile();
}

PResult PCompileNode::fixup()
{
    const PResult result = PNode::fixup();
    return result != PE_RESULT_NO_ERROR ? result : compile();
}

} // namespace PSSG
