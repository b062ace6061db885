// PSSGRootNode.cpp
#include "scenegraph/nodes/PSSGRootNode.h"

#include "scenegraph/core/PSSGDatabase.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>
#include <mutex>

namespace PSSG
{
namespace
{
// Light lists start small: a scene root holds a handful of lights.
constexpr uint32_t c_firstLightCapacity = 4;

// The root list of every database, one chain in insertion order; a
// database's roots are the entries of its own.
std::mutex s_rootListMutex;
// Head and tail are both null when the chain is empty. The links live in the nodes themselves, so
// listing a root allocates nothing; the head, the tail and those links are read and changed under
// the mutex.
PRootNode* s_rootListHead = nullptr;
PRootNode* s_rootListTail = nullptr;
} // namespace

PElement PRootNode::s_element("ROOTNODE", &PObject::s_create<PRootNode>, &PNode::s_element, nullptr, 0, 0);

// A new root is not listed; it joins the chain only through addRootNode.
PRootNode::PRootNode(PDatabase* database, const char* name)
    : PNode(database, name), m_lights(nullptr), m_lightCount(0), m_lightCapacity(0), m_rootPrevious(nullptr),
      m_rootNext(nullptr), m_inRootList(false)
{
}

// Unlisting has to happen in this destructor: removeRootNode calls the virtual isTypeOf, which
// would no longer resolve to this class once the PNode destructor runs. The result is ignored
// because a root that was never listed is simply refused.
PRootNode::~PRootNode()
{
    // Whatever its parent, a destroyed root must not stay listed.
    removeRootNode(this);
    // Only the pointer array is owned here; the lights themselves are not destroyed.
    PFree(m_lights);
    m_lights = nullptr;
    m_lightCount = 0;
    m_lightCapacity = 0;
}

const PElement* PRootNode::getElement() const { return &s_element; }

bool PRootNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

PResult PRootNode::load(PParser& parser)
{
    const PResult result = PNode::load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Calls the hook directly with this root as both parent and child, so ancestors are not
    // notified. A failed load returns before reaching it.
    childAdded(this, this);
    return PE_RESULT_NO_ERROR;
}

// ---- Lights -------------------------------------------------------------------

PResult PRootNode::addLight(PLightNode* light)
{
    if (light == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t i = 0; i < m_lightCount; ++i)
    {
        if (m_lights[i] == light)
            return PE_RESULT_INVALID_ARGUMENT;
    }
    if (m_lightCount == m_lightCapacity)
    {
        // Capacity goes 0, 4, 8, 16: the fifth light finds count and capacity both 4 and moves the
        // list to 8 slots.
        const uint32_t capacity = m_lightCapacity == 0 ? c_firstLightCapacity : m_lightCapacity * 2;
        PLightNode** lights = static_cast<PLightNode**>(PMalloc(sizeof(PLightNode*) * size_t(capacity)));
        // No member has changed yet, so a failed allocation leaves the existing list intact.
        if (lights == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        if (m_lightCount != 0)
            std::memcpy(lights, m_lights, sizeof(PLightNode*) * size_t(m_lightCount));
        PFree(m_lights);
        m_lights = lights;
        m_lightCapacity = capacity;
    }
    m_lights[m_lightCount++] = light;
    return PE_RESULT_NO_ERROR;
}

PResult PRootNode::removeLight(PLightNode* light)
{
    if (light == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t i = 0; i < m_lightCount; ++i)
    {
        if (m_lights[i] != light)
            continue;
        // Keep the registration order of the others.
        for (uint32_t j = i + 1; j < m_lightCount; ++j)
            m_lights[j - 1] = m_lights[j];
        // Removing B from A, B, C moves C to position 1 and leaves a count of 2. Later positions
        // shift down by one, which a loop over getLight must allow for; the capacity is kept.
        --m_lightCount;
        return PE_RESULT_NO_ERROR;
    }
    return PE_RESULT_INVALID_ARGUMENT;
}

PLightNode* PRootNode::getLight(uint32_t position) const
{
    return position < m_lightCount ? m_lights[position] : nullptr;
}

// ---- Root list ------------------------------------------------------------------

PResult PRootNode::addRootNode(PObject* node)
{
    if (node == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (!node->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PRootNode* root = static_cast<PRootNode*>(node);
    std::lock_guard<std::mutex> lock(s_rootListMutex);
    // Tested under the lock so that two callers cannot both insert the same root. The links cannot
    // answer this: a sole listed root has two null links, just like an unlisted one.
    if (root->m_inRootList)
        return PE_RESULT_INVALID_ARGUMENT;
    root->m_rootPrevious = s_rootListTail;
    root->m_rootNext = nullptr;
    if (s_rootListTail != nullptr)
        s_rootListTail->m_rootNext = root;
    else
        s_rootListHead = root;
    s_rootListTail = root;
    root->m_inRootList = true;
    return PE_RESULT_NO_ERROR;
}

PResult PRootNode::removeRootNode(PObject* node)
{
    if (node == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (!node->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PRootNode* root = static_cast<PRootNode*>(node);
    std::lock_guard<std::mutex> lock(s_rootListMutex);
    if (!root->m_inRootList)
        return PE_RESULT_INVALID_ARGUMENT;
    // A null neighbour means the root is at that end, so the head or tail moves instead. For a
    // sole root both become null.
    if (root->m_rootPrevious != nullptr)
        root->m_rootPrevious->m_rootNext = root->m_rootNext;
    else
        s_rootListHead = root->m_rootNext;
    if (root->m_rootNext != nullptr)
        root->m_rootNext->m_rootPrevious = root->m_rootPrevious;
    else
        s_rootListTail = root->m_rootPrevious;
    root->m_rootPrevious = nullptr;
    root->m_rootNext = nullptr;
    root->m_inRootList = false;
    return PE_RESULT_NO_ERROR;
}

PRootNode* PRootNode::getFirstRootNode(const PDatabase* database)
{
    std::lock_guard<std::mutex> lock(s_rootListMutex);
    PRootNode* root = s_rootListHead;
    while (root != nullptr && root->getDatabase() != database)
        root = root->m_rootNext;
    return root;
}

PRootNode* PRootNode::findRootNode(PDatabase* database)
{
    if (database == nullptr)
        return nullptr;
    if (PRootNode* listed = getFirstRootNode(database))
        return listed;
    // Falls back to the database's own objects when no root is listed. A root found this way is
    // not in the chain, so getNextRootNode returns null for it.
    PDatabaseListableIterator walk(database, &s_element);
    return static_cast<PRootNode*>(walk.next());
}

PRootNode* PRootNode::getNextRootNode(const PRootNode* node)
{
    if (node == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(s_rootListMutex);
    // A root that has been removed has no successor, so a loop that unlists roots must fetch the
    // next one first.
    if (!node->m_inRootList)
        return nullptr;
    PRootNode* root = node->m_rootNext;
    // Passes over roots of other databases: with A1, B1, A2 in the chain, the successor of A1 is
    // A2.
    while (root != nullptr && root->getDatabase() != node->getDatabase())
        root = root->m_rootNext;
    return root;
}

} // namespace PSSG
