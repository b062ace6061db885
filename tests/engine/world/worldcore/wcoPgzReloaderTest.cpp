/*
 * Feeds file-change notices to wcoPgzReloader and compares the calls it makes with an expected
 * sequence. The fake target, models, terrain and sound manager append to one shared log, so order
 * is checked across all of them. A test registers the loaded databases, fills m_next with the
 * content of the coming copy, and then calls onFileChanged. The reloader looks up the loaded
 * database, locates the file, loads a copy under a free name, moves content across under the
 * locks, resolves links and then updates the levels. The last test covers the real reading step
 * and the default lookup instead.
 */
#include "engine/world/worldcore/wcoPgzReloader.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/uprTestFolder.h"
#include "engine/display/displaynodes/model/dnoGraphicModelResources.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/sound/smaSoundManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;
using PSSG::PDatabase;
using PSSG::PObject;

namespace
{
// Every call the reload makes, in order, as "operation argument" texts.
std::vector<std::string> g_log;

// A null database still gives a text, so an unexpected null shows up as a log mismatch instead of
// a crash.
std::string nameOf(PDatabase* database) { return database != nullptr ? database->getName() : "(null)"; }

struct TestModel : dnoGraphicModelResources
{
    TestModel(const char* name, const char* mesh, uint32_t flags) : m_name(name), m_mesh(mesh), m_flags(flags) {}
    const char* getBaseMesh() const override { return m_mesh; }
    uint32_t getStateFlags() const override { return m_flags; }
    void rebuild() override { g_log.push_back("rebuild " + m_name); }
    std::string m_name;
    // The pointer is kept, not the text, so the argument must outlive the model; the tests pass
    // literals. Null stands for a model without a base mesh.
    const char* m_mesh;
    uint32_t m_flags;
};

struct TestTerrain : dnoTerrain
{
    TestTerrain() : dnoTerrain(nullptr, "terrain") {}
    void reloadTreeType(const char* fileName) override { g_log.push_back(std::string("terrainFile ") + fileName); }
    void onMaterialFileChanged() override { g_log.push_back("terrainShaders"); }
};

struct TestSound : smaSoundManager
{
    // Gives the same answer for whichever database is asked about; a test clears m_hasAudio to
    // take the path without sound.
    bool hasReloadableAudio(PDatabase*) override { return m_hasAudio; }
    void reloadAudio(PDatabase* loaded, PDatabase* reloaded) override
    {
        g_log.push_back("reloadAudio " + nameOf(loaded) + " " + nameOf(reloaded));
    }
    void finishReload() override { g_log.push_back("finishAudio"); }
    bool m_hasAudio = true;
};

// Databases by name; the content of a reloaded copy (texture, shader groups,
// root node) is what the test puts in m_next before the reload.
struct Content
{
    // The record owns its objects, and the target hands out plain pointers to them, so they stay
    // valid until clear() or the target's end.
    std::unique_ptr<PObject> texture;
    std::vector<std::unique_ptr<PObject>> groups;
    // Runs parallel to groups: sortValues[i] belongs to groups[i]. A group past the end of this
    // list counts as 0.0.
    std::vector<float> sortValues;
    bool rootNode = false;
};

struct TestTarget : wcoPgzReloadTarget
{
    ~TestTarget() override { clear(); }
    // Called by the destructor and, in the render tests, earlier by TearDown. Emptying the map
    // after the deletes makes the second call harmless.
    void clear()
    {
        for (auto& entry : m_databases)
            delete entry.second;
        m_databases.clear();
        m_content.clear();
    }

    PDatabase* add(const std::string& name, Content content = {})
    {
        PDatabase* database = new PDatabase(name.c_str(), nullptr);
        m_databases[name] = database;
        m_content[database] = std::move(content);
        return database;
    }

