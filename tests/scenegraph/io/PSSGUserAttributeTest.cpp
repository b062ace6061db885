/*
 * Tests typed user attributes, the lists that hold them and the named semantics they point to.
 * Values are set through the attribute setters, then checked directly, after resizing or cloning a
 * list, or after saving a database and loading it back in binary and XML form. Malformed lists are
 * written as XML text and must make the load fail. Semantics live in a registry shared by the
 * whole process, so tests use names of their own and the fixture removes the dynamic ones after
 * each test.
 */
#include "scenegraph/io/PSSGUserAttribute.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <cstring>
#include <string>

namespace
{
using namespace AnimDataTest;

class PUserAttributeTest : public AnimDataFixture
{
protected:
    void TearDown() override
    {
        // Attributes refer to semantics by pointer, so the base fixture is torn down before the
        // dynamic semantics go. Destroying them here also keeps a semantic made by one test from
        // being found by the next.
        AnimDataFixture::TearDown();
        PUserAttributeSemantic::destroyDynamic();
    }

    // Loads a database holding the given USERATTRIBUTELIST elements; null
    // when the load fails.
    PDatabase* loadLists(const std::string& lists)
    {
        // The counter gives each load its own file name, lists0.pssg, lists1.pssg and so on, so a
        // test can load several databases without reusing a name.
        const std::string name = "lists" + std::to_string(m_files++) + ".pssg";
        return load(name.c_str(), bytesOf(xmlFile("<LIBRARY type=\"USERATTRIBUTELIST\" >\n" + lists + "</LIBRARY>\n")));
    }

    int32_t m_files = 0;
};

// Sixteen different values, so that swapped rows or a transposed matrix cannot compare equal.
const float c_matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(PUserAttributeTest, TextsGoInlineOrToTheHeapByLength)
{
    // 63 characters is the longest text kept inline and 64 the shortest that goes to the heap.
    const std::string inlineText(63, 'a');
    const std::string heapText(64, 'b');
    PUserAttribute attribute;
    ASSERT_EQ(PE_RESULT_NO_ERROR, attribute.setString(inlineText.c_str()));
    EXPECT_EQ(uint32_t(PUserAttribute::PTYPE_STATIC_STRING), attribute.getType());
    ASSERT_EQ(PE_RESULT_NO_ERROR, attribute.setString(heapText.c_str()));
    EXPECT_EQ(uint32_t(PUserAttribute::PTYPE_DYNAMIC_STRING), attribute.getType());
    EXPECT_EQ(heapText, attribute.getString());

    // Its own text, heap to heap and heap to inline: copied before the old
    // text is freed.
    ASSERT_EQ(PE_RESULT_NO_ERROR, attribute.setString(attribute.getString()));
    EXPECT_EQ(heapText, attribute.getString());
    // The source points into the heap text being replaced. Its remaining 54 characters fit inline,
    // so the type changes as well.
    ASSERT_EQ(PE_RESULT_NO_ERROR, attribute.setString(attribute.getString() + 10));
    EXPECT_EQ(uint32_t(PUserAttribute::PTYPE_STATIC_STRING), attribute.getType());
    EXPECT_EQ(heapText.substr(10), attribute.getString());

    // The arguments are checked before the old value is released, so the 54-character text
    // survives both refusals.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, attribute.setString(nullptr));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, attribute.setMatrix(nullptr));
    EXPECT_EQ(heapText.substr(10), attribute.getString()) << "a refused value changes nothing";
    ASSERT_EQ(PE_RESULT_NO_ERROR, attribute.setString(heapText.c_str()));
    ASSERT_EQ(PE_RESULT_NO_ERROR, attribute.setInt(7)) << "the heap text is freed";
    // Once the type is no longer a text, getString returns null instead of a stale pointer.
    EXPECT_EQ(nullptr, attribute.getString());
    EXPECT_EQ(7, attribute.getInt());
}

TEST_F(PUserAttributeTest, SetCountKeepsMovesAndDrops)
{
    auto* list = make<PUserAttributeList>("list");
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->setCount(3));
    // 80 and 90 characters are both over the inline limit, so resizing has to deal with heap
    // texts: one to hand over, one to free.
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(0)->setString(std::string(80, 'k').c_str()));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(1)->setFloat(2.5f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(2)->setString(std::string(90, 'd').c_str()));

    ASSERT_EQ(PE_RESULT_NO_ERROR, list->setCount(1)); // the third text is freed
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->setCount(4));
    EXPECT_EQ(std::string(80, 'k'), list->getAttribute(0)->getString()) << "moved with its owner";
    // Entry 1 held 2.5 before the list shrank to one. Growing again must give blank entries, not
    // the old value.
    for (uint32_t i = 1; i < 4; ++i)
    {
        EXPECT_EQ(uint32_t(PUserAttribute::PTYPE_UNKNOWN), list->getAttribute(i)->getType());
        EXPECT_EQ(nullptr, list->getAttribute(i)->getSemantic());
    }
    // The count is 4, so index 4 is one past the end and yields null.
    EXPECT_EQ(nullptr, list->getAttribute(4));
    // A count over the limit is refused before the list is touched, so the four entries remain.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, list->setCount(PUserAttributeList::c_maxCount + 1));
    EXPECT_EQ(4u, list->getCount());
}

