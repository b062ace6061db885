// Binding render data to the device through the walkers: what a render
// instance needs comes up in one call, a segment set bound twice costs no
// device call the second time, the discard flag releases local copies for
// good, and the database refresh skips packet sources and unknown ids.
#include "scenegraph/extra/PSSGExtraRenderData.h"

#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraShapes.h"

#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// Drives the binding walkers on small meshes and judges them by what is left on the objects: a
// platform data pointer shows that an object reached the device, zero dirty flags show that
// nothing is pending. Binding goes through the fixture's list, gathering and refreshing through
// its device. The helpers look up a mesh's blocks and indices through its first source, so a test
// can compare their state before and after a call.
class PExtraRenderDataTest : public ExtraDrawTest::ExtraDrawFixture
{
protected:
    static PDataBlock* blockOf(PSegmentSet* set, uint32_t stream)
    {
        return Extra::getFirstSource(set)->getStream(stream)->getDataBlock();
    }
    static PRenderIndexSource* indicesOf(PSegmentSet* set) { return Extra::getFirstSource(set)->getIndexSource(); }

    // Two stream instances of one triangle and shader moved under one node
    // (list: that node's first instance); every object a draw of them
    // needs, none on the device yet.
    std::vector<PRenderDeviceBound*> twoInstancesUnderOneNode(const std::string& prefix, PRenderInstance*& list)
    {
        // Both instances share one shader and one triangle, so the block and index source returned
        // below stand for both.
        PShaderGroup* group = makeDrawGroup((prefix + "Group").c_str(), 1, false);
        PShaderInstance* shader = makeShader(group, (prefix + "Shader").c_str());
        PSegmentSet* triangle = makeTriangle((prefix + "Triangle").c_str());
        PRenderStreamInstance* first = makeInstance((prefix + "First").c_str(), triangle, shader);
        PRenderStreamInstance* second = makeInstance((prefix + "Second").c_str(), triangle, shader);
        // After the move both instances hang under the second one's node. The list head has to be
        // read afterwards, since the move changes which instances that node holds.
        first->getRenderNode()->moveRenderInstancesTo(second->getRenderNode());
        EXPECT_EQ(second->getRenderNode(), first->getRenderNode());
        list = first->getRenderNode()->getFirstRenderInstance();
        return {group, shader, first, second, blockOf(triangle, 0), indicesOf(triangle)};
    }
};

TEST_F(PExtraRenderDataTest, ARenderInstanceComesUpWithItsShaderStreamsAndIndices)
{
    // The list walker reaches the second instance through the first.
    PRenderInstance* list = nullptr;
    const std::vector<PRenderDeviceBound*> objects = twoInstancesUnderOneNode("plain", list);
    // Only the head is passed in. The second instance, which is also among the checked objects,
    // can come up only if the walker follows the list.
    Extra::bindRenderInstanceList(*m_list, list, PPlatformDataRequest());
    for (PRenderDeviceBound* object : objects)
    {
        EXPECT_NE(nullptr, object->getPlatformData()) << object->getName() << " " << PError::getLastError();
        EXPECT_EQ(0, object->getDirtyFlags()) << object->getName();
    }
    // A null list and a null instance are accepted; reaching the end of the test is the whole
    // check.
    Extra::bindRenderInstanceList(*m_list, nullptr, PPlatformDataRequest());
    Extra::bindRenderInstance(*m_list, nullptr, PPlatformDataRequest());
}

TEST_F(PExtraRenderDataTest, DependencyGatheringPreparesTheListThroughTheRenderInterface)
{
    PRenderInstance* list = nullptr;
    // The instances start without platform data, which lets the null call below prove that it
    // created none.
    const std::vector<PRenderDeviceBound*> objects = twoInstancesUnderOneNode("gather", list);

    // Without a collector nothing reaches the device.
    Extra::gatherRenderInstanceDependencies(nullptr, list, Extra::c_refreshRequest);
    for (PRenderDeviceBound* object : objects)
        EXPECT_EQ(nullptr, object->getPlatformData()) << object->getName();

    // Here the device itself is the collector. The same list and request as above now leave no
    // object dirty, so the collector alone makes the difference.
    Extra::gatherRenderInstanceDependencies(m_device, list, Extra::c_refreshRequest);
    for (PRenderDeviceBound* object : objects)
        EXPECT_EQ(0, object->getDirtyFlags()) << object->getName() << " " << PError::getLastError();
    Extra::gatherRenderInstanceDependencies(m_device, nullptr, Extra::c_refreshRequest);
}

