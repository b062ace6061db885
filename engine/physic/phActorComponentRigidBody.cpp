// phActorComponentRigidBody.cpp
#include "engine/physic/phActorComponentRigidBody.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include <cstddef>

namespace Tarvel
{
namespace
{
// Describes the rigid-body component twice: as a scene-graph element with its file attributes, and
// as a reflected type whose fields are found by byte offset. The element, the type record and the
// factory are static objects, which the two registration functions hand to the element registry
// and to the type builder. The virtual getters return the addresses of the same element and type
// record, so an instance and the registrations agree on what it is.
int32_t s_actorIndex = 0;
int32_t s_actorTypeIndex = 0;
int32_t s_groundMaterialIndex = 0;
int32_t s_blockingDynamicIndex = 0;
int32_t s_blockingDynamicZonePencilIndex = 0;
// Five names are declared for the files, but only the two blocking ones are also reflected further
// down. "blockingDynamic" is an integer here and a bool in the reflected type.
PSSG::PAttributeDefinition s_attributes[] = {
    {"Actor", &s_actorIndex, PSSG::PE_ATTRIBUTE_KIND_LINK},
    {"actorType", &s_actorTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"groundMaterial", &s_groundMaterialIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"blockingDynamic", &s_blockingDynamicIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"blockingDynamicZonePencil", &s_blockingDynamicZonePencilIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Linked into the chain of class records while the library loads.
const CommonCore::tvReflectedTypeInfoOf<phActorComponentRigidBody>
    s_typeInfo(phActorComponentRigidBody::c_reflectedTypeId);
const wcoSceneGraphFactoryOf<phActorComponentRigidBody> s_factory;
} // namespace

// The attribute count is derived from the array's size, five entries at present, so adding an
// attribute to the array needs no second edit here.
PSSG::PElement phActorComponentRigidBody::s_element("RIGIDBODY", &PSSG::PObject::s_create<phActorComponentRigidBody>,
                                                    &wacComponent::s_element, s_attributes,
                                                    int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

const PSSG::PElement* phActorComponentRigidBody::getElement() const { return &s_element; }

bool phActorComponentRigidBody::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const CommonCore::tvReflectedTypeInfo* phActorComponentRigidBody::reflectedTypeInfo() const { return &s_typeInfo; }

void phActorComponentRigidBody::s_registerElementType() { PSSG::PElement::s_register(s_element); }

// The fields' offsets in the component: offsetof is only conditionally
// supported for classes with virtual functions, but every compiler the
// engine builds with lays these out statically, which is all it needs.
struct phActorComponentRigidBodyReflection
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The offsets are taken in a friend struct because both members are private. Moving a member
    // updates its offset at the next build.
    static constexpr uint32_t c_blockingDynamic =
        static_cast<uint32_t>(offsetof(phActorComponentRigidBody, m_blockingDynamic));
    static constexpr uint32_t c_blockingDynamicZonePencil =
        static_cast<uint32_t>(offsetof(phActorComponentRigidBody, m_blockingDynamicZonePencil));
#pragma GCC diagnostic pop
};

void phActorComponentRigidBody::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    // Each field pairs an offset with a type hash, and the compiler cannot check that they match.
    // A member whose type changes needs a new hash here as well.
    builder
        .beginClass(c_reflectedTypeId, "phActorComponentRigidBody", wacComponent::c_reflectedTypeId, &s_factory,
                    &s_typeInfo)
        .addField("blockingDynamic", phActorComponentRigidBodyReflection::c_blockingDynamic,
                  CommonCore::tvReflectedTypeDescription{wcoHashBool, "bool"})
        .addField("blockingDynamicZonePencil", phActorComponentRigidBodyReflection::c_blockingDynamicZonePencil,
                  CommonCore::tvReflectedTypeDescription{wcoHashTag, "tvTag"});
}

} // namespace Tarvel
