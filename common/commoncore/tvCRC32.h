// tvCRC32.h
// The engine's 32-bit checksum of tags and binary settings records: CRC-32
// with the polynomial 0x04C11DB7, MSB first, start value 0xFFFFFFFF and the
// result complemented (the BZIP2 variant, not zlib's reflected crc32). Chained
// values (compute, then update with each further field) are what the callers
// store and compare; they are not the CRC of the concatenated bytes.
#pragma once

#include <cstdint>

namespace CommonCore
{
namespace tvCRC32
{
// Start value of the register; compute() is update() from this seed.
constexpr uint32_t c_seed = 0xFFFFFFFFu;
constexpr uint32_t c_polynomial = 0x04C11DB7u;

// Checksum of count bytes; 0 for a count of 0. The bytes are taken as they
// are: no terminator, no case folding. A null pointer counts as no bytes.
uint32_t compute(const void* bytes, uint32_t count);

// Runs the register from seed (taken as it is, not complemented) over count
// bytes and returns the complement of the final register. With no bytes the
// result is the complement of the seed.
uint32_t update(uint32_t seed, const void* bytes, uint32_t count);

// compute() over a zero-terminated text without its terminator; 0 for null.
uint32_t computeString(const char* text);

// The 256-entry MSB-first table of the polynomial. It is built at compile
// time, so it is ready and read-only on every thread.
const uint32_t* getTable();
} // namespace tvCRC32
} // namespace CommonCore
