// dreRenderObjectCollection.cpp
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"

#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGSpinLock.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>
#include <unordered_set>

namespace Tarvel
{
// ---- dreRenderObjectList ----------------------------------------------------------

dreRenderObjectList::dreRenderObjectList(const char* name) : m_name(name) {}

dreRenderObjectList::dreRenderObjectList(const char* name, dreBorrowedName borrowed) : m_name(name, borrowed) {}

dreRenderObjectList::~dreRenderObjectList() { delete m_index; }

// Looks the node up by address only and never reads it. Short lists are scanned; once the index
// exists it answers alone, so every change to m_nodes has to be mirrored in it.
int64_t dreRenderObjectList::find(const PSSG::PNode* node) const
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

bool dreRenderObjectList::contains(const PSSG::PNode* node) const { return find(node) >= 0; }

// The index is created by the add that takes the list past c_indexFrom: with 32 entries the scan
// is still used, and the 33rd builds the index over all of them. It then stays, even if removals
// shrink the list again, until clear or destruction.
bool dreRenderObjectList::add(PSSG::PNode* node)
{
    if (node == nullptr || find(node) >= 0)
        return false;
    m_nodes.push_back(node);
    // The push has already happened, so the new entry's position is size - 1.
    if (m_index != nullptr)
        (*m_index)[node] = m_nodes.size() - 1;
    else if (m_nodes.size() > c_indexFrom)
    {
        m_index = new std::unordered_map<const PSSG::PNode*, uint32_t>();
        rebuildIndex();
    }
    return true;
}

// Constant time through the index, at the price of order: removing B from A, B, C, D leaves A, D,
// C, with D's indexed position changed from 3 to 1. Code that removes while walking forward by
// position would therefore skip the entry moved into the gap.
bool dreRenderObjectList::remove(const PSSG::PNode* node)
{
    const int64_t position = find(node);
    if (position < 0)
        return false;
    const uint32_t last = m_nodes.size() - 1;
    // When the node is itself the last entry nothing has to move, and popping it is enough.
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

// The index is keyed by address and cannot help with a name, so this scans. Entries without a name
// never match.
PSSG::PNode* dreRenderObjectList::removeFirstNamed(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
    {
        PSSG::PNode* node = m_nodes[i];
        const char* own = node->getName();
        if (own == nullptr || std::strcmp(own, name) != 0)
            continue;
        // Shifts the later entries down by one instead of moving the last one in, which is what
        // keeps the order.
        for (uint32_t k = i + 1; k < m_nodes.size(); ++k)
            m_nodes[k - 1] = m_nodes[k];
        m_nodes.pop_back();
        // Every entry behind the gap now sits one lower, so the stored positions are made anew.
        if (m_index != nullptr)
            rebuildIndex();
        return node;
    }
    return nullptr;
}

// Requires m_index to exist; callers check or create it first.
void dreRenderObjectList::rebuildIndex()
{
    m_index->clear();
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        (*m_index)[m_nodes[i]] = i;
}

// Dropping the index returns the list to plain scanning until it grows past the threshold again.
void dreRenderObjectList::clear()
{
    m_nodes.clear();
    delete m_index;
    m_index = nullptr;
}

// ---- dreRenderNodeCollection -------------------------------------------------------

namespace
{
// Holds a spin-lock word of this file for a scope.
class SpinGuard
{
public:
    // The lock word records no owner, so a scope that holds it must not call another method that
    // takes the same word; it would wait for itself.
    explicit SpinGuard(std::atomic<int32_t>& word) : m_word(word) { PSSG::spinLock(m_word); }
    ~SpinGuard() { PSSG::spinUnlock(m_word); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<int32_t>& m_word;
};

// Position of the first match, or -1. It takes no lock: the caller holds the collection's lock,
// and keeps it for as long as it uses the position.
template <typename T>
int64_t findEntry(const CommonCore::tvVector<T*>& entries, const T* node)
{
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i] == node)
            return i;
    return -1;
}
} // namespace

class dreRenderNodeCollection::Guard : public SpinGuard
{
public:
    using SpinGuard::SpinGuard;
};

dreRenderNodeCollection::dreRenderNodeCollection(const char* name) : m_name(name) {}

dreRenderNodeCollection::dreRenderNodeCollection(const char* name, dreBorrowedName borrowed) : m_name(name, borrowed) {}

dreRenderNodeCollection::~dreRenderNodeCollection()
{
    m_renderNodes.destroy();
    m_lods.destroy();
}

// Without a render interface the result is 0, the same value that unregistering leaves on a node.
uint64_t dreRenderNodeCollection::s_getCurrentRenderFrame()
{
    const PSSG::PRenderInterface* device = PSSG::PRenderInterface::s_renderInterface;
    return device != nullptr ? device->getFrameCounter() : 0;
}

void dreRenderNodeCollection::append(PSSG::PRenderNode* node)
{
    Guard guard(m_lock);
    m_renderNodes.push_back(node);
}

// Takes the lock itself, so callers must not hold it. Search and removal share one scope, because
// another task's removal in between could move a different node to the found position. A node that
// is not listed is ignored.
void dreRenderNodeCollection::removeEntry(const PSSG::PRenderNode* node)
{
    Guard guard(m_lock);
    const int64_t position = findEntry(m_renderNodes, node);
    if (position >= 0)
        m_renderNodes.removeDontPreserveOrder(uint32_t(position));
}

void dreRenderNodeCollection::registerRenderNode(PSSG::PRenderNode* node)
{
    if (node == nullptr || !node->isRegisteredForRendering())
        return;
    // Stamped before the append, so a node already carries its frame when it appears in the list.
    // The lock covers the append only, not the flag test or the stamp.
    node->setFrameStamp(s_getCurrentRenderFrame());
    append(node);
}

// One call takes out one entry: a node listed at positions 1 and 4 loses the one at 1 and stays
// listed until a second call.
void dreRenderNodeCollection::unregisterRenderNode(PSSG::PRenderNode* node)
{
    if (node == nullptr || !node->isRegisteredForRendering())
        return;
    node->setFrameStamp(0);
    removeEntry(node);
}

bool dreRenderNodeCollection::addHierarchicalLOD(dnoHierarchicalLOD* node)
{
    if (node == nullptr)
        return false;
    Guard guard(m_lock);
    // The test and the push run under one lock, so two tasks adding the same node cannot both find
    // it missing.
    if (findEntry(m_lods, node) >= 0)
        return false;
    m_lods.push_back(node);
    return true;
}

bool dreRenderNodeCollection::removeHierarchicalLOD(const dnoHierarchicalLOD* node)
{
    Guard guard(m_lock);
    const int64_t position = findEntry(m_lods, node);
    if (position < 0)
        return false;
    m_lods.removeDontPreserveOrder(uint32_t(position));
    return true;
}

uint32_t dreRenderNodeCollection::getRenderNodeCount() const
{
    Guard guard(m_lock);
    return m_renderNodes.size();
}

PSSG::PRenderNode* dreRenderNodeCollection::getRenderNode(uint32_t index) const
{
    Guard guard(m_lock);
    // The count and the entry are fetched under separate locks, so the list may have shrunk since
    // the caller asked for its size. Testing the index here turns that case into null.
    return index < m_renderNodes.size() ? m_renderNodes[index] : nullptr;
}

uint32_t dreRenderNodeCollection::countRenderNode(const PSSG::PRenderNode* node) const
{
    Guard guard(m_lock);
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_renderNodes.size(); ++i)
        count += m_renderNodes[i] == node ? 1 : 0;
    return count;
}

