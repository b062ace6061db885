// dnoParticleSystemTest.cpp
// The particle system as stored and placed: what a level file says of its
// emission points and settings, the rules that mend the points after
// loading, what is saved back and copied, the emission setters, the
// emitter the level's emitter database makes for it, and detaching before
// a deletion.
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGError.h"
#include "tests/engine/display/displaynodes/dnoFileTestSupport.h"
#include "tests/engine/display/displaynodes/effects/dnoParticleSystemTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// The transform lists its rows one after another with the translation in the last, which puts the
// node at x = 5. The stored bounding box is all zeros.
constexpr const char* c_nodeBody = "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1\n</TRANSFORM>\n"
                                   "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";

using dnoTest::loadBytes;
using dnoTest::saveBytes;
using dnoTest::xmlFile;

// The walk visits every listed system and keeps the first one met. The result is null when the
// database holds none.
dnoParticleSystem* firstSystem(PSSG::PDatabase* database)
{
    dnoParticleSystem* found = nullptr;
    PSSG::forEachListed<dnoParticleSystem>(database, &dnoParticleSystem::s_element,
                                           [&](dnoParticleSystem* system)
                                           { found = found != nullptr ? found : system; });
    return found;
}

// Matrices by letter: I identity, A and B moved points, x and y points
// whose last element is 0.98 and 1.02.
PSSG::PMatrix4 matrixOf(char letter)
{
    // Letters without a case of their own give the identity, so a mistyped letter in a table
    // counts as I.
    switch (letter)
    {
    case 'A':
        return PSSG::PMatrix4::translation(1, 0, 0);
    case 'B':
        return PSSG::PMatrix4::translation(0, 2, 0);
    case 'x':
    case 'y':
    {
        PSSG::PMatrix4 m = PSSG::PMatrix4::translation(3, 3, 3);
        // The last element of a proper point is 1. Both values miss it by 0.02, one from each
        // side, to test that such points are dropped after loading.
        m.m_rows[3].w = letter == 'x' ? 0.98f : 1.02f;
        return m;
    }
    default:
        return PSSG::PMatrix4::identity();
    }
}

// Writes the sixteen values row by row as a level file stores them. std::to_string gives six
// decimals, enough for 0.98 and 1.02 to survive the trip through text.
std::string pointElement(const PSSG::PMatrix4& m)
{
    std::string text = "<EMISSIONPOINT >\n";
    for (const PSSG::PVector4& row : m.m_rows)
        for (float value : {row.x, row.y, row.z, row.w})
            text += std::to_string(value) + " ";
    return text + "\n</EMISSIONPOINT>\n";
}

// The count is passed apart from the points, so a test can store a count that does not fit the
// elements, such as -1 with no point at all.
std::string systemFile(const std::string& points, int32_t count, const std::string& extra = "")
{
    std::string body;
    for (char letter : points)
        body += pointElement(matrixOf(letter));
    return xmlFile("<PARTICLESYSTEM id=\"fx\" useGameTime=\"0\" settings=\"fx_smoke.pgz\" currentMaxCapacity=\"64\""
                   " emissionPointCount=\"" +
                   std::to_string(count) + "\" enableEmissionAtStart=\"1\">\n" + c_nodeBody + body + extra +
                   "</PARTICLESYSTEM>\n");
}

// Compares element by element with an absolute tolerance of 0.00001, since composed world matrices
// carry rounding. Each row is read as four consecutive floats starting at x.
bool sameMatrix(const PSSG::PMatrix4& a, const PSSG::PMatrix4& b)
{
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            if (std::fabs((&a.m_rows[r].x)[c] - (&b.m_rows[r].x)[c]) > 1e-5f)
                return false;
    return true;
}

class dnoParticleSystemTest : public dnoTest::ParticleFixture
{
};

