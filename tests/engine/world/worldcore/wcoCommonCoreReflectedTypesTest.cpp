/*
 * Checks the codecs that turn reflected values into stream bytes and back, and the registry that
 * lists the core types. The helpers encode and decode run one codec, picked by type hash, over a
 * PMemoryStream, so a test can write a value, look at the raw bytes and read them into a second
 * object. enumType supplies the qualifiers that switch an integer codec from raw bytes to names.
 * The last test builds a class description on top of the core types and reaches floats through its
 * fields. A registry is filled inside a builder's scope, inspected after it, and destroyed last.
 */
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"

#include "common/commoncore/tvReference.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "common/commoncore/tvTag.h"
#include "common/commoncore/tvUniString.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace CommonCore;
using namespace Tarvel;
using PSSG::PMemoryStream;

namespace
{
// Encodes with write and hands the bytes back.
std::vector<uint8_t> encode(uint32_t hash, const void* value, const tvQualifiedReflectedType& type = {})
{
    PMemoryStream out(64, PSSG::PSTREAM_OUTPUT);
    // A gtest ASSERT_ returns without a value, which a function returning a vector cannot do, so a
    // failed write is only recorded and the bytes written so far still go back. The hash must have
    // a codec, because the pointer is used unchecked.
    EXPECT_TRUE(getCoreTypeCodec(hash)->write(value, type, out)) << std::hex << hash;
    const auto* bytes = static_cast<const uint8_t*>(out.getBuffer());
    // Copied out because the buffer is reached through a stream that is local to this function.
    return std::vector<uint8_t>(bytes, bytes + out.getSize());
}

// Takes bytes by value, so the stream works on a private mutable buffer and callers may pass a
// temporary or a braced list. The result is returned instead of expected to be true, since several
// tests want a refusal. Without a context nothing is collected during the read.
bool decode(uint32_t hash, std::vector<uint8_t> bytes, void* value, const tvQualifiedReflectedType& type = {},
            tvReflectionReadContext* context = nullptr)
{
    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    return getCoreTypeCodec(hash)->read(value, type, context, in);
}

// Reads four bytes in the host's byte order. The memcpy keeps this valid at offsets that are not
// aligned for uint32_t; offset + 4 must not exceed the size.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Room for the largest case, a 4x4 matrix of 16 floats, laid out as four vectors of four lanes and
// aligned to 16 bytes for the vector types.
struct alignas(16) Vectors
{
    float lanes[16];
};

// The values are single bits, so one table serves both as a list of names and as a list of flags:
// 3 is Red and Green together. No length is passed along with it; the entry with the null name
// marks the end.
const tvEnumDesc<int32_t> c_colours[] = {{"Red", 1}, {"Green", 2}, {"Blue", 4}, {nullptr, 0}};

// The two switches are independent, so a test can set either or both. The type only points at
// c_colours, which lives as long as the process.
tvQualifiedReflectedType enumType(bool asString, bool asFlags)
{
    tvQualifiedReflectedType type;
    type.m_enumAsString = asString;
    type.m_bitFieldAsString = asFlags;
    type.m_enumTable = c_colours;
    return type;
}
} // namespace

TEST(wcoCommonCoreReflectedTypes, RegistersTheCoreTypesOnceInOrder)
{
    tvReflectedTypeRegistry registry;
    {
        tvReflectedTypeBuilder builder(registry);
        registerCoreTypes(builder);
        registerCoreTypes(builder); // every hash is present: nothing added
    }
    // Two registrations without the check for present hashes would give 60 entries. A fatal check,
    // because the lines below index up to entry 28.
    ASSERT_EQ(registry.size(), 30u);
    EXPECT_EQ(registry[0].first, uint32_t(wcoHashBool));
    EXPECT_EQ(registry[26].first, uint32_t(wcoHashColorRGBA));
    EXPECT_EQ(registry[27].second->kind(), uint32_t(tvReflectedKindContainer));
    EXPECT_STREQ(registry[28].second->getName(), "stdPair");
    // The cast is unchecked and relies on entry 22 being a fundamental type, so a change in the
    // registration order must be carried over to the indices here.
    EXPECT_EQ(static_cast<tvReflectedFundamentalType*>(registry[22].second)->getCodec(),
              getCoreTypeCodec(wcoHashString)); // tvFileName shares the text codec
    // A container hash has no codec; its elements are reached through an accessor, as in the float
    // test at the end.
    EXPECT_EQ(getCoreTypeCodec(wcoHashVector), nullptr);
    // The entries are plain pointers, so the type objects are released explicitly, and only after
    // the last look at them.
    tvDestroyReflectedTypes(registry);
}

