// Render object collections: objects sorted by kind, scene objects joining
// the main and the shadow render-node collections (the shadow one keeping
// casters only), the registered flag and the frame stamp, removal by
// pointer and by name, emptying, the names, the registry of live
// collections, and registration from several threads at once.
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"

#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace Tarvel;

namespace
{
// Builds scene objects and render nodes in a new database for each test, then checks which lists
// take them and give them back. The fixture prepares two shaders, one with pass bit 42 and one
// without it, and mesh() hangs one of them on a render node, so the chosen shader decides whether
// the node counts as a caster. Some tests add whole scene objects, which pass their render nodes
// on to the main and shadow collections; others register render nodes directly. Nodes from make()
// live in m_database, which TearDown deletes after the test's local collections are gone.
constexpr uint64_t c_shadowPass = uint64_t(1) << 42;
// Lacks bit 42, so a shader whose only pass has this mask does not make its node a caster.
constexpr uint64_t c_colourPass = uint64_t(1) << 0;

class dreRenderObjectCollectionTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here ends SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        m_database = new PSSG::PDatabase("collections.pssg", "collections.pssg");
        ASSERT_TRUE(m_database->isValid());
        m_caster = makeShader("caster", c_shadowPass | c_colourPass);
        m_plain = makeShader("plain", c_colourPass);
    }
    void TearDown() override
    {
        // Still null when initialising failed, and deleting null does nothing. The database goes
        // before the base fixture's own teardown.
        delete m_database;
        KitFixture::TearDown();
    }

    // Creates a T through its static element inside m_database, so callers do not delete the
    // result. A failed creation is reported but does not stop the test, and null is returned.
    template <typename T>
    T* make(const char* name, PSSG::PNode* parent = nullptr)
    {
        auto* made = static_cast<T*>(m_database->createAndAddObject(&T::s_element, name));
        EXPECT_NE(nullptr, made) << name;
        // Decided at compile time: shader groups are not nodes and cannot be passed to
        // addChildLast, so this branch must not be compiled for them.
        if constexpr (std::is_base_of_v<PSSG::PNode, T>)
        {
            if (made != nullptr && parent != nullptr)
            {
                EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChildLast(made)) << name;
            }
        }
        return made;
    }
    // A shader instance of a one-pass group drawn in the passes of mask.
    PSSG::PShaderInstance* makeShader(const char* name, uint64_t mask)
    {
        auto* group = make<PSSG::PShaderGroup>((std::string(name) + "Group").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
        group->getPass(0)->setPassConfigMask(mask);
        // The group's own masks are derived from those of its passes, so they are rebuilt after a
        // pass mask changes. The caster test relies on this, here and where a test later takes the
        // shadow pass away.
        group->rebuildPassMasks();
        return PSSG::PShaderInstance::create(group, m_database, name, nullptr);
    }
    // A render node drawn with shader (none: no render instance).
    template <typename T = PSSG::PRenderNode>
    T* mesh(const char* name, PSSG::PShaderInstance* shader, PSSG::PNode* parent = nullptr)
    {
        // With a null shader the node stays without a render instance, which is how the
        // level-of-detail nodes and the bare node are made.
        T* node = make<T>(name, parent);
        if (shader != nullptr)
        {
            PSSG::PRenderInstance* instance = node->createRenderInstance(&PSSG::PRenderStreamInstance::s_element,
                                                                         (std::string(name) + "Instance").c_str());
            EXPECT_NE(nullptr, instance);
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setShaderInstance(shader, nullptr));
        }
        return node;
    }

    // Holds what make() creates.
    PSSG::PDatabase* m_database = nullptr;
    // Drawn in bits 42 and 0. All nodes given this shader share one group, so changing its pass
    // mask changes them all.
    PSSG::PShaderInstance* m_caster = nullptr;
    // Drawn in bit 0 only.
    PSSG::PShaderInstance* m_plain = nullptr;
};

