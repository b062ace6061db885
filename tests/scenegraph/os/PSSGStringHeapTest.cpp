/*
 * Checks the string heap from outside and from its raw memory. Pages are 64 KB and aligned to
 * their size: a 32-byte page header is followed by blocks, each with a 4-byte header of payload
 * size and link to the next free block. The helpers find a string's page and decode its free list,
 * and the tests compare that picture, the returned addresses and the page count after allocations
 * and frees. A page goes as soon as its last string is freed, so most tests end by expecting zero
 * pages.
 */
#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using PSSG::PStringHeap2;

namespace
{
// Payload of the single free block in an empty page: 65536 - 32 for the page header - 4 for the
// block's own header.
constexpr uint32_t kEmptyPayload = 65500;

// A free block as read from the page. The offset is that of its header, and the size counts the
// payload without the 4 header bytes.
struct Block
{
    uint32_t offset; // from the start of the block area
    uint32_t size;
};

// From the block header: a 0-byte string may point just past its page.
char* pageOf(const void* string)
{
    // Clearing the low 16 bits gives the 64 KB page start. A 0-byte string at page + 65536 steps
    // back to page + 65532 and so still finds its own page; without the step it would land on the
    // next one.
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(string) - 4) & ~uintptr_t{0xFFFF});
}

uint64_t pageFreeBytes(const char* page)
{
    // Copied with memcpy, which needs no alignment or matching type at the source.
    uint64_t value;
    std::memcpy(&value, page + 8, sizeof(value));
    return value;
}

uint64_t pageLargestFree(const char* page)
{
    uint64_t value;
    std::memcpy(&value, page + 16, sizeof(value));
    return value;
}

// Block headers and free blocks are marked as nobody's in the sanitizer
// build: read them byte by byte, as the heap does.
PSSG_HEAP_INTERNAL uint16_t read16(const char* at)
{
    // Low byte first: DC FF reads as 0xFFDC = 65500. Unsigned bytes are needed, as a signed 0xDC
    // would spread its sign bit over the high byte.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(at);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint16_t headerSize(const void* string) { return read16(static_cast<const char*>(string) - 4); }

// The page's free list, checked against the page header: address order,
// free bytes = sum of the payloads, largest = their maximum.
std::vector<Block> freeList(const char* page)
{
    std::vector<Block> blocks;
    uint32_t offset = 0;
    uint64_t sum = 0;
    uint64_t largest = 0;
    // The head block at offset 0 is read before any end check, because it stays in the list even
    // when its payload has shrunk to 0.
    for (;;)
    {
        const uint16_t size = read16(page + 32 + offset);
        const uint16_t link = read16(page + 32 + offset + 2);
        blocks.push_back({offset, size});
        sum += size;
        largest = size > largest ? size : largest;
        // 0xFFFF marks the end of the list; real offsets are multiples of 4, so none can equal it.
        if (link == 0xFFFF)
            break;
        EXPECT_GT(link, offset);
        // EXPECT_GT only records the failure, so the walk must stop here itself: a link backwards
        // could make it go round forever.
        if (link <= offset)
            break;
        offset = link;
    }
    EXPECT_EQ(pageFreeBytes(page), sum);
    EXPECT_EQ(pageLargestFree(page), largest);
    return blocks;
}

class StringHeapTest : public ::testing::Test
{
protected:
    PStringHeap2 m_heap;
};
} // namespace

