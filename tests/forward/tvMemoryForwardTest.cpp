// The forwarding hooks find the engine's interface on their own (through the
// process's loaded symbols) and pass every call and argument through.
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Counts the calls and serves them from the C heap. A block from alloc or stringAlloc therefore
// has to come back through this interface or go to std::free, not to another allocator.
struct FakeEngineMemory final : CommonCore::tvMemoryInterface
{
    int allocs = 0, frees = 0, stringAllocs = 0, stringFrees = 0;
    std::string lastTag;
    uint32_t lastLine = 0;

    void* alloc(uint64_t size, const char*, uint32_t line, const char* tag) override
    {
        ++allocs;
        lastLine = line;
        // A null tag is recorded as an empty string, because a std::string cannot be assigned from
        // null.
        lastTag = tag ? tag : "";
        return std::malloc(size);
    }
    void* realloc(void* block, uint64_t size, const char*, uint32_t, const char*) override
    {
        return std::realloc(block, size);
    }
    void free(void* block, const char*, uint32_t) override
    {
        ++frees;
        std::free(block);
    }
    char* stringAlloc(uint64_t size, const char*, uint32_t, const char*) override
    {
        ++stringAllocs;
        return static_cast<char*>(std::malloc(size));
    }
    void stringFree(char* text, const char*, uint32_t) override
    {
        ++stringFrees;
        std::free(text);
    }
    // The system calls are only here to complete the interface: this one hands out no memory, and
    // its counterpart does nothing.
    void* systemAlloc(void*, uint64_t, uint64_t, uint32_t, uint32_t, void*) override { return nullptr; }
    void systemFree(void*, void*, uint64_t, uint32_t) override {}
    bool isValidAllocatedMemory(const void* block) override { return block != nullptr; }
    // False for every address, even a valid one, so that a true answer could not have come from
    // here.
    bool isValidAddress(const void*) override { return false; }
};

FakeEngineMemory s_fake;
} // namespace

// Exported under its plain C name, by which the hooks look it up in the running process.
extern "C" TV_EXPORT CommonCore::tvMemoryInterface* tviGetMemoryInterface()
{
    return &s_fake;
}

TEST(tvMemoryForward, ForwardsEveryCallToTheEngineFoundAtRunTime)
{
    // The line number is a fixed value instead of __LINE__, so the check below can name exactly
    // what must arrive.
    void* block = CommonCore::memoryAlloc(32, __FILE__, 1234, "Tagged");
    ASSERT_NE(block, nullptr);
    // The counts start at zero and are not reset, so the exact numbers here and below hold only
    // while nothing else in the program allocates through these hooks first.
    EXPECT_EQ(s_fake.allocs, 1);
    EXPECT_EQ(s_fake.lastLine, 1234u);
    EXPECT_EQ(s_fake.lastTag, "Tagged");
    CommonCore::memoryFree(block, __FILE__, __LINE__);
    EXPECT_EQ(s_fake.frees, 1);

    // Null frees are dropped on this side of the boundary.
    CommonCore::memoryFree(nullptr, __FILE__, __LINE__);
    CommonCore::memoryStringFree(nullptr, __FILE__, __LINE__);
    // Still 1 from the real block above: the null did not reach the fake.
    EXPECT_EQ(s_fake.frees, 1);
    EXPECT_EQ(s_fake.stringFrees, 0);

    char* text = CommonCore::memoryStringAlloc(8, __FILE__, __LINE__, "String");
    // Text goes back through the string pair, which the fake counts apart from plain blocks.
    CommonCore::memoryStringFree(text, __FILE__, __LINE__);
    EXPECT_EQ(s_fake.stringAllocs, 1);
    EXPECT_EQ(s_fake.stringFrees, 1);

    // Answers come from the engine, not from a local guess.
    EXPECT_FALSE(CommonCore::memoryIsValidAddress(&s_fake));
}
