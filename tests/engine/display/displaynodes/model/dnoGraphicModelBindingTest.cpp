// dnoGraphicModelBindingTest.cpp
// Binding graphic models from mesh databases, one step per call: the clone
// of the base mesh root (a compile root for skinned meshes), the render list,
// merged skin nodes rebound to the model's skeleton, cloth handed to the
// entity's soft-body component, deformation poses and skin textures,
// attached parts on their bones, the flags of a bound model, the streaming
// item and the render tasks' hold on the model; and unbinding, which leaves
// nothing behind.
#include "engine/display/displaynodes/model/dnoGraphicModel.h"

#include "apps/sampledata/ombralSampleLevel.h"
#include "common/utility/uan/uanFaceSkinNode.h"
#include "common/utility/urm/urmBindTasks.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danAnimTreesPool.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/physic/phActorComponentSoftBody.h"
#include "engine/world/worldactor/wacEntity.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "tests/engine/display/displayanim/danTestAnimLibrary.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Each test builds mesh databases, places an unbound model that refers to them by file name, binds
// it and reads the result back through the cloned root, the render list and the node masks. The
// clones live in the level's database while the meshes stay untouched as their source, so object
// counts taken there before binding and after unbinding reveal leftovers. bindResources runs the
// whole binding in one call, bindResourcesStep advances it by one state. Later tests reach the
// same binding through the streaming item, the animation tree pool, the gameplay interface and a
// render device. A test unbinds what it has bound before it ends.
class dnoGraphicModelBindingTest : public dnoTest::ModelFixture
{
protected:
    // The objects of the level's database.
    uint32_t objectCount() const
    {
        // Only the level's database is walked, so the meshes do not count. Take the reference
        // value after adding the test's own nodes and components, or they would look like
        // leftovers of the binding.
        uint32_t count = 0;
        PSSG::forEachListed<PSSG::PObject>(m_database, &PSSG::PObject::s_element, [&](PSSG::PObject*) { ++count; });
        return count;
    }

    // A skeleton Bip01 > Spine > Hand with a skin node "body" on the first
    // two joints.
    PSSG::PDatabase* heroMesh()
    {
        // "Hand" belongs to no skin of this mesh. Merged skins and attached parts still find it,
        // because they look in the skeleton and not in the skin's joint list.
        PSSG::PDatabase* hero = meshDatabase("hero.pgz");
        skeleton(hero, {"Bip01", "Spine", "Hand"});
        skinNode(hero, rootOf(hero), "body", {"Bip01", "Spine"});
        return hero;
    }

    // A merge mesh of its own copy of the skeleton: a cloth node driving a
    // coloured skin node, a body part, and a hat on a joint the base mesh
    // does not have.
    PSSG::PDatabase* capeMesh()
    {
        PSSG::PDatabase* cape = meshDatabase("cape.pgz");
        // The joints repeat the hero's names: a merged skin is moved onto the model's skeleton by
        // joint name, and these copies do not come along.
        skeleton(cape, {"Bip01", "Spine", "Hand"});
        PSSG::PSkinNode* cloth = skinNode(cape, rootOf(cape), "cape_cloth-node", {"Bip01", "Spine"});
        PSSG::PSkinNode* drawn = skinNode(cape, rootOf(cape), "cape_skin", {"Spine", "Hand"}, true);
        // This link is what ties the cloth node to the skin it drives. EXPECT is used because an
        // ASSERT macro cannot stand in a function that returns a value.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, cloth->addUserData(drawn));
        skinNode(cape, rootOf(cape), "body_material-legs", {"Bip01"});
        skinNode(cape, rootOf(cape), "hat", {"Missing"});
        return cape;
    }

    // An entity whose root node is model, with a soft-body component.
    phActorComponentSoftBody* giveSoftBody(dnoGraphicModel* model)
    {
        // Call this before binding: cloth is handed to the component while the model binds, and a
        // model bound without one merges the same cloth as a plain skin.
        auto* entity = add<wacEntity>(&wacEntity::s_element, "modelEntity");
        auto* softBody = add<phActorComponentSoftBody>(&phActorComponentSoftBody::s_element, "softBody");
        EXPECT_TRUE(entity->setRootNode(model));
        EXPECT_TRUE(entity->addComponent(softBody));
        return softBody;
    }

    // The node of the model's root named name (without its copy's suffix).
    static PSSG::PNode* below(dnoGraphicModel* model, const char* name)
    {
        // Gives null for a name that is not below the root, which is how tests show that a part
        // was not merged. The model must be bound, since an unbound one has no root.
        return dnoGraphicModel::s_findNodeByNodeName(model->getRoot(), name);
    }
};

