// PSSGAnimationDataSourceTest.cpp
// Data sources as objects: the blend of two sampled animations, events
// fired once per crossing, input linking rules and names, activation, and
// the file round trip of every data-source type in both forms.
#include "tests/scenegraph/PSSGAnimationNetworkTestSupport.h"

#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/os/PSSGError.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
using namespace AnimNetworkTest;

// The events an instance heard, as (id, previous, current).
struct HeardEvent
{
    uint32_t m_id;
    // Time before the step. After a wrap it is larger than m_current, as with 1.0 and 0.25 in
    // EventsFireOncePerCrossing.
    float m_previous;
    float m_current;
};

// A network instance that records events instead of acting on them. It carries its own element
// record, with the base instance's record as parent, so the fixture can make it like other objects
// and type checks against it work.
class EventInstance : public PAnimationNetworkInstance
{
public:
    EventInstance(PDatabase* database, const char* name) : PAnimationNetworkInstance(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // A null type answers false here and is not passed on to the record.
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }
    void onEvent(const void* event, float previousTime, float currentTime) override
    {
        // The event arrives untyped, so the cast relies on the sender passing a PAnimationEvent.
        // Its id is copied out, which leaves the record independent of the event list's storage.
        m_heard.push_back({static_cast<const PAnimationEvent*>(event)->m_id, previousTime, currentTime});
    }
    std::vector<HeardEvent> m_heard;
    static inline PElement s_element{"DATASOURCETESTINSTANCE",
                                     &PObject::s_create<EventInstance>,
                                     &PAnimationNetworkInstance::s_element,
                                     nullptr,
                                     0,
                                     0};
};

// The data-source records beyond those the network fixture swaps in.
PElement* const s_ownRecords[] = {
    &PAnimationBlenderController::s_element,
    &PAnimationBlenderController::s_inputElement,
    &PAnimationWeightedBlenderController::s_element,
    &PAnimationWeightedBlenderController::s_weightElement,
    &PAnimationAdditiveBlenderController::s_element,
    &PAnimationController::s_element,
    &PAnimationControllerPerlinNoise::s_element,
    &PAnimationEventController::s_element,
    &PAnimationSlotFilter::s_element,
    &PAnimationSlotFilter::s_blockElement,
    &PAnimationSpuTargetBlenderController::s_element,
    &PAnimationEventList::s_element,
    &PAnimationEventList::s_eventElement,
    &PTimeController::s_element,
};

