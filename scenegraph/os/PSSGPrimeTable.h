// PSSGPrimeTable.h
// The first n prime numbers, for the element registry, which gives every
// registered type a distinct prime and tests derivation by divisibility of
// products of primes. The table owns its array; filling it again replaces it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PPrimeTable
{
public:
    // Largest n that fill accepts: far above the few thousand element types
    // a program registers, and small enough that the array (4 bytes a prime)
    // never reaches the engine heap's fatal out-of-memory path.
    static constexpr uint32_t c_maxCount = 1u << 20;

    PPrimeTable() = default;
    TV_EXPORT ~PPrimeTable();

    PPrimeTable(const PPrimeTable&) = delete;
    PPrimeTable& operator=(const PPrimeTable&) = delete;

    // Replaces the table by the first n primes in ascending order (2, 3, 5,
    // ...): 0. n = 0 leaves the table empty (0); 3 for n above c_maxCount
    // and 13 when the array cannot be allocated (the table is then empty).
    TV_EXPORT PResult fill(uint32_t n);
    // Frees the array: empty table.
    TV_EXPORT void clear();

    // Null when the table is empty.
    const uint32_t* getPrimes() const { return m_primes; }
    uint32_t getCount() const { return m_count; }
    // The i-th prime (from 0); i must be below getCount().
    uint32_t operator[](uint32_t i) const { return m_primes[i]; }

    // Width of one window of the segmented sieve.
    static constexpr uint32_t c_segmentSize = 4000;

private:
    uint32_t* m_primes = nullptr; // engine heap, owned
    uint32_t m_count = 0;
};

} // namespace PSSG
