// wacPrefabInstantiate.cpp
// What the elements make and unmake: each element's object from its
// effective prototype (scene objects added to the target database under
// their object names, gameplay objects made for the entity or component
// being assembled), the scene placement of nodes as direct children of the
// instance node, entities assembled with their parts, the undoing through
// the level's delete requests, the activation in a running level and the
// boxes of what was made.
#include "engine/world/worldactor/wacPrefabElement.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldactor/wacPrefabTree.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// How far a cubemap's box may lie from +-1 and still count as the unit box.
constexpr float c_unitBoxTolerance = 1.0f / 8388608.0f; // 2^-23

// Compares x, y and z only; the w parts never count. The tolerance is absolute and inclusive: a
// maximum.x off by exactly 2^-23 still passes, while 1.001 makes the box a sized one.
bool isUnitBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    const float bounds[6] = {minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z};
    for (int32_t i = 0; i < 6; ++i)
        if (std::fabs(bounds[i] - (i < 3 ? -1.0f : 1.0f)) > c_unitBoxTolerance)
            return false;
    return true;
}

// Grows minimum..maximum by the corners of box (in a frame) taken through
// matrix.
void growByBox(const PSSG::PVector4& boxMinimum, const PSSG::PVector4& boxMaximum, const PSSG::PMatrix4& matrix,
               PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    // All eight corners are needed, because a rotation in matrix can make any of them the
    // outermost. The box only ever grows, so the caller chooses the start values, as updateBounds
    // does with an inverted box.
    for (uint32_t k = 0; k < 8; ++k)
        PSSG::growBounds(minimum, maximum, matrix.transformPoint(PSSG::boxCorner(boxMinimum, boxMaximum, k)));
}

// Deletes a made scene object: through the level's delete requests when
// there is a level, at once otherwise (an entity lets its root node go
// with it, as the level does).
void deleteSceneObject(PSSG::PObject* object, wgaLevel* level)
{
    // The request and its processing run back to back here, so the deletion is not left waiting
    // for a later pass of the level.
    if (level != nullptr)
    {
        level->requestDeleteObject(object);
        (void)level->processDeleteObject(object, true);
        return;
    }
    // The root node has to be released while the entity still exists, hence before the delete.
    if (object->isTypeOf(&wacEntity::s_element))
        static_cast<wacEntity*>(object)->releaseRootNode(true);
    delete object;
}
} // namespace

// ---- Base part ------------------------------------------------------------------------

const char* wacPrefabElement::gameObjectName() const
{
    // The parent's kind decides how m_object is read: under an entity as its actor, under a
    // component as its game component. Elsewhere there is no name, and null comes back.
    gcoGameInterface* game = wacGame::s_get();
    if (m_parent != nullptr && m_parent->kind() == WAC_PREFAB_ELEMENT_ENTITY)
        return wacGame::getGameActorName(game, m_object);
    if (m_parent != nullptr && m_parent->kind() == WAC_PREFAB_ELEMENT_COMPONENT)
        return wacGame::getGameComponentName(game, m_object);
    return nullptr;
}