TEST_F(dreRenderObjectCollectionTest, ObjectsAreSortedByKindAndShadowCastersReachTheShadowCollection)
{
    // The registry counts every live collection, so the test compares with the number read
    // beforehand and not with a fixed one.
    const uint32_t before = dreRenderObjectCollectionRegistry::s_getCollectionCount();
    auto collection = std::make_unique<dreRenderObjectCollection>("cell");
    EXPECT_STREQ("cell", collection->getName());
    EXPECT_STREQ("cell_Shadow", collection->getShadowRenderNodes().getName());
    EXPECT_EQ(before + 1, dreRenderObjectCollectionRegistry::s_getCollectionCount());

    // A terrain asks for the shadow collection, a patch does not.
    dnoTerrain* terrain = make<dnoTerrain>("terrain");
    PSSG::PRenderNode* terrainCaster = mesh("terrainCaster", m_caster, terrain);
    PSSG::PRenderNode* terrainPlain = mesh("terrainPlain", m_plain, terrain);
    terrain->setInstantiated(true);
    dnoPatch* patch = make<dnoPatch>("patch");
    PSSG::PRenderNode* patchCaster = mesh("patchCaster", m_caster, patch);
    patch->setInstantiated(true);
    auto* light = make<PSSG::PLightNode>("light");
    auto* cubemap = make<dnoCubemap>("cubemap");
    auto* probes = make<dnoLightProbeVolume>("probes");
    auto* hierarchy = make<dnoHierarchicalLOD>("hierarchy");
    PSSG::PRenderNode* loose = mesh("loose", m_caster);

    for (PSSG::PNode* node :
         std::initializer_list<PSSG::PNode*>{terrain, patch, light, cubemap, probes, hierarchy, loose})
        EXPECT_TRUE(collection->add(node)) << node->getName();
    // A refused add returns false and changes nothing: the sizes below still count seven objects
    // after three refused calls.
    EXPECT_FALSE(collection->add(terrain)) << "a scene object is listed once";
    EXPECT_FALSE(collection->add(light));
    EXPECT_FALSE(collection->add(nullptr));
    // The terrain, the patch, the hierarchy and the loose render node. The light, the cubemap and
    // the probe volume go to lists of their own, which makes 4 + 3 = 7 in size().
    EXPECT_EQ(4u, collection->getObjects().size());
    EXPECT_EQ(7u, collection->size());
    EXPECT_TRUE(collection->containsObject(terrain) && collection->containsObject(loose));
    EXPECT_TRUE(collection->containsLight(light) && !collection->containsObject(light));
    EXPECT_TRUE(collection->containsCubemap(cubemap) && !collection->containsLight(cubemap));
    EXPECT_TRUE(collection->containsLightProbeVolume(probes));
    EXPECT_FALSE(collection->contains(terrainCaster)) << "render nodes of objects are not objects";

    // The terrain joined each collection once; only casters reach the
    // shadow one; the patch's query keeps even its caster out of it.
    EXPECT_EQ(2u, terrain->getCollectionCount());
    const dreRenderNodeCollection& main = collection->getRenderNodes();
    const dreRenderNodeCollection& shadow = collection->getShadowRenderNodes();
    for (PSSG::PRenderNode* node : {terrainCaster, terrainPlain, patchCaster, loose})
        EXPECT_EQ(1u, main.countRenderNode(node)) << node->getName();
    // Two meshes of the terrain, one of the patch and the loose node.
    EXPECT_EQ(4u, main.getRenderNodeCount());
    EXPECT_EQ(1u, shadow.countRenderNode(terrainCaster));
    // The loose node uses the caster shader as well, but a render node added on its own joins the
    // main collection only.
    EXPECT_EQ(1u, shadow.getRenderNodeCount()) << "no plain node, no patch node, no loose render node";
    // A hierarchical LOD joins both collections and is counted apart from the render nodes, so the
    // shadow count above stays at 1.
    EXPECT_TRUE(main.containsHierarchicalLOD(hierarchy) && shadow.containsHierarchicalLOD(hierarchy));

    CommonCore::tvVector<PSSG::PNode*> held;
    // The registry hands back the objects of all live collections, so only those that this
    // collection contains are counted.
    dreRenderObjectCollectionRegistry::s_collectObjects(held);
    uint32_t found = 0;
    for (uint32_t i = 0; i < held.size(); ++i)
        found += collection->contains(held[i]) ? 1 : 0;
    EXPECT_EQ(7u, found);

    // Removing gives back what adding gave; a node never added changes
    // nothing.
    auto* stranger = make<PSSG::PLightNode>("stranger");
    EXPECT_FALSE(collection->remove(stranger));
    // The caster is listed as a render node beneath the terrain, not as an object, so it cannot be
    // taken out by itself.
    EXPECT_FALSE(collection->remove(terrainCaster));
    EXPECT_EQ(7u, collection->size());
    EXPECT_TRUE(collection->remove(terrain));
    EXPECT_EQ(0u, terrain->getCollectionCount());
    // The terrain's caster was the only entry here, so removing its owner empties the shadow
    // collection.
    EXPECT_EQ(0u, shadow.getRenderNodeCount());
    EXPECT_EQ(0u, main.countRenderNode(terrainPlain));
    EXPECT_TRUE(collection->remove(loose));
    EXPECT_EQ(0u, main.countRenderNode(loose));

    // Emptying takes everything back, hierarchical LODs included.
    collection->clear();
    EXPECT_EQ(0u, collection->size());
    EXPECT_EQ(0u, patch->getCollectionCount());
    EXPECT_EQ(0u, main.getRenderNodeCount());
    EXPECT_EQ(0u, main.getHierarchicalLODCount() + shadow.getHierarchicalLODCount());
    const uint32_t live = dreRenderObjectCollectionRegistry::s_getCollectionCount();
    // The references main and shadow point into the collection and must not be used after this
    // line. Its destructor takes it off the registry, which lowers the live count by one.
    collection.reset();
    EXPECT_EQ(live - 1, dreRenderObjectCollectionRegistry::s_getCollectionCount());
}

