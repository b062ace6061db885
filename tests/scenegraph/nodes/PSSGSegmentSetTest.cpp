/*
 * Exercises how a PSegmentSet stores its segments, checks and owns them, reads them back from XML
 * and binary, clones them and sums them into mesh statistics. The tests set the count first and
 * fill the slots afterwards, because setSegment refuses an index at or beyond the count. Filling a
 * slot also makes the set the segment's owner, and that owner link decides several results here:
 * whether another set may take the segment, and whether a clone is put in its slot. Objects are
 * made in the fixture's database unless another one is passed to make.
 */
#include "scenegraph/nodes/PSSGSegmentSet.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include "scenegraph/core/PSSGCloneLinkHandler.h"

#include <string>

namespace
{
using namespace AnimDataTest;

class PSSGSegmentSetTest : public AnimDataFixture
{
};

// Copies every object it is asked about.
class CopyAllHandler : public PCloneLinkHandler
{
public:
    using PCloneLinkHandler::PCloneLinkHandler;
    bool shouldClone(const PElement*) override { return true; }
};

TEST_F(PSSGSegmentSetTest, StorageMovesBetweenInlineAndHeap)
{
    // Walks the count from 1 to 2 and back to 1, since the storage form changes between those two
    // values: a single pointer sits inline in the set, two need a heap array. Each crossing has to
    // carry the first pointer over.
    PSegmentSet* set = make<PSegmentSet>("mesh");
    TestSegment* first = make<TestSegment>("first");
    TestSegment* second = make<TestSegment>("second");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(1));
    EXPECT_FALSE(set->usesHeapStorage());
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(0, first));
    EXPECT_EQ(set, first->getOwnerObject());

    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(2));
    EXPECT_TRUE(set->usesHeapStorage());
    EXPECT_EQ(first, set->getSegment(0)) << "kept when growing";
    // A slot added by growing reads as null until setSegment fills it.
    EXPECT_EQ(nullptr, set->getSegment(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(1, second));

    // Shrinking cuts from the end, so "second" loses its place and its owner link is cleared. Left
    // set, that link would still name a set that no longer lists the segment.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(1));
    EXPECT_FALSE(set->usesHeapStorage());
    EXPECT_EQ(first, set->getSegment(0)) << "the first pointer moves inline";
    EXPECT_EQ(nullptr, second->getOwnerObject()) << "dropped: its database destroys it";
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, set->setSegmentCount(PSegmentSet::c_maxSegments + 1));
}

TEST_F(PSSGSegmentSetTest, SegmentsMustBeRenderDataSourcesOfTheSet)
{
    PSegmentSet* set = make<PSegmentSet>("mesh");
    PSegmentSet* otherSet = make<PSegmentSet>("other");
    TestSegment* taken = make<TestSegment>("taken");
    // Each candidate below breaks a different rule: otherSet has the wrong type, "taken" already
    // has an owner, and "foreign" lives in a different database from the set.
    PDatabase* elsewhere = makeDatabase("elsewhere.pssg");
    TestSegment* foreign = make<TestSegment>("foreign", elsewhere);
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, otherSet->setSegmentCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, otherSet->setSegment(0, taken));

    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, set->setSegment(0, otherSet));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, set->setSegment(0, taken)) << "owned by another set";
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, set->setSegment(0, foreign)) << "another database";
    // With a count of 1 the only valid index is 0. The index is refused even though a null segment
    // is passed.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, set->setSegment(1, nullptr));
    // None of the refused calls may leave its candidate behind in the slot.
    EXPECT_EQ(nullptr, set->getSegment(0));
}

TEST_F(PSSGSegmentSetTest, RoundTripsInBothFormsWithOneAndTwoSegments)
{
    // One and two segments cover both storage forms, so loading has to rebuild the inline case and
    // the heap case. With XML and binary for each, four files are written and read.
    for (uint32_t count : {1u, 2u})
    {
        PDatabase* source = makeDatabase(count == 1 ? "one.pssg" : "two.pssg");
        PSegmentSet* set = make<PSegmentSet>("mesh", source);
        ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(count));
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::string name = "segment" + std::to_string(i);
            ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(i, make<TestSegment>(name.c_str(), source)));
        }
        for (bool binary : {false, true})
        {
            SCOPED_TRACE(std::to_string(count) + (binary ? " binary" : " xml"));
            // Gives each of the four copies a file name of its own, from "1segments.xml.pssg" to
            // "2segments.bin.pssg".
            const std::string name = std::to_string(count) + (binary ? "segments.bin.pssg" : "segments.xml.pssg");
            PDatabase* copy = load(name.c_str(), save(source, binary));
            ASSERT_NE(nullptr, copy);
            auto* loaded = static_cast<PSegmentSet*>(copy->link("mesh"));
            ASSERT_NE(nullptr, loaded);
            ASSERT_EQ(count, loaded->getSegmentCount());
            // The storage form follows from the loaded count alone: false for 1, true for 2.
            EXPECT_EQ(count >= 2, loaded->usesHeapStorage());
            for (uint32_t i = 0; i < count; ++i)
            {
                PObject* segment = loaded->getSegment(i);
                ASSERT_NE(nullptr, segment);
                EXPECT_EQ("segment" + std::to_string(i), segment->getName()) << "file order kept";
                // Loading must restore the owner link as well as the pointer, and the owner is the
                // loaded set, not the one in the source database.
                EXPECT_EQ(loaded, segment->getOwnerObject());
            }
        }
    }
}

