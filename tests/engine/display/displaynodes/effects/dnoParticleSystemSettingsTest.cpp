// dnoParticleSystemSettingsTest.cpp
// The editor's settings files of particle systems: temporary copies of the
// default settings under fresh names (and none when they cannot be saved),
// saving under a path with and without retargeting, the temporary mark
// around a save, the folder text of the resolver, loading another file, the
// default material and the editor's shader check.
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "tests/engine/display/displaynodes/effects/dnoParticleSystemTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tarvel;

namespace
{
// The editor writes settings with the working directory as its file
// system: each test works in a scratch folder of its own.
class dnoParticleSystemSettingsTest : public dnoTest::ParticleFixture
{
protected:
    // The base fixture comes up first. The scratch folder must be the working directory before an
    // editor function runs, or the relative paths below would write into the folder the tests were
    // started from.
    void SetUp() override
    {
        dnoTest::ParticleFixture::SetUp();
        // mkdtemp replaces the six X characters in place, so this has to be a writable array. The
        // pointer it returns leads into the same array, which is why the path is copied into a
        // string before SetUp ends.
        char pattern[] = "/tmp/dnoParticleSettingsXXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(nullptr, made);
        m_scratch = made;
        // Read before the change of folder below, since TearDown needs it to leave the scratch
        // folder again.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_scratch);
        // The folders the tests save into (a save makes none).
        for (const char* folder : {"fx", "level"})
            std::filesystem::create_directory(m_scratch + "/" + folder);
        // Set anew for each test, because some tests switch to the game type and do not switch
        // back themselves.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
        // The counter is static and outlives a test. Starting at 1 makes the first temporary name
        // end in 01 whatever ran before.
        dnoParticleSystem::s_setTemporarySettingsCounter(1);
        m_defaults = settingsFile(dnoParticleSystem::c_defaultSettingsFile, 77);
        ASSERT_NE(nullptr, m_defaults);
    }
    // The working directory moves back before the scratch folder is removed. The error_code form
    // of remove_all does not throw when a removal fails, so the base fixture is still torn down.
    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_scratch, ignored);
        dnoTest::ParticleFixture::TearDown();
    }
    // Joins the path to the scratch folder, so the answer does not depend on the current working
    // directory.
    bool exists(const std::string& relative) const { return std::filesystem::exists(m_scratch + "/" + relative); }

    // Absolute path without a trailing slash; users add the separator.
    std::string m_scratch;
    std::filesystem::path m_previous;
    dpaSettings* m_defaults = nullptr;
};

TEST_F(dnoParticleSystemSettingsTest, TemporaryCopiesTakeTheNextFreeNumberAndFailuresGiveNoName)
{
    // The returned name carries no folder, although the file itself is written below temp. The
    // name is what a system registers, and the folder matters for the disk alone.
    EXPECT_STREQ("[temp_particle_settings]01.pgz", dnoParticleSystem::s_createTemporarySettings().c_str());
    EXPECT_TRUE(exists("temp/[temp_particle_settings]01.pgz"));
    // A database of the next name is registered already: it is skipped.
    ASSERT_NE(nullptr, settingsFile("[temp_particle_settings]02.pgz", 1));
    // 01 was handed out and 02 is taken by the registered database, so the search goes on to 03.
    EXPECT_STREQ("[temp_particle_settings]03.pgz", dnoParticleSystem::s_createTemporarySettings().c_str());
    // An id of 0 means that no database of this name is registered.
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("[temp_particle_settings]03.pgz"))
        << "unloaded once written";

    // A copy that cannot be written is no settings file.
    std::filesystem::remove_all(m_scratch + "/temp");
    // A plain file named temp keeps a folder of that name from being made, which works even for a
    // user whom permissions would not stop. The unnamed stream closes at the end of the statement,
    // so the file is in place before the next call.
    std::ofstream(m_scratch + "/temp") << "a file where the folder should be";
    const CommonCore::tvFileName failed = dnoParticleSystem::s_createTemporarySettings();
    // A file name without text may hold a null pointer or an empty string; both count as no name.
    EXPECT_TRUE(failed.c_str() == nullptr || failed.c_str()[0] == '\0') << failed.c_str();

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    const CommonCore::tvFileName game = dnoParticleSystem::s_createTemporarySettings();
    EXPECT_TRUE(game.c_str() == nullptr || game.c_str()[0] == '\0') << "only the editor makes them";
}

