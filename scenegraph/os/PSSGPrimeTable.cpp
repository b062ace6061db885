// PSSGPrimeTable.cpp
#include "scenegraph/os/PSSGPrimeTable.h"

#include "scenegraph/os/PSSGMemorySystem.h"

namespace PSSG
{
namespace
{
// floor(sqrt(value)) in integers, so that no rounding drops a divisor.
uint64_t integerSquareRoot(uint64_t value)
{
    uint64_t root = 0;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}
} // namespace

PPrimeTable::~PPrimeTable() { clear(); }

void PPrimeTable::clear()
{
    PFree(m_primes);
    m_primes = nullptr;
    m_count = 0;
}

PResult PPrimeTable::fill(uint32_t n)
{
    clear();
    if (n == 0)
        return PE_RESULT_NO_ERROR;
    if (n > c_maxCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    auto* primes = static_cast<uint32_t*>(PMalloc(static_cast<size_t>(n) * sizeof(uint32_t)));
    if (primes == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;

    // Segmented sieve: one window of c_segmentSize numbers at a time, every
    // k up to the square root of the window's end crossing out its multiples.
    bool marks[c_segmentSize];
    uint32_t found = 0;
    for (uint64_t low = 0; found < n; low += c_segmentSize)
    {
        const uint64_t high = low + c_segmentSize;
        for (bool& mark : marks)
            mark = true;
        const uint64_t limit = integerSquareRoot(high);
        for (uint64_t k = 2; k <= limit; ++k)
        {
            uint64_t m = (low + k - 1) / k;
            if (m < 2)
                m = 2;
            for (; k * m < high; ++m)
                marks[k * m - low] = false;
        }
        for (uint64_t value = low; value < high && found < n; ++value)
        {
            if (value > 1 && marks[value - low])
                primes[found++] = static_cast<uint32_t>(value);
        }
    }
    m_primes = primes;
    m_count = n;
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
