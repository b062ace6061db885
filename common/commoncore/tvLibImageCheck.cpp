// tvLibImageCheck.cpp
#include "common/commoncore/tvLibImageCheck.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvKeyedIndex.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstring>
#include <utility>

namespace CommonCore
{
namespace
{
// Owned blocks, key nodes and tree nodes are marked per 8-byte unit: the
// arena places every record and vector block at a 16-byte boundary, so no
// two of them share a unit, and nodes hold pointers, so they are 8-aligned.
constexpr uint64_t UNIT_SIZE = 8;

// The bit maps, in this order in one allocation.
enum Map : uint32_t
{
    // Units taken by records and vector blocks. The next two maps mark the first unit of a key
    // node by kind, and MAP_IN_TREE marks the nodes that checkSubtree has reached.
    MAP_OWNED = 0,
    MAP_TEXT_NODE,
    MAP_INTEGER_NODE,
    MAP_IN_TREE,
    MAP_COUNT
};

// A red-black tree of fewer than 2^32 nodes has a black height of at most
// 32, so no path from its root is longer than 64 nodes.
constexpr uint32_t MAX_TREE_HEIGHT = 64;

bool isAligned(const void* address, uint32_t alignment)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // Alignments are powers of two: no division for them.
    if ((alignment & (alignment - 1)) == 0)
        return alignment <= 1 || (at & (alignment - 1)) == 0;
    // Reached with alignments of 3 or more that are not powers of two. An alignment of 0 takes the
    // branch above, since 0 & (0 - 1) is 0, so this never divides by zero.
    return at % alignment == 0;
}

uint64_t nodeSize(tvLibKeyKind kind)
{
    return kind == tvLibKeyKind::Text ? sizeof(tvLibTextKey) : sizeof(tvLibIntegerKey);
}

bool isUnlinked(const tvIntrusiveRBNode* node)
{
    // The parent word is compared whole, so the colour bits must be clear as well. A node that
    // fails this test counts as linked and has to turn up in a tree.
    return node->m_first == node && node->m_second == node &&
           node->m_parentAndColour == reinterpret_cast<uintptr_t>(node);
}
} // namespace

tvLibImageCheck::tvLibImageCheck(const void* data, uint32_t size)
    : m_data(static_cast<const uint8_t*>(data)), m_size(size), m_textBudget(2 * uint64_t(size))
{
}

tvLibImageCheck::~tvLibImageCheck() { memoryFree(m_maps, __FILE__, __LINE__); }

bool tvLibImageCheck::inside(const void* address, uint64_t size) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_data);
    // Written with subtractions so that a huge address or size cannot wrap around. In a 1000-byte
    // block, offset 992 with size 8 passes and size 9 fails. The address just past the end is
    // refused even for size 0.
    return at >= base && at - base < m_size && size <= m_size - (at - base);
}

uint64_t tvLibImageCheck::offsetOf(const void* address) const
{
    return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(m_data);
}

uint64_t tvLibImageCheck::unitOf(const void* address) const { return offsetOf(address) / UNIT_SIZE; }

void tvLibImageCheck::makeMaps()
{
    m_mapWords = (m_size / UNIT_SIZE + 63) / 64;
    m_maps = static_cast<uint64_t*>(memoryAlloc(MAP_COUNT * m_mapWords * 8, __FILE__, __LINE__, "LibCheck"));
    std::memset(m_maps, 0, MAP_COUNT * m_mapWords * 8);
    // Needs m_rootSize, which checkLibrary sets before anything can ask for a map. The result can
    // be ignored because the maps have just been zeroed, so no unit can clash.
    markUnits(m_maps + MAP_OWNED * m_mapWords, 0, m_rootSize);
}

