// The gzip streams: compressing into another stream, reading compressed
// streams through the "Inflate" filter of every read-mode open, damaged and
// truncated data, failing writes, and databases saved compressed and loaded
// back. Compressed data come from our own compressing stream (and from
// zlib's own calls where a form it cannot make is needed).
#include "scenegraph/io/PSSGGzipStream.h"

#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace PSSG;
using namespace LinkTest;

namespace
{
// ---- Streams of the tests -------------------------------------------------------------

// "gztest:": serves the files of s_files from memory.
std::map<std::string, std::string> s_files;

PStream* openTestFile(const char* fileName, const char* location, bool, int32_t direction, void*)
{
    const auto found = s_files.find(fileName);
    if (direction != PSTREAM_INPUT || found == s_files.end())
        return nullptr;
    void* bytes = PMalloc(found->second.size() + 1);
    std::memcpy(bytes, found->second.data(), found->second.size());
    return new PMemoryStream(fileName, location, bytes, found->second.size(), true, PSTREAM_INPUT);
}

// An output stream whose writes or close fail (a full disk), counting closes.
class FailingStream : public PStream
{
public:
    FailingStream(bool failWrites, bool failClose)
        : PStream("full.pgz", "gzfail:", PSTREAM_OUTPUT), m_failWrites(failWrites), m_failClose(failClose)
    {
    }
    uint64_t read(void*, uint64_t) override { return 0; }
    bool skip(uint64_t) override { return false; }
    bool write(const void*, uint64_t count) override
    {
        m_written += count;
        return !m_failWrites;
    }
    PResult peek(void*, uint64_t, uint64_t*) override { return PE_RESULT_INSUFFICIENT_DATA; }
    bool close() override
    {
        ++s_closes;
        return !m_failClose;
    }
    bool isOpen() override { return true; }
    uint64_t getSize() override { return 0; }
    uint64_t tell() override { return 0; }
    bool seek(int64_t, uint64_t*, int32_t) override { return false; }

    uint64_t m_written = 0;
    bool m_failWrites;
    bool m_failClose;
    static inline int32_t s_closes = 0;
    static inline bool s_nextFailsWrites = true;
};

// "gzfail:": every output stream fails (writes, or only the close).
PStream* openFailingFile(const char*, const char*, bool, int32_t direction, void*)
{
    if (direction != PSTREAM_OUTPUT)
        return nullptr;
    return new FailingStream(FailingStream::s_nextFailsWrites, true);
}

PResourceType s_testFiles("gztest:", &openTestFile, nullptr, nullptr);
PResourceType s_failingFiles("gzfail:", &openFailingFile, nullptr, nullptr);

// The gzip form of data, through PDeflateStream over a memory stream.
std::string compress(const std::string& data)
{
    auto* out = new PMemoryStream(0, PSTREAM_OUTPUT);
    PDeflateStream deflater(out);
    EXPECT_TRUE(deflater.isReady());
    EXPECT_TRUE(deflater.write(data.data(), data.size()));
    EXPECT_TRUE(deflater.close());
    return std::string(static_cast<const char*>(out->getBuffer()), static_cast<size_t>(out->getSize()));
}

// Everything a stream delivers, read in pieces of step bytes.
std::string readAll(PStream* stream, size_t step)
{
    std::string result;
    std::string piece(step, '\0');
    for (;;)
    {
        const uint64_t got = stream->read(piece.data(), step);
        result.append(piece.data(), static_cast<size_t>(got));
        if (got == 0)
            return result;
    }
}

// Data of some redundancy, from a private generator.
std::string sampleData(size_t size)
{
    std::string data;
    uint64_t state = 0x1234;
    while (data.size() < size)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t r = static_cast<uint32_t>(state >> 33);
        if ((r & 3) == 0)
            data.push_back(static_cast<char>(r >> 8));
        else
            data += (r & 4) != 0 ? "node " : "texture ";
    }
    data.resize(size);
    return data;
}

// Registers what the test suites need, and takes away only that.
class ListedTypes
{
public:
    void add(PResourceType& type)
    {
        if (type.findElementInList(PResourceType::getFirst()))
            return;
        type.registerType();
        m_added.push_back(&type);
    }
    void removeAll()
    {
        for (PResourceType* type : m_added)
            type->unregisterType();
        m_added.clear();
    }

private:
    std::vector<PResourceType*> m_added;
};

class PSSGGzipStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_files.clear();
        m_types.add(s_testFiles);
        m_types.add(PInflateStream::s_resourceType);
    }
    void TearDown() override { m_types.removeAll(); }

    static PStream* open(const char* name) { return PResourceType::openStream(name, "gztest:", true); }

    ListedTypes m_types;
};

// ---- Reading through the filter ---------------------------------------------------------

TEST_F(PSSGGzipStreamTest, ReadModeOpensUnwrapEveryGzipLayerAndNothingElse)
{
    const std::string content = sampleData(100000);
    std::string zlibForm(compressBound(content.size()), '\0');
    uLongf zlibSize = zlibForm.size();
    ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(zlibForm.data()), &zlibSize,
                              reinterpret_cast<const Bytef*>(content.data()), content.size(), 9));
    zlibForm.resize(zlibSize);

    s_files["plain"] = content;
    s_files["gzip"] = compress(content);
    s_files["nested"] = compress(compress(compress(content)));
    s_files["zlib"] = zlibForm;
    s_files["two"] = "ab";
    const struct
    {
        const char* name;
        std::string expected;
    } cases[] = {
        {"plain", content},
        {"gzip", content},
        {"nested", content},
        // A zlib stream has no gzip magic: it reads as it is stored.
        {"zlib", zlibForm},
        {"two", "ab"},
    };
    for (const auto& c : cases)
    {
        for (size_t step : {size_t(1), size_t(777), size_t(65536)})
        {
            PStream* stream = open(c.name);
            ASSERT_NE(nullptr, stream) << c.name;
            EXPECT_EQ(std::string(c.name), stream->getName());
            EXPECT_TRUE(stream->isOpen());
            EXPECT_EQ(c.expected, readAll(stream, step)) << c.name << " in steps of " << step;
            if (auto* inflater = dynamic_cast<PInflateStream*>(stream))
            {
                EXPECT_TRUE(inflater->isAtEnd());
                EXPECT_EQ(PE_RESULT_NO_ERROR, inflater->getIoError());
                EXPECT_TRUE(inflater->close());
            }
            delete stream;
        }
    }

    // Fewer than two bytes, or a gzip member of fewer than two plain bytes,
    // cannot pass the filter: the open fails.
    s_files["empty"] = "";
    s_files["one"] = "x";
    s_files["emptyMember"] = compress("");
    for (const char* name : {"empty", "one", "emptyMember"})
        EXPECT_EQ(nullptr, open(name)) << name;
    // Opening without the filters leaves a gzip file as it is.
    PStream* raw = PResourceType::openStream("gzip", "gztest:", false);
    ASSERT_NE(nullptr, raw);
    EXPECT_EQ(s_files["gzip"], readAll(raw, 4096));
    delete raw;
}

TEST_F(PSSGGzipStreamTest, DamagedOrTruncatedDataEndTheReadWithAnError)
{
    const std::string content = sampleData(200000);
    const std::string packed = compress(content);
    ASSERT_GT(packed.size(), 3 * size_t(PInflateStream::c_inputSize));

    std::string badChecksum = packed;
    badChecksum[badChecksum.size() - 6] ^= 0x55; // inside the CRC-32 of the trailer
    std::string badData = packed;
    badData[packed.size() / 2] ^= 0x55;
    badData[packed.size() / 2 + 1] ^= 0x3C;
    // Cut inside the third input block: the first two blocks' data come out.
    const std::string truncated = packed.substr(0, 2 * PInflateStream::c_inputSize + 100);
    std::string badHeader = packed;
    badHeader[2] = 0x07; // not deflate

    const struct
    {
        const char* name;
        const std::string& bytes;
        bool intactPrefix; // damaged data may decode to wrong bytes first
    } cases[] = {{"badChecksum", badChecksum, true},
                 {"badData", badData, false},
                 {"truncated", truncated, true},
                 // Fails at the filter's own peek: the open still succeeds,
                 // so that the reader reports the damage.
                 {"badHeader", badHeader, true}};
    for (const auto& c : cases)
    {
        s_files[c.name] = c.bytes;
        PStream* stream = open(c.name);
        ASSERT_NE(nullptr, stream) << c.name;
        auto* inflater = dynamic_cast<PInflateStream*>(stream);
        ASSERT_NE(nullptr, inflater) << c.name;
        const std::string got = readAll(stream, 4096);
        EXPECT_LT(got.size(), content.size()) << c.name;
        if (c.intactPrefix)
        {
            EXPECT_EQ(content.substr(0, got.size()), got) << c.name;
        }
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, inflater->getIoError()) << c.name;
        EXPECT_FALSE(inflater->isAtEnd()) << c.name;
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), c.name)) << PError::getLastError();
        delete stream;
    }
}

