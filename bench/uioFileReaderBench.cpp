// Whole-entry loads out of a 64 MiB pack of gzip entries: through the file
// layer (a uioFileReader on a uioFileSystem served by a running "HDD"
// priority driver, then getGzipSize and inflateBuffer) against plain pread
// and zlib inflate of the same entries. The pack is made once in /tmp and
// sits in the page cache for both, so the figures compare the file layer's
// overhead, not the disk.
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "scenegraph/os/PSSGOS.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Counted in compressed bytes. pack() appends whole entries until the running offset reaches this
// value, so the file ends at it or up to one entry past it.
constexpr uint64_t c_packSize = uint64_t(64) << 20;
constexpr size_t c_entryInput = 512 * 1024; // uncompressed bytes per entry
const char* const c_folder = "/tmp/uioFileReaderBench";
const char* const c_packName = "entries.pack";

// Place of one gzip member in the pack. offset and size count compressed bytes and go straight to
// the read calls. inflatedSize serves only the raw benchmark, as its output limit; the file-layer
// benchmarks ask getGzipSize instead.
struct Entry
{
    uint64_t offset;
    uint64_t size;
    uint64_t inflatedSize;
};

// In-memory index of the pack file. The two maxima let a benchmark allocate its buffers once,
// before the timed loop, and reuse them for each entry.
struct Pack
{
    std::vector<Entry> entries;
    uint64_t inflatedTotal = 0;
    uint64_t largestEntry = 0;
    uint64_t largestInflated = 0;
};

// Text-like data of moderate redundancy (about 2:1 under deflate), from a
// private generator so that no C-runtime state is touched.
void fillEntry(std::vector<uint8_t>& data, uint64_t& state)
{
    static const char* const words[] = {"texture ", "mesh ",  "node ",   "joint ",  "anim ",   "shader ",
                                        "light ",   "level ", "stream ", "sector ", "object ", "link "};
    data.clear();
    while (data.size() < c_entryInput)
    {
        // One step of a linear congruential generator; the unsigned product wraps modulo 2^64 by
        // definition. The state is the caller's, so the next entry continues the sequence instead
        // of repeating this one.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top 31 bits, because the low bits of a generator modulo a power of two repeat
        // after short periods.
        const uint32_t r = uint32_t(state >> 33);
        // About one draw in four adds six noise bytes, the rest add a word. The shifts move by
        // four bits, so neighbouring bytes share a nibble: r = 0x12345674 gives 74, 67, 56, 45,
        // 34, 23.
        if ((r & 3) == 0)
        {
            for (int i = 0; i < 6; ++i)
                data.push_back(uint8_t(r >> (i * 4)));
        }
        else
        {
            // The modulus has to match the length of the words table, or the index could run past
            // its end.
            const char* word = words[r % 12];
            data.insert(data.end(), word, word + std::char_traits<char>::length(word));
        }
    }
    // The last append can overshoot the target, so the tail is cut off and each entry inflates to
    // exactly 512 KiB.
    data.resize(c_entryInput);
}

