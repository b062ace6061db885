// wgaAnimationLoaderTest.cpp
// The animation loader over real databases: its list of set databases (and
// the database hook that fills it), the association of streamed entries
// with the animations of loaded databases, the gameplay library's
// questions, the detaching of controllers, the file lists and the reload of
// a set file.
#include "engine/world/worldgame/wgaAnimationLoader.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/appli/amaDatabaseCallbacks.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include "tests/engine/display/displayanim/danAnimationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace Tarvel;

namespace
{
// The files a loader operation registers, in order.
class RecordingHandler : public CommonCore::tvResourceHandler
{
public:
    void registerResource(CommonCore::tvFileNameRef name) override
    {
        m_names.push_back(name.c_str() != nullptr ? name.c_str() : "<null>");
    }
    std::vector<std::string> m_names;
};

class wgaAnimationLoaderTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        wgaAnimationLoader::s_create();
        ASSERT_NE(nullptr, wgaAnimationLoader::s_instance);
    }
    void TearDown() override
    {
        wgaAnimationLoader::s_destroy();
        LevelFixture::TearDown();
    }

    wgaAnimationLoader& loader() { return *wgaAnimationLoader::s_instance; }

    static PSSG::PDatabase* makeDatabase(const char* name) { return PSSGResolverTest::makeDatabase(name); }
    template <typename T>
    static T* make(PSSG::PDatabase* database, const char* name)
    {
        return PSSGResolverTest::makeObject<T>(database, name);
    }

    static PSSG::PAnimationBase* entryAnimation(const PSSG::PAnimationSet* set, uint32_t index)
    {
        return set->getEntry(index)->m_animation;
    }

    // "chars.kas" with two sets, each with the streamed entry "walk" of
    // "anim_walk.pgz", listed with the loader.
    void makeCharacterSets()
    {
        m_chars = makeDatabase("chars.kas");
        m_first = make<PSSG::PAnimationSet>(m_chars, "first");
        m_second = make<PSSG::PAnimationSet>(m_chars, "second");
        for (PSSG::PAnimationSet* set : {m_first, m_second})
            danAnimTest::addStreamedEntry(set, "anim_walk.pgz", "walk");
        // m_first is the set the database lists first.
        PSSG::PDatabaseListableIterator walk(m_chars, &PSSG::PAnimationSet::s_element);
        if (walk.next() != m_first)
            std::swap(m_first, m_second);
        loader().addAnimSetDatabase(m_chars);
    }

    PSSG::PDatabase* m_chars = nullptr;
    PSSG::PAnimationSet* m_first = nullptr;
    PSSG::PAnimationSet* m_second = nullptr;
};

TEST_F(wgaAnimationLoaderTest, ListsEachSetDatabaseOnceWithItsFirstSet)
{
    makeCharacterSets();
    PSSG::PDatabase* plain = makeDatabase("plain.pgz");
    loader().addAnimSetDatabase(plain); // no set: not listed
    loader().addAnimSetDatabase(nullptr);

    CommonCore::tvVector<wgaAnimSet> sets = loader().getAnimSets();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(m_chars->getID(), sets[0].m_databaseId);
    EXPECT_EQ(m_first, sets[0].m_animSet);
    EXPECT_STREQ("chars", sets[0].m_name.c_str());

    // By name without extension and by database name, both case-sensitive.
    EXPECT_EQ(m_first, loader().findAnimSetByName("chars"));
    EXPECT_EQ(nullptr, loader().findAnimSetByName("Chars"));
    EXPECT_EQ(nullptr, loader().findAnimSetByName("chars.kas"));
    EXPECT_EQ(m_first, loader().findAnimSetByDatabaseName("chars.kas"));
    EXPECT_EQ(nullptr, loader().findAnimSetByDatabaseName("chars"));

    // A database listed twice loses only its first entry.
    loader().addAnimSetDatabase(m_chars);
    loader().removeAnimSetDatabase(m_chars);
    EXPECT_EQ(1u, loader().getAnimSets().size());
    loader().removeAnimSetDatabase(plain);
    EXPECT_EQ(1u, loader().getAnimSets().size());
    loader().removeAnimSetDatabase(m_chars);
    EXPECT_EQ(0u, loader().getAnimSets().size());

    // The application's load hook lists a set database; its unload hook is
    // the loader's removal.
    EXPECT_EQ(AMA_DATABASE_OWNER_ANIMATION_SETS, amaDatabaseCallbacks::s_onDatabaseLoaded(m_chars));
    EXPECT_EQ(m_first, loader().findAnimSetByName("chars"));
}

