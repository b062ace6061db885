/*
 * Takes the reflection manager through its whole life twice: once with the engine's types alone
 * and once with a game's type source attached. The first pass looks classes up by object and by
 * hash, then checks their bases and fields. The second pass shows what a game source adds to the
 * registry and what becomes of a class whose hash is already taken. The manager is a singleton, so
 * each pass creates, initialises, shuts down and destroys it in that order.
 */
#include "engine/world/worldcore/wcoReflectionManager.h"

#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/physic/phActorComponentRigidBody.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <gtest/gtest.h>

using namespace CommonCore;
using namespace Tarvel;

namespace
{
constexpr uint32_t c_gameActorHash = 0x60000001;

struct GameActor
{
    virtual ~GameActor() = default;
    // Only declared here, because the body returns the address of s_actorInfo, which is defined
    // after the class.
    virtual const tvReflectedTypeInfo* reflectedTypeInfo() const;
};
const tvReflectedTypeInfoOf<GameActor> s_actorInfo(c_gameActorHash);
const tvReflectedTypeInfo* GameActor::reflectedTypeInfo() const { return &s_actorInfo; }

// A gameplay library whose second class collides with an engine type.
struct FakeGame final : wcoGameTypeSource
{
    void registerReflectedTypes(tvReflectedTypeBuilder& builder) override
    {
        // A hash of its own, so this class raises the registry from 52 types to 53.
        builder.beginClass(c_gameActorHash, "GameActor", 0, nullptr, &s_actorInfo);
        // Reuses the hash of the engine's string type under another name. The registration is
        // expected to change neither the count nor the name "tvString".
        builder.beginClass(wcoHashString, "NotAString", 0, nullptr, nullptr);
    }
};

// A type-information object naming a fundamental type.
struct StringInfo final : tvReflectedTypeInfo
{
    StringInfo() : tvReflectedTypeInfo(wcoHashString) {}
    // Ignores the object and answers with itself, so a class lookup always ends at wcoHashString.
    const tvReflectedTypeInfo* typeInfo(const void*) const override { return this; }
};
} // namespace

TEST(wcoReflectionManager, BuildsOnceWithAndWithoutAGame)
{
    wcoReflectionManager::s_destroy(); // without a manager: nothing
    EXPECT_EQ(wcoReflectionManager::s_instance, nullptr);

    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(manager, nullptr);
    manager->initialise();
    // The core and scene-graph types, and the engine's reflected classes.
    EXPECT_EQ(manager->getRegistry().size(), 52u);
    // A graphic model is a scene object of its own reflected type.
    PSSG::PDatabase database("models", nullptr);
    dnoGraphicModel model(&database, "model");
    const tvReflectedClassType* modelClass = manager->getObjectClass(model);
    ASSERT_NE(modelClass, nullptr);
    EXPECT_STREQ(modelClass->getName(), "dnoGraphicModel");
    EXPECT_TRUE(modelClass->derivesFrom(dnoSceneObject::c_reflectedTypeId));
    // Every scene-graph class derives from "PObject"; the prefab filters
    // test the display nodes by these types.
    const struct
    {
        uint32_t m_id;
        const char* m_name;
        uint32_t m_parent;
    } classes[] = {
        {PSSG::PNode::c_reflectedTypeId, "PNode", PSSG::PObject::c_reflectedTypeId},
        {dnoCubemap::c_reflectedTypeId, "dnoCubemap", PSSG::PNode::c_reflectedTypeId},
        {dnoLightProbeVolume::c_reflectedTypeId, "dnoLightProbeVolume", PSSG::PNode::c_reflectedTypeId},
        {dnoParticleSystem::c_reflectedTypeId, "dnoParticleSystem", dnoSceneObject::c_reflectedTypeId},
        {wacEntity::c_reflectedTypeId, "wacEntity", PSSG::PObject::c_reflectedTypeId},
        {wacGameComponent::c_reflectedTypeId, "wacGameComponent", wacComponent::c_reflectedTypeId},
        {phActorComponentRigidBody::c_reflectedTypeId, "phActorComponentRigidBody", wacComponent::c_reflectedTypeId},
        {PSSG::PLightNode::c_reflectedTypeId, "PLightNode", PSSG::PNode::c_reflectedTypeId},
        {dnoLight::c_reflectedTypeId, "dnoLight", PSSG::PLightNode::c_reflectedTypeId},
    };
    for (const auto& expected : classes)
    {
        const tvReflectedType* type = findType(manager->getRegistry(), expected.m_id);
        // Stops the test on a missing class, since the checks after it go through the pointer.
        ASSERT_TRUE(type != nullptr && type->asClass() != nullptr) << expected.m_name;
        EXPECT_STREQ(expected.m_name, type->getName());
        EXPECT_TRUE(type->asClass()->derivesFrom(expected.m_parent)) << expected.m_name;
        // Also holds where the listed parent is not PObject, so derivesFrom has to follow the
        // whole chain: dnoLight gets there through PLightNode and PNode.
        EXPECT_TRUE(type->asClass()->derivesFrom(PSSG::PObject::c_reflectedTypeId)) << expected.m_name;
    }
    // The node's fields that a prototype sees.
    const tvReflectedClassType* node = findType(manager->getRegistry(), PSSG::PNode::c_reflectedTypeId)->asClass();
    for (const char* field : {"nodeMask", "isEnabled", "matrix", "boundsMin", "boundsMax"})
        EXPECT_NE(nullptr, node->findField(field, false)) << field;
    EXPECT_EQ(nullptr, node->findField("globalMatrix", false));
    GameActor actor;
    // No game source is set in this pass, so the registry holds no class for the actor. The second
    // pass finds the name for this same object.
    EXPECT_EQ(manager->getObjectClass(actor), nullptr);
    manager->shutdown();
    wcoReflectionManager::s_destroy();
    EXPECT_EQ(wcoReflectionManager::s_instance, nullptr);

    FakeGame game;
    wcoReflectionManager::s_setGameTypeSource(&game);
    manager = wcoReflectionManager::s_create();
    manager->initialise();
    // The 52 engine types plus GameActor; the colliding class adds nothing.
    EXPECT_EQ(manager->getRegistry().size(), 53u);
    EXPECT_STREQ(manager->getClassName(actor.reflectedTypeInfo()), "GameActor");
    // The colliding class was dropped; the engine's type stays.
    EXPECT_STREQ(findType(manager->getRegistry(), wcoHashString)->getName(), "tvString");
    StringInfo stringInfo;
    // The hash is registered, but as a fundamental type and not as a class, so the class lookup
    // gives null.
    EXPECT_EQ(manager->getClass(&stringInfo), nullptr);
    EXPECT_EQ(manager->getClass(nullptr), nullptr);
    manager->shutdown();
    wcoReflectionManager::s_destroy();
    // The source is a local of this test, so the pointer is cleared before the object goes out of
    // scope.
    wcoReflectionManager::s_setGameTypeSource(nullptr);
}
