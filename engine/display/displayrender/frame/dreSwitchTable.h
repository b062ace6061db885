// dreSwitchTable.h
// The renderer's named switches ("GROUP\Name", as the editor's property
// table and the gameplay library address them) kept as tables of plain
// entries: the name and the functions that read and write the value on the
// owner. A lookup is a linear walk: the tables are short and only the
// editor and debug menus use them.
#pragma once

#include <cstddef>
#include <cstring>

namespace Tarvel
{
template <typename Owner, typename Value>
struct dreSwitch
{
    const char* m_name;
    Value (*m_get)(const Owner&);
    void (*m_set)(Owner&, Value); // null: read only
};

// The entry named name (exact bytes), or null.
template <typename Entry, size_t N>
const Entry* dreFindSwitch(const Entry (&table)[N], const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const Entry& entry : table)
        if (std::strcmp(entry.m_name, name) == 0)
            return &entry;
    return nullptr;
}

// Writes value through the entry named name; false when there is none or it
// is read only.
template <typename Owner, typename Value, size_t N>
bool dreSetSwitch(const dreSwitch<Owner, Value> (&table)[N], Owner& owner, const char* name, Value value)
{
    const dreSwitch<Owner, Value>* entry = dreFindSwitch(table, name);
    if (entry == nullptr || entry->m_set == nullptr)
        return false;
    entry->m_set(owner, value);
    return true;
}

// Reads the entry named name into value; false (value untouched) when
// there is none.
template <typename Owner, typename Value, size_t N>
bool dreGetSwitch(const dreSwitch<Owner, Value> (&table)[N], const Owner& owner, const char* name, Value& value)
{
    const dreSwitch<Owner, Value>* entry = dreFindSwitch(table, name);
    if (entry == nullptr)
        return false;
    value = entry->m_get(owner);
    return true;
}

} // namespace Tarvel