std::vector<uint8_t> gzip(const std::vector<uint8_t>& data)
{
    z_stream stream{};
    // Window bits 31 is 15 + 16: the largest window, with 16 asking zlib for a gzip header and
    // trailer in place of its own.
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the stream's settings, so it comes after deflateInit2. With that
    // much room a single deflate call with Z_FINISH can complete the member.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())) + 32);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is the real compressed length and has to be read before deflateEnd releases the
    // stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The pack is written on the first call and the same object is returned afterwards. The benchmarks
// call this ahead of their loops, which keeps the writing out of the timings.
const Pack& pack()
{
    static Pack s_pack = []
    {
        Pack made;
        ::mkdir(c_folder, 0755);
        const std::string path = std::string(c_folder) + "/" + c_packName;
        // Mode "wb" replaces a file left by an earlier run, so the contents match the index built
        // alongside.
        FILE* out = std::fopen(path.c_str(), "wb");
        std::vector<uint8_t> data;
        uint64_t state = 0x5EED;
        uint64_t offset = 0;
        while (offset < c_packSize)
        {
            fillEntry(data, state);
            const std::vector<uint8_t> image = gzip(data);
            std::fwrite(image.data(), 1, image.size(), out);
            // Uses the offset before it advances, so entries lie back to back. If the first image
            // takes 260,000 bytes, entry 0 is {0, 260000, 524288} and entry 1 starts at 260000.
            made.entries.push_back(Entry{offset, image.size(), data.size()});
            made.inflatedTotal += data.size();
            made.largestEntry = std::max<uint64_t>(made.largestEntry, image.size());
            made.largestInflated = std::max<uint64_t>(made.largestInflated, data.size());
            offset += image.size();
        }
        std::fclose(out);
        return made;
    }();
    return s_pack;
}

// The byte rate is in compressed pack bytes, not inflated ones, and uses the same formula for all
// three benchmarks so that their rates compare directly.
void setCounters(benchmark::State& state, const Pack& entries)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_packSize));
    state.counters["entries"] = double(entries.entries.size());
    state.counters["inflatedMiB"] = double(entries.inflatedTotal) / double(1 << 20);
}

void BM_uioFileReaderPack(benchmark::State& state)
{
    const Pack& entries = pack();
    uioPriorityMediaDriver* driver = new uioPriorityMediaDriver("HDD");
    driver->initialize();
    driver->startThread();
    const std::string root(c_folder);
    // Widening char by char is a correct UTF-16 conversion only because c_folder is plain ASCII.
    const std::u16string root16(root.begin(), root.end());
    uioFileSystem* fileSystem = new uioFileSystem(driver, root16.c_str());
    uioFile* file = nullptr;
    if (uioUtilityFileIO::openFile(nullptr, fileSystem, c_packName, UIO_OPEN_READ, 0, &file) != UIO_SUCCESS)
    {
        state.SkipWithError("the pack does not open");
        return;
    }
    uioFileReader* reader = fileSystem->createReader(file, UIO_PRIORITY_NORMAL, c_packName, c_folder, true);
    std::vector<uint8_t> compressed(entries.largestEntry);
    std::vector<uint8_t> inflated(entries.largestInflated);

    for (auto _ : state)
    {
        for (const Entry& entry : entries.entries)
        {
            reader->seekFromStart(entry.offset);
            const uint64_t got = reader->read(compressed.data(), entry.size);
            uint64_t size = 0;
            // The order of the tests matters: a short read is caught first, then getGzipSize fills
            // in size, bounded by the output buffer, and only then does inflateBuffer use it.
            if (got != entry.size || !uioFileReader::getGzipSize(compressed.data(), got, inflated.size(), &size) ||
                !uioFileReader::inflateBuffer(compressed.data(), got, inflated.data(), size))
            {
                state.SkipWithError("an entry did not load");
                break;
            }
            benchmark::DoNotOptimize(inflated.data());
        }
    }
    setCounters(state, entries);

    reader->close();
    delete reader;
    // The thread is asked to stop and waited for before the driver is shut down and deleted, since
    // it must not run on a freed object.
    driver->requestStop();
    driver->waitForThread();
    driver->shutdown();
    delete driver;
    delete fileSystem;
}

