// Camera moves and projections: moves keep local = global without a parent
// and derive the local matrix below one, turns and orbits rotate the right
// way round, framing fits a box into a perspective view, orthographic zoom
// widens and narrows the rectangle, and unprojection undoes a projection.
#include "scenegraph/extra/PSSGExtraCamera.h"

#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cmath>
#include <cstring>

using namespace PSSG;

namespace
{
constexpr float c_halfPi = 1.5707964f;

// Fixture helpers for comparing results component by component and for building placed nodes. The
// comparisons use EXPECT rather than ASSERT, so one wrong component doesn't hide the others.
class PExtraCameraTest : public RenderDataTest::RenderDataFixture
{
protected:
    static void expectVector(const PVector4& expected, const PVector4& actual, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(expected.x, actual.x, tolerance);
        EXPECT_NEAR(expected.y, actual.y, tolerance);
        EXPECT_NEAR(expected.z, actual.z, tolerance);
        EXPECT_NEAR(expected.w, actual.w, tolerance);
    }
    static void expectMatrix(const PMatrix4& expected, const PMatrix4& actual, float tolerance = 1e-5f)
    {
        for (int32_t row = 0; row < 4; ++row)
            expectVector(expected.m_rows[row], actual.m_rows[row], tolerance);
    }
    // Makes a node whose local and global matrices start out equal, the state that moves must keep
    // while it has no parent. No update pass has to run before a test reads either matrix.
    PNode* placedNode(const char* name, const PMatrix4& global)
    {
        PNode* node = make<PNode>(name);
        node->setGlobalMatrix(global);
        node->setLocalMatrix(global);
        return node;
    }
};

TEST_F(PExtraCameraTest, MovesChangeTheGlobalMatrixAndDeriveTheLocalOne)
{
    PNode* node = placedNode("node", PMatrix4::identity());
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::translateNode(node, 1, 2, 3));
    expectMatrix(PMatrix4::translation(1, 2, 3), node->getGlobalMatrix());
    // Compared byte for byte, without a tolerance: lacking a parent, the local matrix has to be
    // the very same values as the global one, not a recomputed near match.
    EXPECT_EQ(0, std::memcmp(&node->getGlobalMatrix(), &node->getLocalMatrix(), sizeof(PMatrix4)));

    // A negative dolly moves along +z of the node's axes.
    Extra::dollyNode(node, -2);
    expectVector(PVector4{1, 2, 5, 1}, node->getGlobalMatrix().m_rows[3]);
    // Pan adds to x and y along the node's axes: (1, 2) becomes (2, 1), while z keeps the 5 left
    // by the dolly.
    Extra::panNode(node, 1, -1);
    expectVector(PVector4{2, 1, 5, 1}, node->getGlobalMatrix().m_rows[3]);

    // Below a parent the local matrix is the global one in the parent's frame.
    PNode* parent = placedNode("parent", PMatrix4::translation(10, 0, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChild(node));
    // The move is given in world terms and the local matrix follows from it: global z goes from 5
    // to 6, and local x is 2 - 10 = -8 because the parent stands at x = 10.
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::translateNode(node, 0, 0, 1));
    expectVector(PVector4{2, 1, 6, 1}, node->getGlobalMatrix().m_rows[3]);
    expectVector(PVector4{-8, 1, 6, 1}, node->getLocalMatrix().m_rows[3]);
}

