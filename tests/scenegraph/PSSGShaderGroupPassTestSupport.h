// PSSGShaderGroupPassTestSupport.h
// A holder object that keeps one shader group pass the way a shader group
// does (owner of the pass, source of its links), so that a pass can be
// saved and loaded inside a database in either form, and a fixture around
// the shader fixture that registers it.
#pragma once

#include "PSSGShaderTestSupport.h"

#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"

#include <string>

namespace PassTest
{
using namespace ShaderTest;

class PassHolder : public PObject, public PShaderGroupPassOwner
{
public:
    PassHolder(PDatabase* database, const char* name) : PObject(database, name), m_pass(this) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }

    void passChanged() override { ++m_changes; }
    void passConfigurationChanged() override { ++m_configurationChanges; }
    int32_t findPass(const PShaderGroupPass* pass) const override { return pass == &m_pass ? 0 : -1; }

    // Outgoing links go while every target still exists.
    void removeAllUserData() override
    {
        m_pass.releasePrograms(this);
        m_pass.dropResourceLinks();
        PObject::removeAllUserData();
    }

    static PResult load(PObject& object, PParser& parser)
    {
        PassHolder& holder = static_cast<PassHolder&>(object);
        PResult result = PObjectSerialization::loadBase(object, parser);
        if (result == PE_RESULT_NO_ERROR)
            result = holder.m_pass.load(parser, &holder);
        return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
    }
    static PResult save(PObject& object, PParser& parser)
    {
        PassHolder& holder = static_cast<PassHolder&>(object);
        const PResult result = PObjectSerialization::saveBase(object, parser);
        return result != PE_RESULT_NO_ERROR ? result : holder.m_pass.save(parser);
    }

    PShaderGroupPass m_pass;
    int32_t m_changes = 0;
    int32_t m_configurationChanges = 0;

    static inline PElement s_element{
        "PASSTESTHOLDER", &PObject::s_create<PassHolder>, &PObject::s_element, nullptr, 0, 0};
};

class PassFixture : public ShaderFixture
{
protected:
    static void SetUpTestSuite()
    {
        ShaderFixture::SetUpTestSuite();
        PElement::s_register(PassHolder::s_element);
        ASSERT_TRUE(PObjectSerialization::registerType(&PassHolder::s_element, &PassHolder::load, &PassHolder::save));
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&PassHolder::s_element);
        PElementRegistry::s_get().unregisterElement(PassHolder::s_element);
        ShaderFixture::TearDownTestSuite();
    }

    // A database file holding one pass holder whose pass element carries
    // attributes and children.
    static std::string passFile(const std::string& attributes, const std::string& children = "")
    {
        return "<LIBRARY type=\"PASSTESTHOLDER\" >\n<PASSTESTHOLDER id=\"holder\" >\n<SHADERGROUPPASS " + attributes +
               " >\n" + children + "</SHADERGROUPPASS>\n</PASSTESTHOLDER>\n</LIBRARY>\n";
    }
    // The attributes every pass element must carry, with the given counts.
    static std::string required(int32_t streams = 0, int32_t buffers = 0, int32_t pixelResources = 0)
    {
        return "renderTargetMask=\"1\" clearMask=\"0\" instancingCapabilities=\"SUPPORT_ANY\" streamCount=\"" +
               std::to_string(streams) + "\" constantBufferCount=\"" + std::to_string(buffers) +
               "\" vertexProgramResourceCount=\"0\" pixelProgramResourceCount=\"" + std::to_string(pixelResources) +
               "\" computeProgramResourceCount=\"0\" hullProgramResourceCount=\"0\" "
               "domainProgramResourceCount=\"0\" geometryProgramResourceCount=\"0\"";
    }
};

} // namespace PassTest