// The way the engine's loaders use the file layer: the next entry's read is
// queued on the driver before the current one is inflated.
void BM_uioAsyncReadAheadPack(benchmark::State& state)
{
    const Pack& entries = pack();
    uioPriorityMediaDriver* driver = new uioPriorityMediaDriver("HDD");
    driver->initialize();
    driver->startThread();
    const std::string root(c_folder);
    const std::u16string root16(root.begin(), root.end());
    uioFileSystem* fileSystem = new uioFileSystem(driver, root16.c_str());
    uioFile* file = nullptr;
    if (uioUtilityFileIO::openFile(nullptr, fileSystem, c_packName, UIO_OPEN_READ, 0, &file) != UIO_SUCCESS)
    {
        state.SkipWithError("the pack does not open");
        return;
    }
    // The buffers alternate by the low bit of the entry index. While entry 4 inflates from buffer
    // 0, the read of entry 5 fills buffer 1, so a queued read never writes into the data being
    // inflated.
    std::vector<uint8_t> compressed[2] = {std::vector<uint8_t>(entries.largestEntry),
                                          std::vector<uint8_t>(entries.largestEntry)};
    std::vector<uint8_t> inflated(entries.largestInflated);
    const size_t count = entries.entries.size();

    for (auto _ : state)
    {
        uioFileOperation* pending = uioUtilityFileIO::readFileAsync(nullptr, file, compressed[0].data(),
                                                                    entries.entries[0].size, entries.entries[0].offset);
        for (size_t i = 0; i < count; ++i)
        {
            while (!pending->isDone())
                PSSG::PSSGOS::sleep(0);
            // The byte count is taken before release gives up the operation. Clearing the pointer
            // then lets the code after the loop tell whether a read is still outstanding.
            const uint64_t got = pending->m_bytesRead;
            pending->release();
            pending = nullptr;
            if (i + 1 < count)
            {
                const Entry& next = entries.entries[i + 1];
                pending = uioUtilityFileIO::readFileAsync(nullptr, file, compressed[(i + 1) & 1].data(), next.size,
                                                          next.offset);
            }
            const uint8_t* current = compressed[i & 1].data();
            uint64_t size = 0;
            if (!uioFileReader::getGzipSize(current, got, inflated.size(), &size) ||
                !uioFileReader::inflateBuffer(current, got, inflated.data(), size))
            {
                state.SkipWithError("an entry did not load");
                break;
            }
            benchmark::DoNotOptimize(inflated.data());
        }
        // Not null only when the loop broke off with the next read already queued. That read still
        // targets one of the compressed buffers, so it is waited for before anything is reused or
        // freed.
        if (pending != nullptr)
        {
            pending->wait();
            pending->release();
        }
    }
    setCounters(state, entries);

    uioUtilityFileIO::closeFile(nullptr, file);
    driver->requestStop();
    driver->waitForThread();
    driver->shutdown();
    delete driver;
    delete fileSystem;
}

void BM_rawReadInflatePack(benchmark::State& state)
{
    const Pack& entries = pack();
    const std::string path = std::string(c_folder) + "/" + c_packName;
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<uint8_t> compressed(entries.largestEntry);
    std::vector<uint8_t> inflated(entries.largestInflated);

    for (auto _ : state)
    {
        for (const Entry& entry : entries.entries)
        {
            const ssize_t got = ::pread(fd, compressed.data(), entry.size, off_t(entry.offset));
            z_stream stream{};
            // 15 + 32 makes zlib detect a gzip or zlib header by itself, which accepts the gzip
            // members written by gzip().
            inflateInit2(&stream, 15 + 32);
            stream.next_in = compressed.data();
            stream.avail_in = uInt(got);
            stream.next_out = inflated.data();
            // The exact inflated size is enough for Z_FINISH to reach Z_STREAM_END, so a truncated
            // entry or a bad checksum shows up as another result.
            stream.avail_out = uInt(entry.inflatedSize);
            const int result = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            if (result != Z_STREAM_END)
            {
                state.SkipWithError("an entry did not inflate");
                break;
            }
            benchmark::DoNotOptimize(inflated.data());
        }
    }
    setCounters(state, entries);
    ::close(fd);
}
} // namespace

// Wall time is used because the file layer reads on the driver's thread, and that work would be
// missing from this thread's CPU time.
BENCHMARK(BM_rawReadInflatePack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uioFileReaderPack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uioAsyncReadAheadPack)->Unit(benchmark::kMillisecond)->UseRealTime();