// Makes the object and records it in m_object, last of all for a scene object, so that a failure
// leaves nothing for uninstantiateBase to delete. True does not prove that an object exists: an
// element without an effective prototype succeeds with m_object still null, which is why callers
// test the object as well.
bool wacPrefabElement::instantiateBase(InstantiationContext& context, bool transient)
{
    // Refusing a second object keeps the first from being overwritten and lost.
    if (m_object != nullptr || !isUpToDate(true))
        return false;
    if (m_effective == nullptr)
        return true;
    void* made = nullptr;
    if (!m_effective->instantiate(&context, &made) || made == nullptr)
        return false;
    // made is an untyped pointer, so this test on the prototype's type is what permits the cast to
    // PObject below.
    if (s_derivesFrom(m_effective, PSSG::PObject::c_reflectedTypeId))
    {
        m_objectKind = WAC_PREFAB_OBJECT_SCENEOBJECT;
        auto* object = static_cast<PSSG::PObject*>(made);
        PSSG::PDatabase* database = context.m_database;
        if (database == nullptr)
        {
            delete object;
            return false;
        }
        // An unnamed element borrows its ancestor's object name, made unique in the database.
        if (m_objectName.isEmpty() && m_ancestor != nullptr)
        {
            PSSG::PDatabaseUniqueNameHelper unique(database, m_ancestor->getObjectName());
            setObjectName(unique.getText(), false);
        }
        // A name can be taken already, for instance when the same prefab is placed twice. The
        // element takes the new unique name too, so element and object stay in step.
        if (database->link(getObjectName()) != nullptr)
        {
            PSSG::PDatabaseUniqueNameHelper unique(database, getObjectName());
            setObjectName(unique.getText(), false);
        }
        // The name is set first, since the object enters the database under it. If naming fails,
        // addObject is not called; after either failure the object still belongs to this method
        // and is deleted here.
        if (object->setNameBeforeAdd(getObjectName()) != PSSG::PE_RESULT_NO_ERROR ||
            database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
        {
            delete object;
            return false;
        }
        object->setIsTransient(transient);
        m_object = object;
        return true;
    }
    m_objectKind = WAC_PREFAB_OBJECT_GAMEOBJECT;
    if (m_parent == nullptr ||
        (m_parent->kind() != WAC_PREFAB_ELEMENT_ENTITY && m_parent->kind() != WAC_PREFAB_ELEMENT_COMPONENT))
    {
        // No entity or component carries it (and would destroy it): it goes
        // back to its class's factory at once.
        const CommonCore::tvReflectedClassType* type = s_classOf(m_effective);
        if (type != nullptr && type->getFactory() != nullptr)
            type->getFactory()->destroy(made);
        return false;
    }
    // m_object comes before the name, because gameObjectName reads it.
    m_object = made;
    setObjectName(gameObjectName(), false);
    wacGame::announceGameObject(wacGame::s_get(), made);
    return true;
}

bool wacPrefabElement::instantiate(InstantiationContext& context, bool transient)
{
    return instantiateBase(context, transient);
}

// Deletes scene objects only. A gameplay object is left to the entity or component that carries
// it. Clearing m_object lets instantiateBase run again later, and makes a second call here do
// nothing.
bool wacPrefabElement::uninstantiateBase(wgaLevel* level)
{
    if (m_objectKind == WAC_PREFAB_OBJECT_SCENEOBJECT && m_object != nullptr)
    {
        deleteSceneObject(static_cast<PSSG::PObject*>(m_object), level);
        m_object = nullptr;
    }
    return true;
}

bool wacPrefabElement::uninstantiate(wgaLevel* level) { return uninstantiateBase(level); }

// An element without an extent of its own leaves the box as it is.
void wacPrefabElement::accumulateBounds(const PSSG::PMatrix4&, PSSG::PVector4&, PSSG::PVector4&) {}

// Fails when nothing was made or when the level's activation fails. A database without a level, a
// level that is not running and an object that needs no activation all count as success.
bool wacPrefabElement::activateInLevel(PSSG::PDatabase* database)
{
    if (m_object == nullptr)
        return false;
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database);
    if (level == nullptr || !level->isActive())
        return true;
    PSSG::PObject* object = getSceneObject();
    if (object != nullptr && object->isEditorActivated())
        return level->editorActivateObject(object);
    return true;
}

// ---- Node ----------------------------------------------------------------------------

bool wacPrefabNode::instantiate(InstantiationContext& context, bool transient)
{
    if (!instantiateBase(context, transient))
        return false;
    PSSG::PObject* object = getSceneObject();
    // No prototype, or an object that is not a node: there is nothing to place, which is no
    // failure.
    if (object == nullptr || !object->isTypeOf(&PSSG::PNode::s_element))
        return true;
    auto* node = static_cast<PSSG::PNode*>(object);
    wacPrefabLevelInstance* owner = nullptr;
    // The search starts at this element and climbs until a node or instance element has an owner
    // node. Entity and component elements are stepped over, since they are no wacPrefabNode and
    // the cast would be wrong for them. The root of the tree supplies the level instance itself.
    for (const wacPrefabElement* up = this; up != nullptr && owner == nullptr; up = up->getParent())
        if (up->kind() == WAC_PREFAB_ELEMENT_NODE || up->kind() == WAC_PREFAB_ELEMENT_INSTANCE)
            owner = static_cast<const wacPrefabNode*>(up)->m_ownerNode;
    // A cubemap keeps a unit box: its size goes into its placement instead.
    if (s_derivesFrom(m_effective, dnoCubemap::c_reflectedTypeId) &&
        !isUnitBox(node->getBoundsMin(), node->getBoundsMax()))
    {
        const PSSG::PVector4& minimum = node->getBoundsMin();
        const PSSG::PVector4& maximum = node->getBoundsMax();
        // Half of each side is the factor that takes the unit box to the old size: x from -3 to 3
        // gives 6 / 2 = 3. It is computed before setBounds replaces the box it is read from.
        const float scale[3] = {(maximum.x - minimum.x) / 2.0f, (maximum.y - minimum.y) / 2.0f,
                                (maximum.z - minimum.z) / 2.0f};
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            // With row vectors, scaling a whole row applies the factor before the rest of the
            // placement, so along the cubemap's own axes. With the factor 3, a corner at x = 1
            // lands where x = 3 landed before.
            PSSG::PVector4& row = m_placementMatrix.m_rows[axis];
            row.x *= scale[axis];
            row.y *= scale[axis];
            row.z *= scale[axis];
            row.w *= scale[axis];
        }
        node->setBounds(PSSG::PVector4{-1, -1, -1, -1}, PSSG::PVector4{1, 1, 1, 1});
    }
    node->setLocalMatrix(m_placementMatrix);
    if (owner != nullptr)
        (void)owner->addChild(node);
    return true;
}