// ---- Writing ----------------------------------------------------------------------

TEST_F(PSSGGzipStreamTest, CompressedOutputIsGzipThatZlibReads)
{
    const std::string content = sampleData(300000);
    // Written in uneven pieces (buffered, passed whole and block-sized).
    auto* out = new PMemoryStream(0, PSTREAM_OUTPUT);
    auto* deflater = new PDeflateStream(out);
    EXPECT_TRUE(deflater->isOpen());
    size_t position = 0;
    for (size_t piece : {size_t(1), size_t(100), size_t(2047), size_t(2048), size_t(70000)})
    {
        ASSERT_TRUE(deflater->write(content.data() + position, piece));
        position += piece;
    }
    ASSERT_TRUE(deflater->write(content.data() + position, content.size() - position));
    ASSERT_TRUE(deflater->close());
    EXPECT_FALSE(deflater->isReady());
    EXPECT_TRUE(deflater->close()) << "a second close answers the first one's result";
    const std::string packed(static_cast<const char*>(out->getBuffer()), static_cast<size_t>(out->getSize()));
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ('\x1F', packed[0]);
    EXPECT_EQ('\x8B', packed[1]);

    // zlib's own gzip reader takes it whole, checksum and size included.
    z_stream zlib{};
    ASSERT_EQ(Z_OK, inflateInit2(&zlib, 15 + 16));
    std::string plain(content.size() + 1, '\0');
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zlib.avail_in = static_cast<uInt>(packed.size());
    zlib.next_out = reinterpret_cast<Bytef*>(plain.data());
    zlib.avail_out = static_cast<uInt>(plain.size());
    EXPECT_EQ(Z_STREAM_END, inflate(&zlib, Z_FINISH));
    plain.resize(zlib.total_out);
    inflateEnd(&zlib);
    EXPECT_EQ(content, plain);
    delete deflater; // closes and deletes the memory stream

    // Nothing written still makes a complete, empty member.
    const std::string empty = compress("");
    auto* in = new PMemoryStream("empty", "", const_cast<char*>(empty.data()), empty.size(), false, PSTREAM_INPUT);
    PInflateStream inflater(in);
    char byte = 0;
    EXPECT_EQ(0u, inflater.read(&byte, 1));
    EXPECT_TRUE(inflater.isAtEnd());
    EXPECT_EQ(PE_RESULT_NO_ERROR, inflater.getIoError());
}

TEST_F(PSSGGzipStreamTest, FailedWritesAndClosesAreReported)
{
    const std::string content = sampleData(50000);
    FailingStream::s_closes = 0;
    {
        // Writes refused underneath: the failure shows at the latest on close.
        auto* full = new FailingStream(true, false);
        PDeflateStream deflater(full);
        bool ok = deflater.write(content.data(), content.size());
        ok = deflater.close() && ok;
        EXPECT_FALSE(ok);
        EXPECT_GT(full->m_written, 0u);
    }
    EXPECT_EQ(1, FailingStream::s_closes) << "the destructor closes the wrapped stream";
    {
        // detach keeps the wrapped stream for its owner.
        FailingStream kept(false, false);
        auto* deflater = new PDeflateStream(&kept);
        EXPECT_TRUE(deflater->write(content.data(), 10));
        EXPECT_TRUE(deflater->close());
        deflater->detach();
        EXPECT_EQ(nullptr, deflater->getWrapped());
        delete deflater;
        EXPECT_EQ(1, FailingStream::s_closes);
        EXPECT_GT(kept.m_written, 18u);
    }

    // A wrapper destroyed without close gives its zlib state back (and
    // writes nothing more).
    const uint64_t before = PMemorySystem::s_get()->getAllocationCount();
    {
        auto* out = new FailingStream(false, false);
        PDeflateStream deflater(out);
        ASSERT_TRUE(deflater.isReady());
        EXPECT_TRUE(deflater.write(content.data(), content.size()));
        deflater.detach();
        delete out;
    }
    EXPECT_EQ(before, PMemorySystem::s_get()->getAllocationCount());
    {
        PInflateStream inflater(nullptr);
        EXPECT_FALSE(inflater.isOpen());
        char byte = 0;
        EXPECT_EQ(0u, inflater.read(&byte, 1));
    }
    EXPECT_EQ(before, PMemorySystem::s_get()->getAllocationCount());
}

