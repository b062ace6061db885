// Classes, a recording value type and a registry shared by the type and field
// registration tests. The value type logs every operation with the field's
// name, so the order in which instance operations visit fields shows.
#pragma once

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tvRegistrationTest
{
using namespace CommonCore;

inline std::vector<std::string> s_log;

// int32_t values; read from the attribute of the field's name.
class RecordingInt32Type final : public tvLibValueType
{
public:
    constexpr RecordingInt32Type() : tvLibValueType(TV_LIB_CATEGORY_INTEGER) {}

    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool&, tvLibPointerSlots&,
              uint32_t, const tvLibFieldDefault& field) const override
    {
        s_log.push_back(std::string("read ") + fieldName);
        const char* text = reader.findAttribute(fieldName);
        if (text == nullptr)
        {
            if (field.m_required)
                return false;
            setDefault(value, field);
            return true;
        }
        const int32_t number = std::atoi(text);
        std::memcpy(value, &number, sizeof(number));
        return true;
    }
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault&) const override
    {
        int32_t number = 0;
        std::memcpy(&number, value, sizeof(number));
        return writer.writeAttribute(fieldName, std::to_string(number).c_str());
    }
    void setDefault(void* value, const tvLibFieldDefault& field) const override
    {
        s_log.push_back("default");
        if (field.m_required || field.m_defaultFunction == nullptr)
            std::memset(value, 0, sizeof(int32_t));
        else
            field.m_defaultFunction(value);
    }
    void destroy(void*, const tvLibFieldDefault&) const override { s_log.push_back("destroy"); }
    void copy(const void* source, void* target, const tvLibFieldDefault&) const override
    {
        std::memcpy(target, source, sizeof(int32_t));
    }
};
inline constexpr RecordingInt32Type s_int32Type;

template <int32_t N>
void defaultTo(void* value)
{
    const int32_t number = N;
    std::memcpy(value, &number, sizeof(number));
}

// A polymorphic base and a class derived from it, with the keep-fields
// constructors that registration requires.
class Shape
{
public:
    Shape() = default;
    explicit Shape(tvKeepFieldsTag) {}
    virtual ~Shape() = default;
    virtual const char* kind() const { return "shape"; }

    int32_t m_width;
    int32_t m_height;
};

class Circle : public Shape
{
public:
    Circle() = default;
    explicit Circle(tvKeepFieldsTag tag) : Shape(tag) {}
    const char* kind() const override { return "circle"; }

    int32_t m_radius;
    int32_t m_colour;
};

class Square : public Shape
{
public:
    Square() = default;
    explicit Square(tvKeepFieldsTag tag) : Shape(tag) {}
    const char* kind() const override { return "square"; }

    int32_t m_side;
};

// Abstract in C++: no constructor and no identity, but still polymorphic.
class Figure
{
public:
    Figure() = default;
    explicit Figure(tvKeepFieldsTag) {}
    virtual ~Figure() = default;
    virtual const char* kind() const = 0;

    int32_t m_corners;
};

class Triangle : public Figure
{
public:
    Triangle() = default;
    explicit Triangle(tvKeepFieldsTag tag) : Figure(tag) {}
    const char* kind() const override { return "triangle"; }

    int32_t m_angle;
};

// Far larger than the identity probe's stack area.
class BigShape : public Shape
{
public:
    BigShape() = default;
    explicit BigShape(tvKeepFieldsTag tag) : Shape(tag) {}
    const char* kind() const override { return "big"; }

    int32_t m_cells[4096];
};

// Over-aligned: object memory cannot hold it.
class alignas(32) AlignedShape : public Shape
{
public:
    AlignedShape() = default;
    explicit AlignedShape(tvKeepFieldsTag tag) : Shape(tag) {}

    int32_t m_lanes[8];
};

// Not polymorphic: no identity, no constructor.
struct PlainRecord
{
    int32_t m_a;
    int32_t m_b;
    int32_t m_c;
    int32_t m_d;
    int32_t m_e;
};

// Byte offset of a member in a live object (offsetof is not meant for
// polymorphic classes).
template <typename T, typename M>
uint32_t offsetOf(M T::*member)
{
    T object;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(object.*member)) -
                                 reinterpret_cast<const char*>(&object));
}

// Counts the object memory that createInstance and destroyInstance use, and
// can refuse to give any.
struct MemoryCounter
{
    static inline int s_allocs = 0;
    static inline int s_releases = 0;
    static inline bool s_fail = false;

    static void* alloc(uint64_t size, const char*, uint32_t, const char*)
    {
        if (s_fail)
            return nullptr;
        ++s_allocs;
        return std::aligned_alloc(16, (size + 15) & ~uint64_t(15));
    }
    static void release(void* block, const char*, uint32_t)
    {
        ++s_releases;
        std::free(block);
    }
    static void reset()
    {
        s_allocs = 0;
        s_releases = 0;
        s_fail = false;
    }
};

// A registry with Shape, Circle and Square and their fields. The registry
// comes first so that it outlives the registrations.
struct ShapeRegistry
{
    ShapeRegistry()
    {
        s_log.clear();
        MemoryCounter::reset();
        registry.setObjectMemory(&MemoryCounter::alloc, &MemoryCounter::release);
    }

    tvTypeRegistry registry;
    tvTypeRegistrationOf<Shape> shape{"tstShape", "shape", nullptr, false, nullptr, nullptr, nullptr, &registry};
    tvTypeRegistrationOf<Circle> circle{"tstCircle", "Circle", &shape, false, nullptr, nullptr, nullptr, &registry};
    tvTypeRegistrationOf<Square> square{"tstSquare", "square", &shape, false, nullptr, nullptr, nullptr, &registry};
    tvFieldRegistration width{"width", &shape,         &s_int32Type, nullptr, nullptr, offsetOf(&Shape::m_width),
                              false,   &defaultTo<10>, nullptr,      nullptr, nullptr, 0};
    tvFieldRegistration height{"height", &shape,  &s_int32Type, nullptr, nullptr, offsetOf(&Shape::m_height),
                               true,     nullptr, nullptr,      nullptr, nullptr, 0};
    tvFieldRegistration radius{"radius", &circle,       &s_int32Type, nullptr, nullptr, offsetOf(&Circle::m_radius),
                               false,    &defaultTo<3>, nullptr,      nullptr, nullptr, 0};
    tvFieldRegistration colour{
        "colour", &circle,       &s_int32Type, nullptr, nullptr, offsetOf(&Circle::m_colour),
        false,    &defaultTo<7>, nullptr,      nullptr, nullptr, TV_FIELD_FLAG_KEEP_ON_PARTIAL_COPY};
};

} // namespace tvRegistrationTest
