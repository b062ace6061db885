// Small scene builders and the cameras derived from lights: a new scene
// database and the refusal of a taken name, camera and light nodes placed
// under a node, another database's roots copied under a node, and the near
// and far planes, fields of view and placements of light and shadow
// cameras, with parameters rebuilt only when they change.
#include "scenegraph/extra/PSSGExtraScene.h"

#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGError.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cstring>

using namespace PSSG;

namespace
{
// Checks scene building and light cameras by reading back the nodes, projections and matrices that
// the helpers leave behind. The building tests follow parent and child links and the owning
// database. The camera tests set fields on a light, derive a camera from it and compare planes,
// angles and placement; several reuse one camera for different lights, so state left by an earlier
// call would show up.
class PExtraSceneTest : public RenderDataTest::RenderDataFixture
{
protected:
    static void expectMatrix(const PMatrix4& expected, const PMatrix4& actual)
    {
        // Compares bytes, not values: there is no tolerance, and 0.0 against -0.0 would fail. It
        // suits matrices that are copied or built the same way, not ones reached by different
        // arithmetic.
        EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(PMatrix4)));
    }
};

TEST_F(PExtraSceneTest, ASceneDatabaseHoldsARootAndACamera)
{
    uint32_t id = 0;
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::createSceneDatabase(&id, "scene.pssg", "scenes"));
    // The id written by the call is the only handle to the new database; the resolver turns it
    // back into a pointer.
    PDatabase* database = PLinkResolver::findDatabase(id);
    ASSERT_NE(nullptr, database);
    EXPECT_TRUE(database->isLoaded());
    PRootNode* root = Extra::getFirstRootNode(database);
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("root", root->getName());
    ASSERT_NE(nullptr, root->getFirstChild());
    EXPECT_STREQ("camera", root->getFirstChild()->getName());
    EXPECT_TRUE(root->getFirstChild()->isTypeOf(&PCameraNode::s_element));

    // A name in use: 18, the id of the holder, and nothing made.
    const uint32_t objects = database->getNamedObjectCount();
    // Starts at 0, so the match with the first id below shows that the refused call still wrote
    // its output.
    uint32_t again = 0;
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, Extra::createSceneDatabase(&again, "scene.pssg", "scenes"));
    EXPECT_EQ(id, again);
    EXPECT_EQ(objects, database->getNamedObjectCount());
    // The fixture's own database got no root from either call, and a database without one yields
    // null.
    EXPECT_EQ(nullptr, Extra::getFirstRootNode(m_database));
}

TEST_F(PExtraSceneTest, CamerasAndLightsArePlacedUnderTheirParent)
{
    PNode* parent = make<PNode>("parent");
    PCameraNode* camera = Extra::addSimpleCamera(parent, 1, 2, 3);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(parent, camera->getParent());
    // Only the first 12 characters, the length of the base name, are compared, since the rest may
    // vary to keep names unique.
    EXPECT_EQ(0, std::strncmp("simpleCamera", camera->getName(), 12));
    expectMatrix(PMatrix4::translation(1, 2, 3), camera->getLocalMatrix());
    EXPECT_NE(camera, Extra::addSimpleCamera(parent, 0, 0, 0)) << "names are made unique";

    PCameraNode* screen = Extra::addSimpleFullScreenCamera(parent);
    ASSERT_NE(nullptr, screen);
    const PCameraProjection& projection = screen->getProjection();
    EXPECT_FALSE(projection.m_isPerspective);
    EXPECT_EQ(1.0f, projection.m_top);
    EXPECT_EQ(-1.0f, projection.m_parameters[PCameraProjection::c_bottom]);
    EXPECT_EQ(-1.0f, projection.m_parameters[PCameraProjection::c_left]);
    EXPECT_EQ(1.0f, projection.m_parameters[PCameraProjection::c_right]);
    EXPECT_EQ(-1.0f, projection.m_nearPlane);
    EXPECT_EQ(1.0f, projection.m_farPlane);
    // The box is 2 wide, from -1 to 1, so the horizontal scale is 2 / 2 = 1.
    EXPECT_EQ(1.0f, projection.m_projection.m_rows[0].x) << "the projection was built";
    EXPECT_EQ(1.0f, projection.m_projection.m_rows[2].z);

    PLightNode* light = Extra::addSimpleLight(parent, 4, 5, 6, 0.1f, 0.2f, 0.3f);
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(parent, light->getParent());
    expectMatrix(PMatrix4::translation(4, 5, 6), light->getLocalMatrix());
    EXPECT_EQ(0.1f, light->m_color[0]);
    EXPECT_EQ(0.3f, light->m_color[2]);
    // The call takes three colour values, which fill components 0 to 2.
    EXPECT_EQ(0.5f, light->m_color[3]) << "the fourth component keeps its default";

    // Without a parent there is nowhere to place a node, and both helpers return null.
    EXPECT_EQ(nullptr, Extra::addSimpleCamera(nullptr, 0, 0, 0));
    EXPECT_EQ(nullptr, Extra::addSimpleLight(nullptr, 0, 0, 0, 1, 1, 1));
}

