// PSSGAnimationNetworkInstanceTest.cpp
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"

#include "tests/scenegraph/PSSGAnimationNetworkTestSupport.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace PSSG;
using AnimNetworkTest::NetworkFixture;

// The tree gives the search tests a nested branch, a sibling outside that branch and a name
// starting with '#', so depth-first order, the subtree limit and the '#' rule can each be told
// apart.
class PSSGAnimationNodeSearchTest : public NetworkFixture
{
protected:
    // root
    // +- a
    // |  +- b
    // |  +- c
    // +- b2
    // +- #hidden
    void SetUp() override
    {
        NetworkFixture::SetUp();
        m_root = make<PNode>("root");
        m_a = make<PNode>("a");
        m_b1 = make<PNode>("b");
        m_c = make<PNode>("c");
        m_b2 = make<PNode>("b2");
        m_hidden = make<PNode>("#hidden");
        // Children are appended, so the calls fix the sibling order under root as a, b2, #hidden.
        // A failed ASSERT here ends SetUp, and the test body is then skipped rather than run on
        // half a tree.
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_root->addChildLast(m_a));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_a->addChildLast(m_b1));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_a->addChildLast(m_c));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_root->addChildLast(m_b2));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_root->addChildLast(m_hidden));
    }

    PNode* m_root = nullptr;
    PNode* m_a = nullptr;
    PNode* m_b1 = nullptr;
    PNode* m_c = nullptr;
    PNode* m_b2 = nullptr;
    PNode* m_hidden = nullptr;
};

