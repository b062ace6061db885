// wacEntityGameTest.cpp
// Entities and game components against the recording gameplay library: the
// order of the game interface's operations when an entity with a game
// object and a game component is saved, loaded, linked, cloned, released
// and destroyed, the answers without the gameplay library, and the boxes
// that depend on the game object.
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "game/gamecore/gcoGameInterface.h"
#include "platform/win32/plLibrary.h"
#include "plugins/RecordingGame.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
using Object = RecordingGameLog::Object;

class wacEntityGameTest : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        StreamingFixture::SetUp();
        m_manager = wgaGameManagerPC::s_create();
        Platform::plSetLibraryFolder(OMBRAL_TEST_PLUGIN_FOLDER);
        m_manager->changeDLLConfiguration(1, 1); // the recording library
        m_manager->setEngineInterface(&m_engine);
        m_manager->loadGameServerDLL();
        m_game = m_manager->getGameInterface();
        m_log = static_cast<RecordingGameLog*>(m_manager->getGameData());
        ASSERT_NE(nullptr, m_game);
        ASSERT_NE(nullptr, m_log);
    }
    void TearDown() override
    {
        // The level's entities go while the game is there to hear it.
        StreamingFixture::TearDown();
        wgaGameManagerPC::s_destroy();
        Platform::plSetLibraryFolder(nullptr);
    }

    // The slots the engine called since the last call (or the start).
    std::vector<int32_t> calls()
    {
        std::vector<int32_t> slots(m_log->m_objectCalls, m_log->m_objectCalls + m_log->m_objectCallCount);
        m_log->m_objectCallCount = 0;
        return slots;
    }

    std::string saveText(PSSG::PDatabase* database, bool binary = false)
    {
        PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(database, &out, binary, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }
    static PSSG::PResult loadText(PSSG::PDatabase& copy, const std::string& text)
    {
        PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
        return PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false);
    }
    // text read into a database of the link resolver (links resolved):
    // the database, or null with result set.
    static PSSG::PDatabase* loadLinked(const char* name, const std::string& text, PSSG::PResult& result)
    {
        PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
        uint32_t id = 0;
        result = PSSG::PLinkResolver::createAndLoadDatabase(&id, name, &in);
        // The links are worked off here rather than on loading threads.
        while (PSSG::PLinkResolver::processNextLinkRequest(false) != 1)
        {
        }
        return result == PSSG::PE_RESULT_NO_ERROR ? PSSG::PLinkResolver::findDatabase(id) : nullptr;
    }

    // A saved entity "hero" with a root node, a game object of className and
    // a saved game component "gauge".
    wacEntity* addHero(const char* className)
    {
        auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "heroRoot", sceneRoot());
        auto* hero = add<wacEntity>(&wacEntity::s_element, "hero");
        hero->setRootNode(node, false);
        hero->setSaved(true);
        EXPECT_NE(nullptr, m_game->createGameObject(className, hero));
        auto* gauge = add<wacGameComponent>(&wacGameComponent::s_element, "gauge");
        gauge->setSaved(true);
        EXPECT_NE(nullptr, m_game->createGameComponent("Gauge", gauge));
        void* made = &m_log->m_objects[m_log->m_objectCount - 1];
        gauge->setGameComponent(&made);
        EXPECT_TRUE(hero->addComponent(gauge));
        return hero;
    }

    wgaGameManagerPC* m_manager = nullptr;
    appTarvelInterface m_engine{nullptr};
    gcoGameInterface* m_game = nullptr;
    RecordingGameLog* m_log = nullptr;
};

