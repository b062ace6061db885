// wexSceneNodesTest.cpp
// The scene-node helpers: placing by global matrices, boxes in world and
// own space and of a subtree's render nodes, the three name searches and the
// subtree test, the name records lists show, render-stream instances made
// for a render node, and the names of enumeration values. The render data of
// graphic models is tested with their binding.
#include "engine/world/worldextra/wexSceneNodes.h"

#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace GeometryTest;
namespace WorldExtra = Tarvel::WorldExtra;

namespace
{
// Builds small node trees by hand and compares what the helpers return with values worked out on
// paper. The tests share two tools: child fixes the order of siblings, which the name searches and
// the subtree test depend on, and expectVector compares positions and box corners. Parents are
// given a matrix that turns, scales and moves at once, so a helper that skipped one of the three
// would miss the expected numbers.
class wexSceneNodesTest : public GeometryFixture
{
protected:
    // A node after parent's other children.
    PNode* child(const char* name, PNode* parent)
    {
        PNode* node = make<PNode>(name);
        // Appending keeps siblings in the order of the calls. EXPECT is used because a fatal
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChildLast(node));
        return node;
    }
    static void expectVector(const PVector4& expected, const PVector4& actual, const char* what)
    {
        // Only x, y and z are compared. Expected vectors can therefore carry w 0 although a matrix
        // holds 1 there in row 3.
        EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
        EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
        EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
    }
};

// A turn of 90 degrees about z (x becomes y) scaled by 2, moved by offset.
PMatrix4 turnedAndScaled(float x, float y, float z)
{
    // Points are row vectors, so each row is the image of one axis: (1, 0, 0) lands on (x, y + 2,
    // z) and (0, 1, 0) on (x - 2, y, z).
    return PMatrix4{{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {x, y, z, 1}}};
}

TEST_F(wexSceneNodesTest, GlobalPlacementKeepsTheLocalMatrixInStepWithTheParent)
{
    PNode* parent = make<PNode>("parent");
    PNode* node = child("node", parent);
    parent->setLocalMatrix(turnedAndScaled(10, 0, 0));

    // setGlobalMatrix brings the parent up to date first; the node's own
    // global matrix is left as it was.
    const PMatrix4 target = PMatrix4::translation(10, 4, 0);
    node->setGlobalMatrix(PMatrix4::identity());
    WorldExtra::setGlobalMatrix(node, target);
    // The helper changed only the local matrix, so the global one has to be computed again before
    // it can show that the local matrix is right.
    node->updateGlobalMatrix();
    expectVector(target.m_rows[3], node->getGlobalMatrix().m_rows[3], "placed");
    // Less the parent's offset, (10, 4, 0) is (0, 4, 0). The parent maps local x to twice world y,
    // so local x is 2.
    expectVector(PVector4{2, -0, 0, 0}, node->getLocalMatrix().m_rows[3], "local: the parent's turn undone");

    // setNodeGlobalMatrix stores the global matrix too; the position and
    // translation variants change only row 3.
    WorldExtra::setNodeGlobalMatrix(node, PMatrix4::translation(10, 2, 6));
    expectVector(PVector4{10, 2, 6, 0}, node->getGlobalMatrix().m_rows[3], "global stored");
    // (10, 2, 6) less (10, 0, 0) is (0, 2, 6); undoing the turn and the scale of 2 gives (1, 0,
    // 3).
    expectVector(PVector4{1, 0, 3, 0}, node->getLocalMatrix().m_rows[3], "local");
    // The offset is along the world's axes, not the parent's: y grows from 2 to 4 although the
    // parent is turned.
    WorldExtra::translateNodeGlobal(node, PVector4{0, 2, 0, 0});
    expectVector(PVector4{10, 4, 6, 0}, node->getGlobalMatrix().m_rows[3], "translated");
    WorldExtra::setNodeGlobalPosition(node, PVector4{10, 0, 0, 0});
    expectVector(PVector4{0, 0, 0, 0}, node->getLocalMatrix().m_rows[3], "at the parent's origin");

    // Without a parent the local matrix is the given one.
    PNode* root = make<PNode>("root");
    WorldExtra::setGlobalMatrix(root, target);
    expectVector(target.m_rows[3], root->getLocalMatrix().m_rows[3], "root");
}

