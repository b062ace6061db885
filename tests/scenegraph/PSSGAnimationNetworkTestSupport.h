// PSSGAnimationNetworkTestSupport.h
// The fixture of the network-instance tests: the registry with the records
// of animations, sets, data sources, the target blender and the instances
// in place of the catalogue's class-less ones (and back afterwards), the
// key data types, the request pools and the link resolver; a test data
// source whose inputs and output values the tests set directly; a concrete
// instance type (the instances have no factory of their own); and helpers
// that build a set with slots and save and load a database in either form.
#pragma once

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/animation/PSSGAnimationHierarchyNode.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/nodes/PSSGNode.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace AnimNetworkTest
{
using namespace PSSG;

// The order in which test sources ran, by name.
inline std::vector<std::string> g_evaluated;

// A data source with any number of data-source inputs (pointers set by the
// tests, no links) that writes fixed values: rotation, scale and
// translation slots get m_rotation, m_scale and m_translation, every other
// slot m_other.
class TestSource : public PAnimationDataSource
{
public:
    TestSource(PDatabase* database, const char* name) : PAnimationDataSource(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // Asks the static record, whose parent is that of PAnimationDataSource, so the source also
    // passes for its base types.
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }

    // The count, the input and its type all come from m_inputs, so a test wires up a network by
    // adding pointers there. A null entry still counts as an input of the data source type.
    int32_t getInputCount() const override { return int32_t(m_inputs.size()); }
    PObject* getInput(int32_t index) const override
    {
        // Both ends are checked: with two inputs, -1 and 2 give null, and getInputType answers
        // PANIM_INPUT_NONE for the same indices.
        return index >= 0 && size_t(index) < m_inputs.size() ? m_inputs[size_t(index)] : nullptr;
    }
    int32_t getInputType(int32_t index) const override
    {
        return index >= 0 && size_t(index) < m_inputs.size() ? PANIM_INPUT_DATA_SOURCE : PANIM_INPUT_NONE;
    }
    uint32_t getStateSize() const override { return m_stateSize; }
    uint32_t getParameterBlockSize() const override { return m_parameterSize; }
    // Keeps the two pointers without touching what they point to, so a test can compare them with
    // the memory it expects the instance to hand out.
    void prepare(PAnimationNetworkInstance*, void* parameterBlock, void* state) override
    {
        m_lastParameterBlock = parameterBlock;
        m_lastState = state;
    }
    // The evaluation is a plain function pointer without an object, which is why evaluate is
    // static and gets the source as an argument.
    PAnimationEvaluateFunction getEvaluateFunction() const override { return &evaluate; }

    static int32_t evaluate(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                            uint32_t inputCount, void*, void*, const PAnimationSlotTableRef* table,
                            PAnimationDataSource* source, PAnimationNetworkInstance*)
    {
        // The cast holds because this function is handed out by TestSource alone.
        TestSource* self = static_cast<TestSource*>(source);
        // Each run adds an entry, so a source evaluated twice appears twice and the list shows
        // both order and repeats.
        g_evaluated.push_back(self->getName());
        // Starts from zero on every run, so the number describes the last evaluation and not a
        // sum.
        self->m_inputsSeen = 0;
        for (uint32_t k = 0; k < inputCount; ++k)
        {
            // An input without a buffer is not counted: of three inputs with one null buffer,
            // m_inputsSeen ends at 2.
            if (PAnimationSlotKernels::inputBuffer(inputs, k) != nullptr)
                ++self->m_inputsSeen;
        }
        // Fills every slot of the table, whatever the inputs hold, so the output depends only on
        // the values set by the test.
        for (uint32_t s = 0; s < table->m_count; ++s)
        {
            PAnimationSlotValue& slot = (*output)[s];
            slot.m_descriptor = table->m_slots[s];
            const uint32_t flags = table->m_slots[s].m_flags;
            // The first matching flag wins, in the order rotation, scale, translation. A slot that
            // carried both the rotation and the scale flag would get m_rotation.
            const float* value = (flags & PANIMKEY_ROTATION) != 0      ? self->m_rotation
                                 : (flags & PANIMKEY_SCALE) != 0       ? self->m_scale
                                 : (flags & PANIMKEY_TRANSLATION) != 0 ? self->m_translation
                                                                       : self->m_other;
            // All four floats are copied for each key type, including those that use fewer.
            for (int32_t i = 0; i < 4; ++i)
                slot.m_value[i] = value[i];
        }
        return 0;
    }

    // The pointers are not owned, so the inputs have to live as long as the source is evaluated.
    std::vector<PAnimationDataSource*> m_inputs;
    // The defaults form a neutral transform: a unit quaternion with w last, scale 1 and no
    // translation. A test changes only the part it wants to see in the result.
    float m_rotation[4] = {0, 0, 0, 1};
    float m_scale[4] = {1, 1, 1, 0};
    float m_translation[4] = {0, 0, 0, 0};
    float m_other[4] = {0, 0, 0, 0};
    uint32_t m_stateSize = 0;
    uint32_t m_parameterSize = 0;
    uint32_t m_inputsSeen = 0;
    void* m_lastParameterBlock = nullptr;
    void* m_lastState = nullptr;

    // An inline static gives one record for all test files that include this header. It can be
    // used as a type only between SetUpTestSuite, which registers it, and TearDownTestSuite.
    static inline PElement s_element{
        "ANIMNETTESTSOURCE", &PObject::s_create<TestSource>, &PAnimationDataSource::s_element, nullptr, 0, 0};
};

// The simple hierarchy as the animation system makes it.
class TestInstance : public PAnimationNetworkInstanceSimpleHierarchy
{
public:
    TestInstance(PDatabase* database, const char* name) : PAnimationNetworkInstanceSimpleHierarchy(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }
    // The factory makes the type creatable from its record, and the parent record makes it count
    // as a simple hierarchy.
    static inline PElement s_element{"ANIMNETTESTINSTANCE",
                                     &PObject::s_create<TestInstance>,
                                     &PAnimationNetworkInstanceSimpleHierarchy::s_element,
                                     nullptr,
                                     0,
                                     0};
};

// The base instance, made concrete: it has no root and never writes.
class TestBaseInstance : public PAnimationNetworkInstance
{
public:
    TestBaseInstance(PDatabase* database, const char* name) : PAnimationNetworkInstance(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }
    static inline PElement s_element{"ANIMNETTESTBASEINSTANCE",
                                     &PObject::s_create<TestBaseInstance>,
                                     &PAnimationNetworkInstance::s_element,
                                     nullptr,
                                     0,
                                     0};
};

// Resolves names of the form "#finder:<object name>[#...]" inside its
// database.
class TestFinder : public PAnimationTargetFinder
{
public:
    TestFinder(PDatabase* database, const char* name) : PAnimationTargetFinder(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }
    // Takes the text between the prefix and the next '#': "#finder:hip#turn" looks up "hip", and
    // "#finder:hip" does the same, because find then gives npos and substr keeps the whole rest.
    // The target is written only on success.
    PResult findTarget(PAnimationNetworkInstance*, const char* name, uint32_t, PAnimationTarget* target) override
    {
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test. A name with the prefix further in is refused.
        if (name == nullptr || std::string(name).rfind("#finder:", 0) != 0)
            return PE_RESULT_OBJECT_NOT_FOUND;
        // 8 is the length of "#finder:".
        std::string objectName(name + 8);
        objectName = objectName.substr(0, objectName.find('#'));
        // The search runs in the database that holds the finder, not in that of the instance
        // passed in.
        PObject* object = getDatabase()->link(objectName.c_str());
        if (object == nullptr)
            return PE_RESULT_OBJECT_NOT_FOUND;
        target->m_object = object;
        return PE_RESULT_NO_ERROR;
    }
    static inline PElement s_element{
        "ANIMNETTESTFINDER", &PObject::s_create<TestFinder>, &PAnimationTargetFinder::s_element, nullptr, 0, 0};
};

// Records that take the place of the catalogue's records of the same name,
// parents first.
inline PElement* const s_swapped[] = {
    &PAnimationHierarchyNode::s_element,
    &PAnimationBase::s_element,
    &PAnimation::s_element,
    &PAnimation::s_channelRefElement,
    &PAnimation::s_constantChannelElement,
    &PAnimationChannelDataBlock::s_element,
    &PAnimationChannel::s_element,
    &PAnimationSet::s_element,
    &PAnimationSet::s_animationRefElement,
    &PAnimationSet::s_nodeRefElement,
    &PAnimationSet::s_serializableAnimationElement,
    &PAnimationSet::s_slotListElement,
    &PAnimationSet::s_slotListKeyTypeElement,
    &PAnimationSet::s_slotListSlotElement,
    &PAnimationDataSource::s_element,
    &PAnimationTargetBlenderController::s_element,
    &PAnimationController::s_element,
    &PAnimationTargetFinder::s_element,
    &PAnimationNetworkInstance::s_element,
    &PAnimationNetworkInstance::s_renameElement,
    &PAnimationNetworkInstanceSimpleHierarchy::s_element,
};
// Test types, registered after the swapped records.
inline PElement* const s_testTypes[] = {&TestSource::s_element, &TestInstance::s_element, &TestBaseInstance::s_element,
                                        &TestFinder::s_element};

// Returns void because the ASSERT macros leave the enclosing function with a plain return. Both
// set-up and tear-down call it once their changes to the records are done.
inline void initialiseTables()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

// Splits its work by lifetime. The type records, key types and pools are process-wide and are set
// up once per suite, while linking, the two databases and the evaluation list start anew for each
// test. Tests build networks with makeSet, makeSource and makeTerminal and evaluate them through
// instances.
class NetworkFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Comes first, because the loop below replaces records that this registers.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        for (PElement* record : s_swapped)
        {
            PElement* catalogue = PElementCatalogue::getElement(record->getName());
            if (catalogue == record)
                continue;
            // The old record leaves before the new one enters, so the name is not held by two
            // records at once.
            if (catalogue != nullptr)
                PElementRegistry::s_get().unregisterElement(*catalogue);
            PElement::s_register(*record);
        }
        for (PElement* record : s_testTypes)
            PElement::s_register(*record);
        // Registered types still derived from a swapped-out record (other
        // classes' catalogue records) derive from its replacement meanwhile.
        s_reparented.clear();
        for (PElement* type = PElement::getFirstType(); type != nullptr; type = type->m_next)
        {
            for (PElement* record : s_swapped)
            {
                // The lookup by name has to return the catalogue's own record even now that it is
                // unregistered. The tear-down relies on the same to put it back.
                PElement* catalogue = PElementCatalogue::getElement(record->getName());
                if (catalogue != nullptr && catalogue != record && type->m_parent == catalogue)
                {
                    // The old parent is noted before it is overwritten, as it is the only trace of
                    // what to restore. A catalogue type derived from the catalogue's data source
                    // record, for example, now hangs below PAnimationDataSource::s_element.
                    s_reparented.push_back({type, catalogue});
                    type->m_parent = record;
                }
            }
        }
        ASSERT_TRUE(PAnimation::registerSerialization());
        ASSERT_TRUE(PAnimationSet::registerSerialization());
        ASSERT_TRUE(PAnimationTargetBlenderController::registerSerialization());
        ASSERT_TRUE(PAnimationNetworkInstance::registerSerialization());
        // Has to wait until the last record and parent are changed, so that the tables are built
        // from the final hierarchy.
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        // The key types may already be there from another suite in the same process. Only the
        // suite that registers them takes them away again; otherwise it would pull them from under
        // their owner.
        s_ownKeyTypes = PAnimationKeyDataType::findByName("Rotation") == nullptr;
        if (s_ownKeyTypes)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationKeyDataType::registerBuiltInTypes());
        }
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    // Takes back what SetUpTestSuite changed, so that later suites in the process find the
    // catalogue's records again.
    static void TearDownTestSuite()
    {
        if (s_ownKeyTypes)
            PAnimationKeyDataType::unregisterBuiltInTypes();
        PObjectSerialization::unregisterType(&PAnimationNetworkInstance::s_element);
        PObjectSerialization::unregisterType(&PAnimationNetworkInstanceSimpleHierarchy::s_element);
        for (PElement* record : s_testTypes)
            PElementRegistry::s_get().unregisterElement(*record);
        // Each type gets back exactly the parent noted for it, so none is left pointing to a
        // swapped record once those go.
        for (const auto& [type, parent] : s_reparented)
            type->m_parent = parent;
        for (PElement* record : s_swapped)
        {
            PElement* catalogue = PElementCatalogue::getElement(record->getName());
            // The same test as in the set-up: a record that was not swapped in must not be taken
            // out. One without a counterpart in the catalogue is removed and nothing takes its
            // place.
            if (catalogue == record)
                continue;
            PElementRegistry::s_get().unregisterElement(*record);
            if (catalogue != nullptr)
                PElement::s_register(*catalogue);
        }
        // The records changed once more, so the tables are built again for the suites that follow.
        initialiseTables();
        // The pools go in the reverse order of their set-up.
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    void SetUp() override
    {
        // Linking starts before the databases are made and before the helpers pass links to the
        // resolver.
        PSSGResolverTest::startLinking();
        // The list is global and would otherwise still hold the names from the previous test.
        g_evaluated.clear();
        m_database = makeDatabase("animnet.pssg");
        m_network = makeDatabase("animnet_network.pssg");
    }
    void TearDown() override { PSSGResolverTest::stopLinking(); }

    static PDatabase* makeDatabase(const char* name) { return PSSGResolverTest::makeDatabase(name); }
    template <typename T>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        // Without a database the object goes into m_database, so network objects have to name
        // m_network.
        return PSSGResolverTest::makeObject<T>(database != nullptr ? database : m_database, name);
    }

    // A set over nodes whose slots are the (key type, node) pairs given, as
    // constant channels of one animation (in m_network).
    struct SlotUse
    {
        const char* m_keyType;
        const char* m_node;
    };
    // For the nodes "hip" and "knee" and the uses Rotation on "hip" and Rotation on "knee", the
    // animation gets two constant channels, 0 and 1, in the order of uses. It is named after the
    // set with "_anim" added. Returns null only when an object could not be made; a failed step is
    // reported by EXPECT and the building goes on.
    PAnimationSet* makeSet(const char* name, const std::vector<const char*>& nodes, const std::vector<SlotUse>& uses)
    {
        PAnimationSet* set = make<PAnimationSet>(name, m_network);
        PAnimation* animation = make<PAnimation>((std::string(name) + "_anim").c_str(), m_network);
        if (set == nullptr || animation == nullptr)
            return nullptr;
        // Sets the number of channels before any is filled, since the loop addresses them by
        // index.
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelCount(uint32_t(uses.size())));
        for (uint32_t i = 0; i < uses.size(); ++i)
        {
            // The key type is found by name, which needs the built-in types that SetUpTestSuite
            // makes sure of.
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      animation->setConstantChannelKeyType(i, PAnimationKeyDataType::findByName(uses[i].m_keyType)));
            EXPECT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelTargetName(i, uses[i].m_node));
        }
        EXPECT_EQ(PE_RESULT_NO_ERROR, set->setNodeCount(uint32_t(nodes.size())));
        for (uint32_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(PE_RESULT_NO_ERROR, set->setNodeName(i, nodes[i]));
        EXPECT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(animation, nullptr, 0));
        // Comes last, when the nodes and the animation's channels are in place, because the slots
        // are derived from them.
        EXPECT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
        return set;
    }
    // A test source of set named name (in m_network).
    TestSource* makeSource(const char* name, PAnimationSet* set)
    {
        TestSource* source = make<TestSource>(name, m_network);
        if (source != nullptr)
        {
            // Links through the resolver's handler, so it depends on the linking that SetUp
            // started.
            EXPECT_EQ(PE_RESULT_NO_ERROR, source->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
        }
        return source;
    }
    // The terminal of set, reading root (in m_network).
    PAnimationTargetBlenderController* makeTerminal(PAnimationSet* set, PAnimationDataSource* root)
    {
        // The name is fixed, so a lookup by "terminal" is clear only while a test makes a single
        // one.
        auto* terminal = make<PAnimationTargetBlenderController>("terminal", m_network);
        if (terminal == nullptr)
            return nullptr;
        EXPECT_EQ(PE_RESULT_NO_ERROR, terminal->setAnimationSet(set, PLinkHandlerLinkResolver::s_singleton));
        // A null root is allowed and leaves the terminal without a data source, for tests of an
        // unconnected network.
        if (root != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, terminal->setDataSource(root, PLinkHandlerLinkResolver::s_singleton));
        }
        return terminal;
    }

    static std::vector<char> save(PDatabase* database, bool binary)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(database, &stream, binary, nullptr, nullptr, -1));
        const char* bytes = static_cast<const char*>(stream.getBuffer());
        // Copies the bytes out, because the stream is local and ends with this function.
        return std::vector<char>(bytes, bytes + stream.getSize());
    }
    // Loads bytes as a database of that name through the resolver (links
    // resolved, objects fixed up); null when the load fails.
    static PDatabase* load(const char* name, std::vector<char> bytes)
    {
        // The stream reads straight from bytes, which is a copy owned by this call and outlives
        // the stream.
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        const uint32_t id = PDatabaseReadWrite::loadFromFile(name, nullptr, &stream);
        // Works off the queued links until the resolver answers 1. The limit of 100000 rounds
        // makes a link that never resolves end in a failed check instead of an endless loop.
        for (int32_t i = 0; i < 100000 && PLinkResolver::processNextLinkRequest(false) != 1; ++i)
        {
        }
        // An id of 0 stands for a failed load. The queue above is worked off in that case too, so
        // no request is carried over.
        return id != 0 ? PLinkResolver::findDatabase(id) : nullptr;
    }

    // Nodes, instances and finders; the networks live in m_network, as
    // shared networks do in their own database.
    PDatabase* m_database = nullptr;
    PDatabase* m_network = nullptr;
    static inline bool s_ownKeyTypes = false;
    // Static because the suite's set-up fills it and its tear-down reads it, both without a
    // fixture object. Each pair holds a type and its original parent.
    static inline std::vector<std::pair<PElement*, PElement*>> s_reparented;
};

} // namespace AnimNetworkTest