void wacPrefabNode::accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    PSSG::PObject* object = getSceneObject();
    if (object == nullptr || !object->isTypeOf(&PSSG::PNode::s_element))
        return;
    auto* node = static_cast<PSSG::PNode*>(object);
    // The global matrix is brought up to date first, or the box would be measured at an earlier
    // placement.
    node->updateGlobalMatrix();
    // The corner goes through the node's global matrix, then through matrix, which updateBounds
    // passes as the inverse of the instance's. With plain shifts, an instance at x = 100 and a
    // node at 103 with a box of +-1 give 102..104 in the world and 2..4 in the instance's frame.
    growByBox(node->getBoundsMin(), node->getBoundsMax(), PSSG::PMatrix4::compose(matrix, node->getGlobalMatrix()),
              minimum, maximum);
}

// ---- Instance ------------------------------------------------------------------------

bool wacPrefabInstance::instantiate(InstantiationContext& context, bool transient)
{
    bool result = wacPrefabNode::instantiate(context, transient);
    // A failed child does not stop the loop. The call stands left of && result so that it runs
    // even after an earlier failure; the caller then undoes the whole tree.
    for (uint32_t i = 0; i < m_children.size(); ++i)
    {
        wacPrefabElement* child = m_children[i];
        result = child->instantiate(context, transient) && result;
        // activateInLevel fails without an object, so a child that rightly made nothing is passed
        // over instead of failing the instance.
        if (child->getObject() != nullptr)
            result = child->activateInLevel(context.m_database) && result;
    }
    return result;
}

bool wacPrefabInstance::uninstantiate(wgaLevel* level)
{
    bool result = true;
    // Every child is uninstantiated even when one before it failed, and the instance's own object
    // goes last.
    for (uint32_t i = 0; i < m_children.size(); ++i)
        result = m_children[i]->uninstantiate(level) && result;
    return uninstantiateBase(level) && result;
}

void wacPrefabInstance::accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    // Only the children are measured; an object of the instance element itself adds nothing to the
    // box.
    for (uint32_t i = 0; i < m_children.size(); ++i)
        m_children[i]->accumulateBounds(matrix, minimum, maximum);
}

// ---- Entity ------------------------------------------------------------------------------

