// ombralSampleLevelTest.cpp
// The sample level that the run starts on, as the sample data writer makes
// it: the real gameplay library starts on it through the engine's level
// sub-interface, and once loaded it holds its two zones joined by the
// portal, its camera, its meshes (each sorted into the list kinds of its
// passes from that camera), its particle system, its lights and its keyed
// cubemap and probe volume.
#include "apps/sampledata/ombralSampleLevel.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "game/gamecore/gcoGameInterface.h"
#include "platform/win32/plLibrary.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;
using Names = std::vector<std::string>;

class ombralSampleLevelTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        wgaTest::LevelFixture::SetUp();
        // The level loads once every file it names has loaded.
        std::vector<std::pair<std::string, std::string>> files;
        ASSERT_TRUE(Ombral::writeSampleLevelFiles(files));
        for (const auto& [name, bytes] : files)
            writeFile(name, bytes);
    }
    void TearDown() override
    {
        amaCameraManager::s_instance = nullptr;
        wgaGameManagerPC::s_destroy();
        Platform::plSetLibraryFolder(nullptr);
        wgaTest::LevelFixture::TearDown();
    }

    // The real gameplay library, started with the engine service interface.
    gcoGameInterface* startGame()
    {
        Platform::plSetLibraryFolder(OMBRAL_GAME_LIBRARY_FOLDER);
        wgaGameManagerPC* manager = wgaGameManagerPC::s_create();
        manager->setEngineInterface(appTarvelInterface::s_getInstance());
        manager->loadGameServerDLL();
        return manager->getGameInterface();
    }

    uint32_t loadLevel()
    {
        const int32_t id = finish(
            levels().loadAndInitializeLevel(Ombral::c_sampleLevelFile, CommonCore::tvInitialStreamingZones(), 63));
        EXPECT_GT(id, 0);
        return id > 0 ? uint32_t(id) : 0;
    }

    template <typename T>
    static std::vector<T*> listed(PSSG::PDatabase* database, const PSSG::PElement* type)
    {
        std::vector<T*> objects;
        PSSG::forEachListed<T>(database, type, [&objects](T* object) { objects.push_back(object); });
        return objects;
    }
};

TEST_F(ombralSampleLevelTest, TheGameStartsOnTheLevelAndTheCameraManagerLooksThroughItsCamera)
{
    gcoGameInterface* game = startGame();
    ASSERT_NE(nullptr, game);
    // A level file that is not there leaves the game without a level.
    game->startWithLevelState("missing_level.kle", ".kle");
    EXPECT_EQ(0u, levels().getCurrentLevelId());

    game->startWithLevelState(Ombral::c_sampleLevelFile, ".kle");
    const uint32_t id = levels().getCurrentLevelId();
    ASSERT_NE(0u, id);
    wgaLevelLock lock(id);
    ASSERT_NE(nullptr, lock.getLevel());
    EXPECT_STREQ(Ombral::c_sampleLevelFile, lock.getLevel()->getFileName());

    // A camera set before a level is kept; one of the level looked at
    // before gives way to the new level's own.
    amaCameraManager cameras;
    amaCameraManager::s_instance = &cameras;
    PSSG::PCameraNode loose(nullptr, "loose");
    cameras.setCurrentCamera(&loose);
    cameras.setLevel(lock.getLevel());
    EXPECT_EQ(&loose, cameras.getCurrentCamera());
    cameras.setLevel(nullptr);
    cameras.setCurrentCamera(nullptr);
    cameras.setLevel(lock.getLevel());
    ASSERT_NE(nullptr, cameras.getCurrentCamera());
    EXPECT_STREQ("sampleCamera", cameras.getCurrentCamera()->getName());
    cameras.setLevel(nullptr);
    EXPECT_EQ(nullptr, cameras.getCurrentCamera()) << "the old level's camera is dropped with it";
}

