/*
 * Tests reserving, committing, decommitting, releasing and querying address ranges. A range goes
 * from reserved to committed and back page by page, while its release takes the whole reservation
 * at once, by its base and with size 0. The tests follow these steps through region queries, which
 * report a run of pages in one state together with the reservation it belongs to. Each test
 * releases what it reserved, and the bad-request test also checks that refused calls leave an
 * existing reservation as it was.
 */
#include "platform/win32/plVirtualMemory.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace Platform;

namespace
{
constexpr size_t s_page = 4096;
constexpr size_t s_granule = 65536;

char* at(void* base, size_t offset) { return static_cast<char*>(base) + offset; }

// Queries one address and compares the whole answer. The ASSERT leaves only this helper when the
// query fails, so the calling test goes on.
void expectRegion(const void* address, const void* base, size_t size, plRegionState state, const void* allocationBase)
{
    plRegionInfo info{};
    ASSERT_TRUE(plVirtualQuery(address, &info));
    EXPECT_EQ(info.baseAddress, base);
    EXPECT_EQ(info.regionSize, size);
    EXPECT_EQ(info.state, state);
    EXPECT_EQ(info.allocationBase, allocationBase);
}
} // namespace

TEST(plVirtualMemory, PageSizes)
{
    EXPECT_EQ(plGetPageSize(), s_page);
    EXPECT_EQ(plGetAllocationGranularity(), s_granule);
}

TEST(plVirtualMemory, ReservationsAreAlignedToTheGranularity)
{
    // Odd sizes several times over: the trim must always leave 64 KiB bases.
    void* blocks[8];
    for (size_t i = 0; i < 8; ++i)
    {
        // The sizes run 1, 4, 7 and so on up to 22 pages, and the blocks stay reserved together
        // until the loop below. Bases are multiples of 64 KiB, but region sizes are rounded only
        // to pages: the first block reports 4096 bytes, not 65536.
        blocks[i] = plVirtualAlloc(nullptr, s_page * (1 + 3 * i), plMemReserve, plPageReadWrite);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % s_granule, 0u);
        expectRegion(blocks[i], blocks[i], s_page * (1 + 3 * i), plRegionState::Reserved, blocks[i]);
    }
    for (void* block : blocks)
        EXPECT_TRUE(plVirtualFree(block, 0, plMemRelease));
}

TEST(plVirtualMemory, CommitDecommitAndQueryRoundTrip)
{
    const size_t size = 16 * s_page;
    void* base = plVirtualAlloc(nullptr, size, plMemReserve, plPageReadWrite);
    ASSERT_NE(base, nullptr);

    // Commit pages 4..7 from an address inside page 4: the page is rounded down.
    void* committed = plVirtualAlloc(at(base, 4 * s_page + 100), 4 * s_page - 100, plMemCommit, plPageReadWrite);
    // The request starts at byte 16484 and is 16284 bytes long, so it ends at 32768, exactly where
    // page 8 begins. Rounding the start down therefore commits four pages and no fifth.
    ASSERT_EQ(committed, at(base, 4 * s_page));
    std::memset(committed, 0x5A, 4 * s_page);

    expectRegion(base, base, 4 * s_page, plRegionState::Reserved, base);
    // A query reports from the page holding the address, not from the start of the run: asked
    // inside page 5, it leaves out page 4 and counts pages 5 to 7.
    expectRegion(at(base, 5 * s_page + 1), at(base, 5 * s_page), 3 * s_page, plRegionState::Committed, base);
    expectRegion(at(base, 8 * s_page), at(base, 8 * s_page), 8 * s_page, plRegionState::Reserved, base);

    // Decommit the middle two: they come back zero-filled.
    EXPECT_TRUE(plVirtualFree(at(base, 5 * s_page), 2 * s_page, plMemDecommit));
    expectRegion(at(base, 4 * s_page), at(base, 4 * s_page), s_page, plRegionState::Committed, base);
    expectRegion(at(base, 5 * s_page), at(base, 5 * s_page), 2 * s_page, plRegionState::Reserved, base);
    ASSERT_NE(plVirtualAlloc(at(base, 5 * s_page), 2 * s_page, plMemCommit, plPageReadWrite), nullptr);
    EXPECT_EQ(at(base, 5 * s_page)[0], 0);
    // The last byte before the decommitted pages keeps its fill, so the decommit did not reach
    // into its neighbour.
    EXPECT_EQ(at(base, 4 * s_page)[s_page - 1], 0x5A);

    // Size 0 at the base decommits everything.
    EXPECT_TRUE(plVirtualFree(base, 0, plMemDecommit));
    expectRegion(base, base, size, plRegionState::Reserved, base);

    EXPECT_TRUE(plVirtualFree(base, 0, plMemRelease));
    plRegionInfo info{};
    ASSERT_TRUE(plVirtualQuery(base, &info));
    // After the release the address may be free or already belong to another mapping, so the test
    // only requires that the old reservation is gone.
    EXPECT_NE(info.allocationBase, base);
}

