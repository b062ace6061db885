// wacPrefabTestSupport.h
// What the prefab suites share: a level built empty with every service and
// the element pools, the reflection registry with a small gameplay library
// (a game actor class and a game component class whose factories bind the
// new object to the entity or component being assembled), an environment whose file system
// is the level's data folder, and a prefab "rock" made by our own code from
// level objects: a node, a graphic model, and an entity with a root node, a
// game actor and a game component.
#pragma once

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldactor/wacPrefabTree.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace PrefabTest
{
using namespace Tarvel;

constexpr uint32_t c_actorType = 0x60000101u;
constexpr uint32_t c_gameComponentType = 0x60000102u;

// The gameplay library's objects: one int each, bound to their engine
// object by their factory.
struct GameObject
{
    virtual ~GameObject() = default;
    virtual const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const;
    int32_t m_health = 10;
    void* m_engine = nullptr;
    bool m_isComponent = false;
    bool m_active = false;
};
struct GameComponent final : GameObject
{
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
};
inline const CommonCore::tvReflectedTypeInfoOf<GameObject> s_actorInfo(c_actorType);
inline const CommonCore::tvReflectedTypeInfoOf<GameComponent> s_componentInfo(c_gameComponentType);
inline const CommonCore::tvReflectedTypeInfo* GameObject::reflectedTypeInfo() const { return &s_actorInfo; }
inline const CommonCore::tvReflectedTypeInfo* GameComponent::reflectedTypeInfo() const { return &s_componentInfo; }

// Makes the game actor of the entity being built (bound to it) or the game
// component of the component being built.
class GameFactory final : public CommonCore::tvReflectedFactory
{
public:
    explicit GameFactory(bool component) : m_component(component) {}
    void* create(const CommonCore::tvReflectedClassType&, void* context) const override
    {
        const auto* factoryContext = static_cast<const CommonCore::tvFactoryContext*>(context);
        if (factoryContext == nullptr)
            return nullptr;
        GameObject* object = m_component ? new GameComponent() : new GameObject();
        object->m_isComponent = m_component;
        if (m_component)
        {
            auto* owner = static_cast<tviComponent*>(factoryContext->m_ownerComponent);
            object->m_engine = owner;
            void* slot = object;
            if (owner != nullptr)
                owner->setGameComponent(&slot);
        }
        else
        {
            auto* owner = static_cast<tviEntity*>(factoryContext->m_ownerEntity);
            object->m_engine = owner;
            void* slot = object;
            if (owner != nullptr)
                owner->setGameObject(&slot);
        }
        return object;
    }
    void destroy(void* instance) const override { delete static_cast<GameObject*>(instance); }

private:
    bool m_component;
};
inline const GameFactory s_actorFactory(false);
inline const GameFactory s_componentFactory(true);

class GameTypes final : public wcoGameTypeSource
{
public:
// The fields' offsets: offsetof is only conditionally supported for classes
// with virtual functions, but single inheritance lays them out statically.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    void registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder) override
    {
        const CommonCore::tvReflectedTypeDescription intType{wcoHashInt, "int"};
        builder.beginClass(c_actorType, "GameActor", 0, &s_actorFactory, &s_actorInfo)
            .addField("health", uint32_t(offsetof(GameObject, m_health)), intType);
        builder.beginClass(c_gameComponentType, "GameComponent", c_actorType, &s_componentFactory, &s_componentInfo);
    }
#pragma GCC diagnostic pop
};

// The game interface the prefabs and the ownership queries talk to.
class PrefabGame final : public AppTest::RecordingGame
{
public:
    void* createGameObject(const char*, tviEntity*) override { return nullptr; }
    void destroyGameObject(void* gameObject) override
    {
        m_calls.push_back("destroy");
        delete static_cast<GameObject*>(gameObject);
    }
    void destroyGameComponent(void* gameComponent) override
    {
        m_calls.push_back("destroyComponent");
        delete static_cast<GameObject*>(gameComponent);
    }
    bool onGameObjectCreated(void*) override
    {
        m_calls.push_back("created");
        return true;
    }
    void onGameObjectLoaded(void*) override { m_calls.push_back("loaded"); }
    uint32_t getGameObjectReflectedTypeId(void* object) override
    {
        return static_cast<GameObject*>(object)->m_isComponent ? c_gameComponentType : c_actorType;
    }
    void setGameObjectActive(void* object, bool active) override
    {
        static_cast<GameObject*>(object)->m_active = active;
        m_calls.push_back(active ? "activate" : "deactivate");
    }
    bool isGameActor(void* object) override { return !static_cast<GameObject*>(object)->m_isComponent; }
    bool isGameComponent(void* object) override { return static_cast<GameObject*>(object)->m_isComponent; }
    const char* getGameActorName(void* object) override
    {
        return static_cast<GameObject*>(object)->m_isComponent ? nullptr : "actor";
    }
    const char* getGameComponentName(void* object) override
    {
        return static_cast<GameObject*>(object)->m_isComponent ? "gameComponent" : nullptr;
    }
    void getGameActorEngineObject(void*& handle, void* object) override
    {
        handle = nullptr;
        if (auto* entity = static_cast<tviEntity*>(static_cast<GameObject*>(object)->m_engine))
            entity->getHandle(handle);
    }
    void getGameComponentEngineObject(void*& handle, void* object) override
    {
        handle = nullptr;
        if (auto* component = static_cast<tviComponent*>(static_cast<GameObject*>(object)->m_engine))
            component->getHandle(handle);
    }
};

// Whose files are the level's data folder.
class FolderEnvironment final : public amaEnvironment
{
public:
    explicit FolderEnvironment(uioFileSystemInterface* fileSystem)
    {
        m_fileSystems[0] = fileSystem;
        s_instance = this;
    }
};

class PrefabFixture : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        wcoReflectionManager::s_setGameTypeSource(&m_types);
        wcoReflectionManager* reflection = wcoReflectionManager::s_create();
        ASSERT_NE(nullptr, reflection);
        reflection->initialise();
        m_game = new PrefabGame();
        m_environment = new FolderEnvironment(m_folder.fileSystem());
        m_levelId = wgaTest::buildEmptyLevel("prefabs.kle");
        ASSERT_NE(0u, m_levelId);
        // Held for the test: the scene root is there while the level's
        // database is writable.
        m_lock = new wgaLevelLock(m_levelId);
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_database = m_level->getDatabase();
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_scratchId = PSSG::PLinkResolver::createDatabase("scratch.pssg", nullptr, &result);
        ASSERT_NE(0u, m_scratchId);
        PSSG::PDatabaseWriteLock lock(m_scratchId, false);
        m_scratch = lock.getDatabase();
        m_scratch->markLoaded();
    }
    void TearDown() override
    {
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        delete m_lock;
        m_lock = nullptr;
        wgaTest::destroyLevelManager();
        (void)PSSG::PLinkResolver::unload(m_scratchId);
        for (uint32_t id : m_prefabs)
            (void)PSSG::PLinkResolver::unload(id);
        delete m_environment;
        LevelFixture::TearDown();
        delete m_game;
        if (wcoReflectionManager* reflection = wcoReflectionManager::s_instance)
            reflection->shutdown();
        wcoReflectionManager::s_destroy();
        wcoReflectionManager::s_setGameTypeSource(nullptr);
    }

    template <typename T>
    T* add(PSSG::PDatabase* database, const PSSG::PElement* type, const char* name)
    {
        T* object = static_cast<T*>(database->createAndAddObject(type, name));
        EXPECT_NE(nullptr, object) << name;
        return object;
    }

    // The prefab "<name>.kpf" in the level's data folder, built from level
    // objects: a node "pebble" at (1, 2, 3), a graphic model "model" and an
    // entity "crate" with its root node "crateRoot" at (10, 0, 0), its game
    // actor and a game component. Its database id.
    uint32_t makeRockPrefab(const char* name = "rock")
    {
        const uint32_t id = wacPrefabAsset::s_createFile(name, "level");
        EXPECT_NE(0u, id);
        m_prefabs.push_back(id);
        wacPrefabAsset* asset = wacPrefabAsset::s_getAsset(name);
        EXPECT_NE(nullptr, asset);
        if (asset == nullptr)
            return 0;
        // The objects of another prefab than "rock" carry its name first.
        const std::string prefix = std::strcmp(name, "rock") == 0 ? "" : std::string(name) + "_";
        auto named = [&prefix](const char* object) { return prefix + object; };
        auto* pebble = add<PSSG::PNode>(m_scratch, &PSSG::PNode::s_element, named("pebble").c_str());
        pebble->setLocalMatrix(PSSG::PMatrix4::translation(1, 2, 3));
        pebble->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        auto* model = add<dnoGraphicModel>(m_scratch, &dnoGraphicModel::s_element, named("model").c_str());
        auto* crate = add<wacEntity>(m_scratch, &wacEntity::s_element, named("crate").c_str());
        auto* root = add<PSSG::PNode>(m_scratch, &PSSG::PNode::s_element, named("crateRoot").c_str());
        root->setLocalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
        (void)crate->setRootNode(root, false);
        auto* actor = new GameObject();
        actor->m_health = 42;
        actor->m_engine = static_cast<tviEntity*>(crate);
        crate->attachGameObject(actor);
        auto* component =
            add<wacGameComponent>(m_scratch, &wacGameComponent::s_element, named("crateComponent").c_str());
        component->setSaved(true);
        auto* carried = new GameComponent();
        carried->m_isComponent = true;
        carried->m_engine = static_cast<tviComponent*>(component);
        void* slot = carried;
        component->setGameComponent(&slot);
        (void)crate->addComponent(component);
        for (PSSG::PObject* object : {static_cast<PSSG::PObject*>(pebble), static_cast<PSSG::PObject*>(model),
                                      static_cast<PSSG::PObject*>(crate)})
            EXPECT_NE(nullptr, asset->addObject(object)) << object->getName();
        EXPECT_TRUE(asset->compile(false));
        return id;
    }

    // A new instance of the prefab under the level's scene root.
    wacPrefabLevelInstance* place(const char* prefab, const char* name = nullptr)
    {
        wacPrefabAsset* asset = wacPrefabAsset::s_getAsset(prefab);
        EXPECT_NE(nullptr, asset);
        wacPrefabLevelInstance* instance =
            wacPrefabLevelInstance::s_create(m_database, m_level->getSceneRoot(), asset, name);
        EXPECT_NE(nullptr, instance);
        if (instance != nullptr)
        {
            EXPECT_TRUE(instance->compile(false));
        }
        return instance;
    }

    // The element of tree whose object name (or id, or its ancestor's
    // object name) is name.
    static wacPrefabElement* element(const wacPrefabTree& tree, const char* name)
    {
        for (uint32_t i = 0; i < tree.getElementCount(); ++i)
        {
            wacPrefabElement* candidate = tree.getRegisteredElement(i);
            const wacPrefabElement* ancestor = candidate->getAncestor();
            if (std::strcmp(candidate->getObjectName(), name) == 0 || std::strcmp(candidate->getId(), name) == 0 ||
                (ancestor != nullptr && std::strcmp(ancestor->getObjectName(), name) == 0))
                return candidate;
        }
        return nullptr;
    }

    GameTypes m_types;
    PrefabGame* m_game = nullptr;
    FolderEnvironment* m_environment = nullptr;
    uint32_t m_levelId = 0;
    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
    PSSG::PDatabase* m_database = nullptr;
    uint32_t m_scratchId = 0;
    PSSG::PDatabase* m_scratch = nullptr;
    std::vector<uint32_t> m_prefabs;
};
} // namespace PrefabTest
