// PSSGElementCatalogueTest.cpp
#include "scenegraph/core/PSSGElementCatalogue.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace PSSG
{
namespace
{
// Global indices worked out by hand from the catalogue: indices count from 1
// (0 is "no attribute") and follow the catalogue order, so the first
// attribute of "CAMERANODE" is 1 and the last of the catalogue is 456.
struct ExpectedIndex
{
    const char* m_type;
    const char* m_attribute;
    // Absolute index in a registry that holds only the catalogue. In a registry with earlier
    // attributes only the distance from the first catalogue index is comparable.
    int32_t m_index;
    int32_t m_kind;
};

// Several rows sit on both sides of a type boundary, such as 14 and 15 or 107 and 108, so one
// attribute added or lost in an earlier type shifts the rows after it. An edit to the catalogue
// therefore means working these numbers out again.
const ExpectedIndex c_expectedIndices[] = {
    {"CAMERANODE", "isPerspective", 1, PE_ATTRIBUTE_KIND_INT},
    {"CAMERANODE", "FOVBottop", 14, PE_ATTRIBUTE_KIND_FLOAT},
    {"PSSGDATABASE", "tarvelVersion", 15, PE_ATTRIBUTE_KIND_STRING},
    {"PSSGDATABASE", "firstAvailableLayerID", 23, PE_ATTRIBUTE_KIND_INT},
    {"XXX", "id", 27, PE_ATTRIBUTE_KIND_STRING},
    {"NODE", "nodeMask", 64, PE_ATTRIBUTE_KIND_INT},
    {"TEXTURE", "width", 90, PE_ATTRIBUTE_KIND_INT},
    {"TEXTURE3D", "depth_", 107, PE_ATTRIBUTE_KIND_INT},
    {"LIGHTNODE", "type", 108, PE_ATTRIBUTE_KIND_STRING},
    {"SHADERGROUPPASS", "vertexProgram", 223, PE_ATTRIBUTE_KIND_STRING},
    {"SHADERGROUPPASS", "blendEnable0", 229, PE_ATTRIBUTE_KIND_INT},
    {"SHADERGROUPPASS", "blendColor7", 292, PE_ATTRIBUTE_KIND_FLOAT4},
    {"SHADERGROUPPASS", "passConfigMask64", 335, PE_ATTRIBUTE_KIND_INT64},
    {"SHADERGROUPPASS", "name", 348, PE_ATTRIBUTE_KIND_STRING},
    {"PARTICLEMODIFIERBEHAVIOR", "sortType", 456, PE_ATTRIBUTE_KIND_STRING},
};

// Searches just the element's own list, not its parents', and returns a pointer into that list, or
// null when the name is absent.
const PAttributeDefinition* findOwnAttribute(const PElement* element, const char* name)
{
    for (int32_t i = 0; i < element->m_attributeCount; ++i)
    {
        if (std::strcmp(element->m_attributes[i].m_name, name) == 0)
            return &element->m_attributes[i];
    }
    return nullptr;
}

class PElementCatalogueTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so within one process registration is repeated and has
    // to keep succeeding. A failure here is fatal and the test body is skipped.
    void SetUp() override { ASSERT_EQ(registerBuiltInElementTypes(), PE_RESULT_NO_ERROR); }

    // The key is the element name for named entries and a class name such as "PSSG::PBase" for
    // unnamed ones.
    static PElement* element(const char* key) { return PElementCatalogue::getElement(key); }
};

TEST_F(PElementCatalogueTest, EveryEntryIsRegisteredWithItsParentAndAttributes)
{
    ASSERT_EQ(PElementCatalogue::getEntryCount(), 151); // 6 unnamed + 145 named
    // Both totals are gathered in the loop and compared after it, so a miscounted entry shows even
    // when each record matches its own entry.
    int32_t named = 0;
    int32_t attributes = 0;
    for (int32_t position = 0; position < PElementCatalogue::getEntryCount(); ++position)
    {
        const PElementCatalogueEntry& entry = *PElementCatalogue::getEntry(position);
        SCOPED_TRACE(entry.getKey());
        PElement* record = PElementCatalogue::getElement(entry);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->isRegistered());
        // Comparing addresses also proves the keys unique: if two entries shared a key, the lookup
        // could return only one of them and the other would fail here.
        EXPECT_EQ(PElementCatalogue::findEntry(entry.getKey()), &entry);

        if (entry.m_name != nullptr)
        {
            ++named;
            ASSERT_NE(record->getName(), nullptr);
            EXPECT_STREQ(record->getName(), entry.m_name);
            EXPECT_EQ(PElement::tokeniseElement(entry.m_name), record);
        }
        else
        {
            EXPECT_EQ(record->getName(), nullptr);
        }

        // The parent is stored as a key and resolved through the same lookup. An entry without a
        // parent expects a record whose parent is null.
        const PElement* parent = entry.m_parent != nullptr ? PElementCatalogue::getElement(entry.m_parent) : nullptr;
        EXPECT_EQ(record->getParent(), parent);
        if (entry.m_parent != nullptr)
        {
            // Without this check, a parent key that resolves to nothing would go unnoticed
            // whenever the record's parent is null too, since the comparison above would then
            // hold.
            EXPECT_NE(parent, nullptr);
        }

        // A class with its own record must hold what the catalogue lists.
        ASSERT_EQ(record->m_attributeCount, entry.m_attributeCount);
        attributes += entry.m_attributeCount;
        // The fatal count check above keeps this loop inside both attribute arrays.
        for (int32_t i = 0; i < entry.m_attributeCount; ++i)
        {
            EXPECT_STREQ(record->m_attributes[i].m_name, entry.m_attributes[i].m_name);
            EXPECT_EQ(record->m_attributes[i].m_kind, entry.m_attributes[i].m_kind);
            // The definition holds a pointer to its index, not the index itself, so the pointer is
            // tested before it is read.
            ASSERT_NE(record->m_attributes[i].m_index, nullptr);
            const int32_t index = *record->m_attributes[i].m_index;
            EXPECT_GT(index, 0);
            EXPECT_EQ(PElementCatalogue::getAttributeIndex(entry.getKey(), entry.m_attributes[i].m_name), index);
        }

        // The catalogue's own records make no objects; a class record has
        // whatever create function its class gives it.
        if (entry.m_classElement == nullptr)
        {
            EXPECT_EQ(record->getCreateFunction(), nullptr);
        }
        EXPECT_EQ(record->m_flags, 0);
    }
    // With the 6 unnamed entries this gives the 151 positions. The attribute total equals the
    // highest index, 456, because numbering starts at 1 and leaves no gaps.
    EXPECT_EQ(named, 145);
    EXPECT_EQ(attributes, 456);
    // Valid positions run from 0 to 150; one step outside either end gives null.
    EXPECT_EQ(PElementCatalogue::getEntry(-1), nullptr);
    EXPECT_EQ(PElementCatalogue::getEntry(PElementCatalogue::getEntryCount()), nullptr);
    EXPECT_EQ(PElementCatalogue::findEntry(nullptr), nullptr);
    EXPECT_EQ(PElementCatalogue::findEntry("NOSUCHTYPE"), nullptr);
    // An unknown attribute and an unknown type both yield 0, the value for "no attribute", so a
    // caller can't tell the two cases apart.
    EXPECT_EQ(PElementCatalogue::getAttributeIndex("CAMERANODE", "nosuch"), 0);
    EXPECT_EQ(PElementCatalogue::getAttributeIndex("NOSUCHTYPE", "id"), 0);
}