    PDatabase* findDatabase(const char* name) override
    {
        // An exact, case-sensitive match on the full registered name: "data/tex.pgz" and "tex.pgz"
        // are two different databases here.
        auto found = m_databases.find(name);
        return found != m_databases.end() ? found->second : nullptr;
    }
    PDatabase* loadDatabase(const char* fileName, const char* databaseName) override
    {
        // Logged before the failure check, so a failed load still leaves its entry.
        g_log.push_back(std::string("load ") + fileName + " as " + databaseName);
        if (m_failLoad)
            return nullptr;
        // The copy stays registered after the reload, which is why the next reload of the same
        // file needs another name. The move leaves m_next without texture and groups, so a test
        // must fill them again before each reload; rootNode is a plain bool and keeps its value.
        return add(databaseName, std::move(m_next));
    }
    bool getFileLocation(const CommonCore::tvFileName& fileName, CommonCore::tvString& location) override
    {
        // Three modes: ask the real path resolver, report the file as unknown when m_location is
        // null, or answer with the fixed folder. Just the last one leaves a "locate" entry.
        if (m_askResolver)
            return wcoPgzReloadTarget::getFileLocation(fileName, location);
        if (m_location == nullptr)
            return false;
        g_log.push_back(std::string("locate ") + fileName.c_str());
        location = m_location;
        return true;
    }
    void prepareDatabase(PDatabase* database) override { g_log.push_back("prepare " + nameOf(database)); }
    bool hasRootNode(PDatabase* database) override { return m_content[database].rootNode; }
    void replaceDatabase(const char* fileName, PDatabase* database) override
    {
        g_log.push_back(std::string("replace ") + fileName + " " + nameOf(database));
    }
    void resolveDatabaseLinks(PDatabase* database) override { g_log.push_back("resolveLinks " + nameOf(database)); }
    void lockRenderContext() override { g_log.push_back("renderLock"); }
    void unlockRenderContext() override { g_log.push_back("renderUnlock"); }
    bool writeLock(PDatabase* database) override
    {
        // A refused lock is not logged, so each "writeLock" entry stands for a lock really taken
        // and must have its "writeUnlock".
        if (m_refuseLock == nameOf(database))
            return false;
        g_log.push_back("writeLock " + nameOf(database));
        return true;
    }
    void releaseWriteLock(PDatabase* database) override { g_log.push_back("writeUnlock " + nameOf(database)); }
    PObject* getFirstTexture(PDatabase* database) override { return m_content[database].texture.get(); }
    void carryTexture(PObject* loaded, PObject* reloaded) override
    {
        g_log.push_back(std::string("carryTexture ") + loaded->getName() + " " + reloaded->getName());
    }
    void getShaderGroups(PDatabase* database, CommonCore::tvVector<PObject*>& groups) override
    {
        // The order matters: the reloader pairs loaded and reloaded groups by their position in
        // these lists.
        for (auto& group : m_content[database].groups)
            groups.push_back(group.get());
    }
    float getShaderGroupSortValue(PObject* group) override
    {
        // The group is passed without its database, so it is searched by address through all
        // records; its index there selects the sort value.
        for (auto& entry : m_content)
            for (size_t i = 0; i < entry.second.groups.size(); ++i)
                if (entry.second.groups[i].get() == group && i < entry.second.sortValues.size())
                    return entry.second.sortValues[i];
        return 0.0f;
    }
    bool replaceShaderGroup(PObject* loaded, PObject* reloaded) override
    {
        // Logged before the result is decided, so a group that is made to fail still appears in
        // the log, but without a "resetProgram" after it.
        g_log.push_back(std::string("replaceGroup ") + loaded->getName() + " " + reloaded->getName());
        return std::string(loaded->getName()) != m_failingGroup;
    }
    void resetShaderProgram(PObject* group) override
    {
        g_log.push_back(std::string("resetProgram ") + group->getName());
    }
    void getLevelIds(CommonCore::tvVector<uint32_t>& ids) override
    {
        for (auto& level : m_levels)
            ids.push_back(level.first);
    }
    bool getCurrentLevelId(uint32_t& id) override
    {
        // Id 0 means that there is no current level, so test levels need ids above 0.
        id = m_currentLevel;
        return m_currentLevel != 0;
    }
    PDatabase* lockLevel(uint32_t id) override
    {
        g_log.push_back("levelLock " + std::to_string(id));
        // The count check keeps operator[] from adding an entry for an unknown id, which
        // getLevelIds would then report as a level.
        return m_levels.count(id) != 0 ? m_levels[id] : nullptr;
    }
    void unlockLevel(uint32_t id) override { g_log.push_back("levelUnlock " + std::to_string(id)); }
    void rebindChangedShaders(PDatabase* level, bool sortChanged) override
    {
        g_log.push_back("rebind " + nameOf(level) + (sortChanged ? " resort" : ""));
    }
    void deleteAllPrecreatedAnimTrees(uint32_t id) override
    {
        g_log.push_back("deleteAnimTrees " + std::to_string(id));
    }
    void getGraphicModels(PDatabase*, CommonCore::tvVector<dnoGraphicModelResources*>& models) override
    {
        // Offers all models whatever the level, so picking those that use the changed file is left
        // to the reloader, which is what the models test checks.
        for (auto& model : m_models)
            models.push_back(&model);
    }
    void getTerrains(PDatabase*, CommonCore::tvVector<dnoTerrain*>& terrains) override
    {
        // The same terrain is given for each level, so its calls appear in the log once per level
        // visited.
        terrains.push_back(&m_terrain);
    }