// In memory each vector takes four floats, in the stream only the lanes in use. Every case is
// encoded, measured, decoded over a marked target and then decoded once more from a block that is
// one byte short.
TEST(wcoCommonCoreReflectedTypes, VectorCodecsStoreOnlyTheUsedLanes)
{
    // encodedSize counts stream bytes for the whole value; lanes counts the floats stored for each
    // of its vectors.
    struct Case
    {
        uint32_t hash;
        uint32_t encodedSize;
        uint32_t lanes;
    };
    const Case cases[] = {
        {wcoHashVector3, 12, 3},  {wcoHashPoint3, 12, 3},     {wcoHashColor, 12, 3},   {wcoHashVector4, 16, 4},
        {wcoHashQuat, 16, 4},     {wcoHashColorRGBA, 16, 4},  {wcoHashMatrix3, 36, 3}, {wcoHashMatrix4, 64, 4},
        {wcoHashPMatrix4, 64, 4}, {wcoHashTransform3, 48, 3},
    };
    for (const Case& c : cases)
    {
        // Sixteen different values, 0.5 to 15.5, so a lane that lands in the wrong place is
        // noticed.
        Vectors source{};
        for (int i = 0; i < 16; ++i)
            source.lanes[i] = float(i) + 0.5f;
        const std::vector<uint8_t> bytes = encode(c.hash, &source);
        ASSERT_EQ(bytes.size(), c.encodedSize) << std::hex << c.hash;

        Vectors target;
        // The marker -7 occurs nowhere in the source, which makes a lane the codec left alone tell
        // itself apart from one it wrote.
        for (float& lane : target.lanes)
            lane = -7.0f;
        ASSERT_TRUE(decode(c.hash, bytes, &target));
        // Matrix3 gives 36 / (3 * 4) = 3 vectors, Transform3 48 / 12 = 4, and Vector3 12 / 12 = 1.
        const uint32_t vectors = c.encodedSize / (c.lanes * 4);
        for (uint32_t v = 0; v < vectors; ++v)
        {
            // For Matrix3, vector 1 starts at lanes[4] and must read 4.5 there, while its unused
            // lane, lanes[7], must still hold -7.
            for (uint32_t lane = 0; lane < 4; ++lane)
                EXPECT_EQ(target.lanes[v * 4 + lane], lane < c.lanes ? source.lanes[v * 4 + lane] : -7.0f)
                    << std::hex << c.hash << " vector " << v << " lane " << lane;
        }
        // A short block fails.
        std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 1);
        // For Vector3 this offers 11 of 12 bytes. Only the refusal is checked, not what the failed
        // read leaves in target.
        EXPECT_FALSE(decode(c.hash, truncated, &target));
    }
}

TEST(wcoCommonCoreReflectedTypes, TextsRoundTripAndRefuseShortStreams)
{
    tvString text("hello");
    std::vector<uint8_t> bytes = encode(wcoHashString, &text);
    // A 32-bit count followed by the characters, without a terminator.
    EXPECT_EQ(bytes.size(), 4u + 5u);
    tvString readText("stale text");
    ASSERT_TRUE(decode(wcoHashString, bytes, &readText));
    EXPECT_STREQ(readText.c_str(), "hello");

    // A stored empty text does not leave the old text behind.
    tvString empty;
    ASSERT_TRUE(decode(wcoHashString, encode(wcoHashString, &empty), &readText));
    EXPECT_TRUE(readText.empty());

    const char16_t wide[] = u"wide\u00e9";
    tvUniString uniText(wide);
    bytes = encode(wcoHashUniString, &uniText);
    // The count is in 16-bit units, not bytes: five units, the accented letter being one of them,
    // make 4 + 10 = 14 bytes.
    EXPECT_EQ(bytes.size(), 4u + 2u * 5u);
    tvUniString readUni;
    ASSERT_TRUE(decode(wcoHashUniString, bytes, &readUni));
    EXPECT_EQ(std::u16string(readUni.c_str()), std::u16string(wide));

    tvTag tag("Weapon");
    bytes = encode(wcoHashTag, &tag);
    tvTag readTag;
    ASSERT_TRUE(decode(wcoHashTag, bytes, &readTag));
    EXPECT_TRUE(readTag == tvTag("Weapon"));
    // Compared apart from the equality above, so a tag that came back with the right text but a
    // wrong CRC cannot pass unnoticed.
    EXPECT_EQ(readTag.getCRC(), tvTag("Weapon").getCRC());

    // A count far beyond the data fails without allocating for it.
    for (uint32_t hash :
         {uint32_t(wcoHashString), uint32_t(wcoHashUniString), uint32_t(wcoHashTag), uint32_t(wcoHashReference)})
    {
        // Reads as a count of 4294967295 with two bytes behind it. For 16-bit text, doubling that
        // count would also overflow 32 bits, so a size check done after the multiplication could
        // be fooled.
        std::vector<uint8_t> lying = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'};
        tvString string;
        tvUniString uni;
        tvTag tagTarget;
        tvReference reference;
        // The codec receives an untyped pointer, so the object has to match the hash. A hash added
        // to the list above needs its own branch, or it falls through to the reference.
        void* target = hash == wcoHashString      ? static_cast<void*>(&string)
                       : hash == wcoHashUniString ? static_cast<void*>(&uni)
                       : hash == wcoHashTag       ? static_cast<void*>(&tagTarget)
                                                  : static_cast<void*>(&reference);
        EXPECT_FALSE(decode(hash, lying, target)) << std::hex << hash;
        // Here the stream ends inside the count itself.
        EXPECT_FALSE(decode(hash, {0x01, 0x00}, target)) << std::hex << hash;
    }
}