TEST_F(PExtraCameraTest, WalkingStaysOnTheGroundAndTurningFollowsTheUpVector)
{
    // Pitched down 45 degrees: walking forward still keeps y.
    PMatrix4 pitched;
    Extra::makeRotationMatrix(&pitched, -0.7853982f, PVector4{1, 0, 0, 0});
    PNode* walker = placedNode("walker", pitched);
    Extra::walkNode(walker, 2, 1);
    // The first distance goes along -z and the second along -x. The full 2 units are covered on
    // the ground; merely dropping y from the pitched direction would give only 2 * cos 45 = 1.41.
    expectVector(PVector4{-1, 0, -2, 1}, walker->getGlobalMatrix().m_rows[3]);

    // Yaw by a quarter turn about the database's up vector.
    PNode* turner = placedNode("turner", PMatrix4::translation(3, 0, 0));
    Extra::turnNode(turner, c_halfPi, 0);
    expectVector(PVector4{0, 0, -1, 0}, turner->getGlobalMatrix().m_rows[0]);
    expectVector(PVector4{1, 0, 0, 0}, turner->getGlobalMatrix().m_rows[2]);
    // The node turns in place: a rotation about the world origin would have carried it from (3, 0,
    // 0) to (0, 0, -3).
    expectVector(PVector4{3, 0, 0, 1}, turner->getGlobalMatrix().m_rows[3]);
    m_database->setUp(0, 0, 1);
    PNode* upright = placedNode("upright", PMatrix4::identity());
    Extra::turnNode(upright, c_halfPi, 0);
    // With z as the up vector the same quarter turn takes x to y instead of to -z, so the axis
    // comes from the database and isn't fixed.
    expectVector(PVector4{0, 1, 0, 0}, upright->getGlobalMatrix().m_rows[0]);
    m_database->setUp(0, 1, 0);

    // The rotation is right-handed for row vectors: x goes to y about z.
    PMatrix4 rotation;
    Extra::makeRotationMatrix(&rotation, c_halfPi, PVector4{0, 0, 1, 0});
    expectVector(PVector4{0, 1, 0, 0}, rotation.m_rows[0]);
    expectVector(PVector4{-1, 0, 0, 0}, rotation.m_rows[1]);
}

TEST_F(PExtraCameraTest, OrbitsTurnAboutThePivot)
{
    PNode* node = placedNode("orbiter", PMatrix4::translation(5, 0, 0));
    // A copy is needed, because the getter gives access to the node's own matrix, which the orbit
    // may write.
    const PMatrix4 before = node->getGlobalMatrix();
    Extra::orbitNodeAroundPoint(node, PVector4{1, 0, 0, 1}, 0, 0, PVector4{0, 1, 0, 0});
    expectMatrix(before, node->getGlobalMatrix());

    // A quarter turn about y through (1, 0, 0): (5, 0, 0) goes to (1, 0, -4).
    Extra::orbitNode(node, PVector4{1, 0, 0, 1}, PVector4{0, 3, 0, 0}, c_halfPi, 0);
    // The axis passed in has length 3, yet the node stays 4 units from the pivot, so only the
    // axis's direction counts. The node's own axes turn along with its position.
    expectVector(PVector4{1, 0, -4, 1}, node->getGlobalMatrix().m_rows[3]);
    expectVector(PVector4{0, 0, -1, 0}, node->getGlobalMatrix().m_rows[0]);
    // About its own y axis, the same once more.
    Extra::orbitNodeAroundOwnY(node, PVector4{1, 0, 0, 1}, c_halfPi, 0);
    // The offset from the pivot is (0, 0, -4); a quarter turn about y takes it to (-4, 0, 0), and
    // adding the pivot's x of 1 gives -3.
    expectVector(PVector4{-3, 0, 0, 1}, node->getGlobalMatrix().m_rows[3]);
}

