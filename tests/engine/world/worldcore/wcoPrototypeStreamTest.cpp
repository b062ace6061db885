/*
 * Tests that prototypes survive a trip through a memory stream and that data stored by older class
 * versions is converted on reading. The same Base and Derived classes are registered as version 1
 * and version 2 in separate registries; bytes written under the first are read under the second.
 * The converters note each call in the shared s_converted list, which the fixture clears before
 * each test, so a test can check which ran and in what order. The prototype pools are created once
 * before the tests and destroyed after them.
 */
#include "engine/world/worldcore/wcoPrototypeStream.h"

#include "common/commoncore/tvReflectionValueCodec.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/world/worldcore/wcoReflectionTestTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace wcoReflectionTest;
using PSSG::PMemoryStream;

namespace
{
// Both versions register under these hashes and names, so a stored version 1 class is matched to
// its version 2 counterpart.
constexpr uint32_t c_baseHash = 0x51000001;
constexpr uint32_t c_derivedHash = 0x51000002;

// Version 1 stores a speed in whole units; version 2 keeps it as a float in
// tenths, under the same name, so the automatic step drops it and the
// converter recomputes it.
struct BaseV1
{
    int32_t speed = 0;
    int32_t kept = 0;
};
struct DerivedV1 : BaseV1
{
    int32_t extra = 0;
};
struct BaseV2
{
    // The -1 defaults in the version 2 structs match nothing the tests store, so a field that
    // neither the automatic step nor a converter fills shows up as -1.
    float speed = -1.0f;
    int32_t kept = -1;
};
struct DerivedV2 : BaseV2
{
    int32_t extra = -1;
};

std::vector<std::string> s_converted;

std::vector<uint8_t> bytesOf(PMemoryStream& stream)
{
    const auto* data = static_cast<const uint8_t*>(stream.getBuffer());
    return std::vector<uint8_t>(data, data + stream.getSize());
}

// Works on prototypes, not on objects: it reads the old int node from stored and writes a float
// node to target. A stored speed of 3 becomes 3 * 10 = 30.0f.
void convertBase(uint32_t storedVersion, ClassPrototype& target, ClassPrototype& stored)
{
    // Recorded before the checks below, so a call that converts nothing still shows in the list.
    s_converted.push_back("base v" + std::to_string(storedVersion));
    PrototypeValueNode* old = stored.getValue("speed");
    // Only a four-byte int is converted; anything else leaves target without a recomputed speed.
    // The length check also keeps the memcpy within the node's bytes.
    if (old == nullptr || old->getType().m_type->getNameHash() != wcoHashInt || old->getLength() != 4)
        return;
    int32_t units = 0;
    std::memcpy(&units, old->bytes(), 4);
    const float tenths = float(units) * 10.0f;
    // The automatic step dropped speed because its type changed, so the node may have to be
    // created here.
    PrototypeValueNode* speed = target.getOrCreateValue("speed");
    PMemoryStream in(const_cast<float*>(&tenths), sizeof(tenths), false, PSSG::PSTREAM_INPUT);
    speed->readFrom(in);
}

void convertDerived(uint32_t storedVersion, ClassPrototype&, ClassPrototype&)
{
    s_converted.push_back("derived v" + std::to_string(storedVersion));
}

const tvReflectedFactoryOf<DerivedV1> s_derivedV1Factory;
const tvReflectedFactoryOf<DerivedV2> s_derivedV2Factory;

// No version or converter is set here, so these classes keep the version they start with, which
// the converters see as 1.
void registerV1(tvReflectedTypeRegistry& registry)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_baseHash, "Base", 0, nullptr, nullptr)
        .addField("speed", offsetOf(&BaseV1::speed), describe(wcoHashInt, "int"))
        .addField("kept", offsetOf(&BaseV1::kept), describe(wcoHashInt, "int"));
    builder.beginClass(c_derivedHash, "Derived", c_baseHash, &s_derivedV1Factory, nullptr)
        .addField("extra", offsetOf(&DerivedV1::extra), describe(wcoHashInt, "int"));
}