TEST_F(StringHeapTest, ZeroBytesTakesOnlyAHeader)
{
    char* a = static_cast<char*>(m_heap.allocate(0));
    char* b = static_cast<char*>(m_heap.allocate(0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pageOf(a), pageOf(b));
    EXPECT_EQ(headerSize(a), 0);
    EXPECT_EQ(b + 4, a);             // carved from the end, one header apart
    EXPECT_EQ(a, pageOf(a) + 65536); // the first one ends the page
    // Two strings without payload still cost their headers: 65500 - 8 = 65492 bytes are left.
    EXPECT_EQ(freeList(pageOf(a)).front().size, kEmptyPayload - 8);
    m_heap.free(a);
    m_heap.free(b);
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}

TEST_F(StringHeapTest, BlocksAreCarvedFromThePageEndAndRoundedToFour)
{
    // 5 bytes round up to a payload of 8, and that rounded size is what the block header holds.
    char* first = static_cast<char*>(m_heap.allocate(5));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
    EXPECT_EQ(headerSize(first), 8);
    EXPECT_EQ(first + 8, pageOf(first) + 65536);
    std::memset(first, 'x', PSSG::PUsableBytes(first, 8)); // the sanitizer build marks bytes past the request
    // Memory used counts whole pages, not the bytes of the strings in them.
    EXPECT_EQ(m_heap.getMemoryUsed(), 65536u);
    EXPECT_TRUE(m_heap.ownsPage(pageOf(first)));
    EXPECT_FALSE(m_heap.ownsPage(pageOf(first) + 65536));
    m_heap.free(first);
}

TEST_F(StringHeapTest, LargestStringFillsAPageAndTheNextRequestOpensAnother)
{
    char* whole = static_cast<char*>(m_heap.allocate(PStringHeap2::kMaxPageString));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(PStringHeap2::kMaxPageString, 65496u);
    char* page = pageOf(whole);
    // 32 bytes of page header + 4 for the head block + 4 for the string's own header = 40.
    EXPECT_EQ(whole, page + 40); // behind the head block header and its own
    std::vector<Block> blocks = freeList(page);
    ASSERT_EQ(blocks.size(), 1u);
    // Taking 65496 bytes and a header uses up all 65500, but the head block remains as an entry
    // with no payload.
    EXPECT_EQ(blocks[0].size, 0u);
    EXPECT_EQ(m_heap.getPageCount(), 1u);

    // Even an empty string needs 4 bytes for its header, and the full page has none left, so a
    // second page opens.
    char* small = static_cast<char*>(m_heap.allocate(0));
    ASSERT_NE(small, nullptr);
    EXPECT_NE(pageOf(small), page);
    EXPECT_EQ(m_heap.getPageCount(), 2u);
    EXPECT_EQ(m_heap.getMemoryUsed(), 2u * 65536u);

    m_heap.free(whole);
    EXPECT_EQ(m_heap.getMemoryUsed(), 65536u);
    m_heap.free(small);
    EXPECT_EQ(m_heap.getMemoryUsed(), 0u);
}

TEST_F(StringHeapTest, FreedHoleIsReusedOnceTheHeadIsTooSmall)
{
    // Takes 104 bytes with its header from the end of the page.
    char* hole = static_cast<char*>(m_heap.allocate(100));
    // Takes everything the head has left: 65500 - 104 - 4.
    char* rest = static_cast<char*>(m_heap.allocate(kEmptyPayload - 104 - 4));
    ASSERT_NE(hole, nullptr);
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(pageOf(hole), pageOf(rest));
    m_heap.free(hole);
    // The used-up head block and the hole. The string between them keeps the two from merging.
    EXPECT_EQ(freeList(pageOf(rest)).size(), 2u);
    // The hole keeps its own header as a free block of payload 0, so a
    // 96-byte request (100 with its header) is the largest that fits in it.
    EXPECT_EQ(pageLargestFree(pageOf(rest)), 100u);
    char* reused = static_cast<char*>(m_heap.allocate(96));
    // The hole's header stays where it was, so the new header takes the first 4 bytes of the old
    // payload and the string starts 4 bytes later.
    EXPECT_EQ(reused, hole + 4);
    EXPECT_EQ(m_heap.getPageCount(), 1u);
    std::vector<Block> blocks = freeList(pageOf(rest));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].size, 0u);
    const char* batch[] = {rest, reused};
    m_heap.freeMultiple(batch, 2);
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}

