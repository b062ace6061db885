// wacPrefabElement.h
// The elements of a prefab tree: one element per object a prefab makes. An
// element does not hold its object; it holds the object's values as a
// reflection prototype, its name and, for nodes, its local matrix. An element
// of an instance refers to the element of the prefab it comes from (its
// ancestor) and keeps only what differs (its patch); synchronisation
// recomputes what it makes (the effective prototype) from both, and
// instantiation turns it into a real object of the level.
// Five classes, one per kind: the base (kind Object: any other scene-graph or
// game object), Node (a scene node), Instance (a nested prefab, and every
// tree's root), Entity (with its root node, game actor and components) and
// Component (with its game component). Elements come from five thread-safe
// pools that exist from the application's start-up to its exit; they are
// made and destroyed through their tree (wacPrefabTree), which registers
// them. A parent owns its children. Trees and elements are used on the
// thread that owns their database; they take no lock.
#pragma once

#include "common/commoncore/tvBufferedString.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFactoryContext.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvUniquePtr.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldcore/wcoPrototype.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class wacPrefabAsset;
class wacPrefabEntity;
class wacPrefabLevelInstance;
class wacPrefabTree;
class wgaLevel;

// What an element makes; persisted as the "type" attribute.
enum wacEPrefabElementKind : uint32_t
{
    WAC_PREFAB_ELEMENT_OBJECT = 0,
    WAC_PREFAB_ELEMENT_INSTANCE = 1,
    WAC_PREFAB_ELEMENT_NODE = 2,
    WAC_PREFAB_ELEMENT_ENTITY = 3,
    WAC_PREFAB_ELEMENT_COMPONENT = 4,
    WAC_PREFAB_ELEMENT_KIND_COUNT = 5,
};

// Whether the made object is a scene-graph object or a gameplay object.
enum wacEPrefabObjectKind : uint32_t
{
    WAC_PREFAB_OBJECT_NONE = 0,
    WAC_PREFAB_OBJECT_SCENEOBJECT = 1,
    WAC_PREFAB_OBJECT_GAMEOBJECT = 2,
};

class TV_EXPORT wacPrefabElement
{
public:
    // Texts of up to 63 characters live inside the element.
    using Text = CommonCore::tvBufferedString<64>;

    // Handed down by every element's instantiate: the target database and
    // the owner record (the entity and the component being assembled,
    // which the prototype instantiation gives a gameplay object's factory).
    struct InstantiationContext : CommonCore::tvFactoryContext
    {
    };

    // The pseudo-field names of patches: the object name and a node's local
    // matrix, which the element keeps outside the prototype.
    static constexpr const char* c_nameField = "hashEntry";
    static constexpr const char* c_matrixField = "matrix";
    // How far two matrix components may lie apart and still be equal.
    static constexpr float c_matrixTolerance = 0.0005f;

    // ---- Pools (application start-up and exit) ----------------------------
    // Creates the free lists that do not exist yet (element, node, entity,
    // component, instance, in this order): 0, or 13 when any is missing
    // afterwards.
    static PSSG::PResult s_createPools();
    // Lets every free list give back its empty runs, then destroys them in
    // the same order.
    static void s_destroyPools();
    static bool s_havePools();
    // A new element of kind from its pool, constructed; null for an unknown
    // kind or an exhausted pool. For the tree only.
    static wacPrefabElement* s_allocate(wacEPrefabElementKind kind);

    // Operation 0: the destructor of the most derived class, then the block
    // goes back to its pool. Nothing for null.
    static void s_destroy(wacPrefabElement* element);
    virtual ~wacPrefabElement();

