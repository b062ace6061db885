/*
 * Checks the projection matrices of the three camera modes, the sub-pixel jitter of a camera set,
 * and saving, loading and cloning of camera nodes. Settings live in a PCameraProjection. After
 * fields are written directly, updateProjection must rebuild the matrix, and updateMatrices must
 * then derive the view and device matrices from it. setFOV does the first step itself, but just
 * when the angle changes. Points are row vectors, so expected values are read from matrix rows and
 * the view stands to the left of the projection.
 */
#include "scenegraph/nodes/PSSGCamera.h"

#include "scenegraph/nodes/PSSGCameraNode.h"

#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using namespace SceneTest;

// Device depth of a point at distance in front of a camera at the origin
// looking down -z.
float deviceDepth(const PCamera& camera, float distance)
{
    // The caller must have run updateMatrices first. Depth needs just the third and fourth
    // columns, z and w; their quotient is the perspective division, and in an orthographic
    // projection w is simply 1.
    const PMatrix4& m = camera.getDeviceViewProjectionMatrix();
    const PVector4 point{0, 0, -distance, 1};
    const float z = point.x * m.m_rows[0].z + point.y * m.m_rows[1].z + point.z * m.m_rows[2].z + m.m_rows[3].z;
    const float w = point.x * m.m_rows[0].w + point.y * m.m_rows[1].w + point.z * m.m_rows[2].w + m.m_rows[3].w;
    return z / w;
}

// The tolerance is absolute, which suits the small entries compared here.
void expectRow(const PVector4& row, float x, float y, float z, float w)
{
    EXPECT_NEAR(row.x, x, 1e-5f);
    EXPECT_NEAR(row.y, y, 1e-5f);
    EXPECT_NEAR(row.z, z, 1e-5f);
    EXPECT_NEAR(row.w, w, 1e-5f);
}

