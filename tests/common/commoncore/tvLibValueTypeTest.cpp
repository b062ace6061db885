// Value types of data-library fields: defaults, text conversions, the read
// and write paths through fake reader, pool and writer, and the ownership of
// run-time texts (leaks and double frees show under ASan).
#include "common/commoncore/tvLibValueType.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvHashedName.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace CommonCore;

namespace
{
// The attributes of one element; names match ignoring case.
class FakeReader : public tvLibValueReader
{
public:
    // Attributes keep the order they were added in, and of two with the same name the first is
    // found.
    void add(const char* name, const char* text) { m_attributes.emplace_back(name, text); }
    // The returned text belongs to the reader and lasts only as long as it does. Null means that
    // the attribute is absent, which differs from an attribute with an empty text.
    const char* findAttribute(const char* name) override
    {
        for (auto& attribute : m_attributes)
            if (strcasecmp(attribute.first.c_str(), name) == 0)
                return attribute.second.c_str();
        return nullptr;
    }

private:
    std::vector<std::pair<std::string, std::string>> m_attributes;
};

// A pool in one block registered as a loaded library, as the manager does:
// destroying a value that points into it must not free anything.
class FakePool : public tvLibTextPool
{
public:
    // Only the address range is registered. The block lives inside the object, so the destructor
    // must take the range out again, or later memory at the same address would count as library
    // data.
    FakePool() { Tarvel::wgaLibraryMemory::s_addLoadedBlock(m_block, sizeof(m_block)); }
    ~FakePool() { Tarvel::wgaLibraryMemory::s_removeLoadedBlock(m_block); }
    // Copies exactly length bytes and adds the terminator itself, so "Hello" uses 6 of the 256
    // bytes. When the rest of the block is too small, it returns null and leaves m_used unchanged.
    char* addString(const char* text, uint32_t length) override
    {
        if (m_used + length + 1 > sizeof(m_block))
            return nullptr;
        char* copy = m_block + m_used;
        std::memcpy(copy, text, length);
        copy[length] = 0;
        m_used += length + 1;
        return copy;
    }
    // Tests the half-open range of the block, so the address just past its end is not owned.
    bool owns(const void* text) const
    {
        return text >= static_cast<const void*>(m_block) && text < static_cast<const void*>(m_block + sizeof(m_block));
    }

private:
    char m_block[256];
    uint32_t m_used = 0;
};

// Keeps the slots in the order they were recorded; tests rely on this when they look at the first
// or the last one.
class FakeSlots : public tvLibPointerSlots
{
public:
    void addPointerSlot(void* slot) override { m_slots.push_back(slot); }
    std::vector<void*> m_slots;
};

// Holds only the latest attribute. Both strings stay empty until something is written, which is
// how a test sees that a write produced nothing.
class FakeWriter : public tvLibValueWriter
{
public:
    bool writeAttribute(const char* name, const char* text) override
    {
        m_name = name;
        m_text = text;
        return true;
    }
    std::string m_name;
    std::string m_text;
};

// Reads text as attribute "v" of a field that is not required and has no
// default function.
bool readAttribute(const tvLibValueType& type, void* value, const char* text, const tvLibFieldDefault& field = {})
{
    // The attribute is added as "V" and asked for as "v", so each read also relies on names
    // matching ignoring case. A null text leaves the attribute out altogether.
    FakeReader reader;
    if (text != nullptr)
        reader.add("V", text);
    // The pool ends with this call, so the helper suits only types that keep no pointer to a text.
    FakePool pool;
    FakeSlots slots;
    return type.read(value, "v", reader, pool, slots, 0, field);
}

// A failed write returns a marker instead of an empty string, because an empty text is a valid
// result, for example for a null library string.
std::string writeValue(const tvLibValueType& type, const void* value, bool* ok = nullptr)
{
    FakeWriter writer;
    const bool written = type.write(value, "v", writer, tvLibFieldDefault{});
    if (ok != nullptr)
        *ok = written;
    return written ? writer.m_text : std::string("<failed>");
}

// m_written is null for refused texts, which have nothing to write back.
struct TextCase
{
    const tvLibScalarType* m_type;
    const char* m_text;
    int32_t m_code;
    // The value written back after a successful conversion.
    const char* m_written;
};
} // namespace

