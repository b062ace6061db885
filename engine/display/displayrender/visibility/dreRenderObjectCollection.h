// dreRenderObjectCollection.h
// What the visibility tasks treat as one unit: a render object collection
// holds the objects of one place (a zone's octree cell, a hierarchical-LOD
// group, one of the occlusion manager's fixed groups) sorted into objects,
// lights, cubemaps and light-probe volumes, with two render-node
// collections into which its scene objects register their render nodes
// while they are active: the main one, and the shadow one ("_Shadow") that
// keeps shadow casters only. The registry keeps track of every live
// collection for the debug views.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace PSSG
{
class PNode;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dnoHierarchicalLOD;

// Asks a list or collection to keep a pointer to the caller's name instead
// of a copy: the text must outlive it (a literal). Collections made by the
// thousand, the octree cells', then cost no allocation for their names.
struct dreBorrowedName
{
};

// The name of a list: a copy of the caller's text, or the borrowed text.
class dreListName
{
public:
    explicit dreListName(const char* text) : m_owned(text != nullptr ? text : "") {}
    dreListName(const char* text, dreBorrowedName) : m_borrowed(text != nullptr ? text : "") {}
    const char* c_str() const { return m_borrowed != nullptr ? m_borrowed : m_owned.c_str(); }

private:
    CommonCore::tvString m_owned;
    const char* m_borrowed = nullptr;
};

// A named list of objects, each at most once. Long lists keep an index
// beside the array so that adding and removing stay constant time. The list
// takes no lock: its owner serialises every change.
class TV_EXPORT dreRenderObjectList
{
public:
    explicit dreRenderObjectList(const char* name);
    dreRenderObjectList(const char* name, dreBorrowedName borrowed);
    ~dreRenderObjectList();
    dreRenderObjectList(const dreRenderObjectList&) = delete;
    dreRenderObjectList& operator=(const dreRenderObjectList&) = delete;

    const char* getName() const { return m_name.c_str(); }
    // Adds node unless listed; false for null or when it was listed.
    bool add(PSSG::PNode* node);
    // False when node was not listed. The last entry takes its place.
    bool remove(const PSSG::PNode* node);
    // Removes the first entry whose object name is name (exact bytes),
    // keeping the order of the others; the removed node, or null.
    PSSG::PNode* removeFirstNamed(const char* name);
    bool contains(const PSSG::PNode* node) const;
    void clear();
    uint32_t size() const { return m_nodes.size(); }
    PSSG::PNode* get(uint32_t index) const { return m_nodes[index]; }

private:
    // Lists longer than this index their entries.
    static constexpr uint32_t c_indexFrom = 32;

    // The entry's position, or -1.
    int64_t find(const PSSG::PNode* node) const;
    void rebuildIndex();

    dreListName m_name;
    CommonCore::tvVector<PSSG::PNode*> m_nodes;
    // Position of each listed node; null while the list is short.
    std::unordered_map<const PSSG::PNode*, uint32_t>* m_index = nullptr;
};

// The render nodes and hierarchical-LOD nodes that one kind of pass draws
// from a place. Scene objects register and unregister their render nodes
// from several tasks while culling tasks read other collections, so every
// operation runs under the collection's spin lock. Only a node whose
// registered flag is set is taken or given back: a node whose flag is
// cleared while it is listed stays listed, so its owner clears the flag only
// while the node is in no collection. Registering stamps the node with the
// current render frame, unregistering resets the stamp to 0. A node
// registered twice is listed twice and leaves with two unregistrations.
class TV_EXPORT dreRenderNodeCollection
{
public:
    explicit dreRenderNodeCollection(const char* name);
    dreRenderNodeCollection(const char* name, dreBorrowedName borrowed);
    virtual ~dreRenderNodeCollection();
    dreRenderNodeCollection(const dreRenderNodeCollection&) = delete;
    dreRenderNodeCollection& operator=(const dreRenderNodeCollection&) = delete;

    // Appends node (null and unregistered nodes ignored; no duplicate test).
    virtual void registerRenderNode(PSSG::PRenderNode* node);
    // Removes the first entry of node, the last entry taking its place.
    virtual void unregisterRenderNode(PSSG::PRenderNode* node);

    const char* getName() const { return m_name.c_str(); }
    // Adds node unless listed (null ignored); false when nothing changed.
    bool addHierarchicalLOD(dnoHierarchicalLOD* node);
    bool removeHierarchicalLOD(const dnoHierarchicalLOD* node);

    uint32_t getRenderNodeCount() const;
    // Null past the end.
    PSSG::PRenderNode* getRenderNode(uint32_t index) const;
    // How often node is listed.
    uint32_t countRenderNode(const PSSG::PRenderNode* node) const;
    uint32_t getHierarchicalLODCount() const;
    // Null past the end.
    dnoHierarchicalLOD* getHierarchicalLOD(uint32_t index) const;
    bool containsHierarchicalLOD(const dnoHierarchicalLOD* node) const;
    // The array itself, without the lock: for the frame's culling, which
    // reads it while no registration runs (the update part that registers
    // has finished before), so that its jobs point into it. The array moves
    // when a registration grows it.
    PSSG::PRenderNode* const* getRenderNodeArray() const { return m_renderNodes.data(); }
    uint32_t getRenderNodeArraySize() const { return m_renderNodes.size(); }
    void clear();

    // The frame number that registration stamps: the render interface's
    // count of rendered frames, 0 before one exists.
    static uint64_t s_getCurrentRenderFrame();

protected:
    // What the plain operations do once they decided to act.
    void append(PSSG::PRenderNode* node);
    void removeEntry(const PSSG::PRenderNode* node);

private:
    class Guard;

    dreListName m_name;
    CommonCore::tvVector<PSSG::PRenderNode*> m_renderNodes;
    CommonCore::tvVector<dnoHierarchicalLOD*> m_lods;
    // 0 free, 1 taken.
    mutable std::atomic<int32_t> m_lock{0};
};

// The shadow-map variant: it lists shadow casters only
// (dreShadowCasterCollector::s_isRenderNodeShadowCaster).
class TV_EXPORT dreShadowRenderNodeCollection final : public dreRenderNodeCollection
{
public:
    using dreRenderNodeCollection::dreRenderNodeCollection;

    // The plain registration for a shadow caster; nothing for another node.
    void registerRenderNode(PSSG::PRenderNode* node) override;
    // The plain unregistration for a shadow caster. A node that is no caster
    // any more (its shader changed while listed) still leaves the list, its
    // frame stamp untouched, so that no stale entry outlives it.
    void unregisterRenderNode(PSSG::PRenderNode* node) override;
};

// The objects of one place with the two render-node collections they are
// drawn through: the main one, named as the collection, and the shadow one,
// named with "_Shadow" appended. Adding a scene object has it join the main
// collection and, when it asks for shadows (castsShadows), the shadow one;
// the object then registers its render nodes while it is active. The
// collection takes no lock: its owner serialises every change. Scene
// objects keep pointers to the render-node collections: emptying takes them
// back, and whoever destroys a collection that still holds live scene
// objects empties it first.
class TV_EXPORT dreRenderObjectCollection
{
public:
    static constexpr const char* c_shadowSuffix = "_Shadow";

    explicit dreRenderObjectCollection(const char* name);
    // The same with borrowed names: shadowName must be name followed by
    // "_Shadow", and both texts outlive the collection.
    dreRenderObjectCollection(const char* name, const char* shadowName, dreBorrowedName borrowed);
    // Frees the lists without touching the objects (they may be gone with
    // their database), then leaves the registry.
    virtual ~dreRenderObjectCollection();
    dreRenderObjectCollection(const dreRenderObjectCollection&) = delete;
    dreRenderObjectCollection& operator=(const dreRenderObjectCollection&) = delete;

    const char* getName() const { return m_renderNodes.getName(); }

    // A light, cubemap or light-probe volume joins its own list; any other
    // node the objects list, and then a scene object joins the render-node
    // collections, a hierarchical LOD joins both LOD lists and a render node
    // is registered with the main collection. False for null or a node
    // already there.
    bool add(PSSG::PNode* node);
    // The reverse of add; false when node is not in the collection. The last
    // entry of its list takes its place.
    bool remove(const PSSG::PNode* node);
    // In each of the four lists, the first entry whose object name is name
    // leaves as remove takes it out, the order of the others kept. Nothing
    // for a name that no entry has.
    void removeByName(const char* name);
    // Every object leaves as remove takes it out, so that no scene object
    // keeps the render-node collections and no node stays in them.
    void clear();

    bool contains(const PSSG::PNode* node) const;
    bool containsObject(const PSSG::PNode* node) const { return m_objects.contains(node); }
    bool containsLight(const PSSG::PNode* node) const { return m_lights.contains(node); }
    bool containsCubemap(const PSSG::PNode* node) const { return m_cubemaps.contains(node); }
    bool containsLightProbeVolume(const PSSG::PNode* node) const { return m_probeVolumes.contains(node); }

    // All objects: the objects, then the lights, cubemaps and probe volumes.
    uint32_t size() const;
    bool isEmpty() const { return size() == 0; }
    PSSG::PNode* get(uint32_t index) const;
    const dreRenderObjectList& getObjects() const { return m_objects; }
    const dreRenderObjectList& getLights() const { return m_lights; }
    const dreRenderObjectList& getCubemaps() const { return m_cubemaps; }
    const dreRenderObjectList& getLightProbeVolumes() const { return m_probeVolumes; }
    dreRenderNodeCollection& getRenderNodes() { return m_renderNodes; }
    const dreRenderNodeCollection& getRenderNodes() const { return m_renderNodes; }
    dreRenderNodeCollection& getShadowRenderNodes() { return m_shadowRenderNodes; }
    const dreRenderNodeCollection& getShadowRenderNodes() const { return m_shadowRenderNodes; }

private:
    friend class dreRenderObjectCollectionRegistry;

    dreRenderObjectList& listOf(const PSSG::PNode* node);
    // What add does beyond the objects list, and its reverse.
    void attach(PSSG::PNode* node);
    void detach(PSSG::PNode* node);

    dreRenderObjectList m_objects;
    dreRenderObjectList m_lights;
    dreRenderObjectList m_cubemaps;
    dreRenderObjectList m_probeVolumes;
    dreRenderNodeCollection m_renderNodes;
    dreShadowRenderNodeCollection m_shadowRenderNodes;
    // The registry's chain of live collections.
    dreRenderObjectCollection* m_previous = nullptr;
    dreRenderObjectCollection* m_next = nullptr;
};

// Keeps the chain of live collections, so that debug views can list the
// objects that the render side holds. Any thread; collections join and
// leave as they are made and destroyed.
class TV_EXPORT dreRenderObjectCollectionRegistry
{
public:
    // Each object of every live collection once (order of collections, then
    // of objects); a node held by several collections is given once.
    static void s_collectObjects(CommonCore::tvVector<PSSG::PNode*>& objects);
    static uint32_t s_getCollectionCount();

private:
    friend class dreRenderObjectCollection;
    static void s_link(dreRenderObjectCollection* collection);
    static void s_unlink(dreRenderObjectCollection* collection);
};

} // namespace Tarvel