// Every mode maps the near plane to device depth 1 and the far plane to 0.
TEST(PSSGCameraTest, EveryModeUsesReversedDeviceDepth)
{
    // The meaning of m_parameters depends on the mode: field of view and aspect when symmetric,
    // four side angles when asymmetric, and bottom, left and right when orthographic. m_top
    // matters to the orthographic mode alone.
    struct Case
    {
        const char* m_name;
        bool m_perspective;
        bool m_symmetric;
        float m_top;
        float m_parameters[4];
    };
    const Case cases[] = {
        {"symmetric", true, true, 0, {45, 1, 0, 0}},
        {"asymmetric", true, false, 0, {45, 45, 45, 45}},
        {"orthographic", false, true, 1, {-1, -2, 2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PCamera camera;
        PCameraProjection& projection = camera.getProjection();
        projection.m_isPerspective = c.m_perspective;
        projection.m_isSymmetric = c.m_symmetric;
        projection.m_top = c.m_top;
        for (int32_t i = 0; i < 4; ++i)
            projection.m_parameters[i] = c.m_parameters[i];
        // The order matters: updateMatrices multiplies in whatever projection is there, so running
        // it first would use the old one.
        camera.updateProjection();
        camera.updateMatrices();
        // The distances 0.1 and 10000 are the default near and far planes, which none of the cases
        // change.
        EXPECT_NEAR(deviceDepth(camera, 0.1f), 1.0f, 1e-4f);
        EXPECT_NEAR(deviceDepth(camera, 10000.0f), 0.0f, 1e-4f);
    }

    // The remaining rows of the off-centre and orthographic projections.
    PCamera asymmetric;
    asymmetric.getProjection().m_isSymmetric = false;
    for (float& angle : asymmetric.getProjection().m_parameters)
        angle = 45;
    asymmetric.updateProjection();
    // Each side opens by tan 45 = 1, so the scale is 2 / (1 + 1) = 1 in both directions.
    expectRow(asymmetric.getProjectionMatrix().m_rows[0], 1, 0, 0, 0);
    expectRow(asymmetric.getProjectionMatrix().m_rows[1], 0, 1, 0, 0);

    PCamera orthographic;
    PCameraProjection& ortho = orthographic.getProjection();
    ortho.m_isPerspective = false;
    ortho.m_top = 1;
    ortho.m_parameters[PCameraProjection::c_bottom] = -1;
    ortho.m_parameters[PCameraProjection::c_left] = -2;
    ortho.m_parameters[PCameraProjection::c_right] = 2;
    orthographic.updateProjection();
    // updateProjection also writes a value back: the aspect, width 4 over height 2, goes into the
    // fourth parameter.
    EXPECT_FLOAT_EQ(ortho.m_parameters[PCameraProjection::c_orthoAspect], 2.0f);
    // The x scale is 2 / (right - left) = 2 / 4.
    expectRow(orthographic.getProjectionMatrix().m_rows[0], 0.5f, 0, 0, 0);
}

TEST(PSSGCameraTest, SetFOVRebuildsOnlyOnChange)
{
    PCamera camera;
    PCameraProjection& projection = camera.getProjection();
    // A marker that only a rebuild would overwrite.
    projection.m_projection.m_rows[0].x = 123.0f;
    // 45 is the angle a new camera has, so this is no change and the marker survives.
    camera.setFOV(45.0f);
    EXPECT_EQ(projection.m_projection.m_rows[0].x, 123.0f);

    camera.setFOV(90.0f);
    // Half of 90 degrees has a tangent of 1 and the aspect is 1, so both scales are 1 and the
    // marker is gone.
    EXPECT_NEAR(projection.m_projection.m_rows[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(projection.m_projection.m_rows[1].y, 1.0f, 1e-5f);

    // A NaN always counts as a change, also when it is stored already.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal to everything, itself included, so the second call reports a change
    // too. The camera can still leave that state: 90 is then a change once, and no change when
    // repeated.
    EXPECT_TRUE(projection.setFOV(nan));
    EXPECT_TRUE(projection.setFOV(nan));
    EXPECT_TRUE(projection.setFOV(90.0f));
    EXPECT_FALSE(projection.setFOV(90.0f));
}

TEST(PSSGCameraTest, SubPixelJitter)
{
    // The sequences' first points and the sixteenth in base 3.
    EXPECT_FLOAT_EQ(PCameraSet::halton(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(PCameraSet::halton(3, 2), 0.75f);
    EXPECT_FLOAT_EQ(PCameraSet::halton(1, 3), 1.0f / 3.0f);
    // The digits of the index are mirrored behind the point. 16 is 121 in base 3, giving 1/3 + 2/9
    // + 1/27 = 16/27; likewise 3 is 11 in base 2, giving 1/2 + 1/4 = 0.75.
    EXPECT_FLOAT_EQ(PCameraSet::halton(16, 3), 16.0f / 27.0f);

    auto set = std::make_unique<PCameraSet>();
    set->m_cameraCount = 2;
    // A scale of 3 makes the shift a round number: jy = -3 / 3 = -1.
    set->m_jitterScale = 3.0f;
    set->m_jitterSampleCount = 1;
    PCameraProjection& ortho = set->m_cameras[1].getProjection();
    ortho.m_isPerspective = false;
    ortho.m_top = 1;
    ortho.m_parameters[PCameraProjection::c_bottom] = -1;
    ortho.m_parameters[PCameraProjection::c_left] = -2;
    ortho.m_parameters[PCameraProjection::c_right] = 2;
    for (PCamera& camera : set->m_cameras)
        camera.updateProjection();
    // A copy, since the jitter changes the matrix in place. The perspective shift goes into row 2,
    // which is multiplied by the point's z; the later division by w cancels that, so the shift on
    // screen is the same at all distances.
    const PVector4 before = set->m_cameras[0].getProjectionMatrix().m_rows[2];

    // One sample: every frame uses (0.5, 1/3), so jx = 0 and jy = -scale / 3.
    set->applySubPixelJitter(7, 100, 50);
    const PVector4 after = set->m_cameras[0].getProjectionMatrix().m_rows[2];
    EXPECT_NEAR(after.x, before.x, 1e-6f);
    // The shift is jy / height = -1 / 50.
    EXPECT_NEAR(after.y, before.y - 1.0f / 50.0f, 1e-6f);
    // Orthographic: top and bottom shift by (top - bottom) * jy / (2 height).
    EXPECT_NEAR(ortho.m_top, 0.98f, 1e-6f);
    // (1 - -1) * -1 / (2 * 50) = -0.02 for both edges, so the box slides without changing its
    // height. Here the stored edges move, not just the matrix.
    EXPECT_NEAR(ortho.m_parameters[PCameraProjection::c_bottom], -1.02f, 1e-6f);
    // jx is 0, so the horizontal edges stay where they were.
    EXPECT_NEAR(ortho.m_parameters[PCameraProjection::c_left], -2.0f, 1e-6f);
    // The view matrices follow.
    const PMatrix4 expected =
        multiplyMatrices(set->m_cameras[0].getViewMatrix(), set->m_cameras[0].getProjectionMatrix());
    // Holds without a call to updateMatrices in the test: the jitter refreshes the combined matrix
    // itself.
    expectRow(set->m_cameras[0].getViewProjectionMatrix().m_rows[2], expected.m_rows[2].x, expected.m_rows[2].y,
              expected.m_rows[2].z, expected.m_rows[2].w);

    // No samples, or no pixels: nothing moves (and nothing divides by zero).
    struct Degenerate
    {
        uint32_t m_samples;
        uint32_t m_width;
        uint32_t m_height;
    };
    // One of the three divisors is zero in each entry: the sample count, the width, the height.
    for (const Degenerate& d : {Degenerate{0, 100, 50}, Degenerate{1, 0, 50}, Degenerate{1, 100, 0}})
    {
        set->m_jitterSampleCount = d.m_samples;
        set->applySubPixelJitter(3, d.m_width, d.m_height);
        // Compared with after, not before: the call leaves the earlier shift in place and does not
        // undo it.
        EXPECT_EQ(set->m_cameras[0].getProjectionMatrix().m_rows[2].y, after.y);
    }

    // Counts above 16 wrap at 16: frame 16 uses the first point again.
    set->m_jitterSampleCount = 40;
    set->applySubPixelJitter(16, 100, 50);
    // 16 modulo 16 is 0, the first point, although 40 samples were asked for. The shift is taken
    // from after.y because jitter adds to the matrix as it stands; two calls have now moved it by
    // -2 / 50. A fresh start needs the projection set up again.
    EXPECT_NEAR(set->m_cameras[0].getProjectionMatrix().m_rows[2].y, after.y - 1.0f / 50.0f, 1e-6f);
}

class PSSGCameraNodeTest : public SceneFixture
{
};

TEST_F(PSSGCameraNodeTest, RoundTripsEachModeInBothForms)
{
    PCameraNode* symmetric = make<PCameraNode>("symmetric");
    symmetric->getProjection().m_nearPlane = 0.5f;
    symmetric->getProjection().m_parameters[PCameraProjection::c_aspect] = 1.5f;
    // The angle comes last. As 60 differs from the default 45 it triggers the rebuild, which then
    // picks up the near plane and aspect set above.
    symmetric->setFOV(60.0f);
    PCameraNode* asymmetric = make<PCameraNode>("asymmetric");
    asymmetric->getProjection().m_isSymmetric = false;
    // Four different angles, so two parameters swapped in the file would be noticed.
    for (int32_t i = 0; i < 4; ++i)
        asymmetric->getProjection().m_parameters[i] = 10.0f + float(i);
    asymmetric->updateProjection();
    PCameraNode* orthographic = make<PCameraNode>("orthographic");
    orthographic->getProjection().m_isPerspective = false;
    orthographic->getProjection().m_top = 4.0f;
    orthographic->getProjection().m_farPlane = 300.0f;
    // Gives bottom -3, left 1 and right 5; with top 4 the rebuild fills in the aspect 4 / 7.
    for (int32_t i = 0; i < 3; ++i)
        orthographic->getProjection().m_parameters[i] = -3.0f + float(i) * 4.0f;
    orthographic->updateProjection();

    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        std::unique_ptr<PDatabase> copy = roundTrip(form);
        for (const PCameraNode* source : {symmetric, asymmetric, orthographic})
        {
            SCOPED_TRACE(source->getName());
            PObject* loaded = copy->link(source->getName());
            ASSERT_NE(nullptr, loaded);
            // The type is confirmed before the static_cast below, which would not check it.
            ASSERT_EQ(loaded->getElement(), &PCameraNode::s_element);
            const PCameraProjection& expected = source->getProjection();
            const PCameraProjection& actual = static_cast<PCameraNode*>(loaded)->getProjection();
            EXPECT_EQ(actual.m_isPerspective, expected.m_isPerspective);
            EXPECT_EQ(actual.m_nearPlane, expected.m_nearPlane);
            EXPECT_EQ(actual.m_farPlane, expected.m_farPlane);
            // Just the setting that matters in the mode is compared: symmetry means nothing to an
            // orthographic camera, and the top edge nothing to a perspective one.
            if (expected.m_isPerspective)
                EXPECT_EQ(actual.m_isSymmetric, expected.m_isSymmetric);
            else
                EXPECT_EQ(actual.m_top, expected.m_top);
            // A symmetric perspective camera uses two parameters. The orthographic one counts
            // four, because its computed aspect must come back as well.
            const int32_t used = expected.m_isPerspective && expected.m_isSymmetric ? 2 : 4;
            for (int32_t i = 0; i < used; ++i)
                EXPECT_EQ(actual.m_parameters[i], expected.m_parameters[i]) << i;
            // The matrix gets a small tolerance, while the settings above must return exactly.
            for (int32_t row = 0; row < 4; ++row)
                expectRow(actual.m_projection.m_rows[row], expected.m_projection.m_rows[row].x,
                          expected.m_projection.m_rows[row].y, expected.m_projection.m_rows[row].z,
                          expected.m_projection.m_rows[row].w);
        }
    }
}

TEST_F(PSSGCameraNodeTest, DefaultsAndMissingAttributes)
{
    // A new node: the default projection and bounds of 20 each way.
    PCameraNode* node = make<PCameraNode>("fresh");
    EXPECT_EQ(node->getBoundsMin().x, -20.0f);
    EXPECT_EQ(node->getBoundsMax().z, 20.0f);
    // 22.5 is half the default 45 degrees and 0.017453292 turns degrees into radians; the y scale
    // comes to about 2.414.
    EXPECT_NEAR(node->getProjection().m_projection.m_rows[1].y, 1.0f / std::tan(22.5f * 0.017453292f), 1e-5f);

    // An orthographic file without other attributes keeps the planes' defaults.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    std::unique_ptr<PDatabase> loaded =
        load(xmlFile("<CAMERANODE id=\"cam\" isPerspective=\"0\" >\n" + nodeBody() + "</CAMERANODE>\n"), &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    PCameraNode* camera = static_cast<PCameraNode*>(loaded->link("cam"));
    ASSERT_NE(nullptr, camera);
    EXPECT_FALSE(camera->getProjection().m_isPerspective);
    EXPECT_FLOAT_EQ(camera->getProjection().m_nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(camera->getProjection().m_farPlane, 10000.0f);

    // A node element without its TRANSFORM fails as the node does.
    load(xmlFile("<CAMERANODE id=\"cam\" >\n</CAMERANODE>\n"), &result);
    // The previous load left result at no error, so this value was set by the failed load.
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, result);
}

TEST_F(PSSGCameraNodeTest, CameraFromNodeAndClone)
{
    PCameraNode* node = make<PCameraNode>("camera");
    PMatrix4 world = PMatrix4::identity();
    world.m_rows[3] = PVector4{0, 0, 10, 1};
    node->setLocalMatrix(world);
    // Local, global, inverse: each step reads the matrix made by the one before.
    node->updateGlobalMatrix();
    node->updateInverseGlobalMatrix();
    EXPECT_NEAR(node->getInverseGlobalMatrix().m_rows[3].z, -10.0f, 1e-5f);

    // A camera built from the node sees what the node sees: the origin lies
    // 10 units in front of it.
    PCamera camera(*node);
    EXPECT_EQ(camera.getWorldMatrix().m_rows[3].z, 10.0f);
    const float originDepth = [&]
    {
        // The origin is (0, 0, 0, 1), so multiplying it picks out row 3 and no further sum is
        // needed. The camera is usable straight from its constructor, without updateMatrices.
        const PMatrix4& m = camera.getDeviceViewProjectionMatrix();
        return m.m_rows[3].z / m.m_rows[3].w;
    }();
    PCamera reference;
    reference.updateMatrices();
    // The reference stands at the origin and looks at a point 10 units ahead. Both cameras have
    // the default projection, so equal depth means equal placement.
    EXPECT_NEAR(originDepth, deviceDepth(reference, 10.0f), 1e-5f);

    // Written before setFOV so that the rebuild, due because 30 is not the default, includes the
    // new far plane.
    node->getProjection().m_farPlane = 55.0f;
    node->setFOV(30.0f);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PNode* copy = node->clone(nullptr, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_EQ(copy->getElement(), &PCameraNode::s_element);
    const PCameraProjection& cloned = static_cast<PCameraNode*>(copy)->getProjection();
    EXPECT_EQ(cloned.m_farPlane, 55.0f);
    EXPECT_EQ(cloned.m_parameters[PCameraProjection::c_fov], 30.0f);
    // This entry depends on the near and far planes, so it shows that the clone carries the
    // rebuilt matrix and not a default one.
    EXPECT_EQ(cloned.m_projection.m_rows[2].z, node->getProjection().m_projection.m_rows[2].z);
}

} // namespace