TEST_F(ombralSampleLevelTest, TheLoadedLevelHoldsTwoZonesJoinedByThePortalItsCameraMeshesAndParticleSystem)
{
    const uint32_t id = loadLevel();
    ASSERT_NE(0u, id);
    wgaLevelLock lock(id);
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    PSSG::PDatabase* database = level->getDatabase();

    const auto zones = listed<wgaVisibilityZone>(database, &wgaVisibilityZone::s_element);
    ASSERT_EQ(2u, zones.size());
    for (wgaVisibilityZone* zone : zones)
    {
        EXPECT_NE(nullptr, zone->getShape()) << zone->getName();
        EXPECT_GT(zone->getCameraPriority(), 0) << zone->getName();
    }
    auto* hall = static_cast<wgaVisibilityZone*>(database->link("hall"));
    auto* gallery = static_cast<wgaVisibilityZone*>(database->link("gallery"));
    ASSERT_NE(nullptr, hall);
    ASSERT_NE(nullptr, gallery);
    EXPECT_GT(hall->getCameraPriority(), gallery->getCameraPriority());
    // The frame culls the game's level through its zones.
    EXPECT_TRUE(level->isOcclusionEnabled());

    // The load built the portal connections; building them again keeps them.
    const auto portals = listed<dnoPortal>(database, &dnoPortal::s_element);
    ASSERT_EQ(1u, portals.size());
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_EQ(hall, portals[0]->getZone(0)) << pass;
        EXPECT_EQ(gallery, portals[0]->getZone(1)) << pass;
        level->getOcclusionManager()->buildPortalConnections();
    }

    // The zones hold their meshes, the gallery the particle system too
    // (and the hall the terrain's tree zones, which come and go with the
    // terrain's instances).
    auto captured = [](wgaVisibilityZone* zone)
    {
        Names names;
        for (uint32_t i = 0; i < zone->getCapturedCount(); ++i)
            if (!zone->getCapturedNode(i)->isTypeOf(&dreTerrainInstancesZoneRoot::s_element))
                names.push_back(zone->getCapturedNode(i)->getName());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ((Names{"areaSunLight", "hallCubemap", "hallProbes", "litBlock", "moon", "opaqueBlock", "spotLight", "sun",
                     "unlitBlock"}),
              captured(hall));
    EXPECT_EQ((Names{"alphaLitVeil", "alphaUnlitVeil", "glassPane", "overlayGlyph", "sparks"}), captured(gallery));
    EXPECT_EQ(1u, listed<dnoParticleSystem>(database, &dnoParticleSystem::s_element).size());

    // One light of each deferred type, three of them casting shadows; the
    // cubemap and the probe volume blend two keys whose textures the
    // resource files gave them.
    std::map<int32_t, std::string> lightOfType;
    uint32_t shadowed = 0;
    for (PSSG::PLightNode* light : listed<PSSG::PLightNode>(database, &PSSG::PLightNode::s_element))
    {
        EXPECT_TRUE(lightOfType.emplace(light->m_type, light->getName()).second) << light->getName();
        shadowed += light->m_shadowType != PSSG::PLightNode::c_shadowNone ? 1 : 0;
    }
    EXPECT_EQ((std::map<int32_t, std::string>{{0, "moon"}, {1, "spotLight"}, {2, "areaSunLight"}, {3, "sun"}}),
              lightOfType);
    EXPECT_EQ(3u, shadowed);

    // Night and day: the properties the level read (its cloud layers
    // cross-fading at once) and the sky's anchors, which the renderer's
    // manager finds.
    auto* nightDay = static_cast<wgaNightDayProperties*>(database->link("NightDayProperties"));
    ASSERT_NE(nullptr, nightDay);
    ASSERT_TRUE(nightDay->isTypeOf(&wgaNightDayProperties::s_element));
    EXPECT_EQ(0.0f, nightDay->m_cloudTransitionTime[0]);
    dreNightDayManager sky(nullptr, "sky");
    sky.attachProperties(nightDay, id);
    EXPECT_NE(nullptr, sky.getWorldCenter());
    EXPECT_NE(nullptr, sky.getSun());
    EXPECT_NE(nullptr, sky.getMoon());
    EXPECT_TRUE(nightDay->m_worldCenterFound && nightDay->m_sunFound && nightDay->m_moonFound);
    sky.attachProperties(nullptr, 0);
    auto* cubemap = static_cast<dnoCubemap*>(database->link("hallCubemap"));
    auto* probes = static_cast<dnoLightProbeVolume*>(database->link("hallProbes"));
    ASSERT_NE(nullptr, cubemap);
    ASSERT_NE(nullptr, probes);
    ASSERT_EQ(2u, cubemap->getEntryCount());
    ASSERT_EQ(2u, probes->getEntryCount());
    for (uint32_t key = 0; key < 2; ++key)
    {
        EXPECT_EQ(key == 0 ? 6.0f : 18.0f, cubemap->getEntry(key)->getTime()) << key;
        EXPECT_NE(nullptr, cubemap->getCubemapEntry(key)->getTexture()) << key;
        for (uint32_t k = 0; k < dnoLightProbeVolumeEntry::c_textureCount; ++k)
            EXPECT_NE(nullptr, probes->getVolumeEntry(key)->getTexture(k)) << key << ", " << k;
    }

    // The camera stands inside the hall's box and looks along -y.
    auto* camera = static_cast<PSSG::PCameraNode*>(database->link("sampleCamera"));
    ASSERT_NE(nullptr, camera);
    camera->updateGlobalMatrix();
    const PSSG::PMatrix4& place = camera->getGlobalMatrix();
    EXPECT_LT(std::max({std::fabs(place.m_rows[3].x), std::fabs(place.m_rows[3].y), std::fabs(place.m_rows[3].z)}),
              100.0f);
    EXPECT_EQ(1.0f, place.m_rows[2].y) << "the view direction is the negated third axis";

    // Each model bound its base mesh: instantiated, its render nodes in the
    // collections it joined.
    for (const Ombral::ombSampleMesh& mesh : Ombral::sampleMeshes())
    {
        auto* model = static_cast<dnoGraphicModel*>(database->link(mesh.m_name));
        ASSERT_NE(nullptr, model) << mesh.m_name;
        EXPECT_TRUE(model->isBound()) << mesh.m_name;
        EXPECT_TRUE(model->isInstantiated()) << mesh.m_name;
        EXPECT_GT(model->getCollectionCount(), 0u) << mesh.m_name;
        EXPECT_GT(model->getRenderListCount(), 0u) << mesh.m_name;
        // Drawn through its stream matched to the group's position input.
        auto* node = static_cast<PSSG::PRenderNode*>(database->link((std::string(mesh.m_name) + "Mesh").c_str()));
        ASSERT_NE(nullptr, node) << mesh.m_name;
        const PSSG::PNode* above = node->getParent();
        while (above != nullptr && above != model)
            above = above->getParent();
        EXPECT_EQ(model, above) << mesh.m_name << ": the base mesh's clone, below the model";
        const PSSG::PRenderInstance* instance = node->getFirstRenderInstance();
        ASSERT_NE(nullptr, instance) << mesh.m_name;
        ASSERT_EQ(1u, instance->getStreamCount()) << mesh.m_name;
        EXPECT_NE(nullptr, instance->getStream(0)) << mesh.m_name;
        uint32_t pushed = 0;
        for (uint32_t c = 0; c < model->getCollectionCount(); ++c)
            pushed += model->getCollection(c)->countRenderNode(node);
        EXPECT_GT(pushed, 0u) << mesh.m_name << ": its render node reached the zone collections";

        // An animated mesh's file kept its set and animation, and its model
        // plays that animation through a simple tree; the others have none.
        EXPECT_EQ(mesh.m_animated, model->getUseAutoAnimation()) << mesh.m_name;
        ASSERT_EQ(mesh.m_animated ? 1u : 0u, model->getAnimTreeCount()) << mesh.m_name;
        if (!mesh.m_animated)
            continue;
        ASSERT_TRUE(model->getAnimTree(0)->isTypeOf(&danSimpleAnimTree::s_element)) << mesh.m_name;
        auto* tree = static_cast<danSimpleAnimTree*>(model->getAnimTree(0));
        const PSSG::PAnimationBase* playing = tree->getSimplePlayer().getCurrentAnimation();
        ASSERT_NE(nullptr, playing) << mesh.m_name;
        EXPECT_EQ(std::string(mesh.m_name) + "Sway", playing->getName());
        auto* animation = static_cast<const PSSG::PAnimation*>(playing);
        ASSERT_TRUE(playing->isTypeOf(&PSSG::PAnimation::s_element));
        ASSERT_EQ(2u, animation->getConstantChannelCount());
        for (uint32_t c = 0; c < 2; ++c)
        {
            PSSG::PAnimationChannelInfo info;
            animation->getConstantChannel(c, info);
            EXPECT_STREQ(node->getName(), info.m_targetName) << c;
            ASSERT_NE(nullptr, info.m_values) << c;
        }
        // The lift's value came through the file: z of the translation.
        PSSG::PAnimationChannelInfo lift;
        animation->getConstantChannel(1, lift);
        float liftZ = 0.0f;
        std::memcpy(&liftZ, lift.m_values + 2, sizeof liftZ);
        EXPECT_EQ(0.5f, liftZ);
        ASSERT_NE(nullptr, tree->getAnimationSet()) << mesh.m_name;
        EXPECT_STREQ((std::string(mesh.m_name) + "AnimSet").c_str(), tree->getAnimationSet()->getName());
    }

    // Sorted from that camera as the main view sorts, each mesh's instance
    // lands in the kinds of its passes.
    dreRenderList list;
    dreRenderListView view(&list, PSSG::PCamera(*camera), false);
    view.m_viewPassMask = dreRenderListView::kMainViewPassMask;
    std::map<const PSSG::PRenderInstance*, std::string> meshOf;
    for (const Ombral::ombSampleMesh& mesh : Ombral::sampleMeshes())
    {
        auto* node = static_cast<PSSG::PRenderNode*>(database->link((std::string(mesh.m_name) + "Mesh").c_str()));
        ASSERT_NE(nullptr, node) << mesh.m_name;
        ASSERT_NE(nullptr, node->getFirstRenderInstance()) << mesh.m_name;
        meshOf[node->getFirstRenderInstance()] = mesh.m_name;
        view.addRenderNode(node, 1);
    }
    std::map<std::string, std::set<int32_t>> kinds;
    auto walk = [&](auto&& self, const PBTreeNodeForRenderList* node, int32_t kind) -> void
    {
        if (node == nullptr)
            return;
        kinds[meshOf[node->m_renderInstance]].insert(kind);
        self(self, node->m_left, kind);
        self(self, node->m_right, kind);
    };
    for (int32_t kind = 0; kind < dreRenderList::kKindCount; ++kind)
    {
        EXPECT_EQ(nullptr, list.getList(dreRenderList::listIndex(kind, 1)).getRoot()) << "variant 1 of " << kind;
        walk(walk, list.getList(dreRenderList::listIndex(kind, 0)).getRoot(), kind);
    }
    // G-buffer with Z-pass 0, forward lit 3, unlit 4, alpha lit 5, alpha
    // unlit 6, alpha LDR 2; the refraction pass adds kind 16 to the main
    // kind it falls to without another pass.
    const std::map<std::string, std::set<int32_t>> expected = {
        {"opaqueBlock", {0}},  {"litBlock", {3}},       {"unlitBlock", {4}},   {"glassPane", {0, 16}},
        {"alphaLitVeil", {5}}, {"alphaUnlitVeil", {6}}, {"overlayGlyph", {2}},
    };
    EXPECT_EQ(expected, kinds);
}
} // namespace