TEST_F(PExtraCameraTest, FramingFitsABoxIntoAPerspectiveView)
{
    PCameraNode* camera = make<PCameraNode>("framer");
    camera->getProjection().m_parameters[PCameraProjection::c_fov] = 60.0f;
    camera->getProjection().m_nearPlane = 0.5f;
    camera->updateProjection();
    // The box is centred on (0, 0, -10) with a half size of 1, straight ahead of a camera that
    // starts at the origin looking down -z.
    const PVector4 minimum{-1, -1, -11, 0};
    const PVector4 maximum{1, 1, -9, 0};
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::frameBoundingBox(camera, minimum, maximum));
    // Global first, then its inverse: the view-projection matrix read below depends on both being
    // current.
    camera->updateGlobalMatrix();
    camera->updateInverseGlobalMatrix();
    // Still on the axis through the box, looking at it, with every corner in view.
    expectVector(PVector4{0, 0, 0, 0},
                 PVector4{camera->getGlobalMatrix().m_rows[3].x, camera->getGlobalMatrix().m_rows[3].y, 0, 0});
    // The box's nearest face is at z = -9, so the camera must have stopped in front of it.
    EXPECT_GT(camera->getGlobalMatrix().m_rows[3].z, -9.0f);
    float widest = 0.0f;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PVector4 c = boxCorner(minimum, maximum, k);
        const PMatrix4& m = camera->getViewProjectionMatrix();
        // Row vector times matrix, with the last row added whole: the corner counts as a point
        // with w = 1, whatever w it carries.
        const float x = c.x * m.m_rows[0].x + c.y * m.m_rows[1].x + c.z * m.m_rows[2].x + m.m_rows[3].x;
        const float y = c.x * m.m_rows[0].y + c.y * m.m_rows[1].y + c.z * m.m_rows[2].y + m.m_rows[3].y;
        const float w = c.x * m.m_rows[0].w + c.y * m.m_rows[1].w + c.z * m.m_rows[2].w + m.m_rows[3].w;
        widest = std::fmax(widest, std::fmax(std::fabs(x / w), std::fabs(y / w)));
    }
    // After the divide by w, 1 is the edge of the view. The lower limit catches a camera left too
    // far away, the upper one a box that overflows the view by more than 5 percent.
    EXPECT_GT(widest, 0.75f);
    EXPECT_LE(widest, 1.05f);

    camera->getProjection().m_isPerspective = false;
    const PMatrix4 kept = camera->getGlobalMatrix();
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::frameBoundingBox(camera, minimum, maximum));
    expectMatrix(kept, camera->getGlobalMatrix());
}

TEST_F(PExtraCameraTest, OrthographicZoomScalesTheRectangleAboutItsMiddle)
{
    PCameraNode* camera = make<PCameraNode>("ortho");
    PCameraProjection& projection = camera->getProjection();
    projection.m_isPerspective = false;
    projection.m_top = 3.0f;
    projection.m_parameters[PCameraProjection::c_bottom] = 1.0f;
    projection.m_parameters[PCameraProjection::c_left] = -2.0f;
    projection.m_parameters[PCameraProjection::c_right] = 2.0f;
    // A zoom of 1 scales by 1 + 1 = 2 about the middle. Vertically the middle is 2 and the half
    // height grows from 1 to 2, giving 0 to 4; horizontally -2 to 2 becomes -4 to 4.
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::zoomOrthographicCamera(camera, 1.0f));
    EXPECT_EQ(4.0f, projection.m_top);
    EXPECT_EQ(0.0f, projection.m_parameters[PCameraProjection::c_bottom]);
    EXPECT_EQ(-4.0f, projection.m_parameters[PCameraProjection::c_left]);
    EXPECT_EQ(4.0f, projection.m_parameters[PCameraProjection::c_right]);
    // 2 / (right - left) = 2 / 8.
    EXPECT_EQ(0.25f, projection.m_projection.m_rows[0].x) << "the projection is rebuilt";
    // The factor is now 1 - 0.5 = 0.5, which exactly undoes the doubling.
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::zoomOrthographicCamera(camera, -0.5f));
    EXPECT_EQ(3.0f, projection.m_top);
    EXPECT_EQ(-2.0f, projection.m_parameters[PCameraProjection::c_left]);

    projection.m_isPerspective = true;
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::zoomOrthographicCamera(camera, 1.0f));
    EXPECT_EQ(3.0f, projection.m_top);
}

