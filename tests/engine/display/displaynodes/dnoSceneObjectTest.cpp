// dnoSceneObjectTest.cpp
// Scene objects: the visibility rule and what each change of the pushed
// state does to the joined render-node collections, joining and leaving
// them, the walk that finds the render nodes, lookups, visibility handed
// down to attachments, placement, the reflected type and the editor
// description.
#include "engine/display/displaynodes/dnoSceneObject.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayparticle/dpaEmitterForeignUserData.h"
#include "engine/display/displayrender/frame/dreExtra.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// A scene object that counts the walks the rule asks for.
class CountingObject final : public dnoSceneObject
{
public:
    CountingObject(PSSG::PDatabase* database, const char* name) : dnoSceneObject(database, name) {}
    // Counts and then calls the base, so the lists are really filled and a test can compare the
    // number of walks with what the lists hold.
    void pushRenderNodes(dreRenderNodeCollection* list) override
    {
        ++m_pushes;
        dnoSceneObject::pushRenderNodes(list);
    }
    void popRenderNodes(dreRenderNodeCollection* list) override
    {
        ++m_pops;
        dnoSceneObject::popRenderNodes(list);
    }
    int m_pushes = 0;
    int m_pops = 0;
};

// The fixture keeps two kinds of objects apart: those made by make() belong to the database, those
// made by counting() belong to the test and have to be deleted by hand.
class dnoSceneObjectTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        // The library has to be up before a database can be made; the kit's own teardown runs
        // last, after the database is gone.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        m_database = new PSSG::PDatabase("sceneobjects.pssg", "sceneobjects.pssg");
        ASSERT_TRUE(m_database->isValid());
    }
    void TearDown() override
    {
        // The lists go first: the objects' render nodes leave them, and the
        // database then takes the objects.
        for (CountingObject* object : m_counting)
            delete object;
        delete m_database;
        KitFixture::TearDown();
    }

    // Creates an object through its element, as a loader would, and gives it to the database.
    // Without a parent it stays a root of its own; with one it becomes the last child, so children
    // keep the order in which a test makes them.
    template <typename T>
    T* make(const char* name, PSSG::PNode* parent = nullptr)
    {
        PSSG::PObject* object = T::s_element.createObject(m_database, name);
        EXPECT_NE(nullptr, object) << name;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(object));
        if (parent != nullptr)
        {
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChildLast(static_cast<PSSG::PNode*>(object)));
        }
        return static_cast<T*>(object);
    }
    // A counting object outside any database, with one render node.
    CountingObject* counting(const char* name)
    {
        // The object has no database that would delete it, so it is noted in m_counting for
        // TearDown. Its one render node is its first child, which meshOf relies on.
        auto* object = new CountingObject(nullptr, name);
        auto* renderNode = new PSSG::PRenderNode(nullptr, (std::string(name) + "Mesh").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, object->addChild(renderNode));
        m_counting.push_back(object);
        return object;
    }
    static PSSG::PRenderNode* meshOf(const dnoSceneObject* object)
    {
        // The unchecked cast holds for objects from counting(), whose first child is a render
        // node. An object with a different first child must not be passed.
        return static_cast<PSSG::PRenderNode*>(object->getFirstChild());
    }

    PSSG::PDatabase* m_database = nullptr;
    std::vector<CountingObject*> m_counting;
};

