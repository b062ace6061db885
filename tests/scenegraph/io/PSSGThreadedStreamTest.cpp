/*
 * Tests a double-buffered input stream, whose worker fills buffers while the caller reads, against
 * a source held in memory. VectorReader supplies that source: produce copies out of its vector,
 * and the public fail fields make a fill or a wait go wrong at a chosen point. The tests drain the
 * stream in chunks, compare the bytes with the source, then check the error state and the result
 * of close. The fail fields are set before the first read, while an unprimed reader has not
 * started its worker.
 */
#include "scenegraph/io/PSSGThreadedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

using namespace PSSG;

namespace
{
// The i / 509 term keeps buffers from looking alike. With i * 13 alone the bytes repeat every 256,
// so bytes 0 and 2048 would both be 0; with it byte 2048 is 4, and a buffer delivered twice or out
// of order shows up in a comparison.
std::vector<unsigned char> pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + i / 509);
    return bytes;
}

// A double-buffered reader over bytes in memory; the worker copies from
// them. Optionally primed at construction, failing at a given source offset,
// or failing its n-th wait for the worker.
class VectorReader : public PDoubleBufferedStream
{
public:
    VectorReader(std::vector<unsigned char> data, bool primed, uint64_t requestedSize = 2048)
        : PDoubleBufferedStream("reader", nullptr, requestedSize, false, nullptr), m_data(std::move(data))
    {
        // Priming starts the worker, which calls produce, so it waits for the constructor body,
        // when m_data and the fields below are initialised.
        if (primed)
            prime();
    }
    // The worker runs this class's produce on m_data, so it has to be stopped here; in the base
    // destructor both would already be gone.
    ~VectorReader() override { close(); }

    std::vector<unsigned char> m_data;
    uint64_t m_failAt = UINT64_MAX; // the source fails once it reaches here
    int m_failWait = -1;            // the wait that fails, counted from 0
    int m_waits = 0;

protected:
    PResult produce(void* buffer, uint64_t capacity, uint64_t* count) override
    {
        // Checked on entry, so a fill that begins below m_failAt is still delivered in full.
        if (m_sourcePosition >= m_failAt)
        {
            *count = 0;
            return PE_RESULT_UNKNOWN_ERROR;
        }
        const uint64_t got = std::min<uint64_t>(capacity, m_data.size() - m_sourcePosition);
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (got > 0)
            std::memcpy(buffer, m_data.data() + m_sourcePosition, got);
        m_sourcePosition += got;
        *count = got;
        // At the end of the source this reports a count of 0 without an error.
        return PE_RESULT_NO_ERROR;
    }
    PResult waitForCompletion() override
    {
        // The default of -1 matches no wait. A failing wait returns before the base wait is
        // called, so it collects nothing from the worker.
        if (m_waits++ == m_failWait)
            return PE_RESULT_UNKNOWN_ERROR;
        return PDoubleBufferedStream::waitForCompletion();
    }

private:
    uint64_t m_sourcePosition = 0; // worker side only
};

// Reads until a read comes back short. When the size is a multiple of chunk, that takes one more
// read, which returns 0. A chunk of 0 would loop forever.
std::vector<unsigned char> readInChunks(PStream& stream, uint64_t chunk)
{
    std::vector<unsigned char> all;
    std::vector<unsigned char> part(chunk);
    for (;;)
    {
        const uint64_t got = stream.read(part.data(), chunk);
        all.insert(all.end(), part.begin(), part.begin() + got);
        if (got < chunk)
            return all;
    }
}
} // namespace

