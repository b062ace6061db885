// The engine's particle simulation: its template, and frames of a quad
// system built with it (emission by the behaviour's rate and clock, aging
// under gravity, the box in the state, a restart, the game or real clock).
#include "engine/display/displayparticle/dpaSystemModifier.h"

#include "tests/scenegraph/particles/PSSGParticleTestSupport.h"

#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace ParticleTest;
using Tarvel::dpaSystemModifier;

class dpaSystemModifierTest : public ParticleFixture
{
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        m_allocator.init(1 << 16);
    }

    // A quad system of capacity particles built with the simulation, its
    // behaviour made from the template: emitting at rate particles a second,
    // thrown up at 5 under gravity 10, living 1 second.
    PParticleModifierNetworkInstance* makeSystem(uint32_t capacity, uint32_t packetSize, float rate)
    {
        auto* node = make<PParticleEmitterNode>("emitter");
        PModifier* list[1] = {PParticleModifiers::get(0)};
        PParticleSystemTemplate* simulation = &dpaSystemModifier::s_getTemplate();
        EXPECT_EQ(PE_RESULT_NO_ERROR, PParticleSystem::buildQuadParticleSystem(m_database, simulation, list, 1,
                                                                               PMODIFIERNETWORK_LARGE_BATCHES, node,
                                                                               capacity, packetSize, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, node->getEmitterInterface().createBehaviours(m_database, simulation));
        auto* instance = static_cast<PParticleModifierNetworkInstance*>(node->getFirstRenderInstance());
        PParticleModifierBehavior* behaviour = instance->getBehaviour();
        EXPECT_NE(nullptr, behaviour);
        behaviour->setBehaviorEmissionRate(rate);
        const float gravity[4] = {0.0f, -10.0f, 0.0f, 0.0f};
        behaviour->setBehaviorForcefield(gravity);
        PParticleModifierElement* velocity = behaviour->findBehaviorElement(&PParticleSystem::s_particleVelocity);
        EXPECT_NE(nullptr, velocity);
        velocity->m_emissionValue1[1] = velocity->m_emissionValue2[1] = 5.0f;
        behaviour->setEmissionIntensity(1.0f);
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->bindNetworkInputs());
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->compile());
        return instance;
    }

    // One frame at time: the node's part (playing), then the network.
    void frame(PParticleModifierNetworkInstance* instance, float gameTime, float realTime)
    {
        dpaSystemModifier::s_setFrameTimes(gameTime, realTime);
        instance->getBehaviour()->setEmitting(true);
        const PModifierView view{PMatrix4::identity()};
        ASSERT_TRUE(instance->prepareParameters(&view, &m_allocator));
        bool isPacket = false;
        ASSERT_TRUE(instance->startProcessing(nullptr, &view, &isPacket));
        instance->finishProcessing();
    }

    static std::vector<float> stream(PParticleModifierNetworkInstance* instance, const PRenderDataType* type)
    {
        PRenderDataSource* source = instance->getSource(0);
        const PRenderStream* found = source->getStream(source->findStreamByRenderType(type, 0));
        const auto* values = static_cast<const float*>(found->getDataAddress());
        return std::vector<float>(values, values + found->getDataType()->m_componentCount *
                                                       found->getDataBlock()->getElementCount());
    }
    static uint32_t liveCount(PParticleModifierNetworkInstance* instance)
    {
        const std::vector<float> lives = stream(instance, &PParticleSystem::s_particleLifetime);
        uint32_t live = 0;
        for (size_t p = 0; p < lives.size(); p += 2)
            live += lives[p] > 0.0f ? 1 : 0;
        return live;
    }

    PGenerationAllocator m_allocator;
};

