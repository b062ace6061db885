// dnoProbeTestSupport.h
// A test level for cubemaps and light-probe volumes: probes under the scene
// root, their entries, the level database saved and read back in either
// form (with attributes edited in the XML text), and a resource database
// registered under the name a probe's resource has.
#pragma once

#include "common/commoncore/tvResourceHandler.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace wgaTest
{
// Keeps the names a probe registers.
class ProbeNameSink final : public CommonCore::tvResourceHandler
{
public:
    void registerResource(CommonCore::tvFileNameRef name) override { m_names.emplace_back(name.c_str()); }
    std::vector<std::string> m_names;
};

class ProbeFixture : public StreamingFixture
{
protected:
    void TearDown() override
    {
        for (uint32_t id : m_resourceDatabases)
            (void)PSSG::PLinkResolver::unload(id);
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        StreamingFixture::TearDown();
    }
    // A probe under the scene root scaled by (sx, sy, sz).
    template <typename T>
    T* probe(const char* name, float sx = 1.0f, float sy = 1.0f, float sz = 1.0f)
    {
        T* node = add<T>(&T::s_element, name, sceneRoot());
        PSSG::PMatrix4 local = PSSG::PMatrix4::identity();
        local.m_rows[0].x = sx;
        local.m_rows[1].y = sy;
        local.m_rows[2].z = sz;
        node->setLocalMatrix(local);
        node->updateGlobalMatrix();
        return node;
    }
    // An entry of owner at time (hours).
    template <typename Entry>
    Entry* entry(Tarvel::dnoBakedProbe& owner, const char* name, float time)
    {
        auto* made = detail::addObject<Entry>(*m_database, &Entry::s_element, name);
        EXPECT_NE(nullptr, made) << name;
        if (made == nullptr)
            return nullptr;
        made->setTime(time);
        owner.addEntry(made);
        return made;
    }
    std::string save(bool binary)
    {
        PSSG::PMemoryStream out(1 << 16, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(m_database, &out, binary, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }
    static PSSG::PResult load(PSSG::PDatabase& copy, const std::string& text)
    {
        PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
        return PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false);
    }
    // The XML text with the attribute name="..." of every element replaced.
    static std::string setAttribute(const std::string& text, const char* name, const char* replacement)
    {
        return std::regex_replace(text, std::regex(std::string(R"(\s)") + name + R"(="[^"]*")"), replacement);
    }
    // A loaded resource database named as probe's resource.
    PSSG::PDatabase* resourceDatabaseOf(const Tarvel::dnoBakedProbe& probe)
    {
        ProbeNameSink names;
        probe.registerResources(names);
        EXPECT_EQ(1u, names.m_names.size());
        if (names.m_names.empty())
            return nullptr;
        const uint32_t id = PSSG::PLinkResolver::createDatabase(names.m_names[0].c_str(), "");
        m_resourceDatabases.push_back(id);
        PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
        if (database != nullptr)
            database->markLoaded();
        return database;
    }
    // The editor's description of type's attribute name.
    static const PSSG::PPropertyAccessor& property(const PSSG::PElement* type, const char* name)
    {
        const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(type);
        EXPECT_NE(nullptr, definition);
        const PSSG::PPropertyRecord* record = definition != nullptr ? definition->findOwnProperty(name) : nullptr;
        EXPECT_NE(nullptr, record) << name;
        return *static_cast<const PSSG::PPropertyAccessor*>(record);
    }

    std::vector<uint32_t> m_resourceDatabases;
};
} // namespace wgaTest
