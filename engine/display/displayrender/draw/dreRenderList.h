// dreRenderList.h
// The per-frame container the visibility tasks sort render instances into
// and the drawing tasks read from. One dreRenderList holds 62 lists (31
// kinds in two variants, index 2 x kind + variant); each list is an
// unbalanced binary tree ordered by a 64-bit key while it is filled, and a
// key-ordered chain cut into chunks once flattened, so that several tasks
// can draw one list in parallel. Nodes come from the object's own pool in
// blocks and are never freed one by one: reset and the destructor drop them
// all. One task uses a dreRenderList at a time; only the process-wide pool of
// dreRenderList elements is locked.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <cstdint>

namespace PSSG
{
class PRenderInstance;
class PShaderInstance;
} // namespace PSSG

namespace Tarvel
{
class dreRenderList;

// One node of a render list. While the list is a tree, left holds keys not
// greater than this node's and right greater ones; once flattened, right is
// the next node of the chunk and nextChunk (on a chunk's first node) the
// first node of the next chunk.
struct PBTreeNodeForRenderList
{
    PBTreeNodeForRenderList* m_parent; // tree parent; after a merge the chain predecessor (written only)
    PBTreeNodeForRenderList* m_left;
    PBTreeNodeForRenderList* m_right;
    PSSG::PRenderInstance* m_renderInstance;
    PSSG::PShaderInstance* m_shaderInstance; // the instance's shader at insertion time
    uint32_t m_viewBits;                     // OR over every insertion of this instance
    float m_distanceRatio;
    uint64_t m_sortKey; // ascending order of drawing
    PBTreeNodeForRenderList* m_nextChunk;
};

// One sorted list of a dreRenderList. Nodes come from the owner's pool.
class TV_EXPORT dreRenderListTree
{
public:
    // Adds a node in key order (equal keys go left). False when the instance
    // was met on the way down (its view bits are then ORed into that node)
    // or when the owner's pool cannot grow (nothing is added).
    bool insertNode(uint64_t key, PSSG::PRenderInstance* instance, PSSG::PShaderInstance* shader, uint32_t viewBits,
                    float distanceRatio);
    // Turns the list into a key-ordered chain cut into chunks of at most
    // chunkSize nodes (0: one chunk); writes only right and next-chunk
    // fields. Returns the first node (null when empty). A list already
    // flattened from its tree, or already cut with a size above 0, is left
    // as it is; a chain built by mergeFrom may be cut once.
    PBTreeNodeForRenderList* flattenIntoChunks(int32_t chunkSize);
    // Merges the ascending chain of another flattened list into this chain
    // (a tree is flattened first; a list cut into chunks must not be merged
    // into; other must be flattened). Equal keys: an
    // instance already present with that key takes the other's view bits,
    // else a copy goes before the existing nodes of that key. The other list
    // is not changed; copies come from this list's owner.
    void mergeFrom(const dreRenderListTree& other);

    PBTreeNodeForRenderList* getRoot() const { return m_root; }
    uint32_t getNodeCount() const { return m_nodeCount; }
    dreRenderList* getOwner() const { return m_owner; }

private:
    friend class dreRenderList;

    enum class Shape : uint8_t
    {
        kTree,        // filled by insertNode
        kFlattened,   // flattened from the tree or cut into chunks: final
        kMergedChain, // built by mergeFrom: one right-linked chunk, may be cut
    };

    PBTreeNodeForRenderList* newNode();
    PBTreeNodeForRenderList* copyOf(const PBTreeNodeForRenderList& source, PBTreeNodeForRenderList* prev);
    void clear();

    dreRenderList* m_owner = nullptr;
    PBTreeNodeForRenderList* m_root = nullptr;
    uint32_t m_nodeCount = 0;
    Shape m_shape = Shape::kTree;
};

class TV_EXPORT dreRenderList
{
public:
    static constexpr int32_t kKindCount = 31;
    static constexpr int32_t kListCount = 62;
    // Kind 17 has no second variant.
    static constexpr int32_t kSingleVariantKind = 17;
    static constexpr int32_t kNodeBlock = 500;
    static constexpr int32_t kPoolBlock = 32;

    // The list index of a kind and variant (0 or 1).
    static int32_t listIndex(int32_t kind, int32_t variant)
    {
        return 2 * kind + (kind == kSingleVariantKind ? 0 : variant);
    }

    dreRenderList();
    // Copies every list node by node into this object's own pool (same
    // order and shape); chunk heads stay 0. A node the pool cannot supply is
    // left out.
    dreRenderList(const dreRenderList& other);
    dreRenderList& operator=(const dreRenderList&) = delete;
    ~dreRenderList();

    // Empties every list and chunk head and releases every node block; the
    // object stays usable.
    void reset();

    dreRenderListTree& getList(int32_t index) { return m_lists[index]; }
    const dreRenderListTree& getList(int32_t index) const { return m_lists[index]; }
    PBTreeNodeForRenderList* getChunkHead(int32_t index) const { return m_chunkHeads[index]; }
    void setChunkHead(int32_t index, PBTreeNodeForRenderList* head) { m_chunkHeads[index] = head; }
    int32_t getChunkSize() const { return m_chunkSize; }
    void setChunkSize(int32_t size) { m_chunkSize = size; }
    PSSG::PFreeList& getNodePool() { return m_nodePool; }

    // The process-wide pool of dreRenderList elements ("dreRenderList",
    // grown 32 at a time, locked). s_createPool: 0, or 13 when the pool
    // cannot be allocated (the pool pointer stays null and every other
    // call does nothing).
    static int32_t s_createPool();
    static void s_destroyPool();
    // The pool's leak check; 0 without a pool.
    static int32_t s_checkPool(bool quick);
    // Releases the blocks whose elements are all free.
    static void s_trimPool();
    // A constructed list from the pool, or null (no pool, no memory).
    static dreRenderList* s_acquire();
    // Destroys a list from s_acquire and gives its element back.
    static void s_release(dreRenderList* list);
    static PSSG::PFreeListThreadSafe* s_getPool() { return s_pool; }

private:
    friend class dreRenderListTree;

    PSSG::PFreeList m_nodePool;
    dreRenderListTree m_lists[kListCount];
    PBTreeNodeForRenderList* m_chunkHeads[kListCount];
    int32_t m_chunkSize = 0;

    static PSSG::PFreeListThreadSafe* s_pool;
};

} // namespace Tarvel
