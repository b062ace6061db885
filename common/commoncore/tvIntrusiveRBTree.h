// tvIntrusiveRBTree.h
// A red-black tree whose links live inside the objects it orders (string-pool
// entries, registrations, key nodes of library records), so inserting and
// removing never allocate. The tree knows no keys: users search and link new
// leaves with their own three-way comparison (insertLeaf/find below do it with
// a callable) and then call insertFixup. An object must leave its tree before
// it is destroyed or moved, and a tree holding nodes must not be moved.
#pragma once

#include <cstdint>

namespace CommonCore
{
// The links that an object embeds, at the start of its part of the object
// (usually as its first base class); the key follows them. A node in no tree
// has all three links pointing at itself.
struct tvIntrusiveRBNode
{
    // The child whose keys come first; the tree's sentinel when there is none.
    tvIntrusiveRBNode* m_first;
    // The child whose keys come later; the sentinel when there is none.
    tvIntrusiveRBNode* m_second;
    // Parent address with the colour in bit 0 (1 red, 0 black): node
    // addresses are even, so the bit is free.
    uintptr_t m_parentAndColour;

    tvIntrusiveRBNode() { unlink(); }
    // Copying an object that carries a node must not copy tree links: the
    // copy starts unlinked, and assignment leaves this node's links alone.
    tvIntrusiveRBNode(const tvIntrusiveRBNode&) { unlink(); }
    tvIntrusiveRBNode& operator=(const tvIntrusiveRBNode&) { return *this; }

    // Points all links at the node itself. Only for a node in no tree: a
    // linked node leaves its tree through tvIntrusiveRBTree::erase.
    void unlink()
    {
        m_first = this;
        m_second = this;
        m_parentAndColour = reinterpret_cast<uintptr_t>(this);
    }
    // False for a node that is in no tree.
    bool isLinked() const { return m_first != this; }

    tvIntrusiveRBNode* getParent() const
    {
        return reinterpret_cast<tvIntrusiveRBNode*>(m_parentAndColour & ~uintptr_t(1));
    }
    // Keeps the colour.
    void setParent(tvIntrusiveRBNode* parent)
    {
        m_parentAndColour = reinterpret_cast<uintptr_t>(parent) | (m_parentAndColour & 1u);
    }
    bool isRed() const { return (m_parentAndColour & 1u) != 0; }
    bool isBlack() const { return (m_parentAndColour & 1u) == 0; }
    void setRed() { m_parentAndColour |= 1u; }
    void setBlack() { m_parentAndColour &= ~uintptr_t(1); }
    void setColourOf(const tvIntrusiveRBNode* other)
    {
        m_parentAndColour = (m_parentAndColour & ~uintptr_t(1)) | (other->m_parentAndColour & 1u);
    }
};

// The tree: a sentinel that stands for every missing child (black, all its
// links at itself) followed by a root holder whose m_first is the root, so
// that the root is a child like any other. No count, minimum or maximum is
// kept. One thread at a time, or guarded by the owner.
class tvIntrusiveRBTree
{
public:
    tvIntrusiveRBTree() { init(); }
    // The nodes point at the sentinel inside this object: no copies or moves.
    tvIntrusiveRBTree(const tvIntrusiveRBTree&) = delete;
    tvIntrusiveRBTree& operator=(const tvIntrusiveRBTree&) = delete;

    // Makes the tree empty by resetting its six links; nodes still linked are
    // not touched (use clear() to unlink them).
    void init()
    {
        m_sentinel.m_first = &m_sentinel;
        m_sentinel.m_second = &m_sentinel;
        m_sentinel.m_parentAndColour = reinterpret_cast<uintptr_t>(&m_sentinel);
        m_rootHolder.m_first = &m_sentinel;
        m_rootHolder.m_second = &m_sentinel;
        m_rootHolder.m_parentAndColour = reinterpret_cast<uintptr_t>(&m_sentinel);
    }

    tvIntrusiveRBNode* getSentinel() { return &m_sentinel; }
    const tvIntrusiveRBNode* getSentinel() const { return &m_sentinel; }
    tvIntrusiveRBNode* getRootHolder() { return &m_rootHolder; }
    // The root node, or the sentinel for an empty tree.
    tvIntrusiveRBNode* getRoot() const { return m_rootHolder.m_first; }
    bool isSentinel(const tvIntrusiveRBNode* node) const { return node == &m_sentinel; }
    bool empty() const { return m_rootHolder.m_first == &m_sentinel; }

    // The first node in order, or the sentinel for an empty tree.
    tvIntrusiveRBNode* first() const { return empty() ? getRoot() : leftmost(getRoot()); }
    // The node that follows node in order, or the sentinel after the last.
    tvIntrusiveRBNode* next(tvIntrusiveRBNode* node) const;

    // Searches with compare(node) -> int32_t: negative when the sought key
    // comes before node's key, 0 when equal. Null when not found.
    template <typename Compare>
    tvIntrusiveRBNode* find(Compare compare) const;

