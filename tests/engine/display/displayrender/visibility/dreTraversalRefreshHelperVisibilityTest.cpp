// The helper refresh: the helper kind by name prefix (in table order,
// case-sensitive), shown by its debug-display bit and the show-all switch
// (placeholders without it), light helpers for the player always shown;
// the hide bit of the application type over the helper's whole subtree,
// never the other one; the walk refreshing only root-node graphic models;
// the level load's refresh in the game and the post-process manager's on a
// level that becomes active.
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"

#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"
#include "tests/engine/display/displayrender/visibility/dreTraversalRefreshTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tarvel;
using dreTest::c_editorBit;
using dreTest::c_gameBit;

namespace
{
class dreTraversalRefreshHelperVisibilityTest : public dreTest::RefreshFixture
{
};

enum Expect
{
    SHOWN,
    HIDDEN,
    NO_HELPER
};

TEST_F(dreTraversalRefreshHelperVisibilityTest, EachKindFollowsItsBitAndTheShowAllSwitchWithTheTypesHideBit)
{
    enum Helper
    {
        NONE,
        FOR_PLAYER,
        NOT_FOR_PLAYER
    };
    const struct
    {
        const char* m_name;
        uint32_t m_flags;
        bool m_showAll;
        Helper m_component;
        Expect m_expect;
    } cases[] = {
        // A placeholder shows by its bit alone, debug drawing or not.
        {"plh_box", 0x2000, false, NONE, SHOWN},
        {"plh_box", 0x2001, true, NONE, SHOWN},
        {"plh_box", 0x1c00, true, NONE, HIDDEN},
        // The other kinds need both their bit and the show-all switch.
        {"hpr_gp_marker", 0x400, false, NONE, HIDDEN},
        {"hpr_gp_marker", 0x401, true, NONE, SHOWN},
        {"hpr_gp_marker", 0x3801, true, NONE, HIDDEN},
        {"hpr_light_lamp", 0x801, true, NONE, SHOWN},
        {"hpr_light_lamp", 0x800, false, NONE, HIDDEN},
        {"hpr_shd_blob", 0x1001, true, NONE, SHOWN},
        {"hpr_shd_blob", 0x1000, false, NONE, HIDDEN},
        // With flags 0 every helper hides, but a light helper for the player.
        {"plh_box", 0, false, NONE, HIDDEN},
        {"hpr_gp_marker", 0, false, NONE, HIDDEN},
        {"hpr_light_lamp", 0, false, NONE, HIDDEN},
        {"hpr_light_lamp", 0, false, FOR_PLAYER, SHOWN},
        {"hpr_light_lamp", 0, false, NOT_FOR_PLAYER, HIDDEN},
        {"hpr_light_lamp", 0x801, true, NOT_FOR_PLAYER, SHOWN},
        // The component counts only on a light helper.
        {"hpr_gp_marker", 0, false, FOR_PLAYER, HIDDEN},
        // No underscore, capitals, or a prefix inside the name: no helper.
        {"hpr_lightlamp", 0x3c01, true, FOR_PLAYER, NO_HELPER},
        {"hpr_light", 0x3c01, true, NONE, NO_HELPER},
        {"HPR_GP_marker", 0x3c01, true, NONE, NO_HELPER},
        {"PLH_box", 0x3c01, true, NONE, NO_HELPER},
        {"Hpr_shd_blob", 0x3c01, true, NONE, NO_HELPER},
        {"box_plh_", 0x3c01, true, NONE, NO_HELPER},
        {"hpr_", 0x3c01, true, NONE, NO_HELPER},
    };
    const struct
    {
        CommonCore::tvEApplicationType m_type;
        uint32_t m_bit;
        uint32_t m_other;
    } types[] = {{CommonCore::tvApplicationType_Game, c_gameBit, c_editorBit},
                 {CommonCore::tvApplicationType_Editor, c_editorBit, c_gameBit}};
    uint32_t serial = 0;
    for (const auto& type : types)
    {
        wcoPlatform::setApplicationType(type.m_type);
        EXPECT_EQ(type.m_bit, dreTraversalRefreshHelperVisibility::s_getHideBit());
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_name) + " flags " + std::to_string(c.m_flags) +
                         (type.m_type == CommonCore::tvApplicationType_Game ? " in the game" : " in the editor"));
            const std::string name = std::string(c.m_name) + "#" + std::to_string(++serial);
            // A suffix keeps every name unique and its prefix as it is.
            dnoGraphicModel* helper = model(name.c_str());
            ASSERT_NE(nullptr, helper);
            if (c.m_component != NONE)
                (void)lightHelper(helper, c.m_component == FOR_PLAYER);
            // Each write must show: the node starts the other way round,
            // and with the other type's bit, which must stay.
            const uint32_t start =
                0x5 | type.m_other | (c.m_expect == SHOWN || c.m_expect == NO_HELPER ? type.m_bit : 0);
            helper->setNodeMask(start);
            part(helper)->setNodeMask(start);

            const bool treated =
                dreTraversalRefreshHelperVisibility::refreshHelperVisibility(helper, c.m_showAll, c.m_flags);
            EXPECT_EQ(c.m_expect != NO_HELPER, treated);
            const uint32_t expected = c.m_expect == NO_HELPER ? start
                                      : c.m_expect == SHOWN   ? start & ~type.m_bit
                                                              : start | type.m_bit;
            EXPECT_EQ(expected, helper->getNodeMask());
            EXPECT_EQ(expected, part(helper)->getNodeMask()) << "the whole subtree";
        }
    }
    EXPECT_FALSE(dreTraversalRefreshHelperVisibility::refreshHelperVisibility(nullptr, true, ~0u));
}

