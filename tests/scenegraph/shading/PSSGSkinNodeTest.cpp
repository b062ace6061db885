/*
 * Exercises a skin node: its joint and skeleton links, its matrix and bounds update, its place
 * among its siblings, saving and loading, and cloning. Most tests start from makeSkin, which
 * builds a root, a skin, evenly spaced joints and a skeleton whose matrix count should equal the
 * joint count. World matrices flow from the joints into the skin, so a test has to update the
 * joints before it asks the skin for matrices or bounds. The file tests write a skin out and read
 * it back in text and binary form, or feed in hand-written elements that must be refused.
 */
#include "scenegraph/shading/PSSGSkinNode.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <string>

namespace
{
using namespace AnimDataTest;

class PSSGSkinNodeTest : public AnimDataFixture
{
protected:
    // A skin of count joints at x = 0, 10, 20 ... under a root, with a
    // skeleton of skeletonJoints matrices.
    PSkinNode* makeSkin(uint32_t count, uint32_t skeletonJoints, PDatabase* database = nullptr)
    {
        // Null selects the fixture's own database; the round-trip test passes one of its own so
        // that it can save it.
        database = database != nullptr ? database : m_database;
        PNode* root = make<PNode>("root", database);
        PSkinNode* skin = make<PSkinNode>("skin", database);
        PSkeleton* skeleton = make<PSkeleton>("skeleton", database);
        EXPECT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(skeletonJoints));
        EXPECT_EQ(PE_RESULT_NO_ERROR, root->addChild(skin));
        // The count has to be set before the joints, because setJoint refuses an index at or
        // beyond it.
        EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setJointCount(count));
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::string name = "joint" + std::to_string(i);
            PJointNode* joint = make<PJointNode>(name.c_str(), database);
            PMatrix4 matrix = PMatrix4::identity();
            // The fourth row holds the translation, so joint 1 sits at x = 10 and joint 2 at x =
            // 20.
            matrix.m_rows[3] = PVector4{10.0f * float(i), 0, 0, 1};
            joint->setLocalMatrix(matrix);
            EXPECT_EQ(PE_RESULT_NO_ERROR, root->addChild(joint));
            EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setJoint(i, joint, PLinkHandlerLinkResolver::s_singleton));
        }
        // setSkeleton refuses a skeleton whose matrix count differs from the joint count, so with
        // unequal counts the skin is returned with no skeleton linked.
        if (skeletonJoints == count)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setSkeleton(skeleton, PLinkHandlerLinkResolver::s_singleton));
        }
        return skin;
    }
};