TEST_F(dnoParticleSystemSettingsTest, SavingUnderAPathRetargetsTheSystemsOfTheOldFile)
{
    ASSERT_NE(nullptr, settingsFile("fx_old.pgz", 5));
    // Both systems register the same file, so a later change of name shows whether it touched one
    // system or both.
    dnoParticleSystem* first = addSystem("first", "fx_old.pgz");
    dnoParticleSystem* second = addSystem("second", "fx_old.pgz");
    first->initializeResources(true);
    second->initializeResources(true);
    ASSERT_NE(nullptr, first->getSettings());

    // Under the name it has: written, nobody moves.
    first->saveSettingsAs("fx/fx_old.pgz", false);
    // The folder is part of the path and not of the registered name: fx/fx_old.pgz is registered
    // as fx_old.pgz, which equals the present name, so the system keeps its file.
    EXPECT_TRUE(exists("fx/fx_old.pgz"));
    EXPECT_STREQ("fx_old.pgz", first->getResources().getSettingsFilename().c_str());
    EXPECT_STREQ("fx/fx_old.pgz", first->getSaveSettingsPath().c_str());
    // The retarget path follows the save path even though this save did not retarget.
    EXPECT_STREQ("fx/fx_old.pgz", first->getSaveSettingsRetargetPath().c_str());

    // A new file name with the flag off moves the calling system alone, and the second one keeps
    // fx_old.pgz.
    first->saveSettingsAs("fx/fx_one.pgz", false);
    EXPECT_TRUE(exists("fx/fx_one.pgz"));
    EXPECT_STREQ("fx_one.pgz", first->getResources().getSettingsFilename().c_str()) << "only this system";
    EXPECT_STREQ("fx_old.pgz", second->getResources().getSettingsFilename().c_str());

    second->initializeResources(true);
    // The third system is never initialised. It is retargeted all the same, so the match goes by
    // the registered file name and not by loaded settings.
    dnoParticleSystem* third = addSystem("third", "fx_old.pgz");
    second->saveSettingsAs("fx/fx_all.pgz", true);
    EXPECT_STREQ("fx_all.pgz", second->getResources().getSettingsFilename().c_str());
    EXPECT_STREQ("fx_all.pgz", third->getResources().getSettingsFilename().c_str()) << "every system of the file";
    // The first system had already moved to fx_one.pgz, so a retarget of fx_old.pgz passes it by.
    EXPECT_STREQ("fx_one.pgz", first->getResources().getSettingsFilename().c_str());

    // A null path is accepted and leaves the save path empty.
    first->saveSettingsAs(nullptr, false);
    EXPECT_EQ(0u, first->getSaveSettingsPath().getLength());
}

TEST_F(dnoParticleSystemSettingsTest, TheTemporaryMarkComesBackAfterASaveEvenAFailedOne)
{
    dpaSettings* temporary = settingsFile("[temp_particle_settings]40.pgz", 5);
    // The mark is set by hand here. It decides what a saved level names: a system with marked
    // settings is written with the default file instead of its temporary one.
    temporary->m_temporary = true;
    dnoParticleSystem* system = addSystem("fx", "[temp_particle_settings]40.pgz");
    system->initializeResources(true);
    // The mark is read from this pointer later, so the system must hold this very object and not a
    // copy.
    ASSERT_EQ(temporary, system->getSettings());

    // A folder that cannot be made: the save fails and nobody moves.
    std::ofstream(m_scratch + "/blocked") << "a file";
    // The first path component is a plain file, so the target cannot be opened and the save fails
    // after it has begun.
    system->saveSettingsAs("blocked/fx_new.pgz", false);
    EXPECT_TRUE(temporary->m_temporary) << "a level saved now still names the default settings";
    EXPECT_STREQ("[temp_particle_settings]40.pgz", system->getResources().getSettingsFilename().c_str());
    EXPECT_STREQ("blocked/fx_new.pgz", system->getSaveSettingsPath().c_str()) << "the paths change all the same";
}

TEST_F(dnoParticleSystemSettingsTest, ModifiedSettingsSaveBesideTheFileTheResolverKnows)
{
    dpaSettings* settings = settingsFile("fx_known.pgz", 5);
    // The settings object registered above is what gets saved; this file gives the resolver a
    // place on disk for the name.
    writeFile("fx_known.pgz", "stand-in");
    dnoParticleSystem* system = addSystem("fx", "fx_known.pgz");
    system->initializeResources(true);
    // This save has to come before the modification, as the missing file below is the proof that
    // unmodified settings are skipped.
    system->saveSettings();
    EXPECT_FALSE(exists("level/fx_known.pgz")) << "unmodified: nothing to save";
    // The system passes the mark on to the settings object it uses, which the next check reads
    // directly.
    system->setSettingsModified();
    ASSERT_TRUE(settings->isModified());
    system->saveSettings();
    EXPECT_TRUE(exists("level/fx_known.pgz"));
    // A successful save clears the mark, so another save without a new change would write nothing.
    EXPECT_FALSE(settings->isModified());
    EXPECT_STREQ("level/fx_known.pgz", system->getSaveSettingsPath().c_str()) << "folder text and name, one separator";
}