TEST_F(dnoParticleSystemTest, AFileGivesTheSwitchesTheSettingsFileAndThePoints)
{
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    // The result starts as an error, so a message printed after a failed load cannot show a
    // success left over from the initial value.
    std::unique_ptr<PSSG::PDatabase> database = loadBytes(systemFile("IA", 2), &result);
    ASSERT_NE(nullptr, database) << result << " " << PSSG::PError::getLastError();
    dnoParticleSystem* system = firstSystem(database.get());
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(0, system->getUseGameTime());
    EXPECT_EQ(64, system->getCurrentMaxCapacity());
    EXPECT_TRUE(system->getEnableEmissionAtStart());
    EXPECT_STREQ("fx_smoke.pgz", system->getResources().getSettingsFilename().c_str());
    EXPECT_EQ(1u, system->getResources().getEntryCount());
    ASSERT_EQ(2u, system->getEmissionPointCount());
    // Row 3 holds the translation, so this is the x of point A.
    EXPECT_EQ(1.0f, system->getEmissionLocalMatrix(1).m[3][0]);
    // The file stores an empty box, but a loaded system reports 10 here.
    EXPECT_EQ(10.0f, system->getBoundsMax().x) << "the box a system has until it is measured";
    // The world matrices follow the node (at x = 5) and nothing moves yet.
    EXPECT_FLOAT_EQ(6.0f, system->getEmissionGlobalMatrix(1).m_rows[3].x);
    EXPECT_EQ(0.0f, system->getEmissionVelocity(1).x);
}

TEST_F(dnoParticleSystemTest, BrokenOrOversizedPointListsAreCorrupt)
{
    // The first row promises one point and delivers a TRANSFORM. In the second the count and the
    // elements agree at 33, so the limit alone can refuse it.
    const struct
    {
        std::string m_file;
        const char* m_why;
    } cases[] = {
        {xmlFile("<PARTICLESYSTEM id=\"fx\" emissionPointCount=\"1\">\n" + std::string(c_nodeBody) +
                 "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n</PARTICLESYSTEM>\n"),
         "another element where a point is expected"},
        {systemFile(std::string(33, 'A'), 33), "more points than an emitter binds"},
        {systemFile("", -1), "a negative count"},
    };
    for (const auto& entry : cases)
    {
        // Starts as success, so the corrupt result checked below must have been set by the load.
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        EXPECT_EQ(nullptr, loadBytes(entry.m_file, &result)) << entry.m_why;
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, result) << entry.m_why;
    }
    // The largest list that is accepted, one point below the refused row above.
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    EXPECT_NE(nullptr, loadBytes(systemFile(std::string(32, 'A'), 32), &result)) << "32 points load: " << result;
}

TEST_F(dnoParticleSystemTest, AfterLoadingThePointsStartWithOneIdentityAndTheirWorldMatricesFollow)
{
    // Stored points and what remains of them. Repeated identities collapse into one, as IIIA gives
    // IA. A list of several points without an identity gets one in front, as AB gives IAB, while a
    // lone A becomes I. In AIB the identity takes the first place and A is lost. Points x and y
    // are dropped wherever they stand.
    const struct
    {
        const char* m_stored;
        const char* m_kept;
    } cases[] = {
        {"IIIA", "IA"}, {"AB", "IAB"}, {"AIB", "IB"}, {"A", "I"}, {"", "I"}, {"IxB", "IB"}, {"Iy", "I"}, {"xA", "IA"},
    };
    for (const auto& entry : cases)
    {
        const std::string stored = entry.m_stored;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        // The stored count matches the number of letters, so each change in the count comes from
        // the mending and not from a wrong file.
        std::unique_ptr<PSSG::PDatabase> database = loadBytes(systemFile(stored, int32_t(stored.size())), &result);
        ASSERT_NE(nullptr, database) << stored << ": " << result;
        dnoParticleSystem* system = firstSystem(database.get());
        ASSERT_NE(nullptr, system);
        const std::string kept = entry.m_kept;
        // Fatal, because the loop below indexes the points by the expected length.
        ASSERT_EQ(kept.size(), system->getEmissionPointCount()) << stored;
        for (uint32_t i = 0; i < kept.size(); ++i)
        {
            // The expected matrix comes from the kept letter. For IxB, index 1 must be B although
            // x stood there in the file.
            const PSSG::PMatrix4 local = matrixOf(kept[i]);
            CommonCore::Interop::Matrix4 read = system->getEmissionLocalMatrix(int32_t(i));
            EXPECT_EQ(local.m_rows[3].x, read.m[3][0]) << stored << " point " << i;
            EXPECT_EQ(local.m_rows[3].y, read.m[3][1]) << stored << " point " << i;
            // The world matrix is that of the point kept, not of the one
            // that stood at its index in the file.
            EXPECT_TRUE(sameMatrix(PSSG::PMatrix4::compose(system->getGlobalMatrix(), local),
                                   system->getEmissionGlobalMatrix(i)))
                << stored << " point " << i;
            // Removing or inserting points must not look like movement, so the velocities stay
            // zero after the mending.
            EXPECT_EQ(0.0f, system->getEmissionVelocity(i).y) << stored;
        }
    }
}

