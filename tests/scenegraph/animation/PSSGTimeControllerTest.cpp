/*
 * Checks time controllers, objects that turn a time into another time and can be chained through a
 * parent. A controller without a parent starts from the process-wide global time; one with a
 * parent starts from what the parent evaluates to. The tests cover that arithmetic, the numbered
 * inputs and outputs, the two-way visitor walk, copying, and saving and loading. Parent loops get
 * the closest attention: the setters refuse them, and a loop written in some other way must still
 * end an evaluation and be cut by a fix-up.
 */
#include "scenegraph/animation/PSSGTimeController.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace AnimDataTest;

// Adds nothing of its own; make, load, save and m_database used below come from the base fixture.
class PSSGTimeControllerTest : public AnimDataFixture
{
};

// Records the walk: "+name" for each accept, "name" for each visit.
class RecordingVisitor : public PTimeControllerVisitor
{
public:
    // Asked on the way up the parent chain; returning false ends the whole walk before a visit is
    // made.
    bool accept(PTimeController* controller, void*) override
    {
        // Logged before the verdict, so a refused controller still shows in the log with its plus
        // sign.
        m_log.push_back(std::string("+") + controller->getName());
        // An empty m_refuse accepts each controller; otherwise the one with exactly that name is
        // refused.
        return m_refuse.empty() || m_refuse != controller->getName();
    }
    void visit(PTimeController* controller, void*) override { m_log.push_back(controller->getName()); }
    std::vector<std::string> m_log;
    // Name of the controller to refuse, set by a test before it starts the walk.
    std::string m_refuse;
};

TEST_F(PSSGTimeControllerTest, IntervalWrapsTheParentTime)
{
    // A scale-offset parent with scale 1 and offset t feeds the interval
    // controller the time t while the global time stays 0.
    PTimeScaleOffsetController* parent = make<PTimeScaleOffsetController>("parent");
    PTimeIntervalController* interval = make<PTimeIntervalController>("interval");
    ASSERT_EQ(PE_RESULT_NO_ERROR, interval->setParent(parent, PLinkHandlerLinkResolver::s_singleton));
    struct Case
    {
        float m_base, m_range, m_parentTime, m_expected;
    };
    // With base 2 and range 4 the result is 2 plus the parent time wrapped into 0 up to 4: time 4
    // wraps to 0 and gives 2, time -1 wraps to 3 and gives 5. With range -4, time 1 gives 2 - 1 =
    // 1. A zero range yields 0 and not the base, so there is no division by the range to worry
    // about.
    const Case cases[] = {
        {2, 4, 0, 2},  {2, 4, 1, 3}, {2, 4, 4, 2}, {2, 4, -1, 5}, // wraps both ways
        {2, -4, 1, 1},                                            // a negative range counts down
        {2, 0, 7, 0},                                             // no range: always 0
    };
    for (const Case& c : cases)
    {
        // Names the parent time in a failure message, as the same expectation runs for each row.
        SCOPED_TRACE(c.m_parentTime);
        interval->setLocalBase(c.m_base);
        interval->setLocalRange(c.m_range);
        // The global time is not advanced here, so the offset alone becomes the time handed to the
        // interval controller.
        parent->setOffset(c.m_parentTime);
        EXPECT_FLOAT_EQ(c.m_expected, interval->evaluateTime());
    }
}

TEST_F(PSSGTimeControllerTest, GlobalTimeAndScaleOffset)
{
    PTimeController* plain = make<PTimeController>("plain");
    PTimeScaleOffsetController* scaled = make<PTimeScaleOffsetController>("scaled");
    scaled->setScale(2);
    scaled->setOffset(1);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PTimeController::advanceGlobalTime(1.5f));
    // A negative step is refused and must leave the clock alone; the next line still finds 1.5.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, PTimeController::advanceGlobalTime(-0.5f));
    EXPECT_FLOAT_EQ(1.5f, PTimeController::getGlobalTime());
    EXPECT_FLOAT_EQ(1.5f, plain->evaluateTime());
    // Traced through: 2 x 1.5 + 1 = 4.
    EXPECT_FLOAT_EQ(4.0f, scaled->evaluateTime()) << "no parent: 2 x global + 1";
}