bool tvLibImageCheck::markUnits(uint64_t* owned, uint64_t offset, uint64_t size)
{
    // An empty range has no last byte: at offset 0 the subtraction below would wrap.
    if (size == 0)
        return true;
    // Inclusive: offset 16 with size 20 covers bytes 16 to 35, which are units 2 to 4.
    const uint64_t last = (offset + size - 1) / UNIT_SIZE;
    for (uint64_t unit = offset / UNIT_SIZE; unit <= last;)
    {
        const uint64_t bit = unit % 64;
        // Handles up to one 64-bit word per pass. Units 60 to 70 take two passes: 4 bits from bit
        // 60 of the first word, then 7 bits from bit 0 of the next.
        const uint64_t bits = 64 - bit < last - unit + 1 ? 64 - bit : last - unit + 1;
        // A full word is a case of its own because shifting a 64-bit value by 64 is undefined.
        const uint64_t mask = (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1) << bit;
        // Words marked in earlier passes stay marked after a clash. Callers turn the false into a
        // failed check and do not try again.
        if (owned[unit / 64] & mask)
            return false;
        owned[unit / 64] |= mask;
        unit += bits;
    }
    return true;
}

bool tvLibImageCheck::claim(const void* address, uint64_t size)
{
    // The address must already have passed inside(), because its offset indexes the map. A first
    // call here also makes the maps and so claims the root, which means that a block overlapping
    // the root fails even when it is the first one claimed.
    return markUnits(map(MAP_OWNED), offsetOf(address), size);
}

const tvTypeRegistration* tvLibImageCheck::recordClass(const tvTypeRegistration& cls, const void* record, bool exact)
{
    if (!cls.isPolymorphic())
        return &cls;
    uintptr_t identity = 0;
    // The identity is the first pointer-sized word of the record, so callers make sure that the
    // record lies inside the block before they come here.
    std::memcpy(&identity, record, sizeof(identity));
    // The null test forces a lookup on the first call, when an identity of 0 would match the
    // initial value, and after a lookup that found nothing.
    if (identity != m_lastIdentity || !m_lastClass)
    {
        m_lastIdentity = identity;
        m_lastClass = cls.dynamicType(record);
    }
    const tvTypeRegistration* found = m_lastClass;
    // Records in place or in a vector need the exact class, since their size is fixed by the
    // layout around them. A record behind a pointer may be of a derived class.
    if (!found || (exact ? found != &cls : !found->isKindOf(&cls)))
        return nullptr;
    return found;
}

const tvTypeRegistration* tvLibImageCheck::claimRecord(const tvTypeRegistration& cls, const void* record)
{
    // Room for the declared class comes first so that the identity can be read. The test is
    // repeated with the real class, which may be larger: with 40 bytes left, a 32-byte base passes
    // here and its 48-byte derived class fails below.
    if (!inside(record, cls.getSize()) || !isAligned(record, cls.getAlignment()))
        return nullptr;
    const tvTypeRegistration* type = recordClass(cls, record, false);
    if (!type || !inside(record, type->getSize()) || !claim(record, type->getSize()))
        return nullptr;
    return type;
}

bool tvLibImageCheck::checkLibrary(const tvTypeRegistration& type)
{
    if (!inside(m_data, type.getSize()))
        return false;
    const tvTypeRegistration* root = recordClass(type, m_data, false);
    if (!root || !inside(m_data, root->getSize()))
        return false;
    // Claimed when the maps are made.
    m_rootSize = root->getSize();
    m_pending.push_back(Pending{root, m_data, 1, false, nullptr, nullptr});
    // Records wait on a stack of their own: a crafted image may nest owned
    // records as deep as its size allows.
    while (m_pending.size() != 0)
    {
        // A copy, since checking it can push new entries and move the vector's storage.
        const Pending next = m_pending.back();
        m_pending.pop_back();
        if (!checkPending(next))
            return false;
    }
    // Trees wait until the stack is empty because isNode recognises just the key nodes that the
    // walk has already marked.
    for (uint32_t i = 0; i < m_trees.size(); ++i)
        if (!checkTree(m_trees[i]))
            return false;
    // Every linked key node is in one of the trees.
    return m_treeNodes == m_linkedNodes;
}