    // ---- Virtual operations, in slot order after the destructor ------------
    virtual wacEPrefabElementKind kind() const { return WAC_PREFAB_ELEMENT_OBJECT; }
    // Forgets the made objects (this element's and its parts').
    virtual void clearObjects();
    // Pairs the parts with the ancestor's; false while the ancestor is out
    // of date.
    virtual bool bindAncestors();
    // Recomputes the effective prototype, the name and (nodes) the
    // matrices; false when a patch cannot be laid on the ancestor.
    virtual bool synchronize(bool recursive);
    virtual bool isUpToDate(bool recursive) const;
    // name: a field, c_nameField, c_matrixField, or null / "" for all.
    virtual bool hasPatch(const char* name, bool recursive) const;
    virtual bool removePatch(const char* name, bool recursive);
    virtual bool patchEqualsAncestor(const char* name) const;
    // Records what the user changed on the made object as patches.
    virtual void capturePatches(bool recursive);
    virtual bool pushPatchesToAncestor(const char* name, bool recursive);
    virtual bool dropRedundantPatches(bool recursive);
    // Makes the object (transient: the scene-graph transient flag of made
    // scene objects).
    virtual bool instantiate(InstantiationContext& context, bool transient);
    // Deletes the made scene object through level (null: at once).
    virtual bool uninstantiate(wgaLevel* level);
    // Grows minimum..maximum by the made objects' boxes taken through matrix.
    virtual void accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum);
    virtual void copyFrom(const wacPrefabElement& source);
    virtual bool skipAncestorLevel();
    // The "PrefabElement" the parser stands on (see wacPrefabElementFile).
    virtual PSSG::PResult load(PSSG::PParser& parser);
    virtual PSSG::PResult save(PSSG::PParser& parser);
    virtual void releaseLinks();
    // Asked of descendant's ancestor: takes descendant's patches of name.
    virtual bool takePatchFrom(const wacPrefabElement& descendant, const char* name);
    // Nodes: localMatrix = matrix, patched, stale. Nothing for other kinds.
    virtual void setLocalMatrix(const PSSG::PMatrix4& matrix) { (void)matrix; }

    // ---- Names and patches -------------------------------------------------
    // objectName = text (its '$' suffix cut with stripSuffix), the name
    // reservation following it.
    void setObjectName(const char* text, bool stripSuffix);
    // The same, and the name becomes a patch of this element.
    void setObjectNamePatch(const char* text);
    // Takes prototype over (the old patch goes); objectKind follows its type.
    void setPatch(CommonCore::tvUniquePtr<Prototype> prototype);
    // Makes an empty patch of the effective (or the ancestor's) type when
    // there is none; false when no type is known.
    bool ensurePatch();
    void takeAncestorOf(wacPrefabElement* ancestor);
    // The object name's reservation in the tree's database (instance trees,
    // kinds Node, Entity and Component, non-empty names).
    void reserveObjectName();
    void releaseObjectName();

    // ---- Patch filters -------------------------------------------------------
    // Removes what a captured difference never keeps; the fields left.
    static uint32_t s_filterCapturedPatch(Prototype* difference);
    // The editor's filter of a captured difference; the fields left.
    static uint32_t s_filterEditorPatch(Prototype* difference, const wacPrefabElement* element,
                                        const Prototype* captured);
    // Removes fields that hold their type's default; isPatch: prototype is
    // element's patch, dropped when it is left empty.
    static void s_filterDefaultValues(Prototype* prototype, wacPrefabElement* element, bool isPatch);
    // The editor's clean-up of a patch loaded into a level instance.
    void cleanLoadedPatch();

    // ---- Placement ---------------------------------------------------------
    // The nearest enclosing element of kind Node or Instance, or null.
    wacPrefabElement* findEnclosingNode() const;
    // The matrix from this element to the prefab's frame.
    PSSG::PMatrix4 matrixInPrefab() const;
    // Asks the level of database to activate the made object (entities);
    // true when there is nothing to do, false without object.
    bool activateInLevel(PSSG::PDatabase* database);

    // ---- State -------------------------------------------------------------
    const char* getId() const { return text(m_id); }
    void setId(const char* id) { m_id = id != nullptr ? id : ""; }
    const char* getAncestorId() const { return text(m_ancestorId); }
    void setAncestorId(const char* id) { m_ancestorId = id != nullptr ? id : ""; }
    const char* getObjectName() const { return text(m_objectName); }
    bool isObjectNamePatched() const { return m_objectNamePatched; }
    wacPrefabElement* getAncestor() const { return m_ancestor; }
    void setAncestor(wacPrefabElement* ancestor) { m_ancestor = ancestor; }
    wacPrefabElement* getParent() const { return m_parent; }
    void setParent(wacPrefabElement* parent) { m_parent = parent; }
    Prototype* getPatch() const { return m_patch.get(); }
    const Prototype* getEffective() const { return m_effective; }
    bool ownsEffective() const { return m_ownedEffective.get() != nullptr; }
    bool isStale() const { return m_stale; }
    void setStale(bool stale) { m_stale = stale; }
    uint32_t getVersion() const { return m_version; }
    uint32_t getAncestorVersion() const { return m_ancestorVersion; }
    wacPrefabTree* getTree() const { return m_tree; }
    bool isInInstanceTree() const { return m_inInstanceTree; }
    void setInInstanceTree(bool inInstance) { m_inInstanceTree = inInstance; }
    wacEPrefabObjectKind getObjectKind() const { return m_objectKind; }
    void* getObject() const { return m_object; }
    void setObject(void* object) { m_object = object; }
    // The made object as a scene-graph object; null for none or a game
    // object.
    PSSG::PObject* getSceneObject() const
    {
        return m_objectKind == WAC_PREFAB_OBJECT_SCENEOBJECT ? static_cast<PSSG::PObject*>(m_object) : nullptr;
    }
    bool isNameReserved() const { return m_nameReserved; }

    // The class of a prototype (its root's dynamic type when it has one).
    static const CommonCore::tvReflectedClassType* s_classOf(const Prototype* prototype);
    // Whether prototype's class is or derives from the reflected type id.
    static bool s_derivesFrom(const Prototype* prototype, uint32_t typeId);
    // "" for an empty text.
    static const char* text(const Text& value) { return value.c_str() != nullptr ? value.c_str() : ""; }
    // Whether name means every patch (null or empty).
    static bool s_isAll(const char* name) { return name == nullptr || name[0] == 0; }

