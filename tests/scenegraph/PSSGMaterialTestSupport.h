// PSSGMaterialTestSupport.h
// The fixture of the shader group, shader instance and material tests: the
// pass fixture (render types, databases through the resolver, round trips)
// plus builders for a small two-pass group, and the saved XML text of a
// database so that malformed variants can be made from a valid file.
#pragma once

#include "PSSGShaderGroupPassTestSupport.h"

#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cstring>
#include <string>
#include <vector>

namespace MaterialTest
{
using namespace PassTest;
using CommonCore::tvTag;

struct ParameterDeclaration
{
    const char* m_name;
    uint8_t m_kind;
    uint8_t m_format;
};

class MaterialFixture : public PassFixture
{
protected:
    // A group with the given parameters (16-byte slots one after another)
    // and passCount default passes.
    PShaderGroup* makeGroup(PDatabase* database, const char* name,
                            std::initializer_list<ParameterDeclaration> parameters, uint32_t passCount = 1)
    {
        PShaderGroup* group = make<PShaderGroup>(name, database);
        if (group == nullptr)
            return nullptr;
        group->setParameterCount(uint32_t(parameters.size()));
        uint16_t offset = 0;
        uint32_t i = 0;
        for (const ParameterDeclaration& declared : parameters)
        {
            const uint16_t size = declared.m_kind == PSHADERPARAM_CONSTANT ? 16 : 0;
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[i++].set(tvTag(declared.m_name), declared.m_kind,
                                                                declared.m_format, offset, size, nullptr));
            offset = uint16_t(offset + size);
        }
        EXPECT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(passCount));
        group->rebuildPassMasks();
        return group;
    }

    // A shader instance of a one-pass group (name + "Group") drawn for the
    // pass bits mask.
    PShaderInstance* makePassShader(const char* name, uint64_t mask)
    {
        PShaderGroup* group = makeGroup(m_database, (std::string(name) + "Group").c_str(), {});
        group->getPass(0)->setPassConfigMask(mask);
        group->rebuildPassMasks();
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PShaderInstance* shader = PShaderInstance::create(group, m_database, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        return shader;
    }

    static std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // Replaces the first `from` in file by `to`; fails the test when absent.
    static std::string replaced(std::string file, const std::string& from, const std::string& to)
    {
        const size_t at = file.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos)
            file.replace(at, from.size(), to);
        return file;
    }

    // Loads an XML file text; null when refused.
    PDatabase* loadText(const std::string& file)
    {
        const std::string name = "materialfixture" + std::to_string(m_fixtures++) + ".pssg";
        return load(name.c_str(), bytesOf(file));
    }
};

} // namespace MaterialTest
