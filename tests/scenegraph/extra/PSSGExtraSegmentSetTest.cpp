// Segment sets made for procedural meshes: a source with an index source
// and one block per stream, or without indices carrying the primitive
// itself; refused descriptors and counts leave nothing behind; names are
// made unique so that two meshes never share an object.
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cstring>

using namespace PSSG;

namespace
{
// The tests build into m_database, which comes from the base fixture, and share two descriptors: a
// float4 vertex stream, then a float2 st stream. Their order matters, because stream k of a made
// source is checked against m_streams[k]. A test that passes a stream count of 1 together with
// this array uses the vertex descriptor alone.
class PExtraSegmentSetTest : public RenderDataTest::RenderDataFixture
{
protected:
    const Extra::PStreamDescriptor m_streams[2] = {{PDATATYPE_FLOAT4, &PRenderDataType::s_vertex},
                                                   {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
};

TEST_F(PExtraSegmentSetTest, IndexedSetHoldsOneSourceWithAnIndexSourceAndABlockPerStream)
{
    // Starting from an error value shows that success is written to the result as well, not just
    // failure.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PSegmentSet* set = Extra::createSegmentSet(m_database, "mesh", 5, 9, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES, 2,
                                               m_streams, &result);
    ASSERT_NE(nullptr, set) << result;
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_STREQ("mesh", set->getName());
    ASSERT_EQ(1u, set->getSegmentCount());
    PRenderDataSource* source = Extra::getFirstSource(set);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(set, source->getOwnerObject());

    // The index source holds the index count, primitive and format, while getIndexData is a
    // shortcut that must return the very pointer the index source holds.
    PRenderIndexSource* indices = source->getIndexSource();
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(9u, indices->getCount());
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, indices->getPrimitive());
    EXPECT_EQ(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], indices->getFormat());
    EXPECT_EQ(indices->getData(), Extra::getIndexData(source));

    ASSERT_EQ(2u, source->getStreamCount());
    // Separate blocks, rather than one interleaved block, are the reason why sub-stream 0 is
    // expected for both streams below.
    EXPECT_NE(source->getStream(0)->getDataBlock(), source->getStream(1)->getDataBlock());
    for (uint32_t k = 0; k < 2; ++k)
    {
        const PRenderStream* stream = source->getStream(k);
        EXPECT_EQ(0, stream->getSubStream());
        EXPECT_EQ(m_streams[k].m_renderType, stream->getRenderType());
        EXPECT_EQ(m_streams[k].m_dataTypeCode, stream->getDataType()->m_code);
        EXPECT_EQ(5u, stream->getDataBlock()->getElementCount());
        EXPECT_EQ(stream->getDataBlock()->getData(), Extra::getStreamData(source, k));
    }
    // The source has streams 0 and 1, so asking for index 2, one past the end, must give null
    // instead of reading beyond the list.
    EXPECT_EQ(nullptr, Extra::getStreamData(source, 2));
}

TEST_F(PExtraSegmentSetTest, WithoutIndicesTheSourceCarriesThePrimitive)
{
    // An index count of 0 means no index source is made, even though an index type is still
    // passed. The null result pointer shows that a caller may leave the code out.
    PSegmentSet* set = Extra::createSegmentSet(m_database, "strip", 4, 0, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLESTRIP,
                                               2, m_streams, nullptr);
    ASSERT_NE(nullptr, set);
    PRenderDataSource* source = Extra::getFirstSource(set);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(nullptr, source->getIndexSource());
    EXPECT_EQ(nullptr, Extra::getIndexData(source));
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLESTRIP, source->getPrimitive());
}

