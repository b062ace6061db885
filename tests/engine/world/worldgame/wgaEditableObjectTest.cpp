// wgaEditableObjectTest.cpp
// Editable resources: names, version picking past what is loaded or on
// disk, the calls that need a version, the per-layer records and the walk
// over the editable objects.
#include "engine/world/worldgame/wgaEditableObject.h"

#include "common/commoncore/tvResourceHandler.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/physic/phLevel.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
class Names : public CommonCore::tvResourceHandler
{
public:
    void registerResource(CommonCore::tvFileNameRef name) override { m_names.emplace_back(name.c_str()); }
    std::vector<std::string> m_names;
};

class wgaEditableObjectTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_lock = new wgaLevelLock(wgaTest::buildEmptyLevel("lvl.kle"));
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_second = m_level->getLayer(m_level->createLayer("Second"));
        m_third = m_level->getLayer(m_level->createLayer("Third"));
        ASSERT_NE(nullptr, m_third);
    }
    void TearDown() override
    {
        delete m_lock;
        LevelFixture::TearDown();
    }

    dnoLight* addLight(const char* name, wgaLayer* layer, uint32_t version)
    {
        auto* light = wgaTest::detail::addObject<dnoLight>(*m_level->getDatabase(), &dnoLight::s_element, name);
        layer->getRoot()->addChild(light);
        light->getEditableResource().setVersion(version);
        return light;
    }

    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
    wgaLayer* m_second = nullptr;
    wgaLayer* m_third = nullptr;
};

// With versions 1 and 4 on layer 2 and a file of version 5 on disk, the
// next version is 6, in the temporary form; a light of another layer does
// not count.
TEST_F(wgaEditableObjectTest, TheNextVersionPassesVersionsInUseAndFilesOnDisk)
{
    addLight("first", m_second, 1);
    addLight("fourth", m_second, 4);
    addLight("elsewhere", m_third, 9);
    dnoLight* fresh = addLight("fresh", m_second, 0);
    writeFile("light-lvl-2-5.pgz", "baked");
    EXPECT_EQ(4u, wgaEditableResource::s_getHighestVersion(&dnoLight::s_element, m_level->getDatabase(), 2,
                                                           &fresh->getEditableResource()));

    wgaEditableResource& resource = fresh->getEditableResource();
    resource.pickNextVersion(&dnoLight::s_element, m_level->getDatabase(), 2);
    EXPECT_EQ(6u, resource.getVersion());
    EXPECT_TRUE(resource.isTemporary());
    CommonCore::tvString name;
    resource.getCurrentName(m_level->getDatabase()->getName(), 2, name);
    EXPECT_STREQ("light-lvl-2-6.pgz.tmp", name.c_str());
    resource.getName("data/lvl.kle", 2, false, name);
    EXPECT_STREQ("light-lvl-2-6.pgz", name.c_str()) << "the level's file name alone";

    // Picked again: its own version is free, unless a database of that name
    // is loaded meanwhile.
    const uint32_t loaded = PSSG::PLinkResolver::createDatabase("light-lvl-2-6.pgz", "");
    ASSERT_NE(0u, loaded);
    resource.pickNextVersion(&dnoLight::s_element, m_level->getDatabase(), 2);
    EXPECT_EQ(7u, resource.getVersion());
    (void)PSSG::PLinkResolver::unload(loaded);
}