TEST_F(dnoSceneObjectTest, EachChangeOfThePushedStateWalksEveryListOnceAndNothingElseDoes)
{
    // Two lists, so one change of the pushed state shows as two walks and a missed list would show
    // as one.
    dreRenderNodeCollection first("first"), second("second");
    CountingObject* object = counting("object");
    object->joinCollection(&first);
    object->joinCollection(&second);
    EXPECT_TRUE(object->isVisible() && object->isInheritedVisible());
    // Both visibility switches start on and the instantiated one off, so setInstantiated(true)
    // alone is enough to push a new object.
    EXPECT_FALSE(object->isInstantiated() || object->isPushed()) << "a new object";

    enum Switch
    {
        Visible,
        Inherited,
        Instantiated,
        Update
    };
    // An object is pushed while it is visible, visible by inheritance and instantiated. The totals
    // grow by two, one walk per list, just on a step that changes this result: switching the
    // inherited flag off pops twice, and switching the object's own flag off after that adds
    // nothing.
    const struct
    {
        Switch m_switch;
        bool m_value;
        bool m_pushed;
        int m_pushes; // totals so far
        int m_pops;
    } steps[] = {
        {Visible, true, false, 0, 0},       // its current value
        {Instantiated, true, true, 2, 0},   // all three on: both lists
        {Instantiated, true, true, 2, 0},   // again: nothing
        {Update, false, true, 2, 0},        // the rule alone: nothing
        {Inherited, false, false, 2, 2},    // off: out of both lists
        {Visible, false, false, 2, 2},      // another switch off: nothing
        {Inherited, true, false, 2, 2},     // still hidden by its own switch
        {Visible, true, true, 4, 2},        // back in
        {Instantiated, false, false, 4, 4}, // released
    };
    for (const auto& step : steps)
    {
        switch (step.m_switch)
        {
        case Visible:
            object->setVisible(step.m_value);
            break;
        case Inherited:
            object->setInheritedVisibility(step.m_value);
            break;
        case Instantiated:
            object->setInstantiated(step.m_value);
            break;
        case Update:
            // Applies the rule again with no switch changed, so it must find the state as it was
            // and walk nothing.
            object->updatePushed();
            break;
        }
        // The distance of the step from the start of the array is its index, which names the
        // failing row.
        const std::string where = "step " + std::to_string(&step - steps);
        EXPECT_EQ(step.m_pushed, object->isPushed()) << where;
        EXPECT_EQ(step.m_pushes, object->m_pushes) << where;
        EXPECT_EQ(step.m_pops, object->m_pops) << where;
        for (const dreRenderNodeCollection* list : {&first, &second})
            EXPECT_EQ(step.m_pushed ? 1u : 0u, list->countRenderNode(meshOf(object))) << where;
    }
}

TEST_F(dnoSceneObjectTest, ListsAreFilledOnRegistrationAndSwapRemoved)
{
    dreRenderNodeCollection a("a"), b("b"), c("c"), d("d"), never("never");
    CountingObject* hidden = counting("hidden");
    // Joined while not instantiated: the list is remembered for later but gets no render nodes
    // yet.
    hidden->joinCollection(&a);
    EXPECT_EQ(0, hidden->m_pushes) << "not pushed: the list is only recorded";
    EXPECT_EQ(0u, a.getRenderNodeCount());

    CountingObject* object = counting("object");
    // Instantiated before any list is joined, so this alone walks nothing and the four pushes
    // counted below come from the four joins.
    object->setInstantiated(true);
    for (dreRenderNodeCollection* list : {&a, &b, &c, &d})
        object->joinCollection(list);
    EXPECT_EQ(4, object->m_pushes) << "pushed: each new list is filled at once";
    EXPECT_EQ(1u, d.countRenderNode(meshOf(object)));

    object->leaveCollection(&never);
    EXPECT_EQ(0, object->m_pops) << "a list never registered";
    // The lists stand as a, b, c, d. Taking out b moves d into its place and gives a, d, c, so an
    // index from getCollection does not hold across a removal.
    object->leaveCollection(&b);
    EXPECT_EQ(0u, b.getRenderNodeCount()) << "popped from the removed list only";
    EXPECT_EQ(1u, a.countRenderNode(meshOf(object)));
    ASSERT_EQ(3u, object->getCollectionCount());
    EXPECT_EQ(&a, object->getCollection(0));
    EXPECT_EQ(&d, object->getCollection(1)) << "the last list takes the place of an inner one";
    EXPECT_EQ(&c, object->getCollection(2));
    // c is now at the end, so nothing has to move and a, d remain.
    object->leaveCollection(&c);
    ASSERT_EQ(2u, object->getCollectionCount());
    EXPECT_EQ(&a, object->getCollection(0)) << "removing the last keeps the order";
    EXPECT_EQ(&d, object->getCollection(1));

    // Detaching pops from every list exactly once and forgets them all.
    const int pops = object->m_pops;
    object->leaveAllCollections();
    EXPECT_EQ(pops + 2, object->m_pops);
    // Leaving everything also switches the instantiated flag off, so the object has to be
    // instantiated again before it can be pushed.
    EXPECT_FALSE(object->isPushed() || object->isInstantiated());
    EXPECT_EQ(0u, object->getCollectionCount());
    EXPECT_EQ(0u, a.countRenderNode(meshOf(object)));
    EXPECT_EQ(0u, d.getRenderNodeCount());
    // The object counts as pushed again, but with no list recorded the walk has nowhere to put its
    // render nodes.
    object->setInstantiated(true);
    EXPECT_EQ(0u, a.countRenderNode(meshOf(object))) << "no list registered any more";

    // Given render nodes go into (out of) every list without a walk.
    CountingObject* direct = counting("direct");
    direct->joinCollection(&b);
    direct->joinCollection(&c);
    // The caller names the render nodes itself. The object was not instantiated, so the direct
    // calls do not depend on the pushed state.
    PSSG::PRenderNode* const nodes[] = {meshOf(direct)};
    direct->pushRenderNodesToAllCollections(nodes, 1);
    EXPECT_EQ(1u, b.countRenderNode(nodes[0]));
    EXPECT_EQ(1u, c.countRenderNode(nodes[0]));
    direct->popRenderNodesFromAllCollections(nodes, 1);
    EXPECT_EQ(0u, b.getRenderNodeCount() + c.getRenderNodeCount());
    // The counters stay at 0 because neither walk function was called: the nodes went straight to
    // the lists.
    EXPECT_EQ(0, direct->m_pushes + direct->m_pops);
}