TEST_F(wgaAnimationLoaderTest, StreamedEntriesFollowTheLoadedAnimationDatabases)
{
    makeCharacterSets();
    // Not loaded yet: nothing to associate.
    loader().associateStreamedAnimations("anim_walk.pgz");
    loader().associateStreamedAnimations(nullptr);
    EXPECT_EQ(nullptr, entryAnimation(m_first, 0));

    PSSG::PDatabase* walkDatabase = makeDatabase("anim_walk.pgz");
    PSSG::PAnimation* walk = make<PSSG::PAnimation>(walkDatabase, "walk");
    // Every set of a listed database is visited, not only the listed one.
    loader().associateStreamedAnimations("anim_walk.pgz");
    EXPECT_EQ(walk, entryAnimation(m_first, 0));
    EXPECT_EQ(walk, entryAnimation(m_second, 0));

    // An entry that holds an animation keeps it.
    PSSG::PDatabase* other = makeDatabase("anim_other.pgz");
    PSSG::PAnimation* otherWalk = make<PSSG::PAnimation>(other, "walk");
    loader().associateStreamedAnimations("anim_other.pgz");
    EXPECT_EQ(walk, entryAnimation(m_first, 0));

    // The refresh (on a worker) fills emptied entries again from the
    // database their link names, not from any database with that animation.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_first->setEntryDatabase(0, nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_second->setEntryDatabase(0, nullptr));
    loader().updateStreamAssociations();
    EXPECT_EQ(walk, entryAnimation(m_first, 0));
    EXPECT_EQ(walk, entryAnimation(m_second, 0));
    (void)otherWalk;

    // Once the animation database is gone the refresh empties the entries.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkResolver::unload(walkDatabase->getID()));
    loader().updateStreamAssociations();
    EXPECT_EQ(nullptr, entryAnimation(m_first, 0));
    EXPECT_EQ(nullptr, entryAnimation(m_second, 0));
}

TEST_F(wgaAnimationLoaderTest, AnswersTheGameplayLibrarysQuestions)
{
    makeCharacterSets();
    const uint32_t hello = danAnimTest::addStreamedEntry(m_first, "dlg_hello_anim.pgz", "hello");
    const uint32_t hashFirst = danAnimTest::addStreamedEntry(m_first, "", "run");
    PSSG::PAnimation* idle = make<PSSG::PAnimation>(m_chars, "idle");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_first->addAnimation(idle, "idle", PSSG::PStreamableAnimation::c_linked));
    ASSERT_STREQ("dlg_hello_anim.pgz#hello", m_first->getEntry(hello)->m_name);
    ASSERT_STREQ("#run", m_first->getEntry(hashFirst)->m_name);

    EXPECT_STREQ("anim_walk.pgz#walk", loader().getAnimationResource("chars.kas", "walk"));
    const struct
    {
        const char* database;
        const char* name;
    } missing[] = {{"chars.kas", "jump"}, {"other.kas", "walk"}, {nullptr, "walk"}, {"chars.kas", ""}};
    for (const auto& c : missing)
        EXPECT_EQ(nullptr, loader().getAnimationResource(c.database, c.name)) << c.name;

    // A dialog file names its entry between "dlg_" and ".pgz".
    EXPECT_STREQ("hello", loader().getDialogAnimationName("chars.kas", "dlg_hello.pgz"));
    for (const char* dialog : std::initializer_list<const char*>{"dlg_nope.pgz", "dlg_.pgz", "dlg", "", nullptr})
        EXPECT_EQ(nullptr, loader().getDialogAnimationName("chars.kas", dialog)) << (dialog ? dialog : "null");
    EXPECT_EQ(nullptr, loader().getDialogAnimationName("other.kas", "dlg_hello.pgz"));

    // A streamed entry registers its file; a '#' first registers the whole
    // text; an entry of the set's own database registers nothing.
    const struct
    {
        const char* set;
        const char* animation;
        bool found;
        std::vector<std::string> registered;
    } cases[] = {
        {"chars", "walk", true, {"anim_walk.pgz"}},
        {"chars", "hello", true, {"dlg_hello_anim.pgz"}},
        {"chars", "run", true, {"#run"}},
        {"chars", "idle", true, {}},
        {"chars", "jump", false, {}},
        {"chars.kas", "walk", false, {}},
        {"", "walk", false, {}},
    };
    for (const auto& c : cases)
    {
        RecordingHandler handler;
        EXPECT_EQ(c.found, loader().registerStreamedAnimation(handler, c.set, c.animation)) << c.animation;
        EXPECT_EQ(c.registered, handler.m_names) << c.animation;
    }
}

