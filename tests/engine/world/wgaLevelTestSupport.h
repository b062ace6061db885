// wgaLevelTestSupport.h
// What the suites that need a level share: levels are scene-graph
// databases, so the scene graph runs (the caller starts it); a level built
// empty with every service is made current the way the start-up makes its
// editor level current.
#pragma once

#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldactor/wacPrefabElement.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/engine/world/wgaLevelFileWriter.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace wgaTest
{
// Makes the calling thread the main thread and gives the scene graph's task
// manager (started empty with the scene graph) two worker threads and the
// main thread: level steps hand their work to tasks and wait for them. Once
// per scene-graph start.
inline void startWorkers()
{
    Tarvel::amaRecordMainThread();
    Tarvel::uthTaskManager* manager = Tarvel::uthTaskManager::s_get();
    ASSERT_NE(nullptr, manager);
    if (manager->getThreadCount() != 0)
        return;
    static Tarvel::uthAttachedThreadDesc s_main{};
    s_main.threadId = g_mainThreadID;
    s_main.label = "main thread";
    manager->initialize(Tarvel::uthTaskManagerDesc{2, nullptr, 1, &s_main, 100});
}

// Every service a level can have.
constexpr uint32_t c_allFlags = 63;

// A level of that file name built empty; its id (0 when it could not be
// made).
inline uint32_t buildEmptyLevel(const char* fileName, uint32_t flags = c_allFlags)
{
    Tarvel::wgaLevelManager* levels = Tarvel::wgaLevelManager::s_instance;
    const uint32_t id = levels != nullptr ? levels->createLevel(fileName, flags) : 0;
    Tarvel::wgaLevelLock lock(id);
    EXPECT_NE(nullptr, lock.getLevel());
    if (lock.getLevel() == nullptr || !lock.getLevel()->buildNew())
        return 0;
    return id;
}

// The same, made the current level (on the main thread).
inline uint32_t makeCurrentEmptyLevel(const char* fileName, uint32_t flags = c_allFlags)
{
    const uint32_t id = buildEmptyLevel(fileName, flags);
    EXPECT_TRUE(id != 0 && Tarvel::wgaLevelManager::s_instance->setCurrentLevel(id));
    return id;
}

// No level left, and no level manager.
inline void destroyLevelManager()
{
    if (Tarvel::wgaLevelManager* levels = Tarvel::wgaLevelManager::s_instance)
        levels->unloadAndDeleteAllLevels();
    Tarvel::wgaLevelManager::s_destroy();
}

// Every level event (category 2) as (level, id), from any thread.
class LevelEventLog : public Tarvel::wgaEngineEventListener
{
public:
    ~LevelEventLog() override { s_unregister(this); }
    void onEngineEvent(const Tarvel::tviEvent& event) override
    {
        if (event.category != Tarvel::WGA_EVENT_CATEGORY_LEVEL)
            return;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.emplace_back(event.subject, event.id);
    }
    // The ids of one level's events, in order.
    std::vector<int32_t> of(const void* level)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<int32_t> ids;
        for (const auto& event : m_events)
            if (event.first == level)
                ids.push_back(event.second);
        return ids;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<const void*, int32_t>> m_events;
};

// A data folder "level" mounted in the path resolver (the scene graph
// runs), into which a test writes its files; it holds the engine's default
// night-sky textures, which level properties need.
class LevelDataFolder
{
public:
    void mount()
    {
        m_folder.write("level/readme.txt", "level files");
        auto* directory = new Tarvel::uprDirectory(3000, m_folder.fileSystem(), "<level data>");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, directory->addRoot("level"));
        Tarvel::uprPathResolver::addEntry(directory);
        for (const char* sky : {"tx_sky_moon_mask.pgz", "engine_default_cloud_shadow_mask.pgz",
                                "tx_cloud_night_00_top_diff.pgz", "tx_cloud_night_00_pano_diff.pgz"})
            writeTextureFile(sky);
    }

    // Writes a file into the data folder and makes the resolver see it.
    void writeFile(const std::string& name, const std::string& bytes)
    {
        m_folder.write("level/" + name, bytes);
        (void)Tarvel::uprPathResolver::refresh();
    }
    // A resource file holding one texture.
    void writeTextureFile(const std::string& name)
    {
        std::string bytes;
        ASSERT_TRUE(writeTextureDatabase(name.c_str(), bytes));
        writeFile(name, bytes);
    }
    // A small resource database file (one node).
    void writeResource(const char* name)
    {
        PSSG::PDatabase database(name, nullptr);
        ASSERT_NE(nullptr, detail::addObject<PSSG::PNode>(database, &PSSG::PNode::s_element, "node"));
        PSSG::PMemoryStream stream(256, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, true, nullptr, nullptr, -1));
        writeFile(name, std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize())));
    }
    // database saved in binary and loaded again from memory; null (and a
    // failure) when either fails.
    static std::unique_ptr<PSSG::PDatabase> reloaded(PSSG::PDatabase* database)
    {
        PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(database, &out, true, nullptr, nullptr, -1));
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        std::unique_ptr<PSSG::PDatabase> loaded(
            PSSG::PDatabaseReadWrite::loadFromMemory(out.getBuffer(), size_t(out.getSize()), &result));
        EXPECT_NE(nullptr, loaded) << result;
        return loaded;
    }
    // The two files of the small level "<name>.kle" (of that file version).
    void writeLevel(const std::string& name, const char* fileVersion = nullptr)
    {
        LevelFiles files;
        ASSERT_TRUE(writeLevelFiles((name + ".kle").c_str(), true, files, fileVersion));
        writeFile(name + ".kle", files.m_level);
        writeFile(name + "-2.kla", files.m_layer2);
    }

    Tarvel::uprTestFolder m_folder;
};

// Waits for an operation and gives its result (-1 without one).
inline int32_t finishOperation(Tarvel::uthAsyncResult* operation)
{
    EXPECT_NE(nullptr, operation);
    if (operation == nullptr)
        return -1;
    operation->wait();
    const int32_t result = operation->getResult();
    operation->release();
    return result;
}

// The scene graph running with a level manager, worker threads, the engine
// service interface (for game contexts) and a data folder "level" mounted
// in the path resolver, into which a test writes its files.
class LevelFixture : public InitialiseTest::KitFixture, protected LevelDataFolder
{
protected:
    void SetUp() override
    {
        // The file layer starts with the scene graph once it is asked for.
        (void)Tarvel::uioUtilityFileIO::getInstance();
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        // As the application's start-up: prefab instances need their pools.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, Tarvel::wacPrefabElement::s_createPools());
        Tarvel::wgaLevelManager::s_create();
        startWorkers();
        Tarvel::appTarvelInterface::s_create(nullptr);
        mount();
    }
    void TearDown() override
    {
        destroyLevelManager();
        Tarvel::appTarvelInterface::s_destroy();
        KitFixture::TearDown();
        Tarvel::wacPrefabElement::s_destroyPools();
    }

    Tarvel::wgaLevelManager& levels() { return *Tarvel::wgaLevelManager::s_instance; }

    static int32_t finish(Tarvel::uthAsyncResult* operation) { return finishOperation(operation); }
};
} // namespace wgaTest
