// dreRenderedMeshList.h
// What the render tasks draw from: a rendered mesh list holds render nodes
// and hierarchical-LOD nodes; a rendered mesh-list set holds the objects of
// one place (a zone's octree cell, a flat list of a level) sorted into
// objects, lights, cubemaps and light-probe volumes, with a main and a
// shadow mesh list into which its scene objects push their render nodes
// while they are visible. The manager keeps track of every live set.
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

// Asks a list or set to keep a pointer to the caller's name instead of a
// copy: the text must outlive it (a literal). Sets made by the thousand, the
// octree cells', then cost no allocation for their six names.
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
class TV_EXPORT dreRenderedObjectList
{
public:
    explicit dreRenderedObjectList(const char* name);
    dreRenderedObjectList(const char* name, dreBorrowedName borrowed);
    ~dreRenderedObjectList();
    dreRenderedObjectList(const dreRenderedObjectList&) = delete;
    dreRenderedObjectList& operator=(const dreRenderedObjectList&) = delete;

    const char* getName() const { return m_name.c_str(); }
    // Adds node unless listed; false for null or when it was listed.
    bool add(PSSG::PNode* node);
    // False when node was not listed. The last entry takes its place.
    bool remove(const PSSG::PNode* node);
    bool contains(const PSSG::PNode* node) const;
    void clear();
    uint32_t size() const { return m_nodes.size(); }
    PSSG::PNode* get(uint32_t index) const { return m_nodes[index]; }

private:
    // Lists longer than this index their entries.
    static constexpr uint32_t c_indexFrom = 32;

    // The entry's position, or -1.
    int64_t find(const PSSG::PNode* node) const;

    dreListName m_name;
    CommonCore::tvVector<PSSG::PNode*> m_nodes;
    // Position of each listed node; null while the list is short.
    std::unordered_map<const PSSG::PNode*, uint32_t>* m_index = nullptr;
};

// The render nodes and hierarchical-LOD nodes that one pass draws. Scene
// objects push and pop their render nodes while culling tasks read other
// lists, so every operation runs under the list's spin lock. A render node
// pushed twice is listed twice and leaves with two removals.
class TV_EXPORT dreRenderedMeshList
{
public:
    explicit dreRenderedMeshList(const char* name);
    dreRenderedMeshList(const char* name, dreBorrowedName borrowed);
    dreRenderedMeshList(const dreRenderedMeshList&) = delete;
    dreRenderedMeshList& operator=(const dreRenderedMeshList&) = delete;

    const char* getName() const { return m_name.c_str(); }

    // Appends node (null ignored).
    void addRenderNode(PSSG::PRenderNode* node);
    // Removes the first entry of node, the last entry taking its place;
    // false when node is not listed.
    bool removeRenderNode(const PSSG::PRenderNode* node);
    // Adds node unless listed (null ignored); false when nothing changed.
    bool addHierarchicalLOD(dnoHierarchicalLOD* node);
    bool removeHierarchicalLOD(const dnoHierarchicalLOD* node);

    uint32_t getRenderNodeCount() const;
    // Null past the end.
    PSSG::PRenderNode* getRenderNode(uint32_t index) const;
    // How often node is listed.
    uint32_t countRenderNode(const PSSG::PRenderNode* node) const;
    uint32_t getHierarchicalLODCount() const;
    bool containsHierarchicalLOD(const dnoHierarchicalLOD* node) const;
    void clear();

private:
    class Guard;

    dreListName m_name;
    CommonCore::tvVector<PSSG::PRenderNode*> m_renderNodes;
    CommonCore::tvVector<dnoHierarchicalLOD*> m_lods;
    mutable std::atomic<int32_t> m_lock{0};
};

// The objects of one place with the two mesh lists they are drawn through:
// the main list, named as the set, and the shadow list, named with "_Shadow"
// appended. Adding a scene object registers the main list with it and, when
// it casts shadows, the shadow list; the object then pushes its render nodes
// into them while it is visible. The set takes no lock: its owner
// serialises every change. Scene objects keep pointers to the mesh lists:
// emptying the set takes the lists back from them, and whoever destroys a
// set that still holds live scene objects empties it first.
class TV_EXPORT dreRenderedMeshListSet
{
public:
    explicit dreRenderedMeshListSet(const char* name);
    // The same with borrowed names: shadowName must be name followed by
    // "_Shadow", and both texts outlive the set.
    dreRenderedMeshListSet(const char* name, const char* shadowName, dreBorrowedName borrowed);
    // Frees the set without touching its objects (they may be gone with
    // their database), then leaves the manager.
    ~dreRenderedMeshListSet();
    dreRenderedMeshListSet(const dreRenderedMeshListSet&) = delete;
    dreRenderedMeshListSet& operator=(const dreRenderedMeshListSet&) = delete;

    const char* getName() const { return m_meshList.getName(); }

    // A light, cubemap or light-probe volume joins its own list; any other
    // node the objects list, and then a scene object gets the mesh lists, a
    // hierarchical LOD joins both lists' LOD sets and a render node the main
    // list. False for null or a node already in the set.
    bool add(PSSG::PNode* node);
    // The reverse of add; false when node is not in the set. The last entry
    // of its list takes its place.
    bool remove(const PSSG::PNode* node);
    bool contains(const PSSG::PNode* node) const;
    // Every object leaves the set as remove takes it out, so that no scene
    // object keeps the mesh lists and no node stays in them.
    void clear();

    // All objects: the objects, then the lights, cubemaps and probe volumes.
    uint32_t size() const;
    bool isEmpty() const { return size() == 0; }
    PSSG::PNode* get(uint32_t index) const;
    const dreRenderedObjectList& getObjects() const { return m_objects; }
    const dreRenderedObjectList& getLights() const { return m_lights; }
    const dreRenderedObjectList& getCubemaps() const { return m_cubemaps; }
    const dreRenderedObjectList& getLightProbeVolumes() const { return m_probeVolumes; }
    dreRenderedMeshList& getMeshList() { return m_meshList; }
    const dreRenderedMeshList& getMeshList() const { return m_meshList; }
    dreRenderedMeshList& getShadowMeshList() { return m_shadowMeshList; }
    const dreRenderedMeshList& getShadowMeshList() const { return m_shadowMeshList; }

private:
    friend class dreRenderedMeshListManager;

    dreRenderedObjectList& listOf(const PSSG::PNode* node);
    // What add does beyond the objects list, and its reverse.
    void attach(PSSG::PNode* node);
    void detach(PSSG::PNode* node);

    dreRenderedObjectList m_objects;
    dreRenderedObjectList m_lights;
    dreRenderedObjectList m_cubemaps;
    dreRenderedObjectList m_probeVolumes;
    dreRenderedMeshList m_meshList;
    dreRenderedMeshList m_shadowMeshList;
    // The manager's chain of live sets.
    dreRenderedMeshListSet* m_previous = nullptr;
    dreRenderedMeshListSet* m_next = nullptr;
};

// Keeps the chain of live sets, so that debug views can list the objects
// that the render side holds. Any thread; sets join and leave as they are
// made and destroyed.
class TV_EXPORT dreRenderedMeshListManager
{
public:
    // Each object of every live set once (order of sets, then of objects);
    // a node held by several sets is given once.
    static void s_collectObjects(CommonCore::tvVector<PSSG::PNode*>& objects);
    static uint32_t s_getSetCount();

private:
    friend class dreRenderedMeshListSet;
    static void s_link(dreRenderedMeshListSet* set);
    static void s_unlink(dreRenderedMeshListSet* set);
};

} // namespace Tarvel
