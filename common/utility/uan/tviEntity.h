// tviEntity.h
// The interface of an engine entity as the gameplay library sees it: the
// library never touches the entity's memory, it holds this interface and
// calls its operations. Both libraries are built from this one header and
// the gameplay library calls an operation by its place in the table, so the
// order of the operations below is fixed: never reorder, insert or remove
// one. Vectors are four floats (the fourth unused), matrices row-vector
// (rows 0 to 2 the scaled axes, row 3 the translation).
#pragma once

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PNode;
class PObject;
struct PMatrix4;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class wgaLevel;
class wgaStreamingManager;

// What a bounding box is asked for: the box an editor selection draws (the
// game object may decline it for the draw context it is given), or the box
// in every case.
enum tviEBoundingBoxType : int32_t
{
    TVI_BOUNDING_BOX_FOR_DRAWING = 0,
    TVI_BOUNDING_BOX_ALWAYS = 1,
};

// What carries an entity: nothing, a game object, or a kind of root node.
enum tviERootKind : int32_t
{
    TVI_ROOT_KIND_NONE = 0,
    TVI_ROOT_KIND_GAME_OBJECT = 1,
    TVI_ROOT_KIND_CAMERA = 2,
    TVI_ROOT_KIND_LIGHT = 3,
    TVI_ROOT_KIND_NODE = 4,
};

class tviEntity
{
public:
    tviEntity() = default;
    tviEntity(const tviEntity&) = delete;
    tviEntity& operator=(const tviEntity&) = delete;

    // 0: writes the engine object behind the interface into handle.
    virtual void getHandle(void*& handle) const = 0;
    // 1: stores *gameObject (null pointer or null handle: none); once the
    // entity is linked, a new game object hears that it is linked.
    virtual void setGameObject(void* const* gameObject) = 0;
    // 2: the address of the stored game object.
    virtual void* const* getGameObjectSlot() const = 0;
    // 3: the first component of the element type named name; null for a null
    // name or a name that is no element type.
    virtual PSSG::PObject* getComponentByName(const char* name) const = 0;
    // 4: the entity's name (null before it has one).
    virtual const char* getEntityName() const = 0;
    // 5: see tviERootKind (a game object wins over the node kinds).
    virtual int32_t getRootKind() const = 0;
    // 6, 7, 8: the owning database, its level and the level's streaming
    // manager (null when absent).
    virtual PSSG::PDatabase* getEntityDatabase() const = 0;
    virtual wgaLevel* getLevel() const = 0;
    virtual wgaStreamingManager* getStreamingManager() const = 0;
    // 9: the entity's box in its root node's frame; false (and a zero box)
    // when it has none.
    virtual bool getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum, tviEBoundingBoxType type) = 0;
    // 10, 11: the root node's local box; reading answers false and a zero
    // box without root node.
    virtual void setRootBounds(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum) = 0;
    virtual bool getRootBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const = 0;
    // 12: without root node the node becomes it (the entity takes its
    // placement); else it becomes a child of the root node. False for a
    // non-node.
    virtual bool attachNode(PSSG::PObject* node) = 0;
    // 13, 14: whether the entity (with its root node and, when not saved,
    // its components) is written with its level.
    virtual void setSaved(bool saved) = 0;
    virtual bool isSaved() const = 0;
    // 15, 16: the root node; setting accepts null or a node (false for any
    // other object). keepPlacement: the node takes the entity's placement,
    // else the entity takes the node's.
    virtual PSSG::PNode* getRootNode() const = 0;
    virtual bool setRootObject(PSSG::PObject* node, bool keepPlacement) = 0;
    // 17: a new root node under the level's transient root.
    virtual void createRootNode() = 0;
    // 18 to 23: the local placement; orientation is Euler angles in degrees.
    virtual void setPosition(const PSSG::PVector4& position) = 0;
    virtual const PSSG::PVector4& getPosition() const = 0;
    virtual void setOrientation(const PSSG::PVector4& degrees) = 0;
    virtual const PSSG::PVector4& getOrientation() const = 0;
    virtual void setScale(const PSSG::PVector4& scale) = 0;
    virtual const PSSG::PVector4& getScale() const = 0;
    // 24, 25: the root node's local matrix (identity without root node);
    // setting decomposes it into position, orientation and scale.
    virtual PSSG::PMatrix4 getLocalMatrix() const = 0;
    virtual void setLocalMatrix(const PSSG::PMatrix4& matrix) = 0;
    // 26, 27, 28: the root node's global matrix as it stands (identity
    // without root node), its translation row, and its recomputation.
    virtual PSSG::PMatrix4 getGlobalMatrix() const = 0;
    virtual PSSG::PVector4 getGlobalPosition() const = 0;
    virtual void updateGlobalMatrix() = 0;
    // 29, 30: false for an object that is not a component (or, removing,
    // not one of this entity's).
    virtual bool addComponent(PSSG::PObject* component) = 0;
    virtual bool removeComponent(PSSG::PObject* component) = 0;
    // 31: the first component of the component kind table's type for kind.
    virtual PSSG::PObject* getComponentByKind(int32_t kind) const = 0;
    // 32, 33: iteration over the components; null at the end and for an
    // object that is not one of them.
    virtual PSSG::PObject* getFirstComponentObject() const = 0;
    virtual PSSG::PObject* getNextComponentObject(const PSSG::PObject* component) const = 0;
    // 34.
    virtual ~tviEntity() = default;
};

} // namespace Tarvel
