// danMaskText.h
// Mask texts: string fields of the animation libraries that hold flag
// names joined by "|" (blanks ignored). They are resolved against a flag
// table built from a library's flag list, where the name at position i has
// the value 1 << i, so a list counts at most 32 names. A name that is not in
// the table is skipped; the others still count. The names are borrowed from
// the library: a table lives no longer than the library it was built from.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
struct tvLibKeyedArrayValue;
}

namespace Tarvel
{
// One name of a flag list (the records of `lipsyncFlags` and
// `animTypeFlags` have exactly this form).
struct dliMaskFlag
{
    CommonCore::tvLibTextKey m_id;
};

class danMaskFlagTable
{
public:
    // The largest number of names of a flag list: one bit each.
    static constexpr uint32_t c_maxFlags = 32;

    // An empty table: every mask text resolves to 0.
    danMaskFlagTable();

    // Rebuilds the table from a keyed array of dliMaskFlag records (in file
    // order). withNoneAndAll adds "NONE" (0) and "ALL" (every bit) before
    // the list's names. False when the list holds more than 32 names: the
    // first 32 are kept and the others left out (reported).
    bool build(const CommonCore::tvLibKeyedArrayValue& flags, bool withNoneAndAll);
    // The union of the values of the names in text; 0 for a null text.
    uint32_t resolve(const char* text) const;

    // The table, ended by a null name.
    const CommonCore::tvEnumDesc<uint32_t>* getEntries() const { return m_entries; }
    uint32_t getCount() const { return m_count; }

private:
    CommonCore::tvEnumDesc<uint32_t> m_entries[c_maxFlags + 3];
    uint32_t m_count = 0;
};

// The mask of text against a flag list, as danMaskFlagTable resolves it.
uint32_t danResolveMaskText(const char* text, const CommonCore::tvLibKeyedArrayValue& flags, bool withNoneAndAll);

} // namespace Tarvel
