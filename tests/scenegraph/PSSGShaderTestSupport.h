// PSSGShaderTestSupport.h
// The fixture of the shader parameter and program tests: the render-data
// fixture (databases through the resolver, round trips), plus a holder object that
// keeps parameter definitions and a parameter block the way a shader group
// and a shader instance do, so that both can be saved and loaded inside a
// database in either form.
#pragma once

#include "PSSGRenderDataTestSupport.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/shading/PSSGShaderParameter.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <memory>
#include <string>
#include <vector>

namespace ShaderTest
{
using namespace RenderDataTest;

// Definitions and values in one object: definitionCount definitions, then
// savedCount values of a block of parameterCount slots.
class Holder : public PObject
{
public:
    Holder(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }

    std::vector<PShaderParameterDefinition> m_definitions;
    PShaderParameterBlock m_block;

    // Outgoing links go while every target still exists.
    void removeAllUserData() override
    {
        m_block.dropResourceLinks();
        for (PShaderParameterDefinition& definition : m_definitions)
            definition.dropResourceLinks();
        PObject::removeAllUserData();
    }

    static PResult load(PObject& object, PParser& parser)
    {
        Holder& holder = static_cast<Holder&>(object);
        int32_t definitions = 0;
        int32_t parameters = 0;
        int32_t saved = 0;
        parser.exchangeInt(s_indices[0], definitions);
        parser.exchangeInt(s_indices[1], parameters);
        parser.exchangeInt(s_indices[2], saved);
        if (definitions < 0 || definitions > 64 || parameters < 0 || saved < 0)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PResult result = PObjectSerialization::loadBase(object, parser);
        holder.m_definitions.resize(size_t(definitions));
        for (PShaderParameterDefinition& definition : holder.m_definitions)
        {
            if (result == PE_RESULT_NO_ERROR)
                result = definition.load(parser, &holder);
        }
        if (result == PE_RESULT_NO_ERROR)
            result = holder.m_block.resize(uint32_t(parameters));
        if (result == PE_RESULT_NO_ERROR)
            result = holder.m_block.load(parser, &holder, uint32_t(saved));
        return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
    }

    static PResult save(PObject& object, PParser& parser)
    {
        Holder& holder = static_cast<Holder&>(object);
        int32_t definitions = int32_t(holder.m_definitions.size());
        int32_t parameters = int32_t(holder.m_block.getCount());
        int32_t saved = 0;
        for (uint32_t i = 0; i < holder.m_block.getCount(); ++i)
            saved += holder.m_block.getValue(int32_t(i)) != nullptr ? 1 : 0;
        PResult result = parser.exchangeInt(s_indices[0], definitions);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeInt(s_indices[1], parameters);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeInt(s_indices[2], saved);
        if (result == PE_RESULT_NO_ERROR)
            result = PObjectSerialization::saveBase(object, parser);
        for (const PShaderParameterDefinition& definition : holder.m_definitions)
        {
            if (result == PE_RESULT_NO_ERROR)
                result = definition.save(parser);
        }
        return result != PE_RESULT_NO_ERROR ? result : holder.m_block.save(parser);
    }

    static inline int32_t s_indices[3] = {};
    static inline PAttributeDefinition s_attributes[3] = {
        {"definitionCount", &s_indices[0], PE_ATTRIBUTE_KIND_INT},
        {"parameterCount", &s_indices[1], PE_ATTRIBUTE_KIND_INT},
        {"savedCount", &s_indices[2], PE_ATTRIBUTE_KIND_INT},
    };
    static inline PElement s_element{
        "SHADERTESTHOLDER", &PObject::s_create<Holder>, &PObject::s_element, s_attributes, 3, 0};
};

class ShaderFixture : public RenderDataFixture
{
protected:
    static void SetUpTestSuite()
    {
        RenderDataFixture::SetUpTestSuite();
        PElement::s_register(Holder::s_element);
        initialiseTables();
        ASSERT_TRUE(PObjectSerialization::registerType(&Holder::s_element, &Holder::load, &Holder::save));
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&Holder::s_element);
        PElementRegistry::s_get().unregisterElement(Holder::s_element);
        RenderDataFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        RenderDataFixture::SetUp();
        m_valuesInUse = PShaderParameterValue::getPoolInUseCount();
    }
    void TearDown() override
    {
        RenderDataFixture::TearDown();
        EXPECT_EQ(m_valuesInUse, PShaderParameterValue::getPoolInUseCount()) << "parameter values leaked";
    }

    // Reads a database file into a database of its own (links made inside
    // it); *result is what the reader answered.
    std::unique_ptr<PDatabase> loadBytes(const std::vector<char>& bytes, PResult* result)
    {
        const std::string name = "shaderfixture" + std::to_string(m_fixtures++) + ".pssg";
        PMemoryStream stream(const_cast<char*>(bytes.data()), bytes.size(), false, PSTREAM_INPUT);
        auto database = std::make_unique<PDatabase>(name.c_str(), name.c_str());
        *result = PDatabaseReadWrite::load(database.get(), &stream, nullptr, false);
        return database;
    }
    // The same for objects (XML elements inside their LIBRARY elements).
    std::unique_ptr<PDatabase> loadXml(const std::string& objects, PResult* result)
    {
        const std::string text = xmlFile(objects);
        return loadBytes(std::vector<char>(text.begin(), text.end()), result);
    }

    int32_t m_valuesInUse = 0;
};

} // namespace ShaderTest
