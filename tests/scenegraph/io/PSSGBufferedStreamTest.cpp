/*
 * Tests the buffering layer under the file streams and the registry that opens streams by name
 * prefix. VectorSource plays the underlying source: it serves bytes from a vector and logs the
 * reads, seeks and writes that reach it, so the tests can check how the work was divided as well
 * as what was delivered. Most expected numbers follow from the 2048-byte capacity. The registry
 * tests build on the same class, adding a layer number and a count of destroyed streams to follow
 * wrapping and ownership.
 */
#include "scenegraph/io/PSSGBufferedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace PSSG;

namespace
{
// The second term keeps the bytes from repeating every 256 positions: byte 0 is 0 and byte 256 is
// 1, while byte 2048 is 8. Data taken from the wrong buffer therefore does not match by chance.
std::vector<unsigned char> pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + i / 251);
    return bytes;
}

// A seekable source over bytes in memory that records what the buffered
// layer asks of it.
class VectorSource : public PBufferedSeekableStream
{
public:
    VectorSource(std::vector<unsigned char> data, uint64_t requestedSize, bool aligned, int32_t mode = PSTREAM_INPUT)
        : PBufferedSeekableStream("vector", nullptr, mode, requestedSize, aligned), m_data(std::move(data))
    {
    }

    bool isOpen() override { return true; }
    uint64_t getSize() override { return m_data.size(); }

    std::vector<unsigned char> m_data;
    // Where the source stands, which may be ahead of the stream's own tell() because the buffer
    // reads ahead.
    uint64_t m_sourcePosition = 0;
    std::vector<uint64_t> m_rawReads;    // counts asked of readRaw
    std::vector<uint64_t> m_directReads; // counts asked of readDirect
    // Positions asked of seekRaw, logged before the range check, so refused ones would appear too.
    std::vector<uint64_t> m_seeks;
    std::vector<uint64_t> m_writes;
    bool m_failReads = false;
    bool m_failWrites = false;
    bool m_closed = false;

protected:
    // Logs the request and leaves the work to the base class, which comes back through readRaw. A
    // direct read thus shows up in both logs.
    uint64_t readDirect(void* destination, uint64_t count) override
    {
        m_directReads.push_back(count);
        return PBufferedSeekableStream::readDirect(destination, count);
    }
    uint64_t readRaw(void* buffer, uint64_t count) override
    {
        m_rawReads.push_back(count);
        if (m_failReads)
        {
            // A failure and the end of the data both deliver 0 bytes; the error set here is what
            // separates them.
            setIoError(PE_RESULT_UNKNOWN_ERROR);
            return 0;
        }
        // The position never passes the end of the data, because seekRaw refuses to go there, so
        // the subtraction cannot wrap below zero.
        const uint64_t got = std::min<uint64_t>(count, m_data.size() - m_sourcePosition);
        if (got > 0)
            std::memcpy(buffer, m_data.data() + m_sourcePosition, got);
        m_sourcePosition += got;
        return got;
    }
    uint64_t tellRaw() override { return m_sourcePosition; }
    bool seekRaw(uint64_t position) override
    {
        m_seeks.push_back(position);
        // Standing exactly at the end is allowed; a read there delivers nothing.
        if (position > m_data.size())
            return false;
        m_sourcePosition = position;
        return true;
    }
    // Declining makes the layer above skip by reading, which is the path the skip test measures.
    bool skipDirect(uint64_t) override { return false; }
    bool writeDirect(const void* source, uint64_t count) override
    {
        m_writes.push_back(count);
        if (m_failWrites)
            return false;
        const unsigned char* bytes = static_cast<const unsigned char*>(source);
        // Appends regardless of the source position, which is enough for streams written from
        // start to end. A failing write returns earlier and stores nothing.
        m_data.insert(m_data.end(), bytes, bytes + count);
        m_sourcePosition = m_data.size();
        return true;
    }
    bool closeDirect() override
    {
        m_closed = true;
        return true;
    }
};

std::vector<unsigned char> readBytes(PStream& stream, uint64_t count)
{
    std::vector<unsigned char> out(count);
    // Trimmed to what was delivered, so a short read shows in the size of the result.
    out.resize(stream.read(out.data(), count));
    return out;
}
} // namespace

TEST(PBufferedStream, CapacityIsAtLeast2048)
{
    // A request of 100 is raised to the minimum, while 5000 below is kept as it is and not rounded
    // to a multiple of 2048.
    VectorSource small({}, 100, false);
    EXPECT_EQ(small.getCapacity(), 2048u);
    EXPECT_TRUE(small.isBufferValid());
    VectorSource aligned({}, 5000, true);
    EXPECT_EQ(aligned.getCapacity(), 5000u);
    EXPECT_TRUE(aligned.isBufferValid());
}