void registerV2(tvReflectedTypeRegistry& registry, bool derivedConverts)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_baseHash, "Base", 0, nullptr, nullptr)
        .addField("speed", offsetOf(&BaseV2::speed), describe(wcoHashFloat, "float"))
        .addField("kept", offsetOf(&BaseV2::kept), describe(wcoHashInt, "int"));
    builder.beginClass(c_derivedHash, "Derived", c_baseHash, &s_derivedV2Factory, nullptr)
        .addField("extra", offsetOf(&DerivedV2::extra), describe(wcoHashInt, "int"));
    // finish() comes before the lookups, because the version and the converter are set on the
    // registered class types themselves, not through the builder.
    builder.finish();
    auto* base = findType(registry, c_baseHash)->asClass();
    base->setVersion(2);
    base->setConversion(&convertBase);
    if (derivedConverts)
    {
        auto* derived = findType(registry, c_derivedHash)->asClass();
        derived->setVersion(2);
        derived->setConversion(&convertDerived);
    }
}

class wcoPrototypeStreamTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(createPrototypePools(), PSSG::PE_RESULT_NO_ERROR); }
    static void TearDownTestSuite() { destroyPrototypePools(); }
    void SetUp() override { s_converted.clear(); }

    // Version-1 data of a derived object.
    static std::vector<uint8_t> oldPrototypeStream()
    {
        // This registry lives only inside the function, so a reader has to rely on the type table
        // in the bytes, not on these type objects.
        tvReflectedTypeRegistry v1;
        registerV1(v1);
        DerivedV1 object;
        object.speed = 3;
        object.kept = 4;
        object.extra = 5;
        const tvReflectedClassType& derived = *findType(v1, c_derivedHash)->asClass();
        auto prototype = Prototype::fromObject(&object, derived);
        PMemoryStream out(256, PSSG::PSTREAM_OUTPUT);
        EXPECT_TRUE(writePrototype(*prototype, out));
        prototype.reset();
        tvDestroyReflectedTypes(v1);
        return bytesOf(out);
    }
};
} // namespace

TEST_F(wcoPrototypeStreamTest, PrototypesRoundTripThroughStreams)
{
    tvReflectedTypeRegistry registry;
    registerCar(registry);
    const tvReflectedClassType& car = *findType(registry, c_carHash)->asClass();
    Car source = makeCar();
    auto prototype = Prototype::fromObject(&source, car);
    PMemoryStream out(512, PSSG::PSTREAM_OUTPUT);
    ASSERT_TRUE(writePrototype(*prototype, out));
    std::vector<uint8_t> bytes = bytesOf(out);

    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    auto copy = readPrototype(in, registry);
    ASSERT_NE(copy.get(), nullptr);
    void* result = nullptr;
    ASSERT_TRUE(copy->instantiate(nullptr, &result));
    tvUniquePtr<Car> made(static_cast<Car*>(result));
    EXPECT_STREQ(made->name.c_str(), "roadster");
    EXPECT_EQ(made->list[2], 4);
    EXPECT_EQ(static_cast<Wheel*>(made->part)->radius, 0.33f);

    // Every truncation fails.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        // Lengths run from 0 to one byte short, so an empty stream is refused too and even the
        // last byte counts.
        PMemoryStream cut(bytes.data(), length, false, PSSG::PSTREAM_INPUT);
        EXPECT_EQ(readPrototype(cut, registry).get(), nullptr) << length;
    }

    // An empty prototype: the class hash and a 0 byte after the table.
    Prototype empty(registry, car);
    PMemoryStream emptyOut(64, PSSG::PSTREAM_OUTPUT);
    ASSERT_TRUE(writePrototype(empty, emptyOut));
    bytes = bytesOf(emptyOut);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.back(), 0);
    uint32_t hash = 0;
    // The last five bytes are the four-byte hash followed by the 0 byte, so the hash starts at
    // size - 5.
    std::memcpy(&hash, bytes.data() + bytes.size() - 5, 4);
    EXPECT_EQ(hash, c_carHash);
    PMemoryStream emptyIn(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    auto emptyCopy = readPrototype(emptyIn, registry);
    ASSERT_NE(emptyCopy.get(), nullptr);
    EXPECT_EQ(emptyCopy->getRoot(), nullptr);
    EXPECT_EQ(&emptyCopy->type(), &car);
    tvDestroyReflectedTypes(registry);
}

TEST_F(wcoPrototypeStreamTest, OlderVersionsAreConvertedOncePerObject)
{
    std::vector<uint8_t> bytes = oldPrototypeStream();
    tvReflectedTypeRegistry v2;
    registerV2(v2, true);
    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    auto converted = readPrototype(in, v2);
    ASSERT_NE(converted.get(), nullptr);
    // The derived class's converter runs first, then its base's.
    EXPECT_EQ(s_converted, (std::vector<std::string>{"derived v1", "base v1"}));

    void* result = nullptr;
    ASSERT_TRUE(converted->instantiate(nullptr, &result));
    tvUniquePtr<DerivedV2> made(static_cast<DerivedV2*>(result));
    EXPECT_EQ(made->speed, 30.0f); // recomputed by the converter
    EXPECT_EQ(made->kept, 4);      // carried over automatically
    EXPECT_EQ(made->extra, 5);
    tvDestroyReflectedTypes(v2);
}