// Three adjacent strings between two that stay (so that the merges happen
// away from the head block), freed in every order: the result is always one
// free block, then the page goes once the two others are freed.
TEST_F(StringHeapTest, AdjacentFreesMergeInAnyOrder)
{
    // All six orders of three frees, so that a block meets a free neighbour above it, below it, on
    // both sides or on neither.
    const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& order : orders)
    {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        // Blocks are carved downwards, so this one ends the page, the three strings lie below it
        // in falling order, and keepLow separates them from the head block.
        char* keepHigh = static_cast<char*>(m_heap.allocate(16));
        char* strings[3];
        for (char*& s : strings)
            s = static_cast<char*>(m_heap.allocate(20));
        char* keepLow = static_cast<char*>(m_heap.allocate(16));
        char* page = pageOf(keepHigh);

        for (int index : order)
            m_heap.free(strings[index]);
        std::vector<Block> blocks = freeList(page);
        ASSERT_EQ(blocks.size(), 2u);
        // Each string takes 24 bytes with its header. Merging turns two of the three headers into
        // payload: 3 x 24 - 4 = 68.
        EXPECT_EQ(blocks[1].size, 3u * 24u - 4u);
        // The last string allocated has the lowest address, so the merged block begins at its
        // header.
        EXPECT_EQ(page + 32 + blocks[1].offset + 4, strings[2]);

        // This was the only block between the head and the merged one, so all three join into a
        // single free block.
        m_heap.free(keepLow);
        EXPECT_EQ(freeList(page).size(), 1u);
        m_heap.free(keepHigh);
        EXPECT_EQ(m_heap.getPageCount(), 0u);
    }
}

TEST_F(StringHeapTest, FirstThirdSecondMergeBackAndReleaseThePage)
{
    char* strings[3];
    for (char*& s : strings)
        s = static_cast<char*>(m_heap.allocate(10));
    m_heap.free(strings[0]);
    // This one borders on the head block and joins it, while the first lies alone at the page end.
    // Freeing the second closes the gap, and one free block then covers the page.
    m_heap.free(strings[2]);
    EXPECT_EQ(m_heap.getPageCount(), 1u);
    m_heap.free(strings[1]);
    EXPECT_EQ(m_heap.getPageCount(), 0u);
    EXPECT_EQ(m_heap.getMemoryUsed(), 0u);
}

TEST_F(StringHeapTest, NullIsIgnored)
{
    m_heap.free(nullptr);
    const char* strings[] = {nullptr, nullptr};
    m_heap.freeMultiple(strings, 2);
    // A null array is ignored whatever count comes with it.
    m_heap.freeMultiple(nullptr, 5);
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}