TEST_F(dnoGraphicModelBindingTest, AStaticMeshBindsStepByStepIntoItsLevelsOfDetailAndUnbindsWithoutATrace)
{
    // The names sort the meshes: lod0 to lod2 become three levels, shd a shadow mesh. The last
    // value makes each box reach from -1 to 1, the extent of 2 from which the thresholds below are
    // worked out.
    staticMesh("barrel.pgz", {{"barrel_lod0-node", 12, 1.0f},
                              {"barrel_lod1-node", 6, 1.0f},
                              {"barrel_lod2-node", 2, 1.0f},
                              {"barrel_shd-node", 2, 1.0f}});
    dnoGraphicModel* model = placeModel("barrel.pgz");
    ASSERT_NE(nullptr, model);
    // Both counts are taken after placing the model, so the model itself is in them and only
    // objects made by the binding can change them.
    const uint32_t before = objectCount();
    const uint32_t transientBefore = transientCount();

    // Each call moves the model on by exactly one state, and it counts as instantiated only in the
    // last one, never halfway through.
    for (int32_t state = 1; state <= dnoGraphicModel::c_stateBound; ++state)
    {
        ASSERT_TRUE(model->bindResourcesStep(true)) << state;
        EXPECT_EQ(state, model->getBindingState());
        EXPECT_EQ(state == dnoGraphicModel::c_stateBound, model->isInstantiated()) << state;
    }
    PSSG::PNode* root = model->getRoot();
    ASSERT_NE(nullptr, root);
    EXPECT_FALSE(root->isTypeOf(&PSSG::PCompileNode::s_element)) << "no skin joint anywhere: the plain clone";
    EXPECT_STREQ("barrel-root", root->getName());
    EXPECT_TRUE(root->isTransient());
    EXPECT_EQ(model, root->getParent());
    // The two names differ by one level: "LEGACY_ROOT" gives the cloned mesh root, "ROOT" the
    // model node above it.
    EXPECT_EQ(root, model->findNode("LEGACY_ROOT"));
    EXPECT_EQ(model, model->findNode("ROOT"));

    // The render list: the level-of-detail node at the head, then the walk's
    // nodes in reverse order.
    EXPECT_EQ((std::vector<std::string>{"dnoGraphicModeLOD", "barrel_shd-node", "barrel_lod2-node", "barrel_lod1-node",
                                        "barrel_lod0-node"}),
              renderList(*model));
    PSSG::PLODRenderNode* lod = model->getLODNode();
    ASSERT_NE(nullptr, lod);
    EXPECT_TRUE(lod->isTransient());
    EXPECT_EQ(3u, model->getLODCount());
    EXPECT_EQ(root, lod->getParent());
    EXPECT_EQ(lod, below(model, "barrel_lod1-node")->getParent()) << "the root's other children moved under it";
    // Largest extent 2: the last level at 2 x 54 / tan(pi / 8), each finer one
    // at a third of the next.
    const float last = 2.0f * 54.0f / std::tan(3.14159265f / 8.0f);
    // In numbers: 108 / 0.4142 is about 260.7 for the last level, then about 86.9 and 29.0 for the
    // finer ones.
    EXPECT_NEAR(last, model->getEffectiveLodThreshold(2), 0.01f);
    EXPECT_NEAR(last / 3.0f, model->getEffectiveLodThreshold(1), 0.01f);
    EXPECT_NEAR(last / 9.0f, model->getEffectiveLodThreshold(0), 0.01f);
    // Index 3 is one past the last level; asking for it gives 0 and is no error.
    EXPECT_EQ(0.0f, model->getEffectiveLodThreshold(3));
    EXPECT_EQ(dnoGraphicModel::SOURCE_COMPUTED, model->getThresholdSource());
    // The render node stores the square of the distance: 260.7 becomes about 67983. Code that
    // writes thresholds into the node directly has to square them too.
    EXPECT_NEAR(last * last, lod->getLevel(2).m_threshold, 1.0f);
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_TRUE(model->hasOwnShadowMesh(level)) << "the shadow mesh of every level";
    PSSG::PNode* shadow = below(model, "barrel_shd-node");
    EXPECT_NE(0u, shadow->getNodeMask() & dnoGraphicModel::c_flagShadowOnly);

    // The game keeps the unbound flag (the editor's drawing reads it); the
    // box is the meshes'.
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagUnbound);
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagJointBounds);
    EXPECT_FLOAT_EQ(1.0f, model->getBoundsMax().x);
    EXPECT_GE(model->getStreamingRequestCount(), 1u);

    model->unbindResources(false, false);
    EXPECT_EQ(dnoGraphicModel::c_stateUnbound, model->getBindingState());
    EXPECT_EQ(nullptr, model->getRoot());
    EXPECT_EQ(nullptr, model->getLODNode());
    EXPECT_EQ(0u, model->getRenderListCount());
    EXPECT_FALSE(model->isInstantiated());
    EXPECT_EQ(before, objectCount()) << "no object of the binding stays";
    // The root and the level-of-detail node are transient, so a clone left behind would show in
    // this count as well.
    EXPECT_EQ(transientBefore, transientCount());

    // As often as streaming asks.
    ASSERT_TRUE(model->bindResources(false));
    EXPECT_EQ(3u, model->getLODCount());
    model->unbindResources(false, false);
    EXPECT_EQ(before, objectCount());
}

