// wacEntity.h
// The engine side of an actor placed in a level: a scene-graph object
// (element "ACTOR") with a root scene node that places it, a list of
// components and, once the gameplay library made one, a game object that
// the entity drives through the game interface. The gameplay library holds
// the entity only through tviEntity.
// Position, orientation (Euler angles in degrees, R = Rx·Ry·Rz for row
// vectors) and scale are the truth; the root node's local matrix is derived
// from them by the transform followers: the built-in one writes the node
// itself and acts only while no other follower (a physics body, ...) is
// attached. The entity is attached to its root node as user data, so a node
// finds its entity. Position listeners hear the root node's world position
// whenever the entity moves.
// Main thread, or under the level's lock; the entity takes no lock itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/utility/uan/tviEntity.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
class tvResourceHandler;
} // namespace CommonCore

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class gcoGameInterface;
class wacComponent;
class wacEntity;
class wgaLevel;

// Told the root node's world position after each move of its entity. A
// listener is in one entity's list at a time and must leave it
// (removePositionListener) before it goes.
class TV_EXPORT wacPositionListener
{
public:
    virtual void onPositionChanged(const PSSG::PVector4& worldPosition) = 0;

protected:
    ~wacPositionListener() = default;

private:
    friend class wacEntity;
    wacPositionListener* m_nextListener = nullptr;
};

// What a follower tells when it moved the root node itself.
class TV_EXPORT wacRootNodeListener
{
public:
    // The root node's local matrix changed under the follower's hand.
    virtual void onRootNodeMoved() = 0;
    virtual ~wacRootNodeListener() = default;
};

// Applies an entity's transform to its root node. A follower is attached to
// at most one entity at a time (addFollower); it must be detached
// (removeFollower) before it goes.
class TV_EXPORT wacTransformFollower
{
public:
    // The entity's new position (row 3 of the local matrix).
    virtual void setTranslation(PSSG::PNode* root, const PSSG::PVector4& position) = 0;
    // The entity's three scaled axis rows.
    virtual void setAxes(PSSG::PNode* root, const PSSG::PVector4 (&axes)[3]) = 0;
    // A whole local matrix.
    virtual void setLocalMatrix(PSSG::PNode* root, const PSSG::PMatrix4& matrix) = 0;
    // Apply what the follower holds again.
    virtual void refresh(PSSG::PNode* root) = 0;
    virtual ~wacTransformFollower() = default;

    // The entity's notification interface while attached, else null.
    wacRootNodeListener* getOwner() const { return m_owner; }

private:
    friend class wacEntity;
    wacRootNodeListener* m_owner = nullptr;
    wacTransformFollower* m_nextFollower = nullptr;
};

// The follower an entity keeps for itself: writes the rows into the root
// node's local matrix and recomputes its global matrix; ignores a null node.
class TV_EXPORT wacBuiltInFollower final : public wacTransformFollower
{
public:
    void setTranslation(PSSG::PNode* root, const PSSG::PVector4& position) override;
    void setAxes(PSSG::PNode* root, const PSSG::PVector4 (&axes)[3]) override;
    void setLocalMatrix(PSSG::PNode* root, const PSSG::PMatrix4& matrix) override;
    void refresh(PSSG::PNode*) override {}
};

// The streamable part of an entity (see wgaStreamableObject): forwards the
// streaming questions to the game object; without one it does nothing.
class wacEntityStreamable final : public wgaStreamableObject
{
public:
    explicit wacEntityStreamable(wacEntity& entity) : m_entity(entity) {}
    void collectStreamingItems(CommonCore::tvStreamingItemList& global, CommonCore::tvStreamingItemList& zone) override;
    // The root node's local box and global matrix, unless the game object
    // says otherwise.
    void getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world) override;
    bool hasCustomContexts() override;
    void collectCustomContexts(CommonCore::tvVector<CommonCore::tvStreamingItemList>& lists) override;
    bool skipsAutomaticAssignment() override;

private:
    wacEntity& m_entity;
};

class TV_EXPORT wacEntity : public PSSG::PObject, public tviEntity, public wacRootNodeListener
{
public:
    wacEntity(PSSG::PDatabase* database, const char* name);
    // Releases the entity (see removeAllUserData), destroys the game object
    // through the game interface, destroys every component and detaches
    // every follower.
    ~wacEntity() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The reflected type "wacEntity" (parent "PObject").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("wacEntity");
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // The release before deletion: the game object hears it (not deleted),
    // the entity leaves its root node's user data, then every user-data link
    // goes.
    void removeAllUserData() override;
    // After the database's (or the clone's) links are resolved: the entity
    // takes its placement from the root node, the game object hears it is
    // linked, every component that it has joined. 0.
    PSSG::PResult fixup() override;
    // The clone's flags and placement, its root node cloned, a game object
    // cloned for it, and every saved component (or one cloned with the
    // entity) cloned and appended. The first failure of the node or a
    // component clone; 15 when the game object cannot hear it.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // A question put to the game object; false without one.
    virtual bool askGameObject();
    // Passes the root node's global matrix to the game object; nothing
    // without root node or game object.
    virtual void notifyGlobalMatrix();

