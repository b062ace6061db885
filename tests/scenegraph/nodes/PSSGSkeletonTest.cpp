/*
 * Checks the inverse bind matrices of a PSkeleton when it is resized, saved, loaded and cloned,
 * and the place a PJointNode takes among its siblings. The matrix tests fill matrices with
 * numbered values, so that a lost, swapped or shifted element shows up in expectEqual. Round trips
 * run once for each entry of c_forms on the fixture's whole database, so what a test has made
 * before the loop is what gets saved. The malformed cases are written by hand as XML, apart from
 * one binary save that is cut short.
 */
#include "scenegraph/nodes/PSSGSkeleton.h"

#include "tests/scenegraph/PSSGSceneTestSupport.h"

namespace
{
using namespace SceneTest;

class PSSGSkeletonTest : public SceneFixture
{
};

// Compares exactly, with no tolerance: the matrices checked here are set to identity and not
// computed, so each element must match to the bit.
bool isIdentity(const PMatrix4& matrix)
{
    const PMatrix4 identity = PMatrix4::identity();
    for (int32_t row = 0; row < 4; ++row)
    {
        const PVector4& a = matrix.m_rows[row];
        const PVector4& b = identity.m_rows[row];
        if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w)
            return false;
    }
    return true;
}

// Fills the matrix row by row with base, base + 1 and so on up to base + 15, so no two elements
// are alike. numbered(-7) runs from -7 to 8. The bases used here give values a float holds
// exactly, which lets expectEqual compare without a tolerance.
PMatrix4 numbered(float base)
{
    PMatrix4 matrix;
    // Walks all sixteen elements from the first row's x, which relies on the four rows lying one
    // after the other with just x, y, z and w in each. expectEqual relies on the same layout.
    float* values = &matrix.m_rows[0].x;
    for (int32_t i = 0; i < 16; ++i)
        values[i] = base + float(i);
    return matrix;
}

void expectEqual(const PMatrix4& a, const PMatrix4& b)
{
    const float* x = &a.m_rows[0].x;
    const float* y = &b.m_rows[0].x;
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(x[i], y[i]) << i;
}

TEST_F(PSSGSkeletonTest, SetMatrixCountGrowsWithIdentitiesAndShrinksInPlace)
{
    PSkeleton* skeleton = make<PSkeleton>("skeleton");
    ASSERT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(3));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(isIdentity(*skeleton->getInverseBindMatrix(i)));
    *skeleton->getInverseBindMatrix(0) = numbered(1);
    // Remembers the address, so that the check after shrinking can tell an array kept in place
    // from one that was allocated again.
    PMatrix4* array = skeleton->getInverseBindMatrix(0);

    ASSERT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(1));
    EXPECT_EQ(skeleton->getMatrixCount(), 1u);
    EXPECT_EQ(skeleton->getInverseBindMatrix(0), array);
    // The limit is the current count, not the room in the array: index 1 gives null although the
    // array was made for three.
    EXPECT_EQ(skeleton->getInverseBindMatrix(1), nullptr);

    // Growing again keeps matrix 0 as it was written and gives identities for the two that come
    // back.
    ASSERT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(3));
    expectEqual(*skeleton->getInverseBindMatrix(0), numbered(1));
    EXPECT_TRUE(isIdentity(*skeleton->getInverseBindMatrix(1)));
    EXPECT_TRUE(isIdentity(*skeleton->getInverseBindMatrix(2)));
}

TEST_F(PSSGSkeletonTest, RoundTripsAndClones)
{
    PSkeleton* skeleton = make<PSkeleton>("skeleton");
    ASSERT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(2));
    *skeleton->getInverseBindMatrix(0) = numbered(0.5f);
    *skeleton->getInverseBindMatrix(1) = numbered(-7.0f);
    // A skeleton without matrices has to survive the trip too, and come back with a count of 0.
    make<PSkeleton>("empty");
    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        std::unique_ptr<PDatabase> copy = roundTrip(form);
        PObject* loaded = copy->link("skeleton");
        ASSERT_NE(nullptr, loaded);
        // Confirms the type before the cast below, which does no check of its own.
        ASSERT_EQ(loaded->getElement(), &PSkeleton::s_element);
        PSkeleton* read = static_cast<PSkeleton*>(loaded);
        ASSERT_EQ(read->getMatrixCount(), 2u);
        expectEqual(*read->getInverseBindMatrix(0), numbered(0.5f));
        expectEqual(*read->getInverseBindMatrix(1), numbered(-7.0f));
        ASSERT_NE(nullptr, copy->link("empty"));
        EXPECT_EQ(static_cast<PSkeleton*>(copy->link("empty"))->getMatrixCount(), 0u);
    }

    // Starts as an error, so the check below passes only if clone reports success itself.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* clone = skeleton->clone(nullptr, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, clone);
    PSkeleton* copy = static_cast<PSkeleton*>(clone);
    ASSERT_EQ(copy->getMatrixCount(), 2u);
    // The clone needs an array of its own. With a shared one, writing a matrix of the clone would
    // change the original skeleton as well.
    EXPECT_NE(copy->getInverseBindMatrix(0), skeleton->getInverseBindMatrix(0));
    expectEqual(*copy->getInverseBindMatrix(1), numbered(-7.0f));
}

