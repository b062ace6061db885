#include "common/commoncore/tvMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using CommonCore::tvMemoryStream;

namespace
{
// A stream that gives its buffer back when the test ends.
struct OwnedStream : tvMemoryStream
{
    ~OwnedStream() override { freeBuffer(); }
};

std::vector<uint8_t> pattern(uint32_t count, uint8_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}
} // namespace

TEST(tvMemoryStream, GrowsInStepsOf500KeepingOneSpareByte)
{
    struct Case
    {
        uint32_t first;
        uint32_t second;
        uint32_t expectedSize;
    };
    const Case cases[] = {
        {4, 0, 500},     // a first small write allocates one step
        {1000, 0, 1500}, // one large write takes every step it needs at once
        {499, 0, 500},   // the data may end one byte before the storage
        {500, 0, 1000},  // but never at its end
        {4, 496, 1000},  // growth counts from the position
    };
    for (const Case& c : cases)
    {
        OwnedStream stream;
        EXPECT_EQ(stream.getBuffer(), nullptr);
        const std::vector<uint8_t> bytes = pattern(c.first + c.second, 1);
        ASSERT_TRUE(stream.write(bytes.data(), c.first));
        if (c.second != 0)
        {
            ASSERT_TRUE(stream.write(bytes.data() + c.first, c.second));
        }
        EXPECT_EQ(stream.getSize(), c.expectedSize) << c.first << "+" << c.second;
        EXPECT_EQ(stream.getPosition(), c.first + c.second);
        EXPECT_EQ(stream.getDataSize(), c.first + c.second);
        EXPECT_EQ(std::memcmp(stream.getBuffer(), bytes.data(), bytes.size()), 0);
    }
}

TEST(tvMemoryStream, ValuesReadBackInOrderAcrossGrowth)
{
    OwnedStream stream;
    const int32_t one = 1;
    const int32_t two = 2;
    ASSERT_TRUE(stream.write(&one, sizeof(one)));
    ASSERT_TRUE(stream.write(&two, sizeof(two)));
    // Force several reallocations after the first values.
    const std::vector<uint8_t> bytes = pattern(1800, 3);
    for (uint32_t i = 0; i < bytes.size(); i += 100)
        ASSERT_TRUE(stream.write(bytes.data() + i, 100));
    EXPECT_EQ(stream.getSize(), 2000u);

    ASSERT_TRUE(stream.seek(0));
    int32_t a = 0;
    int32_t b = 0;
    ASSERT_TRUE(stream.read(&a, sizeof(a)));
    ASSERT_TRUE(stream.read(&b, sizeof(b)));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    std::vector<uint8_t> back(bytes.size());
    ASSERT_TRUE(stream.read(back.data(), static_cast<uint32_t>(back.size())));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(stream.getPosition(), stream.getDataSize());
}

TEST(tvMemoryStream, SeekBackOverwritesWithoutLosingData)
{
    OwnedStream stream;
    const int32_t values[3] = {10, 20, 30};
    ASSERT_TRUE(stream.write(values, sizeof(values)));
    ASSERT_TRUE(stream.seek(4));
    const int32_t patched = 99;
    ASSERT_TRUE(stream.write(&patched, sizeof(patched)));
    EXPECT_EQ(stream.getDataSize(), sizeof(values));

    int32_t back[3] = {};
    ASSERT_TRUE(stream.seek(0));
    ASSERT_TRUE(stream.read(back, sizeof(back)));
    EXPECT_EQ(back[0], 10);
    EXPECT_EQ(back[1], 99);
    EXPECT_EQ(back[2], 30);
    // The end of the data is the append position.
    EXPECT_TRUE(stream.seek(sizeof(values)));
}

// A short stream must not pass for a good one: every read or seek outside
// the written data fails, moves nothing and leaves the output untouched.
TEST(tvMemoryStream, ReadsAndSeeksOutsideTheDataFail)
{
    OwnedStream empty;
    int32_t value = 0x5A5A5A5A;
    EXPECT_FALSE(empty.read(&value, sizeof(value)));
    EXPECT_FALSE(empty.seek(0));
    EXPECT_EQ(value, 0x5A5A5A5A);

    OwnedStream stream;
    const int32_t written[2] = {7, 8};
    ASSERT_TRUE(stream.write(written, sizeof(written)));
    ASSERT_TRUE(stream.seek(4));

    // A truncated record: the second of two values is missing.
    int32_t pair[2] = {-1, -1};
    EXPECT_FALSE(stream.read(pair, sizeof(pair)));
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(pair[1], -1);
    EXPECT_EQ(stream.getPosition(), 4u);
    ASSERT_TRUE(stream.read(&value, sizeof(value)));
    EXPECT_EQ(value, 8);
    // At the end of the data even one byte is too many, though storage
    // follows (the growth slack was never written).
    uint8_t byte = 0xEE;
    EXPECT_FALSE(stream.read(&byte, 1));
    EXPECT_EQ(byte, 0xEE);
    EXPECT_FALSE(stream.read(&byte, 0xFFFFFFFFu)); // no wrap-around of the end
    EXPECT_FALSE(stream.read(nullptr, 1));

    EXPECT_FALSE(stream.seek(9));                // past the data
    EXPECT_FALSE(stream.seek(stream.getSize())); // at the storage end
    EXPECT_FALSE(stream.seek(stream.getSize() + 1));
    EXPECT_EQ(stream.getPosition(), 8u);
}

TEST(tvMemoryStream, NullWriteChangesNothing)
{
    OwnedStream stream;
    EXPECT_FALSE(stream.write(nullptr, 4));
    EXPECT_EQ(stream.getBuffer(), nullptr);
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(stream.getPosition(), 0u);
}

TEST(tvMemoryStream, ResizeKeepsThePrefixAndClampsTheData)
{
    OwnedStream stream;
    const std::vector<uint8_t> bytes = pattern(300, 5);
    ASSERT_TRUE(stream.write(bytes.data(), 300));

    stream.resize(2000);
    EXPECT_EQ(stream.getSize(), 2000u);
    EXPECT_EQ(stream.getPosition(), 300u);
    EXPECT_EQ(std::memcmp(stream.getBuffer(), bytes.data(), 300), 0);

    // Shrinking below the position cuts the data and pulls the position back.
    stream.resize(100);
    EXPECT_EQ(stream.getSize(), 100u);
    EXPECT_EQ(stream.getPosition(), 100u);
    EXPECT_EQ(stream.getDataSize(), 100u);
    ASSERT_TRUE(stream.seek(0));
    std::vector<uint8_t> back(100);
    ASSERT_TRUE(stream.read(back.data(), 100));
    EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 100), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(stream.read(&byte, 1));
    // Writing on grows again from the clamped position.
    ASSERT_TRUE(stream.write(&byte, 1));
    EXPECT_EQ(stream.getSize(), 600u);

    stream.resize(0);
    EXPECT_EQ(stream.getBuffer(), nullptr);
    EXPECT_EQ(stream.getPosition(), 0u);
    EXPECT_EQ(stream.getDataSize(), 0u);
}