    std::map<std::string, PDatabase*> m_databases;
    std::map<PDatabase*, Content> m_content;
    Content m_next;
    const char* m_location = "data/";
    bool m_askResolver = false;
    bool m_failLoad = false;
    std::string m_refuseLock;
    std::string m_failingGroup;
    std::map<uint32_t, PDatabase*> m_levels;
    uint32_t m_currentLevel = 0;
    // Streaming items are not copied: each record is made in place.
    std::list<TestModel> m_models;
    TestTerrain m_terrain;
};

Content withTexture(const char* name)
{
    Content content;
    content.texture.reset(new PObject(nullptr, name));
    return content;
}

// The two lists are matched by position: the first value belongs to the first name.
Content withGroups(std::initializer_list<const char*> names, std::vector<float> sortValues)
{
    Content content;
    for (const char* name : names)
        content.groups.emplace_back(new PObject(nullptr, name));
    content.sortValues = std::move(sortValues);
    return content;
}

class wcoPgzReloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        wcoPgzReloader::s_setTarget(&m_target);
    }
    void TearDown() override
    {
        // The reloader's state is static and would leak into the next test. Ending deferral may
        // run queued reloads, so it comes first, while the target is still set.
        wcoPgzReloader::setDeferred(false);
        wcoPgzReloader::s_setTarget(nullptr);
        // A test may have pointed this at a local object that no longer exists by now.
        smaSoundManager::s_instance = nullptr;
        dreLightRenderer::s_instance = nullptr;
    }

    // The calls that a reload of a plain copy makes around its own content.
    static std::vector<std::string> lockedReload(const std::string& loaded, const std::string& copy,
                                                 std::vector<std::string> inside)
    {
        // The locks nest: render context, loaded database, copy. They are released in the reverse
        // order, and the copy is prepared once all three are held, before any content moves.
        std::vector<std::string> calls{"renderLock", "writeLock " + loaded, "writeLock " + copy, "prepare " + copy};
        calls.insert(calls.end(), inside.begin(), inside.end());
        calls.insert(calls.end(), {"writeUnlock " + copy, "writeUnlock " + loaded, "renderUnlock"});
        return calls;
    }

    TestTarget m_target;
};
} // namespace

