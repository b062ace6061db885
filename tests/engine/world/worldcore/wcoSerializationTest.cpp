/*
 * Checks the binary object format from both ends: serializeObject writes objects, and readObject
 * reads the bytes back whole, cut short or made by hand. A stream holds a table of types, then the
 * root's class hash and its data, so stored classes can be compared with the current ones. A
 * changed program is imitated by registering the same hash with other fields, another version or
 * another base. A failed read must return false, leave a null result and keep no object alive.
 * Tests that read through a conversion create the prototype pools first and destroy them at the
 * end.
 */
#include "engine/world/worldcore/wcoSerialization.h"

#include "engine/world/worldcore/wcoPrototype.h"

#include "common/commoncore/tvReference.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvStaticArray.h"
#include "common/commoncore/tvUniquePtr.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/common/commoncore/tvLibTestSupport.h"
#include "tests/engine/world/worldcore/wcoReflectionTestTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace CommonCore;
using namespace Tarvel;
using PSSG::PMemoryStream;
using tvLibTest::offsetOf;
using namespace wcoReflectionTest;

namespace
{
// Copies the bytes out, so the result stays valid after the stream is gone.
std::vector<uint8_t> bytesOf(PMemoryStream& stream)
{
    const auto* data = static_cast<const uint8_t*>(stream.getBuffer());
    return std::vector<uint8_t>(data, data + stream.getSize());
}

// A null object is allowed and writes a null root. A failed write is recorded by EXPECT, and the
// bytes written so far are still returned.
std::vector<uint8_t> serialize(void* object, const tvReflectedClassType& type)
{
    PMemoryStream out(256, PSSG::PSTREAM_OUTPUT);
    EXPECT_TRUE(serializeObject(object, type, out));
    return bytesOf(out);
}

// Reads bytes as wanted; the object (if any) belongs to the caller.
bool deserialize(std::vector<uint8_t> bytes, const tvReflectedClassType& wanted, void** result,
                 tvVector<tvReference*>* references = nullptr)
{
    // The stream takes a non-const pointer, so bytes is passed by value: the stream works on this
    // function's copy, which lives until readObject has returned, and the caller's bytes stay as
    // they were.
    PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
    return readObject(result, wanted, in, references);
}

// For reads that should succeed. A failure is recorded without stopping the test. The cast is
// unchecked, so T has to be the class that the factory of wanted makes; the returned pointer owns
// the object.
template <typename T>
tvUniquePtr<T> read(const std::vector<uint8_t>& bytes, const tvReflectedClassType& wanted)
{
    void* result = nullptr;
    EXPECT_TRUE(deserialize(bytes, wanted, &result));
    return tvUniquePtr<T>(static_cast<T*>(result));
}

// ---- Two versions of one class, for reading old data ---------------------

struct ItemV1
{
    int32_t a = 0;
    int32_t b = 0;
    tvString c;
    int32_t d = 0;
    tvStaticArray<int32_t, 3> slots{};
};
// The defaults of -1 differ from every value the test stores, so a field the reader skipped can be
// told from one it read.
struct ItemV2
{
    int32_t a = -1;
    float b = -1.0f; // was an int
    int32_t c = -1;  // was a text
    int32_t d = -1;
    tvStaticArray<int32_t, 4> slots{{-1, -1, -1, -1}}; // grew by one
};
struct ItemV3
{
    int32_t a = -1;
    tvStaticArray<int32_t, 2> slots{{-1, -1}}; // shrank by one
};
const tvReflectedFactoryOf<ItemV1> s_itemV1Factory;
const tvReflectedFactoryOf<ItemV2> s_itemV2Factory;
const tvReflectedFactoryOf<ItemV3> s_itemV3Factory;
// The shared header has the accessor for three elements; the sizes four and two are needed only by
// the newer versions of Item.
const tvReflectedStaticArrayAccessor<int32_t, 4> s_intArray4({wcoHashInt, "int"});
const tvReflectedStaticArrayAccessor<int32_t, 2> s_intArray2({wcoHashInt, "int"});

// All three Item registrations use one hash and one name, so a reader takes them for the same
// class with a changed layout. Each needs a registry of its own.
void registerItemV1(tvReflectedTypeRegistry& registry)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_itemHash, "Item", 0, &s_itemV1Factory, nullptr)
        .addField("a", offsetOf(&ItemV1::a), describe(wcoHashInt, "int"))
        .addField("b", offsetOf(&ItemV1::b), describe(wcoHashInt, "int"))
        .addField("c", offsetOf(&ItemV1::c), describe(wcoHashString, "tvString"))
        .addField("d", offsetOf(&ItemV1::d), describe(wcoHashInt, "int"))
        .addField("slots", offsetOf(&ItemV1::slots), describe(wcoHashStaticArray, "tvStaticArray", &s_intArray3));
}