TEST_F(PSSGAnimationNodeSearchTest, SingleNameSearchWalksDepthFirstAndStopsAtTheSubtree)
{
    struct Case
    {
        PNode* root;
        const char* name;
        PNode* expected;
    };
    // The start node itself counts as a match, which is why searching root for "root" succeeds.
    // "c#clone" is cut to "c", while "#hidden" has nothing in front of the '#' and finds no node
    // even though one carries exactly that name. A null root or a null name gives null.
    const Case cases[] = {
        {m_root, "root", m_root},     {m_root, "c", m_c},
        {m_root, "c#clone", m_c}, // the part after '#' is ignored
        {m_root, "#hidden", nullptr}, {m_root, "missing", nullptr},
        {m_a, "b2", nullptr}, // a's next sibling is outside a's subtree
        {m_root, nullptr, nullptr},   {nullptr, "a", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, findNodeByName(c.root, c.name)) << (c.name != nullptr ? c.name : "(null)");
}

TEST_F(PSSGAnimationNodeSearchTest, ManyNamesInOneWalkShareChainsAndFirstMatchWins)
{
    // "b" and "b#x" both reduce to "b", so two entries share one key and each must receive its own
    // copy of the result. The null entry sits between valid names to show that it does not stop
    // the ones after it.
    const char* names[] = {"b", "c", "b#x", "#hidden", "nothing", nullptr, "root"};
    const uint32_t count = uint32_t(std::size(names));
    // Each result starts as m_root instead of null, so the null results expected below prove that
    // the function wrote them.
    std::vector<PNode*> nodes(count, m_root);
    ASSERT_EQ(PE_RESULT_NO_ERROR, findNodesByNames(m_root, names, nodes.data(), count));
    EXPECT_EQ(m_b1, nodes[0]);
    EXPECT_EQ(m_c, nodes[1]);
    EXPECT_EQ(m_b1, nodes[2]);
    EXPECT_EQ(nullptr, nodes[3]);
    EXPECT_EQ(nullptr, nodes[4]);
    EXPECT_EQ(nullptr, nodes[5]);
    EXPECT_EQ(m_root, nodes[6]);

    // A missing name array is an error, but a missing root is not: it counts as nothing found.
    // nodes[0] held m_b1 after the first search, so the null checked at the end shows that old
    // results do not linger.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, findNodesByNames(m_root, nullptr, nodes.data(), 1));
    EXPECT_EQ(PE_RESULT_NO_ERROR, findNodesByNames(nullptr, names, nodes.data(), count));
    EXPECT_EQ(nullptr, nodes[0]) << "results are cleared even without a root";
}

class PSSGAnimationNodeTransformTest : public NetworkFixture
{
};

TEST_F(PSSGAnimationNodeTransformTest, RotationScaleAndTranslationRewriteTheLocalMatrix)
{
    PNode* node = make<PNode>("n");
    // The quaternion is stored as x, y, z, w. A turn by 90 degrees about z needs sin 45 and cos 45
    // in z and w, and both are sqrt(0.5), about 0.7071.
    const float half = std::sqrt(0.5f);
    const float quarterTurnZ[4] = {0, 0, half, half};
    const float scale[4] = {2, 3, 4, 0};
    // The fourth float is 9 so that it would show up if the whole vector were copied: row 3 must
    // still end in 0.5 after the translation is applied.
    const float translation[4] = {5, 6, 7, 9};
    const float none[4] = {0, 0, 0, 0};
    auto reset = [&]()
    {
        // Identity holds only 0 and 1 in its fourth floats, so 0.5 marks them as untouched.
        PMatrix4 matrix = PMatrix4::identity();
        for (PVector4& row : matrix.m_rows)
            row.w = 0.5f; // the fourth floats must survive
        node->setLocalMatrix(matrix);
    };
    // The first three floats come out of rounding arithmetic and get a tolerance. The fourth is
    // compared exactly because it must not be recalculated at all.
    auto expectRow = [&](int32_t row, float x, float y, float z, float w)
    {
        const PVector4& r = node->getLocalMatrix().m_rows[row];
        EXPECT_NEAR(x, r.x, 1e-5f) << row;
        EXPECT_NEAR(y, r.y, 1e-5f) << row;
        EXPECT_NEAR(z, r.z, 1e-5f) << row;
        EXPECT_EQ(w, r.w) << row;
    };

    reset();
    // Only the flagged parts are used. The scale passed here is all zero, yet the rows keep unit
    // length. For row 0 the y value is 2 * z * w = 2 * 0.7071 * 0.7071 = 1.
    applyNodeTransform(*node, PANIMKEY_ROTATION, quarterTurnZ, none, none);
    expectRow(0, 0, 1, 0, 0.5f); // x axis turned onto y
    expectRow(1, -1, 0, 0, 0.5f);
    expectRow(2, 0, 0, 1, 0.5f);
    expectRow(3, 0, 0, 0, 0.5f);

    reset();
    applyNodeTransform(*node, PANIMKEY_ROTATION | PANIMKEY_SCALE | PANIMKEY_TRANSLATION, quarterTurnZ, scale,
                       translation);
    // Scale multiplies whole rows of the rotation: row 0 goes from (0, 1, 0) to (0, 2, 0) with
    // factor 2, and row 1 from (-1, 0, 0) to (-3, 0, 0) with factor 3. Translation replaces row 3
    // and is not scaled.
    expectRow(0, 0, 2, 0, 0.5f);
    expectRow(1, -3, 0, 0, 0.5f);
    expectRow(2, 0, 0, 4, 0.5f);
    expectRow(3, 5, 6, 7, 0.5f);

    // Scale alone on a rotated node: the rotation is replaced by identity.
    applyNodeTransform(*node, PANIMKEY_SCALE, none, scale, none);
    // There is no reset before this call, because the leftover turn and position are what is being
    // tested. The turn disappears, but row 3 keeps 5, 6, 7 since the translation flag is not set.
    expectRow(0, 2, 0, 0, 0.5f);
    expectRow(1, 0, 3, 0, 0.5f);
    expectRow(2, 0, 0, 4, 0.5f);
    expectRow(3, 5, 6, 7, 0.5f);
}

TEST_F(PSSGAnimationNodeTransformTest, TargetPiPicksTheHalfTurnNearestTheCurrentPose)
{
    PNode* node = make<PNode>("n");
    // The node is half turned about x; the animation says identity. With the
    // flag the x half turn of the animated value is the nearer one.
    const float identity[4] = {0, 0, 0, 1};
    const float none[4] = {0, 0, 0, 0};
    // Negating the y and z rows of identity gives the matrix of a half turn about x, with diagonal
    // 1, -1, -1.
    PMatrix4 flippedX = PMatrix4::identity();
    flippedX.m_rows[1] = PVector4{0, -1, 0, 0};
    flippedX.m_rows[2] = PVector4{0, 0, -1, 0};

    node->setLocalMatrix(flippedX);
    // The animated value (0, 0, 0, 1) turned half way about x is the very pose the node already
    // has, so with the flag the diagonal stays at -1 instead of jumping to +1.
    applyNodeTransform(*node, PANIMKEY_ROTATION | PANIMKEY_TARGET_PI, identity, none, none);
    EXPECT_NEAR(-1.0f, node->getLocalMatrix().m_rows[1].y, 1e-5f);
    EXPECT_NEAR(-1.0f, node->getLocalMatrix().m_rows[2].z, 1e-5f);

    // The pose is set again so that both calls start from the same matrix and the flag is the only
    // difference. Without it the animated identity is applied as given.
    node->setLocalMatrix(flippedX);
    applyNodeTransform(*node, PANIMKEY_ROTATION, identity, none, none);
    EXPECT_NEAR(1.0f, node->getLocalMatrix().m_rows[1].y, 1e-5f);
    EXPECT_NEAR(1.0f, node->getLocalMatrix().m_rows[2].z, 1e-5f);
}

} // namespace