TEST_F(StringHeapTest, OversizeRequestsComeFromTheEngineHeap)
{
    // 65497 is one byte more than a page can hold, so it is the smallest size that bypasses the
    // pages.
    for (size_t size : {size_t{65497}, size_t{65536}, size_t{300000}})
    {
        char* big = static_cast<char*>(m_heap.allocate(size));
        ASSERT_NE(big, nullptr);
        std::memset(big, 'b', size);
        EXPECT_EQ(m_heap.getPageCount(), 0u);
        // The same free serves both kinds, so the heap has to tell from the pointer alone that
        // this is not a page string.
        m_heap.free(big);
    }
    // Adding a header or rounding up would wrap the first two sizes round to a small number. The
    // last one does not wrap, but is too large to be served.
    EXPECT_EQ(m_heap.allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(m_heap.allocate(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(m_heap.allocate(size_t{1} << 40), nullptr);

    // Mixed in a batch with page strings and nulls.
    const char* batch[] = {static_cast<char*>(m_heap.allocate(70000)), nullptr, static_cast<char*>(m_heap.allocate(12)),
                           static_cast<char*>(m_heap.allocate(80000))};
    // Only the 12-byte string lies in a page; the two large ones do not count.
    EXPECT_EQ(m_heap.getPageCount(), 1u);
    m_heap.freeMultiple(batch, 4);
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}

TEST_F(StringHeapTest, BatchFreeSpansPages)
{
    std::vector<const char*> strings;
    // Payloads round to 40 or 44, so a block takes 44 or 48 bytes, 47.2 on average. That makes
    // 141600 bytes, more than two pages of 65504 and less than three.
    for (int i = 0; i < 3000; ++i) // about 3000 * 48 bytes: three pages
        strings.push_back(static_cast<char*>(m_heap.allocate(40 + i % 5)));
    // A null inside the batch must be skipped without ending it.
    strings.insert(strings.begin() + 100, nullptr);
    EXPECT_EQ(m_heap.getPageCount(), 3u);
    m_heap.freeMultiple(strings.data(), static_cast<uint32_t>(strings.size()));
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}

TEST_F(StringHeapTest, NoOpServices)
{
    PSSG::PStringHeapStatistics statistics;
    // The pattern makes sure that the zeros checked below were written by getStatistics.
    std::memset(&statistics, 0xAB, sizeof(statistics));
    m_heap.getStatistics(statistics);
    EXPECT_EQ(statistics.m_allocationCount, 0u);
    EXPECT_EQ(statistics.m_bytesAllocated, 0u);
    EXPECT_EQ(statistics.m_peakBytesAllocated, 0u);
    EXPECT_EQ(statistics.m_wastedBytes, 0u);
    // Keeps one page in use, so the calls below would be caught if they released it.
    void* kept = m_heap.allocate(8);
    m_heap.compact();
    m_heap.releaseUnusedMemory();
    m_heap.synchronize();
    EXPECT_EQ(m_heap.getPageCount(), 1u);
    m_heap.free(kept);
}

TEST_F(StringHeapTest, ConcurrentThreadsKeepTheirContents)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    // One counter per thread, so they need no lock; they are read only after the threads have been
    // joined.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [this, t, &failures]
            {
                // A fixed seed per thread gives each its own repeatable sequence, though the
                // interleaving still varies.
                std::mt19937 random(static_cast<uint32_t>(t) + 1);
                struct Live
                {
                    char* text;
                    size_t size;
                    char fill;
                };
                std::vector<Live> live;
                for (int round = 0; round < kRounds; ++round)
                {
                    // Allocates in about two of three rounds until 64 strings are live; an empty
                    // list always allocates, so the modulo in the other branch cannot be by zero.
                    if (live.size() < 64 && (live.empty() || random() % 3 != 0))
                    {
                        const size_t size = random() % 200;
                        // In the same round the six threads use different letters, so a block
                        // handed to two of them is likely to show as foreign text.
                        const char fill = static_cast<char>('A' + (round + t) % 26);
                        char* text = static_cast<char*>(m_heap.allocate(size));
                        if (!text)
                        {
                            ++failures[t];
                            continue;
                        }
                        std::memset(text, fill, size);
                        live.push_back({text, size, fill});
                    }
                    else
                    {
                        const size_t index = random() % live.size();
                        // Copied, because the slot is overwritten by the last entry below.
                        const Live entry = live[index];
                        // The whole string is checked before it is freed, and a damaged one counts
                        // as one failure.
                        for (size_t i = 0; i < entry.size; ++i)
                            if (entry.text[i] != entry.fill)
                            {
                                ++failures[t];
                                break;
                            }
                        m_heap.free(entry.text);
                        live[index] = live.back();
                        live.pop_back();
                    }
                }
                std::vector<const char*> rest;
                for (const Live& entry : live)
                    rest.push_back(entry.text);
                m_heap.freeMultiple(rest.data(), static_cast<uint32_t>(rest.size()));
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}

TEST(StringHeapGlobal, CreateIsIdempotentAndServesStaticAllocation)
{
    PStringHeap2::s_create();
    PStringHeap2* heap = PStringHeap2::s_get();
    ASSERT_NE(heap, nullptr);
    // A second create must keep the existing heap, since replacing it would leave strings handed
    // out earlier without their owner.
    PStringHeap2::s_create();
    EXPECT_EQ(PStringHeap2::s_get(), heap);

    void* text = PStringHeap2::s_allocate(24, __FILE__, __LINE__);
    ASSERT_NE(text, nullptr);
    // Shows that the static call served the string from the global heap, so that heap can take it
    // back.
    EXPECT_TRUE(heap->ownsPage(pageOf(text)));
    heap->free(text);
}

// Frees in random order fragment a page into many free blocks; the heap
// must still serve each request from the first free block in address order
// that fits, carving it from that block's end, exactly as a walk of the free
// list would, and keep the list merged and its figures right.
TEST_F(StringHeapTest, RandomChurnFollowsFirstFitOverTheFreeList)
{
    // The fixed seed repeats the same sequence, so the step number in a failure leads back to the
    // same state.
    std::mt19937 random(7);
    std::vector<char*> live;
    for (int step = 0; step < 20000; ++step)
    {
        // 55 of 100 steps allocate, so the number of live strings slowly grows while frees keep
        // tearing holes.
        if (live.empty() || random() % 100 < 55)
        {
            // About 3 in 100 strings are long, 200 to 2199 bytes; the rest are 0 to 69 bytes.
            const size_t size = random() % 100 < 3 ? 200 + random() % 2000 : random() % 70;
            // Rounded payload plus header: 5 bytes become 8 + 4 = 12.
            const uint32_t need = ((static_cast<uint32_t>(size) + 3) & ~3u) + 4;
            // Where a walk of the current page's list would carve the block.
            const char* page = live.empty() ? nullptr : pageOf(live.back());
            const char* expected = nullptr;
            if (page != nullptr && pageLargestFree(page) >= need)
            {
                for (const Block& block : freeList(page))
                {
                    // The free block keeps its own header, so its payload alone must hold the new
                    // header and string.
                    if (block.size >= need)
                    {
                        // The string sits behind its header in the last bytes of the block. For an
                        // empty page and a need of 12 that is 32 + 0 + 4 + 65500 - 12 + 4 = 65528,
                        // which is 8 bytes before the page end.
                        expected = page + 32 + block.offset + 4 + block.size - need + 4;
                        break;
                    }
                }
            }
            char* text = static_cast<char*>(m_heap.allocate(size));
            ASSERT_NE(text, nullptr);
            // The page of the last live string is only a guess at where the heap allocates, so a
            // string from another page is not compared.
            if (expected != nullptr && pageOf(text) == page)
            {
                ASSERT_EQ(text, expected) << "step " << step;
            }
            std::memset(text, 'a', size);
            live.push_back(text);
        }
        else
        {
            const size_t slot = random() % live.size();
            // Worked out before the free, because the string's header is no longer its own
            // afterwards.
            char* page = pageOf(live[slot]);
            m_heap.free(live[slot]);
            live[slot] = live.back();
            live.pop_back();
            // The free may have released the page, and its memory must not be read then.
            if (m_heap.ownsPage(page))
            {
                // Neighbouring free blocks never stay apart.
                const std::vector<Block> blocks = freeList(page);
                // Written as i + 1 < size, since size - 1 would wrap for an empty list. A block's
                // offset + 4 + size is the first byte behind it, so a free block at 100 with 20
                // bytes must not be followed by one at 124.
                for (size_t i = 0; i + 1 < blocks.size(); ++i)
                    ASSERT_NE(blocks[i].offset + 4 + blocks[i].size, blocks[i + 1].offset) << "step " << step;
            }
        }
    }
    for (char* text : live)
        m_heap.free(text);
    EXPECT_EQ(m_heap.getPageCount(), 0u);
}