TEST_F(dreRenderObjectCollectionTest, ALightAddedAndRemovedLeavesEveryListEmpty)
{
    dreRenderObjectCollection collection("lights");
    auto* light = make<PSSG::PLightNode>("light");
    EXPECT_TRUE(collection.add(light));
    EXPECT_TRUE(collection.remove(light));
    EXPECT_TRUE(collection.isEmpty());
    // A light has no place in either render-node collection, so both counts stay 0 throughout.
    EXPECT_EQ(0u, collection.getRenderNodes().getRenderNodeCount() +
                      collection.getShadowRenderNodes().getRenderNodeCount());
}

TEST_F(dreRenderObjectCollectionTest, TheCasterTestSkipsNoShadowNodesAndLooksIntoLevelsOfDetail)
{
    // The level-of-detail nodes have no render instance of their own, so their answer can only
    // come from the nodes in their levels.
    auto* lodOfCaster = mesh<PSSG::PLODRenderNode>("lodOfCaster", nullptr);
    // The caster sits in level 1 and nothing is put in level 0, so the test has to look past the
    // first level.
    lodOfCaster->addRenderNode(1, mesh("levelCaster", m_caster), false);
    auto* lodOfPlain = mesh<PSSG::PLODRenderNode>("lodOfPlain", nullptr);
    lodOfPlain->addRenderNode(0, mesh("levelPlain", m_plain), false);
    auto* quietLod = mesh<PSSG::PLODRenderNode>("quietLod", nullptr);
    quietLod->addRenderNode(0, mesh("quietLevel", m_caster), false);
    // The mask on the outer node wins over a caster inside its level, just as it wins over the
    // node's own shader in the next case.
    quietLod->setNodeMask(PSSG::PLODRenderNode::c_maskNoShadow);
    auto* quiet = mesh("quiet", m_caster);
    quiet->setNodeMask(PSSG::PLODRenderNode::c_maskNoShadow);
    const struct
    {
        PSSG::PRenderNode* m_node;
        // The expected answer. In the table below, the m_caster handed to mesh() is the fixture's
        // shader and not this flag.
        bool m_caster;
    } cases[] = {
        {mesh("casterMesh", m_caster), true},
        {mesh("plainMesh", m_plain), false},
        {mesh("bare", nullptr), false},
        {quiet, false},
        {lodOfCaster, true},
        {lodOfPlain, false},
        {quietLod, false},
        {nullptr, false},
    };
    for (const auto& c : cases)
    {
        const char* name = c.m_node != nullptr ? c.m_node->getName() : "null";
        EXPECT_EQ(c.m_caster, dreShadowCasterCollector::s_isRenderNodeShadowCaster(c.m_node)) << name;
        // A new collection for each case, so its count is 0 or 1. Registration has to agree with
        // the static test, which includes ignoring null.
        dreShadowRenderNodeCollection shadow("shadow");
        shadow.registerRenderNode(c.m_node);
        EXPECT_EQ(c.m_caster ? 1u : 0u, shadow.getRenderNodeCount()) << name;
    }
}