namespace
{
using AnimNetworkTest::g_evaluated;
using AnimNetworkTest::TestBaseInstance;
using AnimNetworkTest::TestFinder;
using AnimNetworkTest::TestInstance;
using AnimNetworkTest::TestSource;

// Scratch memory with room for any of the networks below.
struct Scratch
{
    // The fixed 16 byte alignment lets a test make a misaligned block on purpose by passing the
    // address one byte further on.
    alignas(16) char m_bytes[16384];
};

// Builds the chain root, hips, spine and a set that animates it. Tests hang a network of sources
// behind a terminal, bind an instance to it, prepare it and then evaluate into m_scratch, in that
// order.
class PSSGAnimationNetworkInstanceTest : public NetworkFixture
{
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        m_root = make<PNode>("root");
        m_hips = make<PNode>("hips");
        m_spine = make<PNode>("spine");
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_root->addChildLast(m_hips));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_hips->addChildLast(m_spine));
        // Hips gets rotation and translation but no scale, and spine gets scale alone, so a test
        // can also see that parts without a slot are left as they were. The three slots set the
        // buffer size expected later.
        m_set = makeSet("set", {"hips", "spine"}, {{"Rotation", "hips"}, {"Translation", "hips"}, {"Scale", "spine"}});
        ASSERT_NE(nullptr, m_set);
        ASSERT_EQ(3u, m_set->getSlotCount());
    }

    // An instance bound to the network ending in root below m_root.
    TestInstance* makeInstance(PAnimationDataSource* root, PResult* bindResult = nullptr)
    {
        // The terminal is the end of the network that the instance is set up on; the given source
        // becomes its input. setup also binds, so inputs, state sizes and similar settings must be
        // in place before this helper is called.
        PAnimationTargetBlenderController* terminal = makeTerminal(m_set, root);
        TestInstance* instance = make<TestInstance>("instance");
        const PResult result = instance->setup(terminal, m_root, nullptr);
        // A caller that passes bindResult expects a possible failure and judges the result itself.
        // The instance is returned either way, so its state after a refused bind can be examined.
        if (bindResult != nullptr)
            *bindResult = result;
        else
            EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        return instance;
    }

    PNode* m_root = nullptr;
    PNode* m_hips = nullptr;
    PNode* m_spine = nullptr;
    PAnimationSet* m_set = nullptr;
    Scratch m_scratch;
};