TEST_F(PSSGSkinNodeTest, JointsAndSkeletonChecks)
{
    PSkinNode* skin = makeSkin(1, 1);
    EXPECT_FALSE(skin->usesHeapJoints());
    // With one joint the only valid index is 0, so 1 tests the first index past the end.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE,
              skin->setJoint(1, skin->getJoint(0), PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(PE_RESULT_NO_ERROR, skin->fixup());

    PSkeleton* tenJoints = make<PSkeleton>("ten");
    ASSERT_EQ(PE_RESULT_NO_ERROR, tenJoints->setMatrixCount(10));
    // Going from 1 joint to 9 moves the slots to the heap and drops the joint set earlier. The
    // one-matrix skeleton stays linked, and the mismatch is reported only by fixup below.
    ASSERT_EQ(PE_RESULT_NO_ERROR, skin->setJointCount(9));
    EXPECT_TRUE(skin->usesHeapJoints());
    EXPECT_EQ(nullptr, skin->getJoint(0)) << "new slots are empty";
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, skin->setSkeleton(tenJoints, PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(PE_RESULT_INVALID_LINK, skin->fixup()) << "9 joints, skeleton of 1";
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, skin->setJointCount(PSkinNode::c_maxJoints + 1));
    // The refused count must leave the previous one in place.
    EXPECT_EQ(9u, skin->getJointCount());
}

TEST_F(PSSGSkinNodeTest, MatrixUpdateBoundsAndPreviousFrame)
{
    PSkinNode* skin = makeSkin(2, 2);
    // The joints' world matrices are the animation's to compute.
    auto updateJoints = [skin]
    {
        for (uint32_t i = 0; i < skin->getJointCount(); ++i)
            skin->getJoint(i)->updateGlobalMatrix();
    };
    // updateMatrices reads the joints' world matrices and does not compute them, so this has to
    // come first.
    updateJoints();
    skin->updateMatrices();
    EXPECT_FLOAT_EQ(10.0f, skin->getCurrentMatrices()[1].m_rows[3].x);
    // The box spans the joint origins, x from 0 to 10 with y and z at 0, grown by 50 on each side:
    // x runs from -50 to 60, y and z from -50 to 50.
    EXPECT_FLOAT_EQ(-50.0f, skin->getBoundsMin().x);
    EXPECT_FLOAT_EQ(-50.0f, skin->getBoundsMin().y);
    EXPECT_FLOAT_EQ(60.0f, skin->getBoundsMax().x);
    EXPECT_FLOAT_EQ(50.0f, skin->getBoundsMax().z);
    EXPECT_FLOAT_EQ(10.0f, skin->getPreviousMatrices()[1].m_rows[3].x) << "first update fills the previous frame";

    // Later updates leave the previous frame to the caller.
    PJointNode* joint = skin->getJoint(1);
    PMatrix4 moved = joint->getLocalMatrix();
    moved.m_rows[3].x = 30;
    joint->setLocalMatrix(moved);
    updateJoints();
    skin->updateMatrices();
    EXPECT_FLOAT_EQ(30.0f, skin->getCurrentMatrices()[1].m_rows[3].x);
    EXPECT_FLOAT_EQ(10.0f, skin->getPreviousMatrices()[1].m_rows[3].x);
    // Before the swap the current matrix has x = 30 and the previous one x = 10; exchanging them
    // makes 10 current again.
    skin->swapMatrices();
    EXPECT_FLOAT_EQ(10.0f, skin->getCurrentMatrices()[1].m_rows[3].x);

    // With the box flag the joints' own boxes count, not their origins.
    joint->setBounds(PVector4{-1, -2, -3, 0}, PVector4{1, 2, 3, 0});
    skin->getJoint(0)->setBounds(PVector4{0, 0, 0, 0}, PVector4{0, 0, 0, 0});
    skin->setSkinFlags(PSkinNode::c_flagJointBoxBounds);
    // The joints have not moved since their last update, so their world matrices still hold. This
    // call also replaces the swapped-in x = 10 with 30, which the next check relies on.
    skin->updateMatrices();
    // Joint 1 is at x = 30 and its box reaches 1 further, giving 31, plus the margin of 50.
    // Origins alone would give 80.
    EXPECT_FLOAT_EQ(31.0f + 50.0f, skin->getBoundsMax().x);
    EXPECT_FLOAT_EQ(-3.0f - 50.0f, skin->getBoundsMin().z);
}

TEST_F(PSSGSkinNodeTest, SetParentMovesTheSkinLast)
{
    PNode* root = make<PNode>("root");
    PSkinNode* skin = make<PSkinNode>("skin");
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChild(make<PNode>("a")));
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChild(skin));
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChild(make<PNode>("b")));
    // addChild puts a new child first; the skin moves itself to the end
    // whenever it is given a parent: b, a, skin.
    EXPECT_EQ("b", std::string(root->getFirstChild()->getName()));
    // Without the move the order would be b, skin, a, so this check is the one that proves it; b
    // comes first either way.
    EXPECT_EQ(skin, root->getLastChild());
}

