// Level file lists: saved and read back through both database forms, with
// a stored count that a file cannot back refused before it sizes anything,
// and filled from and handed to resource contexts.
#include "common/utility/urm/urmLevelFilesList.h"

#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "tests/common/utility/urmTestLoader.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PSSG;
using namespace Tarvel;

namespace
{
// Header and footer wrap a hand-written element to make a complete XML database, so a test can
// store counts that the writer would not produce.
const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE >\n";
const char c_footer[] = "</PSSGFILE>\n";

class urmLevelFilesListTest : public LinkTest::LinkFixture
{
protected:
    // The element types are registered before the tables are initialised, and the XML parser
    // factory is set because the text form is read back as well as the binary one.
    static void SetUpTestSuite()
    {
        LinkTest::LinkFixture::SetUpTestSuite();
        ASSERT_TRUE(urmLevelFilesList::registerElementTypes());
        LinkTest::initialiseTables();
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        // Undone before the base fixture's own teardown: first the list's load and save functions,
        // then the two elements, so that no entry stays behind for later suites.
        PObjectSerialization::unregisterType(&urmLevelFilesList::s_element);
        PElementRegistry::s_get().unregisterElement(urmLevelFilesList::s_element);
        PElementRegistry::s_get().unregisterElement(urmLevelFilesList::s_resourceElement);
        LinkTest::LinkFixture::TearDownTestSuite();
    }

    // Reads text (either form) into database.
    static PResult read(PDatabase& database, std::string text)
    {
        // The stream is built on the text's own buffer. Taking text by value gives a writable copy
        // that lives until load has returned.
        PMemoryStream stream(text.data(), text.size(), false, PSTREAM_INPUT);
        return PDatabaseReadWrite::load(&database, &stream, nullptr, false);
    }
    // The string is built from pointer and size, not as a C string, because the binary form may
    // hold zero bytes.
    static std::string write(PDatabase& database, bool binary)
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&database, &out, binary, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getSize()));
    }
    // Returns null both for a missing object and for one of another type, so the caller's check
    // against null covers both before the cast result is used.
    static urmLevelFilesList* list(PDatabase& database, const char* name)
    {
        PObject* object = database.link(name);
        return object != nullptr && object->isTypeOf(&urmLevelFilesList::s_element)
                   ? static_cast<urmLevelFilesList*>(object)
                   : nullptr;
    }
    // An empty name may come back as a null pointer, from which a std::string must not be built,
    // so it is turned into "".
    static std::vector<std::string> names(const urmLevelFilesList& files)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < files.getFileCount(); ++i)
            out.push_back(files.getFile(i).c_str() != nullptr ? files.getFile(i).c_str() : "");
        return out;
    }
};
} // namespace

TEST_F(urmLevelFilesListTest, SaveAndLoadKeepTheNames)
{
    PDatabase source("level", "level.pssg");
    auto* files = static_cast<urmLevelFilesList*>(urmLevelFilesList::s_element.createObject(&source, "PREFAB"));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(files));
    CommonCore::tvVector<CommonCore::tvFileName> input;
    for (const char* name : {"a.pgz", "", "b.pgz", "a.pgz"})
        input.push_back(CommonCore::tvFileName(name));
    // Without the duplicate check all four names go in, the empty one and the second "a.pgz"
    // included. The next call passes true, finds all of them listed and leaves the count at 4.
    files->addFiles(input, false);
    EXPECT_EQ(files->getStoredCount(), 4);
    files->addFiles(input, true); // all listed already
    EXPECT_EQ(files->getFileCount(), 4u);
    EXPECT_TRUE(files->contains("b.pgz"));
    EXPECT_FALSE(files->contains("c.pgz"));

    // Both forms must give back the same four names in the same order, with the empty one still in
    // its place.
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary);
        const std::string bytes = write(source, binary);
        if (!binary)
        {
            // Only the text form spells out the attribute, so the stored count is looked for there
            // alone.
            EXPECT_NE(bytes.find("resourcesListSize=\"4\""), std::string::npos) << bytes;
        }
        PDatabase target("copy", "copy.pssg");
        ASSERT_EQ(PE_RESULT_NO_ERROR, read(target, bytes));
        urmLevelFilesList* loaded = list(target, "PREFAB");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(names(*loaded), (std::vector<std::string>{"a.pgz", "", "b.pgz", "a.pgz"}));
        EXPECT_EQ(loaded->getStoredCount(), 4);
    }
}

