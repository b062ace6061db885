// PSSGParticleTestSupport.h
// The particle tests' fixture: the material fixture's databases with the
// particle module started around each test, the network instances' work
// memory and modifier hooks, and a small simulation template of the tests'
// own ("testSimulation": six particle streams in, the same six out, a state
// whose particle box sits 16 bytes in).
#pragma once

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/particles/PSSGParticleSystem.h"

#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <cstring>
#include <string>

namespace ParticleTest
{
using namespace MaterialTest;

// The simulation's streams in and out: the six that the quad modifier
// reads.
inline const PModifierStreamDefinition* simulationStreams() { return PParticleModifiers::get(0)->getInputs(); }

// Copies every input to its output: the particles stay as the test wrote
// them.
inline uint64_t copyProcess(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                            PModifierProcessContext*)
{
    const uint32_t sizes[6] = {12, 4, 8, 8, 4, 12};
    for (uint32_t s = 0; s < 6; ++s)
        std::memcpy(outputs[s], inputs[s], size_t(sizes[s]) * count);
    return 0;
}

inline PParticleElementTemplate s_elementTemplates[2] = {
    {&PParticleSystem::s_particlePosition, {1, 2, 3, 4}, {5, 6, 7, 8}},
    {&PParticleSystem::s_particleLifetime, {2, 2, 0, 0}, {0, 0, 0, 0}},
};
// The box follows 16 bytes of the simulation's own state.
constexpr uint32_t c_boxOffset = 16;
constexpr uint32_t c_stateSize = 64;
inline PParticleInstanceDataField s_fields[2] = {
    {&PParticleSystem::s_particleVelocity, 0, 0},
    {&PParticleSystem::s_particlePosition, 0, c_boxOffset},
};

class ParticleFixture : public MaterialFixture
{
protected:
    static void SetUpTestSuite()
    {
        MaterialFixture::SetUpTestSuite();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PModifierNetworkInstance::s_initialiseWorkMemory());
    }
    static void TearDownTestSuite()
    {
        PModifierNetworkInstance::s_terminateWorkMemory();
        MaterialFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        MaterialFixture::SetUp();
        PModifierNetworkInstance::s_installModifierHooks();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PParticleSystem::initialise());
        // Networks loaded from files find the simulation by name.
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_template.getModifier()->registerObject());
    }
    void TearDown() override
    {
        PNamedSemantic<PModifier>::unregisterObject(m_template.getModifier());
        PParticleSystem::terminate();
        MaterialFixture::TearDown();
    }

    // A shader instance whose group draws the quads' three streams.
    PShaderInstance* makeQuadShader(const char* name)
    {
        PShaderGroup* group = makeGroup(m_database, (std::string(name) + "group").c_str(), {});
        const PRenderDataType* inputs[3] = {&PParticleSystem::s_particleQuadPosition,
                                            &PParticleSystem::s_particleQuadTexture0,
                                            &PParticleSystem::s_particleQuadTexture1};
        for (uint32_t i = 0; i < 3; ++i)
        {
            PShaderStreamDefinition definition;
            definition.set(CommonCore::tvTag(inputs[i]->getName()), uint8_t(PDATATYPE_FLOAT3), inputs[i], i, true);
            group->getStreamDefinitions().push_back(definition);
        }
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader = PShaderInstance::create(group, m_database, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        return shader;
    }

    PParticleSystemTemplate m_template{
        "testSimulation",   nullptr, &copyProcess, 6, 6, simulationStreams(), simulationStreams(), nullptr, c_stateSize,
        s_elementTemplates, 2,       s_fields,     2};
};

} // namespace ParticleTest
