// Property accessors: the typed operations' checks in their order (kind,
// owner type, an unsigned value's range, the function's presence), indexed
// and static properties, the database variant, and a definition's
// containsProperty.
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include "scenegraph/nodes/PSSGNode.h"
#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace SceneTest;

// What the functions saw: each call leaves its trace.
uint32_t g_stored = 0;
// Shows whether a function was reached at all, which a result code alone would not tell.
int32_t g_calls = 0;

// Adds the index to the stored value, so the result reveals which index the accessor passed on.
int32_t getStored(void* value, const PBase*, uint32_t index)
{
    ++g_calls;
    *static_cast<uint32_t*>(value) = g_stored + index;
    return PE_RESULT_NO_ERROR;
}
int32_t setStored(PBase*, const void* value, uint32_t)
{
    ++g_calls;
    g_stored = *static_cast<const uint32_t*>(value);
    return PE_RESULT_NO_ERROR;
}
// Hands out the object's own name pointer without copying the text. The cast relies on the
// accessor having refused owners that are not a PObject before it calls this function.
int32_t getName(void* value, const PBase* object, uint32_t)
{
    ++g_calls;
    *static_cast<const char**>(value) = static_cast<const PObject*>(object)->getName();
    return PE_RESULT_NO_ERROR;
}
// The middle component tells whether an object was passed: 1 without one, 2 with one.
int32_t getUp(void* value, const PBase* object, uint32_t)
{
    ++g_calls;
    float* xyz = static_cast<float*>(value);
    xyz[0] = 0;
    xyz[1] = object == nullptr ? 1.0f : 2.0f;
    xyz[2] = 0;
    return PE_RESULT_NO_ERROR;
}
int32_t countThree(uint32_t* count, const PBase*)
{
    *count = 3;
    return PE_RESULT_NO_ERROR;
}

class PSSGPropertyAccessorTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The traces are globals and would otherwise carry over from the previous test.
        g_stored = 0;
        g_calls = 0;
    }
};

TEST_F(PSSGPropertyAccessorTest, UnsignedValuesAreCheckedInOrder)
{
    PNode* node = make<PNode>("node");
    PPropertyAccessor any("Count", PE_PROPERTY_UNSIGNED, &PNode::s_element, &getStored, &setStored);
    // Equal bounds (0 and 0) mean no limit.
    EXPECT_EQ(PE_RESULT_NO_ERROR, any.setUnsigned(node, 0xFFFFFFF0u, 0));
    EXPECT_EQ(0xFFFFFFF0u, g_stored);

    PPropertyAccessor ranged("Quality", PE_PROPERTY_UNSIGNED, &PNode::s_element, &getStored, &setStored);
    // Both bounds are inclusive: 4 is accepted, while 0 and 5 are refused.
    ranged.m_minimum = 1;
    ranged.m_maximum = 4;
    // The unlimited accessor above has already called the setter once, so counting starts again.
    g_calls = 0;
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, ranged.setUnsigned(node, 5, 0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, ranged.setUnsigned(node, 0, 0));
    EXPECT_EQ(0, g_calls) << "a refused value never reaches the setter";
    EXPECT_EQ(PE_RESULT_NO_ERROR, ranged.setUnsigned(node, 4, 0));
    uint32_t value = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, ranged.getUnsigned(&value, node, 2));
    // The stored 4 plus index 2. The result lies above the maximum of 4 and is still returned, as
    // the range limits writing and not reading.
    EXPECT_EQ(6u, value);

    // Kind, then owner type, then range, then the function.
    PPropertyAccessor floating("Scale", PE_PROPERTY_FLOAT, &PNode::s_element, &getStored, &setStored);
    // The owner fits and a getter is present, so only the kind can cause this refusal.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, floating.getUnsigned(&value, node, 0));
    PPropertyAccessor readOnly("Fixed", PE_PROPERTY_UNSIGNED, &PNode::s_element, &getStored, nullptr);
    readOnly.m_minimum = 1;
    readOnly.m_maximum = 4;
    // This call is wrong in three ways: owner, value and missing setter. Each of the next two
    // calls puts one of them right, so the changing result shows the order of the checks.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, readOnly.setUnsigned(m_database.get(), 9, 0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, readOnly.setUnsigned(node, 9, 0));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, readOnly.setUnsigned(node, 2, 0));
    PPropertyAccessor writeOnly("Hidden", PE_PROPERTY_UNSIGNED, &PNode::s_element, nullptr, &setStored);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, writeOnly.getUnsigned(&value, node, 0));
}

