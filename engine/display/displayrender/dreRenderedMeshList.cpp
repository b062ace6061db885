// dreRenderedMeshList.cpp
#include "engine/display/displayrender/dreRenderedMeshList.h"

#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGSpinLock.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <unordered_set>

namespace Tarvel
{
// ---- dreRenderedObjectList ----------------------------------------------------------

dreRenderedObjectList::dreRenderedObjectList(const char* name) : m_name(name) {}

dreRenderedObjectList::dreRenderedObjectList(const char* name, dreBorrowedName borrowed) : m_name(name, borrowed) {}

// The nodes are not owned and stay untouched; only the index is freed, and it is null for a list
// that never grew long.
dreRenderedObjectList::~dreRenderedObjectList() { delete m_index; }

// Looks in the index when there is one, else scans the short array. The 64-bit result leaves room
// for -1 beside every 32-bit position.
int64_t dreRenderedObjectList::find(const PSSG::PNode* node) const
{
    if (m_index != nullptr)
    {
        const auto found = m_index->find(node);
        return found != m_index->end() ? int64_t(found->second) : -1;
    }
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i] == node)
            return i;
    return -1;
}

bool dreRenderedObjectList::contains(const PSSG::PNode* node) const { return find(node) >= 0; }

bool dreRenderedObjectList::add(PSSG::PNode* node)
{
    if (node == nullptr || find(node) >= 0)
        return false;
    m_nodes.push_back(node);
    // The node is already in the array, so its position is the size less one. Without an index,
    // the 33rd entry makes the size exceed 32 and every entry so far, the new one included, is
    // indexed at positions 0 to 32. Removals that shrink the list again keep the index.
    if (m_index != nullptr)
        (*m_index)[node] = m_nodes.size() - 1;
    else if (m_nodes.size() > c_indexFrom)
    {
        m_index = new std::unordered_map<const PSSG::PNode*, uint32_t>();
        for (uint32_t i = 0; i < m_nodes.size(); ++i)
            (*m_index)[m_nodes[i]] = i;
    }
    return true;
}

bool dreRenderedObjectList::remove(const PSSG::PNode* node)
{
    const int64_t position = find(node);
    if (position < 0)
        return false;
    // The hole is filled from the end, so no other entry moves. Removing position 2 of 5 copies
    // entry 4 into slot 2 and sets its index position to 2, then the array drops its last slot.
    // When the node is itself the last one, the copy is skipped.
    const uint32_t last = m_nodes.size() - 1;
    if (uint32_t(position) != last)
    {
        m_nodes[uint32_t(position)] = m_nodes[last];
        if (m_index != nullptr)
            (*m_index)[m_nodes[last]] = uint32_t(position);
    }
    m_nodes.pop_back();
    if (m_index != nullptr)
        m_index->erase(node);
    return true;
}

void dreRenderedObjectList::clear()
{
    m_nodes.clear();
    // The index must go together with the entries, because find trusts it whenever it exists and
    // would otherwise return positions into an empty array.
    delete m_index;
    m_index = nullptr;
}

// ---- dreRenderedMeshList ------------------------------------------------------------

namespace
{
// Holds a spin-lock word of this file for a scope.
class SpinGuard
{
public:
    // Holds the word from construction to the end of the scope, early returns included. Copying is
    // deleted because a copy would unlock the same word a second time.
    explicit SpinGuard(std::atomic<int32_t>& word) : m_word(word) { PSSG::spinLock(m_word); }
    ~SpinGuard() { PSSG::spinUnlock(m_word); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<int32_t>& m_word;
};
} // namespace

// Lets the header only declare the guard while the spin-lock code stays here. The list's lock word
// is mutable, so the const queries can take it too.
class dreRenderedMeshList::Guard : public SpinGuard
{
public:
    using SpinGuard::SpinGuard;
};

namespace
{
// Position of the first match, or -1. The caller holds the list's lock and keeps it for as long as
// it uses the position.
template <typename T>
int64_t findEntry(const CommonCore::tvVector<T*>& entries, const T* node)
{
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i] == node)
            return i;
    return -1;
}
} // namespace

dreRenderedMeshList::dreRenderedMeshList(const char* name) : m_name(name) {}

dreRenderedMeshList::dreRenderedMeshList(const char* name, dreBorrowedName borrowed) : m_name(name, borrowed) {}

void dreRenderedMeshList::addRenderNode(PSSG::PRenderNode* node)
{
    if (node == nullptr)
        return;
    Guard guard(m_lock);
    m_renderNodes.push_back(node);
}

bool dreRenderedMeshList::removeRenderNode(const PSSG::PRenderNode* node)
{
    Guard guard(m_lock);
    // Search and removal share one hold of the lock; between two holds another thread could move a
    // different node into this position.
    const int64_t position = findEntry(m_renderNodes, node);
    if (position < 0)
        return false;
    m_renderNodes.removeDontPreserveOrder(uint32_t(position));
    return true;
}

bool dreRenderedMeshList::addHierarchicalLOD(dnoHierarchicalLOD* node)
{
    if (node == nullptr)
        return false;
    Guard guard(m_lock);
    // Test and append happen under the same lock, so two threads adding one node cannot both list
    // it.
    if (findEntry(m_lods, node) >= 0)
        return false;
    m_lods.push_back(node);
    return true;
}