TEST(tvLibValueTypeTest, ScalarTextsConvertAndWriteBack)
{
    // Int8 keeps the low byte of a larger number: 300 - 256 = 44 and 200 - 256 = -56. The wider
    // integers refuse what does not fit, and "7.0" is no integer either. Colour lanes drop the
    // fraction towards zero, so 127.9 gives 127 and -3.5 gives -3. Vector lanes may be parted by a
    // semicolon or a comma, but none may be missing. Null and empty texts have a code of their
    // own, apart from texts that do not convert.
    const TextCase cases[] = {
        {&tvLibInt8Type::s_instance, "300", TV_LIB_VALUE_OK, "44"},
        {&tvLibInt8Type::s_instance, "200", TV_LIB_VALUE_OK, "-56"},
        {&tvLibInt8Type::s_instance, "-128", TV_LIB_VALUE_OK, "-128"},
        {&tvLibInt8Type::s_instance, "abc", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibInt8Type::s_instance, "", TV_LIB_VALUE_NO_TEXT, nullptr},
        {&tvLibInt32Type::s_instance, "-5", TV_LIB_VALUE_OK, "-5"},
        {&tvLibInt32Type::s_instance, "2147483647", TV_LIB_VALUE_OK, "2147483647"},
        {&tvLibInt32Type::s_instance, "2147483648", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibInt32Type::s_instance, "1.5", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibUInt32Type::s_instance, "-5", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibUInt32Type::s_instance, "0", TV_LIB_VALUE_OK, "0"},
        {&tvLibUInt32Type::s_instance, "4294967296", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibUInt32Type::s_instance, "7.0", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibUInt32Type::s_instance, nullptr, TV_LIB_VALUE_NO_TEXT, nullptr},
        {&tvLibUInt64Type::s_instance, "-1", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibUInt64Type::s_instance, "18446744073709551616", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibUInt64Type::s_instance, "x", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibFloatType::s_instance, "1.5", TV_LIB_VALUE_OK, "1.500000"},
        {&tvLibFloatType::s_alternate, "-2", TV_LIB_VALUE_OK, "-2.000000"},
        {&tvLibFloatType::s_instance, "x", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibNonNegativeFloatType::s_instance, "-1", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibNonNegativeFloatType::s_instance, "2", TV_LIB_VALUE_OK, "2.000000"},
        {&tvLibPercentType::s_instance, "50", TV_LIB_VALUE_OK, "50.000000"},
        {&tvLibAngleType::s_instance, "90", TV_LIB_VALUE_OK, "90.000000"},
        {&tvLibVolumeType::s_instance, "-inf", TV_LIB_VALUE_OK, "-inf"},
        {&tvLibVolumeType::s_instance, "0", TV_LIB_VALUE_OK, "0.000000"},
        {&tvLibVolumeType::s_instance, "loud", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibBoolType::s_instance, "TRUE", TV_LIB_VALUE_OK, "true"},
        {&tvLibBoolType::s_instance, "false", TV_LIB_VALUE_OK, "false"},
        {&tvLibBoolType::s_instance, "yes", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibVector3Type::s_instance, "1;2,3", TV_LIB_VALUE_OK, "1.000000; 2.000000; 3.000000"},
        {&tvLibVector3Type::s_instance, "1;2", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibVector4Type::s_instance, "1; 2; 3; 4.5", TV_LIB_VALUE_OK, "1.000000; 2.000000; 3.000000; 4.500000"},
        {&tvLibVector4Type::s_instance, "1;2;3", TV_LIB_VALUE_NOT_CONVERTIBLE, nullptr},
        {&tvLibColorRGBType::s_instance, "255; 127.9; -3.5", TV_LIB_VALUE_OK, "255.000000; 127.000000; -3.000000"},
        {&tvLibColorRGBAType::s_instance, "255; 127.9; 0; 255", TV_LIB_VALUE_OK,
         "255.000000; 127.000000; 0.000000; 255.000000"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.m_text != nullptr ? c.m_text : "(null)");
        // Room and alignment for the widest values in the table, four float lanes.
        alignas(16) unsigned char value[16];
        // A known pattern makes even a partly stored value visible when a text is refused.
        std::memset(value, 0xAB, sizeof(value));
        unsigned char before[16];
        std::memcpy(before, value, sizeof(value));
        EXPECT_EQ(c.m_code, c.m_type->parseText(c.m_text, value));
        if (c.m_code != TV_LIB_VALUE_OK)
        {
            // The non-negative float stores the number before it tests the sign, so "-1" is
            // refused and has still replaced the old value.
            if (c.m_type != &tvLibNonNegativeFloatType::s_instance)
            {
                EXPECT_EQ(0, std::memcmp(before, value, sizeof(value))) << "a refused text changed the value";
            }
            // Must skip the comparison below, because m_written is null here and cannot be
            // compared as a string.
            continue;
        }
        EXPECT_EQ(c.m_written, writeValue(*c.m_type, value));
    }
}

