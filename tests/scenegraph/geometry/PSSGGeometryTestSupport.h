// PSSGGeometryTestSupport.h
// Segment sets for the mesh, triangle-tree and geometry-helper tests: each
// segment a render data source of its own with float3 positions, optional
// float2 texture coordinates and an index source, built in the fixture's
// database.
#pragma once

#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace GeometryTest
{
using namespace RenderDataTest;

// One segment: positions (x, y, z per vertex), texture coordinates (u, v per
// vertex; none when empty) and indices of primitive in format.
struct SegmentData
{
    std::vector<float> m_positions;
    std::vector<float> m_st;
    std::vector<uint32_t> m_indices;
    uint8_t m_primitive = PE_PRIMITIVE_TRIANGLES;
    PDataTypeCode m_format = PDATATYPE_UINT;
};

class GeometryFixture : public RenderDataFixture
{
protected:
    PRenderDataSource* makeSegment(const SegmentData& data)
    {
        const uint32_t vertices = uint32_t(data.m_positions.size() / 3);
        const Extra::PStreamDescriptor streams[2] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                     {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
        const std::string name = "segment" + std::to_string(m_segments++);
        PResult result = PE_RESULT_NO_ERROR;
        PRenderDataSource* source = Extra::createRenderDataSource(
            m_database, name.c_str(), vertices, uint32_t(data.m_indices.size()), data.m_format, data.m_primitive,
            data.m_st.empty() ? 1 : 2, streams, &result);
        EXPECT_NE(nullptr, source) << result;
        std::memcpy(Extra::getStreamData(source, 0), data.m_positions.data(), data.m_positions.size() * 4);
        if (!data.m_st.empty())
            std::memcpy(Extra::getStreamData(source, 1), data.m_st.data(), data.m_st.size() * 4);
        PRenderIndexSource* indices = source->getIndexSource();
        for (uint32_t i = 0; i < data.m_indices.size(); ++i)
        {
            if (data.m_format == PDATATYPE_UINT)
                static_cast<uint32_t*>(indices->getData())[i] = data.m_indices[i];
            else
                static_cast<uint16_t*>(indices->getData())[i] = uint16_t(data.m_indices[i]);
        }
        return source;
    }

    PSegmentSet* makeSet(const std::vector<SegmentData>& segments)
    {
        const std::string name = "set" + std::to_string(m_sets++);
        PSegmentSet* set = make<PSegmentSet>(name.c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(uint32_t(segments.size())));
        for (uint32_t s = 0; s < segments.size(); ++s)
            EXPECT_EQ(PE_RESULT_NO_ERROR, set->setSegment(s, makeSegment(segments[s])));
        return set;
    }

    int32_t m_segments = 0;
    int32_t m_sets = 0;
};

} // namespace GeometryTest
