#include "engine/world/worldcore/wcoReflectionManager.h"

#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"

#include <gtest/gtest.h>

using namespace CommonCore;
using namespace Tarvel;

namespace
{
constexpr uint32_t c_gameActorHash = 0x60000001;

struct GameActor
{
    virtual ~GameActor() = default;
    virtual const tvReflectedTypeInfo* reflectedTypeInfo() const;
};
const tvReflectedTypeInfoOf<GameActor> s_actorInfo(c_gameActorHash);
const tvReflectedTypeInfo* GameActor::reflectedTypeInfo() const { return &s_actorInfo; }

// A gameplay library whose second class collides with an engine type.
struct FakeGame final : wcoGameTypeSource
{
    void registerReflectedTypes(tvReflectedTypeBuilder& builder) override
    {
        builder.beginClass(c_gameActorHash, "GameActor", 0, nullptr, &s_actorInfo);
        builder.beginClass(wcoHashString, "NotAString", 0, nullptr, nullptr);
    }
};

// A type-information object naming a fundamental type.
struct StringInfo final : tvReflectedTypeInfo
{
    StringInfo() : tvReflectedTypeInfo(wcoHashString) {}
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
    EXPECT_EQ(manager->getRegistry().size(), 39u);
    GameActor actor;
    EXPECT_EQ(manager->getObjectClass(actor), nullptr);
    manager->shutdown();
    wcoReflectionManager::s_destroy();
    EXPECT_EQ(wcoReflectionManager::s_instance, nullptr);

    FakeGame game;
    wcoReflectionManager::s_setGameTypeSource(&game);
    manager = wcoReflectionManager::s_create();
    manager->initialise();
    EXPECT_EQ(manager->getRegistry().size(), 40u);
    EXPECT_STREQ(manager->getClassName(actor.reflectedTypeInfo()), "GameActor");
    // The colliding class was dropped; the engine's type stays.
    EXPECT_STREQ(findType(manager->getRegistry(), wcoHashString)->getName(), "tvString");
    StringInfo stringInfo;
    EXPECT_EQ(manager->getClass(&stringInfo), nullptr);
    EXPECT_EQ(manager->getClass(nullptr), nullptr);
    manager->shutdown();
    wcoReflectionManager::s_destroy();
    wcoReflectionManager::s_setGameTypeSource(nullptr);
}
