// wcoReflectionTestTypes.h
// Reflected test classes shared by the serializer and prototype tests: a car
// with one field of every kind (numbers, text, vector, pair, static array,
// enumeration, polymorphic pointer, a field that is not persistent, a
// reference), its parts, a train that points at its wagons without owning
// them, and a registry holding them with the core types.
#pragma once

#include "common/commoncore/tvReference.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvStaticArray.h"
#include "common/commoncore/tvUniquePtr.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include <cstdint>
#include <utility>

namespace wcoReflectionTest
{
using namespace CommonCore;
using namespace Tarvel;
using tvLibTest::offsetOf;

inline constexpr uint32_t c_partHash = 0x50000001;
inline constexpr uint32_t c_wheelHash = 0x50000002;
inline constexpr uint32_t c_carHash = 0x50000003;
inline constexpr uint32_t c_itemHash = 0x50000010;
inline constexpr uint32_t c_holderHash = 0x50000011;
inline constexpr uint32_t c_emptyHash = 0x50000012;
inline constexpr uint32_t c_wagonHash = 0x50000020;
inline constexpr uint32_t c_trainHash = 0x50000021;

// ---- A car with one field of every kind --------------------------------

struct Part
{
    virtual ~Part() = default;
    virtual const tvReflectedTypeInfo* reflectedTypeInfo() const;
    int32_t weight = 1;
};
struct Wheel : Part
{
    const tvReflectedTypeInfo* reflectedTypeInfo() const override;
    float radius = 0.5f;
};
inline const tvReflectedTypeInfoOf<Part> s_partInfo(c_partHash);
inline const tvReflectedTypeInfoOf<Part> s_wheelInfo(c_wheelHash);
inline const tvReflectedTypeInfo* Part::reflectedTypeInfo() const { return &s_partInfo; }
inline const tvReflectedTypeInfo* Wheel::reflectedTypeInfo() const { return &s_wheelInfo; }

inline const tvEnumDesc<int32_t> c_colours[] = {{"Red", 1}, {"Green", 2}, {"Blue", 3}, {nullptr, 0}};

struct Car
{
    ~Car() { tvUniquePtr<Part> owned(part); }
    int32_t id = 0;
    float speed = 0;
    tvString name;
    tvVector<int32_t> list;
    std::pair<int32_t, float> pair{0, 0.0f};
    tvStaticArray<int32_t, 3> slots{};
    int32_t colour = 0;
    Part* part = nullptr;
    int32_t scratch = -5; // not persistent
    tvReference reference;
};

inline const tvReflectedFactoryOf<Part> s_partFactory;
inline const tvReflectedFactoryOf<Wheel> s_wheelFactory;
inline const tvReflectedFactoryOf<Car> s_carFactory;
inline const tvReflectedVectorAccessor<int32_t> s_intVector({wcoHashInt, "int"});
inline const tvReflectedPairAccessor<int32_t, float> s_intFloatPair({wcoHashInt, "int"}, {wcoHashFloat, "float"});
inline const tvReflectedStaticArrayAccessor<int32_t, 3> s_intArray3({wcoHashInt, "int"});

inline tvReflectedTypeDescription describe(uint32_t hash, const char* name,
                                           const tvReflectedContainerAccessor* accessor = nullptr, bool pointer = false)
{
    tvReflectedTypeDescription description{hash, name};
    description.m_accessor = accessor;
    description.m_pointer = pointer;
    return description;
}

inline void registerCar(tvReflectedTypeRegistry& registry)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_partHash, "Part", 0, &s_partFactory, &s_partInfo)
        .addField("weight", offsetOf(&Part::weight), describe(wcoHashInt, "int"));
    builder.beginClass(c_wheelHash, "Wheel", c_partHash, &s_wheelFactory, &s_wheelInfo)
        .addField("radius", offsetOf(&Wheel::radius), describe(wcoHashFloat, "float"));
    tvReflectedTypeDescription colour = describe(wcoHashInt, "int");
    colour.m_enumAsString = true;
    colour.m_enumTable = c_colours;
    tvReflectedClassStep& car = builder.beginClass(c_carHash, "Car", 0, &s_carFactory, nullptr);
    car.addField("id", offsetOf(&Car::id), describe(wcoHashInt, "int"))
        .addField("speed", offsetOf(&Car::speed), describe(wcoHashFloat, "float"))
        .addField("name", offsetOf(&Car::name), describe(wcoHashString, "tvString"))
        .addField("list", offsetOf(&Car::list), describe(wcoHashVector, "tvVector", &s_intVector))
        .addField("pair", offsetOf(&Car::pair), describe(wcoHashStdPair, "stdPair", &s_intFloatPair))
        .addField("slots", offsetOf(&Car::slots), describe(wcoHashStaticArray, "tvStaticArray", &s_intArray3))
        .addField("colour", offsetOf(&Car::colour), colour)
        .addField("part", offsetOf(&Car::part), describe(c_partHash, "Part", nullptr, true))
        .addField("scratch", offsetOf(&Car::scratch), describe(wcoHashInt, "int"));
    car.getCurrentField()->setPersistent(false);
    car.addField("reference", offsetOf(&Car::reference), describe(wcoHashReference, "tvReference"));
}

