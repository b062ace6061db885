// danAnimationSetAccessTest.cpp
// The animation-set operations of the trees on small databases: a set with
// a resolved entry, a streamed entry that is not resolved and an entry that
// holds the default animation, and no set at all; loading a streamed entry
// from its database; and the containers made from a set, with their
// channels, their root nodes and their observers told in reverse order.
#include "engine/display/displayanim/base/danAnimationSetAccess.h"

#include "common/utility/uan/tviAnimContainerObserver.h"
#include "engine/display/displayanim/base/danAnimationContainer.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGAssetReport.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "tests/engine/display/displayanim/danAnimationTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
// Builds one animation set of three entries in chars.pgz before each test and puts the set
// queries, the loading and the container functions to it. The entries differ in what their pointer
// holds: an animation of the same database, nothing yet, or the set's own default. Tests address
// them by index through the constants below, and the default's end time of 5 tells an answer taken
// from the default from one taken from an entry. The loading test later supplies the database that
// the unresolved entry names. The container tests build on the same set, with a vector that owns
// the containers or with node and entity objects added to chars.pgz.
class danAnimationSetAccessTest : public InitialiseTest::KitFixture
{
protected:
    // Entries of the set.
    static constexpr int32_t c_walk = 0;    // resolved, in the set's database
    static constexpr int32_t c_run = 1;     // streamed from "anim_run.pgz", not resolved
    static constexpr int32_t c_default = 2; // holds the set's default animation

    // The order matters: the library is initialised before a database exists, and the set gets its
    // three places before they are filled by index. A failed assertion here ends the set-up and
    // the test body is not run.
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        m_chars = PSSGResolverTest::makeDatabase("chars.pgz");
        ASSERT_NE(nullptr, m_chars);
        m_set = make<PSSG::PAnimationSet>(m_chars, "set");
        m_walk = animation(m_chars, "walk", 2.0f);
        ASSERT_TRUE(m_set && m_walk);
        // The range ends at 5 while walk lasts 2, so a test can see from the end time alone which
        // animation answered.
        ASSERT_EQ(0, m_set->getDefaultAnimation()->setConstantChannelTimeRange(0.0f, 5.0f));
        ASSERT_EQ(0, m_set->setAnimationCount(3));
        ASSERT_EQ(0, m_set->setAnimation(c_walk, m_walk, "walk", PSSG::PStreamableAnimation::c_linked, nullptr));
        {
            // A placeholder in a stand-in database named like the file gives
            // the entry its link text "anim_run.pgz#run"; then it is emptied.
            PSSG::PDatabase standIn("anim_run.pgz", nullptr);
            PSSG::PAnimation* placeholder = make<PSSG::PAnimation>(&standIn, "placeholder");
            ASSERT_EQ(0, m_set->setAnimation(c_run, placeholder, "run", PSSG::PStreamableAnimation::c_byName, nullptr));
            // Clearing happens while the temporary database still exists. It is destroyed at the
            // closing brace together with the placeholder, and the entry would otherwise keep a
            // pointer to it.
            ASSERT_EQ(0, m_set->setEntryDatabase(c_run, nullptr));
        }
        // This entry's pointer is not null but equals the set's default, and the queries are
        // expected to treat it like the unresolved entry: not loaded, and no animation of its own.
        ASSERT_EQ(0, m_set->setAnimation(c_default, m_set->getDefaultAnimation(), "idle",
                                         PSSG::PStreamableAnimation::c_linked, nullptr));
    }

    // The element passed to the database comes from T itself, so the object made matches the cast.
    // A null result stays null through the cast, which is why callers check it.
    template <typename T>
    static T* make(PSSG::PDatabase* database, const char* name)
    {
        return static_cast<T*>(database->createAndAddObject(&T::s_element, name));
    }

    static PSSG::PAnimation* animation(PSSG::PDatabase* database, const char* name, float length)
    {
        return danAnimTest::makeAnimation(database, name, length);
    }

    // Borrowed pointers: the set and the walk animation live in m_chars, and the fixture deletes
    // none of them.
    PSSG::PDatabase* m_chars = nullptr;
    PSSG::PAnimationSet* m_set = nullptr;
    PSSG::PAnimation* m_walk = nullptr;
};