TEST_F(dnoParticleSystemSettingsTest, LoadingAnotherFileRegistersItsNameAndAnEmptyPathClearsThePaths)
{
    dnoParticleSystem* system = addSystem("fx", "fx_old.pgz");
    // The registered name is the last path component in lower case, so FX_Fire.pgz becomes
    // fx_fire.pgz, while the load path keeps its folders and letter case.
    system->setLoadSettingsPath("data/fx/particles/FX_Fire.pgz");
    EXPECT_STREQ("fx_fire.pgz", system->getResources().getSettingsFilename().c_str());
    EXPECT_STREQ("data/fx/particles/FX_Fire.pgz", system->getLoadSettingsPath().c_str());
    // Fills the save path so that its clearing below can be seen. The test makes no settings for
    // fx_fire.pgz, and the registered name does not become x.pgz.
    system->saveSettingsAs("fx/x.pgz", false);
    system->setLoadSettingsPath("");
    EXPECT_EQ(0u, system->getLoadSettingsPath().getLength());
    EXPECT_EQ(0u, system->getSaveSettingsPath().getLength());
    EXPECT_STREQ("fx_fire.pgz", system->getResources().getSettingsFilename().c_str()) << "nothing else changes";
}

TEST_F(dnoParticleSystemSettingsTest, TheEditorTakesOnlyMaterialsOfTheParticleShaders)
{
    // A settings file without a material gets the default one.
    PSSG::PMaterial* material = dnoParticleSystem::s_getMaterial(dnoParticleSystem::c_defaultSettingsFile, "test");
    ASSERT_NE(nullptr, material);
    EXPECT_STREQ("Material", material->getName());
    EXPECT_STREQ("particles_additive_hdr.pgz", material->getEffectFilename());
    EXPECT_STREQ("TechMain", material->getTechnique());
    EXPECT_FLOAT_EQ(0.5f, material->getFloat("skyInfluence"));
    // A second request returns the same object, so the default material is made once and then
    // found again.
    EXPECT_EQ(material, dnoParticleSystem::s_getMaterial(dnoParticleSystem::c_defaultSettingsFile, "again"));
    // With neither this file nor the error file registered there is nothing to fall back on, and
    // the result is null.
    EXPECT_EQ(nullptr, dnoParticleSystem::s_getMaterial("fx_missing.pgz", "test")) << "no error file loaded";

    // Expected verdicts for one shader in the editor and in the game. Just the lit_opaque row
    // differs between the two; an empty shader name passes in both.
    const struct
    {
        const char* m_shader;
        bool m_editor;
        bool m_game;
    } cases[] = {
        {"particles_alpha.pgz", true, true},
        {"particles_blood.pgz", true, true},
        {"fwd_particle.pgz", true, true},
        {"lit_opaque.pgz", false, true},
        {"", true, true},
    };
    // Owns the candidate, which is reused for all the rows with another effect file name each
    // time.
    PSSG::PDatabase database("materials.pgz", nullptr);
    auto* candidate =
        static_cast<PSSG::PMaterial*>(database.createAndAddObject(&PSSG::PMaterial::s_element, "candidate"));
    ASSERT_NE(nullptr, candidate);
    dnoParticleSystem* system = addSystem("fx", nullptr);
    for (const auto& entry : cases)
    {
        candidate->setEffectFilename(entry.m_shader);
        // Needed at the start of each row, because the row before ends with the game type set.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
        EXPECT_EQ(entry.m_editor, dnoParticleSystem::isMaterialAllowed(candidate)) << entry.m_shader;
        // setMaterial reports the same verdict as the check, so a refused material shows as false
        // here.
        EXPECT_EQ(entry.m_editor, system->setMaterial(candidate)) << entry.m_shader;
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        EXPECT_EQ(entry.m_game, dnoParticleSystem::isMaterialAllowed(candidate)) << entry.m_shader;
    }
    EXPECT_TRUE(dnoParticleSystem::isMaterialAllowed(nullptr));
}