TEST_F(PUserAttributeTest, EveryTypeRoundTripsInBothForms)
{
    // Registered under its name by the constructor, so the loaded copies can be checked for
    // resolving to this same object.
    PUserAttributeSemantic colour("UserAttributeTestColour");
    auto* list = make<PUserAttributeList>("list");
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->setCount(8));
    // These values, like 1.75 below, are exact in binary, so they can be compared bit for bit
    // after passing through decimal text.
    const float vector[4] = {0.5f, -1.0f, 2.25f, 3.0f};
    const std::string longText(100, 'x');
    list->getAttribute(0)->setSemantic(&colour); // type 0: only type and semantic
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(1)->setBool(true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(2)->setInt(-42));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(3)->setFloat(1.75f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(4)->setString("short text"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(5)->setString(longText.c_str()));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(6)->setVector(vector));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(7)->setMatrix(c_matrix));
    // No semantic of this name exists yet, so findOrCreate makes a dynamic one; the list itself
    // stores just the pointer.
    list->getAttribute(7)->setSemantic(PUserAttributeSemantic::findOrCreate("UserAttributeTestMadeUp"));

    const std::vector<char> xml = save(m_database, false);
    const std::string text(xml.begin(), xml.end());
    // The match is on the exact output, including the two spaces before the closing slash. An
    // attribute of type 0 writes no value, even though it has a semantic.
    EXPECT_NE(std::string::npos, text.find("<USERATTRIBUTE type=\"unknown\" semantic=\"UserAttributeTestColour\"  />"))
        << text;
    // Nine decimals give ten significant digits, one more than a float needs to come back
    // unchanged.
    EXPECT_NE(std::string::npos, text.find("row0=\"1.000000000e+00 2.000000000e+00 3.000000000e+00 4.000000000e+00\" "
                                           "row1=\"5.000000000e+00"))
        << "rows in order, each in memory order";

    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // Each form is loaded under a different name, as the first copy is not released before the
        // second is loaded.
        PDatabase* copy = load(binary ? "attributes.bin.pssg" : "attributes.xml.pssg", save(m_database, binary));
        ASSERT_NE(nullptr, copy);
        auto* read = static_cast<PUserAttributeList*>(copy->link("list"));
        ASSERT_NE(nullptr, read);
        // The cast above is unchecked, so the element is compared before list methods are called
        // on the object.
        ASSERT_EQ(read->getElement(), &PUserAttributeList::s_element);
        ASSERT_EQ(8u, read->getCount());
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(list->getAttribute(i)->getType(), read->getAttribute(i)->getType()) << i;
        // Semantics are saved by name and looked up on loading, so the copy points to the very
        // same object; the dynamic one of entry 7 is compared the same way below.
        EXPECT_EQ(&colour, read->getAttribute(0)->getSemantic());
        EXPECT_TRUE(read->getAttribute(1)->getBool());
        EXPECT_EQ(-42, read->getAttribute(2)->getInt());
        EXPECT_EQ(1.75f, read->getAttribute(3)->getFloat());
        EXPECT_STREQ("short text", read->getAttribute(4)->getString());
        EXPECT_EQ(longText, read->getAttribute(5)->getString());
        EXPECT_EQ(0, std::memcmp(vector, read->getAttribute(6)->getVector(), sizeof(vector)));
        EXPECT_EQ(0, std::memcmp(c_matrix, read->getAttribute(7)->getMatrix(), sizeof(c_matrix)));
        EXPECT_EQ(list->getAttribute(7)->getSemantic(), read->getAttribute(7)->getSemantic());
        // An attribute saved without a semantic must not pick one up from its neighbours.
        EXPECT_EQ(nullptr, read->getAttribute(1)->getSemantic());
    }
}