    // The editor initialises an entity added to a running level.
    bool isEditorActivated() const override { return true; }

    // ---- tviEntity -------------------------------------------------------------
    void getHandle(void*& handle) const override { handle = const_cast<wacEntity*>(this); }
    void setGameObject(void* const* gameObject) override;
    void* const* getGameObjectSlot() const override { return &m_gameObject; }
    PSSG::PObject* getComponentByName(const char* name) const override;
    const char* getEntityName() const override { return getName(); }
    int32_t getRootKind() const override;
    PSSG::PDatabase* getEntityDatabase() const override { return getDatabase(); }
    wgaLevel* getLevel() const override;
    wgaStreamingManager* getStreamingManager() const override;
    bool getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum, tviEBoundingBoxType type) override;
    void setRootBounds(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum) override;
    bool getRootBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const override;
    bool attachNode(PSSG::PObject* node) override;
    void setSaved(bool saved) override;
    bool isSaved() const override { return !isTransient(); }
    PSSG::PNode* getRootNode() const override { return m_rootNode; }
    bool setRootObject(PSSG::PObject* node, bool keepPlacement) override;
    // Makes a node named after the entity (cut to 90 characters, then
    // "_rootNode", unique in the database) under the level's transient root
    // and makes it the root node. Nothing while loading, without level or
    // transient root, or when the node cannot be made.
    void createRootNode() override;
    void setPosition(const PSSG::PVector4& position) override;
    const PSSG::PVector4& getPosition() const override { return m_position; }
    void setOrientation(const PSSG::PVector4& degrees) override;
    const PSSG::PVector4& getOrientation() const override { return m_orientation; }
    void setScale(const PSSG::PVector4& scale) override;
    const PSSG::PVector4& getScale() const override { return m_scale; }
    PSSG::PMatrix4 getLocalMatrix() const override;
    void setLocalMatrix(const PSSG::PMatrix4& matrix) override;
    PSSG::PMatrix4 getGlobalMatrix() const override;
    PSSG::PVector4 getGlobalPosition() const override;
    void updateGlobalMatrix() override;
    // False for an object that is not a component of the entity's database;
    // a component of another entity leaves that one first. It joins the end
    // of the list, owned by the entity, and once the entity is linked hears
    // of it (onEntityChanged with null).
    bool addComponent(PSSG::PObject* object) override;
    // False when object is not one of this entity's components; it hears
    // that it left.
    bool removeComponent(PSSG::PObject* object) override;
    PSSG::PObject* getComponentByKind(int32_t kind) const override;
    PSSG::PObject* getFirstComponentObject() const override;
    PSSG::PObject* getNextComponentObject(const PSSG::PObject* component) const override;

    // ---- Root node -------------------------------------------------------------
    // Makes node (null: none) the root node: the entity leaves the old one's
    // user data and joins the new one's (an entity already there loses it).
    // keepPlacement: the node takes the entity's placement; else the entity
    // takes the node's. The game object and every component hear of the
    // change. True.
    bool setRootNode(PSSG::PNode* node, bool keepPlacement = false);
    // The game object hears of the release; with deleteNode the root node
    // is also detached and destroyed.
    void releaseRootNode(bool deleteNode);
    // The entity attached to node or to its nearest ancestor, or null.
    static wacEntity* s_getAssociatedEntity(const PSSG::PNode* node);

    // ---- Transform ---------------------------------------------------------------
    void setPosition(float x, float y, float z) { setPosition(PSSG::PVector4{x, y, z, 0.0f}); }
    // The root node's global matrix brought up to date (identity without
    // root node).
    const PSSG::PMatrix4& getWorldMatrix();
    PSSG::PVector4 getWorldPosition();
    // Brings the root node's global matrix up to date and tells the
    // listeners where it is; nothing without root node.
    void updateTransform();
    // Takes position, orientation and scale from the root node's local
    // matrix without telling anyone.
    void syncFromRootNode();
    // Every follower applies itself again, then the listeners hear.
    void refreshFollowers();
    // A follower moved the root node: the entity takes its placement from
    // it and tells the listeners.
    void onRootNodeMoved() override;
    // Null and the built-in follower are ignored; the first other follower
    // replaces the built-in one. A follower already attached moves to the
    // end.
    void addFollower(wacTransformFollower* follower);
    // The built-in follower returns when the last one leaves.
    void removeFollower(wacTransformFollower* follower);
    wacTransformFollower* getFirstFollower() const { return m_followers; }
    // New listeners go to the head of the list.
    void addPositionListener(wacPositionListener* listener);
    void removePositionListener(wacPositionListener* listener);

    // The local matrix of a placement: rows 0 to 2 the rotation rows of
    // Rx·Ry·Rz (angles in degrees) scaled by x, y and z, row 3 the position.
    static PSSG::PMatrix4 s_composeMatrix(const PSSG::PVector4& position, const PSSG::PVector4& degrees,
                                          const PSSG::PVector4& scale);
    // The placement of a local matrix (the inverse of s_composeMatrix for
    // rotation angles within their principal ranges).
    static void s_decomposeMatrix(const PSSG::PMatrix4& matrix, PSSG::PVector4& position, PSSG::PVector4& degrees,
                                  PSSG::PVector4& scale);

    // ---- Components ----------------------------------------------------------------
    // The first component whose type is type or derived from it, or null.
    wacComponent* getComponent(const PSSG::PElement* type) const;
    wacComponent* getFirstComponent() const { return m_firstComponent; }
    // Null after the last one and for a component of another entity.
    wacComponent* getNextComponent(const wacComponent* component) const;
    uint32_t getComponentCount() const;

    // ---- Game object -----------------------------------------------------------------
    bool hasGameObject() const { return m_gameObject != nullptr; }
    // setGameObject for a caller that holds the game object itself.
    void attachGameObject(void* gameObject) { setGameObject(&gameObject); }
    void* getGameObject() const { return m_gameObject; }
    // The game class of the game object; null without the gameplay library
    // or without game object.
    static const char* getGameObjectTypeName(const wacEntity* entity);
    wgaStreamableObject* getStreamable() { return &m_streamable; }
    bool isObjectBeingLoaded() const { return m_objectBeingLoaded; }
    bool isFullyLinked() const { return m_fullyLinked; }
    // The entity is about to be deleted: the game object hears it.
    void notifyDeletion();

    // A level's resource steps: every component, then the game object.
    // initializeResources answers whether all of them could (it stops at
    // the first that could not).
    void registerResources(CommonCore::tvResourceHandler& handler);
    bool initializeResources();
    void initializeLevelStreamingItems();

    // ---- Editor ---------------------------------------------------------------------------
    bool getBoundingBoxEditor(CommonCore::Interop::Vector3& minimum, CommonCore::Interop::Vector3& maximum,
                              tviEBoundingBoxType type);
    void setPositionEditor(const CommonCore::Interop::Vector3& position);
    CommonCore::Interop::Vector3 getPositionEditor() const;
    CommonCore::Interop::Vector3 getOrientationEditor() const;
    CommonCore::Interop::Vector3 getScaleEditor() const;
    // Draws the root node's normalised global axes from its position (x red,
    // y green, z blue), has the game object (or else each carried game
    // component) draw its selection, and, when the root node is a graphic
    // model, each of the model's animation trees; nothing off the main
    // thread.
    void drawSelection();
    // Places the entity where its root node is, moved by offset along the
    // root node's (scaled) global axes. False without root node.
    bool computePlacementFromCenter(const CommonCore::Interop::Vector3& offset);

    // ---- Files ---------------------------------------------------------------------------
    // "RootNode" is required (6 without). Then the object's own data, an
    // optional "GAMEACTOR" (15 without the gameplay library, 6 without its
    // "Type") and the component elements.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    // Announces "ACTOR" and "GAMEACTOR" to a writer's schema.
    static void s_addSchemaElements(PSSG::PParser& writer);

    // Element "ACTOR" (parent "XXX"): "RootNode" (the link), "Type"
    // (declared for the gameplay data).
    static PSSG::PElement s_element;
    // The gameplay library's sub-element "GAMEACTOR": "Type", the game class.
    static PSSG::PElement s_gameActorElement;
    // Registers the entity and the component base with their loading.
    static void s_registerElementType();
    // The reflected types "wacComponent", "wacEntity" and "wacGameComponent"
    // (part of the engine's ordered reflection list).
    static void s_registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder);

private:
    friend class wacComponent;
    friend struct wacEntityReflection;
    // Takes component out of the list without telling it (it is going).
    void unlinkComponent(wacComponent* component);
    void appendComponent(wacComponent* component);
    // Listeners and the level's dirty-transform list after a move.
    void afterMove();
    void notifyListeners();
    void applyAxes();
    void resetFollowers();
    PSSG::PResult loadGameActor(PSSG::PParser& parser);

    PSSG::PNode* m_rootNode = nullptr;
    wacTransformFollower* m_followers = nullptr;
    PSSG::PVector4 m_position = {0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_orientation = {0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_scale = {1.0f, 1.0f, 1.0f, 0.0f};
    void* m_gameObject = nullptr;
    wacComponent* m_firstComponent = nullptr;
    bool m_objectBeingLoaded = false;
    bool m_fullyLinked = true;
    wacPositionListener* m_listeners = nullptr;
    wacBuiltInFollower m_builtInFollower;
    wacEntityStreamable m_streamable{*this};
};

} // namespace Tarvel