// Evaluation order and buffer reuse for the usual network shapes; the root
// always writes buffer 0.
TEST_F(PSSGAnimationNetworkInstanceTest, BindOrdersSourcesAndReusesBuffers)
{
    // One network with its expected plan. The first entry of m_network is the source that feeds
    // the terminal.
    struct Case
    {
        const char* m_what;
        // Sources by name; m_inputs lists, per source, the names it reads.
        std::vector<std::pair<const char*, std::vector<const char*>>> m_network;
        bool m_release;
        std::vector<const char*> m_order;
        uint32_t m_bufferCount;
    };
    // A source cannot write over a buffer it is reading, so the blender with two inputs needs 1 +
    // 2 = 3. In the released chain f2 writes 0 and reads f1 from 1, and c can use 0 because f1 has
    // finished with it before f2 writes: two buffers. Without release each of the three outputs
    // keeps its own.
    const Case cases[] = {
        {"single controller", {{"c", {}}}, true, {"c"}, 1},
        {"two controllers into a blender", {{"b", {"c1", "c2"}}, {"c1", {}}, {"c2", {}}}, true, {"c1", "c2", "b"}, 3},
        {"chain released", {{"f2", {"f1"}}, {"f1", {"c"}}, {"c", {}}}, true, {"c", "f1", "f2"}, 2},
        {"chain kept", {{"f2", {"f1"}}, {"f1", {"c"}}, {"c", {}}}, false, {"c", "f1", "f2"}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // The fixture is rebuilt by hand for each case, so names and nodes from the case before do
        // not mix in. Calling TearDown first keeps the pairs balanced with the calls made by the
        // test framework. Pointers taken before this point must not be used afterwards.
        TearDown();
        SetUp();
        std::map<std::string, TestSource*> sources;
        // All sources are created before any are wired, because the table lists readers ahead of
        // their inputs. In a single pass, sources[input] would insert a null entry for a source
        // not made yet.
        for (const auto& [name, inputs] : c.m_network)
            sources[name] = makeSource(name, m_set);
        for (const auto& [name, inputs] : c.m_network)
            for (const char* input : inputs)
                sources[name]->m_inputs.push_back(sources[input]);
        PAnimationTargetBlenderController* terminal = makeTerminal(m_set, sources[c.m_network[0].first]);
        TestInstance* instance = make<TestInstance>("instance");
        // This has to come before setup, since setup binds and the bind decides how many buffers
        // there are.
        instance->setReleaseAfterUse(c.m_release);
        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setup(terminal, m_root, nullptr));

        // The sizes must agree before going on, because the loop below indexes the instance's
        // sources by the expected order.
        ASSERT_EQ(c.m_order.size(), instance->getSourceCount());
        EXPECT_EQ(c.m_bufferCount, instance->getBufferCount());
        for (size_t i = 0; i < c.m_order.size(); ++i)
            EXPECT_STREQ(c.m_order[i], instance->getSources()[i].m_source->getName()) << i;
        // Inputs come before readers, so the last source in the order is the one feeding the
        // terminal.
        EXPECT_EQ(0u, instance->getSources()[c.m_order.size() - 1].m_outputBuffer);
        ASSERT_NE(nullptr, instance->getPlan());
        EXPECT_EQ(-1, instance->getPlan()->m_marker);
        EXPECT_EQ(c.m_bufferCount, instance->getPlan()->m_bufferCount);
        // A buffer has room for every slot of the set: 3 slots of 48 bytes make 144 bytes.
        EXPECT_EQ(3u * 48u, instance->getPlan()->m_bufferSize);

        ASSERT_EQ(PE_RESULT_NO_ERROR, instance->prepareEvaluation());
        // The list of evaluated names is global, so it is emptied to leave just the names added by
        // the next call.
        g_evaluated.clear();
        instance->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
        EXPECT_EQ(std::vector<std::string>(c.m_order.begin(), c.m_order.end()), g_evaluated);
        // Every input of every source received its buffer.
        for (const auto& [name, inputs] : c.m_network)
            EXPECT_EQ(inputs.size(), sources[name]->m_inputsSeen) << name;
    }
}

TEST_F(PSSGAnimationNetworkInstanceTest, SharedSourceIsEvaluatedOnceBeforeItsReaders)
{
    TestSource* shared = makeSource("shared", m_set);
    TestSource* left = makeSource("left", m_set);
    TestSource* right = makeSource("right", m_set);
    TestSource* blend = makeSource("blend", m_set);
    left->m_inputs = {shared};
    right->m_inputs = {shared};
    // The shared source is read directly and also through left and right. It is listed last here,
    // yet it has to run first because the other two inputs depend on it. The plan holds four
    // sources, not one per path, while blend still receives all three of its inputs.
    blend->m_inputs = {left, right, shared};
    TestInstance* instance = makeInstance(blend);
    ASSERT_EQ(4u, instance->getSourceCount());
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->prepareEvaluation());
    instance->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
    EXPECT_EQ((std::vector<std::string>{"shared", "left", "right", "blend"}), g_evaluated);
    EXPECT_EQ(3u, blend->m_inputsSeen);
}