TEST_F(dnoParticleSystemTest, SavedSystemsReadBackInBothFormsAndNameTheFileTheyAskedFor)
{
    dpaSettings* smoke = settingsFile("fx_smoke.pgz", 8);
    // Stands in when a settings file is missing. Without it the fx_missing row would end up with
    // no settings.
    dpaSettings* error = settingsFile("fxp_error.pgz", 8);
    ASSERT_NE(nullptr, smoke);
    ASSERT_NE(nullptr, error);
    // The name written is the one asked for, even when the error file is in use. Temporary
    // settings are the exception and are written as the default file.
    const struct
    {
        const char* m_registered;
        bool m_temporary;
        const char* m_saved;
    } cases[] = {
        {"fx_smoke.pgz", false, "fx_smoke.pgz"},
        {"fx_smoke.pgz", true, "fxp_default.pgz"},
        {"fx_missing.pgz", false, "fx_missing.pgz"},
    };
    for (const auto& entry : cases)
        for (bool binary : {false, true})
        {
            // Made inside the loop, so each save starts from a database that holds just this one
            // system.
            PSSG::PDatabase database("saved.pgz", nullptr);
            auto* system =
                static_cast<dnoParticleSystem*>(database.createAndAddObject(&dnoParticleSystem::s_element, "fx"));
            ASSERT_NE(nullptr, system);
            (void)PSSG::PRootNode::addRootNode(system);
            system->setUseGameTime(0);
            system->setEnableEmissionAtStart(false);
            // The node has no offset of its own here, so the positions 4 and 7 are local values
            // too and read back unchanged. The first point is the identity and keeps its place.
            ASSERT_TRUE(system->setMultipleEmissionPoints(
                CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(0, 0, 0), at(4, 0, 0), at(0, 0, 7)}));
            system->getResources().registerSettingsFile(entry.m_registered);
            // The settings object is shared by the rows, so each row sets the mark again, before
            // the save that reads it.
            smoke->m_temporary = entry.m_temporary;
            system->initializeResources(true);
            ASSERT_NE(nullptr, system->getSettings()) << entry.m_registered;

            std::unique_ptr<PSSG::PDatabase> back = loadBytes(saveBytes(&database, binary));
            ASSERT_NE(nullptr, back) << entry.m_registered << binary;
            dnoParticleSystem* read = firstSystem(back.get());
            ASSERT_NE(nullptr, read);
            EXPECT_STREQ(entry.m_saved, read->getResources().getSettingsFilename().c_str())
                << entry.m_registered << " temporary " << entry.m_temporary;
            EXPECT_EQ(0, read->getUseGameTime());
            EXPECT_FALSE(read->getEnableEmissionAtStart());
            // The capacity was never set on the system. The 8 comes from the settings in use, and
            // both files have the same value, so it holds for the missing file too.
            EXPECT_EQ(8, read->getCurrentMaxCapacity());
            ASSERT_EQ(3u, read->getEmissionPointCount());
            EXPECT_EQ(4.0f, read->getEmissionLocalMatrix(1).m[3][0]);
            EXPECT_EQ(7.0f, read->getEmissionLocalMatrix(2).m[3][2]);
        }
    smoke->m_temporary = false;
}

TEST_F(dnoParticleSystemTest, ACloneCopiesThePointsAndTheSettingsFile)
{
    // The node stands at x = 1, so the world points below become the identity and the local point
    // (0, 3, 0).
    dnoParticleSystem* system = addSystem("fx", "fx_smoke.pgz", 1, 0, 0);
    ASSERT_NE(nullptr, system);
    // Any value other than 0 means on. 7 shows that the copy stores the meaning and not the
    // number.
    system->setUseGameTime(7);
    ASSERT_TRUE(system->setMultipleEmissionPoints(
        CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(1, 0, 0), at(1, 3, 0)}));
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<dnoParticleSystem*>(system->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(1, copy->getUseGameTime()) << "copied as 0 or 1";
    EXPECT_STREQ("fx_smoke.pgz", copy->getResources().getSettingsFilename().c_str());
    ASSERT_EQ(2u, copy->getEmissionPointCount());
    EXPECT_EQ(3.0f, copy->getEmissionLocalMatrix(1).m[3][1]);
    // The clone has to measure its own box; the source's bounds are not carried over.
    EXPECT_TRUE(copy->isBoundsUnknown());
    // The test holds the clone itself and deletes it here.
    delete copy;
}

