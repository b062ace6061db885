// tvVirtualSlotTestSupport.h
// The slot of a virtual operation: its position among its class's virtual
// operations, counted from 0. Interfaces that cross a library boundary are
// called by slot, so their tests pin each operation's slot with this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A pointer to a virtual member function holds, in the ABI that GCC and
// Clang use, one plus the operation's byte offset in the virtual table;
// -1 for a member function that is not virtual.
template <typename Member>
int32_t tvVirtualSlot(Member member)
{
    static_assert(std::is_member_function_pointer_v<Member>);
    struct Representation
    {
        ptrdiff_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &member, sizeof(representation));
    if ((representation.pointer & 1) == 0)
        return -1;
    return static_cast<int32_t>((representation.pointer - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}