TEST_F(wcoPgzReloaderTest, DeferredChangesQueueInOrderAndReloadWhenDeferralEnds)
{
    m_target.add("data/tex.pgz", withTexture("stone"));
    wcoPgzReloader::setDeferred(true);
    wcoPgzReloader::setDeferred(true); // no change: nothing happens
    // Repeated changes of one file are not merged, and a null name is queued as an empty one, so 3
    // + 1 = 4 entries wait.
    for (int i = 0; i < 3; ++i)
        wcoPgzReloader::onFileChanged("data/tex.pgz");
    wcoPgzReloader::onFileChanged(nullptr);
    EXPECT_TRUE(g_log.empty());
    ASSERT_EQ(wcoPgzReloader::getPendingFiles().size(), 4u);
    EXPECT_STREQ(wcoPgzReloader::getPendingFiles()[0].c_str(), "data/tex.pgz");
    EXPECT_TRUE(wcoPgzReloader::getPendingFiles()[3].empty());

    wcoPgzReloader::setDeferred(false);
    EXPECT_EQ(wcoPgzReloader::getPendingFiles().size(), 0u);
    // Capacity 0 shows that the queue gives its memory back and is not merely cleared.
    EXPECT_EQ(wcoPgzReloader::getPendingFiles().capacity(), 0u);
    // Three reloads, each under the next free name; the empty name reloads nothing.
    std::vector<std::string> loads;
    for (const std::string& call : g_log)
        if (call.rfind("load ", 0) == 0)
            loads.push_back(call);
    // The loaded database is registered with its folder, so plain "tex.pgz" is still free for the
    // first copy. That copy then occupies the name, and the following ones get the suffixes 1 and
    // 2.
    EXPECT_EQ(loads, (std::vector<std::string>{"load tex.pgz as tex.pgz", "load tex.pgz as tex.pgz1",
                                               "load tex.pgz as tex.pgz2"}));
}

TEST_F(wcoPgzReloaderTest, UnknownOrMisplacedFilesChangeNothing)
{
    m_target.add("data/tex.pgz");
    struct Case
    {
        const char* path;
        const char* location; // null: the path resolver does not know the file
        bool failLoad;
        size_t calls; // locate and load calls expected, nothing after them
    };
    // No case gets as far as adding a copy, so all of them can share one target. An unknown
    // database gives 0 calls even though a location is set, because the lookup comes before
    // "locate". With "mods/" the place found is not the loaded path, so the reload stops after
    // that 1 call.
    const Case cases[] = {
        {"data/other.pgz", "data/", false, 0}, // no loaded database of that name
        {"", "data/", false, 0},
        {"data/tex.pgz", nullptr, false, 0}, // no resolver entry
        {"data/tex.pgz", "mods/", false, 1}, // the resolver's file lies elsewhere
        {"data/tex.pgz", "data/", true, 2},  // the load fails
    };
    for (const Case& c : cases)
    {
        g_log.clear();
        m_target.m_location = c.location;
        m_target.m_failLoad = c.failLoad;
        wcoPgzReloader::onFileChanged(c.path);
        // The exact count also proves that no lock was taken and no links were resolved.
        EXPECT_EQ(g_log.size(), c.calls) << c.path << " " << (c.location ? c.location : "(none)");
    }
}

TEST_F(wcoPgzReloaderTest, TextureIsCarriedOnlyWhenTheNamesMatch)
{
    m_target.add("data/tex.pgz", withTexture("stone"));
    m_target.m_next = withTexture("stone");
    wcoPgzReloader::onFileChanged("data/tex.pgz");
    std::vector<std::string> expected{"locate tex.pgz", "load tex.pgz as tex.pgz"};
    for (const std::string& call : lockedReload("data/tex.pgz", "tex.pgz", {"carryTexture stone stone"}))
        expected.push_back(call);
    // Links are resolved after all locks are released, not inside the locked part.
    expected.push_back("resolveLinks tex.pgz");
    EXPECT_EQ(g_log, expected);

    g_log.clear();
    // The loaded texture is still "stone", so the names differ and nothing may be carried.
    m_target.m_next = withTexture("brick");
    wcoPgzReloader::onFileChanged("data/tex.pgz");
    for (const std::string& call : g_log)
        EXPECT_EQ(call.find("carryTexture"), std::string::npos);
}

// The frame's shadow renderer keeps a record of parameter indices for one
// shader group: a shader reload empties it.
struct ShadowCacheFixture
{
    ShadowCacheFixture()
    {
        dreRenderManager::s_instance = &m_render;
        m_shadows = m_render.getRenderer()->getShadowRenderer();
        m_shadows->init(nullptr, nullptr, nullptr);
        m_group = PSSG::PShaderGroup::create(&m_database, "cachedGroup", nullptr);
        // Without a group there is nothing to instantiate; the instance then stays null and the
        // test stops at its assertion.
        m_instance =
            m_group != nullptr ? PSSG::PShaderInstance::create(m_group, &m_database, "cached", nullptr) : nullptr;
    }
    ~ShadowCacheFixture()
    {
        delete m_instance; // before the group it links to
        dreRenderManager::s_instance = nullptr;
    }
    // Asking for the parameter record of the instance creates it, so the count for index 0 becomes
    // 1. A later count of 0 then means that a reload has emptied the cache.
    uint32_t fill()
    {
        (void)m_shadows->getShadowParamIdCache(m_instance, 0);
        return m_shadows->getShadowParamIdCacheCount(0);
    }