TEST_F(PElementCatalogueTest, ClassesThatExistRegisterTheirOwnRecords)
{
    // Addresses are compared, not names: the catalogue must hand out the class's static record
    // rather than a second record with the same key.
    EXPECT_EQ(element("PSSG::PBase"), &PBase::s_element);
    EXPECT_EQ(element("XXX"), &PObject::s_element);
    EXPECT_EQ(PElement::tokeniseElement("XXX"), &PObject::s_element);
    EXPECT_EQ(PElement::tokeniseElement("PSSGDATABASE"), &PDatabase::s_element);
    EXPECT_EQ(PDatabase::s_element.getParent(), &PBase::s_element);
    EXPECT_EQ(PObject::s_element.getParent(), &PBase::s_element);
    EXPECT_EQ(PObject::s_idAttributeIndex, PElementCatalogue::getAttributeIndex("XXX", "id"));
    EXPECT_EQ(PElement::tokeniseElement("/"), &PElement::s_endOfElement);

    // Child elements are known to the tokeniser but make no objects and
    // have no parent.
    for (const char* child : {"KEYS", "TRANSFORM", "LIBRARY", "TYPEINFO", "USERDATA", "?xml"})
    {
        SCOPED_TRACE(child);
        PElement* record = PElement::tokeniseElement(child);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getCreateFunction(), nullptr);
        EXPECT_EQ(record->getParent(), nullptr);
    }

    // A type whose class is not built yet refuses to make objects.
    const PElementCatalogueEntry* pending = nullptr;
    // Stops at the first pending entry that has a name, because the name serves as the lookup key
    // below.
    for (int32_t position = 0; position < PElementCatalogue::getEntryCount() && pending == nullptr; ++position)
    {
        const PElementCatalogueEntry* entry = PElementCatalogue::getEntry(position);
        if (entry->isClassPending() && entry->m_name != nullptr)
            pending = entry;
    }
    // Every class of the catalogue may be built by now: nothing is left
    // to refuse then.
    if (pending == nullptr)
        return;
    // Starts as success, so the expected error code can only come from createObject.
    PResult result = PE_RESULT_NO_ERROR;
    EXPECT_EQ(element(pending->m_name)->createObject(nullptr, "pending", &result), nullptr);
    EXPECT_EQ(result, PE_RESULT_INSUFFICIENT_INFORMATION);
}