uint32_t dreRenderNodeCollection::getHierarchicalLODCount() const
{
    Guard guard(m_lock);
    return m_lods.size();
}

dnoHierarchicalLOD* dreRenderNodeCollection::getHierarchicalLOD(uint32_t index) const
{
    Guard guard(m_lock);
    return index < m_lods.size() ? m_lods[index] : nullptr;
}

bool dreRenderNodeCollection::containsHierarchicalLOD(const dnoHierarchicalLOD* node) const
{
    Guard guard(m_lock);
    return findEntry(m_lods, node) >= 0;
}

// Empties the arrays only. Frame stamps are not reset and scene objects are not told, which is why
// dreRenderObjectCollection::clear detaches its nodes one by one instead of calling this.
void dreRenderNodeCollection::clear()
{
    Guard guard(m_lock);
    m_renderNodes.clear();
    m_lods.clear();
}

// ---- dreShadowRenderNodeCollection -------------------------------------------------

void dreShadowRenderNodeCollection::registerRenderNode(PSSG::PRenderNode* node)
{
    // The base method is named explicitly; a plain call would dispatch virtually back to this
    // override and never end.
    if (dreShadowCasterCollector::s_isRenderNodeShadowCaster(node))
        dreRenderNodeCollection::registerRenderNode(node);
}

// The caster test is asked afresh and may answer differently than at registration. The last branch
// therefore calls removeEntry directly, which does nothing for a node that was never listed here.
void dreShadowRenderNodeCollection::unregisterRenderNode(PSSG::PRenderNode* node)
{
    if (dreShadowCasterCollector::s_isRenderNodeShadowCaster(node))
        dreRenderNodeCollection::unregisterRenderNode(node);
    else if (node != nullptr && node->isRegisteredForRendering())
        removeEntry(node);
}

// ---- dreRenderObjectCollection -----------------------------------------------------