TEST_F(PSSGAnimationNetworkInstanceTest, EvaluationDrivesNodeTransforms)
{
    TestSource* source = makeSource("pose", m_set);
    const float half = std::sqrt(0.5f);
    // Both values are 2 * 0.7071 = 1.414, so the length is sqrt(2 + 2) = 2. Dividing by it gives
    // the unit quaternion for a quarter turn about z.
    const float rotation[4] = {0, 0, 2 * half, 2 * half}; // not unit length: normalised on apply
    const float translation[4] = {1, 2, 3, 0};
    const float scale[4] = {2, 2, 2, 0};
    std::memcpy(source->m_rotation, rotation, sizeof(rotation));
    std::memcpy(source->m_translation, translation, sizeof(translation));
    std::memcpy(source->m_scale, scale, sizeof(scale));
    // The state size is read while binding, so it is set before makeInstance. 20 is chosen because
    // it is not a multiple of 16 and shows the rounding.
    source->m_stateSize = 20;
    source->m_parameterSize = 8;
    TestInstance* instance = makeInstance(source);
    ASSERT_EQ(2u, instance->getTargetCount());
    // Targets follow the order of the node names in the set, so index 0 is hips and index 1 is
    // spine.
    EXPECT_EQ(m_hips, instance->getTargets()[0].m_object);
    EXPECT_EQ(m_spine, instance->getTargets()[1].m_object);
    EXPECT_EQ(32u, instance->getStateSize()) << "20 bytes rounded up to 16";
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(instance->getStateBlock()) % 128);

    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->prepareEvaluation());
    EXPECT_EQ(8u, instance->getPlan()->m_parameterBlockSize);
    // The plan points at the set's own slot table and does not copy it, so the table has to stay
    // in place while the plan is in use.
    EXPECT_EQ(m_set->getSlots(), instance->getPlan()->m_slotTable);

    // A scratch block one byte short of the buffers leaves the targets alone.
    const PMatrix4 before = m_hips->getLocalMatrix();
    // 15 bytes of the scratch size are slack for aligning the start. m_scratch is aligned already
    // and needs none of it, so taking away 16 leaves the buffers one byte too small.
    instance->evaluate(m_scratch.m_bytes, instance->getScratchSize() - 16);
    // The bytes are compared, with no tolerance, so even a tiny change to the matrix would fail.
    EXPECT_EQ(0, std::memcmp(&before, &m_hips->getLocalMatrix(), sizeof(before)));

    instance->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
    EXPECT_NE(nullptr, source->m_lastParameterBlock);
    // With a single source its state begins at the very start of the instance's state block.
    EXPECT_EQ(instance->getStateBlock(), source->m_lastState);
    const PMatrix4& hips = m_hips->getLocalMatrix();
    EXPECT_NEAR(0.0f, hips.m_rows[0].x, 1e-5f); // quarter turn about z
    EXPECT_NEAR(1.0f, hips.m_rows[0].y, 1e-5f);
    EXPECT_NEAR(-1.0f, hips.m_rows[1].x, 1e-5f);
    EXPECT_EQ(1.0f, hips.m_rows[3].x);
    EXPECT_EQ(2.0f, hips.m_rows[3].y);
    EXPECT_EQ(3.0f, hips.m_rows[3].z);
    const PMatrix4& spine = m_spine->getLocalMatrix();
    // The source offers the same rotation for every slot type, but spine has only a scale slot, so
    // its matrix is a plain diagonal of 2.
    EXPECT_NEAR(2.0f, spine.m_rows[0].x, 1e-6f);
    EXPECT_NEAR(2.0f, spine.m_rows[1].y, 1e-6f);
    EXPECT_NEAR(2.0f, spine.m_rows[2].z, 1e-6f);
    EXPECT_EQ(0.0f, spine.m_rows[3].x) << "spine has no translation slot";

    // Any alignment of the scratch will do; none at all writes nothing.
    m_spine->setLocalMatrix(PMatrix4::identity());
    // One byte past a 16 byte boundary is the worst start: 15 bytes are lost before the next
    // boundary, which is exactly the slack in the scratch size. Spine was put back to identity
    // first, so the 2 can only come from this call.
    instance->evaluate(m_scratch.m_bytes + 1, instance->getScratchSize());
    EXPECT_NEAR(2.0f, m_spine->getLocalMatrix().m_rows[0].x, 1e-6f);
    m_spine->setLocalMatrix(PMatrix4::identity());
    instance->evaluate(nullptr, 0);
    EXPECT_EQ(1.0f, m_spine->getLocalMatrix().m_rows[0].x);

    // A disabled source leaves every slot unproduced: nothing is written.
    source->setEnabled(false);
    m_spine->setLocalMatrix(PMatrix4::identity());
    instance->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
    EXPECT_EQ(1.0f, m_spine->getLocalMatrix().m_rows[0].x);
}

