// Element types shared by the container tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace tvTest
{
// An element that counts its lifetimes and remembers its own address: an
// element copied as raw bytes, left pointing into another vector, destroyed
// twice or leaked shows up.
struct Tracked
{
    static constexpr uint32_t ALIVE = 0xA11FE;
    static constexpr uint32_t DEAD = 0xDEAD;
    static inline int s_live = 0;
    static inline int s_copies = 0;

    int m_value;
    const Tracked* m_self;
    uint32_t m_magic;

    Tracked(int value = 0) : m_value(value), m_self(this), m_magic(ALIVE) { ++s_live; }
    Tracked(const Tracked& other) : m_value(other.m_value), m_self(this), m_magic(ALIVE)
    {
        EXPECT_TRUE(other.intact());
        ++s_live;
        ++s_copies;
    }
    Tracked(Tracked&& other) noexcept : m_value(other.m_value), m_self(this), m_magic(ALIVE)
    {
        EXPECT_TRUE(other.intact());
        other.m_value = -1;
        ++s_live;
    }
    Tracked& operator=(const Tracked& other)
    {
        EXPECT_TRUE(intact() && other.intact());
        m_value = other.m_value;
        ++s_copies;
        return *this;
    }
    Tracked& operator=(Tracked&& other) noexcept
    {
        EXPECT_TRUE(intact() && other.intact());
        m_value = other.m_value;
        other.m_value = -1;
        return *this;
    }
    ~Tracked()
    {
        EXPECT_TRUE(intact());
        m_magic = DEAD;
        --s_live;
    }
    bool intact() const { return m_magic == ALIVE && m_self == this; }
};

// The values of a vector's elements, in order (checking each Tracked one).
template <typename V>
std::vector<int> valuesOf(const V& vector)
{
    std::vector<int> values;
    for (const auto& element : vector)
    {
        if constexpr (std::is_same_v<std::decay_t<decltype(element)>, Tracked>)
        {
            EXPECT_TRUE(element.intact());
            values.push_back(element.m_value);
        }
        else
        {
            values.push_back(element);
        }
    }
    return values;
}

} // namespace tvTest