TEST_F(wacEntityGameTest, AnActorIsSavedLoadedLinkedClonedAndDestroyedInTheGamesOrder)
{
    wacEntity* hero = addHero("Hero");
    EXPECT_EQ(&m_log->m_objects[0], hero->getGameObject()) << "the game object bound itself";
    calls();
    m_log->m_dataToWrite = 42;
    const std::string text = saveText(m_database);
    EXPECT_EQ((std::vector<int32_t>{29, 54, 82, 88}), calls());
    ASSERT_NE(std::string::npos, text.find("GAMEACTOR")) << text;

    // Loading: the game object is made and reads its data, the component's
    // likewise, then the game object hears it is assembled; linking follows.
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    PSSG::PDatabase* copy = loadLinked("copy.pgz", text, result);
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ((std::vector<int32_t>{50, 54, 80, 88, 57, 58, 86}), calls());
    auto* loaded = static_cast<wacEntity*>(copy->link("hero"));
    ASSERT_NE(nullptr, loaded);
    auto* object = static_cast<Object*>(loaded->getGameObject());
    ASSERT_NE(nullptr, object);
    EXPECT_STREQ("Hero", object->m_className);
    EXPECT_EQ(42, object->m_data);
    EXPECT_TRUE(loaded->isFullyLinked());
    EXPECT_FALSE(loaded->isObjectBeingLoaded());
    ASSERT_NE(nullptr, loaded->getRootNode());
    EXPECT_STREQ("heroRoot", loaded->getRootNode()->getName());
    auto* gauge = static_cast<wacGameComponent*>(loaded->getComponentByKind(1));
    ASSERT_NE(nullptr, gauge);
    EXPECT_STREQ("Gauge", gauge->getGameClassName());
    EXPECT_EQ(42, static_cast<Object*>(gauge->getGameComponent())->m_data);
    EXPECT_TRUE(gauge->isOfGameClass("Gauge"));
    // The gameplay library finds it by its class through the engine.
    appObjectInterface objects;
    EXPECT_EQ(static_cast<tviComponent*>(gauge), objects.getGameComponentOfClass(loaded, "Gauge"));
    EXPECT_EQ(nullptr, objects.getGameComponentOfClass(loaded, "Gauges"));
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkResolver::unload(copy->getID()));
    calls();

    // Cloning: the clone's game object is made, bound (tviEntity 1), then
    // told it is assembled; the clone is linked at once.
    auto* clone = static_cast<wacEntity*>(hero->clone(nullptr, nullptr));
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ((std::vector<int32_t>{51, 81, 57, 58, 86}), calls());
    auto* cloned = static_cast<Object*>(clone->getGameObject());
    ASSERT_NE(nullptr, cloned);
    EXPECT_NE(hero->getGameObject(), cloned);
    EXPECT_TRUE(cloned->m_boundWhenLoaded);
    EXPECT_EQ(static_cast<tviEntity*>(clone), cloned->m_engineObject);

    // Releasing, then destroying: the component hears that it left, then
    // goes with its game component.
    delete clone;
    EXPECT_EQ((std::vector<int32_t>{56, 55, 86, 90}), calls());
    EXPECT_TRUE(cloned->m_destroyed);
}

// The binary form carries the game object's and the game component's data
// as the text form does.
TEST_F(wacEntityGameTest, TheBinaryFormKeepsTheGameData)
{
    addHero("PlayMob");
    m_log->m_dataToWrite = 7;
    const std::string bytes = saveText(m_database, true);
    calls();
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    PSSG::PDatabase* copy = loadLinked("binary.pgz", bytes, result);
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ((std::vector<int32_t>{50, 54, 80, 88, 57, 58, 86}), calls());
    auto* loaded = static_cast<wacEntity*>(copy->link("hero"));
    ASSERT_NE(nullptr, loaded);
    ASSERT_NE(nullptr, loaded->getGameObject());
    EXPECT_EQ(7, static_cast<Object*>(loaded->getGameObject())->m_data);
    auto* gauge = static_cast<wacGameComponent*>(loaded->getComponentByKind(1));
    ASSERT_NE(nullptr, gauge);
    EXPECT_EQ(7, static_cast<Object*>(gauge->getGameComponent())->m_data);
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkResolver::unload(copy->getID()));
}