TEST_F(dreRenderObjectCollectionTest, OnlyRegisteredNodesAreTakenAndRegistrationStampsTheRenderFrame)
{
    // Two ended frames bring the render frame to 2, which can be told apart from the stamp 0 of a
    // node that was never registered.
    PSSG::PRenderInterface device;
    (void)device.endFrame();
    (void)device.endFrame();
    ASSERT_EQ(2u, dreRenderNodeCollection::s_getCurrentRenderFrame());

    dreRenderNodeCollection main("main");
    dreShadowRenderNodeCollection shadow("main_Shadow");
    PSSG::PRenderNode* node = mesh("node", m_caster);
    EXPECT_EQ(0u, node->getFrameStamp());
    main.registerRenderNode(node);
    EXPECT_EQ(2u, node->getFrameStamp());
    // Registering again adds a second entry, so every registration needs its own unregistration.
    main.registerRenderNode(node);
    EXPECT_EQ(2u, main.countRenderNode(node)) << "no duplicate test";
    main.unregisterRenderNode(node);
    // The stamp goes back to 0 with the first removal, although one entry is still listed.
    EXPECT_EQ(0u, node->getFrameStamp());
    EXPECT_EQ(1u, main.countRenderNode(node)) << "one entry per unregistration";

    // A node whose flag is clear is neither taken nor given back, and its
    // stamp stays as it was.
    PSSG::PRenderNode* unregistered = mesh("unregistered", m_caster);
    unregistered->setRegisteredForRendering(false);
    // An arbitrary mark that differs from both 0 and the current frame, so any write to the stamp
    // would show.
    unregistered->setFrameStamp(77);
    main.registerRenderNode(unregistered);
    shadow.registerRenderNode(unregistered);
    EXPECT_EQ(0u, main.countRenderNode(unregistered) + shadow.countRenderNode(unregistered));
    EXPECT_EQ(77u, unregistered->getFrameStamp());
    unregistered->setRegisteredForRendering(true);
    main.registerRenderNode(unregistered);
    // With the flag cleared after registration, the removal is ignored: the entry and its stamp of
    // 2 both stay.
    unregistered->setRegisteredForRendering(false);
    main.unregisterRenderNode(unregistered);
    EXPECT_EQ(1u, main.countRenderNode(unregistered));
    EXPECT_EQ(2u, unregistered->getFrameStamp());
    // The flag has to be set again before the entry can be taken out.
    unregistered->setRegisteredForRendering(true);
    main.unregisterRenderNode(unregistered);

    // A listed caster whose shader lost its shadow passes still leaves the
    // shadow collection.
    shadow.registerRenderNode(node);
    ASSERT_EQ(1u, shadow.countRenderNode(node));
    // This changes the group shared by all nodes that use m_caster, not just this node. SetUp
    // builds a new one for the next test.
    node->getFirstRenderInstance()->getShader()->getShaderGroup()->getPass(0)->setPassConfigMask(c_colourPass);
    node->getFirstRenderInstance()->getShader()->getShaderGroup()->rebuildPassMasks();
    ASSERT_FALSE(dreShadowCasterCollector::s_isRenderNodeShadowCaster(node));
    // Removal must not ask the caster test again: the node fails it by now, and its entry would
    // stay listed for good.
    shadow.unregisterRenderNode(node);
    EXPECT_EQ(0u, shadow.getRenderNodeCount());
}

