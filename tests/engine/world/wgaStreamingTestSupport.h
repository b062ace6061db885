// wgaStreamingTestSupport.h
// What the streaming and trigger suites share: a level built empty with
// every service and held locked, objects made in its database under its
// scene root or its transient root, small resource databases written into
// the level's data folder for streaming items to load, and a game interface
// that answers the streaming questions the engine asks of game objects.
#pragma once

#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGOS.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wgaTest
{
// The game side of entities with game objects: each game object (any
// pointer) names items and custom contexts here.
class StreamingGame final : public AppTest::RecordingGame
{
public:
    struct Object
    {
        std::vector<CommonCore::tvStreamingItem*> m_zoneItems;
        // context name -> items; none: the object has no custom contexts.
        std::map<std::string, std::vector<CommonCore::tvStreamingItem*>> m_customContexts;
    };

    void collectEntityStreamingItems(void* gameObject, CommonCore::tvStreamingItemList&,
                                     CommonCore::tvStreamingItemList& zone) override
    {
        for (CommonCore::tvStreamingItem* item : m_objects[gameObject].m_zoneItems)
            zone.m_items.push_back(item);
    }
    bool hasEntityCustomStreamingContexts(void* gameObject) override
    {
        return !m_objects[gameObject].m_customContexts.empty();
    }
    void collectEntityCustomStreamingContexts(void* gameObject,
                                              CommonCore::tvVector<CommonCore::tvStreamingItemList>& lists) override
    {
        for (const auto& context : m_objects[gameObject].m_customContexts)
        {
            CommonCore::tvStreamingItemList& list = lists.push_back(CommonCore::tvStreamingItemList());
            list.m_name = context.first.c_str();
            for (CommonCore::tvStreamingItem* item : context.second)
                list.m_items.push_back(item);
        }
    }
    PSSG::PObject* getStartPlayerZoneList(Tarvel::wgaLevel*) override { return m_startPlayerZoneList; }

    std::map<void*, Object> m_objects;
    PSSG::PObject* m_startPlayerZoneList = nullptr;
};

// An item that names one file; it tells no context of its changes.
class FileItem final : public CommonCore::tvStreamingItem
{
public:
    explicit FileItem(const char* file)
    {
        addEntry(Tarvel::urmStreamingContext::acquireEntryInterface(
            Tarvel::urmResourceManager::s_utilityResourceManager, CommonCore::tvFileNameRef(file)));
    }
    ~FileItem() override { notifyRemoved(); }
};

// A level built empty with every service, held locked for the test.
class StreamingFixture : public LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        Tarvel::dtoDebugDrawManager::s_create();
        m_levelId = buildEmptyLevel("streaming.kle");
        m_lock = new Tarvel::wgaLevelLock(m_levelId);
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_database = m_level->getDatabase();
        m_streaming = m_level->getStreamingManager();
        ASSERT_NE(nullptr, m_streaming);
    }
    void TearDown() override
    {
        delete m_lock;
        // The level's contexts let go of the test's items, and the items of
        // their files, while the resource manager still runs.
        destroyLevelManager();
        m_items.clear();
        LevelFixture::TearDown();
        Tarvel::dtoDebugDrawManager::s_destroy();
    }

    template <typename T>
    T* add(const PSSG::PElement* type, const char* name, PSSG::PNode* parent = nullptr)
    {
        T* object = detail::addObject<T>(*m_database, type, name);
        EXPECT_NE(nullptr, object) << name;
        if (object != nullptr && parent != nullptr)
            (void)parent->addChild(reinterpret_cast<PSSG::PNode*>(object));
        return object;
    }
    PSSG::PNode* sceneRoot() { return m_level->getSceneRoot(); }
    // The level database saved as XML text, and such a text loaded into copy.
    std::string saveText()
    {
        PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }
    static PSSG::PResult loadText(PSSG::PDatabase& copy, const std::string& text)
    {
        PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
        return PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false);
    }
    PSSG::PNode* transientRoot() { return m_level->getTransientRoot(); }

    // A graphic model under the scene root at (x, y, z) whose item names
    // file, with a box of half edge 1.
    Tarvel::dnoGraphicModel* addModel(const char* name, float x, float y, float z, const char* file)
    {
        auto* model = add<Tarvel::dnoGraphicModel>(&Tarvel::dnoGraphicModel::s_element, name, sceneRoot());
        // Placed in the level as a loaded level's models are (a new model is
        // transient until it is loaded).
        model->setIsTransient(false);
        model->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
        model->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        model->updateGlobalMatrix();
        if (file != nullptr)
            model->getResources().addResourceFile(file);
        return model;
    }
    // A zone of tag with a box shape of half edge halfEdge at (x, y, z).
    Tarvel::wgaStreamingZone* addZone(const char* name, const char* tag, float x, float y, float z,
                                      float halfEdge = 10.0f)
    {
        auto* zone = add<Tarvel::wgaStreamingZone>(&Tarvel::wgaStreamingZone::s_element, name);
        zone->setShapeType(Tarvel::wgaStreamingZone::BOX);
        PSSG::PNode* shape = zone->getRoot();
        EXPECT_NE(nullptr, shape);
        (void)sceneRoot()->addChild(shape);
        shape->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
        shape->setBounds(PSSG::PVector4{-halfEdge, -halfEdge, -halfEdge, 0},
                         PSSG::PVector4{halfEdge, halfEdge, halfEdge, 0});
        shape->updateGlobalMatrix();
        zone->setTag(tag);
        return zone;
    }
    // A small database file in the level's data folder.
    void writeResource(const char* name)
    {
        PSSG::PDatabase database(name, nullptr);
        PSSG::PRootNode* root = detail::addObject<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
        ASSERT_NE(nullptr, root);
        PSSG::PMemoryStream stream(1024, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, true, nullptr, nullptr, -1));
        writeFile(name, std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize())));
    }
    // The level's database as its file holds it, binary or XML.
    std::string saveDatabase(bool binary)
    {
        PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(m_database, &out, binary, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }
    // Loads bytes (either form) into copy.
    static PSSG::PResult loadDatabase(PSSG::PDatabase& copy, const std::string& bytes)
    {
        PSSG::PMemoryStream in(const_cast<char*>(bytes.data()), bytes.size(), false, PSSG::PSTREAM_INPUT);
        return PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false);
    }
    // An item of the test that outlives the level (contexts keep their
    // members until the level unloads), kept until the test ends.
    CommonCore::tvStreamingItem* makeItem(const char* file)
    {
        m_items.push_back(std::make_unique<FileItem>(file));
        return m_items.back().get();
    }
    // Updates until the streaming is no longer busy (bounded).
    bool settle()
    {
        for (int i = 0; i < 20000; ++i)
        {
            if (!m_streaming->update() && m_streaming->areAllZonesLoaded())
                return true;
            PSSG::PSSGOS::sleep(1);
        }
        return false;
    }

    uint32_t m_levelId = 0;
    Tarvel::wgaLevelLock* m_lock = nullptr;
    Tarvel::wgaLevel* m_level = nullptr;
    PSSG::PDatabase* m_database = nullptr;
    Tarvel::wgaStreamingManager* m_streaming = nullptr;
    std::vector<std::unique_ptr<FileItem>> m_items;
};

// Whether context holds item as a member.
inline bool holds(const Tarvel::urmStreamingContext* context, const CommonCore::tvStreamingItem* item)
{
    for (uint32_t i = 0; context != nullptr && i < context->getMemberCount(); ++i)
        if (context->getMember(i) == item)
            return true;
    return false;
}
} // namespace wgaTest