// Registering and binding need a version; a light with one names its file
// to its level and finds its database once loaded.
TEST_F(wgaEditableObjectTest, RegistrationAndBindingWaitForAVersion)
{
    dnoLight* unbaked = addLight("unbaked", m_second, 0);
    dnoLight* baked = addLight("baked", m_second, 3);
    Names names;
    unbaked->registerCacheFile(names);
    EXPECT_TRUE(names.m_names.empty());
    baked->registerCacheFile(names);
    EXPECT_EQ((std::vector<std::string>{"light-lvl-2-3.pgz"}), names.m_names);

    const uint32_t loaded = PSSG::PLinkResolver::createDatabase("light-lvl-2-3.pgz", "");
    EXPECT_TRUE(unbaked->loadCache());
    EXPECT_EQ(0u, unbaked->getEditableResource().getDatabaseId());
    EXPECT_TRUE(baked->loadCache());
    EXPECT_EQ(loaded, baked->getEditableResource().getDatabaseId());
    (void)PSSG::PLinkResolver::unload(loaded);

    // Every editable kind names its file after its own format.
    PSSG::PDatabase& database = *m_level->getDatabase();
    auto* probe = wgaTest::detail::addObject<dnoLightProbeVolume>(database, &dnoLightProbeVolume::s_element, "probe");
    auto* cubemap = wgaTest::detail::addObject<dnoCubemap>(database, &dnoCubemap::s_element, "cubemap");
    auto* patch = wgaTest::detail::addObject<dnoPatch>(database, &dnoPatch::s_element, "patch");
    auto* terrain = wgaTest::detail::addObject<dnoTerrain>(database, &dnoTerrain::s_element, "terrain");
    const struct
    {
        PSSG::PNode* m_node;
        wgaEditableResource* m_resource;
        const char* m_name;
    } kinds[] = {{terrain, &terrain->getEditableResource(), "terrain-lvl-2-3.pgz"},
                 {patch, &patch->getEditableResource(), "ter-lvl-2-3.pgz"},
                 {cubemap, &cubemap->getEditableResource(), "cube-lvl-2-3.pgz"},
                 {probe, &probe->getEditableResource(), "lightprobevol-lvl-2-3.pgz"}};
    for (const auto& kind : kinds)
    {
        m_second->getRoot()->addChild(kind.m_node);
        kind.m_resource->setVersion(3);
        Names named;
        kind.m_resource->registerResourceOf(named, *kind.m_node);
        EXPECT_EQ((std::vector<std::string>{kind.m_name}), named.m_names);
    }

    // The walk over every editable object meets them kind by kind in the
    // table's order (each kind in the database's listable order), each with
    // its own resource.
    std::vector<std::string> walked;
    for (wgaEditableObjectIterator objects(m_level->getDatabase()); objects.isValid(); objects.next())
    {
        EXPECT_EQ(wgaEditableObjectIterator::s_getEditableResourceOf(objects.getObject()),
                  objects.getEditableResource());
        walked.emplace_back(objects.getObject()->getName());
    }
    EXPECT_EQ((std::vector<std::string>{"baked", "unbaked", "terrain", "patch", "cubemap", "probe"}), walked);
    EXPECT_EQ(nullptr, wgaEditableObjectIterator::s_getEditableResourceOf(m_level->getSceneRoot()));
}

// A per-layer record is found by type and named after the layer; the dirty
// flag of an object whose layer has no record of its type stays untouched.
TEST_F(wgaEditableObjectTest, LayerRecordsAreNamedAfterTheLayerAndTheirFlagsNeedARecord)
{
    class Collision : public wgaLayerEditableObject
    {
    public:
        using wgaLayerEditableObject::wgaLayerEditableObject;
        void moveEditableData() override {}
    };
    PSSG::PNode* owner =
        wgaTest::detail::addObject<PSSG::PNode>(*m_level->getDatabase(), &PSSG::PNode::s_element, "owner");
    m_second->getRoot()->addChild(owner);
    Collision object(owner, &LevelCollision_g_EditableResourceType);
    EXPECT_EQ(nullptr, object.getLayerEditableResource());
    object.setEditableResourcesDirty(true);
    EXPECT_FALSE(object.isEditableResourcesDirty());
    EXPECT_EQ(0u, object.getLayerEditableResourceDatabaseID());

    EXPECT_EQ(&LevelCollision_g_EditableResourceType, wgaLayerEditableResourceType::s_find("LevelCollision"));
    EXPECT_EQ(nullptr, wgaLayerEditableResourceType::s_find("levelcollision")) << "names compare exactly";
    wgaLayerEditableResource* record = wgaLayerEditableResource::s_create(&LevelCollision_g_EditableResourceType);
    m_second->addEditableResource(record);
    EXPECT_EQ(record, object.getLayerEditableResource());
    object.setEditableResourcesDirty(true);
    EXPECT_TRUE(object.isEditableResourcesDirty());
    CommonCore::tvString name;
    record->getFileName(true, name);
    EXPECT_STREQ("col-lvl-2.pgz.tmp", name.c_str());
}
} // namespace