// ---- Databases ---------------------------------------------------------------------

class PSSGGzipDatabaseTest : public LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
        m_types.add(PFileStream::s_resourceType);
        m_types.add(PInflateStream::s_resourceType);
        m_types.add(s_failingFiles);
        m_location = "file:" + m_folder.root();
    }
    void TearDown() override
    {
        m_types.removeAll();
        LinkFixture::TearDown();
    }

    ListedTypes m_types;
    Tarvel::uprTestFolder m_folder;
    std::string m_location;
};

TEST_F(PSSGGzipDatabaseTest, DatabasesSavedCompressedLoadBackThroughTheFilter)
{
    PDatabase* original = makeDatabase("scene.pgz");
    for (const char* name : {"alpha", "beta", "gamma"})
        make<Target>(original, name);
    make<FileHolder>(original, "holder")->m_target = nullptr;

    for (bool binary : {true, false})
    {
        const std::string fileName = binary ? "binary.pgz" : "text.pgz";
        ASSERT_EQ(PE_RESULT_NO_ERROR, original->saveCompressed(binary, fileName.c_str(), m_location.c_str()));
        std::ifstream file(m_folder.path(fileName), std::ios::binary);
        char magic[2] = {};
        file.read(magic, 2);
        EXPECT_EQ('\x1F', magic[0]);
        EXPECT_EQ('\x8B', magic[1]);

        uint32_t id = 0;
        const std::string path = m_location + "/" + fileName;
        ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(path.c_str(), &id, false, true)) << PError::getLastError();
        m_databases.push_back(id);
        PDatabaseReadLock lock(id, true);
        PDatabase* loaded = lock.getDatabase();
        ASSERT_NE(nullptr, loaded);
        EXPECT_STREQ(fileName.c_str(), loaded->getName());
        for (const char* name : {"alpha", "beta", "gamma", "holder"})
            EXPECT_NE(nullptr, loaded->link(name)) << name << (binary ? " binary" : " XML");
    }

    // By id, under the database's write lock.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabase::s_saveCompressed(original->getID(), true, "byId.pgz", m_location.c_str()));
    EXPECT_TRUE(std::filesystem::exists(m_folder.path("byId.pgz")));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, PDatabase::s_saveCompressed(0xFFFF, true, "x.pgz", m_location.c_str()));
}

TEST_F(PSSGGzipDatabaseTest, FailedCompressedSavesAreReportedAndDamagedFilesRefused)
{
    PDatabase* database = makeDatabase("kept.pgz");
    make<Target>(database, "object");

    // A database without a name opens nothing.
    PDatabase nameless(nullptr, nullptr);
    FailingStream::s_closes = 0;
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, nameless.saveCompressed(true, "x.pgz", "gzfail:"));
    EXPECT_EQ(0, FailingStream::s_closes);
    EXPECT_EQ(PE_RESULT_FILE_ACCESS_DENIED, database->saveCompressed(true, "x.pgz", "nomount:"));

    // Writes or the close failing underneath (a full disk): not saved.
    for (bool failWrites : {true, false})
    {
        FailingStream::s_nextFailsWrites = failWrites;
        FailingStream::s_closes = 0;
        EXPECT_NE(PE_RESULT_NO_ERROR, database->saveCompressed(true, "full.pgz", "gzfail:")) << failWrites;
        EXPECT_EQ(1, FailingStream::s_closes);
    }

    // A compressed file whose checksum is wrong: the load reports it damaged.
    ASSERT_EQ(PE_RESULT_NO_ERROR, database->saveCompressed(true, "damaged.pgz", m_location.c_str()));
    std::string bytes;
    {
        std::ifstream in(m_folder.path("damaged.pgz"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 8u);
    bytes[bytes.size() - 8] ^= 0x01;
    m_folder.write("damaged.pgz", bytes);
    uint32_t id = 7;
    const std::string path = m_location + "/damaged.pgz";
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, Extra::loadDatabase(path.c_str(), &id, false, false));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("damaged.pgz")) << "the damaged database is unloaded";
}
} // namespace