TEST_F(wcoPrototypeStreamTest, TheObjectReaderConvertsThroughPrototypes)
{
    tvReflectedTypeRegistry v1;
    registerV1(v1);
    DerivedV1 object;
    object.speed = 2;
    object.kept = 7;
    object.extra = 9;
    PMemoryStream out(256, PSSG::PSTREAM_OUTPUT);
    // This is object data, not a prototype, yet reading it runs the same converter: speed 2
    // becomes 20.0f, while 7 and 9 carry over.
    ASSERT_TRUE(serializeObject(&object, *findType(v1, c_derivedHash)->asClass(), out));
    std::vector<uint8_t> bytes = bytesOf(out);
    tvDestroyReflectedTypes(v1);

    // Only the base changed version: the derived objects are converted too,
    // and only the base's converter runs.
    tvReflectedTypeRegistry v2;
    registerV2(v2, false);
    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    void* result = nullptr;
    ASSERT_TRUE(readObject(&result, *findType(v2, c_derivedHash)->asClass(), in, nullptr));
    tvUniquePtr<DerivedV2> made(static_cast<DerivedV2*>(result));
    EXPECT_EQ(s_converted, (std::vector<std::string>{"base v1"}));
    EXPECT_EQ(made->speed, 20.0f);
    EXPECT_EQ(made->kept, 7);
    EXPECT_EQ(made->extra, 9);

    // The same version never converts.
    s_converted.clear();
    // A fresh registry, while the one that wrote the bytes is already destroyed: conversion is
    // skipped because the versions agree, not because the type objects are the same.
    tvReflectedTypeRegistry again;
    registerV1(again);
    PMemoryStream sameIn(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    ASSERT_TRUE(readObject(&result, *findType(again, c_derivedHash)->asClass(), sameIn, nullptr));
    tvUniquePtr<DerivedV1> same(static_cast<DerivedV1*>(result));
    EXPECT_TRUE(s_converted.empty());
    EXPECT_EQ(same->speed, 2);
    tvDestroyReflectedTypes(v2);
    tvDestroyReflectedTypes(again);
}

TEST_F(wcoPrototypeStreamTest, CorruptPrototypeDataIsRefused)
{
    const std::vector<uint8_t> bytes = oldPrototypeStream();
    tvReflectedTypeRegistry v1;
    registerV1(v1);
    // Where the prototype data starts: after the type table.
    TypeCollector types;
    types.addType(findType(v1, c_derivedHash));
    PMemoryStream table(256, PSSG::PSTREAM_OUTPUT);
    // Writing the same type table on its own gives its length, which is the offset where the
    // prototype data begins in bytes.
    ASSERT_TRUE(TypeTableWriter(table, types).write());
    // [class hash][has root][dynamic hash][child count][first field id]...
    const size_t firstFieldId = table.getSize() + 4 + 1 + 4 + 4;
    ASSERT_LT(firstFieldId + 4, bytes.size());

    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // With the table ending at T, the first field id is at T + 13 and the first value's offset
    // eight bytes later, at T + 21. The dynamic class hash sits at T + 5, past the class hash and
    // the has-root byte.
    const Case cases[] = {
        {"field id the hierarchy lacks", firstFieldId, 77},
        {"value past the data block", firstFieldId + 4 + 4, 0x7FFFFFF0}, // offset of the first value
        {"unknown class hash", table.getSize(), 0x0badf00d},
        {"unknown dynamic class", table.getSize() + 5, 0x0badf00d},
    };
    for (const Case& c : cases)
    {
        // Each case damages a fresh copy, so exactly one field is wrong at a time. Data and
        // registry are both version 1, so a refusal cannot come from a conversion.
        std::vector<uint8_t> corrupt = bytes;
        std::memcpy(corrupt.data() + c.offset, &c.value, 4);
        PMemoryStream in(corrupt.data(), corrupt.size(), false, PSSG::PSTREAM_INPUT);
        EXPECT_EQ(readPrototype(in, v1).get(), nullptr) << c.what;
    }
    tvDestroyReflectedTypes(v1);
}