TEST_F(danAnimationSetAccessTest, WithoutASetEveryQueryAnswersEmpty)
{
    danAnimContainerVector containers;
    EXPECT_EQ(0, danGetAnimationCount(nullptr));
    EXPECT_EQ(nullptr, danGetAnimationName(nullptr, 0));
    EXPECT_EQ(-1, danFindAnimationIndex(nullptr, "walk"));
    // The answer for no set is -1, which cannot be mistaken for an animation that ends at 0.
    EXPECT_EQ(-1.0f, danGetAnimationEndTime(nullptr, 0));
    EXPECT_EQ(nullptr, danGetAnimation(nullptr, 0));
    EXPECT_FALSE(danIsAnimationLoaded(nullptr, 0));
    EXPECT_FALSE(danHasAnimationReport(nullptr, 0));
    EXPECT_FALSE(danLoadAnimation(nullptr, 0));
    EXPECT_EQ(nullptr, danCreateContainer(nullptr, 0, containers));
    EXPECT_EQ(nullptr, danCreateContainerByName(nullptr, "walk", containers));
    // The failed creations above were handed this vector and must not have added a null element to
    // it.
    EXPECT_TRUE(containers.empty());
}

TEST_F(danAnimationSetAccessTest, EntriesAnswerByWhetherTheyHoldAnAnimationOfTheirOwn)
{
    PSSG::PAnimation* fallback = m_set->getDefaultAnimation();
    struct Case
    {
        int32_t m_index;
        const char* m_name;
        float m_endTime;
        bool m_loaded;
        PSSG::PAnimationBase* m_animation;
    };
    // Loaded is not a range check: index 3 and index -1 answer true although they have neither a
    // name nor an animation. Code that needs a valid entry must look at the name or the animation
    // instead.
    const Case cases[] = {
        {c_walk, "walk", 2.0f, true, m_walk},
        {c_run, "run", 5.0f, false, nullptr}, // the default animation's end
        {c_default, "idle", 5.0f, false, nullptr},
        {3, nullptr, -1.0f, true, nullptr}, // past the end: the set has a default
        {-1, nullptr, -1.0f, true, nullptr},
    };
    EXPECT_EQ(3, danGetAnimationCount(m_set));
    for (const Case& test : cases)
    {
        // The string comparison accepts two null pointers as equal and a null against a text as
        // different, so rows without a name need no branch here.
        EXPECT_STREQ(test.m_name, danGetAnimationName(m_set, test.m_index)) << test.m_index;
        EXPECT_EQ(test.m_endTime, danGetAnimationEndTime(m_set, test.m_index)) << test.m_index;
        EXPECT_EQ(test.m_loaded, danIsAnimationLoaded(m_set, test.m_index)) << test.m_index;
        EXPECT_EQ(test.m_animation, danGetAnimation(m_set, test.m_index)) << test.m_index;
        if (test.m_name != nullptr)
        {
            EXPECT_EQ(test.m_index, danFindAnimationIndex(m_set, test.m_name));
        }
    }
    EXPECT_EQ(-1, danFindAnimationIndex(m_set, "swim"));
    EXPECT_EQ(-1, danFindAnimationIndex(m_set, nullptr));
    EXPECT_NE(nullptr, fallback);

    // Reports: only a loaded entry's database is asked.
    EXPECT_FALSE(danHasAnimationReport(m_set, c_walk));
    PSSG::PAssetReport* report = PSSG::createAssetReport(m_chars, "AssetReport", nullptr);
    ASSERT_NE(nullptr, report);
    EXPECT_FALSE(danHasAnimationReport(m_set, c_walk)) << "a report without items";
    // One item is enough to turn the answer for walk from false to true; the report's mere
    // existence was not.
    ASSERT_NE(nullptr, report->addItem());
    EXPECT_TRUE(danHasAnimationReport(m_set, c_walk));
    EXPECT_FALSE(danHasAnimationReport(m_set, c_run));
    // Index 3 counts as loaded in the table above, yet there is no entry whose database could be
    // asked, so the answer is false.
    EXPECT_FALSE(danHasAnimationReport(m_set, 3));
}