bool wacPrefabEntity::instantiate(InstantiationContext& context, bool transient)
{
    // Assembles in a fixed order: entity, root node, actor, components, then the loaded call, the
    // activation of the root node and the switching on of the actor. Later steps rely on the parts
    // attached by the earlier ones.
    if (!instantiateBase(context, transient))
        return false;
    PSSG::PObject* object = getSceneObject();
    // Unlike a plain node, an entity element must really make an entity, so a missing prototype is
    // a failure here.
    if (object == nullptr || !object->isTypeOf(&wacEntity::s_element))
        return false;
    auto* entity = static_cast<wacEntity*>(object);
    bool result = true;
    if (m_rootNode != nullptr)
    {
        result = m_rootNode->instantiate(context, transient);
        PSSG::PObject* node = m_rootNode->getSceneObject();
        if (node != nullptr && node->isTypeOf(&PSSG::PNode::s_element))
            (void)entity->setRootNode(static_cast<PSSG::PNode*>(node), false);
    }
    // The actor and the components find the entity they belong to through the context. It is set
    // only while they are made and cleared afterwards, so that the next element does not see a
    // stale owner.
    context.m_ownerEntity = static_cast<tviEntity*>(entity);
    if (m_gameActor != nullptr)
        result = m_gameActor->instantiate(context, transient) && result;
    for (uint32_t i = 0; i < m_components.size(); ++i)
    {
        result = m_components[i]->instantiate(context, transient) && result;
        PSSG::PObject* component = m_components[i]->getSceneObject();
        // Only a component that was really made is attached; a failed one already shows in result.
        if (component != nullptr && component->isTypeOf(&wacComponent::s_element))
            (void)entity->addComponent(component);
    }
    context.m_ownerEntity = nullptr;
    // The entity and its root node become transient whatever the caller passed for transient.
    entity->setIsTransient(true);
    if (PSSG::PNode* node = entity->getRootNode())
        node->setIsTransient(true);
    gcoGameInterface* game = wacGame::s_get();
    // The loaded call waits until the components are attached, so the actor is told about a fully
    // assembled entity.
    if (m_gameActor != nullptr && game != nullptr && m_gameActor->getObject() != nullptr)
        wacGame::gameObjectLoaded(game, m_gameActor->getObject());
    if (m_rootNode != nullptr)
        result = m_rootNode->activateInLevel(context.m_database) && result;
    if (m_gameActor != nullptr)
        wacGame::setGameObjectActive(game, m_gameActor->getObject(), true);
    return result;
}

bool wacPrefabEntity::uninstantiate(wgaLevel* level)
{
    // The actor is switched off while it still exists, before the entity is deleted, and only in a
    // running level.
    if (m_gameActor != nullptr && m_gameActor->getObject() != nullptr && level != nullptr && level->isActive())
        wacGame::setGameObjectActive(wacGame::s_get(), m_gameActor->getObject(), false);
    // The parts get no uninstantiate call of their own: the one deletion issued is that of the
    // entity, and clearObjects follows it.
    const bool result = uninstantiateBase(level);
    clearObjects();
    return result;
}

void wacPrefabEntity::accumulateBounds(const PSSG::PMatrix4& matrix, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    PSSG::PObject* object = getSceneObject();
    if (object == nullptr || !object->isTypeOf(&wacEntity::s_element))
        return;
    tviEntity* entity = static_cast<wacEntity*>(object);
    entity->updateGlobalMatrix();
    // The result of getBoundingBox is ignored. If it writes nothing, these zeros make the entity
    // count as a single point at its own origin.
    PSSG::PVector4 boxMinimum{0, 0, 0, 0};
    PSSG::PVector4 boxMaximum{0, 0, 0, 0};
    (void)entity->getBoundingBox(boxMinimum, boxMaximum, TVI_BOUNDING_BOX_FOR_DRAWING);
    // Row vectors: a corner goes through the entity's global matrix, then
    // through matrix.
    growByBox(boxMinimum, boxMaximum, PSSG::PMatrix4::compose(matrix, entity->getGlobalMatrix()), minimum, maximum);
}

// ---- Component --------------------------------------------------------------------------

bool wacPrefabComponent::instantiate(InstantiationContext& context, bool)
{
    // The component belongs to its transient entity: it is not transient
    // itself.
    if (!instantiateBase(context, false))
        return false;
    PSSG::PObject* object = getSceneObject();
    if (object == nullptr || !object->isTypeOf(&wacComponent::s_element))
        return false;
    // A component without a gameplay part is complete at this point.
    if (m_gameComponent == nullptr)
        return true;
    // Only a wacGameComponent can own a gameplay object; for another component the owner stays
    // null. The cast goes down to wacGameComponent and then up to tviComponent, so that the
    // pointer is adjusted to that base.
    context.m_ownerComponent = object->isTypeOf(&wacGameComponent::s_element)
                                   ? static_cast<tviComponent*>(static_cast<wacGameComponent*>(object))
                                   : nullptr;
    // The result is kept so that the owner is cleared on failure as well.
    const bool result = m_gameComponent->instantiate(context, true);
    context.m_ownerComponent = nullptr;
    return result;
}

bool wacPrefabComponent::uninstantiate(wgaLevel* level)
{
    const bool result = uninstantiateBase(level);
    clearObjects();
    return result;
}

} // namespace Tarvel