TEST_F(PSSGSegmentSetTest, MalformedFilesAreRefused)
{
    // Every entry is a SEGMENTSET element that the loop wraps in the same LIBRARY. The last one
    // leaves out segmentCount altogether, which is refused and not read as an empty set.
    const char* elements[] = {
        // A child that is not a render data source.
        "<SEGMENTSET id=\"mesh\" segmentCount=\"1\" >\n<SEGMENTSET id=\"inner\" segmentCount=\"0\" >\n"
        "</SEGMENTSET>\n</SEGMENTSET>\n",
        // Fewer children than counted.
        "<SEGMENTSET id=\"mesh\" segmentCount=\"2\" >\n<ANIMDATATESTSEGMENT id=\"s\" >\n</ANIMDATATESTSEGMENT>\n"
        "</SEGMENTSET>\n",
        // A count no file of this size can hold, and a negative one.
        "<SEGMENTSET id=\"mesh\" segmentCount=\"1000000\" >\n</SEGMENTSET>\n",
        "<SEGMENTSET id=\"mesh\" segmentCount=\"-2\" >\n</SEGMENTSET>\n",
        "<SEGMENTSET id=\"mesh\" >\n</SEGMENTSET>\n",
    };
    int32_t number = 0;
    for (const char* element : elements)
    {
        SCOPED_TRACE(element);
        const std::string name = "badset" + std::to_string(number++) + ".pssg";
        EXPECT_EQ(nullptr, load(name.c_str(), bytesOf(xmlFile(std::string("<LIBRARY type=\"SEGMENTSET\" >\n") +
                                                              element + "</LIBRARY>\n"))));
    }
}

TEST_F(PSSGSegmentSetTest, CloneLeavesSlotsWhoseCloneIsOwnedElsewhere)
{
    PSegmentSet* set = make<PSegmentSet>("mesh");
    TestSegment* kept = make<TestSegment>("kept");
    TestSegment* shared = make<TestSegment>("shared");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(0, kept));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(1, shared));

    PDatabase* target = makeDatabase("clones.pssg");
    CopyAllHandler handler(m_database, target);
    // The copy of "shared" exists already and belongs to another set.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // Cloning "shared" ahead of the set makes the handler already hold a copy when cloneData comes
    // to slot 1. Putting that copy into "owner" then gives it an owner other than "meshcopy".
    PObject* sharedCopy = handler.cloneObject(shared, target, &result);
    ASSERT_NE(nullptr, sharedCopy) << result;
    PSegmentSet* owner = make<PSegmentSet>("owner", target);
    ASSERT_EQ(PE_RESULT_NO_ERROR, owner->setSegmentCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, owner->setSegment(0, sharedCopy));

    PSegmentSet* copy = make<PSegmentSet>("meshcopy", target);
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->cloneData(copy, &handler));
    // The count is copied in full, so a slot that cannot be filled stays as a null entry and the
    // later indices do not shift.
    ASSERT_EQ(2u, copy->getSegmentCount());
    ASSERT_NE(nullptr, copy->getSegment(0));
    EXPECT_STREQ(copy->getSegment(0)->getName(), handler.findClone(kept)->getName());
    EXPECT_EQ(copy, copy->getSegment(0)->getOwnerObject());
    EXPECT_EQ(nullptr, copy->getSegment(1)) << "the clone owned by another set stays there";
    // The existing copy must not be taken from its owner, or "owner" would list a segment that
    // names another set.
    EXPECT_EQ(owner, sharedCopy->getOwnerObject());
    EXPECT_EQ(PE_RESULT_NO_ERROR, handler.resolveLinks());
}

TEST_F(PSSGSegmentSetTest, MeshStatisticsByDetailSuffix)
{
    struct Case
    {
        const char* m_name;
        uint32_t m_segments;
    };
    // "body" has no suffix and counts as level 0, "body_lod2-mesh" is level 2, and
    // "body_LOD1-MESH" is not matched because of its capitals, so it falls to level 0 too.
    const Case sets[] = {{"body", 2}, {"body_lod2-mesh", 3}, {"body_LOD1-MESH", 1}};
    for (const Case& c : sets)
    {
        PSegmentSet* set = make<PSegmentSet>(c.m_name);
        ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(c.m_segments));
        for (uint32_t i = 0; i < c.m_segments; ++i)
        {
            const std::string name = std::string(c.m_name) + "_s" + std::to_string(i);
            ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(i, make<TestSegment>(name.c_str())));
        }
    }
    PMeshStatistics record{};
    // Every segment: 30 vertices, 12 indices (4 triangles).
    PSegmentSet::gatherMeshStatistics(
        m_database, record,
        [](const PObject*, int32_t* vertices, int32_t* indices)
        {
            *vertices = 30;
            *indices = 12;
            return true;
        },
        [](const PDatabase*) { return int64_t(1000); });
    EXPECT_EQ(1, record.m_databasesCounted);
    EXPECT_EQ(2, record.m_meshesWithoutDetailSuffix) << "capital suffixes count as level 0";
    EXPECT_EQ(3, record.m_detailLevels);
    // Level 0 gathers "body" and "body_LOD1-MESH": 2 + 1 = 3 segments, 3 x 30 = 90 vertices and 3
    // x 4 = 12 triangles.
    EXPECT_EQ(3, record.m_level0Segments);
    EXPECT_EQ(90, record.m_level0Vertices);
    EXPECT_EQ(12, record.m_level0Triangles);
    // The arrays begin at level 1, so index 1 holds level 2: the 3 segments of "body_lod2-mesh"
    // with 3 x 4 = 12 triangles. Index 0 stays 0, as no name was matched as level 1.
    EXPECT_EQ(3, record.m_segments[1]);
    EXPECT_EQ(12, record.m_triangles[1]);
    EXPECT_EQ(0, record.m_segments[0]);
    EXPECT_EQ(1000, record.m_dataBlockBytes);
}

} // namespace