// Texts carry percent, degrees and decibels, while memory holds a fraction, radians and a linear
// amplitude.
TEST(tvLibValueTypeTest, ConvertedValuesAreStoredInTheirUnits)
{
    float value = 0.0f;
    ASSERT_TRUE(readAttribute(tvLibPercentType::s_instance, &value, "50"));
    // 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(0.5f, value);
    ASSERT_TRUE(readAttribute(tvLibAngleType::s_instance, &value, "180"));
    EXPECT_NEAR(3.1415927f, value, 1e-6f);
    ASSERT_TRUE(readAttribute(tvLibVolumeType::s_instance, &value, "-6.0206"));
    // Decibels become 10^(dB / 20): -6.0206 / 20 is about -0.30103, which gives 0.5. In the same
    // way 0 dB gives 1, and minus infinity gives 0.
    EXPECT_NEAR(0.5f, value, 1e-4f);
    ASSERT_TRUE(readAttribute(tvLibVolumeType::s_instance, &value, "0"));
    EXPECT_FLOAT_EQ(1.0f, value);
    ASSERT_TRUE(readAttribute(tvLibVolumeType::s_instance, &value, "-inf"));
    EXPECT_EQ(0.0f, value);

    // A negative amplitude has no decibel text: the write fails instead of
    // writing text that no reader takes.
    value = -1.0f;
    // Starts as true so that the false checked below can only come from the write.
    bool ok = true;
    writeValue(tvLibVolumeType::s_instance, &value, &ok);
    EXPECT_FALSE(ok);
}

// Values from 2^31 (uint32) and 2^63 (uint64) used to be written signed and
// then refused by the reader: every value must survive a write and a read.
TEST(tvLibValueTypeTest, UnsignedValuesRoundTripAtTheLimits)
{
    // The two middle values lie on either side of 2^31. Printed as signed, 2147483648 would come
    // out as -2147483648, which the unsigned reader refuses.
    const uint32_t values32[] = {0u, 2147483647u, 2147483648u, 4294967295u};
    for (uint32_t original : values32)
    {
        const std::string text = writeValue(tvLibUInt32Type::s_instance, &original);
        EXPECT_EQ(std::to_string(original), text);
        // 1 is not among the tested values, so a read that stored nothing would be noticed even
        // when the original is 0.
        uint32_t back = 1;
        ASSERT_TRUE(readAttribute(tvLibUInt32Type::s_instance, &back, text.c_str())) << text;
        EXPECT_EQ(original, back);
    }
    // The same limits at 64 bits, with the step from 2^63 - 1 to 2^63 in the middle.
    const uint64_t values64[] = {0u, 9223372036854775807ull, 9223372036854775808ull,
                                 std::numeric_limits<uint64_t>::max()};
    for (uint64_t original : values64)
    {
        const std::string text = writeValue(tvLibUInt64Type::s_instance, &original);
        EXPECT_EQ(std::to_string(original), text);
        uint64_t back = 1;
        ASSERT_TRUE(readAttribute(tvLibUInt64Type::s_instance, &back, text.c_str())) << text;
        EXPECT_EQ(original, back);
    }
}