TEST_F(PExtraSegmentSetTest, RefusedArgumentsCreateNothing)
{
    PDataTypeNode node;
    PDataTypeInfo registered{"packedTest", 4, 1, 4, PDATATYPE_UINT, 0};
    // Registration writes the assigned code into node. Both node and registered are locals, so the
    // type has to be unregistered before this test returns; the checks after this line are
    // EXPECTs, which carry on after a failure and so still reach that call.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PDataTypeInfo::registerType(&node, &registered));
    // One above the code just assigned, so the test relies on no registered type holding that
    // value.
    const uint32_t unregistered = node.m_code + 1;

    const Extra::PStreamDescriptor unknownCode[1] = {{unregistered, &PRenderDataType::s_vertex}};
    const Extra::PStreamDescriptor noRenderType[1] = {{PDATATYPE_FLOAT3, nullptr}};
    const Extra::PStreamDescriptor registeredCode[1] = {{node.m_code, &PRenderDataType::s_vertex}};
    // One refused call per row. A null name or descriptor array expects the null pointer code,
    // while a value that is present but unusable expects the invalid argument code.
    struct Case
    {
        const char* m_what;
        const char* m_name;
        uint32_t m_vertices;
        const Extra::PStreamDescriptor* m_descriptors;
        PResult m_expected;
    };
    const Case cases[] = {
        {"null name", nullptr, 3, m_streams, PE_RESULT_NULL_POINTER_ARGUMENT},
        {"null descriptors", "set", 3, nullptr, PE_RESULT_NULL_POINTER_ARGUMENT},
        {"no vertices", "set", 0, m_streams, PE_RESULT_INVALID_ARGUMENT},
        {"unregistered code above 39", "set", 3, unknownCode, PE_RESULT_INVALID_ARGUMENT},
        {"no render type", "set", 3, noRenderType, PE_RESULT_INVALID_ARGUMENT},
    };
    // Taken after the type is registered and before the first refused call, so a named object left
    // behind by a refusal would show as a higher count at the end.
    const uint32_t before = m_database->getNamedObjectCount();
    for (const Case& c : cases)
    {
        // Reset to success for every row, so a refusal that forgot to write its code would be
        // caught.
        PResult result = PE_RESULT_NO_ERROR;
        EXPECT_EQ(nullptr, Extra::createRenderDataSource(m_database, c.m_name, c.m_vertices, 3, PDATATYPE_USHORT,
                                                         PE_PRIMITIVE_TRIANGLES, 1, c.m_descriptors, &result))
            << c.m_what;
        EXPECT_EQ(c.m_expected, result) << c.m_what;
    }
    // The set builder must refuse the same zero vertex count, here without a result pointer to
    // write to. The lookup of "set" below then shows that no object of that name stayed in the
    // database.
    EXPECT_EQ(nullptr, Extra::createSegmentSet(m_database, "set", 0, 3, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES, 1,
                                               m_streams, nullptr));
    EXPECT_EQ(before, m_database->getNamedObjectCount());
    EXPECT_EQ(nullptr, m_database->link("set"));

    // A registered code is a data type like the built-in ones.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // The descriptor has the same form as the refused unknownCode one; what differs is that its
    // code is registered at the time of the call.
    EXPECT_NE(nullptr, Extra::createRenderDataSource(m_database, "packed", 3, 0, PDATATYPE_USHORT, PE_PRIMITIVE_POINTS,
                                                     1, registeredCode, &result));
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    PDataTypeInfo::unregisterType(&node);
}

TEST_F(PExtraSegmentSetTest, AnUnknownIndexTypeDestroysTheIndexSourceItMade)
{
    const uint32_t before = m_database->getNamedObjectCount();
    PResult result = PE_RESULT_NO_ERROR;
    // Float is a valid data type for a stream but not for indices, so the vertex arguments are
    // fine and the refusal comes from the index type alone. The unchanged object count shows that
    // whatever was made on the way has been removed again.
    EXPECT_EQ(nullptr, Extra::createSegmentSet(m_database, "set", 3, 3, PDATATYPE_FLOAT, PE_PRIMITIVE_TRIANGLES, 2,
                                               m_streams, &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    EXPECT_EQ(before, m_database->getNamedObjectCount());
}

TEST_F(PExtraSegmentSetTest, TwoMeshesOfOneBaseNameShareNothing)
{
    PSegmentSet* first = Extra::createSegmentSet(m_database, "first", 3, 3, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES, 2,
                                                 m_streams, nullptr);
    PSegmentSet* second = Extra::createSegmentSet(m_database, "second", 3, 3, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES,
                                                  2, m_streams, nullptr);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    PRenderDataSource* a = Extra::getFirstSource(first);
    PRenderDataSource* b = Extra::getFirstSource(second);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    // The names are compared as strings because sources and index sources are named objects in one
    // database, where a second object of the same name would be refused.
    EXPECT_STRNE(a->getName(), b->getName());
    EXPECT_NE(a->getIndexSource(), b->getIndexSource());
    EXPECT_STRNE(a->getIndexSource()->getName(), b->getIndexSource()->getName());
    for (uint32_t k = 0; k < 2; ++k)
        EXPECT_NE(a->getStream(k)->getDataBlock(), b->getStream(k)->getDataBlock());

    // A set name that is taken is refused like any object name.
    PResult result = PE_RESULT_NO_ERROR;
    // The set called "first" made above is still in the database, so this call fails on the name
    // although its other arguments are the ones that worked before.
    EXPECT_EQ(nullptr, Extra::createSegmentSet(m_database, "first", 3, 3, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES, 2,
                                               m_streams, &result));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, result);
}

} // namespace
