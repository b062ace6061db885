// PSSGHeapLeakCheck.cpp
#include "PSSGHeapLeakCheck.h"

#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace PSSG
{
namespace
{
// Blocks in use, less those kept on purpose (PKeptMemoryScope).
uint64_t blocksInUse()
{
    PMemorySystem* heap = PMemorySystem::s_get();
    return heap != nullptr ? heap->getAllocationCount() - PKeptBlockCount() : 0;
}

struct TestBlocks
{
    std::string name;
    int64_t left;
    const char* keptBecause;
};

struct LeakRecord
{
    uint64_t before = 0;
    const char* keptBecause = nullptr;
    std::vector<TestBlocks> tests;
};

LeakRecord& record()
{
    static LeakRecord s_record;
    return s_record;
}

class HeapLeakListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        record().before = blocksInUse();
        record().keptBecause = nullptr;
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        const int64_t left = int64_t(blocksInUse()) - int64_t(record().before);
        if (left != 0)
            record().tests.push_back(
                {std::string(info.test_suite_name()) + "." + info.name(), left, record().keptBecause});
    }
};

class HeapLeakEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Blocks of the program's own start (static registrations) are
        // there before any test.
        m_baseline = blocksInUse();
    }
    void TearDown() override
    {
        int64_t kept = 0;
        for (const TestBlocks& test : record().tests)
        {
            if (test.keptBecause != nullptr)
                kept += test.left;
        }
        // Threads of the tests may still be ending: a block that one of them
        // frees while the count is read (its kept count goes first, then its
        // heap count) makes the count one too high for that moment. A leak
        // stays; a count that falls back was another thread's last work.
        int64_t left = int64_t(blocksInUse()) - int64_t(m_baseline) - kept;
        for (int32_t attempt = 0; left > 0 && attempt < 50; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            left = int64_t(blocksInUse()) - int64_t(m_baseline) - kept;
        }
        if (left <= 0)
            return;
        std::string report;
        for (const TestBlocks& test : record().tests)
        {
            if (test.keptBecause == nullptr && test.left > 0)
                report += "\n  " + test.name + ": " + std::to_string(test.left);
        }
        ADD_FAILURE() << left << " engine-heap blocks are still in use after the tests, by test:" << report;
    }

private:
    uint64_t m_baseline = 0;
};

// Installed by static initialisation, before main runs the tests.
const bool s_installed = []
{
    if (!c_heapPoisoning)
        return false;
    testing::UnitTest::GetInstance()->listeners().Append(new HeapLeakListener);
    testing::AddGlobalTestEnvironment(new HeapLeakEnvironment);
    return true;
}();
} // namespace

void keepsHeapBlocks(const char* why) { record().keptBecause = why; }
} // namespace PSSG