TEST_F(dnoSceneObjectTest, TheWalkSkipsWhatPushesItselfAndStopsAtLevelsOfDetail)
{
    // The tree has one branch for each decision of the walk: render nodes below render nodes, a
    // level-of-detail node with a child, a plain group to pass through, and four kinds of nodes
    // whose subtrees are left out.
    dnoPatch* object = make<dnoPatch>("object");
    auto* mesh = make<PSSG::PRenderNode>("mesh", object);
    auto* meshChild = make<PSSG::PRenderNode>("meshChild", mesh);
    auto* lod = make<PSSG::PLODRenderNode>("lod", object);
    auto* lodLevel = make<PSSG::PRenderNode>("lodLevel", lod);
    auto* group = make<PSSG::PNode>("group", object);
    auto* grouped = make<PSSG::PRenderNode>("grouped", group);
    auto* model = make<dnoGraphicModel>("model", object);
    auto* modelMesh = make<PSSG::PRenderNode>("modelMesh", model);
    auto* particles = make<dnoParticleSystem>("particles", group);
    auto* particleMesh = make<PSSG::PRenderNode>("particleMesh", particles);
    auto* trees = make<dreTerrainInstancesZoneRoot>("trees", object);
    auto* treeMesh = make<PSSG::PRenderNode>("treeMesh", trees);
    auto* hierarchy = make<dnoHierarchicalLOD>("hierarchy", object);
    auto* hierarchyMesh = make<PSSG::PRenderNode>("hierarchyMesh", hierarchy);
    // A separate root with a child of its own; it shows that the walk stays below the object it
    // started from.
    auto* outside = make<PSSG::PRenderNode>("outside");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, outside->addChild(make<PSSG::PNode>("sibling")));

    dreRenderNodeCollection list("list");
    object->joinCollection(&list);
    // Turning the object on starts the walk that fills the list. The level-of-detail node itself
    // is listed, but the render node below it is not.
    object->setInstantiated(true);
    for (PSSG::PRenderNode* listed : std::initializer_list<PSSG::PRenderNode*>{mesh, meshChild, lod, grouped})
        EXPECT_EQ(1u, list.countRenderNode(listed)) << listed->getName();
    for (PSSG::PRenderNode* skipped :
         std::initializer_list<PSSG::PRenderNode*>{lodLevel, modelMesh, particleMesh, treeMesh, hierarchyMesh, outside})
        EXPECT_EQ(0u, list.countRenderNode(skipped)) << skipped->getName();
    // Exactly mesh, meshChild, lod and grouped. A node listed twice or one too many would change
    // this total.
    EXPECT_EQ(4u, list.getRenderNodeCount());
    // The hierarchy is not dropped: it is recorded as a whole in a count of its own, apart from
    // the render nodes.
    EXPECT_EQ(1u, list.getHierarchicalLODCount());
    EXPECT_TRUE(list.containsHierarchicalLOD(hierarchy));

    // The nested particle system pushes its own render node, its emitter's
    // (none yet: nodes below it are not drawn through it), and a model the
    // render list of its binding, which this one has not.
    particles->joinCollection(&list);
    particles->setInstantiated(true);
    EXPECT_EQ(0u, list.countRenderNode(particleMesh)) << "a system without an emitter has nothing to draw";
    model->joinCollection(&list);
    model->setInstantiated(true);
    EXPECT_EQ(0u, list.countRenderNode(modelMesh)) << "an unbound model has nothing to draw";

    // Popping has to walk the tree by the same rules as pushing, so that the four render nodes and
    // the recorded hierarchy are taken out again.
    object->setVisible(false);
    EXPECT_EQ(0u, list.getRenderNodeCount()) << "only what pushes itself would stay";
    EXPECT_EQ(0u, list.getHierarchicalLODCount());
    // The list is a local variable, while the objects live until TearDown. They have to let it go
    // here, or they would keep a pointer to a list that no longer exists.
    particles->leaveAllCollections();
    model->leaveAllCollections();
    EXPECT_EQ(0u, list.getRenderNodeCount());
}

