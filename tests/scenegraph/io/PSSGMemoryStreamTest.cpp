/*
 * Exercises a byte stream in memory, first over a buffer that the caller supplies and then over a
 * heap buffer that the stream owns and can enlarge. The tests drive one shared position through
 * reads, peeks, skips, seeks and writes, and after a step compare it with the size, which is how
 * much data there is, and the capacity, which is how much room there is. Refused calls matter as
 * much as successful ones, since they must leave position, size and memory as they were. Blocks
 * handed out by the stream are released with PFree.
 */
#include "scenegraph/io/PSSGMemoryStream.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace PSSG;

namespace
{
// An input stream over 0, 1, 2, ... wrapped to record the reads made of it.
class RecordingStream : public PMemoryStream
{
public:
    // The stream works directly on the vector's storage, so the vector has to outlive it and must
    // not be resized meanwhile.
    explicit RecordingStream(std::vector<unsigned char>& bytes)
        : PMemoryStream(bytes.data(), bytes.size(), false, PSTREAM_INPUT)
    {
    }
    // readAll fetches its data through this virtual call, which is what lets a test see the size
    // of every piece.
    uint64_t read(void* buffer, uint64_t count) override
    {
        // The qualified call reaches the base version; an unqualified one would call this override
        // again without end.
        uint64_t got = PMemoryStream::read(buffer, count);
        // The count delivered is kept, not the count asked for, so a short last piece and the
        // closing 0 both show up.
        m_reads.push_back(got);
        return got;
    }
    std::vector<uint64_t> m_reads;
};

// Neighbouring bytes differ by 7 modulo 256, so a copy shifted by one byte cannot compare equal.
// Ten bytes run 1, 8, 15 up to 64 and hold no zero, which keeps data distinct from the zero
// terminators that readAll adds.
std::vector<unsigned char> counting(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}
} // namespace

TEST(PMemoryStream, ReadAndPeekOverTenBytes)
{
    std::vector<unsigned char> bytes = counting(10);
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    EXPECT_EQ(stream.getSize(), 10u);

    unsigned char out[16] = {};
    // The odd starting value shows that peek stores its count, even when that count is 0.
    uint64_t copied = 99;
    EXPECT_EQ(stream.peek(out, 8, &copied), PE_RESULT_NO_ERROR);
    EXPECT_EQ(copied, 8u);
    EXPECT_EQ(stream.tell(), 0u);
    // The peek left the position at 0, so this read still gets all ten bytes. Asking for 16 is no
    // error: the return value says how many arrived.
    EXPECT_EQ(stream.read(out, 16), 10u);
    EXPECT_EQ(std::memcmp(out, bytes.data(), 10), 0);
    EXPECT_EQ(stream.read(out, 16), 0u);
    EXPECT_EQ(stream.peek(out, 1, &copied), PE_RESULT_INSUFFICIENT_DATA);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(stream.readChar(), -1);

    stream.seek(9, nullptr, PSTREAM_SEEK_SET);
    // One byte is left at position 9. It is copied and counted although the result reports too
    // little data, so a caller must look at the count as well.
    EXPECT_EQ(stream.peek(out, 4, &copied), PE_RESULT_INSUFFICIENT_DATA);
    EXPECT_EQ(copied, 1u);
    EXPECT_EQ(stream.readChar(), bytes[9]);
}

TEST(PMemoryStream, SkipRefusesHugeCountsAndStopsAtTheEnd)
{
    std::vector<unsigned char> bytes = counting(10);
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);

    // A count just above 2^31 is refused before anything moves. That differs from the skip of 100
    // below, which also returns false but first goes to the end, from 4 to 10.
    EXPECT_FALSE(stream.skip(0x80000001u));
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_TRUE(stream.skip(4));
    EXPECT_EQ(stream.tell(), 4u);
    EXPECT_FALSE(stream.skip(100));
    EXPECT_EQ(stream.tell(), 10u);
    // At the end even a skip of nothing reports false.
    EXPECT_FALSE(stream.skip(0));
    EXPECT_FALSE(stream.skip(1));
}

