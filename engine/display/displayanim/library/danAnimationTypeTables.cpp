#include "engine/display/displayanim/library/danAnimationTypeTables.h"

namespace Tarvel
{
// Constant-initialised: in place before any start-up code reads the range.
constinit CommonCore::tvEnumDesc<uint32_t> s_danEAnimationTypeEnumDict[c_danAnimationTypeTableSize] = {
    {"", 0u},
    {"", 0xFFFFFFFFu},
    {nullptr, 0xFFFFFFFFu},
};

constinit CommonCore::tvEnumDesc<uint32_t> s_danEAnimationTypeCompanionDict[c_danAnimationTypeTableSize] = {
    {nullptr, 0xFFFFFFFFu},
};

} // namespace Tarvel