    dreRenderManager m_render;
    dreShadowRenderer* m_shadows = nullptr;
    PDatabase m_database{"shadowCacheShaders", nullptr};
    PSSG::PShaderGroup* m_group = nullptr;
    PSSG::PShaderInstance* m_instance = nullptr;
};

// With the engine's scene graph running: the render manager keeps objects in
// its internal database, which goes with it.
class wcoPgzReloaderRenderTest : public wcoPgzReloaderTest
{
protected:
    void SetUp() override
    {
        // The scene graph must run before the test body creates the render manager and the shader
        // objects.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        wcoPgzReloaderTest::SetUp();
    }
    void TearDown() override
    {
        wcoPgzReloaderTest::TearDown();
        // The target is a fixture member and would be destroyed after TearDown, so its databases
        // and objects are deleted here, while the scene graph is still running.
        m_target.clear();
        PSSG::terminate();
    }
};

TEST_F(wcoPgzReloaderRenderTest, ShaderChangeRebindsEveryLevelAndResetsTheShadowParameterCaches)
{
    ShadowCacheFixture shadows;
    ASSERT_NE(nullptr, shadows.m_instance);
    ASSERT_EQ(1u, shadows.fill());
    // Three loaded groups meet two reloaded ones: g1 pairs with n1 and g2 with n2, while g3 has no
    // partner and is left alone. g1 is made to fail, so g2 alone is reset, and its sort value
    // going from 2.0 to 5.0 asks for a resort.
    m_target.add("data/shaders.pgz", withGroups({"g1", "g2", "g3"}, {1.0f, 2.0f, 3.0f}));
    m_target.m_next = withGroups({"n1", "n2"}, {1.0f, 5.0f});
    m_target.m_failingGroup = "g1";
    m_target.m_levels[7] = m_target.add("level7.pgz");
    m_target.m_levels[9] = m_target.add("level9.pgz");
    m_target.m_currentLevel = 9;

    wcoPgzReloader::onFileChanged("data/shaders.pgz");
    std::vector<std::string> expected{"locate shaders.pgz", "load shaders.pgz as shaders.pgz"};
    for (const std::string& call : lockedReload("data/shaders.pgz", "shaders.pgz",
                                                {"replaceGroup g1 n1", "replaceGroup g2 n2", "resetProgram g2"}))
        expected.push_back(call);
    // One replaced group is enough to visit all levels, not just the current level 9. Each level
    // is locked around its own rebind and terrain update, so no two levels are held at once.
    expected.insert(expected.end(),
                    {"resolveLinks shaders.pgz", "levelLock 7", "rebind level7.pgz resort", "terrainShaders",
                     "levelUnlock 7", "levelLock 9", "rebind level9.pgz resort", "terrainShaders", "levelUnlock 9"});
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(0u, shadows.m_shadows->getShadowParamIdCacheCount(0));

    // Equal sort values do not resort; a group that fails to replace changes
    // nothing, so no level is touched.
    g_log.clear();
    m_target.m_next = withGroups({"n1", "n2"}, {1.0f, 5.0f});
    m_target.m_failingGroup = "g2";
    // Gives the loaded groups the same values as the new copy. This time g1 is replaced and g2
    // fails, so the levels are rebound, but without a resort.
    m_target.m_content[m_target.m_databases["data/shaders.pgz"]].sortValues = {1.0f, 5.0f};
    wcoPgzReloader::onFileChanged("data/shaders.pgz");
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "rebind level7.pgz"), g_log.end());
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "rebind level7.pgz resort"), g_log.end());

    g_log.clear();
    // Puts a record back, so that an unwanted reset would show as 0 below.
    ASSERT_EQ(1u, shadows.fill());
    // The single pair g1 and n1 fails, so no group has changed: the cache keeps its record and no
    // level is locked.
    m_target.m_next = withGroups({"n1"}, {1.0f});
    m_target.m_failingGroup = "g1";
    wcoPgzReloader::onFileChanged("data/shaders.pgz");
    EXPECT_EQ(1u, shadows.m_shadows->getShadowParamIdCacheCount(0));
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "levelLock 7"), g_log.end());
}