TEST_F(dnoSceneObjectTest, ClonesStartWithTheConstructorsSwitches)
{
    dnoPatch* patch = make<dnoPatch>("patch");
    dreRenderNodeCollection list("list");
    patch->joinCollection(&list);
    // Each switch is moved away from its start value and a list is joined, so anything copied into
    // the clone would show.
    patch->setInstantiated(true);
    patch->setVisible(false);
    patch->setInheritedVisibility(false);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    auto* clone = static_cast<dnoPatch*>(patch->clone(m_database, &result));
    ASSERT_NE(nullptr, clone) << result;
    // The clone starts like a new object: both visibility switches on, not instantiated and in no
    // list. Copying the source's list would leave the clone registered in a list it never joined.
    EXPECT_TRUE(clone->isVisible() && clone->isInheritedVisible());
    EXPECT_FALSE(clone->isInstantiated() || clone->isPushed());
    EXPECT_EQ(0u, clone->getCollectionCount());
    // The source outlives the local list, so it leaves it before the test ends.
    patch->leaveCollection(&list);
}

TEST_F(dnoSceneObjectTest, OwnersLookupsAndVisibilityHandedToAttachments)
{
    dnoPatch* patch = make<dnoPatch>("patch");
    auto* mesh = make<PSSG::PRenderNode>("mesh", patch);
    auto* group = make<PSSG::PNode>("group");
    // Its parent is a plain node, so the parent chain gives no owner and the emitter's record has
    // to supply one.
    auto* stray = make<PSSG::PRenderNode>("stray", group);
    EXPECT_EQ(nullptr, dnoSceneObject::s_findOwnerSceneObject(nullptr));
    EXPECT_EQ(patch, dnoSceneObject::s_findOwnerSceneObject(mesh));
    EXPECT_EQ(nullptr, dnoSceneObject::s_findOwnerSceneObject(stray)) << "plain parent, no emitter data";
    // An emitter's node finds its owner through the emitter's record.
    auto* particles = make<dnoParticleSystem>("particles");
    auto* data = make<dpaEmitterForeignUserData>("data");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, stray->addUserData(data));
    PSSG::PObject* ownerField = particles;
    // The record is given the address of the variable, not the object in it. The assignments to
    // ownerField below are therefore seen by the next lookup without another call.
    data->setOwnerField(&ownerField);
    EXPECT_EQ(particles, dnoSceneObject::s_findOwnerSceneObject(stray));
    ownerField = group;
    EXPECT_EQ(nullptr, dnoSceneObject::s_findOwnerSceneObject(stray)) << "an owner that is no scene object";
    ownerField = nullptr;
    EXPECT_EQ(nullptr, dnoSceneObject::s_findOwnerSceneObject(stray)) << "the owner has detached";
    // The variable is local to this test and the record is not, so the record has to drop the
    // address before the variable goes away.
    data->setOwnerField(nullptr);
    EXPECT_EQ(patch, dnoSceneObject::s_asSceneObject(patch));
    EXPECT_EQ(nullptr, dnoSceneObject::s_asSceneObject(group));
    EXPECT_EQ(nullptr, dnoSceneObject::s_asSceneObject(nullptr));

    // carrier carries held and an inner model, which carries its own patch.
    dnoGraphicModel* carrier = make<dnoGraphicModel>("carrier");
    dnoGraphicModel* inner = make<dnoGraphicModel>("inner");
    dnoPatch* held = make<dnoPatch>("held");
    dnoPatch* innerHeld = make<dnoPatch>("innerHeld");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, carrier->addAttachment(held, "hand"));
    // A plain node among the attachments: it has no visibility to inherit, and handing the flag
    // down has to pass over it and still reach the inner model behind it.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, carrier->addAttachment(group, "hand"));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, carrier->addAttachment(inner, "hand"));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, inner->addAttachment(innerHeld, "hand"));
    // Instantiated and in a list, so a change of its inherited visibility has a visible effect on
    // its pushed state.
    held->setInstantiated(true);
    dreRenderNodeCollection list("list");
    held->joinCollection(&list);

    // The flag goes down through nested carriers: from carrier to held and inner, and from inner
    // on to innerHeld.
    dnoSceneObject::propagateVisibilityToAttachments(carrier, false);
    for (dnoSceneObject* object : std::initializer_list<dnoSceneObject*>{held, inner, innerHeld})
        EXPECT_FALSE(object->isInheritedVisible()) << object->getName();
    EXPECT_TRUE(carrier->isInheritedVisible()) << "the carrier keeps its own";
    EXPECT_FALSE(held->isPushed()) << "the rule applies";
    dnoSceneObject::propagateVisibilityToAttachments(carrier, true);
    EXPECT_TRUE(held->isPushed() && innerHeld->isInheritedVisible());
    // Pushed again by the second call, the patch would otherwise keep a pointer to the local list.
    held->leaveCollection(&list);

    // The editor neither draws nor picks hidden scene objects or masked nodes:
    // a patch has no drawable (node flag 0x1000) until its resource arrives.
    EXPECT_FALSE(amaMainObjects::s_checkNodeVisibilityFlags(patch));
    // Clears this one bit and keeps the rest of the mask, so the changed answer can come from
    // nothing else.
    patch->setNodeMask(patch->getNodeMask() & ~dnoPatch::c_flagNoDrawable);
    EXPECT_TRUE(amaMainObjects::s_checkNodeVisibilityFlags(patch));
    EXPECT_TRUE(amaMainObjects::s_checkNodeVisibilityFlags(group));
    // The mask still allows drawing here, so it is the scene object's own switch that hides it.
    patch->setVisible(false);
    EXPECT_FALSE(amaMainObjects::s_checkNodeVisibilityFlags(patch));
    // Each of these bits hides a node by itself. setNodeMask replaces the whole mask, so no bit is
    // carried over from one round to the next.
    for (uint32_t mask : {0x4u, 0x40000u, 0x80000u, 0x1000u})
    {
        group->setNodeMask(mask);
        EXPECT_FALSE(amaMainObjects::s_checkNodeVisibilityFlags(group)) << mask;
    }
    // A bit outside that set does not hide the node, so the check must not simply ask for a mask
    // of zero.
    group->setNodeMask(0x2u);
    EXPECT_TRUE(amaMainObjects::s_checkNodeVisibilityFlags(group));
}