TEST_F(dnoParticleSystemSettingsTest, TheEditorDescriptionListsItsElevenEntries)
{
    const PSSG::PPropertyDefinition& definition = dnoParticleSystem::s_getPropertyDefinition();
    EXPECT_STREQ("ParticleSystem", definition.m_description);
    // The order counts, since the entries are compared index by index.
    const char* expected[] = {"Settings",       "SettingsDB",     "LoadSettings",
                              "ImportSettings", "SaveSettings",   "SaveSettingsRetargetAll",
                              "Restart",        "EmissionEnable", "EmissionEnableAtStart",
                              "UseGameTime",    "AlwaysVisible"};
    // A fatal check, because a longer definition would make the loop read past the expected names.
    ASSERT_EQ(std::size(expected), size_t(definition.m_propertyCount));
    for (uint32_t i = 0; i < definition.m_propertyCount; ++i)
        EXPECT_STREQ(expected[i], definition.m_properties[i]->m_name) << i;

    dpaSettings* settings = settingsFile("fx_shown.pgz", 3);
    dnoParticleSystem* system = addSystem("fx", "fx_shown.pgz");
    system->initializeResources(true);
    // Looks a name up among the definition's own entries and casts without a check, so it may be
    // used just for names that exist and are accessors.
    auto accessor = [&](const char* name)
    { return static_cast<const PSSG::PPropertyAccessor*>(definition.findOwnProperty(name)); };
    PSSG::PObject* linked = nullptr;
    // Getters write through the first argument and return 0 on success. Here that is a pointer to
    // the object pointer, for SettingsDB a pointer to the text pointer.
    ASSERT_EQ(0, accessor("Settings")->m_getter(&linked, system, 0));
    EXPECT_EQ(settings, linked);
    EXPECT_EQ(nullptr, accessor("Settings")->m_setter) << "read only";
    const char* file = nullptr;
    ASSERT_EQ(0, accessor("SettingsDB")->m_getter(&file, system, 0));
    EXPECT_STREQ("fx_shown.pgz", file);
    EXPECT_EQ(1, accessor("LoadSettings")->m_openFile);
    EXPECT_EQ(0, accessor("SaveSettings")->m_openFile) << "a new file is allowed";
    EXPECT_STREQ("data/fx/particles", accessor("ImportSettings")->m_startFolder);
    const bool off = false;
    // Setters take the address of the value. The bool false arrives in the integer switch as 0.
    ASSERT_EQ(0, accessor("UseGameTime")->m_setter(system, &off, 0));
    EXPECT_EQ(0, system->getUseGameTime());
    // The value passed is false and a restart is still requested, so the write itself is the
    // trigger and its value is ignored.
    ASSERT_EQ(0, accessor("Restart")->m_setter(system, &off, 0));
    EXPECT_EQ(1, system->getRestartState()) << "writing asks for a restart";
    EXPECT_EQ(PSSG::PPropertyDefinition::s_findDefinition(&dnoParticleSystem::s_element), &definition);
}

TEST_F(dnoParticleSystemSettingsTest, TheEditorDrawsTheMarkerAndOnRequestTheEmitterShapes)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_create();
    ASSERT_NE(nullptr, draw);
    dpaSettings* settings = settingsFile("fx_box.pgz", 5);
    settings->m_behaviour.m_emitter.m_emitterType = PSSG::PPARTICLE_EMITTER_BOX;
    dnoParticleSystem* system = addSystem("fx", "fx_box.pgz");
    system->initializeResources(true);
    // Returns the kinds in the order they were queued, so the comparisons below check the drawing
    // order as well as the count.
    const auto kinds = [&]
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < draw->getPrimitiveCount(); ++i)
            out.push_back(draw->getPrimitive(i)->m_kind);
        return out;
    };
    using Kind = dtoDebugDrawPrimitive;

    system->drawDebug(0);
    ASSERT_EQ(1u, draw->getPrimitiveCount()) << "the emitter zones are off";
    EXPECT_EQ(18.0f, draw->getPrimitive(0)->m_size);
    EXPECT_EQ(92.0f, draw->getPrimitive(0)->m_colour[0]);
    // Queued primitives stay until they are cleared. Without this, index 0 would still be the
    // marker of the earlier call.
    draw->clearFrame();
    system->drawDebug(dnoParticleSystem::c_debugFlagHighlighted);
    EXPECT_EQ(255.0f, draw->getPrimitive(0)->m_colour[0]) << "highlighted, not in the lists: red";
    draw->clearFrame();

    // The switch is static and shared by all systems, so it is turned off again right after the
    // one draw that needs it.
    dnoParticleSystem::s_setShowEmitterZones(true);
    system->drawDebug(0);
    dnoParticleSystem::s_setShowEmitterZones(false);
    EXPECT_EQ((std::vector<int32_t>{Kind::KIND_MARKER, Kind::KIND_BOX, Kind::KIND_BOX, Kind::KIND_AXES}), kinds());
    draw->clearFrame();
    // The zones are off again here, yet the emitter shapes appear: a selected system draws them
    // regardless of the switch. Its marker is also larger, 19 instead of 18.
    system->drawDebugSelected(0);
    EXPECT_EQ(19.0f, draw->getPrimitive(0)->m_size);
    EXPECT_EQ(
        (std::vector<int32_t>{Kind::KIND_MARKER, Kind::KIND_BOX, Kind::KIND_BOX, Kind::KIND_AXES, Kind::KIND_BOX}),
        kinds())
        << "the render node's box last";
}

} // namespace
