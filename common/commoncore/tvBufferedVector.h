// tvBufferedVector.h
// A tvVector with room for N elements inside the object, so short lists (task
// lists, render lists, per-frame scratch lists) stay off the heap until they
// outgrow it; then the elements move to a heap array of the tagged memory
// interface. Appending to a full vector grows it to max(N, 2 x capacity).
// Moving a vector whose elements sit inline moves each element into the
// destination's own inline slots, so element addresses change on a move.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
// Fields: element pointer (null, the inline slots or a heap array), capacity,
// size, then the N inline slots. The capacity is 0 with no array, N while the
// elements are inline, larger on the heap; destroy releases a heap array and
// the next growth moves back into the inline slots.
template <typename T, uint32_t N>
class tvBufferedVector : public tvVectorBase<T, N>
{
    static_assert(N > 0, "a buffered vector needs at least one inline slot");

public:
    using tvVectorBase<T, N>::tvVectorBase;
};

} // namespace CommonCore
