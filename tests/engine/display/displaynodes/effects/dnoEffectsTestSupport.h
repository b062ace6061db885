// dnoEffectsTestSupport.h
// What the lightning and ground-patch suites share: the graphic-model
// suites' level, held locked; databases registered under file names as
// loaded resources are (unloaded when the test ends); database bytes
// written and read in memory (dnoFileTestSupport.h); and a folder of the
// test's data that the path resolver knows and the saves write into.
#pragma once

#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "tests/engine/display/displaynodes/dnoFileTestSupport.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"
#include "tests/engine/world/worldactor/wacPrefabTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dnoTest
{
// The graphic-model fixture brings the level, the render types meshes are
// written with and the application type's reset.
class EffectsFixture : public ModelFixture
{
protected:
    void TearDown() override
    {
        // The editor's synchronous loads share one context until it goes.
        Tarvel::urmResourceManager::s_utilityResourceManager.unloadSynchronousLoadingContext();
        for (uint32_t id : m_databases)
            (void)PSSG::PLinkResolver::unload(id);
        m_environment.reset();
        ModelFixture::TearDown();
    }

    // A loaded, empty database registered under name.
    PSSG::PDatabase* registered(const char* name)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t id = PSSG::PLinkResolver::createDatabase(name, nullptr, &result);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result) << name;
        PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
        if (database == nullptr)
            return nullptr;
        database->markLoaded();
        m_databases.push_back(id);
        return database;
    }
    // Unloaded when the test ends.
    void keep(uint32_t id)
    {
        if (id != 0)
            m_databases.push_back(id);
    }
    // The folder of the test's data that the resolver knows and into which
    // the engine's saves write.
    void mountSaveFolder(const char* folder)
    {
        m_folder.write(std::string(folder) + "/readme.txt", "saved files");
        auto* directory = new Tarvel::uprDirectory(3001, m_folder.fileSystem(), folder);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, directory->addRoot(folder));
        Tarvel::uprPathResolver::addEntry(directory);
        m_environment = std::make_unique<PrefabTest::FolderEnvironment>(m_folder.fileSystem());
    }

    std::vector<uint32_t> m_databases;
    std::unique_ptr<PrefabTest::FolderEnvironment> m_environment;
};
} // namespace dnoTest