TEST_F(danAnimationSetAccessTest, LoadingResolvesTheStreamedEntryFromItsDatabase)
{
    // Loaded already: true without asking for a database (its name has no
    // database part, which the access would refuse).
    EXPECT_TRUE(danLoadAnimation(m_set, c_walk));
    // The failed attempt leaves the entry unresolved and keeps its link text, so the same call can
    // succeed further down once the database exists.
    EXPECT_FALSE(danLoadAnimation(m_set, c_run)) << "its database is not there";
    EXPECT_FALSE(danIsAnimationLoaded(m_set, c_run));

    // Both names must match the entry's link text "anim_run.pgz#run": the database the part before
    // the hash, the animation the part after it.
    PSSG::PDatabase* runs = PSSGResolverTest::makeDatabase("anim_run.pgz");
    ASSERT_NE(nullptr, runs);
    PSSG::PAnimation* run = animation(runs, "run", 3.0f);
    ASSERT_NE(nullptr, run);
    // Another set of the same database resolves along.
    auto* other = make<PSSG::PAnimationSet>(m_chars, "other");
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(0, other->copyEntriesFrom(*m_set));
    // The copied entry is emptied so that the second set starts unresolved; what it holds at the
    // end then comes from the load made through m_set.
    ASSERT_EQ(0, other->setEntryDatabase(c_run, nullptr));

    EXPECT_TRUE(danLoadAnimation(m_set, c_run));
    EXPECT_TRUE(danIsAnimationLoaded(m_set, c_run));
    EXPECT_EQ(run, danGetAnimation(m_set, c_run));
    EXPECT_EQ(3.0f, danGetAnimationEndTime(m_set, c_run));
    EXPECT_EQ(run, other->getEntry(c_run)->m_animation);
}

// Writes its number to a shared log when told.
class LoggingObserver final : public tviAnimContainerObserver
{
public:
    // The expected container is taken as a reference to the caller's pointer variable, so the test
    // can point existing observers at another container later. Both the log and that variable must
    // outlive the observer.
    LoggingObserver(int32_t number, std::vector<int32_t>& log, const tviAnimContainer*& expected)
        : m_number(number), m_log(log), m_expected(expected)
    {
    }
    // A wrong container is logged as the negative number, so observer 2 told about another
    // container would show as -2 in the order check.
    void containerDestroyed(tviAnimContainer* container) override
    {
        m_log.push_back(container == m_expected ? m_number : -m_number);
    }

private:
    int32_t m_number;
    std::vector<int32_t>& m_log;
    const tviAnimContainer*& m_expected;
};