protected:
    friend class wacPrefabTree;
    wacPrefabElement() = default;
    wacPrefabElement(const wacPrefabElement&) = delete;
    wacPrefabElement& operator=(const wacPrefabElement&) = delete;

    // The parts every kind shares, for the derived classes' overrides.
    bool synchronizeBase();
    bool hasPatchBase(const char* name) const;
    bool removePatchBase(const char* name);
    bool patchEqualsBase(const char* name) const;
    void captureBase();
    bool takePatchBase(const wacPrefabElement& descendant, const char* name);
    void copyBase(const wacPrefabElement& source);
    bool instantiateBase(InstantiationContext& context, bool transient);
    bool uninstantiateBase(wgaLevel* level);
    PSSG::PResult loadBase(PSSG::PParser& parser);
    PSSG::PResult saveBase(PSSG::PParser& parser);
    // The ancestor whose parts this element's are paired with; null with
    // answer set when there is nothing to pair (true without ancestor or
    // with one of another kind, false while it is out of date).
    const wacPrefabElement* ancestorToPair(bool& answer) const;
    // A new child for the source child of copyFrom, made in this tree.
    wacPrefabElement* copyChild(const wacPrefabElement& sourceChild);
    // Pairs slot (a root node, game actor or game component) with the
    // ancestor's; the answer of the child's bindAncestors.
    bool pairSlot(wacPrefabElement*& slot, wacPrefabElement* ancestorChild);
    // Pairs a list (instance children, entity components) with the
    // ancestor's by ancestorId.
    bool pairList(CommonCore::tvVector<wacPrefabElement*>& own,
                  const CommonCore::tvVector<wacPrefabElement*>& ancestors);
    // Destroys a child through the tree.
    void destroyChild(wacPrefabElement* child);
    // The game interface's name of a made game object (by the parent's
    // kind); null for other parents.
    const char* gameObjectName() const;

    Text m_id;
    Text m_ancestorId;
    wacPrefabElement* m_ancestor = nullptr;
    wacPrefabElement* m_parent = nullptr;
    Text m_objectName;
    bool m_objectNamePatched = false;
    CommonCore::tvUniquePtr<Prototype> m_patch;
    const Prototype* m_effective = nullptr;
    CommonCore::tvUniquePtr<Prototype> m_ownedEffective; // set when effective is a merge of this element
    bool m_stale = true;
    uint32_t m_ancestorVersion = 0;
    uint32_t m_version = 0;
    wacPrefabTree* m_tree = nullptr;
    bool m_inInstanceTree = false;
    wacEPrefabObjectKind m_objectKind = WAC_PREFAB_OBJECT_NONE;
    void* m_object = nullptr;
    PSSG::PObjectHashEntry m_nameReservation;
    bool m_nameReserved = false;
};