TEST(PMemoryStream, SeekStaysInsideTheData)
{
    std::vector<unsigned char> bytes = counting(10);
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    // A row gives the start position, the seek to make, and the expected result and final
    // position. A refused seek has its start as its end.
    struct Case
    {
        uint64_t start;
        int64_t offset;
        int32_t origin;
        bool ok;
        uint64_t end;
    };
    // PSTREAM_SEEK_END counts backwards: offset 10 gives 10 - 10 = 0, while 11 would give -1 and
    // is refused. From the current position, 3 + 7 = 10 is allowed because the position may equal
    // the size. The two extreme offsets make sure that adding 3 cannot wrap into the valid range.
    // The last row uses an origin outside the three named ones and ends at 0, ignoring its offset.
    const Case cases[] = {
        {3, 0, PSTREAM_SEEK_END, true, 10},         {3, 11, PSTREAM_SEEK_END, false, 3},
        {3, 10, PSTREAM_SEEK_END, true, 0},         {3, -1, PSTREAM_SEEK_END, false, 3},
        {3, 10, PSTREAM_SEEK_SET, true, 10},        {3, 11, PSTREAM_SEEK_SET, false, 3},
        {3, -1, PSTREAM_SEEK_SET, false, 3},        {3, -3, PSTREAM_SEEK_CUR, true, 0},
        {3, -4, PSTREAM_SEEK_CUR, false, 3},        {3, 7, PSTREAM_SEEK_CUR, true, 10},
        {3, 8, PSTREAM_SEEK_CUR, false, 3},         {3, INT64_MIN, PSTREAM_SEEK_CUR, false, 3},
        {3, INT64_MAX, PSTREAM_SEEK_CUR, false, 3}, {3, 5, 7, true, 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(stream.seek(static_cast<int64_t>(c.start), nullptr, PSTREAM_SEEK_SET));
        // A value no row can produce, so the last check proves that a refused seek leaves the
        // caller's variable alone.
        uint64_t position = 1234;
        EXPECT_EQ(stream.seek(c.offset, &position, c.origin), c.ok) << c.offset << " origin " << c.origin;
        EXPECT_EQ(stream.tell(), c.end) << c.offset << " origin " << c.origin;
        EXPECT_EQ(position, c.ok ? c.end : 1234u);
    }
}

TEST(PMemoryStream, OwningStreamGrowsByDoubling)
{
    PMemoryStream stream(4, PSTREAM_OUTPUT);
    EXPECT_EQ(stream.getCapacity(), 4u);
    EXPECT_EQ(stream.getSize(), 0u);
    const unsigned char first[3] = {1, 2, 3};
    const unsigned char second[4] = {4, 5, 6, 7};
    EXPECT_TRUE(stream.write(first, 3));
    // This needs 3 + 4 = 7 bytes; doubling 4 to 8 is enough.
    EXPECT_TRUE(stream.write(second, 4));
    EXPECT_EQ(stream.getCapacity(), 8u);
    EXPECT_EQ(stream.getSize(), 7u);
    const unsigned char expected[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(stream.getBuffer(), expected, 7), 0);

    // A write larger than twice the capacity grows to exactly what it needs.
    std::vector<unsigned char> big(100, 9);
    // Here 7 + 100 = 107 is more than the doubled 16.
    EXPECT_TRUE(stream.write(big.data(), big.size()));
    EXPECT_EQ(stream.getCapacity(), 107u);

    // Overwriting in the middle keeps the size.
    stream.seek(1, nullptr, PSTREAM_SEEK_SET);
    // Bytes 1 and 2 become 4 and 5. The size marks the furthest byte written and does not follow
    // the position back.
    EXPECT_TRUE(stream.write(second, 2));
    EXPECT_EQ(stream.getSize(), 107u);
    EXPECT_EQ(static_cast<unsigned char*>(stream.getBuffer())[2], 5);

    // An empty owning stream starts without a buffer.
    PMemoryStream empty(0, PSTREAM_OUTPUT);
    EXPECT_EQ(empty.getBuffer(), nullptr);
    // Doubling a capacity of 0 would stay at 0, so the first write has to take its room from the
    // count it needs.
    EXPECT_TRUE(empty.write(first, 3));
    EXPECT_EQ(empty.getSize(), 3u);
}

TEST(PMemoryStream, CallersBufferIsNeverWrittenPastItsCapacity)
{
    unsigned char buffer[12];
    std::memset(buffer, 0xEE, sizeof(buffer));
    // The stream is told of 8 bytes out of 12, leaving the last four as guards. For output the 8
    // is capacity and the size starts at 0, whereas an input stream takes the same argument as its
    // size.
    PMemoryStream stream("out", nullptr, buffer, 8, false, PSTREAM_OUTPUT);
    EXPECT_EQ(stream.getSize(), 0u);

    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(stream.write(data, 6));
    // Three more bytes do not fit: the write fails whole.
    EXPECT_FALSE(stream.write(data, 3));
    EXPECT_EQ(stream.tell(), 6u);
    EXPECT_EQ(stream.getSize(), 6u);
    // A partial copy would have changed this byte.
    EXPECT_EQ(buffer[6], 0xEE);
    // 6 + 2 fills the buffer exactly, which is still allowed.
    EXPECT_TRUE(stream.write(data, 2));
    EXPECT_EQ(stream.getCapacity(), 8u);
    for (size_t i = 8; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], 0xEE);
    // A null source is accepted only together with a count of 0.
    EXPECT_TRUE(stream.write(nullptr, 0));
    EXPECT_FALSE(stream.write(nullptr, 1));
    // At position 8, adding this count would wrap round to 7 and seem to fit, so the bounds check
    // has to withstand overflow.
    EXPECT_FALSE(stream.write(data, UINT64_MAX));

    // resize and reserve leave a caller's buffer alone.
    stream.resize(2);
    stream.reserve(100);
    EXPECT_EQ(stream.getCapacity(), 8u);
    EXPECT_EQ(stream.getSize(), 8u);
    EXPECT_EQ(stream.getBuffer(), buffer);
}

