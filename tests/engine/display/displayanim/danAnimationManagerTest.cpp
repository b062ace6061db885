// danAnimationManagerTest.cpp
// The animation manager over a scratch "data/engine/animations" folder
// written with our library writer: what it builds from the libraries (the
// lip-sync morphemes and their masks, the pose objects, the animation-type
// tables), the level-of-detail modes, the best passes and their saving, the
// engine events it handles, the debug tree and its settings by name.
#include "engine/display/displayanim/danAnimationManager.h"

#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/appli/PSampleApplication.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/base/danBase.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/controllers/danLipSyncTimeline.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/ik/danIKEffectorController.h"
#include "engine/display/displayanim/ik/danJoint.h"
#include "engine/display/displayanim/ik/danSkeleton.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "engine/display/displayanim/library/dliLipSync.h"
#include "engine/display/displayanim/library/dliPose.h"
#include "engine/display/displayanim/pose/danPoseAnim.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "tests/engine/display/displayanim/danTestBlendTree.h"
#include "tests/engine/display/displayanim/library/danAnimLibraryWriter.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Tarvel;

namespace
{
// Ends in a slash because write(), read() and the removal paths append a bare file name to it. It
// lies under "data", the one root that SetUp gives the directory entry.
constexpr const char* c_folder = "data/engine/animations/";

// Pose animations that exercise the id rules: "cha_walk" and "cha_run" are
// built; "_lead" (underscore first), "plain" (none), "ghost_walk" (no such
// skeleton) and "cha_nodata" (no pose data) are not.
std::string poseLibrary()
{
    // The poses elements stay empty here, since the keys come from the pose data library. The
    // single transition rule matters to the generation test: its "from" mask picks WALK animations
    // and its "to" mask picks RUN or WALK ones.
    return "<dliPoseLibrary>"
           "<animTypeFlags><flag id=\"WALK\"/><flag id=\"RUN\"/></animTypeFlags>"
           "<skeletons><skeleton id=\"cha\"><bones>"
           "<bone name=\"Pelvis\" axis=\"-Z\" weight=\"1\" posWeight=\"1\" quatWeight=\"1\" speedWeight=\"1\"/>"
           "</bones></skeleton></skeletons>"
           "<animations>"
           "<animation id=\"cha_walk\" animTypeMask=\"WALK\"><poses></poses></animation>"
           "<animation id=\"cha_run\" animTypeMask=\"RUN\"><poses></poses></animation>"
           "<animation id=\"_lead\" animTypeMask=\"WALK\"><poses></poses></animation>"
           "<animation id=\"plain\" animTypeMask=\"WALK\"><poses></poses></animation>"
           "<animation id=\"ghost_walk\" animTypeMask=\"WALK\"><poses></poses></animation>"
           "<animation id=\"cha_nodata\" animTypeMask=\"WALK\"><poses></poses></animation>"
           "</animations>"
           "<transitions><transition><from includeMask=\"WALK\"/><to includeMask=\"RUN|WALK\"/></transition>"
           "</transitions>"
           "<compression posDist=\"0.1\" quatAngle=\"2\" speedDist=\"0.3\" transitionFromStep=\"4\"/>"
           "</dliPoseLibrary>\n";
}

// Gives each animation two keys, at frames 0 and 15. The loading test reads the second key's time
// as 0.5, so a frame counts as 1/30 second: 15 / 30 = 0.5.
std::string poseAnimData(const char* id)
{
    return std::string("<animation id=\"") + id +
           "\"><poses><pose frame=\"0\"><bones><bone name=\"Pelvis\" position=\"0; 0; 0\" speed=\"0; 0; 0\"/>"
           "</bones></pose><pose frame=\"15\"><bones><bone name=\"Pelvis\" position=\"0; 1; 0\" "
           "speed=\"0; 0; 0\"/></bones></pose></poses></animation>";
}

// Leaves out "cha_nodata" on purpose, so missing data is the one thing wrong with that id.
// "_lead", "plain" and "ghost_walk" do get data, so their absence after loading can be put down to
// their ids alone.
std::string poseDataLibrary()
{
    return "<dliPoseDataLibrary><animations>" + poseAnimData("cha_walk") + poseAnimData("cha_run") +
           poseAnimData("_lead") + poseAnimData("plain") + poseAnimData("ghost_walk") +
           "</animations></dliPoseDataLibrary>\n";
}

// One transition between built animations, one into an animation that is
// not built (left out).
std::string poseTransitionsLibrary()
{
    // The first transition carries one pair, whose fromTime of 0.25 the loading test reads back.
    // The second has a valid source but the target "plain", so it checks the target side of the
    // rule.
    return "<dliPoseTransitionsLibrary><transitions>"
           "<transition from=\"cha_walk\" to=\"cha_run\"><pairs><pair fromTime=\"0.25\" toKey=\"0\"/></pairs>"
           "</transition>"
           "<transition from=\"cha_walk\" to=\"plain\"><pairs></pairs></transition>"
           "</transitions></dliPoseTransitionsLibrary>\n";
}

// Collects what the error interface prints.
class OutputCapture
{
public:
    OutputCapture()
    {
        // The sink is a plain function with a user pointer, so the lambda captures nothing and
        // reaches the string through &m_text. The object must therefore stay at its address while
        // it is installed.
        Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                       &m_text);
    }
    // Puts back no sink rather than the previous one, so two captures must not overlap: the inner
    // one's end would also silence the outer one.
    ~OutputCapture() { Platform::plSetDebugOutputSink(nullptr, nullptr); }
    // A copy would not receive any text, as the sink still points at the first object's string,
    // and the copy's destructor would remove the sink too early.
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// A tree that records its reloads.
class ReloadTree final : public danTestBlendTree
{
public:
    using danTestBlendTree::danTestBlendTree;
    // Appends one letter per call, so the string keeps both the number of reloads and their order:
    // "TF" is one call with tearDown set, followed by one without it.
    void reload(bool tearDown) override { m_reloads += tearDown ? "T" : "F"; }
    std::string m_reloads;
};

// Each test starts with the library files on disk but not loaded into the animation manager; a
// test calls loadLibraries() itself, so it can first look at the unloaded state or change the
// files. The statics that the tests alter outlive the manager, which is why TearDown sets them
// back by hand.
class danAnimationManagerTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        ASSERT_TRUE(danRegisterLibraryTypes());
        // The files written below are text, so binary libraries are switched off before any
        // library is loaded. TearDown switches them on again for other tests in the process.
        wgaLibraryManager::s_setUseBinaryLibraries(false);
        // The argument is the number of animation slots: with 4, the names "Slot0" to "Slot3" are
        // expected and index 4 has none. The reload test writes 6 to tell the new file from this
        // one.
        write(danAnimLibrary::c_fileName, danAnimLibraryWriter::animLibrary(4));
        write(dliLipsyncPassLibrary::c_fileName, danAnimLibraryWriter::lipsyncPassLibrary());
        write("anim_budgets.kli", danAnimLibraryWriter::budgetLibrary());
        write(dliPoseLibrary::c_fileName, poseLibrary());
        write(dliPoseDataLibrary::c_fileName, poseDataLibrary());
        write(dliPoseTransitionsLibrary::c_fileName, poseTransitionsLibrary());
        auto* directory = new uprDirectory(3001, m_folder.fileSystem(), "<animation data>");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, directory->addRoot("data"));
        uprPathResolver::addEntry(directory);
        // The library manager comes first because the animation manager loads its libraries
        // through it. TearDown destroys the two in the opposite order.
        ASSERT_NE(nullptr, wgaLibraryManager::s_create(m_folder.fileSystem()));
        ASSERT_NE(nullptr, danAnimationManager::s_create());
        m_manager = danAnimationManager::s_instance;
    }
    void TearDown() override
    {
        // SettingsByNameThroughTheEngineInterface has already destroyed the manager when it gets
        // here, so this call must also work without an instance.
        danAnimationManager::s_destroy();
        wgaLibraryManager::s_destroy();
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        // Loading, setLodMode() and the float property all write this static. Without the reset,
        // the tests that expect 15000 at their start would depend on which test ran before.
        danAnimationManager::s_lodHighRadius = 15000.0f;
        // Runs after the library manager is gone, so the type tables are rebuilt without a library
        // and come out empty. The loading test relies on that when it expects no name for slot 0
        // before loading.
        rebuildAnimationTypeDictionaries();
        LevelFixture::TearDown();
    }

    void write(const std::string& name, const std::string& text) { m_folder.write(c_folder + name, text); }
    // Reads the file straight from disk, past the library manager, so it shows what was really
    // saved and works even when that manager has no file system. Binary mode keeps line ends as
    // they are, and a file that cannot be opened gives an empty string.
    std::string read(const std::string& name) const
    {
        std::ifstream in(m_folder.path(c_folder + name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Returns only whether the load succeeded; the written flag is a required output that the
    // tests do not use. It sends no reload event itself, so tests that need one call reloadEvent()
    // around it.
    static bool load(const char* name)
    {
        bool written = false;
        return wgaLibraryManager::s_instance->loadLibrary(name, written, 0);
    }
    // The tests send id 0 before a library is replaced and id 1 after the new one is loaded. The
    // cast is there because the broadcast takes a non-const pointer; the callers pass constant
    // names, so a listener must not write through it.
    static void reloadEvent(int32_t id, const char* file)
    {
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, id, const_cast<char*>(file));
    }

    danAnimationManager* m_manager = nullptr;
};

TEST_F(danAnimationManagerTest, LoadingBuildsMorphemesPoseObjectsAndTypeTables)
{
    // These two checks fix the state before loading, so the values after loadLibraries() are known
    // to come from the load: the radius drops from 15000 to 1000 and the slot names appear.
    EXPECT_EQ(15000.0f, danAnimationManager::s_lodHighRadius);
    EXPECT_EQ(nullptr, getAnimationSlotName(0));
    m_manager->loadLibraries();
    EXPECT_EQ(1000.0f, danAnimationManager::s_lodHighRadius);
    ASSERT_NE(nullptr, getAnimationSlotName(3));
    EXPECT_STREQ("Slot3", getAnimationSlotName(3));
    EXPECT_EQ(nullptr, getAnimationSlotName(4));

    // Morphemes by name and by a name's prefix; the mask dictionary: the
    // i-th flag is 1 << i, "NONE" 0, "ALL" every bit.
    ASSERT_EQ(2u, m_manager->getLipSyncMorphemes().size());
    const danAnimLipSyncMorpheme* a = m_manager->findLipSyncMorpheme("A");
    ASSERT_NE(nullptr, a);
    // The second argument limits how many characters of the name are compared. With 1,
    // "A_and_more" counts as "A"; without it the whole name must match, and the next lookup finds
    // nothing.
    EXPECT_EQ(a, m_manager->findLipSyncMorpheme("A_and_more", 1));
    EXPECT_EQ(nullptr, m_manager->findLipSyncMorpheme("A_and_more"));
    EXPECT_EQ(nullptr, m_manager->findLipSyncMorpheme("B"));
    // 0x5 is 1 << 0 | 1 << 2, so the morpheme carries the first and third flags of the library's
    // list.
    EXPECT_EQ(0x5u, a->getFlags()); // VOWEL | WIDE
    EXPECT_EQ(danAnimLibrary::s_get()->findMorpheme("A"), a->getSource());
    EXPECT_EQ(0u, m_manager->findLipSyncMorpheme("-")->getFlags());
    const auto& transitions = m_manager->getLipSyncMorphemeTransitions();
    ASSERT_EQ(2u, transitions.size());
    EXPECT_EQ(0x1u, transitions[0]->getFromInclude());
    EXPECT_EQ(0xFFFFFFFFu, transitions[0]->getToInclude());
    EXPECT_EQ(0x2u, transitions[0]->getToExclude());
    EXPECT_EQ(0u, transitions[0]->getSameInclude()); // no "same" selector
    EXPECT_EQ(0u, transitions[1]->getFromInclude());
    EXPECT_EQ(0x2u, transitions[1]->getSameInclude());

    // Pose objects: only ids "<skeleton>_<name>" with a skeleton and data.
    ASSERT_EQ(1u, m_manager->getPoseSkeletons().size());
    // The length 3 cuts the model file name down to "cha", which is how a skeleton is found from a
    // file that merely begins with its id.
    danPoseSkeleton* skeleton = m_manager->findPoseSkeleton("cha_city_01.pgz", 3);
    ASSERT_NE(nullptr, skeleton);
    // Of the six animations declared, the four invalid ids drop out and two remain. The skeleton
    // lists the same two in the library's order.
    ASSERT_EQ(2u, m_manager->getPoseAnims().size());
    ASSERT_EQ(2u, skeleton->getAnimations().size());
    EXPECT_STREQ("cha_walk", skeleton->getAnimations()[0]->getName());
    EXPECT_STREQ("cha_run", skeleton->getAnimations()[1]->getName());
    for (const char* absent : {"_lead", "plain", "ghost_walk", "cha_nodata"})
        EXPECT_EQ(nullptr, m_manager->findPoseAnim(absent)) << absent;
    // The first 8 characters of "cha_walk.kan" are "cha_walk", so an animation can be looked up by
    // its file name without cutting off the extension first.
    danPoseAnim* walk = m_manager->findPoseAnim("cha_walk.kan", 8);
    ASSERT_NE(nullptr, walk);
    ASSERT_EQ(2u, walk->getKeyCount());
    EXPECT_FLOAT_EQ(0.5f, walk->getKeyTime(1));
    // The transition into an animation that was not built is left out.
    ASSERT_EQ(1u, walk->getTransitions().size());
    const danPoseAnimTransition* toRun = walk->findTransition("cha_run");
    ASSERT_NE(nullptr, toRun);
    ASSERT_EQ(1u, toRun->getCount());
    EXPECT_EQ(0.25f, toRun->getFromTime(0));
}

TEST_F(danAnimationManagerTest, MissingLibrariesBuildNothing)
{
    // Takes away the animation library and the pose data but leaves the pose library itself in
    // place. The path resolver is refreshed afterwards so that it does not go on listing the
    // removed files.
    std::remove(m_folder.path(std::string(c_folder) + danAnimLibrary::c_fileName).c_str());
    std::remove(m_folder.path(std::string(c_folder) + dliPoseDataLibrary::c_fileName).c_str());
    (void)uprPathResolver::refresh();
    m_manager->loadLibraries();
    EXPECT_EQ(0u, m_manager->getLipSyncMorphemes().size());
    EXPECT_EQ(0u, m_manager->getPoseAnims().size());
    // The skeleton "cha" is still described in the pose library, yet no object is made for it: the
    // pose objects need the data library as well.
    EXPECT_EQ(nullptr, m_manager->findPoseSkeleton("cha"));
    EXPECT_EQ(nullptr, getAnimationSlotName(0));
    // The radius depends on the level-of-detail mode and not on the library files, so it is
    // applied even when they are missing.
    EXPECT_EQ(1000.0f, danAnimationManager::s_lodHighRadius);
}

// Mode 0 gives 1, mode 1 gives 500 and mode 2 gives 1000. Values outside that range, here 7 and
// -1, get the same radius as mode 2, but getLodMode() still returns the number that was set, not a
// corrected one.
TEST_F(danAnimationManagerTest, LodModeSetsTheRadius)
{
    const struct
    {
        int32_t mode;
        float radius;
    } cases[] = {{0, 1.0f}, {1, 500.0f}, {2, 1000.0f}, {7, 1000.0f}, {-1, 1000.0f}};
    for (const auto& c : cases)
    {
        m_manager->setLodMode(c.mode);
        EXPECT_EQ(c.mode, m_manager->getLodMode());
        EXPECT_EQ(c.radius, danAnimationManager::s_lodHighRadius) << c.mode;
    }
    // Loading applies the mode that was set.
    m_manager->setLodMode(1);
    // Overwrites the radius directly, so that the 500 found after loading can only come from the
    // load applying mode 1 and not from the setLodMode() call above.
    danAnimationManager::s_lodHighRadius = 15000.0f;
    m_manager->loadLibraries();
    EXPECT_EQ(500.0f, danAnimationManager::s_lodHighRadius);
}

// A pass is looked up in the loaded library, while setting one saves a changed copy to the file.
// The new value is therefore not visible until that file is loaded, and -1 stands for a line with
// no entry.
TEST_F(danAnimationManagerTest, BestPassIsSavedAndReadAfterTheNextLoad)
{
    EXPECT_EQ(-1, m_manager->getLipSyncBestPass("line_001")); // nothing loaded
    m_manager->loadLibraries();
    EXPECT_EQ(2, m_manager->getLipSyncBestPass("line_001"));
    EXPECT_EQ(-1, m_manager->getLipSyncBestPass("line_009"));

    // This writes line_001 = 5 into a copy of the loaded library. The next call starts again from
    // the loaded library, where line_001 is still 2, adds line_009 = 1 and replaces the file, so
    // the 5 is lost and the final check finds 2.
    m_manager->setLipSyncBestPass("line_001", 5);
    m_manager->setLipSyncBestPass("line_009", 1);
    // The loaded library is as it was until the file is loaded again.
    EXPECT_EQ(2, m_manager->getLipSyncBestPass("line_001"));
    EXPECT_EQ(-1, m_manager->getLipSyncBestPass("line_009"));
    // Saving must carry over the entries that were not touched; line_002 is still in the file and
    // reads as 0 after the load.
    EXPECT_NE(std::string::npos, read(dliLipsyncPassLibrary::c_fileName).find("line_002"));
    ASSERT_TRUE(load(dliLipsyncPassLibrary::c_fileName));
    EXPECT_EQ(1, m_manager->getLipSyncBestPass("line_009"));
    EXPECT_EQ(0, m_manager->getLipSyncBestPass("line_002"));
    // Only the last write counts: each one copies the library as loaded.
    EXPECT_EQ(2, m_manager->getLipSyncBestPass("line_001"));
}

TEST_F(danAnimationManagerTest, FailedSaveIsReported)
{
    m_manager->loadLibraries();
    // Without a file system the library manager cannot save. The libraries have to be loaded
    // before this point.
    wgaLibraryManager::s_instance->setFileSystem(nullptr);
    const std::string before = read(dliLipsyncPassLibrary::c_fileName);
    // Created just before the call under test, so the text holds the output of that call and not
    // messages from loading.
    OutputCapture capture;
    m_manager->setLipSyncBestPass("line_001", 7);
    EXPECT_NE(std::string::npos, capture.text().find("anim_lipsync_pass_library.kli could not be saved"))
        << capture.text();
    EXPECT_EQ(before, read(dliLipsyncPassLibrary::c_fileName));
    EXPECT_EQ(2, m_manager->getLipSyncBestPass("line_001"));
}

// A morpheme points at its source inside the loaded library, so the pointers must be dropped
// before the library is replaced and set again afterwards. The sequence is event 0, load, event 1,
// run once without a current level and once with one, where the level's trees must be reloaded
// too.
TEST_F(danAnimationManagerTest, LibraryReloadReleasesAndRebuildsMorphemesWithAndWithoutLevel)
{
    m_manager->loadLibraries();
    for (bool withLevel : {false, true})
    {
        SCOPED_TRACE(withLevel ? "current level" : "no level");
        ReloadTree* tree = nullptr;
        if (withLevel)
        {
            // The lock ends with this block, so the events below are sent while the level is
            // current but not locked by the test. The tree stays in the level's database, which is
            // why the plain pointer can still be read later.
            wgaLevelLock lock(wgaTest::makeCurrentEmptyLevel("reload.kle"));
            ASSERT_NE(nullptr, lock.getLevel());
            tree = new ReloadTree(lock.getLevel()->getDatabase(), "reloadTree");
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, lock.getLevel()->getDatabase()->addObject(tree));
        }
        reloadEvent(0, "anim_library.kli");
        // After event 0 the morpheme and transition objects still exist and can be walked; only
        // their links into the library are cleared.
        for (const danAnimLipSyncMorpheme* morpheme : m_manager->getLipSyncMorphemes())
            EXPECT_EQ(nullptr, morpheme->getSource());
        for (const danAnimLipSyncMorphemeTransition* transition : m_manager->getLipSyncMorphemeTransitions())
            EXPECT_EQ(nullptr, transition->getSource());

        write(danAnimLibrary::c_fileName, danAnimLibraryWriter::animLibrary(6));
        ASSERT_TRUE(load(danAnimLibrary::c_fileName));
        // The path has a folder and other capitals than the real file name, so the manager has to
        // recognise a library by its file name alone, regardless of case.
        reloadEvent(1, "DATA/engine/animations/Anim_Library.kli");
        const danAnimLipSyncMorpheme* a = m_manager->findLipSyncMorpheme("A");
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(danAnimLibrary::s_get()->findMorpheme("A"), a->getSource());
        EXPECT_STREQ("Slot5", getAnimationSlotName(5));
        if (tree != nullptr)
        {
            // One reload with tear-down and then one without it, over the two events. A missing,
            // repeated or swapped call would change the string.
            EXPECT_EQ("TF", tree->m_reloads);
        }
    }
}