    // Links node as a red leaf where compare(other) places it (compare as for
    // find, applied to node's key). False when an equal key is present: node
    // is then left unlinked. On true the caller runs insertFixup(node).
    template <typename Compare>
    bool insertLeaf(tvIntrusiveRBNode* node, Compare compare);
    // insertLeaf followed by insertFixup.
    template <typename Compare>
    bool insert(tvIntrusiveRBNode* node, Compare compare)
    {
        if (!insertLeaf(node, compare))
            return false;
        insertFixup(node);
        return true;
    }

    // Restores the red-black rules after a red leaf was linked. Returns the
    // root's colour bit from before it is made black.
    uintptr_t insertFixup(tvIntrusiveRBNode* node);
    // Removes node and leaves it unlinked; an unlinked or null node is ignored.
    void erase(tvIntrusiveRBNode* node);
    // The repair after a black node left the structure, starting at x.
    void eraseFixup(tvIntrusiveRBNode* x);
    // Removes every node, leaving each unlinked and the tree empty.
    void clear();

    // node's m_second child takes node's place; node becomes its m_first.
    void rotateLeft(tvIntrusiveRBNode* node);
    // The mirror of rotateLeft.
    void rotateRight(tvIntrusiveRBNode* node);
    // Stores newChild into whichever child link of parent held oldChild.
    static void replaceChild(tvIntrusiveRBNode* parent, tvIntrusiveRBNode* oldChild, tvIntrusiveRBNode* newChild)
    {
        if (parent->m_first == oldChild)
            parent->m_first = newChild;
        else
            parent->m_second = newChild;
    }
    static void copyLinks(const tvIntrusiveRBNode* source, tvIntrusiveRBNode* target)
    {
        target->m_first = source->m_first;
        target->m_second = source->m_second;
        target->m_parentAndColour = source->m_parentAndColour;
    }

private:
    tvIntrusiveRBNode* leftmost(tvIntrusiveRBNode* node) const
    {
        while (node->m_first != &m_sentinel)
            node = node->m_first;
        return node;
    }
    // Called after each successful leaf insertion; nothing to do in this tree.
    void onInsert(tvIntrusiveRBNode*) {}