// Here b and c keep their names but change their type. The type hash of slots stays the same and
// only its accessor knows the new size.
void registerItemV2(tvReflectedTypeRegistry& registry)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_itemHash, "Item", 0, &s_itemV2Factory, nullptr)
        .addField("a", offsetOf(&ItemV2::a), describe(wcoHashInt, "int"))
        .addField("b", offsetOf(&ItemV2::b), describe(wcoHashFloat, "float"))
        .addField("c", offsetOf(&ItemV2::c), describe(wcoHashInt, "int"))
        .addField("d", offsetOf(&ItemV2::d), describe(wcoHashInt, "int"))
        .addField("slots", offsetOf(&ItemV2::slots), describe(wcoHashStaticArray, "tvStaticArray", &s_intArray4));
}

// Leaves out b, c and d, so their stored values have to be passed over to reach slots.
void registerItemV3(tvReflectedTypeRegistry& registry)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_itemHash, "Item", 0, &s_itemV3Factory, nullptr)
        .addField("a", offsetOf(&ItemV3::a), describe(wcoHashInt, "int"))
        .addField("slots", offsetOf(&ItemV3::slots), describe(wcoHashStaticArray, "tvStaticArray", &s_intArray2));
}

// The car registry with Car at version 2, so that version-1 data is older.
void convertNothing(uint32_t, ClassPrototype&, ClassPrototype&) {}
// Starts from registerCar, so the fields are the same in every variant and only the version and
// the conversion differ. A null conversion means that the class has none.
void registerCarVersion(tvReflectedTypeRegistry& registry, uint32_t version, bool withConversion)
{
    registerCar(registry);
    auto* car = findType(registry, c_carHash)->asClass();
    car->setVersion(version);
    car->setConversion(withConversion ? &convertNothing : nullptr);
}
void registerCarV2(tvReflectedTypeRegistry& registry) { registerCarVersion(registry, 2, false); }
void registerCarV2Converting(tvReflectedTypeRegistry& registry) { registerCarVersion(registry, 2, true); }
// A version below the stored one, which makes the data newer than the program that reads it.
void registerCarV0(tvReflectedTypeRegistry& registry) { registerCarVersion(registry, 0, false); }

// A class without stored fields, and a holder of a pointer to it.
struct Empty
{
    // Never stored, so a copy that shows 7 got it from its initialiser.
    int32_t transient = 7;
};
struct Holder
{
    // Holder owns the object: the local tvUniquePtr takes the raw pointer and frees it at the end
    // of the scope. This is the counterpart of tvMakeUnique followed by release, which the test
    // uses to fill the field.
    ~Holder() { tvUniquePtr<Empty> owned(empty); }
    Empty* empty = nullptr;
    // Registered after the pointer, so a correct value here shows that reading the pointer
    // consumed exactly its own bytes.
    int32_t after = 0;
};
const tvReflectedFactoryOf<Empty> s_emptyFactory;
const tvReflectedFactoryOf<Holder> s_holderFactory;
void registerHolder(tvReflectedTypeRegistry& registry)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    // getCurrentField gives the field added just before it, so the flag lands on transient and
    // Empty is left with nothing to store.
    builder.beginClass(c_emptyHash, "Empty", 0, &s_emptyFactory, nullptr)
        .addField("transient", offsetOf(&Empty::transient), describe(wcoHashInt, "int"))
        .getCurrentField()
        ->setPersistent(false);
    builder.beginClass(c_holderHash, "Holder", 0, &s_holderFactory, nullptr)
        .addField("empty", offsetOf(&Holder::empty), describe(c_emptyHash, "Empty", nullptr, true))
        .addField("after", offsetOf(&Holder::after), describe(wcoHashInt, "int"));
}