TEST(PMemoryStream, WriteAtFillsInWithoutMoving)
{
    PMemoryStream stream(16, PSTREAM_OUTPUT);
    const unsigned char zeros[8] = {};
    stream.write(zeros, 8);
    const uint32_t length = 0xA1B2C3D4u;
    EXPECT_TRUE(stream.writeAt(2, &length, 4));
    EXPECT_EQ(stream.tell(), 8u);
    EXPECT_EQ(stream.getSize(), 8u);
    uint32_t back = 0;
    // Offset 2 is not aligned for a 32-bit integer, hence memcpy in place of a pointer cast.
    std::memcpy(&back, static_cast<unsigned char*>(stream.getBuffer()) + 2, 4);
    EXPECT_EQ(back, length);

    // 12 + 4 = 16 just fits and 13 + 4 = 17 does not. Unlike write, writeAt does not enlarge the
    // buffer, even one the stream owns.
    EXPECT_TRUE(stream.writeAt(12, &length, 4));
    EXPECT_FALSE(stream.writeAt(13, &length, 4));
    // The end would wrap round to 2 here, and to 3 in the next call.
    EXPECT_FALSE(stream.writeAt(UINT64_MAX - 1, &length, 4));
    EXPECT_FALSE(stream.writeAt(4, &length, UINT64_MAX));
}

TEST(PMemoryStream, ResizeAndReserveOfAnOwningStream)
{
    PMemoryStream stream(8, PSTREAM_OUTPUT);
    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    stream.write(data, 6);

    stream.reserve(4);
    EXPECT_EQ(stream.getCapacity(), 8u);
    stream.reserve(32);
    EXPECT_EQ(stream.getCapacity(), 32u);
    EXPECT_EQ(std::memcmp(stream.getBuffer(), data, 6), 0);

    // Growing exposes zeros, never stale heap bytes.
    stream.resize(10);
    // resize sets the capacity to the new size exactly, so it also gives back the 32 bytes
    // reserved above.
    EXPECT_EQ(stream.getCapacity(), 10u);
    EXPECT_EQ(stream.getSize(), 10u);
    const unsigned char* bytes = static_cast<unsigned char*>(stream.getBuffer());
    EXPECT_EQ(bytes[5], 6);
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(bytes[i], 0);

    stream.resize(3);
    // The position was 6, past the new end, and is pulled back to it.
    EXPECT_EQ(stream.tell(), 3u);
    EXPECT_EQ(stream.getSize(), 3u);

    stream.resize(0);
    EXPECT_EQ(stream.getBuffer(), nullptr);
    EXPECT_EQ(stream.getCapacity(), 0u);
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(stream.tell(), 0u);
}

