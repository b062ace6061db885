// PSSGRenderDataTestSupport.h
// The fixture of the data block, render stream and index source tests: the
// scene-graph fixture with databases through the resolver, plus the built-in
// render types (registered around each test), and helpers that round-trip a
// database through either form and look for bytes in a saved file.
#pragma once

#include "PSSGAnimDataTestSupport.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace RenderDataTest
{
using namespace AnimDataTest;

class RenderDataFixture : public AnimDataFixture
{
protected:
    void SetUp() override
    {
        AnimDataFixture::SetUp();
        m_ownRenderTypes = PRenderDataType::find("Vertex") == nullptr;
        if (m_ownRenderTypes)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, PRenderDataType::registerBuiltInTypes());
        }
    }
    void TearDown() override
    {
        if (m_ownRenderTypes)
            PRenderDataType::unregisterBuiltInTypes();
        AnimDataFixture::TearDown();
    }

    static const PDataTypeInfo* type(PDataTypeCode code) { return &PDataTypeInfo::s_builtIn[code]; }

    // Saves database in one form, loads it back as name and checks that the
    // copy saves to the same bytes. The copy, or null when it did not load.
    PDatabase* roundTrip(PDatabase* database, bool binary, const char* name)
    {
        const std::vector<char> first = save(database, binary);
        PDatabase* copy = load(name, first);
        if (copy != nullptr)
        {
            EXPECT_EQ(first, save(copy, binary)) << "the copy saves to the same bytes";
        }
        return copy;
    }

    // Loads the objects (XML elements) as a database file; null when refused.
    PDatabase* loadXml(const std::string& objects)
    {
        const std::string name = "fixture" + std::to_string(m_fixtures++) + ".pssg";
        return load(name.c_str(), bytesOf(xmlFile(objects)));
    }

    static bool contains(const std::vector<char>& file, std::initializer_list<uint8_t> bytes)
    {
        const std::vector<char> wanted(bytes.begin(), bytes.end());
        return std::search(file.begin(), file.end(), wanted.begin(), wanted.end()) != file.end();
    }

    bool m_ownRenderTypes = false;
    int32_t m_fixtures = 0;
};

} // namespace RenderDataTest