TEST_F(danAnimationManagerTest, PoseLibraryReloadRefreshesThePoseObjects)
{
    m_manager->loadLibraries();
    ASSERT_EQ(1u, m_manager->findPoseAnim("cha_walk")->getTransitions().size());
    // Turns the one transition round: walk to run is replaced by run to walk. The checks then need
    // both the old link gone and the new one present, so merely adding to the existing objects
    // would fail.
    write(dliPoseTransitionsLibrary::c_fileName, "<dliPoseTransitionsLibrary><transitions>"
                                                 "<transition from=\"cha_run\" to=\"cha_walk\"><pairs></pairs>"
                                                 "</transition></transitions></dliPoseTransitionsLibrary>\n");
    reloadEvent(0, dliPoseTransitionsLibrary::c_fileName);
    ASSERT_TRUE(load(dliPoseTransitionsLibrary::c_fileName));
    reloadEvent(1, dliPoseTransitionsLibrary::c_fileName);
    EXPECT_EQ(0u, m_manager->findPoseAnim("cha_walk")->getTransitions().size());
    EXPECT_NE(nullptr, m_manager->findPoseAnim("cha_run")->findTransition("cha_walk"));
}

TEST_F(danAnimationManagerTest, PoseMatchGenerationWritesTransitionsInTheEditorOnly)
{
    m_manager->loadLibraries();
    // Both files are remembered as written by SetUp, to compare against after generating in the
    // game and again in the editor.
    const std::string data = read(dliPoseDataLibrary::c_fileName);
    const std::string transitions = read(dliPoseTransitionsLibrary::c_fileName);
    // In the game nothing is generated; pose data that cannot be sampled
    // are never saved over the file that exists.
    m_manager->generatePoseMatchLibrary();
    EXPECT_EQ(data, read(dliPoseDataLibrary::c_fileName));
    EXPECT_EQ(transitions, read(dliPoseTransitionsLibrary::c_fileName));

    // In the editor the selector "WALK" to "RUN|WALK" gives cha_walk a
    // transition to itself and one to cha_run, in that order.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    m_manager->generatePoseMatchLibrary();
    EXPECT_EQ(data, read(dliPoseDataLibrary::c_fileName));
    const danPoseAnim* walk = m_manager->findPoseAnim("cha_walk");
    ASSERT_NE(nullptr, walk);
    // Of the built animations only cha_walk matches the "from" mask WALK, and both match RUN|WALK,
    // which gives 1 x 2 = 2 transitions. The other WALK ids were not built and add none, and
    // cha_run is no source, so it has none.
    ASSERT_EQ(2u, walk->getTransitions().size());
    EXPECT_STREQ("cha_walk", walk->getTransitions()[0]->getName());
    EXPECT_STREQ("cha_run", walk->getTransitions()[1]->getName());
    EXPECT_EQ(0u, m_manager->findPoseAnim("cha_run")->getTransitions().size());
    const dliPoseTransitionsLibrary* saved = dliPoseTransitionsLibrary::s_get();
    ASSERT_NE(nullptr, saved);
    // The library from SetUp also had two transitions, so the count alone proves little. The
    // second entry does: it led to "plain" before and must now lead to "cha_run".
    ASSERT_EQ(2u, saved->m_transitions.m_count);
    // The array is stored without a type, so the cast must name the element type the library
    // really holds, and m_count bounds the index.
    const auto* entries = static_cast<const dliPoseTransition*>(saved->m_transitions.m_data);
    EXPECT_STREQ("cha_walk", entries[1].m_from.c_str());
    EXPECT_STREQ("cha_run", entries[1].m_to.c_str());
}