TEST(PBufferedStream, WholeCapacitiesBypassTheBufferUnlessAligned)
{
    const std::vector<unsigned char> data = pattern(5000);
    VectorSource plain(data, 2048, false);
    EXPECT_EQ(readBytes(plain, 5000), data);
    // 5000 is 2 * 2048 + 904. The two whole capacities go straight to the caller in one request of
    // 4096, and the rest is served by a buffer fill that asks for a full 2048.
    EXPECT_EQ(plain.m_directReads, std::vector<uint64_t>({4096}));
    EXPECT_EQ(plain.m_rawReads, std::vector<uint64_t>({4096, 2048})); // the last 904 bytes through the buffer
    EXPECT_EQ(plain.tell(), 5000u);
    EXPECT_EQ(plain.read(nullptr, 0), 0u);

    VectorSource aligned(data, 2048, true);
    EXPECT_EQ(readBytes(aligned, 5000), data);
    EXPECT_TRUE(aligned.m_directReads.empty());
    // An aligned stream sends everything through its buffer in three fills, the last of which gets
    // just 904 bytes.
    EXPECT_EQ(aligned.m_rawReads, std::vector<uint64_t>({2048, 2048, 2048}));

    // Odd-sized reads across buffer boundaries deliver every byte once.
    const std::vector<unsigned char> big = pattern(10000);
    VectorSource chunked(big, 2048, false);
    std::vector<unsigned char> all;
    // 777 does not divide 2048, so the third read already crosses a boundary (1554 to 2331). The
    // last part holds 676 bytes, and the empty read after it ends the loop.
    for (std::vector<unsigned char> part; !(part = readBytes(chunked, 777)).empty();)
        all.insert(all.end(), part.begin(), part.end());
    EXPECT_EQ(all, big);
}