// A child without "resource" gives an empty name, other children are passed
// over; a count that the rest of the file cannot hold is refused.
TEST_F(urmLevelFilesListTest, StoredCountsAreCheckedAgainstTheFile)
{
    PDatabase database("level", "level.pssg");
    // The stored count of 2 matches the two RESOURCE children; the SUBLAYER between them and the
    // end tag must not add a third name.
    ASSERT_EQ(PE_RESULT_NO_ERROR, read(database, std::string(c_header) +
                                                     "<RESOURCES_LIST id=\"KIND\" resourcesListSize=\"2\" >\n"
                                                     "<RESOURCE resource=\"x.pgz\" />\n"
                                                     "<RESOURCE />\n"
                                                     "<SUBLAYER number=\"3\" />\n"
                                                     "</RESOURCES_LIST>\n" +
                                                     c_footer));
    urmLevelFilesList* loaded = list(database, "KIND");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(names(*loaded), (std::vector<std::string>{"x.pgz", ""}));

    // One count is negative and one is far beyond what a file with a single child can back. A
    // fresh database is used for each, so the first refusal cannot affect the second.
    for (const char* count : {"-1", "2000000000"})
    {
        SCOPED_TRACE(count);
        PDatabase corrupt("bad", "bad.pssg");
        EXPECT_NE(PE_RESULT_NO_ERROR,
                  read(corrupt, std::string(c_header) + "<RESOURCES_LIST id=\"KIND\" resourcesListSize=\"" + count +
                                    "\" >\n<RESOURCE resource=\"x.pgz\" />\n</RESOURCES_LIST>\n" + c_footer));
    }
}

TEST_F(urmLevelFilesListTest, FillsFromAndIntoResourceContexts)
{
    // Declared before the manager that points to it, so it is destroyed after it.
    urmTest::TestLoader loader;
    urmResourceManager manager;
    manager.setLoader(&loader);
    ASSERT_EQ(manager.initialize(), PE_RESULT_NO_ERROR);
    const uint32_t from = manager.createContext("from");
    {
        // The block ends the context lock before addFromContext goes to the same context by its
        // id.
        urmResourceManager::ContextLock context(manager, from);
        for (const char* name : {"a.pgz", "b.pgz", "a.pgz"})
            EXPECT_EQ(context->addResource(name), PE_RESULT_NO_ERROR);
    }
    PDatabase database("level", "level.pssg");
    // Lives on the stack and is declared after its database, so it is destroyed first.
    urmLevelFilesList files(&database, "files");
    // With true a name is listed once: a, b, a ends up as a, b in the order of first appearance.
    files.addFromContext(from, true, manager);
    EXPECT_EQ(names(files), (std::vector<std::string>{"a.pgz", "b.pgz"}));
    files.addFromContext(999, false, manager); // no such context: nothing
    EXPECT_EQ(files.getStoredCount(), 2);

    const uint32_t to = manager.createContext("to");
    files.addToContext(to, manager);
    {
        urmResourceManager::ContextLock context(manager, to);
        // An ASSERT, because index 1 below is in range only if both names arrived.
        ASSERT_EQ(context->getResourcesCount(), 2u);
        EXPECT_STREQ(context->getResourceByIndex(1), "b.pgz");
    }
    // Both contexts are destroyed before the manager is terminated, and each result is checked, so
    // a context still in use would show up here.
    EXPECT_EQ(manager.destroyContext(from), PE_RESULT_NO_ERROR);
    EXPECT_EQ(manager.destroyContext(to), PE_RESULT_NO_ERROR);
    EXPECT_EQ(manager.terminate(), PE_RESULT_NO_ERROR);
}