TEST_F(dreRenderObjectCollectionTest, RemoveByNameTakesTheFirstOfEachListAndKeepsTheOrder)
{
    dreRenderObjectCollection collection("named");
    // Lights of one name from two databases.
    PSSG::PDatabase other("other.pssg", "other.pssg");
    ASSERT_TRUE(other.isValid());
    auto* first = make<PSSG::PLightNode>("lamp");
    auto* middle = make<PSSG::PLightNode>("torch");
    // Created for the other database and then added to it in a separate step, since make() works
    // on m_database only.
    auto* second = static_cast<PSSG::PLightNode*>(PSSG::PLightNode::s_element.createObject(&other, "lamp"));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, other.addObject(second));
    // Starts with the same text as the lamps, so a match on the beginning of a name would wrongly
    // take it.
    dnoPatch* patch = make<dnoPatch>("lamp_patch");
    PSSG::PRenderNode* patchMesh = mesh("patchMesh", m_caster, patch);
    patch->setInstantiated(true);
    for (PSSG::PNode* node : std::initializer_list<PSSG::PNode*>{first, middle, second, patch})
        ASSERT_TRUE(collection.add(node));

    // An unknown name and a null name both leave all four entries alone.
    collection.removeByName("nobody");
    collection.removeByName(nullptr);
    EXPECT_EQ(4u, collection.size());

    // The lights go from lamp, torch, lamp to torch, lamp: the first match leaves and the rest
    // move up in order.
    collection.removeByName("lamp");
    ASSERT_EQ(2u, collection.getLights().size());
    EXPECT_EQ(middle, collection.getLights().get(0)) << "the order of the others is kept";
    EXPECT_EQ(second, collection.getLights().get(1)) << "only the first of that name";
    EXPECT_TRUE(collection.containsObject(patch)) << "exact names only";

    // An object removed by name leaves the render-node collections too.
    collection.removeByName("lamp_patch");
    EXPECT_FALSE(collection.containsObject(patch));
    EXPECT_EQ(0u, patch->getCollectionCount());
    EXPECT_EQ(0u, collection.getRenderNodes().countRenderNode(patchMesh));
    // The second lamp belongs to the other database, which is declared after the collection and so
    // destroyed before it. Emptying here keeps the collection from holding a pointer to a light
    // that is gone.
    collection.clear();
}