// Adds the data-source types to the network fixture. Set-up puts the records of s_ownRecords into
// the element registry in place of the catalogue's records of the same names, and tear-down
// reverses this, so later suites find the registry as it was.
class DataSourceTest : public NetworkFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base set-up runs first because the steps below change registrations it has made.
        // Tear-down mirrors this and calls the base last.
        NetworkFixture::SetUpTestSuite();
        for (PElement* record : s_ownRecords)
        {
            // The catalogue is asked by name for its record. If that is this very object there is
            // nothing to swap; if it is another one, it must leave the registry before the record
            // of the same name goes in.
            PElement* catalogue = PElementCatalogue::getElement(record->getName());
            if (catalogue == record)
                continue;
            if (catalogue != nullptr)
                PElementRegistry::s_get().unregisterElement(*catalogue);
            PElement::s_register(*record);
        }
        PElement::s_register(EventInstance::s_element);
        ASSERT_TRUE(PAnimationWeightedBlenderController::registerSerialization());
        ASSERT_TRUE(PAnimationEventList::registerSerialization());
        ASSERT_TRUE(PTimeController::registerSerialization());
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationChannel::initialiseRegistry());
    }
    static void TearDownTestSuite()
    {
        // Serialization entries go first, while the records they belong to are still registered.
        for (PElement* record : s_ownRecords)
            PObjectSerialization::unregisterType(record);
        PElementRegistry::s_get().unregisterElement(EventInstance::s_element);
        for (PElement* record : s_ownRecords)
        {
            // This relies on the catalogue still giving the same record as at set-up, whatever the
            // registry now holds. That record is the one to put back.
            PElement* catalogue = PElementCatalogue::getElement(record->getName());
            if (catalogue == record)
                continue;
            PElementRegistry::s_get().unregisterElement(*record);
            if (catalogue != nullptr)
                PElement::s_register(*catalogue);
        }
        NetworkFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        NetworkFixture::SetUp();
        // The global time is static and outlives a test. Without the reset, a test would start at
        // the time where the previous one stopped.
        PTimeController::resetGlobalTime();
    }

    // A channel of "Translation" keys at the given times (in m_database).
    PAnimationChannel* makeChannel(const char* name, const std::vector<float>& times,
                                   const std::vector<std::array<float, 3>>& values)
    {
        auto* timeBlock = make<PAnimationChannelDataBlock>((std::string(name) + "_t").c_str());
        auto* valueBlock = make<PAnimationChannelDataBlock>((std::string(name) + "_v").c_str());
        auto* channel = make<PAnimationChannel>(name);
        // The helpers use EXPECT because ASSERT returns without a value, which does not compile in
        // a function that returns a pointer.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  timeBlock->allocateKeys(PAnimationKeyDataType::findByName("Time"), uint32_t(times.size())));
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  valueBlock->allocateKeys(PAnimationKeyDataType::findByName("Translation"), uint32_t(values.size())));
        std::memcpy(timeBlock->getKeys(), times.data(), times.size() * sizeof(float));
        // A Translation key takes three words, so key i starts at word 3 * i; key 2, for example,
        // starts at word 6.
        for (size_t i = 0; i < values.size(); ++i)
            std::memcpy(valueBlock->getKeys() + 3 * i, values[i].data(), 3 * sizeof(float));
        EXPECT_EQ(PE_RESULT_NO_ERROR, channel->setTimeBlock(timeBlock));
        EXPECT_EQ(PE_RESULT_NO_ERROR, channel->setValueBlock(valueBlock));
        return channel;
    }
    PAnimation* makeAnimation(const char* name, PAnimationChannel* channel)
    {
        auto* animation = make<PAnimation>(name);
        // The node name is fixed, so animations made here drive the same node and can share a slot
        // in a set.
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->addChannel(channel, "hips"));
        return animation;
    }
    // A controller of set sampling animation at the global time.
    PAnimationController* makeController(const char* name, PAnimationSet* set, PAnimation* animation,
                                         PTimeController* time)
    {
        // The controller is made in m_network, while makeAnimation and makeChannel use m_database,
        // so its link to the animation crosses databases.
        auto* controller = make<PAnimationController>(name, m_network);
        EXPECT_EQ(PE_RESULT_NO_ERROR, controller->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
        EXPECT_EQ(PE_RESULT_NO_ERROR, controller->setTimeController(time, PLinkHandlerLinkResolver::s_singleton));
        // The animation comes last, when the set and the time controller are already in place for
        // the rebind.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  controller->setAnimationAndRebind(animation, PLinkHandlerLinkResolver::s_singleton));
        return controller;
    }

    // Runs source's prepare and evaluation into a fresh buffer.
    static std::vector<PAnimationSlotValue> run(PAnimationDataSource* source, PAnimationSet* set,
                                                std::vector<std::vector<PAnimationSlotValue>*> inputs, void* state)
    {
        const uint32_t count = set->getSlotCount();
        std::vector<PAnimationSlotValue> out(count);
        // Cleared so that a slot the source leaves alone keeps a null key type.
        // BlendOfTwoAnimations uses that to tell that nothing was produced.
        std::memset(out.data(), 0, count * sizeof(PAnimationSlotValue));
        std::vector<char> storage(source->getParameterBlockSize() + 16);
        // The 16 spare bytes leave room to move up to a 16-byte boundary. An address ending in 8
        // moves by 8; an aligned one moves by 0, because the outer remainder turns 16 into 0.
        void* block = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
        // prepare must run before the evaluate function, which receives the same parameter block
        // and state. The state belongs to the caller, so it can carry over from one run to the
        // next.
        source->prepare(nullptr, block, state);
        std::vector<PAnimationSlotValue*> pointers;
        for (auto* input : inputs)
            pointers.push_back(input->data());
        // Each entry is the address of an element of pointers. That vector must be complete before
        // this loop starts, because a later push_back could move its elements and leave the
        // entries dangling.
        std::vector<PAnimationSlotValue* const*> entries;
        for (auto& pointer : pointers)
            entries.push_back(&pointer);
        PAnimationSlotValue* output = out.data();
        const PAnimationSlotTableRef table{set->getSlots(), count};
        source->getEvaluateFunction()(&output, entries.data(), uint32_t(entries.size()), block, state, &table, source,
                                      nullptr);
        return out;
    }
};

