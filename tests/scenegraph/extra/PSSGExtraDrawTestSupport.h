// PSSGExtraDrawTestSupport.h
// The fixture of the binding and instance-drawing suites: the drawing
// fixture (a render device over the graphics stand-in and its immediate
// list) with one-pass shader groups made in memory (a vertex program that
// reads a position, a pixel program, optionally an instancing block of one
// world matrix per instance), triangles made as segment sets, and stream
// instances drawing them under render nodes of their own.
#pragma once

#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/scenegraph/dx11/PSSGDX11DrawTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace ExtraDrawTest
{
using namespace DrawTest;

inline const std::vector<uint8_t>& vertexCode()
{
    static const std::vector<uint8_t> s_code = Platform::pdxBuildBytecode(
        Platform::PDX_STAGE_VERTEX, {{"POSITION", 0, Platform::PDX_COMPONENT_FLOAT, 3}}, "extra vs");
    return s_code;
}
inline const std::vector<uint8_t>& pixelCode()
{
    static const std::vector<uint8_t> s_code = Platform::pdxBuildBytecode(Platform::PDX_STAGE_PIXEL, {}, "extra ps");
    return s_code;
}

class ExtraDrawFixture : public DrawFixture
{
protected:
    // A group of one pass drawn for render keys sharing a bit with
    // passMask; an instanced pass reads one world matrix per instance from
    // its instancing block of blockSize bytes per instance.
    PShaderGroup* makeDrawGroup(const char* name, uint64_t passMask, bool instanced, uint32_t blockSize = 64)
    {
        PShaderGroup* group = makeGroup(m_database, name, {{"world", PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4}}, 1);
        group->getStreamDefinitions().push_back(positionStream());
        const std::string base(name);
        PShaderProgram* vertex = make<PShaderProgram>((base + "Vertex").c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  vertex->setCode(vertexCode().data(), uint32_t(vertexCode().size()), PShaderGroupPass::c_vertex, 0));
        PShaderProgram* pixel = make<PShaderProgram>((base + "Pixel").c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  pixel->setCode(pixelCode().data(), uint32_t(pixelCode().size()), PShaderGroupPass::c_pixel, 0));
        PShaderGroupPass* pass = group->getPass(0);
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_pixel, pixel, group, nullptr));
        pass->setPassConfigMask(passMask);
        pass->m_streams.push_back(positionStream());
        if (instanced)
        {
            PShaderConstantBufferDefinition block;
            block.m_bindId = PCONSTANTBUFFER_INSTANCING;
            block.m_isStructured = true;
            block.m_cbSize = blockSize;
            block.m_usedBy[PShaderGroupPass::c_vertex] = true;
            block.setParameterCount(1);
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      block.m_parameters[0].set(tvTag("world"), PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4, 0, 64, nullptr));
            pass->m_constantBuffers.push_back(std::move(block));
        }
        pass->m_instancingCapabilities = instanced ? PSHADERPASS_REQUIRE_INSTANCING : PSHADERPASS_REQUIRE_SINGLE_PASS;
        group->rebuildPassMasks();
        m_groups.push_back(group);
        return group;
    }

    PShaderInstance* makeShader(PShaderGroup* group, const char* name)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader = PShaderInstance::create(group, m_database, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        return shader;
    }

    // A triangle of float3 positions and 16-bit indices 0, 1, 2.
    PSegmentSet* makeTriangle(const char* name)
    {
        const Extra::PStreamDescriptor position{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex};
        PSegmentSet* set = Extra::createSegmentSet(m_database, name, 3, 3, PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES, 1,
                                                   &position, nullptr);
        EXPECT_NE(nullptr, set);
        if (set == nullptr)
            return nullptr;
        PRenderDataSource* source = Extra::getFirstSource(set);
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(Extra::getStreamData(source, 0), positions, sizeof(positions));
        const uint16_t indices[3] = {0, 1, 2};
        std::memcpy(Extra::getIndexData(source), indices, sizeof(indices));
        return set;
    }

    // A stream instance drawing set's source with shader, under a render
    // node of its own at (x, 0, 0).
    PRenderStreamInstance* makeInstance(const char* name, PSegmentSet* set, PShaderInstance* shader, float x = 0.0f)
    {
        PRenderNode* node = make<PRenderNode>((std::string(name) + "Node").c_str());
        PMatrix4 matrix = PMatrix4::identity();
        matrix.m_rows[3].x = x;
        node->setGlobalMatrix(matrix);
        node->setLocalMatrix(matrix);
        PRenderDataSource* source = Extra::getFirstSource(set);
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setIndices(nullptr, source));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setShader(shader)) << PError::getLastError();
        EXPECT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        return instance;
    }

    // Everything the instance draws with, on the device.
    void bind(PRenderInstance* instance)
    {
        Extra::bindRenderInstance(*m_list, instance, PPlatformDataRequest());
        EXPECT_NE(nullptr, instance->getPlatformData()) << PError::getLastError();
        EXPECT_EQ(0, instance->getDirtyFlags()) << PError::getLastError();
    }

    std::vector<std::string> sent() { return PlatformTest::takeCallLog(m_context); }
};

} // namespace ExtraDrawTest