TEST(wcoCommonCoreReflectedTypes, ReferencesAreRecordedForLaterResolution)
{
    tvReference reference("Door_01");
    const std::vector<uint8_t> bytes = encode(wcoHashReference, &reference);
    tvVector<tvReference*> references;
    // The context carries only the address of the list, which therefore has to outlive the reads.
    tvReflectionReadContext context{&references};
    tvReference first;
    tvReference second;
    ASSERT_TRUE(decode(wcoHashReference, bytes, &first, {}, &context));
    // Without a context the read still succeeds and fills in the name, but nothing is recorded;
    // that is why one entry is expected after two reads.
    ASSERT_TRUE(decode(wcoHashReference, bytes, &second, {}, nullptr));
    EXPECT_STREQ(first.getName().c_str(), "Door_01");
    ASSERT_EQ(references.size(), 1u);
    // The list holds the address of the object that was read into, so that object must stay where
    // it is until the list has been worked through.
    EXPECT_EQ(references[0], &first);

    tvReference copy;
    const ValueCodec* codec = getCoreTypeCodec(wcoHashReference);
    // References take part in stream reads and writes, but the direct value access through get and
    // set refuses them.
    EXPECT_FALSE(codec->get(&copy, {}, &reference));
    EXPECT_FALSE(codec->set(&reference, {}, &copy));
}

TEST(wcoCommonCoreReflectedTypes, EnumerationsStoredAsNames)
{
    // Names and flag texts.
    int32_t blue = 4;
    std::vector<uint8_t> bytes = encode(wcoHashInt, &blue, enumType(true, false));
    // This 4 is the length of "Blue", which happens to equal the value of blue.
    EXPECT_EQ(u32At(bytes, 0), 4u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), "Blue");
    int32_t redGreen = 3;
    bytes = encode(wcoHashInt, &redGreen, enumType(false, true));
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), "Green | Red"); // the flags text of the name tables
    int32_t flags = 0;
    ASSERT_TRUE(decode(wcoHashInt, bytes, &flags, enumType(false, true)));
    EXPECT_EQ(flags, 3);
    // Both flags: the name form wins.
    bytes = encode(wcoHashInt, &blue, enumType(true, true));
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), "Blue");

    // Values without a name or flags text cannot be written.
    PMemoryStream out(16, PSSG::PSTREAM_OUTPUT);
    // 8 matches no entry and shares no bit with 1, 2 or 4, so neither form has a text for it.
    int32_t unnamed = 8;
    EXPECT_FALSE(getCoreTypeCodec(wcoHashInt)->write(&unnamed, enumType(true, false), out));
    EXPECT_FALSE(getCoreTypeCodec(wcoHashInt)->write(&unnamed, enumType(false, true), out));

    // A name the current table lacks reads as all bits set of the width.
    std::vector<uint8_t> purple = {6, 0, 0, 0, 'P', 'u', 'r', 'p', 'l', 'e'};
    uint8_t small = 0;
    int16_t shortValue = 0;
    uint64_t wide = 0;
    EXPECT_TRUE(decode(wcoHashUnsignedChar, purple, &small, enumType(true, false)));
    EXPECT_TRUE(decode(wcoHashShort, purple, &shortValue, enumType(true, false)));
    EXPECT_TRUE(decode(wcoHashUInt64, purple, &wide, enumType(true, false)));
    // The same stored name gives 255 in 8 unsigned bits, -1 in 16 signed bits and the maximum in
    // 64 bits, so the fill has to follow the width of the codec's own type.
    EXPECT_EQ(small, 255);
    EXPECT_EQ(shortValue, -1);
    EXPECT_EQ(wide, ~uint64_t(0));
    // A stored length of 0 fails.
    EXPECT_FALSE(decode(wcoHashInt, {0, 0, 0, 0}, &small, enumType(true, false)));

    // Copy moves the counted text and reports 4 + n.
    bytes = encode(wcoHashInt, &blue, enumType(true, false));
    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    PMemoryStream copied(16, PSSG::PSTREAM_OUTPUT);
    uint32_t byteCount = 0;
    // copy goes from stream to stream without a value in between. It needs the qualified type to
    // know that a counted text follows rather than four raw bytes; here 4 + 4 gives 8.
    ASSERT_TRUE(getCoreTypeCodec(wcoHashInt)->copy(copied, in, enumType(true, false), byteCount));
    EXPECT_EQ(byteCount, 8u);
    EXPECT_EQ(copied.getSize(), 8u);
}

