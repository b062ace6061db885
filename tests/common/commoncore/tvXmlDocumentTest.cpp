/*
 * Exercises the XML tree: linking and searching nodes, attributes and texts, variable
 * substitution, typed reading and writing, cloning, and ownership between documents. Parents own
 * the children linked to them, so a test deletes the document or a cloned top node and the rest
 * goes with it. Typed getters return a result code and write the value through an argument, and
 * the tests check both. Most lookups by name ignore case, but matching by compared attribute does
 * not.
 */
#include "common/commoncore/tvXmlDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace CommonCore;

namespace
{
// Null and empty texts both become an empty string here, so a comparison through this helper
// cannot tell them apart.
std::string textOf(const tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

// root > a > b, root > A2 (plain node), each element with a name.
struct SmallTree
{
    // Each node is handed to its parent as it is linked, so the destructor has only the document
    // to delete.
    SmallTree()
    {
        document = new tvXmlDocument(tvFileName("Test.xml"));
        root = new tvXmlElement("Root");
        a = new tvXmlElement("A");
        b = new tvXmlElement("b");
        document->appendChild(root);
        root->appendChild(a);
        a->appendChild(b);
        // Shares its name with the element before it, apart from case, but is no element; this
        // separates the lookups that want any node from those that want an element.
        root->appendChild(new tvXmlNode("a"));
    }
    ~SmallTree() { delete document; }

    tvXmlDocument* document;
    tvXmlElement* root;
    tvXmlElement* a;
    tvXmlElement* b;
};
} // namespace

TEST(tvXmlDocumentTest, StructureAndNavigation)
{
    SmallTree tree;
    EXPECT_EQ(tree.document->getKind(), TV_XML_KIND_DOCUMENT);
    // The document takes its name from the file name, which tvFileName has put in lower case.
    EXPECT_EQ(textOf(tree.document->getName()), "test.xml");
    // The top of the tree is the document node, not the outermost element.
    EXPECT_EQ(tree.b->root(), tree.document);
    EXPECT_EQ(tvXmlDocument::rootDocument(tree.b), tree.document);
    EXPECT_EQ(tvXmlDocument::rootDocument(nullptr), nullptr);
    EXPECT_FALSE(tree.root->appendChild(nullptr));
    EXPECT_EQ(tree.root->getChildCount(), 2);

    // Paths: case ignored in every step; an empty path or a missing step gives null.
    EXPECT_EQ(tree.root->findChild("B", "a"), tree.b);
    // The name comes first and the path to its parent second: from the document the search goes to
    // root, then A, and looks there for b.
    EXPECT_EQ(tree.document->findChild("b", "root/A"), tree.b);
    EXPECT_EQ(tree.root->findChild("b", ""), nullptr);
    EXPECT_EQ(tree.root->findChild("b", "x"), nullptr);
    EXPECT_EQ(tree.root->findChild(nullptr), nullptr);
    // Counts the element and the plain node alike, since only the name is compared.
    EXPECT_EQ(tree.root->countChildren("A"), 2);
    EXPECT_EQ(tree.root->countChildren(nullptr), 0);
    // Only the first child of the name counts for the element form.
    EXPECT_EQ(tree.root->findChildElement("a"), tree.a);
    EXPECT_EQ(tree.a->nextSibling("A"), tree.root->getLastChild());
    // The next sibling has the right name but is a plain node, so the element form gives null
    // where nextSibling finds it.
    EXPECT_EQ(tree.a->nextSiblingElement("a"), nullptr);
    EXPECT_EQ(tree.a->nextSiblingElement(), nullptr);
    EXPECT_EQ(tree.root->firstChildElement(), tree.a);
    EXPECT_EQ(tree.root->findChildOfKind(TV_XML_KIND_NODE), tree.root->getLastChild());
    // asElement and asDocument give null for a node of another kind, so their result has to be
    // tested before use.
    EXPECT_EQ(tree.root->getLastChild()->asElement(), nullptr);
    EXPECT_EQ(tree.root->asDocument(), nullptr);

    // Unlinking keeps the list consistent; the caller owns the child then.
    tvXmlNode* plain = tree.root->getLastChild();
    EXPECT_TRUE(tree.root->removeChild(plain));
    // The node is no longer a child, so a second removal is refused and changes nothing.
    EXPECT_FALSE(tree.root->removeChild(plain));
    EXPECT_EQ(tree.root->getLastChild(), tree.a);
    EXPECT_EQ(tree.a->getNextSibling(), nullptr);
    // Linking the node back in returns it to the tree, which deletes it with the document;
    // otherwise the test would have to delete it.
    EXPECT_TRUE(tree.root->insertChildBefore(plain, tree.a));
    EXPECT_EQ(tree.root->getFirstChild(), plain);
    EXPECT_EQ(tree.a->getPreviousSibling(), plain);
    EXPECT_EQ(tree.root->getChildCount(), 2);
}

TEST(tvXmlDocumentTest, AttributesAndTexts)
{
    tvXmlElement element("e");
    EXPECT_TRUE(element.addAttribute("first", "1"));
    // Names are unique regardless of case. The second add is refused and the first value, 1, stays
    // in place.
    EXPECT_FALSE(element.addAttribute("FIRST", "2"));
    EXPECT_FALSE(element.addAttribute(nullptr, "2"));
    EXPECT_TRUE(element.addAttribute("second", "2"));
    EXPECT_TRUE(element.addAttribute("third", "3"));
    EXPECT_EQ(std::string(element.findAttribute("First")->c_str()), "1");

    // Removal from the middle, then from both ends: the end links follow.
    EXPECT_TRUE(element.removeAttribute("second"));
    EXPECT_EQ(element.firstAttribute()->getNextAttribute(), element.lastAttribute());
    EXPECT_TRUE(element.removeAttribute("THIRD"));
    EXPECT_EQ(element.lastAttribute(), element.firstAttribute());
    EXPECT_FALSE(element.removeAttribute("third"));
    EXPECT_FALSE(element.removeAttribute(nullptr));
    EXPECT_TRUE(element.removeAttribute("first"));
    EXPECT_EQ(element.firstAttribute(), nullptr);
    EXPECT_EQ(element.lastAttribute(), nullptr);

    EXPECT_FALSE(element.addText(nullptr));
    EXPECT_TRUE(element.addText("a"));
    // A further text is joined to the first with a line break and does not become a second one.
    // That is why removal below succeeds only with the whole joined text.
    EXPECT_TRUE(element.addText("b"));
    EXPECT_EQ(std::string(element.firstText()->c_str()), "a\nb");
    EXPECT_EQ(element.secondText(), nullptr);
    EXPECT_FALSE(element.removeText("a"));
    EXPECT_TRUE(element.removeText("a\nb"));
    EXPECT_FALSE(element.removeText(nullptr));
}

TEST(tvXmlDocumentTest, VariablesAndResolve)
{
    SmallTree tree;
    // Both ancestors of b define the same name, and the outer definition wins: b resolves to the
    // root's value, not to that of its nearer parent.
    tree.root->addVariable("v", "fromRoot");
    tree.a->addVariable("v", "fromA");
    // This value marks the variable as undefined: a reference to it makes resolve fail just as an
    // unknown name does.
    tree.a->addVariable("undefined", "VAR_NOT_DEFINED");
    // A name of 600 characters is cut to 511.
    tree.a->addVariable(std::string(600, 'n').c_str(), "long");
    EXPECT_EQ(std::strlen(tree.a->getVariables()[2].m_name), 511u);

    // Only an attribute whose whole value is a name between two percent signs is replaced. Values
    // without a name, values with other characters around the reference, and texts stay as they
    // are, and none of them makes resolve fail.
    tree.b->addAttribute("x", "%v%");
    tree.b->addAttribute("two", "%%");
    tree.b->addAttribute("one", "%");
    tree.b->addAttribute("inside", "a%v%b");
    tree.b->addText("%v%");
    EXPECT_TRUE(tree.b->resolve());
    EXPECT_EQ(std::string(tree.b->findAttribute("x")->c_str()), "fromRoot");
    EXPECT_EQ(std::string(tree.b->findAttribute("two")->c_str()), "%%");
    EXPECT_EQ(std::string(tree.b->findAttribute("one")->c_str()), "%");
    EXPECT_EQ(std::string(tree.b->findAttribute("inside")->c_str()), "a%v%b");
    EXPECT_EQ(std::string(tree.b->firstText()->c_str()), "%v%");

    // An inherited element sees the variables of its source's ancestors.
    tvXmlElement other("other");
    other.setInheritSource(tree.b, TV_XML_MERGE);
    other.addAttribute("y", "%v%");
    EXPECT_TRUE(other.resolve());
    EXPECT_EQ(std::string(other.findAttribute("y")->c_str()), "fromRoot");

    tree.b->addAttribute("bad", "%undefined%");
    // The failure comes from the attribute just added; the same element resolved before.
    EXPECT_FALSE(tree.b->resolve());
    tvXmlElement missing("m");
    missing.addAttribute("z", "%nowhere%");
    EXPECT_FALSE(missing.resolve());
}

namespace
{
// A null name ends the table, and its value is what a failed enum lookup delivers: Purple yields
// -1.
const tvEnumDesc<int32_t> c_colours[] = {{"Red", 1}, {"Dark Blue", 2}, {"Green", 4}, {nullptr, -1}};
// Needs 64 bits: cut to 32 bits this value would be 0.
const tvEnumDesc<uint64_t> c_bigColours[] = {{"Huge", 1ull << 40}, {nullptr, 0}};
// Has no end marker, so the number of names is passed with each call.
const char* const c_names[] = {"ab", "x", "c d"};

struct GetterCase
{
    const char* text;
    // Wraps one typed getter and turns its value into text, so that getters of different types fit
    // into one table.
    int32_t (*get)(const tvXmlElement& element, std::string& result);
    int32_t code;
    const char* result; // null: not checked
};

template <typename T>
int32_t getNumber(const tvXmlElement& element, std::string& result)
{
    // Starts at zero; the rows where a number does not convert leave the value unchecked and test
    // the code alone.
    T value{};
    const int32_t code = element.getAttribute("v", value);
    result = std::to_string(value);
    return code;
}

int32_t getIndex(const tvXmlElement& element, std::string& result)
{
    int32_t index = -1;
    const int32_t code = element.getAttributeIndex("v", c_names, 3, index);
    result = std::to_string(index);
    return code;
}

int32_t getEnum(const tvXmlElement& element, std::string& result)
{
    // Starts at 0, so the -1 expected for an unknown name must have been written by the getter.
    int32_t value = 0;
    const int32_t code = element.getAttributeEnum("v", c_colours, value);
    result = std::to_string(value);
    return code;
}

int32_t getFlags(const tvXmlElement& element, std::string& result)
{
    int32_t value = 0;
    const int32_t code = element.getAttributeFlags("v", c_colours, value);
    result = std::to_string(value);
    return code;
}

int32_t getIntVector3(const tvXmlElement& element, std::string& result)
{
    // The nines show what the getter writes. The fourth one comes back as 0, so the caller's array
    // needs room for four numbers although only three are read.
    int32_t value[4] = {9, 9, 9, 9};
    const int32_t code = element.getAttributeIntVector3("v", value);
    result = std::to_string(value[0]) + "," + std::to_string(value[1]) + "," + std::to_string(value[2]) + "," +
             std::to_string(value[3]);
    return code;
}

int32_t getVector4(const tvXmlElement& element, std::string& result)
{
    float value[4] = {};
    const int32_t code = element.getAttribute("v", value);
    // Checks the first and last components, cast to int so that the text has no decimals.
    result = std::to_string(int(value[0])) + "," + std::to_string(int(value[3]));
    return code;
}
} // namespace

TEST(tvXmlDocumentTest, TypedGetters)
{
    // Single integers are strict: 1.5 is refused, not cut, and -1 is refused for unsigned types,
    // not wrapped. The integer vector is looser and cuts towards zero, so 1.9 gives 1 and -1.9
    // gives -1. Semicolons and commas both separate components. In the index rows, the text with
    // blanks around a and b shrinks to ab and matches entry 0, while c d matches nothing as cd and
    // is found as stored, at entry 2. Red and Green combine as 1 + 4 = 5.
    const GetterCase cases[] = {
        {"12", getNumber<int32_t>, TV_XML_SUCCESS, "12"},
        {"1.5", getNumber<int32_t>, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"abc", getNumber<int32_t>, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"-1", getNumber<uint32_t>, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"4294967295", getNumber<uint32_t>, TV_XML_SUCCESS, "4294967295"},
        {"-1", getNumber<uint64_t>, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"18446744073709551615", getNumber<uint64_t>, TV_XML_SUCCESS, "18446744073709551615"},
        {"-9223372036854775808", getNumber<int64_t>, TV_XML_SUCCESS, "-9223372036854775808"},
        {"TRUE", getNumber<bool>, TV_XML_SUCCESS, "1"},
        {"yes", getNumber<bool>, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"2.5", getNumber<float>, TV_XML_SUCCESS, "2.500000"},
        {"x", getNumber<float>, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"1.9; -1.9; 2", getIntVector3, TV_XML_SUCCESS, "1,-1,2,0"},
        {"1; 2", getIntVector3, TV_XML_NOT_CONVERTIBLE, nullptr},
        {"1,2,3,4", getVector4, TV_XML_SUCCESS, "1,4"},
        // Blanks removed first; the stored text only when that finds nothing.
        {" a b ", getIndex, TV_XML_SUCCESS, "0"},
        {"c d", getIndex, TV_XML_SUCCESS, "2"},
        {"zz", getIndex, TV_XML_NOT_ALLOWED, "-1"},
        {"Dark Blue", getEnum, TV_XML_SUCCESS, "2"},
        {"green", getEnum, TV_XML_SUCCESS, "4"},
        {"Purple", getEnum, TV_XML_NOT_ALLOWED, "-1"},
        {"Red | Green", getFlags, TV_XML_SUCCESS, "5"},
        {"Red | Pink", getFlags, TV_XML_NOT_ALLOWED, nullptr},
    };
    for (const GetterCase& test : cases)
    {
        SCOPED_TRACE(test.text);
        // A new element per row, because adding an attribute whose name already exists would be
        // refused.
        tvXmlElement element("e");
        element.addAttribute("v", test.text);
        std::string result;
        EXPECT_EQ(test.get(element, result), test.code);
        if (test.result != nullptr)
        {
            EXPECT_EQ(result, test.result);
        }
    }
}

TEST(tvXmlDocumentTest, GetterArgumentsAndMissingValues)
{
    tvXmlElement element("e");
    element.addAttribute("name", "abcd");
    // None of the three failing calls below may write to the variable, so a caller can put its
    // default there beforehand.
    int32_t untouched = 42;
    EXPECT_EQ(element.getAttribute("missing", untouched), TV_XML_NO_ATTRIBUTE);
    EXPECT_EQ(element.getAttribute(nullptr, untouched), TV_XML_BAD_ARGUMENT);
    EXPECT_EQ(element.getText(untouched), TV_XML_NO_TEXT);
    EXPECT_EQ(untouched, 42);

    // The buffer must hold the text and its terminator.
    char buffer[5] = "zzzz";
    // Four characters need five bytes. With room for four the call fails and leaves the buffer
    // alone; it does not deliver a shortened text.
    EXPECT_EQ(element.getAttribute("name", buffer, 4u), TV_XML_BAD_ARGUMENT);
    EXPECT_STREQ(buffer, "zzzz");
    EXPECT_EQ(element.getAttribute("name", buffer, 5u), TV_XML_SUCCESS);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(element.getAttribute("name", static_cast<char*>(nullptr), 5u), TV_XML_BAD_ARGUMENT);

    tvFileName file;
    element.addText("Dir.XML");
    EXPECT_EQ(element.getText(file), TV_XML_SUCCESS);
    EXPECT_EQ(std::string(file.c_str()), "dir.xml");
    EXPECT_EQ(element.getTextIndex(c_names, 3, untouched), TV_XML_NOT_ALLOWED);
}

TEST(tvXmlDocumentTest, SettersReadBackUnsigned)
{
    tvXmlElement element("e");
    // The largest unsigned values would be written as -1 if they passed through a signed type.
    EXPECT_TRUE(element.setAttribute("u32", uint32_t(0xFFFFFFFFu)));
    EXPECT_TRUE(element.setAttribute("u64", uint64_t(0xFFFFFFFFFFFFFFFFull)));
    EXPECT_TRUE(element.setAttribute("i64", int64_t(-5)));
    const float vector[3] = {1.0f, 2.5f, -3.0f};
    // Each component is written with six decimals and joined by a semicolon and a blank, a
    // separator that the vector getters also accept.
    EXPECT_TRUE(element.setAttribute("vec", vector));
    EXPECT_FALSE(element.setAttribute(nullptr, 1));
    EXPECT_EQ(std::string(element.findAttribute("u32")->c_str()), "4294967295");
    EXPECT_EQ(std::string(element.findAttribute("u64")->c_str()), "18446744073709551615");
    EXPECT_EQ(std::string(element.findAttribute("vec")->c_str()), "1.000000; 2.500000; -3.000000");
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    EXPECT_EQ(element.getAttribute("u32", u32), TV_XML_SUCCESS);
    EXPECT_EQ(element.getAttribute("u64", u64), TV_XML_SUCCESS);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(u64, 0xFFFFFFFFFFFFFFFFull);

    tvXmlValue value;
    value.setEnum(c_bigColours, uint64_t(1ull << 40));
    EXPECT_EQ(std::string(value.c_str()), "Huge");
    value.setFlags(c_colours, 5);
    // 5 is 1 + 4. The names come out in reverse table order, so Green stands before Red.
    EXPECT_EQ(std::string(value.c_str()), "Green | Red");
    // With three names the valid indexes are 0 to 2, so 3 is refused.
    EXPECT_FALSE(value.setIndex(c_names, 3, 3));
    EXPECT_TRUE(value.setIndex(c_names, 3, 1));
    EXPECT_EQ(std::string(value.c_str()), "x");
}

TEST(tvXmlDocumentTest, CloneIsDeep)
{
    SmallTree tree;
    // Gives b one item of each kind, so that the copy can be checked piece by piece.
    tree.b->addAttribute("k", "v");
    tree.b->addText("t");
    tree.b->addVariable("var", "value");
    tree.b->setSourceLine(7);
    tree.b->setComparedAttribute("k");
    tree.b->setInheritSource(tree.root, TV_XML_MERGE);

    tvXmlNode* copy = tree.root->clone();
    tvXmlElement* b = copy->findChildElement("b", "a");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, tree.b);
    EXPECT_EQ(std::string(b->findAttribute("k")->c_str()), "v");
    EXPECT_EQ(std::string(b->firstText()->c_str()), "t");
    EXPECT_EQ(b->getSourceLine(), 7);
    // The reference is copied as it is: it still points to the original root, not to the copied
    // one, so the original has to outlive any use of it.
    EXPECT_EQ(b->getInheritSource(), tree.root);
    EXPECT_EQ(b->getInheritMode(), TV_XML_MERGE);
    // The compared attribute is the one setting here that a clone does not take over.
    EXPECT_TRUE(b->getComparedAttribute().empty());
    EXPECT_NE(b->findVariable("var"), nullptr);
    EXPECT_EQ(copy->getChildCount(), 2);
    // A clone belongs to no tree, so the caller has to delete it.
    delete copy;