TEST_F(dpaSystemModifierTest, TheTemplateHasNineStreamsAndTheParticleBox)
{
    PParticleSystemTemplate& simulation = dpaSystemModifier::s_getTemplate();
    EXPECT_STREQ("dpaSystemModifier", simulation.getModifier()->getName());
    EXPECT_EQ(&simulation, PParticleSystem::findParticleSystemTemplate(simulation.getModifier()));
    EXPECT_FALSE(simulation.isDynamic());
    EXPECT_EQ(9u, simulation.getElementTemplateCount());
    ASSERT_EQ(2u, simulation.getInstanceDataFieldCount());
    EXPECT_EQ(&PParticleSystem::s_particlePosition, simulation.getInstanceDataFields()[0].m_renderType);
    EXPECT_EQ(0u, simulation.getInstanceDataFields()[0].m_offset);
    EXPECT_TRUE(simulation.getModifier()->checkWriteback());

    // Networks loaded from files find it by name while it is listed.
    EXPECT_EQ(nullptr, PNamedSemantic<PModifier>::find("dpaSystemModifier"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, dpaSystemModifier::s_register());
    EXPECT_EQ(PE_RESULT_NO_ERROR, dpaSystemModifier::s_register()) << "listed once";
    EXPECT_EQ(simulation.getModifier(), PNamedSemantic<PModifier>::find("dpaSystemModifier"));
    dpaSystemModifier::s_unregister();
    EXPECT_EQ(nullptr, PNamedSemantic<PModifier>::find("dpaSystemModifier"));
}

TEST_F(dpaSystemModifierTest, FramesEmitByTheRateAndMoveTheParticles)
{
    PParticleModifierNetworkInstance* instance = makeSystem(8, 4, 80.0f);
    PParticleModifierBehavior* behaviour = instance->getBehaviour();
    ASSERT_NE(nullptr, instance->getBounds()) << "the box lives in the simulation's state";

    // The first frame only starts the clock.
    frame(instance, 1.0f, 1.0f);
    EXPECT_EQ(0u, liveCount(instance));
    EXPECT_FALSE(behaviour->hasLiveParticles());

    // A sixteenth of a second at 80 a second: five new particles at the
    // origin, at rest until the next step.
    frame(instance, 1.0625f, 1.0625f);
    EXPECT_EQ(5u, liveCount(instance));
    EXPECT_EQ(0.0625f, behaviour->getElapsedEmissionTime());
    const std::vector<float> lives = stream(instance, &PParticleSystem::s_particleLifetime);
    EXPECT_EQ(1.0f, lives[0]);
    EXPECT_EQ(1.0f, lives[1]);
    EXPECT_EQ(5.0f, stream(instance, &PParticleSystem::s_particleVelocity)[1]);
    EXPECT_EQ(0.0f, instance->getBounds()[1].y);

    // The next step ages and moves them; the three free slots take three of
    // the five new ones.
    frame(instance, 1.125f, 1.125f);
    EXPECT_EQ(8u, liveCount(instance));
    EXPECT_TRUE(behaviour->hasLiveParticles());
    const std::vector<float> aged = stream(instance, &PParticleSystem::s_particleLifetime);
    EXPECT_EQ(0.9375f, aged[0]);
    EXPECT_EQ(4.375f, stream(instance, &PParticleSystem::s_particleVelocity)[1]);
    EXPECT_EQ(0.2734375f, stream(instance, &PParticleSystem::s_particlePosition)[1]);
    EXPECT_EQ(0.2734375f, instance->getBounds()[1].y);
    EXPECT_EQ(0.0f, instance->getBounds()[0].y) << "the new ones at the origin";
    EXPECT_EQ(1u, instance->getBoundsFlag() != nullptr ? *instance->getBoundsFlag() : 0u);

    // A restart ends every particle before the frame's emissions.
    behaviour->restartEmission();
    frame(instance, 1.1875f, 1.1875f);
    EXPECT_FALSE(behaviour->isRestartPending());
    EXPECT_EQ(5u, liveCount(instance));
}

TEST_F(dpaSystemModifierTest, ParticlesBounceOffTheCollisionPlaneAndStartAtEmissionPoints)
{
    PParticleModifierNetworkInstance* instance = makeSystem(4, 4, 16.0f);
    PParticleModifierBehavior* behaviour = instance->getBehaviour();
    PParticleModifierElement* velocity = behaviour->findBehaviorElement(&PParticleSystem::s_particleVelocity);
    velocity->m_emissionValue1[1] = velocity->m_emissionValue2[1] = -5.0f;
    // One particle a sixteenth of a second, from the point at x = 2.
    const PMatrix4 point = PMatrix4::translation(2.0f, 0.0f, 0.0f);
    behaviour->setEmissionPoint(0, &point, nullptr);
    behaviour->setEmissionPointCount(1);
    frame(instance, 1.0f, 1.0f);
    frame(instance, 1.0625f, 1.0625f);
    ASSERT_EQ(1u, liveCount(instance));
    EXPECT_EQ(2.0f, stream(instance, &PParticleSystem::s_particlePosition)[0]);

    // Falling through the default plane y = 0: put back on it, the fall
    // turned up and damped by the restitution of 0.9.
    frame(instance, 1.125f, 1.125f);
    const float fall = -5.0f - 10.0f * 0.0625f;
    EXPECT_EQ(0.0f, stream(instance, &PParticleSystem::s_particlePosition)[1]);
    EXPECT_NEAR(fall - 1.9f * fall, stream(instance, &PParticleSystem::s_particleVelocity)[1], 1e-5f);
}

TEST_F(dpaSystemModifierTest, TheBehaviourChoosesTheGameOrTheRealClock)
{
    PParticleModifierNetworkInstance* instance = makeSystem(64, 64, 100.0f);
    PParticleModifierBehavior* behaviour = instance->getBehaviour();
    // The game stands still while the real time runs: real time by
    // default, nothing on game time.
    frame(instance, 1.0f, 1.0f);
    frame(instance, 1.0f, 1.5f);
    EXPECT_EQ(6u, liveCount(instance)) << "a fifteenth of a second (the longest step) at 100 a second";
    behaviour->setUseGameTime(1);
    frame(instance, 1.0f, 2.0f);
    EXPECT_EQ(6u, liveCount(instance)) << "no game time passed";
    frame(instance, 1.0625f, 2.0f);
    EXPECT_EQ(12u, liveCount(instance)) << "a sixteenth of game time, with the remainder of the first step";
}

} // namespace
