// dreTraversalRefreshTestSupport.h
// What the visibility-refresh suites share: a level built empty and held
// locked, graphic models under its scene root with one plain child node
// each (so that a change of the whole subtree shows), light-helper entities
// around a model, and particle systems with their emitter.
#pragma once

#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/world/worldactor/wacEntity.h"
#include "tests/engine/display/displaynodes/effects/dnoParticleSystemTestSupport.h"

#include <gtest/gtest.h>

namespace dreTest
{
constexpr uint32_t c_gameBit = Tarvel::dreTraversalRefreshHelperVisibility::c_gameHideBit;
constexpr uint32_t c_editorBit = Tarvel::dreTraversalRefreshHelperVisibility::c_editorHideBit;

class RefreshFixture : public dnoTest::ParticleFixture
{
protected:
    void TearDown() override
    {
        Tarvel::dpaParticleManager::s_instance = nullptr;
        dnoTest::ParticleFixture::TearDown();
    }

    // A model named name under parent (the scene root by default) with a
    // plain child "<name>/part".
    Tarvel::dnoGraphicModel* model(const char* name, PSSG::PNode* parent = nullptr)
    {
        auto* made = add<Tarvel::dnoGraphicModel>(&Tarvel::dnoGraphicModel::s_element, name,
                                                  parent != nullptr ? parent : sceneRoot());
        if (made != nullptr)
            (void)add<PSSG::PNode>(&PSSG::PNode::s_element, (std::string(name) + "/part").c_str(), made);
        return made;
    }
    // An entity rooted at node with a light-helper component.
    Tarvel::dreLightHelper* lightHelper(PSSG::PNode* node, bool forPlayer)
    {
        auto* entity =
            add<Tarvel::wacEntity>(&Tarvel::wacEntity::s_element, (std::string(node->getName()) + "/entity").c_str());
        EXPECT_TRUE(entity->setRootNode(node, true));
        auto* helper = add<Tarvel::dreLightHelper>(&Tarvel::dreLightHelper::s_element,
                                                   (std::string(node->getName()) + "/helper").c_str());
        EXPECT_TRUE(entity->addComponent(helper));
        helper->m_enableForPlayer = forPlayer;
        return helper;
    }
    // A particle system with its emitter and particle render node.
    Tarvel::dnoParticleSystem* particles(const char* name)
    {
        if (Tarvel::dpaParticleManager::s_instance == nullptr)
        {
            EXPECT_NE(nullptr, settingsFile("fx_smoke.pgz", 10));
            Tarvel::dpaParticleManager::s_instance = &m_particleManager;
        }
        Tarvel::dnoParticleSystem* system = addSystem(name, "fx_smoke.pgz");
        if (system == nullptr)
            return nullptr;
        system->initializeResources(true);
        EXPECT_NE(nullptr, system->getEmitter());
        EXPECT_NE(nullptr, system->getEmitter() != nullptr ? system->getEmitter()->getRenderNode() : nullptr);
        return system;
    }
    static PSSG::PNode* part(PSSG::PNode* node) { return node->getFirstChild(); }
    // The two hide bits of node's mask.
    static uint32_t hideBits(const PSSG::PNode* node) { return node->getNodeMask() & (c_gameBit | c_editorBit); }

    Tarvel::dpaParticleManager m_particleManager;
};

} // namespace dreTest