namespace
{
// Given in the unit of the text, so it goes through the same conversion as a read value: 25 is
// stored as 0.25.
void percentDefault(void* value) { *static_cast<float*>(value) = 25.0f; }
void angleDefault(void* value) { *static_cast<float*>(value) = 90.0f; }
void volumeDefault(void* value) { *static_cast<float*>(value) = 0.25f; }
// Not zero, so a test can tell whether the function was used.
void int32Default(void* value) { *static_cast<int32_t*>(value) = 7; }
} // namespace

TEST(tvLibValueTypeTest, ScalarDefaultsAndMissingAttributes)
{
    const tvLibFieldDefault required{true, nullptr};
    // The flag wins over the function: a required field has no default value to fall back on.
    const tvLibFieldDefault requiredWithFunction{true, int32Default};

    // Required fields default to zero (opaque black for RGBA), whatever
    // function they carry.
    int32_t integer = 5;
    // Would give 7 if the function were called.
    tvLibInt32Type::s_instance.setDefault(&integer, requiredWithFunction);
    EXPECT_EQ(0, integer);
    // No lane starts at its expected value, so each lane checked below must have been set by the
    // call.
    float rgba[4] = {1, 2, 3, 4};
    tvLibColorRGBAType::s_instance.setDefault(rgba, required);
    EXPECT_EQ(0.0f, rgba[0]);
    EXPECT_EQ(0.0f, rgba[2]);
    // Alpha uses the same 0 to 255 scale as the colour lanes, so opaque is 255 and not 1.
    EXPECT_EQ(255.0f, rgba[3]);
    bool flag = true;
    tvLibBoolType::s_instance.setDefault(&flag, required);
    EXPECT_FALSE(flag);

    // Default functions give percent, degrees and a linear amplitude.
    float value = 0.0f;
    tvLibPercentType::s_instance.setDefault(&value, {false, percentDefault});
    EXPECT_FLOAT_EQ(0.25f, value);
    tvLibAngleType::s_instance.setDefault(&value, {false, angleDefault});
    EXPECT_NEAR(1.5707964f, value, 1e-6f);
    tvLibVolumeType::s_instance.setDefault(&value, {false, volumeDefault});
    EXPECT_FLOAT_EQ(0.25f, value);

    // An absent attribute: a required field fails and keeps its value, an
    // optional one takes its (converted) default.
    integer = 3;
    // The helper passes a null text on as a missing attribute, which is not the same as an empty
    // one.
    EXPECT_FALSE(readAttribute(tvLibInt32Type::s_instance, &integer, nullptr, required));
    EXPECT_EQ(3, integer);
    EXPECT_TRUE(readAttribute(tvLibInt32Type::s_instance, &integer, nullptr, {false, int32Default}));
    EXPECT_EQ(7, integer);
    EXPECT_TRUE(readAttribute(tvLibPercentType::s_instance, &value, nullptr, {false, percentDefault}));
    EXPECT_FLOAT_EQ(0.25f, value);
    // A present text that does not convert fails and keeps the value.
    EXPECT_FALSE(readAttribute(tvLibInt32Type::s_instance, &integer, "seven", {false, int32Default}));
    // 7 is left over from the successful read above. A present but bad text does not fall back on
    // the default.
    EXPECT_EQ(7, integer);
    // A negative non-negative float is stored and still refused.
    EXPECT_FALSE(readAttribute(tvLibNonNegativeFloatType::s_instance, &value, "-1"));
}

// A three-lane vector is copied as four floats, so source and target both need 16 bytes. A buffer
// of three floats would be overrun.
TEST(tvLibValueTypeTest, ScalarCopyTakesAllLanes)
{
    const float source[4] = {1, 2, 3, 4};
    float target[4] = {};
    tvLibVector3Type::s_instance.copy(source, target, {});
    EXPECT_EQ(4.0f, target[3]);
    // All 64 bits are set, so a copy through a narrower or a floating type would show.
    const uint64_t big = std::numeric_limits<uint64_t>::max();
    uint64_t copy = 0;
    tvLibUInt64Type::s_instance.copy(&big, &copy, {});
    EXPECT_EQ(big, copy);
}