// A little-endian byte builder for hand-made type tables.
struct Bytes
{
    Bytes& u32(uint32_t value)
    {
        // Lowest byte first: 0x12345678 becomes 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    Bytes& u8(uint8_t value)
    {
        data.push_back(value);
        return *this;
    }
    Bytes& name(const char* text)
    {
        // The length comes first and no terminator follows: "int" gives 03 00 00 00 and then three
        // characters, seven bytes in all.
        u32(uint32_t(std::strlen(text)));
        data.insert(data.end(), text, text + std::strlen(text));
        return *this;
    }
    // A plain (not pointer, no arguments) qualified type entry.
    Bytes& plainType(uint32_t hash) { return u32(hash).u8(0).u8(0).u8(0).u32(0).u8(0).u8(0); }
    std::vector<uint8_t> data;
};
} // namespace

TEST(wcoSerialization, ObjectsRoundTripWithEveryFieldKind)
{
    Registry types(&registerCar);
    Car car = makeCar();
    const std::vector<uint8_t> bytes = serialize(&car, types.get(c_carHash));

    // The table never names a field that is not persistent.
    const std::string text(bytes.begin(), bytes.end());
    // A plain text search is enough, because the table stores names as unencoded characters.
    EXPECT_EQ(text.find("scratch"), std::string::npos);
    EXPECT_NE(text.find("Wheel"), std::string::npos); // dynamic class of a pointer

    tvVector<tvReference*> references;
    void* result = nullptr;
    ASSERT_TRUE(deserialize(bytes, types.get(c_carHash), &result, &references));
    tvUniquePtr<Car> copy(static_cast<Car*>(result));
    EXPECT_EQ(copy->id, 42);
    EXPECT_EQ(copy->speed, 88.5f);
    EXPECT_STREQ(copy->name.c_str(), "roadster");
    ASSERT_EQ(copy->list.size(), 3u);
    EXPECT_EQ(copy->list[2], 4);
    EXPECT_EQ(copy->pair.first, 9);
    EXPECT_EQ(copy->pair.second, 0.25f);
    EXPECT_EQ(copy->slots[0], 7);
    EXPECT_EQ(copy->slots[2], 8);
    EXPECT_EQ(copy->colour, 3);
    // makeCar set 99. The copy shows the constructed -5, so the field was neither written nor
    // touched by the reader.
    EXPECT_EQ(copy->scratch, -5);
    ASSERT_NE(copy->part, nullptr);
    // The field is declared as a pointer to Part, yet the reader must make a Wheel. This check
    // also justifies the cast to Wheel further down.
    EXPECT_EQ(copy->part->reflectedTypeInfo(), &s_wheelInfo);
    EXPECT_EQ(copy->part->weight, 12);
    EXPECT_EQ(static_cast<Wheel*>(copy->part)->radius, 0.33f);
    EXPECT_STREQ(copy->reference.getName().c_str(), "Garage");
    ASSERT_EQ(references.size(), 1u);
    // The list holds addresses inside the new object, not copies, so its entries are good only
    // while that object lives.
    EXPECT_EQ(references[0], &copy->reference);

    // Writing the copy gives the same bytes.
    EXPECT_EQ(serialize(copy.get(), types.get(c_carHash)), bytes);
}