TEST_F(PSSGPropertyAccessorTest, TextsFloatsCountsAndStaticProperties)
{
    PNode* node = make<PNode>("lamp");
    // The owner type is PObject, so a node passes as a derived type.
    PPropertyAccessor name("Name", PE_PROPERTY_TEXT, &PObject::s_element, &getName, nullptr);
    const char* text = nullptr;
    EXPECT_EQ(PE_RESULT_NO_ERROR, name.getText(&text, node, 0));
    EXPECT_STREQ("lamp", text);
    // The object fits and the kind is right; what is missing is the setter.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, name.setText(node, "other", 0));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, name.getText(&text, m_database.get(), 0)) << "a database is no object";

    // A static property belongs to the type: read without an object.
    PPropertyAccessor up("Up", PE_PROPERTY_FLOAT3, &PNode::s_element, &getUp, nullptr, true);
    float xyz[3] = {};
    EXPECT_EQ(PE_RESULT_NO_ERROR, up.getStaticFloat3(xyz));
    // The value 1 shows that the getter was called with a null object.
    EXPECT_EQ(1.0f, xyz[1]);
    EXPECT_EQ(PE_RESULT_NO_ERROR, up.getFloat3(xyz, nullptr, 0));
    // A text property that is not static is refused here.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, name.getStaticFloat3(xyz));

    uint32_t count = 0;
    EXPECT_FALSE(up.isIndexed());
    // Without a counter function a property counts as a single element, and the count is still
    // written.
    EXPECT_EQ(PE_RESULT_NO_ERROR, up.getElementCount(&count, node));
    EXPECT_EQ(1u, count);
    PPropertyAccessor list("Items", PE_PROPERTY_UNSIGNED, &PNode::s_element, &getStored, &setStored);
    // Setting a counter is what makes the property indexed; the count then comes from that
    // function.
    list.m_counter = &countThree;
    EXPECT_TRUE(list.isIndexed());
    EXPECT_EQ(PE_RESULT_NO_ERROR, list.getElementCount(&count, node));
    EXPECT_EQ(3u, count);
    EXPECT_TRUE(list.isReadable());
}

// Receives a PDatabase directly, so it needs no cast, unlike the getters that take a PBase.
int32_t getDatabaseName(void* value, const PDatabase* database, uint32_t)
{
    *static_cast<const char**>(value) = database->getName();
    return PE_RESULT_NO_ERROR;
}

TEST_F(PSSGPropertyAccessorTest, DatabasePropertiesTakeDatabasesOnly)
{
    // No owner element is given, since this variant accepts databases alone; the node further down
    // is refused.
    PPropertyAccessorDatabase name("Name", PE_PROPERTY_TEXT, &getDatabaseName, nullptr);
    EXPECT_EQ(0, name.m_readable);
    EXPECT_TRUE(name.isReadable()) << "readable whatever the flag says";
    const char* text = nullptr;
    EXPECT_EQ(PE_RESULT_NO_ERROR, name.getText(&text, m_database.get(), 0));
    EXPECT_STREQ(m_database->getName(), text);
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, name.getText(&text, make<PNode>("node"), 0));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, name.setText(m_database.get(), "renamed", 0));
}

TEST(PSSGPropertyDefinitionContains, ArrayAndAddedRecords)
{
    PPropertyRecord first{"First"};
    PPropertyRecord second{"Second"};
    PPropertyRecord added{"Added"};
    PPropertyRecord stranger{"First"};
    PPropertyRecord* records[] = {&first, &second};
    // The count has to match the length of the record array.
    PPropertyDefinition definition(nullptr, "Test", 2, records);
    // Added records hang on a pointer of their own beside the array, and both places have to be
    // searched.
    definition.m_addedProperties = &added;
    EXPECT_TRUE(definition.containsProperty(&first));
    EXPECT_TRUE(definition.containsProperty(&added));
    EXPECT_FALSE(definition.containsProperty(&stranger)) << "the same name is not the same record";
    EXPECT_FALSE(definition.containsProperty(nullptr));
    // This lookup goes by name, whereas containsProperty above compares addresses.
    EXPECT_EQ(&first, definition.findOwnProperty("First"));
    EXPECT_EQ(&added, definition.findOwnProperty("Added"));
    EXPECT_EQ(nullptr, definition.findOwnProperty(nullptr));
}

} // namespace