TEST_F(wacEntityGameTest, WithoutTheGameplayLibraryGameObjectsAreRefused)
{
    wacEntity* hero = addHero("Hero");
    const std::string text = saveText(m_database);
    m_manager->unloadGameServerDLL();
    ASSERT_EQ(nullptr, m_manager->getGameInterface());

    // A game object cannot be saved or read without the library (the
    // database's save reports a failed object as its own failure).
    {
        PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_NE(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
    }
    // A clone stops once it has its root node: no game object, no
    // components, and no failure. A game component alone cannot be cloned.
    {
        PSSG::PResult cloned = PSSG::PE_RESULT_UNKNOWN_ERROR;
        auto* copy = static_cast<wacEntity*>(hero->clone(nullptr, &cloned));
        ASSERT_NE(nullptr, copy) << cloned;
        EXPECT_EQ(nullptr, copy->getGameObject());
        EXPECT_EQ(0u, copy->getComponentCount());
        EXPECT_NE(nullptr, copy->getRootNode());
        delete copy;
        cloned = PSSG::PE_RESULT_NO_ERROR;
        EXPECT_EQ(nullptr, hero->getFirstComponent()->clone(nullptr, &cloned));
        EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, cloned);
    }
    PSSG::PDatabase copy("copy", nullptr);
    EXPECT_EQ(PSSG::PE_RESULT_DLL_NOT_LOADED, loadText(copy, text));
    EXPECT_EQ(nullptr, wacEntity::getGameObjectTypeName(hero));
    PSSG::PVector4 minimum, maximum;
    hero->getRootNode()->setBounds({0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_FALSE(hero->getBoundingBox(minimum, maximum, TVI_BOUNDING_BOX_ALWAYS));

    // A game component without its game part carries nothing and is not
    // ready; its notifications reach nobody.
    std::string bare = text;
    const size_t start = bare.find("<GAMECOMPONENTDLL");
    const size_t end = bare.find("</GAMECOMPONENTDLL>");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << text;
    bare.erase(start, end + std::string("</GAMECOMPONENTDLL>").size() - start);
    const size_t actor = bare.find("<GAMEACTOR");
    const size_t actorEnd = bare.find("</GAMEACTOR>");
    ASSERT_TRUE(actor != std::string::npos && actorEnd != std::string::npos);
    bare.erase(actor, actorEnd + std::string("</GAMEACTOR>").size() - actor);
    PSSG::PDatabase plain("plain", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(plain, bare));
    auto* gauge = static_cast<wacGameComponent*>(plain.link("gauge"));
    ASSERT_NE(nullptr, gauge);
    EXPECT_EQ(nullptr, gauge->getGameComponent());
    EXPECT_FALSE(gauge->initializeResources());

    // An "ACTOR" without its "RootNode" is corrupt.
    std::string rootless = bare;
    const size_t attribute = rootless.find("RootNode=\"");
    ASSERT_NE(std::string::npos, attribute) << bare;
    rootless.replace(attribute, std::string("RootNode").size(), "RootNade");
    PSSG::PDatabase broken("broken", nullptr);
    EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, loadText(broken, rootless));
}

// The characters "Hero" and "PlayMob" report the body part of their box,
// exactly those names; an empty root box asks the game object.
TEST_F(wacEntityGameTest, BoxesOfGameObjects)
{
    struct Case
    {
        const char* className;
        PSSG::PVector4 minimum;
        PSSG::PVector4 maximum;
    };
    const Case cases[] = {
        {"Hero", {-0.4f, -0.4f, 0, 0}, {0.4f, 0.4f, 1.7f, 0}},
        {"PlayMob", {-0.4f, -0.4f, 0, 0}, {0.4f, 0.4f, 1.7f, 0}},
        {"Heroes", {-1, -1, 0, 0}, {1, 1, 2, 0}},
    };
    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "boxRoot", sceneRoot());
    for (const Case& c : cases)
    {
        auto* entity = add<wacEntity>(&wacEntity::s_element, c.className);
        entity->setRootNode(node);
        entity->setRootBounds({-1, -1, 0, 0}, {1, 1, 2, 0});
        ASSERT_NE(nullptr, m_game->createGameObject(c.className, entity));
        PSSG::PVector4 minimum, maximum;
        EXPECT_TRUE(entity->getBoundingBox(minimum, maximum, TVI_BOUNDING_BOX_ALWAYS));
        EXPECT_FLOAT_EQ(c.minimum.x, minimum.x) << c.className;
        EXPECT_FLOAT_EQ(c.minimum.z, minimum.z) << c.className;
        EXPECT_FLOAT_EQ(c.maximum.y, maximum.y) << c.className;
        EXPECT_FLOAT_EQ(c.maximum.z, maximum.z) << c.className;
        EXPECT_EQ(TVI_ROOT_KIND_GAME_OBJECT, entity->getRootKind());
    }
    // An empty root box: the game object fills it, whatever it holds.
    auto* entity = static_cast<wacEntity*>(m_database->link("Heroes"));
    entity->setRootBounds({0, 0, 0, 0}, {0, 0, 0, 0});
    calls();
    PSSG::PVector4 minimum, maximum;
    EXPECT_TRUE(entity->getBoundingBox(minimum, maximum, TVI_BOUNDING_BOX_ALWAYS));
    EXPECT_EQ((std::vector<int32_t>{29, 105}), calls()) << "the class is asked first";
    // The selection: the game object draws its own.
    entity->drawSelection();
    EXPECT_EQ((std::vector<int32_t>{95}), calls());
}

} // namespace