TEST_F(dnoGraphicModelBindingTest, ASkinnedModelMergesItsPartsOntoOneSkeletonAndHandsItsClothOver)
{
    heroMesh();
    capeMesh();
    const CommonCore::tvVector<CommonCore::tvFileName> merge = files({"", "cape.pgz"});
    dnoGraphicModel* model = placeModel("hero.pgz", &merge);
    ASSERT_NE(nullptr, model);
    phActorComponentSoftBody* softBody = giveSoftBody(model);
    PSSG::PNode* sword = add<PSSG::PNode>(&PSSG::PNode::s_element, "sword", sceneRoot());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(sword, "Hand"));
    EXPECT_EQ(model, sword->getParent()) << "carried by the unbound model";
    // Counted once the entity, its component and the sword exist; they belong to the test and must
    // outlive the unbinding.
    const uint32_t before = objectCount();

    ASSERT_TRUE(model->bindResources(true));
    PSSG::PNode* root = model->getRoot();
    ASSERT_NE(nullptr, root);
    ASSERT_TRUE(root->isTypeOf(&PSSG::PCompileNode::s_element)) << "a skin joint makes the root a compile node";
    EXPECT_STREQ("hero-root", root->getName());
    EXPECT_EQ(nullptr, model->getLODNode()) << "a skinned model has no level of detail";
    EXPECT_FALSE(model->isLODSystem());

    // Merged: the cloth node and the skin it drives; never the body part;
    // the hat lost its joint and went.
    PSSG::PNode* cloth = below(model, "cape_cloth-node");
    PSSG::PNode* cape = below(model, "cape_skin");
    ASSERT_NE(nullptr, cloth);
    ASSERT_NE(nullptr, cape);
    EXPECT_EQ(nullptr, below(model, "body_material-legs"));
    EXPECT_EQ(nullptr, below(model, "hat"));
    // The bits of 0x80EABFC are cleared before the comparison, so this holds only while the cloth
    // flag lies wholly outside them and is set on the node.
    EXPECT_EQ(dnoGraphicModel::c_flagCloth, cloth->getNodeMask() & ~0x80EABFCu & dnoGraphicModel::c_flagCloth);
    auto* capeSkin = static_cast<PSSG::PSkinNode*>(cape);
    // The joints must belong to the level's database. One still pointing into the cape's own
    // skeleton would not move with this model's bones.
    for (uint32_t i = 0; i < capeSkin->getJointCount(); ++i)
        EXPECT_EQ(model->getDatabase(), capeSkin->getJoint(i)->getDatabase()) << "rebound onto the model's joints";
    // The skin was built on Spine and Hand, so index 1 is Hand: the rebinding swaps the joints but
    // keeps their order, on which the skin's vertex indices depend.
    EXPECT_EQ(below(model, "Hand"), capeSkin->getJoint(1));

    // The cloth part: a dynamic copy of its skin, registered with the
    // component together with the cloth node.
    ASSERT_EQ(1u, softBody->getClothCount());
    EXPECT_EQ(cloth, softBody->getCloth(0));
    EXPECT_EQ(1u, softBody->getDynamicNodeCount(0));
    // The model keeps its own registration of what it gave to the component, next to the
    // component's list checked above.
    ASSERT_EQ(1u, model->getSoftBodyRegistrations().size());
    PSSG::PRenderNode* dynamic = model->getSoftBodyRegistrations()[0]->m_dynamicNodes[0];
    // The copy carries the skin's name only as its nickname. In the render list it appears as
    // "PRenderNodeDynamic", which is the name looked for below.
    EXPECT_STREQ("cape_skin", dynamic->getNickname());
    EXPECT_EQ(root, dynamic->getParent());
    const std::vector<std::string> list = renderList(*model);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ("PRenderNodeDynamic", list.front()) << "the dynamic node joins at the head";
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagAnimated) << "skinned";

    // The attached part hangs on its bone while bound.
    EXPECT_EQ(below(model, "Hand"), sword->getParent());
    EXPECT_TRUE(model->getAttachments().get(0)->isAttached());

    // The sword must leave its bone before the cloned skeleton goes, as the bone it hangs on does
    // not outlast the binding.
    model->unbindResources(false, false);
    EXPECT_EQ(model, sword->getParent()) << "back under the model";
    EXPECT_FALSE(model->getAttachments().get(0)->isAttached());
    EXPECT_EQ(0u, softBody->getClothCount()) << "the cloth left the component";
    EXPECT_EQ(before, objectCount()) << "no object of the binding stays";
}

TEST_F(dnoGraphicModelBindingTest, WithoutASoftBodyAClothNodeMergesAsAPlainSkin)
{
    heroMesh();
    capeMesh();
    const CommonCore::tvVector<CommonCore::tvFileName> merge = files({"cape.pgz"});
    dnoGraphicModel* model = placeModel("hero.pgz", &merge);
    ASSERT_TRUE(model->bindResources(false));
    PSSG::PNode* cloth = below(model, "cape_cloth-node");
    ASSERT_NE(nullptr, cloth);
    // The cloth flag does not depend on a component. What hangs on the component is the
    // registration and the dynamic copy, both absent here.
    EXPECT_NE(0u, cloth->getNodeMask() & dnoGraphicModel::c_flagCloth);
    EXPECT_NE(nullptr, below(model, "cape_skin"));
    EXPECT_TRUE(model->getSoftBodyRegistrations().empty());
    // The whole list is searched, not just its head, so a dynamic node would be found wherever it
    // had been inserted.
    for (const std::string& name : renderList(*model))
        EXPECT_NE("PRenderNodeDynamic", name);
    model->unbindResources(false, false);
}

TEST_F(dnoGraphicModelBindingTest, DeformationMeshesReshapeTheSkeletonInOrderAndTheFirstGivesItsSkin)
{
    PSSG::PDatabase* hero = heroMesh();
    // The hero's skin wears the default skin texture.
    PSSG::PTexture* defaultSkin = create<PSSG::PTexture>(hero, &PSSG::PTexture::s_element, "default_skin_diff.pgz");
    PSSG::PShaderInstance* heroShader =
        static_cast<PSSG::PSkinNode*>(hero->link("body"))->getFirstRenderInstance()->getShader();
    // Slot 1 is also the slot in which the deformation materials below carry their own texture.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              heroShader->setTexture(1, defaultSkin, PSSG::PSHADERPARAM_TEXTURE, heroShader, nullptr));
    struct Shape
    {
        const char* m_file;
        float m_spineHeight;
    };
    // The two heights identify the meshes in the results: 9 can only come from "tall.pgz" and 5
    // only from "fat.pgz".
    for (const Shape& shape : {Shape{"fat.pgz", 5.0f}, Shape{"tall.pgz", 9.0f}})
    {
        PSSG::PDatabase* mesh = meshDatabase(shape.m_file);
        std::vector<PSSG::PJointNode*> joints = skeleton(mesh, {"Bip01", "Spine"});
        joints[1]->setLocalMatrix(PSSG::PMatrix4::translation(0, shape.m_spineHeight, 0));
        // A skin material with its own diffuse texture and tint, on the
        // hero's shader group (the meshes share their shaders).
        PSSG::PSkinNode* skin = skinNode(mesh, rootOf(mesh), "skinPart", {"Bip01", "Spine"});
        const std::string shaderName = std::string(shape.m_file) + "Skin";
        // The shader instance lives in the deformation mesh but uses the hero's group, so its
        // parameter slots match those of the shader it is to replace.
        PSSG::PShaderInstance* shader = PSSG::PShaderInstance::create(groupOf(hero), mesh, shaderName.c_str(), nullptr);
        ASSERT_NE(nullptr, shader);
        (void)static_cast<PSSG::PRenderStreamInstance*>(skin->getFirstRenderInstance())->setShader(shader, false);
        auto* material = create<PSSG::PMaterial>(mesh, &PSSG::PMaterial::s_element, "skinMaterial");
        attribute(material, "isSkin", 1);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, shader->setMaterial(material, nullptr));
        PSSG::PTexture* texture = create<PSSG::PTexture>(mesh, &PSSG::PTexture::s_element, "ownSkin");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  shader->setTexture(1, texture, PSSG::PSHADERPARAM_TEXTURE, shader, nullptr));
        // The height doubles as the red tint: 5 for the first mesh and 9 for the second, so the
        // shader worn after binding tells whose skin was taken.
        const float tint[4] = {shape.m_spineHeight, 0, 0, 1};
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  shader->setVector4(0, tint, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4));
    }
    const CommonCore::tvVector<CommonCore::tvFileName> deformation = files({"fat.pgz", "tall.pgz"});
    // Passed as deformation meshes with no merge meshes, so the files only reshape the skeleton
    // and supply a skin; "skinPart" is not meant to join the model.
    dnoGraphicModel* model = placeModel("hero.pgz", nullptr, &deformation);
    const uint32_t before = objectCount();
    ASSERT_TRUE(model->bindResources(false));
    // The translation is the fourth row of the matrix. Both meshes set Spine, 5 first and then 9,
    // and the last one written stays.
    EXPECT_FLOAT_EQ(9.0f, below(model, "Spine")->getLocalMatrix().m_rows[3].y) << "the later mesh wins";

    PSSG::PShaderInstance* worn =
        static_cast<PSSG::PSkinNode*>(below(model, "body"))->getFirstRenderInstance()->getShader();
    ASSERT_NE(nullptr, worn);
    EXPECT_EQ(model->getDatabase(), worn->getDatabase()) << "a copy of the model's own";
    EXPECT_TRUE(worn->isTransient());
    ASSERT_NE(nullptr, worn->getValue(0));
    // Pose and skin follow opposite rules for the same list: the pose is the last mesh's, 9, while
    // the skin is the first mesh's, 5.
    EXPECT_FLOAT_EQ(5.0f, worn->getValue(0)->m_payload.m_floats[0]) << "the first deformation mesh's skin";
    // The new shader goes onto the clone's render instance only. Putting it on the mesh would
    // change every other model placed from "hero.pgz".
    EXPECT_EQ(heroShader, static_cast<PSSG::PSkinNode*>(hero->link("body"))->getFirstRenderInstance()->getShader())
        << "the mesh keeps its own";
    model->unbindResources(false, false);
    EXPECT_EQ(before, objectCount());
}