// Kind Node: a scene node.
class TV_EXPORT wacPrefabNode : public wacPrefabElement
{
public:
    wacEPrefabElementKind kind() const override { return WAC_PREFAB_ELEMENT_NODE; }
    bool synchronize(bool recursive) override;
    bool hasPatch(const char* name, bool recursive) const override;
    bool removePatch(const char* name, bool recursive) override;
    bool patchEqualsAncestor(const char* name) const override;
    void capturePatches(bool recursive) override;
    bool instantiate(InstantiationContext& context, bool transient) override;
    void accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum) override;
    void copyFrom(const wacPrefabElement& source) override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    bool takePatchFrom(const wacPrefabElement& descendant, const char* name) override;
    void setLocalMatrix(const PSSG::PMatrix4& matrix) override;

    const PSSG::PMatrix4& getLocalMatrix() const { return m_localMatrix; }
    bool isMatrixPatched() const { return m_matrixPatched; }
    const PSSG::PMatrix4& getPlacementMatrix() const { return m_placementMatrix; }
    wacPrefabLevelInstance* getOwnerNode() const { return m_ownerNode; }
    void setOwnerNode(wacPrefabLevelInstance* owner) { m_ownerNode = owner; }

    // Whether two matrices differ by more than c_matrixTolerance anywhere.
    static bool s_matricesDiffer(const PSSG::PMatrix4& a, const PSSG::PMatrix4& b);

protected:
    friend class wacPrefabElement;
    wacPrefabNode() = default;
    // The node part of synchronize, after the base part.
    void synchronizeMatrices();
    bool isRootInstance() const { return kind() == WAC_PREFAB_ELEMENT_INSTANCE && m_parent == nullptr; }
    PSSG::PResult loadNodePart(PSSG::PParser& parser);
    PSSG::PResult saveNodePart(PSSG::PParser& parser);

    PSSG::PMatrix4 m_localMatrix = PSSG::PMatrix4::identity();
    bool m_matrixPatched = false;
    PSSG::PMatrix4 m_placementMatrix = PSSG::PMatrix4::identity();
    wacPrefabLevelInstance* m_ownerNode = nullptr;
};

// Kind Instance: a nested prefab, and the root of every tree.
class TV_EXPORT wacPrefabInstance final : public wacPrefabNode
{
public:
    ~wacPrefabInstance() override;
    wacEPrefabElementKind kind() const override { return WAC_PREFAB_ELEMENT_INSTANCE; }
    void clearObjects() override;
    bool bindAncestors() override;
    bool synchronize(bool recursive) override;
    bool isUpToDate(bool recursive) const override;
    bool hasPatch(const char* name, bool recursive) const override;
    bool removePatch(const char* name, bool recursive) override;
    void capturePatches(bool recursive) override;
    bool pushPatchesToAncestor(const char* name, bool recursive) override;
    bool dropRedundantPatches(bool recursive) override;
    bool instantiate(InstantiationContext& context, bool transient) override;
    bool uninstantiate(wgaLevel* level) override;
    void accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum) override;
    void copyFrom(const wacPrefabElement& source) override;
    bool skipAncestorLevel() override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    void releaseLinks() override;

    // The prefab file this instance comes from (lower case).
    const char* getAncestorName() const { return m_ancestorName.c_str() != nullptr ? m_ancestorName.c_str() : ""; }
    void setAncestorName(const char* name);
    wacPrefabAsset* getAsset() const { return m_asset; }
    bool isAssetLinked() const { return m_assetLinked; }
    uint32_t getChildCount() const { return m_children.size(); }
    wacPrefabElement* getChild(uint32_t index) const { return m_children[index]; }

    // Links the root or a child of the root to asset (with a scene-graph
    // link from the tree to it); deeper elements do nothing.
    void linkAsset(wacPrefabAsset* asset);
    // Finds the asset again (the loaded database named ancestorName when
    // asset is null); false without name, with an asset already, or when
    // none is found.
    bool relinkAsset(wacPrefabAsset* asset);
    // Appends element (which has no other parent); this element is stale.
    bool addChild(wacPrefabElement* element);
    // Removes and destroys a child added locally (empty ancestorId).
    bool removeChild(wacPrefabElement* element);