// A collection copies its name unless it is told to borrow it: the copy
// survives the caller's text, the borrowed names are the caller's own texts.
TEST_F(dreRenderObjectCollectionTest, ACollectionCopiesItsNamesOrBorrowsThem)
{
    char text[] = "cell";
    dreRenderObjectCollection copied(text);
    // The caller's buffer now reads "xell"; a collection that had kept the pointer would show
    // that.
    text[0] = 'x';
    EXPECT_STREQ("cell", copied.getObjects().getName());
    EXPECT_STREQ("cell_Shadow", copied.getShadowRenderNodes().getName());

    // Borrowed text has to live at least as long as the collection, which static storage
    // guarantees.
    static constexpr const char c_name[] = "borrowed";
    static constexpr const char c_shadow[] = "borrowed_Shadow";
    // The tag argument picks the borrowing constructor. The shadow name is passed as well, because
    // no "_Shadow" text is put together when names are borrowed.
    dreRenderObjectCollection borrowed(c_name, c_shadow, dreBorrowedName());
    // EXPECT_EQ on character pointers compares addresses, not text, so an equal copy would fail
    // here.
    for (const char* name : {borrowed.getName(), borrowed.getObjects().getName(), borrowed.getLights().getName(),
                             borrowed.getCubemaps().getName(), borrowed.getLightProbeVolumes().getName()})
        EXPECT_EQ(c_name, name);
    EXPECT_EQ(c_shadow, borrowed.getShadowRenderNodes().getName());
}

// Scene objects join and leave from several tasks at once: every thread
// registers and unregisters its own nodes on one collection while another
// reads it; what stays listed is exactly what each thread left in.
TEST_F(dreRenderObjectCollectionTest, ConcurrentRegistrationKeepsEveryEntry)
{
    // Four threads with 64 nodes each make 256, the most entries that can be listed at any moment,
    // since each node is registered at most once at a time.
    constexpr uint32_t c_threads = 4;
    constexpr uint32_t c_nodesPerThread = 64;
    constexpr uint32_t c_rounds = 50;
    dreRenderNodeCollection collection("shared");
    std::vector<std::vector<std::unique_ptr<PSSG::PRenderNode>>> nodes(c_threads);
    // Every writer gets nodes of its own, so the collection is the only thing the threads share.
    for (uint32_t t = 0; t < c_threads; ++t)
        for (uint32_t i = 0; i < c_nodesPerThread; ++i)
            nodes[t].push_back(std::make_unique<PSSG::PRenderNode>(nullptr, "n"));

    std::atomic<bool> stop{false};
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                // Writers may remove entries between this call and the next, so index count / 2
                // can be past the end by then, and it is 0 when the collection is empty. The
                // reader only asks that such a read gets through, and drops the result.
                const uint32_t count = collection.getRenderNodeCount();
                EXPECT_LE(count, c_threads * c_nodesPerThread);
                (void)collection.getRenderNode(count / 2);
            }
        });
    std::vector<std::thread> writers;
    for (uint32_t t = 0; t < c_threads; ++t)
        writers.emplace_back(
            [&, t]
            {
                // Rounds 0 to 48 take out everything they put in. Round 49 removes only the odd
                // nodes, which leaves 32 per thread.
                for (uint32_t round = 0; round < c_rounds; ++round)
                {
                    // All 64 go in before any comes out, which gives the threads' entries a chance
                    // to mix in the list.
                    for (auto& node : nodes[t])
                        collection.registerRenderNode(node.get());
                    // The last round leaves the even nodes in.
                    for (uint32_t i = 0; i < c_nodesPerThread; ++i)
                        if (round + 1 < c_rounds || i % 2 == 1)
                            collection.unregisterRenderNode(nodes[t][i].get());
                }
            });
    // The writers are joined before the reader is told to stop, so the reader runs for as long as
    // anything is being written.
    for (std::thread& writer : writers)
        writer.join();
    stop = true;
    reader.join();

    // 4 * 64 / 2 = 128 entries remain.
    EXPECT_EQ(c_threads * c_nodesPerThread / 2, collection.getRenderNodeCount());
    // The total alone could hide a lost entry behind a doubled one, so every node is counted
    // separately.
    for (uint32_t t = 0; t < c_threads; ++t)
        for (uint32_t i = 0; i < c_nodesPerThread; ++i)
            EXPECT_EQ(i % 2 == 0 ? 1u : 0u, collection.countRenderNode(nodes[t][i].get())) << t << " " << i;
}

} // namespace
