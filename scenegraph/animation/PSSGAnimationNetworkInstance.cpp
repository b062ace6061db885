// PSSGAnimationNetworkInstance.cpp
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"

#include "common/commoncore/tvHashedName.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/animation/danQuaternion.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGDependencyScheduler.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// Only the start of the state block gets this alignment. Inside the block allocateState places
// each source's state on a 16-byte boundary, so a source after the first can rely on 16 bytes
// only.
constexpr size_t c_stateAlignment = 128;
// Size of one slot record; scheduleSources, buildPlan and the limit check in bind all derive
// buffer sizes from it, so they stay in step when the record changes.
constexpr size_t c_slotValueSize = sizeof(PAnimationSlotValue);

// Rounds up to a multiple of 16: 0 stays 0, 1 becomes 16, 16 stays 16 and 20 becomes 32.
size_t roundUp16(size_t value) { return (value + 15) & ~size_t(15); }

// Adapter from the plain function pointer that registerSerialization hands over to the member
// function. The cast is unchecked, so it may be registered only for elements whose objects are of
// this class.
PResult loadInstanceFunction(PObject& object, PParser& parser)
{
    return static_cast<PAnimationNetworkInstance&>(object).load(parser);
}
PResult saveInstanceFunction(PObject& object, PParser& parser)
{
    return static_cast<PAnimationNetworkInstance&>(object).save(parser);
}
// The hierarchy class needs its own pair of adapters: its load reads the root link first and then
// runs the loading shared with the base class.
PResult loadHierarchyFunction(PObject& object, PParser& parser)
{
    return static_cast<PAnimationNetworkInstanceSimpleHierarchy&>(object).load(parser);
}
PResult saveHierarchyFunction(PObject& object, PParser& parser)
{
    return static_cast<PAnimationNetworkInstanceSimpleHierarchy&>(object).save(parser);
}

