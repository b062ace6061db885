// wacEntity.h
// The engine side of an actor placed in a level: a scene-graph object
// (element "ACTOR") with a root scene node that places it, a list of
// components and, once the gameplay library made one, a game object. The
// entity is attached to its root node as user data, so a node finds its
// entity. Position listeners hear the root node's world position whenever
// the entity moves. The entity's streamable part forwards the streaming
// questions to its game object through the game interface; without a game
// object the entity takes no part in streaming. An entity is a
// scene-graph object; the name it reports may be absent (null).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class wacComponent;
class wacEntity;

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

// The streamable part of an entity (see wgaStreamableObject).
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

class TV_EXPORT wacEntity : public PSSG::PObject
{
public:
    wacEntity(PSSG::PDatabase* database, const char* name);
    // Leaves its root node and destroys its components (each first hears
    // that it left).
    ~wacEntity() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The root link and the place in the root node's user data go too.
    void removeAllUserData() override;
    // The database is linked: every component hears that it has its entity.
    PSSG::PResult fixup() override;

    // The game object's type name, or null when the entity has none.
    static const char* getGameObjectTypeName(const wacEntity* entity);
    // Null (or empty) clears it.
    void setGameObjectTypeName(const char* name) { m_gameObjectTypeName = name; }
    // The placement of an entity without root node (row-vector: rows 0-2
    // the axes, row 3 the position); identity at creation.
    const PSSG::PMatrix4& getTransform() const { return m_transform; }
    void setTransform(const PSSG::PMatrix4& transform) { m_transform = transform; }

    // ---- Root node -------------------------------------------------------------
    // The entity's scene node (not owned; may be null).
    PSSG::PNode* getRootNode() const { return m_rootNode; }
    // Makes node (null: none) the root node: the entity leaves the old one's
    // user data and joins the new one's (an entity already there leaves
    // it). keepPlacement: the node takes the entity's placement; else the
    // entity takes the node's. Every component hears of the change. True.
    bool setRootNode(PSSG::PNode* node, bool keepPlacement = false);
    // The entity attached to node or to its nearest ancestor, or null.
    static wacEntity* s_getAssociatedEntity(const PSSG::PNode* node);

    // ---- Transform ---------------------------------------------------------------
    // The root node's global matrix brought up to date (the placement
    // without root node).
    const PSSG::PMatrix4& getWorldMatrix();
    PSSG::PVector4 getWorldPosition();
    // Moves the root node (its local matrix), then tells the listeners.
    void setLocalMatrix(const PSSG::PMatrix4& matrix);
    void setPosition(float x, float y, float z);
    // Brings the root node's global matrix up to date and tells the
    // listeners where it is; nothing without root node.
    void updateTransform();
    // New listeners go to the head of the list.
    void addPositionListener(wacPositionListener* listener);
    void removePositionListener(wacPositionListener* listener);

    // ---- Components ----------------------------------------------------------------
    // False for a null object, one that is not a component or one of another
    // database; a component of another entity leaves that one first. Once
    // the entity is linked the component hears of it (onEntityChanged).
    bool addComponent(PSSG::PObject* object);
    // False when object is not one of this entity's components; it hears
    // that it left.
    bool removeComponent(PSSG::PObject* object);
    // The first component whose type is type or derived from it, or null.
    wacComponent* getComponent(const PSSG::PElement* type) const;
    wacComponent* getFirstComponent() const { return m_firstComponent; }
    wacComponent* getNextComponent(const wacComponent* component) const;
    uint32_t getComponentCount() const;

    // ---- Game object -----------------------------------------------------------------
    // Whether the gameplay library made a game object for the entity.
    bool hasGameObject() const { return m_gameObject != nullptr; }
    void* getGameObject() const { return m_gameObject; }
    void setGameObject(void* gameObject) { m_gameObject = gameObject; }
    wgaStreamableObject* getStreamable() { return &m_streamable; }

    // A level's resource steps: the entity names its files, binds them once
    // loaded (true when it could), and prepares its streaming items.
    virtual void registerResources(CommonCore::tvResourceHandler&) {}
    virtual bool initializeResources() { return true; }
    virtual void initializeLevelStreamingItems() {}

    // ---- Files ---------------------------------------------------------------------------
    // "RootNode" is required (6 without); component elements follow the
    // object's own data.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "ACTOR" (parent "XXX"): "RootNode" (the link), "Type"
    // (declared for the gameplay data).
    static PSSG::PElement s_element;
    // The gameplay library's sub-element "GAMEACTOR", read and written by it.
    static PSSG::PElement s_gameActorElement;
    // Registers the entity and the component base with their loading.
    static void s_registerElementType();

private:
    friend class wacComponent;
    // Takes component out of the list without telling it (it is going).
    void unlinkComponent(wacComponent* component);
    void appendComponent(wacComponent* component);
    void notifyListeners();

    CommonCore::tvString m_gameObjectTypeName;
    PSSG::PNode* m_rootNode = nullptr;
    wacComponent* m_firstComponent = nullptr;
    wacPositionListener* m_listeners = nullptr;
    void* m_gameObject = nullptr;
    PSSG::PMatrix4 m_transform = PSSG::PMatrix4::identity();
    wacEntityStreamable m_streamable{*this};
    bool m_fullyLinked = true;
};

} // namespace Tarvel