TEST(tvLibValueTypeTest, CategoriesAndArrayQueries)
{
    // Some kinds share a number: RGBA has the 5 of the four-lane vector, and int8 has the 0 of the
    // texts. A category alone therefore does not identify a value type.
    const std::pair<const tvLibValueType*, int32_t> cases[] = {
        {&tvLibInt8Type::s_instance, 0},
        {&tvLibInt32Type::s_instance, 2},
        {&tvLibUInt32Type::s_instance, 2},
        {&tvLibUInt64Type::s_instance, 2},
        {&tvLibFloatType::s_instance, 3},
        {&tvLibFloatType::s_alternate, 3},
        {&tvLibNonNegativeFloatType::s_instance, 3},
        {&tvLibPercentType::s_instance, 3},
        {&tvLibAngleType::s_instance, 3},
        {&tvLibVolumeType::s_instance, 3},
        {&tvLibBoolType::s_instance, 9},
        {&tvLibVector3Type::s_instance, 4},
        {&tvLibVector4Type::s_instance, 5},
        {&tvLibColorRGBType::s_instance, 6},
        {&tvLibColorRGBAType::s_instance, 5},
        {&tvLibStringType::s_instance, 0},
        {&tvLibFileNameType::s_instance, 0},
        {&tvLibTagType::s_instance, 0},
        {&tvLibTextKeyType::s_instance, 0},
        {&tvLibRuntimePtrType::s_instance, 13},
        {&tvLibIndexType::s_instance, 13},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.second, c.first->getCategory());
        EXPECT_FALSE(c.first->isArray());
        // The value may be null because a kind that is no array answers 0 for it.
        EXPECT_EQ(0u, c.first->getCount(nullptr));
        EXPECT_EQ(nullptr, c.first->reserved());
    }
}

// ---------------------------------------------------------------------------
// Library texts

namespace
{
// Hands out the address of a literal, which must be copied before it is stored as a value, since a
// destroy could not free it.
void textDefault(void* value) { *static_cast<const char**>(value) = "Default"; }
// Stands for a default function that runs but has no text to give.
void nullTextDefault(void* value) { *static_cast<const char**>(value) = nullptr; }
} // namespace

TEST(tvLibValueTypeTest, TextReadStoresThePooledTextAndRecordsItsSlot)
{
    // The pool has to stay registered until the last pooled text is destroyed, because its
    // registered range is what keeps destroy from freeing that text.
    FakePool pool;
    FakeSlots slots;
    FakeReader reader;
    reader.add("Name", "Hello");
    reader.add("file", "Data\\Sound.WAV");
    reader.add("good", "Sound.WAV");

    tvLibString text{};
    ASSERT_TRUE(tvLibStringType::s_instance.read(&text, "name", reader, pool, slots, 0, {}));
    EXPECT_STREQ("Hello", text.m_text);
    EXPECT_TRUE(pool.owns(text.m_text));
    ASSERT_EQ(1u, slots.m_slots.size());
    // What is recorded is the address of the pointer member, not the text it points to.
    EXPECT_EQ(static_cast<void*>(&text.m_text), slots.m_slots[0]);
    // Destroying a pooled text frees nothing.
    tvLibStringType::s_instance.destroy(&text, {});
    EXPECT_EQ(nullptr, text.m_text);

    // File names are lowered; a path separator fails the read.
    tvLibFileName name;
    EXPECT_TRUE(tvLibFileNameType::s_instance.read(&name, "good", reader, pool, slots, 0, {}));
    EXPECT_STREQ("sound.wav", name.m_text);
    // The text is "Data\Sound.WAV", refused because of its backslash.
    EXPECT_FALSE(tvLibFileNameType::s_instance.read(&name, "file", reader, pool, slots, 0, {}));

    tvLibTag tag;
    ASSERT_TRUE(tvLibTagType::s_instance.read(&tag, "name", reader, pool, slots, 0, {}));
    // A tag holds its text and the checksum of that text, and the read must fill both together.
    EXPECT_EQ(tvCRC32::computeString("Hello"), tag.m_crc);

    tvLibTextKey key;
    // Disturb the link by hand before the read; the key must come out unlinked all the same.
    key.m_first = nullptr;
    ASSERT_TRUE(tvLibTextKeyType::s_instance.read(&key, "name", reader, pool, slots, 0, {}));
    EXPECT_FALSE(key.isLinked());
    EXPECT_EQ(tvNameHash("Hello"), key.m_hash);
    // The recorder is shared by all reads of this test, so the key's slot is the newest one, not
    // the first.
    EXPECT_EQ(static_cast<void*>(&key.m_text), slots.m_slots.back());
}