TEST(PMemoryStream, DetachedBufferBelongsToTheCaller)
{
    PMemoryStream stream(4, PSTREAM_OUTPUT);
    stream.write("abc", 3);
    // From here the caller must free the block, and the stream must forget it or it would be freed
    // twice. The stream stays usable and gets a new buffer at its next write.
    void* buffer = stream.detachBuffer();
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    EXPECT_EQ(stream.getBuffer(), nullptr);
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(stream.tell(), 0u);
    PFree(buffer);
    EXPECT_TRUE(stream.write("d", 1));
}

TEST(PMemoryStream, NamesAreCopies)
{
    // A writable array, so that changing it afterwards reveals whether the stream kept the pointer
    // or a copy.
    char name[] = "level.pssg";
    PMemoryStream stream(name, "data/levels", nullptr, 0, false, PSTREAM_INPUT);
    name[0] = 'X';
    EXPECT_STREQ(stream.getName(), "level.pssg");
    EXPECT_STREQ(stream.getPath(), "data/levels");
    EXPECT_TRUE(stream.isInput());
    stream.setName("renamed");
    EXPECT_STREQ(stream.getName(), "renamed");
    // A null name reads back as an empty string, not as a null pointer.
    stream.setName(nullptr);
    EXPECT_STREQ(stream.getName(), "");

    PMemoryStream unnamed(nullptr, 0, false, PSTREAM_OUTPUT);
    EXPECT_STREQ(unnamed.getName(), "");
    EXPECT_STREQ(unnamed.getPath(), "");
    EXPECT_EQ(unnamed.getDirection(), PSTREAM_OUTPUT);
}

TEST(PMemoryStream, ReadAllReadsInPiecesAndTerminates)
{
    std::vector<unsigned char> bytes = counting(5000);
    RecordingStream stream(bytes);
    uint32_t size = 0;
    unsigned char* all = static_cast<unsigned char*>(stream.readAll(&size, true, true));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(size, 5002u);
    EXPECT_EQ(std::memcmp(all, bytes.data(), 5000), 0);
    EXPECT_EQ(all[5000], 0);
    EXPECT_EQ(all[5001], 0);
    // 5000 bytes arrive as 2048 + 2048 + 904. The end is recognised by a read that returns 0.
    EXPECT_EQ(stream.m_reads, (std::vector<uint64_t>{2048, 2048, 904, 0}));
    PFree(all);
}

TEST(PMemoryStream, ReadAllTerminatorVariants)
{
    struct Case
    {
        uint64_t start;
        bool terminate;
        bool wide;
        uint32_t size;
    };
    // The wide flag counts only along with terminate. From position 4, 10 - 4 = 6 bytes plus two
    // zeros give 8. At the end of the data the result is still a block that has to be freed, even
    // with size 0.
    const Case cases[] = {
        {0, false, false, 10}, {0, false, true, 10}, {0, true, false, 11},
        {4, true, true, 8},    {10, true, false, 1}, {10, false, false, 0},
    };
    std::vector<unsigned char> bytes = counting(10);
    for (const Case& c : cases)
    {
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        stream.seek(static_cast<int64_t>(c.start), nullptr, PSTREAM_SEEK_SET);
        uint32_t size = 99;
        unsigned char* all = static_cast<unsigned char*>(stream.readAll(&size, c.terminate, c.wide));
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(size, c.size) << c.start << c.terminate << c.wide;
        const uint64_t data = bytes.size() - c.start;
        EXPECT_EQ(std::memcmp(all, bytes.data() + c.start, data), 0);
        for (uint64_t i = data; i < size; ++i)
            EXPECT_EQ(all[i], 0);
        PFree(all);
    }
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    // The size argument may be null when the caller relies on the terminator.
    PFree(stream.readAll(nullptr, true, false));
}