TEST_F(dnoGraphicModelBindingTest, AMissingBaseMeshFailsTheFirstStepAndLeavesTheModelUnbound)
{
    dnoGraphicModel* model = placeModel("nowhere.pgz");
    // A failed first step leaves the state at unbound and not at 1, so a later attempt begins from
    // the start.
    EXPECT_FALSE(model->bindResourcesStep(true));
    EXPECT_EQ(dnoGraphicModel::c_stateUnbound, model->getBindingState());
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagUnbound);
    EXPECT_FALSE(model->bindResources(true));

    // A mesh the resource manager knows but has not loaded: the game fails,
    // the editor shows its question mark instead.
    urmDatabaseProxy* known = urmResourceManager::s_utilityResourceManager.getOrCreateProxy("ghost.pgz");
    ASSERT_NE(nullptr, known);
    m_proxies.push_back(known);
    // Written before both attempts, so the failure in the game is not due to the placeholder being
    // absent.
    writeResource("engine_default_interrogation_mark.pgz");
    dnoGraphicModel* ghost = placeModel("ghost.pgz");
    EXPECT_FALSE(ghost->bindResources(false)) << "in the game";
    // The application type is all that changes between the two attempts. The same model binds now,
    // so its earlier failure left nothing in the way.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    ASSERT_TRUE(ghost->bindResources(false)) << "in the editor";
    ASSERT_NE(nullptr, ghost->getRoot());
    // The placeholder's root is named after the file the model asked for, not after the question
    // mark's.
    EXPECT_STREQ("ghost-root", ghost->getRoot()->getName());
    EXPECT_EQ(0u, ghost->getNodeMask() & dnoGraphicModel::c_flagUnbound) << "the editor draws it";
    ghost->unbindResources(false, false);
    urmResourceManager::s_utilityResourceManager.unloadSynchronousLoadingContext();
}

TEST_F(dnoGraphicModelBindingTest, BoundModelsTakeTheirFlagsFromTheirBoxAndHandThemToTheirNodes)
{
    struct Case
    {
        float m_length;
        bool m_large;
    };
    // The limit is exclusive: a box of exactly 600 is not large, 600.1 is.
    for (const Case& c : {Case{600.0f, false}, Case{600.1f, true}})
    {
        const std::string file = "rod" + std::to_string(int(c.m_large)) + ".pgz";
        PSSG::PDatabase* mesh = staticMesh(file.c_str(), {{"rod", 2, 1.0f}});
        // The box runs from 0 to the length along x alone, so its largest extent is the length
        // itself. It is set on the mesh before binding because the model takes its box from there.
        static_cast<PSSG::PNode*>(mesh->link("rod"))
            ->setBounds(PSSG::PVector4{0, 0, 0, 0}, PSSG::PVector4{c.m_length, 0, 0, 0});
        dnoGraphicModel* model = placeModel(file.c_str());
        // Set before binding, which hands the model's flags down to its nodes. The bit 0x4 is
        // there to be held back and must not show up on the rod.
        model->setNodeMask(model->getNodeMask() | 0x80u | 0x4u);
        ASSERT_TRUE(model->bindResources(false)) << c.m_length;
        EXPECT_EQ(c.m_large, (model->getNodeMask() & dnoGraphicModel::c_flagLarge) != 0) << c.m_length;
        PSSG::PNode* rod = below(model, "rod");
        // Masking both sides alike catches a flag that did not arrive as well as one the model
        // does not have.
        EXPECT_EQ(model->getNodeMask() & dnoGraphicModel::c_renderFlagsGame,
                  rod->getNodeMask() & dnoGraphicModel::c_renderFlagsGame)
            << "the game's mask of the model's flags";
        EXPECT_EQ(0u, rod->getNodeMask() & 0x4u) << "outside the game's mask";
        model->unbindResources(false, false);
    }
}