TEST_F(danAnimationManagerTest, EditorRemovalClearsLinksAndTheDebugTree)
{
    wgaLevelLock lock(wgaTest::makeCurrentEmptyLevel("editor.kle"));
    ASSERT_NE(nullptr, lock.getLevel());
    PSSG::PDatabase* database = lock.getLevel()->getDatabase();
    auto* skeleton = static_cast<danSkeleton*>(database->createAndAddObject(&danSkeleton::s_element, "skeleton"));
    auto* bone = database->createAndAddObject(&PSSG::PNode::s_element, "bone");
    auto* joint = static_cast<danJoint*>(database->createAndAddObject(&danJoint::s_element, "joint"));
    auto* effector = static_cast<danIKEffectorController*>(
        database->createAndAddObject(&danIKEffectorController::s_element, "effector"));
    ASSERT_TRUE(skeleton != nullptr && bone != nullptr && joint != nullptr && effector != nullptr);
    bone->setOwnerObject(skeleton);
    auto* tree = new ReloadTree(database, "debugTree");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(tree));

    // Only announces the removal and destroys nothing, so the same bone and tree can be used for
    // both passes of the loop.
    const auto removed = [](PSSG::PObject* object) {
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_OBJECT_REMOVED, nullptr, 0,
                                            object);
    };
    // The game pass comes first and must leave every link as it was; the editor pass sends the
    // same events and must clear them. The links are set again at the start of each pass.
    for (bool editor : {false, true})
    {
        SCOPED_TRACE(editor ? "editor" : "game");
        wcoPlatform::setApplicationType(editor ? CommonCore::tvApplicationType_Editor
                                               : CommonCore::tvApplicationType_Game);
        joint->m_parent = bone;
        effector->m_target = bone;
        m_manager->setDebugBlendTree(tree, true);
        removed(bone);
        removed(tree);
        EXPECT_EQ(editor ? nullptr : bone, joint->m_parent);
        EXPECT_EQ(editor ? nullptr : bone, effector->m_target);
        EXPECT_EQ(editor ? nullptr : tree, m_manager->getDebugBlendTree());
    }
    // The debug tree is already null after the editor pass, so this shows that passing false does
    // not select the given tree.
    m_manager->setDebugBlendTree(tree, false);
    EXPECT_EQ(nullptr, m_manager->getDebugBlendTree());
}