TEST_F(PSSGAnimationNetworkInstanceTest, InstancesThatMustNotEvaluate)
{
    TestSource* source = makeSource("pose", m_set);
    // Any write to hips would move it to x = 5, so the 0 checked after evaluating shows that
    // nothing was applied.
    source->m_translation[0] = 5;
    PAnimationTargetBlenderController* terminal = makeTerminal(m_set, source);

    // The base instance has no root: it binds but never writes.
    TestBaseInstance* base = make<TestBaseInstance>("base");
    ASSERT_EQ(PE_RESULT_NO_ERROR, base->setTarget(terminal));
    ASSERT_EQ(PE_RESULT_NO_ERROR, base->bind());
    EXPECT_EQ(1u, base->getSourceCount());
    ASSERT_EQ(PE_RESULT_NO_ERROR, base->prepareEvaluation());
    base->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
    EXPECT_TRUE(g_evaluated.empty());
    EXPECT_EQ(0.0f, m_hips->getLocalMatrix().m_rows[3].x);

    // A set whose slots changed since the bind needs a new bind first: the
    // buffers were sized for the old slot count.
    PAnimationSet* bigger =
        makeSet("bigger", {"hips", "spine"},
                {{"Rotation", "hips"}, {"Scale", "hips"}, {"Translation", "hips"}, {"Rotation", "spine"}});
    // The set is changed on the terminal directly, behind the instance's back, so the instance
    // still holds a plan for three slots while the set now has four. prepareEvaluation compares
    // them and refuses until bind has been called again.
    ASSERT_EQ(PE_RESULT_NO_ERROR, terminal->setAnimationSet(bigger, PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, base->prepareEvaluation());
    ASSERT_EQ(PE_RESULT_NO_ERROR, base->bind());
    EXPECT_EQ(PE_RESULT_NO_ERROR, base->prepareEvaluation());

    // The bind is current at this point, so the refusal comes from the inactive state alone.
    base->setActive(false);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, base->prepareEvaluation());
    TestInstance* unbound = make<TestInstance>("unbound");
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, unbound->prepareEvaluation());
    // Binding without a target succeeds but makes no plan, so a successful bind alone does not
    // mean the instance can evaluate; prepareEvaluation still has to be checked.
    EXPECT_EQ(PE_RESULT_NO_ERROR, unbound->bind()) << "no target: nothing to bind";
    EXPECT_EQ(nullptr, unbound->getPlan());
    const char* name = "hips";
    PAnimationTarget target{nullptr, 0};
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, unbound->findTargets(&name, &target, 1));
}

// A network that loops, nests too deep or gives a source more inputs than a
// plan entry holds is refused, and the instance keeps no plan.
TEST_F(PSSGAnimationNetworkInstanceTest, MalformedNetworksAreRefused)
{
    TestSource* a = makeSource("a", m_set);
    TestSource* b = makeSource("b", m_set);
    // Each source reads the other, so no order exists in which inputs come first. The bind has to
    // detect this instead of following the inputs forever.
    a->m_inputs = {b};
    b->m_inputs = {a};
    PResult result = PE_RESULT_NO_ERROR;
    TestInstance* instance = makeInstance(a, &result);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    EXPECT_EQ(nullptr, instance->getPlan());
    EXPECT_EQ(0u, instance->getSourceCount());
    // After a refused bind, evaluating is harmless: with no plan and no sources, nothing runs.
    instance->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
    EXPECT_TRUE(g_evaluated.empty());

    // Too many inputs.
    b->m_inputs.clear();
    // The same source is repeated, which shows that the limit counts input entries and not
    // distinct sources. At exactly the limit the bind succeeds, and b still appears once in the
    // plan, giving two sources in all.
    a->m_inputs.assign(c_animationNetworkMaxInputs + 1, b);
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, instance->bind());
    EXPECT_EQ(nullptr, instance->getPlan());
    a->m_inputs.assign(c_animationNetworkMaxInputs, b);
    EXPECT_EQ(PE_RESULT_NO_ERROR, instance->bind());
    EXPECT_EQ(2u, instance->getSourceCount());

    // A chain deeper than the bound.
    std::vector<TestSource*> chain;
    // The loop makes one link more than the depth bound, each reading the next. With a in front,
    // the chain is two sources longer than allowed.
    for (uint32_t i = 0; i <= c_animationNetworkMaxDepth; ++i)
    {
        chain.push_back(makeSource(("link" + std::to_string(i)).c_str(), m_set));
        if (i > 0)
            chain[i - 1]->m_inputs = {chain[i]};
    }
    a->m_inputs = {chain[0]};
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, instance->bind());
    // Cutting the chain here leaves a and links 0 to bound - 2, which is exactly as many sources
    // as the bound. With a bound of 8, for example, that is a plus links 0 to 6, 8 sources, and
    // the bind is accepted.
    chain[c_animationNetworkMaxDepth - 2]->m_inputs.clear();
    EXPECT_EQ(PE_RESULT_NO_ERROR, instance->bind());
}

