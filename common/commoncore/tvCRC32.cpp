/*
 * Computes the checksum a byte at a time from a table filled at compile time: compute and
 * computeString lead to update, which runs the register and complements the result.
 */
#include "common/commoncore/tvCRC32.h"

#include <array>
#include <cstring>

namespace CommonCore
{
namespace tvCRC32
{
namespace
{
constexpr std::array<uint32_t, 256> buildTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t reg = i << 24;
        for (int32_t bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ c_polynomial : reg << 1;
        table[i] = reg;
    }
    return table;
}

// Built by the compiler: no first-use race between threads is possible.
constexpr std::array<uint32_t, 256> s_table = buildTable();
// Entry 1 is the polynomial itself: 1 << 24 reaches the top bit after seven shifts, and the eighth
// drops it and XORs the polynomial in.
static_assert(s_table[1] == 0x04C11DB7u && s_table[128] == 0x690CE0EEu);
} // namespace

uint32_t update(uint32_t seed, const void* bytes, uint32_t count)
{
    // From c_seed this gives 0, the answer compute promises for no bytes.
    if (count == 0 || bytes == nullptr)
        return ~seed;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    uint32_t reg = seed;
    for (uint32_t i = 0; i < count; ++i)
        reg = s_table[((reg >> 24) ^ data[i]) & 0xFFu] ^ (reg << 8);
    return ~reg;
}

uint32_t compute(const void* bytes, uint32_t count) { return update(c_seed, bytes, count); }

uint32_t computeString(const char* text)
{
    if (text == nullptr)
        return 0;
    return compute(text, static_cast<uint32_t>(std::strlen(text)));
}

const uint32_t* getTable() { return s_table.data(); }
} // namespace tvCRC32
} // namespace CommonCore