TEST_F(PSSGTimeControllerTest, InputsOutputsAndNames)
{
    PTimeController* plain = make<PTimeController>("plain");
    PTimeIntervalController* interval = make<PTimeIntervalController>("interval");
    PSegmentSet* notAController = make<PSegmentSet>("set");
    char buffer[32];

    // The plain controller has no input at all, so even index 0 is out of range for setting and
    // for naming.
    EXPECT_EQ(0, plain->getInputCount());
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, plain->setInput(0, interval));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, plain->getInputName(0, buffer, sizeof(buffer)));
    EXPECT_EQ(1, interval->getInputCount());
    EXPECT_TRUE(interval->hasInput(0));
    EXPECT_FALSE(interval->hasInput(1));
    // Input 0 takes time controllers; the object's type is checked and a segment set is turned
    // away instead of being linked.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, interval->setInput(0, notAController));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, interval->setInput(1, plain));
    EXPECT_EQ(PE_RESULT_NO_ERROR, interval->setInput(0, plain));
    // The input is the parent link seen through an index, and an index past the end reads as null
    // instead of failing.
    EXPECT_EQ(plain, interval->getInput(0));
    EXPECT_EQ(nullptr, interval->getInput(1));

    // The name has 22 characters, so with its terminator it needs 23 bytes; a size of 22 is
    // refused instead of cutting the text.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, interval->getInputName(0, buffer, 22));
    // The size is large enough here, which leaves the null buffer as the one reason to fail.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, interval->getInputName(0, nullptr, 23));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, interval->getInputName(1, buffer, sizeof(buffer)));
    ASSERT_EQ(PE_RESULT_NO_ERROR, interval->getInputName(0, buffer, 23));
    EXPECT_STREQ("Parent Time Controller", buffer);
    // "Time" needs 5 bytes with its terminator. Unlike the inputs, output 0 exists on a plain
    // controller too.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, plain->getOutputName(0, buffer, 4));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, plain->getOutputName(1, buffer, sizeof(buffer)));
    ASSERT_EQ(PE_RESULT_NO_ERROR, interval->getOutputName(0, buffer, 5));
    EXPECT_STREQ("Time", buffer);
}

