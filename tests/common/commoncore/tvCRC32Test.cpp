/*
 * Checks the CRC-32 helpers against fixed results: an MSB-first table, one-shot sums over a length
 * or a terminated string, and an update that starts from a given register value and returns the
 * complement. The cases go from single table entries and known sums to empty input, chaining and
 * eight threads at once.
 */
#include "common/commoncore/tvCRC32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace CRC = CommonCore::tvCRC32;

namespace
{
uint32_t crcOf(const char* text) { return CRC::compute(text, static_cast<uint32_t>(std::strlen(text))); }
} // namespace

TEST(tvCRC32Test, TableIsTheMsbFirstTableOfThePolynomial)
{
    // Entry 1 equals the polynomial because its one set bit leaves at the top on the eighth shift.
    const uint32_t* table = CRC::getTable();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x04C11DB7u);
    EXPECT_EQ(table[128], 0x690CE0EEu);
    EXPECT_EQ(table[255], 0xB1F740B4u);
}

TEST(tvCRC32Test, KnownValues)
{
    struct Case
    {
        const char* text;
        uint32_t crc;
    };
    // CRC-32/BZIP2 values; zlib's crc32 of "123456789" would be 0xCBF43926.
    const Case cases[] = {
        {"123456789", 0xFC891918u},
        {"abc", 0x648CBB73u},
        {"abcdef", 0xA0F54FB9u},
        {"a", 0x19939B6Bu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crcOf(c.text), c.crc) << c.text;
    EXPECT_EQ(CRC::computeString("123456789"), 0xFC891918u);
}

TEST(tvCRC32Test, NoBytesGiveZeroAndComplementOfSeed)
{
    EXPECT_EQ(CRC::compute("abc", 0), 0u);
    EXPECT_EQ(CRC::compute(nullptr, 5), 0u);
    EXPECT_EQ(CRC::computeString(nullptr), 0u);
    EXPECT_EQ(CRC::computeString(""), 0u);
    EXPECT_EQ(CRC::update(0x12345678u, "abc", 0), ~0x12345678u);
}

TEST(tvCRC32Test, ChainedUpdateIsNotTheCrcOfTheConcatenation)
{
    // The sum of "abc" is already complemented, so as a seed it is not the register state those
    // three bytes left behind.
    const uint32_t chained = CRC::update(crcOf("abc"), "def", 3);
    EXPECT_EQ(chained, 0x179132B9u);
    EXPECT_NE(chained, crcOf("abcdef"));
}

TEST(tvCRC32Test, BytesAboveSevenBitsAndCaseAreTakenAsTheyAre)
{
    // Stopping at the 0x00 byte would make both lengths sum the same two bytes.
    const unsigned char high[] = {0x80, 0xFF, 0x00, 0x7F};
    EXPECT_NE(CRC::compute(high, 4), CRC::compute(high, 3));
    EXPECT_NE(crcOf("ABC"), crcOf("abc"));
}

TEST(tvCRC32Test, ConcurrentFirstUseAgrees)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own slot and the storage never
    // moves.
    std::vector<uint32_t> results(8, 0);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = crcOf("123456789"); });
    for (std::thread& t : threads)
        t.join();
    for (uint32_t r : results)
        EXPECT_EQ(r, 0xFC891918u);
}