namespace
{
// "Cell" becomes "Cell_Shadow"; a null name gives just the suffix.
CommonCore::tvString shadowName(const char* name)
{
    CommonCore::tvString text(name != nullptr ? name : "");
    text += dreRenderObjectCollection::c_shadowSuffix;
    return text;
}
} // namespace

// The temporary string from shadowName dies once its initialiser is done, so the shadow collection
// must use the copying constructor and not the borrowing one.
dreRenderObjectCollection::dreRenderObjectCollection(const char* name)
    : m_objects(name), m_lights(name), m_cubemaps(name), m_probeVolumes(name), m_renderNodes(name),
      m_shadowRenderNodes(shadowName(name).c_str())
{
    // Linked last, when the lists exist, because a registry walk may read them from then on.
    dreRenderObjectCollectionRegistry::s_link(this);
}

dreRenderObjectCollection::dreRenderObjectCollection(const char* name, const char* shadowName, dreBorrowedName borrowed)
    : m_objects(name, borrowed), m_lights(name, borrowed), m_cubemaps(name, borrowed), m_probeVolumes(name, borrowed),
      m_renderNodes(name, borrowed), m_shadowRenderNodes(shadowName, borrowed)
{
    dreRenderObjectCollectionRegistry::s_link(this);
}

// The objects are not touched: a database that goes takes its objects and
// the collections of its zones in any order.
dreRenderObjectCollection::~dreRenderObjectCollection() { dreRenderObjectCollectionRegistry::s_unlink(this); }

// Chooses by type alone and does not say whether the node is listed. As the type decides, add and
// remove arrive at the same list for a node. Whatever matches none of the three special types
// falls to the objects list.
dreRenderObjectList& dreRenderObjectCollection::listOf(const PSSG::PNode* node)
{
    if (node->isTypeOf(&PSSG::PLightNode::s_element))
        return m_lights;
    if (node->isTypeOf(&dnoCubemap::s_element))
        return m_cubemaps;
    if (node->isTypeOf(&dnoLightProbeVolume::s_element))
        return m_probeVolumes;
    return m_objects;
}

// Runs only for nodes newly put in the objects list. The first matching branch wins, so a scene
// object is never also registered as a plain render node. A node that matches none is listed but
// has nothing drawn through these collections.
void dreRenderObjectCollection::attach(PSSG::PNode* node)
{
    if (dnoSceneObject* object = dnoSceneObject::s_asSceneObject(node))
    {
        object->joinCollection(&m_renderNodes);
        if (object->castsShadows())
            object->joinCollection(&m_shadowRenderNodes);
    }
    else if (node->isTypeOf(&dnoHierarchicalLOD::s_element))
    {
        auto* lod = static_cast<dnoHierarchicalLOD*>(node);
        (void)m_renderNodes.addHierarchicalLOD(lod);
        (void)m_shadowRenderNodes.addHierarchicalLOD(lod);
    }
    else if (node->isTypeOf(&PSSG::PRenderNode::s_element))
        m_renderNodes.registerRenderNode(static_cast<PSSG::PRenderNode*>(node));
}

// Leaves both render-node collections without asking castsShadows, since the answer may have
// changed after attach and the shadow collection's pointer must not stay behind.
void dreRenderObjectCollection::detach(PSSG::PNode* node)
{
    if (dnoSceneObject* object = dnoSceneObject::s_asSceneObject(node))
    {
        object->leaveCollection(&m_renderNodes);
        object->leaveCollection(&m_shadowRenderNodes);
    }
    else if (node->isTypeOf(&dnoHierarchicalLOD::s_element))
    {
        auto* lod = static_cast<dnoHierarchicalLOD*>(node);
        (void)m_renderNodes.removeHierarchicalLOD(lod);
        (void)m_shadowRenderNodes.removeHierarchicalLOD(lod);
    }
    else if (node->isTypeOf(&PSSG::PRenderNode::s_element))
        m_renderNodes.unregisterRenderNode(static_cast<PSSG::PRenderNode*>(node));
}

bool dreRenderObjectCollection::add(PSSG::PNode* node)
{
    if (node == nullptr)
        return false;
    dreRenderObjectList& list = listOf(node);
    // A duplicate stops here, before attach; registerRenderNode makes no duplicate test, so
    // attaching a plain render node again would list it twice.
    if (!list.add(node))
        return false;
    // Comparing addresses tells which list was chosen; lights, cubemaps and probe volumes have no
    // render-node side to join.
    if (&list == &m_objects)
        attach(node);
    return true;
}

// The node must still be alive, because listOf asks it for its type and detach calls into it.
bool dreRenderObjectCollection::remove(const PSSG::PNode* node)
{
    if (node == nullptr)
        return false;
    dreRenderObjectList& list = listOf(node);
    if (!list.remove(node))
        return false;
    // The collection holds the node itself; only the parameter is const.
    if (&list == &m_objects)
        detach(const_cast<PSSG::PNode*>(node));
    return true;
}