TEST_F(wexSceneNodesTest, ForwardIsTheNormalisedNegatedThirdAxis)
{
    PNode* camera = make<PNode>("camera");
    const CommonCore::Interop::Vector3 straight = WorldExtra::getCameraWorldForwardDirectionInterop(camera);
    EXPECT_EQ(0.0f, straight.x);
    EXPECT_EQ(0.0f, straight.y);
    EXPECT_EQ(-1.0f, straight.z);
    PMatrix4 tilted = PMatrix4::identity();
    // The row has length 5, so the negated unit vector is (0, -3/5, -4/5). The length of the axis
    // must not reach the result.
    tilted.m_rows[2] = PVector4{0, 3, 4, 0};
    camera->setGlobalMatrix(tilted);
    const CommonCore::Interop::Vector3 down = WorldExtra::getCameraWorldForwardDirectionInterop(camera);
    EXPECT_FLOAT_EQ(-0.6f, down.y);
    EXPECT_FLOAT_EQ(-0.8f, down.z);
    // A null camera gives a zero vector, which callers can tell from a real direction because
    // those have length 1.
    const CommonCore::Interop::Vector3 none = WorldExtra::getCameraWorldForwardDirectionInterop(nullptr);
    EXPECT_EQ(0.0f, none.z);
}

TEST_F(wexSceneNodesTest, BoxesInTheWorldInTheirOwnFrameAndOfASubtree)
{
    PNode* parent = make<PNode>("parent");
    PNode* node = child("node", parent);
    node->setBounds(PVector4{-1, -2, -3, 0}, PVector4{1, 2, 3, 0});
    parent->setLocalMatrix(turnedAndScaled(100, 0, 0));
    PVector4 minimum;
    PVector4 maximum;
    WorldExtra::nodeWorldBox(node, minimum, maximum);
    // The node's y range of -2..2 becomes 100 - 4 to 100 + 4 on x, its x range of -1..1 becomes
    // -2..2 on y, and z doubles to -6..6.
    expectVector(PVector4{96, -2, -6, 0}, minimum, "turned and scaled: y extent becomes x");
    expectVector(PVector4{104, 2, 6, 0}, maximum, "world maximum");
    WorldExtra::nodeBoxInOwnFrame(node, minimum, maximum);
    expectVector(PVector4{-1, -2, -3, 0}, minimum, "own frame");

    // The subtree box: enabled render nodes only, in the start node's frame.
    PRenderNode* shown = make<PRenderNode>("shown");
    PRenderNode* hidden = make<PRenderNode>("hidden");
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addChild(shown));
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addChild(hidden));
    shown->setBounds(PVector4{0, 0, 0, 0}, PVector4{1, 1, 1, 0});
    shown->setLocalMatrix(PMatrix4::translation(5, 0, 0));
    hidden->setBounds(PVector4{-50, -50, -50, 0}, PVector4{50, 50, 50, 0});
    hidden->setEnabled(false);
    // The shown box 0..1 moved by 5 gives 5..6 on x, without the parent's turn or scale. The start
    // node's own bounds of -1..1 stay out, since it is a plain node.
    WorldExtra::subtreeRenderBox(node, minimum, maximum);
    expectVector(PVector4{5, 0, 0, 0}, minimum, "the shown node only");
    expectVector(PVector4{6, 1, 1, 0}, maximum, "subtree maximum");
    shown->setEnabled(false);
    // Both corners still hold the previous box here, so the zeros show that they are written even
    // when no render node counts.
    WorldExtra::subtreeRenderBox(node, minimum, maximum);
    expectVector(PVector4{0, 0, 0, 0}, minimum, "nothing visible: the zero box");
    expectVector(PVector4{0, 0, 0, 0}, maximum, "zero maximum");
}