TEST(plVirtualMemory, ReserveAndCommitAtOnceGivesUsableMemory)
{
    const size_t size = 3 * s_granule + 5;
    char* memory = static_cast<char*>(plVirtualAlloc(nullptr, size, plMemReserve | plMemCommit, plPageReadWrite));
    ASSERT_NE(memory, nullptr);
    memory[0] = 1;
    memory[size - 1] = 2;
    // The 196613 bytes asked for round up to 49 pages, 200704 bytes. The write to the last byte
    // above therefore lands in the extra page.
    expectRegion(memory, memory, 3 * s_granule + s_page, plRegionState::Committed, memory);
    // Commit alone without an address reserves as well.
    void* other = plVirtualAlloc(nullptr, s_page, plMemCommit, plPageReadWrite);
    ASSERT_NE(other, nullptr);
    static_cast<char*>(other)[0] = 3;
    EXPECT_TRUE(plVirtualFree(other, 0, plMemRelease));
    EXPECT_TRUE(plVirtualFree(memory, 0, plMemRelease));
}

TEST(plVirtualMemory, ARangeTakenAgainAfterItsReleaseReadsZero)
{
    // Released read-write ranges may be handed out again without going back
    // to the system; what their last owner wrote must not show through. The
    // written pages form runs of one, two and several pages, with untouched
    // pages between them and at both ends.
    const size_t size = 40 * s_page;
    // Each pair is a first page and a page count. The last run covers pages 22 to 37, which leaves
    // 38 and 39 untouched at the end.
    const size_t written[][2] = {{1, 1}, {3, 2}, {8, 5}, {20, 1}, {22, 16}};
    // The first round may get fresh memory; the later ones can be given the range just released,
    // and there the zero check matters.
    for (int round = 0; round < 3; ++round)
    {
        char* memory = static_cast<char*>(plVirtualAlloc(nullptr, size, plMemReserve | plMemCommit, plPageReadWrite));
        ASSERT_NE(memory, nullptr);
        // Only the first and last byte of each 64 are read. That is enough because the fill below
        // covers whole pages, so a page left uncleared would show at its first step.
        for (size_t offset = 0; offset < size; offset += 64)
            ASSERT_EQ(memory[offset] | memory[offset + 63], 0) << "round " << round << ", offset " << offset;
        for (const auto& run : written)
            std::memset(memory + run[0] * s_page, 0x6B, run[1] * s_page);
        expectRegion(memory, memory, size, plRegionState::Committed, memory);
        EXPECT_TRUE(plVirtualFree(memory, 0, plMemRelease));
    }
}

TEST(plVirtualMemory, ReserveAtAGivenAddress)
{
    // Find a free granule by reserving and releasing it, then ask for it again
    // with an address inside it: the base is rounded down.
    void* probe = plVirtualAlloc(nullptr, 2 * s_granule, plMemReserve, plPageReadWrite);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(plVirtualFree(probe, 0, plMemRelease));
    void* placed = plVirtualAlloc(at(probe, 123), s_granule, plMemReserve, plPageReadWrite);
    // The 123 bytes past the granule's start are rounded away. This holds as long as nothing else
    // in the process maps the range between the release and this request.
    ASSERT_EQ(placed, probe);
    // A second reservation over it is refused.
    plSetLastError(0);
    // An occupied address gives null and an error; the reservation is not placed somewhere else
    // instead.
    EXPECT_EQ(plVirtualAlloc(probe, s_granule, plMemReserve, plPageReadWrite), nullptr);
    EXPECT_NE(plGetLastError(), 0u);
    EXPECT_TRUE(plVirtualFree(placed, 0, plMemRelease));
}