TEST_F(wcoPgzReloaderTest, OnlyOneWriteLockChangesNothingAndReleasesIt)
{
    m_target.add("data/tex.pgz", withTexture("stone"));
    m_target.m_next = withTexture("stone");
    // With a root node and a matching texture, both "replace" and "carryTexture" would be logged
    // if the reload went on despite the missing lock.
    m_target.m_next.rootNode = true;
    // Refuses the copy, whose lock is asked for second. The loaded database is locked by then and
    // must be released again, "prepare" must not run, and the links of the copy are still
    // resolved.
    m_target.m_refuseLock = "tex.pgz";
    wcoPgzReloader::onFileChanged("data/tex.pgz");
    EXPECT_EQ(g_log, (std::vector<std::string>{"locate tex.pgz", "load tex.pgz as tex.pgz", "renderLock",
                                               "writeLock data/tex.pgz", "writeUnlock data/tex.pgz", "renderUnlock",
                                               "resolveLinks tex.pgz"}));
}

TEST_F(wcoPgzReloaderTest, ModelsStepRebuildsTheCurrentLevelsModelsOfThatFile)
{
    m_target.add("data/rock.pgz");
    // The root node is what makes the reload replace the database and go on to the models.
    m_target.m_next.rootNode = true;
    m_target.m_levels[4] = m_target.add("level4.pgz");
    m_target.m_currentLevel = 4;
    m_target.m_models.emplace_back("match", "rock.pgz", 0);
    // Bit 27 of the state flags, 0x08000000, excludes a model from the rebuild. "otherFlags" below
    // has all the other bits set, 0xF7FFFFFF, and is still rebuilt, so no other bit has that
    // effect.
    m_target.m_models.emplace_back("locked", "rock.pgz", 1u << 27);
    // Neither another mesh name nor a null one matches. The comparison uses the file name without
    // its folder, "rock.pgz".
    m_target.m_models.emplace_back("other", "tree.pgz", 0);
    m_target.m_models.emplace_back("empty", nullptr, 0);
    m_target.m_models.emplace_back("otherFlags", "rock.pgz", ~(1u << 27));
    wcoPgzReloader::onFileChanged("data/rock.pgz");
    std::vector<std::string> expected{"locate rock.pgz", "load rock.pgz as rock.pgz"};
    for (const std::string& call : lockedReload("data/rock.pgz", "rock.pgz", {"replace rock.pgz rock.pgz"}))
        expected.push_back(call);
    // The precreated trees are deleted before the first rebuild, and all of this happens while the
    // level is locked.
    expected.insert(expected.end(), {"levelLock 4", "deleteAnimTrees 4", "rebuild match", "rebuild otherFlags",
                                     "terrainFile rock.pgz", "levelUnlock 4"});
    EXPECT_EQ(g_log, expected);
}

TEST_F(wcoPgzReloaderTest, SoundIsTakenOverUnderTheLocksAndBoundAfterThem)
{
    TestSound sound;
    // The manager is reached through a plain pointer to this local, which lives until the end of
    // the test and so outlasts both reloads.
    smaSoundManager::s_instance = &sound;
    m_target.add("data/voice.pgz");
    wcoPgzReloader::onFileChanged("data/voice.pgz");
    std::vector<std::string> expected{"locate voice.pgz", "load voice.pgz as voice.pgz"};
    for (const std::string& call :
         lockedReload("data/voice.pgz", "voice.pgz", {"reloadAudio data/voice.pgz voice.pgz"}))
        expected.push_back(call);
    // finishAudio comes last because binding needs the links of the copy to be resolved.
    expected.insert(expected.end(), {"resolveLinks voice.pgz", "finishAudio"});
    EXPECT_EQ(g_log, expected);

    g_log.clear();
    // Without reloadable audio the final step must be left out as well.
    sound.m_hasAudio = false;
    wcoPgzReloader::onFileChanged("data/voice.pgz");
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "finishAudio"), g_log.end());
}