bool tvLibImageCheck::checkPending(const Pending& pending)
{
    const uint64_t stride = pending.m_class->getSize();
    for (uint32_t i = 0; i < pending.m_count; ++i)
    {
        const uint8_t* record = nullptr;
        const tvTypeRegistration* type = pending.m_class;
        // Records stored in a row are stepped over by class size. Their block was claimed when it
        // was queued, so they are not claimed again here.
        if (!pending.m_pointers)
            record = pending.m_first + i * stride;
        else
        {
            // Each record is claimed where its fields are read, while it is at hand.
            std::memcpy(&record, pending.m_first + uint64_t(i) * sizeof(record), sizeof(record));
            if (!record)
            {
                // A null pointer owns nothing, but the element check still sees it and can refuse
                // it.
                if (pending.m_elementCheck && !pending.m_elementCheck(nullptr, *this, pending.m_context))
                    return false;
                continue;
            }
            // May give a derived class, whose additional fields are then checked too.
            type = claimRecord(*pending.m_class, record);
            if (!type)
                return false;
        }
        if ((pending.m_elementCheck && !pending.m_elementCheck(record, *this, pending.m_context)) ||
            !checkFields(*type, record))
            return false;
    }
    return true;
}

const tvLibImageCheck::Plan& tvLibImageCheck::planOf(const tvTypeRegistration& cls)
{
    if (m_plans.size() == 0)
        m_plans.resize(64);
    auto slotOf = [this](const tvTypeRegistration* type)
    {
        const uint32_t mask = m_plans.size() - 1;
        // The table size is a power of two, so the mask replaces a modulo. Collisions move on to
        // the next slot, and the search ends because at least half of the slots are empty.
        uint32_t slot = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(type) >> 4) * 0x9E3779B1u) & mask;
        while (m_plans[slot].m_class && m_plans[slot].m_class != type)
            slot = (slot + 1) & mask;
        return slot;
    };
    uint32_t slot = slotOf(&cls);
    if (m_plans[slot].m_class)
        return m_plans[slot];
    // Keeps the table at most half full: with 64 slots, the 33rd class makes it grow to 128.
    if (2 * (m_planCount + 1) > m_plans.size())
    {
        tvVector<Plan> old = std::move(m_plans);
        m_plans = tvVector<Plan>();
        m_plans.resize(old.size() * 2);
        for (uint32_t i = 0; i < old.size(); ++i)
            if (old[i].m_class)
                m_plans[slotOf(old[i].m_class)] = old[i];
        // The slot found earlier belonged to the smaller table. slotOf reads the current size, so
        // it now searches the new one.
        slot = slotOf(&cls);
    }
    Plan& plan = m_plans[slot];
    plan.m_class = &cls;
    // The fields of one class lie next to each other in m_planFields, so a start and a count
    // describe them.
    plan.m_first = m_planFields.size();
    for (const tvTypeRegistration* type = &cls; type; type = type->getBase())
        for (const tvFieldRegistration* field = type->getFirstField(); field; field = field->getNext())
        {
            const tvLibValueType* kind = field->getValueType();
            // A field without a value type is kept as well, leaving the decision to its
            // checkLoaded.
            if (!kind || kind->holdsPointers())
                m_planFields.push_back(field);
        }
    plan.m_count = m_planFields.size() - plan.m_first;
    ++m_planCount;
    return plan;
}

void tvLibImageCheck::queue(const Pending& pending)
{
    // Pointers are queued even when their class has no fields to check, because the records they
    // point at still have to be claimed.
    if (pending.m_pointers || pending.m_elementCheck || planOf(*pending.m_class).m_count != 0)
        m_pending.push_back(pending);
}

bool tvLibImageCheck::checkFields(const tvTypeRegistration& cls, const uint8_t* record)
{
    // A copy, not a reference: checkLoaded can call back into queue and planOf, which may grow the
    // table and move the plans.
    const Plan plan = planOf(cls);
    for (uint32_t i = 0; i < plan.m_count; ++i)
    {
        const tvFieldRegistration* field = m_planFields[plan.m_first + i];
        if (!field->checkLoaded(record + field->getOffset(), *this))
            return false;
    }
    return true;
}

bool tvLibImageCheck::checkText(const char* text)
{
    if (!text)
        return true;
    if (!inside(text, 1))
        return false;
    const uint64_t left = m_size - offsetOf(text);
    // The scan stops at the end of the block or of the remaining budget, whichever comes first.
    // Finding no terminator by then fails the check.
    const uint64_t scanned = left < m_textBudget ? left : m_textBudget;
    const void* end = std::memchr(text, 0, scanned);
    if (!end)
        return false;
    // The terminator is charged too, so "abc" uses 4 bytes. Texts that share bytes are charged for
    // each scan.
    m_textBudget -= static_cast<const char*>(end) - text + 1;
    return true;
}