TEST_F(dnoGraphicModelBindingTest, AModelExportedWithTheOtherAxesIsTurnedAboutItsUpAxis)
{
    PSSG::PDatabase* mesh = staticMesh("turned.pgz", {{"part", 2, 1.0f}});
    // A pure translation has the identity as its rotation, so the first rows read below show the
    // turn and nothing else.
    rootOf(mesh)->setLocalMatrix(PSSG::PMatrix4::translation(3, 4, 5));
    dnoGraphicModel* model = placeModel("turned.pgz");
    // Chosen before binding, since the turn is worked into the cloned root's matrix.
    model->setFix3DSMaxOrientation(true);
    ASSERT_TRUE(model->bindResources(false));
    const PSSG::PMatrix4& local = model->getRoot()->getLocalMatrix();
    EXPECT_NEAR(0.0f, local.m_rows[0].x, 1e-6f);
    EXPECT_NEAR(1.0f, local.m_rows[0].y, 1e-6f) << "x turns into y";
    EXPECT_NEAR(-1.0f, local.m_rows[1].x, 1e-6f);
    // The order of the product matters. With row vectors, R x local leaves the fourth row at (3,
    // 4, 5); local x R would swing the position round to (-4, 3, 5).
    EXPECT_NEAR(3.0f, local.m_rows[3].x, 1e-5f) << "R x local: the position stays";
    EXPECT_NEAR(4.0f, local.m_rows[3].y, 1e-5f);
    model->unbindResources(false, false);
}

TEST_F(dnoGraphicModelBindingTest, UnbindingWaitsUntilTheRenderTasksLetGo)
{
    staticMesh("crate.pgz", {{"crate", 2, 1.0f}});
    dnoGraphicModel* model = placeModel("crate.pgz");
    ASSERT_TRUE(model->bindResources(false));
    // Stands for a render task's hold on the model; the thread below gives it back.
    model->addRef();
    std::atomic<bool> released{false};
    std::thread renderTask(
        [&]
        {
            // The pause lets the main thread reach unbindResources while the model is still held.
            // With an immediate release the test could pass even if unbinding did not wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Stored before the release: the main thread may go on as soon as the count drops, and
            // in the other order it could still read false.
            released.store(true);
            model->release();
        });
    model->unbindResources(false, false);
    EXPECT_TRUE(released.load()) << "the root went only after the last holder let go";
    EXPECT_EQ(nullptr, model->getRoot());
    // A std::thread must be joined before it is destroyed, or the program terminates; the lambda
    // also refers to locals of this function.
    renderTask.join();
    EXPECT_EQ(0, model->getRefCount());
}

TEST_F(dnoGraphicModelBindingTest, TheStreamingItemBindsOnStreamInAndUnbindsOnStreamOut)
{
    staticMesh("crate.pgz", {{"crate", 2, 1.0f}});
    dnoGraphicModel* model = placeModel("crate.pgz");
    CommonCore::tvStreamingItem& item = model->getResources();
    // Shared by both loops. Streaming in stops after at most 20 unfinished calls, which leaves at
    // least 20 for streaming out; an item that never finishes thus fails the checks below and does
    // not hang the test.
    int32_t steps = 0;
    bool first = true;
    while (item.streamIn(first) != CommonCore::tvStreamStep_Finished && steps < 20)
    {
        first = false;
        ++steps;
    }
    EXPECT_TRUE(model->isBound());
    EXPECT_TRUE(model->isInstantiated());
    // Streaming out is a new run, so its first call must be announced as the first again.
    first = true;
    while (item.streamOut(first) != CommonCore::tvStreamStep_Finished && steps < 40)
    {
        first = false;
        ++steps;
    }
    EXPECT_FALSE(model->isBound());

    // The hot reload's rebuild binds the model again from its file.
    ASSERT_TRUE(model->bindResources(false));
    PSSG::PNode* oldRoot = model->getRoot();
    // Called on a bound model, rebuild does the unbinding and the binding itself; no further bind
    // call is needed.
    model->getResources().rebuild();
    EXPECT_TRUE(model->isBound());
    EXPECT_NE(nullptr, model->getRoot());
    (void)oldRoot;
    model->unbindResources(false, false);
}

TEST_F(dnoGraphicModelBindingTest, SimpleAnimationTreesComeAndGoWithTheAnimationSwitches)
{
    PSSG::PDatabase* mesh = staticMesh("fan.pgz", {{"blade", 2, 1.0f}});
    // One animation set with one animation: one tree.
    auto* set = static_cast<PSSG::PAnimationSet*>(mesh->createAndAddObject(&PSSG::PAnimationSet::s_element, "set"));
    auto* spin = static_cast<PSSG::PAnimation*>(mesh->createAndAddObject(&PSSG::PAnimation::s_element, "spin"));
    ASSERT_TRUE(set != nullptr && spin != nullptr);
    ASSERT_EQ(0, spin->setConstantChannelTimeRange(0.0f, 2.0f));
    // The count comes first, since it makes the slot 0 that the next call fills.
    ASSERT_EQ(0, set->setAnimationCount(1));
    ASSERT_EQ(0, set->setAnimation(0, spin, "spin", PSSG::PStreamableAnimation::c_linked, nullptr));
    dnoGraphicModel* model = placeModel("fan.pgz");
    ASSERT_TRUE(model->bindResources(false));
    // An animation set alone makes no tree: one of the animation switches has to ask for it.
    EXPECT_EQ(0u, model->getAnimTreeCount());
    // The switch acts on the bound model at once, with no new binding in between.
    model->setUseAutoAnimation(true);
    ASSERT_EQ(1u, model->getAnimTreeCount()) << "needed now";
    auto* tree = static_cast<danSimpleAnimTree*>(model->getAnimTree(0));
    EXPECT_EQ(model, tree->getBoundObject());
    EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE, tree->getReadyMode());
    EXPECT_STREQ("spin", tree->getSimplePlayer().getAnimationName());
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagAnimated);
    // The render data the tree animates is the model's own.
    PSSG::PNode* blade = below(model, "blade");
    auto* instance = static_cast<PSSG::PRenderStreamInstance*>(
        static_cast<PSSG::PVisibleRenderNode*>(blade)->getFirstRenderInstance());
    ASSERT_NE(nullptr, instance->getSource(0));
    // The mesh's render data is shared by the models placed from it, so a tree animating it there
    // would move them all; hence the copy in the model's database.
    EXPECT_EQ(model->getDatabase(), instance->getSource(0)->getDatabase()) << "localised";
    EXPECT_TRUE(instance->getSource(0)->isTransient());

    // The second switch adds no second tree; it changes the ready mode of the one that is there.
    model->setAlwaysAnimated(true);
    ASSERT_EQ(1u, model->getAnimTreeCount());
    EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING, model->getAnimTree(0)->getReadyMode()) << "the trees follow";
    model->setAlwaysAnimated(false);
    // Both switches are off only from here on, and with them goes the last need for the tree.
    model->setUseAutoAnimation(false);
    EXPECT_EQ(0u, model->getAnimTreeCount()) << "not needed any more";
    EXPECT_EQ(0u, model->getNodeMask() & dnoGraphicModel::c_flagAnimated);

    // A named tree takes over: no simple tree then.
    const danPooledAnimTreeDesc named("walker", "walks.kas", nullptr, "hero.pgz", TVI_ANIM_TIME_GAME);
    model->unbindResources(false, false);
    model->getResources().setAnimTreeDesc(named);
    // The same switch gave a simple tree above. With a tree description set on the resources it no
    // longer does.
    model->setUseAutoAnimation(true);
    EXPECT_FALSE(model->needsSimpleAnimTree());
    EXPECT_EQ(0u, model->getAnimTreeCount());
}

