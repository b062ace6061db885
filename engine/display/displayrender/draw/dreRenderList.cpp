// dreRenderList.cpp
#include "engine/display/displayrender/draw/dreRenderList.h"

#include <new>

namespace Tarvel
{
// Keeps render instances sorted by a 64-bit key: insertNode grows a binary tree, flattenIntoChunks
// relinks the same nodes into a chain without recursion or extra memory, and mergeFrom threads
// copies of another chain into it. The shape field tells later calls how to read the links, so
// filling comes before flattening, and merging before cutting. Nodes belong to the owning
// dreRenderList's pool, so reset or destruction ends the life of the node pointers handed out. The
// dreRenderList objects themselves are built in place in elements of s_pool, which s_createPool
// must set up before s_acquire can answer a list.
PSSG::PFreeListThreadSafe* dreRenderList::s_pool = nullptr;

namespace
{
// Where a stackless walk arrived at a node from.
enum class From : uint8_t
{
    // Nothing below the node has been handled yet, so its left side comes next.
    kParent,
    // The left side is done; the node itself is due in the flattening walk, its right side in the
    // copying walk.
    kLeft,
    // Both sides are done, so the walk climbs on.
    kRight,
};
} // namespace

// ---- dreRenderListTree ------------------------------------------------------------------

PBTreeNodeForRenderList* dreRenderListTree::newNode()
{
    // The pool grows by its first-block count, then by its block count.
    return static_cast<PBTreeNodeForRenderList*>(m_owner->m_nodePool.allocate());
}

// Copies the payload but sets the links afresh, because the source's links point into another tree
// or chain. prev becomes the parent; the link from prev to the copy and the node count are left to
// the caller.
PBTreeNodeForRenderList* dreRenderListTree::copyOf(const PBTreeNodeForRenderList& source, PBTreeNodeForRenderList* prev)
{
    PBTreeNodeForRenderList* node = newNode();
    if (!node)
        return nullptr;
    node->m_parent = prev;
    node->m_left = nullptr;
    node->m_right = nullptr;
    node->m_renderInstance = source.m_renderInstance;
    node->m_shaderInstance = source.m_shaderInstance;
    node->m_viewBits = source.m_viewBits;
    node->m_distanceRatio = source.m_distanceRatio;
    node->m_sortKey = source.m_sortKey;
    node->m_nextChunk = nullptr;
    return node;
}

void dreRenderListTree::clear()
{
    // The nodes stay in the owner's pool; the list just lets go of them, and reset releases the
    // blocks afterwards.
    m_root = nullptr;
    m_nodeCount = 0;
    m_shape = Shape::kTree;
}

// Call it while the list is still a tree, since the descent reads left and right as tree links.
// Nothing is rebalanced and the path depends on keys alone, so a second insertion of an instance
// with the same key meets its first node. With another key it may take another path and get a
// second node.
bool dreRenderListTree::insertNode(uint64_t key, PSSG::PRenderInstance* instance, PSSG::PShaderInstance* shader,
                                   uint32_t viewBits, float distanceRatio)
{
    PBTreeNodeForRenderList* parent = nullptr;
    // Holding the address of the link lets the empty tree and both child cases end in the same
    // store.
    PBTreeNodeForRenderList** link = &m_root;
    while (*link)
    {
        PBTreeNodeForRenderList* node = *link;
        // The test is on the instance, not the key: the first node keeps its key, shader and
        // distance ratio.
        if (node->m_renderInstance == instance)
        {
            node->m_viewBits |= viewBits;
            return false;
        }
        parent = node;
        // With keys 5, 3 and 5 again, the second 5 goes left of the first and then right of 3, so
        // the order is 3, new 5, old 5.
        link = node->m_sortKey < key ? &node->m_right : &node->m_left;
    }
    PBTreeNodeForRenderList source{};
    source.m_renderInstance = instance;
    source.m_shaderInstance = shader;
    source.m_viewBits = viewBits;
    source.m_distanceRatio = distanceRatio;
    source.m_sortKey = key;
    PBTreeNodeForRenderList* node = copyOf(source, parent);
    if (!node)
        return false;
    *link = node;
    ++m_nodeCount;
    return true;
}

PBTreeNodeForRenderList* dreRenderListTree::flattenIntoChunks(int32_t chunkSize)
{
    if (m_shape == Shape::kFlattened || !m_root)
        return m_root;

    PBTreeNodeForRenderList* first = nullptr;
    PBTreeNodeForRenderList* last = nullptr;       // previously visited node
    PBTreeNodeForRenderList* chunkFirst = nullptr; // first node of the current chunk
    int32_t inChunk = 0;
    // With five nodes A to E and a chunk size of 2, the right links become A to B and C to D with
    // E alone, and the next-chunk links run A to C to E.
    auto visit = [&](PBTreeNodeForRenderList* node)
    {
        if (!first)
        {
            first = node;
            chunkFirst = node;
        }
        else if (chunkSize > 0 && inChunk == chunkSize)
        {
            // The full chunk ends here; its last node may still hold an old link, which would lead
            // a reader on into other nodes.
            last->m_right = nullptr;
            chunkFirst->m_nextChunk = node;
            chunkFirst = node;
            inChunk = 0;
        }
        else
        {
            last->m_right = node;
        }
        node->m_nextChunk = nullptr;
        last = node;
        ++inChunk;
    };

    if (m_shape == Shape::kMergedChain)
    {
        // A merged chain is a right-leaning tree: its in-order walk is the
        // chain itself. Following right links also holds for the nodes of a
        // flattened list that a merge went into, whose tree links are stale.
        for (PBTreeNodeForRenderList* node = m_root; node;)
        {
            PBTreeNodeForRenderList* next = node->m_right;
            visit(node);
            node = next;
        }
    }
    else
    {
        // In-order walk on the parent links. Visiting overwrites the
        // previous node's right field, which the walk has already read;
        // climbing tests only parent and left fields.
        PBTreeNodeForRenderList* node = m_root;
        From from = From::kParent;
        while (node)
        {
            if (from == From::kParent && node->m_left)
            {
                node = node->m_left;
                continue;
            }
            if (from != From::kRight)
            {
                // Taken now, because visiting the next node replaces this field with a chain link
                // or a chunk end.
                PBTreeNodeForRenderList* right = node->m_right;
                visit(node);
                if (right)
                {
                    node = right;
                    from = From::kParent;
                    continue;
                }
            }
            PBTreeNodeForRenderList* parent = node->m_parent;
            // The parent's right field cannot be tested, as it may already hold the parent's
            // successor in the chain. At the root the parent is null, which ends the loop.
            from = parent && parent->m_left == node ? From::kLeft : From::kRight;
            node = parent;
        }
    }
    // The root was not null, so at least one node was visited and last is set.
    last->m_right = nullptr;
    m_root = first;
    // A chunked list, or one flattened out of its tree, keeps its chunks.
    if (m_shape == Shape::kTree || chunkSize > 0)
        m_shape = Shape::kFlattened;
    return first;
}

// Walks both chains side by side. prev stays the node just before cur, or null at the head, and
// copies go between them. The other list is followed along right links alone, so nodes past its
// first chunk are not reached. When the pool gives no node, that source node is left out and the
// merge goes on.
void dreRenderListTree::mergeFrom(const dreRenderListTree& other)
{
    // A list still being filled is walked as a chain only once flattened.
    if (m_shape == Shape::kTree && m_root)
        flattenIntoChunks(0);
    PBTreeNodeForRenderList* prev = nullptr;
    PBTreeNodeForRenderList* cur = m_root;
    const PBTreeNodeForRenderList* b = other.m_root;
    // Links a copy of b between prev and cur; false when no node can be had.
    auto insertBefore = [&](const PBTreeNodeForRenderList& source) -> PBTreeNodeForRenderList*
    {
        PBTreeNodeForRenderList* copy = copyOf(source, prev);
        if (!copy)
            return nullptr;
        copy->m_right = cur;
        if (cur)
            cur->m_parent = copy;
        if (prev)
            prev->m_right = copy;
        else
            m_root = copy;
        ++m_nodeCount;
        return copy;
    };

    while (cur && b)
    {
        if (cur->m_sortKey < b->m_sortKey)
        {
            prev = cur;
            cur = cur->m_right;
            continue;
        }
        if (cur->m_sortKey == b->m_sortKey)
        {
            // The run of this key starts at cur, so the scan covers it up to the first greater key
            // or the end. If this chain has X at key 5 and the other has A then B at 5, the result
            // is B, A, X.
            PBTreeNodeForRenderList* same = cur;
            while (same && same->m_sortKey == b->m_sortKey && same->m_renderInstance != b->m_renderInstance)
                same = same->m_right;
            if (same && same->m_sortKey == b->m_sortKey)
                same->m_viewBits |= b->m_viewBits;
            else if (PBTreeNodeForRenderList* copy = insertBefore(*b))
                cur = copy; // later equal keys of the other list go before it
        }
        else if (PBTreeNodeForRenderList* copy = insertBefore(*b))
        {
            // cur has the greater key, so the next source node belongs after this copy.
            prev = copy;
        }
        b = b->m_right;
    }
    // If source nodes remain, cur is null here and they are appended at the tail; this also fills
    // a list that started empty.
    for (; b; b = b->m_right)
    {
        if (PBTreeNodeForRenderList* copy = insertBefore(*b))
            prev = copy;
    }
    if (m_root)
        m_shape = Shape::kMergedChain;
}

// ---- dreRenderList ----------------------------------------------------------------------

dreRenderList::dreRenderList()
    : m_nodePool(static_cast<int32_t>(sizeof(PBTreeNodeForRenderList)), kNodeBlock, "PBTreeNodeForRenderList", 0)
{
    // newNode reaches the pool through the owner, so this must be set before the first insertion.
    for (int32_t i = 0; i < kListCount; ++i)
    {
        m_lists[i].m_owner = this;
        m_chunkHeads[i] = nullptr;
    }
}

// Delegating first gives the lists their owner, which copyOf needs. The chunk size is not taken
// over and stays 0.
dreRenderList::dreRenderList(const dreRenderList& other) : dreRenderList()
{
    for (int32_t i = 0; i < kListCount; ++i)
    {
        const dreRenderListTree& from = other.m_lists[i];
        dreRenderListTree& to = m_lists[i];
        to.m_shape = from.m_shape;
        const PBTreeNodeForRenderList* s = from.m_root;
        if (!s)
            continue;
        PBTreeNodeForRenderList* c = to.copyOf(*s, nullptr);
        if (!c)
            continue;
        to.m_root = c;
        to.m_nodeCount = 1;
        if (from.m_shape != dreRenderListTree::Shape::kTree)
        {
            // A chain: copy chunk by chunk along right and next-chunk links.
            PBTreeNodeForRenderList* chunkCopy = c;
            // c is the last node copied and chunkCopy the first of its chunk, which carries the
            // next-chunk link.
            for (const PBTreeNodeForRenderList* chunk = s; chunk;)
            {
                for (const PBTreeNodeForRenderList* n = chunk->m_right; n; n = n->m_right)
                {
                    PBTreeNodeForRenderList* next = to.copyOf(*n, c);
                    if (!next)
                        break;
                    c->m_right = next;
                    c = next;
                    ++to.m_nodeCount;
                }
                chunk = chunk->m_nextChunk;
                if (!chunk)
                    break;
                PBTreeNodeForRenderList* head = to.copyOf(*chunk, c);
                if (!head)
                    break;
                chunkCopy->m_nextChunk = head;
                chunkCopy = head;
                c = head;
                ++to.m_nodeCount;
            }
            continue;
        }
        // A tree: walk the source on its parent links with the copy alongside.
        From from2 = From::kParent;
        // s and c stand at matching nodes throughout; c can climb because copyOf stored its
        // parent.
        while (s)
        {
            if (from2 == From::kParent)
            {
                if (s->m_left)
                    if (PBTreeNodeForRenderList* left = to.copyOf(*s->m_left, c))
                    {
                        c->m_left = left;
                        ++to.m_nodeCount;
                        s = s->m_left;
                        c = left;
                        continue;
                    }
                // Reached without a left child, or when no node could be had for it; that subtree
                // is then skipped.
                from2 = From::kLeft;
            }
            if (from2 == From::kLeft)
            {
                if (s->m_right)
                    if (PBTreeNodeForRenderList* right = to.copyOf(*s->m_right, c))
                    {
                        c->m_right = right;
                        ++to.m_nodeCount;
                        s = s->m_right;
                        c = right;
                        from2 = From::kParent;
                        continue;
                    }
            }
            const PBTreeNodeForRenderList* parent = s->m_parent;
            // The copied root has no parent, so the walk stops before c would become null.
            if (s == from.m_root || !parent)
                break;
            from2 = parent->m_left == s ? From::kLeft : From::kRight;
            s = parent;
            c = c->m_parent;
        }
    }
}

dreRenderList::~dreRenderList() { m_nodePool.releaseAll(); }

// Roots and chunk heads go first, so that nothing in the object points into released blocks. The
// chunk size is kept.
void dreRenderList::reset()
{
    for (int32_t i = 0; i < kListCount; ++i)
    {
        m_lists[i].clear();
        m_chunkHeads[i] = nullptr;
    }
    m_nodePool.releaseAll();
}

int32_t dreRenderList::s_createPool()
{
    // A second call keeps the existing pool and reports success.
    if (s_pool)
        return 0;
    s_pool = new PSSG::PFreeListThreadSafe(static_cast<int32_t>(sizeof(dreRenderList)), kPoolBlock, "dreRenderList", 0);
    return s_pool ? 0 : PSSG::PE_RESULT_OUT_OF_MEMORY;
}

void dreRenderList::s_destroyPool()
{
    // The pool's destructor releases every block, then closes its lock.
    delete s_pool;
    // Give lists back before this: with a null pool s_release returns at once, and the list's
    // destructor, which frees its node blocks, does not run.
    s_pool = nullptr;
}

int32_t dreRenderList::s_checkPool(bool quick) { return s_pool ? s_pool->reportUnfreed(quick) : 0; }

void dreRenderList::s_trimPool()
{
    if (s_pool)
        s_pool->purgeMemory();
}

dreRenderList* dreRenderList::s_acquire()
{
    if (!s_pool)
        return nullptr;
    void* element = s_pool->allocate();
    return element ? new (element) dreRenderList() : nullptr;
}

void dreRenderList::s_release(dreRenderList* list)
{
    if (!list || !s_pool)
        return;
    // The destructor must come first: it releases the node blocks, and once freed the element may
    // be handed to another thread.
    list->~dreRenderList();
    s_pool->free(list);
}

} // namespace Tarvel