TEST(wcoSerialization, NullRootsAndObjectsWithoutStoredFields)
{
    Registry types(&registerHolder);
    // A null root: the table and hash 0; reads back as null.
    std::vector<uint8_t> bytes = serialize(nullptr, types.get(c_emptyHash));
    ASSERT_GE(bytes.size(), 4u);
    // The last four bytes are the root's class hash, where zero stands for no object.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), std::vector<uint8_t>(4, 0));
    void* result = &bytes; // any non-null value: it must be cleared
    ASSERT_TRUE(deserialize(bytes, types.get(c_emptyHash), &result));
    EXPECT_EQ(result, nullptr);

    // An object without persistent fields: the table and its hash, nothing more.
    Empty empty;
    bytes = serialize(&empty, types.get(c_emptyHash));
    // Writes the type table alone to learn its size. The object's stream may be longer by only the
    // four bytes of the class hash, which proves that the field which is not persistent takes no
    // space.
    PMemoryStream table(64, PSSG::PSTREAM_OUTPUT);
    TypeCollector collector;
    // addType takes a non-const pointer, while Registry hands out const references.
    collector.addType(const_cast<tvReflectedClassType*>(&types.get(c_emptyHash)));
    ASSERT_TRUE(TypeTableWriter(table, collector).write());
    EXPECT_EQ(bytes.size(), table.getSize() + 4);
    auto copy = read<Empty>(bytes, types.get(c_emptyHash));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->transient, 7);

    Holder holder;
    holder.empty = tvMakeUnique<Empty>().release();
    holder.after = 5;
    auto holderCopy = read<Holder>(serialize(&holder, types.get(c_holderHash)), types.get(c_holderHash));
    // An object without stored data must still be told apart from a null pointer.
    ASSERT_NE(holderCopy->empty, nullptr);
    EXPECT_EQ(holderCopy->after, 5);
}

TEST(wcoSerialization, ChangedFieldsAreSkippedAndArraysKeepTheirSize)
{
    Registry v1(&registerItemV1);
    Registry v2(&registerItemV2);
    Registry v3(&registerItemV3);
    ItemV1 item;
    item.a = 10;
    item.b = 20;
    item.c = "thirty";
    item.d = 40;
    item.slots = {{1, 2, 3}};
    const std::vector<uint8_t> bytes = serialize(&item, v1.get(c_itemHash));

    // The stored b is the integer 20 and the stored c is the text "thirty". Neither fits its new
    // type, so both keep -1, and the reader must step over exactly their bytes to find 40 for d.
    auto grown = read<ItemV2>(bytes, v2.get(c_itemHash));
    EXPECT_EQ(grown->a, 10);
    EXPECT_EQ(grown->b, -1.0f); // int became float: skipped
    EXPECT_EQ(grown->c, -1);    // text became int: skipped
    EXPECT_EQ(grown->d, 40);
    // The three stored elements fill the first three of four places, so index 2 holds 3.
    EXPECT_EQ(grown->slots[2], 3);
    EXPECT_EQ(grown->slots[3], -1); // the new element keeps its constructed value

    // Of the stored 1, 2, 3 only the first two have a place; the third is dropped and the read
    // still succeeds.
    auto shrunk = read<ItemV3>(bytes, v3.get(c_itemHash));
    EXPECT_EQ(shrunk->a, 10);
    EXPECT_EQ(shrunk->slots[0], 1);
    EXPECT_EQ(shrunk->slots[1], 2);
}

