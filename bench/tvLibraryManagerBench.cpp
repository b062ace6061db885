// tvLibraryManagerBench.cpp
// Loading a data library from its binary image (validation, one copy, the
// relocation pass, the class identities and the check of every pointer
// field) against a plain memcpy of the same image. Three libraries: records
// linked by raw pointers that no field describes (the relocation alone),
// keyed records with texts and vectors of records built from XML by the
// manager's own build path (what the field check walks), and the image of
// the 20 MB data library that the XML benchmarks read.
#include "BenchDataLibrary.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibImage.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvLibraryManagerBase.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace CommonCore;

namespace
{
class BenchRecord
{
public:
    BenchRecord() = default;
    // Initialises no member, so constructing over bytes already in place sets the virtual table
    // pointer and is meant to leave the fields as they were. A default member initialiser would
    // overwrite them.
    explicit BenchRecord(tvKeepFieldsTag) {}
    virtual ~BenchRecord() = default;

    BenchRecord* m_next;
    BenchRecord* m_other;
    int32_t m_values[8];
};
// With 8-byte pointers: 8 for the virtual table pointer, 16 for the two links and 32 for the eight
// integers. makeImage relies on a record fitting its 64-byte stride.
static_assert(sizeof(BenchRecord) == 56);

tvTypeRegistry& benchRegistry()
{
    // Built on first use, so it exists before the file-level registrations below, which take its
    // address during static initialisation.
    static tvTypeRegistry s_registry;
    return s_registry;
}
// No field is registered for this type, so a load of these records has no pointer field to check.
// makeImage uses its hash for the root and for each instance.
tvTypeRegistrationOf<BenchRecord> s_recordType("BenchRecord", "record", nullptr, false, nullptr, nullptr, nullptr,
                                               &benchRegistry());

// The keyed library: a root with a keyed vector of polymorphic entries, each
// with a key, a title, four numbers and a vector of two points.
struct BenchPoint
{
    int32_t m_x;
    int32_t m_y;
};

class BenchEntry
{
public:
    BenchEntry() = default;
    // Serves the same purpose as the tagged constructor of BenchRecord, but the members here have
    // classes of their own, whose default constructors run.
    explicit BenchEntry(tvKeepFieldsTag) {}
    virtual ~BenchEntry() = default;

    tvLibTextKey m_name;
    tvLibString m_title;
    int32_t m_values[4];
    tvLibArrayValue m_points;
};

struct BenchLibrary
{
    tvLibKeyedArrayValue m_entries;
};

// The key accessor handed to s_entriesField. The untyped pointer has to be the address of a
// BenchEntry itself, since the cast checks nothing.
tvLibTextKey* entryName(void* entry) { return &static_cast<BenchEntry*>(entry)->m_name; }

// offsetof is not meant for polymorphic classes.
template <typename T, typename M>
uint32_t offsetOf(M T::*member)
{
    // A real object is needed to apply the member pointer, so T must be default constructible.
    // Only addresses are taken from it; no member value is read. For an array member the result is
    // the offset of its first element.
    T object;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(object.*member)) -
                                 reinterpret_cast<const char*>(&object));
}

tvTypeRegistrationOf<BenchPoint> s_pointType("BenchPoint", "point", nullptr, false, nullptr, nullptr, nullptr,
                                             &benchRegistry());