TEST_F(dnoSceneObjectTest, APlacedObjectKeepsItsLocalMatrixInStepWithItsParent)
{
    PSSG::PNode* parent = make<PSSG::PNode>("parent");
    dnoPatch* patch = make<dnoPatch>("patch", parent);
    // Only the parent's local matrix is set, and its global one is not updated here. If the patch
    // worked from the old global matrix, its local x would not come out as 5.
    parent->setLocalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
    patch->setGlobalMatrix(PSSG::PMatrix4::translation(15, 2, 0));
    // The local matrix is what is left after the parent: (15, 2, 0) from a parent at (10, 0, 0) is
    // (5, 2, 0).
    EXPECT_FLOAT_EQ(5.0f, patch->getLocalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(2.0f, patch->getLocalMatrix().m_rows[3].y);
    EXPECT_FLOAT_EQ(15.0f, patch->getGlobalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(10.0f, parent->getGlobalMatrix().m_rows[3].x) << "the parent was brought up to date";

    dnoPatch* root = make<dnoPatch>("root");
    root->setGlobalMatrix(PSSG::PMatrix4::translation(0, 7, 0));
    EXPECT_FLOAT_EQ(7.0f, root->getLocalMatrix().m_rows[3].y) << "without a parent the matrix is the local one";
}

TEST_F(dnoSceneObjectTest, CullingBoundsOfLightsParticleSystemsCubeFlaggedModelsAndOtherNodes)
{
    const PSSG::PMatrix4 placed = PSSG::PMatrix4::translation(100, 0, 0);
    auto* light = make<PSSG::PLightNode>("light");
    auto* particles = make<dnoParticleSystem>("particles");
    auto* patch = make<dnoPatch>("patch");
    auto* model = make<dnoGraphicModel>("model");
    for (PSSG::PNode* node : std::initializer_list<PSSG::PNode*>{light, particles, patch, model})
    {
        // All four get the same box and place, so the differences below come from the kind of node
        // alone.
        node->setBounds(PSSG::PVector4{-1, -2, -3, 0}, PSSG::PVector4{1, 2, 3, 0});
        node->setLocalMatrix(placed);
        node->updateGlobalMatrix();
    }
    PSSG::PVector4 minimum{}, maximum{};
    PSSG::PMatrix4 world{};
    dreExtra::getObjectBounds(patch, world, minimum, maximum);
    EXPECT_EQ(-2.0f, minimum.y);
    EXPECT_EQ(100.0f, world.m_rows[3].x) << "the node's box and global matrix";

    // The particle box comes back already in world space: -1 + 100 = 99 and 1 + 100 = 101. The
    // matrix is the identity, since applying the placement again would move the box twice.
    dreExtra::getObjectBounds(particles, world, minimum, maximum);
    EXPECT_EQ(99.0f, minimum.x) << "a world box";
    EXPECT_EQ(101.0f, maximum.x);
    EXPECT_EQ(3.0f, maximum.z);
    EXPECT_EQ(0.0f, world.m_rows[3].x) << "placed by the identity";

    dreExtra::getObjectBounds(light, world, minimum, maximum);
    float low[3], high[3];
    // The light is asked for its own extent to compare with; the box set on the node above is not
    // the reference here.
    light->getLocalBounds(low, high);
    EXPECT_EQ(low[0], minimum.x) << "the light's own extent";
    EXPECT_EQ(high[2], maximum.z);
    EXPECT_EQ(100.0f, world.m_rows[3].x);

    // A model flagged for it gets a cube reaching 0.75 of its largest extent
    // (6) from its box centre (1, 0, 0); any other model its own box, large
    // or not.
    model->setBounds(PSSG::PVector4{0, -2, -3, 0}, PSSG::PVector4{2, 2, 3, 0});
    // This flag alone changes nothing: the model still gives the box that was set, from 0 to 2 on
    // x.
    model->setNodeMask(model->getNodeMask() | dnoGraphicModel::c_flagLarge);
    dreExtra::getObjectBounds(model, world, minimum, maximum);
    EXPECT_EQ(0.0f, minimum.x);
    EXPECT_EQ(2.0f, maximum.y);
    model->setNodeMask(model->getNodeMask() | dreExtra::c_cubeBoundsFlag);
    // The largest extent is 3 - (-3) = 6, so the cube reaches 0.75 x 6 = 4.5 from the centre (1,
    // 0, 0): from -3.5 to 5.5 on x, and from -4.5 to 4.5 on y and z.
    dreExtra::getObjectBounds(model, world, minimum, maximum);
    EXPECT_FLOAT_EQ(-3.5f, minimum.x);
    EXPECT_FLOAT_EQ(5.5f, maximum.x);
    EXPECT_FLOAT_EQ(-4.5f, minimum.y);
    EXPECT_FLOAT_EQ(4.5f, maximum.z);
    EXPECT_EQ(100.0f, world.m_rows[3].x) << "placed by its global matrix";

    // A (2, 4, 1) box around the origin: half-side 0.75 x 4 = 3 everywhere.
    model->setBounds(PSSG::PVector4{-1, -2, -0.5f, 0}, PSSG::PVector4{1, 2, 0.5f, 0});
    // The flag is still set from before. Here y is the largest extent, so the cube follows
    // whichever axis is longest and not a fixed one.
    dreExtra::getObjectBounds(model, world, minimum, maximum);
    for (float low : {minimum.x, minimum.y, minimum.z})
        EXPECT_FLOAT_EQ(-3.0f, low);
    for (float high : {maximum.x, maximum.y, maximum.z})
        EXPECT_FLOAT_EQ(3.0f, high);
}

TEST_F(dnoSceneObjectTest, TheReflectedTypeAndTheEditorDescription)
{
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    // Has to run before the lookup below, which searches the manager's registry.
    manager->initialise();
    const CommonCore::tvReflectedType* type =
        CommonCore::findType(manager->getRegistry(), dnoSceneObject::c_reflectedTypeId);
    ASSERT_NE(nullptr, type);
    const CommonCore::tvReflectedClassType* sceneObject = type->asClass();
    ASSERT_NE(nullptr, sceneObject);
    EXPECT_STREQ("dnoSceneObject", sceneObject->getName());
    ASSERT_NE(nullptr, sceneObject->getBase());
    EXPECT_STREQ("PNode", sceneObject->getBase()->getName());
    EXPECT_EQ(0x0F197F14u, sceneObject->getBase()->getNameHash());
    // The order counts: the checks below go by index, and fields 0 and 1 are used further down to
    // read the switches of a real object.
    const char* const names[] = {"visible", "inheritedVisibility", "instantiated", "pushed"};
    ASSERT_EQ(4u, sceneObject->getFieldCount());
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(names[i], sceneObject->getField(i)->getName());
        // None of the four switches is persistent, so they are state of the running object and not
        // saved data.
        EXPECT_FALSE(sceneObject->getField(i)->isPersistent()) << names[i];
    }

    dnoPatch* patch = make<dnoPatch>("patch");
    PSSG::PNode* node = make<PSSG::PNode>("node");
    // The patch resolves to the class of its base, so a new kind of scene object is found even
    // when it registers nothing itself.
    EXPECT_EQ(sceneObject, manager->getObjectClass(*patch)) << "a kind without a reflected type of its own";
    EXPECT_EQ(0x2CAB8525u, patch->getReflectedTypeId());
    EXPECT_STREQ("PNode", manager->getObjectClass(*node)->getName());
    // The field offsets reach the object's switches.
    patch->setVisible(false);
    // The two fields must now differ: visible was switched off and inheritedVisibility is still
    // on. A wrong offset would read some other byte of the object.
    EXPECT_FALSE(*static_cast<const bool*>(sceneObject->getField(0)->addressIn(patch)));
    EXPECT_TRUE(*static_cast<const bool*>(sceneObject->getField(1)->addressIn(patch)));
    // Shut down first and destroyed after. The type pointers taken from the registry above must
    // not be used from here on.
    manager->shutdown();
    wcoReflectionManager::s_destroy();

    // The editor operations: placeable kinds are activated, the base is not.
    EXPECT_TRUE(patch->isEditorActivated());
    EXPECT_FALSE(make<dreTerrainInstancesZoneRoot>("trees")->isEditorActivated());
    EXPECT_FALSE(node->isEditorActivated());

    const PSSG::PPropertyDefinition* definition =
        PSSG::PPropertyDefinition::s_findDefinition(&dnoSceneObject::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("SceneObject", definition->m_description);
    // A missing setter is what makes an attribute read-only: the inherited, instantiated and
    // pushed states can be seen but not changed from the editor, while Visible and both matrices
    // can be.
    const struct
    {
        const char* m_name;
        int32_t m_kind;
        bool m_settable;
    } attributes[] = {
        {"Visible", PSSG::PE_PROPERTY_BOOL, true},       {"InheritedVisibility", PSSG::PE_PROPERTY_BOOL, false},
        {"Instantiated", PSSG::PE_PROPERTY_BOOL, false}, {"Pushed", PSSG::PE_PROPERTY_BOOL, false},
        {"Matrix", PSSG::PE_PROPERTY_MATRIX, true},      {"GlobalMatrix", PSSG::PE_PROPERTY_MATRIX, true}};
    ASSERT_EQ(6u, definition->m_propertyCount);
    for (uint32_t i = 0; i < 6; ++i)
    {
        // The definition holds base pointers. The cast relies on all six properties being
        // accessors, so a property of another kind added here would need its own branch.
        const auto* accessor = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[i]);
        EXPECT_STREQ(attributes[i].m_name, accessor->m_name);
        EXPECT_EQ(attributes[i].m_kind, accessor->m_kind) << attributes[i].m_name;
        EXPECT_EQ(attributes[i].m_settable, accessor->m_setter != nullptr) << attributes[i].m_name;
    }
    const auto* visible = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[0]);
    const bool on = true;
    // The patch was hidden above, so this shows that the setter changes the object; a return of 0
    // means success.
    EXPECT_EQ(0, visible->m_setter(patch, &on, 0));
    EXPECT_TRUE(patch->isVisible());
    bool read = false;
    EXPECT_EQ(0, visible->m_getter(&read, patch, 0));
    EXPECT_TRUE(read);
    // The global matrix is brought up to date before it is read.
    PSSG::PNode* parent = make<PSSG::PNode>("parent");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChild(patch));
    // No update is called after the parent moves. The getter has to do it, or the z of 3 would be
    // missing from the result.
    parent->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, 3));
    PSSG::PMatrix4 global{};
    const auto* globalMatrix = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[5]);
    EXPECT_EQ(0, globalMatrix->m_getter(&global, patch, 0));
    EXPECT_FLOAT_EQ(3.0f, global.m_rows[3].z);
}