// The walk treats root-node objects that are graphic models: a helper-named
// plain node is never treated itself, only as part of its root's subtree;
// an entity's root that is no model is left alone; the nodes past the start
// of a depth-first walk are not touched.
TEST_F(dreTraversalRefreshHelperVisibilityTest, OnlyRootNodeGraphicModelsAreTreatedByTheWalk)
{
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    dnoGraphicModel* marker = model("hpr_gp_marker");
    PSSG::PNode* inner = add<PSSG::PNode>(&PSSG::PNode::s_element, "plh_inner", marker);
    PSSG::PNode* loose = add<PSSG::PNode>(&PSSG::PNode::s_element, "plh_loose", sceneRoot());
    PSSG::PNode* entityRoot = add<PSSG::PNode>(&PSSG::PNode::s_element, "plh_entity", sceneRoot());
    auto* entity = add<wacEntity>(&wacEntity::s_element, "entity");
    ASSERT_TRUE(entity->setRootNode(entityRoot, true));
    dnoGraphicModel* box = model("plh_box");
    for (PSSG::PNode* node :
         {static_cast<PSSG::PNode*>(marker), inner, loose, entityRoot, static_cast<PSSG::PNode*>(box)})
        node->setNodeMask(0);

    dreTraversalRefreshHelperVisibility walk(0x2000, false);
    EXPECT_EQ(1, walk.runBreadthFirst(sceneRoot()));
    EXPECT_EQ(c_editorBit, hideBits(marker));
    EXPECT_EQ(c_editorBit, hideBits(inner)) << "hidden with its root, though a placeholder";
    EXPECT_EQ(0u, hideBits(loose)) << "no root-node object";
    EXPECT_EQ(0u, hideBits(entityRoot)) << "a root-node object, but no model";
    EXPECT_EQ(0u, hideBits(box)) << "shown";

    // Depth first over one subtree: its siblings stay as they are.
    box->setNodeMask(c_editorBit);
    dreTraversalRefreshHelperVisibility show(0x2401, true);
    EXPECT_EQ(1, show.runDepthFirst(marker));
    EXPECT_EQ(0u, hideBits(marker));
    EXPECT_EQ(c_editorBit, hideBits(box));
}

// A level that becomes active (either way) gets its helpers refreshed by
// the post-process manager with the application's flags, show-all from
// their bit 0, breadth first from the scene root.
TEST_F(dreTraversalRefreshHelperVisibilityTest, ALevelThatBecomesActiveFollowsTheApplicationsFlags)
{
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    dnoGraphicModel* marker = model("hpr_gp_marker");
    dnoGraphicModel* box = model("plh_box");
    drePostProcManager manager;
    uint32_t flags = 0x2000;
    dreTraversalRefreshHelperVisibility::s_setDebugDisplayFlags(&flags);
    struct Restore
    {
        ~Restore() { dreTraversalRefreshHelperVisibility::s_setDebugDisplayFlags(nullptr); }
    } restore;

    tviEvent event;
    event.category = WGA_EVENT_CATEGORY_LEVEL;
    event.id = wgaLevel::EVENT_ACTIVATED;
    event.subject = m_level;
    manager.onEngineEvent(event);
    EXPECT_EQ(c_editorBit, hideBits(marker));
    EXPECT_EQ(0u, hideBits(box));

    flags = 0x401;
    event.id = wgaLevel::EVENT_OVERRIDE_ACTIVATED;
    manager.onEngineEvent(event);
    EXPECT_EQ(0u, hideBits(marker));
    EXPECT_EQ(c_editorBit, hideBits(box));

    // Other level events, and an event without its level, change nothing.
    flags = 0;
    for (int32_t id : {int32_t(wgaLevel::EVENT_READY), int32_t(wgaLevel::EVENT_DEACTIVATED)})
    {
        event.id = id;
        manager.onEngineEvent(event);
    }
    event.id = wgaLevel::EVENT_ACTIVATED;
    event.subject = nullptr;
    manager.onEngineEvent(event);
    EXPECT_EQ(0u, hideBits(marker));
}

} // namespace

namespace
{
// A model bound in the game is hidden as the level's refresh would hide it,
// every render node with it: the game's bind and the refresh are one rule.
class dreHelperModelBindingTest : public dnoTest::ModelFixture
{
};

TEST_F(dreHelperModelBindingTest, AHelperModelBoundInTheGameTakesTheGameBitOnEveryRenderNode)
{
    const struct
    {
        const char* m_file;
        uint32_t m_expected;
    } cases[] = {{"hpr_gp_marker.pgz", c_gameBit}, {"plh_box.pgz", c_gameBit}, {"house.pgz", 0u}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_file);
        staticMesh(c.m_file, {{"a", 2, 0.5f}, {"b", 2, 0.5f}});
        dnoGraphicModel* placed = placeModel(c.m_file);
        ASSERT_TRUE(placed != nullptr && placed->bindResources(false));
        // Named after its file: the prefix is the file's.
        EXPECT_EQ(0, std::strncmp(c.m_file, placed->getName(), 4)) << placed->getName();
        EXPECT_EQ(c.m_expected, placed->getNodeMask() & (c_gameBit | c_editorBit));
        uint32_t renderNodes = 0;
        placed->visitRenderNodes(
            [&](PSSG::PNode* node)
            {
                ++renderNodes;
                EXPECT_EQ(c.m_expected, node->getNodeMask() & (c_gameBit | c_editorBit)) << node->getName();
            });
        EXPECT_GE(renderNodes, 2u);
    }
}

} // namespace