TEST(tvLibValueTypeTest, MissingTextTakesTheDefaultOrFails)
{
    FakePool pool;
    FakeSlots slots;
    FakeReader reader;
    tvLibString text{};
    // Fails even though the default function could give a text, because required fields do not use
    // it.
    EXPECT_FALSE(tvLibStringType::s_instance.read(&text, "name", reader, pool, slots, 0, {true, textDefault}));
    // An optional field whose default function gives no text fails too, and
    // the value keeps what it held.
    char kept[] = "kept";
    // Points to a stack array, so any attempt to free the old text would show as an error.
    text.m_text = kept;
    EXPECT_FALSE(tvLibStringType::s_instance.read(&text, "name", reader, pool, slots, 0, {false, nullTextDefault}));
    EXPECT_EQ(kept, text.m_text);
    // Replaces the pointer to the stack array without freeing it: a read takes its target as raw
    // memory and not as an owned text.
    ASSERT_TRUE(tvLibStringType::s_instance.read(&text, "name", reader, pool, slots, 0, {false, textDefault}));
    EXPECT_STREQ("Default", text.m_text);
    // The default was copied into the pool, so the value does not point to the literal.
    EXPECT_TRUE(pool.owns(text.m_text));
}

TEST(tvLibValueTypeTest, TextWriteGivesTheTextOrAnEmptyValue)
{
    tvLibString text{};
    // A null text is written as an empty attribute and counts as a success; a failure would return
    // the marker.
    EXPECT_EQ("", writeValue(tvLibStringType::s_instance, &text));
    char hello[] = "hello";
    // Set directly, without a copy. The text is not owned, so it must not be destroyed here.
    text.m_text = hello;
    EXPECT_EQ("hello", writeValue(tvLibStringType::s_instance, &text));
    tvLibTextKey key;
    key.m_text = hello;
    EXPECT_EQ("hello", writeValue(tvLibTextKeyType::s_instance, &key));
}

TEST(tvLibValueTypeTest, TextDefaultsOwnLibraryMemory)
{
    tvLibString text{};
    // A required text defaults to null, just as required numbers default to zero.
    tvLibStringType::s_instance.setDefault(&text, {true, textDefault});
    EXPECT_EQ(nullptr, text.m_text);
    tvLibStringType::s_instance.setDefault(&text, {false, textDefault});
    EXPECT_STREQ("Default", text.m_text);
    tvLibStringType::s_instance.destroy(&text, {});
    tvLibStringType::s_instance.destroy(&text, {}); // a second destroy finds nothing

    tvLibTag tag;
    tvLibTagType::s_instance.setDefault(&tag, {false, textDefault});
    // The checksum is computed from the default text, not left at zero.
    EXPECT_EQ(tvCRC32::computeString("Default"), tag.m_crc);
    tvLibTagType::s_instance.destroy(&tag, {});
    EXPECT_EQ(nullptr, tag.m_text);
    // Destroy clears the checksum along with the text, so that no stale checksum outlives it.
    EXPECT_EQ(0u, tag.m_crc);

    tvLibFileName name;
    tvLibFileNameType::s_instance.setDefault(&name, {false, textDefault});
    EXPECT_STREQ("Default", name.m_text); // defaults are stored as given
    tvLibFileNameType::s_instance.destroy(&name, {});

    // A key defaults to an unlinked node without text, whatever the field.
    tvLibTextKey key;
    // A stale hash and a disturbed link, both of which setDefault has to reset.
    key.m_hash = 9;
    key.m_first = nullptr;
    tvLibTextKeyType::s_instance.setDefault(&key, {false, textDefault});
    EXPECT_EQ(nullptr, key.m_text);
    EXPECT_EQ(0u, key.m_hash);
    EXPECT_FALSE(key.isLinked());

    // The standalone game has no library memory: no text.
    Tarvel::wgaLibraryMemory::s_setStandalone(true);
    tvLibStringType::s_instance.setDefault(&text, {false, textDefault});
    // The flag is static and would affect every later test. It goes back before the check, so even
    // a failing check leaves it restored.
    Tarvel::wgaLibraryMemory::s_setStandalone(false);
    EXPECT_EQ(nullptr, text.m_text);
}