// Up to four nodes can leave in one call, one per list. A null name removes nothing.
void dreRenderObjectCollection::removeByName(const char* name)
{
    // An object taken out of its list without leaving the render-node
    // collections would go on being drawn from here, and joining again
    // would list its nodes twice.
    if (PSSG::PNode* object = m_objects.removeFirstNamed(name))
        detach(object);
    (void)m_lights.removeFirstNamed(name);
    (void)m_cubemaps.removeFirstNamed(name);
    (void)m_probeVolumes.removeFirstNamed(name);
}

// Searches all four lists instead of using listOf, so only the address is compared and the node is
// not read.
bool dreRenderObjectCollection::contains(const PSSG::PNode* node) const
{
    return node != nullptr && (m_objects.contains(node) || m_lights.contains(node) || m_cubemaps.contains(node) ||
                               m_probeVolumes.contains(node));
}

void dreRenderObjectCollection::clear()
{
    // Hierarchical LODs and plain render nodes leave as well: left behind,
    // they would be drawn from a collection that no longer holds them and
    // outlive their own removal.
    for (uint32_t i = 0; i < m_objects.size(); ++i)
        detach(m_objects.get(i));
    // Emptied only after the loop, which reaches each node through this list. The other three
    // lists need no detaching.
    m_objects.clear();
    m_lights.clear();
    m_cubemaps.clear();
    m_probeVolumes.clear();
}

uint32_t dreRenderObjectCollection::size() const
{
    return m_objects.size() + m_lights.size() + m_cubemaps.size() + m_probeVolumes.size();
}

// Treats the four lists as one sequence by subtracting the size of each list passed. With 3
// objects and 2 lights, index 4 skips the objects, becomes 1 and gives the second light. An index
// past the end gives null, and adding or removing an object shifts the indices of all lists behind
// it.
PSSG::PNode* dreRenderObjectCollection::get(uint32_t index) const
{
    for (const dreRenderObjectList* list : {&m_objects, &m_lights, &m_cubemaps, &m_probeVolumes})
    {
        if (index < list->size())
            return list->get(index);
        index -= list->size();
    }
    return nullptr;
}

// ---- dreRenderObjectCollectionRegistry ---------------------------------------------

namespace
{
// A spin lock: collections join and leave by the thousand from the tasks
// that fill zones' octrees, each while holding its zone's lock, and a
// sleeping lock would park them all behind a holder that the system put to
// sleep.
std::atomic<int32_t> s_collectionsLock{0};
// The chain's head and length, and the m_previous and m_next links of every collection in it, are
// read and changed only under s_collectionsLock.
dreRenderObjectCollection* s_first = nullptr;
uint32_t s_count = 0;
} // namespace

// Puts the collection at the front, so a walk meets the newest first. Its m_previous must still be
// null, as it is after construction, for that marks the head.
void dreRenderObjectCollectionRegistry::s_link(dreRenderObjectCollection* collection)
{
    SpinGuard lock(s_collectionsLock);
    collection->m_next = s_first;
    if (s_first != nullptr)
        s_first->m_previous = collection;
    s_first = collection;
    ++s_count;
}

// Constant time, as the collection carries its own links. The destructor body calls this before
// the member lists are destroyed, so a walk under the lock does not meet a collection whose lists
// are gone.
void dreRenderObjectCollectionRegistry::s_unlink(dreRenderObjectCollection* collection)
{
    SpinGuard lock(s_collectionsLock);
    (collection->m_previous != nullptr ? collection->m_previous->m_next : s_first) = collection->m_next;
    // The tail has no successor to correct.
    if (collection->m_next != nullptr)
        collection->m_next->m_previous = collection->m_previous;
    collection->m_previous = collection->m_next = nullptr;
    --s_count;
}

// Appends to objects without emptying it, and filters duplicates only among the nodes found by
// this call. The lock is held for the whole walk, so collections being made or destroyed meanwhile
// spin until it ends.
void dreRenderObjectCollectionRegistry::s_collectObjects(CommonCore::tvVector<PSSG::PNode*>& objects)
{
    SpinGuard lock(s_collectionsLock);
    std::unordered_set<const PSSG::PNode*> seen;
    for (const dreRenderObjectCollection* collection = s_first; collection != nullptr; collection = collection->m_next)
        for (uint32_t i = 0; i < collection->size(); ++i)
            if (PSSG::PNode* node = collection->get(i); seen.insert(node).second)
                objects.push_back(node);
}

// A snapshot: the count may be out of date as soon as the lock is released.
uint32_t dreRenderObjectCollectionRegistry::s_getCollectionCount()
{
    SpinGuard lock(s_collectionsLock);
    return s_count;
}

} // namespace Tarvel
