#include "common/commoncore/tvCrt.h"

namespace CommonCore
{
namespace
{
// Linear congruential generator with the constants of the original runtime,
// so sequences from a given seed are the ones the data was tuned with.
thread_local uint32_t s_randState = 1;
} // namespace

int32_t tvRand()
{
    s_randState = s_randState * 214013u + 2531011u;
    return static_cast<int32_t>((s_randState >> 16) & 0x7FFFu);
}

void tvSRand(uint32_t seed) { s_randState = seed; }

} // namespace CommonCore