TEST_F(dnoParticleSystemTest, EmissionPointsAreLocalToTheNodeAndLimitedToThirtyTwo)
{
    // The node is at x = 10, so the setter subtracts 10 from the x of the world positions passed
    // in.
    dnoParticleSystem* system = addSystem("fx", nullptr, 10, 0, 0);
    ASSERT_NE(nullptr, system);
    using Points = CommonCore::tvVector<CommonCore::Interop::Matrix4>;
    ASSERT_TRUE(system->setMultipleEmissionPoints(Points{}));
    EXPECT_EQ(1u, system->getEmissionPointCount()) << "one identity point remains";

    // The point at the node itself moves to the front as the identity.
    ASSERT_TRUE(system->setMultipleEmissionPoints(Points{at(12, 0, 0), at(10, 0, 0), at(10, 5, 0)}));
    ASSERT_EQ(3u, system->getEmissionPointCount());
    EXPECT_EQ(0.0f, system->getEmissionLocalMatrix(0).m[3][0]);
    EXPECT_EQ(2.0f, system->getEmissionLocalMatrix(1).m[3][0]) << "the first point took its place";
    EXPECT_EQ(5.0f, system->getEmissionLocalMatrix(2).m[3][1]);
    EXPECT_FLOAT_EQ(12.0f, system->getEmissionGlobalMatrix(1).m_rows[3].x);

    Points many;
    // The points run from x = 0 to 32. The one at x = 10 is the node's own position and serves as
    // the identity, so the 32 points left after the pop need no extra one and stay within the
    // limit.
    for (int32_t i = 0; i < 33; ++i)
        many.push_back(at(float(i), 0, 0));
    EXPECT_FALSE(system->setMultipleEmissionPoints(many));
    // The limit is checked before the stored list is touched.
    EXPECT_EQ(3u, system->getEmissionPointCount()) << "refused without a change";
    many.pop_back();
    EXPECT_TRUE(system->setMultipleEmissionPoints(many));
    EXPECT_EQ(32u, system->getEmissionPointCount());

    CommonCore::tvVector<apiObjectHandle> nodes;
    // The same node fills all the places. Duplicates count towards the limit and are kept.
    for (int32_t i = 0; i < 33; ++i)
        nodes.push_back(apiObjectHandle(sceneRoot()));
    EXPECT_FALSE(system->setMultipleEmissionNodes(&nodes));
    EXPECT_EQ(0u, system->getEmissionNodeCount());
    nodes.pop_back();
    EXPECT_TRUE(system->setMultipleEmissionNodes(&nodes));
    EXPECT_EQ(32u, system->getEmissionNodeCount());
    EXPECT_EQ(0u, system->getEmissionPointCount()) << "the nodes replace the points";
    // Null is a valid way to clear the node list and reports success.
    EXPECT_TRUE(system->setMultipleEmissionNodes(nullptr));
    EXPECT_EQ(0u, system->getEmissionNodeCount());
}

