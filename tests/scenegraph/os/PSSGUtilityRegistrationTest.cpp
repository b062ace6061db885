// PSSGUtilityRegistrationTest.cpp
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "common/utilitythreading/uthUtilityThreading.h"
#include "scenegraph/render/PSSGExtraDdsHandler.h"
#include "scenegraph/render/PSSGTextureHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using PSSG::PUtilityRegistration;

namespace
{
// Shared by the recorders so that calls on different records land in one sequence; the test that
// reads it clears it first.
std::vector<std::string> g_calls;

// Joins the process-wide list when built and leaves it through the base destructor, so the scope
// of a Recorder decides how long it is listed.
class Recorder : public PUtilityRegistration
{
public:
    Recorder(const char* name, uint32_t priority, PSSG::PResult startResult = PSSG::PE_RESULT_NO_ERROR)
        : PUtilityRegistration(name, priority), m_startResult(startResult)
    {
        PUtilityRegistration::s_register(*this);
    }
    PSSG::PResult start() override
    {
        g_calls.push_back(std::string("start ") + getName());
        // The call is noted before the chosen result is returned, so a start that fails is still
        // in the record.
        return m_startResult;
    }
    PSSG::PResult stop() override
    {
        g_calls.push_back(std::string("stop ") + getName());
        return PSSG::PE_RESULT_NO_ERROR;
    }

private:
    PSSG::PResult m_startResult;
};

// The names of the records made here, in list order (the process may hold
// other registrations).
std::vector<std::string> ourNames()
{
    std::vector<std::string> names;
    for (PUtilityRegistration* r = PUtilityRegistration::s_getFirst(); r != nullptr; r = r->getNext())
    {
        // Goes by type, not name, so another registration with the same name is left out.
        if (dynamic_cast<Recorder*>(r) != nullptr)
            names.push_back(r->getName());
    }
    return names;
}

TEST(PSSGUtilityRegistrationTest, KeptInPriorityOrderAndUnlinkedByTheDestructor)
{
    Recorder b("b", 20);
    Recorder a("a", 10);
    Recorder c("c", 20); // equal priority: goes before the earlier one
    {
        Recorder d("d", 5);
        // Lowest priority first: 5, 10, then c and b with 20 each.
        EXPECT_EQ(ourNames(), (std::vector<std::string>{"d", "a", "c", "b"}));
        EXPECT_EQ(PUtilityRegistration::s_find("d"), &d);
    }
    EXPECT_EQ(ourNames(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(PUtilityRegistration::s_find("d"), nullptr);
    EXPECT_EQ(PUtilityRegistration::s_find(nullptr), nullptr);
    // Unlinking b and inserting it again would give a, b, c, since an equal priority goes in
    // front; the order below shows that it wasn't moved.
    PUtilityRegistration::s_register(b); // already listed: stays where it is
    EXPECT_EQ(ourNames(), (std::vector<std::string>{"a", "c", "b"}));
}

// The core's own modules join the list from one fixed list, whatever order
// static objects were built in; a module of a higher priority goes behind
// them, one of the same priority in front. "DDS" lists the ".dds" handler.
TEST(PSSGUtilityRegistrationTest, TheCoreRegistersItsModulesInItsOwnOrder)
{
    PUtilityRegistration::s_registerAll();
    PUtilityRegistration::s_registerAll(); // nothing moves
    const std::vector<std::string> core = {"UtilTraversal", "Unique",  "Properties", "Particle", "Mesh",
                                           "IntersectMesh", "Inflate", "Deflate",    "DDS"};
    std::vector<std::string> listed;
    for (PUtilityRegistration* r = PUtilityRegistration::s_getFirst(); r != nullptr; r = r->getNext())
    {
        // Other records are skipped, but a core name listed twice would appear twice and fail the
        // comparison.
        if (std::find(core.begin(), core.end(), r->getName()) != core.end())
            listed.push_back(r->getName());
    }
    EXPECT_EQ(listed, core);

    Recorder behind("behind", 256);
    Recorder front("front", 255);
    // Behind every record of a lower priority (a program may list modules of
    // its own priority after it).
    PUtilityRegistration* after = PUtilityRegistration::s_getFirst();
    for (; after != nullptr && after != &behind; after = after->getNext())
        EXPECT_LT(after->getPriority(), 256u) << after->getName();
    EXPECT_EQ(after, &behind);
    PUtilityRegistration* before = PUtilityRegistration::s_getFirst();
    for (; before != &front; before = before->getNext())
        EXPECT_LT(before->getPriority(), 255u) << before->getName();
    // The neighbour behind front still has priority 255, which shows that front joined the head of
    // its group and not its end.
    ASSERT_NE(front.getNext(), nullptr);
    EXPECT_EQ(front.getNext()->getPriority(), 255u);

    PUtilityRegistration* dds = PUtilityRegistration::s_find("DDS");
    ASSERT_NE(dds, nullptr);
    PSSG::PTextureHandler& handler = PSSG::Extra::getDdsTextureHandler();
    // Remembered because the handler list belongs to the process: the stop and start below change
    // it, and the last lines bring back the state found here.
    const bool listedBefore = handler.findElementInList(PSSG::PTextureHandler::getFirst());
    EXPECT_EQ(dds->stop(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_FALSE(handler.findElementInList(PSSG::PTextureHandler::getFirst()));
    EXPECT_EQ(dds->start(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_TRUE(PSSG::PTextureHandler::isHandledExtension("dds"));
    if (!listedBefore)
        dds->stop();
}

// Priority 0 puts these records in front of every other registration of the
// process, so the failing start keeps the others from being started.
TEST(PSSGUtilityRegistrationTest, StartStopsAtTheFirstFailureAndStopFollowsTheCoreOrder)
{
    // Each new record of priority 0 goes to the front, so the list runs opposite to these lines:
    // uioUtilityFileIO, plain, uprPathResolver, failing, urmResourceManager, late. Starting
    // therefore ends before the last two.
    Recorder late("late", 0);
    Recorder resources("urmResourceManager", 0);
    Recorder failing("failing", 0, PSSG::PE_RESULT_UNKNOWN_ERROR);
    Recorder resolver("uprPathResolver", 0);
    Recorder plain("plain", 0);
    Recorder fileIO("uioUtilityFileIO", 0);
    g_calls.clear();
    EXPECT_EQ(PUtilityRegistration::s_startAll(), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start uioUtilityFileIO", "start plain", "start uprPathResolver",
                                                 "start failing"}));
    g_calls.clear();
    // Stops urmResourceManager, then uprPathResolver, then the rest in list order: plain, failing,
    // late. Records that were not started are stopped too, so stop has to cope without an earlier
    // start. uioUtilityFileIO is left for the separate call.
    PUtilityRegistration::s_stopAllButFileIO();
    PUtilityRegistration::s_stopFileIO();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop urmResourceManager", "stop uprPathResolver", "stop plain",
                                                 "stop failing", "stop late", "stop uioUtilityFileIO"}));
}

TEST(PSSGUtilityRegistrationTest, ThreadingUtilityOwnsTheGlobalManager)
{
    Tarvel::uthTaskManager* previous = Tarvel::uthTaskManager::s_get();
    // Starts from no manager, so the one seen after start must come from the utility.
    Tarvel::uthTaskManager::s_set(nullptr);
    {
        Tarvel::uthUtilityThreading utility;
        EXPECT_STREQ(utility.getName(), "uthUtilityThreading");
        EXPECT_EQ(utility.getPriority(), 255u);
        EXPECT_EQ(utility.start(), PSSG::PE_RESULT_NO_ERROR);
        Tarvel::uthTaskManager* manager = Tarvel::uthTaskManager::s_get();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->getWorkerCount(), 0u);
        // Starting twice has to succeed and keep the same manager, so a pointer taken from s_get
        // earlier still matches.
        EXPECT_EQ(utility.start(), PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(Tarvel::uthTaskManager::s_get(), manager);
        EXPECT_EQ(utility.stop(), PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(Tarvel::uthTaskManager::s_get(), nullptr);
        EXPECT_EQ(utility.stop(), PSSG::PE_RESULT_NO_ERROR);
    }
    // Comes after the block, so the utility is destroyed before the manager of the process is put
    // back.
    Tarvel::uthTaskManager::s_set(previous);
}

} // namespace
