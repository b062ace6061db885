// tvLibEnumValueType.h
// Value types of enumerated data-library fields: a 32-bit value written as
// its name in a name table, and a 32-bit flag set written as names joined by
// "|". Unlike the general lookups of tvEnumDesc, names here are never
// patterns: a name matches exactly, else ignoring ASCII letter case, and the
// first entry in table order that matches wins. An unknown name fails the
// read, so a misspelt value is refused instead of read as a fallback.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
// The value of the entry named name: an exact match first, then one without
// regard to case; false (value untouched) when no named entry matches, for a
// null table or a null name.
bool tvLibFindEnumValue(const tvEnumDesc<uint32_t>* table, const char* name, uint32_t& value);

// A uint32_t field (a plain enumeration or a flag set) with its name table.
// Plain: the text with its blanks removed is looked up, then the text as
// written; the value is written as the first name in table order holding
// it, and a value without a name cannot be written. Flag set: names joined
// by "|", blanks ignored, empty names skipped, the union of their values
// (an empty text is 0); a value is written as its own entry's name, else as
// the fewest entries that cover it, widest first, joined by "|"; bits that
// no entry covers cannot be written.
class tvLibEnumType final : public tvLibScalarType
{
public:
    // The table must end with a null name and outlive the type object.
    constexpr tvLibEnumType(const tvEnumDesc<uint32_t>* table, bool flagSet)
        : tvLibScalarType(TV_LIB_CATEGORY_INTEGER), m_table(table), m_flagSet(flagSet)
    {
    }

    int32_t parseText(const char* text, void* value) const override;
    bool formatText(const void* value, tvString& text) const override;
    uint32_t getSize() const override { return sizeof(uint32_t); }

    const tvEnumDesc<uint32_t>* getTable() const { return m_table; }
    bool isFlagSet() const { return m_flagSet; }

    // Names longer than this are refused (no table holds one).
    static constexpr uint32_t c_maxNameLength = 255;

private:
    const tvEnumDesc<uint32_t>* m_table;
    bool m_flagSet;
};

} // namespace CommonCore