// Scene objects in a level: placement queues the transform update, and the
// editor activates what it adds to a running level.
class dnoSceneObjectLevelTest : public wgaTest::StreamingFixture
{
protected:
    void TearDown() override
    {
        // A test here switches the application type to the editor, and that setting outlasts the
        // test. It is put back even after a failed assertion, so the next test starts as a game.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        StreamingFixture::TearDown();
    }
};

TEST_F(dnoSceneObjectLevelTest, PlacingAnObjectQueuesItsTransform)
{
    dnoGraphicModel* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "model", sceneRoot());
    // Searches the whole queue, because other nodes of the level may be waiting in it as well.
    auto queued = [this](const PSSG::PNode* node)
    {
        for (uint32_t i = 0; i < m_level->getDirtyGlobalTransformCount(); ++i)
            if (m_level->getDirtyGlobalTransform(i) == node)
                return true;
        return false;
    };
    model->setLocalMatrix(PSSG::PMatrix4::translation(1, 2, 3));
    EXPECT_TRUE(queued(model));
    dnoGraphicModel* other = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "other", sceneRoot());
    // Placing by the global matrix has to queue the object just as placing by the local one does.
    other->setGlobalMatrix(PSSG::PMatrix4::translation(4, 5, 6));
    EXPECT_TRUE(queued(other));
}

