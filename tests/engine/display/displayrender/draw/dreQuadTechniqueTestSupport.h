// dreQuadTechniqueTestSupport.h
// The fixture of the suites that draw the renderer's quads and full-screen
// passes on the graphics stand-in: one-pass techniques made in memory whose
// vertex program reads the quads' float4 positions, so that a pass or a
// 2-D quad finds its technique in a shader file's database by name and
// draws it, with the parameters each suite declares.
#pragma once

#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace dreTest
{
// The quads' vertices are float4 positions.
inline const std::vector<uint8_t>& quadVertexCode()
{
    static const std::vector<uint8_t> s_code = Platform::pdxBuildBytecode(
        Platform::PDX_STAGE_VERTEX, {{"POSITION", 0, Platform::PDX_COMPONENT_FLOAT, 4}}, "quad vs");
    return s_code;
}

inline PSSG::PShaderStreamDefinition quadPositionStream()
{
    PSSG::PShaderStreamDefinition stream;
    stream.set(CommonCore::tvTag("POSITION"), uint8_t(PSSG::PDATATYPE_FLOAT4), PSSG::PRenderDataType::find("Vertex"), 0,
               true);
    return stream;
}

class QuadTechniqueFixture : public ExtraDrawTest::ExtraDrawFixture
{
protected:
    // A one-pass technique name in database with the given parameters,
    // drawn by the stand-in's programs.
    PSSG::PShaderGroup* makeQuadTechnique(PSSG::PDatabase* database, const char* name,
                                          std::initializer_list<MaterialTest::ParameterDeclaration> parameters)
    {
        using namespace PSSG;
        PShaderGroup* group = makeGroup(database, name, parameters, 1);
        group->getStreamDefinitions().push_back(quadPositionStream());
        const std::string base(name);
        PShaderProgram* vertex = make<PShaderProgram>((base + "Vertex").c_str(), database);
        EXPECT_EQ(PE_RESULT_NO_ERROR, vertex->setCode(quadVertexCode().data(), uint32_t(quadVertexCode().size()),
                                                      PShaderGroupPass::c_vertex, 0));
        PShaderProgram* pixel = make<PShaderProgram>((base + "Pixel").c_str(), database);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  pixel->setCode(ExtraDrawTest::pixelCode().data(), uint32_t(ExtraDrawTest::pixelCode().size()),
                                 PShaderGroupPass::c_pixel, 0));
        PShaderGroupPass* pass = group->getPass(0);
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_pixel, pixel, group, nullptr));
        pass->setPassConfigMask(1);
        pass->m_streams.push_back(quadPositionStream());
        pass->m_instancingCapabilities = PSHADERPASS_REQUIRE_SINGLE_PASS;
        group->rebuildPassMasks();
        m_groups.push_back(group);
        return group;
    }
};
} // namespace dreTest
