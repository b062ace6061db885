// The object refresh: helpers as the helper refresh treats them with
// show-all from bit 0 of the flags it reads through its pointer at every
// node; the editor hide bit of the types whose render nodes it refreshes,
// always cleared; a particle system's particle render node by its type's
// visibility filter, helper or not; nodes without a root-node definition
// left alone; in the game and in the editor.
#include "engine/display/displayrender/visibility/dreTraversalRefreshObjectVisibility.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "tests/engine/display/displayrender/visibility/dreTraversalRefreshTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;
using dreTest::c_editorBit;
using dreTest::c_gameBit;

namespace
{
class dreTraversalRefreshObjectVisibilityTest : public dreTest::RefreshFixture
{
protected:
    void TearDown() override
    {
        if (amaMainRootNodeDefinition* definition = particleDefinition())
            definition->m_visibilityFilter = 1;
        dreTest::RefreshFixture::TearDown();
    }
    static amaMainRootNodeDefinition* particleDefinition()
    {
        for (uint32_t i = 0; i < amaMainObjects::c_rootNodeDefinitionCount; ++i)
        {
            amaMainRootNodeDefinition* definition = amaMainObjects::s_getRootNodeDefinition(i);
            if (definition->m_element == &dnoParticleSystem::s_element)
                return definition;
        }
        return nullptr;
    }
};

TEST_F(dreTraversalRefreshObjectVisibilityTest, HelpersFollowTheFlagsAndOtherModelsLoseTheEditorBit)
{
    for (CommonCore::tvEApplicationType type :
         {CommonCore::tvApplicationType_Game, CommonCore::tvApplicationType_Editor})
    {
        const bool game = type == CommonCore::tvApplicationType_Game;
        SCOPED_TRACE(game ? "in the game" : "in the editor");
        wcoPlatform::setApplicationType(type);
        const uint32_t helperBit = game ? c_gameBit : c_editorBit;
        const std::string suffix = game ? "#game" : "#editor";
        dnoGraphicModel* marker = model(("hpr_gp_marker" + suffix).c_str());
        dnoGraphicModel* box = model(("plh_box" + suffix).c_str());
        dnoGraphicModel* lamp = model(("hpr_light_lamp" + suffix).c_str());
        (void)lightHelper(lamp, true);
        dnoGraphicModel* house = model(("house" + suffix).c_str());
        auto* terrain = add<dnoTerrain>(&dnoTerrain::s_element, ("ground" + suffix).c_str(), sceneRoot());
        PSSG::PNode* plain = add<PSSG::PNode>(&PSSG::PNode::s_element, ("plh_plain" + suffix).c_str(), sceneRoot());
        for (PSSG::PNode* node :
             {static_cast<PSSG::PNode*>(marker), static_cast<PSSG::PNode*>(box), static_cast<PSSG::PNode*>(lamp),
              static_cast<PSSG::PNode*>(house), static_cast<PSSG::PNode*>(terrain), plain})
        {
            node->setNodeMask(c_gameBit | c_editorBit);
            if (PSSG::PNode* child = part(node))
                child->setNodeMask(c_gameBit | c_editorBit);
        }

        // Debug drawing with the placement bit: placement helpers show too.
        uint32_t flags = 0x401;
        dreTraversalRefreshObjectVisibility walk(&flags);
        EXPECT_EQ(1, walk.run(sceneRoot()));
        const uint32_t otherBit = (c_gameBit | c_editorBit) & ~helperBit;
        EXPECT_EQ(otherBit, hideBits(marker));
        EXPECT_EQ(otherBit, hideBits(part(marker)));
        EXPECT_EQ(c_gameBit | c_editorBit, hideBits(box)) << "placeholder bit clear";
        EXPECT_EQ(otherBit, hideBits(lamp)) << "for the player";
        // A model that is no helper loses the editor bit, its subtree too;
        // the game bit is not the object refresh's.
        EXPECT_EQ(c_gameBit, hideBits(house));
        EXPECT_EQ(c_gameBit, hideBits(part(house)));
        EXPECT_EQ(c_gameBit, hideBits(terrain));
        EXPECT_EQ(c_gameBit | c_editorBit, hideBits(plain)) << "no root-node object";

        // The flags are read at each walk through the pointer: debug
        // drawing off hides the placement helper again.
        flags = 0x400;
        dreTraversalRefreshObjectVisibility again(&flags);
        EXPECT_EQ(1, again.run(sceneRoot()));
        EXPECT_EQ(c_gameBit | c_editorBit, hideBits(marker));
        EXPECT_EQ(otherBit, hideBits(lamp));
    }
    // Without flags the walk reads 0.
    dreTraversalRefreshObjectVisibility none(nullptr);
    EXPECT_EQ(1, none.run(sceneRoot()));
}

// The particle render node lives outside the scene tree: it takes the
// editor bit when its type's visibility filter is off and loses it when on,
// in either application type, whether the system's name makes it a helper
// or not; the system's own node is left to the helper refresh.
TEST_F(dreTraversalRefreshObjectVisibilityTest, ParticleRenderNodesFollowTheVisibilityFilter)
{
    amaMainRootNodeDefinition* definition = particleDefinition();
    ASSERT_NE(nullptr, definition);
    EXPECT_EQ(1, definition->m_visibilityFilter) << "every type passes at first";
    for (CommonCore::tvEApplicationType type :
         {CommonCore::tvApplicationType_Game, CommonCore::tvApplicationType_Editor})
    {
        wcoPlatform::setApplicationType(type);
        const std::string suffix = type == CommonCore::tvApplicationType_Game ? "#game" : "#editor";
        dnoParticleSystem* smoke = particles(("smoke" + suffix).c_str());
        dnoParticleSystem* helper = particles(("hpr_gp_fx" + suffix).c_str());
        ASSERT_TRUE(smoke != nullptr && helper != nullptr);
        PSSG::PNode* smokeParticles = smoke->getEmitter()->getRenderNode();
        PSSG::PNode* helperParticles = helper->getEmitter()->getRenderNode();
        smoke->setNodeMask(0);
        helper->setNodeMask(0);

        uint32_t flags = 0;
        definition->m_visibilityFilter = 0;
        dreTraversalRefreshObjectVisibility hide(&flags);
        EXPECT_EQ(1, hide.run(sceneRoot()));
        EXPECT_EQ(c_editorBit, hideBits(smokeParticles));
        EXPECT_EQ(c_editorBit, hideBits(helperParticles));
        EXPECT_EQ(0u, hideBits(smoke)) << "no render-node refresh of its own";
        EXPECT_EQ(0u, hideBits(helper)) << "a helper only when it is a model";

        definition->m_visibilityFilter = 1;
        dreTraversalRefreshObjectVisibility show(&flags);
        EXPECT_EQ(1, show.run(sceneRoot()));
        EXPECT_EQ(0u, hideBits(smokeParticles));
        EXPECT_EQ(0u, hideBits(helperParticles));
    }
}

} // namespace