TEST_F(dnoSceneObjectLevelTest, TheEditorActivatesSceneObjectsOfARunningLevel)
{
    dnoGraphicModel* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "model", sceneRoot());
    PSSG::PNode* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "node", sceneRoot());
    // Written through the reference and not with setLocalMatrix, so the global matrix is not
    // brought up to date here and activation has to do it.
    model->getLocalMatrix() = PSSG::PMatrix4::translation(4, 0, 0);
    ASSERT_TRUE(m_level->setOverrideActive(true));
    // The level runs and the model is a fitting kind, so the application type is the one thing
    // that stands in the way.
    EXPECT_FALSE(m_level->editorActivateObject(model)) << "only in the editor";
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    EXPECT_FALSE(m_level->editorActivateObject(node)) << "a node does not ask for it";
    EXPECT_FALSE(m_level->editorActivateObject(nullptr));
    // All three conditions hold now: the editor is on, the level runs and the object asks to be
    // activated. Activation updates the placement too, which the x of 4 below shows.
    EXPECT_TRUE(m_level->editorActivateObject(model));
    EXPECT_FLOAT_EQ(4.0f, model->getGlobalMatrix().m_rows[3].x) << "placed first";
    ASSERT_TRUE(m_level->setOverrideActive(false));
    EXPECT_FALSE(m_level->editorActivateObject(model)) << "only while the level runs";
}