TEST_F(PElementCatalogueTest, AttributeListsInFileOrder)
{
    const char* const camera[] = {"isPerspective", "isSymmetric", "nearPlane", "farPlane", "top",
                                  "bottom",        "left",        "right",     "aspect",   "FOV",
                                  "FOVRight",      "FOVLeft",     "FOVTop",    "FOVBottop"};
    const PElement* cameraNode = element("CAMERANODE");
    ASSERT_EQ(cameraNode->m_attributeCount, 14);
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_STREQ(cameraNode->m_attributes[i].m_name, camera[i]);

    const PElement* database = element("PSSGDATABASE");
    ASSERT_EQ(database->m_attributeCount, 9);
    EXPECT_STREQ(database->m_attributes[0].m_name, "tarvelVersion");
    // Agrees with the index table: "vertexProgram" is 223 and "name" is 348, and 348 - 223 + 1 =
    // 126.
    EXPECT_EQ(element("SHADERGROUPPASS")->m_attributeCount, 126);

    // Indices within a type are consecutive, and the hand-worked values hold
    // relative to the first catalogue index whatever registered before.
    const int32_t first = PElementCatalogue::getAttributeIndex("CAMERANODE", "isPerspective");
    for (const ExpectedIndex& expected : c_expectedIndices)
    {
        SCOPED_TRACE(std::string(expected.m_type) + "." + expected.m_attribute);
        const PAttributeDefinition* definition = findOwnAttribute(element(expected.m_type), expected.m_attribute);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->m_kind, expected.m_kind);
        // For "nodeMask" the expected distance is 64 - 1 = 63. If ten other attributes had
        // registered earlier, the first index would be 11 and "nodeMask" 74, and the distance
        // would still be 63.
        EXPECT_EQ(*definition->m_index - first, expected.m_index - 1);
    }
}