TEST_F(PExtraRenderDataTest, ASegmentSetBoundTwiceCallsTheDeviceOnce)
{
    PSegmentSet* cube = Extra::createCubeSegmentSet(m_database, 1, 1, 1, 1);
    ASSERT_NE(nullptr, cube);
    // Counts are taken as differences, because the fixture may already have put objects on the
    // device.
    const uint32_t blocksBefore = m_device->getPlatformDataList(PPLATFORMDATA_LIST_DATA_BLOCK).getCount();
    const size_t objectsBefore = Platform::pdxLiveObjectCount();
    Extra::bindSegmentSet(*m_list, cube, false, PPlatformDataRequest());
    EXPECT_EQ(blocksBefore + 3, m_device->getPlatformDataList(PPLATFORMDATA_LIST_DATA_BLOCK).getCount());
    ASSERT_NE(nullptr, indicesOf(cube)->getPlatformData());
    const size_t objectsMade = Platform::pdxLiveObjectCount();
    // One buffer for each of the cube's three streams plus one for its indices: 3 + 1 = 4.
    EXPECT_EQ(objectsBefore + 4, objectsMade) << "three vertex buffers and an index buffer";

    // The result is dropped on purpose: this takes the calls of the first bind out of the record,
    // so the comparison below sees the second bind alone.
    sent();
    Extra::bindSegmentSet(*m_list, cube, false, PPlatformDataRequest());
    EXPECT_EQ(std::vector<std::string>{}, sent());
    EXPECT_EQ(objectsMade, Platform::pdxLiveObjectCount());
    EXPECT_EQ(blocksBefore + 3, m_device->getPlatformDataList(PPLATFORMDATA_LIST_DATA_BLOCK).getCount());

    // A changed block is uploaded again.
    blockOf(cube, 1)->markDirty(PRenderDeviceBound::c_dirtyUpload);
    Extra::bindSegmentSet(*m_list, cube, false, PPlatformDataRequest());
    // The bind clears the flag it acted on; a flag left standing would cause another upload at the
    // next bind.
    EXPECT_EQ(0, blockOf(cube, 1)->getDirtyFlags());
}

TEST_F(PExtraRenderDataTest, TheDiscardFlagReleasesLocalCopiesForGood)
{
    PSegmentSet* sphere = Extra::createSphereSegmentSet(m_database, 1, 1, 1, 4, 6);
    ASSERT_NE(nullptr, sphere);
    // The local copies must exist first, or the null checks after the bind would prove nothing.
    for (uint32_t k = 0; k < 3; ++k)
        ASSERT_NE(nullptr, blockOf(sphere, k)->getData());

    Extra::bindSegmentSet(*m_list, sphere, true, PPlatformDataRequest());
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The argument ends up as a bind flag on the block, and the local copy goes once the
        // platform data exists.
        EXPECT_NE(0, blockOf(sphere, k)->getBindFlags() & PRenderDeviceBound::c_bindDiscardLocalAfterBind);
        EXPECT_EQ(nullptr, blockOf(sphere, k)->getData()) << "stream " << k;
        EXPECT_NE(nullptr, blockOf(sphere, k)->getPlatformData());
    }
    // The index source is bound but was not asked to discard.
    EXPECT_NE(nullptr, indicesOf(sphere)->getData());

    // Binding with false clears the flag again but cannot bring back the data: the released copies
    // stay null.
    Extra::bindSegmentSet(*m_list, sphere, false, PPlatformDataRequest());
    for (uint32_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(0, blockOf(sphere, k)->getBindFlags() & PRenderDeviceBound::c_bindDiscardLocalAfterBind);
        EXPECT_EQ(nullptr, blockOf(sphere, k)->getData()) << "stream " << k;
    }
}

TEST_F(PExtraRenderDataTest, RefreshingADatabaseSkipsPacketSourcesAndUnknownIds)
{
    PSegmentSet* plain = makeTriangle("plain");
    PSegmentSet* split = makeTriangle("split");
    PRenderDataSource* packets = Extra::getFirstSource(split);
    // Giving the source packets is what makes the refresh pass over it; otherwise it is built just
    // like the plain triangle.
    ASSERT_EQ(PE_RESULT_NO_ERROR, packets->setPackets(1, 1));
    // A stale range: the refresh computes it again.
    indicesOf(plain)->setIndexRange(7, 7);

    // An id that no database has is reported as an error, and the plain triangle stays off the
    // device.
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, Extra::refreshDatabaseRenderData(0xFFFFFFu, *m_device));
    EXPECT_EQ(nullptr, blockOf(plain, 0)->getPlatformData());

    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::refreshDatabaseRenderData(m_database->getID(), *m_device));
    EXPECT_NE(nullptr, blockOf(plain, 0)->getPlatformData());
    EXPECT_NE(nullptr, indicesOf(plain)->getPlatformData());
    // The triangle's indices run from 0 to 2, so the false range 7 to 7 becomes 0 to 2.
    EXPECT_EQ(0u, indicesOf(plain)->getMinimumIndex());
    EXPECT_EQ(2u, indicesOf(plain)->getMaximumIndex());
    EXPECT_EQ(nullptr, blockOf(split, 0)->getPlatformData());
    EXPECT_EQ(nullptr, indicesOf(split)->getPlatformData());

    // Every database of the resolver.
    PDatabase* other = makeDatabase("other.pssg");
    const Extra::PStreamDescriptor position{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex};
    PSegmentSet* elsewhere =
        Extra::createSegmentSet(other, "elsewhere", 3, 0, PDATATYPE_USHORT, PE_PRIMITIVE_POINTS, 1, &position);
    ASSERT_NE(nullptr, elsewhere);
    // No id is given, so the set in the second database is reached too, while the source with
    // packets is still passed over.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::refreshAllRenderData(*m_device));
    EXPECT_NE(nullptr, blockOf(elsewhere, 0)->getPlatformData());
    EXPECT_EQ(nullptr, blockOf(split, 0)->getPlatformData());
}

} // namespace
