/*
 * Checks how an entry of a name and a hash is stored in a byte stream and restored from it by the
 * codec it is registered with. Written entries go into a recording stream, whose bytes are
 * compared with a form built by hand and then read back into an entry that already holds a name.
 * The recording stream also keeps the size of each write and can refuse one, which lets the copy
 * test see both the piece sizes and the failure path. The registry test builds a registry of its
 * own and destroys its types at the end.
 */
#include "scenegraph/core/PSSGReflectedTypes.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace PSSG;
using CommonCore::tvQualifiedReflectedType;

// A memory stream that records the size of every write and refuses writes
// once a byte limit is reached.
class RecordingStream : public PMemoryStream
{
public:
    explicit RecordingStream(uint64_t limit = UINT64_MAX) : PMemoryStream(0, PSTREAM_OUTPUT), m_limit(limit) {}
    bool write(const void* data, uint64_t count) override
    {
        // Tested before anything is recorded, so a refused write leaves the counters and the base
        // stream as they were.
        if (m_written + count > m_limit)
            return false;
        m_writes.push_back(count);
        m_written += count;
        return PMemoryStream::write(data, count);
    }
    // The length comes from m_written, so the result covers what arrived through this class's
    // write.
    std::vector<char> bytes() const
    {
        const char* data = static_cast<const char*>(getBuffer());
        return std::vector<char>(data, data + m_written);
    }

    std::vector<uint64_t> m_writes;

private:
    uint64_t m_limit;
    uint64_t m_written = 0;
};

// The stored form of a name: little-endian length, then the bytes.
std::vector<char> storedName(uint32_t length, const std::string& bytes)
{
    std::vector<char> stored;
    stored.reserve(4 + bytes.size());
    // Shifting puts the low byte first whatever the host's byte order: 600 is 0x258 and gives 58
    // 02 00 00. The length is a parameter of its own so that a test can claim more text than it
    // supplies.
    for (int32_t i = 0; i < 4; ++i)
        stored.push_back(char((length >> (8 * i)) & 0xFF));
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    return stored;
}

class PReflectedTypesTest : public ::testing::Test
{
protected:
    const CommonCore::ValueCodec& codec() const { return getObjectHashEntryCodec(); }