// BenchPoint has no virtual functions, so the standard offsetof serves here: 0 for x and 4 for y.
tvFieldRegistration s_xField("x", &s_pointType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                             offsetof(BenchPoint, m_x), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_yField("y", &s_pointType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                             offsetof(BenchPoint, m_y), true, nullptr, nullptr, nullptr, nullptr, 0);
tvTypeRegistrationOf<BenchEntry> s_entryType("BenchEntry", "entry", nullptr, false, nullptr, nullptr, nullptr,
                                             &benchRegistry());
tvFieldRegistration s_nameField("name", &s_entryType, &tvLibTextKeyType::s_instance, nullptr, nullptr,
                                offsetOf(&BenchEntry::m_name), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_titleField("title", &s_entryType, &tvLibStringType::s_instance, nullptr, nullptr,
                                 offsetOf(&BenchEntry::m_title), true, nullptr, nullptr, nullptr, nullptr, 0);
// Each array element is a field of its own, 4 bytes after the one before: "c" lies at the array's
// offset plus 8, which is m_values[2]. The names have to match the attributes that makeKeyedImage
// writes.
tvFieldRegistration s_valueFields[4] = {
    {"a", &s_entryType, &tvLibInt32Type::s_instance, nullptr, nullptr, offsetOf(&BenchEntry::m_values), true, nullptr,
     nullptr, nullptr, nullptr, 0},
    {"b", &s_entryType, &tvLibInt32Type::s_instance, nullptr, nullptr, offsetOf(&BenchEntry::m_values) + 4, true,
     nullptr, nullptr, nullptr, nullptr, 0},
    {"c", &s_entryType, &tvLibInt32Type::s_instance, nullptr, nullptr, offsetOf(&BenchEntry::m_values) + 8, true,
     nullptr, nullptr, nullptr, nullptr, 0},
    {"d", &s_entryType, &tvLibInt32Type::s_instance, nullptr, nullptr, offsetOf(&BenchEntry::m_values) + 12, true,
     nullptr, nullptr, nullptr, nullptr, 0},
};
// The element type goes in beside the array type, so the points can be built and walked. The flag
// after the offset is false here and for the entries, which the XML holds as child elements, and
// true for the fields it holds as attributes.
tvFieldRegistration s_pointsField("points", &s_entryType, &tvLibArrayType::s_instance, &s_pointType, nullptr,
                                  offsetOf(&BenchEntry::m_points), false, nullptr, nullptr, nullptr, nullptr, 0);
tvTypeRegistrationOf<BenchLibrary> s_benchLibraryType("BenchLibrary", "BenchLibrary", nullptr, false, nullptr, nullptr,
                                                      nullptr, &benchRegistry());
tvFieldRegistration s_entriesField("entries", &s_benchLibraryType, &tvLibKeyedPtrArrayType::s_instance, &s_entryType,
                                   nullptr, offsetOf(&BenchLibrary::m_entries), false, nullptr, entryName, nullptr,
                                   nullptr, 0);

// A manager that works without the disk: XML comes from m_xml, binary images are handed straight
// to instantiate, and the file operations are stubs that read, list and write nothing.
class BenchManager : public tvLibraryManagerBase
{
public:
    BenchManager() : tvLibraryManagerBase(&benchRegistry()) {}
    tvXmlDocument* readXml(const char* fileName) override
    {
        // The file name only labels the document; the text is parsed from memory, so m_xml has to
        // be filled before buildImage is called.
        return ctXmlParser::readDocumentFromMemory(nullptr, tvFileName(fileName), m_xml.data(),
                                                   static_cast<uint32_t>(m_xml.size()));
    }
    bool writeXml(const char*, const char*, tvXmlDocument*) override { return false; }
    void readFile(const char*, uint8_t*& data, uint32_t& size) override
    {
        data = nullptr;
        size = 0;
    }
    void writeFile(const char*, const uint8_t*, uint32_t) override {}
    bool isUpToDate(const char*, const char* const*, uint32_t, uint32_t, uint32_t&) override { return true; }
    bool isNewer(const char*, const char*, uint32_t) override { return true; }
    void listFiles(const char*, tvFileName*, uint32_t& count) override { count = 0; }
    bool binaryAllowed() override { return true; }
    bool writeBinary() override { return false; }
    // The same text as makeImage puts in its descriptor; keep the two in step.
    const char* versionText() override { return "bench"; }

    // The image that the XML path builds from m_xml; empty when it fails.
    std::vector<uint8_t> buildImage()
    {
        uint8_t* image = nullptr;
        uint32_t size = 0;
        if (!buildXmlImage("bench.kli", nullptr, image, size))
            return {};
        // The built image is a block of the library heap. Its bytes are copied into a vector so
        // that callers need not release it, and the block goes back through memoryFree.
        std::vector<uint8_t> bytes(image, image + size);
        memoryFree(image, __FILE__, __LINE__);
        return bytes;
    }

    std::string m_xml;
};

// A library of `count` records (64-byte stride), each polymorphic, linked
// through two pointers, one of them null every fourth record.
std::vector<uint8_t> makeImage(uint32_t count)
{
    const uint32_t stride = 64;
    uint8_t* arena = static_cast<uint8_t*>(memoryAlloc(uint64_t(count) * stride, __FILE__, __LINE__, "bench"));
    // A record fills 56 of its 64 bytes. Clearing the arena keeps leftover heap contents in the 8
    // spare bytes out of the image.
    std::memset(arena, 0, uint64_t(count) * stride);
    std::vector<void*> slots;
    std::vector<tvLibImageInstance> instances;
    for (uint32_t i = 0; i < count; ++i)
    {
        BenchRecord* record = new (arena + uint64_t(i) * stride) BenchRecord();
        // The links form a chain through the arena in order: with four records 0 leads to 1, 1 to
        // 2, 2 to 3, and 3 wraps to the root and is cut to null.
        record->m_next = reinterpret_cast<BenchRecord*>(arena + uint64_t((i + 1) % count) * stride);
        if (record->m_next == reinterpret_cast<BenchRecord*>(arena))
            record->m_next = nullptr; // the root cannot be pointed at
        // The factor 7 scatters the targets: record 1 points at 8, record 2 at 15. With 4096
        // records, record 585 gives 4096 % 4096 = 0, the root, and is set to null below, besides
        // every fourth record.
        record->m_other =
            (i % 4) ? reinterpret_cast<BenchRecord*>(arena + uint64_t((i * 7 + 1) % count) * stride) : nullptr;
        if (record->m_other == reinterpret_cast<BenchRecord*>(arena))
            record->m_other = nullptr;
        // The slots are the addresses of the pointer fields, not their targets. Null links are
        // listed too, so there are two slots per record.
        slots.push_back(&record->m_next);
        slots.push_back(&record->m_other);
        // Pairs each record with its type hash, which tells the image what class lies at that
        // address.
        instances.push_back({record, s_recordType.getHash()});
    }
    const char* names[] = {"bench.kli"};
    tvLibImageBuildDesc desc;
    desc.versionText = "bench";
    desc.rootHash = s_recordType.getHash();
    desc.sourceNames = names;
    desc.sourceCount = 1;
    desc.data = arena;
    // A 32-bit product: 65536 records give 4 MiB, while 1 << 26 records would wrap to zero.
    desc.dataSize = count * stride;
    // The descriptor borrows the vectors' storage, so both have to be complete before their
    // addresses are taken and stay alive until s_build returns.
    desc.slots = slots.data();
    desc.slotCount = static_cast<uint32_t>(slots.size());
    desc.instances = instances.data();
    desc.instanceCount = static_cast<uint32_t>(instances.size());
    uint8_t* image = nullptr;
    uint32_t size = 0;
    tvLibImage::s_build(desc, image, size);
    std::vector<uint8_t> bytes(image, image + size);
    memoryFree(image, __FILE__, __LINE__);
    // The records own nothing, so the arena is released as plain memory without running their
    // destructors.
    memoryFree(arena, __FILE__, __LINE__);
    return bytes;
}

// A keyed library of `count` entries, built from its XML (once per count:
// the XML path is slow next to what is measured).
const std::vector<uint8_t>& makeKeyedImage(uint32_t count)
{
    static std::map<uint32_t, std::vector<uint8_t>> s_images;
    // References to map elements survive later insertions, so the returned image stays valid when
    // other counts are added. A failed build is stored as an empty image and is not tried again.
    if (const auto found = s_images.find(count); found != s_images.end())
        return found->second;
    BenchManager manager;
    manager.m_xml = "<BenchLibrary><entries>";
    for (uint32_t i = 0; i < count; ++i)
    {
        // The index makes each key unique. Entry 5 is named "entry5", has a = 5 and holds the
        // points (5, 1) and (2, 5).
        const std::string n = std::to_string(i);
        manager.m_xml += "<entry name=\"entry" + n + "\" title=\"Entry number " + n + "\" a=\"" + n +
                         "\" b=\"1\" c=\"2\" d=\"3\"><points><point x=\"" + n + "\" y=\"1\"/><point x=\"2\" y=\"" + n +
                         "\"/></points></entry>";
    }
    manager.m_xml += "</entries></BenchLibrary>";
    return s_images[count] = manager.buildImage();
}

void loadImage(benchmark::State& state, const std::vector<uint8_t>& image)
{
    // An empty image is how buildImage reports failure, so the reason is given here rather than as
    // a failed load.
    if (image.empty())
    {
        state.SkipWithError("the image did not build");
        return;
    }
    BenchManager manager;
    for (auto _ : state)
    {
        const bool loaded = manager.instantiate("bench.kli", image.data(), static_cast<uint32_t>(image.size()));
        benchmark::DoNotOptimize(loaded);
        if (!loaded)
            state.SkipWithError("load failed");
    }
    // Loads and copies both count the image's size per iteration, so their throughputs can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// Copies the image into a fresh block each time, as the load allocates one,
// and takes it the way the load does: without the heap's fill pattern.
void copyImage(benchmark::State& state, const std::vector<uint8_t>& image)
{
    for (auto _ : state)
    {
        void* block = memoryRealloc(nullptr, image.size(), __FILE__, __LINE__, "bench");
        std::memcpy(block, image.data(), image.size());
        // Exposing the block and clobbering memory make the copied bytes count as used; otherwise
        // the compiler could drop the copy.
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        memoryFree(block, __FILE__, __LINE__);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// The image is an argument, built before the timed loop starts, and the temporary lives until
// loadImage returns.
void BM_KlbLoad(benchmark::State& state) { loadImage(state, makeImage(static_cast<uint32_t>(state.range(0)))); }
void BM_KlbMemcpy(benchmark::State& state) { copyImage(state, makeImage(static_cast<uint32_t>(state.range(0)))); }
void BM_KlbLoadKeyed(benchmark::State& state)
{
    loadImage(state, makeKeyedImage(static_cast<uint32_t>(state.range(0))));
}
void BM_KlbMemcpyKeyed(benchmark::State& state)
{
    copyImage(state, makeKeyedImage(static_cast<uint32_t>(state.range(0))));
}

void BM_KlbLoadDataLibrary(benchmark::State& state)
{
    const std::vector<uint8_t>& image = BenchData::libraryImage();
    if (image.empty())
    {
        state.SkipWithError("the data library did not build");
        return;
    }
    // The qualified name matters: this is the manager that belongs to the data library, not the
    // BenchManager of this file, which knows only the bench types. That is why loadImage is not
    // used here.
    BenchData::BenchManager manager;
    for (auto _ : state)
    {
        const bool loaded =
            manager.instantiate(BenchData::fileName(), image.data(), static_cast<uint32_t>(image.size()));
        benchmark::DoNotOptimize(loaded);
        if (!loaded)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void BM_KlbMemcpyDataLibrary(benchmark::State& state) { copyImage(state, BenchData::libraryImage()); }
} // namespace

BENCHMARK(BM_KlbLoadDataLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlbMemcpyDataLibrary)->Unit(benchmark::kMillisecond);
// 4096 and 65536 records make 256 KiB and 4 MiB of record data. Load and copy take the same counts
// so that each pair handles equal images.
BENCHMARK(BM_KlbLoad)->Arg(1 << 12)->Arg(1 << 16);
BENCHMARK(BM_KlbMemcpy)->Arg(1 << 12)->Arg(1 << 16);
BENCHMARK(BM_KlbLoadKeyed)->Arg(1 << 12)->Arg(1 << 16);
BENCHMARK(BM_KlbMemcpyKeyed)->Arg(1 << 12)->Arg(1 << 16);
