// phActorComponentRigidBody.h
// The entity component that gives a scene object a rigid body (component
// kind 6, element "RIGIDBODY"). What stands here is what the prefabs rely
// on: the reflected type "phActorComponentRigidBody" with the component's
// navigation-blocking fields, the kind of shape its actor description
// gives, and the editor's shape description, which follows that kind only
// when it is refreshed (a prefab refreshes it before it captures the
// component). The actor description's values, the physics actor and its
// rebuilds come with the physics scene. Main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvTag.h"
#include "engine/world/worldactor/wacComponent.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace Tarvel
{
// The shape of a physics actor, numbered as the gameplay library numbers
// it.
enum tviEPhysicShapeType : int32_t
{
    TVI_PHYSIC_SHAPE_NONE = 0,
    TVI_PHYSIC_SHAPE_SPHERE = 1,
    TVI_PHYSIC_SHAPE_BOX = 2,
    TVI_PHYSIC_SHAPE_CAPSULE = 3,
    TVI_PHYSIC_SHAPE_MESH = 4,
    TVI_PHYSIC_SHAPE_HEIGHTFIELD = 5,
};

class TV_EXPORT phActorComponentRigidBody : public wacComponent
{
public:
    // The component kind the gameplay library finds it by.
    static constexpr int32_t c_kind = 6;

    phActorComponentRigidBody(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The reflected type "phActorComponentRigidBody" (parent "wacComponent").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("phActorComponentRigidBody");
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }

    // ---- Shape ----------------------------------------------------------------------
    // The shape of the actor the component describes: none until it is given
    // one.
    tviEPhysicShapeType getShapeType() const { return m_shapeType; }
    // Describes an actor of that shape (none: no actor). The editor's shape
    // description stays as it was until it is refreshed.
    void setShapeType(tviEPhysicShapeType type) { m_shapeType = type; }
    // The shape the editor's shape description shows; none while there is
    // no description.
    tviEPhysicShapeType getShapeDescriptionType() const { return m_shapeDescription; }
    // Drops the shape description and makes the one of the actor's shape
    // (none for an actor without shape).
    void refreshShapeDescription() { m_shapeDescription = m_shapeType; }

    // ---- Navigation blocking ---------------------------------------------------------
    // Whether the body asks the navigation mesh for a dynamic blocking zone,
    // drawn with the zone pencil of that name (empty: none chosen).
    bool isBlockingDynamic() const { return m_blockingDynamic; }
    void setBlockingDynamic(bool blocking) { m_blockingDynamic = blocking; }
    const CommonCore::tvTag& getBlockingDynamicZonePencil() const { return m_blockingDynamicZonePencil; }
    void setBlockingDynamicZonePencil(const char* pencil) { m_blockingDynamicZonePencil = pencil; }

    // Element "RIGIDBODY" (parent "COMPONENT"): "Actor" (a link), "actorType",
    // "groundMaterial", "blockingDynamic" and "blockingDynamicZonePencil",
    // declared for the files.
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // The reflected type with its fields "blockingDynamic" (bool) and
    // "blockingDynamicZonePencil" (tvTag); after the component base's.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);

private:
    friend struct phActorComponentRigidBodyReflection;

    tviEPhysicShapeType m_shapeType = TVI_PHYSIC_SHAPE_NONE;
    tviEPhysicShapeType m_shapeDescription = TVI_PHYSIC_SHAPE_NONE;
    bool m_blockingDynamic = false;
    CommonCore::tvTag m_blockingDynamicZonePencil;
};

} // namespace Tarvel
