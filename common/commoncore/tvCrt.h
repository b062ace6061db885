// tvCrt.h
// The C-runtime behaviour that stored data and tuned gameplay rely on, in one
// portable implementation: the engine was written against a runtime whose
// rand() yields 0..32767 from a per-thread state, whose wide characters are
// 16 bits, and whose printf knows %I64d and %Iu. Nothing else in the tree
// calls rand, srand or swprintf directly.
#pragma once

#include <cstdint>

namespace CommonCore
{
// Largest value tvRand returns.
constexpr int32_t TV_RAND_MAX = 0x7FFF;

// Next pseudo-random number in 0..TV_RAND_MAX from the calling thread's state.
// Each thread starts as if seeded with 1.
int32_t tvRand();
// Seeds the calling thread's state.
void tvSRand(uint32_t seed);

} // namespace CommonCore