TEST_F(DataSourceTest, BlendOfTwoAnimations)
{
    // Walk moves x from 0 to 2 in one unit of time. The run animation keeps x at 10 while y rises
    // to 4, then returns to the origin at time 2.
    PAnimation* walk = makeAnimation("walk", makeChannel("walk_hips", {0.0f, 1.0f}, {{0, 0, 0}, {2, 0, 0}}));
    PAnimation* sprint =
        makeAnimation("run", makeChannel("run_hips", {0.0f, 1.0f, 2.0f}, {{10, 0, 0}, {10, 4, 0}, {0, 0, 0}}));
    PAnimationSet* set = make<PAnimationSet>("set", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(sprint, nullptr, 0));
    // The slots are counted after the rebuild. Both animations drive the Translation of hips, so
    // the two share a single slot.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    ASSERT_EQ(1u, set->getSlotCount());

    auto* time = make<PTimeController>("clock", m_network);
    PAnimationController* walking = makeController("walking", set, walk, time);
    PAnimationController* running = makeController("running", set, sprint, time);
    ASSERT_NE(nullptr, walking->getBinding());
    auto* blender = make<PAnimationWeightedBlenderController>("blend", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    // The count comes before the inputs and weights, since their indices are checked against it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputObject(0, walking, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputObject(1, running, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setWeight(0, 0.25f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setWeight(1, 0.75f));

    // The state size is in bytes, hence the division by 4. Each controller gets its own zeroed
    // state, which is kept across the frames below.
    std::vector<uint32_t> walkState(walking->getStateSize() / 4, 0);
    std::vector<uint32_t> runState(running->getStateSize() / 4, 0);
    // Expected samples worked out from the keys. At 1.5 walk is past its last key and holds 2,
    // while run is midway from (10, 4) to (0, 0), giving (5, 2). The last frame goes back to 0.25,
    // so sampling must also work when time runs backwards with the state kept.
    const struct
    {
        float time;
        float walkX, runX, runY;
    } frames[] = {{0.5f, 1, 10, 2}, {1.0f, 2, 10, 4}, {1.5f, 2, 5, 2}, {0.25f, 0.5f, 10, 1}};
    for (const auto& frame : frames)
    {
        // advanceGlobalTime adds to the current time, so the reset makes each frame's time
        // absolute.
        PTimeController::resetGlobalTime();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PTimeController::advanceGlobalTime(frame.time));
        auto a = run(walking, set, {}, walkState.data());
        auto b = run(running, set, {}, runState.data());
        EXPECT_NEAR(frame.walkX, a[0].m_value[0], 1e-5f) << frame.time;
        EXPECT_NEAR(frame.runX, b[0].m_value[0], 1e-5f) << frame.time;
        EXPECT_NEAR(frame.runY, b[0].m_value[1], 1e-5f) << frame.time;
        // The buffers are passed in input order, matching the weights. At 0.5 this gives x = 0.25
        // * 1 + 0.75 * 10 = 7.75 and y = 0.75 * 2 = 1.5, as walk has no y.
        const auto blended = run(blender, set, {&a, &b}, nullptr);
        EXPECT_NEAR(0.25f * frame.walkX + 0.75f * frame.runX, blended[0].m_value[0], 1e-5f) << frame.time;
        EXPECT_NEAR(0.75f * frame.runY, blended[0].m_value[1], 1e-5f) << frame.time;
        EXPECT_EQ(set->getSlots()[0].m_keyType, blended[0].m_descriptor.m_keyType);
    }

    // Holding the first key, and sampling relative to it.
    PTimeController::resetGlobalTime();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PTimeController::advanceGlobalTime(0.5f));
    // The time is 0.5, where normal sampling gives y = 2; the first key has y = 0.
    running->setMode(PAnimationController::MODE_FIRST_KEY);
    EXPECT_NEAR(0.0f, run(running, set, {}, runState.data())[0].m_value[1], 1e-6f);
    // Relative mode subtracts the first key (10, 0, 0) from the sample (10, 2, 0), which leaves
    // (0, 2, 0).
    running->setMode(PAnimationController::MODE_RELATIVE);
    const auto relative = run(running, set, {}, runState.data());
    EXPECT_NEAR(0.0f, relative[0].m_value[0], 1e-6f);
    EXPECT_NEAR(2.0f, relative[0].m_value[1], 1e-6f);

    // A controller without animation produces nothing.
    ASSERT_EQ(PE_RESULT_NO_ERROR, walking->setAnimationAndRebind(nullptr, PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(nullptr, walking->getBinding());
    // A null key type in the cleared buffer shows that the slot was not written.
    EXPECT_EQ(nullptr, run(walking, set, {}, walkState.data())[0].m_descriptor.m_keyType);
}

TEST_F(DataSourceTest, EventsFireOncePerCrossing)
{
    auto* list = make<PAnimationEventList>("events", m_network);
    for (const auto& [time, id] : std::vector<std::pair<float, uint32_t>>{{0.0f, 1}, {0.5f, 2}, {1.0f, 3}})
        ASSERT_EQ(PE_RESULT_NO_ERROR, list->addEvent(PAnimationEvent{time, id}));
    auto* interval = make<PTimeIntervalController>("cycle", m_network);
    // With a cycle of 1.5, the last frame's global time of 1.75 becomes 0.25.
    interval->setLocalRange(1.5f);
    auto* events = make<PAnimationEventController>("eventer", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setEventList(list, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setTimeController(interval, PLinkHandlerLinkResolver::s_singleton));
    auto* instance = make<EventInstance>("instance", m_network);
    // The buffer below has a fixed size, so this must hold before prepare is given it.
    ASSERT_EQ(16u, events->getStateSize());
    // Kept across all frames, since the controller needs to know where the last one stopped.
    // Starting from zeros, the first prepare fires the event at 0 although no time has passed.
    alignas(16) char state[16] = {};

    // Frames at 0, 0.5, 1.0, then past the cycle's end to 0.25 (1.75).
    std::vector<uint32_t> heard;
    for (const float step : {0.0f, 0.5f, 0.5f, 0.75f})
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PTimeController::advanceGlobalTime(step));
        // Events are sent from prepare itself, so the test needs no evaluation and passes no
        // parameter block.
        events->prepare(instance, nullptr, state);
    }
    for (const HeardEvent& event : instance->m_heard)
        heard.push_back(event.m_id);
    // 0 on the first frame, 0.5 and 1.0 once each although frames stop
    // exactly on them, then the wrap reaches 0 again.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 1}), heard);
    ASSERT_EQ(4u, instance->m_heard.size());
    // The event after the wrap reports cycle times, so its previous time is larger than its
    // current one. A listener cannot assume that they rise.
    EXPECT_FLOAT_EQ(1.0f, instance->m_heard[3].m_previous);
    EXPECT_FLOAT_EQ(0.25f, instance->m_heard[3].m_current);

    // No output of its own.
    const PAnimationSlotTableRef table{nullptr, 0};
    EXPECT_EQ(0, events->getEvaluateFunction()(nullptr, nullptr, 0, nullptr, nullptr, &table, events, instance));
}