TEST_F(PElementCatalogueTest, TypeTestsFollowTheParents)
{
    // Comes after SetUp has registered the types and before the first isTypeOf call.
    ASSERT_EQ(PElement::initialisePrimes(), PE_RESULT_NO_ERROR);
    EXPECT_TRUE(element("CAMERANODE")->isTypeOf(element("NODE")));
    EXPECT_TRUE(element("CAMERANODE")->isTypeOf(element("XXX")));
    EXPECT_TRUE(element("RENDERNODE")->isTypeOf(element("VISIBLERENDERNODE")));
    // The relation runs one way, from a type up to its ancestors, so swapping the pair above gives
    // false.
    EXPECT_FALSE(element("VISIBLERENDERNODE")->isTypeOf(element("RENDERNODE")));
    EXPECT_TRUE(element("PARTICLEMODIFIERNETWORKINSTANCEINSTANCEDGEOMETRY")->isTypeOf(element("RENDERINSTANCE")));
    EXPECT_TRUE(element("PSSG::PXMLParser")->isTypeOf(element("PSSG::PBase")));
    EXPECT_FALSE(element("TEXTURE")->isTypeOf(element("SAMPLER")));
    // Both records have PBase as their parent, so they are siblings and neither is a type of the
    // other.
    EXPECT_FALSE(element("PSSGDATABASE")->isTypeOf(element("XXX")));
}

TEST_F(PElementCatalogueTest, RegisteringTwiceChangesNothing)
{
    // SetUp has already registered the types, so the call below is at least the second. Counts are
    // compared with this snapshot rather than fixed numbers, as other code in the process may have
    // registered more.
    const int32_t types = PElement::getTypeCount();
    const int32_t attributes = PElement::getAttributeCount();
    const PElement* head = PElement::getFirstType();
    const int32_t nodeMask = PElementCatalogue::getAttributeIndex("NODE", "nodeMask");

    EXPECT_EQ(registerBuiltInElementTypes(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(PElement::getTypeCount(), types);
    EXPECT_EQ(PElement::getAttributeCount(), attributes);
    EXPECT_EQ(PElement::getFirstType(), head);
    EXPECT_EQ(PElementCatalogue::getAttributeIndex("NODE", "nodeMask"), nodeMask);
}

// The absolute indices need a registry that nothing else has touched, so
// they are checked in a fresh process that only registers the catalogue.
void registerAndCheckAbsoluteIndices()
{
    // The count is tested first, since registration itself would make it nonzero. Each stage has
    // its own exit code, 2 to 5, so the status tells the parent process which check failed.
    if (PElement::getAttributeCount() != 0 || registerBuiltInElementTypes() != PE_RESULT_NO_ERROR)
        std::exit(2);
    for (const ExpectedIndex& expected : c_expectedIndices)
    {
        if (PElementCatalogue::getAttributeIndex(expected.m_type, expected.m_attribute) != expected.m_index)
            std::exit(3);
    }
    if (PObject::s_idAttributeIndex != 27 || PElement::getAttributeCount() != 456)
        std::exit(4);
    // The end-of-element record is linked first, then the 151 entries.
    if (PElement::getTypeCount() != 152 || PElement::getNamedTypeCount() != 146)
        std::exit(5);
    // The explicit exit is required: a death test fails if its statement simply returns.
    std::exit(0);
}

// Uses no fixture on purpose: the child process runs this test from its start, and a SetUp that
// registered the types would leave a nonzero attribute count and end in exit code 2.
TEST(PElementCatalogueDeathTest, AbsoluteIndicesInAFreshRegistry)
{
    // The "threadsafe" style starts the test binary again for the child, whereas a plain fork
    // would inherit whatever earlier tests had registered. It must be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(registerAndCheckAbsoluteIndices(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace PSSG