TEST_F(wgaAnimationLoaderTest, DetachingPutsStreamedControllersOnTheDefault)
{
    makeCharacterSets();
    PSSG::PDatabase* walkDatabase = makeDatabase("anim_walk.pgz");
    PSSG::PAnimation* walk = make<PSSG::PAnimation>(walkDatabase, "walk");
    PSSG::PAnimation* idle = make<PSSG::PAnimation>(m_chars, "idle");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_first->addAnimation(idle, "idle", PSSG::PStreamableAnimation::c_linked));
    loader().associateStreamedAnimations("anim_walk.pgz");
    ASSERT_EQ(walk, entryAnimation(m_first, 0));

    auto controller = [&](const char* name, PSSG::PAnimation* animation)
    {
        auto* made = make<PSSG::PAnimationController>(m_chars, name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  made->setAnimationSet(m_first, PSSG::PLinkHandlerLinkResolver::s_singleton));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, made->setAnimation(animation));
        return made;
    };
    PSSG::PAnimationController* walking = controller("walking", walk);
    PSSG::PAnimationController* idling = controller("idling", idle);

    loader().detachStreamedControllers(nullptr);
    loader().detachStreamedControllers(m_chars);
    EXPECT_EQ(m_first->getDefaultAnimation(), walking->getAnimation());
    EXPECT_EQ(idle, idling->getAnimation()) << "an entry of the set's own database stays";

    // Detaching the animations finds the database of the streamed entry.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, walking->setAnimation(walk));
    loader().detachStreamedAnimations(nullptr);
    loader().detachStreamedAnimations(m_chars);
    EXPECT_EQ(m_first->getDefaultAnimation(), walking->getAnimation());
    EXPECT_EQ(idle, idling->getAnimation());
}

TEST_F(wgaAnimationLoaderTest, ListsAndRegistersItsFiles)
{
    for (const char* file : {"hero.kas", "wolf.kas", "hero_lipsync.kan", "dlg_hello.pgz", "hero.pgz"})
        writeFile(file, "not a database");

    // In the path resolver's order.
    RecordingHandler sets;
    loader().registerAnimSetFiles(sets);
    const char* listed[4] = {};
    uint32_t count = 4;
    uprPathResolver::listFiles(".kas", listed, &count);
    ASSERT_EQ(2u, count);
    EXPECT_EQ((std::vector<std::string>{listed[0], listed[1]}), sets.m_names);
    std::sort(sets.m_names.begin(), sets.m_names.end());
    EXPECT_EQ((std::vector<std::string>{"hero.kas", "wolf.kas"}), sets.m_names);
    RecordingHandler lipsync;
    loader().registerLipsyncFiles(lipsync);
    EXPECT_EQ(std::vector<std::string>{"hero_lipsync.kan"}, lipsync.m_names);

    CommonCore::tvVector<CommonCore::tvString> found;
    wgaAnimationLoader::s_findAnimSets("wo", found);
    ASSERT_EQ(1u, found.size());
    EXPECT_STREQ("wolf.kas", found[0].c_str());
    wgaAnimationLoader::s_findAnimLipsync("hero", found);
    ASSERT_EQ(1u, found.size());
    EXPECT_STREQ("hero_lipsync.kan", found[0].c_str());
    wgaAnimationLoader::s_findDialogs(found);
    ASSERT_EQ(1u, found.size());
    EXPECT_STREQ("dlg_hello.pgz", found[0].c_str());
    // None found: the output stays as it was.
    wgaAnimationLoader::s_findAnimSets("zebra", found);
    ASSERT_EQ(1u, found.size());
    EXPECT_STREQ("dlg_hello.pgz", found[0].c_str());

    // The game loads nothing on an editor refresh.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    wgaAnimationLoader::s_refreshResources();
    EXPECT_EQ(0u, loader().getAnimSetEditorContextId());
    EXPECT_EQ(0u, loader().getAnimEditorContextId());
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("hero.kas"));
}

