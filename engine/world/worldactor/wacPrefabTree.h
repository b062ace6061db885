// wacPrefabTree.h
// The scene nodes that own a tree of prefab elements (wacPrefabElement):
// wacPrefabTree is the abstract base ("PrefabTree"), wacPrefabAsset the one
// node of a prefab file ("PrefabAsset", named "prefabAsset"), and the level
// instance (wacPrefabLevelInstance) places a prefab in a level. A tree owns
// its root element and registers every element made in it; in an asset tree
// elements carry ids (a base, '$' and a number never given twice), in an
// instance tree they carry none and reserve their object names in the
// database instead. A prefab is stored in two files side by side: ".kpf"
// (binary, compressed) and ".kpftxt" (XML text).
// Main thread or the holder of the database's write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldactor/wacPrefabElement.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT wacPrefabTree : public PSSG::PNode
{
public:
    // The answer of indexOfElement for an element the tree lacks.
    static constexpr uint32_t c_notFound = 0xFFFFFFFFu;
    // Most items the "ElementIds" and "ElementNames" lists show.
    static constexpr uint32_t c_maxListedElements = 21;

    wacPrefabTree(PSSG::PDatabase* database, const char* name);
    // Releases the element links, destroys the root (and through it every
    // element placed in the tree), then the elements never given a parent.
    ~wacPrefabTree() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    void removeAllUserData() override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    // ---- Elements ---------------------------------------------------------
    // A new element of kind (null for another kind or an exhausted pool):
    // registered, in instance mode without id, else with a new id made from
    // name when makeId is set. The tree becomes dirty.
    wacPrefabElement* createElement(const char* name, wacEPrefabElementKind kind, bool makeId);
    // Unregisters and destroys element. False (nothing destroyed) when the
    // registry is not empty and lacks it.
    bool destroyElement(wacPrefabElement* element);
    // Writes "<name up to its last '$'>$<n>" into target with the first
    // nextIdIndex n that no registered element has; nextIdIndex ends one
    // past it.
    void makeElementId(wacPrefabElement::Text& target, const char* name);
    void setInstanceMode(bool instanceMode);
    wacPrefabElement* findElementById(const char* id) const;
    wacPrefabElement* findElementByObject(const void* object) const;
    uint32_t indexOfElement(const wacPrefabElement* element) const;
    uint32_t getElementCount() const { return m_elements.size(); }
    wacPrefabElement* getRegisteredElement(uint32_t index) const { return m_elements[index]; }
    // The root's links, and every registered element's object forgotten.
    virtual void releaseElementLinks();

    // ---- Compile, patches ---------------------------------------------------
    // Brings the tree up to date (force: even when it is): the root's
    // recursive synchronisation; clean on success.
    bool compile(bool force);
    // Operation 18: removes every patch, then compiles when asked.
    virtual bool clearPatches(bool compile);
    // Operation 19: moves every patch into the ancestors.
    virtual bool pushPatchesToAsset(bool compile);
    // Operation 20: operation 18 with compile.
    virtual bool clearPatchesAndRebuild();

    // ---- Building a prefab from level objects ---------------------------------
    // An element (with its parts) for object under the root, or null.
    wacPrefabElement* addObject(PSSG::PObject* object);
    // An element made in this tree from object's values (type id: the
    // object's reflected type), its parent set; null when the type is
    // unknown.
    wacPrefabElement* captureObject(void* object, uint32_t typeId, wacPrefabElement* parent);
    // A nested instance of asset under the root.
    wacPrefabElement* addAssetAsInstance(wacPrefabAsset* asset);

    // ---- State ---------------------------------------------------------------
    wacPrefabInstance* getRoot() const { return m_root; }
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool isInstanceMode() const { return m_instanceMode; }
    uint32_t getNextIdIndex() const { return m_nextIdIndex; }
    void setNextIdIndex(uint32_t index) { m_nextIdIndex = index; }

    // "PrefabTree" (abstract, parent "NODE"): "nextIdIndex".
    static PSSG::PElement s_element;
    // "PrefabElement", "PrefabTransform" and "Prototype": record elements of
    // the file form.
    static PSSG::PElement s_elementElement;
    static PSSG::PElement s_transformElement;
    static PSSG::PElement s_prototypeElement;
    // The global attribute indices of "PrefabElement".
    static int32_t s_nextIdIndexAttribute;
    // Registers the prefab element types, their loading and their editor
    // properties.
    static void s_registerElementTypes();

private:
    bool m_dirty = true;
    bool m_instanceMode = false;
    uint32_t m_nextIdIndex = 0;
    wacPrefabInstance* m_root = nullptr;
    CommonCore::tvVector<wacPrefabElement*> m_elements;
};

class TV_EXPORT wacPrefabAsset final : public wacPrefabTree
{
public:
    // The name of the one asset of a prefab database.
    static constexpr const char* c_assetName = "prefabAsset";
    // The folder new prefabs go to unless told otherwise.
    static constexpr const char* c_defaultFolder = "data\\prefab";
    static constexpr const char* c_binaryExtension = ".kpf";
    static constexpr const char* c_textExtension = ".kpftxt";

    using wacPrefabTree::wacPrefabTree;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    // Links the nested instances of the root to their loaded assets.
    void linkNestedAssets();

    // A new prefab database "<name lower case>.kpf" in folder (none: the
    // default folder) holding the asset; its id, 0 when the database cannot
    // be made.
    static uint32_t s_createFile(const char* name, const char* folder);
    // Writes the loaded prefab of name as ".kpftxt" (XML) and ".kpf"
    // (compressed binary) in its database's folder, refreshing the path
    // resolver's entries when asked; true when both saves succeeded.
    static bool s_saveFile(const char* name, bool refresh);
    // Loads "<name>.kpf" (with a context variable: into a new "prefabEditor"
    // context, in the editor only); the database id, 0 on failure.
    static uint32_t s_loadFile(const char* name, uint32_t* contextId);
    // The id of the loaded prefab database of name, 0 when not loaded.
    static uint32_t s_getDatabase(const char* name);
    static wacPrefabAsset* s_getAsset(const char* name);
    static wacPrefabAsset* s_getAssetOfDatabase(PSSG::PDatabase* database);
    // name with its extension replaced by extension, lower case.
    static void s_makeFileName(CommonCore::tvString& out, const char* name, const char* extension);

    // "PrefabAsset" (parent "PrefabTree").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