    tvIntrusiveRBNode m_sentinel;
    tvIntrusiveRBNode m_rootHolder;
};

static_assert(sizeof(tvIntrusiveRBNode) == 3 * sizeof(void*));
static_assert(sizeof(tvIntrusiveRBTree) == 6 * sizeof(void*));

// ---------------------------------------------------------------------------

inline tvIntrusiveRBNode* tvIntrusiveRBTree::next(tvIntrusiveRBNode* node) const
{
    if (node->m_second != &m_sentinel)
        return leftmost(node->m_second);
    tvIntrusiveRBNode* parent = node->getParent();
    while (parent != &m_rootHolder && node == parent->m_second)
    {
        node = parent;
        parent = parent->getParent();
    }
    return parent == &m_rootHolder ? const_cast<tvIntrusiveRBNode*>(&m_sentinel) : parent;
}

template <typename Compare>
tvIntrusiveRBNode* tvIntrusiveRBTree::find(Compare compare) const
{
    tvIntrusiveRBNode* node = m_rootHolder.m_first;
    while (node != &m_sentinel)
    {
        const int32_t order = compare(static_cast<const tvIntrusiveRBNode*>(node));
        if (order == 0)
            return node;
        node = order < 0 ? node->m_first : node->m_second;
    }
    return nullptr;
}

template <typename Compare>
bool tvIntrusiveRBTree::insertLeaf(tvIntrusiveRBNode* node, Compare compare)
{
    node->m_first = &m_sentinel;
    node->m_second = &m_sentinel;
    tvIntrusiveRBNode* parent = &m_rootHolder;
    tvIntrusiveRBNode* current = m_rootHolder.m_first;
    int32_t order = -1;
    while (current != &m_sentinel)
    {
        order = compare(static_cast<const tvIntrusiveRBNode*>(current));
        if (order == 0)
        {
            // Left fully unlinked, so a later erase of the refused node is
            // harmless instead of splicing a node that the tree never held.
            node->unlink();
            return false;
        }
        parent = current;
        current = order < 0 ? current->m_first : current->m_second;
    }
    node->m_parentAndColour = reinterpret_cast<uintptr_t>(parent) | 1u;
    if (order < 0)
        parent->m_first = node;
    else
        parent->m_second = node;
    onInsert(node);
    return true;
}

inline void tvIntrusiveRBTree::rotateLeft(tvIntrusiveRBNode* node)
{
    tvIntrusiveRBNode* child = node->m_second;
    node->m_second = child->m_first;
    if (child->m_first != &m_sentinel)
        child->m_first->setParent(node);
    tvIntrusiveRBNode* parent = node->getParent();
    child->setParent(parent);
    replaceChild(parent, node, child);
    child->m_first = node;
    node->setParent(child);
}

inline void tvIntrusiveRBTree::rotateRight(tvIntrusiveRBNode* node)
{
    tvIntrusiveRBNode* child = node->m_first;
    node->m_first = child->m_second;
    if (child->m_second != &m_sentinel)
        child->m_second->setParent(node);
    tvIntrusiveRBNode* parent = node->getParent();
    child->setParent(parent);
    replaceChild(parent, node, child);
    child->m_second = node;
    node->setParent(child);
}

inline uintptr_t tvIntrusiveRBTree::insertFixup(tvIntrusiveRBNode* node)
{
    // The root holder is black, so the loop never climbs past the root.
    while (node->getParent()->isRed())
    {
        tvIntrusiveRBNode* parent = node->getParent();
        tvIntrusiveRBNode* grandparent = parent->getParent();
        if (parent == grandparent->m_first)
        {
            tvIntrusiveRBNode* uncle = grandparent->m_second;
            if (uncle->isRed())
            {
                parent->setBlack();
                uncle->setBlack();
                grandparent->setRed();
                node = grandparent;
                continue;
            }
            if (node == parent->m_second)
            {
                rotateLeft(parent);
                node = parent;
                parent = node->getParent();
            }
            parent->setBlack();
            grandparent->setRed();
            rotateRight(grandparent);
        }
        else
        {
            tvIntrusiveRBNode* uncle = grandparent->m_first;
            if (uncle->isRed())
            {
                parent->setBlack();
                uncle->setBlack();
                grandparent->setRed();
                node = grandparent;
                continue;
            }
            if (node == parent->m_first)
            {
                rotateRight(parent);
                node = parent;
                parent = node->getParent();
            }
            parent->setBlack();
            grandparent->setRed();
            rotateLeft(grandparent);
        }
    }
    tvIntrusiveRBNode* root = m_rootHolder.m_first;
    const uintptr_t formerColour = root->m_parentAndColour & 1u;
    root->setBlack();
    return formerColour;
}

inline void tvIntrusiveRBTree::erase(tvIntrusiveRBNode* node)
{
    if (node == nullptr || !node->isLinked())
        return;
    tvIntrusiveRBNode* y = node;
    if (node->m_first != &m_sentinel && node->m_second != &m_sentinel)
        y = leftmost(node->m_second);
    tvIntrusiveRBNode* x = y->m_first != &m_sentinel ? y->m_first : y->m_second;

    // Splice y out; x (perhaps the sentinel) takes its place. The sentinel's
    // parent is set too, because eraseFixup climbs from x.
    tvIntrusiveRBNode* yParent = y->getParent();
    x->setParent(yParent);
    replaceChild(yParent, y, x);
    const bool removedBlack = y->isBlack();

    if (y != node)
    {
        // y takes node's place with node's links and colour.
        copyLinks(node, y);
        replaceChild(node->getParent(), node, y);
        if (y->m_first != &m_sentinel)
            y->m_first->setParent(y);
        if (y->m_second != &m_sentinel)
            y->m_second->setParent(y);
        if (x->getParent() == node)
            x->setParent(y);
    }
    if (removedBlack)
        eraseFixup(x);

    // The sentinel's links must read "tree start" again, and its colour black.
    m_sentinel.m_parentAndColour = reinterpret_cast<uintptr_t>(&m_sentinel);
    node->unlink();
}

inline void tvIntrusiveRBTree::eraseFixup(tvIntrusiveRBNode* x)
{
    while (x != m_rootHolder.m_first && x->isBlack())
    {
        tvIntrusiveRBNode* parent = x->getParent();
        if (x == parent->m_first)
        {
            tvIntrusiveRBNode* sibling = parent->m_second;
            if (sibling->isRed())
            {
                sibling->setBlack();
                parent->setRed();
                rotateLeft(parent);
                sibling = parent->m_second;
            }
            if (sibling->m_first->isBlack() && sibling->m_second->isBlack())
            {
                sibling->setRed();
                x = parent;
                continue;
            }
            if (sibling->m_second->isBlack())
            {
                sibling->m_first->setBlack();
                sibling->setRed();
                rotateRight(sibling);
                sibling = parent->m_second;
            }
            sibling->setColourOf(parent);
            parent->setBlack();
            sibling->m_second->setBlack();
            rotateLeft(parent);
            x = m_rootHolder.m_first;
        }
        else
        {
            tvIntrusiveRBNode* sibling = parent->m_first;
            if (sibling->isRed())
            {
                sibling->setBlack();
                parent->setRed();
                rotateRight(parent);
                sibling = parent->m_first;
            }
            if (sibling->m_first->isBlack() && sibling->m_second->isBlack())
            {
                sibling->setRed();
                x = parent;
                continue;
            }
            if (sibling->m_first->isBlack())
            {
                sibling->m_second->setBlack();
                sibling->setRed();
                rotateLeft(sibling);
                sibling = parent->m_first;
            }
            sibling->setColourOf(parent);
            parent->setBlack();
            sibling->m_first->setBlack();
            rotateRight(parent);
            x = m_rootHolder.m_first;
        }
    }
    x->setBlack();
}

inline void tvIntrusiveRBTree::clear()
{
    while (m_rootHolder.m_first != &m_sentinel && m_rootHolder.m_first != nullptr)
        erase(m_rootHolder.m_first);
}
} // namespace CommonCore