// These texts come from library memory, so every text that is replaced must be released, and each
// one still held at the end needs a destroy.
TEST(tvLibValueTypeTest, TextCopyReplacesTheTargetText)
{
    tvLibString source{};
    tvLibString target{};
    tvLibSetText(source, "one");
    tvLibSetText(target, "two");
    // Has to release "two" and store a copy of "one" at its own address, so each side can be
    // destroyed separately.
    tvLibStringType::s_instance.copy(&source, &target, {});
    EXPECT_STREQ("one", target.m_text);
    EXPECT_NE(source.m_text, target.m_text);
    // Source and target are the same object, so the text must not be released before it has been
    // duplicated.
    tvLibStringType::s_instance.copy(&target, &target, {}); // onto itself
    EXPECT_STREQ("one", target.m_text);
    tvLibString empty{};
    // Copying a null text releases "one" and leaves nothing to destroy in target, so only source
    // is destroyed next.
    tvLibStringType::s_instance.copy(&empty, &target, {});
    EXPECT_EQ(nullptr, target.m_text);
    tvLibStringType::s_instance.destroy(&source, {});

    tvLibTag tagSource;
    tvLibTag tagTarget;
    tvLibSetText(tagSource, "Tag");
    tvLibTagType::s_instance.copy(&tagSource, &tagTarget, {});
    EXPECT_EQ(tvCRC32::computeString("Tag"), tagTarget.m_crc);
    tvLibTagType::s_instance.destroy(&tagSource, {});
    tvLibTagType::s_instance.destroy(&tagTarget, {});

    tvLibTextKey keySource;
    tvLibTextKey keyTarget;
    keySource.setText("Key");
    // The link is disturbed on purpose; copying must leave the target unlinked and not take over a
    // place in any tree.
    keyTarget.m_first = nullptr;
    tvLibTextKeyType::s_instance.copy(&keySource, &keyTarget, {});
    EXPECT_STREQ("Key", keyTarget.m_text);
    EXPECT_EQ(tvNameHash("Key"), keyTarget.m_hash);
    EXPECT_FALSE(keyTarget.isLinked());
    // A source without text leaves the target's hash as it was.
    tvLibTextKey keyEmpty;
    tvLibTextKeyType::s_instance.copy(&keyEmpty, &keyTarget, {});
    EXPECT_EQ(nullptr, keyTarget.m_text);
    EXPECT_EQ(tvNameHash("Key"), keyTarget.m_hash);
    // keyTarget already lost its text to the empty copy above, so only the source still owns one.
    tvLibTextKeyType::s_instance.destroy(&keySource, {});
}