bool tvLibImageCheck::checkTarget(const void* target, uint64_t size, uint32_t alignment) const
{
    return !target || (inside(target, size) && isAligned(target, alignment));
}

bool tvLibImageCheck::checkRecordInPlace(const tvTypeRegistration& cls, const void* record)
{
    // Not claimed, because these bytes belong to the enclosing record and a second claim would
    // fail.
    if (!inside(record, cls.getSize()) || !recordClass(cls, record, true))
        return false;
    queue(Pending{&cls, static_cast<const uint8_t*>(record), 1, false, nullptr, nullptr});
    return true;
}

bool tvLibImageCheck::checkOwnedRecord(const tvTypeRegistration& cls, const void* record)
{
    if (!record)
        return true;
    const tvTypeRegistration* type = claimRecord(cls, record);
    if (!type)
        return false;
    // Queued with the class found, not the declared one, so that a derived class's own fields are
    // checked.
    queue(Pending{type, static_cast<const uint8_t*>(record), 1, false, nullptr, nullptr});
    return true;
}

bool tvLibImageCheck::checkOwnedRecords(const tvTypeRegistration& cls, const void* data, uint32_t count,
                                        ElementCheck elementCheck, const void* context)
{
    // Claims the whole block at once, so the records in it need no claims of their own. It runs
    // before the count is tested because even an empty vector's pointer must be null or inside the
    // block.
    if (!checkOwnedBlock(data, count, cls.getSize(), cls.getAlignment()))
        return false;
    if (count == 0)
        return true;
    const uint8_t* first = static_cast<const uint8_t*>(data);
    if (cls.isPolymorphic())
        for (uint32_t i = 0; i < count; ++i)
            if (!recordClass(cls, first + uint64_t(i) * cls.getSize(), true))
                return false;
    queue(Pending{&cls, first, count, false, elementCheck, context});
    return true;
}

bool tvLibImageCheck::checkOwnedPointers(const tvTypeRegistration& cls, const void* const* pointers, uint32_t count,
                                         ElementCheck elementCheck, const void* context)
{
    if (!checkOwnedBlock(pointers, count, sizeof(void*), alignof(void*)))
        return false;
    // Just the pointer array is claimed so far. The records behind it are claimed one by one in
    // checkPending.
    if (count != 0)
        queue(Pending{&cls, reinterpret_cast<const uint8_t*>(pointers), count, true, elementCheck, context});
    return true;
}

bool tvLibImageCheck::checkOwnedBlock(const void* data, uint32_t count, uint32_t elementSize, uint32_t alignment)
{
    if (count == 0)
        return checkTarget(data, 0, 1);
    // A vector of empty elements would let a count run without bytes to bound it.
    if (!data || elementSize == 0)
        return false;
    // Widened first: 2^31 elements of 4 bytes would wrap to 0 in 32 bits.
    const uint64_t size = uint64_t(count) * elementSize;
    return inside(data, size) && isAligned(data, alignment) && claim(data, size);
}

bool tvLibImageCheck::checkKeyNode(const tvIntrusiveRBNode* node, tvLibKeyKind kind)
{
    // Any is refused because the kind decides the node's size and which map records it.
    if (kind == tvLibKeyKind::Any || !inside(node, nodeSize(kind)) || !isAligned(node, alignof(tvIntrusiveRBNode)))
        return false;
    uint64_t* nodes = map(kind == tvLibKeyKind::Text ? MAP_TEXT_NODE : MAP_INTEGER_NODE);
    const uint64_t unit = unitOf(node);
    const uint64_t bit = uint64_t(1) << (unit % 64);
    // A key is met as a field of its record and again as the key of a keyed
    // vector's element.
    if (nodes[unit / 64] & bit)
        return true;
    nodes[unit / 64] |= bit;
    if (kind == tvLibKeyKind::Text && !checkText(static_cast<const tvLibTextKey*>(node)->m_text))
        return false;
    // Counted on the first meeting only, so that the total can be compared with the nodes found in
    // trees.
    if (!isUnlinked(node))
        ++m_linkedNodes;
    return true;
}