TEST_F(DataSourceTest, InputsStayWithinOneAnimationSet)
{
    // The two sets have the same content, so the refusal of theirs below rests on which set a
    // source belongs to, not on the slot layout.
    PAnimationSet* set = makeSet("set", {"hips"}, {{"Rotation", "hips"}});
    PAnimationSet* other = makeSet("other", {"hips"}, {{"Rotation", "hips"}});
    TestSource* mine = makeSource("mine", set);
    TestSource* theirs = makeSource("theirs", other);
    auto* blender = make<PAnimationAdditiveBlenderController>("blend", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(2));

    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, blender->setInput(0, mine)); // no set yet
    EXPECT_EQ(PE_RESULT_NO_ERROR, blender->setInput(0, nullptr));       // clearing always works
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, blender->setInput(0, theirs));
    EXPECT_EQ(nullptr, blender->getInput(0));
    EXPECT_EQ(PE_RESULT_NO_ERROR, blender->setInput(1, mine));
    EXPECT_EQ(mine, blender->getInput(1));
    // With two inputs the last valid index is 1.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, blender->setInput(2, mine));
    // An animation set is a valid object but not a data source, which gives an error different
    // from that of a source in the wrong set.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, blender->setInput(0, set));
    EXPECT_EQ(PANIM_INPUT_DATA_SOURCE, blender->getInputType(1));
    // Queries past the end answer with NONE or null, while the setters report an error.
    EXPECT_EQ(PANIM_INPUT_NONE, blender->getInputType(2));

    // Shrinking keeps the first links, growing adds unset inputs with 0 weight.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setWeight(1, 0.5f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(3));
    EXPECT_EQ(mine, blender->getInput(1));
    EXPECT_EQ(0.5f, blender->getWeight(1));
    EXPECT_EQ(0.0f, blender->getWeight(2));
    // Shrinking to one input drops mine, which was at index 1. Reading that index then gives null
    // and setting its weight fails.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(1));
    EXPECT_EQ(nullptr, blender->getInput(1));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, blender->setWeight(1, 1.0f));
    EXPECT_EQ(32u, blender->getParameterBlockSize());
}