TEST(plVirtualMemory, BadRequestsFailWithAnError)
{
    void* base = plVirtualAlloc(nullptr, 4 * s_page, plMemReserve, plPageReadWrite);
    ASSERT_NE(base, nullptr);
    // A stack address, which belongs to no reservation made by plVirtualAlloc.
    int local = 0;
    struct Case
    {
        const char* what;
        bool ok;
    };
    // The calls run here, in row order, while the array is being initialized; the loop below only
    // reports them. They share one reservation of 4 pages, so an earlier row must not change it
    // for the later ones. "commit past end" asks for pages 1 to 4, one more than exist.
    const Case cases[] = {
        {"size 0", plVirtualAlloc(nullptr, 0, plMemReserve, plPageReadWrite) != nullptr},
        {"no type", plVirtualAlloc(nullptr, s_page, 0, plPageReadWrite) != nullptr},
        {"bad protection", plVirtualAlloc(nullptr, s_page, plMemReserve, 0x80) != nullptr},
        {"huge", plVirtualAlloc(nullptr, size_t(1) << 62, plMemReserve, plPageReadWrite) != nullptr},
        {"commit outside", plVirtualAlloc(&local, s_page, plMemCommit, plPageReadWrite) != nullptr},
        {"commit past end", plVirtualAlloc(at(base, s_page), 4 * s_page, plMemCommit, plPageReadWrite) != nullptr},
        {"release with size", plVirtualFree(base, s_page, plMemRelease)},
        {"release inside", plVirtualFree(at(base, s_page), 0, plMemRelease)},
        {"release foreign", plVirtualFree(&local, 0, plMemRelease)},
        {"release null", plVirtualFree(nullptr, 0, plMemRelease)},
        {"decommit past end", plVirtualFree(base, 5 * s_page, plMemDecommit)},
        {"bad free type", plVirtualFree(base, 0, 0x1234)},
        {"query null info", plVirtualQuery(base, nullptr)},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.ok) << c.what;
    }
    plSetLastError(0);
    EXPECT_EQ(plVirtualAlloc(nullptr, size_t(1) << 62, plMemReserve, plPageReadWrite), nullptr);
    // A size that cannot be satisfied gives ENOMEM, while a malformed request such as a release
    // with a size gives EINVAL. The error is cleared before each call so that an old one cannot
    // pass for it.
    EXPECT_EQ(plGetLastError(), uint32_t(ENOMEM));
    plSetLastError(0);
    EXPECT_FALSE(plVirtualFree(base, s_page, plMemRelease));
    EXPECT_EQ(plGetLastError(), uint32_t(EINVAL));
    // The reservation survived every refused call.
    expectRegion(base, base, 4 * s_page, plRegionState::Reserved, base);
    EXPECT_TRUE(plVirtualFree(base, 0, plMemRelease));
}

TEST(plVirtualMemory, QueryOutsideOurReservationsUsesTheMemoryMap)
{
    int onStack = 0;
    plRegionInfo info{};
    ASSERT_TRUE(plVirtualQuery(&onStack, &info));
    EXPECT_EQ(info.state, plRegionState::Committed);
    EXPECT_NE(info.allocationBase, nullptr);
    // The stack was not reserved through plVirtualAlloc, so its exact base is unknown here; it can
    // only be required to lie at or below the variable.
    EXPECT_LE(reinterpret_cast<uintptr_t>(info.allocationBase), reinterpret_cast<uintptr_t>(&onStack));

    // A released reservation leaves a free run behind.
    void* base = plVirtualAlloc(nullptr, s_granule, plMemReserve, plPageReadWrite);
    ASSERT_TRUE(plVirtualFree(base, 0, plMemRelease));
    ASSERT_TRUE(plVirtualQuery(base, &info));
    // Another mapping may have taken the range since its release, so the free-run checks apply
    // only if it is still free.
    if (info.state == plRegionState::Free)
    {
        EXPECT_EQ(info.allocationBase, nullptr);
        EXPECT_GE(info.regionSize, s_page);
    }
}

TEST(plVirtualMemory, SurveyCountsFreeRuns)
{
    plAddressSpaceSurvey survey{};
    ASSERT_TRUE(plSurveyAddressSpace(s_granule, &survey));
    // Expects one gap larger than 1 GiB, which a 64-bit address space leaves room for.
    EXPECT_GT(survey.biggestFreeRun, uint64_t(1) << 30);
    EXPECT_GE(survey.runsAtLeast, 1u);
    // The total includes the biggest run, so it can equal it but not be less.
    EXPECT_GE(survey.totalFree, survey.biggestFreeRun);

    // Everything is at least one byte; nothing is at least the whole space.
    plAddressSpaceSurvey all{};
    ASSERT_TRUE(plSurveyAddressSpace(1, &all));
    // The argument splits the free runs into those at least that long and those shorter; with 1
    // byte, none can be shorter.
    EXPECT_EQ(all.runsSmaller, 0u);
    plAddressSpaceSurvey none{};
    ASSERT_TRUE(plSurveyAddressSpace(uint64_t(1) << 50, &none));
    EXPECT_EQ(none.runsAtLeast, 0u);
    // With a threshold of 2^50 bytes the free runs move to the other counter, so it must no longer
    // be zero.
    EXPECT_GT(none.runsSmaller, 0u);
    EXPECT_FALSE(plSurveyAddressSpace(1, nullptr));
}
