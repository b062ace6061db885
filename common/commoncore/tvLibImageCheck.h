// tvLibImageCheck.h
// The last check of a library block loaded from an image, before the library
// is published: starting at the root object, every pointer that the
// registered classes' fields hold must be null or point inside the block with
// room for what it points at, and what the fields own (records, vectors of
// records or of record pointers) is checked in turn. An image that leaves a
// pointer slot out of its relocation table keeps a raw offset there, which
// points nowhere near the block, so it fails here instead of at the first
// read of the field. The value types drive the walk (tvLibValueType::
// checkLoaded); nothing here writes to the block.
//
// A crafted image cannot make the walk loop or grow: every owned record and
// vector block is claimed once (a second owner, or an overlap with another
// owned block, fails the check), the walk keeps its own stack instead of
// recursing, texts are scanned within a budget, and key trees are checked
// once all their nodes are known, as well-formed red-black trees over key
// nodes that the walk met. Links and run-time pointers are not followed:
// their targets only need to lie inside the block.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvFieldRegistration;
class tvTypeRegistration;
class tvIntrusiveRBTree;
struct tvIntrusiveRBNode;

// The key of the nodes of one key tree.
enum class tvLibKeyKind : uint8_t
{
    Text,    // tvLibTextKey
    Integer, // tvLibIntegerKey
    Any,     // a library-wide index: one kind or the other, the same for all its nodes
};

class tvLibImageCheck
{
public:
    // data: the relocated block with the root object at its start; nothing is
    // read before checkLibrary.
    tvLibImageCheck(const void* data, uint32_t size);
    ~tvLibImageCheck();
    tvLibImageCheck(const tvLibImageCheck&) = delete;
    tvLibImageCheck& operator=(const tvLibImageCheck&) = delete;

    // Checks the root object (of type, or of the class its identity names
    // when type is polymorphic), everything it owns and every key tree met;
    // false at the first fault.
    bool checkLibrary(const tvTypeRegistration& type);

    // ---- What the value types call ----

    // Null, or a text whose terminator lies inside the block.
    bool checkText(const char* text);
    // Null, or size bytes inside the block at an address aligned to
    // alignment. For pointers that are not followed (links, run-time
    // pointers).
    bool checkTarget(const void* target, uint64_t size, uint32_t alignment) const;
    // A record of cls stored in place, inside a record being checked (an
    // embedded record): a polymorphic one must carry exactly cls's identity.
    // Its fields are checked later.
    bool checkRecordInPlace(const tvTypeRegistration& cls, const void* record);
    // Null, or a record owned through a pointer: of cls or of a class derived
    // from it (by its identity when cls is polymorphic), inside the block and
    // owned by nobody else. Its fields are checked later.
    bool checkOwnedRecord(const tvTypeRegistration& cls, const void* record);

    // What a vector asks of each of its elements besides the element's own
    // fields (a keyed vector: the key node); element is null for a null
    // record pointer, which is skipped without such a check.
    using ElementCheck = bool (*)(const void* element, tvLibImageCheck& check, const void* context);

    // The block of a vector of count records of cls (null for no records):
    // inside the block, owned by nobody else, each record of exactly cls.
    // The records are checked later, each with elementCheck when given.
    bool checkOwnedRecords(const tvTypeRegistration& cls, const void* data, uint32_t count,
                           ElementCheck elementCheck = nullptr, const void* context = nullptr);
    // The block of a vector of count pointers to owned records of cls or of
    // derived classes: the block as checkOwnedBlock's, every record later as
    // checkOwnedRecord's, with elementCheck when given.
    bool checkOwnedPointers(const tvTypeRegistration& cls, const void* const* pointers, uint32_t count,
                            ElementCheck elementCheck = nullptr, const void* context = nullptr);
    // The block of a vector of count elements of elementSize bytes (null for
    // none), e.g. links: inside the block at an address aligned to alignment
    // and owned by nobody else. The elements are the caller's to check.
    bool checkOwnedBlock(const void* data, uint32_t count, uint32_t elementSize, uint32_t alignment);
    // A key node inside a record being checked: for a text key its text. Its
    // links are checked with the key trees.
    bool checkKeyNode(const tvIntrusiveRBNode* node, tvLibKeyKind kind);
    // A key tree whose header lies inside a record being checked; its nodes
    // must be key nodes of kind.
    void addTree(const tvIntrusiveRBTree& tree, tvLibKeyKind kind);

private:
    // Records whose fields are still to be checked: count records of class
    // from first on, or (pointers) the records that count pointers from
    // first on point at, each claimed when it is reached.
    struct Pending
    {
        const tvTypeRegistration* m_class;
        const uint8_t* m_first;
        uint32_t m_count;
        bool m_pointers;
        ElementCheck m_elementCheck;
        const void* m_context;
    };
    // The fields of a class (its own and its bases') whose values hold
    // pointers: m_count of them from m_first on in m_planFields.
    struct Plan
    {
        const tvTypeRegistration* m_class;
        uint32_t m_first;
        uint32_t m_count;
    };
    struct Tree
    {
        const tvIntrusiveRBTree* m_tree;
        tvLibKeyKind m_kind;
    };

