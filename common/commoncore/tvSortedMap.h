// tvSortedMap.h
// An ordered map kept in one array: key and value pairs sorted by the key's
// operator<, found by bisection. It suits few entries that are looked up
// often: an insertion or removal moves every later entry by one place, so
// pointers to entries do not survive a change of the map.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <utility>

namespace CommonCore
{
// K needs copy construction and a strict weak ordering operator<; nothing
// else of it is used (keys a and b are the same entry when neither a < b nor
// b < a). V must be value-initialisable (0 for numbers).
template <typename K, typename V>
class tvSortedMap
{
public:
    using Entry = std::pair<K, V>;

    tvSortedMap() = default;
    tvSortedMap(const tvSortedMap&) = default;
    tvSortedMap(tvSortedMap&&) noexcept = default;
    tvSortedMap& operator=(const tvSortedMap&) = default;
    tvSortedMap& operator=(tvSortedMap&&) noexcept = default;
    // Virtual so that a map can be deleted through a pointer to it.
    virtual ~tvSortedMap() = default;

    // True with the index of the entry whose key is equivalent to key, or
    // false with the insertion index (the number of entries whose key is
    // less). The first and last entries are tested before the bisection, so
    // appending ascending keys costs at most four comparisons.
    bool find(const K& key, uint64_t& index) const
    {
        const uint64_t n = m_entries.size();
        if (n == 0)
        {
            index = 0;
            return false;
        }
        if (key < keyAt(0))
        {
            index = 0;
            return false;
        }
        if (!(keyAt(0) < key))
        {
            index = 0;
            return true;
        }
        if (n == 1)
        {
            index = 1;
            return false;
        }
        if (keyAt(n - 1) < key)
        {
            index = n;
            return false;
        }
        if (!(key < keyAt(n - 1)))
        {
            index = n - 1;
            return true;
        }
        // From here on keyAt(lo) < key < keyAt(hi).
        uint64_t lo = 0;
        uint64_t hi = n - 1;
        uint64_t mid = hi / 2;
        while (mid > lo)
        {
            if (keyAt(mid) < key)
            {
                lo = mid;
            }
            else if (!(key < keyAt(mid)))
            {
                index = mid;
                return true;
            }
            else
            {
                hi = mid;
            }
            mid = (lo + hi) / 2;
        }
        index = hi;
        return false;
    }

    // The value of key's entry; a new entry (a copy of key, a
    // value-initialised value) is inserted in order when there is none.
    V& findOrInsert(const K& key)
    {
        uint64_t index = 0;
        if (!find(key, index))
            m_entries.insert(static_cast<uint32_t>(index), Entry(key, V()));
        return m_entries[static_cast<uint32_t>(index)].second;
    }

    // The value of key's entry, or null when there is none.
    V* findValue(const K& key)
    {
        uint64_t index = 0;
        return find(key, index) ? &m_entries[static_cast<uint32_t>(index)].second : nullptr;
    }
    const V* findValue(const K& key) const
    {
        uint64_t index = 0;
        return find(key, index) ? &m_entries[static_cast<uint32_t>(index)].second : nullptr;
    }

    // False, and nothing changes, when key has no entry.
    bool remove(const K& key)
    {
        uint64_t index = 0;
        if (!find(key, index))
            return false;
        removeAt(index);
        return true;
    }
    // Removes the entry at index; later entries move down, order kept. An
    // index past the end is ignored.
    void removeAt(uint64_t index)
    {
        if (index < m_entries.size())
            m_entries.remove(static_cast<uint32_t>(index));
    }

    // Destroys every entry; the array is kept for reuse.
    void clear() { m_entries.clear(); }

    uint64_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Entry access by index, unchecked: the index must be below size().
    Entry& getEntry(uint64_t index) { return m_entries[static_cast<uint32_t>(index)]; }
    const Entry& getEntry(uint64_t index) const { return m_entries[static_cast<uint32_t>(index)]; }

    // Ascending by key, no two equivalent keys. Public for the owners that
    // walk the entries; changing a key in place breaks the order.
    tvVector<Entry> m_entries;

private:
    const K& keyAt(uint64_t index) const { return m_entries[static_cast<uint32_t>(index)].first; }
};

} // namespace CommonCore