TEST(PBufferedStream, PeekDoesNotConsume)
{
    const std::vector<unsigned char> data = pattern(6000);
    VectorSource stream(data, 2048, false);
    unsigned char head[8];
    std::vector<unsigned char> whole(2048);
    uint64_t copied = 0;
    EXPECT_EQ(stream.peek(head, 8, &copied), PE_RESULT_NO_ERROR);
    EXPECT_EQ(copied, 8u);
    EXPECT_EQ(stream.peek(whole.data(), 2048, &copied), PE_RESULT_NO_ERROR);
    EXPECT_EQ(0, std::memcmp(head, data.data(), 8));
    EXPECT_EQ(0, std::memcmp(whole.data(), data.data(), 2048));
    EXPECT_EQ(readBytes(stream, 10), std::vector<unsigned char>(data.begin(), data.begin() + 10));

    // A peek across the buffer's end is topped up from the source.
    ASSERT_EQ(readBytes(stream, 2030).size(), 2030u);
    unsigned char across[32];
    EXPECT_EQ(stream.peek(across, 32, &copied), PE_RESULT_NO_ERROR);
    EXPECT_EQ(0, std::memcmp(across, data.data() + 2040, 32));
    EXPECT_EQ(stream.tell(), 2040u);
    EXPECT_EQ(readBytes(stream, 32), std::vector<unsigned char>(data.begin() + 2040, data.begin() + 2072));
    EXPECT_EQ(readBytes(stream, 10000), std::vector<unsigned char>(data.begin() + 2072, data.end()));

    // Errors: null destination, and fewer bytes than asked.
    EXPECT_EQ(stream.peek(nullptr, 4, &copied), PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_EQ(stream.peek(head, 8, &copied), PE_RESULT_INSUFFICIENT_DATA);
    EXPECT_EQ(copied, 0u);

    VectorSource tiny(pattern(5), 2048, false);
    EXPECT_EQ(tiny.peek(head, 8, &copied), PE_RESULT_INSUFFICIENT_DATA);
    // The count tells how much was available even though the peek as a whole failed.
    EXPECT_EQ(copied, 5u);
}

TEST(PBufferedStream, SkipReportsTheEndOfTheSource)
{
    VectorSource stream(pattern(3000), 2048, false);
    EXPECT_TRUE(stream.skip(0));
    EXPECT_FALSE(stream.skip(PStream::c_maxSkip + 1));
    EXPECT_TRUE(stream.m_rawReads.empty()); // refused without touching the source
    EXPECT_TRUE(stream.skip(2500));
    EXPECT_EQ(stream.tell(), 2500u);
    // A skip that fails for lack of data still uses up what was there, so the position ends at
    // 3000.
    EXPECT_FALSE(stream.skip(1000)); // only 500 left
    EXPECT_EQ(stream.tell(), 3000u);
    EXPECT_FALSE(stream.skip(1));
}

TEST(PBufferedStream, SeekMovesInsideTheBufferWithoutTheSource)
{
    const std::vector<unsigned char> data = pattern(10000);
    VectorSource stream(data, 2048, false);
    // This first read fills the buffer with bytes 0 to 2047, so the targets 1000 and 500 are both
    // inside it.
    ASSERT_EQ(readBytes(stream, 100).size(), 100u);
    uint64_t position = 0;
    EXPECT_TRUE(stream.seek(1000, &position, PSTREAM_SEEK_SET));
    EXPECT_EQ(position, 1000u);
    EXPECT_TRUE(stream.seek(-500, &position, PSTREAM_SEEK_CUR));
    EXPECT_EQ(position, 500u);
    EXPECT_TRUE(stream.m_seeks.empty());
    EXPECT_EQ(stream.tell(), 500u);
    EXPECT_EQ(readBytes(stream, 4), std::vector<unsigned char>(data.begin() + 500, data.begin() + 504));

    // Outside the buffer: the source moves to a capacity boundary.
    EXPECT_TRUE(stream.seek(5000, &position, PSTREAM_SEEK_END));
    EXPECT_EQ(position, 5000u);
    EXPECT_EQ(stream.m_seeks, std::vector<uint64_t>({4096}));
    EXPECT_EQ(stream.tell(), 5000u);
    EXPECT_EQ(readBytes(stream, 3), std::vector<unsigned char>(data.begin() + 5000, data.begin() + 5003));

    // Out of range: false, nothing moves.
    EXPECT_FALSE(stream.seek(-1, &position, PSTREAM_SEEK_SET));
    EXPECT_FALSE(stream.seek(10001, nullptr, PSTREAM_SEEK_SET));
    // Measured from the end, this would be position -1.
    EXPECT_FALSE(stream.seek(10001, nullptr, PSTREAM_SEEK_END));
    EXPECT_EQ(stream.tell(), 5003u);
    EXPECT_TRUE(stream.seek(0, &position, PSTREAM_SEEK_END));
    EXPECT_EQ(position, 10000u);
    EXPECT_EQ(stream.read(&position, 1), 0u);
    EXPECT_TRUE(stream.seek(123, &position, 77)); // an unknown origin means 0
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(readBytes(stream, 2), std::vector<unsigned char>(data.begin(), data.begin() + 2));
}

TEST(PBufferedStream, WritesGatherIntoWholeBuffers)
{
    VectorSource stream({}, 2048, false, PSTREAM_OUTPUT);
    const std::vector<unsigned char> data = pattern(7000);
    EXPECT_TRUE(stream.write(data.data(), 1000));
    EXPECT_TRUE(stream.m_writes.empty());
    EXPECT_EQ(stream.tell(), 1000u);
    // Completes the pending buffer, then two whole capacities straight from
    // the source; the last 356 bytes wait.
    EXPECT_TRUE(stream.write(data.data() + 1000, 5500));
    // 1048 of the 5500 bytes complete the first buffer and leave 4452, which is two capacities and
    // 356. Each capacity reaches the source as its own write.
    EXPECT_EQ(stream.m_writes, std::vector<uint64_t>({2048, 2048, 2048}));
    EXPECT_EQ(stream.tell(), 6500u);
    EXPECT_TRUE(stream.write(data.data() + 6500, 500));
    EXPECT_TRUE(stream.write(nullptr, 0));
    EXPECT_FALSE(stream.write(nullptr, 3));
    // 356 + 500 = 856 bytes are still pending here, and close has to pass them on before it closes
    // the source.
    EXPECT_TRUE(stream.close());
    EXPECT_TRUE(stream.m_closed);
    EXPECT_EQ(stream.m_data, data);

    // A failing source write is reported by write and by close.
    VectorSource failing({}, 2048, false, PSTREAM_OUTPUT);
    failing.m_failWrites = true;
    EXPECT_TRUE(failing.write(data.data(), 100)); // still pending
    // 100 + 4000 bytes exceed one capacity, so the source is called and its failure comes back.
    // The write of 10 after it fits in the buffer and succeeds; close then reports the failure.
    EXPECT_FALSE(failing.write(data.data(), 4000));
    EXPECT_TRUE(failing.write(data.data(), 10));
    EXPECT_FALSE(failing.close());

    // An input stream's buffer holds read-ahead data: writes are refused.
    VectorSource input(pattern(10), 2048, false);
    EXPECT_FALSE(input.write(data.data(), 5));
    // The refused write has left the read data untouched.
    EXPECT_EQ(readBytes(input, 10), pattern(10));
}

TEST(PBufferedStream, ReadFailureIsNotTheEndOfData)
{
    VectorSource stream(pattern(100), 2048, false);
    stream.m_failReads = true;
    unsigned char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.getIoError(), PE_RESULT_UNKNOWN_ERROR);

    VectorSource healthy(pattern(100), 2048, false);
    // Asking for more than there is gives a short read without an error.
    EXPECT_EQ(readBytes(healthy, 1000).size(), 100u);
    EXPECT_EQ(healthy.getIoError(), PE_RESULT_NO_ERROR);
}