TEST_F(PSSGSkeletonTest, MalformedSkeletonsFailCleanly)
{
    // A well-formed identity matrix, so that the cases using it fail because of the count and not
    // because of the matrix.
    const std::string matrix = "<INVERSEBINDMATRIX >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</INVERSEBINDMATRIX>\n";
    struct Case
    {
        const char* m_name;
        std::string m_element;
    };
    const Case cases[] = {
        {"one matrix short", "<SKELETON id=\"s\" matrixCount=\"2\" >\n" + matrix + "</SKELETON>\n"},
        {"no count", "<SKELETON id=\"s\" >\n" + matrix + "</SKELETON>\n"},
        {"negative count", "<SKELETON id=\"s\" matrixCount=\"-1\" >\n</SKELETON>\n"},
        // Far more matrices than the element has bytes for: refused before
        // anything is allocated (count x 64 does not fit 32 bits either).
        {"huge count", "<SKELETON id=\"s\" matrixCount=\"2147483647\" >\n" + matrix + "</SKELETON>\n"},
        {"another child", "<SKELETON id=\"s\" matrixCount=\"1\" >\n<TRANSFORM >\n1\n</TRANSFORM>\n</SKELETON>\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Starts as success, so a load that failed without reporting it would be caught.
        PResult result = PE_RESULT_NO_ERROR;
        std::unique_ptr<PDatabase> loaded = load(xmlFile(c.m_element), &result);
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, result);
    }

    // A truncated binary skeleton fails without reading past the end.
    PSkeleton* skeleton = make<PSkeleton>("s");
    ASSERT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(1));
    std::vector<char> bytes = save(*m_database, true);
    // Drops 32 bytes, half of the 64 that a matrix of sixteen floats takes.
    std::vector<char> truncated(bytes.begin(), bytes.end() - 32);
    PResult result = PE_RESULT_NO_ERROR;
    load(truncated, &result);
    // Any error will do here, while the XML cases above insist on PE_RESULT_CORRUPT_DATA_SOURCE.
    EXPECT_NE(PE_RESULT_NO_ERROR, result);
}

TEST_F(PSSGSkeletonTest, JointNodesStandFirstAmongTheirSiblings)
{
    PNode* parent = make<PNode>("parent");
    PNode* a = make<PNode>("a");
    PJointNode* joint = make<PJointNode>("joint");
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChild(a));
    // The joint is added last but must end up in front of "a". The sibling links are checked to
    // their end, so a joint listed twice or an "a" that got lost would show.
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChildLast(joint));
    EXPECT_EQ(parent->getFirstChild(), joint);
    EXPECT_EQ(joint->getNextSibling(), a);
    EXPECT_EQ(a->getNextSibling(), nullptr);

    // Already first, no parent, or a parent that does not hold the joint.
    EXPECT_EQ(PE_RESULT_NO_ERROR, joint->setParent(parent));
    PNode* stranger = make<PNode>("stranger");
    PJointNode* loose = make<PJointNode>("loose");
    // setParent does not add the joint to the parent it is given. It refuses a parent that does
    // not list the joint, and the stranger stays without children.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, loose->setParent(stranger));
    EXPECT_EQ(stranger->getFirstChild(), nullptr);
    EXPECT_EQ(PE_RESULT_NO_ERROR, loose->setParent(nullptr));

    // Joint and bundle nodes round-trip as their own types.
    ASSERT_EQ(PE_RESULT_NO_ERROR, a->addChild(make<PBundleNode>("bundle")));
    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        std::unique_ptr<PDatabase> copy = roundTrip(form);
        ASSERT_NE(nullptr, copy->link("joint"));
        // Comparing the element shows the type that was loaded. A joint read back as a plain PNode
        // would still be found by name.
        EXPECT_EQ(copy->link("joint")->getElement(), &PJointNode::s_element);
        EXPECT_EQ(copy->link("bundle")->getElement(), &PBundleNode::s_element);
    }
}

} // namespace