TEST_F(danAnimationManagerTest, DebugTreeIsClearedWhenItsTreeIsDestroyed)
{
    wgaLevelLock lock(wgaTest::makeCurrentEmptyLevel("debug.kle"));
    ASSERT_NE(nullptr, lock.getLevel());
    PSSG::PDatabase* database = lock.getLevel()->getDatabase();
    auto* kept = new ReloadTree(database, "kept");
    auto* destroyed = new ReloadTree(database, "destroyed");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(kept));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(destroyed));
    m_manager->setDebugBlendTree(destroyed, true);
    // Destroying some other tree must not clear the setting; only the end of the selected tree
    // does. Otherwise the manager would keep a pointer to a destroyed tree, and drawDebug() below
    // would follow it.
    delete kept;
    EXPECT_EQ(destroyed, m_manager->getDebugBlendTree());
    delete destroyed;
    EXPECT_EQ(nullptr, m_manager->getDebugBlendTree());
    m_manager->drawDebug(); // nothing to draw, nothing reached
}

TEST_F(danAnimationManagerTest, ClockRestartRestartsTheLevelClocksAndTheChannelTrees)
{
    PSampleApplication application;
    // The engine interface is made anew around a local application, whose clock the test can set.
    // It must be replaced again before the function ends, because it would otherwise outlive the
    // application it was given.
    appTarvelInterface::s_destroy();
    appTarvelInterface::s_create(&application);
    wgaLevelLock lock(wgaTest::makeCurrentEmptyLevel("clock.kle"));
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    danLevelAnimData* data = level->getAnimationData();
    ASSERT_NE(nullptr, data);
    ASSERT_NE(nullptr, wgaLevel::s_getLevelRenderData(level->getDatabase()));
    // Trees on the channels 0 to 9 play their first animation again, held;
    // the others go on as they were.
    PSSG::PDatabase* database = level->getDatabase();
    PSSG::PAnimation* animations[2] = {};
    for (int32_t i = 0; i < 2; ++i)
    {
        animations[i] = static_cast<PSSG::PAnimation*>(
            database->createAndAddObject(&PSSG::PAnimation::s_element, i == 0 ? "first" : "second"));
        ASSERT_NE(nullptr, animations[i]);
        ASSERT_EQ(0, animations[i]->setConstantChannelTimeRange(0.0f, 2.0f));
    }
    auto* set = static_cast<PSSG::PAnimationSet*>(database->createAndAddObject(&PSSG::PAnimationSet::s_element, "set"));
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(0, set->setAnimationCount(2));
    for (uint32_t i = 0; i < 2; ++i)
        ASSERT_EQ(0, set->setAnimation(i, animations[i], animations[i]->getName(), PSSG::PStreamableAnimation::c_linked,
                                       nullptr));
    // 0 and 9 are the two ends of the channel range that restarts; 10 and -1 lie just outside it.
    const int32_t channels[] = {0, 9, 10, -1};
    danSimpleAnimTree* trees[4] = {};
    for (int32_t i = 0; i < 4; ++i)
    {
        trees[i] = static_cast<danSimpleAnimTree*>(
            database->createAndAddObject(&danSimpleAnimTree::s_element, ("channel" + std::to_string(i)).c_str()));
        ASSERT_NE(nullptr, trees[i]);
        trees[i]->initialize(nullptr, database, set, data->getGameTimeController());
        trees[i]->setDrivingParameterIndex(channels[i]);
        // Starts the second animation at speed 2, so a tree that is restarted and held, with speed
        // 0, can be told from one that was left alone.
        ASSERT_TRUE(trees[i]->playByIndex(1, false, 2.0f, 0.0f, -1.0f));
    }
    // Has to be a reference: the changes below must reach the application's own clock, which the
    // restart reads.
    wcoClock& frame = application.getDefaultParams();
    frame.setRealTime(3.0);
    frame.setGameTime(2.0);
    data->setFrameTime(frame);
    ASSERT_FLOAT_EQ(2.0f, data->getGameTimeController()->getTime());
    // The clock moves on without a setFrameTime(), so the last frame time (3 and 2) differs from
    // the current one (10 and 4). The restart must take the current one as its zero: later 11 - 10
    // = 1 and 5.5 - 4 = 1.5, where the old frame time would give 8 and 3.5.
    frame.setRealTime(10.0);
    frame.setGameTime(4.0);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, danAnimationManager::c_eventClockRestart, level);
    EXPECT_FLOAT_EQ(0.0f, data->getSystemTimeController()->getTime());
    EXPECT_FLOAT_EQ(0.0f, data->getGameTimeController()->getTime());
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(i < 2 ? 0.0f : 2.0f, trees[i]->getPlaySpeed()) << "channel " << channels[i];
    frame.setRealTime(11.0);
    frame.setGameTime(5.5);
    data->setFrameTime(frame);
    EXPECT_FLOAT_EQ(1.0f, data->getSystemTimeController()->getTime());
    EXPECT_FLOAT_EQ(1.5f, data->getGameTimeController()->getTime());
    appTarvelInterface::s_destroy();
    appTarvelInterface::s_create(nullptr);
}