TEST(tvLibValueTypeTest, TextSetters)
{
    tvLibFileName name;
    EXPECT_TRUE(tvLibSetText(name, "Music.OGG"));
    EXPECT_STREQ("music.ogg", name.m_text);
    // Returns false but has already replaced "music.ogg". Callers cannot count on the old name
    // after a refusal.
    EXPECT_FALSE(tvLibSetText(name, "Music/Song"));
    EXPECT_STREQ("music/Song", name.m_text); // kept, lowered up to the separator
    // Null clears the name and counts as a success, unlike a name with a separator.
    EXPECT_TRUE(tvLibSetText(name, nullptr));
    EXPECT_EQ(nullptr, name.m_text);

    tvLibTag tag;
    tvLibSetText(tag, "Jump");
    EXPECT_EQ(tvCRC32::computeString("Jump"), tag.m_crc);
    // Clearing a tag resets its checksum too, so an empty tag has checksum 0.
    tvLibSetText(tag, nullptr);
    EXPECT_EQ(0u, tag.m_crc);

    tvLibTextKey key;
    key.setText("Alpha");
    EXPECT_EQ(tvNameHash("Alpha"), key.m_hash);
    key.setText(nullptr);
    EXPECT_EQ(nullptr, key.m_text);

    // Pool variants free the run-time text and share the pooled one.
    FakePool pool;
    tvLibString text{};
    tvLibSetText(text, "run-time");
    // From here on the text lies in the pool and needs no destroy.
    tvLibSetPooledText(text, "pooled", pool);
    EXPECT_TRUE(pool.owns(text.m_text));
    // A colon counts as a separator too. The "A" before it is already lowered when the name is
    // refused, hence "a:b".
    EXPECT_FALSE(tvLibSetPooledText(name, "A:b", pool));
    EXPECT_STREQ("a:b", name.m_text);
}

// ---------------------------------------------------------------------------
// Run-time pointers and the library-wide index

TEST(tvLibValueTypeTest, RuntimePointerIsNeverReadOrWritten)
{
    FakeReader reader;
    // An attribute with the field's own name is present and still has to be ignored.
    reader.add("owner", "ignored");
    FakePool pool;
    FakeSlots slots;
    // A local variable, so any attempt to free it through the pointer would show.
    int record = 0;
    void* pointer = &record;
    // Succeeds although the field is required, because for this kind a missing or ignored
    // attribute is no error.
    ASSERT_TRUE(tvLibRuntimePtrType::s_instance.read(&pointer, "owner", reader, pool, slots, 0, {true, nullptr}));
    EXPECT_EQ(&record, pointer);
    // The slot is recorded even though the read stored nothing in it.
    ASSERT_EQ(1u, slots.m_slots.size());
    EXPECT_EQ(static_cast<void*>(&pointer), slots.m_slots[0]);

    FakeWriter writer;
    // Reports success without writing an attribute, so the writer's name stays empty.
    EXPECT_TRUE(tvLibRuntimePtrType::s_instance.write(&pointer, "owner", writer, {}));
    EXPECT_TRUE(writer.m_name.empty());

    void* copy = nullptr;
    tvLibRuntimePtrType::s_instance.copy(&pointer, &copy, {});
    // Only the address is copied; both pointers now refer to the same record.
    EXPECT_EQ(&record, copy);
    tvLibRuntimePtrType::s_instance.destroy(&copy, {}); // not owned: nothing happens
    tvLibRuntimePtrType::s_instance.setDefault(&copy, {});
    EXPECT_EQ(nullptr, copy);
}

namespace
{
// Carries no data, as the index tests only need an address to put into the tree.
struct IndexedNode : tvIntrusiveRBNode
{
};
} // namespace

TEST(tvLibValueTypeTest, IndexReadsEmptyAndRecordsItsSixLinks)
{
    tvIntrusiveRBTree index;
    IndexedNode node;
    index.getRootHolder()->m_first = &node; // a stale root, as a loaded image has
    FakeReader reader;
    FakePool pool;
    FakeSlots slots;
    // The reader holds no attribute at all, and the read still succeeds: it only resets the tree
    // in place.
    ASSERT_TRUE(tvLibIndexType::s_instance.read(&index, "index", reader, pool, slots, 0, {}));
    EXPECT_TRUE(index.empty());
    // The recorder was empty before, so all six slots come from this one read.
    EXPECT_EQ(6u, slots.m_slots.size());

    // The source gets a root again, so an empty target cannot simply mirror an empty source.
    index.getRootHolder()->m_first = &node;
    tvIntrusiveRBTree target;
    target.getRootHolder()->m_first = &node;
    // An intrusive node carries its own links and cannot sit in two trees through them, so a copy
    // starts empty and does not share nodes.
    tvLibIndexType::s_instance.copy(&index, &target, {});
    EXPECT_TRUE(target.empty());
    // Drops the root without freeing the node, which is a local of this test.
    tvLibIndexType::s_instance.setDefault(&index, {});
    EXPECT_TRUE(index.empty());
}