// In the editor the first pass loads every set file into its context; the
// second finds them loaded and makes no context.
TEST_F(wgaAnimationLoaderTest, EditorRefreshLoadsTheSetFilesOnce)
{
    if (urmResourceManager::s_utilityResourceManager.getLoader() == nullptr)
        GTEST_SKIP() << "no resource loader";
    PSSG::PDatabase source("source.kas", nullptr);
    make<PSSG::PAnimationSet>(&source, "hero");
    const std::vector<char> bytes = PSSGResolverTest::saveDatabase(&source, false);
    writeFile("hero.kas", std::string(bytes.begin(), bytes.end()));

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    wgaAnimationLoader::s_refreshResources();
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    EXPECT_NE(0u, loader().getAnimSetEditorContextId());
    EXPECT_EQ(0u, loader().getAnimEditorContextId());
    EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName("hero.kas"));
    // The loader's end unloads its context.
    wgaAnimationLoader::s_destroy();
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("hero.kas"));
}

TEST_F(wgaAnimationLoaderTest, ReloadReplacesTheSetDatabaseOrKeepsTheOld)
{
    // The files: "chars.kas" with a set and "props.kas" without one.
    {
        PSSG::PDatabase source("source.kas", nullptr);
        make<PSSG::PAnimationSet>(&source, "reloaded");
        const std::vector<char> bytes = PSSGResolverTest::saveDatabase(&source, false);
        writeFile("chars.kas", std::string(bytes.begin(), bytes.end()));
        PSSG::PDatabase empty("empty.kas", nullptr);
        make<PSSG::PAnimation>(&empty, "lonely");
        const std::vector<char> none = PSSGResolverTest::saveDatabase(&empty, false);
        writeFile("props.kas", std::string(none.begin(), none.end()));
    }

    makeCharacterSets();
    const uint32_t oldId = m_chars->getID();
    wgaAnimationLoader::s_refreshAnimSet("chars.kas");
    const CommonCore::tvVector<wgaAnimSet> sets = loader().getAnimSets();
    ASSERT_EQ(1u, sets.size());
    const uint32_t newId = PSSG::PLinkResolver::findDatabaseIdByName("chars.kas");
    ASSERT_NE(0u, newId);
    EXPECT_NE(oldId, newId);
    EXPECT_EQ(newId, sets[0].m_databaseId);
    ASSERT_NE(nullptr, sets[0].m_animSet);
    EXPECT_STREQ("reloaded", sets[0].m_animSet->getName());
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(oldId)) << "the old database is unloaded";

    // A gzip'ed file is inflated on the way in.
    {
        PSSG::PDatabase source("source.kas", nullptr);
        make<PSSG::PAnimationSet>(&source, "compressed");
        const std::vector<char> bytes = PSSGResolverTest::saveDatabase(&source, false);
        auto* out = new PSSG::PMemoryStream(0, PSSG::PSTREAM_OUTPUT);
        PSSG::PDeflateStream deflater(out);
        ASSERT_TRUE(deflater.write(bytes.data(), bytes.size()));
        ASSERT_TRUE(deflater.close());
        writeFile("chars.kas", std::string(static_cast<const char*>(out->getBuffer()), size_t(out->getSize())));
    }
    loader().reloadAnimSet("chars.kas");
    ASSERT_NE(nullptr, loader().findAnimSetByName("chars"));
    EXPECT_STREQ("compressed", loader().findAnimSetByName("chars")->getName());
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(newId));

    // A file without a set: the new load goes, the old stays as "oldDatabase".
    PSSG::PDatabase* props = makeDatabase("props.kas");
    PSSG::PAnimationSet* propsSet = make<PSSG::PAnimationSet>(props, "props");
    loader().addAnimSetDatabase(props);
    const uint32_t propsId = props->getID();
    loader().reloadAnimSet("props.kas");
    EXPECT_EQ(propsId, PSSG::PLinkResolver::findDatabaseIdByName("oldDatabase"));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("props.kas"));
    EXPECT_EQ(propsSet, loader().findAnimSetByName("props"));

    // Unknown databases and missing files change nothing.
    loader().reloadAnimSet("nothing.kas");
    PSSG::PDatabase* loose = makeDatabase("loose.kas");
    make<PSSG::PAnimationSet>(loose, "loose");
    loader().reloadAnimSet("loose.kas");
    EXPECT_EQ(loose->getID(), PSSG::PLinkResolver::findDatabaseIdByName("loose.kas"));
}
} // namespace