TEST_F(DataSourceTest, InputAndOutputNames)
{
    auto* blender = make<PAnimationWeightedBlenderController>("blend", m_network);
    // Twelve inputs make the highest index 11, so names with two digits are covered as well.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(12));
    auto* controller = make<PAnimationController>("controller", m_network);
    auto* noise = make<PAnimationControllerPerlinNoise>("noise", m_network);
    auto* events = make<PAnimationEventController>("events", m_network);
    auto* terminal = make<PAnimationTargetBlenderController>("terminal", m_network);
    char buffer[32];
    // Most sizes sit at the limit, where the ending zero counts too. "Time Controller" has 15
    // characters, so 16 is enough and 15 is not; "Anim Data Source 3" needs 19, and "Anim Data
    // Source 11" needs 20.
    const struct
    {
        PAnimationHierarchyNode* node;
        int32_t index;
        uint32_t size;
        PResult expected;
        const char* text;
    } cases[] = {
        {controller, 0, 16, PE_RESULT_NO_ERROR, "Time Controller"},
        {controller, 0, 15, PE_RESULT_INSUFFICIENT_DATA, nullptr},
        {controller, 1, 10, PE_RESULT_NO_ERROR, "Animation"},
        {controller, 2, 32, PE_RESULT_ARGUMENT_OUT_OF_RANGE, nullptr},
        {noise, 0, 17, PE_RESULT_NO_ERROR, "Anim Data Source"},
        {noise, 0, 16, PE_RESULT_INSUFFICIENT_DATA, nullptr},
        {noise, 1, 16, PE_RESULT_NO_ERROR, "Time controller"},
        {events, 0, 16, PE_RESULT_NO_ERROR, "Time Controller"},
        {blender, 3, 19, PE_RESULT_NO_ERROR, "Anim Data Source 3"},
        {blender, 3, 18, PE_RESULT_INSUFFICIENT_DATA, nullptr},
        {blender, 11, 20, PE_RESULT_NO_ERROR, "Anim Data Source 11"},
        {blender, 12, 32, PE_RESULT_ARGUMENT_OUT_OF_RANGE, nullptr},
        {terminal, 0, 17, PE_RESULT_NO_ERROR, "Anim Data Source"},
    };
    for (const auto& c : cases)
    {
        // Cleared so that text from the previous case cannot satisfy the comparison.
        std::memset(buffer, 0, sizeof(buffer));
        EXPECT_EQ(c.expected, c.node->getInputName(c.index, buffer, c.size)) << c.node->getName() << " " << c.index;
        // Failing cases carry no text, so what a refused call leaves in the buffer is not tested.
        if (c.text != nullptr)
        {
            EXPECT_STREQ(c.text, buffer);
        }
    }
    // The controllers check the buffer first, the others the index first.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, controller->getInputName(5, nullptr, 32));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, blender->getInputName(20, nullptr, 32));

    // "Slot Array" has ten characters and needs eleven with the ending zero.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, blender->getOutputName(0, buffer, 10));
    EXPECT_EQ(PE_RESULT_NO_ERROR, blender->getOutputName(0, buffer, 11));
    EXPECT_STREQ("Slot Array", buffer);
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, blender->getOutputName(1, buffer, 32));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, blender->getOutputName(0, nullptr, 32));
    // The terminal ends a chain and has no outputs, so even index 0 is out of range. Its evaluate
    // function is null, so code that walks sources must test for that before calling it.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, terminal->getOutputName(0, buffer, 32));
    EXPECT_EQ(0, terminal->getOutputCount());
    EXPECT_EQ(nullptr, terminal->getEvaluateFunction());
}