// Each entry ties an attribute name to the static index through which load and save address it. An
// attribute added to a table also needs a static index member.
PAttributeDefinition s_instanceAttributes[] = {
    {"target", &PAnimationNetworkInstance::s_targetIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_renameAttributes[] = {
    {"stringBufferSize", &PAnimationNetworkInstance::s_stringBufferSizeIndex, PE_ATTRIBUTE_KIND_INT},
    {"renameCount", &PAnimationNetworkInstance::s_renameCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_hierarchyAttributes[] = {
    {"rootOfTarget", &PAnimationNetworkInstanceSimpleHierarchy::s_rootOfTargetIndex, PE_ATTRIBUTE_KIND_STRING},
};
// Takes the count from the array type, so the element definitions follow a table when entries are
// added. Passing a pointer instead of an array does not compile.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// The walk of a network below its root: refuses a source met again while it
// is still being walked (the network loops), a chain deeper than
// c_animationNetworkMaxDepth and more than c_animationNetworkMaxVisits
// visits. Without collect it only counts.
class NetworkVisitor : public PAnimationHierarchyNodeVisitor
{
public:
    // The arrays belong to the caller and may be null. In that case the visit counters still run,
    // which is how collectNetwork learns what capacity to allocate before it walks again.
    NetworkVisitor(PAnimationDataSource** sources, uint32_t sourceCapacity, PTimeController** controllers,
                   uint32_t controllerCapacity)
        : m_sources(sources), m_sourceCapacity(sourceCapacity), m_controllers(controllers),
          m_controllerCapacity(controllerCapacity)
    {
    }

    // Returning false refuses the node without putting it on the path. A null node is refused
    // silently, while a loop or an exceeded limit also sets m_failure, which stays set for the
    // rest of the walk.
    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode*) override
    {
        if (node == nullptr)
            return false;
        // The depth test must come before the push below, because m_path has exactly
        // c_animationNetworkMaxDepth entries.
        if (m_depth >= c_animationNetworkMaxDepth || m_visits >= c_animationNetworkMaxVisits)
        {
            m_failure = PE_RESULT_INVALID_ARGUMENT;
            return false;
        }
        // Only the nodes between the root and this one are compared. A source shared by two
        // readers is therefore accepted: by the time the second reader reaches it, leave has taken
        // it off the path.
        for (uint32_t i = 0; i < m_depth; ++i)
        {
            if (m_path[i] == node)
            {
                m_failure = PE_RESULT_INVALID_ARGUMENT;
                return false;
            }
        }
        m_path[m_depth++] = node;
        ++m_visits;
        // Time controllers are collected once the walk reaches them as
        // hierarchy nodes; the cast finds out whether this one is.
        if (PTimeController* controller = dynamic_cast<PTimeController*>(static_cast<PObject*>(node)))
            addController(controller);
        else if (node->isTypeOf(&PAnimationDataSource::s_element))
            addSource(static_cast<PAnimationDataSource*>(node));
        return true;
    }

    // Pops the path, so it must be paired only with calls of enter that returned true; an extra
    // call would drop a node still being walked and blind the loop test.
    void leave(PAnimationHierarchyNode*, PAnimationHierarchyNode*) override
    {
        if (m_depth > 0)
            --m_depth;
    }

    PResult getFailure() const { return m_failure; }
    // Visits count repeated meetings too, so they are an upper bound for the number of distinct
    // sources, which getSourceCount gives.
    uint32_t getSourceVisits() const { return m_sourceVisits; }
    uint32_t getControllerVisits() const { return m_controllerVisits; }
    uint32_t getSourceCount() const { return m_sourceCount; }
    uint32_t getControllerCount() const { return m_controllerCount; }

private:
    // Keeps the list free of duplicates and ordered so that a reader stands before the sources it
    // reads.
    void addSource(PAnimationDataSource* source)
    {
        ++m_sourceVisits;
        if (m_sources == nullptr)
            return;
        // A source met again moves to the end: it must run before every
        // source that reads it, and the last visit is the deepest reader's.
        for (uint32_t i = 0; i < m_sourceCount; ++i)
        {
            if (m_sources[i] == source)
            {
                // Closes the gap and re-adds the source last, leaving the count unchanged. With R,
                // A, B in the list and A met again at index 1, one entry moves down and the list
                // becomes R, B, A. The inputs of A are walked after it and move behind it in the
                // same way.
                memmove(&m_sources[i], &m_sources[i + 1], sizeof(m_sources[0]) * (m_sourceCount - i - 1));
                m_sources[m_sourceCount - 1] = source;
                return;
            }
        }
        // The capacity comes from a counting walk over the same network, so a list without
        // duplicates fits; the test keeps the write in bounds if the network differs between the
        // walks.
        if (m_sourceCount < m_sourceCapacity)
            m_sources[m_sourceCount++] = source;
    }

    // Unlike sources, a controller met again keeps its first position, since no order between
    // controllers is needed here. The index given to getTimeController is thus the order of first
    // meeting.
    void addController(PTimeController* controller)
    {
        ++m_controllerVisits;
        if (m_controllers == nullptr)
            return;
        for (uint32_t i = 0; i < m_controllerCount; ++i)
        {
            if (m_controllers[i] == controller)
                return;
        }
        if (m_controllerCount < m_controllerCapacity)
            m_controllers[m_controllerCount++] = controller;
    }

    PAnimationDataSource** m_sources;
    uint32_t m_sourceCapacity;
    PTimeController** m_controllers;
    uint32_t m_controllerCapacity;
    uint32_t m_sourceCount = 0;
    uint32_t m_controllerCount = 0;
    uint32_t m_sourceVisits = 0;
    uint32_t m_controllerVisits = 0;
    uint32_t m_visits = 0;
    uint32_t m_depth = 0;
    // The nodes from the root down to the current one; only the first m_depth entries are
    // meaningful.
    PAnimationHierarchyNode* m_path[c_animationNetworkMaxDepth] = {};
    PResult m_failure = PE_RESULT_NO_ERROR;
};

// Gives every source of the network met from the target blender a new set.
class SetAnimationSetVisitor : public PAnimationHierarchyNodeVisitor
{
public:
    explicit SetAnimationSetVisitor(PAnimationSet* set) : m_set(set) {}
    // Applies the same limits as NetworkVisitor but reports nothing: a looping or too deep branch
    // is simply not entered. Nodes already reached keep the set they were given.
    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode*) override
    {
        if (m_depth >= c_animationNetworkMaxDepth || m_visits >= c_animationNetworkMaxVisits)
            return false;
        for (uint32_t i = 0; i < m_depth; ++i)
        {
            if (m_path[i] == node)
                return false;
        }
        m_path[m_depth++] = node;
        ++m_visits;
        // The set is attached through the link resolver, not stored as a bare pointer. Nodes that
        // are no data sources are entered only to reach the sources behind them.
        if (node->isTypeOf(&PAnimationDataSource::s_element))
            static_cast<PAnimationDataSource*>(node)->setAnimationSet(m_set, PLinkHandlerLinkResolver::s_singleton);
        return true;
    }
    void leave(PAnimationHierarchyNode*, PAnimationHierarchyNode*) override
    {
        if (m_depth > 0)
            --m_depth;
    }

private:
    PAnimationSet* m_set;
    uint32_t m_depth = 0;
    uint32_t m_visits = 0;
    PAnimationHierarchyNode* m_path[c_animationNetworkMaxDepth] = {};
};
} // namespace
// ---- Name searches ---------------------------------------------------------

namespace
{
// Length of a target name's key: the part before the first '#'.
uint32_t keyLength(const char* name)
{
    const char* hash = strchr(name, '#');
    return hash != nullptr ? uint32_t(hash - name) : uint32_t(strlen(name));
}

// A search key that borrows its text from the caller's names, so those strings must outlive the
// sorted array.
struct NameKey
{
    uint32_t m_hash;
    uint32_t m_length;
    const char* m_text; // not terminated at m_length
    uint32_t m_index;   // position in the caller's name array
};

// Orders by hash, then length, then bytes, giving a negative, zero or positive result. The order
// is not alphabetical; it only has to be the same for sorting and searching. Two different names
// with the same hash are still told apart by the later tests.
int32_t compareKeys(uint32_t hash, uint32_t length, const char* text, const NameKey& key)
{
    if (hash != key.m_hash)
        return hash < key.m_hash ? -1 : 1;
    if (length != key.m_length)
        return length < key.m_length ? -1 : 1;
    // Both texts have the same length at this point, so the comparison reads neither of them past
    // its end. This matters for keys, whose text runs on into the '#' suffix.
    return memcmp(text, key.m_text, length);
}

// The next node of a depth-first pre-order walk of root's subtree: the
// first child, else the next sibling of the nearest node (up to root) that
// has one; null when the subtree is done.
PNode* nextInWalk(PNode* node, const PNode* root)
{
    if (node->getFirstChild() != nullptr)
        return node->getFirstChild();
    // Stopping at root keeps the walk out of root's own siblings. A root without children ends the
    // walk at once.
    while (node != root)
    {
        if (node->getNextSibling() != nullptr)
            return node->getNextSibling();
        node = node->getParent();
    }
    return nullptr;
}
} // namespace

// Searches the subtree, root included, and returns the first match in pre-order. A suffix from '#'
// on is ignored, so "arm#2" finds the node "arm". The comparison is case-sensitive.
PNode* findNodeByName(PNode* root, const char* name)
{
    if (root == nullptr || name == nullptr || name[0] == '#')
        return nullptr;
    const uint32_t length = keyLength(name);
    for (PNode* node = root; node != nullptr; node = nextInWalk(node, root))
    {
        const char* nodeName = node->getName();
        // The length test makes the match exact: without it the key "arm" would also accept a node
        // called "armour".
        if (nodeName != nullptr && strlen(nodeName) == length && memcmp(nodeName, name, length) == 0)
            return node;
    }
    return nullptr;
}

// Finds many names in one walk of the tree: the names are sorted once and each named node is
// looked up by binary search. The result is in the order of the names, with null for a name that
// is null, starts with '#' or has no node.
PResult findNodesByNames(PNode* root, const char* const* names, PNode** nodes, uint32_t count)
{
    if (names == nullptr || nodes == nullptr)
        return count == 0 ? PE_RESULT_NO_ERROR : PE_RESULT_NULL_POINTER_ARGUMENT;
    // Cleared before any later exit, so the caller gets nulls even when there is no root. The walk
    // also relies on it, since null marks a name that has not been matched yet.
    for (uint32_t i = 0; i < count; ++i)
        nodes[i] = nullptr;
    if (root == nullptr || count == 0)
        return PE_RESULT_NO_ERROR;

    // The keys sorted by (hash, length, bytes), then by position: equal names
    // sit together in name order, which is their chain.
    NameKey* keys = static_cast<NameKey*>(PMalloc(sizeof(NameKey) * count));
    if (keys == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    uint32_t keyCount = 0;
    // Names that can match nothing get no key, so keyCount can be smaller than count and m_index
    // is needed to find the way back to the caller's position.
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = names[i];
        if (name == nullptr || name[0] == '#')
            continue;
        const uint32_t length = keyLength(name);
        keys[keyCount++] = NameKey{CommonCore::tvNameHash(name, length), length, name, i};
    }
    // For the names "arm#1", "leg", "arm" the keys of positions 0 and 2 compare equal and end up
    // side by side, in that order. A node "arm" then fills both entries.
    std::sort(keys, keys + keyCount,
              [](const NameKey& a, const NameKey& b)
              {
                  const int32_t order = compareKeys(a.m_hash, a.m_length, a.m_text, b);
                  return order != 0 ? order < 0 : a.m_index < b.m_index;
              });

    for (PNode* node = root; node != nullptr; node = nextInWalk(node, root))
    {
        const char* nodeName = node->getName();
        if (nodeName == nullptr || nodeName[0] == 0)
            continue;
        const uint32_t length = uint32_t(strlen(nodeName));
        const uint32_t hash = CommonCore::tvNameHash(nodeName, length);
        // Lower bound of the node's key.
        uint32_t low = 0;
        uint32_t high = keyCount;
        // Narrows to the first key that is not less than the node's. Landing on the first of
        // several equal keys is essential, because the fill loop below only moves forwards.
        while (low < high)
        {
            const uint32_t middle = (low + high) / 2;
            if (compareKeys(hash, length, nodeName, keys[middle]) > 0)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == keyCount || compareKeys(hash, length, nodeName, keys[low]) != 0)
            continue;
        // The first node of the walk that matches a chain wins.
        if (nodes[keys[low].m_index] != nullptr)
            continue;
        for (uint32_t k = low; k < keyCount && compareKeys(hash, length, nodeName, keys[k]) == 0; ++k)
            nodes[keys[k].m_index] = node;
    }
    PFree(keys);
    return PE_RESULT_NO_ERROR;
}

// ---- Transforms ------------------------------------------------------------

namespace
{
struct Quaternion
{
    float x, y, z, w;
};

// Quaternion product with w as the real part. The order matters: multiply(r, h) and multiply(h, r)
// differ in general, and applyNodeTransform relies on the half turn being the right-hand factor.
Quaternion multiply(const Quaternion& a, const Quaternion& b)
{
    return Quaternion{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The rotation of a matrix's axes (scale divided out; a zero axis is left
// as it is), in the convention of the rows that applyNodeTransform writes.
Quaternion rotationOf(const PMatrix4& matrix)
{
    float m[3][3];
    const PVector4* rows = matrix.m_rows;
    for (int32_t r = 0; r < 3; ++r)
    {
        const float length = std::sqrt(rows[r].x * rows[r].x + rows[r].y * rows[r].y + rows[r].z * rows[r].z);
        // A matrix that carries scale would otherwise give a wrong rotation. The test for zero
        // length avoids a division by zero.
        const float scale = length > 0.0f ? 1.0f / length : 1.0f;
        m[r][0] = rows[r].x * scale;
        m[r][1] = rows[r].y * scale;
        m[r][2] = rows[r].z * scale;
    }
    float q[4];
    Tarvel::quatFromRotationRows(m, q);
    return Quaternion{q[0], q[1], q[2], q[3]};
}
} // namespace

// Writes the given channels into the node's local matrix. Rotation and scale share the upper three
// rows, which are rebuilt as a whole: if just one of the two is flagged, the other takes its
// neutral value, identity or 1, and the node's earlier one is not kept. Translation is independent
// and row 3 is untouched without its flag.
void applyNodeTransform(PNode& node, uint32_t flags, const float rotation[4], const float scale[4],
                        const float translation[4])
{
    PMatrix4& matrix = node.getLocalMatrix();
    const bool hasRotation = (flags & PANIMKEY_ROTATION) != 0;
    const bool hasScale = (flags & PANIMKEY_SCALE) != 0;
    if (hasRotation || hasScale)
    {
        Quaternion r{0, 0, 0, 1};
        if (hasRotation)
        {
            r = Quaternion{rotation[0], rotation[1], rotation[2], rotation[3]};
            if ((flags & PANIMKEY_TARGET_PI) != 0)
            {
                // A half turn about an axis flips the quaternion's hemisphere
                // per axis; take the candidate nearest the node's pose so the
                // node does not spin through the long way.
                const Quaternion current = rotationOf(matrix);
                // The key's rotation itself and the same rotation followed by a half turn about x,
                // y or z. With r = (1, 0, 0, 0) and an identity pose, the second candidate is (0,
                // 0, 0, -1), whose dot product has size 1, so it wins over r with 0.
                const Quaternion candidates[4] = {r, multiply(r, Quaternion{1, 0, 0, 0}),
                                                  multiply(r, Quaternion{0, 1, 0, 0}),
                                                  multiply(r, Quaternion{0, 0, 1, 0})};
                // Below any absolute value, so the first candidate is accepted. The strict
                // comparison lets an earlier candidate win a tie, which favours the unchanged key.
                float best = -1.0f;
                for (const Quaternion& candidate : candidates)
                {
                    // The absolute value is needed because q and -q stand for the same rotation.
                    const float dot = std::fabs(candidate.x * current.x + candidate.y * current.y +
                                                candidate.z * current.z + candidate.w * current.w);
                    if (dot > best)
                    {
                        best = dot;
                        r = candidate;
                    }
                }
            }
        }
        const float x = r.x, y = r.y, z = r.z, w = r.w;
        // Assumes a unit quaternion; applyGroup normalises before it calls. A quarter turn about
        // z, with z and w both about 0.7071, gives the rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
        float axes[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * x * x - 2 * z * z, 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * x * x - 2 * y * y}};
        for (int32_t row = 0; row < 3; ++row)
        {
            // Scale multiplies a whole row, that is one axis: in the quarter turn above, a scale
            // of 2 for x turns row 0 into (0, 2, 0). The w column is left as it was.
            const float factor = hasScale ? scale[row] : 1.0f;
            matrix.m_rows[row].x = axes[row][0] * factor;
            matrix.m_rows[row].y = axes[row][1] * factor;
            matrix.m_rows[row].z = axes[row][2] * factor;
        }
    }
    if ((flags & PANIMKEY_TRANSLATION) != 0)
    {
        matrix.m_rows[3].x = translation[0];
        matrix.m_rows[3].y = translation[1];
        matrix.m_rows[3].z = translation[2];
    }
}

// ---- Target finders --------------------------------------------------------

PElement PAnimationTargetFinder::s_element("AnimationTargetFinderBase", nullptr, &PObject::s_element, nullptr, 0, 0);

PAnimationTargetFinder::PAnimationTargetFinder(PDatabase* database, const char* name) : PObject(database, name) {}

PAnimationTargetFinder::~PAnimationTargetFinder() = default;

const PElement* PAnimationTargetFinder::getElement() const { return &s_element; }

// Asks the element chain, so the parent elements match as well. A null type matches nothing.
bool PAnimationTargetFinder::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Looks the names up one by one and drops the single results: success means that the arguments
// were valid, not that each name was found. The caller has to look at the targets.
PResult PAnimationTargetFinder::findTargets(PAnimationNetworkInstance* instance, const char* const* names,
                                            PAnimationTarget* targets, uint32_t count)
{
    if (names == nullptr || targets == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t i = 0; i < count; ++i)
        findTarget(instance, names[i], 0, &targets[i]);
    return PE_RESULT_NO_ERROR;
}

// Frees a table together with the two arrays it owns. The pairs point into m_strings, so no name
// taken from the table may be used afterwards.
void freeAnimationRenameTable(PAnimationRenameTable* table)
{
    if (table == nullptr)
        return;
    PFree(table->m_strings);
    PFree(table->m_pairs);
    PFree(table);
}

// ---- Instance --------------------------------------------------------------

int32_t PAnimationNetworkInstance::s_targetIndex = 0;
int32_t PAnimationNetworkInstance::s_stringBufferSizeIndex = 0;
int32_t PAnimationNetworkInstance::s_renameCountIndex = 0;
PElement PAnimationNetworkInstance::s_element("ANIMATIONNETWORKINSTANCE", nullptr, &PObject::s_element,
                                              s_instanceAttributes, countOf(s_instanceAttributes), 0);
// Describes a child element of the file only; no object class stands behind it. loadInstance reads
// it and saveInstance writes it by hand.
PElement PAnimationNetworkInstance::s_renameElement("ANIMCLONERENAME", nullptr, nullptr, s_renameAttributes,
                                                    countOf(s_renameAttributes), 0);

// m_buffers starts on the inline entry, so a network that needs a single buffer gets by without
// allocating a pointer table. With no bound set, the first bind that has a set looks up the
// targets.
PAnimationNetworkInstance::PAnimationNetworkInstance(PDatabase* database, const char* name)
    : PObject(database, name), m_boundAnimationSet(nullptr), m_targets(nullptr), m_targetCount(0),
      m_timeControllers(nullptr), m_timeControllerCount(0), m_sources(nullptr), m_sourceCount(0), m_target(nullptr),
      m_renames(nullptr), m_stateBlock(nullptr), m_stateSize(0), m_bufferCount(0), m_buffers(&m_inlineBuffer),
      m_inlineBuffer(nullptr), m_releaseAfterUse(1), m_active(1), m_plan(nullptr)
{
}

// The instance owns the plan, the rename table and the array of targets, but not the objects that
// the targets point to.
PAnimationNetworkInstance::~PAnimationNetworkInstance()
{
    releaseTargetLink();
    freePlan();
    freeAnimationRenameTable(m_renames);
    PFree(m_targets);
}

const PElement* PAnimationNetworkInstance::getElement() const { return &s_element; }

bool PAnimationNetworkInstance::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// The resolver is told about the end of the link before the pointer is cleared; clearing m_target
// alone would leave the resolver with a link that no longer exists. Repeated calls do nothing.
void PAnimationNetworkInstance::releaseTargetLink()
{
    if (m_target == nullptr)
        return;
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    PLinkResolver::releaseLink(this, proxy);
    m_target = nullptr;
}

void PAnimationNetworkInstance::removeAllUserData()
{
    releaseTargetLink();
    PObject::removeAllUserData();
}

// Returns to the state without a network and can be called at any time, also half way through a
// failed bind. The targets and m_boundAnimationSet are kept on purpose: they depend on the
// animation set and not on the network, so bind can reuse them.
void PAnimationNetworkInstance::freePlan()
{
    PFree(m_plan);
    PFree(m_stateBlock);
    // The inline entry is a member of this object and must never reach PFree.
    if (m_buffers != &m_inlineBuffer)
        PFree(m_buffers);
    PFree(m_sources);
    PFree(m_timeControllers);
    m_plan = nullptr;
    m_stateBlock = nullptr;
    m_stateSize = 0;
    m_buffers = &m_inlineBuffer;
    m_inlineBuffer = nullptr;
    m_bufferCount = 0;
    m_sources = nullptr;
    m_sourceCount = 0;
    m_timeControllers = nullptr;
    m_timeControllerCount = 0;
}

// An index past the end gives null, so a caller may count upwards until null.
PTimeController* PAnimationNetworkInstance::getTimeController(uint32_t index) const
{
    return index < m_timeControllerCount ? m_timeControllers[index] : nullptr;
}

// The entries lie directly behind the header in the same allocation, as buildPlan lays them out.
// The pointer becomes invalid with the next bind.
const PAnimationNetworkPlanEntry* PAnimationNetworkInstance::getPlanEntries() const
{
    return m_plan != nullptr ? reinterpret_cast<const PAnimationNetworkPlanEntry*>(m_plan + 1) : nullptr;
}

// Rebuilds the set before binding, since bind takes the slot count and the node names from it. If
// the rebuild fails, the present plan stays as it is.
PResult PAnimationNetworkInstance::fixup()
{
    PAnimationSet* set = m_target != nullptr ? m_target->getAnimationSet() : nullptr;
    if (set != nullptr)
    {
        const PResult result = set->rebuild(false);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return bind();
}

// Builds all that evaluate needs, in an order that matters: the network is collected, then
// scheduled, then state offsets are given in scheduled order, and the plan copies the results
// last. A missing target or set is no error; the instance is then left without a plan.
PResult PAnimationNetworkInstance::bind()
{
    freePlan();
    PAnimationSet* set = m_target != nullptr ? m_target->getAnimationSet() : nullptr;
    if (set == nullptr)
        return PE_RESULT_NO_ERROR;

    // A buffer holds one 48-byte record per slot and its size is kept in 32
    // bits.
    if (set->getSlotCount() > UINT32_MAX / c_slotValueSize)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* input = m_target->getInput(0);
    // Without a data source on input 0 the network stays empty. A plan is still built, with no
    // entries and no buffers, and evaluate then applies nothing.
    if (input != nullptr && input->isTypeOf(&PAnimationDataSource::s_element))
        result = collectNetwork(static_cast<PAnimationDataSource*>(input));
    if (result == PE_RESULT_NO_ERROR)
        result = scheduleSources();
    if (result == PE_RESULT_NO_ERROR)
        result = allocateState();
    // Looking up names is skipped when the set is unchanged. Code that makes the targets stale,
    // such as setAnimationSet or a change of root, therefore clears m_boundAnimationSet.
    if (result == PE_RESULT_NO_ERROR && set != m_boundAnimationSet)
        result = bindTargets(set);
    if (result == PE_RESULT_NO_ERROR)
        result = buildPlan(set);
    // A failed step can leave arrays behind; the helpers do not clean up members themselves but
    // rely on this call.
    if (result != PE_RESULT_NO_ERROR)
        freePlan();
    return result;
}

// Fills m_sources and m_timeControllers with each object once. The counts are set only after the
// second walk, so on an early return they are still 0 while the arrays may exist.
PResult PAnimationNetworkInstance::collectNetwork(PAnimationDataSource* root)
{
    // The first walk counts, the second collects into arrays of that size.
    NetworkVisitor counter(nullptr, 0, nullptr, 0);
    root->visit(counter, nullptr);
    if (counter.getFailure() != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Animation network of %s loops back on itself or nests too deep",
                             getName() != nullptr ? getName() : "");
        return counter.getFailure();
    }
    const uint32_t sourceVisits = counter.getSourceVisits();
    const uint32_t controllerVisits = counter.getControllerVisits();
    if (sourceVisits != 0)
    {
        m_sources = static_cast<PAnimationNetworkSource*>(PMalloc(sizeof(PAnimationNetworkSource) * sourceVisits));
        if (m_sources == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    if (controllerVisits != 0)
    {
        m_timeControllers = static_cast<PTimeController**>(PMalloc(sizeof(PTimeController*) * controllerVisits));
        if (m_timeControllers == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    // The visitor collects plain pointers, while m_sources holds larger records, so the pointers
    // go through a temporary array and are copied over. Controllers need no record and are
    // collected in place.
    PAnimationDataSource** found = nullptr;
    if (sourceVisits != 0)
    {
        found = static_cast<PAnimationDataSource**>(PMalloc(sizeof(PAnimationDataSource*) * sourceVisits));
        if (found == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    NetworkVisitor collector(found, sourceVisits, m_timeControllers, controllerVisits);
    root->visit(collector, nullptr);
    m_timeControllerCount = collector.getControllerCount();
    m_sourceCount = collector.getSourceCount();
    for (uint32_t i = 0; i < m_sourceCount; ++i)
    {
        PAnimationNetworkSource& record = m_sources[i];
        memset(&record, 0, sizeof(record));
        record.m_source = found[i];
    }
    PFree(found);
    if (collector.getFailure() != PE_RESULT_NO_ERROR)
        return collector.getFailure();
    // Trim the arrays to what was collected.
    if (m_sourceCount != 0 && m_sourceCount < sourceVisits)
    {
        if (void* trimmed = PRealloc(m_sources, sizeof(PAnimationNetworkSource) * m_sourceCount))
            m_sources = static_cast<PAnimationNetworkSource*>(trimmed);
    }
    if (m_timeControllerCount != 0 && m_timeControllerCount < controllerVisits)
    {
        if (void* trimmed = PRealloc(m_timeControllers, sizeof(PTimeController*) * m_timeControllerCount))
            m_timeControllers = static_cast<PTimeController**>(trimmed);
    }
    return PE_RESULT_NO_ERROR;
}

// Replaces m_sources by a list in execution order and gives each source an output buffer.
// Afterwards a source finds the results of its inputs by buffer number, so the order must not be
// changed without scheduling again.
PResult PAnimationNetworkInstance::scheduleSources()
{
    if (m_sourceCount == 0)
        return PE_RESULT_NO_ERROR;
    // Each source's data-source inputs as indices into m_sources; inputs
    // outside the network stay without buffer.
    uint32_t dependencies[c_animationNetworkMaxInputs];
    PDependencyScheduler scheduler;
    PResult result = scheduler.prepare(m_sourceCount);
    for (uint32_t i = 0; i < m_sourceCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        PAnimationDataSource* source = m_sources[i].m_source;
        const int32_t inputCount = source->getInputCount();
        // m_inputBuffers and the dependency array are filled with one place per input and have a
        // fixed size; this check is what keeps both in bounds. A negative count is refused before
        // it is converted to unsigned.
        if (inputCount < 0 || uint32_t(inputCount) > c_animationNetworkMaxInputs)
        {
            PError::setLastError("Animation data source %s has %d inputs; a network source takes at most %u",
                                 source->getName() != nullptr ? source->getName() : "", inputCount,
                                 c_animationNetworkMaxInputs);
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        }
        uint32_t dependencyCount = 0;
        for (int32_t k = 0; k < inputCount; ++k)
        {
            // Other kinds of input, such as time controllers, need no buffer and put no constraint
            // on the order.
            if (source->getInputType(k) != PANIM_INPUT_DATA_SOURCE)
                continue;
            PObject* input = source->getInput(k);
            // If a source feeds two inputs, its index is listed twice; the array is still large
            // enough, since each input adds at most one entry.
            for (uint32_t j = 0; j < m_sourceCount; ++j)
            {
                if (m_sources[j].m_source == input)
                {
                    dependencies[dependencyCount++] = j;
                    break;
                }
            }
        }
        result = scheduler.addNode(i, source->getName(), dependencies, dependencyCount,
                                   uint32_t(c_slotValueSize * source->getSlotCount()));
    }
    if (result == PE_RESULT_NO_ERROR)
        result = scheduler.schedule(false, m_releaseAfterUse != 0);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // The root, scheduled last, writes buffer 0.
    const uint32_t rootBuffer = scheduler.getOutputBuffer(m_sourceCount - 1);
    // Swaps the numbers of the root's buffer and buffer 0. If the root was given 2, then 2 becomes
    // 0, 0 becomes 2 and 1 stays. It has to be applied to each output number, or two sources could
    // end up in the same buffer by mistake. applyTargets reads the result from buffer 0.
    auto renumber = [rootBuffer](uint32_t buffer)
    { return buffer == rootBuffer ? 0u : (buffer == 0 ? rootBuffer : buffer); };

    PAnimationNetworkSource* ordered =
        static_cast<PAnimationNetworkSource*>(PMalloc(sizeof(PAnimationNetworkSource) * m_sourceCount));
    if (ordered == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    for (uint32_t p = 0; p < m_sourceCount; ++p)
    {
        PAnimationNetworkSource& record = ordered[p];
        memset(&record, 0, sizeof(record));
        PAnimationDataSource* source = m_sources[scheduler.getNodeAt(p)].m_source;
        record.m_source = source;
        record.m_outputBuffer = renumber(scheduler.getOutputBuffer(p));
        const int32_t inputCount = source->getInputCount();
        record.m_inputCount = uint32_t(inputCount);
        for (int32_t k = 0; k < inputCount; ++k)
        {
            // Marks an input that has no buffer, either because it is no data source or because it
            // is not found among the earlier sources. evaluate passes a null pointer for it.
            record.m_inputBuffers[k] = c_animationNetworkNoBuffer;
            if (source->getInputType(k) != PANIM_INPUT_DATA_SOURCE)
                continue;
            PObject* input = source->getInput(k);
            // Only sources already placed are searched, because an input must have run before its
            // reader. Their output numbers have been swapped already, so the number is copied as
            // it stands.
            for (uint32_t q = 0; q < p; ++q)
            {
                if (ordered[q].m_source == input)
                {
                    record.m_inputBuffers[k] = ordered[q].m_outputBuffer;
                    break;
                }
            }
        }
    }
    PFree(m_sources);
    m_sources = ordered;
    m_bufferCount = scheduler.getBufferCount();
    if (m_bufferCount > 1)
    {
        m_buffers = static_cast<PAnimationSlotValue**>(PMalloc(sizeof(PAnimationSlotValue*) * m_bufferCount));
        if (m_buffers == nullptr)
        {
            // Points back at the inline entry, so that freePlan sees a valid table and does not
            // free a null one in its place.
            m_buffers = &m_inlineBuffer;
            return PE_RESULT_OUT_OF_MEMORY;
        }
    }
    // The entries get their addresses in evaluate, where the scratch memory is known. Nothing is
    // owned through them.
    for (uint32_t b = 0; b < m_bufferCount; ++b)
        m_buffers[b] = nullptr;
    return PE_RESULT_NO_ERROR;
}

// Gives each source a 16-byte aligned part of one zeroed block. For sizes 20 and 40 the offsets
// are 0 and 32 and the block has 80 bytes. A new bind allocates and clears it again, so the state
// of all sources is lost then.
PResult PAnimationNetworkInstance::allocateState()
{
    size_t size = 0;
    for (uint32_t i = 0; i < m_sourceCount; ++i)
    {
        m_sources[i].m_stateOffset = uint32_t(size);
        size = roundUp16(size + m_sources[i].m_source->getStateSize());
    }
    m_stateSize = size;
    // No source keeps state, so m_stateBlock stays null and evaluate passes null instead of an
    // address.
    if (size == 0)
        return PE_RESULT_NO_ERROR;
    m_stateBlock = PMalloc(size, c_stateAlignment);
    if (m_stateBlock == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    memset(m_stateBlock, 0, size);
    return PE_RESULT_NO_ERROR;
}

// Makes one target per node of the set, in the same order, so the node index of a slot is also the
// index into m_targets.
PResult PAnimationNetworkInstance::bindTargets(PAnimationSet* set)
{
    const uint32_t count = set->getNodeCount();
    PAnimationTarget* targets = nullptr;
    const char** names = nullptr;
    if (count != 0)
    {
        targets = static_cast<PAnimationTarget*>(PMalloc(sizeof(PAnimationTarget) * count));
        names = static_cast<const char**>(PMalloc(sizeof(const char*) * count));
        if (targets == nullptr || names == nullptr)
        {
            PFree(targets);
            PFree(names);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        // Both fields are set because the memory is raw: findTargets treats a target that already
        // has an object as found and skips it.
        for (uint32_t i = 0; i < count; ++i)
        {
            targets[i] = PAnimationTarget{nullptr, 0};
            names[i] = set->getNodeName(i);
        }
    }
    // The old array goes only after both allocations succeeded, so running out of memory leaves
    // the earlier targets in place.
    PFree(m_targets);
    m_targets = targets;
    m_targetCount = count;
    // A name without an object is not an error here. Its target stays null and applyTargets passes
    // over it.
    if (count != 0)
        findTargets(names, m_targets, count);
    // Frees the array only; the texts belong to the set.
    PFree(names);
    m_boundAnimationSet = set;
    return PE_RESULT_NO_ERROR;
}

// Puts header and entries into one block. The slot table and the size of the parameter block stay
// zero until prepareEvaluation fills them in.
PResult PAnimationNetworkInstance::buildPlan(PAnimationSet* set)
{
    const size_t size = sizeof(PAnimationNetworkPlanHeader) + sizeof(PAnimationNetworkPlanEntry) * m_sourceCount;
    m_plan = static_cast<PAnimationNetworkPlanHeader*>(PMalloc(size));
    if (m_plan == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    memset(m_plan, 0, size);
    const uint32_t slotCount = set->getSlotCount();
    m_plan->m_marker = -1;
    m_plan->m_stateBlock = m_stateBlock;
    m_plan->m_stateSize = m_stateSize;
    m_plan->m_bufferSize = uint32_t(c_slotValueSize * slotCount);
    m_plan->m_slotCount = slotCount;
    m_plan->m_bufferCount = m_bufferCount;
    m_plan->m_entryCount = m_sourceCount;
    PAnimationNetworkPlanEntry* entries = reinterpret_cast<PAnimationNetworkPlanEntry*>(m_plan + 1);
    for (uint32_t i = 0; i < m_sourceCount; ++i)
    {
        // The entries keep the order of m_sources, and evaluate uses the same index for both.
        entries[i].m_inputCount = m_sources[i].m_inputCount;
        memcpy(entries[i].m_inputBuffers, m_sources[i].m_inputBuffers, sizeof(entries[i].m_inputBuffers));
        entries[i].m_outputBuffer = m_sources[i].m_outputBuffer;
        entries[i].m_stateOffset = m_sources[i].m_stateOffset;
    }
    return PE_RESULT_NO_ERROR;
}

// Has to succeed before each evaluation: it refreshes the slot table pointer and the size of the
// parameter block, which getScratchSize and evaluate read. An inactive instance or one without
// target, set or slots reports insufficient data and should not be evaluated.
PResult PAnimationNetworkInstance::prepareEvaluation()
{
    if (m_active == 0 || m_target == nullptr)
        return PE_RESULT_INSUFFICIENT_DATA;
    PAnimationSet* set = m_target->getAnimationSet();
    if (set == nullptr || set->getSlotCount() == 0)
        return PE_RESULT_INSUFFICIENT_DATA;
    // No error, as there is nothing to refresh; getScratchSize then gives 0 and evaluate returns
    // at once.
    if (m_plan == nullptr)
        return PE_RESULT_NO_ERROR;
    // The buffers were sized for the slots at bind time: a set rebuilt since
    // then needs a new bind before its table may be handed to the sources.
    if (set->getSlotCount() != m_plan->m_slotCount)
        return PE_RESULT_INSUFFICIENT_DATA;
    // The sources run one after another and share one parameter area, so it needs the largest size
    // and not the sum. Enabling a source changes the result, which is why this is worked out each
    // time.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < m_sourceCount; ++i)
    {
        if (m_sources[i].m_source->isEnabled())
            largest = std::max(largest, m_sources[i].m_source->getParameterBlockSize());
    }
    m_plan->m_slotTable = set->getSlots();
    m_plan->m_parameterBlockSize = largest;
    return PE_RESULT_NO_ERROR;
}

// Valid only after prepareEvaluation. The 15 extra bytes cover the worst loss when the start is
// aligned. With a parameter block of 20 bytes, 3 slots of 48 bytes and 2 buffers it is 32 + 2 *
// 144 + 15 = 335.
size_t PAnimationNetworkInstance::getScratchSize() const
{
    if (m_plan == nullptr)
        return 0;
    return roundUp16(m_plan->m_parameterBlockSize) + roundUp16(m_plan->m_bufferSize) * m_plan->m_bufferCount + 15;
}

// Runs the sources in scheduled order inside the caller's scratch memory and then hands the
// buffers to the target. The memory is needed only during the call, but the entries of m_buffers
// still point into it afterwards and must not be used until the next evaluation sets them.
void PAnimationNetworkInstance::evaluate(void* scratch, size_t scratchSize)
{
    if (m_plan == nullptr || !hasTargetSpace())
        return;
    // Carve from the first 16-byte boundary: slot records load as vectors.
    uintptr_t start = reinterpret_cast<uintptr_t>(scratch);
    const uintptr_t aligned = (start + 15) & ~uintptr_t(15);
    // What remains after the alignment, or 0 if the alignment alone uses up the memory. A start
    // that ends in 0x5 moves up by 11 bytes. Without the comparison the subtraction would wrap to
    // a huge size.
    size_t left = scratch == nullptr ? 0 : (aligned - start <= scratchSize ? scratchSize - (aligned - start) : 0);
    char* cursor = reinterpret_cast<char*>(aligned);

    void* parameterArea = nullptr;
    const size_t parameterSize = roundUp16(m_plan->m_parameterBlockSize);
    if (parameterSize != 0 && parameterSize <= left)
    {
        parameterArea = cursor;
        cursor += parameterSize;
        left -= parameterSize;
    }
    const size_t bufferSize = roundUp16(m_plan->m_bufferSize);
    // Follows the layout that getScratchSize counts: the parameter area first, then the buffers by
    // number. A buffer that does not fit becomes null, so no address from an earlier call is left
    // in the table.
    for (uint32_t b = 0; b < m_bufferCount; ++b)
    {
        if (bufferSize <= left && scratch != nullptr)
        {
            m_buffers[b] = reinterpret_cast<PAnimationSlotValue*>(cursor);
            cursor += bufferSize;
            left -= bufferSize;
        }
        else
        {
            m_buffers[b] = nullptr;
        }
    }

    const PAnimationSlotTableRef table{m_plan->m_slotTable, m_plan->m_slotCount};
    PAnimationSlotValue* const* inputs[c_animationNetworkMaxInputs];
    const PAnimationNetworkPlanEntry* entries = getPlanEntries();
    for (uint32_t i = 0; i < m_plan->m_entryCount; ++i)
    {
        const PAnimationNetworkPlanEntry& entry = entries[i];
        PAnimationSlotValue** output = &m_buffers[entry.m_outputBuffer];
        // Gives up the whole evaluation, including the call of apply, so the target is not given
        // an incomplete result.
        if (*output == nullptr)
            return;
        // Buffers can be reused by several sources, so old values must go first. A zeroed slot has
        // no key type, and applyGroup skips such slots; a disabled source thus leaves an output
        // that changes nothing.
        memset(*output, 0, m_plan->m_bufferSize);
        PAnimationDataSource* source = m_sources[i].m_source;
        if (!source->isEnabled())
            continue;
        void* state = m_stateBlock != nullptr ? static_cast<char*>(m_stateBlock) + entry.m_stateOffset : nullptr;
        // prepare comes before the evaluate function, as it is given the parameter area and the
        // state that the function then receives. The area still holds what the previous source
        // left there.
        source->prepare(this, parameterArea, state);
        PAnimationEvaluateFunction function = source->getEvaluateFunction();
        if (function == nullptr)
            continue;
        for (uint32_t k = 0; k < entry.m_inputCount; ++k)
            inputs[k] = entry.m_inputBuffers[k] < m_bufferCount ? &m_buffers[entry.m_inputBuffers[k]] : nullptr;
        function(output, inputs, entry.m_inputCount, parameterArea, state, &table, source, this);
    }
    if (m_bufferCount != 0)
        m_target->apply(this, m_buffers);
}

// Writes the values of buffer 0 to the bound objects, one node at a time, so that rotation, scale
// and translation of a node arrive together.
void PAnimationNetworkInstance::applyTargets(PAnimationSlotValue* const* buffers)
{
    if (buffers == nullptr || buffers[0] == nullptr || m_target == nullptr)
        return;
    PAnimationSet* set = m_target->getAnimationSet();
    if (set == nullptr)
        return;
    const PAnimationSlotValue* values = buffers[0];
    const PAnimationSlot* slots = set->getSlots();
    // Never more slots than the buffers were made for, even if the set has grown since bind.
    // Without a plan the count is 0 and nothing is written.
    const uint32_t slotCount = std::min(set->getSlotCount(), m_plan != nullptr ? m_plan->m_slotCount : 0u);

    // The whole index table is checked before the first object is touched, so a bad entry leaves
    // the scene as it was instead of half updated.
    for (uint32_t p = 0; p < slotCount; ++p)
    {
        if (slots[p].m_nodeCentricReIndex >= slotCount)
            return;
    }
    uint32_t position = 0;
    while (position < slotCount)
    {
        // One group: the consecutive node-centric positions of one node.
        const uint32_t nodeIndex = slots[slots[position].m_nodeCentricReIndex].m_nodeIndex;
        uint32_t end = position;
        while (end < slotCount && slots[slots[end].m_nodeCentricReIndex].m_nodeIndex == nodeIndex)
            ++end;
        PObject* object = nodeIndex < m_targetCount ? m_targets[nodeIndex].m_object : nullptr;
        if (object != nullptr)
            applyGroup(object, m_targets[nodeIndex].m_subIndex, slots, values, position, end);
        position = end;
    }
}

// Gathers the slots from begin up to but not including end, and then writes the matrix and the
// camera extents once. Light colour, field of view and clip planes are written straight away.
void PAnimationNetworkInstance::applyGroup(PObject* object, int32_t subIndex, const PAnimationSlot* slots,
                                           const PAnimationSlotValue* values, uint32_t begin, uint32_t end)
{
    // Looked up on the first call and kept for good, so the types must be registered before that.
    // A type that was not found is null and matches no slot, as slots without a type are skipped.
    static const PAnimationKeyDataType* const s_lightColor = PAnimationKeyDataType::find("LightColor");
    static const PAnimationKeyDataType* const s_cameraFov = PAnimationKeyDataType::find("CameraFov");
    static const PAnimationKeyDataType* const s_cameraNear = PAnimationKeyDataType::find("CameraZNear");
    static const PAnimationKeyDataType* const s_cameraFar = PAnimationKeyDataType::find("CameraZFar");
    constexpr uint32_t c_extentFlags =
        PANIMKEY_CAMERA_LEFT | PANIMKEY_CAMERA_RIGHT | PANIMKEY_CAMERA_TOP | PANIMKEY_CAMERA_BOTTOM;

    // Morph weights and shader parameters (the kinds that use subIndex) need
    // the morph and shader-instance objects, which this library does not
    // hold yet: their slots are left alone.
    (void)subIndex;
    const bool isNode = object->isTypeOf(&PNode::s_element);
    // Stays null for anything but a camera, and the camera branches test it. A camera key bound to
    // another kind of object is therefore ignored.
    PCameraNode* camera = object->isTypeOf(&PCameraNode::s_element) ? static_cast<PCameraNode*>(object) : nullptr;
    // Neutral values for channels that no slot supplies. All have four floats because a slot's
    // value is copied as four, though scale and translation use three.
    float rotation[4] = {0, 0, 0, 1};
    float scale[4] = {1, 1, 1, 0};
    float translation[4] = {0, 0, 0, 0};
    float extents[4] = {0, 0, 0, 0}; // left, right, top, bottom
    uint32_t flags = 0;
    for (uint32_t p = begin; p < end; ++p)
    {
        const PAnimationSlotValue& slot = values[slots[p].m_nodeCentricReIndex];
        const PAnimationKeyDataType* type = slot.m_descriptor.m_keyType;
        if (type == nullptr)
            continue;
        const uint32_t typeFlags = type->getFlags();
        // Collected over the whole group: applyNodeTransform needs to know which channels are
        // present, and modifiers such as PANIMKEY_TARGET_PI reach it this way too.
        flags |= typeFlags;
        const float* value = slot.m_value;
        if ((typeFlags & PANIMKEY_ROTATION) != 0)
        {
            memcpy(rotation, value, sizeof(rotation));
            // Blended or interpolated rotations need not have unit length, and the matrix formula
            // in applyNodeTransform assumes that they do.
            PAnimationSlotKernels::quatNormalise(rotation);
        }
        else if ((typeFlags & PANIMKEY_SCALE) != 0)
            memcpy(scale, value, sizeof(scale));
        else if ((typeFlags & PANIMKEY_TRANSLATION) != 0)
            memcpy(translation, value, sizeof(translation));
        else if ((typeFlags & c_extentFlags) != 0)
        {
            if ((typeFlags & PANIMKEY_CAMERA_LEFT) != 0)
                extents[0] = value[0];
            if ((typeFlags & PANIMKEY_CAMERA_RIGHT) != 0)
                extents[1] = value[0];
            if ((typeFlags & PANIMKEY_CAMERA_TOP) != 0)
                extents[2] = value[0];
            if ((typeFlags & PANIMKEY_CAMERA_BOTTOM) != 0)
                extents[3] = value[0];
        }
        else if (type == s_lightColor && object->isTypeOf(&PLightNode::s_element))
            memcpy(static_cast<PLightNode*>(object)->m_color, value, sizeof(float) * 4);
        else if (type == s_cameraFov && camera != nullptr)
            camera->setFOV(value[0]);
        else if ((type == s_cameraNear || type == s_cameraFar) && camera != nullptr)
        {
            float& plane =
                type == s_cameraNear ? camera->getProjection().m_nearPlane : camera->getProjection().m_farPlane;
            // Saves rebuilding the projection when an animated plane has not moved.
            if (plane != value[0])
            {
                plane = value[0];
                camera->updateProjection();
            }
        }
    }
    // The flags of a group can belong to a light or camera type alone; without this test the
    // matrix would be rebuilt from the neutral values.
    if (isNode && (flags & (PANIMKEY_ROTATION | PANIMKEY_SCALE | PANIMKEY_TRANSLATION)) != 0)
        applyNodeTransform(*static_cast<PNode*>(object), flags, rotation, scale, translation);
    // The four sides are set first and the projection is updated once. Sides without a key keep
    // their present value, which is why each one is tested by itself.
    if (camera != nullptr && (flags & c_extentFlags) != 0)
    {
        PCameraProjection& projection = camera->getProjection();
        if ((flags & PANIMKEY_CAMERA_TOP) != 0)
            projection.m_top = extents[2];
        if ((flags & PANIMKEY_CAMERA_BOTTOM) != 0)
            projection.m_parameters[PCameraProjection::c_bottom] = extents[3];
        if ((flags & PANIMKEY_CAMERA_LEFT) != 0)
            projection.m_parameters[PCameraProjection::c_left] = extents[0];
        if ((flags & PANIMKEY_CAMERA_RIGHT) != 0)
            projection.m_parameters[PCameraProjection::c_right] = extents[1];
        camera->updateProjection();
    }
}

// With no root, hasTargetSpace is false and evaluate returns before it touches the scratch memory.
PNode* PAnimationNetworkInstance::getTargetRoot() const { return nullptr; }

bool PAnimationNetworkInstance::hasTargetSpace() const { return getTargetRoot() != nullptr; }

// Fills in only the targets that are still without an object, so a derived class can resolve what
// it knows and leave the rest to this method. A name that is not found is printed but does not
// make the call fail.
PResult PAnimationNetworkInstance::findTargets(const char* const* names, PAnimationTarget* targets, uint32_t count)
{
    if (names == nullptr || targets == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (targets[i].m_object != nullptr)
            continue;
        if (findTarget(names[i], 0, &targets[i]) != PE_RESULT_NO_ERROR)
            debugPrint("Failed to find target node for %s in PSSG::PAnimationNetworkInstance::findTargets\n",
                       names[i] != nullptr ? names[i] : "");
    }
    return PE_RESULT_NO_ERROR;
}

// Asks the target finders attached as user data, in their order there; the first that succeeds
// wins and the rest are not asked. Other user data is skipped.
PResult PAnimationNetworkInstance::findTarget(const char* name, uint32_t flags, PAnimationTarget* target)
{
    if (name == nullptr || target == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (PObject* data = getFirstUserData(); data != nullptr; data = getNextUserData(data))
    {
        if (!data->isTypeOf(&PAnimationTargetFinder::s_element))
            continue;
        if (static_cast<PAnimationTargetFinder*>(data)->findTarget(this, name, flags, target) == PE_RESULT_NO_ERROR)
            return PE_RESULT_NO_ERROR;
    }
    return PE_RESULT_OBJECT_NOT_FOUND;
}

void PAnimationNetworkInstance::onEvent(const void*, float, float) {}

// A null target releases the link. Otherwise the handler makes it, and without a handler the
// shared link resolver is used. The plan is not rebuilt here, so bind has to follow.
PResult PAnimationNetworkInstance::setTarget(PAnimationTargetBlenderController* target, PLinkHandler* handler)
{
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    if (target == nullptr)
    {
        releaseTargetLink();
        return PE_RESULT_NO_ERROR;
    }
    PLinkHandler& linker = handler != nullptr ? *handler : PLinkHandlerLinkResolver::s_singleton;
    return linker.link(this, target, proxy);
}

// Passes the set to the sources reachable from the target and marks the targets as stale. True
// means that something changed and bind is needed; until then the old plan and targets remain.
bool PAnimationNetworkInstance::setAnimationSet(PAnimationSet* animationSet)
{
    if (animationSet == m_boundAnimationSet)
        return false;
    if (m_target != nullptr)
    {
        SetAnimationSetVisitor visitor(animationSet);
        m_target->visit(visitor, nullptr);
    }
    m_boundAnimationSet = nullptr;
    return true;
}

// Overrides one binding by hand. It holds until bindTargets builds a new array, which happens when
// the set or the root changes. The object is not owned.
PResult PAnimationNetworkInstance::setTargetObject(uint32_t index, PObject* object)
{
    if (index >= m_targetCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_targets[index].m_object = object;
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationNetworkInstance::setTargetSubIndex(uint32_t index, int32_t value)
{
    if (index >= m_targetCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_targets[index].m_subIndex = value;
    return PE_RESULT_NO_ERROR;
}

// Takes over ownership of the table, null included. The test for the same table is needed, or the
// table would be freed and then kept.
void PAnimationNetworkInstance::setRenames(PAnimationRenameTable* table)
{
    if (table == m_renames)
        return;
    freeAnimationRenameTable(m_renames);
    m_renames = table;
}

// The clone gets its own link to the same target, made by the handler; the target is not copied
// here. Plan, buffers and state are not handed over, so the clone needs a bind of its own. The
// clone must be an object of this class, as the cast is unchecked.
PResult PAnimationNetworkInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR || m_target == nullptr)
        return result;
    PAnimationNetworkInstance* copy = static_cast<PAnimationNetworkInstance*>(clone);
    PLinkProxy<PAnimationTargetBlenderController> proxy(&copy->m_target);
    return handler->link(copy, m_target, proxy);
}

// ---- Files -----------------------------------------------------------------

PAnimationRenameTable* PAnimationNetworkInstance::makeRenames() const
{
    PAnimationSet* set = m_boundAnimationSet;
    if (set == nullptr)
        return nullptr;
    const uint32_t count = std::min(set->getNodeCount(), m_targetCount);
    size_t bytes = 0;
    uint32_t pairs = 0;
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        PAnimationRenameTable* table = nullptr;
        char* cursor = nullptr;
        if (pass == 1)
        {
            if (pairs == 0 || bytes > UINT32_MAX)
                return nullptr;
            table = static_cast<PAnimationRenameTable*>(PMalloc(sizeof(PAnimationRenameTable)));
            char* strings = static_cast<char*>(PMalloc(bytes));
            PAnimationRename* list = static_cast<PAnimationRename*>(PMalloc(sizeof(PAnimationRename) * pairs));
            if (table == nullptr || strings == nullptr || list == nullptr)
            {
                PFree(table);
                PFree(strings);
                PFree(list);
                return nullptr;
            }
            *table = PAnimationRenameTable{strings, uint32_t(bytes), list, 0};
            cursor = strings;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const char* name = set->getNodeName(i);
            const PObject* object = m_targets[i].m_object;
            if (name == nullptr || name[0] != '#' || object == nullptr || object->getName() == nullptr)
                continue;
            const char* oldName = name + 1;
            const char* second = strchr(oldName, '#');
            // The old name lies between the leading '#' and the next one, if any. "#arm#2" bound
            // to an object "Arm_L" gives "arm" and "Arm_L", which take 3 + 1 + 5 + 1 = 10 bytes.
            const size_t oldLength = second != nullptr ? size_t(second - oldName) : strlen(oldName);
            const char* newName = object->getName();
            const size_t newLength = strlen(newName);
            // A pair records a '#' name bound to an object of another name.
            if (newLength == oldLength && memcmp(newName, oldName, oldLength) == 0)
                continue;
            if (pass == 0)
            {
                bytes += oldLength + 1 + newLength + 1;
                ++pairs;
                continue;
            }
            // m_count starts at 0 and grows with each pair written, so it ends at the number that
            // the first pass counted.
            PAnimationRename& pair = table->m_pairs[table->m_count++];
            memcpy(cursor, oldName, oldLength);
            cursor[oldLength] = 0;
            pair.m_oldName = cursor;
            cursor += oldLength + 1;
            memcpy(cursor, newName, newLength + 1);
            pair.m_newName = cursor;
            cursor += newLength + 1;
        }
        if (pass == 1)
            return table;
    }
    return nullptr;
}

PResult PAnimationNetworkInstance::load(PParser& parser) { return loadInstance(parser); }

// Shared by both classes. Reads the target link, which the parser may resolve later, then the base
// data, and finally the optional element with the renames. If the next element is a different one,
// the instance simply has no renames.
PResult PAnimationNetworkInstance::loadInstance(PParser& parser)
{
    const char* targetText = getTextAttribute(parser, s_targetIndex);
    if (targetText == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    PResult result = parser.requestLink(this, targetText, proxy);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR || parser.getCurrentElement() != &s_renameElement)
        return result;

    int32_t bufferSize = -1;
    int32_t renameCount = -1;
    // The sizes come from the file and are checked before memory is requested. Each rename needs
    // two texts with at least a terminator, so 3 renames need 6 bytes or more. The product is
    // formed in 64 bits so that it cannot wrap.
    if (!parser.getAttribute(s_stringBufferSizeIndex, &bufferSize) ||
        !parser.getAttribute(s_renameCountIndex, &renameCount) || bufferSize < 0 || renameCount < 0 ||
        uint64_t(bufferSize) > remainingBytes(parser) || uint64_t(renameCount) * 2 > uint64_t(bufferSize))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PAnimationRenameTable* table = static_cast<PAnimationRenameTable*>(PMalloc(sizeof(PAnimationRenameTable)));
    // One byte more than the file holds, for the terminator that is written behind the data.
    char* strings = static_cast<char*>(PMalloc(size_t(bufferSize) + 1));
    PAnimationRename* pairs =
        renameCount != 0 ? static_cast<PAnimationRename*>(PMalloc(sizeof(PAnimationRename) * size_t(renameCount)))
                         : nullptr;
    if (table == nullptr || strings == nullptr || (renameCount != 0 && pairs == nullptr))
    {
        PFree(table);
        PFree(strings);
        PFree(pairs);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    *table = PAnimationRenameTable{strings, uint32_t(bufferSize), pairs, 0};
    if (bufferSize != 0)
        result = parser.readData(&PDataTypeInfo::s_builtIn[PDATATYPE_UCHAR], strings, uint32_t(bufferSize));
    // A buffer that does not end its last text is closed here, so that the
    // split below never runs past it.
    strings[bufferSize] = 0;
    const char* cursor = strings;
    const char* end = strings + bufferSize;
    // The buffer holds old and new names in turn: the bytes "a", 0, "b", 0 give one pair of a and
    // b. Running out of text before renameCount pairs are read counts as corrupt data. The pairs
    // point into the buffer and are not copies.
    for (int32_t i = 0; i < renameCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (cursor >= end)
        {
            result = PE_RESULT_CORRUPT_DATA_SOURCE;
            break;
        }
        const char* oldName = cursor;
        cursor += strlen(cursor) + 1;
        if (cursor >= end)
        {
            result = PE_RESULT_CORRUPT_DATA_SOURCE;
            break;
        }
        const char* newName = cursor;
        cursor += strlen(cursor) + 1;
        pairs[table->m_count++] = PAnimationRename{oldName, newName};
    }
    if (result == PE_RESULT_NO_ERROR)
        result = leaveElement(parser);
    if (result != PE_RESULT_NO_ERROR)
    {
        // Also frees the strings and pairs, which the table has owned since it was filled in
        // above. The instance keeps the renames it had before.
        freeAnimationRenameTable(table);
        return result;
    }
    // Handed over only after the element was read completely; from here on the instance owns the
    // table.
    setRenames(table);
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationNetworkInstance::save(PParser& parser) { return saveInstance(parser); }

// Writes in the order that loadInstance reads: the link, the base data, then the renames.
PResult PAnimationNetworkInstance::saveInstance(PParser& parser)
{
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    PResult result = parser.writeLinkAttribute(s_targetIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The present bindings take precedence. If they yield no table, the one that was loaded or set
    // earlier is kept and written, so renames survive a load and save without a bind.
    if (PAnimationRenameTable* renames = makeRenames())
        setRenames(renames);
    if (m_renames == nullptr || m_renames->m_count == 0)
        return PE_RESULT_NO_ERROR;
    const int32_t bufferSize = int32_t(m_renames->m_stringsSize);
    const int32_t renameCount = int32_t(m_renames->m_count);
    result = parser.beginElement(&s_renameElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_stringBufferSizeIndex, PE_ATTRIBUTE_KIND_INT, &bufferSize);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_renameCountIndex, PE_ATTRIBUTE_KIND_INT, &renameCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(&PDataTypeInfo::s_builtIn[PDATATYPE_UCHAR], m_renames->m_strings,
                                  m_renames->m_stringsSize);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_renameElement);
    return result;
}

// Stops at the first type that cannot be registered, in which case the second is not attempted.
bool PAnimationNetworkInstance::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadInstanceFunction, &saveInstanceFunction) &&
           PObjectSerialization::registerType(&PAnimationNetworkInstanceSimpleHierarchy::s_element,
                                              &loadHierarchyFunction, &saveHierarchyFunction);
}

void PAnimationNetworkInstance::addSchemaElements(PParser& parser)
{
    // The rename element has to be added as well, although no object is created from it, since
    // saveInstance writes it and its attributes.
    parser.addSchemaElement(&s_element);
    parser.addSchemaElement(&PAnimationNetworkInstanceSimpleHierarchy::s_element);
    parser.addSchemaElement(&s_renameElement);
}

// ---- Simple hierarchy ------------------------------------------------------

int32_t PAnimationNetworkInstanceSimpleHierarchy::s_rootOfTargetIndex = 0;
PElement PAnimationNetworkInstanceSimpleHierarchy::s_element("ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", nullptr,
                                                             &PAnimationNetworkInstance::s_element,
                                                             s_hierarchyAttributes, countOf(s_hierarchyAttributes), 0);

PAnimationNetworkInstanceSimpleHierarchy::PAnimationNetworkInstanceSimpleHierarchy(PDatabase* database,
                                                                                   const char* name)
    : PAnimationNetworkInstance(database, name), m_rootOfTarget(nullptr), m_lookupTable(nullptr)
{
}

// Releases the root link while the members of this class still exist; the base destructor then
// releases the target link.
PAnimationNetworkInstanceSimpleHierarchy::~PAnimationNetworkInstanceSimpleHierarchy() { releaseRootLink(); }

const PElement* PAnimationNetworkInstanceSimpleHierarchy::getElement() const { return &s_element; }

bool PAnimationNetworkInstanceSimpleHierarchy::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Works like releaseTargetLink: the resolver is told first, then the pointer is cleared.
void PAnimationNetworkInstanceSimpleHierarchy::releaseRootLink()
{
    if (m_rootOfTarget == nullptr)
        return;
    PLinkProxy<PNode> proxy(&m_rootOfTarget);
    PLinkResolver::releaseLink(this, proxy);
    m_rootOfTarget = nullptr;
}

void PAnimationNetworkInstanceSimpleHierarchy::removeAllUserData()
{
    releaseRootLink();
    PAnimationNetworkInstance::removeAllUserData();
}

// The base class links the target first. Cloning without a root ends there and leaves the clone's
// own root as it is.
PResult PAnimationNetworkInstanceSimpleHierarchy::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationNetworkInstance::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationNetworkInstanceSimpleHierarchy* copy = static_cast<PAnimationNetworkInstanceSimpleHierarchy*>(clone);
    // Targets found under another root are of no use to the clone, so its next bind must look them
    // up again.
    if (copy->m_rootOfTarget != m_rootOfTarget)
        copy->m_boundAnimationSet = nullptr;
    if (m_rootOfTarget == nullptr)
        return PE_RESULT_NO_ERROR;
    PLinkProxy<PNode> proxy(&copy->m_rootOfTarget);
    return handler->link(copy, m_rootOfTarget, proxy);
}

// Resolves names through the lookup table if there is one, else by a single walk below the root,
// and leaves what remains to the base class. Targets that already have an object are not replaced.
PResult PAnimationNetworkInstanceSimpleHierarchy::findTargets(const char* const* names, PAnimationTarget* targets,
                                                              uint32_t count)
{
    if (m_rootOfTarget == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    if (names == nullptr || targets == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (m_lookupTable != nullptr)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (targets[i].m_object == nullptr && names[i] != nullptr)
                targets[i].m_object = m_lookupTable->find(names[i]);
        }
    }
    else if (count != 0)
    {
        // A separate array is needed because findNodesByNames clears its output and would wipe
        // objects that are already bound.
        PNode** nodes = static_cast<PNode**>(PMalloc(sizeof(PNode*) * count));
        if (nodes == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        const PResult result = findNodesByNames(m_rootOfTarget, names, nodes, count);
        if (result != PE_RESULT_NO_ERROR)
        {
            PFree(nodes);
            return result;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            if (targets[i].m_object == nullptr && nodes[i] != nullptr)
                targets[i].m_object = nodes[i];
        }
        PFree(nodes);
    }
    return PAnimationNetworkInstance::findTargets(names, targets, count);
}

// Tries the table or the tree first and the attached finders second, so a node found by name hides
// one that a finder would supply. m_subIndex is left alone on a direct match.
PResult PAnimationNetworkInstanceSimpleHierarchy::findTarget(const char* name, uint32_t flags, PAnimationTarget* target)
{
    if (name == nullptr || target == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PObject* object = m_lookupTable != nullptr ? m_lookupTable->find(name) : findNodeByName(m_rootOfTarget, name);
    if (object != nullptr)
    {
        target->m_object = object;
        return PE_RESULT_NO_ERROR;
    }
    return PAnimationNetworkInstance::findTarget(name, flags, target);
}

// Clears the bound set before anything else, because the targets point to nodes below the old
// root. Setting the same root again keeps the bindings. The caller has to bind afterwards.
PResult PAnimationNetworkInstanceSimpleHierarchy::setRootOfTarget(PNode* node)
{
    if (node == m_rootOfTarget)
        return PE_RESULT_NO_ERROR;
    m_boundAnimationSet = nullptr;
    releaseRootLink();
    if (node == nullptr)
        return PE_RESULT_NO_ERROR;
    PLinkProxy<PNode> proxy(&m_rootOfTarget);
    return PLinkHandlerLinkResolver::s_singleton.link(this, node, proxy);
}

// Sets root, target and lookup table before the bind at the end, which uses all three. If a link
// fails, the lookup table is not changed and nothing is bound.
PResult PAnimationNetworkInstanceSimpleHierarchy::setup(PAnimationTargetBlenderController* target, PNode* root,
                                                        const LookupTable* lookupTable)
{
    PResult result = setRootOfTarget(root);
    if (result == PE_RESULT_NO_ERROR && target != getTarget())
        result = setTarget(target, &PLinkHandlerLinkResolver::s_singleton);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_lookupTable = lookupTable;
    if (root != nullptr)
        return bind();
    // Without a root there is nothing to bind to, so the targets are dropped along with the count
    // that guards access to them.
    PFree(m_targets);
    m_targets = nullptr;
    m_targetCount = 0;
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::load(PParser& parser)
{
    // The root attribute has to be read before loadInstance, which moves the parser on to the base
    // data and child elements.
    const char* rootText = getTextAttribute(parser, s_rootOfTargetIndex);
    if (rootText == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PLinkProxy<PNode> proxy(&m_rootOfTarget);
    const PResult result = parser.requestLink(this, rootText, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return loadInstance(parser);
}

// The attribute of this class comes first, since saveInstance goes on to write the base data and
// the rename element.
PResult PAnimationNetworkInstanceSimpleHierarchy::save(PParser& parser)
{
    PLinkProxy<PNode> proxy(&m_rootOfTarget);
    const PResult result = parser.writeLinkAttribute(s_rootOfTargetIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return saveInstance(parser);
}

} // namespace PSSG