    // [address, address + size) lies inside the block (address itself too
    // when size is 0).
    bool inside(const void* address, uint64_t size) const;
    // Only for addresses inside the block.
    uint64_t offsetOf(const void* address) const;
    uint64_t unitOf(const void* address) const;
    // One of the bit maps. They are made on first use, when the root is
    // claimed: a library whose root holds no pointer needs none.
    uint64_t* map(uint32_t which)
    {
        if (!m_maps)
            makeMaps();
        return m_maps + which * m_mapWords;
    }
    void makeMaps();
    // Marks the 8-byte units of [offset, offset + size) in owned; false when
    // one of them already is.
    static bool markUnits(uint64_t* owned, uint64_t offset, uint64_t size);
    // markUnits of the owned map for [address, address + size).
    bool claim(const void* address, uint64_t size);
    // The class of a polymorphic record by its identity, checked against cls.
    const tvTypeRegistration* recordClass(const tvTypeRegistration& cls, const void* record, bool exact);
    // The class of an owned record, claimed; null when it is no sound one.
    const tvTypeRegistration* claimRecord(const tvTypeRegistration& cls, const void* record);
    // The plan of cls, made on first use.
    const Plan& planOf(const tvTypeRegistration& cls);
    // Queues count records of cls from first on unless neither their fields
    // nor elementCheck have anything to check.
    void queue(const Pending& pending);
    bool checkPending(const Pending& pending);
    bool checkFields(const tvTypeRegistration& cls, const uint8_t* record);
    bool isNode(const tvIntrusiveRBNode* node, tvLibKeyKind kind) const;
    bool checkTree(const Tree& tree);
    bool checkSubtree(const Tree& tree, const tvIntrusiveRBNode* node, const tvIntrusiveRBNode* parent, uint32_t depth,
                      uint32_t& blackHeight);

    const uint8_t* m_data;
    uint64_t m_size;
    // The root's class size: its units are claimed when the maps are made.
    uint64_t m_rootSize = 0;
    // One bit per 8-byte unit of the block each: owned by a record or
    // vector, start of a text key node, of an integer key node, of a node
    // met in a key tree. One allocation, made on first use.
    uint64_t* m_maps = nullptr;
    uint64_t m_mapWords = 0;
    // What the texts may still scan: all texts of a library built here have
    // a copy of their own, so together they are shorter than the block.
    uint64_t m_textBudget;
    // Key nodes whose links are not at themselves: each must be met once in
    // a key tree.
    uint64_t m_linkedNodes = 0;
    uint64_t m_treeNodes = 0;
    tvVector<Pending> m_pending;
    // Plans by class: open addressing over a power-of-two table, at most
    // half full (a library names few classes, each looked up per record).
    tvVector<Plan> m_plans;
    uint32_t m_planCount = 0;
    tvVector<const tvFieldRegistration*> m_planFields;
    // The last identity looked up: vectors hold long runs of one class.
    uintptr_t m_lastIdentity = 0;
    const tvTypeRegistration* m_lastClass = nullptr;
    tvVector<Tree> m_trees;
};
} // namespace CommonCore