TEST(wcoCommonCoreReflectedTypes, PlainNumbersAreRaw)
{
    // Too large for 32 bits, so a codec that cut the value to its lower half would fail the
    // comparison.
    int64_t big = -1234567890123;
    std::vector<uint8_t> bytes = encode(wcoHashInt64, &big);
    ASSERT_EQ(bytes.size(), 8u);
    int64_t readBig = 0;
    ASSERT_TRUE(decode(wcoHashInt64, bytes, &readBig));
    EXPECT_EQ(readBig, big);

    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    PMemoryStream out(16, PSSG::PSTREAM_OUTPUT);
    uint32_t byteCount = 0;
    // The double codec is given the bytes of an int64_t on purpose: a raw copy depends only on the
    // width, 8 bytes for both.
    ASSERT_TRUE(getCoreTypeCodec(wcoHashDouble)->copy(out, in, {}, byteCount));
    EXPECT_EQ(byteCount, 8u);
    bool flag = false;
    EXPECT_FALSE(decode(wcoHashBool, {}, &flag));
}

TEST(wcoCommonCoreReflectedTypes, FloatAccessThroughFieldsAndContainers)
{
    struct Sample
    {
        float speed = 2.5f;
        int32_t count = 3;
        tvVector<float> weights;
    };
    // Static, because the field description keeps only its address.
    static const tvReflectedVectorAccessor<float> s_floats({wcoHashFloat, "float"});
    tvReflectedTypeRegistry registry;
    {
        tvReflectedTypeBuilder builder(registry);
        registerCoreTypes(builder);
        // The vector hash alone says nothing about the elements; the accessor supplies their type
        // and the way to reach them.
        tvReflectedTypeDescription weights{wcoHashVector, "tvVector"};
        weights.m_accessor = &s_floats;
        builder.beginClass(0x5a5a, "Sample", 0, nullptr, nullptr)
            .addField("speed", tvLibTest::offsetOf(&Sample::speed), {wcoHashFloat, "float"})
            .addField("count", tvLibTest::offsetOf(&Sample::count), {wcoHashInt, "int"})
            .addField("weights", tvLibTest::offsetOf(&Sample::weights), weights);
    }
    // Both the lookup and asClass are used unchecked, so the hash must be the one given to
    // beginClass. The reference ends with tvDestroyReflectedTypes below.
    const tvReflectedClassType& type = *findType(registry, 0x5a5a)->asClass();
    Sample sample;
    sample.weights.push_back(0.25f);
    sample.weights.push_back(0.75f);

    float value = 0;
    // The index selects an element of a container; for a plain field the tests pass 0.
    EXPECT_TRUE(getReflectedFloat(*type.findField("speed", false), &sample, 0, value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_TRUE(setReflectedFloat(*type.findField("speed", false), &sample, 0, 9.0f));
    EXPECT_EQ(sample.speed, 9.0f);
    EXPECT_TRUE(getReflectedFloat(*type.findField("weights", false), &sample, 1, value));
    EXPECT_EQ(value, 0.75f);
    EXPECT_TRUE(setReflectedFloat(*type.findField("weights", false), &sample, 0, 0.5f));
    EXPECT_EQ(sample.weights[0], 0.5f);
    // Two elements were pushed, so index 2 is the first one out of range.
    EXPECT_FALSE(getReflectedFloat(*type.findField("weights", false), &sample, 2, value));
    // An integer field is refused, not converted to float.
    EXPECT_FALSE(getReflectedFloat(*type.findField("count", false), &sample, 0, value));
    tvDestroyReflectedTypes(registry);
}