// ---- A train that does not own what it points at -------------------------

// Counts its live instances, so that a test sees every wagon given back.
struct Wagon
{
    Wagon() { ++s_live; }
    Wagon(const Wagon&) = delete;
    ~Wagon() { --s_live; }
    int32_t load = 0;
    Wagon* trailer = nullptr; // not owned either
    static inline int32_t s_live = 0;
};
// Points at its wagons without owning them: the owner of the train frees
// them (see freeWagons), so a failed read must give them back itself.
struct Train
{
    int32_t id = 0;
    Wagon* front = nullptr;
    tvVector<Wagon*> wagons;
    int32_t after = 0;
};

inline const tvReflectedFactoryOf<Wagon> s_wagonFactory;
inline const tvReflectedFactoryOf<Train> s_trainFactory;
inline const tvReflectedVectorAccessor<Wagon*> s_wagonVector({c_wagonHash, "Wagon", false, true});

// The train's classes, wagons made by wagonFactory.
inline void registerTrainWith(tvReflectedTypeRegistry& registry, const tvReflectedFactory& wagonFactory)
{
    tvReflectedTypeBuilder builder(registry);
    registerCoreTypes(builder);
    builder.beginClass(c_wagonHash, "Wagon", 0, &wagonFactory, nullptr)
        .addField("load", offsetOf(&Wagon::load), describe(wcoHashInt, "int"))
        .addField("trailer", offsetOf(&Wagon::trailer), describe(c_wagonHash, "Wagon", nullptr, true));
    builder.beginClass(c_trainHash, "Train", 0, &s_trainFactory, nullptr)
        .addField("id", offsetOf(&Train::id), describe(wcoHashInt, "int"))
        .addField("front", offsetOf(&Train::front), describe(c_wagonHash, "Wagon", nullptr, true))
        .addField("wagons", offsetOf(&Train::wagons), describe(wcoHashVector, "tvVector", &s_wagonVector))
        .addField("after", offsetOf(&Train::after), describe(wcoHashInt, "int"));
}
inline void registerTrain(tvReflectedTypeRegistry& registry) { registerTrainWith(registry, s_wagonFactory); }

// What the owner of a train does with its wagons and their trailers.
inline void freeWagon(Wagon* wagon)
{
    while (wagon != nullptr)
    {
        tvUniquePtr<Wagon> owned(wagon);
        wagon = wagon->trailer;
    }
}
inline void freeWagons(Train& train)
{
    freeWagon(train.front);
    for (Wagon* wagon : train.wagons)
        freeWagon(wagon);
    train.front = nullptr;
    train.wagons.clear();
}

class Registry
{
public:
    explicit Registry(void (*fill)(tvReflectedTypeRegistry&)) { fill(m_types); }
    ~Registry() { tvDestroyReflectedTypes(m_types); }
    const tvReflectedClassType& get(uint32_t hash) const { return *findType(m_types, hash)->asClass(); }

    tvReflectedTypeRegistry m_types;
};

inline Car makeCar()
{
    Car car;
    car.id = 42;
    car.speed = 88.5f;
    car.name = "roadster";
    car.list.push_back(3);
    car.list.push_back(1);
    car.list.push_back(4);
    car.pair = {9, 0.25f};
    car.slots[0] = 7;
    car.slots[2] = 8;
    car.colour = 3;
    auto* wheel = tvMakeUnique<Wheel>().release();
    wheel->weight = 12;
    wheel->radius = 0.33f;
    car.part = wheel;
    car.scratch = 99;
    car.reference.getName() = "Garage";
    return car;
}

} // namespace wcoReflectionTest