TEST(PDoubleBufferedStream, DeliversEveryByteWhateverTheReadSizes)
{
    // The sizes sit on and next to the requested 2048 bytes and its double, where one buffer gives
    // way to the next.
    const uint64_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 10000};
    const uint64_t chunks[] = {1, 7, 2048, 5000, 20000};
    for (bool primed : {false, true})
    {
        for (uint64_t size : sizes)
        {
            for (uint64_t chunk : chunks)
            {
                SCOPED_TRACE(testing::Message() << "primed " << primed << " size " << size << " chunk " << chunk);
                const std::vector<unsigned char> data = pattern(size);
                VectorReader reader(data, primed);
                ASSERT_TRUE(reader.isOpen());
                EXPECT_EQ(reader.isStarted(), primed);
                EXPECT_EQ(readInChunks(reader, chunk), data);
                EXPECT_TRUE(reader.isEndOfData());
                unsigned char byte = 0;
                EXPECT_EQ(reader.read(&byte, 1), 0u);
                EXPECT_EQ(reader.getIoError(), PE_RESULT_NO_ERROR);
                EXPECT_GE(reader.getWaitingTime(), 0.0);
                EXPECT_TRUE(reader.close());
            }
        }
    }
}

TEST(PDoubleBufferedStream, PeekAndSkipWorkButNotWrites)
{
    const std::vector<unsigned char> data = pattern(9000);
    VectorReader reader(data, false);
    EXPECT_EQ(reader.getDirection(), PSTREAM_INPUT);
    unsigned char head[16];
    uint64_t copied = 0;
    EXPECT_EQ(reader.peek(head, 16, &copied), PE_RESULT_NO_ERROR);
    EXPECT_EQ(0, std::memcmp(head, data.data(), 16));
    // The peek consumed nothing, so skipping 5000 bytes lands on data[5000].
    EXPECT_TRUE(reader.skip(5000));
    EXPECT_EQ(reader.readChar(), data[5000]);
    EXPECT_FALSE(reader.write(head, 16));
    EXPECT_FALSE(reader.seek(0, nullptr, PSTREAM_SEEK_SET));
    EXPECT_FALSE(reader.skip(5000)); // 3999 left
    // The failed skip used up the bytes that were left.
    EXPECT_EQ(reader.readChar(), -1);
}

TEST(PDoubleBufferedStream, CloseStopsAWorkerThatIsStillReading)
{
    for (bool primed : {false, true})
    {
        VectorReader reader(pattern(100000), primed);
        std::vector<unsigned char> part(3000);
        EXPECT_EQ(reader.read(part.data(), part.size()), part.size());
        EXPECT_TRUE(reader.close());
        EXPECT_EQ(reader.read(part.data(), part.size()), 0u);
        EXPECT_TRUE(reader.close()); // a second close is harmless
    }
    // Destroyed without being read or closed by the caller.
    VectorReader untouched(pattern(100000), true);
}

TEST(PDoubleBufferedStream, SourceFailureEndsTheDataWithAnError)
{
    const std::vector<unsigned char> data = pattern(10000);
    VectorReader reader(data, false);
    reader.m_failAt = 4096;
    // Four full reads of 1000 and a short one of 96 make up the 4096 bytes before the failure.
    const std::vector<unsigned char> got = readInChunks(reader, 1000);
    EXPECT_EQ(got, std::vector<unsigned char>(data.begin(), data.begin() + 4096));
    EXPECT_EQ(reader.getIoError(), PE_RESULT_UNKNOWN_ERROR);
}

TEST(PDoubleBufferedStream, FailedWaitIsNotTakenAsACompletion)
{
    // Wait 0 starts the worker, wait 1 would deliver the first buffer.
    for (int failing : {0, 1, 3})
    {
        SCOPED_TRACE(failing);
        const std::vector<unsigned char> data = pattern(20000);
        VectorReader reader(data, false);
        reader.m_failWait = failing;
        const std::vector<unsigned char> got = readInChunks(reader, 1000);
        // What arrived before the failed wait must be a strict prefix of the source: bytes may be
        // missing, but none may be wrong.
        EXPECT_LT(got.size(), data.size());
        EXPECT_EQ(got, std::vector<unsigned char>(data.begin(), data.begin() + got.size()));
        EXPECT_EQ(reader.getIoError(), PE_RESULT_UNKNOWN_ERROR);
        EXPECT_FALSE(reader.close()); // and the worker has been let go
    }
}