TEST(wcoSerialization, VersionsDecideWhatMatches)
{
    // Conversions go through prototypes, whose nodes come from these pools.
    ASSERT_EQ(createPrototypePools(), PSSG::PE_RESULT_NO_ERROR);
    Registry v1(&registerCar);
    Car car = makeCar();
    const std::vector<uint8_t> bytes = serialize(&car, v1.get(c_carHash));

    // Stored newer than current: no match, the root cannot be read.
    Registry older(&registerCarV0);
    void* result = nullptr;
    // Only the root's class has to be too new for the whole read to fail, even though every field
    // is unchanged.
    EXPECT_FALSE(deserialize(bytes, older.get(c_carHash), &result));
    EXPECT_EQ(result, nullptr);

    // Stored older without a conversion: read field by field.
    Registry newer(&registerCarV2);
    auto copy = read<Car>(bytes, newer.get(c_carHash));
    EXPECT_EQ(copy->id, 42);

    // Stored older with a conversion: marked, and read through prototypes
    // that carry every unchanged field over.
    Registry converting(&registerCarV2Converting);
    std::vector<uint8_t> data = bytes;
    // Reads the table and builds the matches by hand, because readObject returns the object but
    // not the marks checked below.
    PMemoryStream in(data.data(), data.size(), false, PSSG::PSTREAM_INPUT);
    tvReflectedTypeRegistry stored;
    ASSERT_TRUE(ReflectionDeserializer(in, stored).read());
    MatchTable matches(stored, converting.m_types);
    // The matches have to be built before findByHash can look one up.
    matches.build();
    const ClassMatch* carMatch = matches.findByHash(c_carHash);
    ASSERT_NE(carMatch, nullptr);
    EXPECT_TRUE(carMatch->m_needsConversion);
    EXPECT_TRUE(carMatch->m_hierarchyNeedsConversion);
    // Wheel and its base Part have no conversion, and the one on Car does not spread to a class it
    // merely points at.
    EXPECT_FALSE(matches.findByHash(c_wheelHash)->m_hierarchyNeedsConversion);
    // This registry is not wrapped in Registry, so its types are freed by hand. The matches were
    // built from them and are not used after this.
    tvDestroyReflectedTypes(stored);
    auto converted = read<Car>(bytes, converting.get(c_carHash));
    EXPECT_EQ(converted->id, 42);
    EXPECT_STREQ(converted->name.c_str(), "roadster");
    ASSERT_NE(converted->part, nullptr);
    EXPECT_EQ(static_cast<Wheel*>(converted->part)->radius, 0.33f);
    destroyPrototypePools();
}

TEST(wcoSerialization, APointerWhoseClassNoLongerDerivesReadsAsNull)
{
    Registry writer(&registerCar);
    Car car = makeCar();
    const std::vector<uint8_t> bytes = serialize(&car, writer.get(c_carHash));

    // In this program Wheel no longer derives from Part.
    Registry reader(
        [](tvReflectedTypeRegistry& registry)
        {
            // The lambda captures nothing, which lets it turn into the plain function pointer that
            // Registry takes.
            tvReflectedTypeBuilder builder(registry);
            registerCoreTypes(builder);
            builder.beginClass(c_partHash, "Part", 0, &s_partFactory, &s_partInfo)
                .addField("weight", offsetOf(&Part::weight), describe(wcoHashInt, "int"));
            // The base hash is 0 where registerCar gives Part. The C++ Wheel still derives from
            // Part; the registered base is what counts for the reader.
            builder.beginClass(c_wheelHash, "Wheel", 0, &s_wheelFactory, &s_wheelInfo)
                .addField("radius", offsetOf(&Wheel::radius), describe(wcoHashFloat, "float"));
            // Only two of the car's fields are registered here, so the other stored fields have to
            // be skipped as well.
            builder.beginClass(c_carHash, "Car", 0, &s_carFactory, nullptr)
                .addField("id", offsetOf(&Car::id), describe(wcoHashInt, "int"))
                .addField("part", offsetOf(&Car::part), describe(c_partHash, "Part", nullptr, true));
        });
    auto copy = read<Car>(bytes, reader.get(c_carHash));
    EXPECT_EQ(copy->id, 42);
    // A stored object that no longer fits its pointer is dropped without failing the read; id
    // beside it still arrives.
    EXPECT_EQ(copy->part, nullptr);
}