bool dreRenderedMeshList::removeHierarchicalLOD(const dnoHierarchicalLOD* node)
{
    Guard guard(m_lock);
    const int64_t position = findEntry(m_lods, node);
    if (position < 0)
        return false;
    m_lods.removeDontPreserveOrder(uint32_t(position));
    return true;
}

uint32_t dreRenderedMeshList::getRenderNodeCount() const
{
    Guard guard(m_lock);
    return m_renderNodes.size();
}

PSSG::PRenderNode* dreRenderedMeshList::getRenderNode(uint32_t index) const
{
    Guard guard(m_lock);
    // The count a caller read earlier may be out of date once its lock was released, so the index
    // is tested again here and a shrunken list answers null.
    return index < m_renderNodes.size() ? m_renderNodes[index] : nullptr;
}

uint32_t dreRenderedMeshList::countRenderNode(const PSSG::PRenderNode* node) const
{
    Guard guard(m_lock);
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_renderNodes.size(); ++i)
        count += m_renderNodes[i] == node ? 1 : 0;
    return count;
}

uint32_t dreRenderedMeshList::getHierarchicalLODCount() const
{
    Guard guard(m_lock);
    return m_lods.size();
}

bool dreRenderedMeshList::containsHierarchicalLOD(const dnoHierarchicalLOD* node) const
{
    Guard guard(m_lock);
    return findEntry(m_lods, node) >= 0;
}

// Empties the arrays only. Scene objects that were given this list still have it registered; the
// set's detach is what takes it back.
void dreRenderedMeshList::clear()
{
    Guard guard(m_lock);
    m_renderNodes.clear();
    m_lods.clear();
}

// ---- dreRenderedMeshListSet ---------------------------------------------------------

namespace
{
constexpr const char c_shadowSuffix[] = "_Shadow";

// "Zone" gives "Zone_Shadow", and null gives "_Shadow". The result is a temporary, so the list
// built from it must copy the text rather than borrow it.
CommonCore::tvString shadowName(const char* name)
{
    CommonCore::tvString text(name != nullptr ? name : "");
    text += c_shadowSuffix;
    return text;
}
} // namespace

dreRenderedMeshListSet::dreRenderedMeshListSet(const char* name)
    : m_objects(name), m_lights(name), m_cubemaps(name), m_probeVolumes(name), m_meshList(name),
      m_shadowMeshList(shadowName(name).c_str())
{
    // Joining the chain comes last, when all lists are built, since another thread may walk the
    // set as soon as it is linked.
    dreRenderedMeshListManager::s_link(this);
}

dreRenderedMeshListSet::dreRenderedMeshListSet(const char* name, const char* shadowName, dreBorrowedName borrowed)
    : m_objects(name, borrowed), m_lights(name, borrowed), m_cubemaps(name, borrowed), m_probeVolumes(name, borrowed),
      m_meshList(name, borrowed), m_shadowMeshList(shadowName, borrowed)
{
    dreRenderedMeshListManager::s_link(this);
}

// The objects are not touched: a database that goes takes its objects and
// the sets of its zones in any order.
dreRenderedMeshListSet::~dreRenderedMeshListSet() { dreRenderedMeshListManager::s_unlink(this); }

// Reads the node's type, so the node must be non-null and still alive. add and remove both choose
// through here and so reach the same list.
dreRenderedObjectList& dreRenderedMeshListSet::listOf(const PSSG::PNode* node)
{
    if (node->isTypeOf(&PSSG::PLightNode::s_element))
        return m_lights;
    if (node->isTypeOf(&dnoCubemap::s_element))
        return m_cubemaps;
    if (node->isTypeOf(&dnoLightProbeVolume::s_element))
        return m_probeVolumes;
    return m_objects;
}

void dreRenderedMeshListSet::attach(PSSG::PNode* node)
{
    if (dnoSceneObject* object = dnoSceneObject::s_asSceneObject(node))
    {
        object->addMeshList(&m_meshList);
        // Asked only at this moment: an object that starts casting shadows later does not get the
        // shadow list from here.
        if (object->castsShadows())
            object->addMeshList(&m_shadowMeshList);
    }
    else if (node->isTypeOf(&dnoHierarchicalLOD::s_element))
    {
        auto* lod = static_cast<dnoHierarchicalLOD*>(node);
        (void)m_meshList.addHierarchicalLOD(lod);
        (void)m_shadowMeshList.addHierarchicalLOD(lod);
    }
    else if (node->isTypeOf(&PSSG::PRenderNode::s_element))
        m_meshList.addRenderNode(static_cast<PSSG::PRenderNode*>(node));
}