TEST_F(PUserAttributeTest, LoadChecksElementsTypesAndValues)
{
    struct Case
    {
        const char* m_name;
        // Continues the list's open start tag after the id, so it supplies the remaining
        // attributes, the closing bracket and the children. The end tag is added by the loop.
        std::string m_list;
        bool m_loads;
        uint32_t m_type; // of the first attribute, when it loads
    };
    // The file says dynamic, but the four characters of the text fit inline. The stored type
    // follows the length, so it loads as PTYPE_STATIC_STRING.
    const std::string shortDynamic = "<USERATTRIBUTE type=\"dynamic\" svalue=\"tiny\" />\n";
    const Case cases[] = {
        {"dynamic names a short text", "count=\"1\" >\n" + shortDynamic, true, PUserAttribute::PTYPE_STATIC_STRING},
        {"bool from a nonzero int", "count=\"1\" >\n<USERATTRIBUTE type=\"bool\" ivalue=\"5\" />\n", true,
         PUserAttribute::PTYPE_BOOL},
        {"type 0 needs no value", "count=\"1\" >\n<USERATTRIBUTE type=\"unknown\" />\n", true,
         PUserAttribute::PTYPE_UNKNOWN},
        {"type names are case-sensitive", "count=\"1\" >\n<USERATTRIBUTE type=\"Int\" ivalue=\"1\" />\n", false, 0},
        {"no type", "count=\"1\" >\n<USERATTRIBUTE ivalue=\"1\" />\n", false, 0},
        {"a value is missing", "count=\"1\" >\n<USERATTRIBUTE type=\"matrix\" row0=\"1 2 3 4\" />\n", false, 0},
        {"a text is missing", "count=\"1\" >\n<USERATTRIBUTE type=\"static\" />\n", false, 0},
        {"another element", "count=\"1\" >\n<USERATTRIBUTELIST id=\"inner\" count=\"0\" >\n</USERATTRIBUTELIST>\n",
         false, 0},
        {"fewer attributes than counted", "count=\"2\" >\n" + shortDynamic, false, 0},
        {"no count", ">\n" + shortDynamic, false, 0},
        {"negative count", "count=\"-1\" >\n", false, 0},
        {"a count the file cannot hold", "count=\"1000000\" >\n" + shortDynamic, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PDatabase* database = loadLists("<USERATTRIBUTELIST id=\"list\" " + c.m_list + "</USERATTRIBUTELIST>\n");
        // A bad list fails the whole load and gives a null database, so there is no partly filled
        // list to look at.
        ASSERT_EQ(c.m_loads, database != nullptr);
        if (database == nullptr)
            continue;
        auto* list = static_cast<PUserAttributeList*>(database->link("list"));
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(c.m_type, list->getAttribute(0)->getType());
    }
}

TEST_F(PUserAttributeTest, SemanticsAreRegisteredOnceByName)
{
    PUserAttributeSemantic first("UserAttributeTestWeight");
    // The name is taken, so this one is constructed but stays out of the registry, and lookups go
    // on returning first.
    PUserAttributeSemantic second("UserAttributeTestWeight");
    EXPECT_EQ(&first, PNamedSemantic<PUserAttributeSemantic>::find("UserAttributeTestWeight"));
    EXPECT_FALSE(second.findElementInList(PNamedSemantic<PUserAttributeSemantic>::getFirst())) << "not listed";
    // Registering by hand fails the same way, so a duplicate cannot get in later.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, second.registerObject());
    EXPECT_EQ(&first, PUserAttributeSemantic::findOrCreate("UserAttributeTestWeight"));
    EXPECT_EQ(nullptr, PUserAttributeSemantic::findOrCreate(nullptr));

    // Two lists naming one unknown semantic share one dynamic semantic.
    const int32_t dynamic = PUserAttributeSemantic::getDynamicCount();
    // Starts inside the list's start tag and ends with its end tag, so it can follow two different
    // ids to make two complete lists.
    const std::string attribute = "count=\"1\" >\n<USERATTRIBUTE type=\"int\" semantic=\"UserAttributeTestNew\" "
                                  "ivalue=\"3\" />\n</USERATTRIBUTELIST>\n";
    PDatabase* database =
        loadLists("<USERATTRIBUTELIST id=\"a\" " + attribute + "<USERATTRIBUTELIST id=\"b\" " + attribute);
    ASSERT_NE(nullptr, database);
    auto* a = static_cast<PUserAttributeList*>(database->link("a"));
    auto* b = static_cast<PUserAttributeList*>(database->link("b"));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    PUserAttributeSemantic* made = a->getAttribute(0)->getSemantic();
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->isDynamic());
    EXPECT_EQ(made, b->getAttribute(0)->getSemantic());
    // The count is compared with its earlier value because the registry is shared; one more shows
    // that the second list reused the semantic of the first.
    EXPECT_EQ(dynamic + 1, PUserAttributeSemantic::getDynamicCount());

    // After this, made and the semantic pointers in both lists are stale and must not be followed;
    // the checks below go through the registry by name.
    PUserAttributeSemantic::destroyDynamic();
    EXPECT_EQ(0, PUserAttributeSemantic::getDynamicCount());
    EXPECT_EQ(nullptr, PNamedSemantic<PUserAttributeSemantic>::find("UserAttributeTestNew"));
    EXPECT_EQ(&first, PNamedSemantic<PUserAttributeSemantic>::find("UserAttributeTestWeight")) << "built-ins stay";
    PUserAttributeSemantic::destroyDynamic(); // again: nothing to do
}

TEST_F(PUserAttributeTest, ClonesOwnTheirTexts)
{
    auto* list = make<PUserAttributeList>("list");
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->setCount(2));
    // 70 characters put the text on the heap, where a plain copy of the attribute would share the
    // pointer.
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(0)->setString(std::string(70, 'c').c_str()));
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(1)->setMatrix(c_matrix));

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // The result starts as an error and is printed if the clone is null, to show why it failed.
    auto* copy = static_cast<PUserAttributeList*>(list->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(2u, copy->getCount());
    // Different addresses show that the text itself was copied.
    EXPECT_NE(list->getAttribute(0)->getString(), copy->getAttribute(0)->getString());
    // The source's text goes; the copy's stays readable.
    ASSERT_EQ(PE_RESULT_NO_ERROR, list->getAttribute(0)->setInt(1));
    // Setting an int freed the source's heap text, so a shared pointer would now be dangling.
    EXPECT_EQ(std::string(70, 'c'), copy->getAttribute(0)->getString());
    EXPECT_EQ(0, std::memcmp(c_matrix, copy->getAttribute(1)->getMatrix(), sizeof(c_matrix)));
}

} // namespace