TEST_F(PSSGSkinNodeTest, RoundTripsInBothForms)
{
    // One joint is stored without the heap and two with it, so the two counts cover both kinds of
    // storage.
    for (uint32_t count : {1u, 2u})
    {
        PDatabase* source = makeDatabase(count == 1 ? "skin1.pssg" : "skin2.pssg");
        PSkinNode* skin = makeSkin(count, count, source);
        skin->setUpdateBounds(count == 1); // false with two joints
        for (bool binary : {false, true})
        {
            SCOPED_TRACE(std::to_string(count) + (binary ? " binary" : " xml"));
            const std::vector<char> bytes = save(source, binary);
            const std::string text(bytes.begin(), bytes.end());
            if (!binary)
            {
                // The attribute must appear exactly when the flag is false: present for two
                // joints, absent for one.
                EXPECT_EQ(count == 2, text.find("updateBounds=\"0\"") != std::string::npos) << text;
            }
            const std::string name = std::to_string(count) + (binary ? "skin.bin.pssg" : "skin.xml.pssg");
            PDatabase* copy = load(name.c_str(), bytes);
            ASSERT_NE(nullptr, copy);
            auto* loaded = static_cast<PSkinNode*>(copy->link("skin"));
            ASSERT_NE(nullptr, loaded);
            ASSERT_TRUE(loaded->isTypeOf(&PSkinNode::s_element));
            ASSERT_EQ(count, loaded->getJointCount());
            EXPECT_EQ(count >= 2, loaded->usesHeapJoints());
            EXPECT_EQ(count == 1, loaded->getUpdateBounds());
            // Links must resolve to objects in the loaded database, not to those of the source.
            EXPECT_EQ(copy->link("skeleton"), loaded->getSkeleton());
            for (uint32_t i = 0; i < count; ++i)
            {
                const std::string joint = "joint" + std::to_string(i);
                EXPECT_EQ(copy->link(joint.c_str()), loaded->getJoint(i)) << joint;
            }
        }
    }
}

TEST_F(PSSGSkinNodeTest, MalformedFilesAreRefused)
{
    // Valid content common to all the cases, so that a refusal comes from the skin's own
    // attributes or joint elements.
    const std::string node = "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                             "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";
    const std::string joint = "<SKINJOINT joint=\"\" />\n";
    // In order: three joints declared but two given, no joint count, no skeleton attribute, a
    // joint element without its link, a count of 60000 with one element, and a negative count.
    const std::string cases[] = {
        "<SKINNODE id=\"s\" jointCount=\"3\" skeleton=\"\" >\n" + node + joint + joint + "</SKINNODE>\n",
        "<SKINNODE id=\"s\" skeleton=\"\" >\n" + node + "</SKINNODE>\n",
        "<SKINNODE id=\"s\" jointCount=\"1\" >\n" + node + joint + "</SKINNODE>\n",
        "<SKINNODE id=\"s\" jointCount=\"1\" skeleton=\"\" >\n" + node + "<SKINJOINT />\n</SKINNODE>\n",
        "<SKINNODE id=\"s\" jointCount=\"60000\" skeleton=\"\" >\n" + node + joint + "</SKINNODE>\n",
        "<SKINNODE id=\"s\" jointCount=\"-1\" skeleton=\"\" >\n" + node + "</SKINNODE>\n",
    };
    int32_t number = 0;
    for (const std::string& element : cases)
    {
        SCOPED_TRACE(element);
        const std::string name = "badskin" + std::to_string(number++) + ".pssg";
        EXPECT_EQ(nullptr,
                  load(name.c_str(), bytesOf(xmlFile("<LIBRARY type=\"SKINNODE\" >\n" + element + "</LIBRARY>\n"))));
    }
}

TEST_F(PSSGSkinNodeTest, CloneLinksTheSameJointsAndSkeleton)
{
    PSkinNode* skin = makeSkin(2, 2);
    skin->setUpdateBounds(false);
    // Starts as an error, so success is never reported unless clone stores it.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PSkinNode*>(skin->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(2u, copy->getJointCount());
    EXPECT_EQ(skin->getJoint(1), copy->getJoint(1)) << "joints outside the copied subtree keep their targets";
    EXPECT_EQ(skin->getSkeleton(), copy->getSkeleton());
    EXPECT_FALSE(copy->getUpdateBounds());
}

} // namespace