void dreRenderedMeshListSet::detach(PSSG::PNode* node)
{
    if (dnoSceneObject* object = dnoSceneObject::s_asSceneObject(node))
    {
        // Both lists are taken back without asking castsShadows, whose answer may have changed
        // since attach.
        object->removeMeshList(&m_meshList);
        object->removeMeshList(&m_shadowMeshList);
    }
    else if (node->isTypeOf(&dnoHierarchicalLOD::s_element))
    {
        auto* lod = static_cast<dnoHierarchicalLOD*>(node);
        (void)m_meshList.removeHierarchicalLOD(lod);
        (void)m_shadowMeshList.removeHierarchicalLOD(lod);
    }
    else if (node->isTypeOf(&PSSG::PRenderNode::s_element))
        (void)m_meshList.removeRenderNode(static_cast<PSSG::PRenderNode*>(node));
}

bool dreRenderedMeshListSet::add(PSSG::PNode* node)
{
    if (node == nullptr)
        return false;
    dreRenderedObjectList& list = listOf(node);
    // A node already listed leaves here, before attach, so its mesh lists are registered only
    // once.
    if (!list.add(node))
        return false;
    if (&list == &m_objects)
        attach(node);
    return true;
}

bool dreRenderedMeshListSet::remove(const PSSG::PNode* node)
{
    if (node == nullptr)
        return false;
    dreRenderedObjectList& list = listOf(node);
    if (!list.remove(node))
        return false;
    // The set holds the node itself; only the parameter is const.
    if (&list == &m_objects)
        detach(const_cast<PSSG::PNode*>(node));
    return true;
}

// Compares pointers in all four lists instead of choosing one by type, so the node is never read
// through.
bool dreRenderedMeshListSet::contains(const PSSG::PNode* node) const
{
    return node != nullptr && (m_objects.contains(node) || m_lights.contains(node) || m_cubemaps.contains(node) ||
                               m_probeVolumes.contains(node));
}

void dreRenderedMeshListSet::clear()
{
    // detach reads each object, so they must still be alive here, and it runs before the list that
    // names them is emptied. Lights, cubemaps and probe volumes were never attached.
    for (uint32_t i = 0; i < m_objects.size(); ++i)
        detach(m_objects.get(i));
    m_objects.clear();
    m_lights.clear();
    m_cubemaps.clear();
    m_probeVolumes.clear();
}

uint32_t dreRenderedMeshListSet::size() const
{
    return m_objects.size() + m_lights.size() + m_cubemaps.size() + m_probeVolumes.size();
}

PSSG::PNode* dreRenderedMeshListSet::get(uint32_t index) const
{
    // The index runs through the four lists as if joined. With sizes 3, 2, 0 and 1, index 4
    // becomes 1 and gives the second light, index 5 becomes 0 and gives the probe volume, and
    // index 6 gives null.
    for (const dreRenderedObjectList* list : {&m_objects, &m_lights, &m_cubemaps, &m_probeVolumes})
    {
        if (index < list->size())
            return list->get(index);
        index -= list->size();
    }
    return nullptr;
}

// ---- dreRenderedMeshListManager -----------------------------------------------------

namespace
{
// A spin lock: sets join and leave by the thousand from the tasks that fill
// zones' octrees, each while holding its zone's lock, and a sleeping lock
// would park them all behind a holder that the system put to sleep.
std::atomic<int32_t> s_setsLock{0};
// Head of the chain; it and the count change only under the lock above.
dreRenderedMeshListSet* s_firstSet = nullptr;
uint32_t s_setCount = 0;
} // namespace

void dreRenderedMeshListManager::s_link(dreRenderedMeshListSet* set)
{
    SpinGuard lock(s_setsLock);
    // New sets go to the front, so a walk meets the newest first. The set's own previous pointer
    // is still null, which marks it as the head.
    set->m_next = s_firstSet;
    if (s_firstSet != nullptr)
        s_firstSet->m_previous = set;
    s_firstSet = set;
    ++s_setCount;
}

void dreRenderedMeshListManager::s_unlink(dreRenderedMeshListSet* set)
{
    // The assignment below writes either the predecessor's next pointer or, for the first set, the
    // head itself. In a chain C, B, A, removing B links C to A, and removing C makes B the head.
    SpinGuard lock(s_setsLock);
    (set->m_previous != nullptr ? set->m_previous->m_next : s_firstSet) = set->m_next;
    if (set->m_next != nullptr)
        set->m_next->m_previous = set->m_previous;
    set->m_previous = set->m_next = nullptr;
    --s_setCount;
}

void dreRenderedMeshListManager::s_collectObjects(CommonCore::tvVector<PSSG::PNode*>& objects)
{
    // Keeps sets from joining or leaving during the walk. It does not cover the lists inside a
    // set, which remain under their owner's serialisation.
    SpinGuard lock(s_setsLock);
    // Insertion succeeds only at a node's first appearance, which drops repeats across sets.
    // Entries the caller already had in the vector are kept and not compared.
    std::unordered_set<const PSSG::PNode*> seen;
    for (const dreRenderedMeshListSet* set = s_firstSet; set != nullptr; set = set->m_next)
        for (uint32_t i = 0; i < set->size(); ++i)
            if (PSSG::PNode* node = set->get(i); seen.insert(node).second)
                objects.push_back(node);
}

uint32_t dreRenderedMeshListManager::s_getSetCount()
{
    SpinGuard lock(s_setsLock);
    return s_setCount;
}

} // namespace Tarvel