TEST_F(PSSGAnimationNetworkInstanceTest, HashNamesAreResolvedOnlyByFindersAndSetTargetChecksTheIndex)
{
    // The stick is not attached to the root, so a walk through the hierarchy cannot reach it and
    // only a finder can supply it.
    PNode* stick = make<PNode>("stick");
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_set->setNodeCount(3));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_set->setNodeName(2, "#finder:stick"));
    TestInstance* instance = makeInstance(makeSource("pose", m_set));
    // A name that cannot be resolved does not fail the bind. Its target keeps its place in the
    // list with a null object, so the indices still match the set's node names.
    ASSERT_EQ(3u, instance->getTargetCount());
    EXPECT_EQ(nullptr, instance->getTargets()[2].m_object) << "a '#' name is never searched in the hierarchy";

    TestFinder* finder = make<TestFinder>("finder");
    // The finder is attached as user data of the instance and is consulted at the next bind. The
    // targets found earlier must be dropped first, or the null for index 2 would remain.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addUserData(finder));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setRootOfTarget(m_hips)); // forgets the bound targets
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->bind());
    EXPECT_EQ(m_hips, instance->getTargets()[0].m_object);
    EXPECT_EQ(stick, instance->getTargets()[2].m_object);

    // A target can be replaced by index after the bind. There are three targets, so 2 is the last
    // valid index and 3 is refused.
    EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setTargetObject(1, stick));
    EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setTargetSubIndex(1, 4));
    EXPECT_EQ(4, instance->getTargets()[1].m_subIndex);
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, instance->setTargetObject(3, stick));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, instance->setTargetSubIndex(3, 0));
    EXPECT_FALSE(instance->setAnimationSet(m_set)) << "already bound";
}

// The same with the library's own controller sampling a keyed channel of
// an animation of the set: the key lands in the node.
TEST_F(PSSGAnimationNetworkInstanceTest, AnimationControllerDrivesTheNode)
{
    // The animation was created along with the set in SetUp and is fetched by name, because
    // makeSet returns only the set.
    auto* animation = static_cast<PAnimation*>(m_network->link("set_anim"));
    ASSERT_NE(nullptr, animation);
    auto* times = make<PAnimationChannelDataBlock>("times", m_network);
    auto* values = make<PAnimationChannelDataBlock>("values", m_network);
    auto* channel = make<PAnimationChannel>("hipsMove", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, times->allocateKeys(PAnimationKeyDataType::findByName("Time"), 1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, values->allocateKeys(PAnimationKeyDataType::findByName("Translation"), 1));
    // Three floats are copied into the key below, so a narrower key would be overrun.
    ASSERT_GE(values->getKeyWidth(), 3u);
    times->getKeysAsFloats()[0] = 0.0f;
    const float key[3] = {4, 5, 6};
    std::memcpy(values->getKeysAsFloats(), key, sizeof(key));
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->setTimeBlock(times));
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->setValueBlock(values));
    // Adding by node name ties the channel to hips. The constant channels keep the order given to
    // makeSet, so index 1 in the removal that follows is the hips translation.
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->addChannel(channel, "hips"));
    // The keyed channel takes over the hips translation from the constant.
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->removeConstantChannel(1));

    auto* controller = make<PAnimationController>("controller", m_network);
    ASSERT_EQ(PE_RESULT_NO_ERROR, controller->setAnimationSet(m_set, PLinkHandlerLinkResolver::s_singleton));
    // The set must be assigned before this call, because the rebind matches the animation's
    // channels to the slots of that set.
    ASSERT_EQ(PE_RESULT_NO_ERROR, controller->setAnimationAndRebind(animation, PLinkHandlerLinkResolver::s_singleton));
    ASSERT_NE(nullptr, controller->getBinding());
    // Only the keyed channel is counted; the constant rotation and scale that remain in the
    // animation are not.
    EXPECT_EQ(1u, controller->getBinding()->m_channelCount);
    EXPECT_EQ(1u, controller->getBinding()->m_runCount);
    TestInstance* instance = makeInstance(controller);
    ASSERT_EQ(1u, instance->getSourceCount());
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->prepareEvaluation());
    // Evaluating with too little scratch writes nothing and reports no error, so the size is
    // checked first to keep such a failure from looking like a wrong key.
    ASSERT_LE(instance->getScratchSize(), sizeof(m_scratch.m_bytes));
    instance->evaluate(m_scratch.m_bytes, sizeof(m_scratch.m_bytes));
    EXPECT_EQ(4.0f, m_hips->getLocalMatrix().m_rows[3].x);
    EXPECT_EQ(5.0f, m_hips->getLocalMatrix().m_rows[3].y);
    EXPECT_EQ(6.0f, m_hips->getLocalMatrix().m_rows[3].z);
}