void tvLibImageCheck::addTree(const tvIntrusiveRBTree& tree, tvLibKeyKind kind)
{
    // Kept for the end of checkLibrary. Adding the same non-empty tree twice fails there, as its
    // root would be met a second time.
    m_trees.push_back(Tree{&tree, kind});
}

bool tvLibImageCheck::isNode(const tvIntrusiveRBNode* node, tvLibKeyKind kind) const
{
    // Alignment matters here: an address in the middle of a unit would otherwise share the bit of
    // a node that starts there.
    if (!inside(node, nodeSize(kind)) || !isAligned(node, alignof(tvIntrusiveRBNode)))
        return false;
    if (!m_maps)
        return false;
    const uint64_t* nodes = m_maps + (kind == tvLibKeyKind::Text ? MAP_TEXT_NODE : MAP_INTEGER_NODE) * m_mapWords;
    const uint64_t unit = unitOf(node);
    return (nodes[unit / 64] >> (unit % 64)) & 1;
}

bool tvLibImageCheck::checkTree(const Tree& tree)
{
    // The header as init() leaves it, but for the root: lookups stop at this
    // tree's own sentinel, and the fix-ups rely on both header nodes being black.
    auto& header = const_cast<tvIntrusiveRBTree&>(*tree.m_tree);
    const tvIntrusiveRBNode* sentinel = header.getSentinel();
    const tvIntrusiveRBNode* holder = header.getRootHolder();
    const uintptr_t sentinelBits = reinterpret_cast<uintptr_t>(sentinel);
    if (sentinel->m_first != sentinel || sentinel->m_second != sentinel ||
        sentinel->m_parentAndColour != sentinelBits || holder->m_second != sentinel ||
        holder->m_parentAndColour != sentinelBits)
        return false;
    const tvIntrusiveRBNode* root = holder->m_first;
    if (root == sentinel)
        return true;
    Tree typed = tree;
    // The root settles the kind for the whole tree. A root that is neither kind falls to Integer
    // and is refused by the next test.
    if (typed.m_kind == tvLibKeyKind::Any)
        typed.m_kind = isNode(root, tvLibKeyKind::Text) ? tvLibKeyKind::Text : tvLibKeyKind::Integer;
    if (!isNode(root, typed.m_kind) || root->isRed())
        return false;
    uint32_t blackHeight = 0;
    return checkSubtree(typed, root, holder, 0, blackHeight);
}

bool tvLibImageCheck::checkSubtree(const Tree& tree, const tvIntrusiveRBNode* node, const tvIntrusiveRBNode* parent,
                                   uint32_t depth, uint32_t& blackHeight)
{
    // Tested before isNode, since the sentinel is part of the tree header and not a marked key
    // node.
    if (node == tree.m_tree->getSentinel())
    {
        blackHeight = 0;
        return true;
    }
    // The depth limit also bounds the recursion, and isNode must pass before any link of the node
    // is read.
    if (depth >= MAX_TREE_HEIGHT || !isNode(node, tree.m_kind))
        return false;
    uint64_t* inTree = map(MAP_IN_TREE);
    const uint64_t unit = unitOf(node);
    const uint64_t bit = uint64_t(1) << (unit % 64);
    // Met once in all the trees: no cycles, no node shared by two trees.
    if (inTree[unit / 64] & bit)
        return false;
    inTree[unit / 64] |= bit;
    ++m_treeNodes;
    // The parent is the root holder or a node that has already passed isNode, so its colour can be
    // read.
    if (node->getParent() != parent || (node->isRed() && parent->isRed()))
        return false;
    uint32_t first = 0;
    uint32_t second = 0;
    if (!checkSubtree(tree, node->m_first, node, depth + 1, first) ||
        !checkSubtree(tree, node->m_second, node, depth + 1, second) || first != second)
        return false;
    // Red nodes add nothing: a black node with two red leaves gets 0 from both sides and returns
    // 1.
    blackHeight = first + (node->isBlack() ? 1 : 0);
    return true;
}
} // namespace CommonCore
