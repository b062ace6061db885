// danAnimationTypeTables.h
// The animation-type tables: entry i names slot i of the animation library
// with the value i, and the entry after the last slot holds no name and -1.
// The names are borrowed from the loaded library, so the tables are rebuilt
// on every (re)load. s_danEAnimationTypeEnumDict is exported (it is also the
// value table of the element properties that name an animation type); the
// companion table is the one the engine service interface hands to the
// gameplay library. Main thread.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace Tarvel
{
// Entries of each table, the terminator included.
constexpr uint32_t c_danAnimationTypeTableSize = 20;
// The most slots the tables can name.
constexpr uint32_t c_danMaxAnimationSlots = c_danAnimationTypeTableSize - 1;

// Before the first rebuild: {"", 0}, {"", -1} and an entry with no name,
// so the value range taken from it at start-up is 0 to 0xFFFFFFFF.
extern TV_EXPORT CommonCore::tvEnumDesc<uint32_t> s_danEAnimationTypeEnumDict[c_danAnimationTypeTableSize];
// Before the first rebuild: empty (its first entry holds no name and -1).
extern CommonCore::tvEnumDesc<uint32_t> s_danEAnimationTypeCompanionDict[c_danAnimationTypeTableSize];

} // namespace Tarvel