TEST_F(PExtraSceneTest, AnotherDatabasesRootsAreCopiedUnderANode)
{
    PDatabase* other = makeDatabase("props.pssg");
    PRootNode* first = make<PRootNode>("firstRoot", other);
    PRootNode* second = make<PRootNode>("secondRoot", other);
    // The order of registration matters: the copies are made in this order and end up reversed
    // under the holder.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PRootNode::addRootNode(first));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PRootNode::addRootNode(second));
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->addChild(make<PNode>("prop", other)));

    PNode* holder = make<PNode>("holder");
    // The holder lives in this same database, so its roots cannot be copied under it. The refusal
    // comes before any copy is made, as the empty holder shows.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::instanceDatabaseRoots(holder, m_database->getID()));
    EXPECT_EQ(nullptr, holder->getFirstChild());
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, Extra::instanceDatabaseRoots(holder, 0xFFFFFFu));

    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::instanceDatabaseRoots(holder, other->getID())) << PError::getLastError();
    // Each copy goes in front: the second root's copy comes first.
    PNode* copy = holder->getFirstChild();
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(nullptr, copy->getNextSibling());
    EXPECT_EQ(nullptr, copy->getNextSibling()->getNextSibling());
    // The copies belong to the holder's database, not to the one they came from. Their names are
    // compared by prefix, as a copy may be renamed.
    EXPECT_EQ(m_database, copy->getDatabase());
    EXPECT_EQ(0, std::strncmp("secondRoot", copy->getName(), 10));
    PNode* firstCopy = copy->getNextSibling();
    EXPECT_EQ(0, std::strncmp("firstRoot", firstCopy->getName(), 9));
    ASSERT_NE(nullptr, firstCopy->getFirstChild()) << "the subtree comes along";
    EXPECT_EQ(0, std::strncmp("prop", firstCopy->getFirstChild()->getName(), 4));
    EXPECT_EQ(first, Extra::getFirstRootNode(other)) << "the originals stay";
}