TEST_F(dnoGraphicModelBindingTest, ACloneOfABoundModelCopiesNeitherItsMeshesNorItsBones)
{
    heroMesh();
    dnoGraphicModel* model = placeModel("hero.pgz");
    PSSG::PNode* sword = add<PSSG::PNode>(&PSSG::PNode::s_element, "sword", sceneRoot());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(sword, "Hand"));
    ASSERT_TRUE(model->bindResources(false));
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    // The sword hangs on a bone inside the bound root, which the copy leaves out. To be copied,
    // the part has to come under the model for the time of the cloning and then return, as the
    // checks below expect.
    auto* copy = static_cast<dnoGraphicModel*>(model->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_FALSE(copy->isBound());
    EXPECT_EQ(nullptr, copy->getRoot());
    // Looking at direct children is enough, because a bound root hangs directly under its model;
    // it would be a compile node, as the hero is skinned.
    for (PSSG::PNode* child = copy->getFirstChild(); child != nullptr; child = child->getNextSibling())
        EXPECT_FALSE(child->isTypeOf(&PSSG::PCompileNode::s_element)) << "no bound mesh in the copy";
    ASSERT_EQ(1u, copy->getAttachmentCount());
    EXPECT_EQ(copy, copy->getAttachedNode(0)->getParent()) << "the copy's part hangs under the copy";
    EXPECT_EQ(below(model, "Hand"), sword->getParent()) << "the original's part is back on its bone";
    EXPECT_EQ(model, model->getRoot()->getParent());
    model->unbindResources(false, false);
}
} // namespace