TEST_F(wexSceneNodesTest, NamesAreFoundDepthFirstWithTheirOwnCaseRules)
{
    PNode* top = make<PNode>("top");
    PNode* first = child("root", top);
    PNode* deep = child("rootBone", first);
    PNode* second = child("leftArm", top);
    (void)child("armRoot", second);
    struct Case
    {
        PNode* (*m_find)(PNode*, const char*);
        const char* m_text;
        PNode* m_expected;
    };
    // Name and prefix searches ignore case, while the suffix search minds it: "Root" passes over
    // "root" and finds "armRoot". The prefix "ROOT" fits both "root" and "rootBone", and the
    // parent wins because it is met before its child.
    const Case cases[] = {
        {&WorldExtra::findNodeByName, "ROOT", first},
        {&WorldExtra::findNodeByName, "rootbone", deep},
        {&WorldExtra::findNodeByName, "roo", nullptr},
        {&WorldExtra::findNodeByPrefix, "ROOT", first},
        {&WorldExtra::findNodeByPrefix, "LEFT", second},
        {&WorldExtra::findNodeBySuffix, "Root", second->getFirstChild()},
        {&WorldExtra::findNodeBySuffix, "ROOT", nullptr},
        {&WorldExtra::findNodeBySuffix, "Bone", deep},
        {&WorldExtra::findNodeByName, nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_expected, c.m_find(top, c.m_text)) << (c.m_text != nullptr ? c.m_text : "(null)");
    EXPECT_EQ(nullptr, WorldExtra::findNodeByName(nullptr, "root"));

    // The walk goes on from the start node to its later siblings and what hangs below them, so a
    // true result does not prove that the node is a descendant.
    EXPECT_TRUE(WorldExtra::isInSubtree(first, second->getFirstChild())) << "a sibling's subtree";
    EXPECT_TRUE(WorldExtra::isInSubtree(first, deep));
    EXPECT_FALSE(WorldExtra::isInSubtree(second, deep)) << "siblings before the start are not walked";
    EXPECT_FALSE(WorldExtra::isInSubtree(first, top));
}

TEST_F(wexSceneNodesTest, NameRecordsCutNamesToAHundredCharacters)
{
    const std::string longName(150, 'n');
    PNode* node = make<PNode>(longName.c_str());
    const WorldExtra::wexObjectNameRecord record = WorldExtra::objectNameRecord(node);
    // Comparing as a C string also checks that a terminator follows the hundredth character.
    EXPECT_EQ(std::string(100, 'n'), record.m_objectName);
    EXPECT_STREQ(m_database->getName(), record.m_databaseName);
    EXPECT_EQ(m_database->getID(), record.m_databaseId);
    const WorldExtra::wexObjectNameRecord none = WorldExtra::objectNameRecord(nullptr);
    EXPECT_STREQ("", none.m_objectName);
    EXPECT_EQ(0u, none.m_databaseId);
}

TEST_F(wexSceneNodesTest, ARenderStreamInstanceReadsItsSourceFromTheNode)
{
    SegmentData data;
    data.m_positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    data.m_indices = {0, 1, 2};
    PRenderDataSource* source = makeSegment(data);
    PRenderNode* node = make<PRenderNode>("mesh");
    // Starting from an error value proves that a successful call writes the result.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PRenderStreamInstance* instance =
        WorldExtra::createRenderStreamInstance(m_database, "streams", node, source, &result);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ(node, instance->getRenderNode());
    EXPECT_EQ(source, instance->getSource(0));
    EXPECT_EQ(source, instance->getIndices());
    // The result pointer is optional. Asking for the same name again on the same node must add a
    // second instance, not return or replace the first.
    PRenderStreamInstance* second =
        WorldExtra::createRenderStreamInstance(m_database, "streams", node, source, nullptr);
    ASSERT_NE(nullptr, second);
    EXPECT_STRNE(instance->getName(), second->getName()) << "named uniquely";
    EXPECT_EQ(2u, node->getRenderInstanceCount());

    EXPECT_EQ(nullptr, WorldExtra::createRenderStreamInstance(m_database, "streams", nullptr, source, &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
}

TEST(wexEnumValueName, KindsNameTheirValuesFromTheirTablesOrTheGame)
{
    // Only a pointer to the table is handed over, with no length, so the entry with the null name
    // marks its end.
    static const CommonCore::tvEnumDesc<int32_t> s_table[] = {{"low", 1}, {"high", 2}, {nullptr, 0}};
    WorldExtra::wexEnumValueType local;
    local.m_kind = 3;
    local.m_table = s_table;
    EXPECT_STREQ("high", WorldExtra::enumValueName(local, 2));
    EXPECT_EQ(nullptr, WorldExtra::enumValueName(local, 7)) << "a value the table does not hold";
    local.m_table = nullptr;
    EXPECT_EQ(nullptr, WorldExtra::enumValueName(local, 1)) << "no table";
    // The kind decides before the table does: a default-constructed type names nothing even with a
    // table that holds the value.
    WorldExtra::wexEnumValueType none;
    none.m_table = s_table;
    EXPECT_EQ(nullptr, WorldExtra::enumValueName(none, 1)) << "kind 5 names nothing";

    WorldExtra::wexEnumValueType game;
    game.m_kind = WorldExtra::wexEnumValueType::c_kindGame;
    EXPECT_EQ(nullptr, WorldExtra::enumValueName(game, 4)) << "without the gameplay library";
    // Constructing this object is all that happens between the two game lookups, so it is what
    // makes the game available to enumValueName. It must stay alive until the last check.
    struct NamingGame final : AppTest::RecordingGame
    {
        const char* getEnumerationValueName(int32_t value) override { return value == 4 ? "four" : nullptr; }
    } naming;
    EXPECT_STREQ("four", WorldExtra::enumValueName(game, 4));
}
} // namespace
