// dreTerrainInstancesDependenciesTest.cpp
// A zone hands the streams it made to the scene graph's dependency
// gathering: after the gathering under the render-context lock every stream
// of every model, with its shader and geometry, is on the device; without a
// render interface nothing is touched. The resource manager's object
// binding of a zone does that gathering in its worker part.
#include "engine/display/displayrender/terrain/dreTerrainInstances.h"

#include "engine/display/displayrender/terrain/dreTerrainModelDesc.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

using namespace PSSG;

namespace
{
class dreTerrainInstancesDependenciesTest : public ExtraDrawTest::ExtraDrawFixture
{
};

TEST_F(dreTerrainInstancesDependenciesTest, GatheringBringsEveryStreamOfEveryModelToTheDevice)
{
    PShaderGroup* group = makeDrawGroup("instancedGroup", 1, true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->fixup()); // marks the group as drawing instanced only
    PShaderInstance* shader = makeShader(group, "instancedShader");
    PSegmentSet* triangle = makeTriangle("instancedTriangle");
    PRenderStreamInstance* bush = makeInstance("bush", triangle, shader);
    PRenderStreamInstance* rock = makeInstance("rock", triangle, shader);
    PNode* parent = make<PNode>("undergrowthParent");

    Tarvel::dreTerrainInstancesNodeFactory factory(parent, m_database->getID());
    Tarvel::dreTerrainModelDesc bushDesc;
    Tarvel::dreTerrainModelDesc rockDesc;
    Tarvel::dreTerrainInstancesZone* zone = nullptr;
    const PMatrix4 matrices[2] = {PMatrix4::translation(1, 2, 0), PMatrix4::translation(3, 4, 0)};
    {
        const Tarvel::dreTerrainInstancesDatabaseLock lock(factory);
        ASSERT_NE(nullptr, lock.getDatabase());
        zone = new Tarvel::dreTerrainInstancesZone(nullptr, parent, &factory, PVector4{}, PVector4{16, 16, 1, 0}, 0,
                                                   false, "undergrowth");
        zone->addInstances(&bushDesc, bush->getRenderNode(), matrices, 2);
        zone->addInstances(&rockDesc, rock->getRenderNode(), matrices, 1);
    }
    ASSERT_EQ(2u, zone->getModelCount());
    std::vector<PRenderStreamMultiInstance*> streams;
    for (uint32_t i = 0; i < zone->getModelCount(); ++i)
        for (PRenderStreamMultiInstance* stream : zone->getModel(i)->m_streams)
            streams.push_back(stream);
    ASSERT_EQ(2u, streams.size());

    PRenderInterface* const saved = PRenderInterface::s_renderInterface;
    PRenderInterface::s_renderInterface = nullptr;
    zone->gatherDependenciesUnderRenderLock();
    PRenderInterface::s_renderInterface = saved;
    for (PRenderStreamMultiInstance* stream : streams)
        EXPECT_EQ(nullptr, stream->getPlatformData());
    EXPECT_EQ(nullptr, group->getPlatformData());

    zone->gatherDependenciesUnderRenderLock();
    EXPECT_EQ(0u, m_device->lockDepth());
    for (PRenderStreamMultiInstance* stream : streams)
    {
        EXPECT_NE(nullptr, stream->getPlatformData()) << PError::getLastError();
        EXPECT_EQ(0, stream->getDirtyFlags());
    }
    for (PRenderDeviceBound* object : std::initializer_list<PRenderDeviceBound*>{
             group, shader, Extra::getFirstSource(triangle)->getStream(0)->getDataBlock(),
             Extra::getFirstSource(triangle)->getIndexSource()})
        EXPECT_NE(nullptr, object->getPlatformData()) << object->getName();

    {
        const Tarvel::dreTerrainInstancesDatabaseLock lock(factory);
        zone->clear(true);
        delete zone;
    }
}

// What the tree container hands to the object binding once its zones are
// filled: the split bind's main-thread part leaves the streams alone, the
// worker part (or the whole bind in one task) puts them on the device.
TEST_F(dreTerrainInstancesDependenciesTest, ObjectBindingOfAZoneGathersItsStreams)
{
    PShaderGroup* group = makeDrawGroup("treeGroup", 1, true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, group->fixup());
    PRenderStreamInstance* tree = makeInstance("tree", makeTriangle("treeTriangle"), makeShader(group, "treeShader"));
    PNode* parent = make<PNode>("treesParent");
    Tarvel::dreTerrainInstancesNodeFactory factory(parent, m_database->getID());
    Tarvel::dreTerrainModelDesc desc;
    for (const int32_t phase : {2, 3})
    {
        Tarvel::dreTerrainInstancesZone* zone = nullptr;
        {
            const Tarvel::dreTerrainInstancesDatabaseLock lock(factory);
            zone = new Tarvel::dreTerrainInstancesZone(nullptr, parent, &factory, PVector4{}, PVector4{16, 16, 1, 0},
                                                       uint32_t(phase), false, "tree");
            zone->addInstance(&desc, tree->getRenderNode(), PMatrix4::translation(1, 2, 0));
        }
        ASSERT_EQ(1u, zone->getModelCount());
        ASSERT_EQ(1u, zone->getModel(0)->m_streams.size());
        PRenderStreamMultiInstance* stream = zone->getModel(0)->m_streams[0];
        zone->bind(nullptr, PBindPhase{1, -1});
        EXPECT_EQ(nullptr, stream->getPlatformData()) << "phase " << phase;
        zone->bind(nullptr, PBindPhase{phase, -1});
        EXPECT_EQ(0u, m_device->lockDepth());
        EXPECT_NE(nullptr, stream->getPlatformData()) << "phase " << phase << ": " << PError::getLastError();
        EXPECT_NE(nullptr, group->getPlatformData());
        {
            const Tarvel::dreTerrainInstancesDatabaseLock lock(factory);
            zone->clear(true);
            delete zone;
        }
    }
}

} // namespace
