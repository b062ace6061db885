// PSSGTextureTestSupport.h
// The fixture of the texture tests: the start-up registration (textures are
// in the catalogue), the database pools and the link machinery, a database
// to make textures in, and save/load through either database form.
#pragma once

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace TextureTest
{
using namespace PSSG;

// The two database forms, for the round-trip tables.
struct Form
{
    const char* m_name;
    bool m_binary;
};
constexpr Form c_forms[] = {{"binary", true}, {"xml", false}};

class TextureFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
    }
    static void TearDownTestSuite()
    {
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    void SetUp() override
    {
        PSSGResolverTest::startLinking();
        m_database = PSSGResolverTest::makeDatabase("textures.pssg");
    }
    void TearDown() override { PSSGResolverTest::stopLinking(); }

    template <typename T>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        return PSSGResolverTest::makeObject<T>(database != nullptr ? database : m_database, name);
    }

    static std::vector<char> save(PDatabase* database, bool binary)
    {
        return PSSGResolverTest::saveDatabase(database, binary);
    }
    // Reads bytes into a new stand-alone database; *result receives the
    // load's answer.
    static std::unique_ptr<PDatabase> load(const std::vector<char>& bytes, PResult* result)
    {
        auto database = std::make_unique<PDatabase>("loaded.pssg", "loaded.pssg");
        std::vector<char> copy = bytes;
        PMemoryStream stream(copy.data(), copy.size(), false, PSTREAM_INPUT);
        *result = PDatabaseReadWrite::load(database.get(), &stream, nullptr, true);
        return database;
    }
    static std::unique_ptr<PDatabase> load(const std::string& text, PResult* result)
    {
        return load(std::vector<char>(text.begin(), text.end()), result);
    }

    // An XML file holding the given elements inside the database element.
    static std::string xmlFile(const std::string& content)
    {
        return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                           "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n") +
               content + "</PSSGDATABASE>\n</PSSGFILE>\n";
    }

    PDatabase* m_database = nullptr;
};

} // namespace TextureTest