// A new set reaches every source of the network and the terminal; the
// targets are looked up again on the next bind. A clone keeps the network
// and the root.
TEST_F(PSSGAnimationNetworkInstanceTest, NewAnimationSetAndCloneKeepTheNetworkWired)
{
    TestSource* leaf = makeSource("leaf", m_set);
    TestSource* top = makeSource("top", m_set);
    top->m_inputs = {leaf};
    TestInstance* instance = makeInstance(top);
    PAnimationTargetBlenderController* terminal = instance->getTarget();

    // The new set lists spine alone, so index 0 changes from hips to spine. A target left over
    // from the old bind would be noticed.
    PAnimationSet* other = makeSet("other", {"spine"}, {{"Translation", "spine"}});
    ASSERT_TRUE(instance->setAnimationSet(other));
    EXPECT_EQ(other, leaf->getAnimationSet());
    EXPECT_EQ(other, top->getAnimationSet());
    EXPECT_EQ(other, terminal->getAnimationSet());
    // Changing the set undoes the bind. Until bind is called again the instance has no bound set,
    // even though the network already uses the new one.
    EXPECT_EQ(nullptr, instance->getBoundAnimationSet());
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->bind());
    ASSERT_EQ(1u, instance->getTargetCount());
    EXPECT_EQ(m_spine, instance->getTargets()[0].m_object);

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<TestInstance*>(instance->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    // The clone refers to the same terminal and does not duplicate the network, so a change to a
    // source affects both instances. It is bound on its own before its two sources are counted.
    EXPECT_EQ(terminal, copy->getTarget());
    EXPECT_EQ(m_root, copy->getTargetRoot());
    ASSERT_EQ(PE_RESULT_NO_ERROR, copy->bind());
    EXPECT_EQ(2u, copy->getSourceCount());
}

// Runs each test twice on the same hierarchy and set, with true for the binary form and false for
// XML.
class PSSGAnimationNetworkInstanceFileTest : public PSSGAnimationNetworkInstanceTest,
                                             public ::testing::WithParamInterface<bool>
{
};

TEST_P(PSSGAnimationNetworkInstanceFileTest, InstanceRoundTripsWithItsRenames)
{
    const bool binary = GetParam();
    PNode* stick = make<PNode>("stick");
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_root->addChildLast(stick));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_set->setNodeCount(3));
    // This name has both a leading '#' and a trailing "#x". The finder must still return stick,
    // and the saved rename must hold the part between them, "finder:stick".
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_set->setNodeName(2, "#finder:stick#x"));
    TestInstance* instance = makeInstance(makeSource("pose", m_set));
    TestFinder* finder = make<TestFinder>("finder");
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addUserData(finder));
    // Moving the root away and back forgets the targets that were bound before the finder was
    // attached, so the next bind looks them all up again under the original root.
    instance->setRootOfTarget(m_hips);
    instance->setRootOfTarget(m_root);
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->bind());
    ASSERT_EQ(stick, instance->getTargets()[2].m_object);

    std::vector<char> bytes = save(m_database, binary);
    ASSERT_NE(nullptr, instance->getRenames());
    PDatabase* loaded = load("animnet_copy.pssg", bytes);
    ASSERT_NE(nullptr, loaded);
    auto* copy = static_cast<TestInstance*>(loaded->link("instance"));
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(nullptr, copy->getTarget());
    EXPECT_STREQ("terminal", copy->getTarget()->getName());
    ASSERT_NE(nullptr, copy->getTargetRoot());
    EXPECT_STREQ("root", copy->getTargetRoot()->getName());
    const PAnimationRenameTable* renames = copy->getRenames();
    ASSERT_NE(nullptr, renames);
    // Hips and spine are found under their own names and need no rename. Only the node whose name
    // in the set differs from its real one takes up a pair.
    ASSERT_EQ(1u, renames->m_count);
    EXPECT_STREQ("finder:stick", renames->m_pairs[0].m_oldName);
    EXPECT_STREQ("stick", renames->m_pairs[0].m_newName);
    // The fix-up bound the copy to the copied nodes.
    ASSERT_EQ(3u, copy->getTargetCount());
    // The link is looked up in the loaded database, so a pointer back to the original hips would
    // fail here.
    EXPECT_EQ(loaded->link("hips"), copy->getTargets()[0].m_object);

    if (!binary)
    {
        // A rename count the string buffer cannot hold is refused.
        std::string text(bytes.begin(), bytes.end());
        // Only the XML form can be edited as text. The attribute with its quotes is 15 characters
        // long and the replacement has the same length, so nothing else in the file moves. The
        // count then claims nine pairs while the names for just one are stored, and the whole load
        // returns null.
        const size_t at = text.find("renameCount=\"1\"");
        ASSERT_NE(std::string::npos, at);
        text.replace(at, 15, "renameCount=\"9\"");
        EXPECT_EQ(nullptr, load("animnet_bad.pssg", std::vector<char>(text.begin(), text.end())));
    }
}

// The generator turns the flag into a readable suffix, so a failing run shows which form it used.
INSTANTIATE_TEST_SUITE_P(BothForms, PSSGAnimationNetworkInstanceFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "binary" : "xml"; });

} // namespace