TEST_F(dnoParticleSystemTest, TheEmitterDatabaseMakesAnEmitterSizedByThePoints)
{
    dpaSettings* smoke = settingsFile("fx_smoke.pgz", 10);
    ASSERT_NE(nullptr, smoke);
    dpaEmitterDatabase* emitters = m_level->getEmitterDatabase();
    ASSERT_NE(nullptr, emitters);

    // No settings file of this name exists and the error file was not made either, so initialising
    // leaves both settings and emitter null instead of failing.
    dnoParticleSystem* none = addSystem("none", "fx_nothing.pgz");
    none->initializeResources(true);
    EXPECT_EQ(nullptr, none->getSettings()) << "neither the file nor the error file is loaded";
    EXPECT_EQ(nullptr, none->getEmitter());

    dnoParticleSystem* system = addSystem("fx", "fx_smoke.pgz");
    // Three points at 10 particles each lead to the capacity of 30 checked below.
    ASSERT_TRUE(system->setMultipleEmissionPoints(
        CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(0, 0, 0), at(1, 0, 0), at(2, 0, 0)}));
    system->initializeResources(true);
    ASSERT_EQ(smoke, system->getSettings());
    EXPECT_STREQ("fx_smoke.pgz", system->getSettingsFileName());
    dpaEmitter* emitter = system->getEmitter();
    ASSERT_NE(nullptr, emitter);
    EXPECT_EQ(30u, emitter->getCapacity()) << "per-point capacity times the points";
    EXPECT_EQ(system, emitter->getOwner());
    ASSERT_NE(nullptr, emitter->getRenderNode());
    // The render node leads back to the system, so a hit on what is drawn can be traced to the
    // object that owns it.
    EXPECT_EQ(system, dnoSceneObject::s_findOwnerSceneObject(emitter->getRenderNode()));
    EXPECT_TRUE(system->getEmissionEnable());

    // Without points or nodes the per-point capacity alone counts.
    ASSERT_TRUE(system->setMultipleEmissionNodes(nullptr));
    // Changing the points or nodes has replaced the emitter, so a pointer taken before, like the
    // local one above, must not be used from here on.
    ASSERT_NE(nullptr, system->getEmitter());
    EXPECT_EQ(10u, system->getEmitter()->getCapacity());
    // The old emitter waits in the list until processPendingDeletions runs, because the frame may
    // still use it.
    EXPECT_NE(0u, emitters->getPendingDeletionCount()) << "a replaced emitter goes after the frame";
    emitters->processPendingDeletions();
    EXPECT_EQ(0u, emitters->getPendingDeletionCount());

    // A capacity of zero makes no emitter. The recreation returns false and the previous emitter
    // is gone as well, so the system is left without one.
    smoke->m_maxParticleCapacity = 0;
    EXPECT_FALSE(system->recreateEmitter(dpaEmitterDatabase::c_releaseImmediate));
    EXPECT_EQ(nullptr, system->getEmitter());
    // Put back before the system is initialised again below.
    smoke->m_maxParticleCapacity = 10;

    // Switched off at start: emission off, a pending restart dropped.
    system->setEnableEmissionAtStart(false);
    // Asked for after the switch and before the initialisation, so the check below shows that
    // initialising with emission off cancels it.
    system->restart();
    system->initializeResources(true);
    EXPECT_FALSE(system->getEmissionEnable());
    EXPECT_EQ(0, system->getRestartState());

    system->releaseResources();
    EXPECT_EQ(nullptr, system->getEmitter());
    EXPECT_EQ(nullptr, system->getSettings());
}

TEST_F(dnoParticleSystemTest, GameplaySystemsStartOnAWorkerAndAreWaitedFor)
{
    ASSERT_NE(nullptr, settingsFile("fx_smoke.pgz", 4));
    // Several rounds let the release meet the worker at different stages: not yet started, running
    // or finished.
    for (int32_t round = 0; round < 8; ++round)
    {
        dnoParticleSystem* system = dnoParticleSystem::s_gameplayCreateParticleSystem(
            *m_database, CommonCore::tvFileName("fx_smoke.pgz"), "shot", true, true);
        ASSERT_NE(nullptr, system);
        EXPECT_TRUE(system->isTransient());
        EXPECT_TRUE(system->isPrecached());
        EXPECT_TRUE(system->isAlwaysVisible());
        EXPECT_EQ(transientRoot(), system->getParent());
        // The release waits for the worker's initialisation.
        system->releaseResources();
        // The task pointer is null once the wait is over, so nothing refers to the worker's task
        // when the system is deleted.
        EXPECT_EQ(nullptr, system->getInitTask());
        EXPECT_EQ(nullptr, system->getEmitter());
        // Deleted after the release, since the worker could otherwise still be initialising the
        // object.
        delete system;
    }
    // Without the worker the emitter exists as soon as the call returns. The null name falls back
    // to the class name.
    dnoParticleSystem* now = dnoParticleSystem::s_gameplayCreateParticleSystem(
        *m_database, CommonCore::tvFileName("fx_smoke.pgz"), nullptr, false, false);
    ASSERT_NE(nullptr, now);
    EXPECT_NE(nullptr, now->getEmitter());
    EXPECT_STREQ("dnoParticleSystem", now->getName());
}