// ---- Opener registry ---------------------------------------------------------

namespace
{
// Counts destructor runs. Other streams are deleted along the way, so the test sets it to 0 right
// before the part it measures.
int s_destroyed = 0;

class OpenerStream : public VectorSource
{
public:
    explicit OpenerStream(bool open, int layer = 0) : VectorSource(pattern(16), 0, false), m_open(open), m_layer(layer)
    {
    }
    ~OpenerStream() override { ++s_destroyed; }
    bool isOpen() override { return m_open; }
    bool m_open;
    // 0 for a stream straight from an opener, one more for each wrapper around it.
    int m_layer;
    // Not owned: the destructor leaves it alone, so whoever deletes a wrapper has to delete the
    // inner stream as well.
    PStream* m_inner = nullptr;
};

PStream* openGood(const char*, const char*, bool, int32_t, void* userData)
{
    *static_cast<int*>(userData) += 1;
    return new OpenerStream(true);
}
PStream* openClosed(const char*, const char*, bool, int32_t, void*) { return new OpenerStream(false); }
// Wraps a bare stream once; a wrapped one is left as it is.
PStream* wrapOnce(PStream* stream)
{
    // The cast relies on both openers in this test creating an OpenerStream.
    auto* opener = static_cast<OpenerStream*>(stream);
    if (opener->m_layer > 0)
        return stream;
    auto* wrapper = new OpenerStream(true, opener->m_layer + 1);
    wrapper->m_inner = stream;
    return wrapper;
}
// Returns null without deleting the stream, which leaves the cleanup to openStream.
PStream* refuse(PStream*) { return nullptr; }
} // namespace

TEST(PResourceType, OpenStreamMatchesPrefixesAndRunsWrappers)
{
    int opened = 0;
    PResourceType good("mem", &openGood, &opened, nullptr);
    PResourceType longer("memclosed", &openClosed, nullptr, nullptr);
    // Without a prefix or an opener, this entry takes part in wrapping only.
    PResourceType wrapper(nullptr, nullptr, nullptr, &wrapOnce);
    good.registerType();
    longer.registerType(); // newest first: tried before "mem"
    wrapper.registerType();

    EXPECT_EQ(PResourceType::openStream("a", "disk:x", true), nullptr);
    EXPECT_EQ(PResourceType::openStream("a", nullptr, true), nullptr);
    EXPECT_EQ(PResourceType::openStream("a", "Mem:x", true), nullptr); // case-sensitive

    // The first match from the head wins; a stream that is not open is not
    // wrapped.
    PStream* closed = PResourceType::openStream("a", "memclosed:x", true);
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->isOpen());
    EXPECT_EQ(static_cast<OpenerStream*>(closed)->m_layer, 0);
    delete closed;

    // Wrapping passes repeat until nothing changes.
    PStream* wrapped = PResourceType::openStream("a", "mem:x", true);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(static_cast<OpenerStream*>(wrapped)->m_layer, 1);
    // The inner stream is reached through the wrapper, so it has to be deleted first.
    delete static_cast<OpenerStream*>(wrapped)->m_inner;
    delete wrapped;

    // The last argument turns wrapping off, so the stream stays at layer 0 although the wrapper is
    // registered.
    PStream* bare = PResourceType::openStream("a", "mem:x", false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(static_cast<OpenerStream*>(bare)->m_layer, 0);
    delete bare;

    // A refusing wrapper destroys the stream opened so far.
    PResourceType refuser(nullptr, nullptr, nullptr, &refuse);
    refuser.registerType();
    s_destroyed = 0;
    EXPECT_EQ(PResourceType::openStream("a", "mem:x", true), nullptr);
    // At least one, because a wrapper may have been added and destroyed too before the refusal.
    EXPECT_GE(s_destroyed, 1);

    // The registry outlives this test while the entries are locals, so each must be taken out
    // before the function returns. The final open shows that "mem" is no longer known.
    refuser.unregisterType();
    wrapper.unregisterType();
    longer.unregisterType();
    good.unregisterType();
    EXPECT_EQ(PResourceType::openStream("a", "mem:x", true), nullptr);
}