private:
    friend class wacPrefabElement;
    friend class wacPrefabTree;
    wacPrefabInstance() = default;
    // Releases the scene-graph link to the asset when one is held.
    void releaseAssetLink();

    CommonCore::tvFileName m_ancestorName;
    wacPrefabAsset* m_asset = nullptr;
    bool m_assetLinked = false;
    CommonCore::tvVector<wacPrefabElement*> m_children;
};

// Kind Entity: an entity with its root node, game actor and components.
class TV_EXPORT wacPrefabEntity final : public wacPrefabElement
{
public:
    ~wacPrefabEntity() override;
    wacEPrefabElementKind kind() const override { return WAC_PREFAB_ELEMENT_ENTITY; }
    void clearObjects() override;
    bool bindAncestors() override;
    bool synchronize(bool recursive) override;
    bool isUpToDate(bool recursive) const override;
    bool hasPatch(const char* name, bool recursive) const override;
    bool removePatch(const char* name, bool recursive) override;
    void capturePatches(bool recursive) override;
    bool pushPatchesToAncestor(const char* name, bool recursive) override;
    bool dropRedundantPatches(bool recursive) override;
    bool instantiate(InstantiationContext& context, bool transient) override;
    bool uninstantiate(wgaLevel* level) override;
    void accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum) override;
    void copyFrom(const wacPrefabElement& source) override;
    bool skipAncestorLevel() override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    wacPrefabElement* getRootNode() const { return m_rootNode; }
    wacPrefabElement* getGameActor() const { return m_gameActor; }
    uint32_t getComponentCount() const { return m_components.size(); }
    wacPrefabElement* getComponent(uint32_t index) const { return m_components[index]; }
    // The parts, taken over (parent set to this element).
    void setRootNode(wacPrefabElement* element);
    void setGameActor(wacPrefabElement* element);
    void addComponent(wacPrefabElement* element);
    // The editor's clean-up of a light's intensity patch loaded into a level
    // instance whose entity carries a light behaviour.
    void cleanLightIntensityPatch();
    // Whether a component element's ancestorId names a light behaviour.
    bool hasLightBehaviour() const;

private:
    friend class wacPrefabElement;
    wacPrefabEntity() = default;

    wacPrefabElement* m_rootNode = nullptr;
    wacPrefabElement* m_gameActor = nullptr;
    CommonCore::tvVector<wacPrefabElement*> m_components;
};

// Kind Component: an entity component with its game component.
class TV_EXPORT wacPrefabComponent final : public wacPrefabElement
{
public:
    ~wacPrefabComponent() override;
    wacEPrefabElementKind kind() const override { return WAC_PREFAB_ELEMENT_COMPONENT; }
    void clearObjects() override;
    bool bindAncestors() override;
    bool synchronize(bool recursive) override;
    bool isUpToDate(bool recursive) const override;
    bool hasPatch(const char* name, bool recursive) const override;
    bool removePatch(const char* name, bool recursive) override;
    void capturePatches(bool recursive) override;
    bool pushPatchesToAncestor(const char* name, bool recursive) override;
    bool dropRedundantPatches(bool recursive) override;
    bool instantiate(InstantiationContext& context, bool transient) override;
    bool uninstantiate(wgaLevel* level) override;
    void copyFrom(const wacPrefabElement& source) override;
    bool skipAncestorLevel() override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    wacPrefabElement* getGameComponent() const { return m_gameComponent; }
    void setGameComponent(wacPrefabElement* element);

private:
    friend class wacPrefabElement;
    wacPrefabComponent() = default;

    wacPrefabElement* m_gameComponent = nullptr;
};

} // namespace Tarvel