namespace
{
TEST_F(dnoGraphicModelBindingTest, APooledTreeKeepsItsRootBetweenBindings)
{
    // The types must be registered before the library can hold an object of one of them.
    ASSERT_TRUE(danRegisterLibraryTypes());
    danTest::TestAnimLibrary library;
    // The name has to match the one in the description below, through which the tree is asked for.
    ASSERT_NE(nullptr, library.addTree(dliBodyPartDesc::s_type(), "walker"));
    library.makeCurrent();
    heroMesh();
    const uint32_t setsId = PSSG::PLinkResolver::createDatabase("walks.kas", "walks.kas");
    PSSG::PDatabase* sets = PSSG::PLinkResolver::findDatabase(setsId);
    ASSERT_NE(nullptr, sets);
    // Marked as loaded by hand, since this database is filled here and not read from a file.
    sets->markLoaded();
    ASSERT_NE(nullptr, sets->createAndAddObject(&PSSG::PAnimationSet::s_element, "walks"));

    const danPooledAnimTreeDesc desc("walker", "walks.kas", nullptr, "hero.pgz", TVI_ANIM_TIME_GAME);
    danAnimTreesPool& pool = m_level->getAnimationData()->getTreesPool();
    // The description is given at creation, so the very first binding already goes to the pool for
    // its tree.
    dnoGraphicModel* model = dnoGraphicModel::s_createGameplayModel(m_database, "hero.pgz", nullptr, nullptr, false,
                                                                    true, nullptr, true, &desc, true);
    ASSERT_NE(nullptr, model);
    ASSERT_TRUE(model->bindResources(false)) << "the pool makes the tree it lacks";
    danBodyPartAnimTree* tree = model->getAnimTreeComponent();
    ASSERT_NE(nullptr, tree);
    PSSG::PNode* root = model->getRoot();
    EXPECT_EQ(root, tree->getNode());
    // Compares only the nine letters of "hero-root", so a suffix on the clone's name does no harm.
    EXPECT_EQ(0, std::strncmp("hero-root", root->getName(), 9));
    // The pool counts waiting trees only; one in use by a model is not among them.
    EXPECT_EQ(0u, pool.getCount(desc)) << "taken";

    // Back to the pool with its root, which the next binding takes again.
    model->unbindResources(false, false);
    EXPECT_EQ(nullptr, model->getRoot());
    EXPECT_EQ(1u, pool.getCount(desc));
    EXPECT_EQ(nullptr, root->getParent()) << "the pool's tree holds it";
    ASSERT_TRUE(model->bindResources(false));
    // The same pointers as before: the second binding takes tree and root as a pair and clones
    // nothing for them. Anything a binding changes on the root must therefore be undone when it
    // goes back.
    EXPECT_EQ(tree, model->getAnimTreeComponent());
    EXPECT_EQ(root, model->getRoot());
    EXPECT_EQ(0u, pool.getCount(desc));
    model->unbindResources(false, true);
    EXPECT_EQ(1u, pool.getCount(desc)) << "a pooled tree waits with its instance";
    EXPECT_EQ(root, tree->getNode());
    // Cleared before the animation database is unloaded, so that no waiting tree outlasts the sets
    // it plays from.
    pool.clear(true);
    (void)PSSG::PLinkResolver::unload(setsId);
}

TEST_F(dnoGraphicModelBindingTest, APrecachedModelIsBoundAtOnceAndHidden)
{
    staticMesh("torch.pgz", {{"torch", 2, 1.0f}});
    dnoGraphicModel* model = dnoGraphicModel::s_createPrecachedGameplayModel(
        true, m_database, "torch.pgz", nullptr, nullptr, false, true, nullptr, false, nullptr, false);
    ASSERT_NE(nullptr, model);
    EXPECT_TRUE(model->isPrecached());
    // There is no bind call in between: creation itself has carried the binding through to its
    // end.
    EXPECT_TRUE(model->isBound());
    EXPECT_FALSE(model->isVisible());
    EXPECT_FALSE(model->isPushed());
    EXPECT_EQ(3, model->getSplitShadowIndex()) << "gameplay models from the fourth split";
    EXPECT_EQ(dnoGraphicModel::SOURCE_GAMEPLAY, model->getSplitShadowSource());
    EXPECT_TRUE(model->castsShadows());
    auto* instance = static_cast<PSSG::PRenderStreamInstance*>(
        static_cast<PSSG::PVisibleRenderNode*>(below(model, "torch"))->getFirstRenderInstance());
    EXPECT_EQ(model->getDatabase(), instance->getSource(0)->getDatabase()) << "bound now: its own render data";
    // Taken while the model is bound, unlike the counts in the other tests, so unbinding must
    // bring the number down and not merely back.
    const uint32_t before = objectCount();
    model->unbindResources(false, false);
    EXPECT_LT(objectCount(), before) << "the local render data went with the binding";
}

TEST_F(dnoGraphicModelBindingTest, GameplayMakesAndSwitchesModelsThroughTheServiceInterface)
{
    staticMesh("torch.pgz", {{"torch", 2, 1.0f}});
    appTarvelInterface engine(nullptr);
    PSSG::PObject* made = engine.createGameplayModel(m_database, "torch.pgz", nullptr, nullptr, false, true, nullptr,
                                                     false, nullptr, false);
    ASSERT_NE(nullptr, made);
    // The interface returns a plain PObject, so the type is checked before the cast.
    ASSERT_TRUE(made->isTypeOf(&dnoGraphicModel::s_element));
    auto* carrier = static_cast<dnoGraphicModel*>(made);
    EXPECT_TRUE(carrier->isGameplayModel());
    EXPECT_FALSE(carrier->isBound()) << "bound by its streaming item";
    EXPECT_EQ(nullptr, engine.createGameplayModel(m_database, "", nullptr, nullptr, false, true, nullptr, false,
                                                  nullptr, false));

    PSSG::PObject* precached = engine.createPrecachedGameplayModel(true, m_database, "torch.pgz", nullptr, nullptr,
                                                                   false, true, nullptr, false, nullptr, false);
    ASSERT_NE(nullptr, precached);
    auto* torch = static_cast<dnoGraphicModel*>(precached);
    EXPECT_TRUE(torch->isBound());
    engine.setModelInstanceFactor(torch, 0.25f);
    EXPECT_EQ(0.25f, engine.getModelInstanceFactor(torch));
    engine.setModelAnimationActive(torch, true);
    EXPECT_NE(0u, torch->getNodeMask() & dnoGraphicModel::c_flagAnimationActive);

    // Visibility reaches what a model carries, through a carried model too.
    auto* part = add<dnoPatch>(&dnoPatch::s_element, "part", sceneRoot());
    // The model is bound, so its mesh node "torch" can serve as the bone even though there is no
    // skeleton.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, torch->addAttachment(part, "torch"));
    // Builds the chain carrier, torch, part. The carrier is not bound, so the torch hangs under
    // the model node itself.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, carrier->addAttachment(torch, "torch"));
    appObjectInterface* objects = engine.getObjectInterface();
    // Only the carrier is switched. The two below it are asked for their inherited visibility,
    // which must change at both depths.
    objects->setVisible(carrier, false);
    EXPECT_FALSE(carrier->isVisible());
    EXPECT_FALSE(torch->isInheritedVisible());
    EXPECT_FALSE(part->isInheritedVisible());
    objects->setVisible(carrier, true);
    EXPECT_TRUE(part->isInheritedVisible());

    // Other objects are left alone.
    objects->setVisible(m_database->link("torch"), false);
    engine.setModelInstanceFactor(part, 1.0f);
    engine.setModelAnimationActive(part, true);
    // The part is not a graphic model: the 1.0 just set is dropped, and reading gives 0 in place
    // of an error.
    EXPECT_EQ(0.0f, engine.getModelInstanceFactor(part));
    EXPECT_EQ(0u, part->getNodeMask() & dnoGraphicModel::c_flagAnimationActive);
    torch->unbindResources(false, false);
}

TEST_F(dnoGraphicModelBindingTest, InTheEditorABoundModelIsDrawnPickedAndSummarised)
{
    PSSG::PDatabase* mesh = staticMesh("statue.pgz", {{"statue", 12, 1.0f}});
    dnoGraphicModel* model = placeModel("statue.pgz");
    // Must precede the binding, which decides by application type whether the unbound flag goes;
    // in the game it stays set on a bound model.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    const amaMainObjectDefinition* definition = amaMainObjects::s_getMainObjectDefinition(model->getElement());
    ASSERT_NE(nullptr, definition);
    EXPECT_EQ(&dnoGraphicModel::s_element, definition->m_element);
    EXPECT_EQ(1, definition->m_flags[0]) << "shown";
    EXPECT_EQ(1, definition->m_flags[1]) << "pickable";
    EXPECT_FALSE(amaMainObjects::s_checkNodeVisibilityFlags(model)) << "unbound";
    ASSERT_TRUE(model->bindResources(false));
    EXPECT_EQ(0u, model->getNodeMask() & dnoGraphicModel::c_flagUnbound);
    EXPECT_TRUE(amaMainObjects::s_checkNodeVisibilityFlags(model));
    // The summary is written into the mesh database and not the level's, so it does not belong to
    // this one model.
    EXPECT_NE(nullptr, mesh->link("summaryInfo")) << "the first binding summarises the mesh";
    model->unbindResources(false, false);
    // Unbinding sets the flag again, and with it the editor's visibility check turns false.
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagUnbound);
    EXPECT_FALSE(amaMainObjects::s_checkNodeVisibilityFlags(model));
}