TEST_F(dnoSceneObjectLevelTest, ObjectsGiveTheirListsBackWhenAZoneEmptiesItsCells)
{
    auto* zone = add<wgaVisibilityZone>(&wgaVisibilityZone::s_element, "zone");
    auto* shape = add<dnoBoxShape>(&dnoBoxShape::s_element, "zoneShape", sceneRoot());
    // The shape is far larger than the patch, whose box of 2 units sits at its centre, so the
    // patch is sure to fall into the zone.
    shape->setBounds(PSSG::PVector4{-100, -100, -100, 0}, PSSG::PVector4{100, 100, 100, 0});
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, zone->setShape(shape));
    // A patch: its render nodes are found by the walk (a model's come from
    // its binding).
    auto* object = add<dnoPatch>(&dnoPatch::s_element, "patch", sceneRoot());
    object->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    // The zone works with placed objects, so the global matrix is updated before the patch is
    // assigned.
    object->updateGlobalMatrix();
    PSSG::PRenderNode* mesh = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, "mesh", object);
    // Instantiated before the assignment, so the cell's list is filled as soon as the patch joins
    // it.
    object->setInstantiated(true);
    m_level->getOcclusionManager()->assignObjectToZones(object);
    ASSERT_EQ(1u, object->getCollectionCount()) << "the cell's main render nodes";
    EXPECT_EQ(1u, object->getCollection(0)->countRenderNode(mesh));

    // Emptying the octree frees the cells and the lists in them. The patch has to be told, because
    // it holds plain pointers to these lists.
    zone->resetOctree();
    EXPECT_EQ(0u, object->getCollectionCount()) << "no list of a freed cell is kept";
    // Losing its lists does not change the pushed state, which depends on the three switches
    // alone.
    EXPECT_TRUE(object->isPushed());
    // Hiding the patch pops it from the lists it still records. With a freed cell's list left
    // among them, this call would write to memory that is gone.
    object->setVisible(false);
    EXPECT_FALSE(object->isPushed());
}
} // namespace