TEST_F(dnoParticleSystemTest, GameplayControlsItsSystemsThroughTheObjectInterface)
{
    ASSERT_NE(nullptr, settingsFile("fx_smoke.pgz", 4));
    appObjectInterface objects;
    // A null database is answered with null and creates nothing.
    EXPECT_EQ(nullptr, objects.createParticleSystem(nullptr, "fx_smoke.pgz", nullptr, false, false));
    PSSG::PObject* object = objects.createParticleSystem(m_database, "fx_smoke.pgz", "shot", false, false);
    ASSERT_NE(nullptr, object);
    auto* system = static_cast<dnoParticleSystem*>(object);
    // A system that has not emitted yet counts as ended, which is why switching the emission on
    // next asks for a restart.
    EXPECT_TRUE(objects.isParticleEmissionEnded(object)) << "nothing emitted yet";
    objects.setParticleEmission(object, true);
    EXPECT_EQ(1, system->getRestartState()) << "switching on after the end restarts";
    // Switching off also drops the restart that has not been carried out yet.
    objects.setParticleEmission(object, false);
    EXPECT_EQ(0, system->getRestartState());
    objects.restartParticleSystem(object);
    EXPECT_EQ(1, system->getRestartState());
    // Other objects are left alone.
    objects.restartParticleSystem(sceneRoot());
    // An object that is no particle system answers false, the opposite of a new system above.
    EXPECT_FALSE(objects.isParticleEmissionEnded(sceneRoot()));

    // Resources and parent go at once, but the object itself is merely marked for deletion, so the
    // pointers can still be read in the checks below.
    objects.releaseParticleSystem(object);
    EXPECT_EQ(nullptr, system->getEmitter());
    EXPECT_EQ(nullptr, system->getParent());
    EXPECT_TRUE(m_level->isDeleteRequested(object));
}

TEST_F(dnoParticleSystemTest, DetachingLeavesTheSystemsInTheirDatabase)
{
    // The tree is group with top and inner below it, and nested below inner, so one system sits
    // directly under the group and one a level deeper.
    PSSG::PNode* group = add<PSSG::PNode>(&PSSG::PNode::s_element, "group", sceneRoot());
    dnoParticleSystem* top = addSystem("top", nullptr);
    (void)group->addChild(top);
    dnoParticleSystem* nested = addSystem("nested", nullptr);
    PSSG::PNode* inner = add<PSSG::PNode>(&PSSG::PNode::s_element, "inner", group);
    (void)inner->addChild(nested);
    // Goes down the whole subtree and takes out the particle systems. Plain nodes such as inner
    // keep their parent.
    dnoParticleSystem::s_detachParticleSystems(group);
    EXPECT_EQ(nullptr, top->getParent());
    EXPECT_EQ(nullptr, nested->getParent());
    EXPECT_EQ(group, inner->getParent());
    // Detaching cuts the parent link alone: the database still finds the system by name, so
    // deleting the group does not take it along.
    EXPECT_EQ(top, m_database->link("top"));
}

TEST_F(dnoParticleSystemTest, ReflectionWritesTheStoredFieldsOnly)
{
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    // Has to run before classes are looked up.
    manager->initialise();
    dnoParticleSystem* system = addSystem("fx", "fx_smoke.pgz");
    const CommonCore::tvReflectedClassType* type = manager->getClass(system->reflectedTypeInfo());
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("dnoParticleSystem", type->getName());
    // The fields that are stored with the object.
    for (const char* name :
         {"resources", "emissionPointLocalMatrices", "useGameTime", "currentMaxCapacity", "enableEmissionAtStart"})
    {
        const CommonCore::tvReflectedField* field = type->findField(name, false);
        ASSERT_NE(nullptr, field) << name;
        EXPECT_TRUE(field->isPersistent()) << name;
    }
    // Editor paths and runtime state. They are reflected and can be found by name, but they are
    // not written.
    for (const char* name :
         {"loadSettingsPath", "saveSettingsPath", "saveSettingsRetargetPath", "importedSettingsPath",
          "emissionPointGlobalMatrices", "forceAlwaysVisible", "precached", "emissionEnded", "emissionEnable"})
    {
        const CommonCore::tvReflectedField* field = type->findField(name, false);
        ASSERT_NE(nullptr, field) << name;
        EXPECT_FALSE(field->isPersistent()) << name;
    }
    system->setUseGameTime(0);
    const CommonCore::tvReflectedField* useGameTime = type->findField("useGameTime", false);
    // addressIn expects the object as its PObject base, and the cast supplies that address.
    // Reading 0 back proves that the field's offset leads to the real member.
    EXPECT_EQ(0, *static_cast<const int32_t*>(useGameTime->addressIn(static_cast<PSSG::PObject*>(system))));
    // Type and field pointers belong to the manager and are not used after this.
    manager->shutdown();
    wcoReflectionManager::s_destroy();
}

} // namespace