TEST(wcoSerialization, EveryTruncationOfAStreamFails)
{
    Registry types(&registerCar);
    Car car = makeCar();
    const std::vector<uint8_t> bytes = serialize(&car, types.get(c_carHash));
    tvVector<tvReference*> references;
    // Covers each length from an empty stream to one byte short of the whole, so every byte has to
    // matter to the reader.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
        void* result = nullptr;
        EXPECT_FALSE(deserialize(prefix, types.get(c_carHash), &result, &references)) << length;
        EXPECT_EQ(result, nullptr) << length;
        // The entries would point into an object that has been destroyed. The list is shared by
        // all the rounds, so one left behind would show up here.
        EXPECT_EQ(references.size(), 0u) << length;
    }
}

// The train's owner frees its wagons, so a failed read must give back every
// object it made; the car owns its part, which must not be freed twice.
void registerTrainConverting(tvReflectedTypeRegistry& registry)
{
    registerTrain(registry);
    // Only Wagon gets a newer version and a conversion. Train keeps its own version, so the
    // conversions run in the middle of an ordinary read.
    auto* wagon = findType(registry, c_wagonHash)->asClass();
    wagon->setVersion(2);
    wagon->setConversion(&convertNothing);
}

TEST(wcoSerialization, AFailedReadGivesBackEveryObjectItMade)
{
    ASSERT_EQ(createPrototypePools(), PSSG::PE_RESULT_NO_ERROR);
    Registry written(&registerTrain);
    Train train;
    train.id = 5;
    // Train holds plain pointers and frees nothing, so ownership is released here and freeWagons
    // takes it up at the end. The train has five wagons: the front one, its trailer and three in
    // the list.
    train.front = tvMakeUnique<Wagon>().release();
    train.front->trailer = tvMakeUnique<Wagon>().release();
    for (int32_t load = 1; load <= 3; ++load)
    {
        train.wagons.push_back(tvMakeUnique<Wagon>().release());
        train.wagons.back()->load = load;
    }
    train.after = 9;
    const std::vector<uint8_t> bytes = serialize(&train, written.get(c_trainHash));
    // Taken with the five source wagons alive; the counts below are measured against it.
    const int32_t live = Wagon::s_live;

    // Plain reads, and reads whose wagons go through a conversion (which
    // makes the trailers itself).
    for (auto fill : {&registerTrain, &registerTrainConverting})
    {
        Registry types(fill);
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
            void* result = nullptr;
            EXPECT_FALSE(deserialize(prefix, types.get(c_trainHash), &result)) << length;
            EXPECT_EQ(result, nullptr) << length;
            // A wagon left over from the failed read would put the count above live, and one
            // destroyed twice would put it below.
            EXPECT_EQ(Wagon::s_live, live) << length;
        }
        auto copy = read<Train>(bytes, types.get(c_trainHash));
        ASSERT_NE(copy, nullptr);
        // The copy has five wagons of its own: the front one, its trailer and the three in the
        // list.
        EXPECT_EQ(Wagon::s_live, live + 5);
        ASSERT_NE(copy->front, nullptr);
        EXPECT_NE(copy->front->trailer, nullptr);
        ASSERT_EQ(copy->wagons.size(), 3u);
        EXPECT_EQ(copy->wagons[2]->load, 3);
        EXPECT_EQ(copy->after, 9);
        // The unique pointer destroys only the Train, so its wagons go first. This also brings the
        // count back to live for the next registry.
        freeWagons(*copy);
    }
    freeWagons(train);
    // The five source wagons were part of live, so with them gone the count ends five below it.
    EXPECT_EQ(Wagon::s_live, live - 5);
    destroyPrototypePools();
}