// The vector fills as walk, run and seven more walk containers, nine in all. That count also
// proves that the two refused creations at the start added nothing.
TEST_F(danAnimationSetAccessTest, ContainersAreMadeOwnedAndDestroyedWithTheirObserversToldLastFirst)
{
    danAnimContainerVector containers;
    EXPECT_EQ(nullptr, danCreateContainer(m_set, 3, containers));
    EXPECT_EQ(nullptr, danCreateContainerByName(m_set, "swim", containers));
    tviAnimContainer* walk = danCreateContainerByName(m_set, "walk", containers);
    tviAnimContainer* run = danCreateContainer(m_set, c_run, containers);
    ASSERT_TRUE(walk && run);
    EXPECT_EQ(m_walk, walk->getAnimation());
    EXPECT_EQ(m_set->getDefaultAnimation(), run->getAnimation()) << "an unresolved entry plays the default";
    EXPECT_EQ(2.0f, walk->getEndTime());
    EXPECT_EQ(8u, containers.capacity());
    // Two containers are there already, so these seven make nine: one more than the first capacity
    // of 8, which forces the growth to 16.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_NE(nullptr, danCreateContainer(m_set, c_walk, containers));
    EXPECT_EQ(9u, containers.size());
    EXPECT_EQ(16u, containers.capacity());

    // The channels of the animation: constant ones after the (no) keyed ones.
    ASSERT_EQ(2u, walk->getChannelCount());
    EXPECT_STREQ("Bip01", walk->getChannelTargetName(1));
    EXPECT_EQ(1, walk->findChannel("Bip01", PSSG::PANIMKEY_TRANSLATION));
    EXPECT_EQ(-1, walk->findChannel("Spine", 0));
    // The flag is masked out because other bits may be set beside it. Rotation is channel 0 and
    // translation channel 1, both on Bip01.
    EXPECT_EQ(PSSG::PANIMKEY_ROTATION, walk->getChannel(0)->getFlags() & PSSG::PANIMKEY_ROTATION);
    EXPECT_EQ(nullptr, walk->getChannel(2));

    std::vector<int32_t> log;
    const tviAnimContainer* expected = walk;
    LoggingObserver first(1, log, expected);
    LoggingObserver second(2, log, expected);
    LoggingObserver third(3, log, expected);
    for (LoggingObserver* observer : {&first, &second, &third})
        EXPECT_TRUE(walk->addObserver(observer));
    EXPECT_FALSE(walk->addObserver(&second)) << "added once";
    EXPECT_FALSE(walk->addObserver(nullptr));

    // Another owner's container, or a container gone already: nothing.
    danAnimContainerVector foreign;
    danDestroyContainer(walk, foreign);
    EXPECT_TRUE(log.empty());
    // Remembered before the removal: after walk leaves index 0, the container now at index 2 must
    // be found at index 1.
    const tviAnimContainer* later = containers[2];
    danDestroyContainer(walk, containers);
    EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), log);
    EXPECT_EQ(8u, containers.size());
    EXPECT_EQ(run, containers[0]);
    EXPECT_EQ(later, containers[1]) << "the later ones move down";
    // Walk points to a destroyed container by now, so the pointer may be compared with the
    // vector's elements but not followed.
    danDestroyContainer(walk, containers);
    danDestroyContainer(nullptr, containers);
    EXPECT_EQ(8u, containers.size());

    LoggingObserver last(4, log, expected);
    // The observer reads this variable when it is told, so it has to name run before the
    // containers are destroyed; otherwise the log would end in -4.
    expected = run;
    run->addObserver(&last);
    danDestroyAllContainers(containers);
    EXPECT_TRUE(containers.empty());
    EXPECT_EQ((std::vector<int32_t>{3, 2, 1, 4}), log);
}

TEST_F(danAnimationSetAccessTest, AContainerFindsTheNodeToAnimateFromEntitiesAndComponents)
{
    auto* node = make<PSSG::PNode>(m_chars, "node");
    auto* entity = make<wacEntity>(m_chars, "entity");
    auto* tree = make<danSimpleAnimTree>(m_chars, "tree");
    auto* loose = make<danSimpleAnimTree>(m_chars, "loose");
    auto* carrier = make<PSSG::PAnimation>(m_chars, "carrier");
    ASSERT_TRUE(node && entity && tree && loose && carrier);
    ASSERT_TRUE(entity->setRootNode(node));
    ASSERT_TRUE(entity->addComponent(tree));
    ASSERT_EQ(0, carrier->addUserData(node));

    danAnimationContainer engine;
    uanAnimContainer base;
    // Each object is looked up by both container classes. The base class accepts a node or a node
    // held as user data, while the engine's class also goes from an entity, or a component's
    // entity, to the root node.
    struct Case
    {
        const char* m_what;
        PSSG::PObject* m_object;
        PSSG::PNode* m_engine;
        PSSG::PNode* m_base;
    };
    const Case cases[] = {
        {"a node", node, node, node},
        {"an entity", entity, node, nullptr},
        {"a component of an entity", tree, node, nullptr},
        {"a component of no entity", loose, nullptr, nullptr},
        {"a node as user data", carrier, node, node},
        {"nothing", nullptr, nullptr, nullptr},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(test.m_engine, engine.getRootNodeOfObject(test.m_object)) << test.m_what;
        EXPECT_EQ(test.m_base, base.getRootNodeOfObject(test.m_object)) << test.m_what;
    }
    EXPECT_TRUE(engine.bindObject(entity));
    EXPECT_EQ(entity, engine.getBoundObject());
    EXPECT_EQ(node, engine.getBoundNode());
    // The lookup yields null for a component without an entity, and a refused binding must not
    // drop the entity bound before.
    EXPECT_FALSE(engine.bindObject(loose)) << "nothing to animate: the binding stays";
    EXPECT_EQ(entity, engine.getBoundObject());
    engine.unbindObject();
    EXPECT_FALSE(engine.isBound());
}

} // namespace