TEST_F(PSSGTimeControllerTest, VisitGoesFromTheTopParentDown)
{
    PTimeController* root = make<PTimeController>("root");
    PTimeScaleOffsetController* middle = make<PTimeScaleOffsetController>("middle");
    PTimeIntervalController* leaf = make<PTimeIntervalController>("leaf");
    ASSERT_EQ(PE_RESULT_NO_ERROR, middle->setParent(root, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, leaf->setParent(middle, PLinkHandlerLinkResolver::s_singleton));

    RecordingVisitor visitor;
    // The walk asks accept from the leaf up to the root and, once all have agreed, calls visit
    // from the root back down, so a parent is visited before the controllers that depend on it.
    EXPECT_TRUE(leaf->visit(visitor, nullptr));
    EXPECT_EQ((std::vector<std::string>{"+leaf", "+middle", "+root", "root", "middle", "leaf"}), visitor.m_log);

    RecordingVisitor refusing;
    refusing.m_refuse = "middle";
    // The refusal at the middle comes before the root is asked, hence no "+root", and the leaf
    // that had already accepted is not visited either.
    EXPECT_FALSE(leaf->visit(refusing, nullptr));
    EXPECT_EQ((std::vector<std::string>{"+leaf", "+middle"}), refusing.m_log) << "nothing visited";
}

TEST_F(PSSGTimeControllerTest, ParentCyclesAreRefused)
{
    PTimeScaleOffsetController* a = make<PTimeScaleOffsetController>("a");
    PTimeIntervalController* b = make<PTimeIntervalController>("b");
    // The link b to a is legal; it is what makes the reverse link below close a loop.
    ASSERT_EQ(PE_RESULT_NO_ERROR, b->setParent(a, PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, a->setParent(b, PLinkHandlerLinkResolver::s_singleton));
    // A controller as its own parent is the shortest loop and gets the same answer.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, a->setParent(a, PLinkHandlerLinkResolver::s_singleton));
    // setInput reaches the same parent link, so it has to apply the same loop check as setParent.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, a->setInput(0, b));
    EXPECT_EQ(nullptr, a->getParentController());
}

// Assigns links plainly and remembers the last member it was handed, so a
// test can write a link past every check.
class CapturingHandler : public PLinkHandler
{
public:
    // Takes the place of a resolver: no check for loops or types, and success in each case.
    PResult link(PObject*, PObject* target, PLinkProxyBase& proxy) override
    {
        // The cast is unchecked, so this handler suits copies whose links are parent links to a
        // PTimeController.
        m_slot = static_cast<PTimeController**>(proxy.getSlot());
        proxy.setTarget(target);
        return PE_RESULT_NO_ERROR;
    }
    // Points into the object being copied to and is usable only while that object lives; null
    // until a link has been handed over.
    PTimeController** m_slot = nullptr;
};

TEST_F(PSSGTimeControllerTest, LoopsAreBoundedAndCutAtFixup)
{
    // A loop written past the setters (as a reader's links are): a -> b -> a.
    PTimeScaleOffsetController* a = make<PTimeScaleOffsetController>("a");
    PTimeScaleOffsetController* b = make<PTimeScaleOffsetController>("b");
    PTimeController* other = make<PTimeController>("other");
    // Gives a a parent, so that the copy below has a link to hand to the handler.
    ASSERT_EQ(PE_RESULT_NO_ERROR, a->setParent(other, PLinkHandlerLinkResolver::s_singleton));
    CapturingHandler capture;
    ASSERT_EQ(PE_RESULT_NO_ERROR, a->cloneData(b, &capture)); // hands over b's parent member
    ASSERT_NE(nullptr, capture.m_slot);
    // Passes the loop check because b's parent is still other at this moment; the raw write that
    // follows closes the loop behind the setter's back.
    ASSERT_EQ(PE_RESULT_NO_ERROR, a->setParent(b, PLinkHandlerLinkResolver::s_singleton));
    *capture.m_slot = a;
    ASSERT_EQ(a, b->getParentController());

    a->evaluateTime(); // returns: the walk is bounded, not recursive
    RecordingVisitor visitor;
    // The visit fails before the first accept, which is why the log is still empty on the next
    // line.
    EXPECT_FALSE(a->visit(visitor, nullptr)) << "a loop cannot be visited whole";
    EXPECT_TRUE(visitor.m_log.empty());

    // A fix-up that finds itself on a loop clears its own parent and reports the bad link.
    EXPECT_EQ(PE_RESULT_INVALID_LINK, a->fixup());
    EXPECT_EQ(nullptr, a->getParentController()) << "the loop is cut at the controller that found it";
    // With a's parent gone the chain is just b to a, so b has nothing to cut and can be visited
    // whole again.
    EXPECT_EQ(PE_RESULT_NO_ERROR, b->fixup());
    EXPECT_TRUE(b->visit(visitor, nullptr));
}

TEST_F(PSSGTimeControllerTest, LoopingFileLoadsWithoutHanging)
{
    // Two controllers naming each other as parent.
    const std::string text = xmlFile(
        "<LIBRARY type=\"TIMESCALEOFFSETCONTROLLER\" >\n"
        "<TIMESCALEOFFSETCONTROLLER id=\"a\" parent=\"#b\" scale=\"2\" offset=\"0\" >\n</TIMESCALEOFFSETCONTROLLER>\n"
        "<TIMESCALEOFFSETCONTROLLER id=\"b\" parent=\"#a\" scale=\"1\" offset=\"1\" >\n</TIMESCALEOFFSETCONTROLLER>\n"
        "</LIBRARY>\n");
    // Either outcome is accepted: the load fails as a whole, or it succeeds with at least one of
    // the two parent links cleared.
    PDatabase* database = load("loop.pssg", bytesOf(text));
    if (database == nullptr)
        return; // refused as a whole: as sound as a cut loop
    auto* a = static_cast<PTimeController*>(database->link("a"));
    auto* b = static_cast<PTimeController*>(database->link("b"));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(a->getParentController() == nullptr || b->getParentController() == nullptr) << "the loop is cut";
    // Evaluating both after the load shows that neither start point runs round forever.
    a->evaluateTime();
    b->evaluateTime();
}

TEST_F(PSSGTimeControllerTest, RoundTripsInBothForms)
{
    PTimeController* plain = make<PTimeController>("clock");
    PTimeIntervalController* interval = make<PTimeIntervalController>("loop");
    PTimeScaleOffsetController* scaled = make<PTimeScaleOffsetController>("fast");
    interval->setLocalBase(2);
    interval->setLocalRange(-4);
    interval->setStartTime(9); // not stored
    scaled->setScale(3);
    scaled->setOffset(0.25f);
    // Builds the chain interval, scaled, plain, so that a loaded link has to lead to an object
    // which itself has a loaded parent.
    ASSERT_EQ(PE_RESULT_NO_ERROR, interval->setParent(scaled, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, scaled->setParent(plain, PLinkHandlerLinkResolver::s_singleton));

    // The same source database is saved twice, as text and as binary, and both must give the same
    // values.
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // Each form gets a file name of its own, so the two loaded databases do not share one.
        PDatabase* copy = load(binary ? "times.bin.pssg" : "times.xml.pssg", save(m_database, binary));
        ASSERT_NE(nullptr, copy);
        auto* loadedPlain = static_cast<PTimeController*>(copy->link("clock"));
        auto* loadedInterval = static_cast<PTimeIntervalController*>(copy->link("loop"));
        auto* loadedScaled = static_cast<PTimeScaleOffsetController*>(copy->link("fast"));
        ASSERT_NE(nullptr, loadedPlain);
        ASSERT_NE(nullptr, loadedInterval);
        ASSERT_NE(nullptr, loadedScaled);
        // Looks at the stored type itself, since the static_casts above would not notice a wrong
        // one.
        EXPECT_TRUE(loadedInterval->isTypeOf(&PTimeIntervalController::s_element));
        EXPECT_EQ(loadedScaled, loadedInterval->getParentController());
        EXPECT_EQ(loadedPlain, loadedScaled->getParentController());
        EXPECT_FLOAT_EQ(2, loadedInterval->getLocalBase());
        EXPECT_FLOAT_EQ(-4, loadedInterval->getLocalRange());
        // The source holds 9, but a start time is not written, so the loaded controller has 0.
        EXPECT_FLOAT_EQ(0, loadedInterval->getStartTime());
        EXPECT_FLOAT_EQ(3, loadedScaled->getScale());
        EXPECT_FLOAT_EQ(0.25f, loadedScaled->getOffset());
    }
}

TEST_F(PSSGTimeControllerTest, MissingAttributesFailTheLoad)
{
    // In order, the elements lack parent, localBase and offset; leaving out one attribute is
    // enough to refuse the file.
    const char* elements[] = {
        "<TIMEINTERVALCONTROLLER id=\"i\" localBase=\"1\" localRange=\"2\" >\n</TIMEINTERVALCONTROLLER>\n",
        "<TIMEINTERVALCONTROLLER id=\"i\" parent=\"\" localRange=\"2\" >\n</TIMEINTERVALCONTROLLER>\n",
        "<TIMESCALEOFFSETCONTROLLER id=\"s\" parent=\"\" scale=\"2\" >\n</TIMESCALEOFFSETCONTROLLER>\n",
    };
    int32_t number = 0;
    for (const char* element : elements)
    {
        SCOPED_TRACE(element);
        // The counter gives missing0, missing1 and missing2, one file name for each element.
        const std::string name = "missing" + std::to_string(number++) + ".pssg";
        EXPECT_EQ(nullptr, load(name.c_str(), bytesOf(xmlFile(element))));
    }
}

TEST_F(PSSGTimeControllerTest, CloneCopiesFloatsAndParent)
{
    PTimeScaleOffsetController* parent = make<PTimeScaleOffsetController>("parent");
    PTimeIntervalController* interval = make<PTimeIntervalController>("interval");
    ASSERT_EQ(PE_RESULT_NO_ERROR, interval->setParent(parent, PLinkHandlerLinkResolver::s_singleton));
    // Set here because a clone does carry the start time over, although a saved file does not.
    interval->setStartTime(1.5f);
    interval->setLocalBase(2);
    interval->setLocalRange(3);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // The result starts as an error, so a clone that returned null without setting it would still
    // print as one.
    auto* copy = static_cast<PTimeIntervalController*>(interval->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(parent, copy->getParentController()) << "a parent outside the copy is kept";
    EXPECT_FLOAT_EQ(1.5f, copy->getStartTime());
    EXPECT_FLOAT_EQ(2, copy->getLocalBase());
    EXPECT_FLOAT_EQ(3, copy->getLocalRange());
}

} // namespace