TEST_F(danAnimationManagerTest, SettingsByNameThroughTheEngineInterface)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    float radius = 0.0f;
    ASSERT_TRUE(engine->getFloatProperty("ANIM\\LodHighRadius", radius));
    EXPECT_EQ(15000.0f, radius);
    ASSERT_TRUE(engine->setFloatProperty("ANIM\\LodHighRadius", 250.0f));
    EXPECT_EQ(250.0f, danAnimationManager::s_lodHighRadius);

    const struct
    {
        const char* name;
        int32_t value;
    } defaults[] = {
        {"MT\\NodeBatchSize", 15},          {"MT\\BodyBatchSize", 1},           {"MT\\NodeUpdateGroupSize", 3},
        {"MT\\NodeNetworkGroupSize", 1},    {"MT\\NodePostCtrlGroupSize", 5},   {"MT\\BodyUpdateGroupSize", 5},
        {"MT\\BodyMoveTrackGroupSize", 10}, {"MT\\BodyNetworkGroupSize", 1},    {"MT\\BodyMorpherGroupSize", 10},
        {"MT\\BodyPostCtrlGroupSize", 1},   {"MT\\BodyPostCameraGroupSize", 3},
    };
    for (const auto& setting : defaults)
    {
        int32_t value = 0;
        ASSERT_TRUE(engine->getIntProperty(setting.name, value)) << setting.name;
        EXPECT_EQ(setting.value, value) << setting.name;
        // The accepted range is 1 to 100: 0 and 101 are refused, and 100 is taken and read back.
        EXPECT_FALSE(engine->setIntProperty(setting.name, 0)) << setting.name;
        EXPECT_FALSE(engine->setIntProperty(setting.name, 101)) << setting.name;
        ASSERT_TRUE(engine->setIntProperty(setting.name, 100)) << setting.name;
        ASSERT_TRUE(engine->getIntProperty(setting.name, value));
        EXPECT_EQ(100, value) << setting.name;
        // Puts the default back, because the fixture's TearDown does not reset these settings and
        // later tests would see 100.
        ASSERT_TRUE(engine->setIntProperty(setting.name, setting.value));
    }
    int32_t value = 0;
    // Differs from a valid name in one letter's case, so setting names are compared with case,
    // unlike the library file names in the reload events.
    EXPECT_FALSE(engine->getIntProperty("MT\\NodeBatchsize", value));

    // Without the manager the radius is not offered.
    danAnimationManager::s_destroy();
    EXPECT_FALSE(engine->getFloatProperty("ANIM\\LodHighRadius", radius));
}

} // namespace