TEST_F(wcoPgzReloaderTest, WithoutTargetChangesAreIgnored)
{
    // Takes away the target that SetUp installed. Both the change and the search for a free name
    // must cope with that; the search reports failure.
    wcoPgzReloader::s_setTarget(nullptr);
    wcoPgzReloader::onFileChanged("data/tex.pgz");
    CommonCore::tvString name;
    EXPECT_FALSE(wcoPgzReloader::s_findFreeDatabaseName("tex.pgz", name));
    EXPECT_TRUE(g_log.empty());
}

// The file must be the one that the path resolver opens: a loaded database
// whose path lies outside the resolver's folder for that name is not reloaded.
TEST_F(wcoPgzReloaderTest, PathResolverPlacesTheChangedFile)
{
    ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
    {
        uprTestFolder folder;
        folder.write("data/Textures/tex.pgz", "T");
        auto* directory = new uprDirectory(3000, folder.fileSystem(), "<data folders>");
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
        m_target.m_askResolver = true;

        // Written with backslashes and other letter case than the file on disk, so the comparison
        // of places must ignore both differences.
        const std::string inside = folder.root() + "\\DATA\\Textures\\Tex.pgz";
        const std::string outside = folder.root() + "/backup/tex.pgz";
        m_target.add(inside);
        // Registered as well, so it is the place of the file, and not a missing database, that
        // stops this reload.
        m_target.add(outside);
        // Ends the accepted reload right after its load call, which leaves one log entry to
        // compare.
        m_target.m_failLoad = true;
        wcoPgzReloader::onFileChanged(outside.c_str());
        EXPECT_TRUE(g_log.empty());
        wcoPgzReloader::onFileChanged(inside.c_str());
        EXPECT_EQ(g_log, (std::vector<std::string>{"load tex.pgz as tex.pgz"}));
    }
    uprPathResolver::terminate();
}

// The reading step over what the scene graph reads today: a file that is
// missing, empty or too short to read leaves no database behind under the
// copy's name.
TEST(wcoPgzReloaderRead, FailedReadsLeaveNothingRegistered)
{
    ASSERT_EQ(PSSG::PLinkResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
    {
        uprTestFolder folder;
        folder.write("data/junk.pgz", "junk");
        folder.write("data/empty.pgz", "");
        auto* directory = new uprDirectory(3000, folder.fileSystem(), "<data folders>");
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);

        // Each name serves as file name and database name. Id 0 from the registry means that no
        // database has that name, so a failed read has also removed whatever it registered.
        for (const char* name : {"missing.pgz", "empty.pgz", "junk.pgz"})
        {
            EXPECT_EQ(wcoPgzReloader::s_readDatabase(name, name), nullptr) << name;
            EXPECT_EQ(PSSG::PLinkResolver::findDatabaseIdByName(name), 0u) << name;
        }
        // An empty database name and a null file name give null too.
        EXPECT_EQ(wcoPgzReloader::s_readDatabase("junk.pgz", ""), nullptr);
        EXPECT_EQ(wcoPgzReloader::s_readDatabase(nullptr, "x"), nullptr);
    }
    uprPathResolver::terminate();

    // The default lookup asks the registry.
    TestTarget target;
    const uint32_t id = PSSG::PLinkResolver::createDatabase("wcoPgzReloaderFound.pgz", nullptr);
    ASSERT_NE(id, 0u);
    PDatabase* found = PSSG::PLinkResolver::findDatabase(id);
    // The qualified call bypasses the override in TestTarget and runs the base class lookup.
    EXPECT_EQ(target.wcoPgzReloadTarget::findDatabase("wcoPgzReloaderFound.pgz"), found);
    EXPECT_EQ(target.wcoPgzReloadTarget::findDatabase("wcoPgzReloaderMissing.pgz"), nullptr);
    // The registry outlives this test, so the database made above is removed again.
    PSSG::PLinkResolver::destroyDatabase(found);
}