TEST_F(PExtraSceneTest, ALightCameraTakesItsPlanesFromTheRange)
{
    PLightNode* spot = make<PLightNode>("spot");
    spot->m_type = PLightNode::c_spot;
    spot->m_outerConeAngle = 30.0f;
    spot->setGlobalMatrix(PMatrix4::translation(1, 2, 3));
    struct Case
    {
        float m_range;
        float m_near;
    };
    // The three cases fit a near plane of a hundredth of the range, held between 1 and 6: 50 gives
    // 0.5 and rises to 1, 300 gives 3, and 1000 gives 10 and drops to 6.
    for (const Case c : {Case{50.0f, 1.0f}, Case{300.0f, 3.0f}, Case{1000.0f, 6.0f}})
    {
        spot->m_attenuation = c.m_range;
        // A new camera for each case, so that no plane is carried over from the previous range.
        PCamera camera;
        Extra::setCameraFromLight(camera, *spot);
        const PCameraProjection& projection = camera.getProjection();
        EXPECT_TRUE(projection.m_isPerspective);
        EXPECT_EQ(c.m_near, projection.m_nearPlane) << c.m_range;
        EXPECT_EQ(c.m_range, projection.m_farPlane);
        // The outer cone angle goes into the field of view unchanged, without doubling.
        EXPECT_EQ(30.0f, projection.m_parameters[PCameraProjection::c_fov]);
        EXPECT_EQ(1.0f, projection.m_parameters[PCameraProjection::c_aspect]);
        expectMatrix(PMatrix4::translation(1, 2, 3), camera.getWorldMatrix());
        // The view matrix undoes the light's placement: z = 3 in the world becomes -3.
        EXPECT_EQ(-3.0f, camera.getViewMatrix().m_rows[3].z);

        // Once more with the same light: nothing is rebuilt (a projection
        // spoilt by hand stays spoilt).
        camera.getProjection().m_projection.m_rows[0].x = 123.0f;
        Extra::setCameraFromLight(camera, *spot);
        EXPECT_EQ(123.0f, camera.getProjection().m_projection.m_rows[0].x);
    }

    // Any other light type looks orthographically over its box.
    PLightNode* sun = make<PLightNode>("sun");
    sun->m_type = PLightNode::c_directional;
    sun->m_attenuation = 700.0f;
    PCamera camera;
    Extra::setCameraFromLight(camera, *sun);
    const PCameraProjection& projection = camera.getProjection();
    EXPECT_FALSE(projection.m_isPerspective);
    EXPECT_EQ(500.0f, projection.m_top);
    EXPECT_EQ(-500.0f, projection.m_parameters[PCameraProjection::c_left]);
    // The spot cases do not carry over here: a hundredth of 700, capped, would be 6, yet the near
    // plane is 1.
    EXPECT_EQ(1.0f, projection.m_nearPlane);
    EXPECT_EQ(700.0f, projection.m_farPlane);
    // A spot after it switches the camera back with a fresh square view.
    spot->m_attenuation = 300.0f;
    Extra::setCameraFromLight(camera, *spot);
    EXPECT_TRUE(projection.m_isPerspective);
    EXPECT_EQ(3.0f, projection.m_nearPlane);
}

TEST_F(PExtraSceneTest, AShadowCameraTakesTheShadowPlanesOrTheRange)
{
    PLightNode* light = make<PLightNode>("light");
    light->m_attenuation = 200.0f;
    light->setGlobalMatrix(PMatrix4::translation(0, 5, 0));
    PCamera camera;
    Extra::setShadowCameraFromLight(camera, *light);
    EXPECT_FALSE(camera.getProjection().m_isPerspective) << "no shadow projection";
    // With no shadow planes set, the far plane is the range and the near plane a thousandth of it:
    // 200 / 1000 = 0.2. The tolerant comparison allows for rounding.
    EXPECT_FLOAT_EQ(0.2f, camera.getProjection().m_nearPlane);
    EXPECT_EQ(200.0f, camera.getProjection().m_farPlane);
    expectMatrix(PMatrix4::translation(0, 5, 0), camera.getWorldMatrix());

    light->m_shadowType = PLightNode::c_shadowPerspective;
    light->m_outerConeAngle = 60.0f;
    // A shadow far plane of its own replaces the range of 200, and the near plane follows it: 50 /
    // 1000 = 0.05.
    light->m_shadowFarPlane = 50.0f;
    // With this flag the custom matrix places the camera, and the light's global matrix, still at
    // (0, 5, 0), is ignored.
    light->m_hasCustomShadowMatrix = true;
    light->m_customShadowMatrix = PMatrix4::translation(7, 8, 9);
    Extra::setShadowCameraFromLight(camera, *light);
    EXPECT_TRUE(camera.getProjection().m_isPerspective);
    EXPECT_EQ(60.0f, camera.getProjection().m_parameters[PCameraProjection::c_fov]);
    EXPECT_FLOAT_EQ(0.05f, camera.getProjection().m_nearPlane);
    EXPECT_EQ(50.0f, camera.getProjection().m_farPlane);
    expectMatrix(PMatrix4::translation(7, 8, 9), camera.getWorldMatrix());

    light->m_shadowType = PLightNode::c_shadowOrthogonal;
    // A near plane set explicitly wins over the derived 0.05. The same camera also has to return
    // from perspective to an orthographic view, taking its top from the light.
    light->m_shadowNearPlane = 2.0f;
    light->m_top = 10.0f;
    Extra::setShadowCameraFromLight(camera, *light);
    EXPECT_FALSE(camera.getProjection().m_isPerspective);
    EXPECT_EQ(10.0f, camera.getProjection().m_top);
    EXPECT_EQ(2.0f, camera.getProjection().m_nearPlane);
}

} // namespace