TEST(wcoSerialization, CorruptTypeTablesAreRefused)
{
    Registry types(&registerCar);
    // The class asked for is Part in every case, also where the table does not hold it.
    const tvReflectedClassType& part = types.get(c_partHash);
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // In these tables the first number counts the fundamental types and the second the classes: 2
    // and 0 for the duplicate hash, 1 and 1 for the pointer to a number. Two cases claim far more
    // than the stream holds: the name length 0x7FFFFFFF means 2,147,483,647 characters, with a
    // single one present. Each must end in a failed read.
    std::vector<Case> cases;
    // Two stored types with one hash.
    cases.push_back(
        {"duplicate hash", Bytes().u32(2).u32(0).u32(0).u32(wcoHashInt).name("int").u32(wcoHashInt).name("int")});
    // A class whose base chain loops: Part's base is Wheel, Wheel's is Part.
    cases.push_back({"base cycle", Bytes()
                                       .u32(0)
                                       .u32(2)
                                       .u32(0)
                                       .u32(c_partHash)
                                       .name("Part")
                                       .u32(1)
                                       .u32(c_wheelHash)
                                       .u32(0)
                                       .u32(0)
                                       .u32(c_wheelHash)
                                       .name("Wheel")
                                       .u32(1)
                                       .u32(c_partHash)
                                       .u32(0)
                                       .u32(0)
                                       .u32(c_partHash)});
    // A field type the table does not hold.
    cases.push_back({"unresolved type", Bytes()
                                            .u32(0)
                                            .u32(1)
                                            .u32(0)
                                            .u32(c_partHash)
                                            .name("Part")
                                            .u32(1)
                                            .u32(0)
                                            .u32(1)
                                            .u32(1)
                                            .name("weight")
                                            .u32(0)
                                            .plainType(0x12345678)
                                            .u32(c_partHash)});
    // A field whose qualified type claims four billion template arguments.
    cases.push_back({"argument count", Bytes()
                                           .u32(0)
                                           .u32(1)
                                           .u32(0)
                                           .u32(c_partHash)
                                           .name("Part")
                                           .u32(1)
                                           .u32(0)
                                           .u32(1)
                                           .u32(1)
                                           .name("weight")
                                           .u32(0)
                                           .u32(wcoHashInt)
                                           .u8(0)
                                           .u8(0)
                                           .u8(0)
                                           .u32(0xFFFFFFFF)});
    // A name length far past the end.
    cases.push_back({"name length", Bytes().u32(1).u32(0).u32(0).u32(wcoHashInt).u32(0x7FFFFFFF).u8('i')});
    // A pointer to a fundamental type.
    cases.push_back({"pointer to a number", Bytes()
                                                .u32(1)
                                                .u32(1)
                                                .u32(0)
                                                .u32(wcoHashInt)
                                                .name("int")
                                                .u32(c_partHash)
                                                .name("Part")
                                                .u32(1)
                                                .u32(0)
                                                .u32(1)
                                                .u32(1)
                                                .name("weight")
                                                .u32(0)
                                                .u32(wcoHashInt)
                                                .u8(0)
                                                .u8(1)
                                                .u8(0)
                                                .u32(0)
                                                .u8(0)
                                                .u8(0)
                                                .u32(c_partHash)});
    for (const Case& c : cases)
    {
        void* result = nullptr;
        // The loop goes on after a failure, and the message names the table that was accepted.
        EXPECT_FALSE(deserialize(c.bytes.data, part, &result)) << c.what;
        EXPECT_EQ(result, nullptr) << c.what;
    }
}

TEST(wcoSerialization, AStoredClassHoldingItselfByValueFailsInsteadOfRecursing)
{
    Registry types(&registerCar);
    // Stored class Part with one field of type Part (by value), then its data.
    Bytes bytes;
    // The field refers to the hash of the class that contains it. That hash is in the table, so
    // unlike the unresolved type above, the reference itself can be resolved.
    bytes.u32(0)
        .u32(1)
        .u32(0)
        .u32(c_partHash)
        .name("Part")
        .u32(1)
        .u32(0)
        .u32(1)
        .u32(1)
        .name("self")
        .u32(0)
        .plainType(c_partHash);
    // The root is a Part, which would hold a Part, which would hold another, so following the
    // fields has no natural end. The read has to fail and leave no object.
    bytes.u32(c_partHash);
    void* result = nullptr;
    EXPECT_FALSE(deserialize(bytes.data, types.get(c_partHash), &result));
    EXPECT_EQ(result, nullptr);
}