TEST_F(dnoGraphicModelBindingTest, SwitchesReachEveryRenderInstanceAndThePoseComesBackFromTheMesh)
{
    PSSG::PDatabase* hero = heroMesh();
    dnoGraphicModel* model = placeModel("hero.pgz");
    ASSERT_TRUE(model->bindResources(false));
    EXPECT_EQ(0.0f, model->getInstanceFactor());
    model->setInstanceFactor(1.5f);
    EXPECT_EQ(1.0f, model->getInstanceFactor()) << "clamped";
    PSSG::PRenderInstance* instance =
        static_cast<PSSG::PVisibleRenderNode*>(below(model, "body"))->getFirstRenderInstance();
    // The instance receives the clamped 1.0, not the 1.5 that was asked for, and is marked as
    // changed.
    EXPECT_EQ(1.0f, instance->getInstanceFactor());
    EXPECT_TRUE(instance->isChanged());

    model->setAnimationActive(true);
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagAnimationActive);
    // The flag is passed on to the nodes when it is set and, below, when it is cleared; a node
    // left with it would disagree with its model.
    EXPECT_NE(0u, below(model, "body")->getNodeMask() & dnoGraphicModel::c_flagAnimationActive);
    model->setAnimationActive(false);
    EXPECT_EQ(0u, below(model, "body")->getNodeMask() & dnoGraphicModel::c_flagAnimationActive);

    PSSG::PNode* spine = below(model, "Spine");
    spine->setLocalMatrix(PSSG::PMatrix4::translation(7, 7, 7));
    // The mesh is altered after the binding, so a y of 2 afterwards proves that the pose is read
    // from the mesh anew and not remembered. The x going from 7 to 0 shows that the clone's own
    // change is gone.
    static_cast<PSSG::PNode*>(hero->link("Spine"))->setLocalMatrix(PSSG::PMatrix4::translation(0, 2, 0));
    model->resetPoseFromBaseMesh();
    EXPECT_FLOAT_EQ(2.0f, spine->getLocalMatrix().m_rows[3].y);
    EXPECT_FLOAT_EQ(0.0f, spine->getLocalMatrix().m_rows[3].x);
    model->unbindResources(false, false);
}
} // namespace

// The bind a model's streaming request runs prepares what its render
// instances draw with on the device, their shader groups' passes first (a
// database's own bind makes only its textures and buffers): without it, an
// instance drawn through a render list finds its group unprepared and
// draws nothing.
TEST_F(dnoGraphicModelBindingTest, TheModelsBindPreparesTheShaderGroupsOfItsRenderInstancesOnTheDevice)
{
    Platform::pdxResetStandIn();
    PSSG::PRenderDisplaySettings display;
    display.m_width = 64;
    display.m_height = 64;
    // The window comes first, because the device is initialised with its handle once the adapters
    // are known.
    auto window = std::make_unique<FWWinDX11Window>(reinterpret_cast<void*>(0x1234), display);
    ASSERT_TRUE(window->detectAdapters());
    auto device = std::make_unique<PSSG::PDX11RenderDevice>();
    ASSERT_TRUE(device->init(window->getHandle(), display, PSSG::PRenderCreationOptions{}));

    // The mesh's group with the graphics stand-in's programs.
    PSSG::PDatabase* mesh = meshDatabase("crate.pgz");
    ASSERT_TRUE(Ombral::addTechnique(*mesh, {"group", {"Tint"}, {}, {"DiffuseTexture"}}));
    renderNode(mesh, rootOf(mesh), {"crate_lod0-node", 2, 1.0f});
    dnoGraphicModel* model = placeModel("crate.pgz");
    ASSERT_NE(nullptr, model);
    ASSERT_TRUE(model->bindResources(false));
    auto* node = static_cast<PSSG::PRenderNode*>(below(model, "crate_lod0-node"));
    ASSERT_NE(nullptr, node);
    PSSG::PShaderGroup* group = node->getFirstRenderInstance()->getShader()->getShaderGroup();
    ASSERT_NE(nullptr, group);
    // bindResources builds the node side only. The device side is still to come, and this null
    // makes the later check meaningful.
    EXPECT_EQ(nullptr, group->getPlatformData());

    PSSG::PDX11CommandList* immediate = device->getImmediateCommandList();
    ASSERT_NE(nullptr, immediate);
    {
        // The bind calls work on the immediate command list, so this thread holds the render
        // context for as long as both of them run.
        PSSG::PRenderContextLock lock(device.get(), PSSG::PSSGOS::getCurrentThreadID());
        // The split bind's main-thread part leaves the work to its worker part.
        model->bind(immediate, PSSG::PBindPhase{1, -1});
        EXPECT_EQ(nullptr, group->getPlatformData());
        // The same call with the other phase does the preparing; the null checked just before
        // shows that none of it happened in the first phase.
        model->bind(immediate, PSSG::PBindPhase{4, -1});
    }
    EXPECT_NE(nullptr, group->getPlatformData());
    // The dirty flags must be cleared along with it, or the group would still count as needing
    // preparation.
    EXPECT_EQ(0u, group->getDirtyFlags());
    EXPECT_NE(nullptr, node->getFirstRenderInstance()->getShader()->getPlatformData());

    // The device data goes before the device.
    model->unbindResources(false, false);
    urmUnbindRequest unbind(mesh, nullptr, nullptr);
    unbind.addRef();
    unbind.unbind(immediate);
    EXPECT_EQ(nullptr, group->getPlatformData());
    device.reset();
    window.reset();
    PSSG::resetDefaultTextures();
    Platform::pdxResetStandIn();
}