    // Taking the vector by value gives the stream a private, writable copy that lives until the
    // read returns.
    bool readInto(PObjectHashEntry& entry, std::vector<char> bytes) const
    {
        PMemoryStream in(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        return codec().read(&entry, m_type, nullptr, in);
    }

    tvQualifiedReflectedType m_type;
};

TEST_F(PReflectedTypesTest, RegistersTheEntryTypeUnderItsKeyWithItsCodec)
{
    CommonCore::tvReflectedTypeRegistry registry;
    {
        CommonCore::tvReflectedTypeBuilder builder(registry);
        registerReflectedTypes(builder);
    }
    CommonCore::tvReflectedType* type = CommonCore::findType(registry, 0x15F9F17Au);
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("PSSG::PObjectHashEntry", type->getName());
    // Asserted, not just expected, because the static_cast below is valid only for a fundamental
    // type.
    ASSERT_EQ(uint32_t(CommonCore::tvReflectedKindFundamental), type->kind());
    EXPECT_EQ(&codec(), static_cast<CommonCore::tvReflectedFundamentalType*>(type)->getCodec());
    CommonCore::tvDestroyReflectedTypes(registry);
}

TEST_F(PReflectedTypesTest, NamesRoundTripAndAnEmptyNameReplacesTheOldOne)
{
    // A local array, so a read that freed the old name would free memory no heap handed out.
    const char oldName[] = "oldName";
    for (const std::string& name : {std::string(), std::string("rock_01"), std::string(300, 'n')})
    {
        SCOPED_TRACE(name.size());
        PObjectHashEntry source;
        source.m_name = name.c_str();
        RecordingStream out;
        ASSERT_TRUE(codec().write(&source, m_type, out));
        EXPECT_EQ(storedName(uint32_t(name.size()), name), out.bytes());

        // The entry held a name and a hash of its own before.
        PObjectHashEntry target;
        target.m_name = oldName;
        target.m_hash = 1234;
        ASSERT_TRUE(readInto(target, out.bytes()));
        ASSERT_NE(nullptr, target.m_name);
        EXPECT_EQ(name, target.m_name);
        EXPECT_EQ(0u, target.m_hash) << "the old name's hash is dropped";
        if (name.empty())
        {
            // Both sides are plain pointers, so this compares addresses. The check of the name
            // above compares text, because one side is a std::string.
            EXPECT_EQ(getEmptyReflectedName(), target.m_name) << "the shared empty text: nothing allocated";
        }
        // Also runs for the empty name, so it has to cope with the shared text and still leave a
        // null name.
        freeReflectedName(target);
        EXPECT_EQ(nullptr, target.m_name);
    }

    // An entry without a name writes as an empty one.
    PObjectHashEntry unnamed;
    RecordingStream out;
    ASSERT_TRUE(codec().write(&unnamed, m_type, out));
    EXPECT_EQ(storedName(0, ""), out.bytes());
}

TEST_F(PReflectedTypesTest, ShortAndCorruptInputFailsAndKeepsTheEntry)
{
    const std::vector<char> cases[] = {
        {1, 0, 0},                       // fewer than the 4 length bytes
        storedName(10, "abc"),           // the text ends early
        storedName(0xFFFFFFF0u, "abcd"), // a length no stream of this size holds
        storedName(600, std::string(599, 'x')),
    };
    for (const std::vector<char>& bytes : cases)
    {
        // The entry is new for each case, so a value changed by one case cannot hide behind
        // another.
        PObjectHashEntry entry;
        entry.m_name = "kept";
        entry.m_hash = 7;
        EXPECT_FALSE(readInto(entry, bytes)) << bytes.size();
        EXPECT_STREQ("kept", entry.m_name);
        EXPECT_EQ(7u, entry.m_hash);
    }
}

TEST_F(PReflectedTypesTest, CopyMovesTheNameInPiecesAndCountsTheBytes)
{
    const std::string name(600, 'c');
    std::vector<char> bytes = storedName(600, name);
    bytes.push_back('!'); // what follows the value stays unread
    PMemoryStream in(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    RecordingStream out;
    uint32_t count = 0;
    ASSERT_TRUE(codec().copy(out, in, m_type, count));
    EXPECT_EQ(604u, count);
    // The length goes out alone as 4 bytes, then 600 bytes of text as 256 + 256 + 88; the count of
    // 604 includes the length.
    EXPECT_EQ((std::vector<uint64_t>{4, 256, 256, 88}), out.m_writes);
    EXPECT_EQ(storedName(600, name), out.bytes());
    EXPECT_EQ(604u, in.tell());

    // A short read, a refused length and a refused piece all fail.
    std::vector<char> shortBytes = storedName(600, std::string(300, 'c'));
    // The second piece finds only 300 - 256 = 44 bytes, so the failure comes after one piece has
    // already been copied.
    PMemoryStream shortIn(shortBytes.data(), shortBytes.size(), false, PSTREAM_INPUT);
    RecordingStream sink;
    EXPECT_FALSE(codec().copy(sink, shortIn, m_type, count));
    // A limit of 2 refuses the 4 length bytes. A limit of 300 lets 4 + 256 = 260 bytes through and
    // refuses the second piece, which would reach 516.
    for (uint64_t limit : {uint64_t(2), uint64_t(300)})
    {
        PMemoryStream again(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        RecordingStream refusing(limit);
        EXPECT_FALSE(codec().copy(refusing, again, m_type, count)) << limit;
    }

    // Names are only read, written and copied.
    PObjectHashEntry entry;
    const char* variable = nullptr;
    EXPECT_FALSE(codec().get(&variable, m_type, &entry));
    EXPECT_FALSE(codec().set(&variable, m_type, &entry));
}

} // namespace
