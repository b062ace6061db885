// dnoParticleSystemTestSupport.h
// What the particle-system suites share: a level built empty and held
// locked, settings databases registered under their file names as loaded
// settings files are (a "dpaSettings" object of a chosen capacity), and
// systems placed under the level's scene root.
#pragma once

#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace dnoTest
{
class ParticleFixture : public wgaTest::StreamingFixture
{
protected:
    void TearDown() override
    {
        Tarvel::dpaParticleManager::s_instance = nullptr;
        wgaTest::StreamingFixture::TearDown();
        for (uint32_t id : m_settingsDatabases)
            (void)PSSG::PLinkResolver::unload(id);
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    }

    // A loaded settings file of that name holding settings of capacity
    // particles per point.
    Tarvel::dpaSettings* settingsFile(const char* file, int32_t capacity)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t id = PSSG::PLinkResolver::createDatabase(file, nullptr, &result);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result) << file;
        PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
        if (database == nullptr)
            return nullptr;
        m_settingsDatabases.push_back(id);
        database->markLoaded();
        PSSG::PObject* object =
            database->createAndAddObject(&Tarvel::dpaSettings::s_element, Tarvel::dpaSettings::c_objectName);
        EXPECT_NE(nullptr, object);
        auto* settings = static_cast<Tarvel::dpaSettings*>(object);
        if (settings != nullptr)
            settings->m_maxParticleCapacity = capacity;
        return settings;
    }

    // A system under the scene root at (x, y, z) naming file.
    Tarvel::dnoParticleSystem* addSystem(const char* name, const char* file, float x = 0, float y = 0, float z = 0)
    {
        auto* system = add<Tarvel::dnoParticleSystem>(&Tarvel::dnoParticleSystem::s_element, name, sceneRoot());
        if (system == nullptr)
            return nullptr;
        system->setIsTransient(false);
        system->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
        system->updateGlobalMatrix();
        if (file != nullptr)
            system->getResources().registerSettingsFile(file);
        return system;
    }

    static CommonCore::Interop::Matrix4 at(float x, float y, float z)
    {
        CommonCore::Interop::Matrix4 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
        return m;
    }

    // The render node's box as the simulation would leave it.
    static void setSimulatedBox(Tarvel::dpaEmitter* emitter, const PSSG::PVector4& minimum,
                                const PSSG::PVector4& maximum)
    {
        PSSG::PParticleModifierNetworkInstance* instance = emitter->getNetworkInstance();
        if (instance != nullptr && instance->getBounds() != nullptr)
        {
            auto* box = const_cast<PSSG::PVector4*>(instance->getBounds());
            box[0] = minimum;
            box[1] = maximum;
        }
        emitter->getRenderNode()->setBounds(minimum, maximum);
    }

    std::vector<uint32_t> m_settingsDatabases;
};

} // namespace dnoTest