TEST_F(DataSourceTest, ActivationFollowsWeights)
{
    PAnimationSet* set = makeSet("set", {"hips"}, {{"Rotation", "hips"}});
    auto* blender = make<PAnimationWeightedBlenderController>("blend", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(3));
    TestSource* light = makeSource("light", set);
    TestSource* heavy = makeSource("heavy", set);
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputObject(0, light, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputObject(1, heavy, PLinkHandlerLinkResolver::s_singleton));
    // The two weights lie on either side of the switch: an input is on when its weight is above
    // 0.001, and equality is not enough.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setWeight(0, 0.001f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setWeight(1, 0.0011f));
    // Turned off beforehand so that finding it enabled later proves activate did it.
    heavy->setEnabled(false);
    // The third input has no source, so activate must also cope with an empty link.
    blender->activate();
    EXPECT_FALSE(light->isEnabled()); // exactly the threshold: off
    EXPECT_TRUE(heavy->isEnabled());
}

TEST_F(DataSourceTest, CopiesKeepInputsAndControllersDropAnimationsThatGoAway)
{
    PAnimation* walk = makeAnimation("walk", makeChannel("walk_hips", {0.0f, 1.0f}, {{0, 0, 0}, {2, 0, 0}}));
    PAnimationSet* set = make<PAnimationSet>("set", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    auto* time = make<PTimeController>("clock", m_network);
    PAnimationController* walking = makeController("walking", set, walk, time);
    auto* blender = make<PAnimationWeightedBlenderController>("blend", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputCount(2));
    // Input 0 stays empty, so the copy has to keep the position of the link and not just the link.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setInputObject(1, walking, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, blender->setWeight(1, 0.6f));

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PAnimationWeightedBlenderController*>(blender->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(set, copy->getAnimationSet());
    EXPECT_EQ(2, copy->getInputCount());
    // The copy points at the same controller as the original: cloning a blender copies its links,
    // not the sources behind them.
    EXPECT_EQ(walking, copy->getInput(1));
    EXPECT_EQ(0.6f, copy->getWeight(1));

    // The animation's database unloads: the controller lets go of it.
    walk->notifyUnload();
    EXPECT_EQ(nullptr, walking->getAnimation());
    EXPECT_EQ(nullptr, walking->getBinding());
}

TEST_F(DataSourceTest, EveryTypeRoundTripsInBothForms)
{
    PAnimationSet* set =
        makeSet("set", {"hips", "spine"}, {{"Rotation", "hips"}, {"Translation", "hips"}, {"Rotation", "spine"}});
    auto* time = make<PTimeController>("clock", m_network);
    auto* list = make<PAnimationEventList>("events", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->addEvent(PAnimationEvent{0.5f, 7}));
    // makeSet has already put animations into the set, so one of those is used instead of building
    // a channel by hand.
    auto* animation = set->getAnimation(0);
    ASSERT_NE(nullptr, animation);

    // The objects form one chain: controller, noise, filter, weighted, additive, pass, terminal.
    // The controller also feeds the weighted blender directly, so the file must restore two links
    // to one object.
    PAnimationController* controller = makeController("controller", set, static_cast<PAnimation*>(animation), time);
    auto* noise = make<PAnimationControllerPerlinNoise>("noise", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, noise->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, noise->setDataSource(controller, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, noise->setTimeController(time, PLinkHandlerLinkResolver::s_singleton));
    auto* filter = make<PAnimationSlotFilter>("filter", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, filter->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, filter->setDataSource(noise, PLinkHandlerLinkResolver::s_singleton));
    // Index 1 is the node spine, the second name given to makeSet. The set has no Scale slot, so
    // the next call is refused and the filter keeps one block.
    ASSERT_EQ(PE_RESULT_NO_ERROR, filter->addFilteredSlot(PAnimationKeyDataType::findByName("Rotation"), 1));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, filter->addFilteredSlot(PAnimationKeyDataType::findByName("Scale"), 1));
    auto* events = make<PAnimationEventController>("eventer", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setEventList(list, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setTimeController(time, PLinkHandlerLinkResolver::s_singleton));
    auto* weighted = make<PAnimationWeightedBlenderController>("weighted", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, weighted->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, weighted->setInputCount(3));
    // Input 1 is left empty on purpose, so the file has to carry a gap between two links.
    ASSERT_EQ(PE_RESULT_NO_ERROR, weighted->setInputObject(0, filter, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, weighted->setInputObject(2, controller, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, weighted->setWeight(0, 0.25f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, weighted->setWeight(2, 0.75f));
    auto* additive = make<PAnimationAdditiveBlenderController>("additive", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, additive->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, additive->setInputCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, additive->setInputObject(0, weighted, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, additive->setWeight(0, 1.0f));
    auto* pass = make<PAnimationSpuTargetBlenderController>("pass", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setDataSource(additive, PLinkHandlerLinkResolver::s_singleton));
    makeTerminal(set, pass);

    // Both forms are saved from the same source network, and each is loaded under its own database
    // name.
    for (const bool binary : {false, true})
    {
        const std::vector<char> bytes = save(m_network, binary);
        PDatabase* loaded = load(binary ? "copy_binary.pssg" : "copy_xml.pssg", bytes);
        ASSERT_NE(nullptr, loaded) << binary << " " << PError::getLastError();
        auto* copySet = static_cast<PAnimationSet*>(loaded->link("set"));
        auto* copyWeighted = static_cast<PAnimationWeightedBlenderController*>(loaded->link("weighted"));
        auto* copyFilter = static_cast<PAnimationSlotFilter*>(loaded->link("filter"));
        auto* copyController = static_cast<PAnimationController*>(loaded->link("controller"));
        auto* copyEvents = static_cast<PAnimationEventController*>(loaded->link("eventer"));
        auto* copyPass = static_cast<PAnimationSpuTargetBlenderController*>(loaded->link("pass"));
        auto* copyTerminal = static_cast<PAnimationTargetBlenderController*>(loaded->link("terminal"));
        // The casts above are unchecked and link may give null, so every pointer is tested before
        // the checks below use it.
        ASSERT_TRUE(copySet && copyWeighted && copyFilter && copyController && copyEvents && copyPass && copyTerminal);
        // Links are compared with objects found in the loaded database, so a link still leading to
        // the original network would fail.
        EXPECT_EQ(copySet, copyWeighted->getAnimationSet());
        EXPECT_EQ(3, copyWeighted->getInputCount());
        EXPECT_EQ(copyFilter, copyWeighted->getInput(0));
        EXPECT_EQ(nullptr, copyWeighted->getInput(1));
        EXPECT_EQ(copyController, copyWeighted->getInput(2));
        EXPECT_EQ(0.75f, copyWeighted->getWeight(2));
        // The additive blender is not among the pointers asserted above, so it gets its own null
        // test before getInput.
        EXPECT_EQ(loaded->link("weighted"),
                  loaded->link("additive") != nullptr
                      ? static_cast<PAnimationDataSource*>(loaded->link("additive"))->getInput(0)
                      : nullptr);
        EXPECT_EQ(loaded->link("noise"), copyFilter->getInput(0));
        // Which slot the block becomes again depends on the loaded set's node
        // names; the file must carry it by node and key type.
        if (!binary)
        {
            // The XML form is plain text and can be searched; the binary form is checked through
            // the loaded objects alone.
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_NE(std::string::npos,
                      text.find("<ANIMATIONSLOTFILTERBLOCK blockNodeName=\"spine\" blockKeyType=\"Rotation\""));
        }
        EXPECT_EQ(loaded->link("clock"), copyController->getTimeController());
        EXPECT_EQ(copySet->getAnimation(0), copyController->getAnimation());
        // The test does not call a rebind on the loaded controller, so loading itself must have
        // restored the binding.
        EXPECT_NE(nullptr, copyController->getBinding());
        EXPECT_EQ(loaded->link("events"), copyEvents->getEventList());
        EXPECT_EQ(loaded->link("additive"), copyPass->getInput(0));
        EXPECT_EQ(copyPass, copyTerminal->getDataSource());
    }
}

TEST_F(DataSourceTest, CorruptBlenderFilesFail)
{
    // Each file begins with a valid empty set, so the link to set can be resolved and the failure
    // comes from the object that follows.
    const std::string head = "<ANIMATIONSET id=\"set\" animationCount=\"0\" nodeCount=\"0\" />\n";
    // Each case breaks one thing. The first declares two inputs and gives two weights but a single
    // input element, so the inputs alone fall short. The huge counts come without any child
    // elements and must be refused, as must a negative or absent count.
    const struct
    {
        const char* what;
        std::string objects;
    } cases[] = {
        {"fewer inputs than the count",
         "<ANIMATIONWEIGHTEDBLENDERCONTROLLER id=\"b\" inputCount=\"2\" animationSet=\"#set\" >\n"
         "<BLENDERINPUT input=\"\" />\n<BLENDERWEIGHT weight=\"1\" />\n<BLENDERWEIGHT weight=\"1\" />\n"
         "</ANIMATIONWEIGHTEDBLENDERCONTROLLER>\n"},
        {"a count the file cannot hold",
         "<ANIMATIONWEIGHTEDBLENDERCONTROLLER id=\"b\" inputCount=\"2000000000\" animationSet=\"#set\" />\n"},
        {"a negative count",
         "<ANIMATIONADDITIVEBLENDERCONTROLLER id=\"b\" inputCount=\"-1\" animationSet=\"#set\" />\n"},
        {"no count", "<ANIMATIONWEIGHTEDBLENDERCONTROLLER id=\"b\" animationSet=\"#set\" />\n"},
        {"a filter block count the file cannot hold",
         "<ANIMATIONSLOTFILTER id=\"f\" blockCount=\"100000000\" animationSet=\"#set\" />\n"},
        {"an unknown filter key type",
         "<ANIMATIONSLOTFILTER id=\"f\" blockCount=\"1\" animationSet=\"#set\" >\n"
         "<ANIMATIONSLOTFILTERBLOCK blockNodeName=\"hips\" blockKeyType=\"Wobble\" />\n</ANIMATIONSLOTFILTER>\n"},
        {"a controller without time controller",
         "<ANIMATIONCONTROLLER id=\"c\" animation=\"\" animationSet=\"#set\" />\n"},
    };
    int32_t index = 0;
    for (const auto& c : cases)
    {
        // The running index gives each case a database name of its own.
        const std::string name = "corrupt" + std::to_string(index++) + ".pssg";
        const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                                 "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n" +
                                 head + c.objects + "</PSSGDATABASE>\n</PSSGFILE>\n";
        // A failed load shows as a null database whatever the cause, so the case's description is
        // printed to tell which one was accepted.
        EXPECT_EQ(nullptr, load(name.c_str(), std::vector<char>(text.begin(), text.end()))) << c.what;
    }
}

} // namespace