    tvXmlElement match("b");
    match.addAttribute("k", "v");
    // A child matches if its name is the same, case included, and the given attribute has the same
    // value in both. The upper-case B below therefore finds nothing, unlike in findChild.
    EXPECT_EQ(tree.a->findChildByComparedAttribute(&match, "k"), tree.b);
    EXPECT_EQ(tree.a->findChildByComparedAttribute(&match, "other"), nullptr);
    tvXmlElement upper("B");
    upper.addAttribute("k", "v");
    EXPECT_EQ(tree.a->findChildByComparedAttribute(&upper, "k"), nullptr);
}

TEST(tvXmlDocumentTest, FilesAndInheritedDocumentsOfACopy)
{
    tvXmlDocument* document = new tvXmlDocument(tvFileName("main.xml"));
    tvXmlElement* root = new tvXmlElement("root");
    document->appendChild(root);
    EXPECT_TRUE(document->addFile(tvFileName("main.xml")));
    // File names are compared after lower-casing, so this one is already listed. The call still
    // returns true, and the list ends with two files.
    EXPECT_TRUE(document->addFile(tvFileName("MAIN.xml")));
    EXPECT_TRUE(document->addFile(tvFileName("other.xml")));
    EXPECT_EQ(document->getFiles().size(), 2u);
    EXPECT_TRUE(document->hasFile(tvFileName("other.xml")));

    tvXmlDocument* inherited = new tvXmlDocument(tvFileName("base.xml"));
    inherited->appendChild(new tvXmlElement("base"));
    // From here on the document owns the inherited one and deletes it; the test must not.
    EXPECT_TRUE(document->addInheritedDocument(inherited));
    EXPECT_FALSE(document->addInheritedDocument(nullptr));
    // Points into another tree, so the inherited document must live as long as this source is
    // used.
    root->setInheritSource(inherited->getFirstChild(), TV_XML_INHERIT);

    // The copy refers to the inherited document without owning it: deleting
    // both deletes it once (the sanitizer build reports a double free).
    tvXmlNode* copy = document->clone();
    ASSERT_TRUE(copy->isDocument());
    tvXmlDocument* copied = copy->asDocument();
    EXPECT_EQ(copied->getInheritedDocuments().size(), 1u);
    EXPECT_FALSE(copied->ownsInheritedDocument(inherited));
    EXPECT_TRUE(document->ownsInheritedDocument(inherited));
    EXPECT_EQ(copied->getFiles().size(), 2u);
    EXPECT_EQ(copied->firstChildElement()->getInheritSource(), inherited->getFirstChild());
    // The copy goes first. Reading a name from the inherited document afterwards shows that it is
    // still alive, and deleting the original document then frees it.
    delete copy;
    EXPECT_EQ(std::string(inherited->getFirstChild()->getNameText()), "base");
    delete document;
}