TEST_F(PExtraCameraTest, UnprojectionUndoesTheProjection)
{
    const PMatrix4 identity = PMatrix4::identity();
    PVector4 out{9, 9, 9, 9};
    // Screen coordinates and depth run from 0 to 1 and map to -1 to 1, so 0.5 gives 2 * 0.5 - 1 =
    // 0 on each axis.
    Extra::unprojectScreenPoint(0.5f, 0.5f, 0.5f, identity, identity, &out);
    expectVector(PVector4{0, 0, 0, 1}, out);
    const int32_t viewport[4] = {0, 0, 800, 600};
    // The pixel is divided by the viewport's size first: 400 / 800 and 300 / 600 are both 0.5, the
    // middle, while depth 1 maps to 1.
    Extra::unprojectPixel(400, 300, 1, identity, identity, viewport, &out);
    expectVector(PVector4{0, 0, 1, 1}, out);
    // Refilled with a marker value, so that the null viewport can be seen to leave the output
    // untouched.
    out = PVector4{9, 9, 9, 9};
    Extra::unprojectPixel(400, 300, 1, identity, identity, nullptr, &out);
    expectVector(PVector4{9, 9, 9, 9}, out);

    // A point seen through a real camera comes back where it was.
    PCamera camera;
    camera.getProjection().m_nearPlane = 1.0f;
    camera.getProjection().m_farPlane = 100.0f;
    camera.updateProjection();
    PMatrix4 world = PMatrix4::translation(2, 3, 4);
    Extra::makeRotationMatrix(&world, 0.3f, PVector4{0, 1, 0, 0});
    // Set after the rotation, which writes into the same matrix, so the position can't be lost.
    world.m_rows[3] = PVector4{2, 3, 4, 1};
    camera.setWorldMatrix(world);
    camera.updateMatrices();
    const PVector4 point{1, 2, -10, 1};
    const PMatrix4& m = camera.getViewProjectionMatrix();
    // Must start at zero, because the loop below adds the four products of each column into it.
    PVector4 clip{0, 0, 0, 0};
    const float* in = &point.x;
    float* lanes = &clip.x;
    for (int32_t column = 0; column < 4; ++column)
        for (int32_t row = 0; row < 4; ++row)
            lanes[column] += in[row] * (&m.m_rows[row].x)[column];
    // Takes the clip point before the divide, with its w intact; the call further down gets the
    // divided point with w = 1 and must arrive at the same place.
    Extra::unprojectPoint4(clip, camera.getViewMatrix(), camera.getProjectionMatrix(), &out);
    expectVector(point, out, 1e-3f);
    const PVector4 ndc{clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, 1};
    Extra::unprojectPoint(ndc, camera.getViewMatrix(), camera.getProjectionMatrix(), &out);
    expectVector(point, out, 1e-3f);

    PMatrix4 inverse;
    // The view matrix is the inverse of the camera's world matrix, which gives an independent
    // result to compare with.
    Extra::getAffineInverse(&inverse, world);
    expectMatrix(camera.getViewMatrix(), inverse);
}

TEST_F(PExtraCameraTest, CropMatricesClampToTheDeviceSquare)
{
    PMatrix4 crop;
    // The rectangle reaches past the device square on every side; clamped to -1 to 1 it is the
    // whole square, and cropping to that changes nothing.
    Extra::makeCropMatrix(&crop, PVector4{-2, -2, 0, 0}, PVector4{2, 2, 0, 0});
    expectMatrix(PMatrix4::identity(), crop);
    Extra::makeCropMatrix(&crop, PVector4{0, -1, 0, 0}, PVector4{0.5f, 0, 0, 0});
    // The width 0.5 is stretched to 2, a scale of 4; the height 1 needs a scale of 2. With the
    // offsets, x = 0 goes to -1 and x = 0.5 to 4 * 0.5 - 1 = 1, while y = -1 goes to 2 * -1 + 1 =
    // -1 and y = 0 to 1.
    expectVector(PVector4{4, 0, 0, 0}, crop.m_rows[0]);
    expectVector(PVector4{0, 2, 0, 0}, crop.m_rows[1]);
    expectVector(PVector4{-1, 1, 0, 1}, crop.m_rows[3]);
}

} // namespace
